#pragma once

// A player's telemetry as the renderers and the memory figures meet it: a stream recorded by a fake transport, the
// player's front over it with display-object capture configured, both given to the player. The records read back are
// the peer's view of the render reports.

#include "runtime/player/CorePlayer.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/telemetry/TelemetryConfig.h"
#include "tests/runtime/telemetry/TelemetryStreamSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {

class RenderReportStream final : public PlayerTelemetryHost {
public:
    // With started, detailed metrics start (the movie tag's request without a password), so the
    // renderers report; without, display-object capture stays configured only. With stage3D, 3-D
    // capture is configured (and started with the others).
    RenderReportStream(CorePlayer& player, bool started, bool stage3D = false)
        : m_player(player)
    {
        telemetry.beginStream();
        settings.displayObjectCapture = true;
        settings.stage3DCapture = stage3D;
        front = std::make_unique<PlayerTelemetry>(*this, telemetry, settings);
        if (started)
            front->startDetailedMetrics(nullptr);
        player.setTelemetry(&telemetry);
        player.setTelemetryFront(front.get());
    }
    ~RenderReportStream()
    {
        m_player.setTelemetryFront(nullptr);
        m_player.setTelemetry(nullptr);
    }
    RenderReportStream(const RenderReportStream&) = delete;
    RenderReportStream& operator=(const RenderReportStream&) = delete;

    // The records whose name begins with the prefix, in stream order.
    std::vector<DecodedRecord> records(const std::string& prefix)
    {
        telemetry.flush();
        std::vector<DecodedRecord> out;
        for (DecodedRecord& record : decodeRecords(transport.sent)) {
            if (record.name().rfind(prefix, 0) == 0)
                out.push_back(std::move(record));
        }
        return out;
    }

    bool debuggerMode() override { return false; }
    double globalsDate() override { return 0; }
    const PlayerTelemetry* rootFront() override { return nullptr; }
    bool rootMovie(int32_t&, std::string&) override { return false; }
    void memoryFigures(TelemetryMemoryFigures& figures) override { m_player.addMemoryFigures(figures); }
    void requestFullCollection() override { }
    void setCollectorTelemetry(Telemetry*) override { }

    FakeTransport transport;
    Telemetry telemetry { &transport };
    TelemetryConfig settings;
    std::unique_ptr<PlayerTelemetry> front;

private:
    CorePlayer& m_player;
};

} // namespace tapestry::test
