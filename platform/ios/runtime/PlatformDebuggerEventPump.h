#pragma once

#include "runtime/telemetry/DebuggerEventPump.h"

#include <memory>

namespace tapestry {

// The shell's debugger event pump: the pump with the platform's thread start (the pump's entry, no
// name, the default priority) and the calling thread's POSIX identity.
class PlatformDebuggerEventPump final : public DebuggerEventPump {
public:
    using DebuggerEventPump::DebuggerEventPump;

    bool startThread() override;
    uint64_t currentThread() override;
};

// The player's pump, started at once when start is set.
std::unique_ptr<DebuggerEventPump> createDebuggerEventPump(DebuggerPumpHost* host, bool start);

} // namespace tapestry
