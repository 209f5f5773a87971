// The frame's text label: its default red, the format applied at once by the fill and the leading,
// truncation on one line and over several, HTML that wraps instead, the box following the text,
// shrinking to fit, vertical placement, the hanging indent and the shadow.

#include "generated/courseplayer/frame/Ids/iosFill.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"

#include <cmath>
#include <string>

namespace tapestry::test {
namespace {

// Exercises the text label by setting its properties and comparing what it reports with its inner
// text field and text format. Some setters write to the format at once, while others mark the
// label dirty and take effect at a redraw, which a test either calls itself or sets off by reading
// a measuring property. Expected positions and sizes are mostly worked out from the field's own
// measurements, because glyph widths depend on the fonts installed on the machine.
const char* kLongText = "The quick brown fox jumps over the lazy dog while the course keeps on playing";

class FrameTextTest : public FrameTest {
protected:
    // The fields measure with the machine's installed faces, as the player's text device does.
    FrameTextTest() { player.platformServices().deviceText = textDeviceMaker(false); }
    // Returns the label still dirty: nothing is laid out until a redraw or a measuring getter, so
    // further properties can be set first.
    Atom label(const std::string& words, double width, double height)
    {
        Atom t = makeCourse(N::iosText, {});
        set(t, "Text", stringAtom(words.c_str()));
        set(t, "width", num(width));
        set(t, "height", num(height));
        return t;
    }
    // The inner field and format are read directly, to tell what was really applied from what the
    // label reports.
    Atom fieldOf(Atom t) { return get(t, "m_tfText"); }
    Atom formatOf(Atom t) { return get(t, "m_oTextFormat"); }
    void redraw(Atom t) { call(t, "Redraw"); }
    std::string shown(Atom t) { return text(get(fieldOf(t), "text")); }
    Atom fill(double colour) { return makeCourse(N::iosFill, { num(colour) }); }
};

TEST_F(FrameTextTest, TextWithoutAFillIsRedAndAFillRecoloursAtOnce)
{
    Atom t = label("Hello", 200, 30);
    EXPECT_TRUE(flag(t, "AdvancedAntiAlias"));
    // Also leaves the label clean, so that the dirty checks after the fill and the leading speak
    // for those setters alone.
    redraw(t);
    EXPECT_EQ(number(formatOf(t), "color"), 0xFF0000);
    EXPECT_EQ(number(get(fieldOf(t), "defaultTextFormat"), "color"), 0xFF0000);
    EXPECT_EQ(number(get(t, "TextFill"), "Color"), 0xFF0000) << "the red fill is kept";

    set(t, "TextFill", fill(0x336699));
    EXPECT_FALSE(flag(t, "Dirty")) << "no redraw queued";
    EXPECT_EQ(number(formatOf(t), "color"), 0x336699);
    EXPECT_EQ(number(get(fieldOf(t), "defaultTextFormat"), "color"), 0x336699) << "plain text recoloured at once";

    // The getter turns an unset leading into 0.
    EXPECT_EQ(number(t, "Leading"), 0) << "unset";
    set(t, "Leading", num(3));
    EXPECT_EQ(number(formatOf(t), "leading"), 3);
    EXPECT_EQ(number(t, "Leading"), 3);
    EXPECT_FALSE(flag(t, "Dirty"));
}

TEST_F(FrameTextTest, HtmlWrapsAndIsNeverTruncated)
{
    // Far too long for a box of 60 by 20, so truncation would show if it were applied.
    Atom t = label(kLongText, 60, 20);
    set(t, "Html", mvmplus::trueAtom);
    set(t, "Truncate", mvmplus::trueAtom);
    EXPECT_TRUE(listens(fieldOf(t), "link")) << "links of HTML text are listened to";
    redraw(t);
    // Truncate was set after Html and still reads false: HTML wins whatever the order. Wrap is on
    // without having been asked for.
    EXPECT_FALSE(flag(t, "Truncate"));
    EXPECT_TRUE(flag(t, "Wrap"));
    EXPECT_FALSE(flag(t, "Partial"));
    EXPECT_EQ(text(get(t, "PlainText")), kLongText);
    set(t, "Html", mvmplus::falseAtom);
    EXPECT_FALSE(listens(fieldOf(t), "link"));
}

TEST_F(FrameTextTest, OneLineTruncationEndsInAnEllipsisOnlyWhenTheTextDoesNotFit)
{
    struct Case {
        double width;
        const char* words;
        bool partial;
    };
    // At width 5 not even one letter fits beside the dots, and at width 3 even the empty text
    // counts as cut and shows them.
    const Case cases[] = {
        { 5, "Hello", true },
        { 3, "", true },
        { 600, "Hello", false },
        { 80, kLongText, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.words);
        Atom t = label(c.words, c.width, 30);
        set(t, "Truncate", mvmplus::trueAtom);
        // No redraw is requested before this: reading PlainText straight after the changes already
        // gives the truncated text.
        std::string plain = text(get(t, "PlainText"));
        EXPECT_EQ(flag(t, "Partial"), c.partial);
        EXPECT_EQ(text(get(t, "TruncatedText")), plain);
        if (c.width <= 5)
            EXPECT_EQ(plain, "...");
        else if (!c.partial)
            EXPECT_EQ(plain, c.words);
        else {
            EXPECT_EQ(plain.substr(plain.size() - 3), "...");
            // Searching backwards from position 0 can match only at the start, so this checks that
            // what precedes the dots is an unbroken beginning of the original.
            EXPECT_EQ(std::string(c.words).rfind(plain.substr(0, plain.size() - 3), 0), 0u) << plain;
            // For the width of 80 the cut text, dots included, may measure at most 77.
            EXPECT_LE(number(fieldOf(t), "textWidth"), c.width - 3);
        }
        EXPECT_EQ(number(t, "TextHeight"), number(fieldOf(t), "textHeight") + 4);
    }
    // The whole text comes back once it fits again.
    Atom t = label(kLongText, 80, 30);
    set(t, "Truncate", mvmplus::trueAtom);
    // Shows that the text really was cut before the box widens, and so that the label keeps the
    // original words apart from the shown ones.
    EXPECT_NE(text(get(t, "PlainText")), kLongText);
    EXPECT_TRUE(flag(t, "Partial"));
    set(t, "width", num(2000));
    EXPECT_EQ(text(get(t, "PlainText")), kLongText);
    EXPECT_FALSE(flag(t, "Partial"));
}

TEST_F(FrameTextTest, ManyLineTruncationNeverLeavesABlankOrFullStopBeforeTheEllipsis)
{
    // Every line ends in ". " so that each cut falls right after a full stop and a blank.
    std::string words;
    for (int i = 0; i < 6; ++i)
        words += "Short line. ";
    Atom t = label(words, 70, 36);
    set(t, "Wrap", mvmplus::trueAtom);
    set(t, "Truncate", mvmplus::trueAtom);
    std::string plain = text(get(t, "PlainText"));
    ASSERT_TRUE(flag(t, "Partial")) << plain;
    // Guards the index size() - 4 below, which would wrap around on a shorter string.
    ASSERT_GE(plain.size(), 4u);
    EXPECT_EQ(plain.substr(plain.size() - 3), "...");
    char before = plain[plain.size() - 4];
    EXPECT_NE(before, ' ') << plain;
    EXPECT_NE(before, '.') << plain;
    EXPECT_EQ(text(get(t, "TruncatedText")), plain);

    // A box that nothing fits: ten passes, then the text stays as the tenth left it.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "Word" + std::to_string(i) + " ";
    Atom tiny = label(many, 40, 6);
    set(tiny, "Wrap", mvmplus::trueAtom);
    set(tiny, "Truncate", mvmplus::trueAtom);
    redraw(tiny);
    EXPECT_TRUE(flag(tiny, "Partial"));
    EXPECT_GT(number(fieldOf(tiny), "numLines"), 1) << "still too high after the last pass";
    EXPECT_LT(number(tiny, "height"), number(fieldOf(tiny), "textHeight"));
    // The same words and box without truncation give the full number of lines to compare with.
    Atom whole = label(many, 40, 6);
    set(whole, "Wrap", mvmplus::trueAtom);
    redraw(whole);
    // If the whole text wrapped to 40 lines, the truncated one should end with 29 to 31; the
    // tolerance of one allows for the dots changing a wrap.
    EXPECT_NEAR(number(fieldOf(tiny), "numLines"), number(fieldOf(whole), "numLines") - 10, 1)
        << "each pass takes one line off";
}

TEST_F(FrameTextTest, TheBoxFollowsAnAutosizedTextAndIsPlacedVertically)
{
    Atom t = label("Hello", 10, 10);
    set(t, "Autosize", mvmplus::trueAtom);
    set(t, "VAlign", stringAtom("center"));
    redraw(t);
    Atom tf = fieldOf(t);
    // The box started at 10 by 10, so equal sizes mean that it took over the field's.
    EXPECT_EQ(number(t, "height"), number(tf, "height"));
    EXPECT_EQ(number(t, "width"), number(tf, "width"));
    // Follows the same rule as the center case below: with height h, (h - (h + 2)) * 0.5 is -1 for
    // any h.
    EXPECT_EQ(number(tf, "y"), -1) << "a box exactly as high as the field";

    struct Case {
        const char* align;
        double y;
    };
    Atom boxed = label("Hello", 100, 60);
    set(get(boxed, "m_tfText"), "y", num(7));
    // "middle" leaves y alone, so it must come first, while the field still has the 7 set above;
    // the later cases overwrite it. Bottom gives 60 - 60 = 0 and center (60 - 62) * 0.5 = -1.
    const Case cases[] = { { "middle", 7 }, { "top", 0 }, { "bottom", 60 - 60 }, { "center", (60 - 62) * 0.5 } };
    for (const Case& c : cases) {
        set(boxed, "VAlign", stringAtom(c.align));
        redraw(boxed);
        EXPECT_EQ(number(fieldOf(boxed), "y"), c.y) << c.align << " (the field is the box's size)";
    }
}

TEST_F(FrameTextTest, ShrinkingToFitScalesDownAndNeverBelowTheSmallestScale)
{
    Atom t = label(kLongText, 80, 30);
    set(t, "ShrinkToFit", mvmplus::trueAtom);
    // Asking for shrinking leaves both other ways of fitting the text off.
    EXPECT_FALSE(flag(t, "Truncate"));
    EXPECT_FALSE(flag(t, "Autosize"));
    redraw(t);
    Atom tf = fieldOf(t);
    double s = number(tf, "scaleX");
    EXPECT_LT(s, 1);
    EXPECT_EQ(number(tf, "scaleY"), s);
    EXPECT_LE(number(tf, "height"), 30.0 + 1e-9) << "it fits";
    // The field's width includes its scale, so the unscaled field is wider than the box: at a
    // scale of 0.5 it would be 160.
    EXPECT_NEAR(number(tf, "width"), 80, 0.05) << "the box's width at the smaller scale";

    // A box nothing fits: the scale stops at 0.05 and stays positive.
    Atom none = label(kLongText, 80, 0);
    set(none, "ShrinkToFit", mvmplus::trueAtom);
    redraw(none);
    EXPECT_NEAR(number(fieldOf(none), "scaleX"), 0.05, 1e-6);
    EXPECT_GT(number(none, "TextHeight"), 0);
}

TEST_F(FrameTextTest, AHangingIndentStartsFollowingLinesAfterThePrefix)
{
    Atom t = label("", 200, 40);
    call(t, "SetHangingIndent", { stringAtom("") });
    EXPECT_TRUE(mvmplus::atomIsNull(get(formatOf(t), "indent"))) << "an empty prefix changes nothing";
    call(t, "SetHangingIndent", { stringAtom("12.") });
    // A prefix measuring 14.3 gives 19.3, cut to 19. A result above 5 shows that the prefix was
    // measured, since the label's own text is empty.
    double w = std::trunc(number(fieldOf(t), "textWidth") + 5);
    EXPECT_GT(w, 5);
    // The negative indent cancels the left margin on the first line, so the prefix starts at 0 and
    // the following lines at w. The tab stop at w brings the text after the prefix to the same
    // edge.
    EXPECT_EQ(number(formatOf(t), "indent"), -w);
    EXPECT_EQ(number(formatOf(t), "leftMargin"), w);
    Atom stops = get(formatOf(t), "tabStops");
    ASSERT_EQ(count(stops), 1u);
    EXPECT_EQ(mvmplus::atomToNumber(mvmplus::atomObject(stops)->getUintProperty(0)), w);
    call(t, "ClearHangingIndent");
    // Clearing writes zeros and an empty list; it does not go back to the null that an untouched
    // format has.
    EXPECT_EQ(number(formatOf(t), "indent"), 0);
    EXPECT_EQ(number(formatOf(t), "leftMargin"), 0);
    EXPECT_EQ(count(get(formatOf(t), "tabStops")), 0u);
}

TEST_F(FrameTextTest, AShadowFillAddsOneHardShadowStraightDown)
{
    Atom t = label("Hello", 100, 20);
    // Makes the label clean, so that the dirty flag seen later comes from the shadow fill. Unlike
    // the text fill, it waits for a redraw.
    redraw(t);
    EXPECT_EQ(count(get(t, "filters")), 0u);
    Atom shadow = fill(0x000000);
    set(shadow, "Alphas", array({ num(0.4) }));
    set(t, "ShadowFill", shadow);
    EXPECT_TRUE(flag(t, "Dirty"));
    redraw(t);
    Atom filters = get(t, "filters");
    // Stops the test before element 0 is read from an empty list.
    ASSERT_EQ(count(filters), 1u);
    Atom f = mvmplus::atomObject(filters)->getUintProperty(0);
    EXPECT_EQ(number(f, "distance"), 1);
    EXPECT_EQ(number(f, "angle"), 90);
    EXPECT_EQ(number(f, "color"), 0);
    // The shadow's alpha is taken from the fill's first alpha, its color from the fill's color.
    EXPECT_NEAR(number(f, "alpha"), 0.4, 1e-9);
    EXPECT_EQ(number(f, "blurX"), 0);
    EXPECT_EQ(number(f, "blurY"), 0);
}

TEST_F(FrameTextTest, MeasuringADirtyLabelRedrawsItFirst)
{
    Atom t = label("Hello", 200, 30);
    EXPECT_TRUE(flag(t, "Dirty"));
    double width = number(t, "TextWidth");
    EXPECT_FALSE(flag(t, "Dirty"));
    // The sum is rounded up to a whole number: a text measuring 27.3 gives 33.3 and so 34.
    EXPECT_EQ(width, std::ceil(number(fieldOf(t), "textWidth") + 6));
    set(t, "Text", stringAtom("Hello there, a longer text"));
    // The new text is measured without an explicit redraw, so the getter does not return the
    // earlier width.
    EXPECT_GT(number(t, "TextWidth"), width);
    EXPECT_EQ(text(get(t, "PlainText")), "Hello there, a longer text");
}

} // namespace
} // namespace tapestry::test
