#include "runtime/render/gpu/TriangleMesh.h"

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

} // namespace
} // namespace tapestry
