// Point tests over display nodes: shapes, masks, clip layers and their windings, the hit list's
// order, mouse targets with their script switches, hit areas and button hit states, the near search,
// and the stage's pointer targets through them.
#include "runtime/display/HitTesting.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ScriptObject.h"

#include "runtime/display/NodeMatrices.h"
#include "runtime/display/StageRenderer.h"
#include "runtime/movie/NearSearch.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/display/DisplayStageFixture.h"
#include "tests/runtime/display/RenderPassTestSupport.h"
#include "tools/movie/MediaTags.h"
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

// Shape ids of the test movie (twips): a 1000-twip square, a 250-twip square, two 600-twip squares
// overlapping on [400, 600] and drawn in opposite directions, a 50-twip square; a button whose
// up state shows the big square and whose hit-test state only the small one.
constexpr uint16_t kBig = 1;
constexpr uint16_t kSmall = 2;
constexpr uint16_t kForward = 3;
constexpr uint16_t kBackward = 4;
constexpr uint16_t kTiny = 5;
constexpr uint16_t kButton = 6;
constexpr uint16_t kField = 7;
constexpr uint16_t kFieldButton = 8;

void square(TagList& tags, uint16_t id, int32_t x, int32_t size, bool reversed)
{
    TagBody body;
    body.u16(id).rect(SRECT { x, x + size, 0, size });
    ShapeRecords r(body, 3);
    r.styles({ FillStyle::solid(0xff2040e0) }, {});
    r.styleChange({ .moveTo = std::make_pair(x, 0), .fill0 = 1u });
    if (reversed) {
        r.straightEdge(0, size);
        r.straightEdge(size, 0);
        r.straightEdge(0, -size);
        r.straightEdge(-size, 0);
    } else {
        r.straightEdge(size, 0);
        r.straightEdge(0, size);
        r.straightEdge(-size, 0);
        r.straightEdge(0, -size);
    }
    r.end();
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

// A script-side display object with the mouse switches and a hit area.
class ScriptedNode : public RecordingDisplayObject {
public:
    bool mouseEnabled() const override { return enabled; }
    bool mouseChildren() const override { return children; }
    SObject* hitAreaNode() const override { return hitArea; }
    bool isSimpleButton() const override { return simpleButton; }

    bool enabled = true;
    bool children = true;
    SObject* hitArea = nullptr;
    bool simpleButton = false;
};

// A text field with a flag word and a link over its left half (field twips).
class LinkField : public RecordingTextField {
public:
    uint32_t fieldFlags() const override { return flags; }
    bool linkAtPoint(int32_t x, int32_t) const override { return x < 250; }

    uint32_t flags = 0;
};

// A renderer that draws nothing: what is built while it is in use takes the GPU form.
class SilentRenderer final : public GPURenderer {
public:
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return false; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return false; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return nullptr; }
};

class HitTestingTest : public DisplayStageFixture {
protected:
    HitTestingTest()
    {
        older = load(10, false);
        scripted = load(10, true);
        version5 = load(5, false);
    }
    ~HitTestingTest() override { destroyDisplayTree(stage.getRoot()); }

    ScriptPlayer* load(int32_t version, bool bytecode)
    {
        MovieFile file(version, SRECT { 0, 2000, 0, 2000 }, 24);
        if (bytecode)
            file.tags().tag(kFileAttributes, TagBody().u32(ScriptPlayer::kAttributeBytecode).take());
        square(file.tags(), kBig, 0, 1000, false);
        square(file.tags(), kSmall, 0, 250, false);
        square(file.tags(), kForward, 0, 600, false);
        square(file.tags(), kBackward, 400, 600, true);
        square(file.tags(), kTiny, 0, 50, false);
        TagBody records;
        records.u8(0x01).u16(kBig).u16(1).u8(0).u8(0);
        records.u8(0x08).u16(kSmall).u16(2).u8(0).u8(0);
        records.u8(0);
        std::vector<uint8_t> recordBytes = records.take();
        TagBody button;
        button.u16(kButton).u8(0).u16(0).bytes(recordBytes);
        file.tags().tag(kDefineButton2, button.take());
        // A button whose hit-test state is a text field 250 twips square, its up state nothing.
        EditTextDefinition field;
        field.id = kField;
        field.bounds = SRECT { 0, 250, 0, 250 };
        file.tags().tag(kDefineEditText, defineEditTextBody(field));
        TagBody fieldRecords;
        fieldRecords.u8(0x08).u16(kField).u16(1).u8(0).u8(0);
        fieldRecords.u8(0);
        std::vector<uint8_t> fieldRecordBytes = fieldRecords.take();
        TagBody fieldButton;
        fieldButton.u16(kFieldButton).u8(0).u16(0).bytes(fieldRecordBytes);
        file.tags().tag(kDefineButton2, fieldButton.take());
        file.tags().end();
        bytes.push_back(file.serialize());
        movies.push_back(std::make_unique<ScriptPlayer>(&player));
        ScriptPlayer* movie = movies.back().get();
        movie->pushData(bytes.back().data(), static_cast<int32_t>(bytes.back().size()), true);
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
        return movie;
    }

    // A visible node of the movie showing the character (none for a container sprite).
    SObject* add(ScriptPlayer* movie, uint16_t id, SObject* parent = nullptr, int32_t tx = 0, int32_t ty = 0)
    {
        SCharacter* c = id ? movie->findCharacter(id) : character(SCharacter::kSprite);
        SObject* n = place(c, parent, tx, ty);
        n->setMovie(movie);
        static int32_t depth = 0;
        n->setDepth(++depth);
        return n;
    }
    ScriptedNode* script(SObject* n)
    {
        auto* object = new (fixture.gc) ScriptedNode();
        n->setScriptObject(object);
        return object;
    }

    // The context above the root; points in raster units (a twip is 0.2 of one).
    RenderContext stageContext()
    {
        RenderContext context;
        NodeMatrices::parentRenderContext(stage.getRoot(), context, nullptr, false);
        return context;
    }
    SObject* hitAt(int32_t x, int32_t y, bool includeInvisible = false, std::vector<SObject*>* hits = nullptr)
    {
        SObject* result = nullptr;
        HitTesting::hitTest(
            stage.getRoot(), result, stageContext(), nullptr, { x, y }, { x, y }, nullptr, includeInvisible, 0, hits);
        return result;
    }
    SObject* targetAt(int32_t x, int32_t y, NearSearch* search = nullptr)
    {
        SObject* result = nullptr;
        HitTesting::findMouseTarget(
            stage.getRoot(), result, stageContext(), nullptr, { x, y }, { x, y }, search, false, false);
        return result;
    }

    LinkField field;
    ScriptPlayer* older = nullptr;
    ScriptPlayer* scripted = nullptr;
    ScriptPlayer* version5 = nullptr;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
};

TEST_F(HitTestingTest, AMaskThatMissesThePointHidesTheWholeSprite)
{
    SObject* sprite = add(older, 0);
    SObject* shape = add(older, kBig, sprite);
    // The mask covers the sprite's top-left 250 twips (50 raster units).
    SObject* mask = add(older, kSmall);
    sprite->setMask(mask);
    EXPECT_EQ(hitAt(20, 20), shape);
    EXPECT_EQ(hitAt(100, 100), nullptr);
    // The busy count was raised only while the test ran.
    EXPECT_EQ(player.busyCount(), 0);
}

TEST_F(HitTestingTest, AClipLayerHidesTheSiblingsItClipsOutsideItsShape)
{
    SObject* clip = add(older, kSmall);
    clip->setClipDepth(static_cast<uint16_t>(clip->depth() + 1));
    SObject* clipped = add(older, kBig);
    SObject* above = add(older, kTiny, nullptr, 1500, 1500);
    EXPECT_EQ(hitAt(20, 20), clipped);
    EXPECT_EQ(hitAt(100, 100), nullptr);
    // A sibling beyond the clip depth is not clipped.
    EXPECT_EQ(hitAt(302, 302), above);
    // The clip layer itself is never hit outside button-shape mode.
    clipped->setVisible(false);
    EXPECT_EQ(hitAt(20, 20), nullptr);
}

TEST_F(HitTestingTest, OppositeWindingsCancelWhileVersion5UsesTheFillRules)
{
    struct Case {
        ScriptPlayer* movie;
        bool overlapInside;
    };
    for (const Case& c : { Case { older, false }, Case { version5, true } }) {
        SObject* clip = add(c.movie, 0);
        add(c.movie, kForward, clip);
        add(c.movie, kBackward, clip);
        clip->setClipDepth(0xffff);
        RenderContext context = stageContext();
        // x 100 lies where both squares overlap (twips 500), x 40 only in the first (twips 200).
        EXPECT_EQ(
            HitTesting::hitTestClipLayer(clip, context, nullptr, { 100, 40 }, 1, nullptr) != nullptr, c.overlapInside)
            << c.movie->getVersion();
        EXPECT_EQ(HitTesting::hitTestClipLayer(clip, context, nullptr, { 40, 40 }, 1, nullptr), clip);
        EXPECT_EQ(HitTesting::hitTestClipLayer(clip, context, nullptr, { 300, 300 }, 1, nullptr), nullptr);
        destroyDisplayTree(stage.getRoot());
    }
}

TEST_F(HitTestingTest, TheHitListHoldsParentsBeforeChildrenInDisplayOrder)
{
    SObject* outer = add(scripted, 0);
    SObject* first = add(scripted, kBig, outer);
    SObject* inner = add(scripted, 0, outer);
    SObject* second = add(scripted, kSmall, inner);
    SObject* unscripted = add(scripted, kSmall, outer);
    for (SObject* n : { outer, first, inner, second })
        script(n);
    std::vector<SObject*> hits;
    EXPECT_EQ(hitAt(20, 20, false, &hits), unscripted);
    EXPECT_EQ(hits, (std::vector<SObject*> { first, second }));
}

TEST_F(HitTestingTest, InvisibleNodesAreNoTargetsButTheShapeTestCanIncludeThem)
{
    SObject* sprite = add(scripted, 0);
    script(sprite);
    SObject* shape = add(scripted, kBig, sprite);
    EXPECT_EQ(targetAt(20, 20), sprite);
    sprite->setVisible(false);
    EXPECT_EQ(targetAt(20, 20), nullptr);
    EXPECT_EQ(hitAt(20, 20), nullptr);
    EXPECT_EQ(hitAt(20, 20, true), shape);
}

TEST_F(HitTestingTest, MouseSwitchesHitAreasAndButtonParentsDecideTheTarget)
{
    SObject* sprite = add(scripted, 0);
    ScriptedNode* object = script(sprite);
    SObject* child = add(scripted, 0, sprite);
    script(child);
    add(scripted, kBig, child);
    // The deepest sprite takes the pointer, unless its parent keeps it from its children.
    EXPECT_EQ(targetAt(20, 20), child);
    object->children = false;
    EXPECT_EQ(targetAt(20, 20), sprite);
    object->enabled = false;
    EXPECT_EQ(targetAt(20, 20), nullptr);
    object->enabled = true;

    // A hit area elsewhere in the tree, even invisible, makes its owner the target inside it.
    SObject* area = add(scripted, kTiny, nullptr, 1500, 1500);
    area->setVisible(false);
    object->hitArea = area;
    EXPECT_EQ(targetAt(302, 302), sprite);
    EXPECT_EQ(targetAt(20, 20), nullptr);

    // A sprite inside a script-side button is no target of its own: the button's node is.
    object->hitArea = nullptr;
    object->simpleButton = true;
    EXPECT_TRUE(HitTesting::isButtonChild(child));
    object->children = true;
    EXPECT_EQ(targetAt(20, 20), sprite);
}

// Clip actions of a placement that answer for the given events.
class PlacedActions final : public ClipActionHolder {
public:
    explicit PlacedActions(uint32_t events)
        : m_events(events)
    {
    }
    int32_t runClipActions(uint32_t, int32_t, bool, ActionList*) override { return 0; }
    uint32_t events() const override { return m_events; }

private:
    uint32_t m_events;
};

// A clip of the older model with button handlers (here a press action) takes the pointer as a
// whole, or inside the node its "hitArea" member names; other clip actions leave it a plain clip.
TEST_F(HitTestingTest, OlderClipsWithButtonActionsAreTargetsThroughTheirHitArea)
{
    SObject* clip = add(older, 0);
    clip->setThread(new ScriptThread(&player));
    add(older, kBig, clip);
    PlacedActions enterFrame(0x2);
    clip->thread()->setClipActionHolder(&enterFrame);
    EXPECT_FALSE(clip->wantsButtonEvents());
    PlacedActions press(0x400);
    clip->thread()->setClipActionHolder(&press);
    EXPECT_TRUE(clip->wantsButtonEvents());
    EXPECT_EQ(targetAt(20, 20), clip);

    // The older model's hitArea member: an invisible node elsewhere takes the clip's place.
    SObject* area = add(older, kTiny, nullptr, 1500, 1500);
    area->setVisible(false);
    HitTesting::Hooks saved = HitTesting::hooks();
    HitTesting::hooks().olderHitArea = &HitTesting::classicHitArea;
    EXPECT_EQ(HitTesting::classicHitArea(clip), nullptr) << "no older model yet";
    ClassicPlayer& classic = *player.classicPlayer();
    ScriptAtom reference;
    reference.setMovieClip(area, classic);
    SetMemberByName(clipPeerOf(classic, clip, true), "hitArea", reference, 0);
    EXPECT_EQ(HitTesting::classicHitArea(clip), area);
    EXPECT_EQ(targetAt(302, 302), clip);
    EXPECT_EQ(targetAt(20, 20), nullptr);
    HitTesting::hooks() = saved;
    releaseClipPeer(classic, clip);
    clip->thread()->setClipActionHolder(nullptr);
}

TEST_F(HitTestingTest, ButtonsAreHitByTheirHitStateShapes)
{
    // An older button: its hit-test record is read from its data, its up state plays no part.
    SObject* button = add(older, kButton);
    EXPECT_EQ(targetAt(20, 20), button);
    EXPECT_EQ(targetAt(100, 100), nullptr);
    // Data cut inside the hit-test record: the reading stops there (flags, action offset, records of
    // 7 bytes, the end byte).
    SCharacter cut = *older->findCharacter(kButton);
    button->setCharacter(&cut);
    for (int32_t length : { 3 + 7 + 7 + 1, 3 + 7 + 7, 3 + 7 + 3 }) {
        cut.dataLength = length;
        EXPECT_EQ(targetAt(20, 20) == button, length >= 3 + 7 + 7) << length;
    }
    destroyDisplayTree(stage.getRoot());
    // A text field as the hit-test state is tested through a field of its own.
    SObject* fieldButton = add(older, kFieldButton);
    EXPECT_EQ(targetAt(20, 20), fieldButton);
    EXPECT_EQ(targetAt(60, 20), nullptr);
    destroyDisplayTree(stage.getRoot());

    // A script-side button: its hit-test state object, shown nowhere, under the button's context.
    SObject* scriptButton = add(scripted, kButton, nullptr, 1000, 0);
    ScriptedNode* object = script(scriptButton);
    SObject* state = node();
    state->setCharacter(scripted->findCharacter(kSmall));
    state->setMovie(scripted);
    object->hitState = state;
    EXPECT_EQ(targetAt(220, 20), scriptButton);
    EXPECT_EQ(targetAt(20, 20), nullptr);
    object->enabled = false;
    EXPECT_EQ(targetAt(220, 20), nullptr);
    state->destroy();
}

TEST_F(HitTestingTest, TextFieldsAreTargetsInsideTheirBoundsOrOverTheirLinks)
{
    // A field 500 twips square: 100 raster units.
    SObject* text = place(character(SCharacter::kEditText, SRECT { 0, 500, 0, 500 }));
    text->setMovie(older);
    text->setRichEdit(&field);
    struct Case {
        uint32_t flags;
        SPOINT point;
        bool target;
    };
    const uint32_t notSelectable = NodeTextField::kNotSelectable;
    for (const Case& c : { Case { 0, { 80, 80 }, true }, Case { 0, { 101, 80 }, false },
             Case { notSelectable, { 20, 80 }, true }, Case { notSelectable, { 80, 80 }, false } }) {
        field.flags = c.flags;
        EXPECT_EQ(targetAt(c.point.x, c.point.y) == text, c.target) << c.flags << " " << c.point.x;
    }
    text->setRichEdit(nullptr);
}

TEST_F(HitTestingTest, RenderObjectsForAHitTestTakeTheSoftwareFormUnderAGpuRenderer)
{
    SilentRenderer renderer;
    stage.setGPUInterface(&renderer);
    SObject* shape = add(older, kBig);
    // Built for the GPU, the shape would leave no edges to test.
    EXPECT_EQ(hitAt(20, 20), shape);
    EXPECT_NE(shape->edges, nullptr);
    EXPECT_EQ(player.busyCount(), 0);
    stage.setGPUInterface(nullptr);
}

TEST_F(HitTestingTest, ButtonModeAncestorsAreFoundBelowTheRoot)
{
    SObject* outer = add(scripted, 0);
    SObject* inner = add(scripted, 0, outer);
    SObject* leaf = add(scripted, kSmall, inner);
    ScriptedNode* object = script(outer);
    object->sprite = true;
    EXPECT_FALSE(HitTesting::hasButtonModeAncestor(leaf));
    object->buttonModeOn = true;
    EXPECT_TRUE(HitTesting::hasButtonModeAncestor(leaf));
    // Flag 0x80 on a parent ends the walk.
    inner->setFlags(0x80);
    EXPECT_FALSE(HitTesting::hasButtonModeAncestor(leaf));
}

TEST_F(HitTestingTest, TheNearSearchLooksBeyondBoundsByTheLimitLessHalfTheSize)
{
    // A shape 10 units wide: radius 40 searches 35 units beyond each side.
    SObject* tiny = add(older, kTiny);
    RenderContext context = stageContext();
    MATRIX m = tiny->matrix();
    context.concat(m, nullptr);
    tiny->setBoundsCache(SRECT { 0, 10, 0, 10 });
    struct Case {
        int32_t x;
        bool found;
    };
    for (const Case& c : { Case { 45, true }, Case { -35, true }, Case { 46, false }, Case { -36, false } }) {
        NearCandidate candidate({ c.x, 5 }, 40);
        EXPECT_EQ(HitTesting::hitTestShape(tiny, context, nullptr, { c.x, 5 }, &candidate, false), 0);
        EXPECT_EQ(candidate.distance < 40, c.found) << c.x;
    }
    // A point whose dx equals the current distance is ignored, even with dy 0.
    NearCandidate candidate({ 0, 0 }, 40);
    candidate.consider({ 40, 0 });
    EXPECT_EQ(candidate.distance, 40);
    candidate.consider({ 30, 0 });
    EXPECT_EQ(candidate.distance, 30);
    candidate.consider({ 3, 30 });
    EXPECT_EQ(candidate.distance, 30);
}

TEST_F(HitTestingTest, StagePointerTargetsComeFromTheHitStateShapes)
{
    StageRenderer renderer;
    stage.setRenderer(&renderer);
    SObject* button = add(older, kButton);
    // The button's up state covers the big square: its bounds say nothing about its hit area.
    button->setBoundsCache(SRECT { 0, 200, 0, 200 });
    stage.setBoundsDirty(false);
    // Pixels at factor 4: the hit shape covers pixels 0 to 12.
    EXPECT_EQ(stage.findPointerTarget(SPOINT { 5, 5 }, 0), button);
    EXPECT_EQ(stage.findPointerTarget(SPOINT { 47, 47 }, 0), nullptr);
    // Near the hit shape the touch tolerance finds it.
    EXPECT_EQ(stage.findPointerTarget(SPOINT { 20, 5 }, 0), button);
    // The topmost node hit is a shape; a button has no shape of its own.
    SObject* tiny = add(older, kTiny, nullptr, 1500, 1500);
    EXPECT_EQ(stage.objectAtPoint(SPOINT { 76, 76 }), tiny);
    EXPECT_EQ(stage.objectAtPoint(SPOINT { 5, 5 }), nullptr);
    EXPECT_EQ(player.busyCount(), 0);
    stage.setRenderer(nullptr);
}

} // namespace
} // namespace tapestry::test
