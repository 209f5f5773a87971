// The slide frame: a window of its own addressed by its absolute id, its slide scaled with it or
// clipped at its natural size, played on its entrance, and named again by its resume text.

#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/model/Ids/qdObjSlideFrame.h"
#include "generated/courseplayer/objects/Ids/qxSlideFrame.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds slide frames on a holding slide and checks the window behind one: how it opens, scales or
// clips its slide, writes and reads its resume text, and gives up its slide at the exit. `frame`
// hangs a new frame on the shared base slide, `frameOn` on a slide the test passes in. The test's
// course holds none of the slides asked for, so `played` takes the root's failed lookups in the
// traces as the sign that a slide was requested. The exit test needs a slide that is really shown,
// and sets the window's CurrentSlide by hand.
class SlideFrameTest : public SlideTest {
protected:
    SlideFrameTest() { base = slideBase("<slide id='s1' width='400' height='300'/>"); }
    Atom frame(const std::string& attributes = "") { return frameOn(base, attributes); }
    Atom frameOn(Atom holder, const std::string& attributes = "")
    {
        // The counter goes up before its value is used, so a test's first frame is 'f1' and its
        // second 'f2'. The caller's attributes join the same tag and must not repeat one already
        // written there.
        Atom record = data(N::qdObjSlideFrame,
            "<slideframe id='f" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' width='400' height='200' startingslide='s2' " + attributes
                + "/>");
        // From here on `made` is this local, which hides the counter used for the id above.
        Atom made = mvmplus::nullObjectAtom;
        // An exception in the constructor is caught, so the test fails with its message and the
        // caller gets the null object.
        mvmplus::Exception* thrown = thrownBy([&] {
            made = makeCourse(N::qxSlideFrame, { handler, holder, record, holder });
        });
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
        return made;
    }
    // The slides the course root was asked to play, none of which the test's course holds: the
    // reference of each and the scope it was looked up from, as the root's lookup traces them.
    Strings played()
    {
        Strings out;
        const std::string prefix = "ERROR: The object '";
        for (const std::string& line : traces()) {
            size_t quote = line.find("' does not exist in this scope: ");
            // With "ERROR: The object 's2' does not exist in this scope: X" the prefix is 19
            // characters and the quote is found at 21, so the two characters between give "s2 from
            // X". Lines of another shape are skipped.
            if (line.rfind(prefix, 0) == 0 && quote != std::string::npos)
                out.push_back(line.substr(prefix.size(), quote - prefix.size()) + " from "
                    + line.substr(quote + std::string("' does not exist in this scope: ").size()));
        }
        return out;
    }
    std::vector<double> rect(Atom r)
    {
        return { number(r, "x"), number(r, "y"), number(r, "width"), number(r, "height") };
    }
    void fire(Atom target, const char* type)
    {
        call(target, "dispatchEvent", { makeCourse(N::qxActionEvent, { stringAtom(type), target }) });
    }
    std::string chunk(const std::string& data)
    {
        return text(call(courseClass(N::qxChunk)->toAtom(), "CreateChunk", { stringAtom(data.c_str()) }));
    }

    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(SlideFrameTest, TheFrameIsAnOpenWindowOfItsOwnAndPlaysItsStartingSlideOnItsEntrance)
{
    Atom f = frame();
    EXPECT_EQ(text(get(f, "ObjectType")), "qxsprite/stageobject/slideframe");
    Atom window = call(f, "GetWndInfo");
    ASSERT_TRUE(isA(window, N::qxWindow));
    EXPECT_EQ(text(get(window, "Id")), text(get(f, "AbsoluteId")));
    EXPECT_EQ(get(window, "Open"), mvmplus::trueAtom);
    EXPECT_EQ(get(window, "IsStageObject"), mvmplus::trueAtom);
    EXPECT_EQ(call(f, "GetDisplayObject"), f);
    Atom container = call(f, "GetSlideContainer");
    EXPECT_EQ(get(container, "parent"), f);
    EXPECT_EQ(rect(call(f, "GetSlideRect")), (std::vector<double> { 0, 0, 400, 200 }));
    EXPECT_EQ(get(f, "ScaleToFit"), mvmplus::falseAtom);
    EXPECT_EQ(number(f, "SlideScale"), 1);
    EXPECT_EQ(number(f, "ShadeAlpha"), 0);

    // Reading the traces uses them up; this call drops what building the frame left, so the next
    // one sees the entrance alone.
    played();
    fire(f, "ontransitionin");
    EXPECT_EQ(played(), Strings { "s2 from " + text(get(f, "AbsoluteId")) });
    fire(f, "ontransitionoutcomplete");
    EXPECT_EQ(played(), Strings {}) << "nothing shown: nothing to take down";
}

TEST_F(SlideFrameTest, WithoutScaledContentsTheSlideKeepsItsSizeAndIsClipped)
{
    Atom f = frame();
    Atom container = call(f, "GetSlideContainer");
    set(f, "scaleX", num(0.5));
    set(f, "scaleY", num(0.5));
    // The container undoes the frame's scale: 1 / 0.5 = 2, so the slide stays at its natural size.
    // The clip shrinks instead, from 400 x 200 to 200 x 100.
    EXPECT_EQ(number(container, "scaleX"), 2);
    EXPECT_EQ(number(container, "scaleY"), 2);
    EXPECT_EQ(rect(get(container, "scrollRect")), (std::vector<double> { 0, 0, 200, 100 }));

    // Scaled contents: the container keeps what it had while the frame scales on.
    set(f, "ScaleContents", mvmplus::trueAtom);
    set(f, "scaleX", num(0.25));
    EXPECT_EQ(number(container, "scaleX"), 2);
    // Back to clipping: the frame's current scale counter-scales the container again.
    set(f, "ScaleContents", mvmplus::falseAtom);
    EXPECT_EQ(number(container, "scaleX"), 4);
    // The width follows the new scale, 400 * 0.25 = 100; the height still has the earlier one, 200
    // * 0.5 = 100.
    EXPECT_EQ(rect(get(container, "scrollRect")), (std::vector<double> { 0, 0, 100, 100 }));

    Atom scaled = frame("scalecontents='true'");
    Atom inner = call(scaled, "GetSlideContainer");
    set(scaled, "scaleX", num(0.5));
    EXPECT_EQ(number(inner, "scaleX"), 1);
}

TEST_F(SlideFrameTest, ResumeTextsNameTheSlideAndAlwaysRestoreTheStageObjectPart)
{
    Atom f = frame("resume='true'");
    std::string own = text(call(f, "GetResumeData"));
    // A text shorter than an empty chunk would make the substr for `stagePart` throw, so the test
    // stops here first.
    ASSERT_GE(own.size(), chunk("").size());
    EXPECT_EQ(own.substr(0, chunk("").size()), chunk("")) << "no slide shown: an empty reference";
    std::string stagePart = own.substr(chunk("").size());

    Atom other = frame("resume='true'");
    played();
    // A resume text is the chunk of the slide's reference followed by the stage object's part.
    // Both bad references are put before the same valid part, to show that the part is still read
    // after them.
    for (const std::string& first : { chunk(""), chunk("zz") }) {
        call(other, "SetResumeData", { stringAtom((first + stagePart).c_str()) });
        EXPECT_EQ(played(), Strings {}) << "an empty or unknown reference plays nothing";
        EXPECT_EQ(text(call(other, "GetResumeData")), own) << "the stage object's part restored";
    }
    EXPECT_EQ(text(call(frame(), "GetResumeData")), "") << "a frame that takes no part in resume";
}

TEST_F(SlideFrameTest, TheExitTakesTheSlideDownAndHandsTheTimelineBackToTheHoldingSlide)
{
    // The holding slide's window runs its timelines; the frame's slide has them while it is shown.
    Atom holder = slide("<slide id='s1' width='400' height='300'/>");
    // The frame looks for the timelines in its holder's window, so this test gives the holder a
    // window of its own before the frame is built on it.
    Atom holderWindow = makeCourse(
        N::qxWindow, { handler, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::integerAtom(0) });
    set(holder, "m_oSlideWindow", holderWindow);
    Atom manager = get(holderWindow, "TimelineManager");
    Atom f = frameOn(holder);
    Atom window = call(f, "GetWndInfo");

    struct Case {
        bool activeIsShown;
        const char* why;
    };
    // Both passes use the same frame and window with fresh slides, so the second also shows that a
    // frame can exit again after an earlier exit.
    for (const Case& c :
        { Case { true, "the frame's slide had the timelines" }, Case { false, "another slide had them" } }) {
        Atom shown = slide("<slide id='s2' width='200' height='100'/>");
        Atom other = slide("<slide id='s3' width='200' height='100'/>");
        set(shown, "m_bDisplayReady", mvmplus::trueAtom);
        set(window, "CurrentSlide", shown);
        call(manager, "SetActiveTimelineSlide", { c.activeIsShown ? shown : other });
        fire(f, "ontransitionoutcomplete");
        EXPECT_EQ(get(window, "CurrentSlide"), mvmplus::nullObjectAtom) << c.why;
        EXPECT_EQ(get(shown, "m_bDisplayReady"), mvmplus::falseAtom) << c.why << ": the slide's display is removed";
        // The timelines go back to the holder only if the frame's slide had them; when s3 is
        // active, the exit leaves s3 in place.
        EXPECT_EQ(call(manager, "GetActiveTimelineSlide"), c.activeIsShown ? holder : other) << c.why;
    }

    // Destroying the frame takes its slide down too and lets go of the window and the container.
    Atom last = slide("<slide id='s4' width='200' height='100'/>");
    set(last, "m_bDisplayReady", mvmplus::trueAtom);
    set(window, "CurrentSlide", last);
    // Fetched before Destroy, so that its lost parent can still be checked afterwards.
    Atom container = call(f, "GetSlideContainer");
    call(f, "Destroy");
    EXPECT_EQ(get(last, "m_bDisplayReady"), mvmplus::falseAtom);
    EXPECT_EQ(call(f, "GetWndInfo"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(container, "parent"), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry::test
