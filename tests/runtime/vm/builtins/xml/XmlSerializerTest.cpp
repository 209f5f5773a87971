/*
 * Checks the text written for XML nodes, mostly by parsing a source, writing the tree back and
 * comparing the two. xmlString and plainString give the same settings to the parser and the
 * writer, so a flag can act on which nodes exist as well as on the layout. Where that is too
 * coarse, a test parses with one set of settings and writes with another, or builds nodes by hand.
 * The last two tests cover limits: an indent too large to write and trees too deep to walk by
 * recursion.
 */
#include "runtime/vm/builtins/xml/XmlSerializer.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "tests/runtime/vm/builtins/xml/XmlTestSupport.h"

#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

class XmlSerializerTest : public XmlTest {
protected:
    std::string xmlString(const std::string& source, XmlSettings settings = {})
    {
        return utf8(xmlNodeToXMLString(core, settings, toXml(source, settings)));
    }
    std::string plainString(const std::string& source, XmlSettings settings = {})
    {
        return utf8(xmlNodeToString(core, settings, toXml(source, settings)));
    }
    // The flags replace the whole default set instead of adding to it, so callers mask bits out of
    // kDefaults, and 0 turns them all off.
    static XmlSettings withFlags(uint8_t flags, int32_t indent = 2)
    {
        XmlSettings settings;
        settings.flags = flags;
        settings.prettyIndent = indent;
        return settings;
    }
};

constexpr uint8_t kKeepWhitespace = XmlSettings::kDefaults & ~XmlSettings::kIgnoreWhitespace;
constexpr uint8_t kNotPretty = XmlSettings::kDefaults & ~XmlSettings::kPrettyPrinting;

TEST_F(XmlSerializerTest, PrettyPrintingPutsElementChildrenOnIndentedLines)
{
    EXPECT_EQ(xmlString("<a><b/><c/></a>"), "<a>\n  <b/>\n  <c/>\n</a>");
    EXPECT_EQ(xmlString("<a><b><c>x</c></b></a>"), "<a>\n  <b>\n    <c>x</c>\n  </b>\n</a>");
    // The parser kept the spaces here, and it is pretty printing that trims them on the way out:
    // the next case drops that flag and they survive.
    EXPECT_EQ(xmlString("<a>  x  </a>", withFlags(kKeepWhitespace)), "<a>x</a>");
    EXPECT_EQ(xmlString("<a>  x  </a>", withFlags(kKeepWhitespace & ~XmlSettings::kPrettyPrinting)), "<a>  x  </a>");
    // A text with an element beside it gets its own indented line, while a text that is the sole
    // child stays between its tags, as in <c>x</c> above.
    EXPECT_EQ(xmlString("<a>t<b/></a>"), "<a>\n  t\n  <b/>\n</a>");
    // The kept space is trimmed to nothing but its line remains, so the second line of the result
    // holds just the two-space indent.
    EXPECT_EQ(xmlString("<a> <b/></a>", withFlags(kKeepWhitespace)), "<a>\n  \n  <b/>\n</a>");
    EXPECT_EQ(xmlString("<a><b/><c/></a>", withFlags(kNotPretty)), "<a><b/><c/></a>");
    // A negative indent turns off indentation, line breaks and trimming.
    EXPECT_EQ(xmlString("<a><b> x </b><c/></a>", withFlags(kKeepWhitespace, -1)), "<a><b> x </b><c/></a>");
    EXPECT_EQ(xmlString("<a><b/></a>", withFlags(XmlSettings::kDefaults, 4)), "<a>\n    <b/>\n</a>");
}

TEST_F(XmlSerializerTest, ValuesAreEscapedForTheirPlace)
{
    // Tab, line feed and carriage return become references in an attribute, since an XML reader
    // that normalises attribute values would turn the raw characters into spaces. The two places
    // differ otherwise as well: an attribute escapes the quote and leaves > alone, and element
    // text does the reverse.
    EXPECT_EQ(
        xmlString("<a b='t&#9;l&#10;r&#13;q&quot;&amp;&lt;&gt;'/>"), "<a b=\"t&#x9;l&#xA;r&#xD;q&quot;&amp;&lt;>\"/>");
    EXPECT_EQ(xmlString("<a>x&gt;y&lt;&amp;&quot;</a>"), "<a>x&gt;y&lt;&amp;\"</a>");
    // A NUL a script put in a text (no parsed text holds one) is written as a reference.
    XmlNode* holder = toXml("<a>x</a>");
    // The length is passed explicitly because the NUL is the content here, not a terminator.
    const char16_t nul[1] = { 0 };
    holder->childAt(0)->setValue(core->newStringUTF16(nul, 1));
    EXPECT_EQ(utf8(xmlNodeToXMLString(core, XmlSettings {}, holder)), "<a>&#x0;</a>");
    XmlNode* cdata = new (core->gc()) XmlCDataNode(nullptr, latin1("x]]>y<&"));
    EXPECT_EQ(utf8(xmlNodeToXMLString(core, XmlSettings {}, cdata)), "<![CDATA[x]]>y<&]]>");
    // Flags of 0 also clear the ignore flags, so the comment and the processing instruction
    // survive the parse. Their content is written without escaping.
    EXPECT_EQ(xmlString("<a><!--<&>--><?p <&>?></a>", withFlags(0)), "<a><!--<&>--><?p <&>?></a>");
}

TEST_F(XmlSerializerTest, AttributesAndTextConvertToTheirRawValue)
{
    // The element has three children, t1, the comment and t2. Keeping the comment in the tree is
    // what lets the "t1t2" check below show that the conversion skips it.
    XmlNode* a
        = toXml("<a b='x&quot;&#9;'>t1<!--c-->t2</a>", withFlags(kKeepWhitespace & ~XmlSettings::kIgnoreComments));
    XmlNode* attribute = a->attributeAt(0);
    // The plain conversion gives the value itself, and the XML one gives it escaped. Neither adds
    // the attribute's name or quotes.
    EXPECT_EQ(utf8(xmlNodeToString(core, XmlSettings {}, attribute)), "x\"\t");
    EXPECT_EQ(utf8(xmlNodeToXMLString(core, XmlSettings {}, attribute)), "x&quot;&#x9;");
    EXPECT_EQ(utf8(xmlNodeToString(core, XmlSettings {}, a)), "t1t2");
    EXPECT_EQ(plainString("<a><b>x</b></a>"), "<a>\n  <b>x</b>\n</a>") << "complex content is written as XML";
    EXPECT_EQ(plainString("<a/>"), "");
    EXPECT_EQ(plainString("<a> x </a>"), "x");
}

TEST_F(XmlSerializerTest, NamespacesAreDeclaredWhereFirstUsed)
{
    EXPECT_EQ(xmlString("<p:a xmlns:p='u'><p:b q:c='1' xmlns:q='v'/></p:a>"),
        "<p:a xmlns:p=\"u\">\n  <p:b q:c=\"1\" xmlns:q=\"v\"/>\n</p:a>");
    // The child is in the same default namespace, which is still in scope, so it is written
    // without a declaration of its own.
    EXPECT_EQ(xmlString("<a xmlns='u'><b/></a>"), "<a xmlns=\"u\">\n  <b/>\n</a>");

    // A name whose namespace has no prefix in scope gets a generated one: "" when free.
    XmlElementNode* e = new (core->gc()) XmlElementNode(nullptr);
    e->setQName(core, interned("e"), ns(nullptr, "urn:x"));
    EXPECT_EQ(utf8(xmlNodeToXMLString(core, XmlSettings {}, e)), "<e xmlns=\"urn:x\"/>");
    // The empty prefix now stands for urn:other, so the element's urn:x can't use it any more and
    // gets the generated aaa. The attribute added below takes the next one, aab.
    e->addInScopeNamespace(core, ns("", "urn:other"), publicNs());
    EXPECT_EQ(utf8(xmlNodeToXMLString(core, XmlSettings {}, e)), "<aaa:e xmlns=\"urn:other\" xmlns:aaa=\"urn:x\"/>");
    auto* attribute = new (core->gc()) XmlAttributeNode(e, latin1("v"));
    attribute->setQName(core, interned("at"), ns(nullptr, "urn:y"));
    e->addAttribute(attribute);
    EXPECT_EQ(utf8(xmlNodeToXMLString(core, XmlSettings {}, e)),
        "<aaa:e aab:at=\"v\" xmlns=\"urn:other\" xmlns:aaa=\"urn:x\" xmlns:aab=\"urn:y\"/>");
}

TEST_F(XmlSerializerTest, ListsJoinTheirItems)
{
    XmlNode* a
        = toXml("<a><b>1</b><c>2</c><!--x--></a>", withFlags(XmlSettings::kDefaults & ~XmlSettings::kIgnoreComments));
    std::vector<const XmlNode*> items = { a->childAt(0), a->childAt(1) };
    // Elements are joined with a line break, while the texts further down are joined with nothing
    // between them: "1" and "2" give "12".
    EXPECT_EQ(utf8(xmlNodesToXMLString(core, XmlSettings {}, items.data(), 2)), "<b>1</b>\n<c>2</c>");
    EXPECT_EQ(utf8(xmlNodesToString(core, XmlSettings {}, items.data(), 2)), "<b>1</b>\n<c>2</c>");
    std::vector<const XmlNode*> texts = { a->childAt(0)->childAt(0), a->childAt(2), a->childAt(1)->childAt(0) };
    EXPECT_EQ(utf8(xmlNodesToString(core, XmlSettings {}, texts.data(), 3)), "12") << "comments are left out";
    // A list of one converts like the item alone, so the simple content "1" comes back without its
    // tags.
    EXPECT_EQ(utf8(xmlNodesToString(core, XmlSettings {}, items.data(), 1)), "1");
    EXPECT_EQ(utf8(xmlNodesToString(core, XmlSettings {}, nullptr, 0)), "");
    EXPECT_EQ(utf8(xmlNodeStartTag(core, XmlSettings {}, a)), "<a>");
}

TEST_F(XmlSerializerTest, AHugeIndentEndsInTheTooLargeAbortNotAnOverflow)
{
    // c and d sit two levels down, so their indent would be 2 * 2147483647 = 4294967294, which no
    // int32_t can hold. One level would still fit.
    XmlNode* a = toXml("<a><b><c/><d/></b></a>");
    EXPECT_THROW(xmlNodeToXMLString(core, withFlags(XmlSettings::kDefaults, INT32_MAX), a), tbgc::OutOfMemoryAbort);
    EXPECT_EQ(utf8(xmlNodeToXMLString(core, withFlags(kNotPretty, INT32_MAX), a)), "<a><b><c/><d/></b></a>");
}

TEST_F(XmlSerializerTest, DeepTreesRaiseTheStackOverflowError)
{
    // A loop builds the chain from the top down, so making 300001 nested elements needs no
    // recursion.
    auto chain = [&] {
        XmlElementNode* top = new (core->gc()) XmlElementNode(nullptr);
        top->setQName(core, interned("a"), nullptr);
        XmlElementNode* at = top;
        for (int i = 0; i < 300000; ++i) {
            auto* child = new (core->gc()) XmlElementNode(nullptr);
            child->setQName(core, interned("a"), nullptr);
            at->appendChild(child);
            at = child;
        }
        return top;
    };
    XmlElementNode* top = chain();
    // The second chain equals the first, so deepEquals finds no early difference that would let it
    // stop before the stack runs out.
    XmlElementNode* other = chain();
    // Current only for this test: a thread's current toplevel left behind outlives its core.
    CurrentToplevelScope current(core, toplevel);
    // The stack grows downwards, so this leaves about 512 KiB below the current frame. That is
    // under two bytes for each of the 300000 levels, which no recursive walk can manage. Both
    // chains are built before the limit is lowered.
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 512 * 1024);
    EXPECT_THROW(xmlNodeToXMLString(core, XmlSettings {}, top), StackOverflowThrown);
    EXPECT_THROW(top->deepCopy(core, toplevel, publicNs(), XmlSettings {}), StackOverflowThrown);
    EXPECT_THROW(top->deepEquals(other), StackOverflowThrown);
    EXPECT_THROW(top->memorySize(), StackOverflowThrown);
    // Taking the tree apart walks it without recursion, within the same stack.
    XmlNode* below = top->childAt(0);
    // The child was fetched beforehand so that a node inside the chain can be looked at
    // afterwards. That it has lost both its parent and its own child shows that the walk went on
    // below the top.
    top->dispose();
    EXPECT_EQ(below->parent(), nullptr);
    EXPECT_EQ(below->numChildren(), 0u);
}

} // namespace
} // namespace mvmplus::test
