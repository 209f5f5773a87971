#pragma once

#include <cstdint>

namespace tapestry {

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

private:
    bool m_enabled = false;
};

} // namespace tapestry
