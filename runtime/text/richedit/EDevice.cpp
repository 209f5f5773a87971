/*
 * Manages the run cache that a text device keeps for one GPU renderer, and converts field cells to
 * plain code units. Device and cache point at each other, so deleting the cache calls back into
 * detachRunCache().
 */
#include "runtime/text/richedit/EDevice.h"

#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/text/richedit/RichEdit.h"

namespace tapestry {

EDevice::~EDevice() { delete m_runCache; }

DeviceTextRunCache* EDevice::runCacheFor(GPURenderer& renderer)
{
    if (m_runCache && m_runCache->renderer() != &renderer)
        delete m_runCache;
    if (!m_runCache)
        m_runCache = new DeviceTextRunCache(*this, renderer);
    return m_runCache;
}

EDevice* EDevice::detachRunCache()
{
    m_runCache = nullptr;
    return this;
}

const ColorTransform& EDevice::runColorTransform() const
{
    static const ColorTransform identity = ColorTransform::identity();
    return identity;
}

void EDevice::resetRunCacheFont()
{
    if (m_runCache)
        m_runCache->forgetCurrentFontKey();
}

uint16_t* EDevice::charsToUtf16(const EChar* cells, int32_t count)
{
    // Computed in 64 bits so that adding the terminator cannot overflow. A negative count gives an
    // empty string.
    const int64_t units = int64_t { count < 0 ? 0 : count } + 1;
    if (units > INT32_MAX)
        tbgc::abortTooLarge();
    auto* text = static_cast<uint16_t*>(tbgc::sysAlloc(static_cast<size_t>(units) * sizeof(uint16_t)));
    for (int64_t i = 0; i + 1 < units; ++i)
        text[i] = cells[i].ch;
    text[units - 1] = 0;
    return text;
}

bool EDevice::charsAreAscii(const EChar* cells, int32_t count)
{
    if (!cells)
        return true;
    for (int32_t i = 0; i < count; ++i) {
        if (cells[i].ch >= 0x80)
            return false;
    }
    return true;
}

} // namespace tapestry
