#pragma once

#include <cstdarg>
#include <cstdint>

namespace tapestry {

// The player's category log. Category 2 carries player and thread notices.
enum LogCategory : int {
    kLogPlayerStats = 0,
    kLogPlayerLifeEvents = 2,
    kLogPlayerInstances = 3,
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
