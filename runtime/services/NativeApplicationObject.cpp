#include "runtime/services/NativeApplicationObject.h"

namespace tapestry {

const std::string& NativeApplicationObject::applicationId()
{
    if (m_applicationId.empty() && m_missingIdReport)
        m_missingIdReport();
    return m_applicationId;
}

void NativeApplicationObject::addListener(const std::string& type, Listener listener)
{
    m_listeners.emplace_back(type, std::move(listener));
}

bool NativeApplicationObject::dispatch(ApplicationEvent& event)
{
    // A listener added while the event is sent hears the next one.
    size_t count = m_listeners.size();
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
