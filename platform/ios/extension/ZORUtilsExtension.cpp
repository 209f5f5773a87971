// The native side of the application's extension: alerts, the backup exclusion mark, the system
// version test and the network status, with their results sent back as status events.
//
// Each alert answers through the context that showed it (kept with the alert), so that two alerts
// open at once both report. Arguments are read only inside the argument array: a missing or mistyped
// text reads as empty and a missing or mistyped number as 0. The context finalizer frees the
// context's function table.

#include "platform/ios/extension/ZORUtilsExtension.h"

#include "platform/host/net/Reachability.h"

#include <sys/xattr.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace tapestry::zorutils {

namespace {

// Guards the one Host record. Readers copy the field they need under the lock and use the copy
// after releasing it, so neither the log sink nor the flags probe runs with this lock held.
std::mutex hostLock;
Host& host()
{
    static Host current;
    return current;
}

void log(const std::string& line)
{
    // The sink is called on a copy once the guard is gone: std::mutex is not recursive, so a sink
    // that itself called log or setHost would otherwise deadlock.
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> guard(hostLock);
        sink = host().log;
    }
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

std::string textArgument(uint32_t argc, ExtObject argv[], uint32_t index)
{
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    // The index is tested before argv[index] is read, so a call with too few arguments never reads
    // past the array.
    if (!argv || index >= argc || ExtObjectToUtf8(argv[index], &length, &bytes) != EXT_OK || !bytes)
        return {};
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

int32_t intArgument(uint32_t argc, ExtObject argv[], uint32_t index)
{
    int32_t value = 0;
    if (!argv || index >= argc || ExtObjectToInt32(argv[index], &value) != EXT_OK)
        return 0;
    return value;
}

void sendStatus(ExtContext context, const char* code, const std::string& level)
{
    // No lengths are passed, so both texts must end in a NUL; c_str() supplies it for the level.
    ExtPostStatusEvent(
        context, reinterpret_cast<const uint8_t*>(code), reinterpret_cast<const uint8_t*>(level.c_str()));
}

// One shown alert: it keeps the context that showed it until its button is pressed.
struct AlertManager {
    ExtContext context = nullptr;
};
std::mutex alertsLock;
// Owns the records of the alerts still open. The button callbacks hold raw AlertManager pointers,
// which stay valid while other alerts come and go because each record is its own heap object. Use
// it only under alertsLock.
std::list<std::unique_ptr<AlertManager>>& openAlerts()
{
    static std::list<std::unique_ptr<AlertManager>> alerts;
    return alerts;
}

void alertClosed(AlertManager* manager, int index)
{
    char level[32];
    // The index goes out as bare lower-case hexadecimal: 0 gives "0", 1 gives "1" and 10 would
    // give "a". A negative index is widened to long first, so -1 becomes all f digits; even 16 of
    // them fit the buffer.
    std::snprintf(level, sizeof(level), "%lx", static_cast<unsigned long>(static_cast<long>(index)));
    sendStatus(manager->context, "EVT_ALERT_CLOSED", level);
    std::lock_guard<std::mutex> guard(alertsLock);
    // This destroys the record, so the event above has to be sent first and manager must not be
    // used afterwards. The match is by address, which leaves other alerts of the same context
    // alone.
    openAlerts().remove_if([manager](const std::unique_ptr<AlertManager>& open) { return open.get() == manager; });
}

ExtObject errorMessage(ExtContext context, void*, uint32_t argc, ExtObject argv[])
{
    std::string title = textArgument(argc, argv, 0);
    std::string message = textArgument(argc, argv, 1);
    int32_t count = intArgument(argc, argv, 2);
    // The first button is there whatever the count says, with an empty label if its text is
    // missing. Only a count of exactly 2 adds the second, so 0, 1 and 3 all give one button.
    std::vector<std::string> buttons { textArgument(argc, argv, 3) };
    if (count == 2)
        buttons.push_back(textArgument(argc, argv, 4));
    AlertHost* alerts = nullptr;
    {
        std::lock_guard<std::mutex> guard(hostLock);
        alerts = host().alerts;
    }
    // Without an alert host the call ends before a record is made, so no closing event follows.
    if (!alerts)
        return nullptr;
    AlertManager* manager = nullptr;
    {
        // The record is listed and given its context before show runs, so a press can find it at
        // once. The lock is released before show because alertClosed takes it again, and a press
        // answered inside show would deadlock.
        std::lock_guard<std::mutex> guard(alertsLock);
        openAlerts().push_back(std::make_unique<AlertManager>());
        manager = openAlerts().back().get();
        manager->context = context;
    }
    alerts->show(title, message, buttons, [manager](int index) { alertClosed(manager, index); });
    return nullptr;
}

ExtObject setFolderDoNotBackUp(ExtContext context, void*, uint32_t argc, ExtObject argv[])
{
    std::string path = textArgument(argc, argv, 0);
    const uint8_t value = 1;
    // Flags of 0 let setxattr create the mark or overwrite one that is there, so marking a folder
    // twice also succeeds. The event carries "0" on success and "-1" on failure, without the
    // errno.
    int result = ::setxattr(path.c_str(), kBackupAttribute, &value, 1, 0);
    sendStatus(context, "EVT_BACKUP_ATTR_RESULT", std::to_string(result < 0 ? -1 : result));
    return nullptr;
}

ExtObject isDocumentsFolderSafe(ExtContext context, void*, uint32_t, ExtObject[])
{
    std::string version;
    {
        std::lock_guard<std::mutex> guard(hostLock);
        version = host().systemVersion;
    }
    // The default "9.3" answers "true", since 9 > 5 settles it at the first number. An empty
    // version counts as 0 and answers "false".
    sendStatus(context, "EVT_DOCUMENTS_SAFE_RESULT", versionAtLeast(version, "5.0.1") ? "true" : "false");
    return nullptr;
}

ExtObject getNetworkStatus(ExtContext, void*, uint32_t, ExtObject[])
{
    std::function<uint32_t()> flags;
    {
        std::lock_guard<std::mutex> guard(hostLock);
        flags = host().reachabilityFlags;
    }
    // Runs after the guard's scope has closed because networkStatusForFlags logs, and log takes
    // hostLock itself.
    int32_t status = networkStatusForFlags(flags ? flags() : defaultRouteReachabilityFlags());
    ExtObject answer = nullptr;
    if (ExtInt32ToObject(status == 1 || status == 2 ? status : 0, &answer) != EXT_OK)
        return nullptr;
    return answer;
}

std::mutex tablesLock;
// Owns the function table handed out for each context. A table lives until its context is
// finalized or initialized again, and is reached only under tablesLock.
std::map<ExtContext, ExtNamedFunction*>& tables()
{
    static std::map<ExtContext, ExtNamedFunction*> byContext;
    return byContext;
}

void contextInitializer(void*, const uint8_t*, ExtContext context, uint32_t* count, const ExtNamedFunction** functions)
{
    // Allocated with malloc because the tables are released with std::free. The size, the entries
    // filled below and the count reported at the end must change together.
    auto* table = static_cast<ExtNamedFunction*>(std::malloc(4 * sizeof(ExtNamedFunction)));
    if (!table) {
        *count = 0;
        *functions = nullptr;
        return;
    }
    table[0] = { reinterpret_cast<const uint8_t*>("ErrorMsg"), nullptr, &errorMessage };
    table[1] = { reinterpret_cast<const uint8_t*>("SetFolderDoNotBackUp"), nullptr, &setFolderDoNotBackUp };
    table[2] = { reinterpret_cast<const uint8_t*>("IsDocumentsFolderSafe"), nullptr, &isDocumentsFolderSafe };
    table[3] = { reinterpret_cast<const uint8_t*>("GetNetworkStatus"), nullptr, &getNetworkStatus };
    {
        std::lock_guard<std::mutex> guard(tablesLock);
        // A new context gets a null slot, on which free does nothing; a context seen before has
        // its old table freed here instead of leaked.
        ExtNamedFunction*& slot = tables()[context];
        std::free(slot);
        slot = table;
    }
    *count = 4;
    *functions = table;
}

void contextFinalizer(ExtContext context)
{
    log("Entering ContextFinalizer()");
    {
        // The inner scope releases tablesLock before alertsLock is taken, so the two are never
        // held together and no lock order arises between them.
        std::lock_guard<std::mutex> guard(tablesLock);
        auto found = tables().find(context);
        if (found != tables().end()) {
            std::free(found->second);
            tables().erase(found);
        }
    }
    // Alerts of this context are unlinked, not erased: their button callbacks still hold the
    // record's address, and alertClosed removes the record when the press comes.
    std::lock_guard<std::mutex> guard(alertsLock);
    for (const std::unique_ptr<AlertManager>& open : openAlerts())
        if (open->context == context)
            open->context = nullptr; // its answer has nowhere to go
    log("Exiting ContextFinalizer()");
}

// Stores no extension data and hands back the pair of functions that set up and tear down each
// context.
void extensionInitializer(void** extensionData, ExtContextInitializer* initializer, ExtContextFinalizer* finalizer)
{
    log("Entering ExtInitializer()");
    *extensionData = nullptr;
    *initializer = &contextInitializer;
    *finalizer = &contextFinalizer;
    log("Exiting ExtInitializer()");
}

// Only logs: the extension data is null, and the function tables are freed context by context in
// contextFinalizer.
void extensionFinalizer(void*)
{
    log("Entering ExtFinalizer()");
    log("Exiting ExtFinalizer()");
}

// The null pair ends the table, since linkedEntryPoints returns a bare pointer with no count. The
// functions are stored as void*, so a caller must cast each back to its exact signature.
const ExtensionEntryPoint kEntryPoints[] = {
    { "ExtInitializer", reinterpret_cast<void*>(&extensionInitializer) },
    { "ExtFinalizer", reinterpret_cast<void*>(&extensionFinalizer) },
    { nullptr, nullptr },
};

} // namespace

void setHost(Host next)
{
    // Replaces the whole record rather than merging: a field the caller leaves unset goes back to
    // its default, for example no log sink.
    std::lock_guard<std::mutex> guard(hostLock);
    host() = std::move(next);
}

const ExtensionEntryPoint* linkedEntryPoints() { return kEntryPoints; }

// Logs the flags as letters, then decides in steps where later ones override earlier ones.
// Reachable with a connection required gives 0; adding on-demand without intervention raises it to
// 1; the cellular flag, tested last, makes it 2 even if a connection is still required. Without
// the reachable flag the answer is 0 whatever else is set. The caller must not hold hostLock,
// because log takes it.
int32_t networkStatusForFlags(uint32_t flags)
{
    char line[128];
    std::snprintf(line, sizeof(line), "Reachability Flag Status: %c%c %c%c%c%c%c%c%c %s",
        (flags & kReachabilityCellular) ? 'W' : '-', (flags & kReachabilityReachable) ? 'R' : '-',
        (flags & kReachabilityTransient) ? 't' : '-', (flags & kReachabilityConnectionRequired) ? 'c' : '-',
        (flags & kReachabilityConnectionOnTraffic) ? 'C' : '-', (flags & kReachabilityInterventionRequired) ? 'i' : '-',
        (flags & kReachabilityConnectionOnDemand) ? 'D' : '-', (flags & kReachabilityLocalAddress) ? 'l' : '-',
        (flags & kReachabilityDirect) ? 'd' : '-', "networkStatusForFlags");
    log(line);
    if (!(flags & kReachabilityReachable))
        return 0;
    int32_t status = (flags & kReachabilityConnectionRequired) ? 0 : 1;
    if ((flags & (kReachabilityConnectionOnTraffic | kReachabilityConnectionOnDemand))
        && !(flags & kReachabilityInterventionRequired))
        status = 1;
    if (flags & kReachabilityCellular)
        status = 2;
    return status;
}

bool versionAtLeast(const std::string& version, const std::string& minimum)
{
    // Numbers separated by non-digits, compared in order; a missing number counts as 0.
    auto numbers = [](const std::string& text) {
        std::vector<unsigned long long> out;
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] < '0' || text[i] > '9') {
                ++i;
                continue;
            }
            unsigned long long value = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                // Once the value reaches 100000000000 further digits are skipped, so a very long
                // run cannot overflow; such numbers are compared by their leading digits only.
                value = value < 100000000000ULL ? value * 10 + static_cast<unsigned>(text[i] - '0') : value;
                ++i;
            }
            out.push_back(value);
        }
        return out;
    };
    std::vector<unsigned long long> a = numbers(version), b = numbers(minimum);
    // The first differing pair decides. "5.1" against "5.0.1" is true at 1 > 0; "5" against
    // "5.0.1" is padded to 5, 0, 0 and is false at 0 < 1.
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        unsigned long long x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    // No pair differed, so the versions are equal, as "5" and "5.0" are, and equal meets the
    // minimum.
    return true;
}

} // namespace tapestry::zorutils
