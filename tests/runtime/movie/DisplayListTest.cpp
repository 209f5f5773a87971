#include "runtime/movie/DisplayList.h"
#include "runtime/movie/ControlTags.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/text/NodeTextField.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tapestry::test {
namespace {

using Ops = DisplayListOperations;
using moviefile::MovieFile;
using moviefile::TagBody;

// The children of a parent as (depth, node) pairs.
std::vector<std::pair<int32_t, SObject*>> childrenOf(const SObject* parent)
{
    std::vector<std::pair<int32_t, SObject*>> out;
    for (SObject* child = parent->firstChild(); child; child = child->nextSibling())
        out.emplace_back(child->depth(), child);
    return out;
}

// Destroys the parent's children (their timelines with them) while the movies and hosts those
// timelines point at still exist.
void destroyChildren(SObject* parent)
{
    while (SObject* child = parent->firstChild()) {
        parent->setFirstChild(child->nextSibling());
        child->setNextSibling(nullptr);
        child->destroy();
    }
}

// Clip actions that report an unload handler.
class UnloadHandler final : public ClipActionHolder {
public:
    int32_t runClipActions(uint32_t bit, int32_t, bool, ActionList*) override
    {
        events.push_back(bit);
        return bit == 0x4 ? 1 : 0;
    }
    std::vector<uint32_t> events;
};

class DisplayListOps : public DisplayNodeFixture {
protected:
    DisplayListOps() { player.setRootMovieVersion(10); }

    SCharacter* characterOf(ScriptPlayer& movie, int32_t type)
    {
        SCharacter* c = character(type);
        c->owner = &movie;
        c->id = static_cast<int32_t>(characters.size());
        return c;
    }
    SObject* place(SObject* parent, SCharacter* c, int32_t depth, const char* name = nullptr)
    {
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
        record.character = c;
        record.depth = depth;
        record.name = name;
        return Ops::placeObject(&player, parent, record);
    }

    ScriptPlayer movie5 { 5, false };
    ScriptPlayer movie6 { 6, false };
    ScriptPlayer movie10 { 10, false };
};

TEST_F(DisplayListOps, AnOccupiedDepthTakesANewObjectInFrontUpToVersion5AndRefusesItFromVersion6)
{
    for (ScriptPlayer* movie : { &movie5, &movie6, &movie10 }) {
        SObject* parent = node();
        SCharacter* shape = characterOf(*movie, SCharacter::kShape);
        SObject* first = place(parent, shape, 3);
        SObject* behind = place(parent, shape, 7);
        ASSERT_TRUE(first && behind);
        SObject* second = place(parent, shape, 3);
        if (movie->getVersion() <= 5) {
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(childrenOf(parent),
                (std::vector<std::pair<int32_t, SObject*>> { { 3, second }, { 3, first }, { 7, behind } }));
            EXPECT_EQ(second->parent(), parent);
        } else {
            EXPECT_EQ(second, nullptr) << movie->getVersion();
            EXPECT_EQ(childrenOf(parent), (std::vector<std::pair<int32_t, SObject*>> { { 3, first }, { 7, behind } }));
        }
    }
}

TEST_F(DisplayListOps, PlacementsRemovalsAndRelinksInAnyOrderKeepTheDepthOrder)
{
    // Placements start their walk where the previous one linked its node while no chain changed
    // since; whatever happens in between, the children end where a walk from the first child puts
    // them (a version-5 movie: a new object goes in front of one at the same depth).
    SObject* parent = node();
    SCharacter* shape = characterOf(movie5, SCharacter::kShape);
    std::vector<std::pair<int32_t, SObject*>> expected;
    std::mt19937 random(54);
    for (int step = 0; step < 3000; ++step) {
        const int32_t depth = static_cast<int32_t>(random() % 64) + 1;
        const uint32_t action = random() % 10;
        if (action < 6) {
            // Runs of rising depths, as a frame's tags have them, and jumps back.
            const int32_t first = action < 3 && !expected.empty() ? expected.back().first : depth;
            const int32_t at = std::min<int32_t>(first + static_cast<int32_t>(random() % 3), 0x3fff);
            SObject* placed = place(parent, shape, at);
            ASSERT_NE(placed, nullptr);
            auto where
                = std::find_if(expected.begin(), expected.end(), [&](const auto& child) { return child.first >= at; });
            expected.insert(where, { at, placed });
        } else if (action < 8) {
            SObject* removed = Ops::removeObjectAtDepth(&player, parent, depth, nullptr);
            auto where = std::find_if(
                expected.begin(), expected.end(), [&](const auto& child) { return child.first >= depth; });
            if (where != expected.end() && where->first == depth) {
                EXPECT_EQ(removed, where->second);
                expected.erase(where);
            } else {
                EXPECT_EQ(removed, nullptr);
            }
        } else if (!expected.empty()) {
            // A child leaves the chain through the links themselves.
            const size_t index = random() % expected.size();
            SObject* child = expected[index].second;
            SObject* before = index ? expected[index - 1].second : nullptr;
            if (before)
                before->setNextSibling(child->nextSibling());
            else
                parent->setFirstChild(child->nextSibling());
            child->setNextSibling(nullptr);
            child->destroy();
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(index));
        }
        ASSERT_EQ(childrenOf(parent), expected) << "step " << step;
    }
}

TEST_F(DisplayListOps, OutOfOrderChildrenAndAMissingCharacterPlaceNothing)
{
    SObject* parent = node();
    SCharacter* shape = characterOf(movie10, SCharacter::kShape);
    SObject* a = node();
    SObject* b = node();
    a->setDepth(5);
    b->setDepth(2);
    append(parent, a);
    append(parent, b);
    EXPECT_EQ(place(parent, shape, 9), nullptr);
    EXPECT_FALSE(player.abortRequested());

    EXPECT_EQ(place(node(), nullptr, 1), nullptr);
    EXPECT_TRUE(player.abortRequested());
}

TEST_F(DisplayListOps, NamelessSpritesAreNumberedPerPlayerAndOlderShapesStayUnnamed)
{
    SObject* parent = node();
    SCharacter* sprite = characterOf(movie6, SCharacter::kSprite);
    SCharacter* shape = characterOf(movie5, SCharacter::kShape);
    SCharacter* text5 = characterOf(movie5, SCharacter::kEditText);
    SCharacter* text6 = characterOf(movie6, SCharacter::kEditText);
    SObject* one = place(parent, sprite, 1);
    SObject* plain = place(parent, shape, 2);
    SObject* named = place(parent, sprite, 3, "hero");
    SObject* oldText = place(parent, text5, 4);
    SObject* newText = place(parent, text6, 5);
    SObject* two = place(parent, sprite, 6);
    EXPECT_STREQ(one->instanceName(), "instance1");
    EXPECT_EQ(plain->instanceName(), nullptr);
    EXPECT_STREQ(named->instanceName(), "hero");
    EXPECT_EQ(oldText->instanceName(), nullptr);
    EXPECT_STREQ(newText->instanceName(), "instance2");
    EXPECT_STREQ(two->instanceName(), "instance3");
    EXPECT_TRUE(one->flags() & Ops::kAutoNamed);
    EXPECT_FALSE(named->flags() & Ops::kAutoNamed);
    // A sprite gets its own timeline rooted at the node.
    ASSERT_NE(one->thread(), nullptr);
    EXPECT_EQ(one->thread()->rootObject(), one);
    EXPECT_EQ(plain->thread(), nullptr);
}

TEST_F(DisplayListOps, AMoveChangesOnlyCompatibleCharactersAndLeavesScriptControlledObjects)
{
    ScriptThread timeline(&player);
    SObject* root = node();
    timeline.setRootObject(root);
    SCharacter* shape = characterOf(movie10, SCharacter::kShape);
    SCharacter* morph = characterOf(movie10, SCharacter::kMorphShape);
    SCharacter* sprite = characterOf(movie10, SCharacter::kSprite);
    SObject* object = place(root, shape, 4);

    PlaceRecord move;
    move.flags = PlaceRecord::kMove | PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
    move.depth = 4;
    move.character = sprite;
    move.matrix.tx = 200;
    EXPECT_EQ(Ops::moveObject(&player, timeline, move), object);
    EXPECT_EQ(object->character(), shape);
    EXPECT_EQ(object->matrix().tx, 200);

    move.character = morph;
    move.matrix.tx = 300;
    Ops::moveObject(&player, timeline, move);
    EXPECT_EQ(object->character(), morph);
    EXPECT_EQ(object->kind(), SCharacter::kMorphShape);

    move.depth = 5;
    EXPECT_EQ(Ops::moveObject(&player, timeline, move), nullptr);

    object->setFlags(Ops::kScriptControlled);
    move.depth = 4;
    move.matrix.tx = 400;
    EXPECT_EQ(Ops::moveObject(&player, timeline, move), nullptr);
    EXPECT_EQ(object->matrix().tx, 300);
}

// A placement's or a move's visible byte shows or hides the node from content version 11 and marks
// it as set; older content leaves the node visible.
TEST_F(DisplayListOps, APlacementsVisibleByteHidesTheNodeFromVersion11)
{
    for (int32_t version : { 10, 11 }) {
        SCOPED_TRACE(version);
        player.setContentVersionOverride(static_cast<uint8_t>(version));
        ScriptThread timeline(&player);
        SObject* root = node();
        timeline.setRootObject(root);
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasVisible;
        record.character = characterOf(movie10, SCharacter::kShape);
        record.depth = 2;
        record.visible = 0;
        SObject* hidden = Ops::placeObject(&player, root, record);
        ASSERT_NE(hidden, nullptr);
        EXPECT_EQ(hidden->isVisible(), version <= 10);
        EXPECT_EQ((hidden->flags() & Ops::kVisibleProperty) != 0, version > 10);

        PlaceRecord move;
        move.flags = PlaceRecord::kMove | PlaceRecord::kHasVisible;
        move.depth = 2;
        move.visible = 1;
        EXPECT_EQ(Ops::moveObject(&player, timeline, move), hidden);
        EXPECT_TRUE(hidden->isVisible());
        move.visible = 0;
        Ops::moveObject(&player, timeline, move);
        EXPECT_EQ(hidden->isVisible(), version <= 10);
    }
    player.setContentVersionOverride(0);
}

TEST_F(DisplayListOps, ASpriteWithAnUnloadHandlerWaitsAtItsUnloadDepth)
{
    SObject* parent = node();
    SCharacter* sprite = characterOf(movie6, SCharacter::kSprite);
    SCharacter* shape = characterOf(movie6, SCharacter::kShape);
    UnloadHandler handler;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasClipActions;
    record.character = sprite;
    record.depth = 5;
    record.clipActions = &handler;
    SObject* clip = Ops::placeObject(&player, parent, record);
    SObject* front = place(parent, shape, 2);
    ASSERT_TRUE(clip && front);

    EXPECT_EQ(Ops::removeObjectAtDepth(&player, parent, 5, nullptr), nullptr);
    EXPECT_EQ(clip->depth(), -6);
    EXPECT_EQ(clip->parent(), parent);
    EXPECT_EQ(childrenOf(parent), (std::vector<std::pair<int32_t, SObject*>> { { -6, clip }, { 2, front } }));
    EXPECT_TRUE(player.pendingUnload());
    EXPECT_EQ(handler.events, std::vector<uint32_t> { 0x4 });
    // A second request finds nothing at depth 5 and the unloading clip runs no second unload.
    EXPECT_EQ(Ops::removeObjectAtDepth(&player, parent, 5, nullptr), nullptr);
    EXPECT_EQ(Ops::removeObjectAtDepth(&player, parent, -6, nullptr), nullptr);
    EXPECT_EQ(handler.events.size(), 1u);
    EXPECT_EQ(clip->depth(), -6);

    // Without handlers the object leaves the tree at once.
    EXPECT_EQ(Ops::removeObjectAtDepth(&player, parent, 2, nullptr), front);
    EXPECT_EQ(childrenOf(parent), (std::vector<std::pair<int32_t, SObject*>> { { -6, clip } }));
    EXPECT_TRUE(front->flags() & SObject::kDestroyed);
    EXPECT_EQ(Ops::removeObjectAtDepth(&player, parent, 9, nullptr), nullptr);
}

TEST_F(DisplayListOps, SwappingDepthsExchangesOrMovesObjects)
{
    SObject* parent = node();
    SCharacter* shape = characterOf(movie10, SCharacter::kShape);
    SObject* a = place(parent, shape, 1);
    SObject* b = place(parent, shape, 4);
    EXPECT_EQ(Ops::swapDepths(parent, 1, parent, 1), parent);
    EXPECT_EQ(childrenOf(parent), (std::vector<std::pair<int32_t, SObject*>> { { 1, a }, { 4, b } }));
    EXPECT_EQ(Ops::swapDepths(parent, 1, parent, 4), parent);
    EXPECT_EQ(childrenOf(parent), (std::vector<std::pair<int32_t, SObject*>> { { 1, b }, { 4, a } }));
    EXPECT_EQ(a->flags() & (Ops::kScriptControlled | Ops::kSwapped), Ops::kScriptControlled | Ops::kSwapped);
    SObject* other = node();
    EXPECT_EQ(Ops::swapDepths(parent, 4, other, 0x4001), other);
    EXPECT_EQ(childrenOf(parent), (std::vector<std::pair<int32_t, SObject*>> { { 1, b } }));
    EXPECT_EQ(childrenOf(other), (std::vector<std::pair<int32_t, SObject*>> { { 0x4001, a } }));
    EXPECT_EQ(Ops::swapDepths(nullptr, 1, parent, 2), nullptr);
}

// ---- Control tags through the tag loop ----

// Defines the test movies' characters: a DefineShape (2) body starts with the id, DefineBits (6) makes
// a bitmap character and DefineSprite (39) a sprite character; the root object is the stage's root.
class StageHostForTimeline final : public TimelineHost {
public:
    void defineFromTag(ScriptThread& thread, int32_t code) override
    {
        if (code != kDefineShape && code != kDefineBits && code != kDefineSprite && code != kDefineEditText)
            return;
        int32_t id = thread.reader().readU16();
        if (SCharacter* c = thread.movie()->defineCharacter(id))
            c->type = code == kDefineShape ? SCharacter::kShape
                : code == kDefineBits      ? SCharacter::kBitmap
                : code == kDefineEditText  ? SCharacter::kEditText
                                           : SCharacter::kSprite;
    }
    bool createRootObject(ScriptThread& thread) override
    {
        thread.setRootObject(root);
        return root != nullptr;
    }
    SObject* root = nullptr;
};

// A PlaceObject2 of the flags' parts: move (0x01), character (0x02) and matrix (0x04).
std::vector<uint8_t> placeObject2(uint8_t flags, int32_t depth, int32_t id, int32_t tx, int32_t ty)
{
    moviefile::Placement placement { .depth = static_cast<uint16_t>(depth), .move = (flags & 0x01) != 0 };
    if (flags & 0x02)
        placement.characterId = static_cast<uint16_t>(id);
    if (flags & 0x04)
        placement.matrix = moviefile::translation(tx, ty);
    return moviefile::placeObject2Body(placement);
}

void defineShapes(moviefile::TagList& tags, std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids) {
        TagBody body;
        body.u16(static_cast<uint16_t>(id)).u32(0);
        tags.tag(kDefineShape, body);
    }
}

void defineSprite(moviefile::TagList& tags, int32_t id)
{
    TagBody body;
    body.u16(static_cast<uint16_t>(id)).u16(0).u16(0);
    tags.tag(kDefineSprite, body);
}

class ControlTagTimeline : public DisplayNodeFixture {
protected:
    ControlTagTimeline()
    {
        player.setRootMovieVersion(10);
        host.root = stage.getRoot();
    }
    ~ControlTagTimeline() override { destroyChildren(stage.getRoot()); }

    ScriptPlayer& load(const std::vector<uint8_t>& file, StageHostForTimeline& movieHost)
    {
        movies.push_back(std::make_unique<ScriptPlayer>(&player));
        ScriptPlayer& movie = *movies.back();
        movie.setHost(&movieHost);
        movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
        return movie;
    }

    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    StageHostForTimeline host;
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
};

TEST_F(ControlTagTimeline, PlaceMoveAndRemoveTagsEditTheRootsChildren)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = file.tags();
    defineShapes(tags, { 1, 2 });
    // Frame 0: PlaceObject of shape 1 at depth 2 with a colour transform, PlaceObject2 of shape 2 at
    // depth 5 named "box".
    {
        TagBody body;
        MATRIX m;
        m.setFixedIdentity();
        m.tx = 40;
        ColorTransform cx = ColorTransform::identity();
        cx.flags = ColorTransform::kHasOffsets;
        cx.redOffset = 10;
        body.u16(1).u16(2).matrix(m).colorTransform(cx, false);
        tags.tag(kPlaceObject, body);
        TagBody named;
        named.u8(0x22).u16(5).u16(2).string("box");
        tags.tag(kPlaceObject2, named);
    }
    tags.showFrame();
    // Frame 1: a move of depth 5 (PlaceObject2 flags 0x01 | 0x04), tab index for depth 2 and an
    // empty depth.
    std::vector<uint8_t> move = placeObject2(0x05, 5, 0, 700, 80);
    tags.tag(kPlaceObject2, move);
    TagBody tab;
    tab.u16(2).u16(9);
    tags.tag(kSetTabIndex, tab);
    TagBody tabNone;
    tabNone.u16(3).u16(4);
    tags.tag(kSetTabIndex, tabNone);
    tags.showFrame();
    // Frame 2: RemoveObject (5) names a wrong character id and still removes depth 2.
    TagBody remove;
    remove.u16(77).u16(2);
    tags.tag(kRemoveObject, remove);
    tags.showFrame();
    // Frame 3: RemoveObject2 of depth 5.
    TagBody remove2;
    remove2.u16(5);
    tags.tag(kRemoveObject2, remove2);
    tags.showFrame();
    tags.end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& movie = load(bytes, host);

    SObject* root = stage.getRoot();
    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    auto children = childrenOf(root);
    ASSERT_EQ(children.size(), 2u);
    SObject* shape = children[0].second;
    SObject* box = children[1].second;
    EXPECT_EQ(children[0].first, 2);
    EXPECT_EQ(shape->character()->id, 1);
    EXPECT_EQ(shape->matrix().tx, 40);
    EXPECT_EQ(shape->colorTransform().redOffset, 10);
    EXPECT_EQ(children[1].first, 5);
    EXPECT_STREQ(box->instanceName(), "box");
    EXPECT_EQ(box->getDisplayList(), &stage);

    ASSERT_EQ(movie.seekFrame(1, true), ScriptThread::kTagHandled);
    EXPECT_EQ(childrenOf(root), (std::vector<std::pair<int32_t, SObject*>> { { 2, shape }, { 5, box } }));
    EXPECT_EQ(box->matrix().tx, 700);
    EXPECT_EQ(box->character()->id, 2);
    EXPECT_EQ(shape->tabIndex(), 9);

    ASSERT_EQ(movie.seekFrame(2, true), ScriptThread::kTagHandled);
    EXPECT_EQ(childrenOf(root), (std::vector<std::pair<int32_t, SObject*>> { { 5, box } }));
    ASSERT_EQ(movie.seekFrame(3, true), ScriptThread::kTagHandled);
    EXPECT_TRUE(childrenOf(root).empty());
    EXPECT_FALSE(player.abortRequested());
}

TEST_F(ControlTagTimeline, MalformedOrRefusedPlacementsPlaceNothing)
{
    struct Case {
        const char* what;
        uint16_t code;
        std::vector<uint8_t> body;
        bool aborts;
        int32_t placed;
    };
    const std::vector<Case> cases = {
        // PlaceObject3 with has class name (0x800) in an older-model movie: the u16 after the depth
        // is the character id.
        { "class name without VM", 70, { 0x02, 0x08, 1, 0, 1, 0 }, false, 1 },
        // has image (0x1000) naming a shape.
        { "image of a shape", 70, { 0x02, 0x10, 1, 0, 1, 0 }, false, 0 },
        // has background colour (0x4000) with 3 bytes left.
        { "short background", 70, { 0x02, 0x40, 1, 0, 1, 0, 1, 2, 3 }, true, 0 },
        // PlaceObject2 with a name that runs to the end of the data.
        { "unterminated name", 26, { 0x22, 1, 0, 1, 0, 'a', 'b' }, true, -1 },
        { "missing character", 26, { 0x02, 1, 0, 9, 0 }, false, 0 },
        { "short PlaceObject", 4, { 1, 0 }, true, 0 },
        { "short RemoveObject2", 28, { 1 }, true, 0 },
        // The fourth form without trailing bytes.
        { "fourth form", 94, { 0x02, 0x00, 1, 0, 1, 0 }, false, 1 },
        // Timelines place at depths 1 to 0x3fff; 0 and the depths of script-made objects above are
        // refused, for placements and moves alike.
        { "depth 0", 26, { 0x02, 0, 0, 1, 0 }, false, 0 },
        { "last timeline depth", 26, { 0x02, 0xff, 0x3f, 1, 0 }, false, 1 },
        { "first script depth", 26, { 0x02, 0x00, 0x40, 1, 0 }, false, 0 },
        { "highest depth", 26, { 0x02, 0xff, 0xff, 1, 0 }, false, 0 },
        { "PlaceObject above the range", 4, { 1, 0, 0x00, 0x40, 0 }, false, 0 },
        { "PlaceObject3 at depth 0", 70, { 0x02, 0x00, 0, 0, 1, 0 }, false, 0 },
        { "move outside the range", 26, { 0x05, 0x00, 0x40, 0 }, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player.setAbortRequested(false);
        for (SObject* child = stage.getRoot()->firstChild(); child;) {
            SObject* next = child->nextSibling();
            Ops::removeObjectAtDepth(&player, stage.getRoot(), child->depth(), nullptr);
            child = next;
        }
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        defineShapes(file.tags(), { 1 });
        file.tags().tag(c.code, c.body);
        if (c.code != kPlaceObject2 || !c.aborts)
            file.tags().showFrame().end();
        std::vector<uint8_t> bytes = file.serialize();
        ScriptPlayer& movie = load(bytes, host);
        movie.seekFrame(0, true);
        EXPECT_EQ(player.abortRequested(), c.aborts);
        if (c.placed >= 0) {
            EXPECT_EQ(static_cast<int32_t>(childrenOf(stage.getRoot()).size()), c.placed);
        }
    }
}

TEST_F(ControlTagTimeline, AnObjectThatLeavesTheTreeRepaintsTheAreaItWasDrawnOver)
{
    // Frame 0 places shape 1 at depth 4, frame 1 moves it, frame 2 removes it.
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = file.tags();
    defineShapes(tags, { 1 });
    tags.tag(kPlaceObject2, placeObject2(0x06, 4, 1, 0, 0)).showFrame();
    tags.tag(kPlaceObject2, placeObject2(0x05, 4, 0, 500, 0)).showFrame();
    tags.tag(kRemoveObject2, TagBody().u16(4).take()).showFrame().end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& movie = load(bytes, host);
    stage.updateStageMatrix(SRECT { 0, 2000, 0, 2000 }, SRECT { 0, 100, 0, 100 }, 2, 0);
    // The surface tracks dirty areas once it has pixels.
    PixelBuffer buffer(100, 100, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 1);
    stage.mainSurface()->setPixelBuffer(&buffer);
    // The removal by RemoveObject2, and by the rewind to frame 0, which replaces the moved shape.
    for (int32_t target : { 2, 0 }) {
        SCOPED_TRACE(target);
        ASSERT_EQ(movie.seekFrame(1, true), ScriptThread::kTagHandled);
        SObject* shape = stage.getRoot()->firstChild();
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->getDisplayList(), &stage);
        // As the render pass leaves a node it drew: its bounds in raster units.
        const SRECT drawn { 40, 120, 16, 80 };
        shape->setBoundsCache(drawn);
        shape->setFlags(SObject::kDrawn);
        stage.mainSurface()->forgetDirtyRects();
        ASSERT_EQ(movie.seekFrame(target, true), ScriptThread::kTagHandled);
        EXPECT_NE(stage.getRoot()->firstChild(), shape);
        bool covered = false;
        for (int32_t i = 0; i < stage.mainSurface()->dirtyCount(); ++i) {
            const SRECT& r = stage.mainSurface()->dirtyRect(i);
            covered |= r.xmin <= drawn.xmin && r.xmax >= drawn.xmax && r.ymin <= drawn.ymin && r.ymax >= drawn.ymax;
        }
        EXPECT_TRUE(covered);
    }
    stage.mainSurface()->setPixelBuffer(nullptr);
}

// A sprite that RemoveObject2 takes off for good leaves with its whole subtree, in either script
// model (a new-VM one without a script object is destroyed at once): its descendants (a cached shape,
// and a sprite holding another) let go of the stage's surface and leave their own cache surfaces on
// no display list there and then. Swept later by a collection while the stage lives, a descendant
// could not tell a live list's surface from one gone with its player, and the stage's surface kept
// their counts for ever (the sanitizer build's leak checker reports it).
TEST_F(ControlTagTimeline, ARemovedSpritesDescendantsLetGoOfTheStagesSurface)
{
    for (bool bytecode : { false, true }) {
        SCOPED_TRACE(bytecode ? "new VM" : "older model");
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        moviefile::TagList& tags = file.tags();
        if (bytecode)
            tags.tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        defineSprite(tags, 1);
        tags.tag(kPlaceObject2, placeObject2(0x06, 1, 1, 0, 0)).showFrame();
        tags.tag(kRemoveObject2, TagBody().u16(1).take()).showFrame().end();
        std::vector<uint8_t> bytes = file.serialize();
        ScriptPlayer& movie = load(bytes, host);
        SCharacter* shape = character(SCharacter::kShape);
        SCharacter* inner = character(SCharacter::kSprite);
        shape->owner = inner->owner = &movie;
        auto place = [&](SObject* parent, SCharacter* c, bool cached) {
            PlaceRecord record;
            record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
            if (cached)
                record.flags |= PlaceRecord::kHasCacheAsBitmap;
            record.cacheAsBitmap = cached;
            record.character = c;
            record.depth = 1 + (c == shape);
            return Ops::placeObject(&player, parent, record);
        };

        DisplaySurface* stageSurface = stage.mainSurface();
        const int32_t stageReferences = stageSurface->refCount();
        ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
        ASSERT_EQ(movie.isBytecodeContent(), bytecode);
        SObject* sprite = stage.getRoot()->firstChild();
        ASSERT_NE(sprite, nullptr);
        ASSERT_EQ(sprite->getScriptObject(), nullptr);
        SObject* nested = place(sprite, inner, false);
        std::vector<SObject*> cachedShapes { place(sprite, shape, true), place(nested, shape, true) };
        std::vector<DisplaySurface*> own;
        for (SObject* node : cachedShapes) {
            ASSERT_NE(node, nullptr);
            ASSERT_EQ(node->surface(), stageSurface);
            ASSERT_NE(node->filterSurface(), nullptr);
            own.push_back(node->filterSurface());
            own.back()->addRef();
        }
        ASSERT_EQ(stageSurface->refCount(), stageReferences + 4) << "the sprite and its three descendants";

        ASSERT_EQ(movie.seekFrame(1, true), ScriptThread::kTagHandled);
        EXPECT_EQ(stage.getRoot()->firstChild(), nullptr);
        EXPECT_EQ(stageSurface->refCount(), stageReferences);
        for (DisplaySurface* surface : own)
            EXPECT_EQ(surface->displayList(), nullptr);
        fixture.collectWithoutStack();
        EXPECT_EQ(stageSurface->refCount(), stageReferences);
        for (DisplaySurface* surface : own) {
            EXPECT_EQ(surface->refCount(), 1) << "only the test's reference is left";
            surface->release();
        }
    }
}

TEST_F(ControlTagTimeline, FilterListsArePassedOverToTheFieldsAfterThem)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    defineShapes(file.tags(), { 1 });
    TagBody body;
    // Has character, has filter list and has blend mode: a blur (9 bytes) and a gradient glow of two
    // colours (1 + 2 * 5 + 19 bytes).
    body.u8(0x02).u8(0x03).u16(3).u16(1).u8(2).u8(1);
    for (int i = 0; i < 9; ++i)
        body.u8(0);
    body.u8(4).u8(2);
    for (int i = 0; i < 2 * 5 + 19; ++i)
        body.u8(0);
    body.u8(5);
    file.tags().tag(kPlaceObject3, body).showFrame().end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& movie = load(bytes, host);
    movie.seekFrame(0, true);
    EXPECT_FALSE(player.abortRequested());
    EXPECT_EQ(childrenOf(stage.getRoot()).size(), 1u);
}

// A blur of the given size, a glow and a colour matrix as filter records.
void blurRecord(TagBody& body, uint32_t size) { body.u8(1).u32(size << 16).u32(size << 16).u8(1 << 3); }
void glowRecord(TagBody& body) { body.u8(2).rgba(0xffff0000).u32(0x60000).u32(0x60000).u16(512).u8(0x20 | 1); }
void colorMatrixRecord(TagBody& body)
{
    body.u8(6);
    for (int i = 0; i < 20; ++i)
        body.u32(i % 6 == 0 ? 0x3f800000u : 0);
}

std::vector<uint8_t> filterIds(const SObject* node)
{
    std::vector<uint8_t> ids;
    if (const FilterList* list = node->filters()) {
        for (const BitmapFilter* f = list->first; f; f = f->next)
            ids.push_back(static_cast<uint8_t>(f->typeId()));
    }
    return ids;
}

TEST_F(ControlTagTimeline, PlacementsKeepTheirFilterListsAcrossSeeks)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = file.tags();
    defineShapes(tags, { 1, 2 });
    // Frame 0: shape 1 at depth 1 with a blur and a glow, shape 2 at depth 2 with the glow and the
    // blur (PlaceObject3: has character, has filter list).
    TagBody first;
    first.u8(0x02).u8(0x01).u16(1).u16(1).u8(2);
    blurRecord(first, 3);
    glowRecord(first);
    TagBody second;
    second.u8(0x02).u8(0x01).u16(2).u16(2).u8(2);
    glowRecord(second);
    blurRecord(second, 3);
    tags.tag(kPlaceObject3, first).tag(kPlaceObject3, second).showFrame();
    // Frame 1: depth 1 moves to a colour matrix alone.
    TagBody move;
    move.u8(0x01).u8(0x01).u16(1).u8(1);
    colorMatrixRecord(move);
    tags.tag(kPlaceObject3, move).showFrame();
    // Frame 2: nothing changes.
    tags.showFrame().end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& movie = load(bytes, host);

    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    auto children = childrenOf(stage.getRoot());
    ASSERT_EQ(children.size(), 2u);
    SObject* a = children[0].second;
    SObject* b = children[1].second;
    const std::vector<uint8_t> blurGlow { 1, 2 };
    const std::vector<uint8_t> glowBlur { 2, 1 };
    EXPECT_EQ(filterIds(a), blurGlow);
    EXPECT_EQ(filterIds(b), glowBlur);
    // The same filters in another order are not the same list.
    EXPECT_FALSE(a->filters()->equals(*b->filters()));

    ASSERT_EQ(movie.seekFrame(2, true), ScriptThread::kTagHandled);
    EXPECT_EQ(filterIds(a), (std::vector<uint8_t> { 6 }));
    EXPECT_EQ(filterIds(b), glowBlur);

    // Back to frame 0: the rebuild keeps the nodes and gives them the placement's lists again.
    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    children = childrenOf(stage.getRoot());
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].second, a);
    EXPECT_EQ(children[1].second, b);
    EXPECT_EQ(filterIds(a), blurGlow);
    EXPECT_EQ(static_cast<const BlurFilter*>(a->filters()->first)->blurX, 3.0);
    EXPECT_EQ(filterIds(b), glowBlur);

    ASSERT_EQ(movie.seekFrame(1, true), ScriptThread::kTagHandled);
    EXPECT_EQ(filterIds(a), (std::vector<uint8_t> { 6 }));
    EXPECT_FALSE(player.abortRequested());
}

// A sprite kept by a rebuild takes its placement's blend mode and surface modes again: cache as
// bitmap, the opaque background and the filters it had at the frame sought back to.
TEST_F(ControlTagTimeline, ARebuildGivesAKeptSpriteItsPlacementsSurfaceModesBack)
{
    MovieFile file(11, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = file.tags();
    defineSprite(tags, 1);
    moviefile::SurfacePlacement first;
    first.placement = { .depth = 1, .characterId = 1, .matrix = moviefile::translation(0, 0) };
    first.cacheAsBitmap = 1;
    first.opaqueBackground = 0xff102030;
    first.filters = moviefile::filterList({ moviefile::blurFilterRecord(4, 4, 1) });
    tags.tag(kPlaceObject3, moviefile::placeObject3Body(first)).showFrame();
    // Frame 1: the sprite moves with neither mode nor filter, in the multiply blend mode.
    moviefile::SurfacePlacement second;
    second.placement = { .depth = 1, .move = true, .matrix = moviefile::translation(100, 0) };
    second.cacheAsBitmap = 0;
    second.opaqueBackground = 0;
    second.filters = moviefile::filterList({});
    std::vector<uint8_t> moved = moviefile::placeObject3Body(second);
    tags.tag(kPlaceObject3, moved).showFrame().end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& movie = load(bytes, host);
    player.setContentVersionOverride(11);

    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    SObject* sprite = stage.getRoot()->firstChild();
    ASSERT_NE(sprite, nullptr);
    DisplaySurface* own = sprite->filterSurface();
    ASSERT_NE(own, nullptr);
    const SurfaceMode placed = own->requestedMode();
    EXPECT_EQ(placed.bits, SurfaceMode::kCacheAsBitmap | SurfaceMode::kOpaqueBackground | SurfaceMode::kFilters);

    ASSERT_EQ(movie.seekFrame(1, true), ScriptThread::kTagHandled);
    ASSERT_EQ(stage.getRoot()->firstChild(), sprite);
    EXPECT_EQ(own->requestedMode().bits, 0u);
    EXPECT_TRUE(own->filters().empty());
    sprite->setBlendMode(3);

    own->setFlag(DisplaySurface::kForceRedraw, false);
    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    ASSERT_EQ(stage.getRoot()->firstChild(), sprite);
    const SurfaceMode& back = own->requestedMode();
    EXPECT_EQ(back.bits, placed.bits);
    EXPECT_EQ(std::tie(back.red, back.green, back.blue),
        std::make_tuple(uint8_t { 0x10 }, uint8_t { 0x20 }, uint8_t { 0x30 }));
    ASSERT_EQ(own->filters().count, 1);
    EXPECT_EQ(static_cast<const BlurFilter*>(own->filters().first)->blurX, 4.0);
    EXPECT_TRUE(own->flags() & DisplaySurface::kForceRedraw);
    // The placement's normal mode.
    EXPECT_EQ(sprite->blendMode(), 1);
    EXPECT_TRUE(sprite->flags() & SObject::kNeedsRedraw);
}

// A script's copy of a loaded movie's root (a kind-97 character the node owns, its data taken from
// the source) plays the loaded movie's own timeline in a movie of its own: each copy reads the
// movie's tags into its own dictionary, places frame 0 at once and steps with the sprites. A copy
// of a movie whose data are not all in, or a placement that does not take the source's data, uses
// the loaded movie itself, and its timeline places nothing.
TEST_F(ControlTagTimeline, ACopyOfALoadedMoviesRootPlaysTheMoviesTimelineInAMovieOfItsOwn)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = file.tags();
    defineShapes(tags, { 1, 2 });
    tags.tag(kPlaceObject2, placeObject2(0x06, 1, 1, 100, 0));
    tags.showFrame();
    tags.tag(kPlaceObject2, placeObject2(0x06, 2, 2, 200, 0));
    tags.showFrame();
    tags.end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& loaded = load(bytes, host);
    loaded.loadComplete(true, 10);
    ASSERT_TRUE(loaded.isLoadComplete());
    // Half of the same movie: its data are not all in.
    movies.push_back(std::make_unique<ScriptPlayer>(&player));
    ScriptPlayer& partial = *movies.back();
    partial.setHost(&host);
    partial.pushData(bytes.data(), static_cast<int32_t>(bytes.size() / 2), true);

    SObject* stageRoot = stage.getRoot();
    auto placeCopy = [&](ScriptPlayer& source, int32_t depth, bool fromSource) {
        SCharacter* own = character(SCharacter::kMovieCopy);
        own->id = SCharacter::kRootId;
        own->owner = &source;
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kPlacedByScript
            | (fromSource ? PlaceRecord::kDataFromSource : 0);
        record.character = own;
        record.depth = depth;
        return DisplayListOperations::placeObject(&player, stageRoot, record);
    };

    SObject* first = placeCopy(loaded, 10, true);
    SObject* second = placeCopy(loaded, 11, true);
    ASSERT_TRUE(first && second && first->thread() && second->thread());
    ScriptPlayer* firstCopy = first->thread()->movie();
    ScriptPlayer* secondCopy = second->thread()->movie();
    ASSERT_TRUE(firstCopy && secondCopy);
    EXPECT_NE(firstCopy, &loaded);
    EXPECT_NE(firstCopy, secondCopy);
    EXPECT_EQ(firstCopy->copySource(), &loaded);
    EXPECT_EQ(loaded.copies().size(), 2u);
    EXPECT_EQ(first->character()->owner, firstCopy);
    EXPECT_EQ(firstCopy->getVersion(), 10);
    // Frame 0 of the movie under each copy, drawn from the copy's own characters.
    for (auto [node, copy] : { std::pair { first, firstCopy }, std::pair { second, secondCopy } }) {
        auto children = childrenOf(node);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0].first, 1);
        EXPECT_EQ(children[0].second->character(), copy->findCharacter(1));
        EXPECT_EQ(children[0].second->matrix().tx, 100);
    }
    EXPECT_FALSE(loaded.isDefined(1));

    // The copies step with the sprites below the stage.
    ScriptThread::stepSpriteTimelines(stageRoot);
    EXPECT_EQ(first->thread()->currentFrame(), 1);
    auto stepped = childrenOf(first);
    ASSERT_EQ(stepped.size(), 2u);
    EXPECT_EQ(stepped[1].first, 2);
    EXPECT_EQ(stepped[1].second->character(), firstCopy->findCharacter(2));

    for (auto [source, fromSource] : { std::pair<ScriptPlayer*, bool> { &partial, true }, { &loaded, false } }) {
        SObject* plain = placeCopy(*source, fromSource ? 12 : 13, fromSource);
        ASSERT_TRUE(plain && plain->thread());
        EXPECT_EQ(plain->thread()->movie(), source);
        EXPECT_TRUE(childrenOf(plain).empty());
    }
    EXPECT_TRUE(partial.copies().empty());
    EXPECT_EQ(loaded.copies().size(), 2u);
    EXPECT_FALSE(player.abortRequested());
}

// A copy whose first frame aborts the player (a short DebugID overruns its tag) is refused: the
// placement gives no node, as the player abandons the movie. A copy made by script without a parent
// (whose character the caller frees on refusal) is taken down at once, so a later collection finds
// nothing of it (the sanitizer build checks that).
TEST_F(ControlTagTimeline, ACopyWhoseFirstFrameAbortsThePlayerIsNotPlaced)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = file.tags();
    defineShapes(tags, { 1 });
    tags.tag(kDebugId, std::vector<uint8_t>(4, 1));
    tags.tag(kPlaceObject2, placeObject2(0x06, 1, 1, 100, 0));
    tags.showFrame();
    tags.end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& loaded = load(bytes, host);
    loaded.loadComplete(true, 10);
    ASSERT_TRUE(loaded.isLoadComplete());
    ASSERT_FALSE(player.abortRequested());

    SCharacter* own = character(SCharacter::kMovieCopy);
    own->id = SCharacter::kRootId;
    own->owner = &loaded;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kPlacedByScript | PlaceRecord::kDataFromSource;
    record.character = own;
    record.depth = 10;
    EXPECT_EQ(DisplayListOperations::placeObject(&player, stage.getRoot(), record), nullptr);
    EXPECT_TRUE(player.abortRequested());

    player.setAbortRequested(false);
    auto* unparented = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero));
    ASSERT_TRUE(unparented);
    std::memcpy(static_cast<void*>(unparented), static_cast<const void*>(own), sizeof(SCharacter));
    unparented->owner = &loaded;
    record.character = unparented;
    EXPECT_EQ(DisplayListOperations::placeObject(&player, nullptr, record), nullptr);
    EXPECT_TRUE(player.abortRequested());
    EXPECT_EQ(loaded.copies().size(), 2u);
    tbgc::sysFree(unparented);
    fixture.collectWithoutStack();
}

TEST_F(ControlTagTimeline, ABitmapPlacedByImageShowsAHolderTheNodeOwns)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    defineShapes(file.tags(), { 1 });
    file.tags().tag(kDefineBits, std::vector<uint8_t> { 6, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    // PlaceObject3: has character and has image, bitmap 6 at depth 1.
    file.tags().tag(kPlaceObject3, std::vector<uint8_t> { 0x02, 0x10, 1, 0, 6, 0 }).showFrame();
    // A move to shape 1 drops the holder.
    file.tags().tag(kPlaceObject2, std::vector<uint8_t> { 0x03, 1, 0, 1, 0 }).showFrame().end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& movie = load(bytes, host);
    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    auto children = childrenOf(stage.getRoot());
    ASSERT_EQ(children.size(), 1u);
    SObject* image = children[0].second;
    EXPECT_EQ(image->kind(), SCharacter::kGeneratedBitmap);
    EXPECT_EQ(image->character()->id, 0xfff4);
    EXPECT_NE(image->character(), movie.findCharacter(6));
    EXPECT_TRUE(image->flags() & SObject::kOwnsCharacter);

    ASSERT_EQ(movie.seekFrame(1, true), ScriptThread::kTagHandled);
    EXPECT_EQ(image->character(), movie.findCharacter(1));
    EXPECT_FALSE(image->flags() & SObject::kOwnsCharacter);
    // Back at frame 0 a new holder replaces the shape.
    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    children = childrenOf(stage.getRoot());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].second->kind(), SCharacter::kGeneratedBitmap);
    EXPECT_FALSE(player.abortRequested());
}

// ---- Rebuild after a backward seek ----

TEST_F(ControlTagTimeline, ABackwardSeekKeepsTheObjectsTheTargetFrameStillHas)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = file.tags();
    defineShapes(tags, { 1, 2 });
    defineSprite(tags, 3);
    std::vector<uint8_t> a = placeObject2(0x06, 1, 1, 10, 10);
    std::vector<uint8_t> b = placeObject2(0x06, 2, 3, 20, 20);
    std::vector<uint8_t> c = placeObject2(0x06, 3, 2, 30, 30);
    tags.tag(kPlaceObject2, a).tag(kPlaceObject2, b).tag(kPlaceObject2, c).showFrame();
    // Frame 1 changes nothing.
    tags.showFrame();
    // Frame 2 moves the sprite and the shape at depth 3, adds depth 4 and removes depth 1.
    std::vector<uint8_t> moveSprite = placeObject2(0x05, 2, 0, 222, 20);
    std::vector<uint8_t> moveShape = placeObject2(0x05, 3, 0, 333, 30);
    std::vector<uint8_t> d = placeObject2(0x06, 4, 1, 40, 40);
    TagBody remove;
    remove.u16(1);
    tags.tag(kPlaceObject2, moveSprite)
        .tag(kPlaceObject2, moveShape)
        .tag(kPlaceObject2, d)
        .tag(kRemoveObject2, remove)
        .showFrame();
    tags.end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& movie = load(bytes, host);
    SObject* root = stage.getRoot();

    ASSERT_EQ(movie.seekFrame(1, true), ScriptThread::kTagHandled);
    auto before = childrenOf(root);
    ASSERT_EQ(before.size(), 3u);
    // A script-made object under the root survives the seek.
    SObject* scripted = node();
    scripted->setDepth(Ops::kScriptDepth);
    Ops::linkBefore(root, scripted, root->firstChild());
    before.insert(before.begin(), { Ops::kScriptDepth, scripted });

    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    EXPECT_EQ(childrenOf(root), before);

    ASSERT_EQ(movie.seekFrame(2, true), ScriptThread::kTagHandled);
    auto atTwo = childrenOf(root);
    ASSERT_EQ(atTwo.size(), 4u);
    SObject* sprite = before[2].second;
    SObject* shape3 = before[3].second;
    EXPECT_EQ(atTwo[1].second, sprite);
    EXPECT_EQ(sprite->matrix().tx, 222);

    // Back to frame 0: the sprite survives with its old matrix back, the moved shape is replaced by
    // a fresh one, depth 4 goes and depth 1 comes back.
    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    auto back = childrenOf(root);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].second, scripted);
    EXPECT_EQ(back[1].first, 1);
    EXPECT_EQ(back[2].second, sprite);
    EXPECT_EQ(sprite->matrix().tx, 20);
    EXPECT_EQ(back[3].first, 3);
    EXPECT_NE(back[3].second, shape3);
    EXPECT_EQ(back[3].second->matrix().tx, 30);
    EXPECT_TRUE(shape3->flags() & SObject::kDestroyed);
}

// What a display list shows: depth, character id and translation of each child.
using Signature = std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>>;

Signature signatureOf(const SObject* root)
{
    Signature out;
    for (SObject* child = root->firstChild(); child; child = child->nextSibling())
        out.emplace_back(
            child->depth(), child->character() ? child->character()->id : -1, child->matrix().tx, child->matrix().ty);
    return out;
}

// 300 frames of random placements (PlaceObject and PlaceObject2), moves, character replacements and
// removals over shapes 1 to 4 and sprite 5.
std::vector<uint8_t> randomMovie(uint32_t seed)
{
    std::mt19937 random(seed);
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = file.tags();
    defineShapes(tags, { 1, 2, 3, 4 });
    defineSprite(tags, 5);
    std::map<int32_t, int32_t> shown;
    for (int32_t frame = 0; frame < 300; ++frame) {
        int32_t edits = static_cast<int32_t>(random() % 4);
        for (int32_t i = 0; i < edits; ++i) {
            int32_t depth = 1 + static_cast<int32_t>(random() % 12);
            int32_t x = static_cast<int32_t>(random() % 2000);
            auto found = shown.find(depth);
            if (found == shown.end()) {
                int32_t id = 1 + static_cast<int32_t>(random() % 5);
                if (random() % 3 == 0 && id != 5) {
                    TagBody body;
                    MATRIX m;
                    m.setFixedIdentity();
                    m.tx = x;
                    body.u16(static_cast<uint16_t>(id)).u16(static_cast<uint16_t>(depth)).matrix(m);
                    tags.tag(kPlaceObject, body);
                } else {
                    std::vector<uint8_t> body = placeObject2(0x06, depth, id, x, depth * 10);
                    tags.tag(kPlaceObject2, body);
                }
                shown[depth] = id;
                continue;
            }
            switch (random() % 3) {
            case 0: {
                std::vector<uint8_t> body = placeObject2(0x05, depth, 0, x, 5);
                tags.tag(kPlaceObject2, body);
                break;
            }
            case 1: {
                // A replacement among shapes (a sprite refuses it and keeps its character).
                int32_t id = 1 + static_cast<int32_t>(random() % 4);
                std::vector<uint8_t> body = placeObject2(0x07, depth, id, x, 7);
                tags.tag(kPlaceObject2, body);
                if (found->second != 5)
                    found->second = id;
                break;
            }
            default: {
                TagBody body;
                body.u16(static_cast<uint16_t>(depth));
                tags.tag(kRemoveObject2, body);
                shown.erase(found);
                break;
            }
            }
        }
        tags.showFrame();
    }
    tags.end();
    return file.serialize();
}

TEST_F(ControlTagTimeline, RandomSeeksAlwaysShowWhatSteppingFromTheFirstFrameShows)
{
    std::vector<uint8_t> bytes = randomMovie(40);
    ScriptPlayer& movie = load(bytes, host);
    std::mt19937 random(7);
    int32_t backward = 0;
    for (int32_t step = 0; step < 40; ++step) {
        int32_t target = static_cast<int32_t>(random() % 300);
        if (target < movie.currentFrame())
            ++backward;
        ASSERT_EQ(movie.seekFrame(target, true), ScriptThread::kTagHandled);
        ASSERT_EQ(movie.currentFrame(), target);

        StageHostForTimeline freshHost;
        freshHost.root = node();
        ScriptPlayer& fresh = load(bytes, freshHost);
        for (int32_t frame = 0; frame <= target; ++frame)
            ASSERT_EQ(fresh.seekFrame(frame, false), ScriptThread::kTagHandled);
        Signature expected = signatureOf(freshHost.root);
        destroyChildren(freshHost.root);
        movies.pop_back();
        ASSERT_EQ(signatureOf(stage.getRoot()), expected) << "frame " << target;
    }
    EXPECT_GT(backward, 10);
    EXPECT_FALSE(player.abortRequested());
}

// The text fields the placement makes: each counts its variable re-reads.
class CountingTextField final : public NodeTextField {
public:
    explicit CountingTextField(std::map<const SObject*, int32_t>& syncs, const SObject* node)
        : m_syncs(syncs)
        , m_node(node)
    {
        m_syncs[node] = 0;
    }
    void redraw(uint32_t, int32_t*) override { }
    void refreshLayout() override { }
    void releaseRenderCaches() override { }
    void repositionNativeOverlay() override { }
    void clearOwner() override { delete this; }
    void syncVariable() override { ++m_syncs[m_node]; }

private:
    std::map<const SObject*, int32_t>& m_syncs;
    const SObject* m_node;
};

std::map<const SObject*, int32_t>* countedSyncs = nullptr;

NodeTextField* makeCountingField(SObject* node)
{
    auto* field = new CountingTextField(*countedSyncs, node);
    node->setRichEdit(field, true);
    return field;
}

TEST_F(ControlTagTimeline, EditTextFieldsReadTheirVariablesWhenPlacedAndAfterARebuildThatMadeOne)
{
    std::map<const SObject*, int32_t> syncs;
    // The player's fields are counting ones; the counts are reached for this test only, also when an
    // assertion ends it early.
    struct CountScope {
        explicit CountScope(std::map<const SObject*, int32_t>& counts) { countedSyncs = &counts; }
        ~CountScope() { countedSyncs = nullptr; }
    } scope(syncs);
    player.placedNodeMakers().textField = &makeCountingField;
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagList& tags = file.tags();
    TagBody field;
    field.u16(4).u32(0);
    tags.tag(kDefineEditText, field);
    defineShapes(tags, { 1 });
    tags.tag(kPlaceObject2, placeObject2(0x06, 1, 4, 10, 10)).showFrame();
    tags.tag(kPlaceObject2, placeObject2(0x06, 2, 1, 20, 20)).showFrame();
    tags.end();
    std::vector<uint8_t> bytes = file.serialize();
    ScriptPlayer& movie = load(bytes, host);
    SObject* root = stage.getRoot();

    ASSERT_EQ(movie.seekFrame(1, true), ScriptThread::kTagHandled);
    SObject* text = root->firstChild();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->kind(), SCharacter::kEditText);
    EXPECT_EQ(syncs[text], 1) << "a field reads its variable once when it is placed";

    // Back to frame 0: the replay makes a second field, which reads nothing and is dropped by the
    // merge; the surviving field reads its variable again after the merge.
    ASSERT_EQ(movie.seekFrame(0, true), ScriptThread::kTagHandled);
    EXPECT_EQ(root->firstChild(), text);
    EXPECT_EQ(syncs[text], 2);
    ASSERT_EQ(syncs.size(), 2u);
    for (const auto& [node, count] : syncs) {
        if (node != text) {
            EXPECT_EQ(count, 0);
        }
    }
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// The script stage's alignment and scale mode share the layout word: a changed alignment keeps the
// scale-mode code and drops the display-list state above bit 7; an unchanged one changes nothing.
using StageSettings = DisplayNodeFixture;

TEST_F(StageSettings, AlignmentLettersAndScaleModeShareTheLayoutWord)
{
    struct Case {
        const char* text;
        const char* name;
    };
    for (const Case& c : { Case { "tl", "TL" }, Case { "LT", "TL" }, Case { "TxL", "TL" }, Case { "RB", "BR" },
             Case { "", "" }, Case { "xyz", "" }, Case { "brtl", "TBLR" } })
        EXPECT_EQ(DisplayList::alignName(DisplayList::parseAlign(c.text)), c.name) << c.text;

    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    constexpr int32_t noScale = DisplayList::NoScale;
    constexpr int32_t topLeft = DisplayList::AlignTop | DisplayList::AlignLeft;
    stage.setScaleModeFlags(noScale | DisplayList::AnchorViewOrigin);
    EXPECT_TRUE(stage.setStageAlign(DisplayList::parseAlign("tl")));
    EXPECT_EQ(stage.scaleModeFlags(), noScale | topLeft);
    EXPECT_FALSE(stage.setStageAlign(DisplayList::parseAlign("LT")));
    EXPECT_FALSE(stage.setStageScaleMode(DisplayList::NoScale));
    EXPECT_TRUE(stage.setStageScaleMode(DisplayList::ExactFit));
    EXPECT_EQ(stage.scaleModeFlags(), DisplayList::ExactFit | topLeft);
}

} // namespace
} // namespace tapestry::test
