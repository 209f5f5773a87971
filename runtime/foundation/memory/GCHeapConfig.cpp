/*
 * Turns the environment and command-line options into heap settings. The constructor starts from
 * the defaults and lets two environment variables replace the page limits; GCHeap::parseOption
 * then applies one option per call to the same structure, so an option overrides the environment.
 * Both rely on the small text parsers here, which accept a value only if the whole text fits. A
 * rejected value leaves the setting as it was.
 */
#include "runtime/foundation/memory/GCHeapConfig.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/platform/VmPlatform.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace tbgc {

namespace {

// A whole text that is one unsigned decimal number of at most 32 bits.
bool parsePageCount(const char* text, uint32_t& pages)
{
    // strtoull itself would skip leading blanks and accept a sign, turning "-1" into a huge value,
    // so the first character must be a digit.
    if (!text || *text < '0' || *text > '9')
        return false;
    // strtoull sets errno only on failure; a value left by an earlier call would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    // "4294967295" passes, "4294967296" is too large, and "512k" fails because end stops at the
    // 'k'.
    if (errno || *end || value > UINT32_MAX)
        return false;
    pages = static_cast<uint32_t>(value);
    return true;
}

void readLimitFromEnvironment(const char* name, uint32_t& pages)
{
    uint32_t value = 0;
    // An unset or malformed variable leaves pages at its earlier value.
    if (parsePageCount(mvmplus::platformGetenv(name), value))
        pages = value;
}

// A whole text that is one number.
bool parseWholeNumber(const char* text, double& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtod also accepts signs, exponents and "nan", so callers check the range themselves.
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// "L,T,L,T,...[,L]": up to seven bands; the last band stored has no upper bound.
bool parseLoadBands(const char* text, GCHeapConfig& config)
{
    // Bands are collected locally, so a fault late in the text leaves config untouched.
    double factors[GCHeapConfig::kLoadBands];
    double thresholds[GCHeapConfig::kLoadBands];
    int bands = 0;
    const char* cursor = text;
    if (!cursor || !*cursor)
        return false;
    for (;;) {
        if (bands == GCHeapConfig::kLoadBands)
            return false;
        char* end = nullptr;
        double factor = std::strtod(cursor, &end);
        // Written as a negated comparison so that NaN is rejected too.
        if (end == cursor || !(factor > 1))
            return false;
        factors[bands] = factor;
        thresholds[bands] = DBL_MAX;
        ++bands;
        cursor = end;
        if (*cursor == '\0')
            break;
        if (*cursor++ != ',')
            return false;
        double threshold = std::strtod(cursor, &end);
        if (end == cursor || !(threshold >= 0))
            return false;
        thresholds[bands - 1] = threshold;
        cursor = end;
        if (*cursor == '\0')
            break;
        if (*cursor++ != ',')
            return false;
    }
    // "3,20,2" gives factors 3 and 2 with thresholds 20 and DBL_MAX; in "3,20" the 20 is replaced
    // here.
    thresholds[bands - 1] = DBL_MAX;
    for (int i = 0; i < bands; ++i) {
        config.loadFactors[i] = factors[i];
        config.loadThresholds[i] = thresholds[i];
    }
    return true;
}

// The value of a prefix option: the rest of the option text after the name and any blanks or
// '=', or the separate value text when nothing follows the name.
const char* prefixOptionValue(const char* option, size_t nameLength, const char* value)
{
    const char* rest = option + nameLength;
    while (*rest == ' ' || *rest == '\t' || *rest == '=')
        ++rest;
    // "-memlimit=4096" yields "4096"; a bare "-memlimit" yields value, which may be null and is
    // then refused by the parsers.
    return *rest ? rest : value;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

} // namespace

GCHeapConfig::GCHeapConfig()
    : loadThresholds { 10, 25, 50, 75, 150, 300, DBL_MAX }
{
    readLimitFromEnvironment("TBGC_HEAP_LIMIT", hardLimitPages);
    readLimitFromEnvironment("TBGC_HEAP_SOFT_LIMIT", softLimitPages);
}

// Returns true when the option is recognised, even if its value is bad; error tells the two apart.
bool GCHeap::parseOption(GCHeapConfig& config, const char* option, bool& error, const char* value)
{
    error = false;
    if (!option)
        return false;
    if (!std::strcmp(option, "-memstats")) {
        config.memStats = config.memStatsExtra = true;
        return true;
    }
    if (!std::strcmp(option, "-memstats-verbose")) {
        config.memStats = config.memStatsExtra = config.verbose = true;
        return true;
    }
    if (!std::strcmp(option, "-eagersweep")) {
        config.eagerSweep = true;
        return true;
    }
    if (startsWith(option, "-memlimit")) {
        uint32_t pages = 0;
        if (parsePageCount(prefixOptionValue(option, std::strlen("-memlimit"), value), pages))
            config.hardLimitPages = pages;
        else
            error = true;
        return true;
    }
    // Must be tested before "-load", which is a prefix of it and would read "Ceiling=1.5" as a
    // band list.
    if (startsWith(option, "-loadCeiling")) {
        double ceiling = 0;
        if (parseWholeNumber(prefixOptionValue(option, std::strlen("-loadCeiling"), value), ceiling) && ceiling >= 1)
            config.loadCeiling = ceiling;
        else
            error = true;
        return true;
    }
    if (startsWith(option, "-load")) {
        error = !parseLoadBands(prefixOptionValue(option, std::strlen("-load"), value), config);
        return true;
    }
    if (startsWith(option, "-gcwork")) {
        double work = 0;
        if (parseWholeNumber(prefixOptionValue(option, std::strlen("-gcwork"), value), work) && work > 0 && work <= 1)
            config.gcWork = work;
        else
            error = true;
        return true;
    }
    return false;
}

} // namespace tbgc
