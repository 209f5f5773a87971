/*
 * Measures a flow's traffic and passes questions about the far end on to its session. Byte rate
 * and delivery ratio share the meter's window, so both fade on the same schedule, and
 * recordTraffic updates the ratio before the meter moves its window. Calls that need a session do
 * nothing or answer an empty value without one.
 */
#include "runtime/rtmfp/Flow.h"

#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/Session.h"

namespace tapestry {

namespace rtmfp {

uint32_t RateMeter::elapsed(uint32_t now) const
{
    uint32_t elapsed = now - m_windowStart;
    return elapsed ? elapsed : 1;
}

// Within the window the current average is blended with the previous rate by the share of the
// window elapsed. With a 5000 ms window, 5000 bytes after 2500 ms and a previous rate of 1000 give
// 0.5 * 2000 + 0.5 * 1000 = 1500. Past the window only the fading part remains: 10000 bytes at
// 7500 ms give 0.5 * 2000 = 1000.
double RateMeter::rate(uint32_t now) const
{
    uint32_t e = elapsed(now);
    double w = m_window;
    double bytes = static_cast<double>(m_bytes);
    if (e > 2 * static_cast<uint64_t>(m_window))
        return 0;
    if (e > m_window)
        return ((2 * w - e) / w) * (bytes / w * 1000);
    double f = e / w;
    return f * (bytes / e * 1000) + (1 - f) * m_previousRate;
}

void RateMeter::add(uint64_t bytes, uint32_t now)
{
    uint32_t e = elapsed(now);
    if (e <= m_window) {
        m_bytes += bytes;
    } else if (e <= 2 * static_cast<uint64_t>(m_window)) {
        // Taken before the start and the byte count change, since rate reads both.
        m_previousRate = rate(now);
        m_windowStart += m_window;
        m_bytes = bytes;
    } else {
        m_previousRate = 0;
        m_windowStart = now;
        m_bytes = bytes;
    }
}

} // namespace rtmfp

Flow::Flow(RtmfpInstance* instance, FlowListener* listener, uint32_t now)
    : m_instance(instance)
    , m_listener(listener)
    , m_meter(now)
{
}

bool Flow::setListener(FlowListener* listener)
{
    if (!listener)
        return false;
    m_listener = listener;
    return true;
}

double Flow::deliveryRatio(uint32_t now) const
{
    uint32_t e = m_meter.elapsed(now);
    double w = m_meter.window();
    // Without losses the ratio is 1, which also avoids dividing 0 by 0 when nothing was counted.
    double g = m_lost ? static_cast<double>(m_delivered) / static_cast<double>(m_delivered + m_lost) : 1.0;
    if (e > 2 * static_cast<uint64_t>(m_meter.window()))
        return defaultRatio();
    if (e > m_meter.window()) {
        double f = (2 * w - e) / w;
        return defaultRatio() * (1 - f) + f * g;
    }
    double f = e / w;
    return m_previousRatio * (1 - f) + f * g;
}

void Flow::recordTraffic(uint64_t bytes, uint64_t delivered, uint64_t lost, uint32_t now)
{
    // This has to run before m_meter.add, which moves the window start and would hide that the
    // window had ended. The old ratio is likewise computed before its counts are cleared.
    uint32_t e = m_meter.elapsed(now);
    if (e > m_meter.window()) {
        m_previousRatio = e > 2 * static_cast<uint64_t>(m_meter.window()) ? defaultRatio() : deliveryRatio(now);
        m_delivered = 0;
        m_lost = 0;
    }
    m_meter.add(bytes, now);
    m_counted = true;
    m_totalBytes += bytes;
    m_delivered += delivered;
    m_lost += lost;
}

Flow::~Flow() { releaseObject(m_session); }

void Flow::setSession(Session* session)
{
    // The new session is retained before the old one is released, so setting the same session
    // again cannot drop its last reference.
    Session* old = m_session;
    m_session = retainObject(session);
    releaseObject(old);
}

bool Flow::farAddress(uint8_t* buffer, uint32_t* length) const
{
    return m_session && buffer && length && m_session->farAddress().copyOut(buffer, length);
}

Certificate* Flow::farCertificate() const
{
    if (!m_session || !m_session->farCertificate())
        return nullptr;
    return m_instance->crypto()->copyCertificate(m_session->farCertificate());
}

uint32_t Flow::srtt() const { return m_session ? m_session->smoothedRtt() : 0; }

uint32_t Flow::retransmitTimeout() const { return m_session ? m_session->retransmissionTimeout() : 0; }

uint32_t Flow::nearNonce(uint8_t* buffer, uint32_t length) const
{
    if (!m_session || !m_session->cryptoKey())
        return 0;
    return m_instance->crypto()->nearNonce(buffer, length, m_session->cryptoKey());
}

uint32_t Flow::farNonce(uint8_t* buffer, uint32_t length) const
{
    if (!m_session || !m_session->cryptoKey())
        return 0;
    return m_instance->crypto()->farNonce(buffer, length, m_session->cryptoKey());
}

void Flow::setNoProgressLimit(uint32_t ms)
{
    if (m_session)
        m_session->setNoProgressLimit(ms);
}

void Flow::setKeepalive(uint32_t ms)
{
    if (m_session)
        m_session->setKeepalivePeriod(ms);
}

} // namespace tapestry
