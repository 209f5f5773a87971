/*
 * Keeps the application's identity, idle and background state, and sends events to script
 * listeners registered by type. Host effects go through optional hooks fixed at construction, and
 * a call site tests its hook before using it. The menu holder, storage path and domain string are
 * made on first use and then kept. The event senders fill an ApplicationEvent and pass it to
 * dispatch(), which runs the matching listeners and answers whether the default was prevented.
 */
#include "runtime/services/NativeApplicationObject.h"

#include <cstring>

namespace tapestry {

NativeApplicationObject::NativeApplicationObject(std::string applicationId, std::string publisherId)
    : NativeApplicationObject(std::move(applicationId), std::move(publisherId), Hooks {})
{
}

NativeApplicationObject::NativeApplicationObject(std::string applicationId, std::string publisherId, Hooks hooks)
    : m_applicationId(std::move(applicationId))
    , m_publisherId(std::move(publisherId))
    , m_hooks(std::move(hooks))
{
}

const std::string& NativeApplicationObject::applicationId()
{
    if (m_applicationId.empty() && m_hooks.missingIdReport)
        m_hooks.missingIdReport();
    return m_applicationId;
}

ApplicationMenuHolder& NativeApplicationObject::menuHolder()
{
    // A missing factory and a factory that returns null both end in the default holder, so the
    // dereference below is valid. Once made, the holder is never replaced.
    if (!m_menuHolder)
        m_menuHolder = m_hooks.menuFactory ? m_hooks.menuFactory() : nullptr;
    if (!m_menuHolder)
        m_menuHolder = std::make_unique<ApplicationMenuHolder>();
    return *m_menuHolder;
}

void NativeApplicationObject::rootContentCompleted(const void* target)
{
    // Stored before anyone is told, so a listener can already read it through
    // lastCompletedContent().
    m_lastCompletedContent = target;
    if (m_rootContentEvents)
        m_rootContentEvents->onComplete();
    if (m_hooks.rootContentCompleted)
        m_hooks.rootContentCompleted();
}

void NativeApplicationObject::rootContentError(int32_t errorId, bool report, bool rootMovieMarked)
{
    if (report && !rootMovieMarked && m_rootContentEvents)
        m_rootContentEvents->onError(errorId);
}

void NativeApplicationObject::addListener(const std::string& type, Listener listener)
{
    m_listeners.emplace_back(type, std::move(listener));
    if (type == "networkChange")
        noteNetworkChangeInterest();
}

void NativeApplicationObject::noteNetworkChangeInterest()
{
    // Without the hook the started flag stays false. With it, the flag is set before the call, so
    // a nested request returns here.
    if (m_networkMonitorStarted || !m_hooks.startNetworkMonitor)
        return;
    m_networkMonitorStarted = true;
    m_hooks.startNetworkMonitor();
}

void NativeApplicationObject::setExecuteInBackground(bool value)
{
    bool was = m_executeInBackground;
    m_executeInBackground = value;
    // Only a change from true to false ends the task; clearing an already clear flag does nothing.
    // The new value is stored first, so the hook reads false.
    if (was && !value && m_hooks.endBackgroundTask)
        m_hooks.endBackgroundTask();
}

FileResult<const char*> NativeApplicationObject::systemIdleMode(int32_t sandbox) const
{
    if (sandbox != kFileSandboxApplication)
        return FileError(FileError::Security, 3205);
    return m_keepAwake ? "keepAwake" : "normal";
}

FileStatus NativeApplicationObject::setSystemIdleMode(const char* mode, int32_t sandbox, bool rootPlayer)
{
    // This test comes first: a player other than the root one gets success even for a null mode or
    // another sandbox.
    if (!rootPlayer)
        return {};
    if (sandbox != kFileSandboxApplication)
        return FileError(FileError::Security, 3205);
    if (!mode)
        return FileError(FileError::Argument, 2007, "idleMode");
    // An unknown word returns before the idle timer is touched and leaves the earlier mode in
    // force.
    if (std::strcmp(mode, "normal") == 0)
        m_keepAwake = false;
    else if (std::strcmp(mode, "keepAwake") == 0)
        m_keepAwake = true;
    else
        return FileError(FileError::Argument, 2008, "systemIdleMode");
    if (m_hooks.idleTimer) {
        m_hooks.idleTimer(false);
        if (m_keepAwake)
            m_hooks.idleTimer(true);
    }
    return {};
}

std::optional<std::string> NativeApplicationObject::applicationStoragePath(PlatformFileSystem& files)
{
    if (!m_storagePath) {
        FileResult<std::string> path = FileStatics::applicationStorageDirectory(files, m_applicationId, m_publisherId);
        // A failure is not cached, so the next call tries the lookup again.
        if (!path)
            return std::nullopt;
        m_storagePath = path.releaseValue();
    }
    return m_storagePath;
}

const std::string& NativeApplicationObject::applicationDomainString(uint32_t compatibilityFlags)
{
    // With id "demo" and flags 0x0006 the first call stores "#appid/demo"; a later call with flags
    // 0 still gets that string.
    if (!m_domainString)
        m_domainString = (compatibilityFlags & kDomainWithIdFlag) ? "#appid/" + m_applicationId : "#appid/";
    return *m_domainString;
}

bool NativeApplicationObject::dispatchOpenedUrl(
    const std::string& url, const char* sourceApplication, const char* annotation, int32_t apiLevel)
{
    if (apiLevel < 25) {
        const char* arguments[] = { url.c_str() };
        return dispatchInvokeEvent(1, arguments, nullptr);
    }
    // The array only borrows its pointers; dispatchInvokeEvent copies the texts into the event
    // before listeners run.
    const char* arguments[] = { url.c_str(), sourceApplication, annotation };
    return dispatchInvokeEvent(3, arguments, "openUrl");
}

bool NativeApplicationObject::dispatch(ApplicationEvent& event)
{
    // A listener added while the event is sent hears the next one.
    size_t count = m_listeners.size();
    // Listeners run in the order they were added and share one event, so preventing the default
    // does not stop the later ones.
    for (size_t i = 0; i < count; ++i) {
        if (m_listeners[i].first == event.type)
            m_listeners[i].second(event);
    }
    return event.defaultPrevented;
}

bool NativeApplicationObject::dispatchExiting()
{
    ApplicationEvent event;
    event.type = "exiting";
    event.cancelable = true;
    return dispatch(event);
}

void NativeApplicationObject::dispatchSimpleEvent(const char* type)
{
    ApplicationEvent event;
    event.type = type;
    dispatch(event);
}

bool NativeApplicationObject::dispatchInvokeEvent(int32_t count, const char* const* arguments, const char* reason)
{
    ApplicationEvent event;
    event.type = "invoke";
    // A null array gives an empty list whatever the count, while a null entry keeps its place, so
    // later arguments do not shift.
    for (int32_t i = 0; i < count && arguments; ++i) {
        if (arguments[i])
            event.arguments.emplace_back(arguments[i]);
        else
            event.arguments.emplace_back(std::nullopt);
    }
    event.currentDirectory = std::make_unique<FileObject>("/");
    if (reason)
        event.reason = reason;
    return dispatch(event);
}

} // namespace tapestry
