#pragma once

// Loopback media servers for one test: nginx with its RTMP module (an application "vod" that plays
// the files of a folder, an application "live" that relays what is published), and stunnel taking
// TLS in front of it. Each runs in the foreground with a configuration, pid file and logs of its own
// in a temporary folder and is stopped (terminated, then waited for) with its object. A server that
// could not start has port 0; available() tells whether its program is installed at all.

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
#include <vector>

extern char** environ;

namespace tapestry::test {

// One server program on a free loopback port, ready once the port accepts.
class LoopbackServerProcess {
public:
    LoopbackServerProcess(const LoopbackServerProcess&) = delete;
    LoopbackServerProcess& operator=(const LoopbackServerProcess&) = delete;
    ~LoopbackServerProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    int port() const { return m_port; }
    const std::filesystem::path& folder() const { return m_folder; }

protected:
    explicit LoopbackServerProcess(const char* name)
    {
        m_folder = std::filesystem::temp_directory_path()
            / (std::string("tapestry-") + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++s_count));
        std::filesystem::create_directories(m_folder);
    }

    // Runs the program (found on PATH) with its words, in a process group of its own so that no
    // signal meant for it reaches the test, and waits up to 5 s for the port to accept.
    void start(std::vector<std::string> words, int port)
    {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string log = (m_folder / "output.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (m_pid <= 0)
            return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (loopbackPortAccepts(port)) {
                m_port = port;
                return;
            }
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static bool installed(const char* path) { return ::access(path, X_OK) == 0; }

private:
    static inline int s_count = 0;
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};

// nginx with the RTMP module. vodFolder() is where the test puts the files "vod" plays.
class NginxRtmp final : public LoopbackServerProcess {
public:
    static constexpr const char* kModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
    static bool available() { return installed("/usr/sbin/nginx") && ::access(kModule, R_OK) == 0; }

    struct Options {
        // The server's ping (user control event 6) interval and how long it waits for the answer; 0
        // keeps the server's defaults.
        int pingSeconds = 0;
        int pingTimeoutSeconds = 0;
    };

    NginxRtmp()
        : NginxRtmp(Options {})
    {
    }
    explicit NginxRtmp(const Options& options)
        : LoopbackServerProcess("nginx-rtmp")
    {
        if (!available())
            return;
        std::filesystem::create_directories(vodFolder());
        std::filesystem::create_directories(folder() / "logs");
        int port = freeLoopbackPort();
        if (!port)
            return;
        const std::string root = folder().string();
        const std::string config = root + "/nginx.conf";
        {
            std::ofstream out(config);
            out << "load_module " << kModule << ";\n"
                << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                << "pid " << root << "/nginx.pid;\n"
                << "error_log " << root << "/logs/error.log warn;\n"
                << "events { worker_connections 64; }\n"
                << "rtmp {\n  access_log off;\n  server {\n"
                << "    listen 127.0.0.1:" << port << ";\n";
            if (options.pingSeconds)
                out << "    ping " << options.pingSeconds << "s;\n";
            if (options.pingTimeoutSeconds)
                out << "    ping_timeout " << options.pingTimeoutSeconds << "s;\n";
            out << "    application vod { play " << vodFolder().string() << "; }\n"
                << "    application live { live on; }\n  }\n}\n";
        }
        start({ "/usr/sbin/nginx", "-p", root, "-c", config, "-e", root + "/logs/error.log" }, port);
    }

    std::filesystem::path vodFolder() const { return folder() / "vod"; }
    std::string url(const std::string& application) const
    {
        return "rtmp://127.0.0.1:" + std::to_string(port()) + "/" + application;
    }
};

// stunnel taking TLS on its own loopback port with the certificate and key (PEM files) and passing
// the plain stream on to a loopback port.
class Stunnel final : public LoopbackServerProcess {
public:
    static bool available() { return installed("/usr/bin/stunnel4"); }

    Stunnel(int targetPort, const std::string& certificate, const std::string& key)
        : LoopbackServerProcess("stunnel")
    {
        if (!available() || targetPort <= 0)
            return;
        int port = freeLoopbackPort();
        if (!port)
            return;
        const std::string root = folder().string();
        const std::string config = root + "/stunnel.conf";
        {
            std::ofstream out(config);
            out << "foreground = yes\npid = " << root << "/stunnel.pid\noutput = " << root << "/stunnel.log\n"
                << "debug = 3\n[rtmps]\naccept = 127.0.0.1:" << port << "\nconnect = 127.0.0.1:" << targetPort
                << "\ncert = " << certificate << "\nkey = " << key << "\n";
        }
        start({ "/usr/bin/stunnel4", config }, port);
    }
};

} // namespace tapestry::test
