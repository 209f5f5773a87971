// XML, XMLList and QName in a toplevel booted without its entry script: script 7 run by the first
// lookup of XML (Object and Function defined first, as the entry script does), then the class
// objects, their values and the compiled members used directly.

#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Ids/QName.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/builtin/BuiltinLibrary/QName.h"
#include "generated/builtin/BuiltinLibrary/XML.h"
#include "generated/builtin/BuiltinLibrary/XMLList.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/QNameClass.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotDefinitions.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "runtime/vm/support/AotRuntimeNames.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"
#include "tests/runtime/vm/library/UnstartedLibraryTest.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mvmplus::builtin {
namespace {

class E4XClassesTest : public mvmplus::test::UnstartedLibraryTest {
protected:
    E4XClassesTest()
    {
        PoolObject* pool = core->builtinPool();
        // Object's natives are not this test's concern: _dontEnumPrototype records its argument.
        s_dontEnumPrototypes.clear();
        pool->getMethodInfo(MethodId::Object_static__dontEnumPrototype)
            ->setInvoker([](MethodEnv*, int32_t, Atom* argv) {
                s_dontEnumPrototypes.push_back(argv[1]);
                return undefinedAtom;
            });
        // Function's own scripted members are not either: its class object gets a plain prototype.
        pool->getClassTraits(ClassNumber::Function)->init()->setInvoker([](MethodEnv*, int32_t, Atom*) {
            return undefinedAtom;
        });
        pool->getMethodInfo(MethodId::Function_static_createEmptyFunction)
            ->setInvoker([](MethodEnv* env, int32_t, Atom*) { return env->toplevel()->objectClass()->newInstance(); });
        define(ClassNumber::Object, toplevel->objectClass());
        Traits* scopeTypes[2] = { entryGlobal()->traits(), toplevel->objectClass()->traits() };
        Atom values[2] = { entryGlobal()->toAtom(), toplevel->objectClass()->toAtom() };
        define(ClassNumber::Function,
            aotNewClass(frame->env(), ClassNumber::Function, scopeTypes, toplevel->objectClass(), 0, 2, values));
        // Array for the natives that answer arrays; its scripted members are not needed.
        pool->getClassTraits(ClassNumber::Array)->init()->setInvoker([](MethodEnv*, int32_t, Atom*) {
            return undefinedAtom;
        });
        define(ClassNumber::Array,
            aotNewClass(frame->env(), ClassNumber::Array, scopeTypes, toplevel->objectClass(), 0, 2, values));

        xmlClass = static_cast<XMLClass*>(lookUpClass(ClassNumber::XML));
        xmlListClass = static_cast<XMLListClass*>(lookUpClass(ClassNumber::XMLList));
        qnameClass = static_cast<QNameClass*>(lookUpClass(ClassNumber::QName));
    }

    ClassClosure* lookUpClass(uint32_t number)
    {
        Multiname name = nameOf(number);
        BaseObject* global = findDefinition(frame->env(), &name);
        Atom value = aotGetProperty(&*frame, &name, global->toAtom());
        return atomIsObject(value) ? atomObject(value)->asClassClosure() : nullptr;
    }
    void define(uint32_t number, ClassClosure* cls)
    {
        Multiname name = nameOf(number);
        aotInitProperty(&*frame, &name, entryGlobal()->toAtom(), cls->toAtom());
    }

    Atom str(const char* text) { return stringAtom(core->internConstantString(text)); }
    std::string text(Atom value) { return textOf(atomToString(core, value)); }
    Multiname name(const char* local, bool attribute = false)
    {
        return Multiname(core->findPublicNamespace(), core->internConstantString(local), attribute);
    }
    Atom construct(ClassClosure* cls, std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), cls->toAtom());
        return cls->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
    Atom call(ClassClosure* cls, std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), nullObjectAtom);
        return cls->call(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
    XMLObject* xml(const char* source) { return xmlClass->toXML(str(source)); }
    // Child arguments that are strings are parsed as markup, as older content has them (newer
    // content keeps them as text).
    void parseStringChildren()
    {
        core->setBuiltinCompatibility(core->builtinCompatibility() & ~kCompatibilityXmlKeepStringChildren);
    }
    std::string xmlText(BaseObject* value) { return textOf(static_cast<XMLObject*>(value)->toXMLString()); }

    // A notification function set on the element: it records every call.
    class Recorder* listen(XMLObject* x);
    // One notification as "type target value detail": XML values as their markup in braces, lists
    // in brackets, QNames as uri::name, namespaces as their URI.
    std::string described(const std::vector<Atom>& arguments)
    {
        std::string out = text(arguments[1]);
        for (size_t i = 2; i < arguments.size(); ++i)
            out += " " + shown(arguments[i]);
        return out;
    }
    std::string shown(Atom value)
    {
        if (atomIsNullOrUndefined(value))
            return atomIsUndefined(value) ? "undefined" : "null";
        if (atomIsNamespace(value))
            return textOf(atomNamespace(value)->uri());
        if (BaseObject* qname = asQName(value)) {
            auto* q = static_cast<QNameObject*>(qname);
            Atom uri = q->uriAtom();
            return (atomIsString(uri) ? textOf(atomString(uri)) : std::string("*")) + "::" + textOf(q->localName());
        }
        if (BaseObject* x = asXML(value))
            return "{" + xmlText(x) + "}";
        if (BaseObject* list = asXMLList(value))
            return "[" + textOf(static_cast<XMLListObject*>(list)->toXMLString()) + "]";
        return text(value);
    }
    // The message of the error a call raises.
    std::string error(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const VmError& error) {
            return error.message();
        }
        return "nothing raised";
    }

    static inline std::vector<Atom> s_dontEnumPrototypes;

    XMLClass* xmlClass = nullptr;
    XMLListClass* xmlListClass = nullptr;
    QNameClass* qnameClass = nullptr;
};

using Kind = ErrorKind;

// What a recorder has seen: the arguments of its calls, and, with a describing function, what they
// showed when the call was made.
struct RecorderState {
    std::vector<std::vector<Atom>> calls;
    std::function<std::string(const std::vector<Atom>&)> describe;
    std::vector<std::string> seen;
};

// A callable object that records the arguments of its calls (a notification function). It holds no
// field (the Object class lays out its dynamic table after the native part): its record is kept
// aside, by its address.
class Recorder final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t argc, Atom* argv) override
    {
        RecorderState& own = state();
        own.calls.emplace_back(argv + 1, argv + 1 + argc);
        if (own.describe)
            own.seen.push_back(own.describe(own.calls.back()));
        return undefinedAtom;
    }
    // What the calls seen so far showed; forgets them.
    std::vector<std::string> takeSeen() { return std::exchange(state().seen, {}); }
    // The recorded arguments live outside the collected heap: mark them so that a collection
    // between a call and the test's look at it keeps them alive.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override
    {
        if (cursor == 0) {
            for (const std::vector<Atom>& arguments : state().calls) {
                for (Atom atom : arguments)
                    gc->markAtom(atom);
            }
        }
        return BaseObject::gcTrace(gc, cursor);
    }
    RecorderState& state() const { return states()[this]; }
    static std::unordered_map<const Recorder*, RecorderState>& states()
    {
        static std::unordered_map<const Recorder*, RecorderState> kept;
        return kept;
    }
};

Recorder* E4XClassesTest::listen(XMLObject* x)
{
    VTable* vtable = toplevel->objectClass()->ivtable();
    auto* recorder
        = ::new (BaseObject::allocate(core->gc(), std::max<size_t>(sizeof(Recorder), vtable->traits()->totalSize())))
            Recorder(vtable, nullptr);
    recorder->state() = RecorderState {};
    recorder->state().describe = [this](const std::vector<Atom>& arguments) { return described(arguments); };
    x->node()->setNotification(core, recorder, x->publicNamespace());
    return recorder;
}

// Script 7 makes the three classes with their lengths; each class initialiser stores the public
// prototype functions (and XML the settings functions on the class) and hands its prototype to
// _dontEnumPrototype.
TEST_F(E4XClassesTest, ScriptMakesTheClassesWithTheirPrototypeFunctions)
{
    ASSERT_NE(xmlClass, nullptr);
    ASSERT_NE(xmlListClass, nullptr);
    ASSERT_NE(qnameClass, nullptr);
    EXPECT_EQ(toplevel->getPublicProperty(xmlClass->toAtom(), "length"), integerAtom(1));
    EXPECT_EQ(toplevel->getPublicProperty(xmlListClass->toAtom(), "length"), integerAtom(1));
    EXPECT_EQ(toplevel->getPublicProperty(qnameClass->toAtom(), "length"), integerAtom(2));
    EXPECT_EQ(s_dontEnumPrototypes,
        (std::vector<Atom> {
            xmlClass->prototype()->toAtom(), xmlListClass->prototype()->toAtom(), qnameClass->prototype()->toAtom() }));
    for (ClassClosure* cls : { static_cast<ClassClosure*>(xmlClass), static_cast<ClassClosure*>(xmlListClass) }) {
        for (const char* function :
            { "hasOwnProperty", "appendChild", "children", "namespace", "toXMLString", "toJSON" })
            EXPECT_TRUE(atomIsObject(toplevel->getPublicProperty(cls->prototype()->toAtom(), function))) << function;
    }
    EXPECT_TRUE(atomIsObject(toplevel->getPublicProperty(qnameClass->prototype()->toAtom(), "toString")));
    for (const char* function : { "settings", "setSettings", "defaultSettings" })
        EXPECT_TRUE(atomIsObject(toplevel->getPublicProperty(xmlClass->toAtom(), function))) << function;
    // Instances are made by the class objects only.
    EXPECT_EQ(
        raised([&] { xmlClass->ivtable()->createInstanceProc()(xmlClass); }), std::make_pair(1107, Kind::TypeError));
}

// The type description's constants: XML constructed from an empty element's text.
TEST_F(E4XClassesTest, ConstructingFromElementTextGivesThatElement)
{
    for (const char* source : { "<extendsClass/>", "<factory/>", "<typeXml a=\"1\"><b>t</b></typeXml>" }) {
        Atom value = construct(xmlClass, { str(source) });
        ASSERT_TRUE(asXML(value)) << source;
        EXPECT_EQ(textOf(native::XML_nodeKind(static_cast<XMLObject*>(atomObject(value)))), "element");
    }
    XMLObject* x = xml("<typeXml a=\"1\"><b>t</b></typeXml>");
    Multiname b = name("b");
    EXPECT_EQ(text(x->getMultinameProperty(&b)), "t");
    EXPECT_EQ(text(x->getAtomProperty(str("@a"))), "1");
}

// XML(x) gives x itself; new XML(x) a deep copy; no argument, null and undefined give an empty
// text node; plain text gives a text node.
TEST_F(E4XClassesTest, CallKeepsAnXmlValueAndConstructCopiesIt)
{
    XMLObject* x = xml("<a><b/></a>");
    EXPECT_EQ(call(xmlClass, { x->toAtom() }), x->toAtom());
    Atom copy = construct(xmlClass, { x->toAtom() });
    ASSERT_TRUE(asXML(copy));
    EXPECT_NE(static_cast<XMLObject*>(atomObject(copy))->node(), x->node());
    EXPECT_EQ(xmlText(atomObject(copy)), "<a>\n  <b/>\n</a>");
    for (std::vector<Atom> arguments : { std::vector<Atom> {}, { nullObjectAtom }, { undefinedAtom } }) {
        Atom empty = construct(xmlClass, arguments);
        ASSERT_TRUE(asXML(empty));
        EXPECT_EQ(static_cast<XMLObject*>(atomObject(empty))->node()->kind(), kXmlText);
        EXPECT_EQ(text(empty), "");
    }
    EXPECT_EQ(text(construct(xmlClass, { str("plain") })), "plain");
    EXPECT_EQ(raised([&] { xmlClass->toXML(nullObjectAtom); }), std::make_pair(1009, Kind::TypeError));
    EXPECT_EQ(raised([&] { xmlClass->toXML(undefinedAtom); }), std::make_pair(1010, Kind::TypeError));
}

// An XML value is a list of one item: index 0 is the value, other indexes are undefined, deleting an
// index answers true and changes nothing, assigning one raises 1087; for-in sees one property "0".
TEST_F(E4XClassesTest, IndexNamesAddressTheValueAsAListOfOne)
{
    XMLObject* x = xml("<a><b/></a>");
    EXPECT_EQ(x->getUintProperty(0), x->toAtom());
    EXPECT_EQ(x->getAtomProperty(str("0")), x->toAtom());
    EXPECT_EQ(x->getUintProperty(1), undefinedAtom);
    EXPECT_TRUE(x->hasAtomProperty(str("0")));
    EXPECT_FALSE(x->hasUintProperty(1));
    EXPECT_TRUE(x->delUintProperty(0));
    EXPECT_EQ(x->node()->numChildren(), 1u);
    EXPECT_EQ(raised([&] { x->setUintProperty(0, str("v")); }), std::make_pair(1087, Kind::TypeError));
    EXPECT_EQ(raised([&] { x->setAtomProperty(str("0"), str("v")); }), std::make_pair(1087, Kind::TypeError));
    EXPECT_EQ(x->nextNameIndex(0), 1);
    EXPECT_EQ(text(x->nextName(1)), "0");
    EXPECT_EQ(x->nextValue(1), x->toAtom());
    EXPECT_EQ(x->nextNameIndex(1), 0);
}

// [[Put]] by name: repeated matches collapse into the first, which gets the text as its only child;
// the empty string leaves it empty; a missing name is appended; the wildcard replaces all children;
// a list assigned to an attribute joins its strings with one space.
TEST_F(E4XClassesTest, AssigningByNameFollowsTheE4XRules)
{
    const struct {
        const char* source;
        const char* property;
        const char* value;
        const char* expected;
    } cases[] = {
        { "<x><a>1</a><b/><a>2</a></x>", "a", "v", "<x><a>v</a><b/></x>" },
        { "<x><a>1</a></x>", "a", "", "<x><a/></x>" },
        { "<x><a>1</a></x>", "b", "t", "<x><a>1</a><b>t</b></x>" },
        { "<x><a>1</a><b/></x>", "*", "t", "<x>t</x>" },
        { "<x/>", "*", "t", "<x>t</x>" },
        { "<x a=\"1\"/>", "@a", "2", "<x a=\"2\"/>" },
        { "<x/>", "@c", "3", "<x c=\"3\"/>" },
    };
    native::XML_static_prettyPrinting_set(xmlClass, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.property);
        XMLObject* x = xml(c.source);
        x->setAtomProperty(str(c.property), str(c.value));
        EXPECT_EQ(xmlText(x), c.expected);
    }
    XMLObject* x = xml("<x/>");
    XMLListObject* two = xmlListClass->toXMLList(str("<p>one</p><p>two</p>"));
    x->setAtomProperty(str("@c"), two->toAtom());
    EXPECT_EQ(text(x->getAtomProperty(str("@c"))), "one two");
}

// [[Get]], [[HasProperty]], [[Delete]] and [[Descendants]] by name, attribute name and wildcard.
TEST_F(E4XClassesTest, ReadingHasAndDeleteByName)
{
    XMLObject* x = xml("<r k=\"v\"><a>1</a><b><a>2</a></b><a>3</a>text</r>");
    auto* as = static_cast<XMLListObject*>(atomObject(x->getAtomProperty(str("a"))));
    ASSERT_EQ(as->length(), 2u);
    EXPECT_EQ(text(as->getUintProperty(1)), "3");
    EXPECT_EQ(native::XML_children(x)->length(), 4u);
    EXPECT_EQ(native::XML_elements(x, str("*"))->length(), 3u);
    EXPECT_EQ(native::XML_text(x)->length(), 1u);
    EXPECT_EQ(native::XML_attributes(x)->length(), 1u);
    Multiname a = name("a");
    EXPECT_EQ(static_cast<XMLListObject*>(atomObject(x->getDescendants(&a)))->length(), 3u);
    EXPECT_TRUE(x->hasAtomProperty(str("b")));
    EXPECT_TRUE(x->hasAtomProperty(str("@k")));
    EXPECT_FALSE(x->hasAtomProperty(str("c")));
    EXPECT_TRUE(x->deleteAtomProperty(str("a")));
    EXPECT_TRUE(x->deleteAtomProperty(str("@k")));
    EXPECT_EQ(native::XML_children(x)->length(), 2u);
    EXPECT_FALSE(x->hasAtomProperty(str("@k")));
    EXPECT_EQ(raised([&] { x->getAtomProperty(undefinedAtom); }), std::make_pair(1010, Kind::TypeError));
}

// x[q], x.@[q], x[q] = v and delete x[q] in compiled code with a QName q: the QName's namespace and
// local name address the nodes, not its text "uri::name".
TEST_F(E4XClassesTest, CompiledAccessWithAQNameKeyUsesItsNamespace)
{
    XMLObject* x = xml("<r xmlns:p=\"http://p\" k=\"v\" p:k=\"w\"><p:a>1</p:a><a>2</a></r>");
    Atom inP = construct(qnameClass, { str("http://p"), str("a") });
    Atom attributeInP = construct(qnameClass, { str("http://p"), str("k") });
    Multiname element(core->findPublicNamespace(), nullptr);
    element.setFlags(element.flags() | Multiname::kRuntimeName);
    Multiname attribute = element;
    attribute.setAttribute(true);

    auto* found
        = static_cast<XMLListObject*>(atomObject(aotGetPropertyRuntimeName(&*frame, &element, inP, x->toAtom())));
    ASSERT_EQ(found->length(), 1u);
    EXPECT_EQ(text(found->getUintProperty(0)), "1");
    EXPECT_EQ(text(aotGetPropertyRuntimeName(&*frame, &attribute, attributeInP, x->toAtom())), "w")
        << "an attribute template makes the QName an attribute name";

    aotSetPropertyRuntimeName(&*frame, &element, inP, x->toAtom(), str("9"));
    EXPECT_EQ(xmlText(x), "<r k=\"v\" p:k=\"w\" xmlns:p=\"http://p\">\n  <p:a>9</p:a>\n  <a>2</a>\n</r>");
    EXPECT_TRUE(aotDeletePropertyRuntimeName(&*frame, &element, inP, x->toAtom()));
    EXPECT_EQ(native::XML_children(x)->length(), 1u);
    EXPECT_EQ(text(x->getAtomProperty(str("a"))), "2") << "the name without the namespace stays";
}

// Method calls by public name reach the prototype functions, which call the builtin methods; a name
// the prototype does not have calls what [[Get]] finds, and a list is not a function (1006).
TEST_F(E4XClassesTest, MethodCallsGoThroughThePrototypeFunctions)
{
    XMLObject* x = xml("<r><a>t</a><b/></r>");
    Multiname children = name("children");
    Atom argv[2] = { x->toAtom(), undefinedAtom };
    Atom result = toplevel->callProperty(x->toAtom(), &children, 0, argv, x->vtable());
    ASSERT_TRUE(asXMLList(result));
    EXPECT_EQ(static_cast<XMLListObject*>(atomObject(result))->length(), 2u);

    XMLListObject* list = native::XML_children(x);
    Multiname length = name("length");
    argv[0] = list->toAtom();
    EXPECT_EQ(toplevel->callProperty(list->toAtom(), &length, 0, argv, list->vtable()), integerAtom(2));

    Multiname a = name("a");
    argv[0] = x->toAtom();
    EXPECT_EQ(raised([&] { toplevel->callProperty(x->toAtom(), &a, 0, argv, x->vtable()); }),
        std::make_pair(1006, Kind::TypeError));
}

// The reading natives on one small tree.
TEST_F(E4XClassesTest, NodeQueries)
{
    native::XML_static_prettyPrinting_set(xmlClass, false);
    XMLObject* x = xml("<r xmlns:p=\"http://p\" k=\"v\"><p:a>1</p:a><!-- c --><?t d?><b/></r>");
    XMLObject* a = native::XML_children(x)->itemAt(0);
    EXPECT_EQ(native::XML_childIndex(a), 0);
    XMLObject* copy = native::XML_copy(a);
    EXPECT_NE(copy->node(), a->node());
    EXPECT_EQ(native::XML_parent(copy), undefinedAtom);
    EXPECT_TRUE(copy->node()->deepEquals(a->node()));
    QNameObject* aName = static_cast<QNameObject*>(atomObject(native::XML_name(a)));
    EXPECT_EQ(text(aName->uriAtom()), "http://p");
    EXPECT_EQ(text(native::XML_localName(a)), "a");
    EXPECT_TRUE(native::XML_contains(a, a->toAtom()));
    EXPECT_TRUE(native::XML_contains(a, native::XML_copy(a)->toAtom()));
    EXPECT_FALSE(native::XML_contains(a, str("1")));
    EXPECT_TRUE(native::XML_hasSimpleContent(a));
    EXPECT_TRUE(native::XML_hasComplexContent(x));
    XMLObject* attribute = native::XML_attributes(x)->itemAt(0);
    EXPECT_EQ(textOf(native::XML_nodeKind(attribute)), "attribute");
    EXPECT_EQ(static_cast<XMLObject*>(atomObject(native::XML_parent(attribute)))->node(), x->node());
    // Comments and instructions are dropped by the default settings.
    EXPECT_EQ(native::XML_children(x)->length(), 2u);
    EXPECT_EQ(native::XML_namespaceDeclarations(x)->getLength(), 1u);
    EXPECT_EQ(text(native::XML__namespace(x, str("p"), true)), "http://p");
    EXPECT_EQ(native::XML__namespace(x, str("q"), true), undefinedAtom);
    // An element with no declarations anywhere is in scope of the public namespace only.
    ArrayObject* inScope = native::XML_inScopeNamespaces(xml("<e/>"));
    ASSERT_EQ(inScope->getLength(), 1u);
    EXPECT_EQ(atomNamespace(inScope->getUintProperty(0)), core->findPublicNamespace());
}

// normalize merges adjacent text, then drops empty and whitespace-only text; prepended and
// inserted children are parsed from markup unless the running code keeps strings as text.
TEST_F(E4XClassesTest, NormalizeAndInsertion)
{
    native::XML_static_prettyPrinting_set(xmlClass, false);
    XMLObject* kept = xml("<k/>");
    native::XML_appendChild(kept, str("<p/>"));
    EXPECT_EQ(xmlText(kept), "<k>&lt;p/&gt;</k>");
    parseStringChildren();
    XMLObject* x = xml("<x><a/></x>");
    XMLObject* a = native::XML_children(x)->itemAt(0);
    Multiname any(static_cast<Namespace*>(nullptr), nullptr);
    native::XML_prependChild(x, str("<p/>"));
    EXPECT_EQ(native::XML_insertChildAfter(x, a->toAtom(), str("<q/>")), x->toAtom());
    native::XML_insertChildBefore(x, nullObjectAtom, str("<z/>"));
    EXPECT_EQ(xmlText(x), "<x><p/><a/><q/><z/></x>");
    EXPECT_EQ(native::XML_insertChildAfter(x, str("<nochild/>"), str("<w/>")), undefinedAtom);

    XMLObject* t = xml("<t><a/></t>");
    XmlElementNode* element = static_cast<XmlElementNode*>(t->node());
    element->insertValue(core, toplevel, 0, str("one "));
    element->insertValue(core, toplevel, 1, str("two"));
    element->insertValue(core, toplevel, 3, str("  "));
    ASSERT_EQ(element->numChildren(), 4u);
    native::XML_normalize(t);
    EXPECT_EQ(xmlText(t), "<t>one two<a/></t>");

    // A list keeps whitespace-only text items; only empty ones go.
    XMLListObject* items = xmlListClass->newList();
    items->appendNode(new (core->gc()) XmlTextNode(nullptr, core->internConstantString("  ")));
    items->appendNode(new (core->gc()) XmlTextNode(nullptr, core->emptyString()));
    items->appendNode(xml("<e/>")->node());
    items->appendNode(new (core->gc()) XmlTextNode(nullptr, core->emptyString()));
    native::XMLList_normalize(items);
    ASSERT_EQ(items->length(), 2u);
    EXPECT_EQ(textOf(items->nodeAt(0)->getValue()), "  ");
}

// A notification function on the root hears of a child appended to a grandchild: the root's
// wrapper as current target, the grandchild as target, the added value.
TEST_F(E4XClassesTest, NotificationReachesTheRootFromADescendant)
{
    parseStringChildren();
    XMLObject* root = xml("<r><c/></r>");
    VTable* vtable = toplevel->objectClass()->ivtable();
    auto* recorder
        = ::new (BaseObject::allocate(core->gc(), std::max<size_t>(sizeof(Recorder), vtable->traits()->totalSize())))
            Recorder(vtable, nullptr);
    root->node()->setNotification(core, recorder, root->publicNamespace());
    auto* c = static_cast<XMLListObject*>(atomObject(root->getAtomProperty(str("c"))))->itemAt(0);
    native::XML_appendChild(c, str("<g/>"));
    ASSERT_EQ(recorder->state().calls.size(), 1u);
    const std::vector<Atom>& arguments = recorder->state().calls[0];
    ASSERT_EQ(arguments.size(), 5u);
    EXPECT_EQ(static_cast<XMLObject*>(atomObject(arguments[0]))->node(), root->node());
    EXPECT_EQ(text(arguments[1]), "nodeAdded");
    EXPECT_EQ(static_cast<XMLObject*>(atomObject(arguments[2]))->node(), c->node());
    EXPECT_EQ(xmlText(atomObject(arguments[3])), "<g/>");
    EXPECT_EQ(arguments[4], undefinedAtom);
}

// Assigning an empty list appends nothing and sends nothing; over an existing child it removes that
// child, which is reported as changed to the empty list.
TEST_F(E4XClassesTest, AssigningAnEmptyListToANotifyingElement)
{
    native::XML_static_prettyPrinting_set(xmlClass, false);
    XMLObject* root = xml("<r><a/><c/></r>");
    Recorder* recorder = listen(root);
    root->setAtomProperty(str("b"), xmlListClass->newList()->toAtom());
    EXPECT_EQ(xmlText(root), "<r><a/><c/></r>");
    EXPECT_TRUE(recorder->state().calls.empty());

    XmlNode* c = root->node()->childAt(1);
    root->setAtomProperty(str("c"), xmlListClass->newList()->toAtom());
    EXPECT_EQ(xmlText(root), "<r><a/></r>");
    ASSERT_EQ(recorder->state().calls.size(), 1u);
    const std::vector<Atom>& arguments = recorder->state().calls[0];
    ASSERT_EQ(arguments.size(), 5u);
    EXPECT_EQ(text(arguments[1]), "nodeChanged");
    ASSERT_TRUE(asXMLList(arguments[3]));
    EXPECT_EQ(static_cast<XMLListObject*>(atomObject(arguments[3]))->length(), 0u);
    ASSERT_TRUE(asXML(arguments[4]));
    EXPECT_EQ(static_cast<XMLObject*>(atomObject(arguments[4]))->node(), c);
}

// setLocalName keeps the namespace; setName takes a whole QName (one without URI gives only its
// local name) and an instruction only the local name. Names that are not XML names raise TypeError
// 1117; text is left alone. Each rename sends "nameSet" with the given name and the old one.
TEST_F(E4XClassesTest, RenamingNodes)
{
    native::XML_static_prettyPrinting_set(xmlClass, false);
    native::XML_static_ignoreProcessingInstructions_set(xmlClass, false);
    XMLObject* root = xml("<r xmlns:p=\"http://p\"><p:a k=\"v\"/>t<?i d?></r>");
    Recorder* recorder = listen(root);
    XMLListObject* children = native::XML_children(root);
    XMLObject* a = children->itemAt(0);
    XMLObject* t = children->itemAt(1);
    XMLObject* instruction = children->itemAt(2);
    XMLObject* k = native::XML_attributes(a)->itemAt(0);

    native::XML_setLocalName(a, str("b"));
    EXPECT_EQ(shown(native::XML_name(a)), "http://p::b");
    native::XML_setLocalName(a, construct(qnameClass, { str("http://elsewhere"), str("c") }));
    EXPECT_EQ(shown(native::XML_name(a)), "http://p::c") << "only the QName's local name";
    native::XML_setName(a, construct(qnameClass, { str("http://q"), str("d") }));
    EXPECT_EQ(shown(native::XML_name(a)), "http://q::d");
    native::XML_setName(k, construct(qnameClass, { str("http://n"), str("m") }));
    EXPECT_EQ(shown(native::XML_name(k)), "http://n::m");
    native::XML_setName(a, construct(qnameClass, { nullObjectAtom, str("e") }));
    EXPECT_EQ(shown(native::XML_name(a)), "::e");
    native::XML_setName(instruction, construct(qnameClass, { str("http://q"), str("j") }));
    EXPECT_EQ(shown(native::XML_name(instruction)), "::j");
    EXPECT_EQ(recorder->takeSeen(),
        (std::vector<std::string> {
            "nameSet {<p:b k=\"v\" xmlns:p=\"http://p\"/>} b a",
            "nameSet {<p:c k=\"v\" xmlns:p=\"http://p\"/>} c b",
            "nameSet {<d k=\"v\" xmlns:p=\"http://p\" xmlns=\"http://q\"/>} http://q::d http://p::c",
            "nameSet {v} http://n::m ::k",
            "nameSet {<e m=\"v\" xmlns:p=\"http://p\" xmlns=\"http://n\"/>} *::e http://q::d",
            "nameSet {<?j d?>} http://q::j ::i",
        }));

    native::XML_setName(t, str("x"));
    native::XML_setLocalName(t, str("x"));
    EXPECT_EQ(shown(native::XML_localName(t)), "null") << "text has no name to set";
    EXPECT_EQ(error([&] { native::XML_setLocalName(a, str("1x")); }), "Error #1117: Invalid XML name: 1x.");
    EXPECT_EQ(error([&] { native::XML_setName(a, str("a b")); }), "Error #1117: Invalid XML name: a b.");
    EXPECT_EQ(error([&] {
        native::XML_setName(a, construct(qnameClass, { str("http://q"), str("") }));
    }),
        "Error #1117: Invalid XML name: .");
    EXPECT_EQ(shown(native::XML_name(a)), "::e");
    EXPECT_TRUE(recorder->takeSeen().empty());
}

// setNamespace gives a node a namespace made from the value and keeps its local name, putting the
// namespace in scope of the element (an attribute's parent); "namespaceSet". Text is left alone.
TEST_F(E4XClassesTest, SetNamespaceMovesTheNameIntoTheNamespace)
{
    native::XML_static_prettyPrinting_set(xmlClass, false);
    XMLObject* root = xml("<r><a k=\"v\"/>t</r>");
    Recorder* recorder = listen(root);
    XMLObject* a = native::XML_children(root)->itemAt(0);
    XMLObject* k = native::XML_attributes(a)->itemAt(0);
    Atom ns = namespaceAtom(core->newNamespace(str("p"), str("http://p"), Namespace::kPublic));
    native::XML_setNamespace(a, ns);
    native::XML_setNamespace(k, str("http://u"));
    native::XML_setNamespace(native::XML_children(root)->itemAt(1), ns);
    EXPECT_EQ(shown(native::XML_name(a)), "http://p::a");
    EXPECT_EQ(shown(native::XML_name(k)), "http://u::k");
    EXPECT_EQ(xmlText(root), "<r><p:a k=\"v\" xmlns:p=\"http://p\" xmlns=\"http://u\"/>t</r>");
    EXPECT_EQ(recorder->takeSeen(),
        (std::vector<std::string> {
            "namespaceSet {<p:a k=\"v\" xmlns:p=\"http://p\"/>} http://p undefined",
            "namespaceSet {v} http://u undefined",
        }));
}

// removeNamespace drops the element's declaration and its descendants' unless the element's own
// name or an attribute's name uses that namespace object there; "namespaceRemoved" when it did not
// stop. A namespace is given as a URI or, with a prefix, as the declared namespace itself.
TEST_F(E4XClassesTest, RemoveNamespaceKeepsTheOnesInUse)
{
    native::XML_static_prettyPrinting_set(xmlClass, false);
    const struct {
        const char* source;
        const char* uriOrPrefix;
        const char* result;
        bool notified;
    } cases[] = {
        { "<r xmlns:p=\"http://p\"><c xmlns:p=\"http://p\"/><d/></r>", "http://p", "<r><c/><d/></r>", true },
        { "<r xmlns:p=\"http://p\"><p:c/></r>", "http://p", "<r><c xmlns=\"http://p\"/></r>", true },
        { "<s:g xmlns:s=\"http://s\"/>", "s", "<s:g xmlns:s=\"http://s\"/>", false },
        { "<f xmlns:q=\"http://q\" q:k=\"v\"/>", "q", "<f q:k=\"v\" xmlns:q=\"http://q\"/>", false },
        { "<f xmlns:q=\"http://q\"/>", "q", "<f/>", true },
        { "<f xmlns:q=\"http://q\"/>", "http://other", "<f xmlns:q=\"http://q\"/>", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        XMLObject* x = xml(c.source);
        Recorder* recorder = listen(x);
        std::string uri = c.uriOrPrefix;
        Atom ns = str(c.uriOrPrefix);
        if (uri.find(':') == std::string::npos) {
            ns = native::XML__namespace(x, ns, true);
            ASSERT_TRUE(atomIsNamespace(ns));
            uri = textOf(atomNamespace(ns)->uri());
        }
        EXPECT_EQ(native::XML_removeNamespace(x, ns), x);
        EXPECT_EQ(xmlText(x), c.result);
        std::vector<std::string> expected;
        if (c.notified)
            expected.push_back("namespaceRemoved {" + std::string(c.result) + "} " + uri + " undefined");
        EXPECT_EQ(recorder->takeSeen(), expected);
    }
}

// replace by index or by name: the value (a copy of XML, else parsed text) takes the place of the
// child, later children of the name are removed; "nodeChanged" with the old child, "nodeRemoved"
// for each removed element. Without a child of the name nothing changes.
TEST_F(E4XClassesTest, ReplaceByIndexAndByName)
{
    native::XML_static_prettyPrinting_set(xmlClass, false);
    parseStringChildren();
    XMLObject* root = xml("<r><a>1</a><b/><a>2</a></r>");
    Recorder* recorder = listen(root);
    XMLObject* value = xml("<n/>");
    EXPECT_EQ(native::XML_replace(root, integerAtom(1), value->toAtom()), root);
    EXPECT_EQ(xmlText(root), "<r><a>1</a><n/><a>2</a></r>");
    EXPECT_NE(native::XML_children(root)->itemAt(1)->node(), value->node()) << "a copy";
    native::XML_replace(root, str("a"), str("<m/>"));
    EXPECT_EQ(xmlText(root), "<r><m/><n/></r>");
    native::XML_replace(root, str("z"), str("<o/>"));
    EXPECT_EQ(xmlText(root), "<r><m/><n/></r>");
    EXPECT_EQ(recorder->takeSeen(),
        (std::vector<std::string> {
            "nodeChanged {<r><a>1</a><n/><a>2</a></r>} {<n/>} {<b/>}",
            "nodeRemoved {<r><a>1</a><n/></r>} {<a>2</a>} undefined",
            "nodeChanged {<r><m/><n/></r>} {<m/>} {<a>1</a>}",
        }));
    XMLObject* text = native::XML_children(xml("<t>x</t>"))->itemAt(0);
    EXPECT_EQ(native::XML_replace(text, integerAtom(0), str("y")), text) << "only elements replace";
    EXPECT_EQ(xmlText(text), "x");
}

// [[Descendants]]: an attribute name collects the matching attributes of the node and of every
// element below it in document order; other names the matching nodes below it, not the node itself.
TEST_F(E4XClassesTest, DescendantsInDocumentOrder)
{
    XMLObject* root = xml("<a k=\"1\"><b k=\"2\"><a k=\"3\">t</a></b><c><a/></c></a>");
    auto strings = [&](XMLListObject* list) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list->length(); ++i) {
            XmlNode* node = list->nodeAt(i);
            out.push_back(node->kind() == kXmlElement ? textOf(node->localName()) : textOf(node->getValue()));
        }
        return out;
    };
    EXPECT_EQ(strings(native::XML_descendants(root, str("@k"))), (std::vector<std::string> { "1", "2", "3" }));
    EXPECT_EQ(strings(native::XML_descendants(root, str("a"))), (std::vector<std::string> { "a", "a" }));
    EXPECT_EQ(strings(native::XML_descendants(root, str("*"))), (std::vector<std::string> { "b", "a", "t", "c", "a" }));
    EXPECT_EQ(native::XML_descendants(root, str("@*"))->length(), 3u);
    EXPECT_EQ(native::XML_descendants(root, str("z"))->length(), 0u);
    XMLListObject* list = native::XML_children(root);
    EXPECT_EQ(strings(native::XMLList_descendants(list, str("a"))), (std::vector<std::string> { "a", "a" }));
}

// What the changes through [[Put]], [[Delete]] and normalize report.
TEST_F(E4XClassesTest, ChangesReportTheirNotifications)
{
    native::XML_static_prettyPrinting_set(xmlClass, false);
    XMLObject* root = xml("<r k=\"1\"><a>old</a><b/></r>");
    Recorder* recorder = listen(root);
    root->setAtomProperty(str("@k"), str("2"));
    root->setAtomProperty(str("@j"), str("3"));
    root->deleteAtomProperty(str("@k"));
    EXPECT_EQ(recorder->takeSeen(),
        (std::vector<std::string> {
            "attributeChanged {<r k=\"2\"><a>old</a><b/></r>} k 1",
            "attributeAdded {<r k=\"2\" j=\"3\"><a>old</a><b/></r>} j 3",
            "attributeRemoved {<r j=\"3\"><a>old</a><b/></r>} k 2",
        }));

    // The new text node is the target; the child it took the place of is the detail.
    XMLObject* a = native::XML_children(root)->itemAt(0);
    root->setAtomProperty(str("a"), str("new"));
    EXPECT_EQ(recorder->takeSeen(), (std::vector<std::string> { "textSet {new} new {old}" }));
    EXPECT_EQ(xmlText(a), "<a>new</a>");

    root->setAtomProperty(str("b"), xml("<c/>")->toAtom());
    root->setAtomProperty(str("d"), xml("<d/>")->toAtom());
    root->deleteAtomProperty(str("c"));
    EXPECT_EQ(recorder->takeSeen(),
        (std::vector<std::string> {
            "nodeChanged {<r j=\"3\"><a>new</a><c/></r>} {<c/>} {<b/>}",
            "nodeAdded {<r j=\"3\"><a>new</a><c/><d/></r>} {<d/>} undefined",
            "nodeRemoved {<r j=\"3\"><a>new</a><d/></r>} {<c/>} undefined",
        }));

    static_cast<XmlElementNode*>(a->node())->insertValue(core, toplevel, 1, str(" more"));
    recorder->takeSeen();
    native::XML_normalize(root);
    EXPECT_EQ(recorder->takeSeen(),
        (std::vector<std::string> {
            "nodeRemoved {<a>new</a>} { more} undefined",
            "textSet {new more} new more new",
        }));
    EXPECT_EQ(xmlText(a), "<a>new more</a>");
}

// setNotification takes a function, or null to remove it; any other value is ArgumentError 1508
// naming the parameter, raised by the method rather than by the coercion of its argument.
TEST_F(E4XClassesTest, SetNotificationTakesAFunctionOrNull)
{
    XMLObject* x = xml("<r/>");
    Multiname setNotification = declaredName(core, x->traits(), "setNotification");
    auto set = [&](Atom f) {
        Atom argv[2] = { x->toAtom(), f };
        return toplevel->callProperty(x->toAtom(), &setNotification, 1, argv, x->vtable());
    };
    Atom function = toplevel->getPublicProperty(xmlClass->prototype()->toAtom(), "children");
    ASSERT_TRUE(atomIsObject(function));
    EXPECT_EQ(set(function), undefinedAtom);
    EXPECT_EQ(native::XML_notification(x), atomObject(function));
    const Atom refused[] = { toplevel->objectClass()->newInstance(), str("f"), integerAtom(1), undefinedAtom };
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        Atom value = refused[i];
        try {
            set(value);
            ADD_FAILURE() << "nothing raised";
        } catch (const VmError& error) {
            EXPECT_EQ(error.id(), 1508);
            EXPECT_EQ(error.errorKind(), Kind::ArgumentError);
            EXPECT_EQ(error.message(), "Error #1508: The value specified for argument f is invalid.");
        }
        EXPECT_EQ(native::XML_notification(x), atomObject(function)) << "kept";
    }
    EXPECT_EQ(set(nullObjectAtom), undefinedAtom);
    EXPECT_EQ(native::XML_notification(x), nullptr);
}

// Through an empty query result, assigning a name creates the missing element (resolveValue); lists
// of more than one item refuse name assignment; an index past the end appends after the list's last
// item in its parent.
TEST_F(E4XClassesTest, ListAssignmentResolvesItsTarget)
{
    native::XML_static_prettyPrinting_set(xmlClass, false);
    XMLObject* x = xml("<x/>");
    Atom missing = x->getAtomProperty(str("a"));
    atomObject(missing)->setAtomProperty(str("b"), str("v"));
    EXPECT_EQ(xmlText(x), "<x><a><b>v</b></a></x>");

    XMLObject* y = xml("<y><a>1</a><a>2</a><c/></y>");
    auto* list = static_cast<XMLListObject*>(atomObject(y->getAtomProperty(str("a"))));
    EXPECT_EQ(raised([&] { list->setAtomProperty(str("b"), str("v")); }), std::make_pair(1089, Kind::TypeError));
    list->setUintProperty(5, str("3"));
    EXPECT_EQ(xmlText(y), "<y><a>1</a><a>2</a><a>3</a><c/></y>");
    EXPECT_EQ(list->length(), 3u);
}

// Lists of one item answer the item's methods; other lengths raise 1086 naming the method. parent()
// is the common parent of the items, undefined when they differ.
TEST_F(E4XClassesTest, ListMethodsOfOneItemAndParent)
{
    XMLObject* x = xml("<x><a/><b><c/></b></x>");
    XMLListObject* children = native::XML_children(x);
    EXPECT_EQ(static_cast<XMLObject*>(atomObject(native::XMLList_parent(children)))->node(), x->node());
    XMLListObject* one = static_cast<XMLListObject*>(atomObject(x->getAtomProperty(str("a"))));
    EXPECT_EQ(textOf(native::XMLList_nodeKind(one)), "element");
    XMLListObject* none = static_cast<XMLListObject*>(atomObject(x->getAtomProperty(str("z"))));
    EXPECT_EQ(raised([&] { native::XMLList_nodeKind(none); }), std::make_pair(1086, Kind::TypeError));
    XMLListObject* mixed = xmlListClass->newList();
    mixed->append(x->toAtom());
    mixed->append(x->getAtomProperty(str("a")));
    EXPECT_EQ(native::XMLList_parent(mixed), undefinedAtom);
    // Equality: an empty list equals undefined, a list of one compares its item.
    EXPECT_EQ(none->equals(undefinedAtom), trueAtom);
    EXPECT_EQ(one->equals(x->getAtomProperty(str("a"))), trueAtom);
}

// XMLList(list) gives the list; new XMLList(list) a new list of the same items; text with "<>"
// markers becomes the items.
TEST_F(E4XClassesTest, XMLListCallAndConstruct)
{
    XMLListObject* list = xmlListClass->toXMLList(str("<><a/><b/></>"));
    ASSERT_EQ(list->length(), 2u);
    EXPECT_EQ(call(xmlListClass, { list->toAtom() }), list->toAtom());
    Atom made = construct(xmlListClass, { list->toAtom() });
    ASSERT_NE(made, list->toAtom());
    EXPECT_EQ(static_cast<XMLListObject*>(atomObject(made))->nodeAt(1), list->nodeAt(1));
    EXPECT_EQ(static_cast<XMLListObject*>(atomObject(construct(xmlListClass, {})))->length(), 0u);
}

// The settings: setSettings with no object restores the defaults, with an object takes only the
// present values of the right type; settings() gives a fresh object.
TEST_F(E4XClassesTest, SettingsFunctions)
{
    native::XML_static_ignoreComments_set(xmlClass, false);
    native::XML_static_prettyIndent_set(xmlClass, -1);
    EXPECT_EQ(native::XML_static_prettyIndent_get(xmlClass), -1);
    compiled::XML_static_setSettings(xmlClass, nullObjectAtom, frame->env());
    EXPECT_TRUE(native::XML_static_ignoreComments_get(xmlClass));
    EXPECT_EQ(native::XML_static_prettyIndent_get(xmlClass), 2);

    Atom o = toplevel->objectClass()->newInstance();
    toplevel->setPublicProperty(o, "prettyIndent", integerAtom(4));
    toplevel->setPublicProperty(o, "ignoreComments", str("false"));
    compiled::XML_static_setSettings(xmlClass, o, frame->env());
    EXPECT_EQ(native::XML_static_prettyIndent_get(xmlClass), 4);
    EXPECT_TRUE(native::XML_static_ignoreComments_get(xmlClass));

    Atom settings = compiled::XML_static_settings(xmlClass, frame->env());
    EXPECT_EQ(toplevel->getPublicProperty(settings, "prettyIndent"), integerAtom(4));
    EXPECT_EQ(toplevel->getPublicProperty(settings, "ignoreWhitespace"), trueAtom);
    EXPECT_NE(compiled::XML_static_settings(xmlClass, frame->env()), settings);
    toplevel->setPublicProperty(settings, "prettyIndent", integerAtom(9));
    EXPECT_EQ(native::XML_static_prettyIndent_get(xmlClass), 4);
    Atom defaults = compiled::XML_static_defaultSettings(xmlClass, frame->env());
    EXPECT_EQ(toplevel->getPublicProperty(defaults, "prettyIndent"), integerAtom(2));

    // A negative indent is kept and turns indentation and line breaks off, printing still on.
    native::XML_static_prettyIndent_set(xmlClass, -1);
    EXPECT_TRUE(native::XML_static_prettyPrinting_get(xmlClass));
    EXPECT_EQ(xmlText(xml("<a> <b/> </a>")), "<a><b/></a>");
}

// The prototype functions: toString on the prototype itself is empty, toJSON is the class name,
// the others coerce `this` (TypeError 1034) and call the builtin method.
TEST_F(E4XClassesTest, PrototypeFunctionsForwardToTheBuiltinMethods)
{
    MethodEnv* env = frame->env();
    EXPECT_EQ(text(compiled::XML_classInit_prototype_toString(xmlClass->prototype()->toAtom(), env)), "");
    EXPECT_EQ(text(compiled::XML_classInit_prototype_toJSON(undefinedAtom, str("k"), env)), "XML");
    EXPECT_EQ(text(compiled::XMLList_classInit_prototype_toJSON(undefinedAtom, str("k"), env)), "XMLList");
    XMLObject* x = xml("<a>t</a>");
    EXPECT_EQ(text(compiled::XML_classInit_prototype_toString(x->toAtom(), env)), "t");
    EXPECT_EQ(text(compiled::XML_classInit_prototype_localName(x->toAtom(), env)), "a");
    EXPECT_EQ(compiled::XML_classInit_prototype_length(x->toAtom(), env), integerAtom(1));
    EXPECT_EQ(raised([&] { compiled::XML_classInit_prototype_children(str("s"), env); }),
        std::make_pair(1034, Kind::TypeError));
    // namespace() tells "no argument" from a prefix: the name's namespace, or the one of the prefix.
    XMLObject* named = xml("<p:a xmlns:p=\"http://p\" xmlns:q=\"http://q\"/>");
    Atom own = compiled::XML_classInit_prototype_namespace(named->toAtom(), nullptr, 0, env);
    ASSERT_TRUE(atomIsNamespace(own));
    EXPECT_EQ(textOf(atomNamespace(own)->uri()), "http://p");
    Atom q = str("q");
    Atom byPrefix = compiled::XML_classInit_prototype_namespace(named->toAtom(), &q, 1, env);
    ASSERT_TRUE(atomIsNamespace(byPrefix));
    EXPECT_EQ(textOf(atomNamespace(byPrefix)->uri()), "http://q");
    Atom unknown = str("z");
    EXPECT_EQ(compiled::XML_classInit_prototype_namespace(named->toAtom(), &unknown, 1, env), undefinedAtom);
}

// QName construction: no argument gives "" in the default namespace; "*" the wildcard with a null
// URI; (null, n) any namespace; (undefined, n) as the one-value form; a QName alone is itself; a
// namespace and a QName take the QName's local name.
TEST_F(E4XClassesTest, QNameConstructionForms)
{
    auto qname = [&](Atom value) { return static_cast<QNameObject*>(atomObject(value)); };
    QNameObject* empty = qname(construct(qnameClass, {}));
    EXPECT_EQ(textOf(empty->localName()), "");
    EXPECT_EQ(text(empty->uriAtom()), "");
    QNameObject* any = qname(construct(qnameClass, { str("*") }));
    EXPECT_EQ(textOf(any->localName()), "*");
    EXPECT_TRUE(atomIsNull(any->uriAtom()));
    QNameObject* anyNamespace = qname(construct(qnameClass, { nullObjectAtom, str("a") }));
    EXPECT_TRUE(atomIsNull(anyNamespace->uriAtom()));
    EXPECT_EQ(textOf(anyNamespace->localName()), "a");
    QNameObject* oneValue = qname(construct(qnameClass, { undefinedAtom, str("a") }));
    EXPECT_EQ(atomsEqual(core, oneValue->toAtom(), construct(qnameClass, { str("a") })), trueAtom);
    EXPECT_EQ(construct(qnameClass, { oneValue->toAtom() }), oneValue->toAtom());
    EXPECT_EQ(call(qnameClass, { oneValue->toAtom() }), oneValue->toAtom());
    QNameObject* withUri = qname(construct(qnameClass, { str("http://u"), oneValue->toAtom() }));
    EXPECT_EQ(text(withUri->uriAtom()), "http://u");
    EXPECT_EQ(textOf(withUri->localName()), "a");
}

// The toplevel's attribute name of a value: null, undefined, booleans and numbers raise 1010; an
// attribute QName is the answer itself; other values give a new QName marked as an attribute.
TEST_F(E4XClassesTest, AttributeNamesOfValues)
{
    for (Atom bad :
        { nullObjectAtom, nullStringAtom, undefinedAtom, trueAtom, falseAtom, integerAtom(5), numberAtom(core, 1.5) }) {
        EXPECT_EQ(raised([&] { toplevel->attributeName(bad); }), std::make_pair(1010, Kind::TypeError)) << bad;
    }
    auto attribute = [&](Atom value) {
        Atom name = toplevel->attributeName(value);
        EXPECT_NE(asQName(name), nullptr);
        return static_cast<QNameObject*>(atomObject(name));
    };
    QNameObject* fromText = attribute(str("id"));
    EXPECT_TRUE(fromText->isAttribute());
    EXPECT_EQ(textOf(fromText->localName()), "id");
    EXPECT_EQ(text(fromText->uriAtom()), "");
    EXPECT_EQ(textOf(attribute(namespaceAtom(core->newNamespace(str("http://u"))))->localName()), "http://u");
    EXPECT_TRUE(attribute(str("*"))->name().isAnyName());

    Atom element = construct(qnameClass, { str("http://u"), str("n") });
    QNameObject* marked = attribute(element);
    EXPECT_NE(marked->toAtom(), element) << "an element name is copied with the mark";
    EXPECT_TRUE(marked->isAttribute());
    EXPECT_EQ(text(marked->uriAtom()), "http://u");
    EXPECT_EQ(attribute(marked->toAtom()), marked) << "an attribute name is its own answer";
}

// QName's text: "uri::name", "*::name" for any namespace, the name alone for an empty URI; the
// versioned marker at the end of a URI is not printed. The prototype's toString is "" on the
// prototype and TypeError 1004 on other objects. for-in gives "uri", "localName"; for-each the
// local name, then the URI.
TEST_F(E4XClassesTest, QNameTextAndEnumeration)
{
    MethodEnv* env = frame->env();
    auto printed = [&](std::vector<Atom> arguments) {
        return textOf(compiled::QName_toString(
            static_cast<QNameObject*>(atomObject(construct(qnameClass, std::move(arguments)))), env));
    };
    EXPECT_EQ(printed({ str("http://u"), str("n") }), "http://u::n");
    EXPECT_EQ(printed({ nullObjectAtom, str("n") }), "*::n");
    EXPECT_EQ(printed({ str(""), str("n") }), "n");
    const char16_t versioned[] = u"http://v\uE001";
    EXPECT_EQ(printed({ stringAtom(core->internStringUTF16(versioned, 9)), str("n") }), "http://v::n");

    EXPECT_EQ(textOf(compiled::QName_classInit_prototype_toString(qnameClass->prototype()->toAtom(), env)), "");
    EXPECT_EQ(raised([&] { compiled::QName_classInit_prototype_toString(str("s"), env); }),
        std::make_pair(1004, Kind::TypeError));

    BaseObject* q = atomObject(construct(qnameClass, { str("http://u"), str("n") }));
    EXPECT_EQ(q->nextNameIndex(0), 1);
    EXPECT_EQ(q->nextNameIndex(1), 2);
    EXPECT_EQ(q->nextNameIndex(2), 0);
    EXPECT_EQ(text(q->nextName(1)), "uri");
    EXPECT_EQ(text(q->nextName(2)), "localName");
    EXPECT_EQ(text(q->nextValue(1)), "n");
    EXPECT_EQ(text(q->nextValue(2)), "http://u");
}

} // namespace
} // namespace mvmplus::builtin
