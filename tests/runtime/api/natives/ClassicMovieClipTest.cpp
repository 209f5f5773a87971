/*
 * Calls the native movie clip methods by number and checks what they do to a real display list.
 * The fixture keeps two views of each clip in step: the node in the display tree, and the entries
 * for parent, root, name and path that the test player uses to resolve script references. Most
 * tests place clips, run a method through the harness, then read back the returned atom and the
 * node's state. Teardown has an order of its own: clip peers go first, then the display list, then
 * the script objects, while the movies are still alive.
 */
#include "runtime/api/natives/ClassicMovieClip.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/StageHost.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfaceMode.h"
#include "tests/runtime/api/natives/ClassicClassesSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using Ops = DisplayListOperations;
using test::arguments;
using test::ClassicTestPlayer;
using test::installClass;
using test::NativeCallHarness;
using test::PlainBitmapHost;

// The key under which the fixture registers the class routine; calls through the harness must use
// the same number.
constexpr uint32_t kMovieClipClass = 900;
// Added to a script's depth to get the depth on the display list: script depth 3 is 16387 there,
// and display depth 1 is -16383 to a script.
constexpr int32_t kScriptDepth = 16384;

// The stage side of the display list: the drags it was asked for.
class DragRecorder final : public StageHost {
public:
    void startDrag(SObject& node, int32_t touchPoint, bool lockCenter, bool hasBounds, int32_t left, int32_t top,
        int32_t right, int32_t bottom) override
    {
        drags.push_back({ &node, touchPoint, lockCenter, hasBounds, left, top, right, bottom });
    }
    // Stops go in a list of their own, so the order between drags and stops is not recorded.
    void stopDrag(int32_t touchPoint) override { stops.push_back(touchPoint); }

    struct Drag {
        SObject* node;
        int32_t touchPoint;
        bool lockCenter;
        bool hasBounds;
        int32_t left, top, right, bottom;
        // Lets a test compare a whole vector of drags with one EXPECT_EQ.
        bool operator==(const Drag&) const = default;
    };
    std::vector<Drag> drags;
    std::vector<int32_t> stops;
};

// The movie an argument's valueOf destroys, when one is set.
std::unique_ptr<ScriptPlayer> s_doomedMovie;
// Runs in the middle of an argument's conversion. It returns 0, a valid depth, so the call could
// go on if the movie were still there. A second run finds the pointer empty and just returns 0.
void destroyingValueOf(NativeCallInfo* info)
{
    s_doomedMovie.reset();
    info->result.assignNumber(*info->player, 0);
}

// A display tree of one movie on a display list whose clips the older model reaches: the level-0 root
// clip and the clips placed under it, each known to the model's player by its parent, its instance
// name and its target path.
class ClassicMovieClipTest : public test::DisplayNodeFixture {
protected:
    // The root is linked by hand rather than placed from a record, so its character, movie and
    // depth are set here. It is then entered as level 0, as its own root, and under the path that
    // the paths of all clips added by known() build on.
    ClassicMovieClipTest()
    {
        player.setRootMovieVersion(10);
        classic.displayRoutines[kMovieClipClass] = &movieClipClassRoutine;
        root = SObject::create(&player);
        root->setCharacter(sprite(movie10));
        root->setMovie(&movie10);
        root->setDepth(kScriptDepth);
        Ops::linkBefore(stage.getRoot(), root, nullptr);
        SObject::rebindDisplayList(root);
        classic.levels[0] = root;
        classic.roots[root] = root;
        classic.clipPaths[root] = "_level0";
    }
    // The display list is released here and not left to member destruction: the movies are
    // declared after it and would be destroyed first, while nodes still refer to them.
    ~ClassicMovieClipTest() override
    {
        releaseTree(stage.getRoot());
        stageHolder.reset();
        fixture.gc->destroyAllObjects();
    }
    // Works from the leaves up: the peers of a node's children are released before its own. The
    // nodes stay linked, so the sibling walk can go on after each release.
    void releaseTree(SObject* node)
    {
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            releaseTree(child);
        releaseClipPeer(classic, node);
    }

    // The sprite is owned by the movie but is not entered in its dictionary; a test that needs to
    // find a symbol there uses exportedSprite().
    SCharacter* sprite(ScriptPlayer& movie)
    {
        SCharacter* c = character(SCharacter::kSprite);
        c->owner = &movie;
        c->id = static_cast<int32_t>(characters.size());
        c->kind.sprite.frameCount = 1;
        return c;
    }
    // A clip of the movie (movie10 by default) placed under parent at the script depth, known to the
    // model by its name.
    SObject* clip(SObject* parent, const char* name, int32_t depth, ScriptPlayer* movie = nullptr)
    {
        // The depth argument is a script depth. To reach a timeline depth, a test passes it less
        // the offset: 1 - kScriptDepth lands on display depth 1.
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasName;
        record.character = sprite(movie ? *movie : movie10);
        record.depth = depth + kScriptDepth;
        record.name = name;
        SObject* made = Ops::placeObject(&player, parent, record);
        // A failed placement is reported but does not end the test; the caller gets null and
        // nothing is registered for it.
        EXPECT_NE(made, nullptr) << name;
        if (made)
            known(parent, made, name);
        return made;
    }
    // The parent must be known already, because the child's path is built from the parent's:
    // "inner" under "_level0.a" becomes "_level0.a.inner". The root entry is the fixture's root
    // whatever the depth of nesting.
    void known(SObject* parent, SObject* node, const char* name)
    {
        classic.parents[node] = parent;
        classic.roots[node] = root;
        classic.children.push_back({ { parent, name }, node });
        classic.clipPaths[node] = classic.clipPaths[parent] + "." + name;
    }

    // This way of calling has no calling movie; a method that needs one is called through
    // callFrom().
    ScriptAtom call(int32_t method, SObject* self, const std::vector<ScriptAtom>& args = {})
    {
        return harness.call(kMovieClipClass, method, clipPeerOf(classic, self, true), args);
    }
    // The call as code of the caller's movie makes it.
    ScriptAtom callFrom(SObject* caller, int32_t method, SObject* self, const std::vector<ScriptAtom>& args = {})
    {
        // The arguments are pushed last to first, which leaves the first one on top of the stack.
        // The result is popped at the end, so a call leaves the stack as it found it.
        ScriptObject* function = harness.function(kMovieClipClass, method);
        ClassicState& state = classic.classic();
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            state.stack.push(*it);
        CallFunction(classic, clipPeerOf(classic, self, true), clipPeerOf(classic, caller, true), nullptr,
            static_cast<int32_t>(args.size()), false, function);
        return state.stack.pop();
    }
    ScriptAtom text(const char* utf8) { return stringAtom(classic, utf8); }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic, value);
        return atom;
    }
    double numberOf(ScriptAtom value) { return scriptAtomToNumber(classic, value); }
    std::string textOf(ScriptAtom value)
    {
        // The converted characters are the caller's to free, so they are copied into a std::string
        // first.
        char* chars = scriptAtomToCString(classic, value);
        std::string out = chars;
        tbgc::sysFree(chars);
        return out;
    }
    // A shape child of the parent at the timeline depth, with the bounds (twips).
    SObject* shape(SObject* parent, SRECT bounds, int32_t tx = 0)
    {
        // Bounds and tx are both twips: bounds of 0 to 200 with a tx of 20 cover 20 to 220 in the
        // parent, which is 1 to 11 pixels.
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
        record.character = character(SCharacter::kShape, bounds);
        record.character->owner = &movie10;
        record.depth = 1;
        record.matrix.setFixedIdentity();
        record.matrix.tx = tx;
        return Ops::placeObject(&player, parent, record);
    }
    // A sprite of movie10's dictionary exported under the name.
    SCharacter* exportedSprite(int32_t id, const char* name)
    {
        // Defined in the dictionary and given an export name, since attaching looks the symbol up
        // by that name.
        SCharacter* c = movie10.defineCharacter(id);
        c->type = SCharacter::kSprite;
        c->kind.sprite.frameCount = 1;
        EXPECT_TRUE(movie10.setExportName(c, name));
        return c;
    }
    // A plain object with number members.
    ScriptObject* numbers(const std::map<std::string, double>& members)
    {
        // A std::map is walked in key order, so the members are added alphabetically and not in
        // the order a test lists them: height, width, x, y for a rectangle.
        ScriptObject* object = classic.object();
        for (const auto& [name, value] : members)
            SetMemberByName(object, name.c_str(), number(value), 0);
        return object;
    }
    static SObject* nodeOf(ScriptAtom reference) { return static_cast<SObject*>(reference.toScriptThread()); }

    testing::TestRasterHost rasterHost;
    DragRecorder stageHost;
    // Held by pointer so that the destructor can end the display list ahead of the other members.
    // It takes the addresses of both hosts, which are therefore declared before it.
    std::unique_ptr<DisplayList> stageHolder = std::make_unique<DisplayList>(&player, &rasterHost, &stageHost);
    // Valid until the destructor resets the holder; nothing may use it after that.
    DisplayList& stage = *stageHolder;
    ScriptPlayer movie10 { 10, false };
    // Movies and a bitmap host of single tests, alive until the nodes go.
    ScriptPlayer movie8 { 8, false };
    ScriptPlayer movie9 { 9, false };
    ScriptPlayer foreignMovie { 10, false };
    std::unique_ptr<ScriptPlayer> loaded;
    PlainBitmapHost bitmapHost;
    ClassicTestPlayer classic { fixture.gc, 10 };
    NativeCallHarness harness { classic };
    SObject* root = nullptr;
};

TEST_F(ClassicMovieClipTest, DepthQueriesCountScriptDepths)
{
    EXPECT_EQ(numberOf(call(22, root)), 0) << "no children";
    // Placed at display depth 1, below the range that scripts use.
    SObject* timelineChild = clip(root, "placed", 1 - kScriptDepth);
    EXPECT_EQ(numberOf(call(10, timelineChild)), -16383) << "frame depth 1";
    EXPECT_EQ(numberOf(call(22, root)), 0) << "only a timeline depth";

    SObject* first = clip(root, "first", 0);
    SObject* seventh = clip(root, "seventh", 7);
    // The answer is one above the highest script depth in use: 7 + 1 = 8. With no clip in the
    // script range it is 0, as the timeline child showed.
    EXPECT_EQ(numberOf(call(22, root)), 8);
    EXPECT_EQ(numberOf(call(10, seventh)), 7);
    EXPECT_EQ(nodeOf(call(23, root, { number(0) })), first);
    EXPECT_EQ(nodeOf(call(23, root, { number(7) })), seventh);
    EXPECT_TRUE(call(23, root, { number(5) }).isUndefined());
    // One past the highest depth allowed: with the offset added it would be 2130706429 on the
    // display list.
    EXPECT_TRUE(call(23, root, { number(2130706428.0 - kScriptDepth + 1) }).isUndefined());
    // A clip the running script may not reach is not handed out.
    classic.refused = clipPeerOf(classic, seventh, true);
    EXPECT_TRUE(call(23, root, { number(7) }).isUndefined());
}

TEST_F(ClassicMovieClipTest, SwappingDepthsByNumberAndByPath)
{
    SObject* a = clip(root, "a", 0);
    SObject* b = clip(root, "b", 7);
    // Nothing is at depth 3, so the clip just moves there from 0.
    call(1, a, { number(3) });
    EXPECT_EQ(a->depth(), kScriptDepth + 3);
    // Now both clips move: a takes 7 from b, and b takes the 3 that a held.
    call(1, a, { text("_level0.b") });
    EXPECT_EQ(a->depth(), kScriptDepth + 7);
    EXPECT_EQ(b->depth(), kScriptDepth + 3);
    // A clip under another parent is not swapped with.
    SObject* inner = clip(a, "inner", 1);
    call(1, inner, { text("_level0.b") });
    EXPECT_EQ(inner->depth(), kScriptDepth + 1);
    EXPECT_EQ(b->depth(), kScriptDepth + 3);
}

TEST_F(ClassicMovieClipTest, RemovalHonoursTheDepthLimitOfTheContentVersion)
{
    struct Case {
        ScriptPlayer* movie;
        int32_t depth;
        bool removed;
    };
    // Each pair sits on both sides of a limit. For version 8 the last removable script depth is
    // 1048575. For version 9 it is 2130706416 - 16384 - 1 = 2130690031, or 2130706415 on the
    // display list. A negative script depth belongs to the timeline and is kept.
    const Case cases[] = { { &movie8, 1048575, true }, { &movie8, 1048576, false }, { &movie9, 1048576, true },
        { &movie9, 2130706416 - kScriptDepth - 1, true }, { &movie9, 2130706416 - kScriptDepth, false },
        { &movie9, -1, false } };
    int32_t index = 0;
    for (const Case& c : cases) {
        std::string name = "clip" + std::to_string(index++);
        // Both the root and the clip get the movie of the case, so the two agree on the content
        // version.
        root->setMovie(c.movie);
        SObject* made = clip(root, name.c_str(), c.depth, c.movie);
        ASSERT_NE(made, nullptr);
        call(19, made);
        // A removed clip no longer has the root as its parent; one that was refused still does.
        EXPECT_EQ(made->parent() == root, !c.removed) << c.movie->getVersion() << " depth " << c.depth;
        if (made->parent() == root) {
            // A clip that was kept is taken off by hand, its peer first, so that the next case
            // starts with an empty root.
            releaseClipPeer(classic, made);
            Ops::removeObjectAtDepth(&player, root, made->depth(), nullptr);
        }
    }
    root->setMovie(&movie10);
}

TEST_F(ClassicMovieClipTest, AttachingALibrarySymbolPlacesANamedClip)
{
    SCharacter* symbol = exportedSprite(40, "Ball");
    ScriptObject* init = numbers({ { "speed", 3 } });

    ScriptAtom made = call(0, root, { text("Ball"), text("ball1"), number(4), objectAtom(init) });
    SObject* node = nodeOf(made);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent(), root);
    EXPECT_EQ(node->depth(), kScriptDepth + 4);
    EXPECT_STREQ(node->instanceName(), "ball1");
    EXPECT_EQ(node->character(), symbol);
    // The member is read from the clip's script object, so it must have been copied there from the
    // init object.
    EXPECT_EQ(numberOf(classic.member(clipPeerOf(classic, node, false), "speed")), 3) << "the init object's members";

    // Another attach at the depth takes the place of the first.
    SObject* second = nodeOf(call(0, root, { text("Ball"), text("ball2"), number(4) }));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(node->parent(), root);
    // Being the first child shows that the old clip was unlinked and not just pushed aside.
    EXPECT_EQ(root->firstChild(), second);

    // Refusals: fewer than three arguments, an unknown symbol, a name that is no string, a reserved
    // depth.
    EXPECT_TRUE(call(0, root, { text("Ball"), text("x") }).isUndefined());
    EXPECT_TRUE(call(0, root, { text("Nothing"), text("x"), number(1) }).isUndefined());
    EXPECT_TRUE(call(0, root, { text("Ball"), number(5), number(1) }).isUndefined());
    EXPECT_TRUE(call(0, root, { text("Ball"), text("x"), number(2130706428.0 - kScriptDepth + 1) }).isUndefined());
    // One child is left, so none of the refused calls placed a clip before giving up.
    EXPECT_EQ(root->firstChild()->nextSibling(), nullptr);
}

TEST_F(ClassicMovieClipTest, DepthsBelowTheScriptRangeAreForVersion5CodeOnly)
{
    exportedSprite(40, "Ball");
    // This is the version of the running code, set on the player apart from the version of the
    // movie.
    classic.codeVersion = 6;
    // -16385 + 16384 = -1, one below the lowest depth on the display list.
    EXPECT_TRUE(call(0, root, { text("Ball"), text("low"), number(-16385) }).isUndefined());
    EXPECT_EQ(root->firstChild(), nullptr) << "refused from version 6";

    // Version-5 code places the clip but gets no reference back.
    classic.codeVersion = 5;
    // The result is undefined here just as in the refusal above, so only the tree can show that
    // the clip was placed.
    EXPECT_TRUE(call(0, root, { text("Ball"), text("low"), number(-16385) }).isUndefined());
    ASSERT_NE(root->firstChild(), nullptr);
    EXPECT_EQ(root->firstChild()->depth(), -1);
    // The missing reference is a matter of the version and not of the depth: 2 is an ordinary
    // script depth.
    EXPECT_TRUE(call(0, root, { text("Ball"), text("five"), number(2) }).isUndefined());
    EXPECT_NE(root->firstChild()->nextSibling(), nullptr);
}

TEST_F(ClassicMovieClipTest, EmptyClipsShareTheMoviesEmptySprite)
{
    // The function is called directly, without the method table, so the test fills in the call
    // record itself.
    NativeCallInfo info;
    info.player = &classic;
    ScriptAtom args[] = { text("holder"), number(3) };
    info.args = args;
    info.argc = 2;
    createChildClip(&info, false, root);
    SObject* first = nodeOf(info.result);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->depth(), kScriptDepth + 3);
    EXPECT_STREQ(first->instanceName(), "holder");
    // The first call defined this character in the movie's dictionary; later calls are expected to
    // find it there.
    SCharacter* empty = movie10.findCharacter(65530);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->type, SCharacter::kSprite);
    EXPECT_EQ(first->character(), empty);
    EXPECT_NE(first->thread(), nullptr) << "a clip with a timeline";

    args[1] = number(4);
    // The result is cleared before each further call, so that an old reference cannot pass for a
    // new one.
    info.result = ScriptAtom();
    createChildClip(&info, false, first);
    SObject* inner = nodeOf(info.result);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent(), first);
    EXPECT_EQ(inner->character(), empty) << "the one empty sprite of the movie";

    // A movie whose id 65530 holds another kind makes none.
    foreignMovie.defineCharacter(65530);
    SObject* foreign = clip(root, "foreign", 5, &foreignMovie);
    // clip() passes the movie on only as the owner of the character; here the node itself is given
    // it too.
    foreign->setMovie(&foreignMovie);
    info.result = ScriptAtom();
    createChildClip(&info, false, foreign);
    EXPECT_TRUE(info.result.isUndefined());
    EXPECT_EQ(foreign->firstChild(), nullptr);
}

TEST_F(ClassicMovieClipTest, DuplicatesTakeTheClipsCharacterMatrixAndName)
{
    SObject* a = clip(root, "a", 1);
    MATRIX moved = a->matrix();
    // A translation that a newly placed clip would not have, so finding it on the copy proves the
    // matrix was carried over.
    moved.tx = 200;
    a->setMatrix(moved);
    SObject* copy = nodeOf(call(18, a, { text("copy"), number(9) }));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), root);
    EXPECT_EQ(copy->depth(), kScriptDepth + 9);
    EXPECT_STREQ(copy->instanceName(), "copy");
    EXPECT_EQ(copy->character(), a->character());
    EXPECT_EQ(copy->matrix().tx, 200);
    // Nothing is copied for a name that is no string, nor a movie's root.
    EXPECT_TRUE(call(18, a, { number(3), number(10) }).isUndefined());
    // Makes the clip the root object of its movie for one call. It is undone right after, before
    // the tree is checked.
    movie10.setRootObject(a);
    EXPECT_TRUE(call(18, a, { text("rootCopy"), number(10) }).isUndefined());
    movie10.setRootObject(nullptr);
    // The copy is still the last child, so neither refused call added anything.
    EXPECT_EQ(copy->nextSibling(), nullptr);
}

// What script gave the clip comes along: its drawing (a copy of its own) and scale-9 grid and, for
// content of version 9 and later, its blend mode and filters.
TEST_F(ClassicMovieClipTest, DuplicatesTakeWhatScriptGaveTheClip)
{
    SObject* a = clip(root, "a", 1);
    DrawingCommandList* drawing = DrawingCommandList::ensure(a);
    ASSERT_NE(drawing, nullptr);
    drawing->lineStyle(a, 20, 0, 100, false, 0, 0);
    drawing->lineTo(a, 400, 0);
    // The order is xmin, xmax, ymin, ymax, in twips, so the 380 checked later is the right edge.
    a->setScale9Grid({ 20, 380, 20, 180 });
    a->setBlendMode(3);
    auto* blur = new BlurFilter;
    blur->blurX = 8;
    FilterList filters;
    filters.append(blur);
    a->setFilters(&filters);

    // The clips belong to a version 10 movie, so the blend mode and filters are expected on the
    // copy as well.
    SObject* copy = nodeOf(call(18, a, { text("copy"), number(2) }));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->drawing(), nullptr);
    // Different objects with the same bounds: the drawing was copied and is not shared, so later
    // drawing in one clip leaves the other alone.
    EXPECT_NE(copy->drawing(), a->drawing());
    SRECT drawn, original;
    copy->drawing()->getBounds(copy, true, drawn);
    a->drawing()->getBounds(a, true, original);
    EXPECT_EQ(drawn.xmax, original.xmax);
    EXPECT_EQ(copy->scale9Grid().xmax, 380);
    EXPECT_EQ(copy->blendMode(), 3);
    ASSERT_NE(copy->filters(), nullptr);
    EXPECT_EQ(copy->filters()->count, 1);
}

TEST_F(ClassicMovieClipTest, ScrollRectangleIsStoredInWholePixels)
{
    installClass(classic, "geom", "Rectangle");
    ScriptAtom numberClass;
    // Needed for the later call that passes a bare 5, which has to be made into an object.
    makeNativeClass(&numberClass, classic, &numberClassRoutine, 2, nullptr, nullptr);
    SetMemberByName(getGlobalObject(classic, true), "Number", numberClass, 0);
    SObject* a = clip(root, "a", 1);
    EXPECT_TRUE(call(405, a).isUndefined());
    // Fractions are dropped, not rounded: 10.7 becomes 10 and 100.9 becomes 100.
    call(406, a, { objectAtom(numbers({ { "x", 10.7 }, { "y", 0 }, { "width", 100.9 }, { "height", 50 } })) });
    ASSERT_NE(a->filterSurface(), nullptr);
    EXPECT_EQ(arguments(classic, call(405, a)), (std::vector<double> { 10, 0, 100, 50 }));
    EXPECT_TRUE(a->flags() & 0x4) << "changed by script, version 10";

    // A number becomes an object without the members: the rectangle stays set as it was.
    call(406, a, { number(5) });
    EXPECT_EQ(arguments(classic, call(405, a)), (std::vector<double> { 10, 0, 100, 50 }));
    // Undefined clears the rectangle, unlike the number before it.
    call(406, a, { ScriptAtom() });
    EXPECT_TRUE(call(405, a).isUndefined());
}

TEST_F(ClassicMovieClipTest, CacheAndBackgroundMakeTheSurfaceOnFirstUse)
{
    SObject* a = clip(root, "a", 1);
    EXPECT_TRUE(call(403, a).isUndefined());
    EXPECT_NE(a->filterSurface(), nullptr) << "made by the getter";
    call(404, a, { number(0x123456) });
    EXPECT_EQ(numberOf(call(403, a)), 0x123456);
    // A value that is no number takes the background away again, so the getter is back to
    // undefined.
    call(404, a, { text("red") });
    EXPECT_TRUE(call(403, a).isUndefined());

    // The surface exists by now, made for the background, but that alone does not count as
    // caching.
    EXPECT_EQ(call(401, a).bits(), ScriptAtom::kFalse);
    call(402, a, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    EXPECT_EQ(call(401, a).bits(), ScriptAtom::kTrue);
    EXPECT_TRUE(a->filterSurface()->requestedMode().bits & SurfaceMode::kCacheAsBitmap);
    // The argument is taken as a boolean, so the number 0 turns caching off.
    call(402, a, { number(0) });
    EXPECT_EQ(call(401, a).bits(), ScriptAtom::kFalse);
}

TEST_F(ClassicMovieClipTest, FiltersReadBackAreCopiesUntilAssignedBack)
{
    installClass(classic, "filters", "BlurFilter");
    SObject* a = clip(root, "a", 1);
    EXPECT_EQ(objectOf(call(417, a))->getLength(), 0) << "no surface: an empty array";

    BlurFilter blur;
    blur.blurX = 8;
    ScriptAtom element;
    // Wraps the native filter in a script object, the form in which the setter expects its
    // elements.
    filterScriptObject(blur, classic, &element);
    ScriptObject* list = classic.array();
    list->appendElement(element, 0);
    // An element that is no filter, put in to show that it is passed over and does not make the
    // whole list fail.
    list->appendElement(number(3), 0);
    call(418, a, { objectAtom(list) });
    ASSERT_NE(a->filterSurface(), nullptr);
    ASSERT_EQ(a->filterSurface()->filters().count, 1) << "elements without a filter are skipped";
    EXPECT_TRUE(a->filterSurface()->requestedMode().bits & SurfaceMode::kFilters);
    EXPECT_EQ(call(401, a).bits(), ScriptAtom::kTrue) << "filters cache the clip";

    ScriptObject* readBack = objectOf(call(417, a));
    ASSERT_NE(readBack, nullptr);
    ASSERT_EQ(readBack->getLength(), 1);
    ScriptObject* copy = objectOf(classic.member(readBack, "0"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind(), 29);
    // The script object holds its filter inside its native data. The cast to BlurFilter holds
    // because the one filter assigned was a blur.
    auto* copied = static_cast<BlurFilter*>(static_cast<ClassicFilterData*>(copy->auxData().nativeData)->filter());
    copied->blurX = 20;
    auto* shown = static_cast<const BlurFilter*>(a->filterSurface()->filters().first);
    EXPECT_EQ(shown->blurX, 8) << "the copy does not change the clip";
    call(418, a, { objectAtom(readBack) });
    // Fetched again, because the assignment may have replaced the filter that the pointer referred
    // to.
    shown = static_cast<const BlurFilter*>(a->filterSurface()->filters().first);
    EXPECT_EQ(shown->blurX, 20) << "until it is assigned back";

    call(418, a, { objectAtom(classic.array()) });
    EXPECT_EQ(a->filterSurface()->filters().count, 0);
    // An empty list also drops the filter bit from the requested mode, not just the filters.
    EXPECT_FALSE(a->filterSurface()->requestedMode().bits & SurfaceMode::kFilters);
}

TEST_F(ClassicMovieClipTest, PointsMapBetweenTheClipAndTheStage)
{
    SObject* a = clip(root, "a", 1);
    MATRIX m = a->matrix();
    // 100 twips are 5 pixels and -40 are -2, so the point (1.5, 2) goes to (6.5, 0) on the stage.
    // The second call maps it back, writing into the same object.
    m.tx = 100;
    m.ty = -40;
    a->setMatrix(m);
    ScriptObject* point = numbers({ { "x", 1.5 }, { "y", 2 } });
    call(2, a, { objectAtom(point) });
    EXPECT_EQ(numberOf(classic.member(point, "x")), 6.5);
    EXPECT_EQ(numberOf(classic.member(point, "y")), 0);
    call(3, a, { objectAtom(point) });
    EXPECT_EQ(numberOf(classic.member(point, "x")), 1.5);
    EXPECT_EQ(numberOf(classic.member(point, "y")), 2);

    // A string "x" leaves the object as it is; so does a second argument.
    ScriptObject* named = classic.object();
    SetMemberByName(named, "x", text("x"), 0);
    SetMemberByName(named, "y", number(2), 0);
    call(2, a, { objectAtom(named) });
    EXPECT_EQ(textOf(classic.member(named, "x")), "x");
    EXPECT_EQ(numberOf(classic.member(named, "y")), 2);
    // The point is otherwise valid, so it is the extra argument alone that keeps it from being
    // mapped.
    call(2, a, { objectAtom(point), number(1) });
    EXPECT_EQ(numberOf(classic.member(point, "x")), 1.5);
}

TEST_F(ClassicMovieClipTest, BoundsInTheClipsOwnSpaceAndInAnothers)
{
    SObject* a = clip(root, "a", 1);
    // In the clip's own space the shape covers 20 to 220 twips across and 0 to 100 down, or 1 to
    // 11 and 0 to 5 pixels. The clip's tx of 400 adds 20 pixels in the root's space, giving 21 to
    // 31.
    ASSERT_NE(shape(a, { 0, 200, 0, 100 }, 20), nullptr);
    MATRIX m = a->matrix();
    m.tx = 400;
    a->setMatrix(m);

    ScriptObject* own = objectOf(call(5, a));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(classic.memberNames(own), (std::vector<std::string> { "xMin", "xMax", "yMin", "yMax" }));
    EXPECT_EQ(numberOf(classic.member(own, "xMin")), 1);
    EXPECT_EQ(numberOf(classic.member(own, "xMax")), 11);
    EXPECT_EQ(numberOf(classic.member(own, "yMax")), 5);
    ScriptObject* inRoot = objectOf(call(5, a, { text("_level0") }));
    ASSERT_NE(inRoot, nullptr);
    EXPECT_EQ(numberOf(classic.member(inRoot, "xMin")), 21);
    EXPECT_EQ(numberOf(classic.member(inRoot, "xMax")), 31);
    // A path that leads to no clip gives undefined, not the bounds in the clip's own space.
    EXPECT_TRUE(call(5, a, { text("_level0.nowhere") }).isUndefined());

    // Hit tests: a point of the root's space against the stage bounds, and two clips' bounds.
    EXPECT_EQ(call(4, a, { number(25), number(2) }).bits(), ScriptAtom::kTrue);
    // 35 lies right of the edge at 31, while 25 lies between 21 and 31; y = 2 is inside in both
    // calls.
    EXPECT_EQ(call(4, a, { number(35), number(2) }).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(call(4, a, { text("_level0") }).bits(), ScriptAtom::kTrue);
}

TEST_F(ClassicMovieClipTest, DragsGoToTheStageOfTheClipsDisplayList)
{
    SObject* a = clip(root, "a", 1);
    ScriptAtom yes = ScriptAtom::fromBits(ScriptAtom::kTrue);
    // An undefined left edge means no bounds at all. In the next call the 5 alone is enough to
    // have bounds, and the edges left out become 0.
    call(20, a, { yes, ScriptAtom() });
    call(20, a, { yes, number(5) });
    call(20, a, { ScriptAtom(), number(1), number(2), number(3), number(4) });
    call(21, a);
    // Edges reach the stage as the script gave them, with no conversion to twips, and the touch
    // point is -1 in each call.
    EXPECT_EQ(stageHost.drags,
        (std::vector<DragRecorder::Drag> { { a, -1, true, false, 0, 0, 0, 0 }, { a, -1, true, true, 5, 0, 0, 0 },
            { a, -1, false, true, 1, 2, 3, 4 } }));
    EXPECT_EQ(stageHost.stops, std::vector<int32_t> { -1 });
}

TEST_F(ClassicMovieClipTest, NodeSettingsThroughTheMethodTable)
{
    SObject* a = clip(root, "a", 1);
    EXPECT_TRUE(call(200, a).isUndefined());
    call(201, a, { number(4) });
    EXPECT_EQ(numberOf(call(200, a)), 4);
    // Null unsets the value, so the getter gives undefined again and not 0.
    call(201, a, { ScriptAtom::fromBits(ScriptAtom::kNull) });
    EXPECT_TRUE(call(200, a).isUndefined());

    EXPECT_EQ(call(300, a).bits(), ScriptAtom::kFalse);
    SObject* inner = clip(a, "inner", 1);
    ASSERT_NE(inner->thread(), nullptr);
    // Stores a path as if it had been computed before the clip became a lock root. Such a path
    // must be dropped, as the lock root changes what it should be.
    inner->thread()->cacheTargetPath('.', "_level0.a.inner");
    call(301, a, { number(1) });
    EXPECT_EQ(call(300, a).bits(), ScriptAtom::kTrue);
    EXPECT_TRUE(a->flags() & 0x80);
    EXPECT_EQ(inner->thread()->cachedTargetPath('.'), nullptr) << "the paths below a lock root are computed again";

    EXPECT_EQ(textOf(call(500, a)), "normal") << "placed with the normal mode";
    call(501, a, { text("multiply") });
    EXPECT_EQ(textOf(call(500, a)), "multiply");
    // Blend mode names are matched with their case, so the capital letter makes this an unknown
    // name.
    call(501, a, { text("Multiply") });
    EXPECT_EQ(textOf(call(500, a)), "multiply") << "refused names change nothing";

    call(503, a, { number(1) });
    EXPECT_TRUE(a->auxFlag3());
    call(503, a, { number(0) });
    EXPECT_FALSE(a->auxFlag3());

    // Methods outside the table and a receiver that is no clip do nothing.
    EXPECT_TRUE(call(9, a, { number(1) }).isUndefined());
    EXPECT_TRUE(call(999, a).isUndefined());
    // Method 22 is in the table, so it is the plain object as receiver that makes the call do
    // nothing.
    EXPECT_TRUE(harness.call(kMovieClipClass, 22, classic.object()).isUndefined());
}

TEST_F(ClassicMovieClipTest, EveryMethodTakesMissingAndIllTypedArguments)
{
    SObject* a = clip(root, "a", 1);
    // Method 19 is left out, since it removes the clip that the other calls go on using. The list
    // also holds numbers with no method behind them, such as 9 and -1.
    const int32_t methods[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24,
        25, 26, 200, 201, 300, 301, 401, 402, 403, 404, 405, 406, 417, 418, 419, 420, 500, 501, 503, 504, -1 };
    // The lists run from no arguments at all through undefined, null and plain objects to numbers
    // far outside the range of int32_t, which the conversions to depths and coordinates must
    // survive.
    const std::vector<std::vector<ScriptAtom>> argumentLists = { {}, { ScriptAtom() },
        { ScriptAtom::fromBits(ScriptAtom::kNull), ScriptAtom() }, { objectAtom(classic.object()) },
        { text(""), objectAtom(classic.array()), number(-1e300), number(1e300), text("_level0.a") },
        { number(2130706428.0), number(-2147483648.0), text("x"), ScriptAtom::fromBits(ScriptAtom::kTrue) } };
    for (int32_t method : methods) {
        for (const std::vector<ScriptAtom>& args : argumentLists)
            call(method, a, args);
    }
    // The stack is balanced and the tree holds together (a copy made at the clip's own depth may
    // have taken its place).
    EXPECT_EQ(classic.classic().stack.count(), 0);
    for (SObject* child = root->firstChild(); child; child = child->nextSibling())
        EXPECT_EQ(child->parent(), root);
}

TEST_F(ClassicMovieClipTest, ScaleNineGridFromARectangle)
{
    SObject* a = clip(root, "a", 1);
    // 2000 twips are 100 pixels, so the grid set below lies inside the clip's content.
    ASSERT_NE(shape(a, { 0, 2000, 0, 2000 }), nullptr);

    NativeCallInfo info;
    info.player = &classic;
    ScriptAtom rect = objectAtom(numbers({ { "x", 10 }, { "y", 10 }, { "width", 50 }, { "height", 50 } }));
    info.argc = 1;
    info.args = &rect;
    setScale9GridFromArgs(a, &info);
    EXPECT_EQ(info.result.bits(), ScriptAtom::kTrue);
    // 10 pixels are 200 twips; the right edge is (10 + 50) * 20 = 1200, so the width is added to x
    // before it is stored.
    EXPECT_EQ(a->scale9Grid().xmin, 200);
    EXPECT_EQ(a->scale9Grid().xmax, 1200);

    // With no argument the grid is cleared and the result is false, although the rectangle is
    // still in place behind the count.
    info.argc = 0;
    info.result = ScriptAtom();
    setScale9GridFromArgs(a, &info);
    EXPECT_EQ(info.result.bits(), ScriptAtom::kFalse);
    EXPECT_TRUE(a->scale9Grid().isEmpty());
}

TEST_F(ClassicMovieClipTest, FramesAndByteCountsOfASpriteOfALoadedMovie)
{
    moviefile::TagList timeline;
    // The label comes after the first showFrame, so it names the second of the three frames.
    timeline.showFrame().tag(kFrameLabel, moviefile::frameLabelBody("middle")).showFrame().showFrame().end();
    moviefile::MovieFile source(10, SRECT { 0, 2000, 0, 2000 }, 24);
    source.tags().tag(kDefineSprite, moviefile::defineSpriteBody(5, timeline)).showFrame().end();
    std::vector<uint8_t> file = source.serialize();
    loaded = std::make_unique<ScriptPlayer>(&player);
    loaded->pushData(file.data(), static_cast<int32_t>(file.size()), true);
    // The whole file was pushed in one go, so parsing runs through until a call reports something
    // other than a handled tag.
    while (loaded->parseTags() == ScriptThread::kTagHandled) { }
    SCharacter* sprite = loaded->findCharacter(5);
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->kind.sprite.frameCount, 3);

    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasName;
    record.character = sprite;
    record.depth = kScriptDepth + 1;
    record.name = "walker";
    SObject* walker = Ops::placeObject(&player, root, record);
    ASSERT_NE(walker, nullptr);
    known(root, walker, "walker");
    ScriptThread* thread = walker->thread();
    ASSERT_NE(thread, nullptr);
    // Label lookup belongs to the test player, so the label is entered here by hand. Frame indexes
    // count from 0, which makes the second frame 1.
    classic.frameLabels[{ walker, "middle" }] = 1;

    // Scripts count frames from 1, so "3" is index 2. This method also stops the clip, while
    // method 16 below leaves it playing.
    call(17, walker, { text("3") });
    EXPECT_EQ(thread->currentFrame(), 2);
    EXPECT_FALSE(thread->flags() & ScriptThread::kPlaying);
    call(15, walker);
    EXPECT_EQ(thread->currentFrame(), 1);
    call(14, walker);
    EXPECT_EQ(thread->currentFrame(), 2);
    call(16, walker, { text("middle") });
    EXPECT_EQ(thread->currentFrame(), 1);
    EXPECT_TRUE(thread->flags() & ScriptThread::kPlaying);
    call(13, walker);
    EXPECT_FALSE(thread->flags() & ScriptThread::kPlaying);
    call(12, walker);
    EXPECT_TRUE(thread->flags() & ScriptThread::kPlaying);
    // Frame 0 and an unknown label name no frame.
    call(17, walker, { text("0") });
    call(17, walker, { text("nowhere") });
    EXPECT_EQ(thread->currentFrame(), 1);

    // The file is complete, so the loaded and total byte counts both equal the length of the
    // sprite's body.
    EXPECT_EQ(numberOf(call(6, walker)), sprite->kind.sprite.bodyLength);
    EXPECT_EQ(numberOf(call(7, walker)), sprite->kind.sprite.bodyLength);
    EXPECT_EQ(numberOf(call(24, walker)), -1) << "the clip's movie holds no movie file";
    // Once the node belongs to the loaded movie, the version comes from the header of the file
    // built above.
    walker->setMovie(loaded.get());
    EXPECT_EQ(numberOf(call(24, walker)), 10);
}

TEST_F(ClassicMovieClipTest, AttachedBitmapsShowTheSurfaceWithTheirSnappingAndSmoothing)
{
    auto* surface = new BitmapDataSurface(&bitmapHost, 4, 3, true, 0, false);
    ScriptObject* bitmapData = classic.object();
    // The kind and the native surface together make a plain object pass for a bitmap data object.
    bitmapData->setKind(27);
    bitmapData->setNativeData(surface);
    ScriptAtom yes = ScriptAtom::fromBits(ScriptAtom::kTrue);

    EXPECT_TRUE(call(25, root, { objectAtom(bitmapData), number(3) }).isUndefined());
    EXPECT_EQ(root->firstChild(), nullptr) << "no calling movie";

    // The same arguments with a calling clip succeed, so the refusal above was due to the missing
    // caller.
    callFrom(root, 25, root, { objectAtom(bitmapData), number(3), text("ALWAYS"), yes });
    SObject* shown = root->firstChild();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->depth(), kScriptDepth + 3);
    ASSERT_NE(shown->character(), nullptr);
    EXPECT_EQ(shown->character()->type, SCharacter::kGeneratedBitmap);
    const SRECT& bounds = shown->character()->bounds;
    // The character's bounds are the surface's size in twips: 4 * 20 = 80 across and 3 * 20 = 60
    // down.
    EXPECT_EQ(std::vector<int32_t>({ bounds.xmin, bounds.xmax, bounds.ymin, bounds.ymax }),
        std::vector<int32_t>({ 0, 80, 0, 60 }));
    BitmapDataRef* reference = shown->character()->bitmapDataRef();
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->surface(), surface);
    EXPECT_EQ(reference->pixelSnapping(), BitmapDataRef::kSnapAlways) << "the word's case is ignored";
    EXPECT_TRUE(reference->smoothing());
    // The surface keeps track of the nodes that show it.
    EXPECT_TRUE(surface->hasUser(shown));

    // The clip showing it is a source too, named by its path.
    known(root, shown, "shown");
    callFrom(root, 25, root, { text("_level0.shown"), number(4), text("sometimes") });
    SObject* second = shown->nextSibling();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->character()->bitmapDataRef()->surface(), surface);
    // An unknown snapping word falls back to auto, and smoothing is off when its argument is
    // missing.
    EXPECT_EQ(second->character()->bitmapDataRef()->pixelSnapping(), BitmapDataRef::kSnapAuto);
    EXPECT_FALSE(second->character()->bitmapDataRef()->smoothing());

    callFrom(root, 25, root, { objectAtom(bitmapData), number(-16385) });
    callFrom(root, 25, root, { text("_level0"), number(5) });
    EXPECT_EQ(second->nextSibling(), nullptr) << "a reserved depth and a clip without a bitmap";
    // The nodes keep the surface from here.
    surface->release(nullptr);
}

TEST_F(ClassicMovieClipTest, ACallerDestroyedByTheConversionsEndsTheCall)
{
    SObject* a = clip(root, "a", 1);
    SObject* caller = clip(root, "caller", 2);
    // Kept in a file-level pointer so that the native valueOf, which gets no other data, can
    // destroy it.
    s_doomedMovie = std::make_unique<ScriptPlayer>(&player);
    caller->setMovie(s_doomedMovie.get());
    // With the movie alive the call gives the clip at depth 1, so a failure further down is not
    // due to the setup.
    EXPECT_EQ(nodeOf(callFrom(caller, 23, root, { number(1) })), a);

    // The depth's valueOf destroys the calling movie: the call ends without its result.
    ScriptObject* depth = classic.object();
    addNativeFunction(classic, depth, "valueOf", &destroyingValueOf, 0);
    clip(root, "b", 0);
    // A clip was placed at depth 0, where the conversion leads, so undefined can only come from
    // the call being cut short.
    EXPECT_TRUE(callFrom(caller, 23, root, { objectAtom(depth) }).isUndefined());
    EXPECT_EQ(s_doomedMovie, nullptr);
    // The node still refers to the destroyed movie and is moved to a live one before anything else
    // is done with it.
    caller->setMovie(&movie10);
    // The conversion now has nothing left to destroy and still gives 0, so the same lookup finds
    // the clip.
    EXPECT_NE(call(23, root, { objectAtom(depth) }).bits(), ScriptAtom::kUndefined) << "depth 0 is there";
}

TEST_F(ClassicMovieClipTest, MasksAndTransformsComeFromOtherClips)
{
    SObject* a = clip(root, "a", 1);
    SObject* mask = clip(root, "m", 2);
    EXPECT_EQ(call(11, a, { text("_level0.m") }).bits(), ScriptAtom::kTrue);
    EXPECT_EQ(a->maskPartner(), mask);
    EXPECT_EQ(call(11, a, { text("_level0.nowhere") }).bits(), ScriptAtom::kFalse);
    // A target that is not found leaves the mask as it was; it takes a null to remove it.
    EXPECT_EQ(a->maskPartner(), mask);
    call(11, a, { ScriptAtom::fromBits(ScriptAtom::kNull) });
    EXPECT_EQ(a->maskPartner(), nullptr);

    installClass(classic, "geom", "Transform");
    ScriptObject* made = objectOf(call(419, a));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(classic.member(made, "0").toScriptThread(), a) << "constructed with the clip";

    MATRIX moved = mask->matrix();
    moved.tx = 60;
    mask->setMatrix(moved);
    ColorTransform tinted = ColorTransform::identity();
    tinted.redOffset = 40;
    // Run after the offset is written, so that the classification covers it.
    tinted.classify();
    mask->setColorTransform(tinted);
    ScriptObject* transform = classic.object();
    transform->setKind(38);
    // The object refers to the mask clip through its peer's handle, so the assignment below takes
    // both the matrix and the color transform from that clip.
    transform->setNativeData(clipPeerOf(classic, mask, true)->getHandle());
    call(420, a, { objectAtom(transform) });
    EXPECT_EQ(a->matrix().tx, 60);
    EXPECT_EQ(a->colorTransform().redOffset, 40);
    // The handle is taken out again before the script objects are destroyed at teardown.
    transform->setNativeData(nullptr);
}

TEST_F(ClassicMovieClipTest, TheBitmapSurfaceOfAClipShowingABitmap)
{
    auto* surface = new BitmapDataSurface(&bitmapHost, 4, 4, true, 0, false);
    // The node is put together by hand, without the attach method, so that only the lookup of the
    // surface is tested here.
    SObject* shown = SObject::create(&player);
    SCharacter* bitmap = ownedCharacter(SCharacter::kGeneratedBitmap);
    bitmap->id = SCharacter::kScriptBitmapId;
    // The reference ties together surface, node and character; through it the lookup gets from a
    // clip to its surface.
    bitmap->payload = new BitmapDataRef(surface, shown, bitmap);
    shown->setCharacter(bitmap);
    shown->setFlags(SObject::kOwnsCharacter);
    Ops::linkBefore(root, shown, nullptr);
    known(root, shown, "picture");
    SObject* a = clip(root, "a", 1);

    NativeCallInfo info;
    info.player = &classic;
    // A path given as text is resolved for this clip.
    info.movie = clipPeerOf(classic, root, true);
    ScriptAtom reference;
    reference.setMovieClip(shown, classic);
    EXPECT_EQ(bitmapSurfaceOfAtom(&info, reference, false), surface);
    // The path leads to the same surface as the direct clip reference.
    EXPECT_EQ(bitmapSurfaceOfAtom(&info, text("_level0.picture"), false), surface);
    ScriptAtom other;
    other.setMovieClip(a, classic);
    EXPECT_EQ(bitmapSurfaceOfAtom(&info, other, false), nullptr) << "a clip that shows no bitmap";
    surface->release(nullptr);
}

} // namespace
} // namespace tapestry
