/*
 * Writes configuration text into bundle files and checks the settings that readSettings() makes of
 * it. tb.cfg holds the developer's keys, tbs.cfg the administrator's and oem.cfg the device
 * maker's, and one read takes in all of them. A file stays in place until the same test overwrites
 * it, so text written earlier can still take part in a later read. Some keys also act outside the
 * returned settings, on the heap, the log file or standard error, and the tests check those
 * effects as well.
 */
#include "runtime/player/RuntimeConfig.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/VirtualGlobals.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "tests/runtime/player/GlobalsTestSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tapestry {
namespace {

class RuntimeConfig : public GlobalsTest {
protected:
    // The settings after reading the one file with the given text (tb.cfg with the debug-capable flag).
    RuntimeSettings settingsFrom(const std::string& file, const std::string& text)
    {
        writeBundleFile(file, text);
        // tb.cfg is skipped without this flag. It is set for the other files too, and stays set
        // for later reads in the same test.
        globals->debugCapable = true;
        return readSettings();
    }
};

// Widens ASCII text to UTF-16 behind a byte order mark by pairing each character with a zero byte:
// 'F' becomes 00 46 in big-endian order and 46 00 in little-endian order. It fits ASCII input
// only, since other characters need more than a zero byte added.
std::string utf16(const std::string& ascii, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        if (bigEndian)
            bytes += '\0';
        bytes += c;
        if (!bigEndian)
            bytes += '\0';
    }
    return bytes;
}

TEST_F(RuntimeConfig, WithoutFilesEverySettingKeepsItsDefault)
{
    // Nothing has been written yet, so these are the pure defaults. Other tests lean on them, for
    // instance on 100 for maxWarnings, to show that a line was not taken.
    RuntimeSettings settings = readSettings();
    EXPECT_EQ(settings.maxWarnings, 100);
    EXPECT_TRUE(settings.allowUserLocalTrust);
    EXPECT_EQ(settings.muteAccelerometer, 255);
    EXPECT_EQ(settings.autoUpdateInterval, -1);
    EXPECT_EQ(settings.screenDpi, 72);
    EXPECT_EQ(settings.lteShowFontFallbackColor, 0xff0000u);
    EXPECT_EQ(settings.gc, (GCInitialSettings { 256, true, false, false, true }));
    EXPECT_EQ(settings.mvm, (mvmplus::MvmCoreInitialSettings { 0, 0, false, { 32, 1, 32 }, 2 }));
    EXPECT_TRUE(settings.sampling);
    EXPECT_FALSE(settings.autoStartSampling);
    EXPECT_EQ(settings.adaptRateMinRenderMs, 500);
    EXPECT_EQ(settings.adaptRateTriggerMs, 200);
    EXPECT_EQ(settings.adaptRateMaxMs, 100);
    EXPECT_TRUE(settings.limitFramerate);
    EXPECT_TRUE(settings.enablePcre2);
    EXPECT_STREQ(settings.traceFileName(), "lumenlog.txt");
    EXPECT_EQ(settings.settingsUrl, "https://settings.tapestry.test");
    EXPECT_EQ(settings.settingsPlayerUrl, "https://settings.tapestry.test/lumenplayer/");
}

TEST_F(RuntimeConfig, KeysAndValuesAreFoundAsTheLineFormatSays)
{
    struct Case {
        const char* text;
        int32_t maxWarnings;
    };
    // A recognised key without a readable number gives 0 and not the default 100; a colon is no
    // separator, so ": 4" gives 0 as well. Within one line the first occurrence wins (12), across
    // lines the last one does (15). Text before the key is passed over, but a key behind '#' is
    // not seen. 99999999999 less 23 times 2^32 is 1215752191.
    const Case cases[] = {
        { "MaxWarnings=5\n", 5 },
        { "   maxwarnings = 7\n", 7 },
        { "MaxWarnings 8\r\n", 8 },
        { "MaxWarnings==9", 9 },
        { "MaxWarnings: 4\n", 0 },
        { "MaxWarnings=x\n", 0 },
        { "MaxWarnings\n", 0 },
        { "# MaxWarnings=3\n", 100 },
        { "MaxWarnings=6 # a comment\n", 6 },
        { "1 2 3 MaxWarnings=11\n", 11 },
        { "MaxWarnings=12 MaxWarnings=13\n", 12 },
        { "MaxWarnings=14\nMaxWarnings=15\n", 15 },
        { "MaxWarnings=-3\n", -3 },
        { "MaxWarnings=99999999999\n", 1215752191 }, // the integer reader wraps at 32 bits
        { "UnknownKey=1\nMaxWarnings=16\n", 16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settingsFrom("tb.cfg", c.text).maxWarnings, c.maxWarnings);
    }
}

TEST_F(RuntimeConfig, BooleansAreTrueOnlyForOneTrueOrYesInLowerCase)
{
    // Only the start of the value is compared, with case: "10" counts as "1" and "yesterday" as
    // "yes", while "Yes" and "TRUE" are not true.
    struct Case {
        const char* value;
        bool incremental;
    };
    // DisableIncrementalGC turns incremental collection off when true.
    const Case cases[] = {
        { "yes", false },
        { "Yes", true },
        { "1", false },
        { "10", false },
        { "true", false },
        { "TRUE", true },
        { "yesterday", false },
        { "no", true },
        { "0", true },
        { "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(settingsFrom("tb.cfg", std::string("DisableIncrementalGC=") + c.value).gc.incremental, c.incremental);
    }
}

TEST_F(RuntimeConfig, TheLongerOfTwoKeysThatShareAPrefixWins)
{
    // PolicyFileLog is a prefix of PolicyFileLogAppend. If the shorter key were matched on this
    // line, policyFileLog would come out true.
    RuntimeSettings append = settingsFrom("tb.cfg", "PolicyFileLogAppend=1\n");
    EXPECT_TRUE(append.policyFileLogAppend);
    EXPECT_FALSE(append.policyFileLog);
    // Here a wrong match would show the other way round: the 0 on the second line would switch
    // policyFileLog off again.
    RuntimeSettings both = settingsFrom("tb.cfg", "PolicyFileLog=1\nPolicyFileLogAppend=0\n");
    EXPECT_TRUE(both.policyFileLog);
    EXPECT_FALSE(both.policyFileLogAppend);
}

TEST_F(RuntimeConfig, FilesWithAndWithoutAByteOrderMarkGiveTheSameSettings)
{
    const std::string text = "FileUploadDisable=1\nAutoUpdateInterval=42\nFileUploadEnabledDomain=example.org\n";
    RuntimeSettings plain = settingsFrom("tbs.cfg", text);
    // The plain result is checked by value first. Comparing the variants with it alone would also
    // pass if no form of the file were understood.
    EXPECT_TRUE(plain.fileUploadDisable);
    EXPECT_EQ(plain.autoUpdateInterval, 42);
    for (const std::string& variant : { "\xEF\xBB\xBF" + text, utf16(text, false), utf16(text, true) }) {
        // The size serves as the trace because the UTF-16 variants contain zero bytes. Those two
        // have the same size, so the trace does not tell them apart.
        SCOPED_TRACE(variant.size());
        EXPECT_EQ(settingsFrom("tbs.cfg", variant), plain);
    }
}

TEST_F(RuntimeConfig, TheDeveloperFileIsReadOnlyWhenTheRuntimeIsDebugCapable)
{
    SavedStandardError saved;
    writeBundleFile("tb.cfg", "MaxWarnings=5\nTraceOutputFileEnable=1\n");
    globals->debugCapable = false;
    EXPECT_EQ(readSettings().maxWarnings, 100);
    // Skipping the file skips its effects too: no log file appears, although the text enables one.
    EXPECT_FALSE(dataFileExists("Documents/Logs/lumenlog.txt"));
    globals->debugCapable = true;
    EXPECT_EQ(readSettings().maxWarnings, 5);
}

TEST_F(RuntimeConfig, AssetCacheSizeOfTheDeviceMakerCanOnlyLowerTheAdministratorsValue)
{
    struct Case {
        const char* admin;
        const char* oem;
        int32_t size;
    };
    // With both files set, the smaller number wins whichever file holds it. An empty file counts
    // as "not set" and not as 0, so the other value stands alone.
    const Case cases[] = {
        { "AssetCacheSize=100", "AssetCacheSize=200", 100 },
        { "AssetCacheSize=200", "AssetCacheSize=100", 100 },
        { "", "AssetCacheSize=300", 300 },
        { "AssetCacheSize=300", "", 300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.admin) + " / " + c.oem);
        // Both files are written in every round, even when empty, because the text of the round
        // before would otherwise still be read.
        writeBundleFile("tbs.cfg", c.admin);
        writeBundleFile("oem.cfg", c.oem);
        RuntimeSettings settings = readSettings();
        EXPECT_TRUE(settings.assetCacheSizeSet);
        EXPECT_EQ(settings.assetCacheSize, c.size);
    }
    // 256 pages to the megabyte means pages of 4096 bytes.
    EXPECT_EQ(heapLimitPagesForMegabytes(1), 256u);
}

TEST_F(RuntimeConfig, HeapLimitsInMegabytesSaturateAndZeroKeepsTheHeapsLimit)
{
    tbgc::GCHeap* heap = tbgc::GCHeap::instance();
    // Taken before the first read, because reading the settings changes the live heap's
    // configuration and not just the returned object.
    uint32_t hardBefore = heap->config().hardLimitPages;
    RuntimeSettings settings = settingsFrom("oem.cfg", "HeapSoftLimit=4097\nHeapHardLimit=0\n");
    // 4097 MB, not the 1 MB that keeping only the low 12 bits of the count would give.
    EXPECT_EQ(settings.heapSoftLimitPages, 4097u * 256u);
    EXPECT_EQ(heap->config().softLimitPages, 4097u * 256u);
    EXPECT_EQ(settings.heapHardLimitPages, 0u);
    EXPECT_EQ(heap->config().hardLimitPages, hardBefore);

    // A negative limit leaves the heap's own limit in force, just as 0 does.
    settingsFrom("oem.cfg", "HeapHardLimit=-5\n");
    EXPECT_EQ(heap->config().hardLimitPages, hardBefore);
    // The page count saturates instead of wrapping. 16777215 is the largest count whose product
    // still fits in 32 bits: times 256 it is 4294967040, and one megabyte more would reach 2^32.
    EXPECT_EQ(heapLimitPagesForMegabytes(INT32_MAX), UINT32_MAX);
    EXPECT_EQ(heapLimitPagesForMegabytes(16777215), 16777215u * 256u);
}

TEST_F(RuntimeConfig, AdministratorValuesAreMappedAsEachKeySays)
{
    // One file carries many keys so that a line handled wrongly can also show up in its
    // neighbours. Several values lie outside their accepted range on purpose.
    RuntimeSettings settings = settingsFrom("tbs.cfg",
        "NetworkRequestTimeout=45\n"
        "LegacyDomainMatching=7\n"
        "LocalStorageLimit=9\n"
        "LocalFileLegacyAction=1\n"
        "ThirdPartyStorage=0\n"
        "DisableMVM1Loading=yes\n"
        "MW3JIT=0\n"
        "ScriptStuckTimeout=15\n"
        "EnableFileLogging=511\n"
        "CacheSizeBindings=65537\n"
        "MuteAccelerometer=0\n"
        "SilentAutoUpdateServerDomain\n"
        "ProductDisabled=Alpha\n"
        "ProductDisabled=BETA\n"
        "ProductDownloadBaseUrl=https://a.example/\n"
        "ProductDownloadBaseUrl=[beta]https://b.example/\n"
        "FileUploadEnabledDomain=first.example\n"
        "FileUploadEnabledDomain=second.example  \n"
        "DisableIncrementalGC=1\n"
        "TrustedDiagnosticsDomain=diagnostics.example\n");
    EXPECT_EQ(settings.networkRequestTimeoutMs, 30000);
    // 0 is stored as 2 and 1 as 3, as checked further down, which leaves 0 for a value that is
    // neither, such as 7.
    EXPECT_EQ(settings.legacyDomainMatching, 0);
    EXPECT_EQ(settings.localStorageLimit, 0);
    EXPECT_EQ(settings.localFileLegacyAction, 3);
    EXPECT_EQ(settings.thirdPartyStorage, 2);
    EXPECT_EQ(settings.disableMvm1Loading, 1);
    // The run mode is not the number in the file: 0 is stored as 2, 2 as 1, and the unknown 5 as
    // 0.
    EXPECT_EQ(settings.mvm.runMode, 2);
    EXPECT_EQ(settings.scriptStuckTimeoutMs, 15000);
    // 511 has nine bits set, and none above the low eight reaches the setting.
    EXPECT_EQ(settings.enabledLogCategories, 255u);
    // 65537 is 65536 + 1 and comes out as 1, so an oversized count loses its high bit and is not
    // clamped.
    EXPECT_EQ(settings.mvm.cacheSizes.bindings, 1);
    EXPECT_EQ(settings.muteAccelerometer, 0);
    // The bare key, with neither '=' nor a value, is enough to switch this on.
    EXPECT_TRUE(settings.silentAutoUpdateServerDomain);
    // Repeated lines add up here instead of replacing each other, joined by commas and put in
    // lower case.
    EXPECT_EQ(settings.productDisabled, "alpha,beta");
    // An address without a tag in brackets is filed under [default]; one that brings its own tag
    // keeps it.
    EXPECT_EQ(settings.productDownloadBaseUrl, "[default]https://a.example/[beta]https://b.example/");
    // Each new domain goes to the front of the list, so the last line comes first. Trailing spaces
    // are cut off.
    EXPECT_EQ(settings.fileUploadEnabledDomains, (SettingList { "second.example", "first.example" }));
    EXPECT_FALSE(settings.gc.incremental);
    EXPECT_EQ(settings.trustedDiagnosticsDomain, "diagnostics.example");

    struct Timeout {
        const char* value;
        int32_t ms;
    };
    // Seconds become milliseconds, held between 1000 and 30000: 0 and -4 are raised to one second,
    // and 31 is lowered to 30.
    for (const Timeout& t : { Timeout { "0", 1000 }, Timeout { "-4", 1000 }, Timeout { "7", 7000 },
             Timeout { "30", 30000 }, Timeout { "31", 30000 } }) {
        SCOPED_TRACE(t.value);
        EXPECT_EQ(
            settingsFrom("tbs.cfg", std::string("NetworkRequestTimeout=") + t.value).networkRequestTimeoutMs, t.ms);
    }
    EXPECT_EQ(settingsFrom("tbs.cfg", "LegacyDomainMatching=1").legacyDomainMatching, 3);
    EXPECT_EQ(settingsFrom("tbs.cfg", "LegacyDomainMatching=0").legacyDomainMatching, 2);
    EXPECT_EQ(settingsFrom("tbs.cfg", "MW3JIT=2").mvm.runMode, 1);
    EXPECT_EQ(settingsFrom("tbs.cfg", "MW3JIT=5").mvm.runMode, 0);
}

TEST_F(RuntimeConfig, RejectedNamesAndHostsChangeNothing)
{
    struct Case {
        const char* line;
        const char* traceFile;
    };
    // A slash or a space causes the whole name to be refused, not shortened, and the default name
    // stays. An empty name has the same result.
    for (const Case& c : { Case { "TraceOutputFileName=../escape", "lumenlog.txt" },
             Case { "TraceOutputFileName=my log", "lumenlog.txt" }, Case { "TraceOutputFileName=a/b", "lumenlog.txt" },
             Case { "TraceOutputFileName=trace_1", "trace_1" }, Case { "TraceOutputFileName=", "lumenlog.txt" } }) {
        SCOPED_TRACE(c.line);
        EXPECT_STREQ(settingsFrom("tb.cfg", c.line).traceFileName(), c.traceFile);
    }
    struct Host {
        const char* host;
        bool accepted;
    };
    // The accepted endings include their leading dot, so the bare domain is refused while an
    // ending with nothing before it passes. A space or a slash rules a host out even when its
    // ending fits.
    for (const Host& h : { Host { "a.tpsty.io", true }, Host { "settings.tapestry.test", true },
             Host { "x.tapestry.test", true }, Host { "tapestry.test", false }, Host { "evil.example", false },
             Host { "a b.tpsty.io", false }, Host { "a/b.tpsty.io", false }, Host { ".tpsty.io", true } }) {
        SCOPED_TRACE(h.host);
        RuntimeSettings settings = settingsFrom("tbs.cfg", std::string("SettingsHost=") + h.host);
        EXPECT_EQ(settings.settingsUrl == std::string("https://") + h.host, h.accepted);
        if (h.accepted) {
            EXPECT_EQ(settings.settingsPlayerUrl, std::string("https://") + h.host + "/lumenplayer/");
        }
    }
}

TEST_F(RuntimeConfig, DeveloperValuesReachTheirSettings)
{
    RuntimeSettings settings = settingsFrom("tb.cfg",
        "MW3Trace=3\nMW3Sampling=0\nMW3AutoStartSampling=yes\nMW3AllocationTracking=1\nDisableDRC=1\n"
        "EnableIncrementalValidation=1\nPreloadSwf=/a.swf\nLTEShowFontFallbackColor=00ff00\nUseBrokerProcess=2\n");
    EXPECT_EQ(settings.mvm.traceLevel, 3);
    EXPECT_FALSE(settings.sampling);
    EXPECT_TRUE(settings.autoStartSampling);
    EXPECT_TRUE(settings.mvm.allocationTracking);
    EXPECT_FALSE(settings.gc.deferredReferenceCounting);
    EXPECT_TRUE(settings.gc.incrementalValidation);
    EXPECT_EQ(settings.preloadList, SettingList { "/a.swf" });
    EXPECT_EQ(settings.lteShowFontFallbackColor, 0x00ff00u);
    EXPECT_EQ(settings.useBrokerProcess, 2);
    // The colour is read as bare hexadecimal digits. With a "0x" prefix only the leading 0 counts,
    // which gives 0 and not the default colour.
    EXPECT_EQ(settingsFrom("tb.cfg", "LTEShowFontFallbackColor=0x00ff00").lteShowFontFallbackColor, 0u);

    // The value 1 sets every flag, while a comma-separated list of names sets just the bits of
    // those names.
    EXPECT_EQ(settingsFrom("tbs.cfg", "MW3Verbose=1").mvm.verboseFlags, UINT32_MAX);
    EXPECT_EQ(settingsFrom("tbs.cfg", "MW3Verbose=parse,verify").mvm.verboseFlags,
        mvmplus::kVerboseParse | mvmplus::kVerboseVerify);

    // Both files feed one list, and the entry from tbs.cfg comes out ahead of the one from tb.cfg.
    // Both are written anew because they still hold the text of the checks above.
    writeBundleFile("tb.cfg", "PreloadSwf=/a.swf\n");
    writeBundleFile("tbs.cfg", "PreloadRobotSwf=/b.swf\n");
    EXPECT_EQ(readSettings().preloadList, (SettingList { "/b.swf", "/a.swf" }));
}

TEST_F(RuntimeConfig, TheDeviceMakersUnknownKeysGoToThePlatformHook)
{
    // Static, because a member function of a local class cannot use the automatic variables of the
    // function around it.
    static std::vector<std::string> s_keys;
    class RecordingHook final : public VirtualGlobals {
    public:
        using VirtualGlobals::VirtualGlobals;
        void handleOemConfigKey(const char* key, const char*, size_t) override
        {
            // The key pointer runs on into the rest of the line, so the name is cut at the first
            // '=' or line end.
            s_keys.emplace_back(key, std::strcspn(key, "=\n"));
        }
    };
    GlobalsServices services;
    services.virtualGlobals = [](CTGlobals* owner) -> VirtualGlobals* { return new RecordingHook(owner); };
    // The hook has to be in place before the file is read, since unknown keys are handed over
    // during the read.
    rewire(services);
    RuntimeSettings settings = settingsFrom("oem.cfg", "ScreenDPI=160\nVendorThing=1\nGPUMinSizePixels=-3\n");
    EXPECT_EQ(settings.screenDpi, 160);
    // A negative size is raised to 0.
    EXPECT_EQ(settings.gpuMinSizePixels, 0);
    EXPECT_EQ(s_keys, std::vector<std::string> { "VendorThing" });
}

TEST_F(RuntimeConfig, AnSsl3SettingIsIgnoredAndReportedOnce)
{
    ::testing::internal::CaptureStderr();
    RuntimeSettings first = settingsFrom("tbs.cfg", "enableSSLv3=1\nenableSSLv3=1\n");
    RuntimeSettings second = settingsFrom("tbs.cfg", "enableSSLv3=1\n");
    std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, second);
    const std::string notice = "enableSSLv3 is ignored: SSL 3 is never allowed\n";
    ASSERT_NE(output.find(notice), std::string::npos);
    // The second search starts one character past the first hit. Finding nothing shows that three
    // such lines in two reads gave one notice, so the fact that it was reported outlasts a single
    // read.
    EXPECT_EQ(output.find(notice, output.find(notice) + 1), std::string::npos);
}

TEST_F(RuntimeConfig, MalformedFilesAreReadWithoutHarm)
{
    RuntimeSettings defaults = readSettings();
    // A fixed seed gives the same junk on every run, so a failure can be repeated.
    std::mt19937 random(23);
    std::string junk;
    // Every byte has its top bit set, so the junk holds no line end, no '=' and no letter of a
    // key, and the defaults must survive it.
    for (int i = 0; i < 65536; ++i)
        junk += static_cast<char>(0x80 + random() % 0x80);
    EXPECT_EQ(settingsFrom("tbs.cfg", junk), defaults);
    // Zero bytes end the text.
    EXPECT_EQ(settingsFrom("tbs.cfg", std::string("\0FileUploadDisable=1\n", 21)), defaults);

    // A value of a megabyte must neither count as true nor hide the line after it. That last line
    // also lacks a line end.
    std::string longLine = "FileUploadDisable=" + std::string(1 << 20, 'x') + "\nAutoUpdateInterval=3";
    RuntimeSettings afterLongLine = settingsFrom("tbs.cfg", longLine);
    EXPECT_FALSE(afterLongLine.fileUploadDisable);
    EXPECT_EQ(afterLongLine.autoUpdateInterval, 3);

    // Keys without values at the very end.
    RuntimeSettings bare = settingsFrom("oem.cfg", "ScreenDPI");
    // A numeric key without a value gives 0, not the default of 72.
    EXPECT_EQ(bare.screenDpi, 0);
    // A list key without a value still adds an entry, an empty one.
    EXPECT_EQ(settingsFrom("tbs.cfg", "FileUploadEnabledDomain").fileUploadEnabledDomains, SettingList { "" });
    EXPECT_EQ(settingsFrom("tbs.cfg", "FileUploadDisable=").fileUploadDisable, false);
}

} // namespace
} // namespace tapestry
