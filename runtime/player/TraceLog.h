#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tapestry {

class CTGlobals;
class PlatformFileSystem;

// The runtime's diagnostic output, written into the log directory (Documents/Logs under the data
// root): the trace output (standard error, redirected into the trace file when tracing or error
// reporting is on), the policy-file log "policyfiles.txt", the category logs and the leak report
// "leaks.txt". Failures to write are silent. URLs lose their user-info part on the way.

constexpr const char* kDefaultTraceFileName = "lumenlog.txt";
constexpr const char* kPolicyLogFileName = "policyfiles.txt";
constexpr const char* kLeakFileName = "leaks.txt";

// After tb.cfg is read: with error reporting or trace output on, standard error is reopened onto the
// trace file, emptied (left alone when the log directory cannot be made); then, with PolicyFileLog on
// and PolicyFileLogAppend off, "policyfiles.txt" is emptied.
void openTraceLog(CTGlobals& globals, PlatformFileSystem& fs);

// Formats with the runtime string's format language and writes the text to standard error, flushed,
// under the globals' output lock.
void traceOutputPrintf(CTGlobals& globals, const char* format, ...);

// Policy messages: levels 0 success, 2 warning, 3 error (others write nothing).
enum PolicyLevel : int32_t { kPolicySuccess = 0, kPolicyWarning = 2, kPolicyError = 3 };
// Writes one policy line: the level's prefix, the message and "\n"; to the trace output for a warning
// or error while error reporting is on, and appended to "policyfiles.txt" when toPolicyLog. An empty
// message writes nothing. Returns the line written, or an empty string.
std::string logPolicyMessage(CTGlobals& globals, int32_t level, const char* message, bool toPolicyLog);

// The category logs' output (installed by the globals while they are initialised): appends the text to
// the category's file.
void writeCategoryLog(int category, const char* text);
// The file of a category, or null for a number outside the table.
const char* categoryLogFileName(int category);

// Writes "Leaked bytes: <count>" into "leaks.txt" (emptied first); false when it cannot be opened.
bool writeLeakReport(PlatformFileSystem& fs, uint64_t leakedBytes);

// The text with the user-info part ("user:password@") of every URL authority removed.
std::string stripUrlUserInfo(std::string_view text);

} // namespace tapestry
