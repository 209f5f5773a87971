#pragma once

#include <cstdarg>

namespace tapestry {

// Services of the layers above the foundation that foundation code calls. The foundation may not
// depend on those layers, so each layer installs its service here when it starts (the player core
// in its start-up of the runtime globals). Until then the fallback named at each service applies.

// The player core's category log (logMessage). Fallback: nothing is logged.
using LogMessageService = void (*)(int category, const char* format, va_list arguments);
void setLogMessageService(LogMessageService service);
void logRuntimeMessage(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The older scripting model's text of a number (numberToString): a new C string from sysAlloc that
// the caller frees with sysFree. Fallback: no text (null).
using NumberToStringService = char* (*)(double value);
void setNumberToStringService(NumberToStringService service);
char* numberToStringService(double value);

} // namespace tapestry
