#pragma once

#include "runtime/foundation/platform/PlatformFileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

namespace tapestry {

// A fresh folder that serves as the data root while a test runs.
class TempDataRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = baseFolder() / ("tapestry-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        setDataRoot(m_root.string());
        // The user's own data folder (and so the user's trash) moves into the folder too, so that no
        // test touches the machine's.
        if (const char* home = std::getenv("XDG_DATA_HOME"))
            m_savedDataHome = home;
        ::setenv("XDG_DATA_HOME", userDataHome().c_str(), 1);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_root);
        setDataRoot("");
        if (m_savedDataHome)
            ::setenv("XDG_DATA_HOME", m_savedDataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    std::string userDataHome() const { return (m_root / "user-share").string(); }

    std::string path(const std::string& relative) const { return (m_root / relative).string(); }
    void writeFile(const std::string& relative, const std::string& bytes) const
    {
        std::ofstream(path(relative), std::ios::binary) << bytes;
    }
    std::string readFile(const std::string& relative) const
    {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The folder the data root is made in: the machine's memory file system when a suite asks for
    // it and there is one (its writes that synchronise to storage then wait on no disk), else the
    // temporary folder.
    std::filesystem::path baseFolder() const
    {
        std::error_code error;
        const std::filesystem::path memory = "/dev/shm";
        if (m_inMemory && std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK) == 0)
            return memory;
        return std::filesystem::temp_directory_path();
    }

    std::filesystem::path m_root;
    std::optional<std::string> m_savedDataHome;
    PlatformFileSystem m_fs;
    bool m_inMemory = false;
};

} // namespace tapestry
