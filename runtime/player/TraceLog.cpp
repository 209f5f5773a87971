/*
 * Turns diagnostic text into output on standard error and in the log files. Trace text, whether
 * formatted by traceOutputPrintf or built by logPolicyMessage, passes through writeTraceText,
 * which removes URL user-info and then writes under the output lock. Policy and category lines are
 * cleaned the same way and go to writeLogFile by file name. openTraceLog belongs before the first
 * trace line, since earlier output goes wherever standard error pointed until then.
 */
#include "runtime/player/TraceLog.h"

#include "runtime/foundation/containers/LumenString.h"
#include "runtime/foundation/platform/FileRoutines.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/LogMessage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tapestry {

namespace {

// The index is the category number, so the order is fixed: the two reserved entries keep
// "instaback.txt" at 8.
constexpr const char* kCategoryFiles[] = {
    "playerstats.txt",
    "extvideo.txt",
    "playerlifeevents.txt",
    "playerinstancemanagement.txt",
    "gpustats.txt",
    "memorystats.txt",
    "reserved",
    "reserved",
    "instaback.txt",
};

bool endsAuthority(char c)
{
    return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\''
        || c == '<' || c == '>';
}

// Null marks an unknown level, such as 1, and makes logPolicyMessage write nothing.
const char* policyPrefix(int32_t level)
{
    switch (level) {
    case kPolicySuccess:
        return "IDS_CONSOLE_PREFIX_OK";
    case kPolicyWarning:
        return "IDS_CONSOLE_PREFIX_WARNING";
    case kPolicyError:
        return "IDS_CONSOLE_PREFIX_ERROR";
    default:
        return nullptr;
    }
}

void writeTraceText(CTGlobals& globals, const char* text)
{
    std::string clean = stripUrlUserInfo(text);
    // The text is cleaned before the lock is taken, so the lock is held just for the write and the
    // flush.
    CriticalSectionGuard guard(&globals.outputLock);
    // The text is not used as a format here, so a '%' in it is printed as it stands.
    std::fputs(clean.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

std::string stripUrlUserInfo(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    size_t copied = 0;
    for (size_t scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", scheme)) {
        size_t start = scheme + 3;
        size_t end = start;
        while (end < text.size() && !endsAuthority(text[end]))
            ++end;
        size_t at = text.substr(start, end - start).rfind('@');
        if (at != std::string_view::npos) {
            result.append(text.substr(copied, start - copied));
            copied = start + at + 1;
        }
        // The search goes on after this authority. Text between copied and here is not lost: the
        // next cut or the final append takes it.
        scheme = end;
    }
    result.append(text.substr(copied));
    return result;
}

void openTraceLog(CTGlobals& globals, PlatformFileSystem& fs)
{
    const RuntimeSettings& settings = globals.settings();
    if (settings.errorReportingEnable || settings.traceOutputFileEnable) {
        LumenFileString path;
        if (fs.logDirectory(&path)) {
            path.appendPath(settings.traceFileName());
            fs.redirectStandardError(path, true);
        }
    }
    // Does not depend on the redirection: the policy log is emptied even when the trace file could
    // not be set up.
    if (settings.policyFileLog && !settings.policyFileLogAppend)
        writeLogFile(fs, kPolicyLogFileName, "", true);
}

void traceOutputPrintf(CTGlobals& globals, const char* format, ...)
{
    if (!format)
        return;
    LumenString text("");
    va_list arguments;
    va_start(arguments, format);
    text.appendFormatArgs(format, arguments);
    va_end(arguments);
    writeTraceText(globals, text.buffer());
}

std::string logPolicyMessage(CTGlobals& globals, int32_t level, const char* message, bool toPolicyLog)
{
    const char* prefix = policyPrefix(level);
    if (!prefix || !message || !*message)
        return std::string();
    const RuntimeSettings& settings = globals.settings();
    // A success message never reaches the trace output, whatever the settings; it can go to the
    // policy log alone.
    bool toTrace = level != kPolicySuccess && settings.errorReportingEnable;
    if (!toTrace && !toPolicyLog)
        return std::string();
    std::string line = stripUrlUserInfo(std::string(prefix) + message + "\n");
    if (toTrace)
        writeTraceText(globals, line.c_str());
    if (toPolicyLog) {
        PlatformFileSystem fs;
        writeLogFile(fs, kPolicyLogFileName, line.c_str(), false);
    }
    return line;
}

const char* categoryLogFileName(int category)
{
    if (category < 0 || category >= static_cast<int>(std::size(kCategoryFiles)))
        return nullptr;
    return kCategoryFiles[category];
}

void writeCategoryLog(int category, const char* text)
{
    const char* name = categoryLogFileName(category);
    if (!name || !text)
        return;
    // A file system per line: lines may come from any thread.
    PlatformFileSystem fs;
    writeLogFile(fs, name, stripUrlUserInfo(text).c_str(), false);
}

bool writeLeakReport(PlatformFileSystem& fs, uint64_t leakedBytes)
{
    LumenFileString path;
    if (!fs.logDirectory(&path))
        return false;
    path.appendPath(kLeakFileName);
    // The deleter closes the file on each return below and is not run for a null pointer, so a
    // failed open needs no cleanup.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.utf8(), "w+"), std::fclose);
    if (!file)
        return false;
    std::fprintf(file.get(), "Leaked bytes: %llu", static_cast<unsigned long long>(leakedBytes));
    return true;
}

} // namespace tapestry
