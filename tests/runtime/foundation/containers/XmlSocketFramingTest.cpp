// XML socket messages: cutting a byte stream at its zero bytes whatever the chunking, and the text
// of a complete message by its byte-order mark and the code-page setting.

#include "runtime/foundation/containers/XmlSocketFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using namespace std::string_literals;

// Passes one chunk to the collector and returns the messages completed by it, in order. Each view
// is copied into a string, so the result does not depend on the collector's buffer.
std::vector<std::string> feed(XmlMessageCollector& collector, const std::string& chunk)
{
    std::vector<std::string> messages;
    collector.receive(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(),
        [&](std::string_view message) { messages.emplace_back(message); });
    return messages;
}

TEST(XmlMessageCollector, CutsAtEveryZeroByteWhateverTheChunks)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::vector<std::string>> delivered; // per chunk
        std::string left;
    };
    // The s suffix keeps embedded zero bytes, which a string built from a plain literal would stop
    // at. In the first case the first chunk delivers two messages and leaves "<c" pending, and the
    // second chunk completes it as "<c/>".
    const Case cases[] = {
        { "two and a half", { "<a/>\0<b/>\0<c"s, "/>\0"s }, { { "<a/>", "<b/>" }, { "<c/>" } }, "" },
        { "two zero bytes", { "\0\0"s }, { { "", "" } }, "" },
        { "byte by byte", { "<", "x", "/", ">", "\0"s }, { {}, {}, {}, {}, { "<x/>" } }, "" },
        { "no zero yet", { "abc", "def" }, { {}, {} }, "abcdef" },
        { "ends mid-message", { "a\0b"s }, { { "a" } }, "b" },
    };
    for (const Case& c : cases) {
        XmlMessageCollector collector;
        // One collector takes all chunks of a case, so unfinished text has to carry over between
        // calls.
        for (size_t i = 0; i < c.chunks.size(); ++i)
            EXPECT_EQ(feed(collector, c.chunks[i]), c.delivered[i]) << c.name << " chunk " << i;
        EXPECT_EQ(collector.pending(), c.left) << c.name;
    }
}

TEST(XmlMessageCollector, ADeliveryMayFeedTheCollectorAgain)
{
    XmlMessageCollector collector;
    std::vector<std::string> messages;
    std::string first = "a\0b"s;
    collector.receive(reinterpret_cast<const uint8_t*>(first.data()), first.size(), [&](std::string_view message) {
        messages.emplace_back(message);
        EXPECT_TRUE(collector.pending().empty()) << "emptied before the delivery";
        // Clearing from inside the callback must not lose "b", which follows the zero byte in the
        // same chunk and is still to be collected.
        collector.clear();
    });
    EXPECT_EQ(messages, std::vector<std::string> { "a" });
    EXPECT_EQ(collector.pending(), "b");
}

TEST(XmlSocketMessageText, ByteOrderMarkThenCodePageThenUtf8)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool useCodePage;
        std::string text;
    };
    // The literals after some marks are split because a hex escape would otherwise take the
    // following "a" or "b" as another digit. With a mark, the bytes are read as 16-bit units: 00
    // E9 in big-endian order is U+00E9, which is C3 A9 in UTF-8. An incomplete last unit is
    // dropped, and a single FF is no mark, so it passes through unchanged.
    const Case cases[] = {
        { "big-endian", "\xFE\xFF\x00<\x00\xE9"s, false, "<\xC3\xA9" },
        { "little-endian", "\xFF\xFE<\x00\xE9\x00"s, false, "<\xC3\xA9" },
        { "mark wins over the code page",
            "\xFF\xFE"
            "a\x00"s,
            true, "a" },
        { "mark only", "\xFF\xFE", false, "" },
        { "odd last byte",
            "\xFF\xFE"
            "a\x00"
            "b"s,
            false, "a" },
        { "a lone FF", "\xFF", false, "\xFF" },
        { "UTF-8 as it is", "<a>\xC3\xA9</a>", false, "<a>\xC3\xA9</a>" },
        // The system code page here is Mac Roman: 0x8E is e with acute, 0xE9 capital E with grave.
        { "system code page", "\x8E\xE9", true, "\xC3\xA9\xC3\x88" },
        { "ASCII through the code page", "<a/>", true, "<a/>" },
        { "empty", "", true, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeXmlSocketMessage(c.bytes, c.useCodePage), c.text) << c.name;
}

} // namespace
} // namespace tapestry
