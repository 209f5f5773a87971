#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

// The player's telemetry front as movie tags use it: metric emission while telemetry is active and
// the request for detailed metrics with the movie's password digest. The player's front
// (PlayerTelemetry) sends them to its stream; this base records what it is given, in order.
class TelemetryFront {
public:
    using Digest = std::array<uint8_t, 32>;

    virtual ~TelemetryFront() = default;

    virtual bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

    // A value metric (".swf.debug") and a text metric (".tlm.detailedMetrics.error"); nothing while
    // telemetry is inactive.
    virtual void emitMetric(const char* name, double value);
    virtual void emitTextMetric(const char* name, const char* text);
    // Detailed metrics asked for by the root movie, with its 32-byte password digest or none.
    virtual void enableDetailedMetrics(const Digest* digest);

    // What the front was given: "name=value" or "name=text" per metric; the digests of the requests.
    const std::vector<std::string>& metrics() const { return m_metrics; }
    const std::vector<std::optional<Digest>>& detailedRequests() const { return m_detailedRequests; }

private:
    bool m_active = false;
    std::vector<std::string> m_metrics;
    std::vector<std::optional<Digest>> m_detailedRequests;
};

} // namespace tapestry
