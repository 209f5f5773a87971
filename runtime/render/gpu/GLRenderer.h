#pragma once

#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GLFramebuffer.h"
#include "runtime/render/gpu/GPUPrograms.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/GPUResource.h"
#include "runtime/render/gpu/GPUShapePath.h"
#include "runtime/render/gpu/MorphShape.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tapestry {

class GLDisplayContext;
class GLDisplayHost;
class GLRenderer;
class BlendLayerStack;
struct RenderContext;

// ---- What the fill set-up reads ----

// A texture a program samples: its GL size, the size of its content (smaller when padded), its
// flags (bit 0 red and blue swapped, 2 transparent, 3 and 4 two-plane YUV, 5 mip levels, 6 padded,
// 7 BT.709, 8 SMPTE 240M, 9 FCC, 10 full-range luminance) and its binding.
class GPUTextureSource {
public:
    enum Flags : uint32_t {
        kSwapped = 0x1,
        kTransparent = 0x4,
        kYUVOpaque = 0x8,
        kYUVAlpha = 0x10,
        kMipLevels = 0x20,
        kPadded = 0x40,
        kBT709 = 0x80,
        kSMPTE240M = 0x100,
        kFCC = 0x200,
        kFullRange = 0x400,
    };
    virtual ~GPUTextureSource() = default;
    virtual int32_t textureWidth() const = 0;
    virtual int32_t textureHeight() const = 0;
    virtual int32_t contentWidth() const { return textureWidth(); }
    virtual int32_t contentHeight() const { return textureHeight(); }
    virtual uint32_t textureFlags() const { return 0; }
    // Filter mode 2 linear, anything else nearest.
    virtual bool bindTexture(GLRenderer& renderer, int32_t unit, int32_t level, int32_t filterMode) = 0;
    virtual void unbindTexture(GLRenderer&, int32_t) { }
};

// The frame source of a format 6 store whose frames the renderer draws from a texture the source
// keeps: the current frame, uploaded, or null when there is none to draw.
class GPUFrameTextureSource {
public:
    virtual ~GPUFrameTextureSource() = default;
    virtual GPUTextureSource* frameTexture() = 0;
};

// A paint of a fill: colour, bitmap or gradient.
struct GPUPaint {
    enum Kind : uint8_t { kColor = 0, kBitmap = 1, kGradient = 2 };
    uint8_t hasTransparency = 0;
    uint8_t kind = kColor;
};

struct GPUColorPaint : GPUPaint {
    uint32_t argb = 0xff000000u;
};

struct GPUBitmapPaint : GPUPaint {
    GPUBitmapPaint() { kind = kBitmap; }
    GPUTextureSource* texture = nullptr;
    int32_t repeat = 0;
    uint8_t smooth = 0;
    uint8_t projective = 0;
    uint8_t cachedValid = 0;
    uint8_t uvt = 0;
    // Bitmap pixels to object space: a, b, c, d, tx, ty.
    float matrix[6] = { 1, 0, 0, 1, 0, 0 };
    // The 4 x 4 texture matrix (columns), kept between draws while the matrix is valid.
    float cached[16] = {};
};

struct GPUGradient {
    int32_t type = 0; // 0 linear, 1 radial, 2 radial with focal point
    int32_t spread = 0; // 0 pad, 1 repeat, 2 reflect
    int32_t interpolation = 0; // 1 linear RGB, else sRGB
    float focal = 0;
    int32_t count = 0;
    uint8_t ratios[16] = {};
    uint32_t colors[16] = {};
    uint32_t hash = 0;
};

struct GPUGradientPaint : GPUPaint {
    GPUGradientPaint() { kind = kGradient; }
    GPUGradient gradient;
    // Gradient space (the -16384..16384 square) to object space.
    float matrix[6] = { 1, 0, 0, 1, 0, 0 };
};

struct GPUStrokeStyle {
    float width = 0;
    float miterLimit = 3;
    int32_t scaleMode = 0; // 0 normal, 2 horizontal only, 4 vertical only, 6 none
};

// ---- Render targets ----

// Something drawn into by the renderer: the screen texture during a frame, an offscreen layer, a
// texture. Keeps its clips, mask levels, depth value and pending clears. A render texture hands it
// out as its buffer's second interface (auxInterface).
class RenderTarget : public PixelBufferInterface {
public:
    enum Buffers : int32_t { kColor = 0x4000, kDepth = 0x100, kStencil = 0x400 };
    virtual ~RenderTarget() = default;
    // Resets the clips and the base rectangle; the subclass binds its framebuffer.
    virtual bool begin(GLRenderer& renderer, bool singleSampled, int32_t reserved);
    virtual bool end(GLRenderer&) { return true; }
    // Sets the scissor to the top clip and applies the depth and stencil state.
    virtual bool activate(GLRenderer& renderer);
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual int32_t kind() const { return 0; }

    const SRECT& currentClip() const { return clips.empty() ? baseRect : clips.back(); }

    bool depthTest = false;
    SRECT baseRect { 0, 0, 0, 0 };
    std::vector<SRECT> clips;
    int32_t dirty = 0;
    uint32_t clearColor = 0;
    bool depthShift = false;
    int32_t stencilClearMask = 0;
    int32_t inUse = 0;
    int32_t pending = 0;
    SRECT colorClearRect { 0, 0, 0, 0 };
    SRECT depthClearRect { 0, 0, 0, 0 };
    SRECT stencilClearRect { 0, 0, 0, 0 };
    float depthValue = 0.999f;
    float depthStep = 0.001f;
    int32_t levels = 0;
    int32_t levelBit = 0;
    int32_t writeBits = 0;
    int32_t testBits = 0;
    int32_t windingWriteBits = 0;
    int32_t windingTestBits = 0;
};

// An offscreen layer of the renderer's pools: a colour texture of the layer's size (or someone
// else's texture attached) drawn into through a GLFramebuffer (made on first sizing, a resource of
// the display context), which owns the depth-stencil storage and, for an antialiased layer, the
// multisample storage with its resolve step into the texture; drawn back into the target below it
// when popped. `end` resolves what was drawn inside the current clip.
class RenderLayer final : public RenderTarget, public GPUTextureSource {
public:
    RenderLayer() = default;
    ~RenderLayer() override;
    // Sizes the layer's own colour texture and builds the GL objects; false when GL refused them.
    bool setSize(GLDisplayContext& context, int32_t width, int32_t height);
    // Draws into the texture of someone else (of that size) instead of a texture of its own.
    bool attachTexture(GLDisplayContext& context, GLuint texture, int32_t width, int32_t height);
    // Stops drawing into the texture attached (the layer keeps its framebuffer for the next one).
    void detachTexture();
    // Lets go of the framebuffer with its GL objects and of the texture (its name deleted when
    // asked: the context is still there).
    void releaseGL(bool deleteNames);

    // Stores the single-sampled setting (a single-sampled layer draws without multisampling) and
    // builds the framebuffer when that changed it; false when the build failed.
    bool begin(GLRenderer& renderer, bool singleSampled, int32_t reserved) override;
    // Binds the layer's framebuffer for drawing, then applies the clip and depth-stencil state.
    bool activate(GLRenderer& renderer) override;
    // Resolves what was drawn inside the current clip (all of the layer without one) into the
    // colour texture; the target on top is bound again afterwards.
    bool end(GLRenderer& renderer) override;
    // The framebuffer's offscreen size.
    int32_t width() const override;
    int32_t height() const override;
    int32_t textureWidth() const override { return width(); }
    int32_t textureHeight() const override { return height(); }
    uint32_t textureFlags() const override { return kTransparent; }
    // Binds the colour texture through the framebuffer.
    bool bindTexture(GLRenderer& renderer, int32_t unit, int32_t level, int32_t filterMode) override;

    // The framebuffer whose colour is the texture, for reading it back.
    GLuint framebuffer() const;
    // The colour texture (the attached one while one is attached).
    GLuint texture() const { return m_external ? m_external : m_texture; }
    GLFramebuffer* glFramebuffer() const { return m_framebuffer.get(); }
    int32_t antialiasLevel = 0;
    bool singleSampled = false;

private:
    void ensureFramebuffer(GLDisplayContext& context);
    bool build();

    std::unique_ptr<GLFramebuffer> m_framebuffer;
    GLuint m_texture = 0;
    GLuint m_external = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// What a frame is drawn into.
class RenderTargetOwner {
public:
    virtual ~RenderTargetOwner() = default;
    virtual RenderTarget* renderTarget(GLRenderer& renderer) = 0;
};

// ---- Textures, formats, ramps, buffers ----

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

// A vertex or index buffer of the renderer; its GL name goes back to the renderer's free list.
class GLBufferObject final : public GPUBuffer {
public:
    explicit GLBufferObject(GLRenderer& renderer, GLuint name)
        : m_renderer(&renderer)
        , m_name(name)
    {
    }
    ~GLBufferObject() override;
    GLBufferObject(const GLBufferObject&) = delete;
    GLBufferObject& operator=(const GLBufferObject&) = delete;

    bool hasName() const override { return m_name != 0; }
    void setVertexData(int32_t componentBytes, int32_t components, int32_t count, const void* data) override;
    void setIndexData(int32_t count, const uint16_t* data) override;
    void bind();
    void unbind();
    int32_t elementCount() const { return m_count; }
    int32_t components() const { return m_components; }
    void releaseName();
    GLuint name() const { return m_name; }

private:
    GLenum target() const { return m_kind ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER; }
    GLRenderer* m_renderer;
    GLuint m_name;
    int32_t m_count = 0;
    int32_t m_components = 0;
    int32_t m_elementSize = 0;
    int32_t m_kind = 0;
};

// A growable array {items, capacity, count}: reserve grows to max(16, count + n), at least doubling.
template <typename T> class RendererArray {
public:
    ~RendererArray() { delete[] m_items; }
    // Stops the process when more than 0x3fffffff items are asked for (the allocation limit).
    void reserve(int32_t n)
    {
        if (n < 0 || static_cast<int64_t>(m_count) + n > 0x3fffffff)
            std::abort();
        if (m_count + n < m_capacity)
            return;
        int32_t wanted = std::max(16, m_count + n);
        wanted = std::max(wanted, m_capacity * 2);
        T* items = new T[static_cast<size_t>(wanted)]();
        for (int32_t i = 0; i < m_count; ++i)
            items[i] = m_items[i];
        delete[] m_items;
        m_items = items;
        m_capacity = wanted;
    }
    void push(const T& item)
    {
        reserve(1);
        m_items[m_count++] = item;
    }
    T pop() { return m_items[--m_count]; }
    void removeAt(int32_t index)
    {
        for (int32_t i = index; i + 1 < m_count; ++i)
            m_items[i] = m_items[i + 1];
        --m_count;
    }
    int32_t indexOf(const T& item) const
    {
        for (int32_t i = 0; i < m_count; ++i)
            if (m_items[i] == item)
                return i;
        return -1;
    }
    void clear() { m_count = 0; }
    T& operator[](int32_t i) { return m_items[i]; }
    const T& operator[](int32_t i) const { return m_items[i]; }
    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    T& back() { return m_items[m_count - 1]; }

private:
    T* m_items = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};

// ---- The renderer ----

// Attribute indices of the generated programs.
enum VertexAttribute : int32_t {
    kAttribPosition = 0,
    kAttribNormal = 1,
    kAttribTexCoord = 2,
    kAttribColor = 3,
    kAttribAngle = 4,
    kAttribId = 5
};

struct VertexAttribState {
    const void* pointer = nullptr;
    int32_t size = 0;
    int32_t stride = 0;
    GLenum type = 0;
    bool normalized = false;
    bool enabled = false;
};

// The GPU display-list renderer of a GL display context: program choice and uniforms, attribute
// pointers and draw calls into the render target on top of its stack, with the program cache, the
// attribute cache, the mask stencil bits, the blend state, gradient ramps, the texture formats, GL
// buffer names and pools of offscreen layers. Its GL objects are released and restored with it.
class GLRenderer final : public GPURenderer, public GPUResourceList, public BitmapFilterGpuFactory {
public:
    explicit GLRenderer(GLDisplayContext& context);
    ~GLRenderer() override;

    // ---- Object ----
    void makeCurrent();
    int32_t initialize();
    void setFlipY(bool on) { m_flipY = on; }
    bool flipY() const { return m_flipY; }
    // ---- Frames and targets ----
    bool beginFrame(RenderTargetOwner& owner, const SRECT& rect, bool noDepthStencil);
    bool beginFrameRects(RenderTargetOwner& owner, const SRECT* rects, int32_t count, uint32_t argb);
    void resetState();
    int32_t endFrame();
    void clearColor(const SRECT* rect, uint32_t argb);
    void setScale(int32_t scale);
    int32_t scale() const { return m_scale; }
    bool pushLayer(const SRECT* rect);
    void popLayer(int32_t blendMode);
    void pushClipRect(const SRECT& rect);
    void popClip();
    // ---- Programs ----
    // A source's texture as a textured quad under normal blending.
    bool setSourceQuadProgram(
        GPUTextureSource& source, const SRECT& sourceRect, const SRECT& destination, const RenderContext* context);
    bool setTextureQuadProgram(GPUTextureSource& texture, const SRECT& source, const SRECT& destination,
        const RenderContext* context, int32_t blendMode);
    bool setTextureMeshProgram(
        GPUTextureSource& texture, const SRECT& rect, const RenderContext* context, int32_t blendMode);
    bool setFillProgram(const RenderContext& context, const GPUScale9* scale9, int32_t strokeKind,
        const GPUPaint& paint, const GPUStrokeStyle* stroke, int32_t blendMode, const MATRIX* mapping);
    bool setGlyphProgram(const RenderContext& context, GPUTextureSource& glyphs);
    void setBlendStack(const BlendLayerStack* stack, int32_t incoming) override;
    // ---- Draws ----
    int32_t drawUnitQuad();
    int32_t drawIndexedTriangles(const float* positions, const float* second, const uint16_t* indices, int32_t count);
    int32_t drawBuffers(
        GLBufferObject& positions, GLBufferObject* normals, GLBufferObject* bytes, GLBufferObject& indices);
    int32_t drawIndexedTexturedColored(
        const float* positions, const float* texCoords, const uint8_t* colors, const uint16_t* indices, int32_t count);
    void drawRect(float x0, float y0, float x1, float y1) override;
    void drawRectOutline(float x0, float y0, float x1, float y1, bool thin);
    void drawLine(float x0, float y0, float x1, float y1, bool thin);
    int32_t drawLines(const float* positions, const uint16_t* indices, int32_t count);
    int32_t drawTriangles3D(
        const float* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount, int32_t culling);
    void fillRect(const SRECT& rect, uint32_t argb);
    bool drawTexture(GPUTextureSource& texture, const RenderContext& context, int32_t scale, bool flip);
    bool drawPolygon(GPUTextureSource& texture, const RenderContext& context, int32_t count, const float* points,
        const float textureMatrix[16]);
    // ---- Filters ----
    enum FilterLayer : int32_t { kSavedFilterLayer = 0, kCurrentFilterLayer = 1, kScratchFilterLayer = 2 };
    // Runs the filter list (from its first filter) over currentRect of the source into destRect of
    // the top target: one filter draws straight into it, more chain through the filter layers. True
    // when done (an empty rectangle has nothing to do); false when a filter has no GPU side or its
    // passes could not be drawn, and the caller filters on the CPU. Rectangles are pixels with y from
    // the top while flipY is set.
    bool applyFilters(GPUTextureSource& source, SRECT currentRect, SRECT destRect, BitmapFilter* filters,
        const RenderContext& destination, float scaleX, float scaleY);
    // The GPU side of a filter by its type (null for the shader filter and those not built here).
    std::unique_ptr<BitmapFilterGpuObject> createGpuFilter(BitmapFilter& filter) override;
    RenderLayer& filterLayer(int32_t which);
    // Exchanges the current-result and scratch layers.
    void exchangeFilterLayers();
    ProgramCache& programs() { return m_programs; }
    // Makes the program current (null forgets the current one, so that the next draw binds again).
    void useProgram(GLSLProgram* program);
    // ---- Textures and registries ----
    std::unique_ptr<GLTexture> createTexture(uint32_t ownerFlags = 0);
    void registerObject(RendererObject* object);
    void unregisterObject(RendererObject* object);
    bool isRegistered(RendererObject* object) const;
    bool formatSwapsRedBlue(int32_t format) const { return format >= 0 && format < 16 && m_formats[format].swapped; }
    bool needsOwnLayer(const BlendLayerStack* stack, int32_t incoming, bool force) const override;
    void beginDepthLayer() override;
    void endDepthLayer() override;
    bool isBuildingMask() const override { return m_buildingMask; }
    int32_t maskDepth() const override { return m_maskDepth; }
    void beginMask(const SRECT& rect) override;
    void endMask() override;
    void beginRectMask(const SRECT& rect, const MATRIX* matrix) override;
    void popMask() override;
    void beginStencilFill(int32_t rule);
    void stencilWindingPass();
    void stencilCoverPass();
    void endStencilFill();
    void releaseGL();
    void clampToMaxTextureSize(int32_t& width, int32_t& height) const;
    std::unique_ptr<GLBufferObject> createBuffer();
    ShapeCache* shapeCache() override { return &m_shapeCache; }
    PathBuilder* pathBuilder() override { return &m_pathBuilder; }
    MorphPathRecorder* morphRecorder() override { return &m_morphRecorder; }
    int32_t deviceScale() const override { return m_scale; }
    bool fillTriangles(const RenderContext& context, const Paint& paint, const float* positions,
        const uint16_t* indices, int32_t count, const GPUScale9* scale9, const MATRIX* mapping) override;
    bool fillBuffers(const RenderContext& context, const Paint& paint, GPUBuffer& vertices, GPUBuffer& indices,
        const GPUScale9* scale9, const MATRIX* mapping) override;
    bool strokeTriangles(const RenderContext& context, const StrokeStyle& style, const float* positions,
        const float* directions, const uint16_t* indices, int32_t count, const GPUScale9* scale9,
        const MATRIX* mapping) override;
    bool strokeLines(const RenderContext& context, const StrokeStyle& style, const float* positions,
        const uint16_t* indices, int32_t count, const GPUScale9* scale9, const MATRIX* mapping) override;
    std::unique_ptr<GPUBuffer> createShapeBuffer() override { return createBuffer(); }
    uint32_t takeGLError() override;
    GlyphAtlas* geometryCache() override;
    void flushGeometryCache() override { flushGlyphs(); }
    // Draws the glyphs queued on the atlas (each page's batch), and reopens its pages at a frame's start.
    void flushGlyphs();
    void beginGlyphFrame();
    // A cached text run's coverage as a texture of the 8-bit alpha format, a GPU resource of the
    // renderer (invalid once the GL state went); drawn as one quad through the glyph program.
    std::unique_ptr<GPUTextRunTexture> createTextRunTexture(
        int32_t width, int32_t height, const uint8_t* coverage) override;
    bool drawTextRun(
        GPUTextRunTexture& texture, const SRECT& visible, int32_t left, int32_t top, uint32_t argb) override;
    bool drawMesh(const RenderContext& context, const BitmapFillPaint& paint, const float* vertices,
        int32_t vertexCount, const uint16_t* indices, int32_t indexCount, int32_t culling) override;
    int32_t gpuVendor() const;
    int32_t frameRectCount() const { return m_frameRectCount; }
    const SRECT* frameRects() const { return m_frameRects; }
    bool isRendering() const { return m_rendering; }
    void unregisterBuffer(GLBufferObject* buffer);
    // The buffer objects on the buffer list.
    int32_t bufferObjectCount() const { return m_buffers.count(); }
    int32_t drawTrianglesXYZW(const float* vertices, int32_t count);
    int32_t stencilMode() const { return m_stencilMode; }
    int32_t stencilFillRule() const { return m_stencilFillRule; }
    bool depthLayerActive() const { return m_depthLayerActive; }
    void setColorTransformUniforms(const ColorTransform& transform);
    // Whether setColorTransformUniforms sets the transform as an alpha scale alone (the program's
    // alpha-only colour-transform piece) rather than as scales and offsets.
    static bool alphaOnlyColorTransform(const ColorTransform& transform);
    void setScale9Uniforms(const GPUScale9& scale9, const MATRIX* mapping);
    // The stroke's width in world units per unit of its width, by its scale mode.
    double strokeScale(const RenderContext& context, const GPUStrokeStyle* stroke) const;

    // ---- The character renderer's interface ----
    bool setFillProgram(const BitmapPaint& paint, const RenderContext& context) override;
    bool setFillProgram(const PaintColor& paint, const RenderContext& context) override;

    // ---- The stage's render pass ----
    void begin() override;
    void end() override;
    void setSupersampleFactor(int32_t factor) override { setScale(factor < 1 ? 1 : factor); }
    void setBitmapSmoothing(bool on) override { m_bitmapSmoothing = on; }
    // A frame into the display's screen (the buffer is the screen's pixel buffer; the renderer
    // draws into the screen itself).
    bool beginFrame(PixelBuffer* buffer, const SRECT* rects, int32_t count, uint32_t background) override;
    void fillOverlayRect(const SRECT& rect, uint32_t argb) override;
    void strokeOverlayRect(float xmin, float ymin, float xmax, float ymax, float width, uint32_t argb) override;
    // The bitmap textures of the paint, when there are any: flushing lets go of those the paint did
    // not use and has the rest uploaded again when next drawn.
    GPUPendingWork* pendingWork() override;
    // Cached surfaces drawn into `GLSurfaceBuffer`s: a surface frame is nested in the frame below it
    // (the target below, its frame rectangles and its queued glyphs come back at its end).
    PixelBuffer* createSurfaceBuffer(int32_t width, int32_t height) override;
    bool prepareSurfaceBuffer(PixelBuffer& buffer, bool& restored) override;
    bool beginSurfaceFrame(PixelBuffer& buffer, const SRECT* rects, int32_t count) override;
    void endSurfaceFrame() override;
    void fillSurfaceRect(const SRECT& rect, uint32_t argb) override { fillRect(rect, argb); }
    bool filterSurfaceBuffer(PixelBuffer& source, const SRECT& sourceRect, const SRECT& destRect, BitmapFilter* filters,
        const RenderContext& destination, float scaleX, float scaleY) override;
    bool drawPolygon(PixelBuffer& buffer, const RenderContext& context, int32_t count, const float* points,
        const float textureMatrix[16]) override;
    bool drawSurfaceBuffer(
        PixelBuffer& buffer, int32_t width, int32_t height, const RenderContext& context, int32_t blendMode) override;
    bool readSurfaceBuffer(PixelBuffer& buffer, PixelBuffer& memory) override;
    bool writeSurfaceBuffer(PixelBuffer& buffer, PixelBuffer& memory) override;
    int32_t surfaceFrameDepth() const { return static_cast<int32_t>(m_surfaceFrames.size()); }
    // Surface frames begun since the renderer was made.
    int32_t surfaceFramesBegun() const { return m_surfaceFramesBegun; }
    // The texture of a fill bitmap, uploaded on its first use since the last flush; null for a
    // bitmap without pixels or when GL refuses the texture.
    GLTexture* bitmapTexture(FillBitmap& bitmap);
    int32_t bitmapTextureCount() const { return static_cast<int32_t>(m_bitmapTextures.size()); }
    void flushBitmapTextures();

    // ---- Shared with the textures, ramps and buffers ----
    GLDisplayContext& displayContext() { return m_context; }
    // The player of the display context's view, as the display reaches it (null without one).
    GLDisplayHost* player() const;
    GradientRamp* gradientRamp(const GPUGradient& gradient, const ColorTransform* transform);
    const TextureFormat& textureFormat(int32_t format) const { return m_formats[format]; }
    int32_t maxTextureSize() const { return m_maxTextureSize; }
    bool unpackRowLength() const { return m_unpackRowLength; }
    GLuint takeBufferName();
    void returnBufferName(GLuint name);
    void deleteFreeBufferNames();
    // A layer of the pool (antialiased or single-sampled) of at least width x height; with a texture
    // given, the layer draws into that texture (of that size) instead of a texture of its own.
    RenderLayer* acquireLayer(bool antialiased, int32_t width, int32_t height, GLuint texture = 0);
    // Back to its pool; a layer drawing into someone's texture lets go of it first.
    void returnLayer(RenderLayer* layer, bool antialiased);
    // The layers waiting in the pool.
    int32_t pooledLayerCount(bool antialiased) const
    {
        return antialiased ? m_layerPool.count() : m_singleLayerPool.count();
    }
    bool pushTarget(RenderTarget& target);
    RenderTarget* popTarget();
    RenderTarget* topTarget() const { return m_targets.count() ? m_targets[m_targets.count() - 1] : nullptr; }
    void flushClears();
    void applyDepthStencil();
    void flipRect(SRECT& rect) const;
    bool shuttingDown() const { return m_shuttingDown; }
    void setShuttingDown(bool on) { m_shuttingDown = on; }
    bool suppressDraw() const { return m_suppressDraw; }
    void setBlendState(int32_t mode);
    static int32_t effectiveBlendMode(const BlendLayerStack* stack, int32_t incoming);
    int32_t blendMode() const { return m_blendMode; }
    int32_t antialiasLevel() const { return m_antialiasLevel; }
    int32_t scaleLog2() const { return m_scaleLog2; }
    const ProgramCache& programCache() const { return m_programs; }
    ProgramCapabilities programCapabilities() const;
    void setFramebufferFetch(bool on) { m_framebufferFetch = on; }
    const VertexAttribState& attribState(int32_t index) const { return m_attribs[index]; }
    int32_t registeredCount() const { return m_registered.count(); }
    int32_t rampCount() const;
    // Selects the program of the key (generating it on a miss); null when it does not link.
    GLSLProgram* selectProgram(const ProgramKey& key);
    GLSLProgram* currentProgram() const { return m_program; }

    // Mask bit queries.
    int32_t maskBit() const { return m_maskBit; }
    int32_t maskBitsUsed() const { return m_maskBitsUsed; }

private:
    void setAttribute(int32_t index, const void* pointer, int32_t size, GLenum type, bool normalized, int32_t stride);
    void disableAttribute(int32_t index);
    void setViewModelUniforms(GLSLProgram& program, const MATRIX* matrix, bool modelUniforms);
    bool setBitmapUniforms(GLSLProgram& program, const GPUBitmapPaint& paint, const RenderContext& context,
        const ColorTransform* transform, bool world);
    bool setGradientUniforms(GLSLProgram& program, const GPUGradientPaint& paint, const RenderContext& context,
        const ColorTransform* transform, bool world);
    void setStrokeUniforms(
        GLSLProgram& program, const RenderContext& context, int32_t strokeKind, const GPUStrokeStyle* stroke);
    // Selects the fill program for a tessellated shape's paint (stroke kind 0 fill, 2 hairline,
    // 3 ribbon).
    bool setShapeProgram(const RenderContext& context, const Paint& paint, int32_t strokeKind, const StrokeStyle* style,
        const GPUScale9* scale9, const MATRIX* mapping);
    void recordDepthClear(const SRECT* rect, bool shift);
    void recordStencilClear(const SRECT* rect, int32_t mask);
    void performClear(int32_t set);
    void levelPush(RenderTarget& target);
    void levelPop(RenderTarget& target);
    void copyScissorState();
    // The texture quad or mesh program (`kind`) for a draw in `context` with `blendMode`; answers the
    // context's colour transform (null when it has none) and the effective blend mode.
    GLSLProgram* selectTextureProgram(uint32_t kind, const RenderContext* context, int32_t blendMode,
        const ColorTransform*& transform, int32_t& mode);
    // The texture matrix that maps the unit square onto `source` in the texture's coordinates.
    void sourceTextureMatrix(const GPUTextureSource& texture, const SRECT& source, float m[16]) const;
    // Sets a texture program's remaining uniforms for a draw onto `destination`, the blend state,
    // and binds the texture.
    bool finishTextureProgram(GLSLProgram& program, GPUTextureSource& texture, const float textureMatrix[16],
        const SRECT& destination, int32_t mode, const ColorTransform* transform);
    void destroyRamps();
    void destroyGlyphCache();

    GLDisplayContext& m_context;
    RendererArray<RenderTarget*> m_targets;
    RendererArray<RenderLayer*> m_layerPool;
    RendererArray<RenderLayer*> m_singleLayerPool;
    int32_t m_frameRectCount = 0;
    SRECT m_frameRects[3] {};
    bool m_rendering = false;
    bool m_flipY = true;
    // Set while a one-pixel hairline's view transform is set: it moves by half a device pixel.
    bool m_hairlineShift = false;
    bool m_shuttingDown = false;
    bool m_suppressDraw = false;
    bool m_blendEnabled = false;
    bool m_depthLayerActive = false;
    bool m_buildingMask = false;
    bool m_clearByDrawing = false;
    bool m_multiRectClear = false;
    int32_t m_stencilMode = 0;
    int32_t m_stencilFillRule = 0;
    int32_t m_maskDepth = 0;
    int32_t m_maskBit = 0;
    int32_t m_maskBitsUsed = 0;
    int32_t m_stencilBits = 8;
    int32_t m_stencilAllBits = 255;
    bool m_unpackRowLength = false;
    bool m_framebufferFetch = false;
    bool m_coverageClear = false;
    int32_t m_blendStateId = -1;
    int32_t m_blendMode = 1;
    int32_t m_scale = 1;
    int32_t m_antialiasLevel = 0;
    int32_t m_scaleLog2 = 0;
    GLSLProgram* m_program = nullptr;
    ProgramCache m_programs;
    int32_t m_maxTextureSize = 2048;
    VertexAttribState m_attribs[6];
    RendererArray<RendererObject*> m_registered;
    RendererArray<GLBufferObject*> m_buffers;
    RendererArray<GLuint> m_freeNames;
    GradientRamp* m_ramps[512] = {};
    GPUColorPaint m_solidFill;
    ColorTransform m_identityTransform = ColorTransform::identity();
    ShapeCache m_shapeCache;
    ShapePathBuilder m_pathBuilder;
    MorphPathRecorder m_morphRecorder { &m_pathBuilder };
    TextureFormat m_formats[17];

    struct BitmapTexture {
        FillBitmap* bitmap = nullptr;
        std::unique_ptr<GLTexture> texture;
        bool uploaded = false;
    };
    class BitmapTextureFlush final : public GPUPendingWork {
    public:
        explicit BitmapTextureFlush(GLRenderer& renderer)
            : m_renderer(renderer)
        {
        }
        void flush() override { m_renderer.flushBitmapTextures(); }

    private:
        GLRenderer& m_renderer;
    };
    // The screen of the display as the target of a frame.
    class ScreenTarget final : public RenderTarget, public RenderTargetOwner {
    public:
        bool begin(GLRenderer& renderer, bool singleSampled, int32_t reserved) override;
        bool activate(GLRenderer& renderer) override;
        int32_t width() const override { return m_width; }
        int32_t height() const override { return m_height; }
        int32_t kind() const override { return 1; }
        RenderTarget* renderTarget(GLRenderer&) override { return this; }

    private:
        int32_t m_width = 1;
        int32_t m_height = 1;
    };
    class GlyphCache;
    GlyphCache* m_glyphCache = nullptr;
    std::unique_ptr<RenderLayer> m_filterLayers[3];
    std::vector<BitmapTexture> m_bitmapTextures;
    bool m_bitmapSmoothing = true;
    BitmapTextureFlush m_bitmapFlush { *this };
    ScreenTarget m_screen;
    bool m_passOpen = false;
    // What a surface frame replaced of the frame below it.
    struct SurfaceFrame {
        int32_t rectCount = 0;
        SRECT rects[3] {};
        bool rendering = false;
        bool multiRectClear = false;
    };
    std::vector<SurfaceFrame> m_surfaceFrames;
    int32_t m_surfaceFramesBegun = 0;
};

} // namespace tapestry
