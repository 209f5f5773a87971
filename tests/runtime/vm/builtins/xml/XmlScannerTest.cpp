/*
 * Runs the XML scanner over short Latin-1 sources and compares the tokens it returns, and the code
 * that ends the scan, with expected text. The fixture's tokens() drives one scanner with one
 * reused token until a code other than kXmlScanToken comes back, so a single string states both
 * the tokens and the ending. Where that string can't show the difference, the tests call the
 * scanner directly, to look at token kinds around a flag change and at the identity of interned
 * names.
 */
#include "runtime/vm/builtins/xml/XmlScanner.h"
#include "tests/runtime/vm/builtins/xml/XmlTestSupport.h"

#include <string>

namespace mvmplus::test {
namespace {

class XmlScannerTest : public XmlTest {
protected:
    // Every token as kind:text (with /e for an empty tag and the attributes), then the final code.
    std::string tokens(const char* source, bool ignoreWhitespace = false, bool trim = false)
    {
        XmlScanner scanner(core, latin1(source));
        scanner.setIgnoreWhitespace(ignoreWhitespace);
        scanner.setTrimText(trim);
        XmlScanToken token(core->gc());
        std::string out;
        int32_t code;
        while ((code = scanner.nextToken(token)) == kXmlScanToken) {
            out += std::to_string(token.kind) + ":" + utf8(token.text);
            if (token.empty)
                out += "/e";
            // nextAttribute advances this index itself, so it has to restart at 0 for the next
            // token, whose attributes replace these.
            uint32_t index = 0;
            String* name;
            String* value;
            while (XmlScanner::nextAttribute(token, index, name, value))
                out += " " + utf8(name) + "=" + utf8(value);
            out += "|";
        }
        return out + std::to_string(code);
    }
};

TEST_F(XmlScannerTest, ReturnsOneTokenPerMarkupItem)
{
    struct Case {
        const char* source;
        const char* tokens;
    };
    // "<e/><f\n/>" gives two empty tokens of kind 1 and then the code -1. A row that is just a
    // negative number fails before a first token is complete.
    static const Case cases[] = {
        { "<?xml version='1.0'?><!DOCTYPE d [<!ELEMENT d (#PCDATA)>]><d a='1' b=\"&amp;\">x<![CDATA[<c>]]><!--m--><?p "
          "q?></d>",
            "13:xml version='1.0'|10:<!DOCTYPE d [<!ELEMENT d (#PCDATA)>]>|1:d a=1 b=&|3:x|4:<c>|8:m|7:p q|1:/d|-1" },
        { "<e/><f\n/>", "1:e/e|1:f/e|-1" },
        { " a <b/> ", "3: a |1:b/e|3: |-1" },
        { "<a x='1'y='2'/>", "1:a/e x=1 y=2|-1" },
        { "<a/ >", "1:a/|-1" },
        { "<!--", "-5" },
        { "<!-->", "-5" },
        { "<![cdata[x]]>", "4:x|-1" },
        { "<!doctype x>", "10:<!doctype x>|-1" },
        { "<!DOCTYPE x <y>", "-4" },
        { "<?xml ", "-3" },
        { "<?x", "-11" },
        { "<a b='1>", "-8" },
        { "<a b='<'>", "-8" },
        { "<a b=>", "-6" },
        { "<a =''>", "-6" },
        { "", "-1" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(c.source), c.tokens) << c.source;
}

TEST_F(XmlScannerTest, WhitespaceIsSkippedAndTrimmedOnlyWhenAsked)
{
    // Ignoring whitespace drops the spaces around the root and the one before x, but keeps the one
    // after y until trimming is on too.
    EXPECT_EQ(tokens("  <a> x  y </a>  ", true, false), "1:a|3:x  y |1:/a|-1");
    EXPECT_EQ(tokens("  <a> x  y </a>  ", true, true), "1:a|3:x  y|1:/a|-1");
    EXPECT_EQ(tokens("<a>&#32;</a>", true, true), "1:a|3:|1:/a|-1") << "an all-white text is still a token";
    EXPECT_EQ(tokens("<a> </a>", false, true), "1:a|3: |1:/a|-1");

    XmlScanner scanner(core, latin1(" <a/>"));
    XmlScanToken token(core->gc());
    ASSERT_EQ(scanner.nextToken(token), 0);
    EXPECT_EQ(token.kind, kXmlTokenText);
    scanner.setIgnoreWhitespace(true);
    ASSERT_EQ(scanner.nextToken(token), 0);
    EXPECT_EQ(token.kind, kXmlTokenElement) << "setting the flag starts again from the beginning";
}

TEST_F(XmlScannerTest, NamesAreInternedAndValuesAreNot)
{
    XmlScanner scanner(core, latin1("<ab cd='ef'>gh</ab>"));
    XmlScanToken token(core->gc());
    ASSERT_EQ(scanner.nextToken(token), 0);
    EXPECT_EQ(token.text, interned("ab"));
    // Names and values alternate in the attribute list: cd is at 0 and its value ef at 1.
    // Comparing String pointers tests identity, not equal text.
    EXPECT_EQ(token.attributes.get(0), interned("cd"));
    EXPECT_FALSE(token.attributes.get(1)->isInterned());
    EXPECT_EQ(utf8(scanner.decode(1, 3, true)), "ab");
    EXPECT_TRUE(scanner.decode(1, 3, true)->isInterned());
}

} // namespace
} // namespace mvmplus::test
