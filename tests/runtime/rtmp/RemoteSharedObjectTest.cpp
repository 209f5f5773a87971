/*
 * Drives a shared-object client through connect, set, sendChanges, receive and close with no
 * network, and checks the bytes it sends, the state it keeps and the callbacks it makes. Wire lays
 * out message bodies field by field; they serve both as expected output and as the scripted
 * server's answers. Peer plays both ends around the object: its sender records outgoing messages,
 * its answer feeds bytes into receive, and its client callbacks store what is reported. Most tests
 * call ready first, so that their counts start after the use handshake. The last test replaces the
 * direct hand-over with real chunk writers and readers.
 */
#include "runtime/rtmp/RemoteSharedObject.h"
#include "runtime/rtmp/MediaMessage.h"
#include "tests/runtime/rtmp/ChunkWire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;
namespace SO = SharedObjectMessage;

// Bytes laid out by hand, so that what the object writes is checked against the wire layout and not
// against its own writer.
struct Wire {
    Bytes bytes;
    // Each builder method returns the same object, so a whole message can be written as one chain
    // ending in bytes.
    Wire& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    // Big-endian, and higher bits are cut off by the casts: 0x1234 gives 12 34. u32 is built from
    // two of these, high half first.
    Wire& u16(uint32_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Wire& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    // A two-byte length and then the characters, with no terminator, so "so" becomes 00 02 73 6F.
    // A string above 65535 bytes would get a wrapped length.
    Wire& text(const std::string& s)
    {
        u16(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Wire& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // The header that starts a type 19 body. Bodies of type 16 need a zero byte in front of it,
    // which the tests add with u8(0).
    Wire& head(const std::string& name, uint32_t version, uint32_t flags, uint32_t word)
    {
        return text(name).u32(version).u32(flags).u32(word);
    }
    // Type, four-byte data length, data: event(42, { 1, 2, 3 }) gives 2A 00 00 00 03 01 02 03. The
    // length lets a reader step over a type it does not know.
    Wire& event(uint8_t type, const Bytes& data) { return u8(type).u32(uint32_t(data.size())).raw(data); }
};

Bytes amf0Number(double v)
{
    mvmplus::EncodedValue out;
    mvmplus::writeAmf0Number(out, v);
    return out;
}

Bytes amf0String(const std::string& s)
{
    mvmplus::EncodedValue out;
    mvmplus::writeAmf0String(out, s);
    return out;
}

// The data of a change event: the property's name directly followed by its encoded value, whose
// length is not written separately.
Bytes named(const std::string& name, const Bytes& value) { return Wire().text(name).raw(value).bytes; }

// The AMF0 null marker on its own. Setting a property to it is how these tests ask for a removal.
const Bytes kNull = { 5 };

// A scripted server: it records every message the object sends and answers with messages built by
// hand; the object's client records what the object reports.
struct Peer : RemoteSharedObject::Client {
    // A copy of an outgoing message. The recording sender takes no reference to the message, so
    // nothing here may point into it.
    struct Sent {
        uint8_t type;
        uint32_t timestamp;
        Bytes body;
    };
    std::vector<Sent> sent;
    std::vector<std::vector<RemoteSharedObject::Change>> syncs;
    std::vector<std::pair<std::string, std::string>> statuses;
    std::vector<std::pair<std::string, size_t>> calls;

    void sync(const std::vector<RemoteSharedObject::Change>& changes) override { syncs.push_back(changes); }
    void status(const std::string& code, const std::string& level) override { statuses.emplace_back(code, level); }
    void call(const std::string& handler, const std::vector<mvmplus::EncodedValue>& arguments) override
    {
        calls.emplace_back(handler, arguments.size());
    }

    // The returned function captures this, so the peer must stay in place and outlive the object's
    // use of it. The tests declare the peer before the object, which destroys it afterwards.
    RemoteSharedObject::Sender sender()
    {
        return [this](MediaMessage* m) {
            sent.push_back({ m->type(), m->timestamp(), Bytes(m->data(), m->data() + m->length()) });
        };
    }

    // The object, connected and told of its use success.
    void ready(RemoteSharedObject& object, double now = 0)
    {
        object.connect(sender(), std::nullopt, now);
        // The answer carries version 1 and header word 0, which is why the bodies expected after
        // ready start with that version until a later answer raises it.
        answer(object, Wire().head(object.name, 1, object.flags, 0).event(SO::kUseSuccess, {}).bytes);
        // Drops the use message and the sync that use success causes, so that a test sees just
        // what follows from its own steps.
        sent.clear();
        syncs.clear();
    }
    // Passes the body to the object synchronously: when this returns, the callbacks have run and
    // the results can be checked at once.
    void answer(RemoteSharedObject& object, const Bytes& body, uint8_t type = SO::kAmf0Type, uint32_t encoding = 0)
    {
        object.receive(body.data(), body.size(), type, encoding);
    }
};

TEST(RemoteSharedObject, UseAndReleaseMessagesFollowTheLayout)
{
    Peer peer;
    RemoteSharedObject object("room", 2, &peer);
    object.connect(peer.sender(), std::string("a=1"), 1234);
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(peer.sent[0].type, 19);
    EXPECT_EQ(peer.sent[0].timestamp, 1234u);
    // The connect argument is joined to the name with a question mark in the use message alone.
    // The version is still 0, because the server has not answered yet.
    EXPECT_EQ(peer.sent[0].body, Wire().head("room?a=1", 0, 2, 0).event(SO::kUse, {}).bytes);
    EXPECT_TRUE(object.connected && object.waitingForConnection && object.awaitingAcknowledgement);

    // The version and the header word are taken over from the answer. The release message below
    // must carry the same 7 and 0x55, now with the bare name.
    peer.answer(object, Wire().head("room", 7, 2, 0x55).event(SO::kUseSuccess, {}).bytes);
    EXPECT_FALSE(object.waitingForConnection);
    EXPECT_FALSE(object.awaitingAcknowledgement);
    EXPECT_EQ(object.version, 7u);
    EXPECT_EQ(object.headerWord, 0x55u);
    ASSERT_EQ(peer.syncs.size(), 1u);
    // Use success is reported by a sync even though no property changed, so a client must accept
    // an empty list.
    EXPECT_TRUE(peer.syncs[0].empty());

    object.close(2000);
    ASSERT_EQ(peer.sent.size(), 2u);
    EXPECT_EQ(peer.sent[1].body, Wire().head("room", 7, 2, 0x55).event(SO::kRelease, {}).bytes);
    EXPECT_FALSE(object.connected);
}

TEST(RemoteSharedObject, Amf3ObjectsSendType16WithTheMarker)
{
    Peer peer;
    RemoteSharedObject object("r", 0, &peer, true);
    object.connect(peer.sender(), std::nullopt, 0);
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(peer.sent[0].type, 16);
    // The AMF3 form differs from type 19 by one leading zero byte; the header and events after it
    // have the same layout.
    EXPECT_EQ(peer.sent[0].body, Wire().u8(0).head("r", 0, 0, 0).event(SO::kUse, {}).bytes);
}

TEST(RemoteSharedObject, PropertySetTwiceBetweenSendsMakesOneChangeEvent)
{
    Peer peer;
    RemoteSharedObject object("so", 0, &peer);
    peer.ready(object);
    object.set("x", amf0Number(1));
    object.set("x", amf0Number(2));
    object.set("gone", kNull);
    // Three calls to set become two events. The value 1 for "x" is never sent, as 2 replaced it
    // before the send, and the removal of "gone" goes ahead of the change although "x" was set
    // first.
    object.sendChanges(false, 100);
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(peer.sent[0].body,
        Wire()
            .head("so", 1, 0, 0)
            .event(SO::kRequestRemove, Wire().text("gone").bytes)
            .event(SO::kRequestChange, named("x", amf0Number(2)))
            .bytes);
    EXPECT_TRUE(object.awaitingAcknowledgement);
    EXPECT_EQ(object.pending().at("x"), RemoteSharedObject::kSent);

    // One success event may acknowledge several names. The sync lists them in the order the server
    // gave, and the null property leaves data now, not merely holding null.
    peer.answer(object, Wire().head("so", 2, 0, 0).event(SO::kSuccess, Wire().text("x").text("gone").bytes).bytes);
    EXPECT_FALSE(object.awaitingAcknowledgement);
    EXPECT_TRUE(object.pending().empty());
    EXPECT_EQ(object.data().count("gone"), 0u);
    ASSERT_EQ(peer.syncs.size(), 1u);
    ASSERT_EQ(peer.syncs[0].size(), 2u);
    EXPECT_EQ(peer.syncs[0][0].code, "success");
    EXPECT_EQ(peer.syncs[0][1].name, "gone");
}

TEST(RemoteSharedObject, ChangeDuringAnUnacknowledgedBatchWaitsForTheAcknowledgement)
{
    Peer peer;
    RemoteSharedObject object("so", 0, &peer);
    peer.ready(object);
    object.set("x", amf0Number(1));
    object.sendChanges(true, 0);
    object.set("x", amf0Number(5));
    // The state a property passes through: kSent after sending, kChangedWhileSent when set again
    // before the answer, back to kChanged on success, and then it can be sent again.
    EXPECT_EQ(object.pending().at("x"), RemoteSharedObject::kChangedWhileSent);
    // Nothing goes out while a batch is unacknowledged, even with true passed and a newer value
    // waiting.
    object.sendChanges(true, 10);
    EXPECT_EQ(peer.sent.size(), 1u);

    peer.answer(object, Wire().head("so", 2, 0, 0).event(SO::kSuccess, Wire().text("x").bytes).bytes);
    EXPECT_EQ(object.pending().at("x"), RemoteSharedObject::kChanged);
    ASSERT_EQ(peer.syncs.size(), 1u);
    // The success was for the value 1, which 5 has already replaced locally, so no "success" entry
    // is reported for "x".
    EXPECT_TRUE(peer.syncs[0].empty());
    object.sendChanges(true, 20);
    ASSERT_EQ(peer.sent.size(), 2u);
    // The second request carries version 2, taken from the acknowledgement's header.
    EXPECT_EQ(peer.sent[1].body, Wire().head("so", 2, 0, 0).event(SO::kRequestChange, named("x", amf0Number(5))).bytes);
}

TEST(RemoteSharedObject, ServerChangesGiveRejectChangeAndDelete)
{
    Peer peer;
    RemoteSharedObject object("so", 0, &peer);
    peer.ready(object);
    object.set("mine", amf0Number(1));
    object.sendChanges(true, 0);
    peer.answer(object, Wire().head("so", 2, 0, 0).event(SO::kChange, named("theirs", amf0String("a"))).bytes);
    // A server change to "theirs" says nothing about the pending "mine", so the object goes on
    // waiting.
    EXPECT_TRUE(object.awaitingAcknowledgement);
    // Four events give three entries. The change to "mine" meets a pending local value and is a
    // "reject": the old value reported is our 1, and data takes the server's 9. Removing "never",
    // which the object does not hold, reports nothing.
    peer.answer(object,
        Wire()
            .head("so", 3, 0, 0)
            .event(SO::kChange, named("mine", amf0Number(9)))
            .event(SO::kChange, named("theirs", amf0String("b")))
            .event(SO::kRemove, Wire().text("theirs").bytes)
            .event(SO::kRemove, Wire().text("never").bytes)
            .bytes);
    EXPECT_FALSE(object.awaitingAcknowledgement);
    EXPECT_TRUE(object.pending().empty());
    ASSERT_EQ(peer.syncs.size(), 2u);
    const auto& changes = peer.syncs[1];
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].code, "reject");
    EXPECT_EQ(changes[0].name, "mine");
    EXPECT_EQ(changes[0].oldValue, amf0Number(1));
    EXPECT_EQ(changes[1].code, "change");
    EXPECT_EQ(changes[1].oldValue, amf0String("a"));
    EXPECT_EQ(changes[2].code, "delete");
    EXPECT_EQ(object.data().at("mine"), amf0Number(9));
    EXPECT_EQ(object.data().count("theirs"), 0u);
    // The first change to "theirs" created it, so it has no old value; an absent value is kept
    // apart from an encoded null.
    EXPECT_FALSE(peer.syncs[0][0].oldValue.has_value());
}

TEST(RemoteSharedObject, HandlerCallsStatusAndClear)
{
    Peer peer;
    RemoteSharedObject object("so", 0, &peer);
    object.connect(peer.sender(), std::nullopt, 0);
    Bytes greet = amf0String("greet");
    // One argument after the handler name: the AMF0 number marker 0 and the eight big-endian bytes
    // of the double 1.0. This is the single argument counted below.
    greet.insert(greet.end(), { 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 });
    // Before use success every other event is skipped.
    peer.answer(object, Wire().head("so", 1, 0, 0).event(SO::kSendMessage, greet).bytes);
    EXPECT_TRUE(peer.calls.empty());
    // Use success takes effect within the message, so the events behind it are handled. Of the
    // four send events one becomes a call: "onSync" and "ONSTATUS" are refused as handler names,
    // the latter whatever its case, and a number is no name. The unknown type 42 is stepped over.
    peer.answer(object,
        Wire()
            .head("so", 1, 0, 0)
            .event(SO::kUseSuccess, {})
            .event(SO::kSendMessage, greet)
            .event(SO::kSendMessage, amf0String("onSync"))
            .event(SO::kSendMessage, amf0String("ONSTATUS"))
            .event(SO::kSendMessage, amf0Number(3))
            .event(SO::kStatus, Wire().text("SharedObject.BadPersistence").text("error").bytes)
            .event(SO::kChange, named("k", amf0Number(1)))
            .event(SO::kClear, {})
            .event(42, { 1, 2, 3 })
            .bytes);
    ASSERT_EQ(peer.calls.size(), 1u);
    EXPECT_EQ(peer.calls[0], std::make_pair(std::string("greet"), size_t(1)));
    ASSERT_EQ(peer.statuses.size(), 1u);
    EXPECT_EQ(peer.statuses[0].first, "SharedObject.BadPersistence");
    EXPECT_EQ(peer.statuses[0].second, "error");
    // The whole message yields one sync. It keeps the change to "k" before the "clear", although
    // data is empty by the time the callback's record is checked.
    ASSERT_EQ(peer.syncs.size(), 1u);
    ASSERT_EQ(peer.syncs[0].size(), 2u);
    EXPECT_EQ(peer.syncs[0][1].code, "clear");
    EXPECT_TRUE(object.data().empty());
}

TEST(RemoteSharedObject, FpsAndTheUpdateInterval)
{
    Peer peer;
    RemoteSharedObject object("so", 0, &peer);
    peer.ready(object);
    // A rate of 0 holds changes back however much time passes, as the send at 1e9 shows.
    object.setFps(0, 40, 0);
    object.set("a", amf0Number(1));
    object.sendChanges(false, 1e9);
    EXPECT_TRUE(peer.sent.empty());
    // Raising the rate sends the waiting change at once, without another sendChanges. The interval
    // is 1000 / 10 = 100 milliseconds.
    object.setFps(10, 40, 500);
    EXPECT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(object.updateInterval, 100);
    peer.answer(object, Wire().head("so", 2, 0, 0).event(SO::kSuccess, Wire().text("a").bytes).bytes);
    // With the last send fixed at 500 and an interval of 100, the next is due at 600: 550 is too
    // early, and 600 itself is already enough.
    object.lastSendTime = 500;
    object.set("a", amf0Number(2));
    object.sendChanges(false, 550);
    EXPECT_EQ(peer.sent.size(), 1u);
    object.sendChanges(false, 600);
    EXPECT_EQ(peer.sent.size(), 2u);
    // A negative rate makes the interval the second argument, here 40.
    object.setFps(-1, 40, 600);
    EXPECT_EQ(object.updateInterval, 40);
}

TEST(RemoteSharedObject, OlderModelResendsUnacknowledgedChangesAfterReconnect)
{
    Peer peer;
    RemoteSharedObject object("so", 0, &peer);
    object.olderModel = true;
    peer.ready(object);
    object.set("a", amf0Number(1));
    object.sendChanges(true, 0);
    object.close(0);
    // With olderModel set, closing turns the sent but unanswered property back into a changed one,
    // so the value 1 is requested again on the next connection.
    EXPECT_EQ(object.pending().at("a"), RemoteSharedObject::kChanged);
    EXPECT_TRUE(object.changesPending);
    peer.sent.clear();
    peer.ready(object);
    object.sendChanges(true, 0);
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(peer.sent[0].body, Wire().head("so", 1, 0, 0).event(SO::kRequestChange, named("a", amf0Number(1))).bytes);
}

TEST(RemoteSharedObject, CloseInsideACallbackOnlyRequestsIt)
{
    // Calls close from within sync, while the object is still working through the received
    // message. The object pointer has to be set before the first answer, since use success already
    // triggers a sync.
    struct Closer : Peer {
        RemoteSharedObject* object = nullptr;
        void sync(const std::vector<RemoteSharedObject::Change>& changes) override
        {
            Peer::sync(changes);
            object->close(0);
        }
    } peer;
    RemoteSharedObject object("so", 0, &peer);
    peer.object = &object;
    object.connect(peer.sender(), std::nullopt, 0);
    peer.answer(object, Wire().head("so", 1, 0, 0).event(SO::kUseSuccess, {}).bytes);
    // The close is just noted: the object is still connected after receive returns, and inCallback
    // has been reset.
    EXPECT_TRUE(object.closeRequested);
    EXPECT_TRUE(object.connected);
    EXPECT_FALSE(object.inCallback);
}

// Malformed and refused messages change nothing and report nothing.
TEST(RemoteSharedObject, BadMessagesAreDropped)
{
    // A value in AMF3 form: the marker that switches encodings, then an AMF3 integer 1. It is
    // acceptable solely in the right kind of message, so several cases reuse it.
    Bytes amf3Value = { SO::kAmf3ValueMarker, 4, 1 };
    struct Case {
        const char* what;
        Bytes body;
        uint8_t type;
        uint32_t encoding;
    } cases[] = {
        { "empty", {}, 19, 0 },
        { "header cut", Wire().text("so").u32(1).bytes, 19, 0 },
        { "name past the end", Wire().u16(40).bytes, 19, 0 },
        { "nonzero marker", Wire().u8(1).head("so", 1, 0, 0).event(SO::kChange, named("x", amf0Number(1))).bytes, 16,
            3 },
        { "AMF3 value in type 19", Wire().head("so", 1, 0, 0).event(SO::kChange, named("x", amf3Value)).bytes, 19, 3 },
        { "AMF3 value below encoding 3",
            Wire().u8(0).head("so", 1, 0, 0).event(SO::kChange, named("x", amf3Value)).bytes, 16, 0 },
        { "cut value", Wire().head("so", 1, 0, 0).event(SO::kChange, named("x", { 0, 1, 2 })).bytes, 19, 0 },
        { "event past the end", Wire().head("so", 1, 0, 0).u8(SO::kChange).u32(1000).text("x").bytes, 19, 0 },
        { "name past its event", Wire().head("so", 1, 0, 0).event(SO::kRemove, { 0, 9, 'x' }).bytes, 19, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer;
        RemoteSharedObject object("so", 0, &peer);
        // Each case gets a fresh object that has had use success; otherwise its change events
        // would be skipped for that reason and the case would prove nothing.
        peer.ready(object);
        peer.answer(object, c.body, c.type, c.encoding);
        EXPECT_TRUE(object.data().empty());
        EXPECT_TRUE(peer.syncs.empty());
    }
    Peer peer;
    RemoteSharedObject object("so", 0, &peer);
    peer.ready(object);
    // The counterpart to the refused cases: the same value is accepted with type 16, a zero marker
    // and encoding 3 together. It is stored with its marker byte still in front.
    peer.answer(object, Wire().u8(0).head("so", 1, 0, 0).event(SO::kChange, named("x", amf3Value)).bytes, 16, 3);
    EXPECT_EQ(object.data().at("x"), amf3Value);
}

TEST(RemoteSharedObject, UriMustMatchTheConnection)
{
    // Supplies the host when an object's address has none: "rtmp:/app" is completed with
    // example.test and so matches the connection to that host.
    const std::string movie = "http://example.test/course/movie.swf";
    struct Case {
        const char* object;
        const char* connection;
        bool matches;
    } cases[] = {
        { "", "rtmp://a.test/app", true },
        { "rtmp://a.test/app", "rtmp://a.test/app?token=1", true },
        { "RTMP://A.test/App", "rtmp://a.test/app", true },
        { "rtmp:/app", "rtmp://example.test/app", true },
        { "rtmp://a.test/app", "rtmp://a.test/other", false },
        { "rtmp://b.test/app", "rtmp://a.test/app", false },
    };
    // An empty address matches, and the connection's query and letter case do not count, but a
    // different host or application does. A mismatch gives exactly one status, and checking alone
    // never connects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        Peer peer;
        RemoteSharedObject object("so", 0, &peer);
        EXPECT_EQ(object.checkUri(c.object, c.connection, movie), c.matches);
        EXPECT_EQ(peer.statuses.size(), c.matches ? 0u : 1u);
        if (!c.matches) {
            EXPECT_EQ(peer.statuses[0], std::make_pair(std::string("SharedObject.UriMismatch"), std::string("error")));
        }
        EXPECT_FALSE(object.connected);
    }
}

// The caller owns the returned message and must release it. The copy is skipped for an empty body,
// where the vector's data may be a null pointer.
MediaMessage* messageOf(uint8_t type, const Bytes& body)
{
    MediaMessage* message = MediaMessage::create(uint32_t(body.size()));
    message->setType(type);
    if (!body.empty())
        std::memcpy(message->data(), body.data(), body.size());
    return message;
}

TEST(RemoteSharedObject, RoutingHeaderDropsWhatNoObjectMayRead)
{
    // Name "so", version 4, flags 2 and word 9, so a routed header reads "so49" below. The last
    // case drops one byte, leaving the final word incomplete.
    Bytes amf0 = Wire().head("so", 4, 2, 9).bytes;
    Bytes amf3 = Wire().u8(0).raw(amf0).bytes;
    struct Case {
        uint8_t type;
        Bytes body;
        bool script;
        uint32_t encoding;
        bool routed;
    } cases[] = {
        { 19, amf0, false, 0, true },
        { 16, amf3, true, 3, true },
        { 15, amf3, true, 3, true },
        { 16, amf3, true, 0, false },
        { 16, amf3, false, 3, false },
        { 16, Wire().u8(2).raw(amf0).bytes, true, 3, false },
        { 20, amf0, true, 3, false },
        { 19, Bytes(amf0.begin(), amf0.end() - 1), false, 0, false },
    };
    // Type 19 passes without the script flag, while types 15 and 16 pass here with the flag,
    // encoding 3 and a zero marker; taking away any one of these from type 16 stops the routing.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        MediaMessage* message = messageOf(c.type, c.body);
        SO::Header header;
        EXPECT_EQ(SO::readRoutingHeader(*message, c.script, c.encoding, header), c.routed);
        if (c.routed) {
            EXPECT_EQ(header.name + std::to_string(header.version) + std::to_string(header.headerWord), "so49");
        }
        message->release();
    }
}

// The object's messages through the chunk writer read back by a peer's chunk reader, and the peer's
// answers read by the client's chunk reader, arrive byte for byte.
TEST(RemoteSharedObject, MessagesCrossTheChunkLayer)
{
    test::ChunkWire client;
    test::QueueSource outgoing;
    client.startWith(outgoing, 1);
    Peer peer;
    RemoteSharedObject object("lobby", 2, &peer);
    object.connect(
        [&outgoing](MediaMessage* m) {
            // The queue keeps the message after this callback returns, so it takes its own
            // reference; releaseAll gives the references back once the bytes have been produced.
            m->addRef();
            m->setStreamId(0);
            outgoing.queue.push_back(m);
        },
        std::string("x"), 300);
    std::vector<MediaMessage*> sent = client.produceAll();
    test::releaseAll(sent);

    test::ChunkWire server;
    // The reading side gets the handshake bytes before the chunks, because a chunk reader expects
    // the stream to open with them.
    server.feed(test::ChunkWire::serverHandshake());
    server.feed(client.out);
    std::vector<MediaMessage*> received = server.readAll();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->type(), 19);
    EXPECT_EQ(received[0]->timestamp(), 300u);
    EXPECT_EQ(Bytes(received[0]->data(), received[0]->data() + received[0]->length()),
        Wire().head("lobby?x", 0, 2, 0).event(SO::kUse, {}).bytes);
    test::releaseAll(received);

    test::ChunkWire answering;
    test::QueueSource answers;
    answering.startWith(answers, 1);
    answers.add(19, 0, 0, 0);
    // The 300-character value makes the body longer than RTMP's default chunk of 128 bytes, so
    // this also covers a message put together from several chunks.
    Bytes body = Wire()
                     .head("lobby", 1, 2, 0)
                     .event(SO::kUseSuccess, {})
                     .event(SO::kChange, named("big", amf0String(std::string(300, 'b'))))
                     .bytes;
    // The message was added with no body, so its length is set before the copy; data must have
    // room for all of it.
    answers.queue.back()->setLength(uint32_t(body.size()));
    std::memcpy(answers.queue.back()->data(), body.data(), body.size());
    sent = answering.produceAll();
    test::releaseAll(sent);
    client.feed(answering.out);
    received = client.readAll();
    ASSERT_EQ(received.size(), 1u);
    SO::Header header;
    // Same order as in routing: the header is read first to find the name, then the whole body,
    // header included, goes to the object.
    ASSERT_TRUE(SO::readRoutingHeader(*received[0], false, 0, header));
    EXPECT_EQ(header.name, "lobby");
    object.receive(received[0]->data(), received[0]->length(), received[0]->type(), 0);
    test::releaseAll(received);
    EXPECT_FALSE(object.waitingForConnection);
    EXPECT_EQ(object.data().at("big"), amf0String(std::string(300, 'b')));
    ASSERT_EQ(peer.syncs.size(), 1u);
    EXPECT_EQ(peer.syncs[0].size(), 1u);
}

} // namespace
} // namespace tapestry
