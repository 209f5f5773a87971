#pragma once

// The loopback profiling peer of the telemetry tests (tests/fixtures/telemetry/telemetryPeer.js)
// under node: started by the test with the file it writes its summary to once the runtime has
// closed the connection.

#include "tests/support/LoopbackPeer.h"
#include "tests/support/RemotingGateway.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tapestry::test {

class TelemetryPeerProcess {
public:
    TelemetryPeerProcess(const std::string& script, const std::string& resultFile, std::vector<std::string> arguments)
        : m_resultFile(resultFile)
    {
        std::remove(resultFile.c_str());
        if (!remotingGatewayInstalled())
            return;
        std::vector<std::string> words
            = { "/usr/bin/env", "NODE_PATH=" + globalNodeModules(), "/usr/bin/node", script, "--result", resultFile };
        words.insert(words.end(), arguments.begin(), arguments.end());
        m_peer = std::make_unique<LoopbackPeer>(std::move(words));
    }

    // False when node or the independent AMF library is missing, or the peer did not start.
    bool available() const { return m_peer && m_peer->port() > 0; }
    int port() const { return m_peer ? m_peer->port() : 0; }
    // The summary's JSON text, once the peer has written it (empty after 30 s without).
    std::string result() const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(m_resultFile);
            std::stringstream text;
            text << in.rdbuf();
            if (!text.str().empty() && text.str().back() == '\n')
                return text.str().substr(0, text.str().size() - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

private:
    std::string m_resultFile;
    std::unique_ptr<LoopbackPeer> m_peer;
};

} // namespace tapestry::test
