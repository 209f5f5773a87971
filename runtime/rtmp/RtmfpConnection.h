#pragma once

#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/rtmfp/RtmfpGroupBridge.h"
#include "runtime/rtmfp/RtmfpHost.h"
#include "runtime/rtmp/StreamConnection.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tapestry {
class MediaMessage;
class MessageChannel;
} // namespace tapestry

namespace mvmplus {

class NetConnectionCore;

// A core's RTMFP connection: its host and the connection thread ("NetConnection") that connects and
// then runs the host's loop. The send pump takes the messages of the core's registered channels
// and sources (highest priority first) and hands them to the host's flows, one record of flow slots
// per stream; a channel is bound to the flow that carries its messages (its peerFlow) and produces
// nothing while that flow takes no more, so one full flow holds back only its own channel.
// Received messages go to the core's receive dispatch. The connect's success and the peer info the
// server should hear again are queued as the core's peer events; statuses, a lost server and the
// streams whose flows all went are picked up by the core's per-tick service on the main thread.
class RtmfpConnection : public tapestry::RtmfpConnectionSide, public tapestry::GroupEventSink {
public:
    static constexpr int32_t kThreadKind = 108;
    // Messages one pump hands over before it lets the loop turn.
    static constexpr int32_t kMessagesPerPump = 64;

    explicit RtmfpConnection(NetConnectionCore& core);
    ~RtmfpConnection() override;

    // Starts the connection thread; false when it cannot start. The relay and the version text are
    // the player's (the TURN relay's host name, empty for none).
    bool startConnect(const std::string& host, int32_t port, const std::string& url, tapestry::ThreadRegistry* threads,
        const std::string& turnProxy = std::string(), const std::string& version = std::string());
    // Main thread: the host begins closing (its loop ends once its sessions closed, a peer's that
    // closed first after it lingered); the caller does not wait for it.
    void close();
    // Main thread: closes and waits until the host's sessions closed and the thread ended.
    void waitClosed();
    // The thread ended: the connect failed, the loop ended, or the server flow was lost.
    bool hasEnded() const { return m_ended.load() || m_lost.load(); }
    // The connection thread has returned (after a close, the host closed every session).
    bool finished();
    // Main thread: the streams whose flows all went since the last call (each once): a peer that
    // played from this side or published to it has gone.
    std::vector<void*> takeGoneStreams();
    // Main thread: the stream's flows leave the host; its record stays, closed, so that what its
    // channels still queue is dropped rather than sent elsewhere.
    void releasePeerStream(void* stream);
    tapestry::RtmfpHost& host() { return m_host; }
    // The core goes: the host begins closing and nothing reaches the core, its channels or its
    // streams' sources any more. The caller does not wait: the connection is destroyed once it
    // finished (the destructor waits for that).
    void detachCore();

    void addChannel(tapestry::MessageChannel& channel, int32_t priority);
    void removeChannel(tapestry::MessageChannel& channel);
    void addSource(const tapestry::StreamConnection::RegisteredSource& source);
    void removeSources(void* user);
    void wake() { m_host.wakeFlows(); }
    // Main thread: the round-trip time and loss of the flow of the stream's channel of the kind
    // (through the host's loop); false without one.
    bool flowFigures(void* stream, int32_t kind, double* srtt, double* lossRate);
    size_t streamRecords();
    // Main thread: the stream plays from the peer with the ID: its flows open a session towards that
    // peer, which the server introduces.
    void setFarPeer(void* stream, uint32_t streamId, const std::string& peerId);
    // Main thread: a flow a peer opened becomes the stream's (which takes the flow's stream id): what
    // arrives on it reaches that stream, and the stream's own flows open in the same session.
    void bindPeerStream(void* stream, uint32_t streamId, const tapestry::RtmfpPendingFlow& entry);

    // --- RtmfpConnectionSide ---
    void reportStatus(const std::string& code, const std::string& level) override;
    void receiveMessage(uint8_t type, uint32_t timestamp, uint32_t streamId, const uint8_t* body, uint32_t length,
        tapestry::RtmfpStream* stream) override;
    bool pumpMessages(tapestry::RtmfpHost& host) override;
    void connectionLost() override;
    void resendPeerInfo() override;
    void streamFlowsGone(tapestry::RtmfpStream* stream) override;
    tapestry::RtmfpStream* streamWithId(uint32_t streamId) override;
    void forEachStream(const std::function<void(tapestry::RtmfpStream&)>& visit) override;
    uint32_t baseTimeMs() override { return m_baseTime; }

    // --- GroupEventSink: the host's group reports reach the core's event queue while it is attached ---
    void queueGroupEvent(std::unique_ptr<tapestry::GroupEventRecord> record) override;
    void forgetGroupEvents(void* group) override;
    std::string turnProxy() override { return m_turnProxy; }
    std::string runtimeVersion() override { return m_version; }

private:
    struct Entry {
        tapestry::MessageChannel* channel = nullptr;
        tapestry::StreamConnection::RegisteredSource source;
        int32_t priority = 0;
    };
    static int threadMain(void* user);
    void run();
    // The stream record of a channel's or source's stream (made on first use), under the stream
    // list lock; null for the connection's own messages.
    tapestry::RtmfpStream* recordFor(void* stream, uint32_t streamId);
    void dropRecord(void* stream);
    // Loop thread, under the entries lock: the channel takes the flow of its slot in its stream's
    // record (the server's flow for the connection's own channel), or none.
    void bindPeerFlow(tapestry::MessageChannel& channel);
    // The stream a record belongs to, under the stream list lock; null when none.
    void* streamOfRecord(const tapestry::RtmfpStream* record);

    NetConnectionCore* m_core;
    std::mutex m_coreLock; // the core, while a received message becomes its
    // Under streamListLock(); they outlive the host, whose release lets their flows go.
    std::map<void*, std::unique_ptr<tapestry::RtmfpStream>> m_streams;
    tapestry::RtmfpHost m_host;
    tapestry::TSafeThread m_thread;
    std::string m_hostName;
    int32_t m_port = 0;
    std::string m_url;
    std::string m_turnProxy;
    std::string m_version;
    uint32_t m_baseTime = 0;
    std::atomic<bool> m_ended { false };
    std::atomic<bool> m_lost { false };
    std::mutex m_goneLock;
    std::vector<void*> m_gone;
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_closeRequested { false };
    std::mutex m_entriesLock;
    std::vector<Entry> m_entries;
    // A message the host could not take yet, and the record it is for (loop thread).
    tapestry::MediaMessage* m_held = nullptr;
    tapestry::RtmfpStream* m_heldStream = nullptr;
};

} // namespace mvmplus
