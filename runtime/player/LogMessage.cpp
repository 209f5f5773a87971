#include "runtime/player/LogMessage.h"

#include "runtime/foundation/memory/GCEnterFrame.h"

#include <atomic>
#include <cstdio>

namespace tapestry {

namespace {

constexpr size_t kLogBufferSize = 2048;

std::atomic<uint32_t> s_categoryMask { 0 };
std::atomic<LogOutput> s_output { nullptr };

} // namespace

void setLogOutput(uint32_t categoryMask, LogOutput output)
{
    s_categoryMask.store(categoryMask);
    s_output.store(output);
}

void logMessageArgs(int category, const char* format, va_list arguments)
{
    if (category < 0 || category > 31 || !(s_categoryMask.load() & (1u << category)))
        return;
    LogOutput output = s_output.load();
    if (!output || !format)
        return;
    tbgc::enterRuntime([&] {
        char text[kLogBufferSize];
        std::vsnprintf(text, sizeof(text), format, arguments);
        output(category, text);
    });
}

void logMessage(int category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logMessageArgs(category, format, arguments);
    va_end(arguments);
}

} // namespace tapestry
