/*
 * Hands distance-field glyph images to the GPU glyph atlas as quads, through one shared wrapper
 * per image. Queuing gives an item its image, finds or creates the wrapper in a process-wide map,
 * and lets the atlas retain it. The wrapper goes with its last release, or at once if nothing
 * retained it, and takes its map entry along.
 */
#include "runtime/display/CrispAtlasGlyph.h"

#include "runtime/display/CrispGlyphImages.h"
#include "runtime/display/CrispGlyphNode.h"
#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/distancefield/CrispRecords.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tapestry {

namespace {

std::unordered_map<CrispImage*, CrispAtlasGlyph*>& registry()
{
    static std::unordered_map<CrispImage*, CrispAtlasGlyph*> glyphs;
    return glyphs;
}

} // namespace

CrispAtlasGlyph* CrispAtlasGlyph::of(Crisp& crisp, CrispImage* image)
{
    if (!image || image->colour || !image->pixels || image->width == 0 || image->height == 0)
        return nullptr;
    // A reference into the map can be held across the construction because the constructor does
    // not touch the registry.
    CrispAtlasGlyph*& slot = registry()[image];
    if (!slot)
        slot = new CrispAtlasGlyph(crisp, image);
    return slot;
}

void CrispAtlasGlyph::dropIfUnused(CrispAtlasGlyph* glyph)
{
    if (glyph && glyph->m_count == 0)
        delete glyph;
}

size_t CrispAtlasGlyph::liveCount() { return registry().size(); }

CrispAtlasGlyph::CrispAtlasGlyph(Crisp& crisp, CrispImage* image)
    : m_crisp(crisp)
    , m_image(image)
    , m_width(image->width)
    , m_height(image->height)
    , m_rows(static_cast<size_t>(image->width) * image->height)
{
    const size_t row = static_cast<size_t>(m_width);
    // Turns the rows over: with a height of 3, rows 0, 1 and 2 copy source rows 2, 1 and 0.
    for (int32_t y = 0; y < m_height; ++y)
        std::memcpy(m_rows.data() + row * static_cast<size_t>(y),
            image->pixels + row * static_cast<size_t>(m_height - 1 - y), row);
    std::lock_guard<tbgc::SpinLock> spin(Crisp::spinLock());
    ++image->refCount;
}

CrispAtlasGlyph::~CrispAtlasGlyph()
{
    // The entry goes before the image reference: a new image at a freed address would otherwise
    // find this deleted glyph.
    registry().erase(m_image);
    std::lock_guard<tbgc::SpinLock> spin(Crisp::spinLock());
    releaseGlyphImage(m_crisp, m_image);
}

void CrispAtlasGlyph::release()
{
    if (--m_count <= 0)
        delete this;
}

bool queueGlyphNodeOnAtlas(CrispGlyphNode& glyphs, GlyphAtlas& atlas, RasterHost& host)
{
    bool queued = false;
    for (int32_t i = 0; i < glyphs.itemCount(); ++i) {
        CrispGlyphItem& item = glyphs.item(i);
        bool hasImage = false;
        {
            // Held only while the image is made: the wrapper's constructor and destructor take
            // this lock themselves, so of() and dropIfUnused() run outside the scope.
            std::lock_guard<tbgc::SpinLock> spin(Crisp::spinLock());
            hasImage = item.image || renderDistanceFieldGlyphImage(glyphs.crisp(), host, item, true);
        }
        CrispAtlasGlyph* glyph = hasImage ? CrispAtlasGlyph::of(glyphs.crisp(), item.image) : nullptr;
        if (!glyph)
            continue;
        // The item's rows are stored negated, from the top: the destination as it is.
        atlas.drawGlyph(glyph, SRECT { item.xmin, item.xmax, item.ymin, item.ymax }, item.colour);
        CrispAtlasGlyph::dropIfUnused(glyph);
        queued = true;
    }
    return queued;
}

} // namespace tapestry
