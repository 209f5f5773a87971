/*
 * Gathers a player's memory, CPU and repaint figures and writes them to its telemetry stream as
 * named values. The constructor writes the header and the category settings, and each update()
 * then sends the figures that differ from what was last sent. A category passes through two
 * states: the settings mark it configured, and startDetailedMetrics() turns configured ones into
 * started ones once the digest check is passed. The paint calls share a stack of origins and a
 * list of changed nodes, so reports belong between beginPaint() and endPaint(). Commands from the
 * peer arrive at handleCommand(), where the leading dot separates the built-in ones from those of
 * scripts.
 */
#include "runtime/telemetry/PlayerTelemetry.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/net/Sha256.h"
#include "runtime/telemetry/AllocationTracer.h"
#include "runtime/telemetry/TelemetryConfig.h"
#include "runtime/telemetry/TelemetryRecords.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// Every front ever made takes the next number (fronts are made on the main thread).
uint32_t s_instances = 0;

// Whether this runtime offers the sampler category.
constexpr bool kSamplerAvailable = false;

// Rounds to the nearest KB: 511 bytes give 0, 512 give 1 and 1536 give 2. kbDown() drops the
// remainder instead, so 1023 bytes give 0.
uint64_t kb(uint64_t bytes) { return (bytes + 512) >> 10; }
uint64_t kbDown(uint64_t bytes) { return bytes >> 10; }

// Stands in the first element of a rectangle to mark it as empty; the other three elements are
// then not read.
constexpr int32_t kEmptyBounds = 0x7ffffff;

} // namespace

PlayerTelemetry::PlayerTelemetry(PlayerTelemetryHost& host, Telemetry& telemetry, const TelemetryConfig& settings)
    : m_allocTraceThreshold(settings.gcAllocationTracesThreshold)
    , m_host(host)
    , m_telemetry(telemetry)
    , m_instance(s_instances++)
{
    m_stage3D.configured = settings.stage3DCapture;
    m_displayObjects.configured = settings.displayObjectCapture;
    m_sampler.configured = settings.samplerEnabled;
    m_cpuCapture = settings.cpuCapture;
    m_allocTraces.configured = settings.scriptObjectAllocationTraces;
    m_allAllocTraces.configured = settings.allGCAllocationTraces;
    // The CPU baseline is taken here, so the first CPU figure covers the time since construction.
    m_lastCpuTime = m_telemetry.elapsedMicros();
    m_lastCpuSeconds = processCpuSecondsPerCore();
    m_host.setCollectorTelemetry(&m_telemetry);

    m_telemetry.writeValue(".player.version", "23,0,0,162");
    m_telemetry.writeValue(".player.orbversion", "23.0.0.257");
    m_telemetry.writeValue(".player.type", "Orb");
    m_telemetry.writeValue(".player.debugger", m_host.debuggerMode());
    m_telemetry.writeValue(".player.global.date", m_host.globalsDate());
    m_telemetry.writeValue(".player.instance", m_instance);
    if (const PlayerTelemetry* root = m_host.rootFront(); root && root != this)
        m_telemetry.writeValue(".player.root", root->instance());
    // If the root movie is not in yet this writes nothing and leaves its flag unset, so a later
    // call can still do it.
    describeRootMovie();
    m_telemetry.writeValue(".platform.cpucount", static_cast<uint32_t>(cpuCount() > 0 ? cpuCount() : 1));
    // The host must already be able to give memory figures, since this first update asks for them
    // while the stream runs. No sampler is set yet, so there is nothing to flush.
    update();
    if (!kSamplerAvailable) {
        m_telemetry.writeValue(".tlm.category.unavailable", "sampler");
        // Cleared before the category list is written, so the sampler is listed as disabled and
        // startDetailedMetrics() passes over it.
        m_sampler.configured = false;
    }
    Sha256 digest;
    digest.update(settings.password.data(), settings.password.size());
    Sha256Digest out;
    digest.finish(out);
    std::memcpy(m_passwordDigest.data(), out.data(), out.size());
    if (m_cpuCapture)
        m_telemetry.writeValue(".tlm.category.start", "cpu");
    const std::pair<const char*, const Category*> categories[]
        = { { "3D", &m_stage3D }, { "sampler", &m_sampler }, { "displayobjects", &m_displayObjects },
              { "alloctraces", &m_allocTraces }, { "allalloctraces", &m_allAllocTraces } };
    for (const auto& category : categories)
        m_telemetry.writeValue(
            category.second->configured ? ".tlm.category.enable" : ".tlm.category.disable", category.first);
    for (const char* method : { ".snapshot.get", ".displayList.get", ".player.gc" })
        m_telemetry.registerCommand(method, this);
}

PlayerTelemetry::~PlayerTelemetry()
{
    // Script commands are withdrawn from the stream before the object that runs them is destroyed.
    // The stream is held by reference and must outlive this front.
    for (const std::string& name : m_scriptCommandNames)
        m_telemetry.unregisterCommand(name.c_str());
    m_scriptCommands.reset();
    for (const char* method : { ".snapshot.get", ".displayList.get", ".player.gc" })
        m_telemetry.unregisterCommand(method);
    m_host.setCollectorTelemetry(nullptr);
}

bool PlayerTelemetry::handleCommand(TelemetryCommandContext& context)
{
    const char* method = context.request ? context.request->method() : nullptr;
    if (!method)
        return false;
    // Methods without a leading dot are the scripts' commands: none answers before the movie started
    // custom metrics.
    if (method[0] != '.') {
        if (!m_customMetricsStarted) {
            // The command counts as handled even though it is refused, so the result is true; a
            // caller that expects no reply gets no error text.
            if (context.reply)
                context.reply->replyError(context, -2, "Invalid method");
            return true;
        }
        return m_scriptCommands && m_scriptCommands->runScriptCommand(context);
    }
    if (!std::strcmp(method, ".player.gc")) {
        m_host.requestFullCollection();
        return true;
    }
    return false;
}

void PlayerTelemetry::describeRootMovie()
{
    if (m_rootMovieDescribed || !m_telemetry.isStreaming())
        return;
    int32_t contentVersion = 0;
    std::string capabilities;
    if (!m_host.rootMovie(contentVersion, capabilities))
        return;
    // Set only after the host delivered the data: a failed attempt can be repeated, a successful
    // one is not.
    m_rootMovieDescribed = true;
    m_telemetry.writeValue(".player.scriptplayerversion", contentVersion);
    m_telemetry.writeValue(".platform.capabilities", capabilities.c_str());
}

void PlayerTelemetry::setScriptCommands(std::unique_ptr<TelemetryScriptCommands> commands)
{
    m_scriptCommands = std::move(commands);
}

bool PlayerTelemetry::registerScriptCommand(const char* name)
{
    // A name is remembered only when the stream accepted it, so the destructor withdraws just the
    // names this front registered.
    if (!name || !m_telemetry.registerCommand(name, this))
        return false;
    m_scriptCommandNames.emplace_back(name);
    return true;
}

void PlayerTelemetry::unregisterScriptCommand(const char* name)
{
    if (!name)
        return;
    m_telemetry.unregisterCommand(name);
    m_scriptCommandNames.erase(
        std::remove(m_scriptCommandNames.begin(), m_scriptCommandNames.end(), name), m_scriptCommandNames.end());
}

void PlayerTelemetry::setSampler(TelemetrySampler* sampler, AllocationTracer* tracer)
{
    // Both pointers are borrowed; the front does not delete them, so they must stay valid until
    // replaced or until the front is gone.
    m_samplerObject = sampler;
    m_tracer = tracer;
}

void PlayerTelemetry::update()
{
    if (!m_telemetry.isStreaming())
        return;
    if (m_samplerObject) {
        m_samplerObject->flush();
        if (m_tracer && m_allocTraces.configured)
            m_tracer->flushEvents();
    }
    sendMemoryMetrics();
    if (!m_cpuCapture)
        return;
    uint64_t now = m_telemetry.elapsedMicros();
    // The gap must exceed 100000 microseconds. Returning early leaves the baseline untouched, so
    // the interval keeps growing until it is long enough.
    if (now - m_lastCpuTime < 100001)
        return;
    double cpuSeconds = processCpuSecondsPerCore();
    double processors = cpuCount() > 0 ? cpuCount() : 1;
    // Per-core seconds over elapsed microseconds, scaled to seconds and then to all processors.
    // With 0.05 s more per core after 200000 microseconds on 4 processors: 0.05 / 200000 * 1000000
    // * 4 = 1.0, the load of one full processor.
    double value = (cpuSeconds - m_lastCpuSeconds) / static_cast<double>(now - m_lastCpuTime) * 1000000.0 * processors;
    if (value != m_lastCpuValue) {
        m_telemetry.writeValue(".player.cpu", value);
        m_lastCpuValue = value;
    }
    // The baseline moves even when the value was not sent, so each figure describes its own
    // interval and not an average since the last change.
    m_lastCpuSeconds = cpuSeconds;
    m_lastCpuTime = now;
}

void PlayerTelemetry::sendIfChanged(size_t slot, const char* name, uint64_t value)
{
    // The slots start at zero, so a metric that is zero from the beginning is not sent until it
    // first becomes something else. Each metric needs a slot of its own, or two would overwrite
    // each other's last value.
    if (slot >= kMetricSlots || m_lastSent[slot] == value)
        return;
    m_telemetry.writeValue(name, value);
    m_lastSent[slot] = value;
}

void PlayerTelemetry::sendMemoryMetrics()
{
    size_t transportBytes = 0;
    uint64_t overhead = kb(m_telemetry.memoryUsed(&transportBytes));
    if (m_samplerObject)
        overhead += kb(m_samplerObject->memoryUsed());
    uint64_t transportKB = kb(transportBytes);
    TelemetryMemoryFigures figures;
    m_host.memoryFigures(figures);
    const auto& kinds = figures.bitmapBytesByKind;
    // Kind 15 is reported as script memory and added to the base separately, so it is taken out
    // here to avoid counting it twice. The total must include it, as the unsigned subtraction
    // would otherwise wrap.
    uint64_t bitmap = kb(figures.bitmapBytesTotal - kinds[15]);
    uint64_t image = 0, data = 0, filter = 0, display = 0, cache = 0, script = 0, source = 0;
    if (bitmap) {
        // Kinds are summed before rounding: three of 400 bytes make 1200 and give 1 KB, while
        // rounding each alone would give 0. The grouping has to match bitmapKindMetricName().
        image = kb(kinds[1] + kinds[2] + kinds[4]);
        data = kb(kinds[3]);
        filter = kb(kinds[5] + kinds[6] + kinds[10]);
        display = kb(kinds[11]);
        cache = kb(kinds[12]);
        script = kb(kinds[15]);
        source = kb(kinds[17]);
    }
    uint64_t shared = kb(figures.sharedStreamBytes);
    uint64_t network = figures.networkKB;
    // The transport's own KB are taken out of the shared figure. With 300 shared, 100 transport
    // and 50 of net streams the result is 250; with 80 shared it stays 50, because the subtraction
    // would wrap below zero.
    if (shared >= transportKB)
        network += shared - transportKB;
    uint64_t base = overhead + bitmap + script + network;
    // Blocks are 4 KB each, so 10 committed blocks add 40 to the base. The slot numbers below
    // follow no order; they only have to be distinct and stay the same from call to call.
    sendIfChanged(0, ".mem.total", base + figures.committedBlocks * 4);
    sendIfChanged(1, ".mem.used", base + figures.usedBlocks * 4);
    sendIfChanged(2, ".mem.managed", figures.managedBlocks * 4);
    sendIfChanged(3, ".mem.managed.used", kbDown(figures.managedBytes));
    sendIfChanged(4, ".mem.bytearray", kbDown(figures.byteArrayBytes));
    sendIfChanged(5, ".mem.bitmap", bitmap);
    sendIfChanged(13, ".mem.bitmap.source", source);
    sendIfChanged(9, ".mem.bitmap.cache", cache);
    sendIfChanged(10, ".mem.bitmap.filter", filter);
    sendIfChanged(11, ".mem.bitmap.image", image);
    sendIfChanged(12, ".mem.bitmap.data", data);
    sendIfChanged(14, ".mem.bitmap.display", display);
    sendIfChanged(8, ".mem.script", script);
    sendIfChanged(6, ".mem.network", network);
    sendIfChanged(7, ".mem.network.shared", shared);
    sendIfChanged(16, ".mem.otherinstances", figures.otherInstancesKB);
    sendIfChanged(18, ".mem.telemetry.overhead", overhead);
}

void PlayerTelemetry::startDetailedMetrics(const uint8_t* passwordHash)
{
    // On a mismatch the peer gets an error and no state changes: no category starts, and script
    // commands stay refused.
    if (passwordHash && std::memcmp(passwordHash, m_passwordDigest.data(), m_passwordDigest.size()) != 0) {
        m_telemetry.writeValue(".tlm.detailedMetrics.error", "Wrong password");
        return;
    }
    // From here on handleCommand() passes script commands to their runner.
    m_customMetricsStarted = true;
    m_telemetry.writeValue(".tlm.category.start", "customMetrics");
    const std::pair<const char*, Category*> categories[]
        = { { "sampler", &m_sampler }, { "3D", &m_stage3D }, { "displayobjects", &m_displayObjects },
              { "alloctraces", &m_allocTraces }, { "allalloctraces", &m_allAllocTraces } };
    for (const auto& category : categories) {
        if (!category.second->configured)
            continue;
        category.second->started = true;
        m_telemetry.writeValue(".tlm.category.start", category.first);
    }
    // Capture begins in this call only if the VM was marked ready and a sampler was set
    // beforehand; the categories are marked as started either way.
    if (m_vmReady && m_samplerObject) {
        if (m_sampler.started)
            m_samplerObject->start(&m_telemetry);
        if (m_tracer && m_allocTraces.started)
            m_tracer->startTraces(&m_telemetry);
        if (m_tracer && m_allAllocTraces.started)
            m_tracer->startInternalTraces(&m_telemetry, m_allocTraceThreshold);
    }
    m_telemetry.writeValue(".tlm.detailedMetrics.start", true);
}

void PlayerTelemetry::onTransportClosed()
{
    // The tracer is the sampler object: stopping it stops both.
    if (!m_samplerObject)
        return;
    if (m_sampler.started || (m_tracer && (m_allocTraces.configured || m_allAllocTraces.configured)))
        m_samplerObject->stop();
}

void PlayerTelemetry::beginPaint()
{
    m_surfaceOrigins.clear();
    m_changedNodes.clear();
}

// The changed flags are cleared only now, so that a node drawn in several phases of one paint is
// reported as modified in each of them. The list holds plain pointers, so its nodes must live
// until this call.
void PlayerTelemetry::endPaint()
{
    m_surfaceOrigins.clear();
    for (auto node = m_changedNodes.rbegin(); node != m_changedNodes.rend(); ++node)
        (*node)->clearTelemetryChanged();
    m_changedNodes.clear();
}

void PlayerTelemetry::pushSurfaceOrigin(int32_t x, int32_t y)
{
    // Each entry holds the sum of all origins below it: pushing (10, 20) and then (5, 5) stores
    // (15, 25), and a pop returns to (10, 20). The top alone is therefore enough to place a
    // rectangle.
    if (m_surfaceOrigins.empty())
        m_surfaceOrigins.emplace_back(x, y);
    else
        m_surfaceOrigins.emplace_back(x + m_surfaceOrigins.back().first, y + m_surfaceOrigins.back().second);
}

void PlayerTelemetry::popSurfaceOrigin()
{
    if (!m_surfaceOrigins.empty())
        m_surfaceOrigins.pop_back();
}

void PlayerTelemetry::recordRenderObjectMetric(
    const char* label, TelemetryRenderNode& node, const int32_t rect[4], uint64_t start)
{
    if (!m_telemetry.isStreaming())
        return;
    int32_t bounds[4] = { 0, 0, 0, 0 };
    if (rect[0] == kEmptyBounds) {
        // An empty node counts only when something inside it was reported after it began.
        if (start > m_lastRegionStart)
            return;
    } else {
        int32_t factor = node.telemetrySupersampling();
        if (factor < 1)
            factor = 1;
        int32_t ox = m_surfaceOrigins.empty() ? 0 : m_surfaceOrigins.back().first;
        int32_t oy = m_surfaceOrigins.empty() ? 0 : m_surfaceOrigins.back().second;
        // The origin is added before the division, so it is in the same supersampled units as the
        // rectangle: origin 20, xmin 100 and factor 2 give 60. Integer division cuts toward zero.
        bounds[0] = (ox + rect[0]) / factor;
        bounds[1] = (ox + rect[1]) / factor;
        bounds[2] = (oy + rect[2]) / factor;
        bounds[3] = (oy + rect[3]) / factor;
    }
    bool modified = false;
    if (node.telemetryChanged()) {
        modified = true;
        m_changedNodes.push_back(&node);
    } else if (TelemetryRenderNode* owner = node.telemetrySurfaceOwner(); owner && owner->telemetryChanged()) {
        modified = true;
        // The owner is listed instead of the node, because it is the owner's flag that endPaint()
        // has to clear.
        m_changedNodes.push_back(owner);
    }
    RegionValue region(
        bounds[0], bounds[1], bounds[2], bounds[3], node.telemetryName(), node.telemetrySymbolName(), modified);
    m_telemetry.writeSpanValue(label, start, &region, true);
    m_lastRegionStart = start;
}

// Gives the metric under which a bitmap kind is counted. The result is a literal that needs no
// freeing, and an unlisted kind gives an empty string, not null.
const char* PlayerTelemetry::bitmapKindMetricName(int32_t kind)
{
    switch (kind) {
    case 1:
    case 2:
    case 4:
        return ".mem.bitmap.image";
    case 3:
        return ".mem.bitmap.data";
    case 5:
    case 6:
    case 10:
        return ".mem.bitmap.filter";
    case 11:
        return ".mem.bitmap.display";
    case 12:
        return ".mem.bitmap.cache";
    case 15:
        return ".mem.script";
    case 17:
        return ".mem.bitmap.source";
    default:
        return "";
    }
}

} // namespace tapestry
