#pragma once

#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/RuntimeGlobals.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tapestry {

// A started runtime (heap and globals, no player yet) whose bundle root and data root are fresh
// folders of the test.
class GlobalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path()
            / ("tapestry-globals-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "bundle");
        std::filesystem::create_directories(m_root / "data");
        setBundleRoot((m_root / "bundle").string());
        setDataRoot((m_root / "data").string());
        startRuntimeGlobals([](void* buffer, size_t length) {
            std::memset(buffer, 0x5a, length);
            return true;
        });
        globals = CTGlobals::instance();
    }
    void TearDown() override
    {
        shutDownRuntimeGlobals();
        std::filesystem::remove_all(m_root);
        setBundleRoot("");
        setDataRoot("");
    }

    void writeBundleFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream((m_root / "bundle" / name).string(), std::ios::binary) << bytes;
    }
    std::string dataPath(const std::string& relative) const { return (m_root / "data" / relative).string(); }
    std::string readDataFile(const std::string& relative) const
    {
        std::ifstream in(dataPath(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool dataFileExists(const std::string& relative) const { return std::filesystem::exists(dataPath(relative)); }

    // The settings one initialisation of the globals reads from the bundle's files.
    RuntimeSettings readSettings()
    {
        globals->acquire();
        RuntimeSettings settings = globals->settings();
        globals->release();
        return settings;
    }

    std::filesystem::path m_root;
    CTGlobals* globals = nullptr;
};

} // namespace tapestry
