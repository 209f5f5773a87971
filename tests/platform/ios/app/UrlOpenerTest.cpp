/*
 * Runs a small shell script as the opener program and reads back what it was started with, then
 * checks the inputs for which nothing may be started. The script reports through a file, so the
 * test polls that file after the call.
 */
#include "platform/host/app/UrlOpener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

TEST(UrlOpenerTest, TheUrlReachesTheProgramAsItsOnlyArgumentWithoutAShell)
{
    std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("tapestry-opener-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::path script = folder / "opener";
    std::filesystem::path out = folder / "opened";
    {
        std::ofstream file(script);
        // Writes the argument count, a bar and the first argument. A URL split in two would give
        // "2|" and its first part, not "1|" and the whole URL.
        file << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    // Shell syntax in the URL stays text.
    const std::string url = "http://example.test/a;touch${IFS}pwned&b=$(id)";
    UrlOpener opener(script.string());
    ASSERT_TRUE(opener.open(url));
    std::string opened;
    // Waits up to 200 times 10 ms, about two seconds, and stops at the first text found.
    for (int i = 0; i < 200 && opened.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream file(out);
        std::stringstream text;
        text << file.rdbuf();
        opened = text.str();
    }
    EXPECT_EQ(opened, "1|" + url);
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // A URL that could pass for an option, no program, and a missing program open nothing.
    EXPECT_FALSE(opener.open("-e"));
    EXPECT_FALSE(opener.open(""));
    EXPECT_FALSE(UrlOpener("").open("http://example.test/"));
    EXPECT_FALSE(UrlOpener((folder / "missing").string()).open("http://example.test/"));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tapestry
