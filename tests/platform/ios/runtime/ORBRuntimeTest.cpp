#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tapestry {
namespace {

class ORBRuntimeTest : public ::testing::Test {
protected:
    ORBRuntimeTest()
    {
        bundle = std::filesystem::temp_directory_path() / ("tapestry-runtime-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(bundle);
        runtime = std::make_unique<ORBRuntime>();
        runtime->start("/", bundle.string(), false);
    }
    ~ORBRuntimeTest() override
    {
        runtime.reset();
        std::filesystem::remove_all(bundle);
    }

    void writeMovie(const char* name, uint8_t version)
    {
        std::ofstream out(bundle / name, std::ios::binary);
        out << "FWS" << static_cast<char>(version) << "rest";
    }
    CTAppDescriptor descriptor(const std::string& namespaceVersion, const char* maxVersion = nullptr)
    {
        InfoDictionary info;
        info.setString("CTInitialWindowContent", "root.swf");
        info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/" + namespaceVersion);
        if (maxVersion)
            info.setString("CTMaxSWFMajorVersion", maxVersion);
        return CTAppDescriptor(bundle.string(), "Test", info, DeviceProfile::pad());
    }

    tbgc::test::ScopedHeap heap;
    std::filesystem::path bundle;
    std::unique_ptr<ORBRuntime> runtime;
};

TEST_F(ORBRuntimeTest, StartMakesThePlayerCoreAndToplevel)
{
    EXPECT_TRUE(runtime->entered());
    EXPECT_NE(runtime->player(), nullptr);
    EXPECT_NE(runtime->core(), nullptr);
    EXPECT_NE(runtime->toplevel(), nullptr);
    EXPECT_EQ(runtime->maxMovieVersion(), 34);
}

TEST_F(ORBRuntimeTest, EnteringFixesTheContentApiVersion)
{
    writeMovie("root.swf", 23);
    CTAppDescriptor app = descriptor("3.5");
    ORBRuntime::EnterResult result = runtime->enterVM(app);
    EXPECT_EQ(result.rootUrl, "app:/root.swf");
    EXPECT_EQ(result.apiVersion, 25);
    EXPECT_EQ(runtime->player()->apiVersion(), 25);
    EXPECT_EQ(result.errorId, 0);

    // The version only ever goes down.
    writeMovie("root.swf", 17);
    CTAppDescriptor newer = descriptor("3.4");
    EXPECT_EQ(runtime->enterVM(newer).apiVersion, 23);
    CTAppDescriptor higher = descriptor("23.0");
    EXPECT_EQ(runtime->enterVM(higher).apiVersion, 23);
}

TEST_F(ORBRuntimeTest, AMovieNewerThanTheMaximumIsError3311)
{
    writeMovie("root.swf", 33);
    CTAppDescriptor app = descriptor("23.0", "30");
    ORBRuntime::EnterResult result = runtime->enterVM(app);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorId, 3311);
    EXPECT_EQ(runtime->maxMovieVersion(), 30);

    runtime->setAllowNewerMovies(true);
    result = runtime->enterVM(app);
    EXPECT_EQ(result.errorId, 0);
    EXPECT_EQ(result.apiVersion, 49);
}

TEST_F(ORBRuntimeTest, AnUnreadableRootUsesTheMaximumAndFailsClearly)
{
    CTAppDescriptor app = descriptor("23.0", "30");
    ORBRuntime::EnterResult result = runtime->enterVM(app);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorId, 0);
    EXPECT_EQ(result.apiVersion, 49);
    EXPECT_NE(result.message.find("cannot open the root movie"), std::string::npos);
}

TEST_F(ORBRuntimeTest, ARootMovieOutsideTheApplicationFolderIsRefused)
{
    InfoDictionary info;
    info.setString("CTInitialWindowContent", "../outside.swf");
    CTAppDescriptor app(bundle.string(), "Test", info, DeviceProfile::pad());
    ORBRuntime::EnterResult result = runtime->enterVM(app);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("outside the application folder"), std::string::npos);
}

TEST_F(ORBRuntimeTest, ClosingTheLastWindowExitsUnlessPrevented)
{
    runtime->setInSystemInitiatedExitSequence(true);
    runtime->windowClosed(true, true, [] { return false; });
    EXPECT_FALSE(runtime->exitRequested());

    runtime->windowClosed(false, true, [] { return true; });
    EXPECT_FALSE(runtime->exitRequested());
    EXPECT_FALSE(runtime->inSystemInitiatedExitSequence());

    runtime->windowClosed(false, false, [] { return false; });
    EXPECT_FALSE(runtime->exitRequested());

    runtime->windowClosed(false, true, [] { return false; });
    EXPECT_TRUE(runtime->exitRequested());
    EXPECT_EQ(runtime->exitCode(), 0);
}

} // namespace
} // namespace tapestry
