#include "runtime/foundation/platform/HelperProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tapestry {

// A run's working record: how the helper ended and what it wrote, until the caller is given its
// output or its failure.
struct HelperRunState {
    HelperProcessStatus status = HelperProcessStatus::NotStarted;
    int exitCode = -1;
    int signal = 0;
    std::vector<uint8_t> output;

    bool exitedCleanly() const { return status == HelperProcessStatus::Exited && exitCode == 0; }
    HelperOutput release()
    {
        if (exitedCleanly())
            return std::move(output);
        return HelperProcessFailure { status, exitCode, signal };
    }
};

namespace {

// Bytes written to or read from the helper per call.
constexpr size_t kIoChunk = 64 * 1024;

// A descriptor closed when it is replaced or goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Gives the descriptor up to the caller.
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool makePipe(Descriptor& readEnd, Descriptor& writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

// Writing to a helper that has closed its input raises SIGPIPE: the signal is blocked in this thread
// while the helper runs, and one that the writes raised is taken off the thread before unblocking.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            timespec zero {};
            sigtimedwait(&m_pipe, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
};

// The started helper: killed and reaped when it goes out of scope unless it was reaped already.
class Child {
public:
    explicit Child(pid_t pid)
        : m_pid(pid)
    {
    }
    ~Child()
    {
        if (m_reaped)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    // Reaps the helper when it has ended, recording how.
    bool tryReap(HelperRunState& result)
    {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done < 0 && errno == ECHILD) {
            // Reaped by the system (SIGCHLD ignored): how it ended is unknown.
            m_reaped = true;
            result.status = HelperProcessStatus::Exited;
            result.exitCode = -1;
            return true;
        }
        if (done != m_pid)
            return false;
        m_reaped = true;
        if (WIFSIGNALED(status)) {
            result.status = HelperProcessStatus::Signalled;
            result.signal = WTERMSIG(status);
        } else {
            result.status = HelperProcessStatus::Exited;
            result.exitCode = WEXITSTATUS(status);
        }
        return true;
    }

private:
    pid_t m_pid;
    bool m_reaped = false;
};

void setLimit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit limit { soft, hard };
    setrlimit(resource, &limit);
}

// The child between fork and exec: only async-signal-safe calls, nothing that allocates.
[[noreturn]] void execChild(
    const char* program, char* const* argv, int input, int output, int errors, const HelperProcessLimits& limits)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    setLimit(RLIMIT_CORE, 0, 0);
    if (limits.addressSpaceBytes)
        setLimit(RLIMIT_AS, limits.addressSpaceBytes, limits.addressSpaceBytes);
    // SIGXCPU at the soft limit, SIGKILL a second later for a helper that catches it.
    if (limits.cpuSeconds)
        setLimit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 1);
    // Moved above 2 first, so that none of them is overwritten by the one before it.
    int in = fcntl(input, F_DUPFD, 3);
    int out = fcntl(output, F_DUPFD, 3);
    int err = errors >= 0 ? fcntl(errors, F_DUPFD, 3) : 2;
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || (errors >= 0 && dup2(err, 2) < 0))
        _exit(127);
    close_range(3, ~0u, 0);
    execve(program, argv, environ);
    _exit(127);
}

HelperRunState runHelper(const HelperProcessRequest& request)
{
    using Clock = std::chrono::steady_clock;
    HelperRunState result;
    if (request.program.empty() || access(request.program.c_str(), X_OK) != 0)
        return result;
    // The whole allowed output (and the byte that shows it exceeded) is reserved up front: untouched,
    // it costs address space only, and the reads then never copy what came before.
    if (request.limits.maxOutputBytes)
        result.output.reserve(request.limits.maxOutputBytes + 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    Descriptor childInput, toChild, fromChild, childOutput, devNull;
    if (!makePipe(childInput, toChild) || !makePipe(fromChild, childOutput))
        return result;
    if (!request.showErrors) {
        devNull.reset(open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!devNull.isOpen())
            return result;
    }
    SigpipeBlock sigpipeBlock;
    // The deadline is on the system's steady clock, not the runtime's replaceable one: the helper
    // runs in real time whatever clock the player reads.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.limits.wallClockMs);
    pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0)
        execChild(
            request.program.c_str(), argv.data(), childInput.get(), childOutput.get(), devNull.get(), request.limits);
    Child child(pid);
    childInput.reset();
    childOutput.reset();
    devNull.reset();
    // A descriptor that becomes readable when the helper ends, where the system offers one.
    Descriptor ended(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

    fcntl(toChild.get(), F_SETFL, O_NONBLOCK);
    fcntl(fromChild.get(), F_SETFL, O_NONBLOCK);
    std::span<const uint8_t> pending = request.input;
    if (pending.empty())
        toChild.reset();
    std::vector<uint8_t>& output = result.output;
    size_t maxOutput = request.limits.maxOutputBytes;
    for (;;) {
        if (!fromChild.isOpen() && child.tryReap(result))
            return result;
        int waitMs = -1;
        if (request.limits.wallClockMs) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                result.status = HelperProcessStatus::TimedOut;
                result.output.clear();
                return result;
            }
            waitMs = static_cast<int>(std::min<decltype(left)>(left, 1 << 30));
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (toChild.isOpen())
            fds[count++] = { toChild.get(), POLLOUT, 0 };
        if (fromChild.isOpen())
            fds[count++] = { fromChild.get(), POLLIN, 0 };
        else if (ended.isOpen())
            fds[count++] = { ended.get(), POLLIN, 0 };
        else
            waitMs = waitMs < 0 ? 1 : std::min(waitMs, 1);
        if (poll(fds, count, waitMs) < 0 && errno != EINTR)
            return result;
        for (nfds_t i = 0; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == toChild.get()) {
                ssize_t wrote = write(toChild.get(), pending.data(), std::min(pending.size(), kIoChunk));
                if (wrote > 0)
                    pending = pending.subspan(static_cast<size_t>(wrote));
                // A helper that stops reading is fed no more; what it wrote is still read.
                if (pending.empty() || (wrote < 0 && errno != EAGAIN && errno != EINTR))
                    toChild.reset();
            } else if (fds[i].fd == fromChild.get()) {
                size_t used = output.size();
                size_t chunk = maxOutput ? std::min(kIoChunk, maxOutput - used + 1) : kIoChunk;
                output.resize(used + chunk);
                ssize_t got = read(fromChild.get(), output.data() + used, chunk);
                output.resize(used + static_cast<size_t>(std::max<ssize_t>(got, 0)));
                if (maxOutput && output.size() > maxOutput) {
                    result.status = HelperProcessStatus::OutputTooLarge;
                    result.output.clear();
                    return result;
                }
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    fromChild.reset();
                    toChild.reset();
                }
            }
        }
    }
}

} // namespace

ResidentHelper::ResidentHelper(std::string program, std::vector<std::string> arguments, bool showErrors)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_showErrors(showErrors)
{
}

ResidentHelper::~ResidentHelper() { stop(); }

bool ResidentHelper::start()
{
    if (m_program.empty() || access(m_program.c_str(), X_OK) != 0)
        return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(m_program.c_str()));
    for (const std::string& argument : m_arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Descriptor childInput, toChild, fromChild, childOutput, devNull;
    if (!makePipe(childInput, toChild) || !makePipe(fromChild, childOutput))
        return false;
    if (!m_showErrors) {
        devNull.reset(open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!devNull.isOpen())
            return false;
    }
    // The address space is limited call by call (prlimit), from above no hard limit.
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        execChild(
            m_program.c_str(), argv.data(), childInput.get(), childOutput.get(), devNull.get(), HelperProcessLimits {});
    m_pid = pid;
    ++m_starts;
    fcntl(toChild.get(), F_SETFL, O_NONBLOCK);
    fcntl(fromChild.get(), F_SETFL, O_NONBLOCK);
    // Kept open from here on; stop closes them.
    m_toChild = toChild.release();
    m_fromChild = fromChild.release();
    return true;
}

void ResidentHelper::stop()
{
    if (m_toChild >= 0)
        ::close(m_toChild);
    if (m_fromChild >= 0)
        ::close(m_fromChild);
    m_toChild = m_fromChild = -1;
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
    m_pid = -1;
}

HelperOutput ResidentHelper::call(std::span<const uint8_t> input, const HelperProcessLimits& limits)
{
    try {
        HelperRunState result = exchange(input, limits);
        if (!result.exitedCleanly())
            stop();
        return result.release();
    } catch (const std::exception&) {
        stop();
        return HelperProcessFailure {};
    }
}

HelperRunState ResidentHelper::exchange(std::span<const uint8_t> input, const HelperProcessLimits& limits)
{
    using Clock = std::chrono::steady_clock;
    HelperRunState result;
    if (!isRunning() && !start())
        return result;
    rlimit space { limits.addressSpaceBytes ? limits.addressSpaceBytes : RLIM_INFINITY, RLIM_INFINITY };
    if (prlimit(m_pid, RLIMIT_AS, &space, nullptr) != 0)
        return result;
    SigpipeBlock sigpipeBlock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.wallClockMs);
    std::span<const uint8_t> pending = input;
    std::vector<uint8_t>& output = result.output;
    uint8_t lengthBytes[4];
    size_t lengthRead = 0;
    uint64_t length = 0;
    size_t maxOutput = limits.maxOutputBytes;
    // The helper closed its output or stopped reading mid-call: how it ended, once it has (it is
    // killed when it does not end within a second), which fails the call whatever its status.
    auto ended = [&] {
        Child child(m_pid);
        m_pid = -1;
        for (int tries = 0; tries < 1000 && !child.tryReap(result); ++tries)
            poll(nullptr, 0, 1);
        if (result.exitedCleanly())
            result.exitCode = -1;
        output.clear();
        return result;
    };
    for (;;) {
        int waitMs = -1;
        if (limits.wallClockMs) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                result.status = HelperProcessStatus::TimedOut;
                output.clear();
                return result;
            }
            waitMs = static_cast<int>(std::min<decltype(left)>(left, 1 << 30));
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (!pending.empty())
            fds[count++] = { m_toChild, POLLOUT, 0 };
        fds[count++] = { m_fromChild, POLLIN, 0 };
        if (poll(fds, count, waitMs) < 0 && errno != EINTR)
            return result;
        for (nfds_t i = 0; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == m_toChild) {
                ssize_t wrote = write(m_toChild, pending.data(), std::min(pending.size(), kIoChunk));
                if (wrote > 0)
                    pending = pending.subspan(static_cast<size_t>(wrote));
                else if (wrote < 0 && errno != EAGAIN && errno != EINTR)
                    return ended();
                continue;
            }
            if (lengthRead < 4) {
                ssize_t got = read(m_fromChild, lengthBytes + lengthRead, 4 - lengthRead);
                if (got > 0) {
                    lengthRead += static_cast<size_t>(got);
                    if (lengthRead == 4) {
                        length = uint64_t { lengthBytes[0] } | uint64_t { lengthBytes[1] } << 8
                            | uint64_t { lengthBytes[2] } << 16 | uint64_t { lengthBytes[3] } << 24;
                        if (maxOutput && length > maxOutput) {
                            result.status = HelperProcessStatus::OutputTooLarge;
                            return result;
                        }
                        output.reserve(static_cast<size_t>(length));
                    }
                }
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                    return ended();
            } else {
                size_t used = output.size();
                size_t chunk = std::min<size_t>(kIoChunk, static_cast<size_t>(length) - used);
                output.resize(used + chunk);
                ssize_t got = chunk ? read(m_fromChild, output.data() + used, chunk) : 0;
                output.resize(used + static_cast<size_t>(std::max<ssize_t>(got, 0)));
                if (chunk && (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)))
                    return ended();
            }
            if (lengthRead == 4 && output.size() == length) {
                if (!pending.empty()) {
                    // A reply before the whole request was read breaks the framing.
                    output.clear();
                    return result;
                }
                result.status = HelperProcessStatus::Exited;
                result.exitCode = 0;
                return result;
            }
        }
    }
}

HelperOutput runHelperProcess(const HelperProcessRequest& request)
{
    // Out of memory for the arguments or the output ends the run as a failure (the helper, when
    // started, is killed and reaped on the way out).
    try {
        return runHelper(request).release();
    } catch (const std::exception&) {
        return HelperProcessFailure {};
    }
}

} // namespace tapestry
