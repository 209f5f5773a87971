// A stage object's resume string: the flag word and its fields, the animation block with its colour
// effect chunks, the widths that depend on the data version, and damaged text.

#include "courseplayer/engine/objects/StageObjectResume.h"
#include "courseplayer/triggers/ResumeText.h"

#include <gtest/gtest.h>

namespace tapestry::objects {
namespace {

namespace tr = tapestry::triggers;

// Round-trips resume text: a snapshot goes through writeResume, and readResumeFields takes the
// string apart again. The reader hands back what it did not consume as rest, which the tests pass
// on to readAnimationBlock, and that leaves a rest of its own. The text carries no field names, so
// writer and reader must be given the same data version and agree on order and digit widths.
// Numbers are base 64 digits, with $ worth 63, and flags come first because they decide which
// fields follow.
TEST(StageObjectResumeTest, ResumeOffWritesAZeroFlagWord)
{
    ResumeSnapshot s;
    s.onStage = true;
    s.depth = 9;
    EXPECT_EQ(writeResume(s, 2).text, u"000");
    // A drag path is written whether or not resume is on.
    s.dragPath = u"PATH";
    // The same snapshot is reused, so onStage and depth still add nothing: the drag path flag
    // stands alone in the word and the path follows it directly.
    EXPECT_EQ(writeResume(s, 2).text, tr::unsignedDigits(FLAG_DRAG_PATH, 3) + u"PATH");
}

TEST(StageObjectResumeTest, HiddenStateIsSavedByIndex)
{
    ResumeSnapshot s;
    s.resume = true;
    s.state = u"_hidden";
    s.stateIndex = -2;
    std::u16string text = writeResume(s, 2).text;
    // The state is stored as its index in two signed digits, never as the name. Flag value 5
    // includes FLAG_ON_STAGE although onStage was not set here.
    EXPECT_EQ(text, tr::unsignedDigits(5, 3) + tr::signedDigits(-2, 2));
    ResumeFields read = readResumeFields(text, 2);
    EXPECT_EQ(read.flags, FLAG_STATE | FLAG_ON_STAGE);
    EXPECT_EQ(read.stateIndex, -2);
    EXPECT_EQ(read.rest, u"");

    // A state the object does not have is not saved.
    s.state = u"nosuch";
    s.stateIndex = -1;
    // Rejecting the state clears the whole word, including the on-stage bit that the hidden state
    // produced above, and the caller learns of it through invalidState.
    ResumeWrite invalid = writeResume(s, 2);
    EXPECT_TRUE(invalid.invalidState);
    EXPECT_EQ(invalid.text, tr::unsignedDigits(0, 3));
}

TEST(StageObjectResumeTest, MovedObjectWritesItsPositionBlock)
{
    ResumeSnapshot s;
    s.resume = true;
    s.onStage = true;
    s.rawX = 10;
    s.rawY = 20;
    std::u16string text = writeResume(s, 2).text;
    ResumeFields fields = readResumeFields(text, 2);
    EXPECT_EQ(fields.flags, FLAG_ON_STAGE | FLAG_USE_ANIMATION_FLAG);
    AnimationBlock block = readAnimationBlock(fields.rest);
    EXPECT_EQ(block.tweenFlags, FLAG_TWEEN_POSITION);
    EXPECT_EQ(block.rawX, 10);
    EXPECT_EQ(block.rawY, 20);
    // No container was set, so the block must read back the initial one.
    EXPECT_EQ(block.containerCode, kInitialContainer);
    EXPECT_EQ(block.rest, u"");
}

TEST(StageObjectResumeTest, EveryFieldReadsBackInOrder)
{
    ResumeSnapshot s;
    s.resume = true;
    s.state = u"selected";
    s.stateIndex = 1;
    s.variables = u"VARS";
    s.dragEnabled = true;
    s.connectedTarget = 12;
    s.dropIndex = -1;
    s.depth = 1031;
    s.shuffleX = -300;
    s.shuffleY = 40;
    s.tabIndex = 7;
    s.enabled = false;
    s.actionControlled = true;
    s.xScale = 1.5;
    s.rotation = 45.4;
    s.alpha = 0.25;
    s.containerCode = 3;
    s.containerMoved = true;
    s.rawX = s.shuffleX;
    s.rawY = s.shuffleY;
    s.dragRotation = u"ROT";
    // The two versions lie on either side of the tab index: 3.5 stores it, while 3.0 leaves it out
    // and the fields after it move up.
    for (double version : { 3.0, 3.5 }) {
        std::u16string text = writeResume(s, version).text;
        ResumeFields f = readResumeFields(text, version);
        EXPECT_EQ(f.flags,
            FLAG_STATE | FLAG_VARIABLE | FLAG_DRAG_DROP | FLAG_DEPTH | FLAG_SHUFFLED | FLAG_ACTION_CONTROLLED
                | FLAG_DISABLED | FLAG_USE_ANIMATION_FLAG);
        EXPECT_EQ(f.stateIndex, 1);
        EXPECT_EQ(f.connectedTarget, 12);
        EXPECT_EQ(f.dropIndex, -1); // written unsigned as 63, read signed
        EXPECT_EQ(f.depth, 1031);
        EXPECT_EQ(f.shuffleX, -300);
        EXPECT_EQ(f.shuffleY, 40);
        EXPECT_EQ(f.tabIndex, version >= 3.5 ? std::optional<int32_t>(7) : std::nullopt);
        // Variables come back unparsed at the front of rest, with the animation block behind them.
        // The assertion must stop the test on a mismatch, since the next line skips exactly four
        // characters.
        ASSERT_EQ(f.rest.substr(0, 4), u"VARS");
        AnimationBlock b = readAnimationBlock(f.rest.substr(4));
        EXPECT_EQ(b.tweenFlags, FLAG_TWEEN_POSITION | FLAG_TWEEN_SCALE | FLAG_TWEEN_ROTATION | FLAG_TWEEN_ALPHA);
        EXPECT_EQ(b.rawX, -300);
        EXPECT_EQ(b.containerCode, 3);
        // Scale and alpha are stored as whole percentages and rotation as whole degrees: 1.5
        // becomes 150, 0.25 becomes 25 and 45.4 drops to 45. The untouched y scale reads as 100.
        EXPECT_EQ(b.scaleX, 150);
        EXPECT_EQ(b.scaleY, 100);
        EXPECT_EQ(b.rotation, 45);
        EXPECT_EQ(b.alpha, 25);
        // Drag rotation has no bit in the flags checked above; it is simply what remains after the
        // animation block.
        EXPECT_EQ(b.rest, u"ROT");

        // The limited reader steps over the same widths.
        ResumeFields limited = readResumeFieldsLimited(text, version);
        EXPECT_EQ(limited.stateIndex, 1);
        EXPECT_FALSE(limited.depth);
        // An equal rest proves the depth was skipped by its full width even though it is not
        // reported.
        EXPECT_EQ(limited.rest, f.rest);
    }
}

TEST(StageObjectResumeTest, ColourTransformsWriteTheirCountAndChunks)
{
    ResumeSnapshot s;
    s.resume = true;
    std::u16string first = tr::createChunk(u"ff0080");
    std::u16string second = tr::createChunk(u"1,2,3");
    s.colorTransforms = std::vector<std::u16string> { first, second };
    std::u16string block = writeAnimationBlock(s);
    tr::Chunk chunk = tr::readChunk(block);
    // Inside the outer chunk come one flag digit, one count digit and then the nested chunks, each
    // keeping its own length prefix.
    EXPECT_EQ(chunk.data, tr::unsignedDigits(FLAG_TWEEN_COLOR_TRANSFORMS, 1) + u"2" + first + second);
    // The added tail shows that the outer chunk's length, not the end of the string, bounds the
    // block.
    AnimationBlock read = readAnimationBlock(block + u"tail");
    ASSERT_TRUE(read.colorTransforms);
    EXPECT_EQ(*read.colorTransforms, (std::vector<std::u16string> { u"ff0080", u"1,2,3" }));
    EXPECT_FALSE(read.colorMatrixes);
    EXPECT_EQ(read.rest, u"tail");

    // A list that exists but is empty still marks the look as animated.
    ResumeSnapshot empty;
    empty.resume = true;
    empty.colorMatrixes = std::vector<std::u16string> {};
    EXPECT_EQ(readResumeFields(writeResume(empty, 2).text, 2).flags, FLAG_USE_ANIMATION_FLAG);
}

TEST(StageObjectResumeTest, DepthsBeyondTwoDigitsAreClamped)
{
    ResumeSnapshot s;
    s.resume = true;
    // Two signed base 64 digits span -2048 to 2047, so 5000 does not fit; cut to two digits it
    // would come back as 904.
    s.depth = 5000;
    s.shuffleX = 8;
    s.initX = 0;
    std::u16string text = writeResume(s, 2).text;
    ResumeFields f = readResumeFields(text, 2);
    EXPECT_EQ(f.depth, kResumeDepthLimit);
    EXPECT_EQ(f.shuffleX, 8); // the later fields keep their place
    s.depth = -9000;
    EXPECT_EQ(readResumeFields(writeResume(s, 2).text, 2).depth, -kResumeDepthLimit);
}

TEST(StageObjectResumeTest, DamagedTextReadsAsZeros)
{
    EXPECT_EQ(readResumeFields(u"", 2).flags, 0);
    ResumeFields cut = readResumeFields(u"$$$", 4);
    // Three $ digits set all 18 bits, 64 * 64 * 64 - 1, so the flags promise fields that the text
    // does not contain; those read as zero.
    EXPECT_EQ(cut.flags, 262143);
    EXPECT_EQ(cut.stateIndex, 0);
    EXPECT_EQ(cut.rest, u"");
    // The leading 0 is an empty block and uses up just that one character.
    AnimationBlock none = readAnimationBlock(u"0rest");
    EXPECT_EQ(none.tweenFlags, 0);
    EXPECT_EQ(none.rest, u"rest");
    // A count digit promising more chunks than there are.
    AnimationBlock short_ = readAnimationBlock(tr::createChunk(u"g$"));
    EXPECT_TRUE(short_.colorTransforms);
}

} // namespace
} // namespace tapestry::objects
