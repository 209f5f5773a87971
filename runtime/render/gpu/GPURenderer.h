#pragma once

#include "runtime/platform/IntrusiveList.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class BitmapFilter;
class FillBitmap;
class BitmapFillPaint;
class BlendLayerStack;
class Paint;
class MorphPathBuilder;
class PathBuilder;
class PixelBuffer;
class ShapeCache;
struct RenderContext;
class StrokeStyle;

// A bitmap fill for the GPU renderer: the bitmap and the forward matrix from bitmap pixels to the
// node's twips (a, b, c, d, tx, ty).
struct BitmapPaint {
    FillBitmap* bitmap;
    float matrix[6];
    // Sampled bilinearly when set, else from the nearest texel.
    bool smooth = false;
};

// A solid colour fill for the GPU renderer (0xAARRGGBB).
struct PaintColor {
    uint32_t argb;
};

// The scale-9 grid as the GPU programs apply it: a point maps by the composite matrix, then by the
// slice matrix of the cell it falls in (cells row-major, a coordinate at or past an inner edge is in
// the next cell), then by the matrix to the root.
struct GPUScale9 {
    SRECT inner {};
    MATRIX slices[9] {};
    MATRIX toRoot {};
    MATRIX composite {};

    void mapPoint(double x, double y, double& outX, double& outY) const;
    // The bounds of the four mapped corners, rounded outwards; an empty rectangle stays empty.
    SRECT mapRectBounds(const SRECT& rect) const;
    // The top-left, top-right and bottom-left corners mapped, rounded to the nearest integers.
    void mapCorners(const SRECT& rect, SPOINT out[3]) const;
};

// The scale-and-translate matrix (float form) that carries from onto to; the identity when from has
// no area.
MATRIX rectToRectMapping(const SRECT& from, const SRECT& to);
// The mapping a stroke of a scale-9 shape is drawn with: its bounds under the draw matrix against
// their grid mapping, both grown by the half width; null (identity) is reported as false.
bool scale9StrokeMapping(
    const GPUScale9& grid, const MATRIX& matrix, const SRECT& bounds, int32_t halfWidth, MATRIX& mapping);
// The mapping a fill of a scale-9 shape is drawn with: the affine matrix carrying the grid mapping of
// the bounds' three corners onto those corners under the draw matrix; false when it is the identity.
bool scale9FillMapping(const GPUScale9& grid, const MATRIX& matrix, const SRECT& bounds, MATRIX& mapping);

// A GPU buffer object of the renderer that a shape uploads its vertices (float components) or its
// 16-bit triangle indices to. It loses its name when the GL context goes away.
class GPUBuffer {
public:
    virtual ~GPUBuffer() = default;
    virtual bool hasName() const = 0;
    virtual void setVertexData(int32_t componentBytes, int32_t components, int32_t count, const void* data) = 0;
    virtual void setIndexData(int32_t count, const uint16_t* data) = 0;
};

class GlyphAtlas;

// Work a renderer keeps back until a paint is over (textures a frame uploaded that the next frame
// may reuse or let go of).
class GPUPendingWork {
public:
    virtual ~GPUPendingWork() = default;
    virtual void flush() = 0;
};

class GPURenderer;

// The texture of one cached text run: a single channel of coverage (format 14) that the renderer
// made and draws from.
class GPUTextRunTexture {
public:
    virtual ~GPUTextRunTexture() = default;
    // False once the renderer's GL state went: the run must be rasterised again.
    virtual bool isValid() const = 0;
};

// A cache of text runs in its renderer's list: the renderer destroys every cache still in the list
// when it releases its GPU resources or goes away. A cache leaves the list when it is destroyed.
class GPUTextRunCacheLink {
public:
    GPUTextRunCacheLink() = default;
    virtual ~GPUTextRunCacheLink() { unlink(); }
    GPUTextRunCacheLink(const GPUTextRunCacheLink&) = delete;
    GPUTextRunCacheLink& operator=(const GPUTextRunCacheLink&) = delete;

    // The renderer whose list holds the cache (null once it left), and the next cache in that list.
    GPURenderer* renderer() const { return m_renderer; }
    inline GPUTextRunCacheLink* nextCache() const;

protected:
    // Puts the cache at the head of the renderer's list (out of any list it was in).
    inline void link(GPURenderer& renderer);
    inline void unlink();

private:
    friend class GPURenderer;
    IntrusiveListNode<GPUTextRunCacheLink> m_listNode;
    GPURenderer* m_renderer = nullptr;
};

// What the character renderer asks of the GPU renderer of a display list: the fill programs and
// rectangles it draws with, and the cache of decoded shapes.
class GPURenderer {
public:
    // The caches still listed are destroyed (an implementation that holds their textures destroys
    // them itself before its own GL state goes).
    virtual ~GPURenderer() { destroyTextRunCaches(); }
    // Whether the renderer is drawing a mask (decoded shapes are then kept in the mask slot).
    virtual bool isBuildingMask() const = 0;
    // Selects the program for the paint under the context; false skips the primitive.
    virtual bool setFillProgram(const BitmapPaint& paint, const RenderContext& context) = 0;
    virtual bool setFillProgram(const PaintColor& paint, const RenderContext& context) = 0;
    // Draws the rectangle (node twips) with the selected program.
    virtual void drawRect(float xmin, float ymin, float xmax, float ymax) = 0;
    // The renderer's cache of decoded shapes.
    virtual ShapeCache* shapeCache() = 0;
    // Masks: what is drawn between beginMask and endMask (within the scissor rectangle, pixels)
    // becomes a mask that clips what follows until popMask; maskDepth counts the masks in force.
    virtual int32_t maskDepth() const { return 0; }
    virtual void beginMask(const SRECT&) { }
    virtual void endMask() { }
    virtual void popMask() { }
    // A mask of the rectangle (node twips) under the matrix (null: the rectangle in raster units):
    // a scissor when the matrix keeps it upright, else drawn into the stencil; popped by popMask.
    virtual void beginRectMask(const SRECT&, const MATRIX*) { }
    // The shape builder the character renderer's shapes are drawn through (null when none).
    virtual PathBuilder* pathBuilder() { return nullptr; }
    // The recorder of morph shapes, targeting the shape builder (null when there is none).
    virtual MorphPathBuilder* morphRecorder() { return nullptr; }
    // Device units per pixel of what is drawn (the supersample factor).
    virtual int32_t deviceScale() const { return 1; }
    // Draws the triangles of a tessellated shape (16-bit indices into x, y pairs in the node's twips)
    // with the paint under the context, through the scale-9 grid and its mapping when given; false
    // when nothing could be drawn.
    virtual bool fillTriangles(
        const RenderContext&, const Paint&, const float*, const uint16_t*, int32_t, const GPUScale9*, const MATRIX*)
    {
        return false;
    }
    // The same from buffer objects: the vertices (two float components each) and the indices.
    virtual bool fillBuffers(
        const RenderContext&, const Paint&, GPUBuffer&, GPUBuffer&, const GPUScale9*, const MATRIX*)
    {
        return false;
    }
    // Draws a stroke's ribbon triangles, whose vertices the stroke program moves by half the style's
    // width along their directions, or its hairlines (index pairs).
    virtual bool strokeTriangles(const RenderContext&, const StrokeStyle&, const float*, const float*, const uint16_t*,
        int32_t, const GPUScale9*, const MATRIX*)
    {
        return false;
    }
    virtual bool strokeLines(const RenderContext&, const StrokeStyle&, const float*, const uint16_t*, int32_t,
        const GPUScale9*, const MATRIX*)
    {
        return false;
    }
    // A new buffer object for a shape's vertices or indices (null when the renderer has none).
    virtual std::unique_ptr<GPUBuffer> createShapeBuffer() { return nullptr; }
    // The GL error the latest uploads raised (0 for none), clearing it.
    virtual uint32_t takeGLError() { return 0; }
    // Whether translucent geometry under the blend stack (and the incoming mode) must be drawn in a
    // depth layer of its own, so that overlapping triangles of one primitive do not blend twice.
    virtual bool needsOwnLayer(const BlendLayerStack*, int32_t, bool) const { return false; }
    virtual void beginDepthLayer() { }
    virtual void endDepthLayer() { }
    // The renderer's glyph atlas, made on first request (null when the renderer has none), and the
    // draw of the glyphs queued on it, in their place among the other primitives.
    virtual GlyphAtlas* geometryCache() { return nullptr; }
    virtual void flushGeometryCache() { }
    // The blend mode the glyph program draws with from here on: the stack's effective mode over the
    // incoming one.
    virtual void setBlendStack(const BlendLayerStack*, int32_t) { }
    // Draws a textured triangle mesh: vertex records (x, y, u, v, t), their count, 16-bit indices
    // (null: consecutive triples) and their count, and the culling mode.
    virtual bool drawMesh(
        const RenderContext&, const BitmapFillPaint&, const float*, int32_t, const uint16_t*, int32_t, int32_t)
    {
        return false;
    }

    // ---- The stage's render pass ----
    // Makes the renderer's GL context current before a bounds step or a render pass.
    virtual void begin() { }
    // Ends the pass begin opened (the frame, when one was begun).
    virtual void end() { }
    // Raster units per pixel of the rectangles that follow.
    virtual void setSupersampleFactor(int32_t) { }
    // Whether the rectangles that follow sample bitmaps that ask for smoothing bilinearly (as the
    // raster does only while its quality smooths); otherwise every bitmap takes its nearest texel.
    virtual void setBitmapSmoothing(bool) { }
    // Starts a frame into the buffer over the rectangles (pixels), cleared to the background colour
    // (0xAARRGGBB; 0 clears to transparent black); false when nothing can be drawn.
    virtual bool beginFrame(PixelBuffer*, const SRECT*, int32_t, uint32_t) { return false; }
    // Fills or outlines a rectangle given in raster units over the frame (overlays drawn after the
    // tree: the focus rectangle, redraw regions, the render-mode indicator).
    virtual void fillOverlayRect(const SRECT&, uint32_t) { }
    virtual void strokeOverlayRect(float, float, float, float, float, uint32_t) { }
    // What the renderer keeps back until the paint is over, or null.
    virtual GPUPendingWork* pendingWork() { return nullptr; }

    // ---- Cached surfaces ----
    // A pixel buffer whose pixels live on the GPU only, which a cached surface's content is drawn
    // into and composited from (its rows run bottom-up); null when the renderer makes none.
    virtual PixelBuffer* createSurfaceBuffer(int32_t, int32_t) { return nullptr; }
    // Whether the buffer is one of the renderer's surface buffers; one whose GPU objects went with a
    // lost context is made again (its pixels are then lost: `restored` is set).
    virtual bool prepareSurfaceBuffer(PixelBuffer&, bool& restored)
    {
        restored = false;
        return false;
    }
    // Draws into a surface buffer until endSurfaceFrame, inside the rectangles (pixels, y from the
    // top), each cleared to transparent black; the target below comes back afterwards. False when
    // nothing can be drawn into it.
    virtual bool beginSurfaceFrame(PixelBuffer&, const SRECT*, int32_t) { return false; }
    virtual void endSurfaceFrame() { }
    // Fills a rectangle (pixels) of what is drawn into with the colour (0xAARRGGBB), replacing it.
    virtual void fillSurfaceRect(const SRECT&, uint32_t) { }
    // Runs the filter list from sourceRect of a surface buffer into destRect of the surface frame
    // (pixels, y from the top) at the stage scale; false when a filter cannot run on the GPU.
    virtual bool filterSurfaceBuffer(
        PixelBuffer&, const SRECT&, const SRECT&, BitmapFilter*, const RenderContext&, float, float)
    {
        return false;
    }
    // Draws width x height pixels of a surface buffer under the context (a pixel covers the
    // supersample factor's raster units of the context's space) with its colour transform and blend
    // stack, composed by the blend mode (1 normal, 11 alpha); false when nothing could be drawn.
    virtual bool drawSurfaceBuffer(PixelBuffer&, int32_t, int32_t, const RenderContext&, int32_t) { return false; }
    // Draws the polygon (count points x, y in raster units, 3 to 16) with a surface buffer's texture
    // under the context's colour transform and blend stack; the texture coordinates are the column-
    // major 4 x 4 matrix applied to (x, y, 0, 1), divided by their third component (a projective
    // lookup, 0..1 across the texture). False when nothing could be drawn.
    virtual bool drawPolygon(PixelBuffer&, const RenderContext&, int32_t, const float*, const float[16])
    {
        return false;
    }
    // Copies a surface buffer's pixels into a memory buffer (premultiplied 32-bit words, rows
    // top-down), or a memory buffer's into a surface buffer, over the size both have; false when
    // either is not what it should be.
    virtual bool readSurfaceBuffer(PixelBuffer&, PixelBuffer&) { return false; }
    virtual bool writeSurfaceBuffer(PixelBuffer&, PixelBuffer&) { return false; }

    // ---- Cached text runs ----
    // The head of the list of text run caches (newest first).
    GPUTextRunCacheLink* textRunCaches() const { return m_textRunCaches.first(); }
    // Destroys every cache of the list; the list is empty afterwards.
    void destroyTextRunCaches()
    {
        while (GPUTextRunCacheLink* cache = m_textRunCaches.first())
            delete cache;
    }
    // A single-channel texture of width x height coverage bytes (rows top first, width bytes each);
    // null when the renderer cannot make one.
    virtual std::unique_ptr<GPUTextRunTexture> createTextRunTexture(int32_t, int32_t, const uint8_t*)
    {
        return nullptr;
    }
    // Draws the visible rectangle (pixels, y from the top) of a run texture whose top-left pixel
    // lies at (left, top), its coverage in the colour (0xAARRGGBB); false when nothing was drawn.
    virtual bool drawTextRun(GPUTextRunTexture&, const SRECT&, int32_t, int32_t, uint32_t) { return false; }

private:
    friend class GPUTextRunCacheLink;
    using TextRunCacheList = IntrusiveList<GPUTextRunCacheLink, &GPUTextRunCacheLink::m_listNode>;
    TextRunCacheList m_textRunCaches;
};

GPUTextRunCacheLink* GPUTextRunCacheLink::nextCache() const
{
    return m_renderer ? GPURenderer::TextRunCacheList::next(this) : nullptr;
}

void GPUTextRunCacheLink::link(GPURenderer& renderer)
{
    unlink();
    m_renderer = &renderer;
    renderer.m_textRunCaches.pushFront(this);
}

void GPUTextRunCacheLink::unlink()
{
    if (!m_renderer)
        return;
    m_renderer->m_textRunCaches.remove(this);
    m_renderer = nullptr;
}

} // namespace tapestry
