#pragma once

#include "platform/host/net/CurlURLStreamProvider.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TlsTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {

// A learning record store on loopback behind TLS (xapi_store.py), its certificate for 127.0.0.1
// issued by an authority made for the test, which the player's transfers are told to trust besides
// the system's (authorityFile). It records every request as one JSON line; it is stopped with the object, and may be
// stopped and started again on its port in between (a store that cannot be reached for a while).
class RecordStore {
public:
    // Extra words for the store: "--reply", "N:STATUS[:BODY]" to answer the Nth request so,
    // "--state", BODY to answer reads before any write, "--forward", BASE to hand statements on to
    // another store.
    explicit RecordStore(const std::vector<std::string>& script = {})
    {
        char pattern[] = "/tmp/tapestry-lrs-XXXXXX";
        m_folder = mkdtemp(pattern);
        m_log = m_folder + "/requests.log";
        TlsIdentity authority;
        makeTlsIdentity(authority, "Tapestry Test Authority", nullptr, nullptr, -1, 2);
        TlsIdentity server;
        makeTlsIdentity(server, "127.0.0.1", "IP:127.0.0.1", &authority, -1, 2);
        writeTlsIdentity(authority, m_folder + "/authority.pem", "");
        writeTlsIdentity(server, m_folder + "/server.pem", m_folder + "/server.key");

        m_words
            = { "/usr/bin/python3", TAPESTRY_XAPI_STORE, m_folder + "/server.pem", m_folder + "/server.key", m_log };
        m_words.insert(m_words.end(), script.begin(), script.end());
        m_peer = std::make_unique<LoopbackPeer>(m_words);
        m_port = m_peer->port();
    }
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;
    ~RecordStore()
    {
        m_peer.reset();
        std::filesystem::remove_all(m_folder);
    }

    // Stops the store; its log and identity stay.
    void stop() { m_peer.reset(); }
    // Starts the store stopped before again, on its port; false when it did not start there.
    bool start()
    {
        std::vector<std::string> words = m_words;
        words.insert(words.end(), { "--port", std::to_string(m_port) });
        m_peer = std::make_unique<LoopbackPeer>(std::move(words));
        return m_peer->port() == m_port;
    }

    // The port, also while the store is stopped (0 when it never started).
    int port() const { return m_port; }
    // The endpoint the client is launched with.
    // The authority the store's identity chains to: what a player's transfers must trust to reach it.
    std::string authorityFile() const { return m_folder + "/authority.pem"; }
    std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(port()) + "/xapi/"; }
    // The recorded requests, one JSON text each, in arrival order.
    std::vector<std::string> requests() const { return LoopbackPeer::linesOf(m_log); }

    // Each request in short: a statement's verb (the end of its id) and object id ("answered
    // http://c1/s1/q1"), a state call's method ("state GET").
    std::vector<std::string> summaries() const
    {
        std::vector<std::string> out;
        for (const std::string& line : requests()) {
            size_t at = line.find("\"summary\": \"");
            out.push_back(at == std::string::npos ? "" : line.substr(at + 12, line.find('"', at + 12) - at - 12));
        }
        return out;
    }

private:
    std::unique_ptr<LoopbackPeer> m_peer;
    std::vector<std::string> m_words;
    int m_port = 0;
    std::string m_folder;
    std::string m_log;
};

// Whether node finds the npm xAPI validator.
inline bool xapiValidatorInstalled()
{
    return std::system("NODE_PATH=\"$(npm root -g 2>/dev/null)\" node -e "
                       "\"require('@learninglocker/xapi-validation')\" >/dev/null 2>&1")
        == 0;
}

// The npm xAPI validator's warnings for each statement (JSON texts): the dot-joined paths it names,
// separated by blanks (an empty text for a valid statement). Empty when the validator did not run.
inline std::vector<std::string> xapiValidatorWarnings(const std::vector<std::string>& statements)
{
    std::string file = "/tmp/tapestry-xapi-statements-" + std::to_string(getpid()) + ".jsonl";
    {
        std::ofstream out(file);
        for (const std::string& statement : statements)
            out << statement << "\n";
    }
    std::string command
        = "NODE_PATH=\"$(npm root -g 2>/dev/null)\" node '" TAPESTRY_XAPI_VALIDATION "' '" + file + "' 2>&1";
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string line;
        for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(ch));
            }
        }
        pclose(pipe);
    }
    std::remove(file.c_str());
    return lines;
}

} // namespace tapestry::test
