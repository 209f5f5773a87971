#pragma once

#include <memory>

namespace tapestry {

class CorePlayer;
struct NativeCallInfo;

// The older model's net connections as the player runs them (class 2100, made by the platform API
// library, which owns the connection cores) and the streams on them (class 2101, the stream engine's
// commands) and its remote shared objects (class 2106): the class routines, and the network phase's
// pass over the connections (transports, received commands, queued statuses, their streams; the
// shared objects are the player's shared-object list's). The player makes it on first use and ends it
// at close.
class LegacyNetConnectionService {
public:
    virtual ~LegacyNetConnectionService() = default;
    virtual void routine(NativeCallInfo* info) = 0;
    virtual void streamRoutine(NativeCallInfo* info) = 0;
    virtual void sharedObjectRoutine(NativeCallInfo* info) = 0;
    virtual void service() = 0;
};

using LegacyNetConnectionServiceMaker = std::unique_ptr<LegacyNetConnectionService> (*)(CorePlayer& player);

} // namespace tapestry
