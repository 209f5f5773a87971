// The slide base: its objects made from the course data (kinds, nesting, indexes, the media list,
// shuffle groups), the ready protocol with its wait count, the duplicate-id error, the object
// layers in depth order, the resume pieces and the teardown.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxChunk.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxVideo.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

class SlideBaseTest : public SlideTest {
protected:
    Atom object(Atom base, uint32_t index) { return call(base, "GetObjectByIndex", { num(index) }); }
    uint32_t objectCount(Atom base) { return mvmplus::atomToUint32(call(base, "GetObjectCount")); }
    Strings kindsOf(Atom base)
    {
        Strings out;
        for (uint32_t i = 0; i < objectCount(base); ++i)
            out.push_back(text(get(get(object(base, i), "m_dataStageObject"), "nodeName")));
        return out;
    }
};

TEST_F(SlideBaseTest, WithNothingAwaitedTheReadyEventComesDuringCreation)
{
    Atom base = slideBase("<slide id='s1' width='720' height='540'><objects><droplist id='t'/><sequencectrl id='i'/>"
                          "</objects></slide>");
    Atom ready = record(base, "qx_object_ready");
    call(base, "CreateSlideObjects");
    EXPECT_EQ(count(ready), 1u);
    EXPECT_TRUE(flag(base, "ObjectReady"));
    EXPECT_TRUE(flag(base, "DisplayReady"));
    EXPECT_EQ(number(base, "m_nWaitCount"), 0);
    // The display children, bottom first: the two object layers and the spotlight layer.
    EXPECT_EQ(number(base, "numChildren"), 3);
    EXPECT_EQ(text(get(base, "ObjectType")), "qxsprite/slidebase");
}

TEST_F(SlideBaseTest, ABackgroundAndTwoObjectsNotReadyAreAwaitedToTheLastReport)
{
    setStatic("CreateReady", mvmplus::falseAtom, N::qxPlaceholderObject);
    Atom base = slideBase("<slide id='s1' width='720' height='540'><background type='swf'>"
                          "<imagedata url='bg.png'/></background><objects>"
                          "<droplist id='a'/><sequencectrl id='b'/></objects></slide>");
    Atom ready = record(base, "qx_object_ready");
    useLoadManager();
    call(base, "CreateSlideObjects");
    EXPECT_EQ(number(base, "m_nWaitCount"), 3);
    EXPECT_FALSE(flag(base, "ObjectReady"));
    EXPECT_EQ(call(base, "getChildAt", { num(0) }), get(base, "Background")) << "the background is the bottom child";
    loaded(get(base, "Background"));
    call(object(base, 1), "ReportReady");
    EXPECT_EQ(count(ready), 0u);
    EXPECT_EQ(number(base, "m_nWaitCount"), 1);
    call(object(base, 0), "ReportReady");
    EXPECT_EQ(count(ready), 1u);
    EXPECT_TRUE(flag(base, "ObjectReady"));
}

TEST_F(SlideBaseTest, ASecondObjectOfATakenIdIsLeftOutAndNamedInTheError)
{
    setStatic("CreateReady", mvmplus::falseAtom, N::qxPlaceholderObject);
    Atom base = slideBase("<slide id='s1'><objects><droplist id='t'/><sequencectrl id='t'/></objects></slide>");
    traces();
    call(base, "CreateSlideObjects");
    EXPECT_EQ(traces(), (Strings { "ERROR: An object with id 't' already exists in the scope scene1.s1 : sl" }));
    EXPECT_EQ(get(get(base, "m_listChildren"), "t"), object(base, 0));
    EXPECT_EQ(number(base, "m_nWaitCount"), 1) << "the left-out object is not awaited";
    EXPECT_EQ(objectCount(base), 2u) << "it is still one of the slide base's objects";
}

TEST_F(SlideBaseTest, DestroyingTheObjectsTwiceDoesNothingTheSecondTime)
{
    Atom base = slideBase("<slide id='s1'><background type='swf'><imagedata url='bg.png'/></background>"
                          "<objects><video id='v'/></objects><audiolib><audio id='a'/></audiolib></slide>");
    useLoadManager();
    call(base, "CreateSlideObjects");
    Atom picture = mvmplus::atomObject(get(get(base, "Background"), "m_arrBackgrounds"))->getUintProperty(0);
    EXPECT_NE(get(picture, "BgLoader"), mvmplus::nullObjectAtom);
    Atom video = object(base, 0);
    Atom audio = call(get(base, "m_arrMedia"), "pop");
    call(get(base, "m_arrMedia"), "push", { audio });
    call(base, "DestroySlideObjects");
    EXPECT_TRUE(flag(video, "ObjectDestroyed"));
    EXPECT_TRUE(flag(audio, "ObjectDestroyed"));
    EXPECT_EQ(get(base, "m_arrObjects"), mvmplus::nullObjectAtom);
    Atom media = get(base, "m_arrMedia");
    EXPECT_EQ(number(media, "length"), 0);
    call(base, "DestroySlideObjects");
    EXPECT_EQ(get(base, "m_arrMedia"), media);
    EXPECT_EQ(get(picture, "BgLoader"), mvmplus::nullObjectAtom) << "the background is unloaded";
    EXPECT_FALSE(flag(get(base, "Background"), "Ready"));
    // The objects can be made again.
    call(base, "CreateSlideObjects");
    EXPECT_EQ(objectCount(base), 1u);
}

TEST_F(SlideBaseTest, ContainersPrecedeTheirChildrenAndVideosJoinTheMedia)
{
    Atom base = slideBase("<slide id='s1'><objects><droplist id='t'/><objgroup id='g'><objects><sequencectrl id='i1'/>"
                          "<sequencectrl id='i2'/></objects></objgroup><video id='v'/></objects>"
                          "<audiolib><audio id='a'/></audiolib></slide>");
    call(base, "CreateSlideObjects");
    EXPECT_EQ(kindsOf(base), (Strings { "droplist", "objgroup", "sequencectrl", "sequencectrl", "video" }));
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(number(object(base, i), "ObjectIndex"), i);
        EXPECT_NE(get(object(base, i), "EventController"), mvmplus::nullObjectAtom);
        // The group is the real one; the placeholders count their event set-ups.
        if (i != 1) {
            EXPECT_EQ(number(object(base, i), "EventsInitialised"), 1);
        }
    }
    Atom media = get(base, "m_arrMedia");
    EXPECT_EQ(number(media, "length"), 2);
    EXPECT_EQ(mvmplus::atomObject(media)->getUintProperty(0), object(base, 4)) << "the video, then the audio";
    // The inner objects belong to the group, which holds them by id.
    EXPECT_EQ(get(object(base, 2), "ObjectParent"), object(base, 1));
    EXPECT_EQ(get(get(object(base, 1), "m_listChildren"), "i2"), object(base, 3));
    EXPECT_EQ(text(get(object(base, 3), "AbsoluteId")), "scene1.s1.g.i2");
}

TEST_F(SlideBaseTest, KindsAndStylesOutsideTheTableLeaveNoGapInTheIndexes)
{
    Atom base = slideBase("<slide id='s1'><objects><checkbox id='c'/><annotation id='a1' style='circle'/>"
                          "<dragitem id='d1' style='other'/><droplist id='t'/><annotation id='a2' style='spotlight'/>"
                          "<droparea id='d2' style='wordbank'/><radio id='r'/></objects></slide>");
    call(base, "CreateSlideObjects");
    EXPECT_EQ(kindsOf(base), (Strings { "droplist", "annotation", "droparea" }));
    EXPECT_EQ(number(object(base, 2), "ObjectIndex"), 2);
}

TEST_F(SlideBaseTest, AShuffleGroupMakesItsElementsAndIsShuffledOnlyWithoutResumeText)
{
    const std::string group
        = "<objects><shufflegroup id='sg' shuffle='SHUFFLE'><objects><sequencectrl id='a' xpos='10'/>"
          "<sequencectrl id='b' xpos='20' resume='true'/><sequencectrl id='c' xpos='30' resume='true'/>"
          "</objects></shufflegroup></objects>";
    auto make = [&](const char* shuffle, bool resume) {
        std::string xml = group;
        xml.replace(xml.find("SHUFFLE"), 7, shuffle);
        Atom base
            = slideBase(std::string("<slide id='s1' resume='") + (resume ? "true" : "false") + "'>" + xml + "</slide>");
        if (resume)
            set(base, "m_strResumeData", stringAtom("x"));
        // The draws pick the last of the pool each time, so the order is reversed.
        setStatic("RandomSource", array({ num(0.99), num(0.99), num(0.99) }));
        call(base, "CreateSlideObjects");
        std::vector<double> xs;
        for (uint32_t i = 0; i < objectCount(base); ++i)
            xs.push_back(number(object(base, i), "XPos"));
        return xs;
    };
    EXPECT_EQ(make("false", false), (std::vector<double> { 10, 20, 30 })) << "the authored places";
    EXPECT_EQ(make("true", true), (std::vector<double> { 10, 20, 30 })) << "resume text keeps the restored places";
    std::vector<double> shuffled = make("true", false);
    EXPECT_EQ(shuffled.size(), 3u) << "three objects and none for the group";
    EXPECT_EQ(shuffled, (std::vector<double> { 30, 20, 10 })) << "the row rebuilt from its left with its gaps";
    setStatic("RandomSource", mvmplus::nullObjectAtom);
}

TEST_F(SlideBaseTest, ObjectsJoinTheirLayerAfterTheChildrenOfNoGreaterDepth)
{
    Atom base = slideBase(
        "<slide id='s1'><objects><sequencectrl id='d5' depth='5'/><sequencectrl id='d1' depth='1'/>"
        "<sequencectrl id='d3' depth='3'/><sequencectrl id='e3' depth='3'/><sequencectrl id='hidden' depth='2'/>"
        "<sequencectrl id='scrolls' depth='9' scrolling='true'/></objects></slide>");
    call(base, "CreateSlideObjects");
    Atom layer = get(base, "m_spNonScrollingLayer");
    EXPECT_EQ(numberOf(call(base, "GetObjectPosition", { object(base, 0), layer })), 0) << "an empty layer";
    for (uint32_t i = 0; i < 4; ++i)
        call(base, "AddToStage", { object(base, i) });
    set(object(base, 4), "ObjectState", stringAtom("_hidden"));
    call(base, "AddToStage", { object(base, 4) });
    call(base, "AddToStage", { object(base, 5) });
    Strings order;
    for (int i = 0; i < number(layer, "numChildren"); ++i)
        order.push_back(text(get(call(layer, "getChildAt", { num(i) }), "Id")));
    EXPECT_EQ(order, (Strings { "d1", "d3", "e3", "d5" })) << "equal depths in the order they came";
    EXPECT_EQ(get(object(base, 4), "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(object(base, 5), "parent"), get(base, "m_spScrollingLayer"));
    // Placed again, an object is not counted against itself: it goes after the other of its depth.
    call(base, "AddToStage", { object(base, 2) });
    EXPECT_EQ(numberOf(call(layer, "getChildIndex", { object(base, 2) })), 2);
    EXPECT_EQ(number(layer, "numChildren"), 4);
}

TEST_F(SlideBaseTest, ObjectResumePiecesSkipObjectsThatKeepNoState)
{
    Atom base = slideBase("<slide id='s1'><objects><sequencectrl id='a' resume='true'/><sequencectrl id='b'/>"
                          "<sequencectrl id='c' resume='true'/></objects><audiolib><audio id='s'/></audiolib></slide>");
    call(base, "CreateSlideObjects");
    set(object(base, 0), "ResumeText", stringAtom("one"));
    set(object(base, 1), "ResumeText", stringAtom("never"));
    set(object(base, 2), "ResumeText", stringAtom("three"));
    std::string built = text(call(base, "BuildObjectResumeData"));
    EXPECT_EQ(built, "3one5three");
    for (uint32_t i = 0; i < 3; ++i)
        set(object(base, i), "ResumeText", stringAtom(""));
    call(base, "RestoreObjectData", { stringAtom("3uno3tre") });
    EXPECT_EQ(text(get(object(base, 0), "ResumeText")), "uno");
    EXPECT_EQ(text(get(object(base, 1), "ResumeText")), "") << "consumes no chunk";
    EXPECT_EQ(text(get(object(base, 2), "ResumeText")), "tre");
    EXPECT_EQ(text(call(base, "BuildAudioResumeData")), "0");
    EXPECT_EQ(text(call(base, "BuildVariableResumeData")), "");
}

} // namespace
} // namespace tapestry::test
