#pragma once

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/net/PlayerLoadStream.h"

#include <memory>
#include <unordered_map>

namespace tapestry {

class CorePlayer;
class ScriptObject;
struct LegacyLoad;
struct URLRequest;

// The player side of the older model's variable and XML loads and sends: each request goes to the
// player's URL queue (through the load check first when it carries custom headers or a body that
// must be checked), and the answer of a load into an object streams into that object, which sees
// "_bytesTotal" and "_bytesLoaded" while it loads and "onData" (the text, or undefined when nothing
// loaded or the load was refused) at the end, after "onHTTPStatus" with the response's status for
// content of version 8 and later (from a network URL). A receiving object is held by a counted reference
// from its request until its load ends. Main thread only.
class LegacyVariableLoads {
public:
    explicit LegacyVariableLoads(CorePlayer& player);
    ~LegacyVariableLoads();
    LegacyVariableLoads(const LegacyVariableLoads&) = delete;
    LegacyVariableLoads& operator=(const LegacyVariableLoads&) = delete;

    void submit(const LegacyVariablesRequest& request);
    // Whether the object receives a load made here.
    bool isTarget(const void* object) const;
    // The receiving movie of such a load (null for any other load).
    std::unique_ptr<PlayerLoadReceiver> makeReceiver(const LegacyLoad& load);
    // What the stream of a load into an object asks of the older model: the object's
    // "onHTTPStatus" with the status while its load runs (null for any other load; kept until the
    // loads go).
    PlayerLoadHost* loadHost(const LegacyLoad& load);
    // A request for such an object was refused: its "onData" with undefined; false for other objects.
    bool refuse(const URLRequest& request);
    // The player is done with a request made here (run, refused, replaced or discarded): the
    // request's hold on its object ends.
    void drop(const URLRequest& request);

private:
    class Receiver;
    class TargetHost;
    void hold(ScriptObject* object);
    void release(ScriptObject* object);

    CorePlayer& m_player;
    // The receiving objects with the number of their requests that have not ended.
    std::unordered_map<const void*, int32_t> m_held;
    std::unordered_map<const void*, std::unique_ptr<TargetHost>> m_hosts;
};

} // namespace tapestry
