#pragma once

#include "runtime/render/gpu/Paint.h"
#include "runtime/render/gpu/ShapePath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

// A bitmap-textured triangle list of drawing content, drawn by the GPU renderer beside the shapes of
// the same drawing: vertex records (x, y, u, v, t) and 16-bit indices, or consecutive triples when
// it has no indices.
class TriangleMesh final : public ShapePath {
public:
    struct Vertex {
        float x, y, u, v, t;
    };

    bool isEmpty() const override { return m_vertices.empty(); }
    void setFillStyle(int32_t, const ShapePaint&) override { }
    void setLineStyle(int32_t, const ShapeStroke&) override { }
    void render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9) override;
    // A mesh has no fill a colour could replace: drawn with one in place of its fills, it draws nothing.
    void renderFilled(GPURenderer*, const RenderContext&, const GPUScale9*, uint32_t) override { }
    // 1 when drawn.
    int draw(GPURenderer* renderer, const RenderContext& context);

    int32_t fillStyleCount() const { return m_paint ? 1 : 0; }
    size_t memorySize() const override { return m_vertices.size() * sizeof(Vertex) + 2 * m_indices.size(); }
    const BitmapFillPaint* paint() const { return m_paint.get(); }
    int32_t culling() const { return m_culling; }
    const std::vector<Vertex>& vertices() const { return m_vertices; }
    const std::vector<uint16_t>& indices() const { return m_indices; }

private:
    friend class TriangleMeshBuilder;

    std::unique_ptr<BitmapFillPaint> m_paint;
    int32_t m_culling = 0;
    std::vector<Vertex> m_vertices;
    std::vector<uint16_t> m_indices;
};

// The drawing content's bitmap fill as a mesh takes it.
struct MeshBitmapFill {
    FillBitmap* bitmap = nullptr;
    bool repeat = false;
    bool smooth = false;
    bool hasTransparency = false;
    float matrix[6] = { 1, 0, 0, 1, 0, 0 };
};

// Collects the data of one triangle-list call (borrowed arrays) and builds its mesh; cleared after
// every build that makes one.
class TriangleMeshBuilder {
public:
    void setVertices(const float* xy, int32_t count)
    {
        m_vertices = xy;
        m_vertexCount = count;
    }
    void setIndices(const int32_t* indices, int32_t count)
    {
        m_indices = count > 0 ? indices : nullptr;
        m_indexCount = count > 0 ? count : 0;
    }
    void setTextureCoordinates(const float* uv, int32_t components)
    {
        m_uv = components >= 2 ? uv : nullptr;
        m_hasT = components == 3;
    }
    void setCulling(int32_t culling) { m_culling = culling; }
    void setBitmapFill(const MeshBitmapFill* fill) { m_fill = fill; }

    // The mesh, or null without vertices or a bitmap fill. Indices that are negative or past the
    // vertices end the list at the last whole triangle before them.
    std::unique_ptr<TriangleMesh> build();

private:
    const float* m_vertices = nullptr;
    int32_t m_vertexCount = 0;
    const float* m_uv = nullptr;
    bool m_hasT = false;
    const int32_t* m_indices = nullptr;
    int32_t m_indexCount = 0;
    int32_t m_culling = 0;
    const MeshBitmapFill* m_fill = nullptr;
};

} // namespace tapestry
