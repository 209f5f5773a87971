/*
 * Runs short texts through both readings of the tokenizer. nextToken is lenient: it passes over
 * declarations, DOCTYPEs and comments, and simply stops at malformed markup. read is strict: it
 * hands declarations, DOCTYPEs and CDATA out as tokens and returns a status that names the error.
 * XmlTokenizer works on 8-bit text, XmlTokenizer16 on 16-bit text, with tokens that point into the
 * caller's input. In each case setInput comes first and fixes the version and the white space
 * rules, and the helpers turn the token stream into strings to compare.
 */
#include "runtime/net/XmlTokenizer.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// The tokens of a text as "<name a=v>" and "text" strings.
std::vector<std::string> tokens(
    const std::string& text, int32_t version = 10, bool condense = false, bool dropWhite = false)
{
    XmlTokenizer tokenizer;
    tokenizer.setInput(text, version, condense, dropWhite);
    std::vector<std::string> out;
    XmlToken token;
    while (tokenizer.nextToken(token)) {
        // What is not text is written as a tag. emptyElement is left out, so "<br/>" shows as
        // "<br>".
        if (token.type == XmlToken::kText) {
            out.push_back(token.text);
            continue;
        }
        std::string tag = "<" + token.text;
        for (const auto& [key, value] : token.attributes)
            tag += " " + key + "=" + value;
        out.push_back(tag + ">");
    }
    return out;
}

TEST(XmlTokenizer, TagsAttributesAndText)
{
    // The lenient reading accepts the unquoted x=1, which the strict one refuses. The case of a
    // tag name is kept, and the slash of an end tag is part of its text.
    EXPECT_EQ(tokens("<p align='right' x=1>a<br/></P>"),
        (std::vector<std::string> { "<p align=right x=1>", "a", "<br>", "</P>" }));
    // The skipped markup still separates the text around it, so "a" and "b" are two tokens.
    EXPECT_EQ(tokens("<!-- note -->a<?pi x?><!DOCTYPE y>b"), (std::vector<std::string> { "a", "b" }));
}

TEST(XmlTokenizer, Entities)
{
    // The expected literal is broken after \xa0 because the "A" behind it would otherwise be read
    // as a further hex digit. An unknown name and a lone '&' stay as written.
    EXPECT_EQ(tokens("&amp;&quot;&apos;&lt;&gt;&nbsp;&#65;&#x263a;&bogus;&"),
        (std::vector<std::string> { "&\"'<>\xc2\xa0"
                                    "A\xe2\x98\xba&bogus;&" }));
    // At version 5 a reference gives one byte: 233 is 0xe9, and 0x263a does not fit and becomes
    // '?'.
    EXPECT_EQ(tokens("&#233;&#x263a;", 5), (std::vector<std::string> { "\xe9?" }));
    // A surrogate and a number past the Unicode range each become U+FFFD, the bytes ef bf bd.
    EXPECT_EQ(tokens("&#xD800;&#99999999;"), (std::vector<std::string> { "\xef\xbf\xbd\xef\xbf\xbd" }));
}

TEST(XmlTokenizer, WhiteSpace)
{
    // Condensing turns a run of white space into one blank. Dropping, on the next line, removes a
    // text made up of nothing else.
    EXPECT_EQ(tokens("a \n\t b", 10, true), (std::vector<std::string> { "a b" }));
    EXPECT_EQ(tokens("<p> \n</p>", 7, false, true), (std::vector<std::string> { "<p>", "</p>" }));
}

TEST(XmlTokenizer, MalformedMarkupEndsTheInput)
{
    // The token before the fault is still delivered; from the open tag on, the input is lost, so
    // "d" does not appear.
    EXPECT_EQ(tokens("a<b c=\"unterminated>d"), (std::vector<std::string> { "a" }));
    EXPECT_EQ(tokens("a<b"), (std::vector<std::string> { "a" }));
    EXPECT_EQ(tokens("a<!-- open"), (std::vector<std::string> { "a" }));
}

TEST(XmlTokenizer, AttributeGetters)
{
    XmlTokenizer tokenizer;
    tokenizer.setInput("<font SIZE=\" +2\" Color=\"#ff0000\" spacing=\"1.5\" bad=\"x\">", 10, false, false);
    XmlToken token;
    ASSERT_TRUE(tokenizer.nextToken(token));
    int32_t n = 0;
    double d = 0;
    // Names are looked up without regard to case, and a number may have a blank and a plus sign in
    // front. A value that is no number returns false; a missing attribute gives a null pointer.
    EXPECT_TRUE(token.attributeInt("size", n));
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(token.attribute("COLOR"), "#ff0000");
    EXPECT_TRUE(token.attributeNumber("spacing", d));
    EXPECT_EQ(d, 1.5);
    EXPECT_FALSE(token.attributeInt("bad", n));
    EXPECT_EQ(token.attribute("missing"), nullptr);
}

// The strict reading of a text: each token as "<name a=v/>", "T:text", "D:..." (declaration),
// "P:..." (DOCTYPE), "C:..." (CDATA), then the final status as "=status".
std::vector<std::string> strictTokens(
    const std::string& text, int32_t version = 6, bool skipWhite = true, bool codePage = false)
{
    XmlTokenizer tokenizer;
    tokenizer.setInput(text, version, false, skipWhite);
    tokenizer.setCodePageEntities(codePage);
    std::vector<std::string> out;
    XmlToken token;
    int32_t status;
    // The loop stops at the first status other than a token. That status goes in last, so a test
    // sees both what was delivered and why the reading ended.
    while ((status = tokenizer.read(token)) == kXmlToken) {
        switch (token.type) {
        case XmlToken::kTag: {
            std::string tag = "<" + token.text;
            for (const auto& [key, value] : token.attributes)
                tag += " " + key + "=" + value;
            out.push_back(tag + (token.emptyElement ? "/>" : ">"));
            break;
        }
        case XmlToken::kText:
            out.push_back("T:" + token.text);
            break;
        case XmlToken::kDeclaration:
            out.push_back("D:" + token.text);
            break;
        case XmlToken::kDoctype:
            out.push_back("P:" + token.text);
            break;
        default:
            out.push_back("C:" + token.text);
        }
    }
    out.push_back("=" + std::to_string(status));
    return out;
}

TEST(XmlTokenizerStrict, EveryTokenKindAndItsErrorStatus)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V expected;
    };
    // The normal end is -1. An unfinished CDATA section gives -2, a declaration -3, a DOCTYPE -4,
    // a comment -5, a bad tag -6 and a bad attribute value -8. Tokens before the fault still
    // count, as "<a>" does before the open comment. A DOCTYPE runs to its matching '>', so the
    // nested "<!ELEMENT a ANY>" does not end it, and CDATA text keeps "&amp;" undecoded.
    const Case cases[] = {
        { "<?XML version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a x='1'>t<![CDATA[<&amp;>]]></a>",
            { "D:<?XML version=\"1.0\"?>", "P:<!DOCTYPE a [<!ELEMENT a ANY>]>", "<a x=1>", "T:t", "C:<&amp;>", "</a>",
                "=-1" } },
        { "<a/><b c=\"2\" />", { "<a/>", "<b c=2/>", "=-1" } },
        // A comment gives no token; white space before '<' is skipped, before text it stays.
        { "<a>  <!-- note -->  <b/>  x</a>", { "<a>", "<b/>", "T:  x", "</a>", "=-1" } },
        { "<a><!-- open", { "<a>", "=-5" } },
        { "<![CDATA[x", { "=-2" } },
        { "<?xml version='1.0'", { "=-3" } },
        { "<!DOCTYPE a <b>", { "=-4" } },
        { "<>", { "=-6" } },
        { "<a", { "=-6" } },
        { "<a b>", { "=-6" } },
        { "<a b=c>", { "=-6" } },
        { "<a =\"1\">", { "=-6" } },
        { "<a b=\"x<y\">", { "=-8" } },
        { "<a b=\"open", { "=-8" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text);
        EXPECT_EQ(strictTokens(each.text), each.expected);
    }
}

TEST(XmlTokenizerStrict, ReferencesLineBreaksInValuesAndRepeatedNames)
{
    using V = std::vector<std::string>;
    // Entity names match in either case here, but "&amp" without its semicolon stays as written.
    EXPECT_EQ(strictTokens("&lt;b&GT; &bogus; &amp &#65;&#x42;"), (V { "T:<b> &bogus; &amp AB", "=-1" }));
    // In this reading the no-break space is the single byte 0xa0, not the UTF-8 pair that the
    // lenient test expects.
    EXPECT_EQ(strictTokens("&nbsp;"), (V { "T:\xA0", "=-1" }));
    // Numeric references: bytes below version 6, UTF-8 of the 16-bit unit from it.
    EXPECT_EQ(strictTokens("&#233;&#x4e2d;", 5), (V { "T:\xE9\x4E\x2D", "=-1" }));
    EXPECT_EQ(strictTokens("&#233;&#x4e2d;", 6), (V { "T:\xC3\xA9\xE4\xB8\xAD", "=-1" }));
    // A line break in a value is refused before version 7.
    EXPECT_EQ(strictTokens("<a b=\"1\n2\"/>", 6), (V { "=-8" }));
    EXPECT_EQ(strictTokens("<a b=\"1\r2\"/>", 6), (V { "=-8" }));
    EXPECT_EQ(strictTokens("<a b=\"1\n2\"/>", 7), (V { "<a b=1\n2/>", "=-1" }));

    XmlTokenizer tokenizer;
    tokenizer.setInput("<a Name=\"first\" name=\"second\" n=\"&quot;12&quot;\" k=\" 42\" f=\"2.5\"/>", 6, false, true);
    XmlToken token;
    ASSERT_EQ(tokenizer.read(token), kXmlToken);
    ASSERT_NE(token.attribute("NAME"), nullptr);
    // "Name" and "name" are the same attribute in the 8-bit reading, and the later value wins.
    EXPECT_STREQ(token.attribute("NAME"), "second");
    // The quotes are decoded after the value has been delimited; otherwise the first &quot; would
    // end it.
    EXPECT_STREQ(token.attribute("n"), "\"12\"");
    int32_t number = 0;
    EXPECT_TRUE(token.attributeInt("k", number));
    EXPECT_EQ(number, 42);
    double real = 0;
    EXPECT_TRUE(token.attributeNumber("f", real));
    EXPECT_EQ(real, 2.5);
    EXPECT_FALSE(token.attributeInt("missing", number));
    EXPECT_EQ(tokenizer.read(token), kXmlEnd);
}

// Skipped white space that runs to the end of the input: the end from version 6, one empty text
// token before it for older content (both readings).
TEST(XmlTokenizerStrict, TrailingWhiteSpaceEndsTheInputFromVersionSixAndIsAnEmptyTextBefore)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(strictTokens("<a/> \r\n", 6), (V { "<a/>", "=-1" }));
    EXPECT_EQ(strictTokens("<a/> \r\n", 5), (V { "<a/>", "T:", "=-1" }));
    // Without skipping, the same white space is an ordinary text token with its content.
    EXPECT_EQ(strictTokens("<a/> \r\n", 5, false), (V { "<a/>", "T: \r\n", "=-1" }));

    const std::u16string text = u"<a/>  ";
    // Version 5 has one more token, the empty text, before the end that both versions reach.
    for (int32_t version : { 5, 6 }) {
        XmlTokenizer16 tokenizer;
        tokenizer.setInput(text.data(), text.size(), version, false, true);
        XmlToken16 token;
        ASSERT_EQ(tokenizer.read(token), kXmlToken);
        if (version == 5) {
            ASSERT_EQ(tokenizer.read(token), kXmlToken);
            EXPECT_EQ(token.type, XmlToken::kText);
            EXPECT_TRUE(token.text(text.data()).empty());
        }
        EXPECT_EQ(tokenizer.read(token), kXmlEnd) << version;
    }
}

TEST(XmlTokenizerStrict, TheSixteenBitReadingGivesTheSameTokensAsSpans)
{
    const std::u16string text
        = u"<?xml version='1.0'?><a X='1' x='&lt;2&gt;' x='3'>t&#x4e2d;&bogus;<![CDATA[c]]></a><!-- n --><b/>";
    // The tokenizer gets a pointer and a length, and a token's text is looked up through the same
    // pointer, so the input has to outlive both.
    XmlTokenizer16 tokenizer;
    tokenizer.setInput(text.data(), text.size(), 6, false, true);
    XmlToken16 token;
    std::vector<std::u16string> seen;
    int32_t status;
    while ((status = tokenizer.read(token)) == kXmlToken) {
        std::u16string item = token.text(text.data());
        // The 16-bit token marks an end tag with a flag instead of a slash in its text, so the
        // slash is put back here.
        if (token.type == XmlToken::kTag)
            item = (token.endTag ? u"/" : u"") + item + (token.emptyElement ? u"/" : u"");
        if (token.type == XmlToken::kTag && token.attribute(u"x")) {
            // "X" and "x" are two attributes in this reading. The repeated "x" takes its last
            // value, 3, and "X" keeps 1.
            item += u" x=" + *token.attribute(u"x");
            EXPECT_EQ(*token.attribute(u"X"), u"1") << "names compare exactly";
        }
        seen.push_back(item);
        // The one text token, "t&#x4e2d;&bogus;", holds references, so it cannot be a plain span
        // of the input and carries decoded text.
        if (token.type == XmlToken::kText) {
            EXPECT_TRUE(token.hasDecoded);
        }
    }
    EXPECT_EQ(status, kXmlEnd);
    EXPECT_EQ(seen,
        (std::vector<std::u16string> { u"<?xml version='1.0'?>", u"a x=3", u"t\u4e2d&bogus;", u"c", u"/a", u"b/" }));

    // The statuses match the 8-bit reading's; text without '&' stays a span of the input.
    struct Case {
        const char16_t* text;
        int32_t status;
    };
    for (const Case& each : { Case { u"<a b=\"1\n2\"/>", kXmlBadValue }, Case { u"<!-- open", kXmlBadComment },
             Case { u"<a", kXmlBadTag }, Case { u"<![CDATA[x", kXmlBadCdata }, Case { u"plain", kXmlToken } }) {
        std::u16string input = each.text;
        // setInput starts the same tokenizer afresh, although the reading before it ended or
        // failed.
        tokenizer.setInput(input.data(), input.size(), 6, false, true);
        EXPECT_EQ(tokenizer.read(token), each.status);
        if (each.status == kXmlToken) {
            EXPECT_FALSE(token.hasDecoded);
            EXPECT_EQ(token.offset, 0u);
            EXPECT_EQ(token.length, 5u);
        }
    }
}

TEST(XmlTokenizerStrict, TheSixteenBitReadingDecodesByTheOlderModelsRules)
{
    // Numeric references take blanks and a sign before their digits; only a small x makes one hexadecimal.
    const std::u16string text = u"<a t='&#X41;&#x41;&# 66;&#+67;&#68z;&AMP;'/>";
    XmlTokenizer16 tokenizer;
    tokenizer.setInput(text.data(), text.size(), 6, false, true);
    XmlToken16 token;
    ASSERT_EQ(tokenizer.read(token), kXmlToken);
    // "&#X41;" stays because of its capital X, and "&AMP;" because names compare exactly here. The
    // four between give A, B, C and D: 0x41 is 65, the blank and the plus sign are passed over,
    // and in "&#68z;" the digits end at the z while the rest up to the semicolon is dropped.
    EXPECT_EQ(*token.attribute(u"t"), u"&#X41;ABCD&AMP;");
    EXPECT_EQ(tokenizer.read(token), kXmlEnd);
}

} // namespace
} // namespace tapestry
