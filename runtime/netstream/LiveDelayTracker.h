#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>

namespace tapestry {

class MediaMessage;
class NetStreamCore;

// The received messages of a stream playing with bufferTime 0, kept in time order in four lists (by
// the message's queue index; data messages 15, 18 and 50 always go to list 2) until the data feeder
// takes each one when its time has come. The stream's liveLock is this tracker's lock.
class LiveDelayTracker {
public:
    LiveDelayTracker();
    ~LiveDelayTracker();
    LiveDelayTracker(const LiveDelayTracker&) = delete;
    LiveDelayTracker& operator=(const LiveDelayTracker&) = delete;

    // Takes ownership. Released while the owner discards until a new start; a message older than
    // its list's tail (the stream's time went back) empties that list first.
    void push(MediaMessage* message);
    // Releases everything; no arrival is known afterwards.
    void clear();
    // The head of the list when its timestamp is at most now (0xFFFFFFFF takes everything), unlinked;
    // the caller owns it. On the video list a due disposable inter frame followed by another due
    // message is released in favour of the next one. Null when the head is not due.
    MediaMessage* popDue(int32_t index, uint32_t now);
    // The head of a list without unlinking it, and its removal (the data feeder's own access).
    MediaMessage* peekHead(int32_t index);
    MediaMessage* popHead(int32_t index);
    bool empty(int32_t index);

    // Largest tail timestamp minus smallest head timestamp over the lists that hold messages; 0 when
    // all are empty, 1 when the two are equal.
    uint32_t span();
    double queuedBytes(int32_t index);
    // Tail minus head timestamp of one list; 0 when empty, 1 when equal or the head's is 0xFFFFFFFF.
    double queueSpan(int32_t index);
    // Milliseconds of the media clock since the last accepted message; 0 when none came.
    int32_t sinceLastArrival();

    static int32_t listOf(const MediaMessage& message);

    MediaMessage* heads[4] = {};
    MediaMessage* tails[4] = {};
    // The first byte is the stream's zero-buffer flag.
    uint32_t modeWord = 0;
    TMutex lock;
    NetStreamCore* owner = nullptr;
    int32_t lastArrival = 0;

private:
    int32_t mediaClock() const;
};

} // namespace tapestry
