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

} // namespace

// The renderer's glyph atlas, a GPU resource of the renderer: losing the context empties it.
class GLRenderer::GlyphCache final : public GPUResource, public GlyphAtlasBackend {
public:
    explicit GlyphCache(GLRenderer& renderer)
        : GPUResource(&renderer)
        , m_renderer(renderer)
    {
    }
    void onContextLost() override { atlas.releaseAll(); }
    bool onContextRestored() override { return true; }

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
