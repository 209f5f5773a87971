/*
 * Checks how a display node gets its drawing command list and what a line style record holds. The
 * fixture makes sprite nodes bound to a movie of a chosen version; the tests then draw through the
 * node's list and read back the node's redraw flag or the newest record.
 */
#include "runtime/render/display/DrawingCommandList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/raster/RColor.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tapestry::test {
namespace {

using Type = DrawingCommandList::Type;

class DrawingCommandListTest : public DisplayNodeFixture {
protected:
    // The hooks are installed here so that they are in place before a test body asks a node for
    // its list.
    DrawingCommandListTest() { DrawingCommandList::installHooks(); }

    // A sprite node whose movie has the content version.
    SObject* spriteOfVersion(int32_t version)
    {
        movies.push_back(std::make_unique<ScriptPlayer>(&player));
        movies.back()->setParentVersion(version);
        SObject* n = node();
        n->setCharacter(character(SCharacter::kSprite));
        n->setMovie(movies.back().get());
        return n;
    }
    static std::vector<uint8_t> types(const DrawingCommandList& list)
    {
        std::vector<uint8_t> out;
        for (auto* r = list.first(); r; r = list.next(r))
            out.push_back(r->type);
        return out;
    }

    // Nodes are given raw pointers to these players. Holding each by unique_ptr keeps its address
    // fixed when the vector grows.
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
};

TEST_F(DrawingCommandListTest, NodeMakesItsListOnceAndIsInvalidated)
{
    SObject* n = spriteOfVersion(10);
    EXPECT_EQ(n->drawingCommandList(), nullptr);
    // Cleared so that the flag seen below can only come from making the list.
    n->clearFlags(SObject::kNeedsRedraw);
    DrawingCommandList* list = n->ensureDrawingCommandList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(n->flags() & SObject::kNeedsRedraw);
    EXPECT_EQ(n->ensureDrawingCommandList(), list);
    EXPECT_EQ(DrawingCommandList::of(n), list);

    // Cleared again to see the drawing call's own effect: even a move to 0, 0 has to ask for a
    // redraw.
    n->clearFlags(SObject::kNeedsRedraw);
    list->moveTo(n, 0, 0);
    EXPECT_TRUE(n->flags() & SObject::kNeedsRedraw);
}

TEST_F(DrawingCommandListTest, LineStyleStoresThicknessAlphaAndMiter)
{
    SObject* n = spriteOfVersion(10);
    DrawingCommandList* list = n->ensureDrawingCommandList();
    struct Case {
        int32_t pixels;
        float alpha;
        uint16_t flags;
        int32_t miter;
        uint16_t thickness;
        int16_t storedAlpha;
        uint16_t storedMiter;
    };
    // Pixels are clamped to 0..255 and stored times 20, so 300 gives 255 * 20 = 5100. Alpha is
    // clamped to 0..100 and stored times 255, so 50 gives 12750. The miter is stored only with
    // kJoinMiter and held within 256..0xffff: 10 becomes 256, and without the flag 768 becomes 0.
    const Case cases[] = {
        { 300, 100, 0, 768, 5100, 25500, 0 },
        { -3, 150, 0, 768, 0, 25500, 0 },
        { 2, 50, DrawingCommandList::kJoinMiter, 768, 40, 12750, 768 },
        { 1, -1, DrawingCommandList::kJoinMiter, 10, 20, 0, 256 },
        { 255, 200, DrawingCommandList::kJoinMiter, 0x20000, 5100, 25500, 0xffff },
    };
    for (const Case& c : cases) {
        list->lineStyle(n, c.pixels, 0x112233, c.alpha, false, c.flags, c.miter);
        const auto& r = DrawingCommandList::as<DrawingCommandList::LineStyleRecord>(list->last());
        EXPECT_EQ(r.header.type, Type::kLineStyle);
        EXPECT_EQ(r.thickness, c.thickness) << c.pixels;
        EXPECT_EQ(r.alpha, c.storedAlpha) << c.alpha;
        EXPECT_EQ(r.miter, c.storedMiter) << c.miter;
        EXPECT_EQ(r.colour, 0x112233u);
    }
    // The list's maximum follows the stored miter, not the 0x20000 that was passed in.
    EXPECT_EQ(list->maxMiter(), 0xffff);
}

} // namespace
} // namespace tapestry::test
