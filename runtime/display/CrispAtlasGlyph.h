#pragma once

#include "runtime/render/gpu/GlyphAtlas.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class Crisp;
class CrispGlyphNode;
class RasterHost;
struct CrispImage;

// A grey glyph image of the distance-field engine as the GPU glyph atlas holds it. There is one per
// image while any atlas holds it; it keeps a reference to the image, so that no other image takes
// its address meanwhile, and the image's rows top-down (the engine's run bottom-up). Main thread.
class CrispAtlasGlyph final : public AtlasGlyph {
public:
    // The atlas glyph of the image, made on first request; null for a colour or an empty image.
    static CrispAtlasGlyph* of(Crisp& crisp, CrispImage* image);
    // Deletes a glyph no atlas took (one the atlas ignored).
    static void dropIfUnused(CrispAtlasGlyph* glyph);
    // How many exist (for tests).
    static size_t liveCount();

    void retain() override { ++m_count; }
    void release() override;
    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    const uint8_t* pixels() const override { return m_rows.data(); }

private:
    CrispAtlasGlyph(Crisp& crisp, CrispImage* image);
    ~CrispAtlasGlyph() override;

    Crisp& m_crisp;
    CrispImage* m_image;
    int32_t m_width;
    int32_t m_height;
    std::vector<uint8_t> m_rows;
    int32_t m_count = 0;
};

// Queues a quad on the atlas for every item of the glyph node, giving items their images first (as a
// GPU draw does: rotated glyphs are cached too); answers whether anything was queued. Colour
// (sub-pixel) images are not drawn this way. Main thread.
bool queueGlyphNodeOnAtlas(CrispGlyphNode& glyphs, GlyphAtlas& atlas, RasterHost& host);

} // namespace tapestry
