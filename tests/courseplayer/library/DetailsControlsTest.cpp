// The course details card's controls: the slide switch's taps and drags, the star's toggles and the
// progress bar's widths. The finger is the player's pointer, moved by the test.

#include "generated/courseplayer/library/Ids/iosDownloadProgress.h"
#include "generated/courseplayer/library/Ids/iosFavorite.h"
#include "generated/courseplayer/library/Ids/iosRadioSlider.h"
#include "tests/courseplayer/library/LibraryScreenSupport.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;

// Drives the slider, star and progress bar through the events a player would send them.
// Coordinates in the tests are in points; pointerAt() converts them for the player's settings.
class DetailsControls : public LibraryScreenTest {
protected:
    // stageX is a whole number of twentieths of a point, so 40 is stored as 800 and any finer
    // fraction is cut off.
    void pointerAt(double x) { player.pointerSettings().stageX = static_cast<int32_t>(x * 20); }
    // Runs the player until the background reports m_bLoaded, so that a drag starts on a slider
    // whose picture is in place.
    Atom loadedSlider()
    {
        Atom made = makeCourse(N::iosRadioSlider, {});
        expectNoError([&] { run([&] { return flag(get(made, "m_spBg"), "m_bLoaded"); }); });
        return made;
    }
    // A press at x, the finger moved to `to` over a frame, and the release there.
    void slide(Atom s, double from, double to)
    {
        // The pointer setting and the event's own coordinate get the same point, so the press
        // begins at one place whichever of them is read.
        pointerAt(from);
        expectNoError([&] {
            // The press goes to the click area, but the frame and the release go to the slider
            // itself.
            call(get(s, "m_spClickArea"), "dispatchEvent", { mouse("mouseDown", from, 10) });
            pointerAt(to);
            dispatch(s, "enterFrame");
            call(s, "dispatchEvent", { mouse("mouseUp", to, 10) });
        });
    }
    double sliderX(Atom s) { return number(get(s, "m_spSlider"), "x"); }
};

TEST_F(DetailsControls, SlideSwitchSnapsToTheNearerEndAndReportsChanges)
{
    Atom s = loadedSlider();
    // The journal is attached before the first assignment, so the zero count below covers that
    // assignment too.
    Atom changes = journalOn(s, "updatestate");
    set(s, "Selected", mvmplus::trueAtom);
    EXPECT_EQ(sliderX(s), 0);
    EXPECT_EQ(count(changes), 0u) << "set from code";

    // The part starts at 0 and the NO end is at -51, so the midpoint is -25.5. Moved 20 left it
    // stands at -20, still nearer 0; moved 30 left, as in the next slide, it is past the middle
    // and goes to -51.
    slide(s, 40, 20);
    EXPECT_EQ(sliderX(s), 0) << "20 points left snap back to YES";
    EXPECT_EQ(count(changes), 0u);
    slide(s, 40, 10);
    EXPECT_EQ(sliderX(s), -51) << "30 points left go to NO";
    EXPECT_FALSE(flag(s, "Selected"));
    EXPECT_EQ(count(changes), 1u);
    // Equal start and end make a tap, which switches ends without regard to distance.
    slide(s, 40, 40);
    EXPECT_EQ(sliderX(s), 0) << "a tap goes to the other end";
    EXPECT_TRUE(flag(s, "Selected"));
    EXPECT_EQ(count(changes), 2u);

    // While pressed the part follows the finger, within its two ends.
    pointerAt(40);
    // slide() would release at once; here the press is held so that the position can be read
    // between frames.
    expectNoError([&] { call(get(s, "m_spClickArea"), "dispatchEvent", { mouse("mouseDown", 40, 10) }); });
    // The finger is 160 points right of the press, but the part already stands at its right end,
    // 0.
    pointerAt(200);
    dispatch(s, "enterFrame");
    EXPECT_EQ(sliderX(s), 0);
    // This would be 340 points to the left; the part stops at -51.
    pointerAt(-300);
    dispatch(s, "enterFrame");
    EXPECT_EQ(sliderX(s), -51);
    call(s, "dispatchEvent", { mouse("mouseUp", -300, 10) });

    // Made without loadedSlider(), so nothing has waited for the picture; position and size must
    // be right regardless.
    Atom fresh = makeCourse(N::iosRadioSlider, {});
    set(fresh, "Selected", mvmplus::falseAtom);
    EXPECT_EQ(sliderX(fresh), -51) << "before the picture has loaded too";
    EXPECT_EQ(number(fresh, "width"), 78);
    EXPECT_EQ(number(fresh, "height"), 27);
}

TEST_F(DetailsControls, StarFlipsOncePerTap)
{
    Atom star = makeCourse(N::iosFavorite, {});
    Atom changes = journalOn(star, "updatestate");
    set(star, "Selected", mvmplus::falseAtom);
    EXPECT_EQ(call(star, "getChildAt", { num(0) }), get(star, "m_spFavorite")) << "unchanged: grey";
    EXPECT_EQ(count(changes), 0u);
    Atom area = get(star, "m_spClickArea");
    for (int tap = 1; tap <= 3; ++tap) {
        expectNoError([&] { call(area, "dispatchEvent", { mouse("click", 5, 5) }); });
        // The journal is never emptied, so the total equals the tap number only if each tap
        // announces exactly one change.
        EXPECT_EQ(count(changes), static_cast<uint32_t>(tap));
        // The star starts off, so odd taps turn it on and even taps turn it off.
        bool on = tap % 2 == 1;
        EXPECT_EQ(flag(star, "Selected"), on);
        // The last child is drawn on top. Its index is worked out after each tap because the tap
        // swaps the star shown.
        Atom shown = call(star, "getChildAt", { num(number(star, "numChildren") - 1) });
        EXPECT_EQ(shown, get(star, on ? "m_spUnfavorite" : "m_spFavorite")) << "the star lies above the hit area";
    }
    EXPECT_EQ(number(star, "width"), 22);
    EXPECT_EQ(number(star, "height"), 20);
}

TEST_F(DetailsControls, ProgressBarDrawsItsShareOfTheTrack)
{
    Atom bar = makeCourse(N::iosDownloadProgress, {});
    Atom shape = get(bar, "m_shProgress");
    // The drawn width is the bar's plus its one-point line.
    EXPECT_EQ(number(shape, "width"), 144 + 1) << "a new bar is full";
    struct Case {
        double fraction;
        double width;
    };
    // Half of 144 is 72, plus the line makes 73. A fraction above 1 is held to the full 145. A
    // negative fraction or NaN draws nothing, so even the line's point is gone and the width is 0.
    for (const Case& c : { Case { 0.5, 72 + 1 }, Case { 1.5, 144 + 1 }, Case { -0.2, 0 }, Case { std::nan(""), 0 } }) {
        SCOPED_TRACE(c.fraction);
        call(bar, "UpdateProgress", { num(c.fraction) });
        EXPECT_EQ(number(shape, "width"), c.width);
    }
    Atom cancelled = journalOn(bar, "download_cancelled");
    expectNoError([&] { call(get(bar, "m_spCancel"), "dispatchEvent", { mouse("click", 5, 5) }); });
    EXPECT_EQ(count(cancelled), 1u);
    // The whole control is wider than its 144-point track.
    EXPECT_EQ(number(bar, "width"), 180);
}

} // namespace
} // namespace tapestry::test
