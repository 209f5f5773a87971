// Video in script: its size, the refused sizes by content version, and the deblocking and smoothing
// settings kept in its video character.

#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/VideoObject.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <functional>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// Constructs Video objects through the script constructor and compares what script reads from them
// with what their native display nodes hold. The fixture adds each new video to a list of held
// atoms, and its destructor destroys the nodes of that list. The tests then set and read
// properties by name and look at the same object's character, flags and frame bitmap. The player's
// content version is shared state: the fixture sets it to 10, and the size limit test changes it
// before each construction.
class VideoInScript : public test::PlayerCoreTest {
protected:
    VideoInScript() { player.setContentVersionOverride(10); }
    ~VideoInScript() override
    {
        // This body runs before the members and the base are destroyed, so the held atoms and the
        // player still exist. An atom that gives no display object, or an object without a node,
        // is skipped.
        for (uint32_t i = 0; i < objects.size(); ++i) {
            if (auto* shown = DisplayObject::fromAtom(objects[i]); shown && shown->node())
                shown->node()->destroy();
        }
    }
    Atom video(std::vector<Atom> arguments) { return objects.add(construct(Ids::Video, std::move(arguments))); }
    Atom video(int32_t width, int32_t height)
    {
        // Both sides are passed even when they are zero, so video(0, 0) tests an explicit zero and
        // not a missing argument.
        return video({ mvmplus::integerAtom(width), mvmplus::integerAtom(height) });
    }
    int32_t intOf(Atom object, const char* name) { return mvmplus::atomToInt32(get(object, name)); }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    static const SRECT& boundsOf(Atom v) { return DisplayObject::fromAtom(v)->node()->character()->bounds; }

    test::HeldAtoms objects { f.gc };
};

TEST_F(VideoInScript, ASideOfZeroTakesTheDefaultAndTheNodeIsAVideoOfTheSize)
{
    struct Case {
        std::vector<Atom> arguments;
        int32_t width, height;
    };
    // Each side falls back alone: 0 by 100 becomes 320 by 100, and 640 by 0 becomes 640 by 240.
    const Case cases[] = {
        { {}, 320, 240 },
        { { mvmplus::integerAtom(0), mvmplus::integerAtom(0) }, 320, 240 },
        { { mvmplus::integerAtom(0), mvmplus::integerAtom(100) }, 320, 100 },
        { { mvmplus::integerAtom(640), mvmplus::integerAtom(0) }, 640, 240 },
        { { mvmplus::integerAtom(64), mvmplus::integerAtom(48) }, 64, 48 },
    };
    for (const Case& c : cases) {
        Atom v = video(c.arguments);
        auto* object = static_cast<VideoObject*>(DisplayObject::fromAtom(v));
        EXPECT_EQ(object->width(), c.width);
        EXPECT_EQ(object->height(), c.height);
        SCharacter* character = object->node()->character();
        ASSERT_NE(character, nullptr);
        EXPECT_EQ(character->type, SCharacter::kVideo);
        // The character's bounds are in twentieths of a pixel, so the default 320 by 240 gives
        // 6400 by 4800.
        EXPECT_EQ(boundsOf(v).xmax, c.width * 20);
        EXPECT_EQ(boundsOf(v).ymax, c.height * 20);
        // Nothing is attached: the video has no size of its own.
        EXPECT_EQ(intOf(v, "videoWidth"), 0);
        EXPECT_EQ(intOf(v, "videoHeight"), 0);
    }
}

TEST_F(VideoInScript, ThePlayersSizeLimitsOfTheContentVersionRefuseWithRangeError2006)
{
    struct Case {
        uint8_t version;
        int32_t width, height;
        bool refused;
    };
    // The cases straddle the limits: version 9 takes 2880 on both sides but not 3000, version 10
    // takes 3000 but not 8192, and version 13 takes 8192. A negative side is refused even by the
    // newest version tried.
    const Case cases[] = {
        { 9, 3000, 100, true },
        { 9, 2880, 2880, false },
        { 10, 3000, 100, false },
        { 10, 8192, 10, true },
        { 13, 8192, 10, false },
        { 13, -1, 10, true },
    };
    for (const Case& c : cases) {
        // The version has to be in place before the constructor runs, because the same size passes
        // or fails by it.
        player.setContentVersionOverride(c.version);
        // A refused constructor throws before its result reaches the held list, so only accepted
        // videos are left for the destructor.
        mvmplus::Exception* thrown = thrownBy([&] { video(c.width, c.height); });
        EXPECT_EQ(thrown != nullptr, c.refused) << int(c.version) << " " << c.width;
        if (c.refused) {
            EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorIndexOutOfBounds);
            EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError));
        }
    }
}

TEST_F(VideoInScript, DeblockingIsHeldTo0To7AndSmoothingGoesBothWays)
{
    Atom v = video(0, 0);
    struct Case {
        int32_t set;
        int32_t read;
    };
    // The last case leaves the level at 7, which the checks after the loop rely on.
    for (const Case& c : { Case { 9, 7 }, Case { 3, 3 }, Case { -1, 0 }, Case { 7, 7 } }) {
        set(v, "deblocking", mvmplus::integerAtom(c.set));
        EXPECT_EQ(intOf(v, "deblocking"), c.read) << c.set;
    }
    EXPECT_FALSE(mvmplus::atomToBoolean(get(v, "smoothing")));
    set(v, "smoothing", mvmplus::trueAtom);
    EXPECT_TRUE(mvmplus::atomToBoolean(get(v, "smoothing")));
    // The deblocking level is kept beside it.
    EXPECT_EQ(intOf(v, "deblocking"), 7);
    set(v, "smoothing", mvmplus::falseAtom);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(v, "smoothing")));
    // The whole value is compared: 7 << 1 is 14, so with smoothing off again no flag but the level
    // may be set.
    EXPECT_EQ(DisplayObject::fromAtom(v)->node()->character()->kind.video.flags, 7 << 1);
    // clear without a stream changes nothing.
    callMethod(v, "clear", {});
    EXPECT_EQ(intOf(v, "deblocking"), 7);
}

TEST_F(VideoInScript, WithoutAStreamTheSizeIsTheFrameBitmapsWithoutItsTrimsAtItsRatio)
{
    Atom v = video(0, 0);
    SObject* node = DisplayObject::fromAtom(v)->node();
    auto* frame = new BitmapBits();
    node->setBitmapCore(frame);
    ASSERT_TRUE(frame->allocate(5, 100, 50, nullptr, true, true));
    struct Case {
        BitmapBits::VideoFrameTrims trims;
        int32_t width, height;
    };
    // The first two trims come off the width and the next two off the height; then the ratio
    // scales the width alone. For the second case 100 - 2 - 6 is 92, and 92 * 4 / 3 is cut to 122,
    // while 50 - 1 - 3 is 46. A zero denominator leaves the width unscaled.
    const Case cases[] = {
        { {}, 100, 50 },
        { { 2, 6, 1, 3, 4, 3 }, 122, 46 },
        { { 0, 0, 0, 0, 1, 2 }, 50, 50 },
        { { 0, 0, 0, 0, 1, 0 }, 100, 50 },
    };
    for (const Case& c : cases) {
        // The trims are written into the bitmap the node already holds, so the next read of the
        // size has to work from them.
        frame->videoFrameTrims() = c.trims;
        EXPECT_EQ(intOf(v, "videoWidth"), c.width) << c.trims.left << " " << c.trims.ratioDenominator;
        EXPECT_EQ(intOf(v, "videoHeight"), c.height);
    }
    // A frame whose picture went keeps its size; a frame bitmap that never had one has none.
    frame->videoFrameTrims() = {};
    frame->freeBits(1);
    EXPECT_EQ(intOf(v, "videoWidth"), 100);
    EXPECT_EQ(intOf(v, "videoHeight"), 50);
    node->setBitmapCore(new BitmapBits());
    EXPECT_EQ(intOf(v, "videoWidth"), 0);
}

} // namespace
} // namespace tapestry
