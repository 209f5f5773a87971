#pragma once

#include "runtime/telemetry/PlayerDebugger.h"

namespace tapestry {

class CorePlayer;

// The debugger agent every player holds: the agent of the telemetry room with the player as its host
// (its connection settings, the root movie, the script time limit, the platform's prompts). The
// runtime's debugger support (a debug-capable launch) must be on before a movie's password arms a
// connection.
class CorePlayerDebugger final : public PlayerDebugger, public DebuggerHost {
public:
    explicit CorePlayerDebugger(CorePlayer& player);
    ~CorePlayerDebugger() override;

    // The protocol has no message for the security reports; they are not sent.
    void sendNotice(int32_t) override { }
    void sendSecurityViolation(int32_t, const char*, const char*) override { }

    bool isPrimordialPlayer() override;
    ConnectionSettings debuggerConnectionSettings() override;
    int32_t debuggerContentVersion() override;
    std::string debuggerRootMovieUrl() override;
    bool debuggerSupportEnabled() override;
    std::optional<std::string> promptForDebuggerHost() override;
    int acceptDebuggerConnection(const std::string& host, int32_t port) override;
    void onDebuggerPromptRetry() override;
    int32_t scriptTimeLimitMs() override;
    void setScriptTimeLimitMs(int32_t ms) override;

private:
    CorePlayer& m_player;
};

} // namespace tapestry
