// Reading a node's drawing back as graphics data: the recording mode of the render-object build
// (edges unsplit, stroke centre lines with their width), the groups per fill, the children and the
// visibility and access rules.
#include "runtime/display/GraphicsDataReader.h"

#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/FillChain.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/geometry/GraphicsDataExtractor.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tapestry::test {
namespace {

using namespace moviefile;

// One group of the sinks: its kind, width and commands.
struct Group {
    int32_t kind;
    int32_t width;
    std::vector<int32_t> commands;
};

std::vector<Group> groupsOf(const GraphicsDataSinks& sinks)
{
    std::vector<Group> groups;
    uint32_t command = 0;
    for (uint32_t p = 0; p < sinks.points.count();) {
        if (sinks.points[p].x != GraphicsDataSinks::kGroupSeparator) {
            ADD_FAILURE() << "no separator at " << p;
            break;
        }
        Group group { sinks.points[p + 1].x, sinks.points[p + 1].y, {} };
        p += 2;
        while (p < sinks.points.count() && sinks.points[p].x != GraphicsDataSinks::kGroupSeparator
            && command < sinks.commands.count()) {
            int32_t c = sinks.commands[command++];
            group.commands.push_back(c);
            p += c == 3 ? 2 : 1;
        }
        groups.push_back(group);
    }
    EXPECT_EQ(groups.size(), sinks.fills.count());
    EXPECT_EQ(command, sinks.commands.count());
    return groups;
}

class GraphicsDataReading : public DisplayNodeFixture {
protected:
    GraphicsDataReading()
    {
        list.raster()->factor = 4;
        // A 400-twip square filled and stroked 40 twips wide.
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        TagBody square;
        square.u16(1).rect(SRECT { -20, 420, -20, 420 });
        ShapeRecords r(square, 3);
        r.styles({ FillStyle::solid(0xffe02020) }, { LineStyle { 40, 0xff000000, 0, 0x300, {} } });
        r.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u, .line = 1u });
        r.straightEdge(400, 0);
        r.straightEdge(0, 400);
        r.straightEdge(-400, 0);
        r.straightEdge(0, -400);
        r.end();
        file.tags().tag(kDefineShape3, square, HeaderForm::Long);
        bytes = file.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
        context.matrix.setFixedIdentity();
        context.matrix.setA(0.2);
        context.matrix.setD(0.2);
    }
    ~GraphicsDataReading() override
    {
        for (SObject* n : nodes)
            n->destroy();
    }
    SObject* squareNode()
    {
        SObject* n = node();
        nodes.push_back(n);
        list.mainSurface()->addRef();
        n->setSurface(list.mainSurface());
        n->setCharacter(movie->findCharacter(1));
        n->setMovie(movie.get());
        n->setVisible(true);
        return n;
    }
    // Makes the node a sprite whose command list draws the same square: filled, then stroked 40
    // twips wide.
    void drawSquare(SObject* n)
    {
        n->setCharacter(character(SCharacter::kSprite));
        DrawingCommandList* drawing = DrawingCommandList::ensure(n);
        ASSERT_NE(drawing, nullptr);
        drawing->beginFill(n, 0xe02020, 100, false);
        drawing->lineStyle(n, 2, 0, 100, false, 0, 0);
        drawing->moveTo(n, 0, 0);
        drawing->lineTo(n, 400, 0);
        drawing->lineTo(n, 400, 400);
        drawing->lineTo(n, 0, 400);
        drawing->lineTo(n, 0, 0);
        drawing->endFill(n);
    }

    testing::TestRasterHost rasterHost;
    DisplayList list { &player, &rasterHost };
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    std::vector<SObject*> nodes;
    RenderContext context;
};

TEST_F(GraphicsDataReading, AFilledAndStrokedShapeComesBackAsAFillAndAStrokeWithItsWidth)
{
    SObject* n = squareNode();
    GraphicsDataSinks sinks;
    RColor* kept = nullptr;
    GraphicsDataReader::read(n, context, false, sinks, kept);
    std::vector<Group> groups = groupsOf(sinks);
    ASSERT_EQ(groups.size(), 2u);
    int fills = 0;
    int strokes = 0;
    for (const Group& g : groups) {
        EXPECT_EQ(g.commands, (std::vector<int32_t> { 1, 2, 2, 2, 2 })) << g.kind;
        if (g.kind == GraphicsDataSinks::kStrokeGroup) {
            ++strokes;
            // 40 twips at 0.2 raster units a twip.
            EXPECT_EQ(g.width, 8);
        } else {
            ++fills;
            EXPECT_EQ(g.width, 0);
        }
    }
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(strokes, 1);
    // The recorded form is not left for painting, and the marks are cleared; the fills the sinks
    // point at stay with the caller.
    EXPECT_FALSE(n->hasRenderObjects());
    EXPECT_FALSE(list.centreLines());
    EXPECT_FALSE(list.exporting());
    int keptCount = 0;
    for (RColor* f = kept; f; f = f->next)
        ++keptCount;
    EXPECT_EQ(keptCount, 2);
    for (uint32_t i = 0; i < sinks.fills.count(); ++i)
        EXPECT_EQ(sinks.fills[i]->type, RColor::kSolid);
    FillChain::free(kept);
}

// The player's stage display showing the fixture's display list.
class ListDisplay final : public PlayerDisplay {
public:
    explicit ListDisplay(DisplayList& list)
        : m_list(list)
    {
    }
    void repaint() override { }
    DisplayList* displayList() const override { return &m_list; }

private:
    DisplayList& m_list;
};

TEST_F(GraphicsDataReading, ANodeOnNoDisplayListKeepsItsEdgesWholeAndOutlinesItsStrokes)
{
    player.attachStage(std::make_unique<ListDisplay>(list), nullptr);
    // A sprite on no display list (one a script made and never added), filled and stroked through
    // its command list.
    SObject* n = squareNode();
    n->setSurface(nullptr);
    ASSERT_EQ(n->getDisplayList(), nullptr);
    drawSquare(n);
    GraphicsDataSinks sinks;
    RColor* kept = nullptr;
    GraphicsDataReader::read(n, context, false, sinks, kept);
    std::vector<Group> groups = groupsOf(sinks);
    // The fill keeps all four sides of its square (the edges are stored whole); the stroke is
    // outlined as when painting, so it comes back as the outline's edges with no width.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.front().kind, GraphicsDataSinks::kFillGroup);
    EXPECT_EQ(groups.back().width, 0);
    EXPECT_EQ(groups.front().commands, (std::vector<int32_t> { 1, 2, 2, 2, 2 }));
    EXPECT_FALSE(list.exporting());
    EXPECT_FALSE(list.centreLines());
    FillChain::free(kept);
    player.attachStage(nullptr, nullptr);
}

TEST_F(GraphicsDataReading, AShapeCharacterOnNoDisplayListIsReadThroughTheMainList)
{
    player.attachStage(std::make_unique<ListDisplay>(list), nullptr);
    // The timeline's square shape, on no display list: its records are parsed through the main
    // list's raster host, edges whole and the stroke outlined.
    SObject* n = squareNode();
    n->setSurface(nullptr);
    ASSERT_EQ(n->getDisplayList(), nullptr);
    GraphicsDataSinks sinks;
    RColor* kept = nullptr;
    GraphicsDataReader::read(n, context, false, sinks, kept);
    std::vector<Group> groups = groupsOf(sinks);
    ASSERT_EQ(groups.size(), 2u);
    // One group is the square's fill with its four sides whole; the other, the stroke's outline.
    int squares = 0;
    for (const Group& g : groups) {
        EXPECT_EQ(g.width, 0) << g.kind;
        squares += g.commands == std::vector<int32_t> { 1, 2, 2, 2, 2 };
    }
    EXPECT_EQ(squares, 1);
    EXPECT_FALSE(n->hasRenderObjects());
    EXPECT_FALSE(list.exporting());
    FillChain::free(kept);
    player.attachStage(nullptr, nullptr);
}

TEST_F(GraphicsDataReading, DrawingCommandsComeBackAsTheShapeTheyDraw)
{
    // The same square drawn through a sprite's command list: filled, then stroked 40 twips wide.
    SObject* n = squareNode();
    drawSquare(n);
    GraphicsDataSinks sinks;
    RColor* kept = nullptr;
    GraphicsDataReader::read(n, context, false, sinks, kept);
    std::vector<Group> groups = groupsOf(sinks);
    ASSERT_EQ(groups.size(), 2u);
    int strokes = 0;
    for (const Group& g : groups) {
        EXPECT_EQ(g.commands, (std::vector<int32_t> { 1, 2, 2, 2, 2 })) << g.kind;
        if (g.kind == GraphicsDataSinks::kStrokeGroup) {
            ++strokes;
            EXPECT_EQ(g.width, 8);
        }
    }
    EXPECT_EQ(strokes, 1);
    EXPECT_FALSE(n->hasRenderObjects());
    FillChain::free(kept);
}

TEST_F(GraphicsDataReading, ChildrenFollowWhenAskedVisibleAndAccessible)
{
    SObject* parent = squareNode();
    SObject* child = squareNode();
    SObject* hidden = squareNode();
    SObject* guarded = squareNode();
    append(parent, child);
    append(parent, hidden);
    append(parent, guarded);
    hidden->setVisible(false);

    RColor* kept = nullptr;
    GraphicsDataSinks alone;
    GraphicsDataReader::read(parent, context, false, alone, kept);
    EXPECT_EQ(alone.fills.count(), 2u);

    auto allowed = [](const SObject*, const SObject* c, void* data) { return c != static_cast<SObject*>(data); };
    GraphicsDataSinks all;
    GraphicsDataReader::read(parent, context, true, all, kept, allowed, guarded);
    // The parent and the one visible, accessible child.
    EXPECT_EQ(groupsOf(all).size(), 4u);

    // An invisible node gives nothing, its children neither.
    parent->setVisible(false);
    GraphicsDataSinks none;
    GraphicsDataReader::read(parent, context, true, none, kept);
    EXPECT_EQ(none.fills.count(), 0u);
    EXPECT_EQ(none.points.count(), 0u);
    FillChain::free(kept);
}

} // namespace
} // namespace tapestry::test
