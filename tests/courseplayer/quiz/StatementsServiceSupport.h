#pragma once

// A real learning record store on loopback for the reporting tests: the statements service of the
// npm package xapi-statements (xapi_statements_store.js), in memory, plain HTTP. The tests put it
// behind the TLS record store of RecordStoreSupport.h ("--forward"), which the URL loading trusts,
// and read the statements back through the service's own statements resource. It is stopped with
// the object.

#include "tests/support/LoopbackPeer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {

class StatementsService {
public:
    StatementsService()
    {
        char pattern[] = "/tmp/tapestry-statements-XXXXXX";
        m_folder = mkdtemp(pattern);
        m_peer = std::make_unique<LoopbackPeer>(
            std::vector<std::string> { "/usr/bin/env", "node", TAPESTRY_XAPI_STATEMENTS_STORE, m_folder });
    }
    StatementsService(const StatementsService&) = delete;
    StatementsService& operator=(const StatementsService&) = delete;
    ~StatementsService()
    {
        m_peer.reset();
        std::filesystem::remove_all(m_folder);
    }

    // The installed package's version ("" when node does not find it).
    static std::string installedVersion()
    {
        std::string version;
        if (FILE* pipe = popen("NODE_PATH=\"$(npm root -g 2>/dev/null)\" node -p "
                               "\"require('xapi-statements/package.json').version\" 2>/dev/null",
                "r")) {
            for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';)
                version.push_back(char(c));
            pclose(pipe);
        }
        return version;
    }

    int port() const { return m_peer ? m_peer->port() : 0; }
    // Where the TLS store hands the client's statement requests on to.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port()) + "/xAPI/"; }

    // The statements of the query (the resource's parameters, "verb=...&activity=..."), one line
    // each as xapi_statements_query.py prints them: the verb's last part, the object's id, the
    // result as compact JSON with sorted keys and the statement's id, separated by tabs.
    std::vector<std::string> statements(const std::string& query) const
    {
        std::vector<std::string> lines;
        const std::string command = std::string("python3 '") + TAPESTRY_XAPI_STATEMENTS_QUERY + "' '" + base()
            + "statements?" + query + "' 2>&1";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            std::string line;
            for (int c; (c = std::fgetc(pipe)) != EOF;) {
                if (c != '\n') {
                    line.push_back(char(c));
                    continue;
                }
                lines.push_back(line);
                line.clear();
            }
            pclose(pipe);
        }
        return lines;
    }

private:
    std::unique_ptr<LoopbackPeer> m_peer;
    std::string m_folder;
};

} // namespace tapestry::test
