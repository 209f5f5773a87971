/*
 * Holds the process-wide engine pointer, in which null stands for the built-in sfnt engine, and
 * the one lock, recursive so that its holder may take it again.
 */
#include "runtime/fonts/FontEngine.h"

#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/fonts/sfnt/FontError.h"

#include <atomic>

namespace tapestry {

namespace {

// The release store pairs with the acquire load, so a thread that sees a new engine sees it fully
// built.
std::atomic<FontEngine*> g_engine { nullptr };

} // namespace

EngineFont* FontEngine::fontOfFace(int32_t& error, fonts::FontFace*)
{
    fonts::setFontError(error, 14, fonts::kModuleRenderer, fonts::kErrorInvalidArgument);
    return nullptr;
}

fonts::FontFace* FontEngine::faceOfFont(EngineFont*) { return nullptr; }

FontEngine* fontEngine()
{
    FontEngine* engine = g_engine.load(std::memory_order_acquire);
    return engine ? engine : &sfntFontEngine();
}

void setFontEngine(FontEngine* engine) { g_engine.store(engine, std::memory_order_release); }

std::recursive_mutex& fontEngineLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace tapestry
