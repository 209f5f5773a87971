#include "runtime/text/antialias/Crisp.h"

#include "runtime/text/TextRenderSettings.h"

#include <atomic>
#include <memory>

namespace tapestry {

namespace {

std::atomic<Crisp*> g_crisp { nullptr };

} // namespace

std::recursive_mutex& Crisp::lock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

Crisp::Crisp() { m_builtin.loadBuiltin(); }

Crisp& Crisp::get()
{
    if (Crisp* c = g_crisp.load(std::memory_order_acquire))
        return *c;
    std::lock_guard<std::recursive_mutex> guard(lock());
    Crisp* c = g_crisp.load(std::memory_order_relaxed);
    if (!c) {
        c = new Crisp();
        g_crisp.store(c, std::memory_order_release);
    }
    return *c;
}

Crisp* Crisp::existing() { return g_crisp.load(std::memory_order_acquire); }

void Crisp::release()
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    delete g_crisp.exchange(nullptr);
}

void Crisp::frameTick(uint32_t nowMs)
{
    Crisp* c = existing();
    if (!c)
        return;
    c->m_now = nowMs;
    c->purgeUnusedGlyphs(purgeCutoff(nowMs));
}

void Crisp::purgeUnusedGlyphs(uint32_t before)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    // The glyph caches come with the distance-field renderer; the cut-off is kept for them.
    m_lastPurgeCutoff = before;
}

void Crisp::lookupBuiltin(float pixelSize, const std::string& name, int32_t style, int32_t colorType,
    const CSMEntry*& lower, const CSMEntry*& upper) const
{
    lower = upper = nullptr;
    if (const FontCSMTable* t = m_builtin.find(name, style))
        t->bracket(pixelSize, colorType, lower, upper);
}

int32_t getEffectiveAntiAliasType(
    const TextRenderSettings& settings, const MovieTextRenderer* movie, int32_t movieVersion)
{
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
    return defaultGridFitType == Crisp::kDefaultGridFitUnset ? 1 : defaultGridFitType;
}

bool usesAdvancedAntiAliasing(int32_t effectiveType, bool forced, int32_t supersampling)
{
    bool advanced = effectiveType == 1 || forced;
    return supersampling > 0 ? advanced && supersampling < 5 : advanced;
}

} // namespace tapestry
