#pragma once

#include <cstdint>
#include <string>

namespace tapestry {

struct DebugLineRecord;
class FrameReport;

// The player's debugger agent as the player core reports to it. So far: whether it is enabled and
// connected, and the security-violation report (a notice of kind 2 followed by the violation's code
// and the two URLs). The connection and the protocol belong to what derives from it.
class PlayerDebugger {
public:
    static constexpr int32_t kSecurityViolationNotice = 2;

    virtual ~PlayerDebugger() = default;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    virtual bool isConnected() const = 0;

    virtual void sendNotice(int32_t kind) = 0;
    virtual void sendSecurityViolation(int32_t code, const char* firstUrl, const char* secondUrl) = 0;
    // A movie's EnableDebugger2 tag: the debugger is enabled with the movie's password digest.
    virtual void enableWithPassword(const char* /*passwordDigest*/) { setEnabled(true); }
    // A movie's debug id changed (the debugger may announce itself to its peer once all are ready).
    virtual void movieDebugIdChanged() { }

    // Stops of the older model's actions: whether they are on (a connected, enabled debugger), the
    // request to suspend at the next action, the step mode (0 step into; 3 stops at the line of any
    // offset) and the reason of the last stop (1 breakpoint, 5 step).
    static constexpr int32_t kStepInto = 0;
    static constexpr int32_t kStepToLine = 3;
    static constexpr int32_t kStopBreakpoint = 1;
    static constexpr int32_t kStopStep = 5;
    bool stopsEnabled() const { return isEnabled() && isConnected(); }
    bool suspendRequested() const { return m_suspendRequested; }
    void setSuspendRequested(bool requested) { m_suspendRequested = requested; }
    int32_t stepMode() const { return m_stepMode; }
    void setStepMode(int32_t mode) { m_stepMode = mode; }
    int32_t stopReason() const { return m_stopReason; }
    void setStopReason(int32_t reason) { m_stopReason = reason; }
    // A stop: the movie, the line it stopped at (null when the movie has no line there), the debugger
    // id of the innermost frame's this object, the call-stack text and the frame list (count
    // reports, totalSize bytes in the message; the list stays the caller's).
    virtual void sendStopReport(const void* /*movie*/, const DebugLineRecord* /*line*/, int32_t /*thisId*/,
        const std::string& /*callStack*/, const FrameReport* /*frames*/, int32_t /*count*/, int32_t /*totalSize*/)
    {
    }

private:
    bool m_enabled = false;
    bool m_suspendRequested = false;
    int32_t m_stepMode = kStepInto;
    int32_t m_stopReason = 0;
};

} // namespace tapestry
