// URL-encoded variables: the decoding step by content version and switches, pairs into variables,
// the code-page switch and the click-tag notice.
#include "runtime/player/UrlVariables.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/CorePlayer.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tapestry {
namespace {

class MapSink : public UrlVariableSink {
public:
    bool isAlive() const override { return alive; }
    void setVariable(const std::string& name, const std::string& value) override
    {
        variables[name] = value;
        order.push_back(name);
    }
    std::map<std::string, std::string> variables;
    std::vector<std::string> order;
    bool alive = true;
};

std::string decodeAll(const std::string& text, const UrlDecodeRules& rules)
{
    std::string out;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;)
        p = convertTextForContentVersion(p, end, out, rules);
    return out;
}

TEST(UrlVariables, DecodingStepsByVersionAndSwitches)
{
    struct Case {
        const char* text;
        int32_t version;
        bool keepNul;
        bool keepReserved;
        std::string expected;
    };
    const Case cases[] = {
        { "%41", 10, false, false, "A" },
        { "%4a%4A", 10, false, false, "JJ" },
        { "a+b", 10, false, false, "a b" },
        { "a+b", 10, false, true, "a+b" },
        { "%00", 9, false, false, "%00" },
        { "%00", 8, false, false, std::string(1, '\0') },
        { "%00", 8, true, false, "%00" },
        // A '%' and one digit at the end: the digit stays.
        { "x%4", 10, false, false, "x4" },
        { "x%", 10, false, false, "x" },
        // Not a digit first: '%' and that character are dropped; a bad second digit drops all three.
        { "%zz1", 10, false, false, "z1" },
        { "%4z1", 10, false, false, "1" },
        { "%26%3D%2B%25", 10, false, true, "%26%3D%2B%25" },
        { "%26%3D", 10, false, false, "&=" },
        // UTF-8 passes through from version 6; a sequence cut by the end is copied as far as it goes.
        { "\xC3\xA9", 10, false, false, "\xC3\xA9" },
        { "a\xE2\x82", 10, false, false, "a\xE2\x82" },
    };
    for (const Case& c : cases) {
        UrlDecodeRules rules;
        rules.contentVersion = c.version;
        rules.keepNulEscape = c.keepNul;
        rules.keepReserved = c.keepReserved;
        EXPECT_EQ(decodeAll(c.text, rules), c.expected) << c.text;
    }
}

TEST(UrlVariables, CodePageEscapeRunsConvertAndKeepWhatEndsThem)
{
    UrlDecodeRules rules;
    rules.codePageEscapes = true;
    // 0x8E is e-acute in the system code page (Mac Roman).
    EXPECT_EQ(decodeAll("%8E%41", rules),
        "\xC3\xA9"
        "A");
    // The run is kept when an invalid escape follows it; the invalid escape is dropped.
    EXPECT_EQ(decodeAll("%8E%41%zq", rules),
        "\xC3\xA9"
        "Aq");
    // A kept reserved escape ends the run and stays as written.
    rules.keepReserved = true;
    EXPECT_EQ(decodeAll("%41%26%42", rules), "A%26B");
}

TEST(UrlVariables, PairsBecomeVariablesInTextOrder)
{
    struct Case {
        const char* text;
        bool stopAtHash;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        { "a=1&b=2&a=3", false, { { "a", "3" }, { "b", "2" } } },
        { "flag&x=%41+b", false, { { "flag", "" }, { "x", "A b" } } },
        { "=lost&&k=v", false, { { "k", "v" } } },
        { "q=1#r=2&s=3", true, { { "q", "1" } } },
        { "q=1#r=2", false, { { "q", "1#r=2" } } },
        { "n%3D=v%26w", false, { { "n=", "v&w" } } },
    };
    for (const Case& c : cases) {
        MapSink target;
        MapSink receiver;
        UrlVariableDecode decode;
        decode.target = &target;
        decode.receiver = &receiver;
        decode.stopAtHash = c.stopAtHash;
        decodeUrlVariables(decode, c.text, std::strlen(c.text));
        EXPECT_EQ(target.variables, c.expected) << c.text;
        EXPECT_EQ(receiver.variables, c.expected) << c.text;
    }
    // For older content a zero-byte escape decodes: a name that begins with one is empty and ignored.
    MapSink older;
    UrlVariableDecode olderDecode;
    olderDecode.target = &older;
    olderDecode.contentVersion = 8;
    decodeUrlVariables(olderDecode, "%00x=1&b=2", 10);
    EXPECT_EQ(older.variables, (std::map<std::string, std::string> { { "b", "2" } }));

    MapSink gone;
    gone.alive = false;
    UrlVariableDecode decode;
    decode.target = &gone;
    decodeUrlVariables(decode, "a=1", 3);
    EXPECT_TRUE(gone.variables.empty());
}

TEST(UrlVariables, CodePageSwitchAnywhereConvertsTheWholeText)
{
    const std::string text = "name=\xC3\xA9&x=1&useCodepage=true";
    MapSink plain;
    UrlVariableDecode decode;
    decode.target = &plain;
    decodeUrlVariables(decode, "name=\xC3\xA9", 7);
    EXPECT_EQ(plain.variables["name"], "\xC3\xA9");

    MapSink switched;
    decode.target = &switched;
    decodeUrlVariables(decode, text.data(), text.size());
    // Each byte read as the system code page: two characters.
    EXPECT_EQ(switched.variables["name"], "\xE2\x88\x9A\xC2\xA9");

    // Inside a value, in any case, with any one character between.
    MapSink inValue;
    decode.target = &inValue;
    const std::string hidden = "v=USECODEPAGE:TRUE&name=\xC3\xA9";
    decodeUrlVariables(decode, hidden.data(), hidden.size());
    EXPECT_EQ(inValue.variables["name"], "\xE2\x88\x9A\xC2\xA9");
}

class ClickTagListener : public PlayerEventListener {
public:
    void onClickTag(CorePlayer&, const char* text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

TEST(UrlVariables, ClickTagIsNoticedOnceWhereItNamesAVariable)
{
    struct Case {
        const char* text;
        bool noticed;
    };
    const Case cases[] = {
        { "clickTAG=http://a", true },
        { "a=1&CLICKTAG=x&clicktag=y", true },
        { "a=1;clicktag=x", true },
        { "myclicktag=x", false },
        // The first occurrence decides: a later variable of that name is not noticed.
        { "myclicktag=x&clicktag=y", false },
        { "a=clicktag", false },
    };
    for (const Case& c : cases) {
        ASyncManager registry;
        test::TestPlayer player(&registry);
        ClickTagListener listener;
        player.addEventListener(&listener);
        UrlVariableDecode decode;
        decode.player = &player;
        decodeUrlVariables(decode, c.text, std::strlen(c.text));
        EXPECT_EQ(listener.texts.size(), c.noticed ? 1u : 0u) << c.text;
        if (c.noticed) {
            EXPECT_EQ(listener.texts[0], c.text);
        }
        player.removeEventListener(&listener);
    }
}

} // namespace
} // namespace tapestry
