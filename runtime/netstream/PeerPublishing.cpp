// Publishing directly to peers: a direct publisher's subscribers are streams of its connection that
// stand for the peers playing it; they take the peers' commands and carry media and statuses back.
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/StreamCallArgs.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// A name as descriptions show it: without its leading "/", "NULL" when there is none.
std::string shownName(const std::string& name)
{
    // Just one leading slash is cut, so "/live" is shown as "live" and "//a" as "/a". Both "" and
    // "/" come out as "NULL".
    std::string shown = !name.empty() && name[0] == '/' ? name.substr(1) : name;
    return shown.empty() ? std::string("NULL") : shown;
}

std::string published(const std::string& name) { return shownName(name) + " is now published."; }
std::string unpublished(const std::string& name) { return shownName(name) + " is now unpublished."; }
std::string described(const char* prefix, const std::string& name) { return prefix + shownName(name); }

// Names are compared with their slash on, so "live" and "/live" are the same stream. An empty name
// becomes "/".
std::string withSlash(const std::string& name) { return !name.empty() && name[0] == '/' ? name : "/" + name; }

// True when the atom is a number equal to the value. The kind is tested before toNumber, so an
// atom of another kind is rejected instead of converted. For a wanted -1, -1.5 fails, and NaN
// fails because it equals nothing.
bool isIntegerValue(ScriptAtom atom, double value)
{
    if (!isNumberArg(atom))
        return false;
    double number = atom.unboxed().toNumber();
    return number == value && std::trunc(number) == number;
}

// A missing argument reads as undefined, so handlers can index past what the peer sent. A "pause"
// without an argument relies on this to toggle.
ScriptAtom valueAt(const std::vector<ScriptAtom>& values, size_t i)
{
    return i < values.size() ? values[i] : ScriptAtom::fromBits(ScriptAtom::kUndefined);
}

// The connection's direct publishers, in its stream order (the caller holds streamsLock).
std::vector<NetStreamCore*> directPublishers(StreamConnection& connection)
{
    // The result is a snapshot of plain pointers with null entries left out. It takes no lock
    // itself, so callers may keep streamsLock while they walk it or drop the lock first.
    std::vector<NetStreamCore*> out;
    for (void* entry : connection.streams) {
        auto* stream = static_cast<NetStreamCore*>(entry);
        if (stream && stream->isDirectPublisher)
            out.push_back(stream);
    }
    return out;
}

bool holds(const NetStreamCore& publisher, const NetStreamCore* stream)
{
    return std::find(publisher.subscribers.begin(), publisher.subscribers.end(), stream) != publisher.subscribers.end();
}

} // namespace

// Sends an onStatus command down this stream to the peer it stands for, whereas sendStatus is the
// call used to report on the publisher's side. The values are the name, transaction number 0, null
// and the info object. A null description leaves that member out of the object. Without a
// connection or a classic player nothing is sent.
void NetStreamCore::injectStatus(const char* level, const char* code, const char* description)
{
    if (!connection || !m_classic)
        return;
    ClassicPlayer& player = *m_classic;
    ScriptObject* info = ScriptObject::newScriptObject(player, 0);
    setObjectClassByName(player, info, "Object", false);
    setMemberString(info, "level", level);
    setMemberString(info, "code", code);
    if (description)
        setMemberString(info, "description", description);
    std::vector<ScriptAtom> values;
    values.push_back(stringAtom(player, "onStatus"));
    ScriptAtom zero;
    zero.setNumber(player, 0);
    values.push_back(zero);
    values.push_back(ScriptAtom::fromBits(ScriptAtom::kNull));
    ScriptAtom infoAtom;
    infoAtom.setObjectRetained(info, player);
    values.push_back(infoAtom);
    MediaMessage* message = encodeMessage(player, *connection, 20, 17, values);
    // The atoms are released before the result is tested, so a failed encoding gives them back
    // too.
    for (ScriptAtom& value : values)
        value.release();
    if (!message)
        return;
    message->setTimestamp(connection->clockMs());
    sendOutgoing(message, 2, false);
}

// Asks this publisher whether the subscriber may play it, and treats silence as consent. The API
// peers are asked first when both streams have one; if that call returns false, the question goes
// on to the script handler. Script can run in here, and the callers in this file hold neither
// streamsLock nor peerLock around the call.
bool NetStreamCore::askPeerConnect(NetStreamCore& subscriber)
{
    // Between API streams the client hears of the subscriber's own API object.
    if (isApiStream() && subscriber.isApiStream()) {
        NetStreamApiPeer* own = static_cast<NetStreamApiCore*>(this)->peer();
        NetStreamApiPeer* other = static_cast<NetStreamApiCore&>(subscriber).peer();
        bool refused = false;
        if (own && other && own->askPeerConnect(*other, &refused))
            return !refused;
    }
    ScriptAtom argument
        = subscriber.scriptObject ? objectAtom(subscriber.scriptObject) : ScriptAtom::fromBits(ScriptAtom::kUndefined);
    ScriptAtom result;
    // An API stream's client answers; an older-model stream's own method.
    const bool ran = isApiStream() ? callServerHandler("onPeerConnect", &argument, 1, &result)
                                   : callOwnMethod("onPeerConnect", &argument, 1, &result);
    // Refusal takes an explicit Boolean false from a handler that ran. An absent handler,
    // undefined or the number 0 lets the peer in.
    const bool refused = ran && result.unboxed().bits() == ScriptAtom::kFalse;
    result.release();
    return !refused;
}

// Copies the publisher's reliability settings to its subscribers, for the kinds picked by bits: 1
// audio, 2 video, 4 data. With bits 5, for instance, audio and data are copied and video stays as
// it was. A subscriber whose own "Set" flag is on for a kind keeps its value. It takes peerLock,
// so newly added subscribers get their settings once the adding block has ended.
void NetStreamCore::propagateReliability(int32_t bits)
{
    const int32_t audio = (bits & 1) ? audioReliable : 2;
    const int32_t video = (bits & 2) ? videoReliable : 0;
    const int32_t data = (bits & 4) ? dataReliable : 0;
    StreamLock held(peerLock);
    for (NetStreamCore* subscriber : subscribers) {
        if ((bits & 1) && !subscriber->audioReliableSet)
            subscriber->audioReliable = audio;
        if ((bits & 2) && !subscriber->videoReliableSet)
            subscriber->videoReliable = video;
        if ((bits & 4) && !subscriber->dataReliableSet)
            subscriber->dataReliable = data;
    }
}

// Tells the peer whether it may read raw audio and video samples, as a data message of type 18, or
// 15 in the AMF3 form. Unlike injectStatus, it is stamped with the stream's clock and not the
// connection's.
void NetStreamCore::sendSampleAccess()
{
    if (!connection || !m_classic)
        return;
    ClassicPlayer& player = *m_classic;
    std::vector<ScriptAtom> values = { stringAtom(player, "|RtmpSampleAccess"),
        ScriptAtom::fromBits(audioSampleAccessOut ? ScriptAtom::kTrue : ScriptAtom::kFalse),
        ScriptAtom::fromBits(videoSampleAccessOut ? ScriptAtom::kTrue : ScriptAtom::kFalse) };
    MediaMessage* message = encodeMessage(player, *connection, 18, 15, values);
    for (ScriptAtom& value : values)
        value.release();
    if (!message)
        return;
    message->setTimestamp(uint32_t(streamClockMs()));
    sendOutgoing(message, 2, false);
}

// Announces the stream to a new subscriber, with the sample access flags going out ahead of the
// RTMP Stream Begin event.
void NetStreamCore::sendStreamBegin()
{
    sendSampleAccess();
    MediaMessage* message = MediaMessage::create(6);
    if (!message)
        return;
    message->setType(4);
    uint8_t* body = message->data();
    // A user control body is a two-byte event number, 0 for Stream Begin, then the stream id with
    // its high byte first. Stream id 258 gives the bytes 0 0 0 0 1 2.
    body[0] = 0;
    body[1] = 0;
    body[2] = uint8_t(streamId >> 24);
    body[3] = uint8_t(streamId >> 16);
    body[4] = uint8_t(streamId >> 8);
    body[5] = uint8_t(streamId);
    sendOutgoing(message, 2, false);
}

// Counts the subscribers attached now. Those put back to waiting have left the list and are not
// counted.
int32_t NetStreamCore::peerCount()
{
    if (!isDirectPublisher)
        return 0;
    StreamLock held(peerLock);
    return int32_t(subscribers.size());
}

// Takes a stream out of the first publisher that holds it and marks it waiting; if none does,
// nothing changes. Locks are taken as streamsLock first, then peerLock, the order used throughout
// this code, and keeping to it prevents a deadlock between two threads. The caller must not
// already hold a publisher's peerLock.
void NetStreamCore::dropSubscriber(NetStreamCore& stream)
{
    StreamConnection* connection = stream.connection;
    if (!connection)
        return;
    StreamLock streams(connection->streamsLock);
    for (NetStreamCore* publisher : directPublishers(*connection)) {
        StreamLock held(publisher->peerLock);
        if (!holds(*publisher, &stream))
            continue;
        // Forgetting the played name keeps a later publishDirect of that name from taking the
        // stream on again. The time is noted in seconds on the publisher's clock.
        stream.playedName.clear();
        stream.subscribeTime = publisher->streamClockMs() / 1000.0;
        connection->setWaiting(&stream, true);
        std::erase(publisher->subscribers, &stream);
        return;
    }
}

// Cuts the stream's ties in both roles: it leaves the other publishers' lists, then empties its
// own. No one is marked waiting here, and publishDirect attaches just the streams that are
// waiting, so subscribers meant to be picked up again have to go through releaseSubscribers.
void NetStreamCore::leavePeerPublishers()
{
    if (!connection)
        return;
    StreamLock streams(connection->streamsLock);
    for (NetStreamCore* publisher : directPublishers(*connection)) {
        if (publisher == this)
            continue;
        StreamLock held(publisher->peerLock);
        std::erase(publisher->subscribers, this);
    }
    StreamLock held(peerLock);
    subscribers.clear();
}

// Lets the subscribers go but keeps them ready for a new publisher: each is marked waiting and its
// playedName stays, which is what publishDirect matches on.
void NetStreamCore::releaseSubscribers()
{
    if (!connection)
        return;
    StreamLock streams(connection->streamsLock);
    StreamLock held(peerLock);
    for (NetStreamCore* subscriber : subscribers) {
        subscriber->subscribeTime = subscriber->streamClockMs() / 1000.0;
        connection->setWaiting(subscriber, true);
    }
    subscribers.clear();
}

// Runs on the subscriber stream that stands for the peer, not on the publisher. Command names not
// listed here are ignored.
void NetStreamCore::handlePeerCommand(const std::string& name, const std::vector<ScriptAtom>& values)
{
    // Values 0 to 2 are the command name, the transaction number and null, so the peer's first own
    // argument is at index 3.
    ScriptAtom first = valueAt(values, 3);
    if (name == "play") {
        handlePeerPlay(values);
    } else if (name == "receiveAudio") {
        if (!isBooleanArg(first))
            return;
        const bool on = first.unboxed().bits() == ScriptAtom::kTrue;
        // The exchange yields the old state in the same step, so the empty message goes out on a
        // change from on to off and a repeated "off" sends nothing.
        const bool wasOn = receiveAudio.exchange(on);
        // A peer that turns audio off hears one empty audio message, so that its sound ends.
        if (wasOn && !on && connection && !connection->isLocal()) {
            if (MediaMessage* empty = MediaMessage::create(0)) {
                empty->setType(8);
                empty->setTimestamp(connection->clockMs());
                empty->setStreamId(streamId);
                sendOutgoing(empty, 0, true);
            }
        }
    } else if (name == "receiveVideo") {
        if (isBooleanArg(first))
            receiveVideo = first.unboxed().bits() == ScriptAtom::kTrue;
    } else if (name == "closeStream") {
        dropSubscriber(*this);
    } else if (name == "pause" || name == "pauseRaw") {
        // A Boolean sets the state and undefined flips it. Another kind, such as null, leaves it
        // alone, yet the current state is still reported below.
        if (isBooleanArg(first))
            pausedByPeer = first.unboxed().bits() == ScriptAtom::kTrue;
        else if (first.unboxed().bits() == ScriptAtom::kUndefined)
            pausedByPeer = !pausedByPeer.load();
        if (pausedByPeer) {
            injectStatus("status", "NetStream.Pause.Notify", described("Pausing ", playedName).c_str());
        } else {
            injectStatus("status", "NetStream.Unpause.Notify", described("Unpausing ", playedName).c_str());
            injectStatus("status", "NetStream.Play.Start", described("Started playing ", playedName).c_str());
        }
    }
}

// Handles a peer's play request: it checks the argument count, start and length, then stops
// playback for false or attaches the stream to the publisher of the given name. If no publisher
// has the name, no status is sent; playedName is kept so that a later publishDirect can find the
// stream.
void NetStreamCore::handlePeerPlay(const std::vector<ScriptAtom>& values)
{
    const size_t count = values.size();
    // Peers play live, so start may be just -2 or -1 and length just -1. Five values with a start
    // of 10 are answered with BadValue, as are fewer than four or more than seven values.
    const bool startGood = count <= 4 || isIntegerValue(values[4], -2) || isIntegerValue(values[4], -1);
    const bool lengthGood = count <= 5 || isIntegerValue(values[5], -1);
    if (count < 4 || count > 7 || !startGood || !lengthGood) {
        injectStatus("error", "NetConnection.Call.BadValue", nullptr);
        return;
    }
    if (!connection)
        return;
    ScriptAtom target = values[3];
    // play(false) stops playback. The stream leaves its publisher's list under the locks, and both
    // ends are told after the locks are released.
    if (target.unboxed().bits() == ScriptAtom::kFalse) {
        NetStreamCore* from = nullptr;
        {
            StreamLock streams(connection->streamsLock);
            for (NetStreamCore* publisher : directPublishers(*connection)) {
                StreamLock held(publisher->peerLock);
                if (!holds(*publisher, this))
                    continue;
                playedName.clear();
                connection->setWaiting(this, true);
                std::erase(publisher->subscribers, this);
                from = publisher;
                break;
            }
        }
        if (!from)
            return;
        propagateReliability(1 | 2 | 4);
        const std::string description = described("Stopped playing ", from->publishedName);
        injectStatus("status", "NetStream.Play.Stop", description.c_str());
        from->sendStatus("NetStream.Play.Stop", "status", description.c_str());
        return;
    }
    if (!isStringArg(target))
        return;
    const std::string name = withSlash(stringArg(target));
    playedName = name;
    std::vector<NetStreamCore*> publishers;
    {
        StreamLock streams(connection->streamsLock);
        publishers = directPublishers(*connection);
    }
    for (NetStreamCore* publisher : publishers) {
        // This runs before the name is compared, so a stream that finds no publisher still gets
        // start times, from the last one looked at. publishDirect later measures the wait from
        // them.
        publishStartTime = subscribeTime = publisher->streamClockMs() / 1000.0;
        if (publisher->publishedName != name)
            continue;
        if (!publisher->askPeerConnect(*this)) {
            injectStatus("error", "NetStream.Play.Failed", nullptr);
            // A refusal does not end the search; another direct publisher with the same name is
            // asked next.
            continue;
        }
        // Leaving the current publisher first keeps a repeated play from entering the stream twice
        // in the list. It must stay outside the block below, since it takes the same locks.
        dropSubscriber(*this);
        {
            StreamLock streams(connection->streamsLock);
            StreamLock held(publisher->peerLock);
            publisher->subscribers.push_back(this);
            connection->setWaiting(this, false);
        }
        publisher->propagateReliability(1 | 2 | 4);
        if (publisher->isApiStream() && isApiStream()) {
            NetStreamApiPeer* own = static_cast<NetStreamApiCore*>(publisher)->peer();
            NetStreamApiPeer* other = static_cast<NetStreamApiCore*>(this)->peer();
            if (own && other)
                own->addPeerStream(*other);
        }
        sendStreamBegin();
        const std::string reset = described("Playing and resetting ", name);
        injectStatus("status", "NetStream.Play.Reset", reset.c_str());
        publisher->sendStatus("NetStream.Play.Reset", "status", reset.c_str());
        const std::string started = described("Started playing ", name);
        injectStatus("status", "NetStream.Play.Start", started.c_str());
        publisher->sendStatus("NetStream.Play.Start", "status", started.c_str());
        return;
    }
}

// Starts, renames or, for false, ends a direct publication. A new name first evicts other direct
// publishers of it, then turns the present subscribers loose, then attaches each stream whose
// playedName matches and which passes askPeerConnect. Publishing the same name again therefore
// puts its subscribers through the question once more.
void NetStreamCore::publishDirect(const ScriptAtom* values, int32_t count)
{
    if (count < 4 || !connection)
        return;
    ScriptAtom target = values[3];
    if (target.unboxed().bits() == ScriptAtom::kFalse) {
        const std::string description = unpublished(publishedName);
        bool any = false;
        {
            StreamLock streams(connection->streamsLock);
            StreamLock held(peerLock);
            // The leaving streams are gathered first because erasing from subscribers while
            // looping over it would invalidate the loop's iterators. Their playedName is kept, so
            // publishing the name again can reattach them.
            std::vector<NetStreamCore*> leaving;
            for (NetStreamCore* subscriber : subscribers) {
                if (subscriber->playedName == publishedName)
                    leaving.push_back(subscriber);
            }
            for (NetStreamCore* subscriber : leaving) {
                std::erase(subscribers, subscriber);
                connection->setWaiting(subscriber, true);
                subscriber->injectStatus("status", "NetStream.Play.UnpublishNotify", description.c_str());
                any = true;
            }
        }
        if (any)
            injectStatus("status", "NetStream.Play.UnpublishNotify", description.c_str());
        publishedName.clear();
        sendStatus("NetStream.Unpublish.Success", "status", description.c_str());
        return;
    }
    if (!isStringArg(target) || stringArg(target).empty()) {
        sendStatus("NetStream.Publish.BadName", "error");
        return;
    }
    const std::string name = withSlash(stringArg(target));
    std::vector<NetStreamCore*> publishers;
    std::vector<NetStreamCore*> streams;
    {
        // Both lists are copied under the lock, because the loops below close streams and call
        // script handlers with it released.
        StreamLock held(connection->streamsLock);
        publishers = directPublishers(*connection);
        for (void* entry : connection->streams)
            streams.push_back(static_cast<NetStreamCore*>(entry));
    }
    // Another direct publisher of the name gives it up.
    for (NetStreamCore* other : publishers) {
        if (other == this || other->mode != 1 || other->publishedName != name)
            continue;
        other->sendStatus("NetStream.Unpublish.Success", "status", unpublished(name).c_str());
        other->publishedName.clear();
        other->close(false);
    }
    const std::string oldName = publishedName;
    if (!oldName.empty())
        sendStatus("NetStream.Unpublish.Success", "status", unpublished(oldName).c_str());
    publishedName = name;
    {
        StreamLock held(connection->streamsLock);
        StreamLock peers(peerLock);
        std::vector<NetStreamCore*> current;
        // The swap empties subscribers in one step, and marking each stream waiting is what lets
        // the loop below attach it again.
        current.swap(subscribers);
        for (NetStreamCore* subscriber : current) {
            subscriber->injectStatus("status", "NetStream.Play.UnpublishNotify", unpublished(oldName).c_str());
            connection->setWaiting(subscriber, true);
        }
    }
    int32_t connected = 0;
    for (NetStreamCore* stream : streams) {
        if (stream == this || stream->playedName != name)
            continue;
        if (!askPeerConnect(*stream)) {
            stream->injectStatus("error", "NetStream.Play.Failed", nullptr);
            continue;
        }
        {
            StreamLock held(connection->streamsLock);
            StreamLock peers(peerLock);
            // Checked again under the locks, since the handler ran without them and the stream may
            // have been attached elsewhere meanwhile. Adding it regardless could leave it in two
            // publishers' lists.
            if (connection->isWaiting(stream)) {
                // Moves the start time forward by the seconds spent waiting. A stream that began
                // waiting at 12.0 and is attached when the clock reads 15000 ms has 3.0 added.
                stream->publishStartTime += streamClockMs() / 1000.0 - stream->subscribeTime;
                subscribers.push_back(stream);
                connection->setWaiting(stream, false);
            }
        }
        propagateReliability(1 | 2 | 4);
        stream->sendStreamBegin();
        stream->injectStatus("status", "NetStream.Play.PublishNotify", published(name).c_str());
        ++connected;
    }
    // The publisher's own stream carries this notice once, however many peers were attached, and
    // not at all for none. Publish.Start follows in either case.
    if (connected)
        injectStatus("status", "NetStream.Play.PublishNotify", published(name).c_str());
    sendStatus("NetStream.Publish.Start", "status", published(name).c_str());
}

} // namespace tapestry
