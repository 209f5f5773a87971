#pragma once

#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/SortedSet.h"
#include "runtime/rtmfp/Timer.h"

#include <cstdint>

namespace tapestry {

class RtmfpInstance;

// What the send scheduler asks of a session that queued itself on a socket.
class SendingSession : public RefCountedObject {
public:
    enum SendResult : int { kNothingMore = 0, kStop = 1, kSentMore = 2 };

    // kNothingMore: nothing more at this priority; kStop: the socket or the session cannot take more
    // now; kSentMore: one packet went out and more is waiting.
    virtual int onSendOpportunity(int32_t socketId, int32_t interface, int32_t priority) = 0;
};

// Decides which session builds the next packet on one socket: sessions queue themselves at one of
// eight priorities, and each serve lets them send, highest priority first and round robin within one
// priority. The instance, which owns the scheduler, is not retained.
class SocketSendScheduler : public RefCountedObject {
public:
    static constexpr int32_t kPriorities = 8;
    enum ServeResult : int { kIdle = 0, kBlocked = 1, kMoreToSend = 2 };

    SocketSendScheduler(RtmfpInstance* instance, int32_t interface);
    ~SocketSendScheduler() override = default;

    int32_t interface() const { return m_interface; }
    // Refuses a null session or a priority above 7. Queues the session once per priority, and on
    // every accepted call asks the host to serve the socket.
    bool enqueue(SendingSession* session, int32_t priority);
    int serve(int32_t socketId);
    bool isQueued(const SendingSession* session, int32_t priority) const;
    int32_t queued(int32_t priority) const;

private:
    RtmfpInstance* m_instance;
    int32_t m_interface;
    IndexedList m_queues[kPriorities];
    SortedSet m_members[kPriorities];
};

// The instance's timer list on the host's clock: every change goes to the instance's timer check,
// which tells the host when its earliest deadline moved before the one reported last. The instance,
// which owns the list, is not retained.
class InstanceTimerList : public TimerList {
public:
    static constexpr int32_t kLongestWait = 5000;

    explicit InstanceTimerList(RtmfpInstance* instance);

    int32_t now() const override;
    void changed() override;

private:
    RtmfpInstance* m_instance;
};

} // namespace tapestry
