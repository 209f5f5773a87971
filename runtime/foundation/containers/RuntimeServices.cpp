/*
 * Holds one function pointer per service and forwards calls to it, or does nothing when none is
 * installed.
 */
#include "runtime/foundation/containers/RuntimeServices.h"

#include <atomic>

namespace tapestry {

namespace {
std::atomic<LogMessageService> s_logMessage { nullptr };
std::atomic<NumberToStringService> s_numberToString { nullptr };
} // namespace

void setLogMessageService(LogMessageService service) { s_logMessage.store(service); }

void logRuntimeMessage(int category, const char* format, ...)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes the service in between.
    LogMessageService service = s_logMessage.load();
    if (!service)
        return;
    va_list arguments;
    va_start(arguments, format);
    service(category, format, arguments);
    va_end(arguments);
}

void setNumberToStringService(NumberToStringService service) { s_numberToString.store(service); }

char* numberToStringService(double value)
{
    NumberToStringService service = s_numberToString.load();
    return service ? service(value) : nullptr;
}

} // namespace tapestry
