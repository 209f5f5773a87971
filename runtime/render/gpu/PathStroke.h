#pragma once

#include "runtime/render/gpu/PathEdge.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

class StrokeStyle;

// A corner between two stroked segments: the previous point (the incoming segment's start or
// control point), the corner and the next point (the outgoing segment's end or control point).
struct StrokeJoin {
    int32_t px, py, cx, cy, nx, ny;
};

// The vertex arrays of a shape that strokes add to: positions and their offset directions (float
// pairs), indexed by 16-bit vertex indices.
struct StrokeVertices {
    std::vector<float>& positions;
    std::vector<float>& directions;
};

// The pieces of a stroke that depend on the drawing matrix (square caps and miters), rebuilt at
// every draw into arrays of their own.
struct DeviceStrokePieces {
    std::vector<float> positions;
    std::vector<float> directions;
    std::vector<uint16_t> indices;
    void clear()
    {
        positions.clear();
        directions.clear();
        indices.clear();
    }
};

// One line style of a shape path: its stroked edges as a ribbon of vertex pairs (each flattened
// point twice, with opposite offset directions) drawn as two triangles per segment, or as lines for
// hairlines, with round caps and round or bevel joins made in shape space. Vertices stay within the
// 16-bit index range: caps and joins that would pass it are left out for the stroke.
class PathStroke {
public:
    static constexpr size_t kMaxVertices = 65534;

    explicit PathStroke(int32_t lineId)
        : m_lineId(lineId)
    {
    }

    int32_t lineId() const { return m_lineId; }
    void addEdge(uint16_t index) { m_edges.push_back(index); }
    void addJoin(const StrokeJoin& join) { m_joins.push_back(join); }
    // The subpath closed onto its start: the latest edge carrying a start cap loses it.
    void clearSubpathStartCap(std::vector<PathEdge>& edges);

    // Fills the line (hairline) or triangle index list unless it is already filled (reset empties
    // both first); caps and joins add vertices.
    void buildIndices(const std::vector<PathEdge>& edges, StrokeVertices vertices, const StrokeStyle& style,
        float tolerance, bool reset, bool hairline);
    // Square caps and miter joins for the 2x2 matrix (a, b, c, d) and the stroke scale.
    void addDeviceCapsAndJoins(const std::vector<PathEdge>& edges, const StrokeStyle& style, float strokeScale,
        const float matrix[4], DeviceStrokePieces& pieces) const;

    const std::vector<uint16_t>& edges() const { return m_edges; }
    const std::vector<StrokeJoin>& joins() const { return m_joins; }
    const std::vector<uint16_t>& lineIndices() const { return m_lineIndices; }
    const std::vector<uint16_t>& triangleIndices() const { return m_triangleIndices; }
    // True when caps or joins were left out to keep the vertex indices in range.
    bool piecesOmitted() const { return m_piecesOmitted; }
    size_t memorySize() const;

private:
    struct Builder;

    int32_t m_lineId;
    bool m_piecesOmitted = false;
    std::vector<uint16_t> m_edges;
    std::vector<uint16_t> m_lineIndices;
    std::vector<uint16_t> m_triangleIndices;
    std::vector<StrokeJoin> m_joins;
};

} // namespace tapestry
