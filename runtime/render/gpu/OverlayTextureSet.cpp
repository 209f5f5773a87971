/*
 * Passes frames from a producer to the display through two slots, each with a CPU buffer and a GL
 * texture. The producer sets a size, gets an address from lockBackSlot, writes pixels there and
 * calls swap; draw then uploads the current slot if its flags ask for it and draws the pairs. The
 * mutex is held only inside each call, so pixels are written after lockBackSlot has released it.
 * GL is called only by draw and the destructor, which need the context current; the other methods
 * just set flags.
 */
#include "runtime/render/gpu/OverlayTextureSet.h"

#include "runtime/render/gpu/GLBlitProgram.h"

#include <algorithm>
#include <new>

namespace tapestry {

OverlayTextureSet::~OverlayTextureSet()
{
    for (Slot& slot : m_slots) {
        if (slot.texture)
            gl().DeleteTextures(1, &slot.texture);
    }
}

void OverlayTextureSet::setWantedSize(int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_wantedWidth = std::max(width, 0);
    m_wantedHeight = std::max(height, 0);
}

bool OverlayTextureSet::lockBackSlot(const SRECT& rect, uint8_t*& data, int32_t& rowBytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Slot& slot = m_slots[1 - m_current];
    const size_t wanted = size_t(m_wantedWidth) * 4 * size_t(m_wantedHeight);
    // The buffer only grows: 64 by 32 takes 8192 bytes, and a later 32 by 32 reuses them. At least
    // one byte is allocated, so an empty size still yields an address.
    if (!slot.buffer || slot.capacity < wanted) {
        slot.buffer.reset(new (std::nothrow) uint8_t[std::max<size_t>(wanted, 1)]());
        // On failure the old buffer is gone as well; capacity 0 records that, and draw skips a
        // slot without a buffer.
        slot.capacity = slot.buffer ? wanted : 0;
        if (!slot.buffer)
            return false;
    }
    if (slot.width != m_wantedWidth || slot.height != m_wantedHeight) {
        slot.width = m_wantedWidth;
        slot.height = m_wantedHeight;
        slot.rowBytes = slot.width * 4;
        slot.recreate = true;
    }
    // Only the corner is clamped. The far edges are not looked at, so the producer must keep its
    // writes inside the slot. In a slot 64 wide, corner (10, 2) is at byte 2 * 256 + 40 = 552.
    const int32_t x = std::clamp(rect.xmin, 0, slot.width);
    const int32_t y = std::clamp(rect.ymin, 0, slot.height);
    data = slot.buffer.get() + static_cast<ptrdiff_t>(y) * slot.rowBytes + static_cast<ptrdiff_t>(x) * 4;
    rowBytes = slot.rowBytes;
    return true;
}

void OverlayTextureSet::swap(int32_t count, const SRECT* sources, const SRECT* destinations)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_count = std::clamp(count, 0, kMaxPairs);
    // Nothing is copied between slots: the new back slot still holds the pixels shown until now.
    m_current = 1 - m_current;
    m_slots[m_current].changed = true;
    for (int32_t i = 0; i < m_count; ++i) {
        m_sources[i] = sources[i];
        m_destinations[i] = destinations[i];
    }
}

void OverlayTextureSet::clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (Slot& slot : m_slots) {
        // The texture name is kept, since no GL call is made here; draw deletes it when it sees
        // this flag.
        slot.recreate = true;
        slot.changed = true;
        slot.width = slot.height = slot.rowBytes = 0;
        slot.buffer.reset();
        slot.capacity = 0;
    }
    m_count = 0;
    m_current = 0;
}

void OverlayTextureSet::draw(float originX, float originY, GLBlitProgram& programs, const float projection[4])
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_count == 0)
        return;
    Slot& slot = m_slots[m_current];
    // Also keeps the divisions by the slot's size below from dividing by zero.
    if (!slot.buffer || slot.width <= 0 || slot.height <= 0)
        return;
    gl().ActiveTexture(GL_TEXTURE0);
    if (slot.recreate) {
        if (slot.texture)
            gl().DeleteTextures(1, &slot.texture);
        slot.texture = 0;
        gl().GenTextures(1, &slot.texture);
        gl().BindTexture(GL_TEXTURE_2D, slot.texture);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl().TexImage2D(
            GL_TEXTURE_2D, 0, GL_RGBA, slot.width, slot.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, slot.buffer.get());
        // The upload above already carried the pixels, so both flags are cleared and the next draw
        // only binds.
        slot.recreate = false;
        slot.changed = false;
    } else {
        gl().BindTexture(GL_TEXTURE_2D, slot.texture);
        if (slot.changed) {
            gl().TexImage2D(
                GL_TEXTURE_2D, 0, GL_RGBA, slot.width, slot.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, slot.buffer.get());
            slot.changed = false;
        }
    }
    const float w = float(slot.width), h = float(slot.height);
    for (int32_t i = 0; i < m_count; ++i) {
        const SRECT& d = m_destinations[i];
        const SRECT& s = m_sources[i];
        const float x0 = float(d.xmin) + originX, x1 = float(d.xmax) + originX;
        const float y0 = float(d.ymin) + originY, y1 = float(d.ymax) + originY;
        // Source edges are pixels: xmin 16 in a slot 64 wide gives 0.25.
        const float u0 = float(s.xmin) / w, u1 = float(s.xmax) / w, v0 = float(s.ymin) / h, v1 = float(s.ymax) / h;
        const BlitVertex quad[4] = { { x0, y0, u0, v0 }, { x1, y0, u1, v0 }, { x0, y1, u0, v1 }, { x1, y1, u1, v1 } };
        programs.drawQuad(projection, quad, nullptr, 0.0f, true, 1);
    }
    gl().BindTexture(GL_TEXTURE_2D, 0);
}

} // namespace tapestry
