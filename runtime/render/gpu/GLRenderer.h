#pragma once

#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GLBufferObject.h"
#include "runtime/render/gpu/GLFramebuffer.h"
#include "runtime/render/gpu/GLTexture.h"
#include "runtime/render/gpu/GPUPrograms.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/GPUResource.h"
#include "runtime/render/gpu/GPUShapePath.h"
#include "runtime/render/gpu/GPUTextureSource.h"
#include "runtime/render/gpu/MorphShape.h"
#include "runtime/render/gpu/RenderTarget.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class GLDisplayContext;
class GLDisplayHost;
class BlendLayerStack;
struct RenderContext;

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
