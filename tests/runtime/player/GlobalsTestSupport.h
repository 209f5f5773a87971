#pragma once

#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/RuntimeGlobals.h"
#include "tests/support/TempDataRoot.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace tapestry {

// Keeps the test's own standard error and puts it back afterwards.
class SavedStandardError {
public:
    SavedStandardError()
        : m_saved(::dup(2))
    {
    }
    ~SavedStandardError()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        std::clearerr(stderr);
    }

private:
    int m_saved;
};

// A started runtime (heap and globals, no player yet) whose data root is a fresh folder of the test
// and whose bundle root is its folder "bundle".
class GlobalsTest : public TempDataRootTest {
protected:
    void SetUp() override
    {
        TempDataRootTest::SetUp();
        std::filesystem::create_directories(m_root / "bundle");
        setBundleRoot((m_root / "bundle").string());
        startRuntimeGlobals(fixedBytes, GlobalsServices {});
        globals = CTGlobals::instance();
    }
    // Makes the globals again, wired to the services (no player may hold the old ones).
    void rewire(const GlobalsServices& services)
    {
        shutDownRuntimeGlobals();
        startRuntimeGlobals(fixedBytes, services);
        globals = CTGlobals::instance();
    }
    static bool fixedBytes(void* buffer, size_t length)
    {
        std::memset(buffer, 0x5a, length);
        return true;
    }
    void TearDown() override
    {
        shutDownRuntimeGlobals();
        setBundleRoot("");
        TempDataRootTest::TearDown();
    }

    void writeBundleFile(const std::string& name, const std::string& bytes) const
    {
        writeFile("bundle/" + name, bytes);
    }
    bool dataFileExists(const std::string& relative) const { return std::filesystem::exists(path(relative)); }

    // The settings one initialisation of the globals reads from the bundle's files.
    RuntimeSettings readSettings()
    {
        globals->acquire();
        RuntimeSettings settings = globals->settings();
        globals->release();
        return settings;
    }

    CTGlobals* globals = nullptr;
};

// The runtime globals, started on a data root of their own (a folder named after the suite) before
// a player on a test's own heap, and shut down after it. Derive from it before the player's fixture.
class StartedGlobals {
protected:
    explicit StartedGlobals(const std::string& suite)
        : m_root(
            std::filesystem::temp_directory_path() / ("tapestry-" + suite + "-globals-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_root);
        setDataRoot(m_root.string());
        startRuntimeGlobals([](void* buffer, size_t length) {
            std::memset(buffer, 0x5a, length);
            return true;
        });
        CTGlobals::instance()->ownsHeap = false; // the fixture's heap
    }
    ~StartedGlobals()
    {
        shutDownRuntimeGlobals();
        setDataRoot("");
        std::filesystem::remove_all(m_root);
    }
    StartedGlobals(const StartedGlobals&) = delete;
    StartedGlobals& operator=(const StartedGlobals&) = delete;

private:
    std::filesystem::path m_root;
};

} // namespace tapestry
