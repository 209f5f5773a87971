/*
 * Checks where heap settings come from: built-in defaults, two environment variables read while a
 * GCHeapConfig is constructed, and options handed to GCHeap::parseOption. No heap is created; the
 * tests only build config objects and read their fields back. parseOption answers twice: its
 * return value says whether the option is known, and the error flag says whether its value was
 * bad. So a known option with a bad value returns true with error set, and the config must stay as
 * it was.
 */
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/memory/GCHeap.h"

#include <cfloat>
#include <cstdlib>
#include <gtest/gtest.h>

namespace tbgc {
namespace {

TEST(GCHeapConfig, DefaultsAndHeapLimitsFromTheEnvironment)
{
    // Limits inherited from the shell would replace the defaults checked below.
    unsetenv("TBGC_HEAP_LIMIT");
    unsetenv("TBGC_HEAP_SOFT_LIMIT");
    GCHeapConfig defaults;
    EXPECT_EQ(defaults.initialPages, 512u);
    EXPECT_EQ(defaults.hardLimitPages, UINT32_MAX);
    EXPECT_EQ(defaults.softLimitPages, 0u);
    EXPECT_TRUE(defaults.reserveAddressSpace);
    EXPECT_TRUE(defaults.decommitAllowed);
    EXPECT_EQ(defaults.loadFactors[0], 2.5);
    EXPECT_EQ(defaults.loadThresholds[5], 300.0);
    // DBL_MAX leaves the last band without an upper end.
    EXPECT_EQ(defaults.loadThresholds[6], DBL_MAX);
    EXPECT_EQ(defaults.loadCeiling, 1.15);
    EXPECT_EQ(defaults.gcWork, 0.25);

    setenv("TBGC_HEAP_LIMIT", "4096", 1);
    setenv("TBGC_HEAP_SOFT_LIMIT", "2048", 1);
    GCHeapConfig limited;
    EXPECT_EQ(limited.hardLimitPages, 4096u);
    EXPECT_EQ(limited.softLimitPages, 2048u);

    // Text that is not a page count leaves the default in place.
    setenv("TBGC_HEAP_LIMIT", "lots", 1);
    setenv("TBGC_HEAP_SOFT_LIMIT", "-5", 1);
    // A new object, so the 4096 and 2048 read above cannot linger. A bare strtoul would accept
    // "-5" and wrap it to a huge number, so the sign has to be refused.
    GCHeapConfig garbled;
    EXPECT_EQ(garbled.hardLimitPages, UINT32_MAX);
    EXPECT_EQ(garbled.softLimitPages, 0u);
    // The environment belongs to the whole process, so a later test would otherwise read these
    // values.
    unsetenv("TBGC_HEAP_LIMIT");
    unsetenv("TBGC_HEAP_SOFT_LIMIT");
}

TEST(GCHeapOptions, SwitchesAndLimit)
{
    GCHeapConfig config;
    // Starts as true to prove that a successful parse clears it.
    bool error = true;
    EXPECT_TRUE(GCHeap::parseOption(config, "-memstats", error, nullptr));
    EXPECT_FALSE(error);
    EXPECT_TRUE(config.memStats && config.memStatsExtra && !config.verbose);
    EXPECT_TRUE(GCHeap::parseOption(config, "-memstats-verbose", error, nullptr));
    EXPECT_TRUE(config.verbose);
    EXPECT_TRUE(GCHeap::parseOption(config, "-eagersweep", error, nullptr));
    EXPECT_TRUE(config.eagerSweep);

    // The value may follow "=", with or without spaces around it, or come as a separate argument.
    // Each spelling uses a different number, so a call that stored nothing would show.
    EXPECT_TRUE(GCHeap::parseOption(config, "-memlimit=300", error, nullptr));
    EXPECT_FALSE(error);
    EXPECT_EQ(config.hardLimitPages, 300u);
    EXPECT_TRUE(GCHeap::parseOption(config, "-memlimit", error, "700"));
    EXPECT_EQ(config.hardLimitPages, 700u);
    EXPECT_TRUE(GCHeap::parseOption(config, "-memlimit  = 800", error, nullptr));
    EXPECT_EQ(config.hardLimitPages, 800u);
    // The name is known, so the result is still true; only error tells of the bad value, and the
    // 800 stored before survives.
    EXPECT_TRUE(GCHeap::parseOption(config, "-memlimit", error, "many"));
    EXPECT_TRUE(error);
    EXPECT_EQ(config.hardLimitPages, 800u);

    // Names must match whole: "-memstatsx" only begins like a known option.
    EXPECT_FALSE(GCHeap::parseOption(config, "-memstatsx", error, nullptr));
    EXPECT_FALSE(GCHeap::parseOption(config, "-verbose", error, nullptr));
}

TEST(GCHeapOptions, LoadBandsAreStoredInOrderWithAnOpenLastBand)
{
    GCHeapConfig config;
    bool error = true;
    // Read as factor 3 up to threshold 20, then factor 2 without a threshold, which becomes
    // DBL_MAX.
    EXPECT_TRUE(GCHeap::parseOption(config, "-load", error, "3,20,2"));
    EXPECT_FALSE(error);
    EXPECT_EQ(config.loadFactors[0], 3.0);
    EXPECT_EQ(config.loadThresholds[0], 20.0);
    EXPECT_EQ(config.loadFactors[1], 2.0);
    EXPECT_EQ(config.loadThresholds[1], DBL_MAX);

    GCHeapConfig single;
    // The last band is open even when its threshold was given: the 20 is replaced.
    EXPECT_TRUE(GCHeap::parseOption(single, "-load 3,20", error, nullptr));
    EXPECT_FALSE(error);
    EXPECT_EQ(single.loadFactors[0], 3.0);
    EXPECT_EQ(single.loadThresholds[0], DBL_MAX);

    GCHeapConfig seven;
    // Thirteen numbers fill all seven bands: six pairs, then the lone factor 2 for the last.
    EXPECT_TRUE(GCHeap::parseOption(seven, "-load=8,1,7,2,6,3,5,4,4,5,3,6,2", error, nullptr));
    EXPECT_FALSE(error);
    EXPECT_EQ(seven.loadFactors[6], 2.0);
    EXPECT_EQ(seven.loadThresholds[5], 6.0);
    EXPECT_EQ(seven.loadThresholds[6], DBL_MAX);
}

TEST(GCHeapOptions, BadValuesAreRejectedAndChangeNothing)
{
    struct Case {
        const char* option;
        const char* value;
    };
    const Case cases[] = {
        { "-load", "1,20" }, // a load factor must exceed 1
        { "-load", "2,-1" }, // a threshold may not be negative
        { "-load", "2,1,2,2,2,3,2,4,2,5,2,6,2,7,2,8" }, // eight pairs
        { "-load", "3,20x" }, // trailing text
        { "-load", "3,,2" },
        { "-load", nullptr },
        { "-gcwork", "1.5" },
        { "-gcwork", "0" },
        { "-gcwork", "0.5 " },
        { "-loadCeiling", "0.9" },
        { "-loadCeiling", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + (c.value ? c.value : "(none)"));
        GCHeapConfig config;
        const GCHeapConfig before;
        bool error = false;
        EXPECT_TRUE(GCHeap::parseOption(config, c.option, error, c.value));
        EXPECT_TRUE(error);
        // Comparing every band catches a parser that stores the leading good pairs before it meets
        // the bad one.
        for (int i = 0; i < GCHeapConfig::kLoadBands; ++i) {
            EXPECT_EQ(config.loadFactors[i], before.loadFactors[i]);
            EXPECT_EQ(config.loadThresholds[i], before.loadThresholds[i]);
        }
        EXPECT_EQ(config.gcWork, before.gcWork);
        EXPECT_EQ(config.loadCeiling, before.loadCeiling);
    }

    GCHeapConfig config;
    bool error = true;
    // The upper bound itself is valid: 1 is accepted where 0 and 1.5 were refused.
    EXPECT_TRUE(GCHeap::parseOption(config, "-gcwork", error, "1"));
    EXPECT_FALSE(error);
    EXPECT_EQ(config.gcWork, 1.0);
    EXPECT_TRUE(GCHeap::parseOption(config, "-loadCeiling", error, "1.5"));
    EXPECT_FALSE(error);
    EXPECT_EQ(config.loadCeiling, 1.5);
}

} // namespace
} // namespace tbgc
