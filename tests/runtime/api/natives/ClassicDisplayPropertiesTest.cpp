/*
 * Places sprite nodes on a test stage, takes their script peers and checks the display properties
 * read from them by number, along with the conversions of points and bounds up the parent chain.
 * Most reads run through the fixture's read(), which number() and text() convert for comparison.
 * Results depend on state that the tests change as they go: the classic player's code version, the
 * display player's API version, pointer position and quality, and the movie a node belongs to.
 * Positions are set in twips and read in pixels, 20 twips to the pixel.
 */
#include "runtime/api/natives/ClassicDisplayProperties.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/display/Node3D.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DefinitionTags.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/raster/SPOINT.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/display/DisplayStageFixture.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tapestry::test {
namespace {

// Clips of a version-10 movie on a stage of 100 x 100 pixels (stage matrix 0.2: supersample 4),
// read through their script peers.
class ClassicDisplayPropertiesTest : public DisplayStageFixture {
protected:
    ClassicDisplayPropertiesTest() { movie.setMovie(&movie); }

    // tx and ty are twips, so a tx of 300 reads as an x of 15. Without a name the node keeps the
    // instance name it was placed with.
    SObject* clip(SObject* parent = nullptr, int32_t tx = 0, int32_t ty = 0, const char* name = nullptr)
    {
        SObject* n = place(sprite, parent, tx, ty);
        n->setMovie(&movie);
        if (name)
            n->setInstanceName(name);
        return n;
    }
    ScriptObject* peer(SObject* node) { return clipPeerOf(classic, node, true); }
    // The handled code goes out through answer because an undefined value alone does not tell a
    // refused index from a property that has no value.
    ScriptAtom read(SObject* node, int32_t index, int32_t* answer = nullptr)
    {
        ScriptAtom out;
        int32_t handled = getDisplayProperty(classic, &player, peer(node), index, &out);
        if (answer)
            *answer = handled;
        return out;
    }
    double number(SObject* node, int32_t index) { return scriptAtomToNumber(classic, read(node, index)); }
    std::string text(SObject* node, int32_t index)
    {
        ScriptAtom value = read(node, index);
        // Tested before the conversion, so that a missing value and an empty string stay different
        // results.
        if (value.isUndefined())
            return "undefined";
        char* made = scriptAtomToCString(classic, value);
        std::string result = made;
        // The converted C string belongs to the caller; it is copied into result first and then
        // given back to the allocator it came from.
        tbgc::sysFree(made);
        return result;
    }

    ClassicTestPlayer classic { fixture.gc, 10 };
    ScriptPlayer movie { 10, false };
    // The bounds are xmin, xmax, ymin, ymax in twips: 200 by 100, or 10 by 5 pixels. The widths
    // and heights expected below start from these.
    SCharacter* sprite = character(SCharacter::kSprite, { 0, 200, 0, 100 });
};

TEST_F(ClassicDisplayPropertiesTest, IndicesPastTheTableAndClipsWithoutNodesReadNothing)
{
    SObject* a = clip();
    int32_t answer = -1;
    // 21 is the last index that getDisplayProperty answers, so 22 and -1 test both sides of the
    // range.
    EXPECT_TRUE(read(a, 22, &answer).isUndefined());
    EXPECT_EQ(answer, 0);
    read(a, -1, &answer);
    EXPECT_EQ(answer, 0);
    read(a, 21, &answer);
    EXPECT_EQ(answer, 1);

    ScriptAtom out;
    // A script object that is no clip's peer is refused even for the valid index 0, and out stays
    // undefined.
    EXPECT_EQ(getDisplayProperty(classic, &player, classic.object(), 0, &out), 0);
    EXPECT_TRUE(out.isUndefined());
    EXPECT_EQ(getDisplayPropertyNumber(classic, &player, nullptr, 0), 0);
    // The number form takes the node itself instead of its peer, and its indices reach further: 26
    // is answered although the other form stops at 21.
    EXPECT_EQ(getDisplayPropertyNumber(classic, &player, a, 23), 0);
    EXPECT_EQ(getDisplayPropertyNumber(classic, &player, a, 26), 1);
}

TEST_F(ClassicDisplayPropertiesTest, OldCodeReadsScaleAndAngleFromTheMatrix)
{
    SObject* a = clip();
    a->setTransformProperty(SObject::kXScaleProperty, 50000);
    a->setTransformProperty(SObject::kYScaleProperty, 150);
    a->setTransformProperty(SObject::kRotationProperty, 270);

    // With the fixture's code version of 10 the stored percentage comes back as it was set, with
    // no limit from the matrix.
    EXPECT_EQ(number(a, 2), 50000);
    EXPECT_EQ(number(a, 10), -90) << "a stored 270 turns into the range -180 to 180";

    classic.codeVersion = 4;
    // The expected value is 21474836 * 100 / 65536, where 21474836 is the largest int32,
    // 2147483647, divided by 100 and cut to an integer.
    EXPECT_EQ(number(a, 2), 32767.999267578125) << "a column too long for 16.16 saturates";
    EXPECT_NEAR(number(a, 3), 150, 0.01);
    EXPECT_NEAR(number(a, 10), -90, 0.01);

    a->setTransformProperty(SObject::kXScaleProperty, 150);
    EXPECT_NEAR(number(a, 2), 150, 0.01);
    EXPECT_EQ(std::fmod(number(a, 2) * 65536 / 100, 1), 0) << "whole 16.16 units only";
}

TEST_F(ClassicDisplayPropertiesTest, NumbersAndTextsOfTheNode)
{
    SObject* level = clip(nullptr, 0, 0);
    SObject* a = clip(level, 300, -100, "a");
    ColorTransform half = ColorTransform::identity();
    // 128 out of 256 is half, which index 6 reports as 50 percent.
    half.alphaMultiplier = 128;
    half.classify();
    a->setColorTransform(half);
    a->setTransformProperty(SObject::kXScaleProperty, 200);

    EXPECT_EQ(number(a, 0), 15);
    EXPECT_EQ(number(a, 1), -5);
    EXPECT_EQ(number(a, 6), 50);
    EXPECT_TRUE(read(a, 7).bits() == ScriptAtom::kTrue);
    // 200 twips doubled are 400, and 400 / 20 = 20. The height is not scaled: 100 / 20 = 5.
    EXPECT_EQ(number(a, 8), 20) << "200 twips wide at 200 percent";
    EXPECT_EQ(number(a, 9), 5);
    EXPECT_EQ(text(a, 13), "a");
    EXPECT_EQ(text(level, 13), "");
    // The path leaves out the unnamed level and starts with a slash.
    EXPECT_EQ(text(a, 11), "/a");
    EXPECT_EQ(text(a, 14), "");
    EXPECT_EQ(number(a, 18), 5);
    // The pointer at stage twips (700, 100) lies (400, 200) twips from a, whose 200 percent halve x.
    player.pointerSettings().stageX = 700;
    player.pointerSettings().stageY = 100;
    // Across, 400 / 2 / 20 = 10. Down, the clip lies at -100, so 100 + 100 = 200 twips are 10
    // pixels.
    EXPECT_EQ(number(a, 20), 10);
    EXPECT_EQ(number(a, 21), 10);

    // A text field's peer has no frames and no drop target to report.
    ScriptObject* field = peer(a);
    // peer() hands out the same object for the node on later reads, so the changed kind reaches
    // the text() calls below. The name is still read from the node.
    field->setKind(2);
    EXPECT_EQ(text(a, 4), "undefined");
    EXPECT_EQ(text(a, 14), "undefined");
    EXPECT_EQ(text(a, 13), "a");
}

TEST_F(ClassicDisplayPropertiesTest, QualityNamesSelectModeAndFlags)
{
    SObject* a = clip();
    struct Case {
        const char* name;
        const char* reads;
        double highQuality;
    };
    // The order matters because the cases share one player: an unknown name changes nothing, so
    // "nonsense" still reads the 16X16 left by the case before it. Names match without regard to
    // case, and the automatic part of "AUTOHIGH" does not show in the name read back.
    const Case cases[] = {
        { "best", "BEST", 2 },
        { "AUTOHIGH", "HIGH", 1 },
        { "Low", "LOW", 0 },
        { "16x16linear", "16X16", 0 },
        { "nonsense", "16X16", 0 },
    };
    for (const Case& c : cases) {
        player.setQualityByName(c.name);
        EXPECT_EQ(text(a, 19), c.reads) << c.name;
        EXPECT_EQ(number(a, 16), c.highQuality) << c.name;
    }
    player.setQualityByName("BeSt");
    // "BEST" is mode 2 plus a separate best flag, with the automatic flag off.
    EXPECT_EQ(player.quality(), 2);
    EXPECT_TRUE(player.bestQuality());
    EXPECT_FALSE(player.autoQuality());
}

TEST_F(ClassicDisplayPropertiesTest, FocusRectanglesByVersionAndNode)
{
    SObject* a = clip();
    EXPECT_TRUE(read(a, 17).bits() == ScriptAtom::kNull) << "unset";
    a->setFocusRect(0);
    EXPECT_TRUE(read(a, 17).bits() == ScriptAtom::kFalse);
    ScriptPlayer old { 5, false };
    old.setMovie(&old);
    // The node keeps its own setting of 0 from above. Reading 1 now shows that the version of the
    // node's movie decides which setting is answered.
    a->setMovie(&old);
    EXPECT_EQ(number(a, 17), 1) << "version 5 reads the display list's setting as a number";
}

TEST_F(ClassicDisplayPropertiesTest, PointsAndBoundsGoUpTheChainToTheStage)
{
    SObject* parent = clip(nullptr, 1000, 0);
    parent->setTransformProperty(SObject::kXScaleProperty, 200);
    SObject* child = clip(parent, 100, 200);

    SPOINT point { 20, 0 };
    localToGlobalPoint(&player, child, point, false);
    // The point is offset by the child first, 20 + 100 = 120, then doubled and moved by the
    // parent: 1000 + 240 = 1240.
    EXPECT_EQ(point.x, 1000 + 2 * 120);
    EXPECT_EQ(point.y, 200);
    point = { 20, 0 };
    localToGlobalPoint(&player, child, point, true);
    // The stage matrix of 0.2 is applied last: 1240 / 5 = 248.
    EXPECT_EQ(point.x, (1000 + 2 * 120) / 5) << "the stage matrix maps twips to raster units";

    double x = 1, y = 0;
    localToGlobalPointFloat(&player, child, x, y, false);
    // This form takes and returns pixels: 1 pixel is 20 twips, which go up the chain to 1240
    // twips, or 62 pixels.
    EXPECT_DOUBLE_EQ(x, (1000 + 2 * 120) / 20.0);

    SRECT bounds;
    globalBoundsOfNode(&player, child, bounds, false);
    // The left edge is 1000 + 2 * 100 = 1200. The sprite's 200 twips double to 400, while its
    // height of 100 keeps its size.
    EXPECT_EQ(bounds.xmin, 1200);
    EXPECT_EQ(bounds.xmax, 1200 + 400);
    EXPECT_EQ(bounds.ymin, 200);
    EXPECT_EQ(bounds.ymax, 300);
    globalBoundsOfNode(&player, child, bounds, true);
    EXPECT_EQ(bounds.xmin, 1200) << "pixels of a 1:1 stage, in twips";

    // A node on no display list keeps its point below compatibility version 9.
    SObject* loose = node();
    loose->matrix().tx = 400;
    point = { 20, 0 };
    localToGlobalPoint(&player, loose, point, false);
    EXPECT_EQ(point.x, 420);
    player.setApiVersion(8);
    point = { 20, 0 };
    localToGlobalPoint(&player, loose, point, false);
    EXPECT_EQ(point.x, 20);

    // Under the rules before version 8 the same bounds come from the concatenated matrices.
    player.setApiVersion(7);
    globalBoundsOfNode(&player, child, bounds, false);
    EXPECT_EQ(bounds.xmin, 1200);
    EXPECT_EQ(bounds.xmax, 1600);
}

// A 3-D clip keeps its placement in its 3-D record: bounds below it come through its plane, under
// the rules of every version.
TEST_F(ClassicDisplayPropertiesTest, BoundsBelowA3DClipKeepItsPlacement)
{
    SObject* plane = clip(nullptr, 1000, 0);
    SObject* child = clip(plane, 100, 200);
    // Comes after the clips are placed, so the record has an existing offset of 1000 to preserve.
    Node3D::ensure3DSurface(plane);

    for (const int32_t version : { 10, 7 }) {
        SCOPED_TRACE(version);
        player.setApiVersion(version);
        SRECT bounds;
        globalBoundsOfNode(&player, child, bounds, false);
        // The plane's 1000 and the child's 100 add up to 1100, and the sprite is 200 wide.
        EXPECT_EQ(bounds.xmin, 1100);
        EXPECT_EQ(bounds.xmax, 1300);
        EXPECT_EQ(bounds.ymin, 200);
        EXPECT_EQ(bounds.ymax, 300);
        globalBoundsOfNode(&player, plane, bounds, true);
        // The plane's own bounds include its child: its sprite covers 1000 to 1200, the child 1100
        // to 1300, together 1000 to 1300.
        EXPECT_EQ(bounds.xmin, 1000) << "pixels of a 1:1 stage, in twips";
        EXPECT_EQ(bounds.xmax, 1300);
    }
    // The 300 twips of that union are 15 pixels. The loop has left the player at API version 7, so
    // the reads from here on run under it.
    EXPECT_DOUBLE_EQ(number(plane, 8), 15) << "_width";
    EXPECT_DOUBLE_EQ(number(child, 8), 10);
    // The pointer at stage twips (1300, 400) is at (200, 200) on the child.
    player.pointerSettings().stageX = 1300;
    player.pointerSettings().stageY = 400;
    EXPECT_NEAR(number(child, 20), 10, 0.05) << "_xmouse";
    EXPECT_NEAR(number(child, 21), 10, 0.05) << "_ymouse";
}

// Defines the movie's characters as the player does; the movie's root is a level node of the stage.
class LevelHost final : public TimelineHost {
public:
    void defineFromTag(ScriptThread& thread, int32_t code) override { defineCharacterFromTag(thread, code); }
    // root has to be set before the first frame is sought; with null the host reports that it has
    // no root object. The host does not own the node.
    bool createRootObject(ScriptThread& thread) override
    {
        thread.setRootObject(root);
        return root != nullptr;
    }
    SObject* root = nullptr;
};

TEST_F(ClassicDisplayPropertiesTest, AVersion4MoviesClipReadsItsFramesAndItsMatrix)
{
    // A three-frame sprite placed as "big" at 500 times its size, in a movie of two frames.
    moviefile::MovieFile source(4, SRECT { 0, 2000, 0, 2000 }, 24);
    // This local tag list hides the fixture's sprite character. clip() below still places the
    // fixture's one.
    moviefile::TagList sprite;
    sprite.showFrame().showFrame().showFrame().end();
    MATRIX big;
    big.setFixedIdentity();
    // 500 in 16.16, or 50000 percent, lies beyond what the matrix reading can express, so both
    // scales read as the saturated value.
    big._fixed.a = big._fixed.d = 500 << 16;
    // The definition comes before the placement that refers to character 1.
    source.tags()
        .tag(kDefineSprite, moviefile::defineSpriteBody(1, sprite))
        .tag(kPlaceObject2, moviefile::placeObject2Body({ .depth = 1, .characterId = 1, .matrix = big, .name = "big" }))
        .showFrame()
        .showFrame()
        .end();
    std::vector<uint8_t> bytes = source.serialize();
    LevelHost host;
    host.root = clip();
    ScriptPlayer loaded(&player);
    // Set before data is pushed and a frame is sought, because defining the characters and
    // creating the root go through the host.
    loaded.setHost(&host);
    loaded.pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
    ASSERT_EQ(loaded.seekFrame(0, true), ScriptThread::kTagHandled);
    // Moves the root from the fixture's movie to the loaded one, which is where its two frames are
    // counted below.
    host.root->setMovie(&loaded);
    SObject* placed = host.root->firstChild();
    ASSERT_NE(placed, nullptr);
    ASSERT_STREQ(placed->instanceName(), "big");

    classic.codeVersion = 4;
    EXPECT_EQ(number(placed, 2), 32767.999267578125);
    EXPECT_EQ(number(placed, 3), 32767.999267578125);
    EXPECT_EQ(number(placed, 5), 3) << "_totalframes";
    EXPECT_EQ(number(placed, 12), 3) << "a clip's _framesloaded is its frame count";
    EXPECT_EQ(number(host.root, 5), 2);
    EXPECT_EQ(number(host.root, 4), 1) << "the movie's first frame";
    // The number of frames loaded at this point is taken from the player and capped at the movie's
    // two.
    EXPECT_EQ(number(host.root, 12), std::min(loaded.framesLoaded(), 2));
    EXPECT_EQ(text(placed, 13), "big");
    // The placed clip and its timeline go while the movie and the host still exist.
    while (SObject* child = host.root->firstChild()) {
        // The child is unlinked and its sibling link cut before it is destroyed, so the loop goes
        // on from a list that no longer holds it.
        host.root->setFirstChild(child->nextSibling());
        child->setNextSibling(nullptr);
        child->destroy();
    }
}

TEST_F(ClassicDisplayPropertiesTest, MemberReadsOfClipsFallBackOnTheDisplayProperties)
{
    SObject* a = clip();
    a->setTransformProperty(SObject::kRotationProperty, 270);
    // Connects member lookup on a clip to the numbered properties. The handled code becomes the
    // bool that says whether the name was answered.
    classic.displayPropertyReader = [&](void* displayObject, int32_t index, ScriptAtom* out) {
        return getDisplayProperty(classic, &player, peer(static_cast<SObject*>(displayObject)), index, out) != 0;
    };
    ScriptAtom out;
    // The name is found regardless of case, and 270 comes back as 270 - 360 = -90.
    ASSERT_TRUE(GetMemberByName(classic, peer(a), "_ROTATION", &out));
    EXPECT_EQ(scriptAtomToNumber(classic, out), -90);
    SetMemberByName(peer(a), "_rotation", classic.integer(7), 0);
    ASSERT_TRUE(GetMemberByName(classic, peer(a), "_rotation", &out));
    EXPECT_EQ(scriptAtomToNumber(classic, out), 7) << "a member of the name comes first";
}

TEST_F(ClassicDisplayPropertiesTest, RestrictedUrlsShowOtherSitesOnlyTheirRoot)
{
    SObject* a = clip();
    movie.setUrl("http://one.example/dir/a.swf");
    SecurityContextTable& table = player.securityContexts();
    SecurityOrigin site;
    site.url.set("http://one.example/");
    SecurityOrigin elsewhere;
    elsewhere.url.set("http://two.example/");
    SecurityContext own(&table, &movie, "http://one.example/dir/a.swf", 10, false, false, &site, &site);
    SecurityContext other(&table, nullptr, "http://two.example/b.swf", 10, false, false, &elsewhere, &elsewhere);

    // The current context stands for the code that asks. It comes from another site than the
    // movie, yet sees the whole address until the movie is restricted.
    table.setCurrent(&other);
    EXPECT_EQ(text(a, 15), "http://one.example/dir/a.swf") << "not restricted";
    movie.setUrlRestricted(true);
    EXPECT_EQ(text(a, 15), "http://one.example/");
    table.setCurrent(&own);
    EXPECT_EQ(text(a, 15), "http://one.example/dir/a.swf");
    // The contexts are locals and the table belongs to the player, so the table must let go of
    // them before they end.
    table.setCurrent(nullptr);
}

} // namespace
} // namespace tapestry::test
