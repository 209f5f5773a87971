#pragma once

// tinyproxy on a free loopback port for one test: a configuration of its own in a temporary folder
// (plain HTTP forwarding and CONNECT to any port of 127.0.0.1; optionally basic authentication),
// run in the foreground and stopped (terminated, then waited for) with the object. A proxy that
// could not start has port 0.

#include "tests/support/LoopbackServerProcess.h"

#include <fstream>
#include <string>

namespace tapestry::test {

class TinyProxy final : public LoopbackServerProcess {
public:
    // With a user, clients must give basic authentication with that user and password.
    explicit TinyProxy(const std::string& user = {}, const std::string& password = {})
        : LoopbackServerProcess("tinyproxy")
    {
        int port = freeLoopbackPort();
        if (!port)
            return;
        const std::string config = (folder() / "tinyproxy.conf").string();
        {
            std::ofstream out(config);
            out << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nAllow 127.0.0.1\n"
                << "LogLevel Warning\nLogFile \"" << (folder() / "log").string() << "\"\n";
            if (!user.empty())
                out << "BasicAuth " << user << " " << password << "\n";
        }
        start({ "tinyproxy", "-d", "-c", config }, port);
    }
};

} // namespace tapestry::test
