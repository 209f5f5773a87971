// Cue text markup: escaping, line breaks, the accepted tags and what happens to the others, inline
// timestamps, and the rendering cache.

#include "tests/courseplayer/media/CaptionTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;

// The fixture adds nothing of its own: markup() turns a cue text into a tree of nodes, and
// toString on that tree gives the HTML that the tests compare. The tree can also be indexed and
// pushed to like an array, which the later tests use to look behind the rendered text.
class CaptionMarkup : public test::CaptionTest { };

TEST_F(CaptionMarkup, TextIsEscapedAndOnlyTheAcceptedTagsRenderAsMarkup)
{
    // Tag names are case-sensitive, so B is dropped where b is kept. A dropped opening tag does
    // not take its end tag with it: the font end tag closes the open b, which leaves the c outside
    // the bold text.
    const std::pair<const char*, const char*> cases[] = {
        { "Fish & chips", "Fish &amp; chips" },
        { "1 < 2", "1 &lt; 2" },
        { "2 > 1", "2 &gt; 1" },
        { "a <not a tag> b", "a  b" },
        { "one\ntwo\n\n\nthree", "one<br />two<br />three" },
        { "<b>bold</b> <i>it</i> <u>under</u>", "<b>bold</b> <i>it</i> <u>under</u>" },
        { "<B>shout</B>", "shout" },
        { "<c.yellow.bg_blue>hi</c>", "<span class='webvtt-span webvtt-class-span yellow bg_blue'>hi</span>" },
        { "<c>bare</c>", "bare" },
        { "<v.loud Bob>hey</v>", "hey" },
        { "<v Lead Narrator>Hello <b>there</b></v>",
            "<q data-voice=\"Lead Narrator\" class='voice speaker-lead-narrator webvtt-span' title=\"Lead Narrator\">"
            "Hello <b>there</b></q>" },
        { "<b>a<font color='red'>b</font>c</b>", "<b>ab</b>c" },
        { "<b></b>", "<b></b>" },
        { "<ruby>k<rt>r</rt></ruby>", "<ruby>k<rt>r</rt></ruby>" },
        { "<00:00:00.000>later", "<00:00:00.000>later</00:00:00>" },
        { "</i>stray", "stray" },
        { "<b><v 00:00:01.000", "<b></b>" },
    };
    for (auto [input, html] : cases)
        EXPECT_EQ(text(call(markup(input), "toString")), html) << input;
}

TEST_F(CaptionMarkup, InlineTimestampsMakeTheCueTimeDependentAndUncached)
{
    // The timestamp becomes the second node, at index 1, with the text after it as its one child
    // and 2 s stored as 2000 ms.
    Atom timed = markup("before <00:00:02.000>after");
    EXPECT_TRUE(flag(timed, "isTimeDependent"));
    EXPECT_EQ(numberOf(get(get(item(timed, 1), "children"), "length")), 1);
    EXPECT_EQ(numberOf(get(item(timed, 1), "timeIn")), 2000);
    EXPECT_EQ(text(call(timed, "toString")), "before after");
    EXPECT_EQ(text(call(timed, "toString", { num(1000) })), "before after");
    // A time of 1000 still renders the text stamped 2000, but NaN leaves it out.
    EXPECT_EQ(text(call(timed, "toString", { num(std::nan("")) })), "before ");
    EXPECT_EQ(get(timed, "processedCue"), mvmplus::nullObjectAtom);
}

TEST_F(CaptionMarkup, ASecondRenderingReturnsTheCachedTextWithoutWalkingTheTree)
{
    Atom cue = markup("<b>cached</b>");
    std::string first = text(call(cue, "toString"));
    // The tree now differs from the cached text, so an unchanged result can only come from
    // processedCue.
    call(cue, "push", { stringAtom(" more") });
    EXPECT_EQ(text(call(cue, "toString")), first);
    EXPECT_EQ(text(get(cue, "processedCue")), "<b>cached</b>");
    EXPECT_EQ(get(cue, "cueStructureObject"), cue);
}

} // namespace
} // namespace tapestry
