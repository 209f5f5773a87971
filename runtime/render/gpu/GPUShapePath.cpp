/*
 * Builds, flattens and draws vector shapes. ShapePathBuilder turns pen commands into edges,
 * holding one segment back until it knows what follows, and hands them to GPUShapePath with the
 * current fills and stroke. Finishing the shape sweeps the fills over the complete edge list. Each
 * draw picks a flattening tolerance from the matrix, rebuilds the shared vertices only when that
 * has moved far enough, and then draws fills before strokes. Edges, vertices and triangles refer
 * to each other by 16-bit index, so a shape that outgrows this range reports 0 from draw instead
 * of being drawn.
 */
#include "runtime/render/gpu/GPUShapePath.h"

#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

std::unique_ptr<Paint> paintOf(const ShapePaint& from)
{
    switch (from.kind) {
    case ShapePaint::kGradient: {
        auto type = from.gradientType == ShapePaint::kLinear ? GradientPaint::kLinear
            : from.gradientType == ShapePaint::kRadial       ? GradientPaint::kRadial
                                                             : GradientPaint::kFocal;
        auto paint = std::make_unique<GradientPaint>(type);
        paint->setStops(from.stopCount, from.colors, from.ratios);
        paint->setSpread(from.spread);
        paint->setInterpolation(from.linearRgb ? 1 : 0);
        paint->setFocalRatio(from.focalRatio);
        // The given matrix maps the gradient square into twips; the paint's maps the range the
        // renderer samples ([0, 1] linear, [-1, 1] radial).
        const float* m = from.matrix;
        float k = type == GradientPaint::kLinear ? 32768.0f : 16384.0f;
        for (int i = 0; i < 4; ++i)
            paint->matrix[i] = m[i] * k;
        paint->matrix[4] = m[4];
        paint->matrix[5] = m[5];
        if (type == GradientPaint::kLinear) {
            // With k = 32768 a linear position t becomes 32768 * t - 16384 in the gradient square:
            // 0 falls on -16384 and 1 on 16384. The radial range is already centred and needs no
            // shift.
            paint->matrix[4] -= (m[0] + m[2]) * 16384.0f;
            paint->matrix[5] -= (m[1] + m[3]) * 16384.0f;
        }
        return paint;
    }
    case ShapePaint::kBitmap: {
        auto paint = std::make_unique<BitmapFillPaint>();
        paint->bitmap = from.bitmap;
        paint->repeat = from.repeat ? 1 : 0;
        paint->smooth = from.smooth ? 1 : 0;
        paint->setMatrix(from.matrix);
        return paint;
    }
    case ShapePaint::kColor:
        break;
    }
    auto paint = std::make_unique<ColorPaint>();
    paint->setColor(from.argb);
    return paint;
}

// Ids count from 1, and slot 0 stays unused. An id may replace a slot or extend the table by
// exactly one: with three slots, ids 1 and 2 replace, 3 appends and 4 is refused. An empty table
// refuses every id, so reserveStyles has to come first.
template <typename T> bool storeStyle(std::vector<T*>& styles, int32_t id, T* value)
{
    if (id < 1 || size_t(id) > styles.size())
        return false;
    if (size_t(id) == styles.size())
        styles.push_back(value);
    else
        styles[size_t(id)] = value;
    return true;
}

} // namespace

void GPUShapePath::setFillStyle(int32_t id, const ShapePaint& paint) { setFillStyle(id, paintOf(paint)); }

void GPUShapePath::setLineStyle(int32_t id, const ShapeStroke& stroke)
{
    auto style = std::make_unique<StrokeStyle>();
    style->setPaint(paintOf(stroke.paint));
    // A negative width becomes 0 here, since the conversion to unsigned would make it huge.
    style->setWidth(uint32_t(std::max(stroke.width, 0)));
    style->miterLimit = stroke.miterLimit;
    style->join = stroke.join;
    style->startCap = stroke.startCap;
    style->endCap = stroke.endCap;
    style->scaleMode = stroke.scaleMode;
    setLineStyle(id, std::move(style));
}

void GPUShapePath::setFillStyle(int32_t id, std::unique_ptr<Paint> paint)
{
    // The table holds the bare pointer and m_ownedPaints keeps the object alive. When the id is
    // refused, the paint is freed on return. A null paint clears the slot and adds nothing to own.
    if (storeStyle(m_fillStyles, id, paint.get()) && paint)
        m_ownedPaints.push_back(std::move(paint));
}

void GPUShapePath::setLineStyle(int32_t id, std::unique_ptr<StrokeStyle> style)
{
    if (storeStyle(m_lineStyles, id, style.get()) && style)
        m_ownedStrokes.push_back(std::move(style));
}

// The shape takes no ownership here: the lender must keep the paint alive for as long as the slot
// can be drawn from.
void GPUShapePath::lendFillStyle(int32_t id, Paint* paint) { storeStyle(m_fillStyles, id, paint); }

void GPUShapePath::lendLineStyle(int32_t id, StrokeStyle* style) { storeStyle(m_lineStyles, id, style); }

Paint* GPUShapePath::fillStyle(int32_t id) const
{
    return id >= 1 && size_t(id) < m_fillStyles.size() ? m_fillStyles[size_t(id)] : nullptr;
}

StrokeStyle* GPUShapePath::lineStyle(int32_t id) const
{
    return id >= 1 && size_t(id) < m_lineStyles.size() ? m_lineStyles[size_t(id)] : nullptr;
}

void GPUShapePath::reserveStyles(int32_t fillCount, int32_t lineCount)
{
    if (fillCount > 0) {
        // One more than the count, because slot 0 is unused and ids run up to the count itself.
        m_fillStyles.resize(size_t(fillCount) + 1);
        m_tessellators.reserve(size_t(fillCount) + 1);
    }
    if (lineCount > 0) {
        m_lineStyles.resize(size_t(lineCount) + 1);
        m_strokes.resize(size_t(lineCount) + 1);
    }
}

void GPUShapePath::addEdge(PathEdge edge, FillTessellator* fill0, FillTessellator* fill1, PathStroke* stroke, bool wide)
{
    addPiece(edge, fill0, fill1, stroke, wide);
}

// Stores an edge only once it is straight or its control point lies within the box of its two
// ends; other curves are split at an extremum and each piece comes back through here. That leaves
// curves that do not turn back in x or y, which also lets strokeBounds look at end points alone.
void GPUShapePath::addPiece(PathEdge e, FillTessellator* fill0, FillTessellator* fill1, PathStroke* stroke, bool wide)
{
    // Orienting may swap the ends, with kReversed remembering it. The flag is needed below to put
    // split pieces back into drawing order.
    e.orient();
    if (!e.isStraight() && e.isDegenerateCurve())
        e.flags |= PathEdge::kStraight;
    auto outside = [](int32_t c, int32_t a, int32_t b) { return c < std::min(a, b) || c > std::max(a, b); };
    for (int axis = 0; axis < 2 && !e.isStraight(); ++axis) {
        // Example: a curve from x = 0 to x = 100 with its control at 120 bulges past its end, so
        // it is split at its x extremum. A control at 80 stays inside and needs no split on this
        // axis.
        bool beyond = axis == 0 ? outside(e.cx, e.x0, e.x1) : outside(e.cy, e.y0, e.y1);
        if (!beyond)
            continue;
        PathEdge second;
        int split = axis == 0 ? e.splitAtXExtremum(second, wide) : e.splitAtYExtremum(second, wide);
        if (!split) {
            // The control point snapped to an end: the edge is added again as it now is (a curve
            // whose control reaches an end is then straight).
            addPiece(e, fill0, fill1, stroke, wide);
            return;
        }
        // Pieces go in drawing order.
        bool reversed = e.flags & PathEdge::kReversed;
        addPiece(reversed ? second : e, fill0, fill1, stroke, wide);
        addPiece(reversed ? e : second, fill0, fill1, stroke, wide);
        return;
    }
    if (e.x0 == e.x1 && e.y0 == e.y1)
        return;
    // Indices are uint16_t, so further edges are dropped and the shape is marked. finishBuilding
    // turns the mark into a zero m_minTolerance, which makes draw give up.
    if (m_edges.size() >= FillTessellator::kMaxIndexable) {
        m_tooManyEdges = true;
        return;
    }
    uint16_t index = uint16_t(m_edges.size());
    // An edge with the same fill on both sides bounds nothing and is left out of the fill. It can
    // still be stroked.
    if (fill0 != fill1) {
        if (fill0)
            fill0->addEdge(index);
        if (fill1)
            fill1->addEdge(index);
    }
    if (stroke) {
        e.flags |= PathEdge::kStroked;
        stroke->addEdge(index);
    }
    // Appended last, so that the index given to the fills and the stroke above is the slot the
    // edge lands in. The flags are complete by now, as this stores a copy.
    m_edges.push_back(e);
}

// A linear search by id, which creates the tessellator on first use. The evenOdd argument counts
// only then: later calls with the same id get the existing tessellator with its first rule. The
// returned pointer stays valid as the vector grows, because the vector holds unique_ptrs.
FillTessellator* GPUShapePath::fillTessellatorFor(int32_t id, bool evenOdd)
{
    for (auto& tessellator : m_tessellators) {
        if (tessellator->fillId() == id)
            return tessellator.get();
    }
    m_tessellators.push_back(std::make_unique<FillTessellator>(id, evenOdd));
    return m_tessellators.back().get();
}

PathStroke* GPUShapePath::strokeFor(int32_t id)
{
    if (id < 1)
        return nullptr;
    // Stroke ids index this table directly, so it grows to fit, and unused ids in between stay
    // null. Loops over m_strokes have to skip those.
    if (size_t(id) >= m_strokes.size())
        m_strokes.resize(size_t(id) + 1);
    if (!m_strokes[size_t(id)])
        m_strokes[size_t(id)] = std::make_unique<PathStroke>(id);
    return m_strokes[size_t(id)].get();
}

void GPUShapePath::finishBuilding()
{
    // The sweep needs the complete edge list, so it runs once here and not as edges arrive.
    for (auto& tessellator : m_tessellators)
        tessellator->sweep(m_edges);
    // No tolerance has been used yet: -1 makes the first draw flatten.
    m_cachedTolerance = -1;
    if (m_tooManyEdges)
        m_minTolerance = 0;
    compact();
}

// Rebuilds the vertices shared by all fills and strokes: first the corner vertices the
// tessellators ask for, then the points of each edge in order. Each edge records where its points
// start and how many there are. Returns false when a vertex would fall outside the 16-bit index
// range, leaving the arrays partly filled, so the caller must not draw from them.
bool GPUShapePath::flatten(float tolerance)
{
    if (m_edges.empty())
        return true;
    m_vertices.clear();
    m_directions.clear();
    for (auto& tessellator : m_tessellators) {
        if (!tessellator->addCornerVertices(m_edges, m_vertices))
            return false;
    }
    bool strokes = hasStrokes();
    // m_directions runs parallel to m_vertices, two floats for each vertex, whenever the shape has
    // strokes. Vertices that belong to no stroke get zeros to keep the two in step.
    if (strokes)
        m_directions.resize(m_vertices.size());
    float points[2 * PathEdge::kReservedPoints];
    float normals[2 * PathEdge::kReservedPoints];
    for (PathEdge& e : m_edges) {
        size_t first = m_vertices.size() / 2;
        bool stroked = e.flags & PathEdge::kStroked;
        int floats = stroked ? e.flattenWithNormals(points, normals, tolerance) : e.flatten(points, tolerance);
        // Two floats make a point, and a stroked edge stores its points twice. Six floats from a
        // stroked edge are 3 points and so take 6 vertices.
        size_t count = size_t(floats / 2) * (stroked ? 2 : 1);
        if (first + count > FillTessellator::kMaxIndexable)
            return false;
        e.firstVertex = int32_t(first);
        e.pointCount = uint16_t(floats / 2);
        m_vertices.insert(m_vertices.end(), points, points + floats);
        if (stroked) {
            // The second copy has the same positions but negated normals, giving the stroke a
            // vertex on either side of the line.
            m_vertices.insert(m_vertices.end(), points, points + floats);
            if (strokes) {
                m_directions.insert(m_directions.end(), normals, normals + floats);
                for (int i = 0; i < floats; ++i)
                    m_directions.push_back(-normals[i]);
            }
        } else if (strokes) {
            m_directions.resize(m_vertices.size(), 0.0f);
        }
    }
    return true;
}

void GPUShapePath::compact()
{
    m_fillStyles.shrink_to_fit();
    m_lineStyles.shrink_to_fit();
    m_edges.shrink_to_fit();
    m_tessellators.shrink_to_fit();
    m_strokes.shrink_to_fit();
    m_vertices.shrink_to_fit();
    m_directions.shrink_to_fit();
}

// Counts reserved capacity, not used size, for the shape's own arrays and those of its
// tessellators and strokes. Paints, stroke styles and GPU buffers are not included.
size_t GPUShapePath::memorySize() const
{
    size_t size = sizeof *this + m_fillStyles.capacity() * sizeof(void*) + m_lineStyles.capacity() * sizeof(void*)
        + m_edges.capacity() * sizeof(PathEdge) + m_tessellators.capacity() * sizeof(void*)
        + m_strokes.capacity() * sizeof(void*) + (m_vertices.capacity() + m_directions.capacity()) * sizeof(float);
    for (const auto& tessellator : m_tessellators) {
        size += sizeof(FillTessellator) + tessellator->trapezoids().capacity() * sizeof(SweepTrapezoid)
            + (tessellator->triangles().capacity() + tessellator->edgeList().capacity()) * sizeof(uint16_t);
    }
    for (const auto& stroke : m_strokes) {
        if (stroke)
            size += stroke->memorySize();
    }
    return size;
}

void GPUShapePath::render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9)
{
    draw(renderer, context, nullptr, scale9);
}

// Draws every fill in one colour, including those whose style slot is empty. An override also
// turns strokes off in draw.
void GPUShapePath::renderFilled(
    GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, uint32_t argb)
{
    ColorPaint paint;
    paint.setColor(argb);
    draw(renderer, context, &paint, scale9);
}

// From here on drawing passes the vertex and index arrays themselves to the renderer, since draw
// creates no buffers while m_noGpuBuffers is set.
void GPUShapePath::dropGpuBuffers()
{
    m_noGpuBuffers = true;
    m_vertexBuffer.reset();
    m_indexBuffers.clear();
}

// Returns 1 when drawing went ahead or there was nothing to draw, and 0 when there is no renderer,
// the shape cannot be indexed or the vertex buffer ran out of memory. An out-of-memory error on an
// index buffer still gives 1 and shows only in m_glError.
int GPUShapePath::draw(
    GPURenderer* renderer, const RenderContext& context, const Paint* fillOverride, const GPUScale9* scale9)
{
    m_glError = 0;
    if (!renderer || m_minTolerance < 1)
        return 0;
    bool strokes = !fillOverride && hasStrokes() && !renderer->isBuildingMask();
    if ((m_tessellators.empty() && !strokes) || m_edges.empty())
        return 1;
    const float m[4] = { float(context.matrix.getA()), float(context.matrix.getB()), float(context.matrix.getC()),
        float(context.matrix.getD()) };
    // Half a device pixel, as a squared distance in shape units.
    double e = std::max(double(m[0]) * m[0] + double(m[1]) * m[1], double(m[2]) * m[2] + double(m[3]) * m[3]);
    double p = renderer->deviceScale();
    // The larger of the two squared axis scales decides, so the more enlarged axis stays smooth.
    // With a device scale of 20 and no scaling this is 10 * 10 / 1 = 100; at double size it is 100
    // / 4 = 25. A matrix that collapses everything would divide by zero and takes the maximum
    // instead.
    double g = e == 0 ? kMaxTolerance : std::min((p * 0.5) * (p * 0.5) / e, double(kMaxTolerance));
    int32_t tolerance = std::max(m_minTolerance, int32_t(g));
    bool reflattened = false;
    // Flattening is repeated only when the tolerance leaves a band from a quarter to four times
    // the cached one. With 100 cached, 25 to 400 reuses the vertices, while 16, from a scale of
    // 2.5, flattens again. This spares a slowly zooming shape a rebuild on each frame.
    if (m_cachedTolerance == -1 || tolerance < (m_cachedTolerance >> 2)
        || int64_t(tolerance) > (int64_t(m_cachedTolerance) << 2)) {
        if (!flatten(float(tolerance))) {
            // A zero minimum makes later draws return early instead of repeating a flattening that
            // failed.
            m_minTolerance = 0;
            return 0;
        }
        m_cachedTolerance = tolerance;
        reflattened = true;
    }
    if (!m_noGpuBuffers) {
        // A buffer object without a GL name can't be drawn from. Dropping it leads to a new one
        // being filled from m_vertices, with no new flattening.
        if (m_vertexBuffer && !m_vertexBuffer->hasName())
            m_vertexBuffer.reset();
        if (reflattened || !m_vertexBuffer) {
            if (!m_vertexBuffer)
                m_vertexBuffer = renderer->createShapeBuffer();
            // Without a buffer the draw still goes on: drawFills then passes the arrays directly.
            if (m_vertexBuffer) {
                m_vertexBuffer->setVertexData(4, 2, int32_t(m_vertices.size() / 2), m_vertices.data());
                if (renderer->takeGLError() == kGLOutOfMemory) {
                    m_glError = kGLOutOfMemory;
                    return 0;
                }
            }
        }
    }
    drawFills(*renderer, context, fillOverride, reflattened, scale9);
    if (strokes)
        drawStrokes(*renderer, context, m, reflattened, float(tolerance), scale9);
    return 1;
}

SRECT GPUShapePath::triangleBounds(const std::vector<uint16_t>& triangles) const
{
    if (triangles.empty())
        return SRECT::empty();
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool first = true;
    for (uint16_t index : triangles) {
        // An index past the vertex array is skipped. If that leaves no vertex at all, the result
        // is the empty rectangle.
        if (size_t(index) * 2 + 1 >= m_vertices.size())
            continue;
        const float x = m_vertices[index * 2], y = m_vertices[index * 2 + 1];
        if (first || x < x0)
            x0 = x;
        if (first || x > x1)
            x1 = x;
        if (first || y < y0)
            y0 = y;
        if (first || y > y1)
            y1 = y;
        first = false;
    }
    if (first)
        return SRECT::empty();
    SRECT bounds;
    bounds.xmin = int32_t(std::floor(x0));
    bounds.ymin = int32_t(std::floor(y0));
    bounds.xmax = int32_t(std::ceil(x1));
    bounds.ymax = int32_t(std::ceil(y1));
    return bounds;
}

// Bounds of the centre line, without the stroke width, which scale9StrokeMapping adds itself.
// Control points can be ignored because addPiece keeps them within the box of the edge's ends.
SRECT GPUShapePath::strokeBounds(const PathStroke& stroke) const
{
    SRECT bounds = SRECT::empty();
    for (uint16_t index : stroke.edges()) {
        if (index >= m_edges.size())
            continue;
        const PathEdge& edge = m_edges[index];
        const int32_t xs[2] = { edge.x0, edge.x1 };
        const int32_t ys[2] = { edge.y0, edge.y1 };
        for (int i = 0; i < 2; ++i) {
            if (bounds.isEmpty()) {
                bounds.xmin = bounds.xmax = xs[i];
                bounds.ymin = bounds.ymax = ys[i];
            } else {
                bounds.xmin = std::min(bounds.xmin, xs[i]);
                bounds.xmax = std::max(bounds.xmax, xs[i]);
                bounds.ymin = std::min(bounds.ymin, ys[i]);
                bounds.ymax = std::max(bounds.ymax, ys[i]);
            }
        }
    }
    return bounds;
}

void GPUShapePath::drawFills(GPURenderer& renderer, const RenderContext& context, const Paint* fillOverride,
    bool reflattened, const GPUScale9* scale9)
{
    bool buffers = !m_noGpuBuffers && m_vertexBuffer;
    // Index buffers match tessellators by position, so the two arrays must keep the same order.
    if (m_indexBuffers.size() < m_tessellators.size())
        m_indexBuffers.resize(m_tessellators.size());
    for (size_t i = 0; i < m_tessellators.size(); ++i) {
        FillTessellator& tessellator = *m_tessellators[i];
        const Paint* paint = fillOverride ? fillOverride : fillStyle(tessellator.fillId());
        if (!paint)
            continue;
        // Triangles index into m_vertices, so a new flattening makes them stale, and the index
        // buffer made from them has to go too.
        if (reflattened || tessellator.triangles().empty()) {
            tessellator.triangulate(m_edges, m_vertices);
            m_indexBuffers[i].reset();
        }
        const std::vector<uint16_t>& triangles = tessellator.triangles();
        if (triangles.empty())
            continue;
        std::unique_ptr<GPUBuffer>& indexBuffer = m_indexBuffers[i];
        if (buffers && (!indexBuffer || !indexBuffer->hasName())) {
            indexBuffer = renderer.createShapeBuffer();
            if (indexBuffer) {
                indexBuffer->setIndexData(int32_t(triangles.size()), triangles.data());
                if (renderer.takeGLError() == kGLOutOfMemory) {
                    // What is left of the fills is not drawn; the strokes still are.
                    m_glError = kGLOutOfMemory;
                    indexBuffer.reset();
                    return;
                }
            }
        }
        MATRIX mapping;
        const MATRIX* mappingPtr = nullptr;
        if (scale9 && scale9FillMapping(*scale9, context.matrix, triangleBounds(triangles), mapping))
            mappingPtr = &mapping;
        // Either both buffers are used or neither: without an index buffer, positions and indices
        // both come from the arrays.
        if (buffers && indexBuffer)
            renderer.fillBuffers(context, *paint, *m_vertexBuffer, *indexBuffer, scale9, mappingPtr);
        else
            renderer.fillTriangles(
                context, *paint, m_vertices.data(), triangles.data(), int32_t(triangles.size()), scale9, mappingPtr);
    }
}

bool GPUShapePath::strokesTranslucent(const RenderContext& context) const
{
    const ColorTransform& transform = context.colorTransform;
    // Alpha counts as kept only with a multiplier of at least 256 and no negative offset; 255
    // already makes every stroke translucent.
    const bool keepsAlpha = transform.flags == 0 || (transform.alphaMultiplier > 255 && transform.alphaOffset >= 0);
    if (!keepsAlpha)
        return true;
    for (const auto& stroke : m_strokes) {
        if (!stroke)
            continue;
        const StrokeStyle* style = lineStyle(stroke->lineId());
        if (style && style->paint && style->paint->hasTransparency)
            return true;
    }
    return false;
}

void GPUShapePath::drawStrokes(GPURenderer& renderer, const RenderContext& context, const float m[4], bool reflattened,
    float tolerance, const GPUScale9* scale9)
{
    // The layer decision is made once for all strokes, but each stroke then gets a depth layer of
    // its own.
    bool needLayer = false;
    if (!renderer.isBuildingMask())
        needLayer = renderer.needsOwnLayer(&context.blendStack, 0, strokesTranslucent(context));
    // A matrix with no area has squeezed the plane onto a line or point, so there is no stroke to
    // draw.
    if (m[0] * m[3] - m[1] * m[2] == 0)
        return;
    float p = float(renderer.deviceScale());
    for (auto& stroke : m_strokes) {
        if (!stroke || stroke->edges().empty())
            continue;
        const StrokeStyle* style = lineStyle(stroke->lineId());
        if (!style || !style->paint)
            continue;
        float s;
        switch (style->scaleMode) {
        case 6:
            s = p * 0.05f;
            break;
        case 4:
            s = m[1] + m[3];
            break;
        case 2:
            s = m[0] + m[2];
            break;
        default:
            // The length of the transformed (1, 1) divided by the square root of 2. A uniform
            // scale of 2 gives sqrt(4 + 4) * 0.7071 = 2.
            s = std::sqrt((m[0] + m[2]) * (m[0] + m[2]) + (m[1] + m[3]) * (m[1] + m[3])) * 0.70710677f;
        }
        // Strokes up to two device scale units wide are drawn as lines. With a device scale of 20
        // and s = 1, a width of 40 is a hairline and 41 is built from triangles.
        bool hairline = s * style->width <= 2 * p;
        stroke->buildIndices(m_edges, { m_vertices, m_directions }, *style, tolerance, reflattened, hairline);
        const std::vector<uint16_t>& list = hairline ? stroke->lineIndices() : stroke->triangleIndices();
        if (list.empty())
            continue;
        MATRIX mapping;
        const MATRIX* mappingPtr = nullptr;
        if (scale9
            && scale9StrokeMapping(
                *scale9, context.matrix, strokeBounds(*stroke), int32_t(style->width * 0.5f), mapping))
            mappingPtr = &mapping;
        if (needLayer)
            renderer.beginDepthLayer();
        if (hairline) {
            renderer.strokeLines(
                context, *style, m_vertices.data(), list.data(), int32_t(list.size()), scale9, mappingPtr);
        } else if (renderer.strokeTriangles(context, *style, m_vertices.data(), m_directions.data(), list.data(),
                       int32_t(list.size()), scale9, mappingPtr)) {
            // Caps and joins that depend on the current matrix are made anew for each draw, in a
            // scratch set shared by all strokes. They follow only when the stroke's body was
            // drawn.
            m_devicePieces.clear();
            stroke->addDeviceCapsAndJoins(m_edges, *style, s, m, m_devicePieces);
            if (!m_devicePieces.indices.empty()) {
                renderer.strokeTriangles(context, *style, m_devicePieces.positions.data(),
                    m_devicePieces.directions.data(), m_devicePieces.indices.data(),
                    int32_t(m_devicePieces.indices.size()), scale9, mappingPtr);
            }
        }
        if (needLayer)
            renderer.endDepthLayer();
    }
}

// ---- The builder ----

void ShapePathBuilder::begin(int32_t fillCount, int32_t lineCount)
{
    m_penX = m_penY = 0;
    m_noPending = true;
    // The first segment of a run carries the start cap; addPending clears the flag once that edge
    // is stored.
    m_pendingFlags = PathEdge::kStartCap;
    m_fillId[0] = m_fillId[1] = m_lineId = 0;
    m_fill[0] = m_fill[1] = nullptr;
    m_stroke = nullptr;
    m_shape = std::make_unique<GPUShapePath>();
    m_shape->reserveStyles(fillCount, lineCount);
    if (m_noGpuBuffers)
        m_shape->dropGpuBuffers();
}

void ShapePathBuilder::selectFill(int side, int32_t id, int32_t evenOdd)
{
    if (!m_shape)
        return;
    // In single-fill mode all nonzero ids fall together into fill 1, optionally with one rule for
    // all. Id 0 still means no fill on that side.
    if (id != 0 && m_singleFill) {
        id = 1;
        if (m_overrideRule)
            evenOdd = m_overrideEvenOdd;
    }
    // The pending segment was drawn with the old fills, so it must be stored before they change.
    // The stroke run ends here too, and the next one starts at the pen.
    flush();
    m_subpathX = m_penX;
    m_subpathY = m_penY;
    m_fillId[side] = id;
    if (id == 0)
        m_fill[side] = nullptr;
    else if (!m_fill[side] || m_fill[side]->fillId() != id)
        m_fill[side] = m_shape->fillTessellatorFor(id, evenOdd != 0);
}

void ShapePathBuilder::setLine(int32_t id)
{
    // Single-fill mode builds no strokes, so nonzero line ids are ignored there.
    if (!m_shape || (id != 0 && m_singleFill))
        return;
    flush();
    m_subpathX = m_penX;
    m_subpathY = m_penY;
    m_lineId = id;
    m_stroke = id ? m_shape->strokeFor(id) : nullptr;
}

void ShapePathBuilder::moveTo(int32_t x, int32_t y)
{
    if (!m_shape)
        return;
    flush();
    m_penX = m_subpathX = x;
    m_penY = m_subpathY = y;
    m_pendingFlags = PathEdge::kStartCap;
    m_noPending = true;
}

// Stores the previous segment and makes the new one pending. joinX and joinY give the point the
// new segment heads for first: a line's end or a curve's control.
void ShapePathBuilder::segmentTo(int32_t x, int32_t y, int32_t joinX, int32_t joinY)
{
    if (!m_noPending)
        addPending();
    // addPending leaves m_noPending alone, so this still tells whether a segment came before. The
    // first one of a run only notes its heading, for the join that closes the subpath.
    if (m_noPending) {
        m_firstX = joinX;
        m_firstY = joinY;
    } else if (m_stroke) {
        // Example: lines from (0, 0) to (100, 0) and on to (100, 100) record the join (0, 0),
        // (100, 0), (100, 100): where the first comes from, the corner, and where the second
        // heads.
        m_stroke->addJoin({ m_pendingControlX, m_pendingControlY, m_penX, m_penY, joinX, joinY });
    }
    m_pendingX = m_penX;
    m_pendingY = m_penY;
    m_noPending = false;
    m_penX = x;
    m_penY = y;
}

void ShapePathBuilder::lineTo(int32_t x, int32_t y)
{
    if (!m_shape || (x == m_penX && y == m_penY))
        return;
    int32_t fromX = m_penX, fromY = m_penY;
    segmentTo(x, y, x, y);
    m_pendingStraight = true;
    // A line's control is its own start, so joins can read the incoming direction the same way for
    // lines and curves. It is saved before segmentTo because that moves the pen.
    m_pendingControlX = fromX;
    m_pendingControlY = fromY;
}

void ShapePathBuilder::curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    if (!m_shape)
        return;
    // A control on either end gives a straight segment and no usable direction for a join there,
    // so it is added as a line, which also drops it when it has no length.
    if ((cx == m_penX && cy == m_penY) || (cx == x && cy == y)) {
        lineTo(x, y);
        return;
    }
    segmentTo(x, y, cx, cy);
    m_pendingStraight = false;
    m_pendingControlX = cx;
    m_pendingControlY = cy;
}

void ShapePathBuilder::addPending()
{
    PathEdge e = m_pendingStraight
        ? PathEdge::line(m_pendingX, m_pendingY, m_penX, m_penY)
        : PathEdge::curve(m_pendingX, m_pendingY, m_pendingControlX, m_pendingControlY, m_penX, m_penY);
    e.flags = uint16_t(m_pendingFlags | (m_pendingStraight ? PathEdge::kStraight : 0));
    m_shape->addEdge(e, m_fill[0], m_fill[1], m_stroke, m_wide);
    m_pendingFlags = 0;
}

// Ends the current run of segments. The pending one is the last, so only now is it known whether
// it closes the subpath or needs an end cap. Anything that moves the pen or changes a style calls
// this first.
void ShapePathBuilder::flush()
{
    if (m_noPending)
        return;
    if (m_stroke) {
        if (m_penX == m_subpathX && m_penY == m_subpathY) {
            // A closed subpath: no caps, a join where it closes.
            m_pendingFlags = 0;
            // The first edge of the run may already be stored with its start cap, so it is cleared
            // there; resetting m_pendingFlags covers the segment still waiting.
            m_stroke->clearSubpathStartCap(m_shape->edges());
            m_stroke->addJoin({ m_pendingControlX, m_pendingControlY, m_subpathX, m_subpathY, m_firstX, m_firstY });
        } else {
            m_pendingFlags |= PathEdge::kEndCap;
        }
    }
    addPending();
    m_pendingFlags = PathEdge::kStartCap;
    m_noPending = true;
}

std::unique_ptr<GPUShapePath> ShapePathBuilder::finishShape()
{
    if (!m_shape)
        return nullptr;
    flush();
    m_shape->finishBuilding();
    // These point into the shape that is about to leave, so the builder must not keep them.
    m_fill[0] = m_fill[1] = nullptr;
    m_stroke = nullptr;
    // The move leaves m_shape null, and drawing calls then do nothing until the next begin.
    return std::move(m_shape);
}

} // namespace tapestry
