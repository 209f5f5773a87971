#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tapestry {

// A glyph bitmap as the atlas holds it: counted (one reference per placed glyph), 8-bit coverage
// rows of width bytes.
class AtlasGlyph {
public:
    virtual ~AtlasGlyph() = default;
    virtual void retain() = 0;
    virtual void release() = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual const uint8_t* pixels() const = 0;
};

// An 8-bit alpha texture of an atlas page.
class AtlasTexture {
public:
    virtual ~AtlasTexture() = default;
    virtual bool isValid() const = 0;
    virtual bool allocate(int32_t width, int32_t height) = 0;
    virtual void upload(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rows) = 0;
    virtual void release() = 0;
};

// What the atlas asks of the renderer: page textures and the glyph program's batched draw.
class GlyphAtlasBackend {
public:
    virtual ~GlyphAtlasBackend() = default;
    virtual std::unique_ptr<AtlasTexture> createTexture() = 0;
    virtual bool setGlyphProgram(AtlasTexture& texture) = 0;
    virtual void drawIndexedTexturedColored(
        const float* positions, const float* texCoords, const uint32_t* colours, const uint16_t* indices, int32_t count)
        = 0;
};

// Free rectangles of a 512 x 512 page, largest first: an allocation takes the smallest that fits
// and splits off strips of 8 pixels or more (narrower leftovers are dropped).
class AtlasPacker {
public:
    static constexpr int32_t kPageSize = 512;
    struct Rect {
        int32_t x, y, width, height;
    };

    AtlasPacker() { reset(); }
    void reset();
    bool allocate(int32_t width, int32_t height, Rect& out);
    // Drops free rectangles that reach the used bounds' far edges, so that a page never grows past
    // the area its texture was made for.
    void prune();
    const SRECT& used() const { return m_used; }
    const std::list<Rect>& freeRects() const { return m_free; }

private:
    void insert(const Rect& rect);

    std::list<Rect> m_free;
    SRECT m_used {};
};

class GlyphAtlas;
struct GlyphPlacement;

// One page of the atlas: its packer, placements, texture (sized to the used bounds when it was
// made) and the batch of quads of the current flush.
class GlyphAtlasPage {
public:
    bool closed = false;
    AtlasPacker packer;
    std::vector<GlyphPlacement*> placements;
    std::unique_ptr<AtlasTexture> texture;
    int32_t textureWidth = 0, textureHeight = 0;
    std::vector<float> positions, texCoords;
    std::vector<uint32_t> colours;
    std::vector<uint16_t> indices;

    int32_t usedWidth() const { return packer.used().xmax; }
    int32_t usedHeight() const { return packer.used().ymax; }
    int32_t quadCount() const { return int32_t(colours.size() / 4); }
    void queueQuad(const GlyphPlacement& placement, const SRECT& destination, uint32_t argb);
    void draw(GlyphAtlasBackend& backend);
};

struct GlyphPlacement {
    AtlasGlyph* glyph = nullptr;
    AtlasPacker::Rect rect {};
    GlyphAtlasPage* page = nullptr;
    bool dirty = true;
};

// Text's glyph bitmaps packed into a few page textures: each draw queues one quad on the glyph's
// page (placing it first, at flush, when it has none); a flush uploads what was placed and draws one
// batch per page; a page drawn in a frame takes no new glyphs until the next frame, when small
// pages are merged.
class GlyphAtlas {
public:
    static constexpr int32_t kMergeLimit = 131072;

    ~GlyphAtlas() { releaseAll(); }
    void drawGlyph(AtlasGlyph* glyph, const SRECT& destination, uint32_t argb);
    void flush(GlyphAtlasBackend& backend);
    void beginFrame();
    void releaseAll();

    const std::list<std::unique_ptr<GlyphAtlasPage>>& pages() const { return m_pages; }
    size_t placementCount() const { return m_placements.size(); }
    // Merges small pages (the frame start's pass).
    void mergePages();

private:
    struct Request {
        GlyphPlacement* placement;
        SRECT destination;
        uint32_t argb;
    };

    void place(GlyphPlacement& placement);
    void insertPage(std::unique_ptr<GlyphAtlasPage> page);
    void absorb(GlyphAtlasPage& into, GlyphAtlasPage& from);
    void forget(GlyphPlacement* placement);
    static bool ordersBefore(const AtlasGlyph& a, const AtlasGlyph& b);

    std::list<std::unique_ptr<GlyphAtlasPage>> m_pages;
    std::vector<Request> m_pending;
    std::unordered_map<const AtlasGlyph*, std::unique_ptr<GlyphPlacement>> m_placements;
    bool m_hasPending = false;
    bool m_pagesClosed = false;
    bool m_pageAdded = false;
};

} // namespace tapestry
