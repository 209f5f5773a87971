/*
 * Formats into a fixed stack buffer, without heap memory of its own; vsnprintf cuts longer text
 * and still terminates it.
 */
#include "runtime/foundation/memory/GCLog.h"

#include "runtime/platform/VmPlatform.h"

#include <cstdarg>
#include <cstdio>

namespace tbgc {

void gcLog(const char* format, ...)
{
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    mvmplus::platformPrint(buffer);
}

} // namespace tbgc
