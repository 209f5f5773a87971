#pragma once

// A test's peer program on loopback (the tests' python3 servers): started with its words, the
// first line of its standard output read as the port it listens on, stopped (terminated, then
// waited for) with the object. A peer that could not start has port 0.

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tapestry::test {

class LoopbackPeer {
public:
    // The program first, then its arguments; its standard input is /dev/null.
    explicit LoopbackPeer(std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        int output[2];
        if (::pipe(output) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        std::string line;
        char c;
        while (m_pid > 0 && ::read(output[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(output[0]);
        m_port = std::atoi(line.c_str());
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    ~LoopbackPeer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    int port() const { return m_port; }

    // The lines of a file the peer writes (its log of requests, one JSON text a line).
    static std::vector<std::string> linesOf(const std::string& path)
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace tapestry::test
