// Scenes and slide draws: the draw's count, its pinned, always-included and linked references,
// draws over the same bank slides, the way on in review mode, the resume texts of draws and scenes
// with the order read back, and a slide's own resume text.

#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdScene.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"
#include "tests/courseplayer/kit/RandomSource.h"

#include <set>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// The scenes here are built from small pieces of course markup whose draws refer to slides b0, b1
// and so on in the handler's bank. The helpers then read the scene's internal arrays back as ids
// or as slide objects. The using declarations make array, num and setStatic public, so that a free
// helper given the fixture, such as drawRandomFrom, can reach them.
class SceneDrawTest : public WithVisualWindows<SlideTest> {
public:
    using SlideTest::array;
    using SlideTest::num;
    using SlideTest::setStatic;

protected:
    // Ten bank slides are the default; a test that needs another number calls bank() again before
    // it builds its scene.
    SceneDrawTest() { bank(10); }
    // The random numbers sit in static state that outlives the fixture, so they are handed back
    // here even when a test stops early on an ASSERT.
    ~SceneDrawTest() override { drawRandomFrom(*this, {}); }

    // A slide bank of slides b0 .. b(n-1).
    void bank(int n)
    {
        // The handler's whole course data is replaced. Draws look their slides up there at the
        // moment they make them, so a later call also affects scenes that already exist; the
        // resume test with a bank of three relies on that.
        std::string xml = "<content><slidebank><slides>";
        for (int i = 0; i < n; ++i)
            xml += "<slide id='b" + std::to_string(i) + "'/>";
        set(handler, "m_dataContent", data(N::qdContent, xml + "</slides></slidebank></content>"));
    }
    // An item is the attribute text of one slideref, not just an id, so a test can add linkprev,
    // linknext, shuffleinclude or skipreview to a single reference.
    static std::string refs(const std::vector<std::string>& items)
    {
        std::string out = "<sliderefs>";
        for (const std::string& item : items)
            out += "<slideref " + item + "/>";
        return out + "</sliderefs>";
    }
    // Plain references to b0 up to b(n-1), with no links or flags, so that a reference's position
    // equals the number in its id. The order texts below are read with that in mind.
    static std::vector<std::string> singles(int n)
    {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back("id='b" + std::to_string(i) + "'");
        return out;
    }
    // A scene of the given inner markup (slides and draws).
    Atom scene(const std::string& inner, const char* id = "sc")
    {
        // This method hides the fixture's own member named scene, so within this class the name
        // means a scene built from markup. The slides and draws are already there when the
        // constructor returns.
        return makeCourse(
            N::qxScene, { handler, data(N::qdScene, std::string("<scene id='") + id + "'>" + inner + "</scene>") });
    }
    Atom drawOf(Atom sc, uint32_t i = 0) { return mvmplus::atomObject(get(sc, "m_arrSlideDraws"))->getUintProperty(i); }
    // Gives the ids of the slides a draw holds, in playing order. On the way it checks that the
    // DrawIndex of a slide matches its place, so the tests that read a draw through this helper
    // also cover the numbering.
    Strings drawn(Atom draw)
    {
        Strings out;
        Atom slides = get(draw, "m_arrSlides");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(slides, "length")); ++i) {
            Atom s = mvmplus::atomObject(slides)->getUintProperty(i);
            EXPECT_EQ(mvmplus::atomToInt32(get(s, "DrawIndex")), static_cast<int>(i));
            out.push_back(text(get(s, "Id")));
        }
        return out;
    }
    // Returns the slide objects themselves. Comparing two such lists shows whether a draw kept its
    // very slides, where equal ids could also come from slides made anew.
    std::vector<Atom> slidesOf(Atom draw)
    {
        std::vector<Atom> out;
        Atom slides = get(draw, "m_arrSlides");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(slides, "length")); ++i)
            out.push_back(mvmplus::atomObject(slides)->getUintProperty(i));
        return out;
    }
};

TEST_F(SceneDrawTest, AShuffledDrawHoldsItsCountOrAllReferencesWhenTheCountIsOutOfRange)
{
    // With ten references, 4 lies in range and gives four slides, while 0 and 12 fall outside it
    // and give all ten.
    struct Case {
        int count;
        size_t held;
    } cases[] = { { 4, 4 }, { 0, 10 }, { 12, 10 } };
    for (const Case& c : cases) {
        bank(10);
        Atom sc = scene("<slidedraws><slidedraw id='d' shuffle='true' shufflecount='" + std::to_string(c.count) + "'>"
                + refs(singles(10)) + "</slidedraw></slidedraws>",
            ("sc" + std::to_string(c.count)).c_str());
        Strings held = drawn(drawOf(sc));
        EXPECT_EQ(held.size(), c.held) << "shufflecount " << c.count;
        // A set drops repeats, so equal sizes prove that no bank slide was drawn twice.
        EXPECT_EQ(std::set<std::string>(held.begin(), held.end()).size(), held.size()) << "no slide twice";
        call(sc, "Destroy");
    }
}

// Whatever the random numbers, A stays first and F last, C is always drawn and D comes with E.
TEST_F(SceneDrawTest, PinnedAlwaysIncludedAndLinkedReferencesKeepTheirPlaces)
{
    // The lowest picks, picks near the top of the range, and a mixed list. They push the shuffle
    // to both ends, so the pinned places can't come out right by luck.
    const std::vector<std::vector<double>> sources = { { 0, 0, 0, 0 }, { 0.99, 0.99, 0.99, 0.99 }, { 0.5, 0.2, 0.7 } };
    int i = 0;
    for (const auto& numbers : sources) {
        drawRandomFrom(*this, numbers);
        // The letters A to F stand for b0 to b5. A, C and F take three of the four places. If B
        // fills the last one, the draw holds 4 slides; if D is picked, E comes along and it holds
        // 5.
        Atom sc = scene("<slidedraws><slidedraw id='d' shuffle='true' shufflecount='4'>"
                + refs({ "id='b0' linkprev='true'", "id='b1'", "id='b2' shuffleinclude='true'",
                    "id='b3' linknext='true'", "id='b4'", "id='b5' linknext='true'" })
                + "</slidedraw></slidedraws>",
            ("sc" + std::to_string(i++)).c_str());
        Strings held = drawn(drawOf(sc));
        // An ASSERT, because front() and back() below must not be called on an empty list.
        ASSERT_GE(held.size(), 4u);
        EXPECT_EQ(held.front(), "b0");
        EXPECT_EQ(held.back(), "b5");
        EXPECT_NE(std::find(held.begin(), held.end(), "b2"), held.end());
        auto d = std::find(held.begin(), held.end(), "b3");
        auto e = std::find(held.begin(), held.end(), "b4");
        // Both found or both missing: the two sides are equal just when the linked pair was taken
        // or left as a whole.
        EXPECT_EQ(d == held.end(), e == held.end()) << "D and E travel together";
        if (d != held.end()) {
            EXPECT_EQ(e, d + 1);
            EXPECT_EQ(held.size(), 5u) << "the group overshoots and no single drawn reference can go";
        } else {
            EXPECT_EQ(held.size(), 4u);
        }
        call(sc, "Destroy");
    }
}

TEST_F(SceneDrawTest, TwoDrawsOverTheSameBankSlidesPreferSlidesNoDrawHolds)
{
    // Six slides for two draws of three: the draws can avoid each other just by using up the whole
    // bank, so a single shared slide would bring the union below six.
    bank(6);
    Atom sc = scene("<slidedraws><slidedraw id='d1' shuffle='true' shufflecount='3'>" + refs(singles(6))
        + "</slidedraw><slidedraw id='d2' shuffle='true' shufflecount='3'>" + refs(singles(6))
        + "</slidedraw></slidedraws>");
    Strings first = drawn(drawOf(sc, 0)), second = drawn(drawOf(sc, 1));
    std::set<std::string> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    EXPECT_EQ(all.size(), 6u) << "the two draws are disjoint";

    // The second draw still holds three of the six slides, so the three that the first one
    // releases are the free ones. If the new draw ran before that release, it would find no free
    // slide.
    call(drawOf(sc, 0), "ResetDraw");
    Strings again = drawn(drawOf(sc, 0));
    for (const std::string& id : again)
        EXPECT_EQ(std::find(second.begin(), second.end(), id), second.end())
            << "a reset frees its own slides first and still avoids the other draw's";
}

TEST_F(SceneDrawTest, InReviewModeSkipReviewSlidesArePassedAndTheExitActionsRunAfterTheLast)
{
    Atom sc = scene("<slidedraws><slidedraw id='d'><exitaction><gotoplay><objref type='string' value='b0'/></gotoplay>"
                    "</exitaction>"
        + refs({ "id='b0'", "id='b1' skipreview='true'", "id='b2' skipreview='true'", "id='b3'" })
        + "</slidedraw></slidedraws>");
    Atom draw = drawOf(sc);
    // The collector is attached before the first move and keeps counting through the test, which
    // is why the later expectations go from 0 to 1 to 2.
    Atom exits = keep(draw, "qx_executeactions");
    std::vector<Atom> s = slidesOf(draw);
    ASSERT_EQ(s.size(), 4u);
    // Drops what was traced while the scene was built, so that the jumps read below come from the
    // moves alone.
    traces();
    call(draw, "GotoNextDrawSlide", { s[0] });
    EXPECT_EQ(jumpsAskedFor(), (Strings { text(get(s[1], "AbsoluteId")) }))
        << "outside review mode every slide is shown";
    set(draw, "ReviewMode", mvmplus::trueAtom);
    // From b0 the way on passes b1 and b2, both marked skipreview, and lands on b3. The same call
    // went to b1 before ReviewMode was set.
    call(draw, "GotoNextDrawSlide", { s[0] });
    EXPECT_EQ(jumpsAskedFor(), (Strings { text(get(s[3], "AbsoluteId")) }));
    EXPECT_TRUE(kept(exits).empty());
    call(draw, "GotoNextDrawSlide", { s[3] });
    EXPECT_EQ(kept(exits).size(), 1u) << "after the last slide the exit actions run";

    set(s[3], "SkipReview", mvmplus::trueAtom);
    // With b3 marked as well, nothing after b0 may be shown in review mode, so the search runs off
    // the end and counts as leaving the draw.
    call(draw, "GotoNextDrawSlide", { s[0] });
    EXPECT_EQ(kept(exits).size(), 2u) << "only skip-review slides left";
}

TEST_F(SceneDrawTest, ADrawsOrderChunkBringsBackTheSameSlidesInTheSameOrder)
{
    // Seventy slides take the positions past 63, where one digit no longer suffices. The low digit
    // of a pair comes first and the second counts 64s, so "11" is 1 + 64 = 65.
    bank(70);
    Atom sc = scene("<slidedraws><slidedraw id='d'>" + refs(singles(70)) + "</slidedraw></slidedraws>");
    Atom draw = drawOf(sc);
    EXPECT_EQ(drawn(draw).size(), 70u);
    // Positions 0, 65 and 3: digit pairs (0, 0), (1, 1), (3, 0).
    call(draw, "SetResumeData", { stringAtom("6001130000") });
    // The leading 6 is the length of the order "001130"; the three zeros after it are the empty
    // resume texts of the three slides.
    EXPECT_EQ(drawn(draw), (Strings { "b0", "b65", "b3" }));
    EXPECT_EQ(text(get(draw, "m_strResumeOrder")), "6001130");
    call(draw, "InitResumeData");
    EXPECT_EQ(text(call(draw, "GetResumeData")), "6001130000") << "written back as it was read";
    // b1 was among the seventy slides first drawn, so a count of 0 shows that restoring the order
    // released it. b65 is counted once, not once for the old draw and again for the restored one.
    EXPECT_EQ(mvmplus::atomToInt32(call(handler, "GetSlideRefCount", { stringAtom("b1") })), 0)
        << "the slides let go count as free";
    EXPECT_EQ(mvmplus::atomToInt32(call(handler, "GetSlideRefCount", { stringAtom("b65") })), 1);
}

// Restored text is outside input: positions past the reference list are traced and skipped, and
// an order naming none of them keeps the draw as it is.
TEST_F(SceneDrawTest, AResumeOrderNamingNoReferenceKeepsTheCurrentDraw)
{
    Atom sc = scene("<slidedraws><slidedraw id='d'>" + refs(singles(4)) + "</slidedraw></slidedraws>");
    Atom draw = drawOf(sc);
    std::vector<Atom> before = slidesOf(draw);
    traces();
    // These orders hold one, two or three pairs beyond the four references, and "1z" holds just
    // half a pair. None of them may empty the draw.
    for (const char* text : { "2zz", "4zzz1", "1z",
             "6zz"
             "zz"
             "zz" }) {
        call(draw, "SetResumeData", { stringAtom(text) });
        EXPECT_EQ(slidesOf(draw), before) << text;
    }
    EXPECT_FALSE(traces().empty());
    bank(3); // b3 is no longer in the bank: an order naming only it yields no slide
    // The order "30" names position 3, which is a valid reference, but its slide b3 can't be made
    // from the smaller bank. The old slides must therefore not be given up before a new one
    // exists.
    call(draw, "SetResumeData", { stringAtom("230") });
    EXPECT_EQ(slidesOf(draw), before) << "an order whose slides cannot be made";
    // The pair "zz" is skipped and "20" gives position 2, so one bad position doesn't spoil the
    // rest of the order.
    call(draw, "SetResumeData", { stringAtom("4zz20") });
    EXPECT_EQ(drawn(draw), (Strings { "b2" })) << "the valid position is kept";
}

TEST_F(SceneDrawTest, VariablesJoinTheResumeDataOnlyOnceOneHasChanged)
{
    Atom sc = scene("<slides><slide id='p'/></slides>"
                    "<slidedraws><slidedraw id='d'>"
        + refs(singles(1)) + "</slidedraw></slidedraws>");
    Atom draw = drawOf(sc);
    Atom variables = makeCourse(N::qxVariableManager, { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    // The variable starts as "x"; giving it "y" further down is what makes it count as changed.
    call(variables, "AddVariable", { stringAtom("v"), stringAtom("string"), stringAtom("x") });
    set(sc, "m_oVariableManager", variables);
    set(draw, "m_oVariableManager", variables);
    // The text is built anew on each call, so a change made to the variable since the last call
    // shows up in it.
    auto variablesChunk = [&](Atom owner, const std::string& without) {
        call(owner, "BuildResumeData");
        std::string built = text(call(owner, "GetResumeData"));
        return without.empty() ? built : built.substr(0, built.size() - without.size());
    };
    // Nothing changed: one "0" stands for the variables.
    EXPECT_EQ(variablesChunk(sc, "").substr(0, 1), "0");
    // A draw writes its variables last and a scene writes them first, hence the look at the last
    // character here and at the first one for the scene. Slide p keeps no resume text, so it puts
    // nothing before the scene's variables.
    std::string drawn = variablesChunk(draw, "");
    EXPECT_EQ(drawn.back(), '0');
    set(call(variables, "GetVariable", { stringAtom("v") }), "Value", stringAtom("y"));
    EXPECT_NE(variablesChunk(sc, "").substr(0, 1), "0");
    EXPECT_NE(variablesChunk(draw, "").back(), '0');
}

TEST_F(SceneDrawTest, ASceneKeepsOneChunkPerStatefulSlideAndPerDraw)
{
    Atom sc = scene("<slides><slide id='p'/><slide id='q' resume='true'/><slide id='r'/></slides>"
                    "<slidedraws><slidedraw id='d'>"
        + refs(singles(2)) + "</slidedraw></slidedraws>");
    EXPECT_EQ(text(get(sc, "ObjectType")), "qxobject/scene");
    Atom map = get(sc, "m_arrResumeMap");
    // The map gives the number of a slide's chunk, or -1 for a slide that keeps none. Just q has
    // resume='true', so it gets chunk 0.
    EXPECT_EQ(texts(map), (Strings { "-1", "0", "-1" }));
    Atom draw = drawOf(sc);
    EXPECT_EQ(text(get(draw, "ObjectType")), "qxobject/slidedraw");
    // The 7 in the expected text is the length of the draw's own text "4001000": one length digit,
    // four order digits and two empty chunks.
    call(sc, "BuildResumeData");
    // One empty slide chunk, then the draw's chunk: its order "0010" and two empty slide chunks.
    EXPECT_EQ(text(call(sc, "GetResumeData")), "0" + std::string("7") + "40010" + "00");
    EXPECT_EQ(call(sc, "GetSlideByIndex", { num(1) }), mvmplus::atomObject(get(sc, "m_arrSlides"))->getUintProperty(1));
    EXPECT_EQ(call(sc, "GetDrawSlideByIndex", { num(0), num(1) }), slidesOf(draw)[1]);
    // The scene has a single draw, so draw index 3 is out of range and gives null.
    EXPECT_EQ(call(sc, "GetDrawSlideByIndex", { num(3), num(0) }), mvmplus::nullObjectAtom);

    // Read in the order of writing: "ab" goes to q, then seven characters go to the draw. Its
    // order "1000" is position 1 followed by position 0, so the two slides change places.
    call(sc, "SetResumeData",
        { stringAtom("2ab"
                     "7"
                     "41000"
                     "00") });
    EXPECT_EQ(text(get(mvmplus::atomObject(get(sc, "m_arrSlides"))->getUintProperty(1), "m_strResumeData")), "ab");
    EXPECT_EQ(drawn(draw), (Strings { "b1", "b0" }));
    EXPECT_TRUE(mvmplus::atomToBoolean(call(sc, "SlideBankSlideIncluded", { stringAtom("b1") })));
    // Clears earlier traces, so the comparison below sees just the line caused by GetRect, a call
    // that a scene answers with an error.
    traces();
    call(sc, "GetRect");
    EXPECT_EQ(traces(), (Strings { "ERROR: INVALID METHOD CALL - qxScene::GetRect" }));
}

// A slide knows the scene or the draw it belongs to: the owner it tells of its resume data when it
// is left.
TEST_F(SceneDrawTest, ASlideKnowsTheSceneOrDrawItBelongsTo)
{
    Atom sc = scene("<slides><slide id='p' resume='true'/></slides><slidedraws><slidedraw id='d'>" + refs(singles(1))
        + "</slidedraw></slidedraws>");
    Atom plain = call(sc, "GetSlideByIndex", { num(0) });
    Atom drawnSlide = slidesOf(drawOf(sc))[0];
    // The two kinds of slide are told apart by SlideDraw: it is null for a slide listed in the
    // scene itself and names the draw for a drawn one.
    EXPECT_EQ(get(plain, "Scene"), sc);
    EXPECT_EQ(get(plain, "SlideDraw"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(drawnSlide, "SlideDraw"), drawOf(sc));
}

// A window restores its history through the scenes the controller holds.
TEST_F(SceneDrawTest, AWindowHistoryNamesDrawnSlidesAndFindsThemAgain)
{
    Atom sc = scene("<slides><slide id='p'/></slides><slidedraws><slidedraw id='d'>" + refs(singles(3))
        + "</slidedraw></slidedraws>");
    Atom w = slideWindow(1024, 768);
    std::vector<Atom> s = slidesOf(drawOf(sc));
    // The leading 1 marks a drawn slide. Three chunks of length 1 follow, innermost first: slide
    // 2, draw 0, scene 0.
    std::string reference = text(call(w, "GetSlideResumeReference", { s[2] }));
    EXPECT_EQ(reference, "1" + std::string("12") + "10" + "10") << "drawn slide 2 of draw 0 of scene 0";
    // The added "01010" is a plain slide: the mark 0, then slide 0 and scene 0. It has no draw
    // chunk, so the mark must be read first to know how many chunks belong to an entry.
    call(w, "RestoreSlideHistory", { stringAtom((reference + "01010").c_str()) });
    Atom list = get(w, "m_arrHistory");
    ASSERT_EQ(mvmplus::atomToInt32(get(list, "length")), 2);
    EXPECT_EQ(mvmplus::atomObject(list)->getUintProperty(0), s[2]);
    EXPECT_EQ(mvmplus::atomObject(list)->getUintProperty(1), call(sc, "GetSlideByIndex", { num(0) }));
}

// The slides here get plain objects as questions and timeline, with fixed resume texts, so the
// chunks the slide writes can be spelled out exactly.
class SlideResumeTest : public WithVisualWindows<SlideTest> {
protected:
    // A question whose resume text is `text`.
    Atom question(const std::string& text, std::vector<std::string>* given = nullptr)
    {
        // The functions set on the object keep their own copy of the text, since the argument is
        // often a temporary. The list behind given is merely pointed to, so it must outlive the
        // question.
        Atom q = plainObject();
        set(q, "GetResumeData", function([this, text](int32_t, Atom*) { return stringAtom(text.c_str()); }));
        set(q, "SetResumeData", function([this, given](int32_t argc, Atom* argv) {
            // The arguments start at argv[1], as argv[0] is the receiver. The parameter named text
            // hides the fixture's text(), so this-> is needed to reach the conversion.
            if (given && argc >= 1)
                given->push_back(this->text(argv[1]));
            return mvmplus::undefinedAtom;
        }));
        return q;
    }
};

TEST_F(SlideResumeTest, AViewedSlideWritesSevenChunksAndOneWithoutResumeKeepsItsQuestions)
{
    Atom s = slide("<slide id='s' resume='true'/>");
    Atom timeline = plainObject();
    set(timeline, "GetResumeData", function([this](int32_t, Atom*) { return stringAtom("abc"); }));
    set(s, "m_oTimeline", timeline);
    // The slide isn't marked as viewed yet, so building leaves its empty text alone although the
    // timeline has something to save.
    call(s, "BuildResumeData");
    EXPECT_EQ(text(call(s, "GetResumeData")), "") << "a slide never shown keeps its text";
    set(s, "m_bViewed", mvmplus::trueAtom);
    // Now seven chunks are written: the questions' one comes first and is empty, the timeline's
    // "abc" is second, and five empty ones follow.
    call(s, "BuildResumeData");
    EXPECT_EQ(text(call(s, "GetResumeData")),
        "0"
        "3abc"
        "00000");

    Atom quiz = slide("<slide id='q'/>");
    set(quiz, "m_arrInteractions", array({ question("a"), question("") }));
    set(quiz, "m_bViewed", mvmplus::trueAtom);
    // Without resume='true' the slide writes its questions chunk alone: "1a" and "0" make three
    // characters, which gives "31a0".
    call(quiz, "BuildResumeData");
    EXPECT_EQ(text(call(quiz, "GetResumeData")), "31a0");
}

TEST_F(SlideResumeTest, TheQuestionsPartIsReadOnHandOverAndUpdatedAlone)
{
    std::vector<std::string> first, second;
    Atom s = slide("<slide id='q'/>");
    set(s, "m_arrInteractions", array({ question("x", &first), question("yy", &second) }));
    // The first chunk is "1a": a piece for the first question and none for the second. The chunk
    // "3zzz" stands for the rest of the slide's state and must survive the update below.
    call(s, "SetResumeData",
        { stringAtom("21a"
                     "3zzz") });
    EXPECT_EQ(first, (Strings { "a" }));
    EXPECT_EQ(second, (Strings { "" })) << "a short questions part gives the rest the empty text";
    // The questions now answer "x" and "yy", so the new first chunk is "1x2yy" with the length 5
    // in front.
    call(s, "UpdateInteractionResume");
    EXPECT_EQ(text(call(s, "GetResumeData")),
        "51x2yy"
        "3zzz")
        << "only the first chunk is replaced";
    // A second hand-over would add to the list, so a size still at 1 shows that the question
    // wasn't called at all.
    call(s, "SetResumeData", { stringAtom("") });
    EXPECT_EQ(first.size(), 1u) << "the empty text leaves the questions as they are";
}

} // namespace
} // namespace tapestry::test
