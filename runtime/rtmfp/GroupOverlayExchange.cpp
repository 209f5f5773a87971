// What a group overlay does with the traffic of its links: routing towards ring addresses,
// postings flooded with duplicate suppression, and object replication.
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/OverlayManager.h"
#include "runtime/rtmfp/PostedMessage.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/Timer.h"

#include <algorithm>

namespace tapestry {

namespace {

// Keys the posting and stream maps by raw ID bytes. The length is passed explicitly, so a zero
// byte inside an ID does not cut the key short.
std::string postingKey(const uint8_t* id, uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(id), length);
}

// Gives up one reference per entry, so the list must own one for each pointer in it. Emptying it
// afterwards keeps a second call from releasing them again.
void releaseAll(std::vector<NeighborLink*>& links)
{
    for (NeighborLink* link : links)
        releaseObject(link);
    links.clear();
}

} // namespace

// A snapshot in the order of m_neighbours, with a reference on each link. Calls into a link may
// change the neighbour list, so callers walk this copy instead and hand it to releaseAll when
// done.
std::vector<NeighborLink*> GroupOverlay::heldNeighbours() const
{
    std::vector<NeighborLink*> held;
    held.reserve(m_neighbours.size());
    for (NeighborLink* link : m_neighbours)
        held.push_back(retainObject(link));
    return held;
}

// The timer is created on first use and kept; later calls only give it a new delay. The running
// flag ends up true only if a timer exists, and a closed overlay arms nothing.
void GroupOverlay::startTimer(CallbackTimer** slot, bool* running, int32_t delay, CallbackTimer::Callback callback)
{
    if (m_closed)
        return;
    if (!*slot)
        *slot = m_instance->addTimer(delay, 0, callback, this, false);
    else
        (*slot)->setDelay(delay);
    *running = *slot != nullptr;
}

// One callback body for the three posting timers. The flag and the work method are template
// arguments, which leaves the timer's user pointer free to carry the overlay itself.
template <bool GroupOverlay::*Running, void (GroupOverlay::*Work)()>
void GroupOverlay::onPostingTimer(CallbackTimer* timer, int32_t now, void* user)
{
    (void)timer;
    (void)now;
    auto* overlay = static_cast<GroupOverlay*>(user);
    // Cleared before the work runs, because the work may arm the same timer again. Clearing it
    // afterwards would wipe out the flag that armFetch or its siblings had just set.
    overlay->*Running = false;
    // The work can call out to links, so this reference keeps the overlay alive until the method
    // has returned.
    retainObject(overlay);
    (overlay->*Work)();
    releaseObject(overlay);
}

void GroupOverlay::armFetch(int32_t delay)
{
    startTimer(&m_fetchTimer, &m_fetchRunning, delay,
        onPostingTimer<&GroupOverlay::m_fetchRunning, &GroupOverlay::runFetchQueue>);
}

// Waits 50 plus a random remainder of 100: a random number of 237 gives a delay of 87. Without a
// manager there is no random source and nothing is armed.
void GroupOverlay::armAnnounce()
{
    if (m_manager)
        startTimer(&m_announceTimer, &m_announceRunning, static_cast<int32_t>(m_manager->randomNumber() % 100) + 50,
            onPostingTimer<&GroupOverlay::m_announceRunning, &GroupOverlay::runAnnouncements>);
}

void GroupOverlay::armExpiry(int32_t delay)
{
    startTimer(&m_postingExpiryTimer, &m_postingExpiryRunning, delay,
        onPostingTimer<&GroupOverlay::m_postingExpiryRunning, &GroupOverlay::expirePostings>);
}

// --- Routing ---

int32_t GroupOverlay::route(
    const Uint256& target, const Uint256& from, const Uint256& to, const uint8_t* data, uint32_t length)
{
    if (m_closed)
        return kRouteError;
    // The distance a neighbour has to beat. It stays at the maximum when this node may not take
    // the message itself, and otherwise becomes the node's own distance to the target. With an own
    // distance of 10, a neighbour at 12 is passed over and one at 7 is chosen.
    Uint256 best;
    best.setMax();
    bool here
        = Uint256::withinArc(from, to, target) && (m_receiveMode == kNearest || Uint256::equals(target, m_ownAddress));
    if (here)
        Uint256::ringDistance(target, m_ownAddress, best);
    NeighborLink* chosen = nullptr;
    for (NeighborLink* link : m_neighbours) {
        if (!Uint256::withinArc(from, to, link->ringAddress()))
            continue;
        Uint256 d;
        Uint256::ringDistance(target, link->ringAddress(), d);
        // A link whose peerNearest() is false is considered only if it sits exactly on the target.
        // The comparison is strict, so at equal nonzero distances the earlier candidate, or this
        // node, keeps the message.
        if ((link->peerNearest() && Uint256::less(d, best)) || Uint256::isZero(d)) {
            chosen = link;
            best.assign(d);
        }
    }
    // A closer neighbour takes precedence over local delivery. If its send fails the result is
    // kRouteError; neither the next best link nor the listener is tried.
    if (chosen) {
        retainObject(chosen);
        bool sent = chosen->sendRouted(data, length, nullptr);
        releaseObject(chosen);
        return sent ? kSentOn : kRouteError;
    }
    if (!here)
        return kNoRoute;
    // The listener may drop the overlay during the call, hence the reference. The true argument
    // marks a message that was routed from here, where deliverRouted passes false.
    retainObject(this);
    m_listener->onDirectedMessage(this, m_context, m_ownAddress, true, data, length);
    releaseObject(this);
    return kDeliveredHere;
}

// Except for kAllNeighbors, the choice rests on the order of m_neighbours: the front counts as
// nearest clockwise, and any other mode takes the back. Reordering that list would change who
// receives these messages.
int32_t GroupOverlay::sendToNeighbor(int32_t mode, const uint8_t* data, uint32_t length)
{
    if (m_closed)
        return kRouteError;
    if (mode == kAllNeighbors) {
        std::vector<NeighborLink*> held = heldNeighbours();
        bool any = false;
        // The send stands to the left of the ||, so an earlier success does not short-circuit the
        // remaining links. One success is enough for kSentOn.
        for (NeighborLink* link : held)
            any = link->sendRouted(data, length, nullptr) || any;
        releaseAll(held);
        return any ? kSentOn : kNoRoute;
    }
    if (m_neighbours.empty())
        return kNoRoute;
    NeighborLink* link = retainObject(mode == kNearestClockwise ? m_neighbours.front() : m_neighbours.back());
    bool sent = link->sendRouted(data, length, nullptr);
    releaseObject(link);
    return sent ? kSentOn : kRouteError;
}

void GroupOverlay::deliverRouted(const Uint256& fromAddress, const uint8_t* data, uint32_t length)
{
    if (m_closed)
        return;
    retainObject(this);
    m_listener->onDirectedMessage(this, m_context, fromAddress, false, data, length);
    releaseObject(this);
}

// --- Postings ---

bool GroupOverlay::postingId(const uint8_t* data, uint32_t length, uint8_t* out8) const
{
    uint8_t digest[32];
    if (!m_instance->crypto()->sha256(data, length, digest))
        return false;
    // The ID is the leading kIdLength bytes of the SHA-256 digest. Equal content therefore gets an
    // equal ID on any node, which is what lets duplicates be recognised.
    std::copy(digest, digest + PostedMessage::kIdLength, out8);
    return true;
}

// Null data is accepted only with length zero. The null link passed on marks the posting as made
// here, so the listener is not told of it.
bool GroupOverlay::post(const uint8_t* data, uint32_t length, bool noForward)
{
    if (m_closed || (length > 0 && !data))
        return false;
    return acceptPosting(data, length, nullptr, noForward);
}

// Returns a borrowed pointer; a caller that goes on to call out must retain it. A known ID is
// found even when the table is full or the overlay closed, as both conditions stop only creation.
PostedMessage* GroupOverlay::findOrCreatePosting(const uint8_t* id, uint32_t length, bool create)
{
    if (!id || length != PostedMessage::kIdLength)
        return nullptr;
    std::string key = postingKey(id, length);
    auto it = m_postings.find(key);
    if (it != m_postings.end())
        return it->second;
    if (!create || m_closed || m_postings.size() >= static_cast<size_t>(kPostingLimit))
        return nullptr;
    auto* posting = new PostedMessage(id, length, m_instance->now());
    // The map takes over the reference from construction, and the age list adds its own. Appending
    // keeps the age list in order of creation, so the expiry timer needs to watch only its front.
    m_postings[key] = posting;
    m_postingAge.push_back(retainObject(posting));
    if (!m_postingExpiryRunning)
        armExpiry(kPostingLifetime);
    return posting;
}

// A posting from a link passes the listener before it is announced onwards; a local one goes
// straight to the links unless noForward is set. True means the posting was dealt with, which
// includes duplicates and postings the listener declined.
bool GroupOverlay::acceptPosting(const uint8_t* data, uint32_t length, NeighborLink* fromLink, bool noForward)
{
    if (m_closed)
        return false;
    uint8_t id[PostedMessage::kIdLength];
    if (!postingId(data, length, id))
        return false;
    PostedMessage* posting = findOrCreatePosting(id, sizeof id, true);
    if (!posting)
        return false;
    // The listener may close the overlay, which can empty the tables, so the posting needs a
    // reference of its own here.
    retainObject(posting);
    bool result = true;
    if (fromLink) {
        posting->addAnnouncer(fromLink);
        if (posting->isHeld()) {
            // A duplicate goes no further.
            posting->setData(data, length);
            releaseObject(posting);
            return true;
        }
        retainObject(this);
        bool taken = m_listener->onPosting(this, m_context, data, length);
        // Copied while the overlay is still retained. After the release below, the object may be
        // gone and its members must not be read.
        bool closed = m_closed;
        releaseObject(this);
        if (closed) {
            releaseObject(posting);
            return false;
        }
        // Stored before looking at the listener's answer, so a declined posting keeps its data
        // too. Declining only stops it from being announced.
        posting->setData(data, length);
        if (!taken) {
            releaseObject(posting);
            return true;
        }
    } else {
        posting->setData(data, length);
        if (noForward) {
            releaseObject(posting);
            return true;
        }
    }
    for (NeighborLink* link : m_announceLinks)
        link->queueAnnouncement(posting);
    if (!m_announceRunning)
        armAnnounce();
    releaseObject(posting);
    return result;
}

// Serves one link per timer run, in rotation. If A, B and C all have announcements waiting, A
// announces and the order becomes B, C, A. When no link has any, the timer is left off until
// acceptPosting arms it again.
void GroupOverlay::runAnnouncements()
{
    if (m_closed)
        return;
    auto at = std::find_if(
        m_announceLinks.begin(), m_announceLinks.end(), [](NeighborLink* link) { return link->hasAnnouncements(); });
    if (at == m_announceLinks.end())
        return;
    // This link goes last; the list's reference moves with it.
    NeighborLink* link = *at;
    m_announceLinks.erase(at);
    m_announceLinks.push_back(link);
    retainObject(link);
    link->announce();
    releaseObject(link);
    if (!m_closed)
        armAnnounce();
}

// The queued flag mirrors membership in m_fetchQueue and keeps a posting from being entered twice.
// The queue owns one reference per entry.
void GroupOverlay::queueFetch(PostedMessage* posting)
{
    if (m_closed || !posting || posting->isQueued())
        return;
    m_fetchQueue.push_back(retainObject(posting));
    posting->setQueued(true);
    if (!m_fetchRunning)
        armFetch(kFetchDelay);
}

// Asks for queued postings once kFetchDelay has passed since they were first heard of, which
// leaves time for further links to announce them. It stops at the first one not yet due and sleeps
// for the remainder: heard at 1000 with a delay of 200, a run at 1150 arms for 50.
void GroupOverlay::runFetchQueue()
{
    if (m_closed)
        return;
    int32_t now = m_instance->now();
    while (!m_fetchQueue.empty() && !m_closed) {
        PostedMessage* posting = m_fetchQueue.front();
        int32_t due = later(posting->firstHeard(), kFetchDelay);
        if (timeBefore(now, due)) {
            armFetch(due - now);
            return;
        }
        // The queue's reference passes to the local pointer and is released at the end of the
        // round. Leaving the queue before any link is called means that dropPostings, if it runs
        // meanwhile, no longer finds this entry.
        m_fetchQueue.erase(m_fetchQueue.begin());
        posting->setQueued(false);
        if (posting->isFetchable(now)) {
            // Candidates are the fetch links that announced this posting, copied with references
            // because requestPosting may alter the list. The first link to accept ends the search;
            // if none does, the posting leaves the queue without a request.
            std::vector<NeighborLink*> order;
            for (NeighborLink* link : m_fetchLinks)
                if (posting->hasAnnouncer(link))
                    order.push_back(retainObject(link));
            for (NeighborLink* link : order) {
                if (!link->requestPosting(posting))
                    continue;
                // Looked up again, since the link may have left the list during the request.
                // Moving it to the back spreads later requests over the other links.
                auto it = std::find(m_fetchLinks.begin(), m_fetchLinks.end(), link);
                if (it != m_fetchLinks.end()) {
                    m_fetchLinks.erase(it);
                    m_fetchLinks.push_back(link);
                }
                break;
            }
            releaseAll(order);
        }
        releaseObject(posting);
    }
}

// Puts a posting back in the queue if it can still be fetched. Its due time counts from when it
// was first heard of, not from the failed attempt.
void GroupOverlay::onPostingFetchExpired(PostedMessage* posting)
{
    if (m_closed || !posting)
        return;
    if (posting->isFetchable(m_instance->now()))
        queueFetch(posting);
}

// Removes postings from the oldest on until one is still within its lifetime, then arms the timer
// for the rest. Once removed, an ID is unknown again, so the same content arriving later counts as
// new.
void GroupOverlay::expirePostings()
{
    if (m_closed)
        return;
    int32_t now = m_instance->now();
    while (!m_postingAge.empty()) {
        PostedMessage* oldest = m_postingAge.front();
        int32_t due = later(oldest->firstHeard(), kPostingLifetime);
        if (timeBefore(now, due)) {
            armExpiry(due - now);
            return;
        }
        m_postingAge.erase(m_postingAge.begin());
        auto it = m_postings.find(postingKey(oldest->id().data(), oldest->id().length()));
        // The map entry must be this very object, not just one with the same ID, before its
        // reference is released. The age list's reference goes last because oldest is still used
        // in between.
        if (it != m_postings.end() && it->second == oldest) {
            m_postings.erase(it);
            releaseObject(oldest);
        }
        oldest->clearFetch();
        releaseObject(oldest);
    }
}

// Strikes a link from both posting lists and from every posting in the table. The caller must hold
// its own reference, as the link is still used after the lists give theirs up.
void GroupOverlay::forgetPostingLink(NeighborLink* link)
{
    for (std::vector<NeighborLink*>* list : { &m_fetchLinks, &m_announceLinks }) {
        auto it = std::find(list->begin(), list->end(), link);
        if (it != list->end()) {
            list->erase(it);
            releaseObject(link);
        }
    }
    // Postings that were being fetched over this link are collected first and queued again only
    // after the walk, when the link is gone from all of them.
    std::vector<PostedMessage*> refetch;
    for (auto& entry : m_postings) {
        PostedMessage* posting = entry.second;
        posting->removeAnnouncer(link);
        if (posting->fetcher() == link) {
            posting->clearFetch();
            refetch.push_back(retainObject(posting));
        }
    }
    for (PostedMessage* posting : refetch) {
        onPostingFetchExpired(posting);
        releaseObject(posting);
    }
}

// A posting can be referenced by the map, the age list and the fetch queue at once, so each
// container releases its own share. A timer that still fires afterwards finds empty lists and does
// nothing.
void GroupOverlay::dropPostings()
{
    for (auto& entry : m_postings) {
        entry.second->clearFetch();
        releaseObject(entry.second);
    }
    m_postings.clear();
    for (PostedMessage* posting : m_postingAge)
        releaseObject(posting);
    m_postingAge.clear();
    for (PostedMessage* posting : m_fetchQueue) {
        posting->setQueued(false);
        releaseObject(posting);
    }
    m_fetchQueue.clear();
    releaseAll(m_fetchLinks);
    releaseAll(m_announceLinks);
    m_fetchRunning = m_announceRunning = m_postingExpiryRunning = false;
}

// --- Object replication ---

void GroupOverlay::changeHave(uint64_t first, uint64_t last, bool add)
{
    if (m_closed || last < first)
        return;
    // Held and wanted exclude each other: adding 5 to 9 here takes 5 to 9 out of the wanted set,
    // and changeWant does the reverse. The mutual calls end after one step because the inner one
    // is a removal. Both ends of a range are included.
    if (add) {
        m_have.addRange(first, last);
        changeWant(first, last, false);
    } else {
        m_have.removeRange(first, last);
    }
    std::vector<NeighborLink*> held = heldNeighbours();
    for (NeighborLink* link : held) {
        link->announceHave(first, last, add);
        link->fetch();
    }
    releaseAll(held);
}

void GroupOverlay::changeWant(uint64_t first, uint64_t last, bool add)
{
    if (m_closed || last < first)
        return;
    if (add) {
        m_want.addRange(first, last);
        changeHave(first, last, false);
    } else {
        m_want.removeRange(first, last);
    }
    std::vector<NeighborLink*> held = heldNeighbours();
    // Two passes over the same snapshot: all links in it are told of the change before the second
    // pass lets them fetch.
    for (NeighborLink* link : held)
        link->onWantChanged(add);
    if (add)
        for (NeighborLink* link : held)
            link->fetch();
    releaseAll(held);
}

bool GroupOverlay::mayFetchObject(uint64_t index)
{
    if (m_closed)
        return false;
    retainObject(this);
    bool allowed = m_listener->mayFetch(this, m_context, index);
    releaseObject(this);
    return allowed && !m_closed;
}

// Only the first index is tested, and then the whole range is cleared. A range no longer in
// progress is ignored, so a repeated report does not reach the listener twice.
void GroupOverlay::onFetchFailed(uint64_t first, uint64_t last, NeighborLink* exceptLink)
{
    if (m_closed || !m_inProgress.contains(first))
        return;
    m_inProgress.removeRange(first, last);
    retainObject(this);
    m_listener->onFetchFailed(this, m_context, first, last);
    // The other links get the first chance at the freed range; the link that failed asks last.
    std::vector<NeighborLink*> held = heldNeighbours();
    for (NeighborLink* link : held)
        if (link != exceptLink)
            link->fetch();
    if (exceptLink)
        exceptLink->fetch();
    releaseAll(held);
    releaseObject(this);
}

void GroupOverlay::onObjectArrived(uint64_t first, uint64_t last, const uint8_t* data, uint32_t length)
{
    if (m_closed || !m_inProgress.contains(first))
        return;
    // No longer wanted before the application hears of it, so that no link asks for it again
    // meanwhile; taken, it joins the objects held.
    m_inProgress.removeRange(first, last);
    changeWant(first, last, false);
    retainObject(this);
    // True from the listener means refused. The range is then neither wanted nor held, and is not
    // asked for again until it is added to the wanted set anew.
    bool refused = m_listener->onObjectArrived(this, m_context, first, last, data, length);
    if (!refused)
        changeHave(first, last, true);
    releaseObject(this);
}

void GroupOverlay::onObjectRequest(PendingObjectRequest* request)
{
    if (!request)
        return;
    // Valid request IDs are positive. A closed overlay or an object not held gives -1, and the
    // peer is told at once that the object is not available, without asking the listener.
    int32_t id = m_closed || !m_have.contains(request->index()) ? -1 : m_pendingRequests.append(request);
    if (id <= 0) {
        request->answered = true;
        request->link()->sendNotAvailable(request->index());
        return;
    }
    // Set before the listener is called, because it may answer from inside the call and needs the
    // ID for that.
    request->setId(id);
    retainObject(this);
    m_listener->onObjectRequested(this, m_context, request->index(), request->index(), request);
    releaseObject(this);
}

// Hands the caller a reference to release. As the request leaves the table, a second answer with
// the same ID finds nothing and returns false.
PendingObjectRequest* GroupOverlay::takeRequest(int32_t requestId)
{
    if (requestId <= 0 || !m_pendingRequests.objectAt(requestId))
        return nullptr;
    auto* request = retainObject(static_cast<PendingObjectRequest*>(m_pendingRequests.objectAt(requestId)));
    m_pendingRequests.remove(requestId);
    request->answered = true;
    request->setId(0);
    return request;
}

// True says that the request was still open, not that the data reached the peer.
bool GroupOverlay::writeRequestedObject(int32_t requestId, const uint8_t* data, uint32_t length)
{
    PendingObjectRequest* request = takeRequest(requestId);
    if (!request)
        return false;
    request->link()->sendObject(request->index(), data, length);
    releaseObject(request);
    return true;
}

bool GroupOverlay::denyRequestedObject(int32_t requestId)
{
    PendingObjectRequest* request = takeRequest(requestId);
    if (!request)
        return false;
    request->link()->sendNotAvailable(request->index());
    releaseObject(request);
    return true;
}

void GroupOverlay::setStrategy(int32_t strategy)
{
    m_strategy = strategy;
    refreshAvailability();
}

void GroupOverlay::refreshAvailability()
{
    if (m_strategy != kRarestFirst)
        return;
    int32_t now = m_instance->now();
    // Counts younger than kAvailabilityInterval are reused. The flag covers the first call, when
    // m_availabilityTime has not been set yet.
    if (m_availabilityKnown && timeBefore(now, later(m_availabilityTime, kAvailabilityInterval)))
        return;
    m_availabilityKnown = true;
    m_availabilityTime = now;
    ++m_availabilityRefreshes;
    m_availability.clear();
    for (NeighborLink* link : m_neighbours)
        m_availability.addSet(&link->peerHas());
}

// --- Multicast streams ---

OverlayStream* GroupOverlay::publishStream(const uint8_t* descriptor, uint32_t length)
{
    if (m_closed || !m_streamFactory || (length && !descriptor))
        return nullptr;
    uint8_t id[OverlayStream::kIdLength];
    // Drawn again on the rare clash with an ID in use.
    for (int attempt = 0;; ++attempt) {
        // Allows sixteen draws, attempts 0 to 15, before giving up; a failing random source ends
        // it at once.
        if (attempt == 16 || !m_instance->crypto()->randomBytes(id, sizeof id))
            return nullptr;
        if (!findStream(id, sizeof id))
            break;
    }
    OverlayStream* stream = m_streamFactory->makePublisher(this, id, descriptor, length);
    if (!stream)
        return nullptr;
    // The map takes a second reference, and the one from the factory goes to the caller, who must
    // release it.
    m_streams[postingKey(id, sizeof id)] = retainObject(stream);
    for (NeighborLink* link : m_neighbours)
        stream->addNeighbor(link);
    return stream;
}

OverlayStream* GroupOverlay::announceStream(const uint8_t* descriptor, uint32_t length)
{
    if (m_closed || !m_streamFactory || !descriptor || !length)
        return nullptr;
    DataBuffer id;
    OverlayStream* stream = m_streamFactory->makeSubscriber(this, descriptor, length, &id);
    if (!stream)
        return nullptr;
    if (id.length() != OverlayStream::kIdLength) {
        stream->close();
        releaseObject(stream);
        return nullptr;
    }
    // A stream already known wins: the new object is closed and the existing one returned with a
    // fresh reference, so the caller owns a reference in either case.
    if (OverlayStream* existing = findStream(id.data(), id.length())) {
        stream->close();
        releaseObject(stream);
        return retainObject(existing);
    }
    // Entered before the listener hears of it, so a nested announcement of the same stream finds
    // this entry instead of adding another.
    m_streams[postingKey(id.data(), id.length())] = retainObject(stream);
    for (NeighborLink* link : m_neighbours)
        stream->addNeighbor(link);
    retainObject(this);
    m_listener->onStreamAnnounced(this, m_context, stream);
    if (!stream->isClosed() && !m_closed)
        stream->startIfUnclaimed();
    releaseObject(this);
    if (stream->isClosed())
        forgetStream(stream, id.data(), id.length());
    return stream;
}

OverlayStream* GroupOverlay::findStream(const uint8_t* id, uint32_t length) const
{
    if (!id || length != OverlayStream::kIdLength)
        return nullptr;
    auto it = m_streams.find(postingKey(id, length));
    return it == m_streams.end() ? nullptr : it->second;
}

// Compares the object as well as the ID, so a discarded duplicate cannot remove the stream that is
// registered under the same ID.
void GroupOverlay::forgetStream(OverlayStream* stream, const uint8_t* id, uint32_t length)
{
    if (!id || length != OverlayStream::kIdLength)
        return;
    auto it = m_streams.find(postingKey(id, length));
    if (it == m_streams.end() || it->second != stream)
        return;
    m_streams.erase(it);
    releaseObject(stream);
}

// The stream may come back already closed, since the listener can close it while it is being
// announced; hence the tests before binding. The reference from announceStream is given up here.
bool GroupOverlay::bindStreamFlow(NeighborLink* link, ReceiveFlow* flow, const uint8_t* message, uint32_t length)
{
    OverlayStream* stream = announceStream(message, length);
    bool bound = stream && !stream->isClosed() && !m_closed && stream->bindControlFlow(link, flow, message, length);
    releaseObject(stream);
    return bound;
}

void GroupOverlay::closeStreams()
{
    std::map<std::string, OverlayStream*> streams;
    // With the member map emptied first, a close() that leads back to forgetStream finds no entry.
    // The walk is not disturbed and each reference is released once, here.
    streams.swap(m_streams);
    for (auto& entry : streams) {
        entry.second->close();
        releaseObject(entry.second);
    }
}

// --- Figures ---

void GroupOverlay::traffic(LinkTraffic* out) const
{
    // One time is read for all links, so their figures refer to the same moment. The walk covers
    // m_links, not just the neighbours, and out is not reset here.
    uint32_t now = static_cast<uint32_t>(m_instance->now());
    for (auto& entry : m_links)
        entry.second->addTraffic(now, out);
}

} // namespace tapestry
