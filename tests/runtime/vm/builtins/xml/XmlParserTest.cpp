/*
 * Runs XML source through the parser and checks the tree or the error number that comes out. Most
 * cases go through toXml, which yields a single node, while the list and default-namespace tests
 * call parseXmlTree directly to see the root it builds. Trees are compared as the text describe
 * writes. Compatibility flags are set on the core and stay until changed, so tests that depend on
 * one set it just before parsing.
 */
#include "runtime/vm/builtins/xml/XmlParser.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/builtins/xml/XmlSerializer.h"
#include "tests/runtime/vm/builtins/xml/XmlTestSupport.h"

#include <string>

namespace mvmplus::test {
namespace {

class XmlParserTest : public XmlTest { };

constexpr uint8_t kKeepAll = 0; // comments, instructions and whitespace kept; no pretty printing
constexpr uint8_t kDefaults = XmlSettings::kDefaults;

// In the expected text E is an element with its @attributes and bracketed children, T is text, C
// is CDATA, M is a comment and P is an instruction as target:value. A namespace appears as {uri}
// before the local name, so prefixes do not show.
struct TreeCase {
    const char* source;
    uint8_t flags;
    const char* tree;
};

TEST_F(XmlParserTest, BuildsTheTreeThatXmlOfAStringHolds)
{
    // A comment after the root is dropped even when comments are kept, and empty source still
    // gives an empty text node. The ">" inside the quoted entity does not end the DOCTYPE. An
    // unprefixed attribute stays out of the default namespace, and xmlnsx is an ordinary attribute
    // despite how it begins.
    static const TreeCase cases[] = {
        { "<extendsClass/>", kDefaults, "E(extendsClass)" },
        { "", kDefaults, "T()" },
        { "   \n ", kDefaults, "T()" },
        { "  <a/>  ", kKeepAll, "E(a)" },
        { "<a/><!--c-->", kKeepAll, "E(a)" },
        { "<a> hi </a>", kDefaults, "E(a)[T(hi)]" },
        { "<a> hi </a>", kKeepAll, "E(a)[T( hi )]" },
        { "<a>&#32;</a>", kDefaults, "E(a)[T()]" },
        { "<a>x<!--c-->y<?t v?></a>", kKeepAll, "E(a)[T(x),M(c),T(y),P(t:v)]" },
        { "<a>x<!--c-->y<?t v?></a>", kDefaults, "E(a)[T(x),T(y)]" },
        { "<a><?t   v ?><?only?></a>", kKeepAll, "E(a)[P(t:v ),P(only:)]" },
        { "<a><![CDATA[x<y&amp;]]></a>", kDefaults, "E(a)[C(x<y&amp;)]" },
        { "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"<b>\">]><a/>", kDefaults, "E(a)" },
        { "<?XML version='1.0'?>\n<a/>", kDefaults, "E(a)" },
        { "<a b='1' c=\"2\"d='&lt;'/>", kDefaults, "E(a @b=\"1\" @c=\"2\" @d=\"<\")" },
        { "<a\tb = '1' ><b/><c>t</c></a>", kDefaults, "E(a @b=\"1\")[E(b),E(c)[T(t)]]" },
        { "<p:a xmlns:p='u' p:b='1' c='2'/>", kDefaults, "E({u}a @{u}b=\"1\" @c=\"2\")" },
        { "<a xmlns='u' b='1'><c/></a>", kDefaults, "E({u}a @b=\"1\")[E({u}c)]" },
        { "<a xmlns:p=''/>", kDefaults, "E(a)" },
        { "<a xmlnsx='1'/>", kDefaults, "E(a @xmlnsx=\"1\")" },
        { "<x:a xmlns:x='u'><x:b/></x:a>", kDefaults, "E({u}a)[E({u}b)]" },
        { "<a>1</a\n>", kDefaults, "E(a)[T(1)]" },
    };
    for (const TreeCase& c : cases) {
        XmlSettings settings;
        settings.flags = c.flags;
        EXPECT_EQ(describe(toXml(c.source, settings)), c.tree) << c.source;
    }
}

TEST_F(XmlParserTest, ReferencesAreDecodedOnlyWhenWellFormed)
{
    // Anything not recognised stays as written: an upper-case X, an empty number, an unknown name
    // or one in the wrong case. The value 65536 is one past what a UTF-16 unit holds and is left
    // alone, while 0xFFFF is decoded and appears as three UTF-8 bytes.
    static const std::pair<const char*, const char*> cases[] = {
        { "&#65;&#x41;&#X41;", "AA&#X41;" },
        { "&#x;&#65536;&#xFFFF;&#;", "&#x;&#65536;\xEF\xBF\xBF&#;" },
        { "&foo;&AMP;&amp;&lt;&gt;&quot;&apos;", "&foo;&AMP;&<>\"'" },
        { "&nbsp;", "\xC2\xA0" },
        { "a & b", "a & b" },
        { "&a;", "&a;" },
    };
    for (const auto& [source, decoded] : cases) {
        std::string text = "<a>" + std::string(source) + "</a>";
        XmlNode* a = toXml(text);
        // The references must join the text around them in one node, since only child 0 is
        // compared.
        ASSERT_EQ(a->numChildren(), 1u) << source;
        EXPECT_EQ(utf8(a->childAt(0)->getValue()), decoded) << source;
    }
    // Attribute values and names are decoded as well.
    EXPECT_EQ(describe(toXml("<a&#98;c x='&#49;&amp;'/>")), "E(abc @x=\"1&\")");
    // A reference to NUL is not a character of XML: a name or value holding one is malformed (a file
    // name cut at the NUL would name another file).
    for (const char* source : { "<a f='course.xml&#0;.png'/>", "<a f='&#x0;'/>", "<a&#00;b/>", "<a x&#0;='1'/>" })
        EXPECT_EQ(errorOf([&] { toXml(source); }), 1090) << source;
    // A text of content that keeps NULs reads one as the serializer writes it ("&#x0;"), as it reads
    // a NUL written out; content that cuts its source at a NUL refuses it.
    core->setBuiltinCompatibility(kCompatibilityXmlKeepNuls);
    // Length 2 counts the NUL and the x; comparing with a C string would stop at the NUL.
    XmlNode* kept = toXml("<a>&#x0;x</a>");
    ASSERT_EQ(kept->numChildren(), 1u);
    EXPECT_EQ(kept->childAt(0)->getValue()->length(), 2);
    // The flag has to be cleared here, or the same kind of reference in the next line would be
    // accepted.
    core->setBuiltinCompatibility(0);
    EXPECT_EQ(errorOf([&] { toXml("<a>&#0;x</a>"); }), 1090);
    EXPECT_EQ(describe(toXml("<a f='&#0'/>")), "E(a @f=\"&#0\")") << "no reference without its semicolon";
}

struct ErrorCase {
    const char* source;
    int32_t id;
};

TEST_F(XmlParserTest, MalformedTextRaisesTheParseErrors)
{
    // Ending inside an attribute value gives 1095, but ending after a closed value gives 1090
    // because the tag is unfinished. Text or a second element outside the root gives 1088.
    // Duplicate attributes are judged by URI and local name: p:b and q:b collide because both
    // prefixes mean 'u'.
    static const ErrorCase cases[] = {
        { "<a></b>", 1085 },
        { "<a>", 1085 },
        { "<a><b></a>", 1085 },
        { "<a/></a>", 1088 },
        { "</a>", 1088 },
        { "<a/>x", 1088 },
        { "<a/><b/>", 1088 },
        { "x<a/>", 1088 },
        { "<a b='<'/>", 1095 },
        { "<a b='x", 1095 },
        { "<a b='1' b='2'/>", 1104 },
        { "<a xmlns:p='u' p:b='1' xmlns:q='u' q:b='2'/>", 1104 },
        { "<a xmlns:='u'/>", 1084 },
        { "<:a/>", 1084 },
        { "<p:a/>", 1083 },
        { "<a p:b='1'/>", 1083 },
        { "<a", 1090 },
        { "<a ", 1090 },
        { "<a b/>", 1090 },
        { "<a b=1/>", 1090 },
        { "<>", 1090 },
        { "<", 1090 },
        { "<a b='1'", 1090 },
        { "<!-- x", 1094 },
        { "<![CDATA[x", 1091 },
        { "<?xml x", 1092 },
        { "<!DOCTYPE a [<!ENTITY x 'y'>", 1093 },
        { "<?pi", 1097 },
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(errorOf([&] { toXml(c.source); }), c.id) << c.source;
}

TEST_F(XmlParserTest, AnUnmatchedEndTagNamesTheOpenElement)
{
    // The message names the element still open, a, rather than the end tag b that was found.
    Exception* thrown = thrownBy([&] { toXml("<a></b>"); });
    EXPECT_TRUE(isInstanceOfClass(thrown, kClassTypeError));
    EXPECT_EQ(
        messageOf(thrown), "Error #1085: The element type \"a\" must be terminated by the matching end-tag \"</a>\".");
    thrown = thrownBy([&] { toXml("<r b='1' b='2'/>"); });
    EXPECT_EQ(messageOf(thrown), "Error #1104: Attribute \"b\" was already specified for element \"r\".");
}

// Older content's source ends at its first NUL; newer content parses the NUL as text.
TEST_F(XmlParserTest, ANulCutsTheSourceShortForOlderContent)
{
    // The length is given explicitly because building the string from the literal alone would stop
    // at its NUL; 4 + 1 + 4 characters make 9.
    std::string text("<a/>\0<b/>", 9);
    core->setBuiltinCompatibility(0);
    EXPECT_EQ(describe(toXml(text)), "E(a)");
    EXPECT_EQ(describe(toXml(std::string("\0<a/>", 5))), "T()");
    core->setBuiltinCompatibility(kCompatibilityXmlKeepNuls);
    // Now the NUL and <b/> count as content after the root, so the source that parsed above is
    // refused.
    EXPECT_EQ(errorOf([&] { toXml(text); }), 1088);
    XmlNode* a = toXml(std::string("<a>x\0y</a>", 10));
    ASSERT_EQ(a->numChildren(), 1u);
    EXPECT_EQ(a->childAt(0)->getValue()->length(), 3);
}

TEST_F(XmlParserTest, WithoutADefaultNamespaceTheFirstNodeIsTheResult)
{
    XmlSettings settings;
    String* text = latin1("<?xml version='1.0'?><app><id>x</id><name>y</name></app>");
    // A null default namespace means no wrapping root: the declaration is skipped and app itself
    // is returned, with no parent. Empty source then has no node to give, so the result is null.
    XmlNode* app = parseXmlTree(core, toplevel, text, nullptr, publicNs(), settings);
    EXPECT_EQ(describe(app), "E(app)[E(id)[T(x)],E(name)[T(y)]]");
    EXPECT_EQ(app->parent(), nullptr);
    EXPECT_EQ(parseXmlTree(core, toplevel, latin1(""), nullptr, publicNs(), settings), nullptr);
    EXPECT_EQ(errorOf([&] { parseXmlTree(core, toplevel, latin1("<a/><b/>"), nullptr, publicNs(), settings); }), 1088);
}

TEST_F(XmlParserTest, AListLiteralGivesEachTopLevelNode)
{
    // Follows the path of a list literal: the <> and </> markers are stripped, the rest is parsed
    // under a wrapping root, and that root's children are moved into the list. Each must come out
    // with a null parent, or it would still point at the wrapper.
    auto nodesOf = [&](const char* source) {
        String* text = stripXmlListMarkers(core, latin1(source));
        auto* root
            = static_cast<XmlElementNode*>(parseXmlTree(core, toplevel, text, publicNs(), publicNs(), XmlSettings {}));
        GCList<XmlNode> nodes(core->gc());
        xmlNodesFromParsedRoot(core, root, publicNs(), publicNs(), nodes);
        std::string out;
        for (uint32_t i = 0; i < nodes.length(); ++i) {
            out += (i ? "," : "") + describe(nodes.get(i));
            EXPECT_EQ(nodes.get(i)->parent(), nullptr);
        }
        return out;
    };
    EXPECT_EQ(nodesOf("<><a/><b>t</b></>"), "E(a),E(b)[T(t)]");
    // Source without markers takes the same path, and text beside an element is allowed here,
    // though as a single document it would be error 1088.
    EXPECT_EQ(nodesOf("<a/>text"), "E(a),T(text)");
    EXPECT_EQ(nodesOf(""), "");
    EXPECT_EQ(nodesOf("<></>"), "");
}

TEST_F(XmlParserTest, TheParsedRootDeclaresTheDefaultNamespace)
{
    XmlSettings settings;
    Namespace* uriNs = ns(nullptr, "http://d");
    auto* root = static_cast<XmlElementNode*>(
        parseXmlTree(core, toplevel, latin1("<a><b c='1'/></a>"), uriNs, publicNs(), settings));
    // This is the wrapping element added by the parser, not one from the source; the parsed a is
    // its child.
    EXPECT_EQ(utf8(root->localName()), "parent");
    ASSERT_EQ(root->numNamespaces(), 1u);
    EXPECT_EQ(utf8(root->namespaces()->get(0)->uri()), "http://d");
    // Both unprefixed elements take the URI declared on the wrapper, while the attribute c stays
    // in no namespace.
    EXPECT_EQ(describe(root->childAt(0)), "E({http://d}a)[E({http://d}b @c=\"1\")]");
}

// Nesting is parsed without recursion up to the limit; deeper text (200,000 levels, as a hostile
// course list may hold) is malformed, so that no tree walk meets it.
TEST_F(XmlParserTest, NestingParsesWithoutRecursionUpToItsLimit)
{
    // With closed false the end tags are left out: depth 2 gives "<a><a>" instead of
    // "<a><a></a></a>".
    auto nested = [](int depth, bool closed) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; closed && i < depth; ++i)
            text += "</a>";
        return text;
    };
    XmlNode* node = toXml(nested(kXmlMaxDepth, true));
    int depth = 0;
    // Each element has one child at most, so following child 0 counts every level, and the null
    // below the innermost one ends the loop.
    for (; node; node = node->childAt(0))
        ++depth;
    EXPECT_EQ(depth, kXmlMaxDepth);
    // A single level past the limit is enough to be refused, which fixes the limit as inclusive.
    EXPECT_EQ(errorOf([&] { toXml(nested(kXmlMaxDepth + 1, true)); }), 1090);
    EXPECT_EQ(errorOf([&] { toXml(nested(200000, true)); }), 1090);
    // Siblings do not add to the depth.
    std::string wide = "<a>";
    // This makes 10,001 elements but only three levels, so a parser that failed to lower its depth
    // at end tags would be caught.
    for (int i = 0; i < 5000; ++i)
        wide += "<b><c/></b>";
    EXPECT_EQ(toXml(wide + "</a>")->numChildren(), 5000u);
    // Nesting left open is an unterminated element, not a crash.
    EXPECT_EQ(errorOf([&] { toXml(nested(500, false)); }), 1085);
}

} // namespace
} // namespace mvmplus::test
