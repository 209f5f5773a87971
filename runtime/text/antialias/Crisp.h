#pragma once

#include "runtime/text/antialias/CSMTables.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tbgc {
class SpinLock;
}

namespace tapestry {

class CrispCache;
class CrispContext;
struct TextRenderSettings;

// The process-wide context of advanced anti-aliasing, shared by every player: the distance-field
// engine, the caches of distance-field records and of glyph images, the built-in anti-aliasing
// tables, the display mode and default grid fitting, and the clock stamp of the glyph caches. Made
// by the first text that needs it; frame ticks before that make none.
//
// Locks: lock() guards creation, purge, teardown and the engine work of a glyph; the glyph image
// cache is used only under spinLock(), because raster workers make images while painting. Taken
// together, spinLock() comes first.
class Crisp {
public:
    static constexpr uint32_t kPurgeAgeMs = 30000;
    static constexpr int32_t kDefaultGridFitUnset = 999;
    static constexpr uint32_t kDistanceFieldCacheLimit = 0x300000;
    static constexpr uint32_t kGlyphImageCacheLimit = 10480000;
    static constexpr uint32_t kCacheMaxEntries = 0xd00000;
    static constexpr uint8_t kCacheHashBits = 13;
    // Key lengths in words: {font hash, glyph code, resolution}, and the image key of a glyph item.
    static constexpr uint32_t kDistanceFieldKeyWords = 3;
    static constexpr uint32_t kGlyphImageKeyWords = 11;

    ~Crisp();
    Crisp(const Crisp&) = delete;
    Crisp& operator=(const Crisp&) = delete;

    // The context, made on first use.
    static Crisp& get();
    // The context when it exists (never makes it).
    static Crisp* existing();
    // Destroys the context (the runtime's teardown).
    static void release();
    // Once a frame: stamps the clock and purges what was not used since now - 30 s (0 below that).
    static void frameTick(uint32_t nowMs);
    // The purge cut-off for a clock value.
    static uint32_t purgeCutoff(uint32_t nowMs) { return nowMs < kPurgeAgeMs ? 0 : nowMs - kPurgeAgeMs; }

    const CSMTableList& builtinTables() const { return m_builtin; }
    // lookupCSM on the built-in table of (name, style), if any.
    void lookupBuiltin(float pixelSize, const std::string& name, int32_t style, int32_t colorType,
        const CSMEntry*& lower, const CSMEntry*& upper) const;
    uint32_t now() const { return m_now; }
    uint32_t lastPurgeCutoff() const { return m_lastPurgeCutoff; }
    // Always 0 ("crt"): the setters store 0 whatever they are given.
    int32_t displayMode() const { return m_displayMode; }
    void setDisplayMode() { m_displayMode = 0; }
    int32_t defaultGridFitType() const { return m_defaultGridFitType; }
    void setDefaultGridFitType(int32_t type) { m_defaultGridFitType = type; }
    // The lock of creation, purge, teardown and distance-field drawing.
    static std::recursive_mutex& lock();
    // The lock of the glyph image cache.
    static tbgc::SpinLock& spinLock();

    CrispContext* engine() const { return m_engine; }
    // Null until made (and when they could not be made).
    CrispCache* distanceFieldCache() const { return m_distanceFieldCache; }
    CrispCache* glyphImageCache() const { return m_glyphImageCache; }
    // Replace the cache of that kind with a new empty one; null when it cannot be made.
    CrispCache* createDistanceFieldCache();
    CrispCache* createGlyphImageCache();
    // Off: fonts' own alignment zones are used, never a measured alignment.
    bool alignmentAnalysis() const { return false; }
    // Removes the entries of both caches last used at or before the cut-off (not the images a
    // glyph item still holds, nor what lies behind them in recency order).
    void purgeUnusedGlyphs(uint32_t before);

private:
    Crisp();

    CrispContext* m_engine = nullptr;
    CrispCache* m_distanceFieldCache = nullptr;
    CrispCache* m_glyphImageCache = nullptr;
    CSMTableList m_builtin;
    // Written by the main thread once a frame, read wherever glyphs are drawn.
    std::atomic<uint32_t> m_now { 0 };
    uint32_t m_lastPurgeCutoff = 0;
    int32_t m_displayMode = 0;
    int32_t m_defaultGridFitType = kDefaultGridFitUnset;
};

// The anti-aliasing type a text object is drawn with (0 normal, 1 advanced): a movie override
// other than "default", else the object's own type, else advanced from movie version 8.
int32_t getEffectiveAntiAliasType(
    const TextRenderSettings& settings, const MovieTextRenderer* movie, int32_t movieVersion);
// The object's grid fitting, the context's default (999 counting as pixel) when unset.
int32_t getEffectiveGridFitType(const TextRenderSettings& settings, int32_t defaultGridFitType);
// Whether the object's text goes through the distance-field engine: advanced (or forced by the
// object's flag), and not with supersampling of 5 or more (0: not in a display list).
bool usesAdvancedAntiAliasing(int32_t effectiveType, bool forced, int32_t supersampling);

} // namespace tapestry
