#pragma once

#include "runtime/player/LegacyNetConnectionService.h"
#include "runtime/player/NetworkChangeMonitor.h"

#include <memory>
#include <vector>

namespace mvmplus {
class RtmfpConnection;
class NetConnectionCore;
} // namespace mvmplus

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class LegacySharedObjects;
class ScriptObject;

// The older model's NetConnection (class 2100) over the connection cores: the constructor marks the
// object (NativeClasses), method 0 connects (a null URL at once, rtmp, rtmps and rtmpt URLs through
// their connection, an http gateway URL for remoting, whose packets go through the player's URL
// streams), 1 closes, 2 calls a server method (its answer reaching the responder's "onResult" or
// "onStatus"), 3 adds a gateway header, 4 to 10 read the connection's properties; the server's calls
// reach the object's methods, or those of the object a path before the name's last "/" names.
// Statuses reach the object's "onStatus" with an object of code, level, description and details (an
// error no "onStatus" takes goes to "System.onStatus"); "isConnected" follows the connection; a
// network change is a status of each connection with a live transport. The streams (2101) and remote
// shared objects (2106) on the connections are served here too. A connection keeps its object while
// it lives; a closed one is let go at the next network step (an RTMFP connection's host closes its
// sessions after that, without the step waiting for it).
class LegacyNetConnections final : public LegacyNetConnectionService, public NetworkChangeListener {
public:
    LegacyNetConnections(CorePlayer& player, ClassicPlayer& classic);
    ~LegacyNetConnections() override;
    static std::unique_ptr<LegacyNetConnectionService> make(CorePlayer& player);

    void routine(NativeCallInfo* info) override;
    // Class 2101: the stream engine's commands. A stream made (200) or attached (345) on a server
    // connection asks it for a stream ("createStream", answered to the stream's "onResult").
    // attachAudio (1) attaches an older-model microphone object of the player first.
    void streamRoutine(NativeCallInfo* info) override;
    // Class 2106: the remote shared objects, connected through these connections.
    void sharedObjectRoutine(NativeCallInfo* info) override;
    void service() override;
    // A network change reaches each connection with a live RTMP connection.
    bool hasLiveConnection() const override;
    void onNetworkChanged() override;
    size_t count() const { return m_peers.size(); }
    // The core of the object's connection (null: none).
    mvmplus::NetConnectionCore* coreOf(ScriptObject* object);

    class Peer;
    class Host;
    class Core;

private:
    class Roots;
    Peer* peerOf(ScriptObject* object, bool create);
    void attachAudio(NativeCallInfo* info);

    CorePlayer& m_player;
    ClassicPlayer& m_classic;
    std::vector<std::unique_ptr<Peer>> m_peers;
    // The RTMFP connections of cores that went, until their hosts closed their sessions.
    std::vector<std::unique_ptr<mvmplus::RtmfpConnection>> m_closingRtmfp;
    std::unique_ptr<Roots> m_roots;
    std::unique_ptr<LegacySharedObjects> m_sharedObjects;
};

} // namespace tapestry
