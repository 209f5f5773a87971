#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {

// A handler that serves launch paths in the process, as the phone starts no other process: test
// answers non-zero for the paths it serves; run gets the working directory, the three descriptors
// {input, output, error}, the argument count and the argument vector (the launch path first) and
// answers the exit code.
struct NativeExtensionTaskHandler {
    int32_t (*test)(NativeExtensionTaskHandler* handler, const char* launchPath);
    int32_t (*run)(NativeExtensionTaskHandler* handler, const char* workingDirectory, const int32_t* descriptors,
        int32_t argc, char** argv);
};

// The process's task handlers, searched from the newest: nothing registers one in this application.
void registerTaskHandler(NativeExtensionTaskHandler* handler);
void unregisterTaskHandler(NativeExtensionTaskHandler* handler);

// A pipe: its read and write descriptors (-1 when it could not be made), closed with it.
class TaskPipe {
public:
    TaskPipe();
    ~TaskPipe();
    TaskPipe(const TaskPipe&) = delete;
    TaskPipe& operator=(const TaskPipe&) = delete;
    int32_t readDescriptor() const { return m_fds[0]; }
    int32_t writeDescriptor() const { return m_fds[1]; }

private:
    int m_fds[2] = { -1, -1 };
};

// Raised by launch when no handler serves the path.
class TaskLaunchError : public std::invalid_argument {
public:
    TaskLaunchError()
        : std::invalid_argument("No task handler")
    {
    }
};

// A child process served in the process: a thread that runs the handler chosen by the launch path
// over the three pipes. The exit code is the handler's; terminate only sets the cancellation flag,
// which the handler may look at.
class CTTask {
public:
    CTTask() = default;
    ~CTTask();
    CTTask(const CTTask&) = delete;
    CTTask& operator=(const CTTask&) = delete;

    std::string launchPath;
    std::vector<std::string> arguments;
    std::string currentDirectoryPath;
    TaskPipe standardInput;
    TaskPipe standardOutput;
    TaskPipe standardError;

    // Chooses the handler and starts the thread; TaskLaunchError when no handler serves the path.
    void launch();
    void interrupt() { m_cancelled = true; }
    void terminate() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool isRunning() const { return m_running; }
    int32_t terminationStatus() const { return m_exitCode; }
    // Waits for the thread to end (nothing when it never started).
    void waitUntilExit();

private:
    void main();

    NativeExtensionTaskHandler* m_handler = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_cancelled { false };
    std::atomic<int32_t> m_exitCode { 0 };
};

// The runtime's native-process object as the exit responder sees it: its monitor (a recursive lock
// with waiters), its task and the descriptor that wakes it.
struct NativeProcessRecord {
    std::recursive_mutex lock;
    std::condition_variable_any waiters;
    const CTTask* task = nullptr;
    int32_t wakeDescriptor = -1;
};

// Wakes the native-process object when its task ends: one byte 'x' to the wake descriptor under the
// monitor's lock, then the monitor's waiters are notified.
class ProcessExitResponder {
public:
    explicit ProcessExitResponder(NativeProcessRecord* process)
        : m_process(process)
    {
    }
    void exited(const CTTask* task);

private:
    NativeProcessRecord* m_process;
};

} // namespace tapestry
