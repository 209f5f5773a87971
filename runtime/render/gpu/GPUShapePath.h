#pragma once

#include "runtime/render/gpu/FillTessellator.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/Paint.h"
#include "runtime/render/gpu/PathBuilder.h"
#include "runtime/render/gpu/PathStroke.h"
#include "runtime/render/gpu/ShapePath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

// A shape prepared for the GPU renderer: oriented, monotone edges in shape units, its fill and
// line styles, a tessellator per fill used and a stroke per line style used, and the flattened
// vertices (with offset directions when it strokes). It chooses its flattening tolerance from the
// drawing matrix at half a device pixel and flattens again only when that tolerance leaves the
// factor-4 band around the one it was flattened with. Fills draw from buffer objects of the
// renderer (client arrays when it has none or after dropGpuBuffers); strokes from the client arrays.
class GPUShapePath final : public ShapePath {
public:
    static constexpr int32_t kMaxTolerance = 16777216;

    // ---- What the character renderer asks ----
    bool isEmpty() const override { return m_edges.empty(); }
    void setFillStyle(int32_t id, const ShapePaint& paint) override;
    void setLineStyle(int32_t id, const ShapeStroke& stroke) override;
    void render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9) override;
    void renderFilled(
        GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, uint32_t argb) override;

    static constexpr uint32_t kGLOutOfMemory = 0x0505;

    // Draws with the paint in place of the fills (strokes are then left out), through the scale-9
    // grid when given: 1 when drawn or when there was nothing to draw, 0 when the shape cannot be
    // drawn or its vertices did not fit in GPU memory (glError then reports GL_OUT_OF_MEMORY).
    int draw(GPURenderer* renderer, const RenderContext& context, const Paint* fillOverride,
        const GPUScale9* scale9 = nullptr);
    // GL_OUT_OF_MEMORY when the latest draw ran out of GPU memory uploading vertices or indices, else 0.
    uint32_t glError() const { return m_glError; }

    // Styles by 1-based id; an id equal to the count appends. Lent styles stay their owner's (a
    // morph lends its interpolated styles to the path it replays).
    void setFillStyle(int32_t id, std::unique_ptr<Paint> paint);
    void setLineStyle(int32_t id, std::unique_ptr<StrokeStyle> style);
    void lendFillStyle(int32_t id, Paint* paint);
    void lendLineStyle(int32_t id, StrokeStyle* style);
    int32_t fillStyleCount() const { return int32_t(m_fillStyles.size()); }
    int32_t lineStyleCount() const { return int32_t(m_lineStyles.size()); }
    Paint* fillStyle(int32_t id) const;
    StrokeStyle* lineStyle(int32_t id) const;
    void reserveStyles(int32_t fillCount, int32_t lineCount);

    // Orients and splits the edge into monotone pieces and registers them with the fills on its two
    // sides (neither when they are the same) and the stroke.
    void addEdge(PathEdge edge, FillTessellator* fill0, FillTessellator* fill1, PathStroke* stroke, bool wide);
    FillTessellator* fillTessellatorFor(int32_t id, bool evenOdd);
    PathStroke* strokeFor(int32_t id);
    // Sweeps every fill once the edges are in.
    void finishBuilding();
    // Flattens within the squared tolerance (shape units): false past the 16-bit vertex range.
    bool flatten(float tolerance);
    void compact();
    size_t memorySize() const override;
    // Draws from the client arrays from now on and lets go of the buffer objects.
    void dropGpuBuffers();
    bool usesGpuBuffers() const { return !m_noGpuBuffers; }
    const GPUBuffer* vertexBuffer() const { return m_vertexBuffer.get(); }

    const std::vector<PathEdge>& edges() const { return m_edges; }
    std::vector<PathEdge>& edges() { return m_edges; }
    const std::vector<std::unique_ptr<FillTessellator>>& tessellators() const { return m_tessellators; }
    const std::vector<std::unique_ptr<PathStroke>>& strokes() const { return m_strokes; }
    const std::vector<float>& vertices() const { return m_vertices; }
    const std::vector<float>& directions() const { return m_directions; }
    int32_t cachedTolerance() const { return m_cachedTolerance; }
    int32_t minTolerance() const { return m_minTolerance; }
    bool hasStrokes() const { return !m_strokes.empty(); }

private:
    void addPiece(PathEdge edge, FillTessellator* fill0, FillTessellator* fill1, PathStroke* stroke, bool wide);
    void drawFills(GPURenderer& renderer, const RenderContext& context, const Paint* fillOverride, bool reflattened,
        const GPUScale9* scale9);
    void drawStrokes(GPURenderer& renderer, const RenderContext& context, const float matrix[4], bool reflattened,
        float tolerance, const GPUScale9* scale9);
    // Whether the strokes blend as translucent geometry under the context's colour transform.
    bool strokesTranslucent(const RenderContext& context) const;
    // The integer bounds of the vertices the triangles use, and of the end points of a stroke's edges.
    SRECT triangleBounds(const std::vector<uint16_t>& triangles) const;
    SRECT strokeBounds(const PathStroke& stroke) const;

    std::vector<Paint*> m_fillStyles;
    std::vector<StrokeStyle*> m_lineStyles;
    std::vector<std::unique_ptr<Paint>> m_ownedPaints;
    std::vector<std::unique_ptr<StrokeStyle>> m_ownedStrokes;
    std::vector<PathEdge> m_edges;
    std::vector<std::unique_ptr<FillTessellator>> m_tessellators;
    std::vector<std::unique_ptr<PathStroke>> m_strokes;
    std::vector<float> m_vertices;
    std::vector<float> m_directions;
    DeviceStrokePieces m_devicePieces;
    std::unique_ptr<GPUBuffer> m_vertexBuffer;
    // Parallel to the tessellators.
    std::vector<std::unique_ptr<GPUBuffer>> m_indexBuffers;
    uint32_t m_glError = 0;
    bool m_noGpuBuffers = false;
    bool m_tooManyEdges = false;
    int32_t m_cachedTolerance = -1;
    int32_t m_minTolerance = 1;
};

// The GPU renderer's shape builder: path calls (styles, moves, lines and curves in shape units)
// become a GPUShapePath with its edges, fills, strokes, caps and joins.
class ShapePathBuilder final : public PathBuilder {
public:
    void begin(int32_t fillCount, int32_t lineCount) override;
    void setFill0(int32_t id, int32_t evenOdd) override { selectFill(0, id, evenOdd); }
    void setFill1(int32_t id, int32_t evenOdd) override { selectFill(1, id, evenOdd); }
    void setLine(int32_t id) override;
    void moveTo(int32_t x, int32_t y) override;
    void lineTo(int32_t x, int32_t y) override;
    void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) override;
    ShapePath* finish() override { return finishShape().release(); }
    void setSingleFill(int32_t on) override { m_singleFill = on != 0; }
    void setFillRuleOverride(int32_t on, int32_t evenOdd) override
    {
        m_overrideRule = on != 0;
        m_overrideEvenOdd = evenOdd != 0;
    }
    void setWideCoordinates(int32_t on) override { m_wide = on != 0; }
    void setNoGpuBuffers(int32_t on) override { m_noGpuBuffers = on != 0; }

    std::unique_ptr<GPUShapePath> finishShape();
    GPUShapePath* shape() const { return m_shape.get(); }

private:
    void selectFill(int side, int32_t id, int32_t evenOdd);
    void segmentTo(int32_t x, int32_t y, int32_t joinX, int32_t joinY);
    void addPending();
    void flush();

    int32_t m_fillId[2] = { 0, 0 };
    int32_t m_lineId = 0;
    std::unique_ptr<GPUShapePath> m_shape;
    FillTessellator* m_fill[2] = { nullptr, nullptr };
    PathStroke* m_stroke = nullptr;
    int32_t m_penX = 0, m_penY = 0;
    int32_t m_pendingX = 0, m_pendingY = 0;
    int32_t m_pendingControlX = 0, m_pendingControlY = 0;
    int32_t m_subpathX = 0, m_subpathY = 0;
    int32_t m_firstX = 0, m_firstY = 0;
    bool m_pendingStraight = false;
    bool m_noPending = true;
    bool m_singleFill = false;
    bool m_overrideRule = false;
    bool m_overrideEvenOdd = true;
    bool m_noGpuBuffers = false;
    bool m_wide = false;
    uint16_t m_pendingFlags = PathEdge::kStartCap;
};

} // namespace tapestry
