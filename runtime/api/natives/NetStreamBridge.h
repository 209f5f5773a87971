#pragma once

#include "runtime/player/MovieUnloadObserver.h"
#include "runtime/player/NetworkChangeMonitor.h"
#include "runtime/player/PlayerServices.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace mvmplus {
class MvmCore;
class NetConnectionCore;
class RtmfpConnection;
class RtmpConnection;
} // namespace mvmplus

namespace tapestry {

class ClassicPlayer;
class NetStreamCore;
class NetStreamEngineLink;
class PlayerMvmCore;
class ScriptPlayer;

// The stream engine as the scripts of one VM core reach it: the older-model player whose objects
// carry the engine streams of script NetStreams, the core's net connections, and their per-tick
// service (received commands, queued status codes, then each stream's media and decode step) with
// the reaping of the RTMP connections of cores that went. While
// a pass runs, the script objects of every connection and stream it serves (and of those made
// during it) are kept alive, whatever script inside the pass lets go of. When a movie unloads, the
// connections its code made are closed and the stream added last to each is stopped. Its end
// closes the engine streams it made that still live. It is a memory figure source of its player: the
// streams' buffered and queued bytes, and the media messages' buffers of the process.
class ScriptStreamEngine final : public MovieUnloadObserver, public PlayerMemoryFigures, public NetworkChangeListener {
public:
    explicit ScriptStreamEngine(PlayerMvmCore* core);
    ~ScriptStreamEngine() override;
    ScriptStreamEngine(const ScriptStreamEngine&) = delete;
    ScriptStreamEngine& operator=(const ScriptStreamEngine&) = delete;

    // The engine of a core (made on first use), or null when the core has no API event dispatch.
    static ScriptStreamEngine* of(mvmplus::MvmCore* core);
    // The same, but null once the core's dispatch is gone (for objects freed late).
    static ScriptStreamEngine* ofLive(const mvmplus::MvmCore* core);

    ClassicPlayer& classic();
    void addConnection(mvmplus::NetConnectionCore* connection);
    void removeConnection(mvmplus::NetConnectionCore* connection);
    bool hasConnection(const mvmplus::NetConnectionCore* connection) const;
    // The player's reaping list takes the RTMP connection of a core that goes (null: nothing); each
    // network step destroys those whose threads have ended, and the engine's end waits for the rest.
    void adoptClosedConnection(mvmplus::RtmpConnection* connection);
    // The same for an RTMFP connection whose host closes on its own thread.
    void adoptClosedConnection(std::unique_ptr<mvmplus::RtmfpConnection> connection);
    size_t closedConnectionCount() const;
    void addStream(NetStreamCore* stream);
    // The network step of a tick; true when any stream showed a new frame.
    bool service();
    // closeConnectionsOfMovie: the connections whose script objects the movie's code made.
    void movieUnloaded(ScriptPlayer* movie) override;
    // The network figures: the sum over the live streams of their three buffers' bytes and their
    // sources' queued bytes, in KB (truncated), and the media message buffers' bytes.
    void addMemoryFigures(TelemetryMemoryFigures& figures) override;
    // A network change reaches each connection with a live RTMP connection.
    bool hasLiveConnection() const override;
    void onNetworkChanged() override;

private:
    class KeepAliveList;
    void keepObjectsOf(mvmplus::NetConnectionCore* connection);
    void keepObjectsOf(NetStreamCore* stream);

    PlayerMvmCore* m_core;
    std::unique_ptr<ClassicPlayer> m_classic;
    std::vector<mvmplus::NetConnectionCore*> m_connections;
    mvmplus::RtmpConnection* m_reaping = nullptr;
    std::vector<std::unique_ptr<mvmplus::RtmfpConnection>> m_reapingRtmfp;
    std::vector<std::pair<NetStreamCore*, std::shared_ptr<bool>>> m_streams;
    // The list of the pass that runs, else null.
    KeepAliveList* m_keepAlive = nullptr;
};

// The script NetStream an engine stream serves (null: none, or not a script stream).
class NetStreamObject;
NetStreamObject* streamObjectOf(NetStreamCore* stream);

// The product's stream engine link: what script NetStreams send goes through the stream engine's
// dispatcher to their engine streams.
NetStreamEngineLink* productStreamEngineLink();

} // namespace tapestry
