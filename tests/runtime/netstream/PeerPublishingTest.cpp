/*
 * Exercises direct publishing to peers: one publisher stream and several subscriber streams share
 * a PeerConnection, and the fixture owns them. A peer's command is encoded into a message and
 * given to the subscriber's handleCommand, while media enters through the publisher's sendOutgoing
 * and is read back from the subscribers' outgoing channels (0 audio, 1 video, 2 commands and
 * data). Statuses appear in two places: those for the stream's own side in
 * RecordingStream::statuses, those for the remote peer as messages on channel 2. Both pile up, so
 * a test clears them before a step whose exact output it compares.
 */
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/rtmp/CommandValues.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tapestry::nstest {
namespace {

// A stream engine object that records its statuses (code and description).
class RecordingStream : public NetStreamCore {
public:
    using NetStreamCore::NetStreamCore;
    // Replaces the normal delivery, so a status ends in the list and goes no further. The
    // description is added only when it is not null: "NetStream.Play.Failed/error" has none,
    // "NetStream.Play.Stop/status/Stopped playing live" has one.
    bool sendStatus(const char* code, const char* level, const char* description, const char*, ScriptObject*,
        const std::vector<StatusExtra>&, bool) override
    {
        statuses.push_back(std::string(code) + "/" + level + (description ? "/" + std::string(description) : ""));
        return false;
    }
    std::vector<std::string> statuses;
};

// A connection whose streams' video flows can be made to fail once.
class PeerConnection : public StreamConnection {
public:
    PeerConnection()
        : StreamConnection(false, "rtmfp:")
    {
    }
    bool peerFlowFailed(void* stream, int32_t kind) override
    {
        // Only the video channel (kind 1) of the chosen stream can fail.
        if (kind != 1 || stream != failing)
            return false;
        // One question uses the failure up. If the stream stays silent after that, it is because
        // it remembered the failure, not because the connection still reports one.
        failing = nullptr;
        return true;
    }
    bool peerFlowFigures(void* stream, int32_t kind, double* srtt, double* lossRate) override
    {
        // False means that no flow carries this channel, and the stream then answers from its own
        // figures.
        if (stream != carried || kind != carriedKind)
            return false;
        // Either pointer may be null, since a caller may want only one of the two figures.
        if (srtt)
            *srtt = 40;
        if (lossRate)
            *lossRate = 0.25;
        return true;
    }
    void* failing = nullptr;
    void* carried = nullptr;
    // Matches no channel until a test names one.
    int32_t carriedKind = -1;
};

// An onPeerConnect handler that returns false, which the publisher takes as a refusal.
void refusePeer(NativeCallInfo* info) { info->result = ScriptAtom::fromBits(ScriptAtom::kFalse); }

class PeerPublishingTest : public ::testing::Test {
protected:
    ~PeerPublishingTest() override
    {
        // Closes the whole set before the first stream is destroyed, because publisher and
        // subscribers refer to one another. The connection and both players are still alive here.
        for (auto& stream : streams)
            stream->close(false);
        streams.clear();
    }

    // Makes a stream as publisher or as waiting subscriber and registers it with the connection.
    // The returned pointer is borrowed: the streams vector owns the object, so popping the vector
    // destroys it.
    RecordingStream* make(bool directPublisher)
    {
        auto stream = std::make_unique<RecordingStream>(&player, &classic.player, &connection, nullptr);
        RecordingStream* made = stream.get();
        connection.addStream(made);
        // The size is read before the new stream is added: after a publisher with id 1, the first
        // subscriber finds one stream and gets id 3, the next one 4.
        made->streamId = directPublisher ? 1 : uint32_t(streams.size() + 2);
        // The channels hold the id separately, so setting it on the stream alone would leave them
        // with the old one.
        for (auto& channel : made->outgoingChannels)
            channel->setStreamId(made->streamId);
        if (directPublisher) {
            made->isDirectPublisher = true;
            made->mode = 1;
        } else {
            // A peer's stream as the connection makes it, waiting for a publisher.
            connection.setWaiting(made, true);
        }
        streams.push_back(std::move(stream));
        return made;
    }

    ScriptAtom text(const char* value) { return stringAtom(classic.player, value); }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic.player, value);
        return atom;
    }

    // A peer's command as it arrives on the subscriber's stream.
    void peerCommand(NetStreamCore& stream, const char* name, std::vector<ScriptAtom> rest)
    {
        // A command is its name, a transaction number, a null in place of the command object, and
        // then the arguments. play("live", -1) thus becomes "play", 0, null, "live", -1.
        std::vector<ScriptAtom> values = { text(name), number(0), ScriptAtom::fromBits(ScriptAtom::kNull) };
        values.insert(values.end(), rest.begin(), rest.end());
        MediaMessage* message = encodeMessage(classic.player, connection, 20, 17, values);
        // This also releases the atoms that came in through rest, so callers pass new ones and do
        // not release them.
        for (ScriptAtom& value : values)
            value.release();
        // A failed assertion here leaves only this helper; the calling test continues.
        ASSERT_NE(message, nullptr);
        stream.handleCommand(message);
    }

    void publish(NetStreamCore& publisher, ScriptAtom name)
    {
        // The name sits at index 3, behind the command's own name and a null. Passing false
        // instead of a string unpublishes. The name atom is released here, as in peerCommand.
        ScriptAtom values[4] = { ScriptAtom::fromBits(ScriptAtom::kNull), text("publish"),
            ScriptAtom::fromBits(ScriptAtom::kNull), name };
        publisher.publishDirect(values, 4);
        for (ScriptAtom& value : values)
            value.release();
    }

    // The statuses the stream sent its peer ("code/level/description"), oldest first, and the
    // messages of the kind it sent (taken off the channel).
    std::vector<std::string> sentStatuses(NetStreamCore& stream)
    {
        // Only reads the channel: the messages stay queued, and a second call reports them again
        // until clearStatuses runs.
        std::vector<std::string> out;
        for (MediaMessage* message : stream.outgoingChannels[2]->outgoing) {
            // Skips what shares the channel with the commands, such as the sample access and user
            // control messages sent when a play starts.
            if (message->type() != 20)
                continue;
            std::vector<mvmplus::EncodedValue> values;
            // The status object is the fourth value, after name, transaction number and null, so a
            // shorter command cannot carry one.
            if (!mvmplus::splitAmf0Values(message->data(), message->length(), values, 8) || values.size() < 4)
                continue;
            auto member = [&](const char* key) {
                auto value = mvmplus::amf0Member(values[3], key);
                return value ? mvmplus::amf0String(*value).value_or("") : std::string();
            };
            // A missing description and an empty one look the same in the result; both leave out
            // the last slash.
            std::string description = member("description");
            out.push_back(member("code") + "/" + member("level") + (description.empty() ? "" : "/" + description));
        }
        return out;
    }
    std::vector<std::vector<uint8_t>> takeSent(NetStreamCore& stream, int32_t kind)
    {
        std::vector<std::vector<uint8_t>> out;
        auto& queue = stream.outgoingChannels[kind]->outgoing;
        for (MediaMessage* message : queue) {
            // Copies the bytes first, since the message may be gone after its release.
            out.emplace_back(message->data(), message->data() + message->length());
            message->release();
        }
        // The queue must not keep pointers to messages that were just released.
        queue.clear();
        return out;
    }
    // Empties the whole channel, including messages that are not statuses.
    void clearStatuses(NetStreamCore& stream) { takeSent(stream, 2); }

    // Builds a message of the given type around the body. Tests pass it straight to sendOutgoing
    // and keep no reference of their own.
    MediaMessage* media(uint8_t type, std::vector<uint8_t> body)
    {
        MediaMessage* message = MediaMessage::create(uint32_t(body.size()));
        message->setType(type);
        std::copy(body.begin(), body.end(), message->data());
        return message;
    }

    // The order matters: make gives each stream pointers to the players and the connection, so
    // streams comes last and is destroyed first.
    test::ClassicFixture classic;
    TestStreamPlayer player;
    PeerConnection connection;
    std::vector<std::unique_ptr<RecordingStream>> streams;
};

// The number after the name is the start, the next one the length. Starts of -1 and -2 are
// accepted, a start of 0 or a fraction such as -1.5 is not, and the one length that passes is -1.
TEST_F(PeerPublishingTest, ARemotePlayTakesOnlyLiveStartsAndLengths)
{
    RecordingStream* publisher = make(true);
    publish(*publisher, text("live"));
    EXPECT_EQ(
        publisher->statuses, std::vector<std::string> { "NetStream.Publish.Start/status/live is now published." });
    const struct {
        std::vector<double> startAndLength;
        bool accepted;
    } rows[] = {
        { { 0 }, false },
        { { -1 }, true },
        { { -2 }, true },
        { { -1, -1 }, true },
        { { -1, 5 }, false },
        { { -1.5 }, false },
    };
    for (const auto& row : rows) {
        // Each row needs a stream of its own, because an accepted one stays joined to the
        // publisher for the rest of the test.
        RecordingStream* subscriber = make(false);
        std::vector<ScriptAtom> rest = { text("live") };
        for (double value : row.startAndLength)
            rest.push_back(number(value));
        peerCommand(*subscriber, "play", rest);
        std::vector<std::string> sent = sentStatuses(*subscriber);
        ASSERT_FALSE(sent.empty()) << row.startAndLength[0];
        if (!row.accepted) {
            // A bad value gets one error without a description, and the stream keeps waiting
            // instead of being half joined.
            EXPECT_EQ(sent, std::vector<std::string> { "NetConnection.Call.BadValue/error" });
            EXPECT_TRUE(connection.isWaiting(subscriber));
            continue;
        }
        EXPECT_EQ(sent,
            (std::vector<std::string> { "NetStream.Play.Reset/status/Playing and resetting live",
                "NetStream.Play.Start/status/Started playing live" }));
        EXPECT_FALSE(connection.isWaiting(subscriber));
        // The peer asked for "live", but the name is stored with a leading slash. Code that
        // compares played names has to allow for it.
        EXPECT_EQ(subscriber->playedName, "/live");
        // The stream begin went first: sample access, then the user control event with the id.
        auto control = subscriber->outgoingChannels[2]->outgoing;
        // Both messages were queued ahead of the statuses, so the peer learns of the stream before
        // it reads Play.Reset.
        EXPECT_EQ(control[0]->type(), 18);
        ASSERT_EQ(control[1]->type(), 4);
        // Two bytes of event type, 0 for stream begin, then the stream id in four bytes, highest
        // first. The first accepted row is the third stream made, so its id is 4 and the bytes are
        // 0 0 0 0 0 4. The check covers ids below 256.
        EXPECT_EQ(std::vector<uint8_t>(control[1]->data(), control[1]->data() + 6),
            (std::vector<uint8_t> { 0, 0, 0, 0, 0, uint8_t(subscriber->streamId) }));
    }
    // The three accepted rows are still attached; the refused ones were never counted.
    EXPECT_EQ(publisher->peerCount(), 3);
    // The publisher's own side is told of a subscriber's start too, not just the peer.
    EXPECT_EQ(publisher->statuses.back(), "NetStream.Play.Start/status/Started playing live");
}

// A publisher holds one name at a time. Taking a second name drops the first, and subscribers of
// the old name are not carried over.
TEST_F(PeerPublishingTest, PublishingUnderASecondNameUnpublishesTheFirstForItsSubscribers)
{
    RecordingStream* publisher = make(true);
    publish(*publisher, text("first"));
    RecordingStream* subscriber = make(false);
    // "/first" finds the stream published as "first": the leading slash does not count in the
    // match.
    peerCommand(*subscriber, "play", { text("/first") });
    ASSERT_EQ(publisher->peerCount(), 1);
    clearStatuses(*subscriber);
    publisher->statuses.clear();

    publish(*publisher, text("second"));
    // The old name is given up before the new one is announced, without a separate unpublish call.
    EXPECT_EQ(publisher->statuses,
        (std::vector<std::string> { "NetStream.Unpublish.Success/status/first is now unpublished.",
            "NetStream.Publish.Start/status/second is now published." }));
    EXPECT_EQ(sentStatuses(*subscriber),
        std::vector<std::string> { "NetStream.Play.UnpublishNotify/status/first is now unpublished." });
    // The subscriber still plays "/first", so the new name does not pick it up and it goes back
    // among the waiting streams.
    EXPECT_TRUE(connection.isWaiting(subscriber));
    EXPECT_EQ(publisher->peerCount(), 0);

    // A waiting stream that plays the new name joins when it is published again.
    clearStatuses(*subscriber);
    // Set directly to get a waiting stream that already has a name. A play command would join it
    // at once and never reach the path under test.
    subscriber->playedName = "/second";
    publisher->statuses.clear();
    // The name is already in use by this same publisher. Publishing it again still looks through
    // the waiting streams and joins the one that plays it.
    publish(*publisher, text("second"));
    EXPECT_EQ(publisher->peerCount(), 1);
    EXPECT_EQ(sentStatuses(*subscriber).back(), "NetStream.Play.PublishNotify/status/second is now published.");

    // Unpublishing sends the subscribers back to wait.
    clearStatuses(*subscriber);
    publish(*publisher, ScriptAtom::fromBits(ScriptAtom::kFalse));
    EXPECT_EQ(sentStatuses(*subscriber),
        std::vector<std::string> { "NetStream.Play.UnpublishNotify/status/second is now unpublished." });
    EXPECT_EQ(publisher->statuses.back(), "NetStream.Unpublish.Success/status/second is now unpublished.");
    EXPECT_TRUE(publisher->publishedName.empty());
    EXPECT_TRUE(connection.isWaiting(subscriber));
}

// The publisher's script object may refuse a peer through onPeerConnect. A refusal ends in
// Play.Failed for the peer, and neither side counts it as joined.
TEST_F(PeerPublishingTest, APublisherThatRefusesThePeerLeavesItWaiting)
{
    RecordingStream* publisher = make(true);
    publisher->scriptObject = ScriptObject::newScriptObject(classic.player, 0);
    classic.fixture.rooted[0] = publisher->scriptObject;
    // Must be in place before the play command, which is when the publisher asks.
    addNativeFunction(classic.player, publisher->scriptObject, "onPeerConnect", &refusePeer, 0);
    publish(*publisher, text("live"));
    RecordingStream* subscriber = make(false);
    peerCommand(*subscriber, "play", { text("live") });
    EXPECT_EQ(sentStatuses(*subscriber), std::vector<std::string> { "NetStream.Play.Failed/error" });
    EXPECT_TRUE(connection.isWaiting(subscriber));
    EXPECT_EQ(publisher->peerCount(), 0);
    // Detached before the fixture closes the stream, so that closing no longer involves the script
    // object.
    publisher->scriptObject = nullptr;
}

// Follows two subscribers through the switches that decide what they receive. In the video bodies
// the high four bits of the first byte are the frame type (0x17 a key frame, 0x27 an inter frame);
// the second byte numbers the message so that a result can be traced to its source.
TEST_F(PeerPublishingTest, MediaReachesTheSubscribersThatTakeIt)
{
    RecordingStream* publisher = make(true);
    publish(*publisher, text("live"));
    RecordingStream* a = make(false);
    RecordingStream* b = make(false);
    peerCommand(*a, "play", { text("live") });
    peerCommand(*b, "play", { text("live") });
    ASSERT_EQ(publisher->peerCount(), 2);
    clearStatuses(*a);
    clearStatuses(*b);

    publisher->sendOutgoing(media(9, { 0x17, 1 }), 1, false);
    publisher->sendOutgoing(media(8, { 0x2f, 2 }), 0, false);
    EXPECT_EQ(takeSent(*a, 1).size(), 1u);
    EXPECT_EQ(takeSent(*b, 0).size(), 1u);
    // Takes away the two messages not looked at above, so the later counts start from zero.
    takeSent(*a, 0);
    takeSent(*b, 1);

    // b wants no video: it gets none, a still does.
    peerCommand(*b, "receiveVideo", { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    publisher->sendOutgoing(media(9, { 0x27, 3 }), 1, false);
    EXPECT_EQ(takeSent(*a, 1).size(), 1u);
    EXPECT_TRUE(takeSent(*b, 1).empty());

    // a's video flow fails: its video comes back at the next key frame.
    connection.failing = a;
    // Message 4 meets the failure and is dropped. Message 5 meets a working flow but is dropped as
    // well, since an inter frame cannot be decoded without the frames before it.
    publisher->sendOutgoing(media(9, { 0x27, 4 }), 1, false);
    publisher->sendOutgoing(media(9, { 0x27, 5 }), 1, false);
    EXPECT_TRUE(takeSent(*a, 1).empty());
    publisher->sendOutgoing(media(9, { 0x17, 6 }), 1, false);
    publisher->sendOutgoing(media(9, { 0x27, 7 }), 1, false);
    auto resumed = takeSent(*a, 1);
    // Key frame 6 opens the video again and inter frame 7 follows it, so exactly these two arrive.
    ASSERT_EQ(resumed.size(), 2u);
    EXPECT_EQ(resumed[0], (std::vector<uint8_t> { 0x17, 6 }));

    // Audio turned off: one empty audio message, then nothing.
    takeSent(*a, 0);
    peerCommand(*a, "receiveAudio", { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    publisher->sendOutgoing(media(8, { 0x2f, 8 }), 0, false);
    auto audio = takeSent(*a, 0);
    // Frame 8 itself is not passed on. The single message has no body, which tells the peer that
    // the audio has stopped.
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_TRUE(audio[0].empty());

    // Paused by its peer: nothing at all, and the notices of the name; undefined toggles back.
    takeSent(*b, 0);
    peerCommand(*b, "pause", { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    publisher->sendOutgoing(media(8, { 0x2f, 9 }), 0, false);
    EXPECT_TRUE(takeSent(*b, 0).empty());
    // Sent without an argument, so it turns the pause from the line above into its opposite.
    peerCommand(*b, "pauseRaw", {});
    // The exact list also shows that receiveVideo queued no status for b: channel 2 was last
    // emptied before that command.
    EXPECT_EQ(sentStatuses(*b),
        (std::vector<std::string> { "NetStream.Pause.Notify/status/Pausing live",
            "NetStream.Unpause.Notify/status/Unpausing live", "NetStream.Play.Start/status/Started playing live" }));
    publisher->sendOutgoing(media(8, { 0x2f, 10 }), 0, false);
    EXPECT_EQ(takeSent(*b, 0).size(), 1u);

    // closeStream: the peer's stream waits again.
    peerCommand(*b, "closeStream", {});
    EXPECT_TRUE(connection.isWaiting(b));
    // Closing forgets the name too, unlike an unpublish, after which the stream goes on waiting
    // for the name it played.
    EXPECT_TRUE(b->playedName.empty());
    EXPECT_EQ(publisher->peerCount(), 1);

    // A play of false stops it: both sides hear of it.
    clearStatuses(*a);
    publisher->statuses.clear();
    peerCommand(*a, "play", { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    EXPECT_EQ(sentStatuses(*a), std::vector<std::string> { "NetStream.Play.Stop/status/Stopped playing live" });
    EXPECT_EQ(publisher->statuses, std::vector<std::string> { "NetStream.Play.Stop/status/Stopped playing live" });
    EXPECT_EQ(publisher->peerCount(), 0);
}

// Covers both ways of ending the link: a subscriber destroyed while joined, and a publisher closed
// while it has subscribers.
TEST_F(PeerPublishingTest, ASubscriberThatGoesLeavesItsPublisherAndAClosingPublisherItsSubscribers)
{
    RecordingStream* publisher = make(true);
    publish(*publisher, text("live"));
    RecordingStream* a = make(false);
    RecordingStream* b = make(false);
    peerCommand(*a, "play", { text("live") });
    peerCommand(*b, "play", { text("live") });
    ASSERT_EQ(publisher->peerCount(), 2);
    // b goes: media reaches only a.
    streams.pop_back();
    EXPECT_EQ(publisher->peerCount(), 1);
    publisher->sendOutgoing(media(8, { 0x2f, 1 }), 0, false);
    EXPECT_EQ(takeSent(*a, 0).size(), 1u);

    // The publisher closes: a hears that the name is unpublished and waits again.
    clearStatuses(*a);
    publisher->statuses.clear();
    // The close goes through the script dispatcher, which finds the stream from the object's kind
    // and native data, so a bare object with both set is enough.
    ScriptObject* object = ScriptObject::newScriptObject(classic.player, 0);
    classic.fixture.rooted[1] = object;
    object->setKind(kStreamObjectKind);
    object->setNativeData(publisher);
    NativeCallInfo info;
    info.player = &classic.player;
    info.methodIndex = kClose;
    info.thisAtom = objectAtom(object);
    dispatchNetStreamCommand(&info);
    // The object must not go on pointing at the publisher, which the fixture destroys later.
    object->setNativeData(nullptr);
    EXPECT_EQ(sentStatuses(*a),
        std::vector<std::string> { "NetStream.Play.UnpublishNotify/status/live is now unpublished." });
    EXPECT_EQ(publisher->statuses,
        std::vector<std::string> { "NetStream.Unpublish.Success/status/live is now unpublished." });
    EXPECT_TRUE(connection.isWaiting(a));
    EXPECT_EQ(publisher->peerCount(), 0);
}

// The fan-out runs on the thread that makes the media (a capture thread) while the peers' commands
// arrive on the script thread.
TEST_F(PeerPublishingTest, MediaFromAnotherThreadMeetsThePeersCommands)
{
    // Besides the final counts, this checks that both threads can touch the subscriber list at
    // once: b joins and leaves while the producer walks it.
    RecordingStream* publisher = make(true);
    publish(*publisher, text("live"));
    RecordingStream* a = make(false);
    RecordingStream* b = make(false);
    peerCommand(*a, "play", { text("live") });
    std::atomic<bool> done { false };
    std::thread producer([&] {
        // The count bounds the work if the script side is slow; done ends it early if that side is
        // quick.
        for (int i = 0; i < 2000 && !done.load(); ++i) {
            // Frames 0, 10, 20 and so on are key frames, so a's video has a point to resume from
            // after it is switched on again.
            publisher->sendOutgoing(media(9, { uint8_t(i % 10 ? 0x27 : 0x17), 1 }), 1, false);
            publisher->sendOutgoing(media(8, { 0x2f, 2 }), 0, false);
        }
    });
    for (int i = 0; i < 50; ++i) {
        peerCommand(*b, "play", { text("live") });
        // Even rounds switch a's video off and odd ones on. The last round is 49, so it ends
        // switched on.
        peerCommand(*a, "receiveVideo", { ScriptAtom::fromBits(i % 2 ? ScriptAtom::kTrue : ScriptAtom::kFalse) });
        peerCommand(*b, "pause", {});
        // Every round ends with b closed, which is why only a is counted at the end.
        peerCommand(*b, "closeStream", {});
    }
    done.store(true);
    // The test reads the queues without a lock, so the producer has to be finished first.
    producer.join();
    EXPECT_EQ(publisher->peerCount(), 1);
    takeSent(*a, 0);
    publisher->sendOutgoing(media(8, { 0x2f, 3 }), 0, false);
    EXPECT_EQ(takeSent(*a, 0).size(), 1u);
}

// Rates set with setLossRate are a fallback by message type (8 audio, 9 video). A flow that
// carries the channel overrides them.
TEST_F(PeerPublishingTest, InfoFiguresComeFromTheFlowsThatCarryTheChannels)
{
    RecordingStream* stream = make(false);
    stream->setLossRate(8, 0.5);
    stream->setLossRate(9, 0.75);
    // Without a flow there is no round trip time to report, hence 0.
    EXPECT_EQ(stream->srtt(), 0);
    EXPECT_EQ(stream->lossRate(8), 0.5);
    // Only the video channel has a flow: its figures stand for the stream's.
    connection.carried = stream;
    connection.carriedKind = 1;
    EXPECT_EQ(stream->srtt(), 40);
    // The flow's 0.25 hides the 0.75 set above. Audio has no flow and keeps its 0.5, and type 18
    // has neither a flow nor a set value, so it reads 0.
    EXPECT_EQ(stream->lossRate(9), 0.25);
    EXPECT_EQ(stream->lossRate(8), 0.5);
    EXPECT_EQ(stream->lossRate(18), 0);
}

} // namespace
} // namespace tapestry::nstest
