/*
 * Builds small movie files in memory, plays them through a ScriptPlayer or a bare ScriptThread and
 * checks frame numbers, tag results and what reaches the host. Typically a test serializes a
 * MovieFile, gives the player a TimelineHost, pushes the bytes, then parses, steps or seeks. The
 * hosts keep what they receive as log strings or as ActionRecords linked in their ActionList, and
 * the expectations read those. Logs and lists grow until a test clears them, so many counts are
 * running totals. Frames count from zero, with -1 before the first one is shown. Hosts are
 * declared ahead of their movies so that they outlive them.
 */
#include "runtime/media/AttachedAudioSink.h"
#include "runtime/movie/ActionList.h"
#include "runtime/movie/ClipActions.h"
#include "runtime/movie/CurrentMovieScope.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/TagDispatch.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tests/support/StreamDriver.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tapestry {
namespace {

using moviefile::MovieFile;
using test::StreamDriver;

// Records what the tag loop hands over: definitions and frame tags (with the seeking state); frame
// actions go to its action list.
class RecordingHost final : public TimelineHost {
public:
    void defineFromTag(ScriptThread&, int32_t code) override { log.push_back("define " + std::to_string(code)); }
    void controlFromTag(ScriptThread& thread, int32_t code, bool seeking) override
    {
        // The current frame moves on only at ShowFrame, so a tag in front of it belongs to the
        // next frame. While the timeline still stands at -1, a tag of the first frame is therefore
        // logged as "@0".
        log.push_back(
            (seeking ? "silent " : "play ") + std::to_string(code) + "@" + std::to_string(thread.currentFrame() + 1));
    }
    ActionList* actionList() override { return &actions; }
    // The host's own address serves as a non-null value that differs per host. No SecurityContext
    // object lies behind it, so a test on this host must not lead into code that reads one.
    SecurityContext* securityContextOf(ScriptThread&) override { return reinterpret_cast<SecurityContext*>(this); }

    // Walks the linked records without removing them. Calling it twice gives the same number, and
    // actions queued by an earlier seek are still counted after a later one.
    int32_t queuedActions() const
    {
        int32_t count = 0;
        for (ActionRecord* record = actions.head(); record; record = record->next)
            ++count;
        return count;
    }

    std::vector<std::string> log;
    ActionList actions;
};

// An older-model movie whose frames each hold a DefineShape (id = frame, empty bounds, padding), a
// SetBackgroundColor, a DoAction and a ShowFrame.
std::vector<uint8_t> framesMovie(int32_t frames, int32_t padding = 20)
{
    MovieFile movie(10, SRECT { 0, 2000, 0, 2000 }, 24);
    for (int32_t i = 0; i < frames; ++i) {
        // The padding must be at least 3, because the next lines write three bytes by index. The
        // rest of the body is filler that tells the frames apart.
        std::vector<uint8_t> shape(static_cast<size_t>(padding), static_cast<uint8_t>(i));
        // The character id is stored low byte first. Frame 299 of the long movie gives 0x2B then
        // 0x01, so ids above 255 stay distinct.
        shape[0] = static_cast<uint8_t>(i);
        shape[1] = static_cast<uint8_t>(i >> 8);
        shape[2] = 0;
        movie.tags()
            .tag(kDefineShape, shape)
            .tag(kSetBackgroundColor, std::vector<uint8_t> { 0x10, 0x20, 0x30 })
            .tag(kDoAction, std::vector<uint8_t> { 0x07, 0 });
        movie.tags().showFrame();
    }
    movie.tags().end();
    return movie.serialize();
}

// The movie is declared after the host, so it is destroyed first and its host is still there while
// it goes.
class Timeline : public test::MoviePlayerTest {
protected:
    // Pushes only the first length bytes, as the start of a new stream. A test passes less than
    // the whole file to leave the timeline waiting in the middle of a tag, and may push the rest
    // itself. A second call replaces the movie, which ends references returned earlier.
    ScriptPlayer& load(const std::vector<uint8_t>& file, size_t length)
    {
        m_movie = std::make_unique<ScriptPlayer>(&player);
        m_movie->setHost(&host);
        m_movie->pushData(file.data(), static_cast<int32_t>(length), true);
        return *m_movie;
    }

    RecordingHost host;
    std::unique_ptr<ScriptPlayer> m_movie;
};

// The expectation is a full map of the codes, so a code moved between phases fails as well as one
// missing from its phase.
TEST_F(Timeline, DispatchTablesSortTheCodes)
{
    // Every code of each phase, by number: a name in the tag list given the wrong phase shows here.
    const std::vector<int32_t> phaseOne { 0, 2, 3, 6, 7, 8, 10, 11, 13, 14, 17, 20, 21, 22, 23, 32, 33, 34, 35, 36, 37,
        39, 46, 48, 56, 57, 60, 62, 63, 64, 65, 69, 71, 73, 74, 75, 78, 83, 84, 85, 86, 87, 90, 91, 93, 1022 };
    const std::vector<int32_t> ignored { 67, 68, 80, 81, 254 };
    const std::vector<int32_t> phaseTwo { 1, 4, 5, 9, 12, 15, 18, 19, 26, 28, 43, 45, 59, 61, 66, 70, 72, 76, 82, 89,
        94 };
    std::map<int32_t, TagPhase> expected;
    for (int32_t code : phaseOne)
        expected[code] = TagPhase::PhaseOne;
    for (int32_t code : ignored)
        expected[code] = TagPhase::Ignored;
    for (int32_t code : phaseTwo)
        expected[code] = TagPhase::PhaseTwo;
    // The range runs from one below the first code to a little past the highest listed one, 1022.
    // Codes in no list must come out as Skipped, including the negative one, which guards a table
    // lookup at both ends.
    for (int32_t code = -1; code <= 1030; ++code) {
        auto found = expected.find(code);
        EXPECT_EQ(tagPhase(code), found == expected.end() ? TagPhase::Skipped : found->second) << code;
    }
    EXPECT_EQ(tagPhase(2000), TagPhase::Skipped);
}

TEST_F(Timeline, ATagWhoseBodyIsNotLoadedWaitsAndIsHandledOnceItArrives)
{
    std::vector<uint8_t> file = framesMovie(2);
    // The header, then half of the first DefineShape.
    ScriptPlayer& movie = load(file, 21 + 2 + 10);
    // Asked twice on purpose: a wait must consume nothing, so the second call has to meet the same
    // incomplete tag and give the same answer.
    EXPECT_EQ(movie.parseTags(), ScriptThread::kTagWait);
    EXPECT_EQ(movie.parseTags(), ScriptThread::kTagWait);
    EXPECT_TRUE(host.log.empty());
    // Continues at byte 33, where the first push stopped (21 + 2 + 10). The false marks these
    // bytes as more of the same stream rather than a new start.
    movie.pushData(file.data() + 33, static_cast<int32_t>(file.size()) - 33, false);
    EXPECT_EQ(movie.parseTags(), ScriptThread::kTagHandled);
    // The log stays empty although a tag was handled: the player defines the shape itself and does
    // not pass it to the host, so the character lookup below is the proof.
    EXPECT_TRUE(host.log.empty());
    ASSERT_NE(movie.findCharacter(0), nullptr);
    EXPECT_EQ(movie.runToFrame(1), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.currentFrame(), 1);
    // The End tag, then the end for every later call.
    EXPECT_EQ(movie.parseTags(), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.parseTags(), ScriptThread::kTimelineEnd);
    EXPECT_EQ(movie.parseTags(), ScriptThread::kTimelineEnd);
    // One DoAction from each of the two frames. The repeated calls after the End tag must not
    // queue anything again.
    EXPECT_EQ(host.queuedActions(), 2);
}

TEST_F(Timeline, ABackwardSeekReplaysTheEarlierFramesSilently)
{
    std::vector<uint8_t> file = framesMovie(12);
    ScriptPlayer& movie = load(file, file.size());
    // Frames 0 to 9 are passed over on the way, so their DoActions are dropped and only that of
    // frame 10 is queued.
    EXPECT_EQ(movie.seekFrame(10, true), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.currentFrame(), 10);
    // Only the target frame's DoAction is queued.
    EXPECT_EQ(host.queuedActions(), 1);
    EXPECT_EQ(host.log.back(), "play 9@10");
    host.log.clear();

    EXPECT_EQ(movie.seekFrame(3, true), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.currentFrame(), 3);
    // The list was not emptied after the first seek: one record from frame 10 plus one from frame
    // 3.
    EXPECT_EQ(host.queuedActions(), 2);
    std::vector<std::string> places;
    for (const std::string& entry : host.log) {
        // The leading space and the @ make the match exact for code 9, so entries of other tags,
        // such as one whose code merely ends in 9, are left out.
        if (entry.find(" 9@") != std::string::npos)
            places.push_back(entry);
    }
    // A timeline cannot run its tags in reverse, so going from 10 to 3 starts over at frame 0.
    // Frames 0 to 2 are replayed in the seeking state and the target frame is played normally.
    EXPECT_EQ(places, (std::vector<std::string> { "silent 9@0", "silent 9@1", "silent 9@2", "play 9@3" }));
    // Seeking to the current frame replays nothing.
    host.log.clear();
    EXPECT_EQ(movie.seekFrame(3, true), ScriptThread::kTagHandled);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(Timeline, AMainTimelineNeverStepsPastTheFramesLoaded)
{
    std::vector<uint8_t> file = framesMovie(10);
    // Five whole frames (each 22 + 7 + 4 + 2 bytes) after the 21-byte header, and part of the sixth.
    ScriptPlayer& movie = load(file, 21 + 5 * 35 + 10);
    ASSERT_EQ(movie.framesLoaded(), 5);
    // Far more steps than there are frames, so a timeline that ran into the partial sixth frame,
    // or went back to the start, would show it.
    for (int i = 0; i < 20; ++i)
        movie.stepFrame(1, 0);
    // Five loaded frames have indexes 0 to 4. The timeline holds on the last of them and keeps its
    // playing flag, so it can go on when more data comes.
    EXPECT_EQ(movie.currentFrame(), 4);
    EXPECT_TRUE(movie.flags() & ScriptThread::kPlaying);
}

TEST_F(Timeline, ADefinitionsOnlyMovieDefinesButNeverPlacesOrCountsFrames)
{
    std::vector<uint8_t> file = framesMovie(3);
    auto movie = std::make_unique<ScriptPlayer>(&player);
    movie->setHost(&host);
    movie->setDefinitionsOnly(true);
    movie->pushData(file.data(), static_cast<int32_t>(file.size()), true);
    EXPECT_EQ(movie->seekFrame(2, true), ScriptThread::kTagHandled);
    // No frame is ever counted, so frame 2 is never reached and the run goes on to the end of the
    // tags. The definitions are still made on the way, as the lookups below show.
    EXPECT_EQ(movie->runToFrame(2), ScriptThread::kTimelineEnd);
    EXPECT_EQ(movie->currentFrame(), -1);
    EXPECT_TRUE(host.log.empty());
    for (int32_t id = 0; id < 3; ++id)
        EXPECT_NE(movie->findCharacter(id), nullptr) << id;
    EXPECT_EQ(host.queuedActions(), 0);
}

TEST_F(Timeline, AStreamedMovieEndsInTheSameStateAsAWholeOne)
{
    std::vector<uint8_t> file = framesMovie(300, 5);
    // Plays the same file to its end and returns everything that must not depend on how the bytes
    // arrived. Seed 0 pushes the file in one piece; another seed picks a repeatable series of
    // chunk sizes, so a failure can be run again from the seed in the trace.
    auto playThrough = [&](uint32_t seed) {
        RecordingHost recorder;
        ScriptPlayer movie(&player);
        movie.setHost(&recorder);
        // Without looping the timeline stops at its last frame. With it, the playing flag would
        // stay set and the final frame would depend on the number of steps.
        movie.clearFlags(ScriptThread::kLoop);
        StreamDriver driver(file);
        driver.begin(movie);
        auto step = [&] { movie.stepFrame(1, 0); };
        if (seed == 0) {
            movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
        } else {
            std::mt19937 random(seed);
            std::uniform_int_distribution<int32_t> chunk(1, 400);
            bool start = true;
            for (size_t offset = 0; offset < file.size();) {
                // The last chunk is cut to what is left. Chunks of 1 to 400 bytes can split a tag
                // header or its body, or bring many frames at once.
                size_t take = std::min<size_t>(static_cast<size_t>(chunk(random)), file.size() - offset);
                movie.pushData(file.data() + offset, static_cast<int32_t>(take), start);
                start = false;
                offset += take;
                // Stepping between chunks makes the timeline catch up with the loaded data and
                // wait there, which is the behaviour compared with the whole load.
                step();
            }
        }
        // The 300 frames need at most 300 more steps. The limit of 400 leaves room and keeps a
        // timeline that never stops from hanging the test.
        for (int i = 0; i < 400 && (movie.flags() & ScriptThread::kPlaying); ++i)
            step();
        return std::make_tuple(movie.currentFrame(), recorder.log, recorder.queuedActions(), movie.framesLoaded());
    };
    auto whole = playThrough(0);
    EXPECT_EQ(std::get<0>(whole), 299);
    EXPECT_EQ(std::get<2>(whole), 300);
    for (uint32_t seed : { 1u, 2u, 3u }) {
        SCOPED_TRACE(seed);
        // The log carries the frame number of each entry, so equal tuples mean the same tags on
        // the same frames in the same order, not merely equal totals.
        EXPECT_EQ(playThrough(seed), whole);
    }
}

TEST_F(Timeline, FrameLabelsAreFoundByNameAndByFrame)
{
    MovieFile source(10, SRECT { 0, 2000, 0, 2000 }, 24);
    source.tags().tag(kFrameLabel, moviefile::frameLabelBody("intro")).showFrame().showFrame();
    source.tags().tag(kFrameLabel, moviefile::frameLabelBody("_down")).showFrame().end();
    std::vector<uint8_t> file = source.serialize();
    ScriptPlayer& movie = load(file, file.size());
    // The second argument is the frame the search starts from and a nonzero third one ignores
    // case. So "_DOWN" is found only with 1, and "intro" on frame 0 is missed when starting at
    // frame 1.
    EXPECT_EQ(movie.findFrameLabel("_down", 0, 0), 2);
    EXPECT_EQ(movie.findFrameLabel("_DOWN", 0, 1), 2);
    EXPECT_EQ(movie.findFrameLabel("_DOWN", 0, 0), -1);
    EXPECT_EQ(movie.findFrameLabel("intro", 1, 0), -1);
    EXPECT_EQ(movie.frameLabelText(2), "_down");
    // A frame without a label gives a null data pointer, which tells it apart from a label that is
    // present but empty.
    EXPECT_EQ(movie.frameLabelText(1).data(), nullptr);
    // The walk leaves the timeline where it was.
    EXPECT_EQ(movie.currentFrame(), -1);
    EXPECT_EQ(movie.runToFrame(2), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.frameLabel(), "_down");
}

TEST_F(Timeline, ATagBlockIsMeasuredToItsEndTag)
{
    ScriptThread thread(&player);
    // Each header is two bytes, low byte first, with the code above the low six length bits.
    // 0x0040 is code 1 with length 0 and 0x0000 is the End tag, so the block is 4 bytes and the
    // last two lie outside it.
    std::vector<uint8_t> block = { 0x40, 0x00, 0x00, 0x00, 0xAA, 0xBB };
    EXPECT_EQ(thread.measureTagBlock(block.data(), static_cast<int32_t>(block.size())), 4);
    // A length of -1 sets no limit; the End tag alone stops the walk.
    EXPECT_EQ(thread.measureTagBlock(block.data(), -1), 4);
    EXPECT_FALSE(player.abortRequested());
    // A long header whose length has its top bit set.
    std::vector<uint8_t> malformed = { 0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0 };
    // The low six bits of 0x7F are all set, which announces a 32-bit length, here 0xFFFFFFFF. It
    // is negative as a signed number, so the measure gives 0 and asks the player to abort.
    EXPECT_EQ(thread.measureTagBlock(malformed.data(), static_cast<int32_t>(malformed.size())), 0);
    EXPECT_TRUE(player.abortRequested());
}

class CountingClipActions final : public ClipActionHolder {
public:
    int32_t runClipActions(uint32_t bit, int32_t, bool, ActionList*) override
    {
        bits.push_back(bit);
        // The value is distinctive so that a caller can tell a result coming from the clip actions
        // from the player's own 1 or 0.
        return 7;
    }
    std::vector<uint32_t> bits;
};

// A host whose timelines have script peers handling load, enter frame, key down and press.
class PeerHost final : public TimelineHost {
public:
    ActionList* actionList() override { return &actions; }
    SecurityContext* securityContextOf(ScriptThread&) override { return reinterpret_cast<SecurityContext*>(this); }
    bool hasScriptPeer(ScriptThread&) override { return true; }
    // Load is bit 0, enter frame bit 1, key down bit 6 and press bit 10. The queued records carry
    // these bit numbers as their event index, so 0x40 appears as 6.
    uint32_t eventHandlerMask(ScriptThread&) override { return 0x1 | 0x2 | 0x40 | 0x400; }
    bool hasKeyFocus(ScriptThread&) override { return focused; }

    std::vector<int32_t> queuedEvents() const
    {
        std::vector<int32_t> events;
        for (ActionRecord* record = actions.head(); record; record = record->next)
            events.push_back(record->eventIndex);
        return events;
    }

    ActionList actions;
    bool focused = false;
};

TEST_F(Timeline, ClipEventsFollowTheirFrameRulesAndTheMovieVersion)
{
    // One movie version with the events its script peer should have queued, in order, and the
    // frame it stands on after the press.
    struct Case {
        uint8_t version;
        bool bytecode;
        std::vector<int32_t> queued;
        int32_t frameAfterPress;
    };
    // Bytecode content gets only load and data events.
    for (Case c :
        { Case { 6, false, { 0, 1, 1, 6, 10 }, 2 }, Case { 5, false, {}, -1 }, Case { 10, true, { 0 }, -1 } }) {
        SCOPED_TRACE(int(c.version));
        MovieFile source(c.version, SRECT { 0, 2000, 0, 2000 }, 24);
        if (c.bytecode)
            source.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        source.tags().showFrame().showFrame().tag(kFrameLabel, moviefile::frameLabelBody("_down")).showFrame().end();
        std::vector<uint8_t> file = source.serialize();
        PeerHost peers;
        CountingClipActions clipActions;
        ScriptPlayer movie(&player);
        movie.setHost(&peers);
        movie.setClipActionHolder(&clipActions);
        movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
        // Stopped before any step, so the later steps fire enter frame without moving the
        // timeline. A change of frame at the end can then come only from the press.
        movie.stop();

        // Version 5 queues nothing for the script peer, so the holder's 7 comes back. From version
        // 6 on the peer's load handler is queued and the result is 1, although the clip actions
        // are run as well.
        EXPECT_EQ(movie.fireClipEvent(0x1, 0, false, false, nullptr), c.version >= 6 ? 1 : 7);
        // Load is delivered once a frame.
        EXPECT_EQ(movie.fireClipEvent(0x1, 0, false, false, nullptr), 0);
        movie.stepFrame(1, 0);
        movie.stepFrame(1, 0);
        // Sent once without key focus and once with it. The clip actions get both, while the
        // peer's handler is queued only for the second, hence a single 6 in the expected list.
        movie.fireClipEvent(0x40, 0, false, false, nullptr);
        peers.focused = true;
        movie.fireClipEvent(0x40, 0, false, false, nullptr);
        movie.fireClipEvent(0x400, 0, false, false, nullptr);
        EXPECT_EQ(peers.queuedEvents(), c.queued);
        // Version 6 goes to the "_down" label on frame 2 when pressed, as a button would. The
        // other two cases stay at -1.
        EXPECT_EQ(movie.currentFrame(), c.frameAfterPress);
        // Six is one load, two enter frames, two key downs and one press; the repeated load adds
        // none. Bytecode content passes on the load alone.
        size_t expectedClipActions = c.bytecode ? 1 : 6;
        EXPECT_EQ(clipActions.bits.size(), expectedClipActions);
    }
}

// A host that runs construct actions at once, records the video play states it is asked for and makes
// attached-audio sinks that log their samples and their end.
class MediaHost final : public TimelineHost {
public:
    class Sink final : public AttachedAudioSink {
    public:
        Sink(MediaHost& host, int32_t id)
            : m_host(host)
            , m_id(id)
        {
        }
        // Writes to the host's log, so the host has to outlive each sink it made.
        ~Sink() override { m_host.log.push_back("end sink " + std::to_string(m_id)); }
        void feed(const int16_t* samples, int32_t count) override
        {
            // The first sample shows which part of the buffer arrived: feeding from samples + 1
            // logs 12.
            m_host.log.push_back(
                "sink " + std::to_string(m_id) + " " + std::to_string(count) + " from " + std::to_string(samples[0]));
        }

    private:
        MediaHost& m_host;
        int32_t m_id;
    };

    ActionList* actionList() override { return &actions; }
    SecurityContext* securityContextOf(ScriptThread&) override { return reinterpret_cast<SecurityContext*>(this); }
    bool hasScriptPeer(ScriptThread&) override { return true; }
    uint32_t eventHandlerMask(ScriptThread&) override { return handlers; }
    // Only reads the list and leaves its records in place.
    void runActionsNow(ActionList& list) override
    {
        for (ActionRecord* record = list.head(); record; record = record->next)
            log.push_back("run event " + std::to_string(record->eventIndex));
    }
    void setEmbeddedVideoPlaying(ScriptThread&, bool on) override { log.push_back(on ? "video on" : "video off"); }
    // Numbers the sinks from 1 in order of creation, so the log shows when a timeline reused a
    // sink and when it asked for another. The caller takes over the new object.
    AttachedAudioSink* createAttachedAudioSink(ScriptThread&, const void*) override { return new Sink(*this, ++sinks); }

    ActionList actions;
    uint32_t handlers = 0;
    int32_t sinks = 0;
    std::vector<std::string> log;
};

TEST_F(Timeline, TheConstructEventRunsItsQueuedHandlerAtOnce)
{
    MovieFile source(8, SRECT { 0, 2000, 0, 2000 }, 24);
    source.tags().showFrame().end();
    std::vector<uint8_t> file = source.serialize();
    // The first mask has a construct handler, the second only one for load. The clip actions get
    // the event in both cases, but only the first has a handler to run.
    for (uint32_t handlers : { 0x40000u, 0x1u }) {
        SCOPED_TRACE(handlers);
        MediaHost media;
        media.handlers = handlers;
        CountingClipActions clipActions;
        ScriptPlayer movie(&player);
        movie.setHost(&media);
        movie.setClipActionHolder(&clipActions);
        movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
        movie.fireConstructEvent();
        // Delivered once a frame, and never through the player's own list.
        movie.fireConstructEvent();
        EXPECT_EQ(clipActions.bits, std::vector<uint32_t> { 0x40000u });
        // The handler goes into a separate list that is run at once. A record left here would run
        // a second time with the ordinary actions.
        EXPECT_EQ(media.actions.head(), nullptr);
        std::vector<std::string> expected;
        // 0x40000 is 1 shifted left by 18, hence event index 18.
        if (handlers == 0x40000u)
            expected.push_back("run event 18");
        EXPECT_EQ(media.log, expected);
    }
}

TEST_F(Timeline, EmbeddedVideoFollowsPlayStopGotoAndTheEndOfTheTimeline)
{
    std::vector<uint8_t> file = framesMovie(3);
    MediaHost media;
    ScriptPlayer movie(&player);
    movie.setHost(&media);
    movie.pushData(file.data(), static_cast<int32_t>(file.size()), true);
    movie.stop();
    movie.play(false);
    movie.gotoAndStop(1);
    EXPECT_EQ(media.log, (std::vector<std::string> { "video off", "video on", "video off" }));
    media.log.clear();
    // Reaching the End tag pauses them.
    while (movie.parseTags() == ScriptThread::kTagHandled) { }
    // A single entry, although the call that meets the End tag is followed by one more that ends
    // the loop: later calls at the end do not pause the video again.
    EXPECT_EQ(media.log, std::vector<std::string> { "video off" });
}

TEST_F(Timeline, ATimelineKeepsOneAttachedAudioSinkPerSource)
{
    MediaHost media;
    // Only the addresses of these two are used, as the identities of two audio sources.
    int first = 0;
    int second = 0;
    const int16_t samples[] = { 11, 12, 13 };
    {
        // Lives in an inner block so that its destructor runs, and logs the end of the last sink,
        // before the log is compared.
        ScriptThread thread(&player);
        thread.setHost(&media);
        thread.feedAttachedAudio(samples, 3, &first);
        thread.feedAttachedAudio(samples + 1, 2, &first);
        // Another source replaces the sink.
        thread.feedAttachedAudio(samples + 2, 1, &second);
        thread.releaseAttachedAudio();
        EXPECT_EQ(thread.attachedAudio(), nullptr);
        // The same source as before the release, but its sink is gone, so a third one is made
        // rather than sink 2 being revived.
        thread.feedAttachedAudio(samples, 3, &second);
    }
    // The timeline's end releases its sink.
    EXPECT_EQ(media.log,
        (std::vector<std::string> { "sink 1 3 from 11", "sink 1 2 from 12", "end sink 1", "sink 2 1 from 13",
            "end sink 2", "sink 3 3 from 11", "end sink 3" }));
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// The host of a labelled frame's actions run as a function: what each run found queued.
class FrameActionHost final : public TimelineHost {
public:
    ActionList* actionList() override { return &actions; }
    SecurityContext* securityContextOf(ScriptThread&) override { return reinterpret_cast<SecurityContext*>(this); }
    // Keeps one entry per run, even an empty one, so the number of runs can be checked apart from
    // what each run found.
    void runActionsNow(ActionList& list) override
    {
        std::vector<std::pair<int32_t, int32_t>> queued;
        for (ActionRecord* record = list.head(); record; record = record->next)
            queued.emplace_back(record->position, record->length);
        runs.push_back(queued);
    }
    ActionList actions;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> runs;
};

// A movie of the file served by the host, all of it loaded.
std::unique_ptr<ScriptPlayer> loadedMovie(CorePlayer& player, TimelineHost& host, const std::vector<uint8_t>& file)
{
    auto movie = std::make_unique<ScriptPlayer>(&player);
    movie->setHost(&host);
    movie->pushData(file.data(), static_cast<int32_t>(file.size()), true);
    return movie;
}

TEST_F(Timeline, AFramesActionsAreQueuedAndRunWithoutMovingTheTimeline)
{
    // Frame 0: one DoAction; frame 1: a label and two DoActions of 3 and 5 bytes; frame 2: none.
    MovieFile source(6, SRECT { 0, 2000, 0, 2000 }, 24);
    source.tags().tag(kDoAction, std::vector<uint8_t> { 0x07, 0 }).showFrame();
    source.tags()
        .tag(kFrameLabel, moviefile::frameLabelBody("intro"))
        .tag(kDoAction, std::vector<uint8_t> { 0x06, 0x07, 0 })
        .tag(kDoAction, std::vector<uint8_t> { 0x96, 0x01, 0x00, 0x02, 0 })
        .showFrame();
    source.tags().showFrame().end();
    std::vector<uint8_t> file = source.serialize();
    FrameActionHost frames;
    std::unique_ptr<ScriptPlayer> loaded = loadedMovie(player, frames, file);
    ScriptPlayer& movie = *loaded;

    EXPECT_TRUE(movie.runFrameActions(1));
    ASSERT_EQ(frames.runs.size(), 1u);
    ASSERT_EQ(frames.runs[0].size(), 2u);
    // The lengths are those of the whole tag bodies, with the closing zero byte counted.
    EXPECT_EQ(frames.runs[0][0].second, 3);
    EXPECT_EQ(frames.runs[0][1].second, 5);
    // A record's position is an offset from the start of the movie's data, so it can index the
    // file directly. 0x06 and 0x96 are the first bytes of the two bodies, which also proves their
    // order.
    EXPECT_EQ(file[static_cast<size_t>(frames.runs[0][0].first)], 0x06);
    EXPECT_EQ(file[static_cast<size_t>(frames.runs[0][1].first)], 0x96);
    // Frame 1 was read ahead to collect its actions, yet the timeline still stands before its
    // first frame.
    EXPECT_EQ(movie.currentFrame(), -1);

    // A frame without actions still runs (nothing new queued); frames past the end and negative
    // indexes run nothing.
    EXPECT_TRUE(movie.runFrameActions(2));
    EXPECT_EQ(frames.runs.size(), 2u);
    EXPECT_FALSE(movie.runFrameActions(4));
    EXPECT_FALSE(movie.runFrameActions(-1));
    EXPECT_EQ(frames.runs.size(), 2u);
    EXPECT_FALSE(player.abortRequested());
}

TEST_F(Timeline, ADamagedTagWhileSeekingAFramesActionsAbortsThePlayer)
{
    MovieFile source(6, SRECT { 0, 2000, 0, 2000 }, 24);
    // A long tag header whose length has its top bit set, after the first frame.
    const std::vector<uint8_t> damaged { 0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0 };
    source.tags().showFrame().raw(damaged).showFrame().end();
    FrameActionHost frames;
    // The damage lies between the first and second frames, so the search for frame 2 must cross
    // it. The temporary file and movie both live until the end of this full expression, long
    // enough for the call.
    EXPECT_FALSE(loadedMovie(player, frames, source.serialize())->runFrameActions(2));
    EXPECT_TRUE(player.abortRequested());
    EXPECT_TRUE(frames.runs.empty());
}

// A level movie's host whose script peer handles every clip event: what it queued and what it ran.
class HandlerHost final : public TimelineHost {
public:
    ActionList* actionList() override { return &actions; }
    SecurityContext* securityContextOf(ScriptThread&) override { return reinterpret_cast<SecurityContext*>(this); }
    bool hasScriptPeer(ScriptThread&) override { return true; }
    // Bits 0 to 21 are set. The test of an unknown event uses 0x400000, bit 22, the first one
    // outside this mask.
    uint32_t eventHandlerMask(ScriptThread&) override { return 0x3FFFFF; }
    void runActionsNow(ActionList&) override { ++runs; }
    int32_t queued() const
    {
        int32_t count = 0;
        for (ActionRecord* record = actions.head(); record; record = record->next)
            ++count;
        return count;
    }
    ActionList actions;
    int32_t runs = 0;
};

TEST_F(Timeline, AClipEventGoesToEveryMovieAndInputOnlyToApplicationContentWhenAsked)
{
    MovieFile source(8, SRECT { 0, 2000, 0, 2000 }, 24);
    source.tags().showFrame().end();
    std::vector<uint8_t> file = source.serialize();
    HandlerHost hosts[2];
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
    for (int32_t level : { 1, 2 }) {
        std::unique_ptr<ScriptPlayer> movie = loadedMovie(player, hosts[level - 1], file);
        movie->setLayerNumber(level);
        player.addLevelMovie(std::make_unique<ScriptPlayerMovie>(*movie));
        // Moving the unique_ptr does not move the player itself, so the level entry made from it
        // above stays valid.
        movies.push_back(std::move(movie));
    }
    // The second movie is application content.
    SecurityOrigin application;
    application.isApplication = true;
    // Ties the second player to an application origin. The first player gets no such context,
    // which is the only difference the input filter has to go by.
    SecurityContext context(
        &player.securityContexts(), movies[1].get(), "app:/main.swf", 8, false, false, &application, nullptr);

    constexpr uint32_t kMouseDown = 0x8;
    constexpr uint32_t kDragOver = 0x1000;
    EXPECT_TRUE(fireClipEventToMovies(&player, kMouseDown, false, false));
    EXPECT_EQ(hosts[0].queued(), 1);
    EXPECT_EQ(hosts[1].queued(), 1);
    EXPECT_TRUE(fireClipEventToMovies(&player, kMouseDown, false, true));
    // With the last argument true a mouse event passes by the first movie, whose count stays at 1,
    // and the second goes from 1 to 2. The call still returns true because one movie took it.
    EXPECT_EQ(hosts[0].queued(), 1);
    EXPECT_EQ(hosts[1].queued(), 2);
    // Other events reach every movie either way; with runNow each host runs its list once (and the
    // player ticks).
    EXPECT_TRUE(fireClipEventToMovies(&player, kDragOver, false, true));
    EXPECT_EQ(hosts[0].queued(), 2);
    EXPECT_EQ(hosts[1].queued(), 3);
    EXPECT_EQ(hosts[0].runs, 0);
    EXPECT_TRUE(fireClipEventToMovies(&player, kDragOver, true, true));
    EXPECT_EQ(hosts[0].runs, 1);
    EXPECT_EQ(hosts[1].runs, 1);
    // An event no movie takes (beyond the known ones) queues nothing and runs nothing.
    EXPECT_FALSE(fireClipEventToMovies(&player, 0x400000, true, false));
    EXPECT_EQ(hosts[0].runs, 1);
    EXPECT_FALSE(fireClipEventToMovies(nullptr, kMouseDown, true, false));
    context.setScriptPlayer(nullptr);
    // The level entries were made from players owned by the local vector, while the fixture's
    // player outlives this test. They are removed while those players still exist.
    player.unloadLevel(1);
    player.unloadLevel(2);
    EXPECT_TRUE(player.levelMovies().empty());
}

TEST_F(Timeline, TheMovieOfCodeIsTheOneWhoseLoadedDataHoldsIt)
{
    std::vector<uint8_t> file = framesMovie(2);
    RecordingHost hosts[2];
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
    for (int32_t level : { 1, 2 }) {
        std::unique_ptr<ScriptPlayer> movie = loadedMovie(player, hosts[level - 1], file);
        movie->setLayerNumber(level);
        // Runs the first frame so that its DoAction is queued. That record supplies real code with
        // a buffer and a position inside the movie's data.
        ASSERT_EQ(movie->runToFrame(0), ScriptThread::kTagHandled);
        movies.push_back(std::move(movie));
    }
    // Only the second movie becomes a level. The first can be found through its record's timeline
    // or as the current movie, but not by a search of the player's levels.
    player.addLevelMovie(std::make_unique<ScriptPlayerMovie>(*movies[1]));
    ActionRecord* first = hosts[0].actions.head();
    ActionRecord* second = hosts[1].actions.head();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // By the record's own timeline, by the current movie, by the player's movies.
    EXPECT_EQ(findMovieOfCode(&player, nullptr, first, false), movies[0].get());
    EXPECT_EQ(findMovieOfCode(&player, movies[1].get(), second, false), movies[1].get());
    ActionRecord orphan;
    // The copy has the code's bytes but no timeline, so the search has to go by data. Both movies
    // hold the same file contents, so only the place of the bytes in memory can tell them apart.
    orphan.setActionData(second->buffer, second->position);
    EXPECT_EQ(findMovieOfCode(&player, movies[0].get(), &orphan, false), movies[1].get());
    orphan.setActionData(first->buffer, first->position);
    EXPECT_EQ(findMovieOfCode(&player, nullptr, &orphan, false), nullptr) << "a movie of no level";
    // No bytes, bytes at the data's first byte, a redirected record, the globals being built.
    orphan.setActionData(second->buffer, 0);
    // A position of 0 is the data's very first byte, part of the file header, and does not count
    // as inside it. The range is open at its start.
    EXPECT_EQ(findMovieOfCode(&player, nullptr, &orphan, false), nullptr);
    orphan.clearActionData();
    EXPECT_EQ(findMovieOfCode(&player, movies[1].get(), &orphan, false), nullptr);
    EXPECT_EQ(findMovieOfCode(&player, movies[1].get(), second, true), nullptr);
    second->redirectFlag = 1;
    EXPECT_EQ(findMovieOfCode(&player, movies[1].get(), second, false), nullptr);
    EXPECT_EQ(findMovieOfCode(&player, nullptr, nullptr, false), nullptr);
    player.unloadLevel(2);
}

// A scope makes its movie the player's current one and gives back the previous current and
// secondary movies when it ends; one that went away meanwhile gives back the root movie.
TEST_F(Timeline, ACurrentMovieScopeRestoresTheMoviesBeforeIt)
{
    std::vector<uint8_t> file = framesMovie(1);
    RecordingHost hosts[3];
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
    for (RecordingHost& host : hosts) {
        movies.push_back(loadedMovie(player, host, file));
        ASSERT_EQ(movies.back()->runToFrame(0), ScriptThread::kTagHandled);
    }
    // Code of the second movie, neither current nor secondary below, so finding that movie as the
    // secondary one can come only from this record.
    ActionRecord* code = hosts[1].actions.head();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(player.currentMovie(), nullptr) << "the root movie";
    {
        // Without a code record the same movie becomes both current and secondary.
        CurrentMovieScope outer(&player, movies[0].get());
        EXPECT_TRUE(outer.active());
        EXPECT_EQ(player.currentMovie(), movies[0].get());
        EXPECT_EQ(player.secondaryMovie(), movies[0].get());
        EXPECT_EQ(player.currentMovieVersion(), 10);
        {
            // A scope made without arguments changes nothing and restores nothing until it is
            // entered.
            CurrentMovieScope inner;
            EXPECT_FALSE(inner.active());
            // The secondary movie is the one holding the code, found through its record's timeline.
            inner.enter(&player, movies[2].get(), code);
            EXPECT_EQ(player.currentMovie(), movies[2].get());
            EXPECT_EQ(player.secondaryMovie(), movies[1].get());
            // Entering again would overwrite the movies remembered for restoring, and the outer
            // ones would be lost when the scope ends.
            inner.enter(&player, movies[0].get(), nullptr);
            EXPECT_EQ(player.currentMovie(), movies[2].get()) << "an active scope is not entered again";
        }
        EXPECT_EQ(player.currentMovie(), movies[0].get());
        EXPECT_EQ(player.secondaryMovie(), movies[0].get());
        {
            CurrentMovieScope inner(&player, movies[2].get());
            // Destroys the movie that the inner scope is to give back. Restoring its old address
            // would leave the player with a dangling pointer, so the scope has to notice that it
            // has gone.
            movies[0].reset();
        }
        EXPECT_EQ(player.currentMovie(), nullptr) << "the movie went away: the root movie again";
        EXPECT_EQ(player.secondaryMovie(), nullptr);
        // Entered while the outer scope is still active and ended before it, since locals go in
        // reverse order. The outer scope must then cope with its own movie having been destroyed.
        CurrentMovieScope last(&player, movies[1].get());
    }
    EXPECT_EQ(player.currentMovie(), nullptr);
    // With no player there is nothing to set or to restore, so the scope stays inactive.
    CurrentMovieScope none(nullptr, movies[1].get());
    EXPECT_FALSE(none.active());
}

} // namespace
} // namespace tapestry
