#include "platform/ios/PlatformTextHelper.h"

#include "platform/host/fonts/FontconfigFontService.h"
#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/system/SystemFonts.h"
#include "runtime/fonts/textlayout/CompositionLock.h"
#include "runtime/fonts/textlayout/FallbackLists.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/HeapStatus.h"

#include <mutex>

namespace tapestry {

// Purges the cached faces' tables when the heap asks its listeners to free memory (the request sent
// before it grows past a limit or gives up on an allocation); a change of the heap's status alone
// purges nothing.
class PlatformTextHelper::MemoryListener final : public tbgc::OOMListener {
public:
    explicit MemoryListener(fonts::SystemFontManager* fonts)
        : m_fonts(fonts)
    {
    }
    // Never while a line is being composed (the request may come from an allocation inside the
    // composition, on the thread that holds the lock): its faces' tables are in use.
    void statusChanged(tbgc::HeapStatus, tbgc::HeapStatus to) override
    {
        if (to != tbgc::HeapStatus::FreeMemoryRequest || !m_fonts)
            return;
        fonts::CompositionLock::Token token;
        fonts::CompositionLock::instance().tryAcquire(token);
        if (token.holds())
            m_fonts->purgeTables();
    }

private:
    fonts::SystemFontManager* m_fonts;
};

PlatformTextHelper::PlatformTextHelper()
{
    int32_t error = 0;
    // The installed faces through fontconfig.
    static host::FontconfigFontService installed;
    m_systemFonts = fonts::SystemFontManager::create(fonts::heapFontAllocator(), error, &installed);
    if (!m_systemFonts) {
        m_status = error ? error : 1;
        return;
    }
    m_fallbackOwner = new fonts::SystemFallbackOwner(*m_systemFonts);
    m_fallback = fonts::FontFallbackTable::create(fonts::heapFontAllocator(), error, m_fallbackOwner);
    if (m_fallback && !fonts::fillFallbackTable(*m_fallback, error))
        m_status = error ? error : 1;
    if (tbgc::GCHeap* heap = tbgc::GCHeap::instance()) {
        m_listener = new MemoryListener(m_systemFonts);
        heap->addOOMListener(m_listener);
    }
}

PlatformTextHelper::~PlatformTextHelper()
{
    if (m_listener) {
        if (tbgc::GCHeap* heap = tbgc::GCHeap::instance())
            heap->removeOOMListener(m_listener);
        delete m_listener;
    }
    fonts::FontFace::close(m_defaultFace);
    if (m_defaultSource)
        m_defaultSource->release();
    if (m_fallback)
        fonts::FontFallbackTable::destroy(m_fallback);
    delete m_fallbackOwner;
    if (m_systemFonts)
        m_systemFonts->destroy();
}

fonts::FontFace* PlatformTextHelper::defaultFace()
{
    std::lock_guard<std::mutex> guard(m_defaultLock);
    if (!m_defaultFace) {
        int32_t error = 0;
        if (!m_defaultSource)
            m_defaultSource = fonts::createBuiltinFontSource(fonts::heapFontAllocator(), error);
        if (m_defaultSource)
            m_defaultFace = fonts::FontFace::open(fonts::heapFontAllocator(), error, m_defaultSource, 0);
    }
    return m_defaultFace;
}

namespace {

std::mutex g_lock;
PlatformTextHelper* g_helper = nullptr;

} // namespace

PlatformTextHelper* getPlatformTextHelper()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_helper)
        g_helper = new PlatformTextHelper();
    return g_helper;
}

void releasePlatformTextHelper()
{
    std::lock_guard<std::mutex> guard(g_lock);
    delete g_helper;
    g_helper = nullptr;
}

void rotateOffset(double x, double y, int32_t rotation, double dx, double dy, double& outX, double& outY)
{
    switch (rotation) {
    case 1:
        outX = x - dy;
        outY = y + dx;
        break;
    case 2:
        outX = x - dx;
        outY = y - dy;
        break;
    case 3:
        outX = x + dy;
        outY = y - dx;
        break;
    default:
        outX = x + dx;
        outY = y + dy;
        break;
    }
}

} // namespace tapestry
