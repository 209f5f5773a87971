#include "runtime/player/TraceLog.h"
#include "runtime/classic/Capabilities.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LogMessage.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <string>

namespace tapestry {
namespace {

using TraceLog = GlobalsTest;

TEST_F(TraceLog, TracingRedirectsStandardErrorIntoAFreshTraceFile)
{
    SavedStandardError saved;
    writeBundleFile("tb.cfg", "TraceOutputFileEnable=1\nTraceOutputFileName=trace.txt\n");
    globals->debugCapable = true;
    {
        test::TestPlayer player(*globals);
        traceOutputPrintf(*globals, "first run %d\n", 1);
    }
    {
        // A second start empties the file.
        test::TestPlayer player(*globals);
        traceOutputPrintf(*globals, "second run %s to %s\n", "http://user:secret@example.org/a", "https://h.example/");
        std::fprintf(stderr, "library output\n");
        std::fflush(stderr);
    }
    EXPECT_EQ(readFile("Documents/Logs/trace.txt"),
        "second run http://example.org/a to https://h.example/\nlibrary output\n");
}

TEST_F(TraceLog, TheOlderModelsTraceGoesToTheTraceFileOnlyWhenAsked)
{
    SavedStandardError saved;
    for (bool enabled : { false, true }) {
        SCOPED_TRACE(enabled);
        writeBundleFile("tb.cfg",
            enabled ? "TraceOutputFileEnable=1\nTraceOutputFileName=trace.txt\n" : "TraceOutputFileName=trace.txt\n");
        globals->debugCapable = true;
        tbgc::test::GCFixture fixture;
        test::TestPlayer player(*globals, fixture.gc);
        ClassicPlayer* classic = player.classicPlayer();
        ASSERT_NE(classic, nullptr);
        EXPECT_EQ(classic->traceToLog(), enabled);
        traceOutput(*classic, "from old code");
        player.close();
        EXPECT_EQ(readFile("Documents/Logs/trace.txt"), enabled ? "from old code\n" : "");
    }
}

TEST_F(TraceLog, ThePolicyLogIsEmptiedAtStartUnlessAppendIsOn)
{
    writeBundleFile("tb.cfg", "PolicyFileLog=1\n");
    globals->debugCapable = true;
    {
        test::TestPlayer player(*globals);
        EXPECT_EQ(logPolicyMessage(*globals, kPolicySuccess, "granted", true), "IDS_CONSOLE_PREFIX_OKgranted\n");
    }
    EXPECT_EQ(readFile("Documents/Logs/policyfiles.txt"), "IDS_CONSOLE_PREFIX_OKgranted\n");
    writeBundleFile("tb.cfg", "PolicyFileLog=1\nPolicyFileLogAppend=1\n");
    {
        test::TestPlayer player(*globals);
        logPolicyMessage(*globals, kPolicyError, "denied ftp://a:b@host.example/x", true);
    }
    EXPECT_EQ(readFile("Documents/Logs/policyfiles.txt"),
        "IDS_CONSOLE_PREFIX_OKgranted\nIDS_CONSOLE_PREFIX_ERRORdenied ftp://host.example/x\n");
    writeBundleFile("tb.cfg", "PolicyFileLog=1\n");
    {
        test::TestPlayer player(*globals);
    }
    EXPECT_EQ(readFile("Documents/Logs/policyfiles.txt"), "");
}

TEST_F(TraceLog, PolicyMessagesWithoutAnAudienceWriteNothing)
{
    test::TestPlayer player(*globals);
    EXPECT_EQ(logPolicyMessage(*globals, kPolicyWarning, "unheard", false), "");
    EXPECT_EQ(logPolicyMessage(*globals, 1, "no such level", true), "");
    EXPECT_EQ(logPolicyMessage(*globals, kPolicyError, "", true), "");
    EXPECT_FALSE(dataFileExists("Documents/Logs/policyfiles.txt"));
}

TEST_F(TraceLog, CategoryMessagesGoToTheirFilesCutAt2047Characters)
{
    writeBundleFile("tbs.cfg", "EnableFileLogging=276\n");
    {
        test::TestPlayer player(*globals);
        logMessage(kLogPlayerLifeEvents, "Player paused [%s]\r\n", "stage");
        logMessage(kLogMemoryStats, "not enabled\n");
        logMessage(kLogInstaback, "never enabled\n");
        std::string longText(5000, 'x');
        logMessage(kLogGpuStats, "%s", longText.c_str());
    }
    // Gone with the globals.
    logMessage(kLogPlayerLifeEvents, "after the last player\n");
    EXPECT_EQ(readFile("Documents/Logs/playerlifeevents.txt"), "Player paused [stage]\r\n");
    EXPECT_EQ(readFile("Documents/Logs/gpustats.txt"), std::string(2047, 'x'));
    EXPECT_FALSE(dataFileExists("Documents/Logs/memorystats.txt"));
    EXPECT_FALSE(dataFileExists("Documents/Logs/instaback.txt"));
}

TEST(TraceLogText, UserInfoIsRemovedFromEveryUrl)
{
    struct Case {
        const char* text;
        const char* clean;
    };
    for (const Case& c : { Case { "http://u:p@h/x", "http://h/x" }, Case { "https://h/x?a=b@c", "https://h/x?a=b@c" },
             Case { "a ftp://me@h b rtmp://x:y@z:1935/app c", "a ftp://h b rtmp://z:1935/app c" },
             Case { "file:///tmp/a@b", "file:///tmp/a@b" }, Case { "mail me@example.org", "mail me@example.org" },
             Case { "://@", "://" }, Case { "", "" } }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stripUrlUserInfo(c.text), c.clean);
    }
    EXPECT_STREQ(categoryLogFileName(3), "playerinstancemanagement.txt");
    EXPECT_EQ(categoryLogFileName(9), nullptr);
}

} // namespace
} // namespace tapestry
