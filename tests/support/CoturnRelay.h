#pragma once

// The TURN server of the relay tests (coturn's turnserver) on a free loopback port for one test:
// UDP and TCP on 127.0.0.1, relayed addresses on 127.0.0.1 with loopback peers allowed, the
// long-term credential mechanism with one user and realm the test gives, its user database and
// log in a temporary folder; stopped (terminated, then waited for) with the object. A server that
// could not start has port 0. An open relay listens on the port the test names and asks for no
// credentials (what the player's TURN setting can use: it names a host only, so the standard port
// and no user).

#include "tests/support/LoopbackServerProcess.h"

#include <string>
#include <vector>

namespace tapestry::test {

class CoturnRelay final : public LoopbackServerProcess {
public:
    static constexpr const char* kProgram = "/usr/bin/turnserver";

    static bool available() { return installed(kProgram); }

    // With ipv6Relay the server also relays on ::1 (for allocations that ask for IPv6).
    CoturnRelay(const std::string& user, const std::string& password, const std::string& realm, bool ipv6Relay = false)
        : LoopbackServerProcess("coturn")
    {
        int port = freeLoopbackPort();
        if (!port || !available())
            return;
        std::vector<std::string> words { kProgram, "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
            "--listening-port=" + std::to_string(port), "--allow-loopback-peers", "--lt-cred-mech",
            "--user=" + user + ":" + password, "--realm=" + realm, "--no-tls", "--no-dtls", "--no-cli",
            "--userdb=" + (folder() / "turndb").string(), "--log-file=" + (folder() / "turn.log").string(),
            "--simple-log", "--pidfile=" + (folder() / "turn.pid").string(), "--no-stdout-log" };
        if (ipv6Relay)
            words.push_back("--relay-ip=::1");
        start(words, port);
    }

    struct Open { };
    CoturnRelay(Open, int port)
        : LoopbackServerProcess("coturn")
    {
        if (!available() || loopbackPortAccepts(port))
            return;
        start({ kProgram, "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
                  "--listening-port=" + std::to_string(port), "--allow-loopback-peers", "--no-auth", "--no-tls",
                  "--no-dtls", "--no-cli", "--userdb=" + (folder() / "turndb").string(),
                  "--log-file=" + (folder() / "turn.log").string(), "--simple-log",
                  "--pidfile=" + (folder() / "turn.pid").string(), "--no-stdout-log" },
            port);
    }
};

} // namespace tapestry::test
