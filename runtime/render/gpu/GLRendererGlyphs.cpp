#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/GlyphAtlas.h"
#include "runtime/render/raster/RenderContext.h"

namespace tapestry {

namespace {

// An atlas page's texture: a renderer texture in the 8-bit alpha format.
class GLAtlasTexture final : public AtlasTexture {
public:
    explicit GLAtlasTexture(std::unique_ptr<GLTexture> texture)
        : m_texture(std::move(texture))
    {
    }
    bool isValid() const override { return m_texture->isValid(); }
    bool allocate(int32_t width, int32_t height) override { return m_texture->allocate(width, height, kAlphaFormat); }
    void upload(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rows) override
    {
        m_texture->upload(x, y, width, height, rows, width, kAlphaFormat);
    }
    void release() override { m_texture->release(false); }
    GLTexture& texture() { return *m_texture; }

private:
    static constexpr int32_t kAlphaFormat = 14;
    std::unique_ptr<GLTexture> m_texture;
};

// A cached text run's texture: the run's coverage in the 8-bit alpha format, let go of when the
// renderer's GL state goes (the run is then rasterised again).
class GLTextRunTexture final : public GPUTextRunTexture, public GPUResource {
public:
    explicit GLTextRunTexture(GLRenderer& renderer)
        : GPUResource(&renderer)
        , m_texture(renderer.createTexture())
    {
    }
    bool isValid() const override { return m_texture->isValid(); }
    void releaseGL() override { m_texture->release(false); }
    bool restoreGL() override { return true; }
    int32_t memoryUsed() const override { return m_texture->allocatedWidth() * m_texture->allocatedHeight(); }
    GLTexture& texture() { return *m_texture; }
    // Makes the texture and uploads the coverage rows (width bytes each); false when GL refused.
    bool fill(int32_t width, int32_t height, const uint8_t* coverage)
    {
        return m_texture->allocate(width, height, kAlphaFormat)
            && m_texture->upload(0, 0, width, height, coverage, width, kAlphaFormat);
    }

private:
    static constexpr int32_t kAlphaFormat = 14;
    std::unique_ptr<GLTexture> m_texture;
};

} // namespace

std::unique_ptr<GPUTextRunTexture> GLRenderer::createTextRunTexture(
    int32_t width, int32_t height, const uint8_t* coverage)
{
    if (width <= 0 || height <= 0 || !coverage)
        return nullptr;
    auto texture = std::make_unique<GLTextRunTexture>(*this);
    if (!texture->fill(width, height, coverage))
        return nullptr;
    return texture;
}

bool GLRenderer::drawTextRun(GPUTextRunTexture& run, const SRECT& visible, int32_t left, int32_t top, uint32_t argb)
{
    auto& texture = static_cast<GLTextRunTexture&>(run);
    if (visible.isEmpty() || !texture.isValid())
        return false;
    // Positions are pixels: the draw state scales them to device units.
    RenderContext context;
    context.matrix.setScaleFixed(m_scale << 16, m_scale << 16);
    if (!setGlyphProgram(context, texture.texture()))
        return false;
    const auto x0 = float(visible.xmin), x1 = float(visible.xmax), y0 = float(visible.ymin), y1 = float(visible.ymax);
    const float positions[8] = { x0, y0, x1, y0, x1, y1, x0, y1 };
    // The texture keeps the run's first row at its origin: texels are the corners less the run's
    // top left.
    const auto l = float(left), t = float(top);
    const float texCoords[8] = { x0 - l, y0 - t, x1 - l, y0 - t, x1 - l, y1 - t, x0 - l, y1 - t };
    // 0xAARRGGBB words are B, G, R, A bytes, which the glyph program swizzles back.
    const uint32_t colours[4] = { argb, argb, argb, argb };
    const uint16_t indices[6] = { 0, 1, 2, 2, 3, 0 };
    drawIndexedTexturedColored(positions, texCoords, reinterpret_cast<const uint8_t*>(colours), indices, 6);
    return true;
}

// The renderer's glyph atlas, a GPU resource of the renderer: losing the context empties it.
class GLRenderer::GlyphCache final : public GPUResource, public GlyphAtlasBackend {
public:
    explicit GlyphCache(GLRenderer& renderer)
        : GPUResource(&renderer)
        , m_renderer(renderer)
    {
    }
    void releaseGL() override { atlas.releaseAll(); }
    bool restoreGL() override { return true; }

    std::unique_ptr<AtlasTexture> createTexture() override
    {
        return std::make_unique<GLAtlasTexture>(m_renderer.createTexture());
    }
    bool setGlyphProgram(AtlasTexture& texture) override
    {
        // Destinations are pixels: the draw state scales them to device units.
        RenderContext context;
        context.matrix.setScaleFixed(m_renderer.scale() << 16, m_renderer.scale() << 16);
        return m_renderer.setGlyphProgram(context, static_cast<GLAtlasTexture&>(texture).texture());
    }
    void drawIndexedTexturedColored(const float* positions, const float* texCoords, const uint32_t* colours,
        const uint16_t* indices, int32_t count) override
    {
        // 0xAARRGGBB words are B, G, R, A bytes, which the glyph program swizzles back.
        m_renderer.drawIndexedTexturedColored(
            positions, texCoords, reinterpret_cast<const uint8_t*>(colours), indices, count);
    }

    GlyphAtlas atlas;

private:
    GLRenderer& m_renderer;
};

GlyphAtlas* GLRenderer::geometryCache()
{
    if (!m_glyphCache)
        m_glyphCache = new GlyphCache(*this);
    return &m_glyphCache->atlas;
}

void GLRenderer::flushGlyphs()
{
    if (m_glyphCache)
        m_glyphCache->atlas.flush(*m_glyphCache);
}

void GLRenderer::beginGlyphFrame()
{
    if (m_glyphCache)
        m_glyphCache->atlas.beginFrame();
}

void GLRenderer::destroyGlyphCache()
{
    delete m_glyphCache;
    m_glyphCache = nullptr;
}

} // namespace tapestry
