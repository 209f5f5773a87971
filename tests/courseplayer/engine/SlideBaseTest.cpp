// The slide base: its objects made from the course data (kinds, nesting, indexes, the media list,
// shuffle groups), the ready protocol with its wait count, the duplicate-id error, the object
// layers in depth order, the resume pieces and the teardown.

#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;

// A slide base made by slideBase() has no objects until CreateSlideObjects runs. The tests use
// that gap to attach recorders, turn on the load manager or set resume text, all of which must be
// in place before creation.
class SlideBaseTest : public SlideTest {
protected:
    Atom object(Atom base, uint32_t index) { return call(base, "GetObjectByIndex", { num(index) }); }
    uint32_t objectCount(Atom base) { return mvmplus::atomToUint32(call(base, "GetObjectCount")); }
    // Reads the node name of the course data behind the objects, in index order, so the list shows
    // which elements became objects and in what sequence.
    Strings kindsOf(Atom base)
    {
        Strings out;
        for (uint32_t i = 0; i < objectCount(base); ++i)
            out.push_back(text(get(get(object(base, i), "m_dataStageObject"), "nodeName")));
        return out;
    }
    // A picture object of the slide with a picture to load: it is ready once that load ends.
    static std::string picture(const char* id)
    {
        return std::string("<image id='") + id
            + "' xscale='100' yscale='100' alpha='100' width='20' height='10'><data>"
              "<imagedata url='missing/p.png' width='20' height='10'/></data></image>";
    }
    // What the load manager tells a picture object when its picture has loaded.
    void pictureLoaded(Atom image)
    {
        // The loader of the picture's "_default" state ends its load here. The success flag is set
        // before the event goes out, so that a listener looking at it finds a finished load.
        Atom loader = get(get(image, "m_listStateImages"), "_default");
        set(loader, "m_bLoadSuccess", mvmplus::trueAtom);
        call(loader, "dispatchEvent", { event("evt_load_complete") });
    }
};

TEST_F(SlideBaseTest, WithNothingAwaitedTheReadyEventComesDuringCreation)
{
    Atom base = slideBase("<slide id='s1' width='720' height='540'><objects><droplist id='t'/><sequencectrl id='i'/>"
                          "</objects></slide>");
    // The recorder must be attached before creation: with nothing to wait for, the event is sent
    // inside CreateSlideObjects and a later listener would miss it.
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
    Atom base = slideBase("<slide id='s1' width='720' height='540'><background type='swf'>"
                          "<imagedata url='bg.png'/></background><objects>"
        + picture("a") + picture("b") + "</objects></slide>");
    Atom ready = record(base, "qx_object_ready");
    useLoadManager();
    call(base, "CreateSlideObjects");
    // One for the background and one for each of the two pictures.
    EXPECT_EQ(number(base, "m_nWaitCount"), 3);
    EXPECT_FALSE(flag(base, "ObjectReady"));
    EXPECT_EQ(call(base, "getChildAt", { num(0) }), get(base, "Background")) << "the background is the bottom child";
    loaded(get(base, "Background"));
    // The second picture reports before the first: the count goes from 3 to 2 with the background
    // and to 1 here, so readiness depends on the number of reports and not on their order.
    pictureLoaded(object(base, 1));
    EXPECT_EQ(count(ready), 0u);
    EXPECT_EQ(number(base, "m_nWaitCount"), 1);
    EXPECT_FALSE(flag(base, "ObjectReady"));
    // The last report takes the count to 0, and that is the moment the event is sent, once.
    pictureLoaded(object(base, 0));
    EXPECT_EQ(count(ready), 1u);
    EXPECT_TRUE(flag(base, "ObjectReady"));
    EXPECT_EQ(number(base, "m_nWaitCount"), 0);
}

TEST_F(SlideBaseTest, ASecondObjectOfATakenIdIsLeftOutAndNamedInTheError)
{
    Atom base = slideBase("<slide id='s1'><objects>" + picture("t") + picture("t") + "</objects></slide>");
    Atom ready = record(base, "qx_object_ready");
    useLoadManager();
    // Empties the trace, so that the errors gathered below come from the creation alone.
    traces();
    call(base, "CreateSlideObjects");
    Strings errors;
    // Other lines may be traced during creation, so just the errors are compared, and there must
    // be exactly one.
    for (const std::string& line : traces()) {
        if (line.starts_with("ERROR:"))
            errors.push_back(line);
    }
    EXPECT_EQ(errors, (Strings { "ERROR: An object with id 't' already exists in the scope scene1.s1 : sl" }));
    // The first object keeps the id; the second doesn't replace it in the list of children.
    EXPECT_EQ(get(get(base, "m_listChildren"), "t"), object(base, 0));
    EXPECT_EQ(number(base, "m_nWaitCount"), 1) << "the left-out object is not awaited";
    EXPECT_EQ(objectCount(base), 2u) << "it is still one of the slide base's objects";
    // The slide is ready with the first picture, while the left-out one still loads.
    pictureLoaded(object(base, 0));
    EXPECT_EQ(count(ready), 1u);
    EXPECT_TRUE(flag(base, "ObjectReady"));
    // The left-out picture has had no load event. Had it been counted, the slide would still be
    // waiting at this point.
    EXPECT_FALSE(flag(object(base, 1), "ObjectReady"));
}

TEST_F(SlideBaseTest, DestroyingTheObjectsTwiceDoesNothingTheSecondTime)
{
    Atom base = slideBase("<slide id='s1'><background type='swf'><imagedata url='bg.png'/></background>"
                          "<objects><video id='v'/></objects><audiolib><audio id='a'/></audiolib></slide>");
    useLoadManager();
    call(base, "CreateSlideObjects");
    // This is the background's own picture. It is fetched before the teardown so that its loader
    // can be checked afterwards.
    Atom picture = mvmplus::atomObject(get(get(base, "Background"), "m_arrBackgrounds"))->getUintProperty(0);
    EXPECT_NE(get(picture, "BgLoader"), mvmplus::nullObjectAtom);
    Atom video = object(base, 0);
    // The audio is the last entry of the media list. It is popped to get hold of it and pushed
    // straight back, because the teardown must still find it there to destroy it.
    Atom audio = call(get(base, "m_arrMedia"), "pop");
    call(get(base, "m_arrMedia"), "push", { audio });
    call(base, "DestroySlideObjects");
    EXPECT_TRUE(flag(video, "ObjectDestroyed"));
    EXPECT_TRUE(flag(audio, "ObjectDestroyed"));
    EXPECT_EQ(get(base, "m_arrObjects"), mvmplus::nullObjectAtom);
    Atom media = get(base, "m_arrMedia");
    EXPECT_EQ(number(media, "length"), 0);
    // By now the object list is null, and the second call has to cope with that. The media list is
    // emptied but not replaced, which the identity check below confirms.
    call(base, "DestroySlideObjects");
    EXPECT_EQ(get(base, "m_arrMedia"), media);
    EXPECT_EQ(get(picture, "BgLoader"), mvmplus::nullObjectAtom) << "the background is unloaded";
    EXPECT_FALSE(flag(get(base, "Background"), "Ready"));
    // The objects can be made again.
    call(base, "CreateSlideObjects");
    // The count is 1 and not 2, as the audio belongs to the media list and not to the objects. It
    // also shows that nothing was left over from the first creation.
    EXPECT_EQ(objectCount(base), 1u);
}

TEST_F(SlideBaseTest, ContainersPrecedeTheirChildrenAndVideosJoinTheMedia)
{
    // Each object watches a property of an object that is not there: every set-up of its events
    // says so once, naming the property, here the object's own id.
    auto watching = [](const char* id) {
        // The missing target turns the set-up of an object's events into a visible trace line. A
        // repeated or forgotten set-up would show as an extra or absent id.
        return std::string("<events><onpropchanged objref='gone' propname='") + id + "'/></events>";
    };
    Atom base = slideBase("<slide id='s1'><objects><droplist id='t'>" + watching("t") + "</droplist><objgroup id='g'>"
        + watching("g") + "<objects><sequencectrl id='i1'>" + watching("i1") + "</sequencectrl><sequencectrl id='i2'>"
        + watching("i2") + "</sequencectrl></objects></objgroup>" + "<video id='v'>" + watching("v")
        + "</video></objects><audiolib><audio id='a'/></audiolib></slide>");
    traces();
    call(base, "CreateSlideObjects");
    // The group's two inner objects follow it directly and come before the video, so the indexes
    // run depth first through the nested markup.
    EXPECT_EQ(kindsOf(base), (Strings { "droplist", "objgroup", "sequencectrl", "sequencectrl", "video" }));
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(number(object(base, i), "ObjectIndex"), i);
        EXPECT_NE(get(object(base, i), "EventController"), mvmplus::nullObjectAtom);
    }
    const std::string unwatched = "ERROR: Unable to add property listener: ";
    Strings setUps;
    // What remains of a matching line after the common start is the property name, which
    // watching() made equal to the object's id.
    for (const std::string& line : traces()) {
        if (line.starts_with(unwatched))
            setUps.push_back(line.substr(unwatched.size()));
    }
    EXPECT_EQ(setUps, (Strings { "t", "g", "i1", "i2", "v" })) << "the events of every object set up once, in order";
    Atom media = get(base, "m_arrMedia");
    EXPECT_EQ(number(media, "length"), 2);
    EXPECT_EQ(mvmplus::atomObject(media)->getUintProperty(0), object(base, 4)) << "the video, then the audio";
    // The inner objects belong to the group, which holds them by id.
    EXPECT_EQ(get(object(base, 2), "ObjectParent"), object(base, 1));
    // The group's children are found in its own list, and its id becomes part of their absolute
    // id: scene1.s1, then g, then i2.
    EXPECT_EQ(get(get(object(base, 1), "m_listChildren"), "i2"), object(base, 3));
    EXPECT_EQ(text(get(object(base, 3), "AbsoluteId")), "scene1.s1.g.i2");
}

TEST_F(SlideBaseTest, KindsAndStylesOutsideTheTableLeaveNoGapInTheIndexes)
{
    Atom base = slideBase("<slide id='s1'><objects><checkbox id='c'/><annotation id='a1' style='circle'/>"
                          "<dragitem id='d1' style='other'/><droplist id='t'/><annotation id='a2' style='spotlight'/>"
                          "<droparea id='d2' style='wordbank'/><radio id='r'/></objects></slide>");
    call(base, "CreateSlideObjects");
    // Three of the seven elements become objects. The annotation listed after the droplist must be
    // a2, since a1 stands before the droplist in the markup.
    EXPECT_EQ(kindsOf(base), (Strings { "droplist", "annotation", "droparea" }));
    // The droparea is the sixth element but gets index 2, because skipped elements use up no
    // index.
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
        // The search is case-sensitive, so it finds the capitalised word to fill in and not the
        // shufflegroup tag or the attribute name. The 7 is the length of that word.
        xml.replace(xml.find("SHUFFLE"), 7, shuffle);
        Atom base
            = slideBase(std::string("<slide id='s1' resume='") + (resume ? "true" : "false") + "'>" + xml + "</slide>");
        // The text has to be there before the objects are made, because the decision to shuffle is
        // taken during creation.
        if (resume)
            set(base, "m_strResumeData", stringAtom("x"));
        // The draws pick the last of the pool each time, so the order is reversed.
        setStatic("RandomSource", array({ num(0.99), num(0.99), num(0.99) }));
        call(base, "CreateSlideObjects");
        std::vector<double> xs;
        // The positions are listed by object index, which stays a, b, c whatever the shuffle does.
        // A changed list therefore means that the objects moved, not that they were made in
        // another order.
        for (uint32_t i = 0; i < objectCount(base); ++i)
            xs.push_back(number(object(base, i), "XPos"));
        return xs;
    };
    EXPECT_EQ(make("false", false), (std::vector<double> { 10, 20, 30 })) << "the authored places";
    EXPECT_EQ(make("true", true), (std::vector<double> { 10, 20, 30 })) << "resume text keeps the restored places";
    // With 0.99 the picks are c, then b, then a. Laid out from the left, c gets 10, b gets 20 and
    // a gets 30, which reads 30, 20, 10 in index order.
    std::vector<double> shuffled = make("true", false);
    EXPECT_EQ(shuffled.size(), 3u) << "three objects and none for the group";
    EXPECT_EQ(shuffled, (std::vector<double> { 30, 20, 10 })) << "the row rebuilt from its left with its gaps";
    // The random source is static and would otherwise still feed its numbers to later tests.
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
    // They arrive as 5, 1, 3, 3: d1 goes below d5, d3 between the two, and e3 after d3 because an
    // equal depth counts as no greater.
    for (uint32_t i = 0; i < 4; ++i)
        call(base, "AddToStage", { object(base, i) });
    set(object(base, 4), "ObjectState", stringAtom("_hidden"));
    // An object whose state is "_hidden" is given no parent, so it doesn't appear in the order
    // below although its depth 2 would fit.
    call(base, "AddToStage", { object(base, 4) });
    // A scrolling object goes to the other layer, so its depth of 9 has no bearing on the order
    // checked here.
    call(base, "AddToStage", { object(base, 5) });
    Strings order;
    for (int i = 0; i < number(layer, "numChildren"); ++i)
        order.push_back(text(get(call(layer, "getChildAt", { num(i) }), "Id")));
    EXPECT_EQ(order, (Strings { "d1", "d3", "e3", "d5" })) << "equal depths in the order they came";
    EXPECT_EQ(get(object(base, 4), "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(object(base, 5), "parent"), get(base, "m_spScrollingLayer"));
    // Placed again, an object is not counted against itself: it goes after the other of its depth.
    call(base, "AddToStage", { object(base, 2) });
    // Leaving d3 out, d1 and e3 are the children of no greater depth, so the position is 2.
    // Counting d3 itself would give 3.
    EXPECT_EQ(numberOf(call(layer, "getChildIndex", { object(base, 2) })), 2);
    EXPECT_EQ(number(layer, "numChildren"), 4);
}

TEST_F(SlideBaseTest, ObjectResumePiecesSkipObjectsThatKeepNoState)
{
    const std::string xml = "<slide id='s1'><objects><vectorshape id='a' resume='true'/><vectorshape id='b'/>"
                            "<vectorshape id='c' resume='true'/></objects><audiolib><audio id='s'/></audiolib></slide>";
    Atom saved = slideBase(xml);
    call(saved, "CreateSlideObjects");
    // The middle object differs from the last, so a piece of it in the text would show in the last.
    set(object(saved, 0), "m_bEnabled", mvmplus::falseAtom);
    set(object(saved, 2), "m_bEnabled", mvmplus::falseAtom);
    std::string built = text(call(saved, "BuildObjectResumeData"));
    // A piece is the length of the object's own text followed by that text, the form in which the
    // slide base strings the pieces together.
    auto piece = [&](uint32_t i) {
        std::string own = text(call(object(saved, i), "GetResumeData", { mvmplus::falseAtom }));
        return std::to_string(own.size()) + own;
    };
    EXPECT_EQ(built, piece(0) + piece(2));

    // A second base from the same markup starts with all three objects enabled, so a disabled one
    // can come from the restored text alone.
    Atom restored = slideBase(xml);
    call(restored, "CreateSlideObjects");
    call(restored, "RestoreObjectData", { stringAtom(built.c_str()) });
    EXPECT_FALSE(flag(object(restored, 0), "m_bEnabled"));
    EXPECT_TRUE(flag(object(restored, 1), "m_bEnabled")) << "consumes no piece";
    EXPECT_FALSE(flag(object(restored, 2), "m_bEnabled")) << "takes the second piece";
    // Building again from the restored objects must give the same text, which shows that nothing
    // was lost or shifted on the way in.
    EXPECT_EQ(text(call(restored, "BuildObjectResumeData")), built);
    // The two parts say "nothing" differently: the audio without state still writes an empty
    // chunk, while the variables add no character at all.
    EXPECT_EQ(text(call(saved, "BuildAudioResumeData")), "0");
    EXPECT_EQ(text(call(saved, "BuildVariableResumeData")), "");
}

// The rotation an engine sprite sums over its ancestors stops below the nearest slide base: a slide
// (or layer) turns its objects as a whole, and what holds the slide does not count either.
TEST_F(SlideBaseTest, RotationSumsStopBelowTheNearestSlideBase)
{
    Atom outer = plainSprite();
    Atom base = slideBase("<slide id='s1' width='720' height='540'/>");
    Atom group = plainSprite();
    Atom s = sprite();
    call(outer, "addChild", { base });
    call(base, "addChild", { group });
    call(group, "addChild", { s });
    set(outer, "rotation", num(45));
    set(base, "rotation", num(30));
    set(group, "rotation", num(20));
    set(s, "rotation", num(10));
    // The group's 20 alone counts for the parent sum, and the sprite's own 10 makes it 30. The
    // base's 30 and the outer 45 are left out; with them the total would be 105.
    EXPECT_NEAR(number(s, "ParentGlobalRotation"), 20, 1e-9);
    EXPECT_NEAR(number(s, "GlobalRotation"), 30, 1e-9);
    // Outside any slide base every ancestor counts.
    call(group, "removeChild", { s });
    // The same sprite now hangs directly under the outer one with no slide base in between, so the
    // 45 that was ignored before is counted.
    call(outer, "addChild", { s });
    EXPECT_NEAR(number(s, "ParentGlobalRotation"), 45, 1e-9);
}

} // namespace
} // namespace tapestry::test
