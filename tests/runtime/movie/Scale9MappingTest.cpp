#include "runtime/movie/Scale9Mapping.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

class Scale9MappingTest : public test::DisplayNodeFixture {
protected:
    // A 100 x 100 twip shape with 30-twip margins, drawn with the scale.
    SObject* gridShape(int32_t scaleX, int32_t scaleY)
    {
        SObject* n = node();
        n->setCharacter(character(SCharacter::kShape, { 0, 100, 0, 100 }));
        n->matrix().setScaleFixed(scaleX, scaleY);
        n->setScale9Grid({ 30, 70, 30, 70 });
        return n;
    }
    SPOINT map(const Scale9Mapping& mapping, int32_t x, int32_t y)
    {
        SPOINT out;
        mapping.mapPoint({ x, y }, out);
        return out;
    }

    testing::TestRasterHost fixedHost { 7 };
    testing::TestRasterHost floatHost { 10 };
    MATRIX identity = [] {
        MATRIX m;
        m.setFixedIdentity();
        return m;
    }();
};

TEST_F(Scale9MappingTest, MarginsShrinkInProportionWhenTheObjectIsNarrowerThanThem)
{
    // 0.4 across: 40 twips wide, so the two 30-twip margins shrink to 20 each; 2.0 down keeps them.
    SObject* n = gridShape(0x6666, 0x20000);
    for (const testing::TestRasterHost* host : { &fixedHost, &floatHost }) {
        Scale9Mapping record;
        Scale9Mapping* mapping = n->prepareScale9(host, identity, record, nullptr);
        ASSERT_EQ(mapping, &record);
        EXPECT_EQ(mapping->cells[0].isFloatForm(), host == &floatHost);
        EXPECT_EQ(map(record, 0, 0).x, 0);
        EXPECT_EQ(map(record, 30, 0).x, 20);
        EXPECT_EQ(map(record, 70, 0).x, 20);
        EXPECT_EQ(map(record, 100, 0).x, 40);
        EXPECT_EQ(map(record, 30, 30).y, 30);
        EXPECT_EQ(map(record, 50, 50).y, 100);
        EXPECT_EQ(map(record, 70, 70).y, 170);
        EXPECT_EQ(map(record, 100, 100).y, 200);
        SRECT out;
        record.mapRect({ 0, 100, 0, 100 }, out);
        EXPECT_EQ(out.xmin, 0);
        EXPECT_EQ(out.xmax, 40);
        EXPECT_EQ(out.ymax, 200);
        record.mapRect(SRECT::empty(), out);
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST_F(Scale9MappingTest, CornersKeepTheirSizeAndTheCentreStretches)
{
    SObject* n = gridShape(0x30000, 0x30000);
    Scale9Mapping record;
    ASSERT_NE(n->prepareScale9(&fixedHost, identity, record, nullptr), nullptr);
    struct Case {
        SPOINT in;
        SPOINT out;
    };
    for (const Case& c :
        { Case { { 15, 15 }, { 15, 15 } }, Case { { 30, 30 }, { 30, 30 } }, Case { { 50, 50 }, { 150, 150 } },
            Case { { 70, 70 }, { 270, 270 } }, Case { { 85, 85 }, { 285, 285 } }, Case { { 85, 15 }, { 285, 15 } } }) {
        SPOINT out = map(record, c.in.x, c.in.y);
        EXPECT_EQ(out.x, c.out.x) << c.in.x << "," << c.in.y;
        EXPECT_EQ(out.y, c.out.y) << c.in.x << "," << c.in.y;
    }
    SPOINT p1, p2, p3;
    record.mapThreePoints({ 15, 85, 15, 85 }, p1, p2, p3);
    EXPECT_EQ(p1.x, 15);
    EXPECT_EQ(p2.x, 285);
    EXPECT_EQ(p3.y, 285);
    FloatPoint f;
    record.mapPointFloat({ 50.0f, 85.0f }, f);
    EXPECT_FLOAT_EQ(f.x, 150.0f);
    EXPECT_FLOAT_EQ(f.y, 285.0f);

    // The outer matrix applies after the cell.
    MATRIX outer;
    outer.setScaleFixed(0x8000, 0x8000);
    ASSERT_NE(n->prepareScale9(&fixedHost, outer, record, nullptr), nullptr);
    EXPECT_EQ(map(record, 85, 85).x, 143); // 285 / 2 rounded up
    EXPECT_EQ(record.lengthScale(40), 20);
}

// The GPU renderer's form of a mapping carries every point where the mapping does (grid lines
// included: the cells meet there), and a matrix given before it places the geometry first.
TEST_F(Scale9MappingTest, TheGpuFormMapsPointsAsTheMappingDoes)
{
    MATRIX outer;
    outer.setScaleFixed(0x8000, 0x10000);
    outer.tx = 40;
    outer.ty = -20;
    for (testing::TestRasterHost* host : { &fixedHost, &floatHost }) {
        SObject* n = gridShape(0x30000, 0x20000);
        Scale9Mapping record;
        ASSERT_NE(n->prepareScale9(host, outer, record, nullptr), nullptr);
        GPUScale9 plain;
        record.toGpu(plain);
        for (const SPOINT p : { SPOINT { 15, 15 }, SPOINT { 30, 50 }, SPOINT { 50, 50 }, SPOINT { 70, 30 },
                 SPOINT { 85, 60 }, SPOINT { 50, 95 }, SPOINT { 100, 100 } }) {
            FloatPoint expected;
            record.mapPointFloat({ float(p.x), float(p.y) }, expected);
            double x = 0, y = 0;
            plain.mapPoint(p.x, p.y, x, y);
            EXPECT_NEAR(x, expected.x, 0.01) << p.x << "," << p.y;
            EXPECT_NEAR(y, expected.y, 0.01) << p.x << "," << p.y;
        }
        // A glyph placed at (40, 10) at half size: its (20, 80) is the mapping's (50, 50).
        MATRIX place;
        place.setFromDoubles(0.5, 0, 0, 0.5, 40, 10);
        GPUScale9 placed;
        record.toGpu(placed, &place);
        FloatPoint expected;
        record.mapPointFloat({ 50.0f, 50.0f }, expected);
        double x = 0, y = 0;
        placed.mapPoint(20, 80, x, y);
        EXPECT_NEAR(x, expected.x, 0.01);
        EXPECT_NEAR(y, expected.y, 0.01);
    }
}

TEST_F(Scale9MappingTest, PointsOnTheGridLinesFallInTheOuterCells)
{
    Scale9Mapping record;
    record.init(&fixedHost, identity);
    record.grid = { 30, 70, 30, 70 };
    struct Case {
        SPOINT point;
        int32_t cell;
    };
    for (const Case& c : { Case { { 30, 50 }, 3 }, Case { { 31, 50 }, 4 }, Case { { 70, 50 }, 5 },
             Case { { 50, 30 }, 1 }, Case { { 50, 70 }, 7 }, Case { { 0, 100 }, 6 }, Case { { 100, 0 }, 2 } })
        EXPECT_EQ(record.cellOf(c.point), c.cell) << c.point.x << "," << c.point.y;
}

TEST_F(Scale9MappingTest, UnusableGridsDrawWithoutScale9)
{
    struct Case {
        const char* what;
        SRECT grid;
        int32_t b;
        bool hasCharacter;
    };
    for (const Case& c : { Case { "zero margin", { 0, 70, 30, 70 }, 0, true },
             Case { "margin beyond the bounds", { 30, 110, 30, 70 }, 0, true },
             Case { "inverted grid", { 70, 30, 30, 70 }, 0, true },
             Case { "rotated node", { 30, 70, 30, 70 }, 0x8000, true },
             Case { "empty bounds", { 30, 70, 30, 70 }, 0, false } }) {
        SObject* n = node();
        if (c.hasCharacter)
            n->setCharacter(character(SCharacter::kShape, { 0, 100, 0, 100 }));
        n->matrix()._fixed.b = c.b;
        n->setScale9Grid(c.grid);
        Scale9Mapping record;
        EXPECT_EQ(n->prepareScale9(&fixedHost, identity, record, nullptr), nullptr) << c.what;
    }
}

TEST_F(Scale9MappingTest, ParentGridReachesOnlyShapesUnderIt)
{
    SObject* parent = gridShape(0x30000, 0x30000);
    parent->setCharacter(character(SCharacter::kSprite));
    SObject* shape = node();
    shape->setCharacter(character(SCharacter::kShape, { 0, 100, 0, 100 }));
    append(parent, shape);
    Scale9Mapping parentRecord;
    ASSERT_NE(parent->prepareScale9(&fixedHost, identity, parentRecord, nullptr), nullptr);

    // The child's matrix goes before the parent's inner matrix.
    shape->matrix().setTranslation(10, 0, &fixedHost);
    Scale9Mapping record;
    ASSERT_EQ(shape->prepareScale9(&fixedHost, identity, record, &parentRecord), &record);
    EXPECT_EQ(record.inner.tx, 10);
    EXPECT_EQ(map(record, 75, 50).x, 285); // 85 in the parent's space

    // A grid of its own that cannot be used falls back to the parent's mapping.
    shape->setScale9Grid({ 0, 50, 30, 70 });
    EXPECT_EQ(shape->prepareScale9(&fixedHost, identity, record, &parentRecord), &parentRecord);

    SObject* sprite = node();
    sprite->setCharacter(character(SCharacter::kSprite, { 0, 100, 0, 100 }));
    EXPECT_EQ(sprite->prepareScale9(&fixedHost, identity, record, &parentRecord), nullptr);
}

// A node in 3-D is drawn flat and then projected: its grid is laid out at the scale of its 3-D
// placement (so that the margins keep their size on screen) and the surface keeps the reciprocals to
// draw it back into the flat bitmap. Without the 3-D mode in force the node's own matrix lays it out.
TEST_F(Scale9MappingTest, ANodeIn3DLaysItsGridOutAtTheScaleOfItsPlacement)
{
    for (bool active : { true, false }) {
        SCOPED_TRACE(active);
        SObject* n = gridShape(0x10000, 0x10000);
        auto* surface = new DisplaySurface(nullptr, nullptr, &fixedHost, nullptr, nullptr);
        n->setFilterSurface(surface);
        ProjectedSurfaceRecord& placement = surface->create3DRecord();
        Matrix4x4::scaling(placement.matrix, 2.0f, 3.0f, 1.0f, true);
        surface->set3DMode(active);
        Scale9Mapping record;
        ASSERT_EQ(n->prepareScale9(&fixedHost, identity, record, nullptr), &record);
        const SPOINT margin = map(record, 30, 30);
        const SPOINT corner = map(record, 100, 100);
        EXPECT_EQ(margin.x, 30);
        EXPECT_EQ(margin.y, 30);
        EXPECT_EQ(corner.x, active ? 200 : 100);
        EXPECT_EQ(corner.y, active ? 300 : 100);
        EXPECT_DOUBLE_EQ(placement.gridScaleX, active ? 0.5 : 1.0);
        EXPECT_NEAR(placement.gridScaleY, active ? 1.0 / 3 : 1.0, 1e-6);
    }
}

} // namespace
} // namespace tapestry
