#pragma once

#include <memory>

namespace tapestry {

class CorePlayer;
struct NativeCallInfo;

// The older model's local connections as the player runs them (class 2204 and its managers, made
// by the platform API library, which owns the message encoding): the class routine, and the
// network phase's pass over the mailboxes. The player makes it on first use and ends it at close.
class LocalConnectionService {
public:
    virtual ~LocalConnectionService() = default;
    virtual void routine(NativeCallInfo* info) = 0;
    // One incoming and one outgoing message per mailbox.
    virtual void tick() = 0;
};

using LocalConnectionServiceMaker = std::unique_ptr<LocalConnectionService> (*)(CorePlayer& player);

} // namespace tapestry
