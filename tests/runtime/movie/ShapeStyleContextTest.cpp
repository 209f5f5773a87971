#include "runtime/movie/ShapeStyleContext.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tapestry {
namespace {

class ShapeStyleContextTest : public test::DisplayNodeFixture {
protected:
    alignas(ShapeStyleContext) unsigned char memory[sizeof(ShapeStyleContext)];
    testing::TestRasterHost rasterHost;
    REdge* edges = nullptr;
};

// The record is made in the caller's memory whatever it held before: the player's root movie version,
// an identity matrix in the form the player's rules ask for, the display list's rasterizer factor,
// mode 2, the two style values, and zero everywhere else.
TEST_F(ShapeStyleContextTest, ARecordIsMadeInTheCallersMemoryFromThePlayerAndTheDisplayList)
{
    DisplayList list { &player, &rasterHost };
    list.raster()->factor = 4;
    struct Case {
        int32_t version;
        bool withList;
        bool floatForm;
        int32_t factor;
    };
    for (const Case& c : { Case { 7, true, false, 4 }, Case { 9, true, true, 4 }, Case { 10, false, true, 1 } }) {
        std::memset(memory, 0xa5, sizeof(memory));
        player.setRootMovieVersion(c.version);
        ShapeStyleContext* record
            = newShapeStyleContext(memory, &player, c.withList ? &list : nullptr, &edges, 0x1234, 0xfedc);
        ASSERT_EQ(static_cast<void*>(record), static_cast<void*>(memory));
        EXPECT_EQ(record->movieVersion, c.version);
        EXPECT_TRUE(record->matrix.isIdentity());
        EXPECT_EQ(record->matrix.isFloat == 1, c.floatForm) << c.version;
        EXPECT_EQ(record->player, &player);
        EXPECT_EQ(record->displayList, c.withList ? &list : nullptr);
        EXPECT_EQ(record->renderObjects, &edges);
        EXPECT_EQ(record->antialiasFactor, c.factor);
        EXPECT_EQ(record->mode, 2);
        EXPECT_EQ(record->styleValueA, 0x1234);
        EXPECT_EQ(record->styleValueB, 0xfedc);
        EXPECT_EQ(record->done, 0);
        EXPECT_EQ(record->count, 0);
        EXPECT_EQ(record->pending, 0);
        for (int32_t counter : record->counters)
            EXPECT_EQ(counter, 0);
        for (uint8_t byte : record->passState)
            ASSERT_EQ(byte, 0);
        record->~ShapeStyleContext();
    }
    EXPECT_EQ(newShapeStyleContext(nullptr, &player, &list, &edges, 0, 0), nullptr);
}

} // namespace
} // namespace tapestry
