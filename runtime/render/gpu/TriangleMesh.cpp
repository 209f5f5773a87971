/*
 * Turns borrowed triangle-list arrays into a mesh that owns its vertices, indices and bitmap
 * paint, and hands that mesh to the renderer. The input is checked and copied once in build, so
 * drawing passes the stored arrays on as they are. Only a scaling grid changes this: render then
 * moves a copy of the vertices, and the mesh stays as built. A successful build resets the
 * builder, so its setters must be called again for the next mesh.
 */
#include "runtime/render/gpu/TriangleMesh.h"

#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RenderContext.h"

#include <vector>

namespace tapestry {

void TriangleMesh::render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9)
{
    if (!scale9) {
        draw(renderer, context);
        return;
    }
    if (!renderer || !m_paint || m_vertices.empty())
        return;
    // Under a scaling grid each vertex moves where the grid maps it (device units), taken back into
    // the mesh's units through the draw matrix; texture coordinates stay with their vertices. A
    // draw matrix without an inverse shows nothing.
    const MATRIX& m = context.matrix;
    const double a = m.getA(), b = m.getB(), c = m.getC(), d = m.getD();
    const double det = a * d - b * c;
    // The second test catches NaN, the one value that does not equal itself.
    if (det == 0 || !(det == det))
        return;
    std::vector<Vertex> mapped = m_vertices;
    for (Vertex& vertex : mapped) {
        double x = 0, y = 0;
        scale9->mapPoint(vertex.x, vertex.y, x, y);
        x -= m.tx;
        y -= m.ty;
        // The inverse of x' = a*x + c*y, y' = b*x + d*y. With a = 2, d = 4, b = c = 0 and tx = 10,
        // a device x of 30 becomes 20 above, then 4 * 20 / 8 = 10.
        vertex.x = float((d * x - c * y) / det);
        vertex.y = float((a * y - b * x) / det);
    }
    renderer->drawMesh(context, *m_paint, &mapped[0].x, int32_t(mapped.size()),
        m_indices.empty() ? nullptr : m_indices.data(), int32_t(m_indices.size()), m_culling);
}

int TriangleMesh::draw(GPURenderer* renderer, const RenderContext& context)
{
    if (!renderer || !m_paint || m_vertices.empty())
        return 0;
    return renderer->drawMesh(context, *m_paint, &m_vertices[0].x, int32_t(m_vertices.size()),
               m_indices.empty() ? nullptr : m_indices.data(), int32_t(m_indices.size()), m_culling)
        ? 1
        : 0;
}

std::unique_ptr<TriangleMesh> TriangleMeshBuilder::build()
{
    if (m_vertexCount <= 0 || !m_vertices || !m_fill)
        return nullptr;
    auto mesh = std::make_unique<TriangleMesh>();
    auto record = [&](int32_t j) {
        TriangleMesh::Vertex v { m_vertices[2 * size_t(j)], m_vertices[2 * size_t(j) + 1], 0, 0, 1.0f };
        // Without a third component t stays 1.
        if (m_uv && m_hasT) {
            v.u = m_uv[3 * size_t(j)];
            v.v = m_uv[3 * size_t(j) + 1];
            v.t = m_uv[3 * size_t(j) + 2];
        } else if (m_uv) {
            v.u = m_uv[2 * size_t(j)];
            v.v = m_uv[2 * size_t(j) + 1];
        }
        return v;
    };
    // The valid prefix of the indices, cut back to whole triangles.
    int32_t valid = 0;
    while (valid < m_indexCount && m_indices[valid] >= 0 && m_indices[valid] < m_vertexCount)
        ++valid;
    // Only a bad index causes the cut: 7 good ones before it give 7 / 3 * 3 = 6, while a list that
    // is good throughout keeps its count.
    if (valid < m_indexCount)
        valid = valid / 3 * 3;
    if (m_indexCount != 0 && m_vertexCount >= 65535) {
        // Past the 16-bit range the mesh is drawn without indices.
        mesh->m_vertices.reserve(size_t(valid));
        for (int32_t i = 0; i < valid; ++i)
            mesh->m_vertices.push_back(record(m_indices[i]));
    } else {
        mesh->m_vertices.reserve(size_t(m_vertexCount));
        for (int32_t j = 0; j < m_vertexCount; ++j)
            mesh->m_vertices.push_back(record(j));
        mesh->m_indices.reserve(size_t(valid));
        // With fewer than 65535 vertices a checked index is at most 65533, so the cast loses
        // nothing.
        for (int32_t i = 0; i < valid; ++i)
            mesh->m_indices.push_back(uint16_t(m_indices[i]));
    }
    auto paint = std::make_unique<BitmapFillPaint>();
    paint->setBitmap(m_fill->bitmap, m_fill->hasTransparency);
    paint->repeat = m_fill->repeat ? 1 : 0;
    paint->smooth = m_fill->smooth ? 1 : 0;
    paint->cachedMatrixValid = 0;
    // Vertices that carry texture coordinates need no placing, so the matrix is the identity;
    // otherwise the fill's own matrix is used.
    if (m_uv) {
        paint->uvt = 1;
        const float identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
        paint->setProjectiveMatrix(identity);
    } else {
        paint->uvt = 0;
        paint->setMatrix(m_fill->matrix);
    }
    mesh->m_paint = std::move(paint);
    mesh->m_culling = m_culling;
    *this = TriangleMeshBuilder();
    return mesh;
}

} // namespace tapestry
