/*
 * Drives the native XML, XMLNode and LoadVars routines as script would, by class id and method
 * number, against players of several versions. XmlFixture installs the two classes on the global
 * object and keeps their prototypes, from which new receivers inherit before a constructor runs.
 * The tests then parse source into a document, read or change it through named properties and
 * method calls, and compare mostly its serialised text. Since several rules depend on the player
 * version, a test that compares versions builds a new fixture for each.
 */
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/LegacyXmlText.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/XMLNodeRecord.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace xml_natives_test {

using test::ClassicFixture;
using test::NativeCallHarness;

constexpr uint32_t kXml = 253;
// The values are the method numbers passed to the class routine, so the order of the names must
// match the one xmlClassRoutine expects; an entry inserted in the middle shifts those after it.
enum Method {
    kNodeConstructor = 0,
    kCloneNode,
    kRemoveNode,
    kInsertBefore,
    kAppendChild,
    kHasChildNodes,
    kToString,
    kGetNamespaceForPrefix,
    kGetPrefixForNamespace,
    kDocumentConstructor,
    kCreateElement,
    kCreateTextNode,
    kParseXml,
    kLoadVars,
};

// A player whose global object has the XML and XMLNode classes (their prototypes take the
// property lists).
struct XmlFixture : ClassicFixture {
    // The version is fixed when the player is built, so it cannot be changed later within one
    // fixture.
    explicit XmlFixture(int32_t version = 10)
        : ClassicFixture(version)
    {
        ScriptObject* global = getGlobalObject(player, true);
        ScriptAtom nodeClass;
        // makeNativeClass writes the prototype pointer that document() and node() later hand to
        // their objects. The class must also be set on the global object by name, as done for both
        // classes here.
        makeNativeClass(&nodeClass, player, &xmlClassRoutine, kNodeConstructor, nullptr, &nodePrototype);
        SetMemberByName(global, "XMLNode", nodeClass, 0);
        ScriptAtom documentClass;
        makeNativeClass(&documentClass, player, &xmlClassRoutine, kDocumentConstructor, nullptr, &documentPrototype);
        SetMemberByName(global, "XML", documentClass, 0);
    }
    NativeCallHarness calls { player };
    // These initialisers run before the constructor body, so they do not overwrite the prototypes
    // it stores.
    ScriptObject* nodePrototype = nullptr;
    ScriptObject* documentPrototype = nullptr;

    ScriptAtom text(const char* value) { return stringAtom(player, value); }
    // Undefined and null get marker texts, so that an expected string can tell them from an empty
    // string. Real text reading "<null>" would look the same as null.
    std::string textOf(ScriptAtom value)
    {
        if (value.isUndefined())
            return "<undefined>";
        if (value.bits() == ScriptAtom::kNull)
            return "<null>";
        return player.textOf(value);
    }
    // A new XML object of the class (its prototype the class's) parsing the source.
    ScriptObject* document(const char* source = nullptr)
    {
        // The prototype is set before construction because parsing starts inside the constructor
        // and reads inherited settings such as ignoreWhite at that moment.
        ScriptObject* self = player.object();
        self->setProto(objectAtom(documentPrototype), 0);
        // Without a source the argument list stays empty, which lets a test set properties first
        // and then parse with kParseXml.
        std::vector<ScriptAtom> args;
        if (source)
            args.push_back(text(source));
        calls.construct(kXml, kDocumentConstructor, args, self);
        return self;
    }
    // The value is the element's name for type 1 and the text for type 3.
    ScriptObject* node(int32_t type, const char* value)
    {
        ScriptObject* self = player.object();
        self->setProto(objectAtom(nodePrototype), 0);
        calls.construct(kXml, kNodeConstructor, { player.integer(type), text(value) }, self);
        return self;
    }
    ScriptAtom call(int32_t method, ScriptObject* self, const std::vector<ScriptAtom>& args = {})
    {
        return calls.call(kXml, method, self, args);
    }
    std::string serialized(ScriptObject* self) { return textOf(call(kToString, self)); }
    ScriptAtom get(ScriptObject* self, const char* name)
    {
        ScriptAtom out;
        // A member that is not found leaves the atom reading as undefined, which several tests
        // rely on.
        getMemberOf(player, self, player.name(name), &out);
        return out;
    }
    ScriptObject* getObject(ScriptObject* self, const char* name) { return objectOf(get(self, name)); }
    void set(ScriptObject* self, const char* name, ScriptAtom value) { SetMember(self, player.name(name), value, 0); }
    int32_t status(ScriptObject* doc) { return get(doc, "status").toInt(player); }
    // Needs a receiver whose childNodes is an object, so it is meant for nodes and documents and
    // not for plain objects.
    int32_t childCount(ScriptObject* self) { return getObject(self, "childNodes")->getLength(); }
    // The node names of the childNodes array's elements ("-" for an element that is no node).
    std::string childNames(ScriptObject* self)
    {
        std::string result;
        ScriptObject* children = getObject(self, "childNodes");
        for (int32_t i = 0; i < children->getLength(); ++i) {
            ScriptAtom child;
            children->getElement(i, &child);
            // The separator goes before each element but the first. A version 5 document with a
            // declaration and one element gives "-|a".
            result += (i ? "|" : "") + (objectOf(child) ? textOf(get(objectOf(child), "nodeName")) : "-");
        }
        return result;
    }
};

TEST(XmlDocument, ParseStatusesAndThePartialTree)
{
    struct Case {
        int32_t version;
        const char* source;
        int32_t status;
        const char* tree;
    };
    // Each row gives the status and the tree left after parsing stops. Elements still open at the
    // end give -9, and an end tag that matches nothing open gives -10; "</ab>" does not close
    // "<abc>", so names must match in full. What was built before the error stays: "<a><b></a>"
    // keeps b inside a, while the unfinished tag "<a" adds nothing. A line break inside an
    // attribute value fails in version 6 and is kept in version 7.
    const Case cases[] = {
        { 10, "", 0, "" },
        { 10, "<a x=\"1\" y=\"2\">t<b/></a>", 0, "<a x=\"1\" y=\"2\">t<b /></a>" },
        { 10, "<a><b></a>", -9, "<a><b /></a>" },
        { 10, "<a>", -9, "<a />" },
        { 10, "<a></b>", -10, "<a />" },
        { 10, "</a>", -10, "" },
        { 10, "<abc></ab>", -10, "<abc />" },
        { 10, "<a/><![CDATA[x", -2, "<a />" },
        { 10, "<?xml version", -3, "" },
        { 10, "<!DOCTYPE a", -4, "" },
        { 10, "<a><!-- open", -5, "<a />" },
        { 10, "<a", -6, "" },
        { 10, "<a b='x<y'/>", -8, "" },
        { 6, "<a b='1\n2'/>", -8, "" },
        { 7, "<a b='1\n2'/>", 0, "<a b=\"1\n2\" />" },
        { 10, "<a><![CDATA[<&>]]></a>", 0, "<a>&lt;&amp;&gt;</a>" },
    };
    for (const Case& c : cases) {
        XmlFixture f(c.version);
        ScriptObject* doc = f.document(c.source);
        EXPECT_EQ(f.status(doc), c.status) << c.source;
        // Elements without children are written with a space before the slash, so the expected
        // tree is not always the source text.
        EXPECT_EQ(f.serialized(doc), c.tree) << c.source;
    }
}

// A second parse on the same document must drop the old children and reset the status, not add to
// what is there.
TEST(XmlDocument, ReparsingReplacesTheTreeAndEmptyTextLeavesNoChild)
{
    XmlFixture f;
    ScriptObject* doc = f.document("<a/><b/>");
    EXPECT_EQ(f.childCount(doc), 2);
    f.call(kParseXml, doc, { f.text("") });
    EXPECT_EQ(f.status(doc), 0);
    EXPECT_EQ(f.childCount(doc), 0);
    // With no children the link reads as null, not undefined, because the property still exists on
    // the document.
    EXPECT_EQ(f.get(doc, "firstChild").bits(), ScriptAtom::kNull);
    f.call(kParseXml, doc, {});
    EXPECT_EQ(f.status(doc), 0) << "an absent source parses nothing";
}

TEST(XmlDocument, WhiteSpaceRulesByVersion)
{
    // Node type 1 is an element and 3 is text. "3,1,3|1" means that the element holds text,
    // element, text and the document holds one element; "|1,3" means an element without children,
    // followed by a text node in the document.
    struct Case {
        int32_t version;
        bool ignoreWhite;
        const char* source;
        const char* children; // the element's children, then the document's, by node type
    };
    // ignoreWhite drops text that is white space alone, so " x " survives. White space after the
    // last element is the exception by version: version 10 drops it and version 5 keeps a text
    // node for it.
    const Case cases[] = {
        { 10, true, "<a> <b/> </a>", "1|1" },
        { 10, false, "<a> <b/> </a>", "3,1,3|1" },
        { 10, true, "<a> x </a>", "3|1" },
        { 10, true, "<a/> \n", "|1" },
        { 5, true, "<a/> \n", "|1,3" },
    };
    for (const Case& c : cases) {
        XmlFixture f(c.version);
        // The document is made without a source so that ignoreWhite is in place before the parse,
        // which is when it takes effect.
        ScriptObject* doc = f.document();
        f.set(doc, "ignoreWhite", ScriptAtom::fromBits(c.ignoreWhite ? ScriptAtom::kTrue : ScriptAtom::kFalse));
        f.call(kParseXml, doc, { f.text(c.source) });
        // Lists the node types of one parent's children; it is applied to the first element and to
        // the document to build the two halves.
        auto types = [&](ScriptObject* parent) {
            std::string result;
            ScriptObject* children = f.getObject(parent, "childNodes");
            for (int32_t i = 0; i < children->getLength(); ++i) {
                ScriptAtom child;
                children->getElement(i, &child);
                result += (i ? "," : "") + f.textOf(f.get(objectOf(child), "nodeType"));
            }
            return result;
        };
        EXPECT_EQ(types(f.getObject(doc, "firstChild")) + "|" + types(doc), c.children) << c.source;
    }
    // The text keeps its white space; the version-5 trailing node's value is empty.
    XmlFixture f(5);
    ScriptObject* doc = f.document();
    f.set(doc, "ignoreWhite", ScriptAtom::fromBits(ScriptAtom::kTrue));
    // The two blanks at the end still make a node in version 5, but they are not kept as its
    // value.
    f.call(kParseXml, doc, { f.text("<a> x </a>  ") });
    EXPECT_EQ(f.textOf(f.get(f.getObject(f.getObject(doc, "firstChild"), "firstChild"), "nodeValue")), " x ");
    EXPECT_EQ(f.textOf(f.get(f.getObject(doc, "lastChild"), "nodeValue")), "");
}

TEST(XmlDocument, IgnoreWhiteAndContentTypeComeFromThePrototypeUntilAssigned)
{
    {
        // From version 6 on, a value on the prototype shows through until the document gets its
        // own. The same source therefore gives one child under the inherited true, and three once
        // the document's own ignoreWhite is false.
        XmlFixture f(6);
        f.set(f.documentPrototype, "ignoreWhite", ScriptAtom::fromBits(ScriptAtom::kTrue));
        f.set(f.documentPrototype, "contentType", f.text("text/xml"));
        ScriptObject* doc = f.document("<a> <b/> </a>");
        EXPECT_EQ(f.childCount(f.getObject(doc, "firstChild")), 1);
        EXPECT_EQ(f.textOf(f.get(doc, "contentType")), "text/xml");
        f.set(doc, "contentType", f.text("a/b"));
        EXPECT_EQ(f.textOf(f.get(doc, "contentType")), "a/b");
        f.set(doc, "ignoreWhite", ScriptAtom::fromBits(ScriptAtom::kFalse));
        f.call(kParseXml, doc, { f.text("<a> <b/> </a>") });
        EXPECT_EQ(f.childCount(f.getObject(doc, "firstChild")), 3);
    }
    // Version 5 does not look at the prototype for contentType and answers with the built-in
    // default.
    XmlFixture older(5);
    older.set(older.documentPrototype, "contentType", older.text("text/xml"));
    EXPECT_EQ(older.textOf(older.get(older.document(), "contentType")), "application/x-www-form-urlencoded");
}

TEST(XmlDocument, DocumentProperties)
{
    XmlFixture f;
    ScriptObject* doc = f.document();
    // loaded and xmlDecl read as undefined until something gives them a value, unlike status and
    // ignoreWhite, which start with one.
    EXPECT_TRUE(f.get(doc, "loaded").isUndefined());
    EXPECT_TRUE(f.get(doc, "xmlDecl").isUndefined());
    // Assigned values are converted to the type of the property: the number 1 becomes true for
    // loaded, and 3.7 becomes the integer 3 for status.
    f.set(doc, "loaded", f.player.integer(1));
    EXPECT_EQ(f.get(doc, "loaded").bits(), ScriptAtom::kTrue);
    ScriptAtom number;
    number.setNumber(f.player, 3.7);
    f.set(doc, "status", number);
    EXPECT_EQ(f.textOf(f.get(doc, "status")), "3");
    f.set(doc, "status", ScriptAtom());
    EXPECT_EQ(f.textOf(f.get(doc, "status")), "3") << "undefined changes nothing";
    EXPECT_EQ(f.textOf(f.get(doc, "ignoreWhite")), "false");
    EXPECT_EQ(doc->kind(), ScriptObject::kXml);

    ScriptObject* vars = f.player.object();
    // The LoadVars constructor works on a receiver passed in and changes the kind of that plain
    // object.
    f.calls.construct(kXml, kLoadVars, {}, vars);
    EXPECT_EQ(vars->kind(), ScriptObject::kLoadVars);
}

TEST(XmlDocument, DeclarationsAreKeptAndWrittenFirst)
{
    {
        XmlFixture f;
        // The subset in square brackets holds '>' characters of its own, so the document type must
        // be read up to the '>' after the closing bracket. Both processing instructions are joined
        // into xmlDecl in source order.
        const char* source = "<?xml version=\"1.0\"?><?xml-stylesheet href=\"s\"?>"
                             "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a b CDATA #IMPLIED>]><a/>";
        ScriptObject* doc = f.document(source);
        EXPECT_EQ(f.status(doc), 0);
        EXPECT_EQ(f.textOf(f.get(doc, "xmlDecl")), "<?xml version=\"1.0\"?><?xml-stylesheet href=\"s\"?>");
        EXPECT_EQ(
            f.textOf(f.get(doc, "docTypeDecl")), "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a b CDATA #IMPLIED>]>");
        // From this version on the declarations are properties and not children, so only the
        // element is counted.
        EXPECT_EQ(f.childCount(doc), 1);
        // Output order is xmlDecl, then docTypeDecl, then the tree, with the declarations exactly
        // as they were read.
        EXPECT_EQ(f.serialized(doc),
            "<?xml version=\"1.0\"?><?xml-stylesheet href=\"s\"?>"
            "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a b CDATA #IMPLIED>]><a />");
    }
    // Version 5 keeps the declaration as a hidden child outside the sibling chain.
    XmlFixture old(5);
    // childNodes has two entries here, while firstChild already answers the element and its
    // previousSibling is null. Code that walks siblings and code that indexes childNodes thus see
    // different lists.
    ScriptObject* oldDoc = old.document("<?xml version='1.0'?><a/>");
    EXPECT_EQ(old.textOf(old.call(kHasChildNodes, oldDoc)), "true");
    EXPECT_EQ(old.childNames(oldDoc), "-|a");
    EXPECT_EQ(old.textOf(old.get(old.getObject(oldDoc, "firstChild"), "nodeName")), "a");
    EXPECT_EQ(old.get(old.getObject(oldDoc, "firstChild"), "previousSibling").bits(), ScriptAtom::kNull);
}

TEST(XmlDocument, IdRuleByVersion)
{
    // Two elements share the id "x" and a third has an empty one. The later duplicate wins, so "x"
    // leads to b, and the empty id makes no entry.
    const char* source = "<r><a id=\"x\" n=\"1\"/><b id=\"x\" n=\"2\"/><c id=\"\"/></r>";
    {
        // Version 8 collects the ids in an idMap object and leaves the document itself without
        // such members.
        XmlFixture v8(8);
        ScriptObject* doc = v8.document(source);
        ScriptObject* idMap = v8.getObject(doc, "idMap");
        ASSERT_NE(idMap, nullptr);
        EXPECT_EQ(v8.textOf(v8.get(v8.getObject(idMap, "x"), "nodeName")), "b");
        EXPECT_EQ(v8.player.memberNames(idMap), std::vector<std::string> { "x" });
        EXPECT_TRUE(v8.get(doc, "x").isUndefined());
    }
    // Version 7 puts each id on the document as a member and has no idMap.
    XmlFixture v7(7);
    ScriptObject* doc = v7.document(source);
    EXPECT_EQ(v7.textOf(v7.get(v7.getObject(doc, "x"), "nodeName")), "b");
    EXPECT_TRUE(v7.get(doc, "idMap").isUndefined());
}

TEST(XmlNode, ParsedValuesDecodeOnceAndCdataNever)
{
    XmlFixture f;
    // The same references appear as element text, inside CDATA and in an attribute, because the
    // three are decoded by different rules.
    ScriptObject* doc = f.document("<a>a&amp;b &#X41; &#x41;&#65;</a><b><![CDATA[&amp;]]></b><c t=\"&lt;&#X41;\"/>");
    ScriptObject* text = f.getObject(f.getObject(doc, "firstChild"), "firstChild");
    EXPECT_EQ(f.textOf(f.get(text, "nodeValue")), "a&b &#X41; AA");
    EXPECT_EQ(f.textOf(f.get(text, "nodeValue")), "a&b &#X41; AA");
    // The undecoded "&#X41;" is now ordinary text, so its ampersand is escaped on output.
    EXPECT_EQ(f.serialized(text), "a&amp;b &amp;#X41; AA");
    ScriptObject* cdata = f.getObject(f.getObject(f.getObject(doc, "firstChild"), "nextSibling"), "firstChild");
    // CDATA content is literal, so "&amp;" stays five characters long.
    EXPECT_EQ(f.textOf(f.get(cdata, "nodeValue")), "&amp;");
    ScriptObject* c = f.getObject(f.getObject(doc, "lastChild"), "attributes");
    EXPECT_EQ(f.textOf(f.get(c, "t")), "<&#X41;") << "attribute values follow the same rules";
}

TEST(XmlNode, EntityDecodingTable)
{
    struct Case {
        const char* text;
        const char* decoded;
    };
    // Names are matched with case, and a reference needs its semicolon. A numeric reference takes
    // a lower-case x at most, allows a blank or a plus before the digits and ignores letters after
    // them: "&#68z;" gives D. Without a digit, as in "&#xZZ;", the text is left alone. In "&&amp;"
    // the first ampersand stands for itself and the scan goes on to the real entity.
    const Case cases[] = {
        { "a&amp;b", "a&b" },
        { "&lt;&gt;&quot;&apos;", "<>\"'" },
        { "&nbsp;", "\xc2\xa0" },
        { "&AMP;&foo;&#;&#xZZ;", "&AMP;&foo;&#;&#xZZ;" },
        { "a & b", "a & b" },
        { "&#65;&#x41;&#X41;", "AA&#X41;" },
        { "&# 66;&#+67;&#68z;", "BCD" },
        { "&amp", "&amp" },
        { "&&amp;", "&&" },
    };
    XmlFixture f;
    for (const Case& c : cases) {
        StringRep16* string = scriptAtomToStringObject(f.player, f.text(c.text));
        // The routine takes the address of the pointer and may put another string there, so the
        // result has to be read through the variable afterwards.
        decodeXmlEntities(f.player, &string);
        EXPECT_EQ(string->utf8(), std::string(c.decoded)) << c.text;
    }
}

TEST(XmlNode, SerialisationEscapes)
{
    XmlFixture f;
    ScriptObject* doc = f.document();
    ScriptObject* element = objectOf(f.call(kCreateElement, doc, { f.text("e") }));
    ScriptObject* attributes = f.getObject(element, "attributes");
    // Attributes set one by one come out in reverse order, c, b, a, whereas those read from source
    // keep the source order in the other tests. The integer 2 is written as text.
    f.set(attributes, "a", f.text("\"&'<>"));
    f.set(attributes, "b", f.player.integer(2));
    f.set(attributes, "c", f.text("plain"));
    // Text escapes the same five characters as attribute values, both quotes included.
    ScriptObject* text = objectOf(f.call(kCreateTextNode, doc, { f.text("x < y & \"z\" 'q' >") }));
    f.call(kAppendChild, element, { objectAtom(text) });
    EXPECT_EQ(f.serialized(element),
        "<e c=\"plain\" b=\"2\" a=\"&quot;&amp;&apos;&lt;&gt;\">"
        "x &lt; y &amp; &quot;z&quot; &apos;q&apos; &gt;</e>");
    EXPECT_EQ(f.serialized(objectOf(f.call(kCreateTextNode, doc, { f.text("a<b") }))), "a&lt;b");
}

TEST(XmlNode, ConstructorNamesAndValues)
{
    XmlFixture f;
    // The name splits at the colon into prefix "a" and local name "b", and nodeName keeps the
    // whole.
    ScriptObject* element = f.node(1, "a:b");
    EXPECT_EQ(element->kind(), ScriptObject::kXmlNode);
    EXPECT_EQ(f.textOf(f.get(element, "nodeName")), "a:b");
    EXPECT_EQ(f.textOf(f.get(element, "prefix")), "a");
    EXPECT_EQ(f.textOf(f.get(element, "localName")), "b");
    EXPECT_EQ(f.textOf(f.get(element, "nodeValue")), "<null>");
    EXPECT_EQ(f.textOf(f.get(element, "nodeType")), "1");
    EXPECT_EQ(f.serialized(element), "<a:b />");

    // With nothing after the colon there is no split: the prefix is empty and the local name is
    // "a:", colon included.
    ScriptObject* trailing = f.node(1, "a:");
    EXPECT_EQ(f.textOf(f.get(trailing, "prefix")), "");
    EXPECT_EQ(f.textOf(f.get(trailing, "localName")), "a:");

    ScriptObject* text = f.node(3, "v");
    EXPECT_EQ(f.textOf(f.get(text, "nodeName")), "<null>");
    EXPECT_EQ(f.textOf(f.get(text, "prefix")), "<null>");

    // A value assigned to an element replaces its name.
    ScriptObject* switched = f.node(1, "e");
    f.set(switched, "nodeValue", f.text("1<2"));
    EXPECT_EQ(f.textOf(f.get(switched, "nodeName")), "<null>");
    EXPECT_EQ(f.serialized(switched), "1&lt;2");
    f.set(switched, "nodeName", ScriptAtom());
    EXPECT_EQ(f.textOf(f.get(switched, "nodeValue")), "1<2") << "undefined changes nothing";

    // Too few arguments, or a call that does not construct, make no node.
    ScriptObject* plain = f.player.object();
    // The first attempt lacks the second argument; the second has both but goes through call.
    // Either way the receiver must stay a plain object.
    f.calls.construct(kXml, kNodeConstructor, { f.player.integer(1) }, plain);
    f.calls.call(kXml, kNodeConstructor, plain, { f.player.integer(1), f.text("a") });
    EXPECT_EQ(plain->kind(), ScriptObject::kPlainObject);
    EXPECT_TRUE(f.call(kToString, plain).isUndefined());
}

TEST(XmlNode, TreeOperationsKeepTheTreeFreeOfCycles)
{
    XmlFixture f;
    ScriptObject* doc = f.document("<a><b><c/></b><d/></a>");
    ScriptObject* a = f.getObject(doc, "firstChild");
    ScriptObject* b = f.getObject(a, "firstChild");
    ScriptObject* c = f.getObject(b, "firstChild");
    ScriptObject* d = f.getObject(a, "lastChild");
    // The childNodes array is fetched before any change, so that the later checks can show that
    // this same object is kept up to date and not replaced.
    ScriptObject* children = f.getObject(a, "childNodes");
    const std::string whole = "<a><b><c /></b><d /></a>";

    // The refused moves are: a under its own descendant c, b under itself, and a before c with c
    // as receiver. The last append is legal but names a node already under that parent, and leaves
    // the order b, d as it was.
    f.call(kAppendChild, c, { objectAtom(a) });
    f.call(kAppendChild, b, { objectAtom(b) });
    f.call(kInsertBefore, c, { objectAtom(a), objectAtom(c) });
    f.call(kAppendChild, a, { objectAtom(b) });
    EXPECT_EQ(f.serialized(doc), whole) << "cycles refused; a child of the same parent does not move";
    f.call(kInsertBefore, a, { objectAtom(d), ScriptAtom::fromBits(ScriptAtom::kNull) });
    EXPECT_EQ(f.serialized(doc), whole) << "a null reference does nothing";
    // insertBefore takes the new child first and the reference second. c leaves b here and goes to
    // the end of a, so b is written empty afterwards.
    f.call(kInsertBefore, a, { objectAtom(c), f.player.integer(3) });
    EXPECT_EQ(f.serialized(doc), "<a><b /><d /><c /></a>") << "a reference that is no node appends";
    // A valid reference puts the new node directly in front of it, which makes e the first child.
    f.call(kInsertBefore, a, { objectAtom(f.node(1, "e")), objectAtom(b) });
    EXPECT_EQ(f.serialized(doc), "<a><e /><b /><d /><c /></a>");
    EXPECT_EQ(f.childNames(a), "e|b|d|c") << "childNodes follows";
    EXPECT_EQ(f.getObject(a, "childNodes"), children);
    EXPECT_EQ(f.textOf(f.get(f.getObject(d, "nextSibling"), "nodeName")), "c");
    EXPECT_EQ(f.textOf(f.get(f.getObject(d, "previousSibling"), "nodeName")), "b");
    EXPECT_EQ(f.get(c, "parentNode").bits(), objectAtom(a).bits());

    // Removal clears d's parent and joins its neighbours, so b's next sibling becomes c.
    f.call(kRemoveNode, d);
    EXPECT_EQ(f.serialized(doc), "<a><e /><b /><c /></a>");
    EXPECT_EQ(f.get(d, "parentNode").bits(), ScriptAtom::kNull);
    EXPECT_EQ(f.textOf(f.get(f.getObject(b, "nextSibling"), "nodeName")), "c");
    // d is outside the tree now but still takes children; b must vanish from a in the same step,
    // or it would have two parents.
    f.call(kAppendChild, d, { objectAtom(b) });
    EXPECT_EQ(f.serialized(doc), "<a><e /><c /></a>") << "appending moves a node from its old parent";
    EXPECT_EQ(f.serialized(d), "<d><b /></d>");
    EXPECT_EQ(f.textOf(f.call(kHasChildNodes, b)), "false");
}

TEST(XmlNode, CloningAndAttributesObjects)
{
    XmlFixture f;
    ScriptObject* doc = f.document("<a x=\"1\" y=\"2\"><b>t</b></a>");
    ScriptObject* a = f.getObject(doc, "firstChild");
    // The argument decides the depth: true copies the whole subtree, and without it just the node
    // and its attributes are copied.
    ScriptObject* deep = objectOf(f.call(kCloneNode, a, { ScriptAtom::fromBits(ScriptAtom::kTrue) }));
    ScriptObject* shallow = objectOf(f.call(kCloneNode, a));
    EXPECT_EQ(f.serialized(deep), "<a x=\"1\" y=\"2\"><b>t</b></a>");
    EXPECT_EQ(f.serialized(shallow), "<a x=\"1\" y=\"2\" />");
    EXPECT_EQ(f.get(deep, "parentNode").bits(), ScriptAtom::kNull);
    f.set(f.getObject(deep, "attributes"), "x", f.text("9"));
    EXPECT_EQ(f.serialized(a), "<a x=\"1\" y=\"2\"><b>t</b></a>") << "the clone has its own attributes";
    // Cloning a document gives a plain XMLNode, so the copy has no document kind even though its
    // children are copied.
    ScriptObject* documentClone = objectOf(f.call(kCloneNode, doc, { ScriptAtom::fromBits(ScriptAtom::kTrue) }));
    EXPECT_EQ(documentClone->kind(), ScriptObject::kXmlNode);

    ScriptObject* source = f.player.object();
    f.set(source, "p", f.text("q"));
    // Assigning an object replaces all attributes with a copy of its members; x and y are gone
    // afterwards. The number assigned next is no object and changes nothing.
    f.set(a, "attributes", objectAtom(source));
    f.set(a, "attributes", f.player.integer(1));
    // shallow was cloned before the assignment and keeps its x and y, so clones share no
    // attributes with their source.
    EXPECT_EQ(f.serialized(shallow), "<a x=\"1\" y=\"2\" />");
    EXPECT_EQ(f.serialized(objectOf(f.call(kCloneNode, a))), "<a p=\"q\" />");
    EXPECT_NE(f.getObject(a, "attributes"), source) << "the attributes are a copy";
}

TEST(XmlNode, Namespaces)
{
    XmlFixture f;
    // r declares a default namespace, the prefix p and an empty e. The attributes xml and xmlnsfoo
    // look similar but declare nothing. b declares p again, so a and c resolve the same prefix
    // differently.
    ScriptObject* doc = f.document("<r xmlns=\"urn:d\" xmlns:p=\"urn:x\" xmlns:e=\"\" xml=\"no\" xmlnsfoo=\"no\">"
                                   "<p:a/><b xmlns:p=\"urn:y\"><p:c/></b><q:d/></r>");
    ScriptObject* r = f.getObject(doc, "firstChild");
    ScriptObject* a = f.getObject(r, "firstChild");
    ScriptObject* b = f.getObject(a, "nextSibling");
    ScriptObject* c = f.getObject(b, "firstChild");
    ScriptObject* d = f.getObject(r, "lastChild");
    EXPECT_EQ(f.textOf(f.get(a, "namespaceURI")), "urn:x");
    EXPECT_EQ(f.textOf(f.get(c, "namespaceURI")), "urn:y") << "the nearest declaration wins";
    // b has no prefix and takes the default namespace, while the undeclared q on d gives an empty
    // text, not null.
    EXPECT_EQ(f.textOf(f.get(b, "namespaceURI")), "urn:d");
    EXPECT_EQ(f.textOf(f.get(d, "namespaceURI")), "");
    // An empty prefix asks for the default namespace. An unknown prefix, one bound to an empty
    // namespace and a missing argument give null.
    EXPECT_EQ(f.textOf(f.call(kGetNamespaceForPrefix, c, { f.text("p") })), "urn:y");
    EXPECT_EQ(f.textOf(f.call(kGetNamespaceForPrefix, c, { f.text("") })), "urn:d");
    EXPECT_EQ(f.textOf(f.call(kGetNamespaceForPrefix, c, { f.text("e") })), "<null>") << "an empty namespace";
    EXPECT_EQ(f.textOf(f.call(kGetNamespaceForPrefix, c, { f.text("xml") })), "<null>");
    EXPECT_EQ(f.textOf(f.call(kGetNamespaceForPrefix, c, {})), "<null>");
    // The search goes up from c, passes b's p, which holds "urn:y", and finds "urn:x" at r. The
    // default namespace answers with an empty prefix, and an unknown one with null.
    EXPECT_EQ(f.textOf(f.call(kGetPrefixForNamespace, c, { f.text("urn:x") })), "p");
    EXPECT_EQ(f.textOf(f.call(kGetPrefixForNamespace, c, { f.text("urn:d") })), "");
    EXPECT_EQ(f.textOf(f.call(kGetPrefixForNamespace, c, { f.text("urn:z") })), "<null>");

    // A node without ancestors has nowhere to find a declaration, so its namespace is an empty
    // text.
    ScriptObject* loose = f.node(1, "a");
    EXPECT_EQ(f.textOf(f.get(loose, "namespaceURI")), "");
    // createElement makes a node but does not attach it to the document; a separate append has to
    // do that.
    ScriptObject* created = objectOf(f.call(kCreateElement, doc, { f.text("p:q") }));
    EXPECT_EQ(f.textOf(f.get(created, "prefix")), "p");
    EXPECT_EQ(f.get(created, "parentNode").bits(), ScriptAtom::kNull);
}

TEST(XmlNode, TheTreeSurvivesACollectionThroughItsWrapper)
{
    XmlFixture f;
    ScriptObject* doc = f.document("<a x=\"1\">t&amp;u<b/></a>");
    // The global member keeps the document reachable, because the collection that follows does not
    // count references from the stack. The nodes below it can then survive only through the
    // document.
    SetMemberByName(getGlobalObject(f.player, false), "keep", objectAtom(doc), 0);
    f.fixture.collectWithoutStack();
    EXPECT_EQ(f.serialized(doc), "<a x=\"1\">t&amp;u<b /></a>");
}

TEST(XmlNode, ADeepDocumentParsesSerialisesAndClonesWithoutRecursion)
{
    XmlFixture f;
    // The depth is large enough that one native stack frame or more for each level would be
    // expected to exhaust the stack in parsing, serialising or cloning.
    constexpr int32_t kDepth = 200000;
    std::string source;
    for (int32_t i = 0; i < kDepth; ++i)
        source += "<a>";
    for (int32_t i = 0; i < kDepth; ++i)
        source += "</a>";
    ScriptObject* doc = f.document(source.c_str());
    ASSERT_EQ(f.status(doc), 0);
    ScriptObject* copy = objectOf(f.call(kCloneNode, doc, { ScriptAtom::fromBits(ScriptAtom::kTrue) }));
    std::string expected;
    // The innermost element has no children and is written in the short form, so 199999 opening
    // and closing tags surround one "<a />".
    for (int32_t i = 1; i < kDepth; ++i)
        expected += "<a>";
    expected += "<a />";
    for (int32_t i = 1; i < kDepth; ++i)
        expected += "</a>";
    EXPECT_EQ(f.serialized(copy), expected);
}

// Serialised documents are well formed for an independent reader.
TEST(XmlNode, SerialisedDocumentsReadBackWithXmllint)
{
    // The shell returns a non-zero status when the tool cannot be run, and the test is then
    // skipped instead of failing.
    if (std::system("xmllint --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    XmlFixture f;
    ScriptObject* doc = f.document("<?xml version=\"1.0\"?><r a=\"&quot;&amp;&lt;\" b='&apos;'>"
                                   "x &lt; y<![CDATA[<&>]]><e/><p:q xmlns:p=\"urn:p\">&#65;&gt;</p:q></r>");
    ASSERT_EQ(f.status(doc), 0);
    // This text was never parsed, so its five special characters reach the file only if the
    // serialiser escapes them.
    ScriptObject* text = objectOf(f.call(kCreateTextNode, doc, { f.text("\"'<>&") }));
    f.call(kAppendChild, f.getObject(doc, "firstChild"), { objectAtom(text) });
    // mkstemp writes the final name over the X characters, so the path must be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/xmlnatives-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string serialized = f.serialized(doc);
    // A short write would leave a cut-off document and blame the serialiser, so the full size is
    // checked before xmllint runs.
    ASSERT_EQ(write(fd, serialized.data(), serialized.size()), static_cast<ssize_t>(serialized.size()));
    close(fd);
    int status = std::system(("xmllint --noout " + std::string(path)).c_str());
    // The file is removed before the check, with the exit status already saved; --noout leaves a
    // status of 0 for well-formed input.
    std::remove(path);
    EXPECT_EQ(status, 0) << serialized;
}

} // namespace xml_natives_test
} // namespace tapestry
