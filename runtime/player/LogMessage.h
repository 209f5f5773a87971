#pragma once

#include <cstdarg>
#include <cstdint>

namespace tapestry {

// The player's category log. Category 2 carries player and thread notices, category 3 the start-up
// timings. Each category has a file of its own in the log directory (TraceLog.h); category 8 is never
// enabled by the configuration.
enum LogCategory : int {
    kLogPlayerStats = 0,
    kLogExternalVideo = 1,
    kLogPlayerLifeEvents = 2,
    kLogPlayerInstances = 3,
    kLogGpuStats = 4,
    kLogMemoryStats = 5,
    kLogInstaback = 8,
};

// Where category messages go: called with the category and the formatted text.
using LogOutput = void (*)(int category, const char* text);

// Enables the categories whose bits are set and sets the output (null: no log).
void setLogOutput(uint32_t categoryMask, LogOutput output);

// Formats the text (printf rules, at most 2,047 bytes) and hands it to the output, when the category
// is enabled and an output exists. Runs inside its own entry into the runtime: without a heap, or
// when the heap aborts meanwhile, the message is dropped. No newline is added.
void logMessage(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logMessageArgs(int category, const char* format, va_list arguments);

} // namespace tapestry
