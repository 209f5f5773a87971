#pragma once

// Loopback media servers for one test: nginx with its RTMP module (an application "vod" that plays
// the files of a folder, an application "live" that relays what is published), and stunnel taking
// TLS in front of it. Each runs in the foreground with a configuration, pid file and logs of its own
// in a temporary folder and is stopped (terminated, then waited for) with its object. A server that
// could not start has port 0; available() tells whether its program is installed at all.

#include "tests/support/LoopbackServerProcess.h"

#include <fstream>
#include <string>
#include <vector>

namespace tapestry::test {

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
