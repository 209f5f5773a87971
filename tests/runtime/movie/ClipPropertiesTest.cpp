/*
 * Checks how writes to a display node's properties by index are converted, ignored or answered,
 * and when clips can be copied, removed or renamed. The two entry points treat NaN differently:
 * setDisplayProperty stores a NaN position as zero, while setPropertyByIndex refuses it with 1 and
 * leaves the old value. Writes land on the node or on the player it belongs to, and the cases of a
 * loop share one node, so a row may expect what an earlier row left behind.
 */
#include "runtime/movie/ClipProperties.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace tapestry {
namespace {

using ClipPropertiesTest = test::DisplayNodeFixture;

// Records the kind of each resize asked of the stage, so a test can count them.
class ResizeCountingDisplay final : public test::FakeDisplay {
public:
    void resizeToView(int32_t kind) override { resizes.push_back(kind); }
    std::vector<int32_t> resizes;
};

TEST_F(ClipPropertiesTest, PositionAndAlphaAreTruncatedAndNaNCountsAsZero)
{
    SObject* n = node();
    struct Case {
        int32_t index;
        double value;
        int32_t tx;
        int32_t ty;
    };
    // Positions are kept in twentieths of a pixel: 10.5 gives 210, and -3.26 gives -65.2, cut
    // towards zero to -65. A huge value saturates at the largest int32 instead of wrapping. The
    // third row still expects ty -65 from the second.
    for (Case c : { Case { 0, 10.5, 210, 0 }, Case { 1, -3.26, 210, -65 }, Case { 0, NAN, 0, -65 },
             Case { 1, 1e300, 0, std::numeric_limits<int32_t>::max() } }) {
        EXPECT_EQ(ClipProperties::setDisplayProperty(&player, n, c.index, c.value), 0);
        EXPECT_EQ(n->matrix().tx, c.tx) << c.value;
        EXPECT_EQ(n->matrix().ty, c.ty) << c.value;
    }
    struct AlphaCase {
        double value;
        int16_t multiplier;
    };
    // A multiplier of 256 means 100 percent. -10 scales to -25.6 and becomes -25, so the cut is
    // towards zero, and negative alpha is not clamped.
    for (AlphaCase c : { AlphaCase { 50, 128 }, AlphaCase { 100, 256 }, AlphaCase { NAN, 0 }, AlphaCase { 0.3, 0 },
             AlphaCase { -10, -25 } }) {
        ClipProperties::setDisplayProperty(&player, n, 6, c.value);
        EXPECT_EQ(n->colorTransform().alphaMultiplier, c.multiplier) << c.value;
    }
}

TEST_F(ClipPropertiesTest, NegativeSizesVisibilityAndIndexesOutOfRange)
{
    SObject* n = node();
    n->setCharacter(character(SCharacter::kShape, { 0, 2000, 0, 1000 }));
    MATRIX before = n->matrix();
    ClipProperties::setDisplayProperty(&player, n, 8, -1);
    ClipProperties::setDisplayProperty(&player, n, 9, NAN);
    EXPECT_EQ(n->xScale, 100);
    EXPECT_EQ(n->matrix().getA(), before.getA());
    // The bounds are 2000 units wide, which is 100 pixels, so a width of 50 means a scale of 50
    // percent.
    ClipProperties::setDisplayProperty(&player, n, 8, 50);
    EXPECT_NEAR(n->xScale, 50, 0.01);

    n->setVisible(true);
    ClipProperties::setDisplayProperty(&player, n, 7, 0);
    EXPECT_FALSE(n->isVisible());
    // 2 shows the node too, so 1 is not the only value taken as true.
    ClipProperties::setDisplayProperty(&player, n, 7, 2);
    EXPECT_TRUE(n->isVisible());

    // Read-only properties and indexes past 18 change nothing.
    for (int32_t index : { 4, 5, 11, 15, 19, 25, -1 })
        EXPECT_EQ(ClipProperties::setDisplayProperty(&player, n, index, 7), 0);
    // A null node also gives 0, the same answer as a successful position write, so callers cannot
    // tell the two apart.
    EXPECT_EQ(ClipProperties::setDisplayProperty(&player, nullptr, 0, 7), 0);
    EXPECT_EQ(n->matrix().tx, 0);
}

TEST_F(ClipPropertiesTest, HighQualityResizesOnlyWhenItChanges)
{
    auto display = std::make_unique<ResizeCountingDisplay>();
    // Ownership moves to the player on attaching, so the raw pointer is taken first to read the
    // resizes later.
    ResizeCountingDisplay* stage = display.get();
    player.attachStage(std::move(display), nullptr);
    SObject* n = node();
    ClipProperties::setDisplayProperty(&player, n, 16, 2);
    EXPECT_TRUE(player.highQuality());
    EXPECT_TRUE(player.bestQuality());
    EXPECT_EQ(stage->resizes, std::vector<int32_t> { 2 });
    player.setQualityForced(true);
    // Repeating the value causes no resize, yet the write still clears the forced mark, so it must
    // not be skipped altogether.
    ClipProperties::setDisplayProperty(&player, n, 16, 2);
    EXPECT_EQ(stage->resizes.size(), 1u);
    EXPECT_FALSE(player.qualityForced());
    // Going from 2 to 1 leaves high quality on and drops only best quality, which is enough of a
    // change for a second resize.
    ClipProperties::setDisplayProperty(&player, n, 16, 1);
    EXPECT_TRUE(player.highQuality());
    EXPECT_FALSE(player.bestQuality());
    EXPECT_EQ(stage->resizes.size(), 2u);
}

TEST_F(ClipPropertiesTest, TheSoundBufferTimeIsTruncated)
{
    EXPECT_EQ(ClipProperties::setDisplayProperty(&player, node(), 18, 7.9), 1);
    EXPECT_EQ(player.soundBufferTime(), 7);
}

TEST_F(ClipPropertiesTest, PropertiesByIndexRefuseNaNAndAnswerTheVersionForReadOnlyOnes)
{
    SObject* n = node();
    ClipProperties::setDisplayProperty(&player, n, 0, 4);
    double nan = std::numeric_limits<double>::quiet_NaN();
    // The atom points at the local variable, which has to stay alive during the call. The 80
    // checked next is the earlier 4 times 20.
    EXPECT_EQ(ClipProperties::setPropertyByIndex(&player, n, 0, ScriptAtom::fromPointer(&nan, ScriptAtom::kNumber)), 1);
    EXPECT_EQ(n->matrix().tx, 80);
    // The shift by three leaves the low tag bits at zero, which marks the integer 12 here.
    EXPECT_EQ(ClipProperties::setPropertyByIndex(&player, n, 1, ScriptAtom::fromBits(uintptr_t(12) << 3)), 0);
    EXPECT_EQ(n->matrix().ty, 240);
    // A node without a movie reads version 34.
    EXPECT_EQ(ClipProperties::setPropertyByIndex(&player, n, 11, ScriptAtom::fromBits(ScriptAtom::kNull)), 34);
    EXPECT_EQ(ClipProperties::setPropertyByIndex(&player, nullptr, 0, ScriptAtom::fromBits(0)), 0);

    // _focusrect: null stores the unset state.
    ClipProperties::setPropertyByIndex(&player, n, 17, ScriptAtom::fromBits(ScriptAtom::kTrue));
    EXPECT_EQ(n->focusRect(), 1);
    ClipProperties::setPropertyByIndex(&player, n, 17, ScriptAtom::fromBits(ScriptAtom::kNull));
    EXPECT_EQ(n->focusRect(), -1);
}

TEST_F(ClipPropertiesTest, CopiesAreRefusedAboveTheDepthLimitAndForRoots)
{
    SObject* parent = node();
    SObject* clip = node();
    clip->setCharacter(character(SCharacter::kShape));
    append(parent, clip);
    // This clip has a parent, so only the depth stands in the way. The next two calls use an
    // acceptable depth and fail because the node has no parent or is null.
    EXPECT_EQ(ClipProperties::duplicateClip(&player, clip, "copy", 2130706429), nullptr);
    EXPECT_EQ(ClipProperties::duplicateClip(&player, parent, "copy", 5), nullptr);
    EXPECT_EQ(ClipProperties::duplicateClip(&player, nullptr, "copy", 5), nullptr);
    EXPECT_FALSE(ClipProperties::removeClip(&player, parent));
}

TEST_F(ClipPropertiesTest, RenamingKeepsAnEqualName)
{
    SObject* clip = node();
    ClipProperties::renameClip(clip, "first");
    const char* stored = clip->instanceName();
    ClipProperties::renameClip(clip, "first");
    // This compares addresses, not text: an equal name must leave the stored string in place, so a
    // pointer fetched earlier remains the current one.
    EXPECT_EQ(clip->instanceName(), stored);
    ClipProperties::renameClip(clip, "second");
    EXPECT_STREQ(clip->instanceName(), "second");
}

} // namespace
} // namespace tapestry
