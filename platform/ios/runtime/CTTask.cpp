// In-process tasks: the handler registry, the task thread and the exit responder.

#include "platform/ios/runtime/CTTask.h"

#include <unistd.h>

namespace tapestry {

namespace {

// The list owns its nodes but only borrows the handlers: unregistering deletes the node and leaves
// the handler alone.
struct HandlerNode {
    HandlerNode* next;
    NativeExtensionTaskHandler* handler;
};

std::mutex s_registryLock;
HandlerNode* s_handlers = nullptr;

} // namespace

void registerTaskHandler(NativeExtensionTaskHandler* handler)
{
    std::lock_guard<std::mutex> guard(s_registryLock);
    // The newest node becomes the head, so after registering A and then B, B wins a path that both
    // serve.
    s_handlers = new HandlerNode { s_handlers, handler };
}

void unregisterTaskHandler(NativeExtensionTaskHandler* handler)
{
    std::lock_guard<std::mutex> guard(s_registryLock);
    // Walking the links instead of the nodes lets the head be unlinked like any other node. One
    // call removes one entry, so a handler registered twice stays registered once.
    for (HandlerNode** link = &s_handlers; *link; link = &(*link)->next) {
        if ((*link)->handler == handler) {
            HandlerNode* node = *link;
            *link = node->next;
            delete node;
            return;
        }
    }
}

TaskPipe::TaskPipe()
{
    if (::pipe(m_fds) != 0)
        m_fds[0] = m_fds[1] = -1;
}

TaskPipe::~TaskPipe()
{
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Destroying a joinable std::thread would terminate the process, and the thread still uses this
// object's members.
CTTask::~CTTask() { waitUntilExit(); }

void CTTask::launch()
{
    NativeExtensionTaskHandler* chosen = nullptr;
    {
        // The lock is held while the tests run and is not recursive, so a test must not register
        // or unregister handlers.
        std::lock_guard<std::mutex> guard(s_registryLock);
        for (HandlerNode* node = s_handlers; node; node = node->next) {
            if (node->handler->test(node->handler, launchPath.c_str())) {
                chosen = node->handler;
                break;
            }
        }
    }
    m_handler = chosen;
    if (!chosen)
        throw TaskLaunchError();
    // Set before the thread starts, so that it cannot overwrite the false that main stores at its
    // end.
    m_running = true;
    m_thread = std::thread([this] { main(); });
}

void CTTask::main()
{
    std::vector<std::string> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(launchPath);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers are taken only once the strings are all in place. Two arguments give argc 3 and
    // four entries, the last one null.
    for (std::string& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const int32_t descriptors[3]
        = { standardInput.readDescriptor(), standardOutput.writeDescriptor(), standardError.writeDescriptor() };
    // The exit code is stored before the running flag drops, so whoever sees the task end reads
    // its final status.
    m_exitCode = m_handler->run(
        m_handler, currentDirectoryPath.c_str(), descriptors, static_cast<int32_t>(strings.size()), argv.data());
    m_running = false;
}

void CTTask::waitUntilExit()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ProcessExitResponder::exited(const CTTask* task)
{
    if (!m_process || task != m_process->task)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_process->lock);
        if (m_process->wakeDescriptor >= 0) {
            const char wake = 'x';
            [[maybe_unused]] ssize_t written = ::write(m_process->wakeDescriptor, &wake, 1);
        }
    }
    m_process->waiters.notify_all();
}

} // namespace tapestry
