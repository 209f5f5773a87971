// The GL renderer's draws: vertex attributes and draw calls, filters, and the tessellated shapes'
// fills and strokes.
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DisplacementMapFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/gpu/GpuFilter.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// Corners in triangle strip order: the two triangles share the diagonal from (1,0) to (0,1), so
// listing the corners around the edge instead would leave part of the square uncovered.
const float kUnitQuad[8] = { 0, 0, 1, 0, 0, 1, 1, 1 };

} // namespace

// ---- Attributes and draws ----

void GLRenderer::resetState()
{
    // Forgetting the cached attributes makes the next setAttribute for each index send its pointer
    // and enable call again, whatever GL holds at that moment.
    for (auto& attrib : m_attribs)
        attrib = VertexAttribState {};
    // With no program remembered, the next useProgram call binds even if GL still has that same
    // program current.
    m_program = nullptr;
    // This blend function adds the source colour unscaled, so it suits colours already multiplied
    // by their alpha.
    gl().BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl().Disable(GL_BLEND);
    m_blendEnabled = false;
    m_blendStateId = -1;
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
}

void GLRenderer::setAttribute(
    int32_t index, const void* pointer, int32_t size, GLenum type, bool normalized, int32_t stride)
{
    // The cache compares the pointer, not the data behind it. That is enough for client arrays,
    // because GL reads them at the draw call: a local array that lands on the same stack address
    // with new values is still drawn correctly. It also means the array must stay alive until the
    // draw is issued.
    VertexAttribState& a = m_attribs[index];
    if (!a.enabled || a.pointer != pointer || a.size != size || a.stride != stride || a.type != type
        || a.normalized != normalized) {
        gl().VertexAttribPointer(
            static_cast<GLuint>(index), size, type, normalized ? GL_TRUE : GL_FALSE, stride, pointer);
        if (!a.enabled)
            gl().EnableVertexAttribArray(static_cast<GLuint>(index));
    }
    a.pointer = pointer;
    a.size = size;
    a.stride = stride;
    a.type = type;
    a.normalized = normalized;
    a.enabled = true;
}

void GLRenderer::disableAttribute(int32_t index)
{
    // The flag makes this a no-op for an attribute that was not enabled, so callers can disable
    // one they set only under a condition.
    VertexAttribState& a = m_attribs[index];
    if (a.enabled) {
        a.enabled = false;
        gl().DisableVertexAttribArray(static_cast<GLuint>(index));
    }
}

int32_t GLRenderer::drawUnitQuad()
{
    // The scissor is brought up to date before m_suppressDraw is tested, and the other draw
    // functions that call copyScissorState keep this order. A suppressed draw still returns 1, so
    // callers see it as success rather than as a failure to set up.
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    // The quad spans 0 to 1 on both axes, so the program in use has to scale and place it.
    setAttribute(kAttribPosition, kUnitQuad, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return 1;
}

void GLRenderer::drawRect(float x0, float y0, float x1, float y1)
{
    copyScissorState();
    if (m_suppressDraw)
        return;
    const float v[8] = { x0, y0, x1, y0, x0, y1, x1, y1 };
    setAttribute(kAttribPosition, v, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void GLRenderer::drawRectOutline(float x0, float y0, float x1, float y1, bool thin)
{
    copyScissorState();
    if (m_suppressDraw)
        return;
    if (thin) {
        // A line loop needs the corners in order around the rectangle, unlike the strip order in
        // drawRect, and closes the last side itself.
        const float v[8] = { x0, y0, x1, y0, x1, y1, x0, y1 };
        setAttribute(kAttribPosition, v, 2, GL_FLOAT, false, 0);
        flushClears();
        gl().DrawArrays(GL_LINE_LOOP, 0, 4);
        return;
    }
    // A band around the rectangle as one strip of 18 vertices. Each position appears in pairs
    // whose normals in n point opposite ways, so the pair becomes the inner and outer edge once
    // the vertex program offsets it. The first corner takes six vertices, two to start and four to
    // close the band; the other three take four each, two for the side that ends there and two for
    // the side that begins.
    const float p[36] = { x0, y0, x0, y0, x1, y0, x1, y0, x1, y0, x1, y0, x1, y1, x1, y1, x1, y1, x1, y1, x0, y1, x0,
        y1, x0, y1, x0, y1, x0, y0, x0, y0, x0, y0, x0, y0 };
    // With x0 < x1 and y0 < y1 the first normal of each pair points into the rectangle and the
    // second out of it. The top side, for example, has (0,1) and then (0,-1). Keeping that order
    // at each corner stops the strip from twisting.
    const float n[36] = { 0, 1, 0, -1, 0, 1, 0, -1, -1, 0, 1, 0, -1, 0, 1, 0, 0, -1, 0, 1, 0, -1, 0, 1, 1, 0, -1, 0, 1,
        0, -1, 0, 0, 1, 0, -1 };
    setAttribute(kAttribPosition, p, 2, GL_FLOAT, false, 0);
    setAttribute(kAttribNormal, n, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 18);
    // Left enabled, the normal array would still point at this function's local data when a later
    // draw fetched its attributes.
    disableAttribute(kAttribNormal);
}

void GLRenderer::drawLine(float x0, float y0, float x1, float y1, bool thin)
{
    copyScissorState();
    if (m_suppressDraw)
        return;
    if (thin) {
        const float v[4] = { x0, y0, x1, y1 };
        setAttribute(kAttribPosition, v, 2, GL_FLOAT, false, 0);
        flushClears();
        gl().DrawArrays(GL_LINES, 0, 2);
        return;
    }
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float p[8] = { x0, y0, x0, y0, x1, y1, x1, y1 };
    // The normals are perpendicular to the line but not of unit length; they are as long as the
    // line itself. A line from (0,0) to (10,0) gets (0,-10) and (0,10) at both ends, so any
    // scaling to a stroke width has to happen in the program.
    const float n[8] = { dy, -dx, -dy, dx, dy, -dx, -dy, dx };
    setAttribute(kAttribPosition, p, 2, GL_FLOAT, false, 0);
    setAttribute(kAttribNormal, n, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    disableAttribute(kAttribNormal);
}

int32_t GLRenderer::drawLines(const float* positions, const uint16_t* indices, int32_t count)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    // Both positions and indices are client memory here, so no buffer may be bound to either
    // target. resetState and drawBuffers leave the two targets unbound for this reason.
    setAttribute(kAttribPosition, positions, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawElements(GL_LINES, count, GL_UNSIGNED_SHORT, indices);
    return 1;
}

int32_t GLRenderer::drawIndexedTriangles(
    const float* positions, const float* second, const uint16_t* indices, int32_t count)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    setAttribute(kAttribPosition, positions, 2, GL_FLOAT, false, 0);
    // The second array travels in the normal attribute. strokeTriangles passes its directions this
    // way, while fills pass null and leave the attribute off.
    if (second)
        setAttribute(kAttribNormal, second, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    if (second)
        disableAttribute(kAttribNormal);
    return 1;
}

int32_t GLRenderer::drawIndexedTexturedColored(
    const float* positions, const float* texCoords, const uint8_t* colors, const uint16_t* indices, int32_t count)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    setAttribute(kAttribPosition, positions, 2, GL_FLOAT, false, 0);
    setAttribute(kAttribTexCoord, texCoords, 2, GL_FLOAT, false, 0);
    // Four bytes per vertex, normalized so that 255 reads as 1.0. Without colors the attribute
    // array stays off and the program sees the attribute's current constant value instead.
    if (colors)
        setAttribute(kAttribColor, colors, 4, GL_UNSIGNED_BYTE, true, 0);
    flushClears();
    gl().DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    disableAttribute(kAttribTexCoord);
    disableAttribute(kAttribColor);
    return 1;
}

int32_t GLRenderer::drawTriangles3D(
    const float* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount, int32_t culling)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    // Each vertex is five floats, 20 bytes: two for the position, then three texture components
    // starting at the third float. The three components allow a perspective divide per vertex.
    setAttribute(kAttribPosition, vertices, 2, GL_FLOAT, false, 20);
    setAttribute(kAttribTexCoord, vertices + 2, 3, GL_FLOAT, false, 20);
    flushClears();
    // A positive value drops back faces, a negative one front faces, and 0 draws both. Culling is
    // switched off again after the draw, since the other draws here do not set it and would lose
    // triangles.
    if (culling != 0) {
        gl().Enable(GL_CULL_FACE);
        gl().CullFace(culling > 0 ? GL_BACK : GL_FRONT);
    }
    // Without indices the vertices are taken in sequence, three to a triangle, and indexCount is
    // ignored.
    if (indices)
        gl().DrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
    else
        gl().DrawArrays(GL_TRIANGLES, 0, vertexCount);
    if (culling != 0)
        gl().Disable(GL_CULL_FACE);
    disableAttribute(kAttribTexCoord);
    return 1;
}

int32_t GLRenderer::drawTrianglesXYZW(const float* vertices, int32_t count)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    // Four tightly packed floats per vertex, so the w given by the caller reaches the program. The
    // count is in vertices, not triangles.
    setAttribute(kAttribPosition, vertices, 4, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLES, 0, count);
    return 1;
}

int32_t GLRenderer::drawBuffers(
    GLBufferObject& positions, GLBufferObject* normals, GLBufferObject* bytes, GLBufferObject& indices)
{
    copyScissorState();
    if (m_suppressDraw)
        return 1;
    // A null pointer means offset 0 in the buffer bound to GL_ARRAY_BUFFER when the attribute is
    // set, so each buffer must be bound just before its own setAttribute call.
    positions.bind();
    setAttribute(kAttribPosition, nullptr, positions.components(), GL_FLOAT, false, 0);
    if (normals) {
        normals->bind();
        setAttribute(kAttribNormal, nullptr, normals->components(), GL_FLOAT, false, 0);
    }
    if (bytes) {
        bytes->bind();
        setAttribute(kAttribId, nullptr, bytes->components(), GL_UNSIGNED_BYTE, false, 0);
    }
    // GL has already recorded the buffer for each attribute, so unbinding does not disturb this
    // draw. It is needed for later draws, whose client pointers would otherwise be taken as
    // offsets into this buffer. The index buffer is unbound after the draw for the same reason.
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    indices.bind();
    flushClears();
    gl().DrawElements(GL_TRIANGLES, indices.elementCount(), GL_UNSIGNED_SHORT, nullptr);
    indices.unbind();
    if (normals)
        disableAttribute(kAttribNormal);
    if (bytes)
        disableAttribute(kAttribId);
    // The cache does not record which buffer an attribute came from. A second drawBuffers call
    // with the same layout would again pass a null pointer, match the cache and go on reading the
    // first call's buffer. Clearing the entries forces the pointers to be sent each time.
    for (auto& attrib : m_attribs)
        attrib = VertexAttribState {};
    return 1;
}

void GLRenderer::fillRect(const SRECT& rect, uint32_t argb)
{
    GPUColorPaint paint;
    paint.argb = argb;
    paint.hasTransparency = 0;
    RenderContext context;
    // The matrix is the identity, so the rectangle is placed purely by the multiplication with
    // m_scale below.
    context.matrix.setFixedIdentity();
    context.colorTransform = ColorTransform::identity();
    if (setFillProgram(context, nullptr, 0, paint, nullptr, 0, nullptr))
        drawRect(static_cast<float>(rect.xmin * m_scale), static_cast<float>(rect.ymin * m_scale),
            static_cast<float>(rect.xmax * m_scale), static_cast<float>(rect.ymax * m_scale));
}

bool GLRenderer::drawTexture(GPUTextureSource& texture, const RenderContext& context, int32_t s, bool flip)
{
    GPUBitmapPaint paint;
    paint.texture = &texture;
    paint.smooth = 1;
    paint.hasTransparency = (texture.textureFlags() & GPUTextureSource::kTransparent) ? 1 : 0;
    const float fs = static_cast<float>(s);
    const float th = static_cast<float>(texture.textureHeight());
    // The matrix is ordered a, b, c, d, tx, ty. Flipping negates d and moves the origin down by
    // the scaled height: with s 2 and a height of 100, row 0 lands at y 200 and row 100 at y 0.
    float m[6] = { fs, 0, 0, flip ? -fs : fs, 0, flip ? fs * th : 0 };
    // For a padded texture the scale and offset shrink by content size over texture size. With 100
    // content rows in a height of 128, hr is 0.78125, so an unscaled flipped matrix goes from d -1
    // and ty 128 to d -0.78125 and ty 100.
    if (texture.textureFlags() & GPUTextureSource::kPadded) {
        const float wr = static_cast<float>(texture.contentWidth()) / static_cast<float>(texture.textureWidth());
        const float hr = static_cast<float>(texture.contentHeight()) / th;
        m[0] *= wr;
        m[4] *= wr;
        m[3] *= hr;
        m[5] *= hr;
    }
    std::memcpy(paint.matrix, m, sizeof m);
    if (!setFillProgram(context, nullptr, 0, paint, nullptr, 1, nullptr))
        return false;
    if (!m_suppressDraw)
        drawRect(
            0, 0, fs * static_cast<float>(texture.contentWidth()), fs * static_cast<float>(texture.contentHeight()));
    return true;
}

bool GLRenderer::drawPolygon(GPUTextureSource& texture, const RenderContext& context, int32_t count,
    const float* points, const float textureMatrix[16])
{
    // A fan needs at least three points. It fills correctly only if the whole outline can be seen
    // from the first point, as with a convex polygon.
    if (count < 3 || count > 16)
        return false;
    GPUBitmapPaint paint;
    paint.texture = &texture;
    paint.smooth = 1;
    paint.projective = 1;
    paint.cachedValid = 1;
    paint.hasTransparency = (texture.textureFlags() & GPUTextureSource::kTransparent) ? 1 : 0;
    // The texture mapping arrives ready-made as a full 4x4 matrix, so it goes into cached and is
    // flagged valid, and paint.matrix is not filled in here.
    std::memcpy(paint.cached, textureMatrix, sizeof paint.cached);
    // The points are used as given, without the context's matrix, while the rest of the context,
    // such as the colour transform, still applies. Working on a copy leaves the caller's context
    // as it was.
    RenderContext placed(context);
    placed.matrix.setFixedIdentity();
    if (!setFillProgram(placed, nullptr, 0, paint, nullptr, 1, nullptr))
        return false;
    if (m_suppressDraw)
        return true;
    setAttribute(kAttribPosition, points, 2, GL_FLOAT, false, 0);
    flushClears();
    gl().DrawArrays(GL_TRIANGLE_FAN, 0, count);
    return true;
}

// ---- Filters ----

RenderLayer& GLRenderer::filterLayer(int32_t which)
{
    // Layers are created on first use and then kept. An index outside 0 to 2 is clamped to the
    // nearest one, so it shares that layer instead of failing.
    std::unique_ptr<RenderLayer>& layer = m_filterLayers[std::clamp(which, 0, 2)];
    if (!layer)
        layer = std::make_unique<RenderLayer>();
    return *layer;
}

void GLRenderer::exchangeFilterLayers()
{
    // Only the pointers change places and no pixels are copied. A reference obtained earlier from
    // filterLayer stays with the same layer object, which now has the other role.
    std::swap(m_filterLayers[kCurrentFilterLayer], m_filterLayers[kScratchFilterLayer]);
}

void GLRenderer::useProgram(GLSLProgram* program)
{
    // A null program makes no GL call but still clears the remembered one, so the next real
    // program is bound again even if GL never left it.
    if (program && program != m_program)
        gl().UseProgram(program->name());
    m_program = program;
}

std::unique_ptr<BitmapFilterGpuObject> GLRenderer::createGpuFilter(BitmapFilter& filter)
{
    // The casts are unchecked, so typeId must agree with the object's real class. The shadow, glow
    // and bevel kinds share one implementation and must all derive from DropShadowFilter. An
    // unknown type gives null.
    switch (filter.typeId()) {
    case BitmapFilter::kColorMatrix:
        return std::make_unique<GpuColorMatrixFilter>(*this, static_cast<ColorMatrixFilter&>(filter));
    case BitmapFilter::kConvolution:
        return std::make_unique<GpuConvolutionFilter>(*this, static_cast<ConvolutionFilter&>(filter));
    case BitmapFilter::kBlur:
        return std::make_unique<GpuBlurFilter>(*this, static_cast<BlurFilter&>(filter));
    case BitmapFilter::kDisplacementMap:
        return std::make_unique<GpuDisplacementMapFilter>(*this, static_cast<DisplacementMapFilter&>(filter));
    case BitmapFilter::kDropShadow:
    case BitmapFilter::kGlow:
    case BitmapFilter::kBevel:
    case BitmapFilter::kGradientGlow:
    case BitmapFilter::kGradientBevel:
        return std::make_unique<GpuShadowFilter>(*this, static_cast<DropShadowFilter&>(filter));
    default:
        return nullptr;
    }
}

bool GLRenderer::applyFilters(GPUTextureSource& source, SRECT currentRect, SRECT destRect, BitmapFilter* filters,
    const RenderContext& destination, float scaleX, float scaleY)
{
    // A flag left over from an earlier draw would make the passes skip their drawing and still
    // report success.
    m_suppressDraw = false;
    if (!filters)
        return false;
    auto* first = static_cast<GpuFilter*>(filters->gpuResource(*this));
    RenderTarget* top = topTarget();
    if (!first || !top)
        return false;
    // An empty rectangle counts as done, not as a failure, and no pass is run.
    if (hasNoPixels(currentRect) || hasNoPixels(destRect))
        return true;
    if (m_flipY) {
        const int32_t h = source.contentHeight();
        // The source rectangle is mirrored within the content height, and its top and bottom swap
        // roles. With a height of 100, rows 10 to 30 become 70 to 90. The new ymin is held in a
        // local because ymax is overwritten before the old ymin has been read for the last time.
        const int32_t ymin = h - currentRect.ymax;
        currentRect.ymax = h - currentRect.ymin;
        currentRect.ymin = ymin;
        flipRect(destRect);
    }
    float outRect[4] = { float(destRect.xmin), float(destRect.ymin), float(destRect.xmax), float(destRect.ymax) };
    // The first pass reads the source itself, and the second argument tells a pass whether it is
    // the last in the chain. Every pass gets the same outRect array, so a change made by one is
    // seen by the next.
    if (first->run(source, filters->next == nullptr, currentRect, outRect, &destination, scaleX, scaleY) != 1)
        return false;
    for (BitmapFilter* filter = filters->next; filter; filter = filter->next) {
        auto* gpu = static_cast<GpuFilter*>(filter->gpuResource(*this));
        if (!gpu)
            return false;
        // Later passes read the current filter layer, so a pass that is not the last must have
        // left its result there.
        if (gpu->run(filterLayer(kCurrentFilterLayer), filter->next == nullptr, currentRect, outRect, &destination,
                scaleX, scaleY)
            != 1)
            return false;
    }
    exchangeFilterLayers();
    return true;
}

// ---- Tessellated shapes ----

bool GLRenderer::setShapeProgram(const RenderContext& context, const Paint& paint, int32_t strokeKind,
    const StrokeStyle* style, const GPUScale9* scale9, const MATRIX* mapping)
{
    // The stroke copy lives on this stack frame, so the pointer to it is good only for the
    // setFillProgram call. Fills pass no style and hand on null.
    GPUStrokeStyle stroke;
    if (style) {
        stroke.width = style->width;
        stroke.miterLimit = style->miterLimit;
        stroke.scaleMode = style->scaleMode;
    }
    const GPUStrokeStyle* strokeStyle = style ? &stroke : nullptr;
    switch (paint.kind) {
    case Paint::kGradient: {
        const auto& from = static_cast<const GradientPaint&>(paint);
        GPUGradientPaint fill;
        fill.hasTransparency = from.hasTransparency;
        fill.gradient.type = from.type;
        fill.gradient.spread = from.spread;
        fill.gradient.interpolation = from.interpolation;
        fill.gradient.focal = from.focalRatio;
        fill.gradient.count = from.stopCount;
        // The copies here use the size of the destination arrays, so the paint's arrays must be at
        // least as large. All entries are copied, and count tells how many stops are in use.
        std::memcpy(fill.gradient.ratios, from.ratios, sizeof fill.gradient.ratios);
        std::memcpy(fill.gradient.colors, from.colors, sizeof fill.gradient.colors);
        fill.gradient.hash = from.rampHash;
        std::memcpy(fill.matrix, from.matrix, sizeof fill.matrix);
        return setFillProgram(context, scale9, strokeKind, fill, strokeStyle, 0, mapping);
    }
    case Paint::kBitmap: {
        const auto& from = static_cast<const BitmapFillPaint&>(paint);
        if (!from.bitmap)
            return false;
        GLTexture* texture = bitmapTexture(*from.bitmap);
        if (!texture)
            return false;
        GPUBitmapPaint fill;
        fill.texture = texture;
        fill.repeat = from.repeat;
        // Smoothing needs both the paint's own setting and the renderer's switch.
        fill.smooth = from.smooth && m_bitmapSmoothing ? 1 : 0;
        fill.hasTransparency = from.bitmap->hasAlpha() ? 1 : 0;
        fill.uvt = from.uvt;
        fill.projective = from.projective;
        std::memcpy(fill.matrix, from.matrix, sizeof fill.matrix);
        std::memcpy(fill.cached, from.cachedTextureMatrix, sizeof fill.cached);
        // The texture can be larger than the size asked for, while the paint's matrix is written
        // for the requested size. Scaling the x column makes up for it: with 100 requested and 128
        // allocated, k is 0.78125 and 128 texels cover the same 100 units. The y column is treated
        // likewise, and the translation stays because the origin does not move.
        if (texture->textureWidth() != texture->requestedWidth()) {
            const float k = float(texture->requestedWidth()) / float(texture->textureWidth());
            fill.matrix[0] *= k;
            fill.matrix[1] *= k;
        }
        if (texture->textureHeight() != texture->requestedHeight()) {
            const float k = float(texture->requestedHeight()) / float(texture->textureHeight());
            fill.matrix[2] *= k;
            fill.matrix[3] *= k;
        }
        return setFillProgram(context, scale9, strokeKind, fill, strokeStyle, 0, mapping);
    }
    case Paint::kColor:
        break;
    }
    GPUColorPaint fill;
    // Any kind not handled in the switch also arrives here and is read as a ColorPaint.
    fill.argb = static_cast<const ColorPaint&>(paint).color;
    fill.hasTransparency = paint.hasTransparency;
    return setFillProgram(context, scale9, strokeKind, fill, strokeStyle, 0, mapping);
}

bool GLRenderer::fillTriangles(const RenderContext& context, const Paint& paint, const float* positions,
    const uint16_t* indices, int32_t count, const GPUScale9* scale9, const MATRIX* mapping)
{
    // The program has to be in place before the draw. Once it is, the draw returns 1 even when
    // suppressed, so false means that the paint could not be set up.
    if (!setShapeProgram(context, paint, 0, nullptr, scale9, mapping))
        return false;
    return drawIndexedTriangles(positions, nullptr, indices, count) != 0;
}

bool GLRenderer::fillBuffers(const RenderContext& context, const Paint& paint, GPUBuffer& vertices, GPUBuffer& indices,
    const GPUScale9* scale9, const MATRIX* mapping)
{
    // Shapes get their buffers from this renderer, so they are its own buffer objects.
    auto& positionBuffer = static_cast<GLBufferObject&>(vertices);
    auto& indexBuffer = static_cast<GLBufferObject&>(indices);
    // Both buffers must have GL names, since an unnamed one could not supply the draw with data.
    // The check comes first so that a failure leaves the current program alone.
    if (!positionBuffer.hasName() || !indexBuffer.hasName())
        return false;
    if (!setShapeProgram(context, paint, 0, nullptr, scale9, mapping))
        return false;
    return drawBuffers(positionBuffer, nullptr, nullptr, indexBuffer) != 0;
}

bool GLRenderer::strokeTriangles(const RenderContext& context, const StrokeStyle& style, const float* positions,
    const float* directions, const uint16_t* indices, int32_t count, const GPUScale9* scale9, const MATRIX* mapping)
{
    // The stroke kind is 3 for strokes built from triangles and 2 for the plain lines in
    // strokeLines; fills pass 0. A style without a paint draws nothing and returns false.
    if (!style.paint || !setShapeProgram(context, *style.paint, 3, &style, scale9, mapping))
        return false;
    return drawIndexedTriangles(positions, directions, indices, count) != 0;
}

bool GLRenderer::strokeLines(const RenderContext& context, const StrokeStyle& style, const float* positions,
    const uint16_t* indices, int32_t count, const GPUScale9* scale9, const MATRIX* mapping)
{
    if (!style.paint || !setShapeProgram(context, *style.paint, 2, &style, scale9, mapping))
        return false;
    return drawLines(positions, indices, count) != 0;
}

uint32_t GLRenderer::takeGLError() { return m_context.checkGLError(); }

bool GLRenderer::drawMesh(const RenderContext& context, const BitmapFillPaint& paint, const float* vertices,
    int32_t vertexCount, const uint16_t* indices, int32_t indexCount, int32_t culling)
{
    // The vertices must have the five-float layout drawTriangles3D reads, and culling and null
    // indices keep the meaning they have there.
    if (!setShapeProgram(context, paint, 0, nullptr, nullptr, nullptr))
        return false;
    return drawTriangles3D(vertices, vertexCount, indices, indexCount, culling) != 0;
}

} // namespace tapestry
