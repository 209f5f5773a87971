#pragma once

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GPUTextureSource.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class GLRenderer;

struct TextureFormat {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    uint8_t converted;
    uint8_t bits;
    uint8_t swapped;
};

// The sixteen pixel formats and the terminating record.
extern const TextureFormat kTextureFormats[17];

// A rectangle of pixels in one of the sixteen formats, read and written as R, G, B, A bytes.
class PixelRows {
public:
    PixelRows(int32_t format, void* pixels, int32_t rowBytes, int32_t width, int32_t height,
        const uint32_t* palette = nullptr)
        : m_width(width)
        , m_height(height)
        , m_format(format)
        , m_pixels(static_cast<uint8_t*>(pixels))
        , m_rowBytes(rowBytes)
        , m_palette(palette)
    {
    }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // count pixels from (x, y) as R, G, B, A bytes.
    void read(int32_t x, int32_t y, uint8_t* rgba, int32_t count) const;
    void write(int32_t x, int32_t y, const uint8_t* rgba, int32_t count);

private:
    int32_t m_width;
    int32_t m_height;
    int32_t m_format;
    uint8_t* m_pixels;
    int32_t m_rowBytes;
    const uint32_t* m_palette;
};

// Copies source to destination with nearest sampling in 8.8 steps; always 1.
int32_t resampleRows(const PixelRows& source, PixelRows& destination);
// Adds the 4 x 4 ordered dither of row y from column x to count R, G, B, A pixels, saturating.
void ditherRow4444(uint8_t* rgba, int32_t x, int32_t y, int32_t count);
// The unpack alignment for rows of rowBytes at the address.
int32_t unpackAlignment(int32_t rowBytes, const void* address);

// An object whose GL state the renderer releases together with its own.
class RendererObject {
public:
    virtual ~RendererObject() = default;
    // renderer is null while the renderer is shutting down.
    virtual void releaseFromRenderer(GLRenderer* renderer, int32_t flag) = 0;
};

// A plain GL texture of the renderer.
class GLTexture : public GPUTextureSource {
public:
    explicit GLTexture(GLRenderer& renderer, uint32_t ownerFlags = 0)
        : m_renderer(&renderer)
        , m_ownerFlags(ownerFlags)
    {
    }
    ~GLTexture() override;

    bool isValid() const { return m_name != 0; }
    void release(bool keepGL);
    bool bind(int32_t unit, int32_t filterMode);
    void unbind(int32_t unit);
    void onContextLost() { release(false); }
    void prepareRelease() { release(false); }
    // Whether the display surface takes a colour as a texture (its capability).
    bool colourAsTexture() const;
    bool allocate(int32_t width, int32_t height, int32_t format);
    bool upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels, int32_t rowBytes, int32_t format,
        const uint32_t* palette = nullptr);
    // Fills the rectangle (texture pixels, y from the top) with the colour through a layer over the
    // texture.
    bool fill(const SRECT& rect, uint32_t argb);
    // Draws the source rectangle of the source into the destination rectangle of this texture
    // under the blend mode.
    bool drawInto(GPUTextureSource& source, const SRECT& sourceRect, const SRECT& destinationRect, int32_t blendMode);

    GLuint name() const { return m_name; }
    int32_t format() const { return m_format; }
    int32_t allocatedWidth() const { return m_allocWidth; }
    int32_t allocatedHeight() const { return m_allocHeight; }
    int32_t requestedWidth() const { return m_width; }
    int32_t requestedHeight() const { return m_height; }
    GLint filter() const { return m_filter; }

    int32_t textureWidth() const override { return m_allocWidth; }
    int32_t textureHeight() const override { return m_allocHeight; }
    uint32_t textureFlags() const override { return (m_ownerFlags & 1) ? kSwapped | kTransparent : kTransparent; }
    bool bindTexture(GLRenderer&, int32_t unit, int32_t, int32_t filterMode) override { return bind(unit, filterMode); }
    void unbindTexture(GLRenderer&, int32_t unit) override { unbind(unit); }

private:
    GLRenderer* m_renderer;
    uint32_t m_ownerFlags;
    GLuint m_name = 0;
    int32_t m_format = 16;
    int32_t m_allocWidth = 0;
    int32_t m_allocHeight = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    GLint m_filter = GL_NEAREST;
};

// One entry of the ramp cache: a gradient under a colour transform as 256 x 1 premultiplied texels.
class GradientRamp final : public GPUTextureSource, public RendererObject {
public:
    GradientRamp(const GPUGradient& gradient, const ColorTransform& transform)
        : gradient(gradient)
        , transform(transform)
    {
    }
    ~GradientRamp() override;

    bool bindTexture(GLRenderer& renderer, int32_t unit, int32_t level, int32_t filterMode) override;
    void unbindTexture(GLRenderer&, int32_t unit) override;
    int32_t textureWidth() const override { return 256; }
    int32_t textureHeight() const override { return 1; }
    void releaseFromRenderer(GLRenderer* renderer, int32_t flag) override;

    // The 256 texels, R, G, B, A premultiplied.
    static void buildTexels(const GPUGradient& gradient, const ColorTransform& transform, uint8_t texels[1024]);

    GradientRamp* next = nullptr;
    GPUGradient gradient;
    ColorTransform transform;
    std::unique_ptr<GLTexture> texture;
    GLRenderer* owner = nullptr;
    int32_t home = 0;
    bool stale = true;
    int32_t uploads = 0;
};

} // namespace tapestry
