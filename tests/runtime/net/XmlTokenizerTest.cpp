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
    EXPECT_EQ(tokens("<p align='right' x=1>a<br/></P>"),
        (std::vector<std::string> { "<p align=right x=1>", "a", "<br>", "</P>" }));
    EXPECT_EQ(tokens("<!-- note -->a<?pi x?><!DOCTYPE y>b"), (std::vector<std::string> { "a", "b" }));
}

TEST(XmlTokenizer, Entities)
{
    EXPECT_EQ(tokens("&amp;&quot;&apos;&lt;&gt;&nbsp;&#65;&#x263a;&bogus;&"),
        (std::vector<std::string> { "&\"'<>\xc2\xa0"
                                    "A\xe2\x98\xba&bogus;&" }));
    EXPECT_EQ(tokens("&#233;&#x263a;", 5), (std::vector<std::string> { "\xe9?" }));
    EXPECT_EQ(tokens("&#xD800;&#99999999;"), (std::vector<std::string> { "\xef\xbf\xbd\xef\xbf\xbd" }));
}

TEST(XmlTokenizer, WhiteSpace)
{
    EXPECT_EQ(tokens("a \n\t b", 10, true), (std::vector<std::string> { "a b" }));
    EXPECT_EQ(tokens("<p> \n</p>", 7, false, true), (std::vector<std::string> { "<p>", "</p>" }));
}

TEST(XmlTokenizer, MalformedMarkupEndsTheInput)
{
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
    EXPECT_TRUE(token.attributeInt("size", n));
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(token.attribute("COLOR"), "#ff0000");
    EXPECT_TRUE(token.attributeNumber("spacing", d));
    EXPECT_EQ(d, 1.5);
    EXPECT_FALSE(token.attributeInt("bad", n));
    EXPECT_EQ(token.attribute("missing"), nullptr);
}

} // namespace
} // namespace tapestry
