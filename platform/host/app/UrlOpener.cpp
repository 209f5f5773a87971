/*
 * Starts the configured program on a URL and reports only whether it could be started. Its exit
 * status is collected on a detached thread and dropped, so a program that starts and then fails
 * still counts as success here.
 */
#include "platform/host/app/UrlOpener.h"

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tapestry {

UrlOpener UrlOpener::fromEnvironment()
{
    const char* program = std::getenv(kProgramVariable);
    return UrlOpener(program ? program : "");
}

Status UrlOpener::open(const std::string& url) const
{
    if (m_program.empty())
        return Error { std::string("no program opens URLs (") + kProgramVariable + " is not set)" };
    if (url.empty() || url[0] == '-')
        return Error { "not a URL: \"" + url + "\"" };
    // posix_spawnp takes mutable char pointers, so argv points into local copies.
    std::string program = m_program;
    std::string argument = url;
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    if (int failed = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); failed != 0)
        return Error { "cannot start " + program + ": " + std::strerror(failed), failed };
    // The program is not waited for; a helper thread collects its exit status.
    std::thread([pid] {
        // Without this wait the finished child would stay a zombie while this process runs.
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return {};
}

} // namespace tapestry
