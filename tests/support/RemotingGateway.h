#pragma once

// The remoting gateway of the tests: a node server over @astronautlabs/amf (scripts/setup installs
// it with npm's global packages), tests/fixtures/remoting/gateway.js, on a loopback port.

#include "tests/support/LoopbackPeer.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace tapestry::test {

// The global node modules folder ("" when npm does not answer).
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

// Whether node and the AMF package are there to run the gateway.
inline bool remotingGatewayInstalled()
{
    const std::string modules = globalNodeModules();
    return ::access("/usr/bin/node", X_OK) == 0
        && ::access((modules + "/@astronautlabs/amf/package.json").c_str(), R_OK) == 0;
}

// The gateway started from the script at its path; its port is 0 when it did not start.
inline std::unique_ptr<LoopbackPeer> startRemotingGateway(const std::string& script)
{
    return std::make_unique<LoopbackPeer>(
        std::vector<std::string> { "/usr/bin/env", "NODE_PATH=" + globalNodeModules(), "/usr/bin/node", script });
}

} // namespace tapestry::test
