#pragma once

// tinyproxy on a free loopback port for one test: a configuration of its own in a temporary folder
// (plain HTTP forwarding and CONNECT to any port of 127.0.0.1; optionally basic authentication),
// run in the foreground and stopped (terminated, then waited for) with the object. A proxy that
// could not start has port 0.

#include "tests/support/LoopbackPorts.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tapestry::test {

class TinyProxy {
public:
    // With a user, clients must give basic authentication with that user and password.
    explicit TinyProxy(const std::string& user = {}, const std::string& password = {})
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("tapestry-tinyproxy-" + std::to_string(getpid()) + "-" + std::to_string(++s_count));
        std::filesystem::create_directories(m_folder);
        int port = freeLoopbackPort();
        if (!port)
            return;
        const std::string config = (m_folder / "tinyproxy.conf").string();
        {
            std::ofstream out(config);
            out << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nAllow 127.0.0.1\n"
                << "LogLevel Warning\nLogFile \"" << (m_folder / "log").string() << "\"\n";
            if (!user.empty())
                out << "BasicAuth " << user << " " << password << "\n";
        }
        std::string program = "tinyproxy", foreground = "-d", option = "-c";
        std::string configArgument = config;
        char* argv[] = { program.data(), foreground.data(), option.data(), configArgument.data(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A process group of its own, so that no signal meant for the proxy reaches the test.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&m_pid, "tinyproxy", &actions, &attributes, argv, environ) != 0)
            m_pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (m_pid <= 0)
            return;
        // Ready once it accepts a connection.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (loopbackPortAccepts(port)) {
                m_port = port;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;
    ~TinyProxy()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    int port() const { return m_port; }

private:
    static inline int s_count = 0;
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace tapestry::test
