// Caption files into cue records: line ends, the clock-time rule, identifiers, the timing forms,
// DEFAULTS, STYLE and COMMENT blocks, LRC and TTML, and that one file's state never reaches the next.

#include "tests/courseplayer/media/CaptionTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
using test::Cue;
using Cues = std::vector<Cue>;

// Each test gives the whole text of a caption file to the reader, which is called on the class
// itself and not on an instance. cues() reduces the result to times and rendered text for
// comparison, while parse() keeps the records for checks on ids, settings and styles. Because the
// class serves one file after another, several tests read a second file to show that nothing
// carries over from the first.
class CaptionParser : public test::CaptionTest { };

TEST_F(CaptionParser, SrtBlocksGiveTheirTimesIdsAndTextWhateverTheLineEnds)
{
    const std::string lf = "7\n00:00:01,500 --> 00:00:04,000\nFirst line\nSecond line\n\n"
                           "8\n00:00:01.5 --> 00:00:02.5\nShort";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Digits after the point count as whole milliseconds and not as a decimal fraction, so
    // 00:00:01.5 is 1000 + 5 = 1005.
    const Cues expected = { { 1500, 4000, "First line<br />Second line" }, { 1005, 2005, "Short" } };
    EXPECT_EQ(cues(lf), expected);
    EXPECT_EQ(cues(crlf), expected);
    // The text before ends without a line end, so the two lone carriage returns form the blank
    // line that separates the third block.
    EXPECT_EQ(cues(crlf + "\r\r" + "9\r00:00:03,000 --> 00:00:04,000\rOld Mac"),
        (Cues { expected[0], expected[1], { 3000, 4000, "Old Mac" } }))
        << "a lone carriage return is a line end";

    Atom first = item(parse(lf), 0);
    EXPECT_TRUE(mvmplus::atomIsString(get(first, "id")));
    EXPECT_EQ(text(get(first, "id")), "7");
    // The source keeps its line feed; the break tag appears only in the rendered text.
    EXPECT_EQ(text(get(get(first, "text"), "cueSource")), "First line\nSecond line");
    EXPECT_FALSE(flag(first, "pauseOnExit"));
}

TEST_F(CaptionParser, EachTimingFormIsReadAndBlocksWithoutTimesAreLeftOut)
{
    struct Case {
        const char* file;
        Cues expected;
    };
    // The form with a plus sign holds decimal seconds and a duration: 1.5 +2.25 starts at 1500 and
    // ends at 1500 + 2250 = 3750. Clock times differ, as 01.50 there means 1050. A cue from 0 to 0
    // is left out, but a start of 0 with a later end is kept.
    const Case cases[] = {
        { "WEBVTT\n\n00:01.000 --> 00:04.000 align:start\nVtt", { { 1000, 4000, "Vtt" } } },
        { "00:00:01.00,00:00:04.00\nSub", { { 1000, 4000, "Sub" } } },
        { "0:00:01.000,0:00:04.000\nSbv", { { 1000, 4000, "Sbv" } } },
        { "1.5 +2.25\nGoogle", { { 1500, 3750, "Google" } } },
        { "00:00:01.50 --> 00:00:02.050\nFraction digits count as milliseconds",
            { { 1050, 2050, "Fraction digits count as milliseconds" } } },
        { "WEBVTT FILE\n\nwebvtt - title\n\n \n\nintro cue\n00:00:01.000 --> 00:00:02.000\nDropped", {} },
        { "Just text\n00:00:01.000 --> 00:00:02.000", {} },
        { "00:00:00.000 --> 00:00:00.000\nNever\n\n00:00:00.000 --> 00:00:02.000\nFrom zero",
            { { 0, 2000, "From zero" } } },
        { "a.b.c +2\nUnreadable start", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cues(c.file), c.expected) << c.file;
    Atom header = parse("WEBVTT\n\nintro\n00:00:01.000 --> 00:00:02.000\nHi");
    EXPECT_EQ(text(get(item(header, 0), "id")), "intro");
    // Without an identifier line the id is a number counted from 0, not a string.
    EXPECT_EQ(numberOf(get(item(parse("00:00:01.000 --> 00:00:02.000\nNo id"), 0), "id")), 0) << "the block's position";
}

TEST_F(CaptionParser, DefaultsStylesAndCommentsShapeTheCuesOfTheirOwnFileOnly)
{
    Atom list = parse("WEBVTT\n\nDEFAULTS --> align:start size:50%\n\nSTYLE -->\n::cue { color: red }\n\n"
                      "COMMENT --> a note\n\n00:00:01.000 --> 00:00:02.000 align:end\nStyled");
    ASSERT_EQ(length(list), 1u);
    Atom cue = item(list, 0);
    // The cue's own align replaces the default one, while size, which the cue does not set, is
    // taken from DEFAULTS.
    EXPECT_EQ(text(get(cue, "settings")), "align:end size:50%");
    EXPECT_EQ(text(get(cue, "styleData")), "::cue { color: red }");

    Atom next = parse("00:00:01.000 --> 00:00:02.000\nPlain");
    EXPECT_EQ(text(get(item(next, 0), "settings")), "") << "defaults do not outlive their file";
    EXPECT_EQ(text(get(item(next, 0), "styleData")), "") << "styles do not outlive their file";

    // The global pattern searches on from its last match, so a second DEFAULTS block in a row is
    // taken as a cue block, which has no times.
    Atom twice = parse("DEFAULTS --> line:0\n\nDEFAULTS --> size:10%\n\n00:00:01.000 --> 00:00:02.000\nA");
    ASSERT_EQ(length(twice), 1u);
    EXPECT_EQ(text(get(item(twice, 0), "settings")), "line:0");
}

TEST_F(CaptionParser, LrcLinesLastUntilTheNextLineStarts)
{
    // Here too 15.30 is 15000 + 30 = 15030. The empty last line gives no cue of its own but ends
    // the one before it at 20000.
    EXPECT_EQ(cues("[00:12.00]One\n[00:15.30]Two\n[00:20.00]\n"),
        (Cues { { 12000, 15030, "One" }, { 15030, 20000, "Two" } }));
    // Only the first stamp of a line is read, and the second stays in the text. The last line has
    // no successor, so it ends where it starts, at 16000.
    EXPECT_EQ(cues("[ar:Someone]\n[00:12.00][00:15.00]Chorus\n[00:16.00]End"),
        (Cues { { 12000, 16000, "[00:15.00]Chorus" }, { 16000, 16000, "End" } }));
}

TEST_F(CaptionParser, TtmlGivesNoCuesAndEveryFileIsSearchedForTheMarkFromItsStart)
{
    EXPECT_TRUE(cues("<?xml version='1.0'?><tt xmlns='http://www.w3.org/ns/ttml'><body/></tt>").empty());
    EXPECT_TRUE(cues("<?xml version='1.0' encoding='UTF-8'?>                <tt xml:lang='en'/>").empty());
    // The mark stands at the very start here but far into the file before it. A search continuing
    // from the earlier match would miss it and return the cue X.
    EXPECT_TRUE(cues("<tt xml>\n\n00:00:01.000 --> 00:00:02.000\nX").empty());
    EXPECT_EQ(cues("00:00:01.000 --> 00:00:02.000\nAfter"), (Cues { { 1000, 2000, "After" } }));
}

} // namespace
} // namespace tapestry
