/*
 * Draws device-font text on the GPU by rasterising a run into a scratch bitmap, copying its
 * coverage to a texture and drawing that as a coloured quad. drawRun works out the run's pixel box
 * and looks for an entry with the same format and text; when none can be used it evicts old
 * entries, rasterises the run and puts a new entry at the front of the list. Colour is applied at
 * draw time, so runs that differ in colour alone share a texture. The raster clip shapes what a
 * texture holds, while the draw clip limits just the quad.
 */
#include "runtime/text/DeviceTextRunCache.h"

#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace tapestry {

namespace {

// The first row of the bitmap's image (the last one in memory when it is stored upside down).
uint8_t* runCacheBitmapRow(RasterTarget& bitmap, uint8_t* base, int32_t rowBytes, int32_t row)
{
    // In an upside-down bitmap 64 rows high, image row 0 is stored row 63.
    const int32_t stored = bitmap.isBottomUp() ? bitmap.height() - 1 - row : row;
    return base + static_cast<ptrdiff_t>(stored) * rowBytes;
}

bool runCacheTextEquals(
    const CachedTextRun& entry, bool byteKeyed, const std::string& bytes, const std::u16string& utf16)
{
    // An entry fills one of its two key strings and leaves the other empty, so the kind of key is
    // settled before any text is compared.
    if (entry.keyedByBytes() != byteKeyed)
        return false;
    return byteKeyed ? entry.byteKey() == bytes : entry.utf16Key() == utf16;
}

} // namespace

DeviceTextRunCache::DeviceTextRunCache(DeviceTextRunRenderer& owner, GPURenderer& renderer)
    : m_owner(owner)
{
    link(renderer);
}

DeviceTextRunCache::~DeviceTextRunCache()
{
    // The entries point into m_formats, so they go before it, and their textures are released
    // while the cache is still linked to its renderer. The owner is told last.
    m_currentFontKey = nullptr;
    m_entries.clear();
    m_formats.clear();
    m_totalPixels = 0;
    unlink();
    m_owner.detachRunCache();
}

bool DeviceTextRunCache::keysByBytes(const uint16_t* chars, int32_t count, int32_t contentVersion)
{
    bool ascii = true;
    for (int32_t i = 0; i < count; ++i) {
        if (chars[i] >= 0x100)
            return false;
        if (chars[i] >= 0x80)
            ascii = false;
    }
    // A unit such as 0xE9 is keyed by bytes in version 5 content and as UTF-16 from version 6 on.
    return ascii || contentVersion < 6;
}

const RunFormatKey* DeviceTextRunCache::fontKey(int32_t contentVersion)
{
    // A remembered key is answered without asking the owner or looking at contentVersion, so a
    // format change has to be announced through forgetCurrentFontKey.
    if (m_currentFontKey)
        return m_currentFontKey;
    RunFormatKey wanted;
    m_owner.runFormatKey(contentVersion, wanted);
    // Equal formats share one key object, which lets drawRun compare formats by pointer. The
    // objects stay in place while the list grows and live until the cache is destroyed, so entries
    // can point to them.
    for (const std::unique_ptr<RunFormatKey>& key : m_formats) {
        if (*key == wanted) {
            m_currentFontKey = key.get();
            return m_currentFontKey;
        }
    }
    m_formats.push_back(std::make_unique<RunFormatKey>(std::move(wanted)));
    m_currentFontKey = m_formats.back().get();
    return m_currentFontKey;
}

void DeviceTextRunCache::remove(std::list<std::unique_ptr<CachedTextRun>>::iterator entry)
{
    // The pixels are taken off the total before the erase destroys the entry that knows its size.
    // Widening the first factor makes the product 64 bits wide.
    m_totalPixels -= int64_t { (*entry)->m_width } * (*entry)->m_height;
    m_entries.erase(entry);
}

void DeviceTextRunCache::drawEntry(
    const CachedTextRun& entry, int32_t x, int32_t y, uint32_t argb, const SRECT& drawClip)
{
    GPURenderer* gpu = renderer();
    if (!gpu || !entry.m_texture)
        return;
    // The origin leads back from the run's position to the texture's corner: a run at x 30 with an
    // origin of -5 has its texture at 35.
    const int32_t left = x - entry.m_originX;
    const int32_t top = y - entry.m_originY;
    SRECT visible { left, left + entry.m_width, top, top + entry.m_height };
    visible = { std::max(visible.xmin, drawClip.xmin), std::min(visible.xmax, drawClip.xmax),
        std::max(visible.ymin, drawClip.ymin), std::min(visible.ymax, drawClip.ymax) };
    if (visible.xmin >= visible.xmax || visible.ymin >= visible.ymax)
        return;
    // The quad is the visible part, while left and top still say where the whole texture lies, so
    // clipping does not shift the text.
    gpu->drawTextRun(*entry.m_texture, visible, left, top, argb);
}

void DeviceTextRunCache::drawRun(const Run& run)
{
    GPURenderer* gpu = renderer();
    if (!gpu || !run.scratch || run.count <= 0 || !run.chars)
        return;
    RasterTarget& scratch = *run.scratch;
    // Reading the guarded values checks them (a corrupted pair stops the process).
    const uint32_t format = scratch.pixelFormat();
    const int32_t rowBytes = scratch.rowBytes();
    // The clearing and reading below count four bytes per pixel, so other formats are turned away
    // here.
    if (format != 1 && format != 2)
        return;
    const int32_t scratchWidth = scratch.width();
    const int32_t scratchHeight = scratch.height();
    if (scratchWidth <= 0 || scratchHeight <= 0)
        return;

    // The run's box: its width and an overhang of a quarter of its height to the right, its ascent
    // above the baseline and its descent and 8 pixels below.
    int32_t width = 0, ascent = 0, descent = 0, leading = 0;
    m_owner.measureRun(run.chars, run.count, run.contentVersion, width, ascent, descent, leading);
    // Unlike a plain cast, floor also takes negative positions down: -0.5 becomes -1.
    const auto x = static_cast<int32_t>(std::floor(run.x));
    const auto y = static_cast<int32_t>(std::floor(run.y));
    // A width of 40, an ascent of 12 and a descent of 4 give a box of 44 by 24 pixels.
    const int32_t runWidth = width + (ascent + descent) / 4;
    const int32_t runHeight = ascent + descent + 8;
    const SRECT whole { x, x + runWidth, y - ascent, y + descent + 8 };
    const SRECT& clip = run.rasterClip;
    SRECT box { std::max(whole.xmin, clip.xmin), std::min(whole.xmax, clip.xmax), std::max(whole.ymin, clip.ymin),
        std::min(whole.ymax, clip.ymax) };
    // A run cut by the raster's clip holds only what was inside it: like a run larger than the
    // bitmap, it is used again only where it is cut the same way.
    bool partial = box.xmin != whole.xmin || box.xmax != whole.xmax || box.ymin != whole.ymin || box.ymax != whole.ymax;
    // A run too large for the bitmap keeps what fits, counted from its first visible pixel: 200
    // pixels wide at x -20, with a bitmap 100 wide, it keeps at most columns 0 to 99. In the other
    // case the box is no larger than the run, so after this step it fits the bitmap either way.
    if (scratchHeight < runHeight || scratchWidth < runWidth) {
        partial = true;
        box.xmin = std::max(box.xmin, 0);
        box.ymin = std::max(box.ymin, 0);
        box.xmax = std::min(box.xmax, box.xmin + scratchWidth);
        box.ymax = std::min(box.ymax, box.ymin + scratchHeight);
    }
    if (box.xmin >= box.xmax || box.ymin >= box.ymax)
        return;
    const int32_t boxWidth = box.xmax - box.xmin;
    const int32_t boxHeight = box.ymax - box.ymin;
    // For a whole run these are 0 and the ascent; a run cut by 5 pixels on the left has an originX
    // of -5.
    const int32_t originX = x - box.xmin;
    const int32_t originY = y - box.ymin;

    // The text's key.
    const bool byteKeyed = keysByBytes(run.chars, run.count, run.contentVersion);
    std::string bytes;
    std::u16string utf16;
    if (byteKeyed)
        bytes.assign(run.chars, run.chars + run.count);
    else
        utf16.assign(run.chars, run.chars + run.count);

    // The quad's colour is the run's through the renderer's transform; the run is rasterised without it.
    const ColorTransform saved = m_owner.runColorTransform();
    const uint32_t argb = saved.applyToPixel(run.color);
    const RunFormatKey* key = fontKey(run.contentVersion);

    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        CachedTextRun& entry = **it;
        if (entry.m_format != key || !runCacheTextEquals(entry, byteKeyed, bytes, utf16))
            continue;
        // The cut is compared relative to the run's start, so a partial run that moved together
        // with its clip still matches.
        const bool sameCut = partial && entry.m_partialX == originX && entry.m_partialY == originY
            && entry.m_width == boxWidth && entry.m_height == boxHeight;
        // A whole entry also serves a run that is cut now, because the draw clip trims the quad.
        if ((!entry.m_partial || sameCut) && entry.m_texture && entry.m_texture->isValid()) {
            drawEntry(entry, x, y, argb, run.drawClip);
            // Splicing moves the entry to the front without copying it, which keeps the list in
            // order of last use for the eviction below.
            m_entries.splice(m_entries.begin(), m_entries, it);
            return;
        }
        // The text and format match but the texture cannot be used, so a new entry will replace
        // this one. That leaves at most one entry for a key, and the search has to stop here
        // because the erase invalidates the iterator.
        remove(it);
        break;
    }

    // Room for the new run: the least recently drawn go first.
    const int64_t area = int64_t { boxWidth } * boxHeight;
    // The area is never above the budget, since the box fits the bitmap, so there is room at the
    // latest when the list is empty. A bitmap of 512 by 256 allows 131072 pixels; for a run of 44
    // by 24 (1056 pixels), entries go until at most 130016 are held.
    const int64_t budget = int64_t { scratchWidth } * scratchHeight;
    while (!m_entries.empty() && m_totalPixels + area > budget)
        remove(std::prev(m_entries.end()));

    // The run drawn with its box at the bitmap's top left; the second byte of each pixel (green,
    // which white text covers as much as any channel) is the coverage.
    if (!scratch.lockPixels(SRECT { 0, scratchWidth, 0, scratchHeight }, 1))
        return;
    uint8_t* base = scratch.baseAddress();
    if (!base) {
        scratch.unlockPixels();
        return;
    }
    // The run is drawn over what is there, so the remains of an earlier run would end up in the
    // coverage. Clearing the rows of the box is enough, as no others are read.
    for (int32_t row = 0; row < boxHeight; ++row)
        std::memset(runCacheBitmapRow(scratch, base, rowBytes, row), 0, static_cast<size_t>(scratchWidth) * 4);
    m_owner.setRunColorTransform(ColorTransform::identity());
    // Subtracting the box's corner moves the run to the bitmap's top left and keeps the fraction
    // of a pixel that the floor dropped.
    m_owner.rasterizeRun(scratch, run.x - box.xmin, run.y - box.ymin, run.chars, run.count, run.contentVersion);
    // The transform was copied before it was replaced, so the owner gets its own back for later
    // drawing.
    m_owner.setRunColorTransform(saved);
    std::vector<uint8_t> coverage(static_cast<size_t>(area));
    for (int32_t row = 0; row < boxHeight; ++row) {
        const uint8_t* pixels = runCacheBitmapRow(scratch, base, rowBytes, row);
        // The coverage rows are packed boxWidth bytes apart, while the bitmap's rows are rowBytes
        // apart.
        uint8_t* out = &coverage[static_cast<size_t>(row) * static_cast<size_t>(boxWidth)];
        for (int32_t column = 0; column < boxWidth; ++column)
            out[column] = pixels[column * 4 + 1];
    }
    scratch.unlockPixels();
    ++m_rasterized;

    auto entry = std::make_unique<CachedTextRun>();
    entry->m_texture = gpu->createTextRunTexture(boxWidth, boxHeight, coverage.data());
    // Without a texture the run is neither drawn nor kept, so its next draw rasterises it again.
    if (!entry->m_texture)
        return;
    entry->m_format = key;
    entry->m_byteKeyed = byteKeyed;
    entry->m_bytes = std::move(bytes);
    entry->m_utf16 = std::move(utf16);
    entry->m_partial = partial;
    entry->m_partialX = partial ? originX : 0;
    entry->m_partialY = partial ? originY : 0;
    entry->m_originX = originX;
    entry->m_originY = originY;
    entry->m_width = boxWidth;
    entry->m_height = boxHeight;
    m_entries.push_front(std::move(entry));
    m_totalPixels += area;
    drawEntry(*m_entries.front(), x, y, argb, run.drawClip);
}

void DeviceTextGpuTarget::fillRect(const SRECT& rect, const SRECT& clip, uint32_t argb) const
{
    if (!renderer || rect.isEmpty() || clip.isEmpty())
        return;
    const SRECT r { std::max(rect.xmin, clip.xmin), std::min(rect.xmax, clip.xmax), std::max(rect.ymin, clip.ymin),
        std::min(rect.ymax, clip.ymax) };
    if (r.xmin >= r.xmax || r.ymin >= r.ymax)
        return;
    // Pixels scaled to the renderer's device units.
    RenderContext context;
    const int32_t scale = renderer->deviceScale();
    // The matrix takes fixed-point factors with 16 fraction bits, so a scale of 2 is passed as
    // 131072. The rectangle itself stays in pixels.
    context.matrix.setScaleFixed(scale << 16, scale << 16);
    if (renderer->setFillProgram(PaintColor { argb }, context))
        renderer->drawRect(float(r.xmin), float(r.ymin), float(r.xmax), float(r.ymax));
}

} // namespace tapestry
