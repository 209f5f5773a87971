#include "runtime/render/gpu/TriangleMesh.h"

#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/RenderContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

TEST(TriangleMeshes, InvalidIndicesEndTheListAtAWholeTriangle)
{
    const float xy[10] = { 0, 0, 10, 0, 10, 10, 0, 10, 5, 5 };
    const int32_t indices[6] = { 0, 1, 2, 3, 9, 4 };
    const float uv[10] = { 0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f };
    MeshBitmapFill fill;
    TriangleMeshBuilder builder;
    builder.setVertices(xy, 5);
    builder.setIndices(indices, 6);
    builder.setTextureCoordinates(uv, 2);
    builder.setBitmapFill(&fill);
    auto mesh = builder.build();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->indices(), (std::vector<uint16_t> { 0, 1, 2 }));
    ASSERT_EQ(mesh->vertices().size(), 5u);
    EXPECT_FLOAT_EQ(mesh->vertices()[2].u, 1);
    EXPECT_FLOAT_EQ(mesh->vertices()[2].t, 1) << "uv coordinates take t = 1";
    EXPECT_EQ(mesh->paint()->uvt, 1);
    EXPECT_EQ(mesh->paint()->projective, 1);
    EXPECT_EQ(mesh->memorySize(), 5 * sizeof(TriangleMesh::Vertex) + 2 * 3);

    // The builder was cleared: without data or a fill it builds nothing.
    EXPECT_FALSE(builder.build());
    builder.setVertices(xy, 5);
    EXPECT_FALSE(builder.build()) << "no bitmap fill";
}

TEST(TriangleMeshes, PastTheIndexRangeVerticesAreExpanded)
{
    std::vector<float> xy(2 * 70000);
    for (size_t i = 0; i < xy.size(); ++i)
        xy[i] = float(i);
    std::vector<int32_t> indices(300);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = int32_t(69999 - i);
    MeshBitmapFill fill;
    fill.matrix[0] = 20;
    TriangleMeshBuilder builder;
    builder.setVertices(xy.data(), 70000);
    builder.setIndices(indices.data(), 300);
    builder.setBitmapFill(&fill);
    auto mesh = builder.build();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices().size(), 300u);
    EXPECT_TRUE(mesh->indices().empty());
    EXPECT_FLOAT_EQ(mesh->vertices()[1].x, float(2 * 69998));
    EXPECT_FLOAT_EQ(mesh->vertices()[1].u, 0);
    EXPECT_FLOAT_EQ(mesh->vertices()[1].t, 1) << "no texture coordinates: (0, 0, 1)";
    EXPECT_EQ(mesh->paint()->uvt, 0);
    EXPECT_FLOAT_EQ(mesh->paint()->matrix[0], 20);
}

// A renderer that keeps the vertices of each mesh it is asked to draw.
class MeshRecordingRenderer final : public GPURenderer {
public:
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return true; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return nullptr; }
    bool drawMesh(const RenderContext&, const BitmapFillPaint&, const float* vertices, int32_t count, const uint16_t*,
        int32_t, int32_t) override
    {
        drawn.assign(vertices, vertices + 5 * count);
        return true;
    }
    std::vector<float> drawn;
};

// Under a scaling grid a mesh's vertices go where the grid maps them, in the mesh's units, with
// their texture coordinates; without one they are drawn as built.
TEST(TriangleMeshes, UnderAScalingGridVerticesMoveWithTheGrid)
{
    const float xy[6] = { 5, 5, 30, 0, 30, 30 };
    const float uv[6] = { 0, 0, 1, 0, 1, 1 };
    MeshBitmapFill fill;
    TriangleMeshBuilder builder;
    builder.setVertices(xy, 3);
    builder.setTextureCoordinates(uv, 2);
    builder.setBitmapFill(&fill);
    auto mesh = builder.build();
    ASSERT_TRUE(mesh);
    RenderContext context;
    context.matrix.setFloatIdentity();
    context.matrix.setFromDoubles(2, 0, 0, 2, 10, 0);
    // The grid's right column moves 40 device units right, its bottom row 20 down.
    GPUScale9 grid;
    grid.composite = context.matrix;
    grid.inner = { 0, 50, 0, 50 };
    for (MATRIX& slice : grid.slices)
        slice.setFloatIdentity();
    for (int32_t row = 0; row < 3; ++row)
        grid.slices[3 * row + 2].tx = 40;
    for (int32_t column = 0; column < 3; ++column)
        grid.slices[6 + column].ty += 20;
    grid.toRoot.setFloatIdentity();
    MeshRecordingRenderer renderer;
    mesh->render(&renderer, context, nullptr);
    EXPECT_EQ(renderer.drawn, (std::vector<float> { 5, 5, 0, 0, 1, 30, 0, 1, 0, 1, 30, 30, 1, 1, 1 }));
    mesh->render(&renderer, context, &grid);
    EXPECT_EQ(renderer.drawn, (std::vector<float> { 5, 5, 0, 0, 1, 50, 0, 1, 0, 1, 50, 40, 1, 1, 1 }));
    // A fill colour in place of the mesh's own bitmap draws nothing: a mesh has no fill to replace.
    renderer.drawn.clear();
    mesh->renderFilled(&renderer, context, nullptr, 0xff00ff00u);
    EXPECT_TRUE(renderer.drawn.empty());
    // A draw matrix without an inverse draws nothing.
    context.matrix.setFromDoubles(0, 0, 0, 0, 0, 0);
    mesh->render(&renderer, context, &grid);
    EXPECT_TRUE(renderer.drawn.empty());
}

} // namespace
} // namespace tapestry
