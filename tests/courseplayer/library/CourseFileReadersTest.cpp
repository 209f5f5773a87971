// What the course file road reads from outside, below the script classes: which relative paths
// resolve below a local folder, and a gzip file's optional fields and checks.

#include "courseplayer/library/CoursePaths.h"
#include "courseplayer/library/GzipMember.h"
#include "tests/courseplayer/library/GzipTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using course::resolveBelow;

TEST(CoursePaths, APathResolvesBelowItsFolderUnlessItCouldLeaveIt)
{
    struct Case {
        const char* folder;
        const char* path;
        const char* joined; // null: no file
    };
    const Case cases[] = {
        { "/docs", "course1/viewed.xml", "/docs/course1/viewed.xml" }, { "/docs", "p/a/b/c.xml", "/docs/p/a/b/c.xml" },
        { "/docs", "p\\logo.png", "/docs/p\\logo.png" }, // a backslash is part of the name
        { "/docs", "p/..x/y", "/docs/p/..x/y" }, // only a whole ".." component climbs
        { "/docs", "p/./y", "/docs/p/./y" }, { "/docs", "/x", nullptr }, { "/docs", "..", nullptr },
        { "/docs", "../viewed.xml", nullptr }, { "/docs", "p/../../etc", nullptr }, { "/docs", "p/..", nullptr },
        { "/docs", "", nullptr }, // would name the folder itself
        { "/docs", ".", nullptr }, { "", "p/file.xml", nullptr }, // an unset folder would be the root
    };
    for (const Case& c : cases) {
        std::optional<std::string> joined = resolveBelow(c.folder, c.path);
        if (c.joined) {
            ASSERT_TRUE(joined.has_value()) << c.path;
            EXPECT_EQ(*joined, c.joined);
        } else {
            EXPECT_FALSE(joined.has_value()) << "'" << c.path << "' in '" << c.folder << "'";
        }
    }
    EXPECT_FALSE(resolveBelow("/docs", std::string_view("a\0b", 3)).has_value());
}

TEST(GzipFiles, OptionalHeaderFieldsAreSkippedAndEveryCheckIsMade)
{
    const std::string content = "<course>" + std::string(5000, 'x') + "</course>";
    struct Case {
        const char* what;
        test::GzipMaker maker;
        bool inflates;
    };
    test::GzipMaker named;
    named.name = "course.xml";
    test::GzipMaker everything;
    everything.name = "n";
    everything.comment = "made by a test";
    everything.extra = "AB\x02\x00xy";
    everything.headerCrc = true;
    test::GzipMaker wrongCrc;
    wrongCrc.crcDelta = 1;
    test::GzipMaker wrongSize;
    wrongSize.sizeDelta = 1;
    const Case cases[] = {
        { "no optional field", {}, true },
        { "a file name", named, true },
        { "every optional field", everything, true },
        { "a wrong CRC-32", wrongCrc, false },
        { "a wrong ISIZE", wrongSize, false },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = c.maker.make(content);
        std::vector<uint8_t> out;
        EXPECT_EQ(course::inflateGzip(file.data(), file.size(), out), c.inflates) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.inflates ? content : "") << c.what;
        // The same file held as its fixed header and, apart, what follows it.
        std::vector<uint8_t> rest(file.begin() + 10, file.end());
        EXPECT_EQ(course::inflateGzip(file.data(), rest.data(), rest.size(), out), c.inflates) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.inflates ? content : "") << c.what;
    }

    std::vector<uint8_t> file = everything.make(content);
    std::vector<uint8_t> out;
    std::vector<uint8_t> spoiled = file;
    spoiled[spoiled.size() - 12] ^= 0x55; // inside the deflate data or its end
    EXPECT_FALSE(course::inflateGzip(spoiled.data(), spoiled.size(), out));
    spoiled = file;
    spoiled[10 + 2 + 6] ^= 1; // the header's name: its header CRC no longer matches
    EXPECT_FALSE(course::inflateGzip(spoiled.data(), spoiled.size(), out));
    EXPECT_FALSE(course::inflateGzip(spoiled.data(), spoiled.data() + 10, spoiled.size() - 10, out))
        << "the header CRC covers the fixed header and the fields held apart";
    spoiled = file;
    spoiled[4] ^= 1; // the modification time, inside the fixed header only
    EXPECT_FALSE(course::inflateGzip(spoiled.data(), file.data() + 10, file.size() - 10, out));
    spoiled = file;
    spoiled[3] |= 0x80; // a reserved flag
    EXPECT_FALSE(course::inflateGzip(spoiled.data(), spoiled.size(), out));
    for (size_t cut : { size_t(11), size_t(20), file.size() - 4, file.size() - 1 })
        EXPECT_FALSE(course::inflateGzip(file.data(), cut, out)) << "cut at " << cut;
    spoiled = file;
    spoiled.push_back(0x41);
    EXPECT_FALSE(course::inflateGzip(spoiled.data(), spoiled.size(), out)) << "bytes after the member";

    // Two members are one file; a bare header gives nothing; output beyond the limit is refused.
    std::vector<uint8_t> two = test::GzipMaker().make("ab");
    std::vector<uint8_t> second = named.make("cd");
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_TRUE(course::inflateGzip(two.data(), two.size(), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcd");
    EXPECT_TRUE(course::inflateGzip(file.data(), 10, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(course::inflateGzip(file.data(), file.size(), out, 100));
}

} // namespace
} // namespace tapestry
