#include "runtime/movie/EngineFontHold.h"

#include "runtime/fonts/FontEngine.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <mutex>

namespace tapestry {

void EngineFontHold::release()
{
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void EngineFontHold::adopt(FontEngine* engine, EngineFontFile* file, EngineFont* font, uint8_t* bytes)
{
    m_engine = engine;
    m_file = file;
    m_font = font;
    m_bytes = bytes;
}

EngineFontHold::~EngineFontHold()
{
    if (m_engine) {
        std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
        if (m_font)
            m_engine->releaseFont(m_font);
        if (m_file)
            m_engine->releaseFontFile(m_file);
    }
    tbgc::sysFreeIfSet(m_bytes);
}

} // namespace tapestry
