/*
 * Checks the XML node tree: child storage, names, namespace declarations, equality, copying,
 * editing and disposal. Trees are built by hand with the fixture's element() and text(), or parsed
 * from source with toXml, and then mostly compared with the short text that describe gives. That
 * text shows names, attributes and children but no parent links, so tests that move, copy or drop
 * nodes check parent() separately. Several tests edit one tree step by step, and their later
 * expectations depend on the earlier edits.
 */
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/Multiname.h"
#include "tests/runtime/vm/builtins/xml/XmlTestSupport.h"

#include <string>

namespace mvmplus::test {
namespace {

class XmlNodeTest : public XmlTest {
protected:
    // The name is set with a null namespace, so the element is in no namespace until a test calls
    // setQName again. The parent link comes from appendChild, as the node itself is constructed
    // without a parent.
    XmlElementNode* element(const char* name, XmlElementNode* parent = nullptr)
    {
        auto* node = new (core->gc()) XmlElementNode(nullptr);
        node->setQName(core, interned(name), nullptr);
        if (parent)
            parent->appendChild(node);
        return node;
    }
    XmlTextNode* text(const char* value) { return new (core->gc()) XmlTextNode(nullptr, latin1(value)); }
    // Writes the list in its stored order, so that expectations cover order and duplicates too. An
    // empty prefix shows as "=urn:d" and a prefix that is not a string, such as undefined, as
    // "?=urn:d".
    std::string prefixes(const RCList<Namespace>& list)
    {
        std::string out;
        for (uint32_t i = 0; i < list.length(); ++i) {
            Atom prefix = list.get(i)->prefix();
            out += (i ? " " : "") + (atomIsString(prefix) ? utf8(atomString(prefix)) : std::string("?")) + "="
                + utf8(list.get(i)->uri());
        }
        return out;
    }
};

TEST_F(XmlNodeTest, ChildrenMoveFromTheSingleFormToAList)
{
    XmlElementNode* a = element("a");
    XmlTextNode* first = text("1");
    a->appendChild(first);
    EXPECT_EQ(a->numChildren(), 1u);
    EXPECT_EQ(a->childAt(0), first);
    // Reading past the last child gives null rather than an error; loops over childAt can rely on
    // this to end.
    EXPECT_EQ(a->childAt(1), nullptr);
    EXPECT_EQ(first->parent(), a);
    // Replacing index 0 while there is one child must work without a list; the second append below
    // is what needs one.
    a->setChildAt(0, text("one"));
    EXPECT_EQ(describe(a), "E(a)[T(one)]");

    a->appendChild(text("2"));
    a->insertChildAt(0, text("0"));
    // An insertion index past the end is brought back to the length: 99 becomes 3 here, and the
    // node goes last.
    a->insertChildAt(99, text("3"));
    EXPECT_EQ(describe(a), "E(a)[T(0),T(one),T(2),T(3)]");
    // The node is kept in a local variable because its cleared parent link can only be checked
    // after it has left the tree.
    XmlNode* removed = a->childAt(1);
    a->removeChild(1);
    // With three children left, index 7 names nothing and the call leaves the list as it is.
    a->removeChild(7);
    EXPECT_EQ(removed->parent(), nullptr);
    EXPECT_EQ(describe(a), "E(a)[T(0),T(2),T(3)]");
    // Unlike insertChildAt, this does not bring the index back: with 3 children, storing at 4
    // leaves a null at 3 and makes the length 5. Code that walks the children must therefore
    // expect null entries.
    a->setChildAt(4, text("x"));
    EXPECT_EQ(a->numChildren(), 5u) << "storing past the end grows the list";
    EXPECT_EQ(a->childAt(3), nullptr);

    XmlElementNode* b = element("b");
    // An element converted while empty must still count no children and accept appends like any
    // other.
    b->convertChildrenToList();
    EXPECT_EQ(b->numChildren(), 0u);
    b->appendChild(text("t"));
    EXPECT_EQ(describe(b), "E(b)[T(t)]");
    b->clearChildren();
    EXPECT_EQ(b->numChildren(), 0u);
}

TEST_F(XmlNodeTest, NamesInTheEmptyUriNeedNoRecord)
{
    XmlElementNode* a = new (core->gc()) XmlElementNode(nullptr);
    EXPECT_FALSE(a->hasName());
    Multiname name;
    EXPECT_FALSE(a->getQName(name, publicNs()));

    // The name is passed uninterned on purpose: setQName has to intern it, so that names can be
    // compared by pointer as the next checks do.
    a->setQName(core, latin1("plain"), publicNs());
    EXPECT_EQ(a->nameRecord(), nullptr);
    EXPECT_TRUE(a->localName()->isInterned());
    EXPECT_EQ(a->localName(), interned("plain"));
    // Without a record the node holds no namespace of its own, so getQName fills in the public one
    // given by the caller.
    ASSERT_TRUE(a->getQName(name, publicNs()));
    EXPECT_EQ(name.getNamespace(0), publicNs());
    EXPECT_FALSE(name.isAttribute());

    Namespace* uri = ns("p", "urn:p");
    // A namespace with a URI has to be stored beside the name, and this is what brings the record
    // into being.
    a->setQName(core, interned("n"), uri);
    ASSERT_NE(a->nameRecord(), nullptr);
    EXPECT_EQ(a->nameNamespace(), uri);
    // The class object merely serves as an object to store and compare; nothing here calls it.
    BaseObject* function = toplevel->objectClass();
    a->setNotification(core, function, publicNs());
    EXPECT_EQ(a->notification(), function);
    EXPECT_EQ(a->localName(), interned("n")) << "the notification keeps the name";

    // This element has no name record when the function is set, so the plain name must survive the
    // change, unlike above, where a record already existed.
    XmlElementNode* b = element("b");
    b->setNotification(core, function, publicNs());
    EXPECT_EQ(b->localName(), interned("b"));
    EXPECT_EQ(b->notification(), function);
    XmlTextNode* t = text("x");
    t->setNotification(core, function, publicNs());
    EXPECT_EQ(t->notification(), nullptr) << "only elements keep a notification function";

    // The attribute flag in the Multiname comes from the kind of node, not from the name that was
    // set.
    auto* attribute = new (core->gc()) XmlAttributeNode(b, latin1("v"));
    attribute->setQName(core, interned("at"), uri);
    ASSERT_TRUE(attribute->getQName(name, publicNs()));
    EXPECT_TRUE(name.isAttribute());
    EXPECT_EQ(name.getNamespace(0), uri);
}

TEST_F(XmlNodeTest, FindNamespaceResolvesPrefixesThroughTheAncestors)
{
    XmlElementNode* top = element("top");
    // The name must get its namespace before the declarations are added, because an element in no
    // namespace refuses a default one and the "urn:default" rows would then fail.
    top->setQName(core, interned("top"), ns("p", "urn:p"));
    top->addInScopeNamespace(core, ns("p", "urn:p"), publicNs());
    top->addInScopeNamespace(core, ns("", "urn:default"), publicNs());
    // This element declares nothing itself, so the prefixes bound by top are found only by walking
    // up to the parent.
    XmlElementNode* inner = element("inner", top);

    struct Case {
        const char* tag;
        bool attribute;
        const char* uri; // null: no namespace
        const char* local;
        // -1 stands for no error, matching what errorOf gives when nothing is thrown.
        int32_t error;
    };
    // The default namespace applies to the element name "x" but not to the attribute "x". The
    // prefix xml resolves without any declaration, while an empty prefix as in ":bar" has an error
    // of its own.
    static const Case cases[] = {
        { "p:x", false, "urn:p", "x", -1 },
        { "x", false, "urn:default", "x", -1 },
        { "x", true, nullptr, "x", -1 },
        { "p:x", true, "urn:p", "x", -1 },
        { "xml:lang", true, "http://www.w3.org/XML/1998/namespace", "lang", -1 },
        { "foo:bar", false, nullptr, nullptr, 1083 },
        { ":bar", false, nullptr, nullptr, 1084 },
        { "a:b:c", false, nullptr, nullptr, 1083 },
    };
    for (const Case& c : cases) {
        // findNamespace takes the tag by reference and cuts it to the interned local part, so
        // "p:x" comes back as "x". Each row therefore needs a fresh string.
        String* tag = latin1(c.tag);
        Namespace* found = nullptr;
        int32_t error = errorOf([&] { found = inner->findNamespace(core, toplevel, tag, c.attribute); });
        EXPECT_EQ(error, c.error) << c.tag;
        // After an error neither the namespace nor the shortened tag is a result worth checking.
        if (c.error >= 0)
            continue;
        EXPECT_EQ(found ? utf8(found->uri()) : "none", c.uri ? c.uri : "none") << c.tag;
        EXPECT_EQ(utf8(tag), c.local) << c.tag;
        EXPECT_TRUE(tag->isInterned());
    }
    EXPECT_EQ(messageOf(thrownBy([&] {
        String* tag = latin1("foo:bar");
        inner->findNamespace(core, toplevel, tag, false);
    })),
        "Error #1083: The prefix \"foo\" for element \"bar\" is not bound.");
}

TEST_F(XmlNodeTest, InScopeNamespacesFollowTheDeclarationRules)
{
    XmlElementNode* a = element("a");
    Namespace* p1 = ns("p", "urn:1");
    a->addInScopeNamespace(core, p1, publicNs());
    a->addInScopeNamespace(core, p1, publicNs());
    EXPECT_EQ(prefixes(*a->namespaces()), "p=urn:1 p=urn:1") << "the same declaration twice stays twice";
    // The list holds two entries for p; only the later one is replaced, so urn:1 stays first and
    // urn:2 follows.
    a->addInScopeNamespace(core, ns("p", "urn:2"), publicNs());
    EXPECT_EQ(prefixes(*a->namespaces()), "p=urn:1 p=urn:2") << "the last same-prefix entry with another URI goes";
    a->addInScopeNamespace(core, ns(nullptr, "urn:3"), publicNs());
    a->addInScopeNamespace(core, nullptr, publicNs());
    EXPECT_EQ(a->numNamespaces(), 2u) << "no undefined prefixes";
    a->addInScopeNamespace(core, ns("", "urn:d"), publicNs());
    EXPECT_EQ(a->numNamespaces(), 2u) << "an element in no namespace declares no default namespace";

    XmlElementNode* b = element("b", a);
    // The name gets a URI so that this element, unlike its parent, may declare a default namespace
    // below.
    b->setQName(core, interned("b"), ns("q", "urn:q"));
    b->addInScopeNamespace(core, ns("p", "urn:near"), publicNs());
    b->addInScopeNamespace(core, ns("", "urn:d"), publicNs());
    RCList<Namespace> inScope(core->gc());
    // Collection starts at the element and goes outwards, so b's urn:near takes the prefix p and
    // both of a's entries for it are skipped. The prefix q is missing because it is only in b's
    // name, not yet declared.
    b->collectInScopeNamespaces(core, inScope);
    EXPECT_EQ(prefixes(inScope), "p=urn:near =urn:d") << "the nearest declaration of a prefix wins";

    // An undefined prefix matches on the URI alone and a defined one must match as well; the
    // result is an index into the element's own list, or -1.
    EXPECT_EQ(b->findMatchingNamespace(core, ns(nullptr, "urn:near")), 0);
    EXPECT_EQ(b->findMatchingNamespace(core, ns("p", "urn:near")), 0);
    EXPECT_EQ(b->findMatchingNamespace(core, ns("z", "urn:near")), -1);
    EXPECT_EQ(b->findMatchingNamespace(core, ns("z", "urn:d")), -1);
    EXPECT_EQ(b->findMatchingNamespace(core, ns(nullptr, "urn:none")), -1);

    // Declaring the prefix of the element's own name moves the name to an undefined prefix.
    b->addInScopeNamespace(core, ns("q", "urn:q"), publicNs());
    EXPECT_EQ(b->nameNamespace()->prefix(), undefinedAtom);
    EXPECT_EQ(utf8(b->nameNamespace()->uri()), "urn:q");
}

TEST_F(XmlNodeTest, DeepEqualityIgnoresAttributeOrderButNotChildOrder)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Names compare by URI and local part, so p:a and q:a are equal when both prefixes mean 'u'.
    // Namespace declarations do not count, but the number of attributes does, and CDATA never
    // equals text with the same characters.
    static const Case cases[] = {
        { "<a x='1' y='2'/>", "<a y='2' x='1'/>", true },
        { "<a><b/><c/></a>", "<a><c/><b/></a>", false },
        { "<a>t</a>", "<a>t</a>", true },
        { "<a>t</a>", "<a>u</a>", false },
        { "<a x='1'/>", "<a x='2'/>", false },
        { "<a x='1'/>", "<a x='1' y='1'/>", false },
        { "<p:a xmlns:p='u'/>", "<q:a xmlns:q='u'/>", true },
        { "<p:a xmlns:p='u'/>", "<p:a xmlns:p='v'/>", false },
        { "<a xmlns:p='u'/>", "<a/>", true },
        { "<a><![CDATA[t]]></a>", "<a>t</a>", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(toXml(c.a)->deepEquals(toXml(c.b)), c.equal) << c.a << " vs " << c.b;
}

TEST_F(XmlNodeTest, DeepCopyMakesADetachedTreeAsTheSettingsSay)
{
    XmlSettings keep;
    // With no flags set, the comment and the instruction survive parsing, which puts b at index 2.
    keep.flags = 0;
    XmlNode* a = toXml("<p:a xmlns:p='u' x='1'><!--c--><?i v?><b>t</b></p:a>", keep);
    static_cast<XmlElementNode*>(a)->setNotification(core, toplevel->objectClass(), publicNs());
    // The source node is given a parent so that the null parent of the copy shows real detachment.
    XmlElementNode* holder = element("holder");
    holder->appendChild(a);

    XmlNode* same = a->deepCopy(core, toplevel, publicNs(), keep);
    EXPECT_EQ(same->parent(), nullptr);
    EXPECT_TRUE(same->deepEquals(a));
    EXPECT_EQ(same->notification(), nullptr);
    EXPECT_EQ(same->attributeAt(0)->parent(), same);
    EXPECT_EQ(same->childAt(2)->parent(), same);
    EXPECT_NE(same->childAt(2), a->childAt(2));
    ASSERT_EQ(same->numNamespaces(), 1u);
    // The tree is duplicated but the Namespace objects are shared, so they are compared by
    // pointer.
    EXPECT_EQ(same->namespaces()->get(0), a->namespaces()->get(0));

    // The same source copied with default settings loses its comment and instruction, so the
    // settings filter a copy as they do a parse.
    XmlNode* pruned = a->deepCopy(core, toplevel, publicNs(), XmlSettings {});
    EXPECT_EQ(describe(pruned), "E({u}a @x=\"1\")[E(b)[T(t)]]");
}

TEST_F(XmlNodeTest, ReplaceAndInsertOfPlainValuesMakeTextNodes)
{
    XmlElementNode* a = element("a");
    a->appendChild(element("b"));
    // Nothing stood at the place written, so the call returns null; a real replacement returns the
    // old node, as below.
    XmlNode* old = a->replaceAt(core, toplevel, 9, stringAtom(latin1("end")), nullObjectAtom);
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(describe(a), "E(a)[E(b),T(end)]") << "an index past the end appends at the length";

    XmlNode* b = a->childAt(0);
    old = a->replaceAt(core, toplevel, 0, integerAtom(5), nullObjectAtom);
    EXPECT_EQ(old, b);
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(describe(a), "E(a)[T(5),T(end)]");
    EXPECT_EQ(a->childAt(0)->parent(), a);

    // Traced: T(5),T(end) becomes T(5),T(mid),T(end), and inserting at 0 then puts T(true) in
    // front. Numbers and booleans become text through their string form.
    a->insertValue(core, toplevel, 1, stringAtom(latin1("mid")));
    a->insertValue(core, toplevel, 0, trueAtom);
    EXPECT_EQ(describe(a), "E(a)[T(true),T(5),T(mid),T(end)]");

    XmlElementNode* empty = element("e");
    empty->insertValue(core, toplevel, 3, stringAtom(latin1("x")));
    EXPECT_EQ(describe(empty), "E(e)[T(x)]");
}

TEST_F(XmlNodeTest, ContentTestsAndKindNames)
{
    XmlSettings keep;
    keep.flags = 0;
    XmlNode* a = toXml("<a x='1'><b>t</b><!--c--><?i v?>text<c/></a>", keep);
    struct Case {
        XmlNode* node;
        const char* kindName;
        bool simple;
        bool complex;
        int32_t index;
    };
    // Only element children make content complex, so a is complex, while b with its text and the
    // empty c are simple. Comments and instructions are neither. The index is -1 for the root, for
    // the detached CDATA node and for an attribute, which has a parent but is not among its
    // children.
    const Case cases[] = {
        { a, "element", false, true, -1 },
        { a->childAt(0), "element", true, false, 0 },
        { a->childAt(0)->childAt(0), "text", true, false, 0 },
        { a->childAt(1), "comment", false, false, 1 },
        { a->childAt(2), "processing-instruction", false, false, 2 },
        { a->childAt(3), "text", true, false, 3 },
        { a->childAt(4), "element", true, false, 4 },
        { a->attributeAt(0), "attribute", true, false, -1 },
        { new (core->gc()) XmlCDataNode(nullptr, latin1("c")), "text", true, false, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.node));
        EXPECT_EQ(utf8(c.node->kindName(core)), c.kindName);
        EXPECT_EQ(c.node->hasSimpleContent(), c.simple);
        EXPECT_EQ(c.node->hasComplexContent(), c.complex);
        EXPECT_EQ(c.node->childIndex(), c.index);
    }
}

TEST_F(XmlNodeTest, DisposeDetachesAndEmptiesTheChildren)
{
    XmlNode* a = toXml("<a x='1'><b><c/></b>t</a>");
    // Both nodes are fetched first, because dispose cuts the links by which they could be reached.
    XmlNode* b = a->childAt(0);
    XmlNode* c = b->childAt(0);
    EXPECT_GT(a->memorySize(), b->memorySize());
    a->dispose();
    EXPECT_EQ(b->parent(), nullptr);
    // Disposal goes down the tree: b loses its own child list, not just its parent.
    EXPECT_EQ(b->numChildren(), 0u);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(a->numChildren(), 2u) << "the element keeps its detached children";
}

} // namespace
} // namespace mvmplus::test
