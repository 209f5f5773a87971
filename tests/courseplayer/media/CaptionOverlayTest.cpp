// The caption overlay and the caption file loader: boxes per visible cue, stacked from above the
// slide's bottom by depth, reused while visible, emptied with the course switch off; the loader
// registers what it read and always reports that it is done.

#include "generated/courseplayer/library/Ids/qxLoader.h"
#include "generated/courseplayer/media/Ids/qxCaption.h"
#include "generated/courseplayer/media/Ids/qxCaptionLoader.h"
#include "generated/courseplayer/media/Ids/qxCaptionManager.h"
#include "tests/courseplayer/media/CaptionTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Each test registers caption text for a medium with the caption manager, dispatches a frame on
// the slide's caption layer and then reads the boxes standing there. The manager keeps its entries
// sorted by depth and compares each medium's PlayheadTime with its cues, so a test changes the
// position or a switch first and calls frame() afterwards. The last test goes through the loader
// instead and looks at the manager that the slide holds.
class CaptionOverlay : public test::CaptionTest {
protected:
    CaptionOverlay()
    {
        // The order matters: the manager is built on the slide, and the layer is asked from that
        // same slide.
        page = slide("<slide id='s1' width='800' height='600'/>");
        manager = makeCourse(N::qxCaptionManager, { handler, page });
        layer = call(page, "GetCaptionLayer");
    }
    // A medium as the overlay reads it: its id, its own caption switch and its play position.
    Atom medium(const char* id, double position)
    {
        // There is no Depth on this object, and the manager then files it at depth 0.
        Atom m = plainObject();
        set(m, "Id", stringAtom(id));
        set(m, "DisplayCaptions", mvmplus::trueAtom);
        set(m, "PlayheadTime", num(position));
        return m;
    }
    // A stage object standing at a depth.
    Atom stageObject(const char* id, int depth)
    {
        Atom m = makeCourse(N::qxStageObject, { handler, page, mvmplus::nullObjectAtom, page });
        set(m, "m_strId", stringAtom(id));
        set(m, "Depth", num(depth));
        return m;
    }
    // Boxes are added, moved and removed in response to this event, so a changed position or
    // switch shows only after the next call.
    void frame() { dispatch(layer, "enterFrame"); }
    uint32_t boxes() { return mvmplus::atomToUint32(get(layer, "numChildren")); }
    Atom box(uint32_t index) { return call(layer, "getChildAt", { num(index) }); }
    void registerCaptions(Atom m, const std::string& file)
    {
        // The second argument is the text of the caption file, not its path.
        call(manager, "RegisterCaptionObject", { m, stringAtom(file.c_str()) });
    }

    Atom page = mvmplus::nullObjectAtom;
    Atom manager = mvmplus::nullObjectAtom;
    Atom layer = mvmplus::nullObjectAtom;
};

TEST_F(CaptionOverlay, MediaAreKeptInDepthOrderAndTheDeepestCueIsTheLowestBox)
{
    // Registered from depth 5 down to 0, so the ascending order expected below has to come from
    // sorting and not from the order of the calls.
    registerCaptions(stageObject("front", 5), "00:00:01.000 --> 00:00:02.000\nFront");
    registerCaptions(stageObject("back", 2), "00:00:01.000 --> 00:00:02.000\nBack");
    registerCaptions(medium("audio", 0), "00:00:01.000 --> 00:00:02.000\nAudio");
    Atom objects = get(manager, "m_arrCaptionObjects");
    ASSERT_EQ(length(objects), 3u);
    std::vector<std::pair<std::string, double>> order;
    for (uint32_t i = 0; i < 3; ++i)
        order.emplace_back(text(get(get(item(objects, i), "media"), "Id")), numberOf(get(item(objects, i), "depth")));
    EXPECT_EQ(order, (std::vector<std::pair<std::string, double>> { { "audio", 0 }, { "back", 2 }, { "front", 5 } }));
}

TEST_F(CaptionOverlay, BoxesStackUpwardFromAboveTheSlideBottomAndStayTheSameObjectsWhileVisible)
{
    // The expected box positions below are worked out from this height.
    ASSERT_EQ(numberOf(get(page, "height")), 600);
    Atom first = medium("first", 1000);
    Atom second = medium("second", 1000);
    registerCaptions(first, "00:00:00.500 --> 00:00:02.000\nFirst");
    registerCaptions(second, "00:00:00.500 --> 00:00:02.000\nSecond");
    EXPECT_TRUE(mvmplus::atomToBoolean(call(manager, "HasCaptions")));
    Atom objects = get(manager, "m_arrCaptionObjects");
    // Both media have the same depth, so the test reads their order from the manager instead of
    // assuming how a tie is settled.
    std::string last = text(get(get(item(objects, 1), "media"), "Id"));
    std::string before = text(get(get(item(objects, 0), "media"), "Id"));
    frame();
    ASSERT_EQ(boxes(), 2u);
    Atom low = box(0), high = box(1);
    // A box's Id is the medium's id, a dash and the cue's index in its file, counted from 0.
    EXPECT_EQ(text(get(low, "Id")), last + "-0") << "the last medium in depth order is placed first, lowest";
    EXPECT_EQ(text(get(high, "Id")), before + "-0");
    // A box is drawn when it reaches the stage; until then it measures 0.
    EXPECT_EQ(numberOf(get(low, "width")), 0);
    // The first frame placed boxes of height 0. Drawing them here gives them a size, and the
    // second frame stacks them again with their real heights.
    call(low, "Redraw");
    call(high, "Redraw");
    frame();
    double lowHeight = numberOf(get(low, "height"));
    ASSERT_GT(lowHeight, 20);
    // The lowest box ends 20 above the slide's bottom, and the next one ends 10 above its top.
    // With a low box 30 high, its y is 550 and the box above ends at 540.
    EXPECT_EQ(numberOf(get(low, "y")) + lowHeight, 600 - 20);
    EXPECT_EQ(numberOf(get(high, "y")) + numberOf(get(high, "height")), numberOf(get(low, "y")) - 10);
    // Centred and rounded to a whole pixel: a width of 101 leaves 349.5 on each side, which gives
    // x = 350.
    EXPECT_EQ(numberOf(get(low, "x")), std::floor((800 - numberOf(get(low, "width"))) * 0.5 + 0.5));
    EXPECT_EQ(box(0), low) << "the same box on the next frame";

    set(last == "first" ? first : second, "PlayheadTime", num(2500));
    // At 2500 this medium is past its cue's end of 2000, while the other still stands at 1000. The
    // remaining box moves down to index 0 but is not built anew.
    frame();
    ASSERT_EQ(boxes(), 1u);
    EXPECT_EQ(box(0), high);
}

TEST_F(CaptionOverlay, BothBoundsAreInclusiveAndTheCourseSwitchEmptiesTheLayer)
{
    Atom m = medium("audio1", 1000);
    registerCaptions(m, "00:00:01.000 --> 00:00:02.000\nIt\\u0027s here\n\n00:00:02.000 --> 00:00:03.000\nNext");
    frame();
    ASSERT_EQ(boxes(), 1u);
    set(m, "PlayheadTime", num(2000));
    frame();
    EXPECT_EQ(boxes(), 2u) << "the end of one and the start of the next";
    Atom infos = call(manager, "GetCurrentCaptions");
    EXPECT_EQ(text(get(item(infos, 0), "text")), "It's here");
    EXPECT_EQ(text(get(item(infos, 1), "id")), "audio1-1");

    set(m, "DisplayCaptions", mvmplus::falseAtom);
    frame();
    EXPECT_EQ(boxes(), 0u) << "the medium's own switch";
    set(m, "DisplayCaptions", mvmplus::trueAtom);
    // Switching the medium back on restores both boxes without registering it again.
    frame();
    EXPECT_EQ(boxes(), 2u);
    set(handler, "m_bDisplayCaptions", mvmplus::falseAtom);
    frame();
    EXPECT_EQ(boxes(), 0u) << "the course switch";
}

TEST_F(CaptionOverlay, AMediumRegistersOnceAndFullWidthColonsReadAsColons)
{
    Atom m = medium("video1", 1500);
    // These bytes are the UTF-8 form of the full-width colon. The literal is split after each one
    // because a hex escape would otherwise take in the digits that follow.
    registerCaptions(m,
        "00\xEF\xBC\x9A"
        "00\xEF\xBC\x9A"
        "01.000 --> 00:00:02.000\nWide");
    // This cue also covers position 1500, so a single entry below shows that the second
    // registration was ignored.
    registerCaptions(m, "00:00:01.000 --> 00:00:02.000\nIgnored");
    Atom infos = call(manager, "GetCurrentCaptions");
    ASSERT_EQ(length(infos), 1u);
    EXPECT_EQ(text(get(item(infos, 0), "text")), "Wide");
}

TEST_F(CaptionOverlay, TheLoaderRegistersOnlyWhatItReadAndAlwaysReportsTheEnd)
{
    // The loader is given the slide and not a manager, so the slide's own manager must be in place
    // before a load ends.
    call(page, "InitSlideObjectData");
    Atom slideManager = get(page, "m_oCaptionManager");
    ASSERT_TRUE(isA(slideManager, N::qxCaptionManager));
    // The failed load has to come first: once the found medium is registered, HasCaptions stays
    // true and could no longer show that a failure registers nothing.
    for (bool success : { false, true }) {
        const char* id = success ? "found" : "missing";
        Atom loader = makeCourse(N::qxCaptionLoader, { stringAtom("captions.srt"), medium(id, 0), page });
        Atom seen = record(loader, "captions_loaded");
        // The data loader as it ends: its success flag and its data.
        Atom data = makeCourse(N::qxLoader, { stringAtom("captions.srt") });
        set(data, "m_bLoadSuccess", mvmplus::booleanAtom(success));
        set(loader, "m_oDataLoader", data);
        // The handler is called directly with a prepared data loader, so no file is fetched. The
        // completion event is expected once in both rounds.
        call(loader, "OnCaptionLoadComplete", { event("evt_load_complete") });
        EXPECT_EQ(count(seen), 1u) << id;
        EXPECT_EQ(mvmplus::atomToBoolean(call(page, "HasCaptions")), success) << id;
        call(loader, "Destroy");
        EXPECT_EQ(get(loader, "m_oMedia"), mvmplus::nullObjectAtom);
    }
    Atom objects = get(slideManager, "m_arrCaptionObjects");
    ASSERT_EQ(length(objects), 1u);
    EXPECT_EQ(text(get(get(item(objects, 0), "media"), "Id")), "found");
}

} // namespace
} // namespace tapestry
