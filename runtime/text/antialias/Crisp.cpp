/*
 * Manages one shared glyph context: an engine, the built-in anti-aliasing tables, and caches of
 * distance fields and glyph images. get creates the context on first use, existing only looks it
 * up, and release destroys it. Once a frame, frameTick records the time and evicts old cache
 * entries. Code that needs both locks takes the spin lock first and the recursive mutex after it;
 * the opposite order could deadlock.
 */
#include "runtime/text/antialias/Crisp.h"

#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/foundation/platform/PlatformGlobals.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/CrispCache.h"
#include "runtime/text/distancefield/CrispContext.h"

#include <atomic>
#include <memory>
#include <optional>

namespace tapestry {

namespace {

// The context of a process that runs no runtime globals (tools, and tests of the text code alone).
std::atomic<Crisp*> g_withoutGlobals { nullptr };

// The cell that holds the context: the runtime globals' while they are started.
std::atomic<Crisp*>& contextCell(PlatformGlobals* globals) { return globals ? globals->glyphCache : g_withoutGlobals; }

// Creation and teardown are serialised by the globals' first critical section while the globals are
// started, else by the context's own lock.
class CreationGuard {
public:
    explicit CreationGuard(PlatformGlobals* globals)
    {
        if (globals)
            m_globals.emplace(&globals->updateListsLock);
        else
            m_own.emplace(Crisp::lock());
    }

private:
    // The constructor fills exactly one of these two, and the lock is held until the guard is
    // destroyed.
    std::optional<CriticalSectionGuard> m_globals;
    std::optional<std::lock_guard<std::recursive_mutex>> m_own;
};

} // namespace

// The mutex has to be recursive: without globals, release locks it through its CreationGuard and
// then again for the engine work on the same thread.
std::recursive_mutex& Crisp::lock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

tbgc::SpinLock& Crisp::spinLock()
{
    static tbgc::SpinLock spin;
    return spin;
}

Crisp::Crisp()
    : m_engine(CrispContext::create(nullptr))
{
    m_builtin.loadBuiltin();
}

Crisp::~Crisp()
{
    // Both caches were created with the engine, so they are destroyed before it.
    CrispCache::destroy(m_distanceFieldCache);
    CrispCache::destroy(m_glyphImageCache);
    CrispContext::destroy(m_engine);
}

namespace {

// The two caches differ in byte limit, kind and key length, and share the entry limit and hash
// size. The previous cache is destroyed first, so a pointer to it must not be kept across this
// call.
CrispCache* replaceCache(CrispCache*& slot, CrispContext* engine, uint32_t maxBytes, uint32_t kind, uint32_t keyWords)
{
    CrispCache::destroy(slot);
    CrispCacheSettings settings;
    settings.maxBytes = maxBytes;
    settings.maxEntries = Crisp::kCacheMaxEntries;
    settings.kind = kind;
    settings.hashBits = Crisp::kCacheHashBits;
    settings.keyWords = keyWords;
    slot = CrispCache::create(engine, settings);
    return slot;
}

} // namespace

CrispCache* Crisp::createDistanceFieldCache()
{
    return replaceCache(
        m_distanceFieldCache, m_engine, kDistanceFieldCacheLimit, CrispCache::kOwnedRecords, kDistanceFieldKeyWords);
}

CrispCache* Crisp::createGlyphImageCache()
{
    return replaceCache(
        m_glyphImageCache, m_engine, kGlyphImageCacheLimit, CrispCache::kCountedImages, kGlyphImageKeyWords);
}

Crisp& Crisp::get()
{
    PlatformGlobals* globals = platformGlobals();
    std::atomic<Crisp*>& cell = contextCell(globals);
    // The usual path takes no lock. This acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the finished object.
    if (Crisp* c = cell.load(std::memory_order_acquire))
        return *c;
    CreationGuard guard(globals);
    // Another thread may have created the context while this one waited, hence the second look.
    // The lock already gives the ordering, so a relaxed load is enough.
    Crisp* c = cell.load(std::memory_order_relaxed);
    if (!c) {
        c = new Crisp();
        cell.store(c, std::memory_order_release);
    }
    return *c;
}

Crisp* Crisp::existing() { return contextCell(platformGlobals()).load(std::memory_order_acquire); }

void Crisp::release()
{
    PlatformGlobals* globals = platformGlobals();
    // A raster worker may be making an image: the spin lock comes first; a glyph's engine work holds
    // the context's own lock.
    std::lock_guard<tbgc::SpinLock> spin(spinLock());
    CreationGuard guard(globals);
    std::lock_guard<std::recursive_mutex> engine(lock());
    // The exchange empties the cell before the destructor runs, so existing then answers null and
    // a later get builds a new context. References obtained earlier from get are dangling
    // afterwards. With no context, this deletes null, which does nothing.
    delete contextCell(globals).exchange(nullptr);
}

void Crisp::frameTick(uint32_t nowMs)
{
    // A tick does not create the context; without one there is nothing to purge.
    Crisp* c = existing();
    if (!c)
        return;
    c->m_now = nowMs;
    c->purgeUnusedGlyphs(purgeCutoff(nowMs));
}

void Crisp::purgeUnusedGlyphs(uint32_t before)
{
    std::lock_guard<tbgc::SpinLock> spin(spinLock());
    std::lock_guard<std::recursive_mutex> guard(lock());
    m_lastPurgeCutoff = before;
    // A cut-off of 0 (the first 30 seconds) purges nothing, also not what was stamped 0.
    if (!before)
        return;
    CrispCache::evictOlderThan(m_distanceFieldCache, before);
    CrispCache::evictOlderThan(m_glyphImageCache, before);
}

void Crisp::lookupBuiltin(float pixelSize, const std::string& name, int32_t style, int32_t colorType,
    const CSMEntry*& lower, const CSMEntry*& upper) const
{
    // Cleared here because bracket, which also clears them, does not run when no table is found.
    lower = upper = nullptr;
    if (const FontCSMTable* t = m_builtin.find(name, style))
        t->bracket(pixelSize, colorType, lower, upper);
}

int32_t getEffectiveAntiAliasType(
    const TextRenderSettings& settings, const MovieTextRenderer* movie, int32_t movieVersion)
{
    // The movie's override wins over the text's own setting, and the version decides only when
    // both are unset: version 8 gives 1, version 7 gives 0.
    if (movie && movie->antiAliasOverride != MovieTextRenderer::kNoOverride)
        return movie->antiAliasOverride;
    if (settings.antiAliasType != TextRenderSettings::kAntiAliasUnset)
        return settings.antiAliasType;
    return movieVersion > 7 ? 1 : 0;
}

int32_t getEffectiveGridFitType(const TextRenderSettings& settings, int32_t defaultGridFitType)
{
    if (settings.gridFitType != TextRenderSettings::kGridFitUnset)
        return settings.gridFitType;
    // With neither the text nor the default set, the result is 1, pixel fitting.
    return defaultGridFitType == Crisp::kDefaultGridFitUnset ? 1 : defaultGridFitType;
}

bool usesAdvancedAntiAliasing(int32_t effectiveType, bool forced, int32_t supersampling)
{
    bool advanced = effectiveType == 1 || forced;
    // Supersampling of 0 or less sets no limit. At 4 the advanced mode stays, while at 5 it is off
    // even when forced.
    return supersampling > 0 ? advanced && supersampling < 5 : advanced;
}

} // namespace tapestry
