// The scan that keeps libplist's parser bounded. Its nesting must never fall short of what libplist
// parses, so the XML cases are checked against libplist's own tree: for each list libplist reads,
// the scan accepts it at exactly the tree's depth and refuses it one level lower.
#include "platform/host/app/PropertyListScan.h"
#include "tests/support/BinaryPropertyList.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <algorithm>
#include <string>

namespace tapestry {
namespace {

using testing::BinaryPropertyList;

// The scan's verdict, with what it refused in reason.
bool scanned(std::string_view bytes, const PropertyListLimits& limits, std::string& reason)
{
    Status status = scanPropertyList(bytes, limits);
    reason = status ? "" : status.error().message;
    return status.ok();
}

bool scanWithDepth(const std::string& bytes, int maxDepth, std::string& reason)
{
    PropertyListLimits limits;
    limits.maxDepth = maxDepth;
    return scanned(bytes, limits, reason);
}

// Levels of arrays and dictionaries in a tree libplist made.
int treeDepth(plist_t node)
{
    int below = 0;
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY:
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            below = std::max(below, treeDepth(plist_array_get_item(node, i)));
        return below + 1;
    case PLIST_DICT: {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            plist_t item = nullptr;
            plist_dict_next_item(node, it, nullptr, &item);
            if (!item)
                break;
            below = std::max(below, treeDepth(item));
        }
        free(it);
        return below + 1;
    }
    default:
        return 0;
    }
}

std::string nested(const char* open, const char* close, int levels, const std::string& inside = "")
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += open;
    text += inside;
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}

std::string binaryNested(int levels)
{
    BinaryPropertyList list;
    BinaryPropertyList::Ref inner = list.ascii("x");
    for (int i = 0; i < levels; ++i)
        inner = list.array({ inner });
    return list.bytes(inner);
}

TEST(PropertyListScanTest, NestingUpToTheLimitPassesOneLevelMoreIsRefused)
{
    const int limit = PropertyListLimits().maxDepth;
    struct Case {
        const char* name;
        std::string atLimit;
        std::string overLimit;
    };
    const Case cases[] = {
        { "xml", "<plist>" + nested("<array>", "</array>", limit) + "</plist>",
            "<plist>" + nested("<array>", "</array>", limit + 1) + "</plist>" },
        { "xml without plist element", nested("<dict><key>k</key>", "</dict>", limit),
            nested("<dict><key>k</key>", "</dict>", limit + 1) },
        { "binary", binaryNested(limit), binaryNested(limit + 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_TRUE(scanned(c.atLimit, PropertyListLimits(), reason)) << reason;
        EXPECT_FALSE(scanned(c.overLimit, PropertyListLimits(), reason));
        EXPECT_EQ(reason, "nests arrays and dictionaries deeper than 64 levels");
    }
}

// The XML scan reads the markup the way libplist does: what libplist skips (comments, quoted
// attribute values, CDATA, the document type) adds no level. A plist element inside the list,
// which libplist reads through, is one level more for the scan.
TEST(PropertyListScanTest, XmlNestingIsNeverBelowWhatLibplistParses)
{
    struct Case {
        const char* text;
        int extra; // levels the scan counts beyond libplist's tree
    };
    const Case cases[] = {
        { "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><array><dict/><array><true/></array>"
          "</array></dict></plist>",
            0 },
        { "<plist><array><!-- <array><array> </array> --><array/></array></plist>", 0 },
        { "<plist><array><!--> <array><array></array></array> --></array></plist>", 0 },
        { "<plist><array><!---> <array><array></array></array> --></array></plist>", 0 },
        { "<plist><array a=\">\"><array></array></array></plist>", 0 },
        { "<plist><array><string><![CDATA[</array><array>]]></string></array></plist>", 0 },
        { "<plist><array><string>a<!-- </string><array> --></string></array></plist>", 0 },
        { "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//x//EN\" \"x.dtd\"><plist><array><array/></array></plist>",
            0 },
        { "<plist><array></array ></plist>", 0 },
        { "<array><dict><key>k</key><array><integer>1</integer></array></dict></array>", 0 },
        { "<plist>\n  <dict>\n    <key>a</key>\n    <array>\n    </array>\n  </dict>\n</plist>\n", 0 },
        { "<plist><array><plist><array><array/></array></plist></array></plist>", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        plist_t root = nullptr;
        plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
        ASSERT_NE(root, nullptr);
        int depth = treeDepth(root);
        plist_free(root);
        std::string reason;
        EXPECT_TRUE(scanWithDepth(text, depth + c.extra, reason)) << reason;
        EXPECT_FALSE(scanWithDepth(text, depth - 1, reason));
    }
}

// Markup where a parser could end a tag, a processing instruction or a declaration elsewhere than
// the scan does is refused when an element could hide in it; so is markup a property list never
// has. libplist takes only " as quoting, so a ' quoted value would hide elements from a scan that
// took it as quoting: the scan counts them.
TEST(PropertyListScanTest, XmlMarkupThatCouldHideElementsIsRefused)
{
    using namespace std::string_literals;
    const std::string deep = nested("<array>", "</array>", 80);
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        { "' quoted attribute", "<plist a='> " + nested("<array>", "", 80) + "'><array/></plist>",
            "nests arrays and dictionaries deeper than 64 levels" },
        { "< in a quoted attribute", "<plist a=\"" + deep + "\"><array/></plist>", "is not a property list" },
        { "< in a processing instruction", "<?xml " + deep + "?><plist><array/></plist>", "is not a property list" },
        { "< in the document type", "<!DOCTYPE plist [" + deep + "]><plist><array/></plist>",
            "is not a property list" },
        { "processing instruction inside the list", "<plist><array><?x?></array></plist>", "is not a property list" },
        { "element inside a string", "<plist><array><string>" + deep + "</string></array></plist>",
            "is not a property list" },
        { "CDATA between elements", "<plist><array><![CDATA[x]]></array></plist>", "is not a property list" },
        { "mismatched end tag", "<plist><array><dict></array></dict></plist>", "is not a property list" },
        { "end tag with no start", "</array>" + deep, "is not a property list" },
        { "unclosed element", "<plist><array>", "is not a property list" },
        { "unterminated comment", "<plist><array><!-- </array></plist>", "is not a property list" },
        { "empty tag name", "<plist>< array/></plist>", "is not a property list" },
        { "NUL between elements", "<plist><array>\0</array></plist>"s, "is not a property list" },
        { "NUL in a tag", "<plist><array\0></array></plist>"s, "is not a property list" },
        { "NUL in a comment", "<plist><!-- \0 --><array/></plist>"s, "is not a property list" },
        { "NUL in a key", "<plist><dict><key>a\0</key><true/></dict></plist>"s,
            "has a dictionary key with a NUL character" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_FALSE(scanned(c.text, PropertyListLimits(), reason));
        EXPECT_EQ(reason, c.reason);
    }
    // A NUL in a string's text is the reader's matter (it keeps the text before it).
    std::string reason;
    EXPECT_TRUE(scanned("<plist><dict><key>a</key><string>b\0c</string></dict></plist>"s, PropertyListLimits(), reason))
        << reason;
}

// A binary list's shared objects are walked once, but count once for every reference, as libplist
// copies them: in values, in bytes of text and in levels.
TEST(PropertyListScanTest, BinarySharedObjectsCountForEveryReference)
{
    PropertyListLimits limits;
    limits.maxValues = 1000;
    limits.maxTextBytes = 1000;
    limits.maxDepth = 10;

    // An array of 300 references to one 3-byte string: 301 values, 900 bytes.
    BinaryPropertyList fits;
    BinaryPropertyList::Ref text = fits.ascii("abc");
    BinaryPropertyList::Ref fitsRoot = fits.array(std::vector<BinaryPropertyList::Ref>(300, text));
    // Twice that array: 603 values, 1800 bytes.
    BinaryPropertyList tooMuchText;
    BinaryPropertyList::Ref sharedText = tooMuchText.ascii("abc");
    BinaryPropertyList::Ref half = tooMuchText.array(std::vector<BinaryPropertyList::Ref>(300, sharedText));
    BinaryPropertyList::Ref tooMuchTextRoot = tooMuchText.array({ half, half });
    // Ten levels of [x, x]: 2047 values.
    BinaryPropertyList tooManyValues;
    BinaryPropertyList::Ref level = tooManyValues.boolean(true);
    for (int i = 0; i < 10; ++i)
        level = tooManyValues.array({ level, level });
    // A chain 8 deep reached first at level 1 (9 levels), then again from below level 3 (11).
    BinaryPropertyList tooDeep;
    BinaryPropertyList::Ref chain = tooDeep.boolean(true);
    for (int i = 0; i < 8; ++i)
        chain = tooDeep.array({ chain });
    BinaryPropertyList::Ref tooDeepRoot = tooDeep.array({ chain, tooDeep.array({ tooDeep.array({ chain }) }) });

    struct Case {
        const char* name;
        std::string bytes;
        const char* reason; // null when the list passes
    };
    const Case cases[] = {
        { "300 references", fits.bytes(fitsRoot), nullptr },
        { "600 references", tooMuchText.bytes(tooMuchTextRoot), "expands to more than 1000 bytes of strings and data" },
        { "2^10 leaves", tooManyValues.bytes(level), "expands to more than 1000 values" },
        { "shared chain reached deeper", tooDeep.bytes(tooDeepRoot),
            "nests arrays and dictionaries deeper than 10 levels" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_EQ(scanned(c.bytes, limits, reason), c.reason == nullptr) << reason;
        if (c.reason) {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

TEST(PropertyListScanTest, BinaryListsWhoseObjectsDoNotFitAreRefused)
{
    // Object 0, a string of 20 bytes, at 8: its marker, then its count as a 4-byte integer object
    // (its marker at 9, the count at 10 to 13). Object 1, an array of it, at 34: its marker, then
    // its reference (35 to 38). Then the offsets and the 32-byte trailer.
    BinaryPropertyList list;
    BinaryPropertyList::Ref root = list.array({ list.ascii(std::string(20, 'x')) });
    const std::string good = list.bytes(root);
    std::string reason;
    ASSERT_TRUE(scanned(good, PropertyListLimits(), reason)) << reason;

    const size_t trailer = good.size() - 32;
    auto changed = [&](size_t at, char byte) {
        std::string bytes = good;
        bytes[at] = byte;
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "too short", good.substr(0, 39) },
        { "another version", changed(7, '1') },
        { "offset size 0", changed(trailer + 6, 0) },
        { "reference size 9", changed(trailer + 7, 9) },
        { "top object past the last", changed(trailer + 23, 2) },
        { "offset table past the trailer", changed(trailer + 31, 0x7f) },
        { "reference past the last object", changed(38, 7) },
        { "string past the end", changed(10, 0x7f) },
        { "count of 16 bytes", changed(9, 0x14) },
        { "count not an integer", changed(9, 0x52) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(scanned(c.bytes, PropertyListLimits(), reason));
        EXPECT_EQ(reason, "is not a property list");
    }
}

} // namespace
} // namespace tapestry
