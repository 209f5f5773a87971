/*
 * Ties a player to its telemetry stream from configuration to teardown. CorePlayer::initTelemetry
 * reads the settings and builds a PlayerTelemetrySession only when they enable telemetry;
 * serviceTelemetry then drives that session from the player's tick, and closeTelemetry unhooks and
 * destroys it. The session also answers the front's questions about the player, its root movie and
 * its memory. A process-wide count of sessions decides whether players publish their footprint, so
 * a player without a session of its own publishes too.
 */
#include "runtime/player/CorePlayerTelemetry.h"

#include "runtime/foundation/containers/ChunkedMemoryStream.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/telemetry/TelemetryConfig.h"

#include <algorithm>
#include <atomic>

namespace tapestry {

namespace {

// The telemetry streams of the process: while any runs, every player publishes its footprint.
std::atomic<int32_t> s_sessions { 0 };

} // namespace

PlayerTelemetrySession::PlayerTelemetrySession(CorePlayer& player, const TelemetryConfig& config)
    : m_player(player)
{
    // The transport and the telemetry point at each other through raw pointers, so the transport
    // is made first and receives its links once each target exists. The stream has begun before
    // the front is constructed on it.
    m_transport = std::make_unique<SocketTransport>(&player, config.address.c_str(), config.port, &player.registry());
    m_telemetry = std::make_unique<Telemetry>(m_transport.get());
    m_transport->setTelemetry(m_telemetry.get());
    m_telemetry->beginStream();
    m_front = std::make_unique<PlayerTelemetry>(*this, *m_telemetry, config);
    m_transport->setFront(m_front.get());
    s_sessions.fetch_add(1, std::memory_order_relaxed);
}

PlayerTelemetrySession::~PlayerTelemetrySession()
{
    s_sessions.fetch_sub(1, std::memory_order_relaxed);
    // The transport outlives the front here, so its raw pointer is cleared before the front is
    // freed. The transport goes last because the telemetry was constructed on it.
    m_transport->setFront(nullptr);
    m_front.reset();
    m_telemetry.reset();
    m_transport.reset();
}

void PlayerTelemetrySession::serviceFrame()
{
    m_front->describeRootMovie();
    m_front->update();
    m_telemetry->tick();
}

bool PlayerTelemetrySession::debuggerMode() { return m_player.globals() && m_player.globals()->debugCapable; }

double PlayerTelemetrySession::globalsDate() { return m_player.globals() ? m_player.globals()->setupDateMs() : 0; }

// Returns null when this player is itself the primary one, so a front is not handed itself as its
// root.
const PlayerTelemetry* PlayerTelemetrySession::rootFront()
{
    CorePlayer* root = m_player.primaryPlayer();
    if (!root || root == &m_player)
        return nullptr;
    return root->playerTelemetry();
}

bool PlayerTelemetrySession::rootMovie(int32_t& contentVersion, std::string& capabilities)
{
    // Until the root movie has data and a version above 0 the answer is false and both output
    // arguments stay untouched.
    PlayerMovie* movie = m_player.rootMovie();
    if (!movie || !movie->hasData() || movie->getVersion() <= 0)
        return false;
    contentVersion = m_player.getContentVersion();
    capabilities = m_player.capabilitiesText();
    return true;
}

void PlayerTelemetrySession::memoryFigures(TelemetryMemoryFigures& figures) { m_player.addMemoryFigures(figures); }

void PlayerTelemetrySession::setCollectorTelemetry(Telemetry* telemetry)
{
    if (tbgc::GC* gc = m_player.gc())
        gc->setTelemetry(telemetry);
}

void PlayerTelemetrySession::requestFullCollection() { m_player.requestCollection(); }

// Heap and collector figures are assigned, while the stream bytes are added to what the caller
// passed in. Without a heap, collector or globals the matching fields keep the caller's values.
void CorePlayer::addMemoryFigures(TelemetryMemoryFigures& figures) const
{
    if (tbgc::GCHeap* heap = tbgc::GCHeap::instance()) {
        figures.committedBlocks = heap->committedPages();
        figures.usedBlocks = heap->allocatedPages();
    }
    if (m_gc) {
        figures.managedBlocks = m_gc->pagesHeld();
        figures.managedBytes = m_gc->bytesInUse();
        figures.byteArrayBytes = m_gc->byteArrayBytes();
    }
    figures.sharedStreamBytes += ChunkedMemoryStream::totalChunkBytes();
    for (PlayerMemoryFigures* source : m_memoryFigures)
        source->addMemoryFigures(figures);
    if (m_globals)
        figures.otherInstancesKB = m_globals->otherPlayersFootprintKB(this);
}

void CorePlayer::addMemoryFigureSource(PlayerMemoryFigures* source)
{
    // Null and already added sources are ignored, so one source is not asked twice in a pass over
    // the list.
    if (source && !hasMemoryFigureSource(source))
        m_memoryFigures.push_back(source);
}

void CorePlayer::removeMemoryFigureSource(PlayerMemoryFigures* source)
{
    m_memoryFigures.erase(std::remove(m_memoryFigures.begin(), m_memoryFigures.end(), source), m_memoryFigures.end());
}

bool CorePlayer::hasMemoryFigureSource(const PlayerMemoryFigures* source) const
{
    return std::find(m_memoryFigures.begin(), m_memoryFigures.end(), source) != m_memoryFigures.end();
}

// Stores one total in kilobytes, atomically, so that it can be read without touching the player's
// other state.
void CorePlayer::publishFootprint()
{
    TelemetryMemoryFigures figures;
    if (m_gc) {
        figures.managedBlocks = m_gc->pagesHeld();
        figures.byteArrayBytes = m_gc->byteArrayBytes();
    }
    for (PlayerMemoryFigures* source : m_memoryFigures)
        source->addMemoryFigures(figures);
    // Managed blocks count 4 KB each and byte totals are shifted down to KB. With 100 blocks,
    // 1048576 byte-array bytes, 50 network KB and 2097152 bitmap bytes the sum is 400 + 1024 + 50
    // + 2048 = 3522.
    m_footprintKB.store(figures.managedBlocks * 4 + (figures.byteArrayBytes >> 10) + figures.networkKB
            + (figures.bitmapBytesTotal >> 10),
        std::memory_order_relaxed);
}

void CorePlayer::initTelemetry()
{
    // A second call while a session exists changes nothing.
    if (m_telemetrySession || !m_globals)
        return;
    TelemetryConfig config;
    PlatformFileSystem fs;
    LumenFileString bundle;
    std::string directory = m_platformServices.applicationFolder;
    // The settings directory is the first non-empty one of the application folder, the globals'
    // bundle path and the file system's bundle directory.
    if (directory.empty())
        directory = m_globals->bundlePath();
    if (directory.empty() && fs.getBundleDirectory(&bundle))
        directory = bundle.text();
    config.readFile(fs, directory);
    if (!config.isEnabled())
        return;
    m_telemetrySession = std::make_unique<PlayerTelemetrySession>(*this, config);
    // Both pointers set here refer to objects the session owns, so closeTelemetry has to clear
    // them before it destroys the session.
    m_telemetry = &m_telemetrySession->telemetry();
    setTelemetryFront(&m_telemetrySession->front());
}

void CorePlayer::serviceTelemetry()
{
    if (s_sessions.load(std::memory_order_relaxed) > 0)
        publishFootprint();
    if (m_telemetrySession)
        m_telemetrySession->serviceFrame();
}

void CorePlayer::closeTelemetry()
{
    if (!m_telemetrySession)
        return;
    setTelemetryFront(nullptr);
    // The sink is cleared only if it is the session's own; a different sink installed meanwhile
    // stays in place.
    if (m_telemetry == &m_telemetrySession->telemetry())
        m_telemetry = nullptr;
    m_telemetrySession.reset();
}

// Null both when no front is set and when the front is of another type.
PlayerTelemetry* CorePlayer::playerTelemetry() const { return dynamic_cast<PlayerTelemetry*>(m_telemetryFront); }

PlayerTelemetry* CorePlayer::displayObjectCapture() const
{
    PlayerTelemetry* front = playerTelemetry();
    return front && front->capturesDisplayObjects() ? front : nullptr;
}

} // namespace tapestry
