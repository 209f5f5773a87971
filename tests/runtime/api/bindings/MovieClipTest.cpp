// MovieClip in script over a movie's timeline: scene-relative frame numbers and labels, the goto
// deferred while a frame script runs and the queued frame scripts run at once after one, the Scene
// and FrameLabel objects of its scenes, addFrameScript's argument check, isPlaying,
// stopAllMovieClips over a tree and the class object; MorphShape refused to script.

#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/MorphShape.h"
#include "generated/api/ApiLibrary/Ids/Scene.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/FrameLabelObject.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <functional>
#include <map>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;

// Points at the running fixture's map, because the VM calls a FrameScript with no test state. It
// is set in the fixture's constructor and null again once its destructor has run.
std::map<const BaseObject*, std::function<void()>>* scriptBodies = nullptr;

// A callable frame script whose body the test gives.
class FrameScript final : public BaseObject {
public:
    using BaseObject::BaseObject;
    // Finds its body by its own address and ignores the arguments. A script has to be made by the
    // fixture's script(), since a missing key would give an empty function, and calling that
    // throws std::bad_function_call.
    Atom call(int32_t, Atom*) override
    {
        (*scriptBodies)[this]();
        return mvmplus::undefinedAtom;
    }
};

// Builds real movie files in memory, plays them with a ScriptPlayer and wraps the resulting node
// in a script MovieClip. The fixture keeps the bytes, nodes and script bodies until its destructor
// runs, so a test can use several clips at once and clean up none of them.
class MovieClipTest : public test::PlayerCoreTest {
protected:
    // With a debugger the error messages carry their arguments.
    MovieClipTest()
        : PlayerCoreTest(true)
    {
        scriptBodies = &bodies;
    }
    ~MovieClipTest() override
    {
        // The nodes go before the players, because a root node made by clip() still refers to its
        // movie.
        for (SObject* node : nodes)
            node->destroy();
        // Only players made with movieRoot are listed here. The others were handed to their node
        // with setThread and are not deleted by the fixture.
        for (ScriptPlayer* movie : rootMovies)
            delete movie;
        // The map is a member and dies after this body, so the global pointer is cleared first.
        scriptBodies = nullptr;
    }

    // A clip over the main timeline of a movie of `frames` frames, with scenes and labels when given
    // (frame indices from 0) or with FrameLabel tags on the frames of `tagLabels`.
    MovieClipObject* clip(int32_t frames, const std::vector<std::pair<uint32_t, std::string>>& scenes = {},
        const std::vector<std::pair<uint32_t, std::string>>& labels = {},
        const std::map<int32_t, std::string>& tagLabels = {}, bool terminatedLabels = true, bool movieRoot = false)
    {
        // The version is read on each call, so a test can change movieVersion between two clips,
        // as the test of versions 10 and 9 does.
        moviefile::MovieFile file(movieVersion, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        // Labels travel in the same tag as the scenes. Labels passed with an empty scene list are
        // therefore not written at all; tagLabels is the way to label a movie without scenes.
        if (!scenes.empty())
            file.tags().tag(kDefineSceneAndFrameLabelData, moviefile::sceneAndFrameLabelBody(scenes, labels));
        for (int32_t i = 0; i < frames; ++i) {
            // The label tag must precede the showFrame that closes its frame. For { 3, "end" } it
            // is written after three showFrame tags, so it belongs to frame index 3.
            if (auto found = tagLabels.find(i); found != tagLabels.end()) {
                const std::string& label = found->second;
                // The unterminated form is just the characters of the label, so the tag's length
                // is the sole mark of where the name ends.
                file.tags().tag(kFrameLabel,
                    terminatedLabels ? moviefile::frameLabelBody(label)
                                     : std::vector<uint8_t>(label.begin(), label.end()));
            }
            file.tags().showFrame();
        }
        file.tags().end();
        // The player is given a pointer into this buffer. When the outer vector grows it moves the
        // inner vectors, whose heap storage stays where it is, so pointers given for earlier clips
        // remain valid.
        data.push_back(file.serialize());
        auto* movie = new ScriptPlayer(&player);
        movie->setHost(&host);
        movie->setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
        movie->pushData(data.back().data(), static_cast<int32_t>(data.back().size()), true);
        // Brings the movie to frame index 0, which script sees as frame 1, before a node or script
        // object exists for it.
        movie->runToFrame(0);
        SObject* node = SObject::create(&player);
        if (movieRoot) {
            // As the player shows a level's movie: its root node stands for the movie, which steps it.
            node->setCharacter(movie->rootCharacter(SCharacter::kMovieRoot));
            node->setMovie(movie);
            movie->setRootObject(node);
            rootMovies.push_back(movie);
        } else {
            node->setThread(movie);
        }
        nodes.push_back(node);
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::MovieClip);
        // The first word of argv is the class itself and is not counted, hence an argument count
        // of 0 with an array of one.
        Atom argv[1] = { cls->toAtom() };
        return MovieClipObject::fromAtom(DisplayObject::constructForNode(cls, node, 0, argv));
    }
    Atom number(double value) { return mvmplus::numberAtom(core.get(), value); }
    // The timeline's own index, from 0 and blind to scenes. Script's currentFrame() counts from 1
    // within the scene: with a scene starting at index 10, index 11 is currentFrame 2.
    int32_t frameIndex(MovieClipObject* clip) { return clip->timeline()->currentFrame(); }
    BaseObject* script(std::function<void()> body)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The object is laid out by the class's traits, which may ask for more room than the C++
        // type. Taking the larger of the two sizes keeps both the C++ fields and the class's slots
        // inside the allocation.
        size_t size = std::max<size_t>(sizeof(FrameScript), vtable->traits()->totalSize());
        auto* made = ::new (BaseObject::allocate(core->gc(), size)) FrameScript(vtable, nullptr);
        // The map below is keyed by a bare pointer, which holds no reference. This extra count
        // keeps the script alive for as long as the test may call it.
        made->incrementRef();
        bodies[made] = std::move(body);
        return made;
    }

    // The labels of a Scene, or an Array of FrameLabels, as {name, frame}.
    std::vector<std::pair<std::string, int32_t>> labelsOf(Atom sceneOrArray)
    {
        std::vector<std::pair<std::string, int32_t>> list;
        // An Array is taken as it is. Otherwise the object is treated as a Scene and its labels
        // property is read. If that is no Array either, the loop does not run and the result is
        // empty.
        auto* labels = dynamic_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(sceneOrArray));
        if (!labels)
            labels = dynamic_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(get(sceneOrArray, "labels")));
        for (uint32_t i = 0; labels && i < labels->getLength(); ++i) {
            Atom label = labels->getUintProperty(i);
            list.emplace_back(text(get(label, "name")), mvmplus::atomToInt32(get(label, "frame")));
        }
        return list;
    }

    // Version written into the next movie that clip() builds.
    int32_t movieVersion = 10;
    TimelineHost host;
    std::vector<std::vector<uint8_t>> data;
    std::vector<SObject*> nodes;
    std::vector<ScriptPlayer*> rootMovies;
    // Bodies are kept to the end of the fixture and often capture a test's locals by reference, so
    // a script may be called only while those locals live.
    std::map<const BaseObject*, std::function<void()>> bodies;
};

TEST_F(MovieClipTest, FramesCountFromOneInTheCurrentSceneAndWholeNumberStringsAreFrames)
{
    // Intro covers indices 0 to 9 and Main 10 to 19. Label positions are indices in the whole
    // movie, so "late" at 12 lies in Main.
    MovieClipObject* mc = clip(20, { { 0, "Intro" }, { 10, "Main" } }, { { 2, "2.7" }, { 5, "3a" }, { 12, "late" } });
    // Frame 12 counted from Intro's start is index 11, past Intro's ten frames. The goto is not
    // clamped to the scene: it lands in Main, where currentFrame is 11 - 10 + 1 = 2.
    mc->gotoFrame(number(12), nullptr, false);
    EXPECT_EQ(frameIndex(mc), 11);
    EXPECT_EQ(mc->currentFrame(), 2);
    // The same kind of call now counts from Main's start, as the clip stands there: frame 1 is
    // index 10.
    mc->gotoFrame(number(1), nullptr, false);
    EXPECT_EQ(frameIndex(mc), 10);
    EXPECT_EQ(mc->currentFrame(), 1);

    struct Case {
        const char* frame;
        int32_t index;
    };
    // In scene 1 (from frame 0): "3" and " 3 " are frame 3; 2.7 and "3a" are labels.
    mc->gotoFrame(number(1), string("Intro"), false);
    for (const Case& test :
        { Case { "3", 2 }, Case { " 3 ", 2 }, Case { "+4", 3 }, Case { "2.7", 2 }, Case { "3a", 5 } }) {
        SCOPED_TRACE(test.frame);
        // Returning to index 0 first keeps one case from passing on the position left by the case
        // before it, since no expected index is 0.
        mc->gotoFrame(number(1), nullptr, false);
        mc->gotoFrame(stringAtom(test.frame), nullptr, false);
        EXPECT_EQ(frameIndex(mc), test.index);
    }
    mc->gotoFrame(number(1), nullptr, false);
    // Even a number that is not whole is matched as a label. Cut to 2 it would give index 1, but
    // the clip goes to index 2, where the label "2.7" stands. The last argument true makes the
    // clip play on from there.
    mc->gotoFrame(number(2.7), nullptr, true);
    EXPECT_EQ(frameIndex(mc), 2);
    EXPECT_TRUE(mc->isPlaying());

    // A label of another scene is not found in this one; an unknown scene is an error of its own.
    mvmplus::Exception* thrown = thrownBy([&] { mc->gotoFrame(stringAtom("late"), nullptr, true); });
    EXPECT_EQ(errorIdOf(thrown), kErrorFrameLabelNotFound);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrownBy([&] { mc->gotoFrame(number(1), string("Outro"), false); })), kErrorSceneNotFound);
    // Naming the scene makes the label reachable from Intro. Index 12 is Main's third frame, 12 -
    // 10 + 1.
    mc->gotoFrame(stringAtom("late"), string("Main"), false);
    EXPECT_EQ(frameIndex(mc), 12);
    EXPECT_EQ(mc->currentFrame(), 3);
    // The label walk counts the labels of earlier scenes.
    mc->gotoFrame(number(1), nullptr, false);
    // The clip is at index 10, before "late" at 12, so the nearest label at or before it is "3a"
    // at index 5, in the earlier scene. No label stands on index 10 itself, hence the null
    // currentFrameLabel.
    EXPECT_EQ(PlayerCoreTest::text(mc->currentLabel()), "3a");
    EXPECT_EQ(mc->currentFrameLabel(), nullptr);
    // The goto before left the clip stopped, so isPlaying afterwards shows that prevScene starts
    // it.
    mc->prevScene();
    EXPECT_EQ(frameIndex(mc), 0);
    EXPECT_TRUE(mc->isPlaying());
}

TEST_F(MovieClipTest, WithoutScenesLabelsComeFromTheTimelineTags)
{
    MovieClipObject* mc = clip(5, {}, {}, { { 3, "end" } });
    mc->gotoFrame(stringAtom("end"), nullptr, false);
    EXPECT_EQ(frameIndex(mc), 3);
    EXPECT_EQ(mc->currentFrame(), 4);
    EXPECT_EQ(PlayerCoreTest::text(mc->currentFrameLabel()), "end");
    // A movie without scene data has no scene called "Scene 1", so a scene name is refused even
    // when the frame number is good.
    EXPECT_EQ(errorIdOf(thrownBy([&] { mc->gotoFrame(number(1), string("Scene 1"), false); })), kErrorSceneNotFound);
}

// The root of the main movie (its document class's object) reads the movie's own timeline.
TEST_F(MovieClipTest, TheMainMoviesRootReadsTheMoviesTimeline)
{
    MovieClipObject* mc = clip(3, { { 0, "Scene 1" } }, { { 0, "start" }, { 2, "end" } }, {}, true, true);
    ASSERT_NE(mc->node(), nullptr);
    ASSERT_EQ(mc->node()->kind(), SCharacter::kMovieRoot);
    EXPECT_EQ(mc->totalFrames(), 3);
    EXPECT_EQ(mc->currentFrame(), 1);
    EXPECT_EQ(PlayerCoreTest::text(mc->currentLabel()), "start");
    mc->gotoFrame(stringAtom("end"), nullptr, false);
    EXPECT_EQ(mc->currentFrame(), 3);
}

TEST_F(MovieClipTest, AGotoInsideAFrameScriptWaitsUntilTheScriptEnds)
{
    MovieClipObject* mc = clip(10);
    mc->gotoFrame(number(2), nullptr, false);
    int32_t seenDuring = -1;
    bool playingDuring = false;
    // The pair is a frame index from 0 and a function. Index 1 is frame 2, where the goto above
    // left the clip.
    Atom pair[2] = { mvmplus::intAtom(core.get(), 1), script([&] {
                        mc->gotoFrame(number(6), nullptr, false);
                        // play() comes after the goto on purpose: it takes effect at once, while
                        // the goto's own wish to stop is still waiting.
                        mc->play();
                        seenDuring = frameIndex(mc);
                        playingDuring = mc->isPlaying();
                    })->toAtom() };
    mc->addFrameScript(pair, 2);
    EXPECT_TRUE(mc->hasFrameScript());
    mc->runFrameScript(1);
    EXPECT_EQ(seenDuring, 1);
    EXPECT_TRUE(playingDuring);
    // The waiting target is kept as an index, so frame 6 is 5, and -1 means none waits.
    // runFrameScript does not carry it out; that takes the call to applyPendingGoto below.
    EXPECT_EQ(mc->pendingFrame(), 5);
    mc->applyPendingGoto();
    EXPECT_EQ(frameIndex(mc), 5);
    // The delayed goto was asked to stop, and that wins over the play() made later in the script.
    EXPECT_FALSE(mc->isPlaying());
    EXPECT_EQ(mc->pendingFrame(), -1);
    EXPECT_EQ(mc->frameScriptFor(2), nullptr);

    // A script that throws stops the clip; the error is reported, not passed on.
    mc->play();
    Atom failing[2] = { mvmplus::intAtom(core.get(), 5),
        script([&] { toplevel->throwRangeError(mvmplus::kErrorIndexOutOfBounds); })->toAtom() };
    mc->addFrameScript(failing, 2);
    EXPECT_EQ(thrownBy([&] { mc->runFrameScript(5); }), nullptr);
    EXPECT_FALSE(mc->isPlaying());
    // The mark of a running script is dropped on the throwing path too.
    EXPECT_FALSE(mc->inFrameScript());
}

TEST_F(MovieClipTest, ScenesHoldTheirOwnLabelsCountedFromTheSceneStart)
{
    MovieClipObject* mc = clip(20, { { 0, "Intro" }, { 10, "Main" } }, { { 2, "a" }, { 12, "b" }, { 15, "c" } });
    Atom all = hold(get(mc->toAtom(), "scenes"));
    ASSERT_EQ(mvmplus::atomToInt32(get(all, "length")), 2);
    Atom intro = toplevel->getPublicProperty(all, "0");
    Atom main = toplevel->getPublicProperty(all, "1");
    EXPECT_EQ(text(get(intro, "name")), "Intro");
    EXPECT_EQ(mvmplus::atomToInt32(get(intro, "numFrames")), 10);
    using Labels = std::vector<std::pair<std::string, int32_t>>;
    // Labels are counted from 1 at the scene's start: "a" at index 2 is frame 3, and in Main "b"
    // at 12 is 12 - 10 + 1 = 3 and "c" at 15 is 6.
    EXPECT_EQ(labelsOf(intro), (Labels { { "a", 3 } }));
    EXPECT_EQ(text(get(main, "name")), "Main");
    EXPECT_EQ(labelsOf(main), (Labels { { "b", 3 }, { "c", 6 } }));

    mc->gotoFrame(number(2), string("Main"), false);
    Atom current = hold(get(mc->toAtom(), "currentScene"));
    EXPECT_EQ(text(get(current, "name")), "Main");
    EXPECT_EQ(labelsOf(hold(get(mc->toAtom(), "currentLabels"))), (Labels { { "b", 3 }, { "c", 6 } }));

    // A label knows its scene and clip: the player's frame-label broadcast asks whether the clip
    // stands on it.
    auto* labels = dynamic_cast<mvmplus::ArrayObject*>(mvmplus::atomObject(get(current, "labels")));
    FrameLabelObject* b = FrameLabelObject::fromAtom(labels->getUintProperty(0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->sceneOffset(), 10);
    // The clip is on Main's frame 2, index 11, one short of the label at index 12. The goto to
    // frame 3 then puts it exactly there.
    EXPECT_FALSE(b->isCurrent());
    mc->gotoFrame(number(3), nullptr, false);
    EXPECT_TRUE(core->eventDispatch().frameLabelIsCurrent(b));

    // The last scene's next scene is its own start; the first scene's previous scene is its own.
    mc->nextScene();
    EXPECT_EQ(frameIndex(mc), 10);
    EXPECT_TRUE(mc->isPlaying());
    mc->gotoFrame(number(5), string("Intro"), false);
    mc->prevScene();
    EXPECT_EQ(frameIndex(mc), 0);

    // A Scene made by script keeps what it is given, a null label list included.
    Atom made = construct(mvmplus::api::ClassNumber::Scene,
        { stringAtom("S"), mvmplus::nullObjectAtom, mvmplus::intAtom(core.get(), 4) });
    EXPECT_EQ(get(made, "labels"), mvmplus::nullObjectAtom);
    EXPECT_EQ(mvmplus::atomToInt32(get(made, "numFrames")), 4);
}

TEST_F(MovieClipTest, WithoutSceneDataTheTimelineIsOneUnnamedSceneOfItsTagLabels)
{
    MovieClipObject* mc = clip(5, {}, {}, { { 1, "one" }, { 3, "three" } });
    Atom all = hold(get(mc->toAtom(), "scenes"));
    ASSERT_EQ(mvmplus::atomToInt32(get(all, "length")), 1);
    Atom only = toplevel->getPublicProperty(all, "0");
    EXPECT_EQ(text(get(only, "name")), "");
    EXPECT_EQ(mvmplus::atomToInt32(get(only, "numFrames")), 5);
    using Labels = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(labelsOf(only), (Labels { { "one", 2 }, { "three", 4 } }));
    EXPECT_EQ(labelsOf(hold(get(mc->toAtom(), "currentLabels"))), (Labels { { "one", 2 }, { "three", 4 } }));
    mc->gotoFrame(number(3), nullptr, false);
    // The only scene is also the last one, so nextScene goes from index 2 back to its start.
    mc->nextScene();
    EXPECT_EQ(frameIndex(mc), 0);

    // A label tag without its terminator ends with its tag.
    MovieClipObject* damaged = clip(3, {}, {}, { { 1, "cut" } }, false);
    EXPECT_EQ(labelsOf(hold(get(damaged->toAtom(), "currentLabels"))), (Labels { { "cut", 2 } }));
    damaged->gotoFrame(stringAtom("cut"), nullptr, false);
    EXPECT_EQ(frameIndex(damaged), 1);
    EXPECT_EQ(text(get(damaged->toAtom(), "currentFrameLabel")), "cut");
    EXPECT_EQ(text(get(damaged->toAtom(), "currentLabel")), "cut");
}

TEST_F(MovieClipTest, AGotoRunsTheQueuedFrameScriptsAtOnceFromVersion10)
{
    for (int32_t version : { 10, 9 }) {
        SCOPED_TRACE(version);
        // Set before clip(), which writes it into the movie.
        movieVersion = version;
        MovieClipObject* mc = clip(10);
        mc->gotoFrame(number(4), nullptr, false);
        int32_t runs = 0;
        Atom pair[2] = { mvmplus::intAtom(core.get(), 3), script([&] { ++runs; })->toAtom() };
        // The script of the current frame is queued for the frame phase; the next goto runs it.
        mc->addFrameScript(pair, 2);
        EXPECT_EQ(runs, 0);
        // The target is the frame the clip already stands on, so the script runs because of the
        // goto itself and not because a new frame was entered.
        mc->gotoFrame(number(4), nullptr, false);
        EXPECT_EQ(runs, version >= 10 ? 1 : 0);
        // In version 9 the script runs only here. In version 10 it has run already and must not
        // run again, so both versions end at one run.
        core->executeQueuedActions();
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(MovieClipTest, AddFrameScriptNeedsPairsAndAOneFrameClipNeverPlays)
{
    MovieClipObject* mc = clip(1);
    // Two arguments make a pair, so three are one short of the next full set, 4. The call with
    // none below is refused as well, although 0 is even.
    Atom three[3] = { mvmplus::intAtom(core.get(), 0), mvmplus::nullObjectAtom, mvmplus::intAtom(core.get(), 1) };
    mvmplus::Exception* thrown = thrownBy([&] { mc->addFrameScript(three, 3); });
    EXPECT_EQ(errorIdOf(thrown), kErrorTooFewArguments);
    EXPECT_NE(messageOf(thrown).find("got 3, 4 expected"), std::string::npos) << messageOf(thrown);
    EXPECT_EQ(errorIdOf(thrownBy([&] { mc->addFrameScript(three, 0); })), kErrorTooFewArguments);
    mc->play();
    EXPECT_FALSE(mc->isPlaying());
    EXPECT_EQ(mc->totalFrames(), 1);
    EXPECT_EQ(mc->framesLoaded(), 1);
}

TEST_F(MovieClipTest, StopAllMovieClipsStopsTheReachableSubtreeAndSkipsAnotherSandbox)
{
    SecurityOrigin mine;
    mine.kind = 2;
    mine.url.set("http://a.example/");
    SecurityOrigin theirs;
    theirs.kind = 2;
    theirs.url.set("http://b.example/");
    SecurityContext own(&player.securityContexts(), nullptr, "http://a.example/a.mov", 10, 1, false, &mine, &mine);
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://b.example/b.mov", 10, 1, false, &theirs, &theirs);
    player.securityContexts().setCurrent(&own);

    // top > middle > bottom, and top > foreign > belowForeign, where foreign is the other sandbox's.
    MovieClipObject* top = clip(3);
    MovieClipObject* middle = clip(3);
    MovieClipObject* bottom = clip(3);
    MovieClipObject* foreign = clip(3);
    MovieClipObject* belowForeign = clip(3);
    // Only this clip gets the other context. belowForeign does not, so if it keeps playing, the
    // walk left out the whole branch and not just the one clip.
    foreign->setSecurityContext(&other);
    SObject::insertChild(middle->node(), top->node(), 0, false);
    SObject::insertChild(bottom->node(), middle->node(), 0, false);
    SObject::insertChild(foreign->node(), top->node(), 1, false);
    SObject::insertChild(belowForeign->node(), foreign->node(), 0, false);
    std::vector<MovieClipObject*> all { top, middle, bottom, foreign, belowForeign };
    for (MovieClipObject* each : all) {
        each->play();
        ASSERT_TRUE(each->isPlaying());
    }

    // Starting in the middle shows the direction: the clip itself and what lies below it stop, its
    // parent does not.
    middle->stopAllMovieClips();
    EXPECT_FALSE(middle->isPlaying());
    EXPECT_FALSE(bottom->isPlaying());
    EXPECT_TRUE(top->isPlaying());

    top->stopAllMovieClips();
    EXPECT_FALSE(top->isPlaying());
    EXPECT_TRUE(foreign->isPlaying());
    EXPECT_TRUE(belowForeign->isPlaying());
    // The context is a local of this test and the player outlives it, so the player lets go of it
    // here.
    player.securityContexts().setCurrent(nullptr);
}

TEST_F(MovieClipTest, TheClassHasAPlainPrototypeAndMorphShapesAreForTheTimelineOnly)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::MovieClip);
    EXPECT_EQ(text(cls->toAtom()), "[class MovieClip]");
    mvmplus::BaseObject* prototype = cls->prototype();
    ASSERT_NE(prototype, nullptr);
    EXPECT_TRUE(toplevel->objectClass()->isInstance(prototype->toAtom()));
    // A MovieClip would count as an instance of Object too. The equal VTable is what shows that
    // the prototype is a plain Object.
    EXPECT_EQ(toplevel->toVTable(prototype->toAtom()), toplevel->objectClass()->ivtable());

    mvmplus::ClassClosure* morph = toplevel->apiClass(mvmplus::api::ClassNumber::MorphShape);
    Atom argv[1] = { morph->toAtom() };
    EXPECT_EQ(errorIdOf(thrownBy([&] { morph->construct(0, argv); })), mvmplus::kErrorClassCannotBeInstantiated);
}

} // namespace
} // namespace tapestry
