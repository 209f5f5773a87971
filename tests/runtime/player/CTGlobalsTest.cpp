/*
 * Tests the state that all players of a process share, reached through the fixture's globals
 * pointer. The first reference, taken by a player or by acquire(), reads the configuration files
 * and sets the state up; the last one given back tears it down. Tests therefore write their
 * configuration files, or rewire the services, before taking that reference. Most of them look at
 * the state between acquire() and release() and, where it matters, again after the teardown. The
 * rest cover trust paths, sensor sources, the leak report and the performance log.
 */
#include "runtime/player/CTGlobals.h"
#include "runtime/foundation/containers/HashTable.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/player/CharacterSetHandler.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LogMessage.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/VirtualGlobals.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using CTGlobalsLifecycle = GlobalsTest;

TEST_F(CTGlobalsLifecycle, PlayersShareOneReadingOfTheFilesUntilTheLastIsGone)
{
    writeBundleFile("tbs.cfg", "AutoUpdateInterval=5\n");
    EXPECT_FALSE(globals->isInitialised());
    auto first = std::make_unique<test::TestPlayer>(*globals);
    auto second = std::make_unique<test::TestPlayer>(*globals);
    // Each player holds one reference, but only the first of them causes the files to be read.
    EXPECT_EQ(globals->configurationReads(), 1u);
    EXPECT_EQ(globals->referenceCount(), 2);
    EXPECT_EQ(globals->settings().autoUpdateInterval, 5);
    EXPECT_EQ(&first->registry(), &globals->asyncManager());
    EXPECT_EQ(ASyncManager::instance(), &globals->asyncManager());
    EXPECT_EQ(platformGlobals(), globals);

    // A change of the file is not seen while the globals stay initialised.
    writeBundleFile("tbs.cfg", "AutoUpdateInterval=6\n");
    // One reference is left, so the settings read at the start stay in force, and 5 is still the
    // value although the file says 6.
    first.reset();
    EXPECT_EQ(globals->settings().autoUpdateInterval, 5);
    second.reset();
    // The last player took the shared state with it, and the process-wide pointers are cleared so
    // that they do not lead to it.
    EXPECT_FALSE(globals->isInitialised());
    EXPECT_EQ(ASyncManager::instance(), nullptr);
    EXPECT_EQ(platformGlobals(), nullptr);

    test::TestPlayer third(*globals);
    // The count of readings goes on across the teardown, and the new reading picks up the changed
    // file.
    EXPECT_EQ(globals->configurationReads(), 2u);
    EXPECT_EQ(globals->settings().autoUpdateInterval, 6);
}

TEST_F(CTGlobalsLifecycle, LivePlayersAreThoseNotYetDestroyed)
{
    auto first = std::make_unique<test::TestPlayer>(*globals);
    test::TestPlayer second(*globals);
    // Keeps the address beyond the player's destruction; the query is then made with a pointer to
    // an object that no longer exists.
    CorePlayer* gone = first.get();
    EXPECT_TRUE(globals->isLivePlayer(gone));
    EXPECT_TRUE(globals->isLivePlayer(&second));
    EXPECT_EQ(globals->livePlayerCount(), 2u);
    first.reset();
    EXPECT_FALSE(globals->isLivePlayer(gone));
    EXPECT_TRUE(globals->isLivePlayer(&second));
    EXPECT_FALSE(globals->isLivePlayer(nullptr));
}

TEST_F(CTGlobalsLifecycle, TheFullInitialisationSetsUpTheSharedState)
{
    // A reference taken without any player sets up the full state as well.
    globals->acquire();
    EXPECT_TRUE(globals->getLocalSecurityEnforcement()[0]);
    EXPECT_TRUE(globals->getLocalSecurityEnforcement()[1]);
    ASSERT_NE(globals->virtualGlobals(), nullptr);
    EXPECT_EQ(globals->virtualGlobals()->getScreenDPI(), 72);
    EXPECT_FALSE(globals->virtualGlobals()->isTouchScreenSupported());
    EXPECT_EQ(globals->bundlePath(), bundleRoot());
    EXPECT_TRUE(globals->updateListsLock.isInitialised());
    EXPECT_EQ(globals->getCharacterSetHandler()->codePageForName("utf-8"), 65001);
    // The handler is kept: a second call gives the same object.
    EXPECT_EQ(globals->getCharacterSetHandler(), globals->getCharacterSetHandler());
    globals->release();
    // The teardown puts the values back to those before the initialisation, so nothing of them
    // reaches the next one.
    EXPECT_FALSE(globals->getLocalSecurityEnforcement()[0]);
    EXPECT_EQ(globals->virtualGlobals(), nullptr);
    EXPECT_TRUE(globals->bundlePath().empty());
}

TEST_F(CTGlobalsLifecycle, TeardownHooksRunInTheirOrder)
{
    // Static because the hooks are lambdas without captures; cleared first so that a repeated run
    // starts empty.
    static std::vector<int> s_ran;
    s_ran.clear();
    GlobalsServices services;
    services.createDeviceManagers = [](CTGlobals&) { s_ran.push_back(0); };
    services.releaseFontEngineCaches = [](CTGlobals&) { s_ran.push_back(1); };
    services.destroyDeviceManagers = [](CTGlobals&) { s_ran.push_back(2); };
    services.releaseLocaleServices = [](CTGlobals&) { s_ran.push_back(3); };
    services.releaseSamplerGlobals = [](CTGlobals&) { s_ran.push_back(4); };
    rewire(services);
    globals->acquire();
    globals->release();
    // Entry 0 comes from the initialisation, 1 to 4 from the teardown. Font caches go before the
    // device managers, and the sampler goes last.
    EXPECT_EQ(s_ran, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

// The counts are static so that they can still be read once the output has been deleted.
struct CountedOutput final : SoundOutput {
    CountedOutput() { ++made; }
    ~CountedOutput() override { ++deleted; }
    static inline int made = 0;
    static inline int deleted = 0;
};

TEST_F(CTGlobalsLifecycle, TheSoundOutputIsMadeOnFirstUseAndDeletedAtTeardown)
{
    globals->acquire();
    // Without a maker there is none.
    EXPECT_EQ(globals->getSoundOutput(), nullptr);
    // The reference is given back before the services are exchanged, so the new maker belongs to a
    // fresh initialisation.
    globals->release();
    GlobalsServices services;
    services.soundOutput = [](CTGlobals&) -> SoundOutput* { return new CountedOutput; };
    rewire(services);
    globals->acquire();
    // This query only looks; it does not make the output as getSoundOutput() does.
    EXPECT_EQ(globals->soundOutputIfMade(), nullptr);
    SoundOutput* output = globals->getSoundOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(globals->getSoundOutput(), output);
    EXPECT_EQ(globals->soundOutputIfMade(), output);
    EXPECT_EQ(CountedOutput::made, 1);
    globals->release();
    // The maker hands over an object from new, and the globals delete it.
    EXPECT_EQ(CountedOutput::deleted, 1);
    EXPECT_EQ(globals->soundOutputIfMade(), nullptr);
    // Uninitialised globals make none.
    EXPECT_EQ(globals->getSoundOutput(), nullptr);
    EXPECT_EQ(CountedOutput::made, 1);
}

TEST_F(CTGlobalsLifecycle, ApplicationContentIsNeverRefusedByThePolicyQueries)
{
    // All the restrictions are switched on, so an answer of false below comes from the caller's
    // origin and not from a setting. One enabled domain is written in mixed case for the domain
    // checks.
    writeBundleFile("tbs.cfg",
        "AVHardwareDisable=1\nLocalFileReadDisable=1\nFileUploadDisable=1\nFileDownloadDisable=1\n"
        "FullScreenDisable=1\nFullScreenInteractiveDisable=1\nDisableDeviceFontEnumeration=1\n"
        "FileUploadEnabledDomain=upload.example\nFileDownloadEnabledDomain=Down.Example\n");
    globals->acquire();
    CTGlobals& g = *globals;
    // Wrapping the member functions gives them one signature, so that each goes through the same
    // four origins.
    const std::function<bool(const GoverningOrigin*)> queries[] = {
        [&](const GoverningOrigin* o) { return g.isAVHardwareDisabled(o); },
        [&](const GoverningOrigin* o) { return g.isLocalContentRestricted(o); },
        [&](const GoverningOrigin* o) { return g.isFileUploadDisabled(o); },
        [&](const GoverningOrigin* o) { return g.isFileDownloadDisabled(o); },
        [&](const GoverningOrigin* o) { return g.isFullScreenDisabled(o); },
        [&](const GoverningOrigin* o) { return g.isFullScreenInteractiveDisabled(o); },
        [&](const GoverningOrigin* o) { return g.isDeviceFontEnumerationDisabled(o); },
    };
    const GoverningOrigin remote { 0, false };
    const GoverningOrigin application { 5, false };
    const GoverningOrigin trusted { 3, true };
    for (const auto& query : queries) {
        // A caller without an origin is treated like a remote one, the stricter choice.
        EXPECT_TRUE(query(nullptr));
        EXPECT_TRUE(query(&remote));
        EXPECT_FALSE(query(&application));
        // Here the flag exempts the origin; for the application above it is the value 5 alone.
        EXPECT_FALSE(query(&trusted));
    }
    // Case does not matter, neither in the question nor in the list. The whole host must match, so
    // upload.example.org is not covered by upload.example.
    EXPECT_TRUE(globals->isUploadDomainEnabled("UPLOAD.EXAMPLE"));
    EXPECT_FALSE(globals->isUploadDomainEnabled("upload.example.org"));
    EXPECT_FALSE(globals->isUploadDomainEnabled(nullptr));
    EXPECT_TRUE(globals->isDownloadDomainEnabled("down.example"));
    // Uploads and downloads have separate lists; a domain in one opens nothing in the other.
    EXPECT_FALSE(globals->isDownloadDomainEnabled("upload.example"));
    globals->release();
}

TEST_F(CTGlobalsLifecycle, FileTransfersAreProhibitedToRemoteCallersOutsideTheEnabledDomains)
{
    writeBundleFile("tbs.cfg",
        "FileUploadDisable=1\nFileDownloadDisable=1\nFileUploadEnabledDomain=up.example\n"
        "FileDownloadEnabledDomain=down.example\n");
    globals->acquire();
    const GoverningOrigin remote { 0, false };
    const GoverningOrigin local { 1, false };
    const GoverningOrigin application { 5, false };
    const GoverningOrigin trusted { 0, true };
    struct Case {
        const GoverningOrigin* origin;
        const char* host;
        bool upload;
        bool download;
    };
    // The lists work one by one: a remote caller with UP.example may upload but not download, and
    // down.example is the reverse. The last three origins are exempt whatever the host is.
    for (const Case& each : {
             Case { &remote, "other.example", true, true },
             Case { &remote, "UP.example", false, true },
             Case { &remote, "down.example", true, false },
             Case { nullptr, nullptr, true, true },
             Case { &local, "other.example", false, false },
             Case { &application, "other.example", false, false },
             Case { &trusted, "other.example", false, false },
         }) {
        // The host is null in one row and cannot be given to the trace as it is.
        SCOPED_TRACE(each.host ? each.host : "no host");
        FileTransferProhibitions prohibited = globals->fileTransferProhibitions(each.origin, each.host);
        EXPECT_EQ(prohibited.upload, each.upload);
        EXPECT_EQ(prohibited.download, each.download);
        // The settings alone (what a load and a save test) ignore the lists.
        const bool exempt = each.origin && each.origin != &remote;
        // For the remote caller with UP.example the upload is allowed, yet uploadSetting stays
        // true. Only the origin lifts the setting.
        EXPECT_EQ(prohibited.uploadSetting, !exempt);
        EXPECT_EQ(prohibited.downloadSetting, !exempt);
        // The configuration above has no entry that disables local reading.
        EXPECT_FALSE(prohibited.localRead);
    }
    globals->release();
}

TEST(CTGlobalsTrust, AFolderEntryTrustsItsOwnPathsOnly)
{
    const SettingList list { "/a/b" };
    struct Case {
        const char* path;
        int32_t trust;
    };
    // A match must end where a path component ends: /a/b/c lies in the folder, /a/bc only shares
    // its first letters, and /a is its parent. A match gives 3, anything else 0.
    for (const Case& c : { Case { "/a/b", 3 }, Case { "/a/b/c", 3 }, Case { "/a/bc", 0 }, Case { "/a", 0 },
             Case { "/a/b/", 3 }, Case { "", 0 } }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(matchTrustPathList(c.path, list), c.trust);
    }
    EXPECT_EQ(matchTrustPathList(nullptr, list), 0);
}

TEST_F(CTGlobalsLifecycle, TrustedLocalPathsComeFromTheAdministratorAndThenTheUserList)
{
    globals->acquire();
    PlatformFileSystem fs;
    // The entries are put into the lists directly, in place of trust files.
    globals->administratorTrustPaths().push_back("/srv/admin");
    globals->userTrustPaths().push_back("/home/user/course");
    // The question is asked with a file URL while the lists hold plain paths, so the URL is turned
    // into a path first.
    EXPECT_EQ(globals->isTrustedLocalPath(fs, "file:///srv/admin/movie.swf"), 3);
    EXPECT_EQ(globals->isTrustedLocalPath(fs, "file:///home/user/course/movie.swf"), 3);
    EXPECT_EQ(globals->isTrustedLocalPath(fs, "file:///home/user/courses/movie.swf"), 0);
    EXPECT_TRUE(globals->trustSettingsConsulted());
    // Asking about a path marks the settings as consulted, but entries added by hand do not count
    // as trust settings found.
    EXPECT_FALSE(globals->hasTrustSettings());
    // With user trust switched off the user's list is passed over, although the entry is still in
    // it.
    globals->settings().allowUserLocalTrust = false;
    EXPECT_EQ(globals->isTrustedLocalPath(fs, "file:///home/user/course/movie.swf"), 0);
    globals->release();
}

TEST_F(CTGlobalsLifecycle, TheSharedExtensionTableIsInstalledOnceAndDroppedAtTeardown)
{
    globals->acquire();
    HashTable* table = nullptr;
    CriticalSection* lock = nullptr;
    // The globals fill both variables and remember where they are, since the teardown sets them
    // back to null. The variables must therefore live until release().
    globals->installExtensionTable(&table, &lock);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(table->bucketCount(), 127);
    HashTable* otherTable = nullptr;
    CriticalSection* otherLock = nullptr;
    globals->installExtensionTable(&otherTable, &otherLock);
    // A table is already installed, so the second caller's pointers are left as they were.
    EXPECT_EQ(otherTable, nullptr);
    globals->release();
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(lock, nullptr);
}

TEST_F(CTGlobalsLifecycle, TheHeapsMemoryStatusReachesTheGlobals)
{
    test::TestPlayer player(*globals);
    EXPECT_FALSE(globals->outOfMemory());
    globals->setOutOfMemory();
    EXPECT_TRUE(globals->outOfMemory());
    // Without memory pressure nothing is released.
    globals->releaseHeapMemory();
}

TEST_F(CTGlobalsLifecycle, ThePlatformHookMakesSensorSourcesOnlyWhenSupported)
{
    // Declares support for the accelerometer only, so the geolocation source can serve as the
    // unsupported case.
    class SensorHook final : public VirtualGlobals {
    public:
        explicit SensorHook(CTGlobals* owner)
            : VirtualGlobals(owner)
        {
            m_accelerometerSupported = true;
        }
    };
    globals->acquire();
    SensorHook hook(globals);
    SensorEventSource* accelerometer = hook.getAccelerometerSource();
    ASSERT_NE(accelerometer, nullptr);
    EXPECT_EQ(accelerometer->globals(), globals);
    // The source is made once and then handed out again.
    EXPECT_EQ(hook.getAccelerometerSource(), accelerometer);
    EXPECT_EQ(hook.getGeolocationSource(), nullptr);
    hook.releaseEventSource(accelerometer);
    // After its release the source is made anew on request. Only non-null is checked, as the new
    // one might lie at the old address.
    EXPECT_NE(hook.getAccelerometerSource(), nullptr);
    hook.setScreenDPI(160);
    // The hook stores the value in the shared settings and not just in itself.
    EXPECT_EQ(globals->settings().screenDpi, 160);
    globals->release();
}

// Sources go with their hook when the globals tear down; a listener still there is told, so that an
// object collected later does not reach the source.
TEST_F(CTGlobalsLifecycle, ASourceThatGoesTellsTheListenersStillThere)
{
    class SensorHook final : public VirtualGlobals {
    public:
        explicit SensorHook(CTGlobals* owner)
            : VirtualGlobals(owner)
        {
            m_accelerometerSupported = true;
        }
    };
    // Records which sources said goodbye; the other two functions only fill in the interface.
    struct Listener final : SensorListener {
        double requestedIntervalMs() const override { return 100; }
        void reportMuted(bool) override { }
        void sourceGone(SensorEventSource* source) override { gone.push_back(source); }
        std::vector<SensorEventSource*> gone;
    };
    globals->acquire();
    // Declared outside the inner block so that the listeners are still there when the hook and its
    // source go.
    Listener staying, leaving;
    SensorEventSource* accelerometer = nullptr;
    {
        SensorHook hook(globals);
        accelerometer = hook.getAccelerometerSource();
        ASSERT_NE(accelerometer, nullptr);
        accelerometer->addListener(&staying);
        accelerometer->addListener(&leaving);
        accelerometer->removeListener(&leaving);
    }
    // The pointer is only compared here, because the source it named went with the hook. The
    // listener that had left is not told.
    EXPECT_EQ(staying.gone, std::vector<SensorEventSource*> { accelerometer });
    EXPECT_TRUE(leaving.gone.empty());
    globals->release();
}

TEST_F(CTGlobalsLifecycle, ThePathFixpointSettlesOnTheCanonicalPath)
{
    PlatformFileSystem fs;
    std::filesystem::path folder = m_root / "bundle" / "a";
    std::filesystem::create_directories(folder);
    // The links form a chain, second to first to a, so following a single link would not reach the
    // folder.
    std::filesystem::create_symlink(folder, m_root / "bundle" / "first");
    std::filesystem::create_symlink(m_root / "bundle" / "first", m_root / "bundle" / "second");
    LumenFileString resolved((m_root / "bundle" / "second").string());
    ASSERT_TRUE(resolvePathFixpoint(fs, &resolved));
    // The folder goes through canonical() too, so the test also holds when the temporary root
    // itself lies behind a link.
    EXPECT_EQ(resolved.text(), std::filesystem::canonical(m_root / "bundle" / "a").string());
}

TEST_F(CTGlobalsLifecycle, TheLeakReportIsWrittenWhenTheGlobalsOwningTheHeapAreDestroyed)
{
    // The report takes both this setting and the debugCapable flag, which are in place before the
    // first reference reads the configuration.
    writeBundleFile("tb.cfg", "EnableLeakFile=1\n");
    globals->debugCapable = true;
    globals->acquire();
    globals->release();
    // Destroys the globals themselves, not just their initialised state, so the globals pointer is
    // not used after this.
    shutDownRuntimeGlobals();
    EXPECT_EQ(readFile("Documents/Logs/leaks.txt"), "Leaked bytes: 0");
    // The fixture's own shutdown finds nothing left to do.
    startRuntimeGlobals();
}

std::vector<std::string> s_statLines;
// Keeps the statistics lines alone, so output of another category cannot upset the counts below.
void collectStatLine(int category, const char* text)
{
    if (category == kLogPlayerStats)
        s_statLines.emplace_back(text);
}

// With file logging on, every tick's work is summed and the summary line goes out when playback
// stops (the ten-second report is the platform player's to write); without it nothing is written.
TEST_F(CTGlobalsLifecycle, FileLoggingWritesThePerformanceSummaryWhenPlaybackStops)
{
    // Time moves only when the test advances it, which makes the number of frames exact.
    VirtualClock clock;
    s_statLines.clear();
    test::TestPlayer player(*globals);
    // After the player: the globals' first reference sets up the log of the configuration.
    setLogOutput(1u << kLogPlayerStats, collectStatLine);
    player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 10));
    player.setReadyToPlay(true);
    player.startPlaying();
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            // A frame at 24 a second lasts about 41.67 ms; the extra millisecond makes sure that
            // the next frame is due at each tick.
            clock.advanceMs(1000.0 / 24 + 1);
            CorePlayer::DoPlay(&player, true);
        }
    };
    run(30);
    EXPECT_TRUE(s_statLines.empty());
    // Logging is switched on while the movie is already playing.
    globals->settings().enabledLogCategories |= 1;
    // These 264 ticks of about 42.67 ms make some 11.3 seconds, past the ten-second mark, and
    // still nothing may be written.
    run(24 * 11);
    EXPECT_TRUE(s_statLines.empty());
    player.stopPlaying();
    ASSERT_EQ(s_statLines.size(), 1u);
    const std::string& line = s_statLines.back();
    // rfind with position 0 can match only at the very start, so this tests the prefix. The
    // average rate after it is left open.
    EXPECT_EQ(line.rfind("ver=10,mode=cpu,vm=2,w=0,h=0,expfps=24.000000,avgfps=", 0), 0u) << line;
    // 30 frames before the switch and 264 after it make 294, so frames played before logging was
    // on are counted too.
    EXPECT_NE(line.find(",frames=294,skips=0,"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    globals->settings().enabledLogCategories &= ~1u;
    // The log output is process-wide; without this, later tests would still write into
    // s_statLines.
    setLogOutput(0, nullptr);
}

} // namespace
} // namespace tapestry
