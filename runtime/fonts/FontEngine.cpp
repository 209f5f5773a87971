#include "runtime/fonts/FontEngine.h"

#include <atomic>

namespace tapestry {

namespace {

std::atomic<FontEngine*> g_engine { nullptr };

} // namespace

FontEngine* fontEngine() { return g_engine.load(std::memory_order_acquire); }

void setFontEngine(FontEngine* engine) { g_engine.store(engine, std::memory_order_release); }

std::recursive_mutex& fontEngineLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace tapestry
