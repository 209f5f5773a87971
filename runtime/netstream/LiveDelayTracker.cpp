/*
 * Sorts received messages into four lists and hands each out once its timestamp is due. Push
 * appends under the lock and notes the media clock, while the pop methods unlink from the head and
 * pass ownership to the caller. A message that moves a list's time backwards empties that list
 * first, which keeps each list in ascending time order. Heads, tails and lock belong together, so
 * whoever reads the lists must hold the lock.
 */
#include "runtime/netstream/LiveDelayTracker.h"

#include "runtime/netstream/MessageList.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/rtmp/MediaMessage.h"

namespace tapestry {

namespace {

bool isDisposableInter(const MediaMessage& message) { return message.length() > 0 && (message.data()[0] >> 4) == 3; }

bool validIndex(int32_t index) { return index >= 0 && index < 4; }

} // namespace

LiveDelayTracker::LiveDelayTracker() = default;

LiveDelayTracker::~LiveDelayTracker() { clear(); }

int32_t LiveDelayTracker::listOf(const MediaMessage& message)
{
    uint8_t type = message.type();
    if (type == 15 || type == 18 || type == 50)
        return 2;
    return message.kind();
}

// The mask keeps the low 31 bits, so the value stays non-negative as a signed integer; without an
// owner the clock reads 0.
int32_t LiveDelayTracker::mediaClock() const { return owner ? int32_t(owner->getPlayerTimeMs() & 0x7FFFFFFF) : 0; }

void LiveDelayTracker::push(MediaMessage* message)
{
    if (!message)
        return;
    StreamLock held(lock);
    // Messages discarded here leave lastArrival untouched, so they do not count as arrivals.
    if (owner && owner->discardUntilBegin && !owner->playStarted) {
        message->release();
        return;
    }
    lastArrival = mediaClock();
    int32_t index = listOf(*message);
    if (tails[index] && message->timestamp() < tails[index]->timestamp()) {
        // The stream's time went back: what the list holds belongs to the old timeline.
        messagelist::releaseAll(heads[index], tails[index]);
    }
    messagelist::append(heads[index], tails[index], message);
}

void LiveDelayTracker::clear()
{
    StreamLock held(lock);
    for (int32_t index = 0; index < 4; ++index) {
        messagelist::releaseAll(heads[index], tails[index]);
    }
    lastArrival = 0;
}

MediaMessage* LiveDelayTracker::popDue(int32_t index, uint32_t now)
{
    if (!validIndex(index))
        return nullptr;
    StreamLock held(lock);
    if (!heads[index] || heads[index]->timestamp() > now)
        return nullptr;
    MediaMessage* taken = messagelist::takeHead(heads[index], tails[index]);
    if (index == 1) {
        // With now at 100 and disposable frames at 40 and 80 before a message at 120, the one at
        // 40 is released and the one at 80 returned, because its successor is not yet due.
        while (isDisposableInter(*taken) && heads[index] && heads[index]->timestamp() <= now) {
            taken->release();
            taken = messagelist::takeHead(heads[index], tails[index]);
        }
    }
    return taken;
}

MediaMessage* LiveDelayTracker::peekHead(int32_t index)
{
    if (!validIndex(index))
        return nullptr;
    StreamLock held(lock);
    // The list still owns the message, so the pointer holds until the list is popped or cleared.
    return heads[index];
}

MediaMessage* LiveDelayTracker::popHead(int32_t index)
{
    if (!validIndex(index))
        return nullptr;
    StreamLock held(lock);
    return messagelist::takeHead(heads[index], tails[index]);
}

bool LiveDelayTracker::empty(int32_t index) { return peekHead(index) == nullptr; }

uint32_t LiveDelayTracker::span()
{
    StreamLock held(lock);
    return messagelist::span(heads, tails, 4);
}

double LiveDelayTracker::queuedBytes(int32_t index)
{
    if (!validIndex(index))
        return 0;
    StreamLock held(lock);
    return messagelist::bytes(heads[index]);
}

double LiveDelayTracker::queueSpan(int32_t index)
{
    if (!validIndex(index))
        return 0;
    StreamLock held(lock);
    return messagelist::listSpan(heads[index], tails[index]);
}

int32_t LiveDelayTracker::sinceLastArrival()
{
    StreamLock held(lock);
    if (lastArrival <= 0)
        return 0;
    return mediaClock() - lastArrival;
}

} // namespace tapestry
