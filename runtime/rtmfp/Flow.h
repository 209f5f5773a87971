#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

class Certificate;
class FlowListener;
class RtmfpInstance;
class Session;

namespace rtmfp {

// Bytes per second over a sliding window of instance milliseconds (5000 when created). A window
// that has ended fades out linearly over the next one; after two windows without traffic the rate
// is 0. (In its own namespace: the stream engine has a meter of that name.)
class RateMeter : public RefCountedObject {
public:
    static constexpr uint32_t kDefaultWindow = 5000;

    explicit RateMeter(uint32_t start)
        : m_windowStart(start)
    {
    }

    double rate(uint32_t now) const;
    void add(uint64_t bytes, uint32_t now);

    uint32_t window() const { return m_window; }
    // 0 sets 1.
    void setWindow(uint32_t ms) { m_window = ms ? ms : 1; }
    uint32_t windowStart() const { return m_windowStart; }
    // now - windowStart in wrapping arithmetic; 0 counts as 1.
    uint32_t elapsed(uint32_t now) const;

private:
    uint32_t m_window = kDefaultWindow;
    uint32_t m_windowStart;
    uint64_t m_bytes = 0;
    double m_previousRate = 0;
};

} // namespace rtmfp

// The base of every flow, sending or receiving: its instance, session and listener, two values kept
// for its user, and its traffic figures: bytes per second and the fraction of fragments delivered,
// both over the same window of the embedded meter.
class Flow : public RefCountedObject {
public:
    // The listener starts as the instance's; now is the instance's current time.
    Flow(RtmfpInstance* instance, FlowListener* listener, uint32_t now);
    ~Flow() override;

    virtual bool isOpen() const { return false; }
    virtual void close() { }
    // The ratio reported when nothing recent is known.
    virtual double defaultRatio() const { return 1.0; }
    // The flow's priority, as its listener answers it.
    virtual int32_t priority() const = 0;

    RtmfpInstance* instance() const { return m_instance; }
    // The session that carries the flow (retained), null until bound and once it closed.
    Session* session() const { return m_session; }
    void setSession(Session* session);
    FlowListener* listener() const { return m_listener; }

    // What the flow's session tells about the far end and the path; each answers 0, false or null
    // without a session. farAddress copies the socket address (length in and out).
    bool farAddress(uint8_t* buffer, uint32_t* length) const;
    // A copy the caller releases through the crypto adapter.
    Certificate* farCertificate() const;
    uint32_t srtt() const;
    uint32_t retransmitTimeout() const;
    // The nonce's length; copied when a buffer is given.
    uint32_t nearNonce(uint8_t* buffer, uint32_t length) const;
    uint32_t farNonce(uint8_t* buffer, uint32_t length) const;
    void setNoProgressLimit(uint32_t ms);
    // Also restarts the session's keepalive timer at once.
    void setKeepalive(uint32_t ms);
    // Ignores null; returns whether it set.
    bool setListener(FlowListener* listener);
    uint32_t userValue() const { return m_userValue; }
    void setUserValue(uint32_t value) { m_userValue = value; }
    void* userData() const { return m_userData; }
    void setUserData(void* data) { m_userData = data; }

    double bytesPerSecond(uint32_t now) const { return m_meter.rate(now); }
    // Fragments delivered among those delivered or given up, fading between windows; the loss rate
    // a stream reports is 1 minus this.
    double deliveryRatio(uint32_t now) const;
    // 0 sets 1.
    void setWindow(uint32_t ms) { m_meter.setWindow(ms); }
    // A receiver reports (bytes, 1, 0) per new fragment; a sender (acknowledged bytes, acknowledged
    // fragments, 0) per acknowledgement and (0, 0, 1) per fragment it gives up.
    void recordTraffic(uint64_t bytes, uint64_t delivered, uint64_t lost, uint32_t now);
    uint64_t totalBytes() const { return m_totalBytes; }
    // Whether recordTraffic was ever called.
    bool hasCountedTraffic() const { return m_counted; }

private:
    RtmfpInstance* m_instance;
    Session* m_session = nullptr;
    FlowListener* m_listener;
    uint32_t m_userValue = 0;
    void* m_userData = nullptr;
    rtmfp::RateMeter m_meter;
    uint64_t m_delivered = 0;
    uint64_t m_lost = 0;
    double m_previousRatio = 1.0;
    uint64_t m_totalBytes = 0;
    bool m_counted = false;
};

} // namespace tapestry
