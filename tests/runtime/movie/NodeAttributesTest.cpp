/*
 * Checks what a display node stores, derives and passes on: its auxiliary attributes, masks,
 * filters, text render settings, transform and bounds. Nodes and characters come from the shared
 * fixture, and a test wires them up, changes one thing and reads back values and flags. Many
 * results depend on a content version, taken from the player, its root movie or the movie set on
 * the node, so tests set that version before the call they check. Where a redraw matters, the
 * flags are cleared first, so that a bit found afterwards comes from the step under test.
 */
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/CSMTables.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using DisplayNodeTest = test::DisplayNodeFixture;

// Until it needs a record, a node reads its attributes from a default record shared between nodes,
// and ownsAuxiliary tells the two states apart. The setters in the first group compare with the
// value being read and return without making a record when nothing changes.
TEST_F(DisplayNodeTest, AttributesReadTheirDefaultsWithoutARecordOfTheirOwn)
{
    SObject* n = node();
    EXPECT_EQ(n->focusRect(), -1);
    EXPECT_FALSE(n->auxFlag3());
    EXPECT_EQ(n->placeReference(), nullptr);
    EXPECT_FALSE(n->usesScale9Grid());
    EXPECT_EQ(n->xScale, 100);
    EXPECT_EQ(n->yScale, 100);
    EXPECT_EQ(n->rotation, 0);
    // Writing the values a node already reads writes nothing.
    n->setFocusRect(-1);
    n->clearTabIndex();
    n->setColorTransform(ColorTransform::identity());
    n->setScale9Grid(SRECT::empty());
    n->setPlaceReference(nullptr);
    n->setClipDepth(0);
    EXPECT_FALSE(n->ownsAuxiliary());

    // 0 differs from the default of -1, so this write gives the node its own record. From here on,
    // focus rect and flag 3 are changed in turn to show that neither setter disturbs the other's
    // value.
    n->setFocusRect(0);
    ASSERT_TRUE(n->ownsAuxiliary());
    EXPECT_EQ(n->focusRect(), 0);
    n->setFocusRect(1);
    EXPECT_EQ(n->focusRect(), 1);
    n->setAuxFlag3(true);
    EXPECT_TRUE(n->auxFlag3());
    EXPECT_EQ(n->focusRect(), 1);
    n->setFocusRect(-1);
    EXPECT_EQ(n->focusRect(), -1);
    EXPECT_TRUE(n->auxFlag3());
    n->setAuxFlag3(false);
    EXPECT_FALSE(n->auxFlag3());
    // The writes above went to the node's own record. A changed value here would mean that a
    // setter had written through to the defaults that other nodes read.
    EXPECT_EQ(SObjectAuxiliaryData::sharedDefault().flags, 2);

    // Another node's first write to the auxiliary flags always makes its record.
    SObject* other = node();
    other->setAuxFlag3(false);
    EXPECT_TRUE(other->ownsAuxiliary());

    // Names exist for modes 1 to 14; the numbers just outside that range give null, so a caller
    // has to test the result before using it as a string.
    EXPECT_STREQ(SObject::blendModeName(1), "normal");
    EXPECT_STREQ(SObject::blendModeName(14), "hardlight");
    EXPECT_EQ(SObject::blendModeName(0), nullptr);
    EXPECT_EQ(SObject::blendModeName(15), nullptr);
}

TEST_F(DisplayNodeTest, ScaleNineGridReachesShapeChildrenOnly)
{
    SObject* parent = node();
    SObject* shape = node();
    SObject* morph = node();
    SObject* sprite = node();
    shape->setCharacter(character(SCharacter::kShape));
    morph->setCharacter(character(SCharacter::kMorphShape));
    sprite->setCharacter(character(SCharacter::kSprite));
    append(parent, shape);
    append(parent, morph);
    append(parent, sprite);
    EXPECT_FALSE(shape->usesScale9Grid());

    // Shape and morph shape children report the grid although it was set on their parent. The
    // sprite does not inherit it and reports a grid once it has one of its own.
    parent->setScale9Grid({ 10, 90, 10, 90 });
    EXPECT_TRUE(parent->usesScale9Grid());
    EXPECT_TRUE(shape->usesScale9Grid());
    EXPECT_TRUE(morph->usesScale9Grid());
    EXPECT_FALSE(sprite->usesScale9Grid());
    sprite->setScale9Grid({ 0, 1, 0, 1 });
    EXPECT_TRUE(sprite->usesScale9Grid());
}

TEST_F(DisplayNodeTest, MaskRulesUnlinkEveryFormerPartner)
{
    SObject* a = node();
    SObject* b = node();
    SObject* mask = node();
    SObject* other = node();
    // A node cannot mask itself. The refusal comes before any change, so the node has no auxiliary
    // record and no flags afterwards.
    EXPECT_FALSE(a->setMask(a));
    EXPECT_FALSE(a->ownsAuxiliary());
    EXPECT_EQ(a->flags(), 0u);

    // Masking by link and masking by clip depth exclude each other: a successful setMask resets
    // the depth on both nodes, here from 9 and 4 to 0.
    a->setClipDepth(9);
    mask->setClipDepth(4);
    EXPECT_TRUE(a->setMask(mask));
    EXPECT_EQ(a->clipDepth(), 0);
    EXPECT_EQ(mask->clipDepth(), 0);
    EXPECT_TRUE(mask->flags() & SObject::kIsMask);

    // The mask moves to b: a is unlinked and redrawn.
    a->clearFlags(~0u);
    EXPECT_TRUE(b->setMask(mask));
    EXPECT_EQ(a->maskPartner(), nullptr);
    // The flags of a were wiped just before the mask moved, so both bits must have been set by b's
    // setMask call.
    EXPECT_EQ(
        a->flags() & (SObject::kMaskChanged | SObject::kNeedsRedraw), SObject::kMaskChanged | SObject::kNeedsRedraw);
    // The link is kept on both sides, so the mask names b as its partner just as b names the mask.
    EXPECT_EQ(mask->maskPartner(), b);
    EXPECT_EQ(b->maskPartner(), mask);

    // The mask itself takes a mask: the node it masked loses it, and the mask is no longer one.
    EXPECT_TRUE(mask->setMask(other));
    // A node has a single partner field, used both for the mask it has and for the node it masks.
    // Taking a mask therefore has to end the old link with b first, or b would still point at a
    // node that now belongs to another pair.
    EXPECT_EQ(b->maskPartner(), nullptr);
    EXPECT_FALSE(mask->flags() & SObject::kIsMask);
    EXPECT_EQ(mask->maskPartner(), other);
    EXPECT_TRUE(other->flags() & SObject::kIsMask);
}

// A node's filters take the player's content version, whatever the list they were copied from
// held: the blur and shadow rules of older content follow the movie the filters are shown in. A
// player without content (version 0) leaves the filters' own.
TEST_F(DisplayNodeTest, FiltersFollowThePlayersContentVersion)
{
    // With version 8 both copies read 8, even though the shadow filter was set to 30. With 0 the
    // blur filter keeps kCurrentRules and the shadow filter keeps 30.
    for (uint8_t version : { uint8_t { 0 }, uint8_t { 8 }, uint8_t { 10 } }) {
        player.setContentVersionOverride(version);
        FilterList list;
        list.append(new BlurFilter());
        auto* shadow = new DropShadowFilter();
        shadow->setContentVersion(30);
        list.append(shadow);
        SObject* n = node();
        ASSERT_TRUE(n->setFilters(&list));
        ASSERT_EQ(n->filters()->count, 2);
        const int32_t expected[2] = { version ? version : BitmapFilter::kCurrentRules, version ? version : 30 };
        EXPECT_EQ(n->filters()->first->contentVersion(), expected[0]);
        EXPECT_EQ(n->filters()->last->contentVersion(), expected[1]);
        EXPECT_EQ(shadow->contentVersion(), 30) << "the list given keeps its own";
        // Cloning a filter carries over the version it was given by the node, not the default of a
        // new filter.
        EXPECT_EQ(n->filters()->first->clone()->contentVersion(), expected[0]);
    }
}

TEST_F(DisplayNodeTest, TextRenderSettingsAreMadeOnFirstUse)
{
    SObject* line = node();
    line->setCharacter(character(SCharacter::kTextLine));
    // Reading the record directly does not create the settings; getTextRenderSettings does, and
    // later calls return the same object. That object points back to its node.
    EXPECT_EQ(line->auxiliary().textRenderSettings, nullptr);
    TextRenderSettings* settings = line->getTextRenderSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(line->getTextRenderSettings(), settings);
    EXPECT_EQ(settings->antiAliasType, TextRenderSettings::kAntiAliasUnset);
    EXPECT_EQ(settings->gridFitType, TextRenderSettings::kGridFitUnset);
    EXPECT_EQ(settings->node, line);

    // A text without recorded settings: normal anti-aliasing, grid fitting left unset.
    SObject* text = node();
    text->setCharacter(character(SCharacter::kStaticText));
    EXPECT_EQ(text->getTextRenderSettings()->antiAliasType, 0);
    EXPECT_EQ(text->getTextRenderSettings()->gridFitType, TextRenderSettings::kGridFitUnset);
    text->setTextRenderSettings(TextRenderSettings::create(text, 3)); // the replaced record is released
    EXPECT_EQ(text->getTextRenderSettings()->characterId, 3);
}

TEST_F(DisplayNodeTest, TextRenderSettingsFollowTheCharacterAndDecideAdvancedAntiAliasing)
{
    // The two movies differ in version, so moving the line from one to the other shows which
    // results depend on it.
    ScriptPlayer version8(8, true);
    ScriptPlayer version7(7, true);
    SObject* line = node();
    SCharacter* first = character(SCharacter::kTextLine);
    first->id = 4;
    line->setCharacter(first);
    line->setMovie(&version8);
    TextRenderSettings* settings = line->getTextRenderSettings();
    line->refreshTextRenderSettings(); // same character: the record stays
    EXPECT_EQ(line->getTextRenderSettings(), settings);

    // A text line leaves its type unset: advanced from version 8 on, normal below.
    EXPECT_TRUE(line->usesAdvancedAntiAliasing());
    line->setMovie(&version7);
    EXPECT_FALSE(line->usesAdvancedAntiAliasing());
    // Forcing beats the version rule: the line is still in the version 7 movie, where its unset
    // type gave normal anti-aliasing a moment ago.
    line->setAdvancedAntiAliasingForced(true);
    EXPECT_TRUE(line->usesAdvancedAntiAliasing());
    line->setAdvancedAntiAliasingForced(false);

    // The movie's override wins over the node's own settings.
    line->setMovie(&version8);
    // "off" and "on" decide for the nodes of this movie whatever their settings say; "default"
    // hands the decision back, which the static text check below relies on.
    version8.textRenderer().setAntiAliasType("off");
    EXPECT_FALSE(line->usesAdvancedAntiAliasing());
    version8.textRenderer().setAntiAliasType("on");
    EXPECT_TRUE(line->usesAdvancedAntiAliasing());
    version8.textRenderer().setAntiAliasType("default");

    // Another character: the record is made again from that character (a static text without
    // recorded settings draws normally even at version 8).
    SCharacter* second = character(SCharacter::kStaticText);
    second->id = 9;
    line->setCharacter(second);
    // The record remembers the id of the character it was made for. It held 4 and the node's
    // character now has 9, so the refresh replaces it, and the settings pointer taken earlier must
    // not be used after this.
    line->refreshTextRenderSettings();
    EXPECT_EQ(line->getTextRenderSettings()->characterId, 9);
    EXPECT_EQ(line->getTextRenderSettings()->antiAliasType, 0);
    EXPECT_FALSE(line->usesAdvancedAntiAliasing());
}

TEST(TextRenderSettings, SettingsBodiesAreReadAsFarAsTheyGo)
{
    // Advanced anti-aliasing (1 << 6), subpixel grid fitting (2 << 3), thickness 1.5, sharpness -2.
    const uint8_t body[] = { 0x50, 0x00, 0x00, 0xc0, 0x3f, 0x00, 0x00, 0x00, 0xc0 };
    // Byte 0 holds the two types, bytes 1 to 4 the thickness and bytes 5 to 8 the sharpness, both
    // little-endian floats. A float that is cut short reads as 0: length 8 loses the sharpness,
    // and length 3 loses the thickness too. An empty body and a null one give different grid fits,
    // 7 and 0.
    struct Case {
        const uint8_t* data;
        int32_t length;
        int32_t antiAlias, gridFit;
        float thickness, sharpness;
    } cases[] = {
        { body, 9, 1, 2, 1.5f, -2.0f },
        { body, 8, 1, 2, 1.5f, 0 },
        { body, 3, 1, 2, 0, 0 },
        { body, 0, 0, 7, 0, 0 },
        { nullptr, 9, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        // Settings can be made without a node, which lets the parser be tested alone. A new record
        // per case keeps values from one body from showing up in the next.
        TextRenderSettings* settings = TextRenderSettings::create(nullptr, 0);
        ASSERT_NE(settings, nullptr);
        settings->readSettings(c.data, c.length);
        EXPECT_EQ(settings->antiAliasType, c.antiAlias) << c.length;
        EXPECT_EQ(settings->gridFitType, c.gridFit) << c.length;
        EXPECT_EQ(settings->thickness, c.thickness) << c.length;
        EXPECT_EQ(settings->sharpness, c.sharpness) << c.length;
        settings->release();
    }
}

// Gives the player a stage with a version 9 root movie, under which setMatrix also fills the
// cached scales and angles. Tests that need older rules change the version themselves.
class TransformPropertyTest : public test::DisplayNodeFixture {
protected:
    void SetUp() override
    {
        player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 9));
        player.setRootMovieVersion(9);
    }
    // Builds a float-form matrix. The identity call comes first because it selects the float form
    // that the four values are stored in; tx is set to 40 so that tests can see that the
    // translation survives.
    MATRIX matrix(float a, float b, float c, float d)
    {
        MATRIX m;
        m.setFloatIdentity();
        m._fp = { a, b, c, d };
        m.tx = 40;
        return m;
    }
};

TEST_F(TransformPropertyTest, MatrixFillsTheCachedScalesAndAngles)
{
    // The x scale is the length of (a, b) times 100, so it is not negative here; a mirrored matrix
    // shows as a negative y scale. For (-1, 0, 0, 2) the x axis points backwards, which gives a
    // rotation of 180, and the negative determinant turns the y scale into -200.
    struct Case {
        float a, b, c, d;
        double xScale, yScale, rotation;
        int32_t xAxisAngle, yAxisAngle;
    } cases[] = {
        { 2, 0, 0, 1, 200, 100, 0, 0, 0 }, { 1, 0, 0, -1, 100, -100, 0, 0, 0 }, { 2, 0, 0, 3, 200, 300, 0, 0, 0 },
        { 0, 1, -1, 0, 100, 100, 90, 90 << 16, 90 << 16 },
        { -1, 0, 0, 2, 100, -200, 180, 180 << 16, 180 << 16 }, // mirrored in x: the y axis flips
    };
    for (const Case& c : cases) {
        SObject* n = node();
        n->setMatrix(matrix(c.a, c.b, c.c, c.d));
        EXPECT_TRUE(n->matrix().isFloatForm());
        EXPECT_EQ(n->matrix().tx, 40);
        EXPECT_NEAR(n->xScale, c.xScale, 1e-9) << c.a << c.b << c.c << c.d;
        EXPECT_NEAR(n->yScale, c.yScale, 1e-9) << c.a << c.b << c.c << c.d;
        EXPECT_NEAR(n->rotation, c.rotation, 1e-9) << c.a << c.b << c.c << c.d;
        // Angles are degrees in 16.16 fixed point, so a tolerance of 2 is about 0.00003 degrees of
        // rounding.
        EXPECT_NEAR(n->xAxisAngle, c.xAxisAngle, 2) << c.a << c.b << c.c << c.d;
        EXPECT_NEAR(n->yAxisAngle, c.yAxisAngle, 2) << c.a << c.b << c.c << c.d;
    }

    // Older content only stores the matrix.
    player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 8));
    SObject* old = node();
    MATRIX fixed;
    // 0x20000 is 2.0 in 16.16. The x scale still reads 100 after setMatrix because the cache is
    // not touched under version 8; the explicit update then brings it to 200.
    fixed.setScaleFixed(0x20000, 0x10000);
    old->setMatrix(fixed);
    EXPECT_FALSE(old->matrix().isFloatForm());
    EXPECT_EQ(old->xScale, 100);
    old->updateTransformCache(); // version-8 rules: float form
    EXPECT_TRUE(old->matrix().isFloatForm());
    EXPECT_EQ(old->xScale, 200);
    EXPECT_EQ(old->yScale, 100);
}

TEST_F(TransformPropertyTest, CacheUpdateInFixedPointTruncatesTheScales)
{
    // Below version 8 the cache update leaves the matrix in fixed form, where the previous test's
    // version 8 update converted it to floats.
    player.setRootMovieVersion(7);
    SObject* n = node();
    MATRIX m;
    m.setFixedIdentity();
    // The x axis (0, 1.5) has length 1.5 and the y axis (-0.5, 0) length 0.5, so the scales become
    // exactly 150 and 50.
    m._fixed = { 0, 0x18000, -0x8000, 0 }; // rotated a quarter turn, scaled 1.5 and 0.5
    n->setMatrix(m);
    n->updateTransformCache();
    EXPECT_FALSE(n->matrix().isFloatForm());
    EXPECT_EQ(n->xScale, 150);
    EXPECT_EQ(n->yScale, 50);
    EXPECT_EQ(n->xAxisAngle, 90 << 16);
    EXPECT_EQ(n->rotation, 90);
}

TEST_F(TransformPropertyTest, PropertiesRebuildTheMatrix)
{
    SObject* n = node();
    n->setCharacter(character(SCharacter::kShape, { 0, 200, 0, 400 })); // 10 x 20 pixels
    n->setMatrix(matrix(1, 0, 0, 1));
    // Setting one property rebuilds a, b, c and d from the cached scales and angles, so the cache
    // must match the matrix beforehand. The translation is left alone.
    n->setTransformProperty(SObject::kXScaleProperty, 200);
    EXPECT_FLOAT_EQ(n->matrix()._fp.a, 2);
    EXPECT_FLOAT_EQ(n->matrix()._fp.d, 1);
    EXPECT_EQ(n->matrix().tx, 40);
    // With scales of 200 and 100, a quarter turn sends the x axis to (0, 2) and the y axis to (-1,
    // 0).
    n->setTransformProperty(SObject::kRotationProperty, 90);
    EXPECT_NEAR(n->matrix()._fp.a, 0, 1e-4);
    EXPECT_NEAR(n->matrix()._fp.b, 2, 1e-4);
    EXPECT_NEAR(n->matrix()._fp.c, -1, 1e-4);
    EXPECT_NEAR(n->matrix()._fp.d, 0, 1e-4);
    n->setTransformProperty(SObject::kRotationProperty, std::nan("")); // not a number counts as 0
    EXPECT_NEAR(n->matrix()._fp.a, 2, 1e-4);
    EXPECT_NEAR(n->matrix()._fp.b, 0, 1e-4);

    // _width 30 pixels over a 10-pixel shape: x scale 300, the height kept.
    n->clearFlags(~0u);
    // The size is divided by the unscaled width, not the current one: 30 / 10 gives 300 although
    // the node is already at 200.
    n->setTransformProperty(SObject::kWidthProperty, 30);
    EXPECT_NEAR(n->xScale, 300, 1e-9);
    EXPECT_NEAR(n->yScale, 100, 1e-9);
    EXPECT_NEAR(n->matrix()._fp.a, 3, 1e-4);
    EXPECT_TRUE(n->flags() & SObject::kNeedsRedraw);
    n->clearFlags(~0u);
    n->setTransformProperty(SObject::kHeightProperty, 20); // unchanged: nothing to redraw
    EXPECT_NEAR(n->yScale, 100, 1e-9);
    EXPECT_FALSE(n->flags() & SObject::kNeedsRedraw);
    n->setTransformProperty(SObject::kWidthProperty, 0);
    EXPECT_EQ(n->xScale, 0);

    // A node without bounds has no unit width: the scale becomes 0.
    SObject* empty = node();
    // There is no width to divide 50 by, and the zero result avoids an infinite scale.
    empty->setTransformProperty(SObject::kWidthProperty, 50);
    EXPECT_EQ(empty->xScale, 0);
}

TEST_F(TransformPropertyTest, TextFieldsResizeTheirBoxInstead)
{
    // Records the sizes it is asked for, in twips, and returns false for 200, so that one test
    // covers both an accepted and a declined resize.
    struct Field : test::RecordingTextField {
        bool resizeBox(bool height, int32_t twips) override
        {
            calls.push_back((height ? "height " : "width ") + std::to_string(twips));
            return twips != 200;
        }
    } field;
    SObject* n = node();
    n->setRichEdit(&field);
    MATRIX before = n->matrix();
    // A negative width does not reach the field, so the call list below starts with the height. 10
    // pixels arrive as 200 twips, which the field declines, and no redraw is flagged.
    n->setTransformProperty(SObject::kWidthProperty, -1);
    n->setTransformProperty(SObject::kHeightProperty, 10);
    EXPECT_EQ(n->flags() & SObject::kNeedsRedraw, 0u);
    // 12.5 * 20 = 250 twips. The field accepts this, so the node is flagged and the field gets its
    // redraw and layout calls.
    n->setTransformProperty(SObject::kWidthProperty, 12.5);
    EXPECT_TRUE(n->flags() & SObject::kNeedsRedraw);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "height 200", "width 250", "redraw 1", "layout" }));
    // The size went into the text box, so the matrix must be the same byte for byte; scaling it as
    // well would stretch the text.
    EXPECT_EQ(std::memcmp(&before, &n->matrix(), sizeof(MATRIX)), 0);
    // The field is a local of this test, so the node has to let go of it before it is destroyed.
    n->setRichEdit(nullptr);
}

TEST_F(TransformPropertyTest, BoundsJoinTheChildrenUnderTheMatrices)
{
    SObject* parent = node();
    SObject* child = node();
    parent->setCharacter(character(SCharacter::kSprite, { 0, 100, 0, 100 }));
    child->setCharacter(character(SCharacter::kShape, { 0, 10, 0, 10 }));
    append(parent, child);
    MATRIX move = matrix(1, 0, 0, 1);
    move.tx = 500;
    child->setMatrix(move);
    MATRIX twice = matrix(2, 0, 0, 2);
    twice.tx = 0;
    parent->setMatrix(twice);

    MATRIX identity;
    identity.setFixedIdentity();
    SRECT out;
    // The child's box of 0 to 10 moves to 500 to 510, joins the parent's 0 to 100 and is doubled
    // by the parent's matrix: 510 * 2 = 1020. In y the parent's own 100 * 2 decides.
    parent->calcBounds(identity, out, false, 0);
    EXPECT_EQ(out.xmin, 0);
    EXPECT_EQ(out.xmax, 1020);
    EXPECT_EQ(out.ymax, 200);
    // Passing true leaves out the node's own matrix, while the children's matrices still apply,
    // hence 510 and not 1020.
    parent->calcBounds(identity, out, true, 0);
    EXPECT_EQ(out.xmax, 510);
    EXPECT_EQ(out.ymax, 100);
    // A matrix passed in replaces the node's own and is not combined with it: 100 * 3 = 300, where
    // both together would give 600.
    MATRIX given = matrix(1, 0, 0, 3);
    given.tx = 0;
    parent->calcBounds(identity, out, false, 0, &given);
    EXPECT_EQ(out.ymax, 300);

    SObject* bare = node();
    bare->calcBounds(identity, out, false, 0);
    EXPECT_TRUE(out.isEmpty());

    // Stroke flag 1 takes the edge bounds, except for content before version 8.
    SObject* stroked = node();
    // The outer box exceeds the edge box by 10 on each side, so xmin alone tells which of them was
    // used: -10 or 0.
    SCharacter* shape = character(SCharacter::kShape, { -10, 110, -10, 110 });
    shape->edgeBounds = { 0, 100, 0, 100 };
    stroked->setCharacter(shape);
    stroked->calcBounds(identity, out, true, 1);
    EXPECT_EQ(out.xmin, 0);
    stroked->calcBounds(identity, out, true, 0);
    EXPECT_EQ(out.xmin, -10);
    ScriptPlayer seven(7, false);
    stroked->setMovie(&seven);
    stroked->calcBounds(identity, out, true, 1);
    EXPECT_EQ(out.xmin, -10);
    // The movie is a local too, so the node is detached from it before the test ends.
    stroked->setMovie(nullptr);
}

} // namespace
} // namespace tapestry
