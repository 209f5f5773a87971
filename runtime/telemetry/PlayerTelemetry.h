#pragma once

#include "runtime/telemetry/Telemetry.h"
#include "runtime/telemetry/TelemetryFront.h"
#include "runtime/telemetry/TelemetryRenderNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class AllocationTracer;
class PlayerTelemetry;
class TelemetryConfig;
class TelemetrySampler;

// The memory figures of a player that its telemetry front reports, in bytes unless named blocks
// (4 KB each).
struct TelemetryMemoryFigures {
    std::array<uint64_t, 18> bitmapBytesByKind {}; // the bitmap cache's bytes per kind 1 to 17
    uint64_t bitmapBytesTotal = 0;
    uint64_t sharedStreamBytes = 0; // chunked memory streams and media message buffers, process-wide
    uint64_t networkKB = 0; // the player's net streams' buffered and queued bytes, in KB
    uint64_t committedBlocks = 0;
    uint64_t usedBlocks = 0;
    uint64_t managedBlocks = 0;
    uint64_t managedBytes = 0;
    uint64_t byteArrayBytes = 0;
    uint64_t otherInstancesKB = 0; // the other players of the process, summed
};

// What the telemetry front needs of its player.
class PlayerTelemetryHost {
public:
    // Whether the runtime was started in debugger mode.
    virtual bool debuggerMode() = 0;
    // When the runtime's globals were set up, in milliseconds since 1970.
    virtual double globalsDate() = 0;
    // The front of the root player when this player's root is another player, else null.
    virtual const PlayerTelemetry* rootFront() = 0;
    // The root movie's content version and the capabilities text for it; false while there is no
    // root movie or its header has not come in.
    virtual bool rootMovie(int32_t& contentVersion, std::string& capabilities) = 0;
    virtual void memoryFigures(TelemetryMemoryFigures& figures) = 0;
    // Sets the collector's request for a full collection.
    virtual void requestFullCollection() = 0;
    // The collector reports its own activity through the stream (null unhooks it).
    virtual void setCollectorTelemetry(Telemetry* telemetry) = 0;

protected:
    ~PlayerTelemetryHost() = default;
};

// The scripts' side of the peer's commands (the script API makes it at the first registration of a
// handler): runs the command a script registered for a method without a leading dot.
class TelemetryScriptCommands {
public:
    virtual ~TelemetryScriptCommands() = default;
    // Reached only after custom metrics started; true when handled.
    virtual bool runScriptCommand(TelemetryCommandContext& context) = 0;
};

// A player's telemetry front, between the player and its stream: the player header when the stream
// starts, the player's memory and CPU use while it runs (sent only on change, CPU at most every
// 0.1 s), the capture categories the settings offer and start with a movie's detailed metrics, the
// regions the renderer repaints, and the peer's ".player.gc".
class PlayerTelemetry final : public TelemetryFront, public TelemetryCommandHandler {
public:
    static constexpr size_t kMetricSlots = 39;
    struct Category {
        bool configured = false;
        bool started = false;
    };

    PlayerTelemetry(PlayerTelemetryHost& host, Telemetry& telemetry, const TelemetryConfig& settings);
    ~PlayerTelemetry() override;

    bool handleCommand(TelemetryCommandContext& context) override;
    void update();
    // ".player.scriptplayerversion" and ".platform.capabilities", once: in the player header when the
    // root movie is in by then, else from the first frame after it came in.
    void describeRootMovie();
    void sendMemoryMetrics();
    void sendIfChanged(size_t slot, const char* name, uint64_t value);
    // With the movie tag's 32-byte digest of the password, or null when the tag has none.
    void startDetailedMetrics(const uint8_t* passwordHash);
    void markVmReady() { m_vmReady = true; }
    bool isVmReady() const { return m_vmReady; }
    // The VM core's telemetry sampler (the tracer when allocation traces are configured), or null;
    // the front flushes, starts and stops it.
    void setSampler(TelemetrySampler* sampler, AllocationTracer* tracer);
    TelemetrySampler* sampler() const { return m_samplerObject; }
    void onTransportClosed();

    // Whether the renderers report their regions: the stream runs and display-object capture started.
    bool capturesDisplayObjects() const { return m_telemetry.isStreaming() && m_displayObjects.started; }
    // The stream's clock, the start time of a render report.
    uint64_t currentTime() { return m_telemetry.currentTime(); }
    void beginPaint();
    void endPaint();
    void pushSurfaceOrigin(int32_t x, int32_t y);
    void popSurfaceOrigin();
    // A node drawn in the phase label, with its bounds in the raster's coordinates
    // {xmin, xmax, ymin, ymax}, since start (stream microseconds).
    void recordRenderObjectMetric(const char* label, TelemetryRenderNode& node, const int32_t rect[4], uint64_t start);
    uint32_t nextBitmapDataId() { return ++m_bitmapDataIds; }
    static const char* bitmapKindMetricName(int32_t kind);

    // The movie tags' side.
    bool isActive() const override { return m_telemetry.isStreaming(); }
    void emitMetric(const char* name, double value) override { m_telemetry.writeValue(name, value); }
    void emitTextMetric(const char* name, const char* text) override { m_telemetry.writeValue(name, text); }
    void enableDetailedMetrics(const Digest* digest) override
    {
        startDetailedMetrics(digest ? digest->data() : nullptr);
    }

    // The scripts' commands: the methods the script API registers with the stream come to this
    // front; before custom metrics started each is answered "Invalid method".
    TelemetryScriptCommands* scriptCommands() const { return m_scriptCommands.get(); }
    void setScriptCommands(std::unique_ptr<TelemetryScriptCommands> commands);
    bool registerScriptCommand(const char* name);
    void unregisterScriptCommand(const char* name);
    Telemetry& telemetry() { return m_telemetry; }

    uint32_t instance() const { return m_instance; }
    const Category& stage3D() const { return m_stage3D; }
    const Category& displayObjects() const { return m_displayObjects; }
    const Category& samplerCategory() const { return m_sampler; }
    bool customMetricsStarted() const { return m_customMetricsStarted; }
    const Category& allocTraces() const { return m_allocTraces; }
    const Category& allAllocTraces() const { return m_allAllocTraces; }
    // The smallest internal allocation the allocation traces follow, in bytes.
    int32_t allocTraceThreshold() const { return m_allocTraceThreshold; }

private:
    Category m_stage3D, m_displayObjects, m_sampler;
    bool m_customMetricsStarted = false;
    bool m_cpuCapture = false;
    Category m_allocTraces, m_allAllocTraces;
    int32_t m_allocTraceThreshold;
    PlayerTelemetryHost& m_host;
    bool m_vmReady = false;
    bool m_rootMovieDescribed = false;
    Telemetry& m_telemetry;
    std::array<uint8_t, 32> m_passwordDigest {};
    std::vector<std::pair<int32_t, int32_t>> m_surfaceOrigins;
    std::vector<TelemetryRenderNode*> m_changedNodes;
    uint64_t m_lastRegionStart = 0;
    std::array<uint64_t, kMetricSlots> m_lastSent {};
    uint64_t m_lastCpuTime = 0;
    double m_lastCpuSeconds = 0;
    double m_lastCpuValue = 0;
    uint32_t m_instance;
    uint32_t m_bitmapDataIds = 0;
    std::unique_ptr<TelemetryScriptCommands> m_scriptCommands;
    TelemetrySampler* m_samplerObject = nullptr;
    AllocationTracer* m_tracer = nullptr;
    std::vector<std::string> m_scriptCommandNames;
};

} // namespace tapestry
