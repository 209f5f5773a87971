#pragma once

// The loopback profiling peer of the telemetry tests (tests/fixtures/telemetry/telemetryPeer.js)
// run under node: started by the test, it prints the port it listens on, and once the runtime has
// closed the connection, the summary of what it recorded and checked.

#include <cstdio>
#include <string>
#include <unistd.h>

namespace tapestry::test {

// The global npm folder, where scripts/setup installs the independent AMF library.
inline std::string globalNodeModules()
{
    std::string folder;
    if (FILE* pipe = popen("npm root -g 2>/dev/null", "r")) {
        for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';)
            folder.push_back(char(c));
        pclose(pipe);
    }
    return folder;
}

class TelemetryPeerProcess {
public:
    // False from available() when node or the library is missing.
    TelemetryPeerProcess(const std::string& script, const std::string& arguments)
    {
        std::string modules = globalNodeModules();
        if (::access("/usr/bin/node", X_OK) != 0 || modules.empty()
            || ::access((modules + "/@astronautlabs/amf/package.json").c_str(), R_OK) != 0)
            return;
        std::string command = "NODE_PATH=\"" + modules + "\" /usr/bin/node '" + script + "' " + arguments + " 2>&1";
        m_pipe = popen(command.c_str(), "r");
        std::string line;
        while (m_pipe && readLine(line)) {
            if (line.rfind("PORT ", 0) == 0) {
                m_port = std::stoi(line.substr(5));
                break;
            }
            m_output += line + "\n";
        }
    }
    ~TelemetryPeerProcess()
    {
        if (m_pipe)
            pclose(m_pipe);
    }
    TelemetryPeerProcess(const TelemetryPeerProcess&) = delete;
    TelemetryPeerProcess& operator=(const TelemetryPeerProcess&) = delete;

    bool available() const { return m_pipe && m_port > 0; }
    int port() const { return m_port; }
    // The JSON of the "RESULT" line (empty when the peer ended without one); waits for the peer.
    std::string result()
    {
        std::string line;
        while (m_pipe && readLine(line)) {
            if (line.rfind("RESULT ", 0) == 0)
                return line.substr(7);
            m_output += line + "\n";
        }
        return {};
    }
    // What else the peer printed.
    const std::string& output() const { return m_output; }

private:
    bool readLine(std::string& line)
    {
        line.clear();
        for (int c; (c = std::fgetc(m_pipe)) != EOF;) {
            if (c == '\n')
                return true;
            line.push_back(char(c));
        }
        return !line.empty();
    }

    FILE* m_pipe = nullptr;
    int m_port = 0;
    std::string m_output;
};

} // namespace tapestry::test
