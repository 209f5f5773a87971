// libgen leaves an output whose content is unchanged alone, timestamp included, so that the build
// recompiles only what depends on a file that changed; the folders it generates hold only what
// the last run wrote.

#include "tools/libgen/OutputFiles.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace tapestry::libgen {
namespace {

namespace fs = std::filesystem;

class OutputFilesTest : public ::testing::Test {
protected:
    OutputFilesTest()
        : m_dir(fs::path(::testing::TempDir())
            / ("libgen-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    ~OutputFilesTest() override { fs::remove_all(m_dir); }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Moves the file's modification time an hour back, so that a rewrite shows whatever the
    // resolution of the file system's timestamps.
    static fs::file_time_type age(const fs::path& path)
    {
        fs::file_time_type time = fs::last_write_time(path) - std::chrono::hours(1);
        fs::last_write_time(path, time);
        return time;
    }

    fs::path m_dir;
};

TEST_F(OutputFilesTest, WritesAFileOnlyWhenItsContentChanges)
{
    const struct {
        const char* before; // null: no file yet
        const char* after;
        bool written;
    } cases[] = {
        { nullptr, "text", true },
        { nullptr, "", true },
        { "text", "text", false },
        { "", "", false },
        { "text", "texT", true },
        { "text", "text\n", true },
        { "text", "", true },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        fs::path path = m_dir / ("file" + std::to_string(i));
        fs::file_time_type before {};
        if (cases[i].before) {
            ASSERT_TRUE(writeFileIfChanged(path, cases[i].before));
            before = age(path);
        }
        EXPECT_EQ(writeFileIfChanged(path, cases[i].after), cases[i].written);
        EXPECT_EQ(read(path), cases[i].after);
        if (!cases[i].written) {
            EXPECT_EQ(fs::last_write_time(path), before);
        }
        EXPECT_FALSE(fs::exists(fs::path(path) += ".tmp"));
    }
}

TEST_F(OutputFilesTest, GeneratingAgainRewritesOnlyChangedFilesAndRemovesStaleOnes)
{
    writeGeneratedFiles(m_dir,
        { { "LibTables.h", "tables" }, { "Lib/A.h", "a" }, { "Lib/Ids/A.h", "a ids" }, { "Lib/Ids/B.h", "b ids" } });
    std::ofstream(m_dir / "Lib.abc") << "block";
    fs::file_time_type tables = age(m_dir / "LibTables.h");
    fs::file_time_type ids = age(m_dir / "Lib/Ids/A.h");
    age(m_dir / "Lib/A.h");

    // Class B is gone and A's prototypes changed.
    writeGeneratedFiles(
        m_dir, { { "LibTables.h", "tables" }, { "Lib/A.h", "a, changed" }, { "Lib/Ids/A.h", "a ids" } });
    EXPECT_EQ(fs::last_write_time(m_dir / "LibTables.h"), tables);
    EXPECT_EQ(fs::last_write_time(m_dir / "Lib/Ids/A.h"), ids);
    EXPECT_EQ(read(m_dir / "Lib/A.h"), "a, changed");
    EXPECT_FALSE(fs::exists(m_dir / "Lib/Ids/B.h"));
    // The output folder itself is shared: what libgen did not write there stays.
    EXPECT_EQ(read(m_dir / "Lib.abc"), "block");
}

TEST_F(OutputFilesTest, ARunOfOneRoomOrOfTheWholeLibraryRemovesOnlyWhatItOwns)
{
    writeGeneratedFiles(m_dir, { { "Lib/shapes/A.h", "a" }, { "Lib/shapes/Gone.h", "gone" } }, { "Lib/shapes" });
    writeGeneratedFiles(m_dir, { { "Lib/figures/B.h", "b" } }, { "Lib/figures" });
    std::ofstream(m_dir / "Lib/Stale.h") << "an older run's header";
    writeGeneratedFiles(m_dir, { { "LibTables.h", "tables" }, { "Lib/Ids/A.h", "a ids" }, { "Lib/Ids/B.h", "b ids" } },
        { "Lib" }, { "Lib/shapes", "Lib/figures" });
    EXPECT_FALSE(fs::exists(m_dir / "Lib/Stale.h"));
    EXPECT_EQ(read(m_dir / "Lib/shapes/Gone.h"), "gone");
    EXPECT_EQ(read(m_dir / "Lib/figures/B.h"), "b");

    // The shapes room's class Gone is gone: its run removes it and nothing of the others.
    writeGeneratedFiles(m_dir, { { "Lib/shapes/A.h", "a" } }, { "Lib/shapes" });
    EXPECT_FALSE(fs::exists(m_dir / "Lib/shapes/Gone.h"));
    EXPECT_EQ(read(m_dir / "Lib/figures/B.h"), "b");
    EXPECT_EQ(read(m_dir / "Lib/Ids/A.h"), "a ids");
    EXPECT_EQ(read(m_dir / "LibTables.h"), "tables");
}

} // namespace
} // namespace tapestry::libgen
