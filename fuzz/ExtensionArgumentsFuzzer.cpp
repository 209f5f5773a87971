// libFuzzer target: the native side of the application's extension as scripts call it, through the
// runtime's extension interface. The input is a program of calls: each starts with a byte choosing
// the function ("ErrorMsg", "SetFolderDoNotBackUp" on a name below a temporary folder,
// "IsDocumentsFolderSafe" with a fuzzed system version, "GetNetworkStatus" with fuzzed flags, a name
// the context does not have) and a byte giving the argument count (0 to 7), followed by the arguments,
// each a kind byte (null, integer, text, double, boolean) and its value (4 bytes, a length byte and
// that many bytes, 8 bytes, 1 byte).
// Alerts are pressed with fuzzed indices, in a fuzzed order. Every input ends with the context
// disposed: nothing may crash, read outside an argument array or leak; every status event has one of
// the three codes and a level of the promised form.
#include "fuzz/ScratchFolder.h"
#include "platform/ios/extension/ZORUtilsExtension.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text(size_t length)
    {
        length = std::min(length, size - at);
        std::string out(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return out;
    }
};

std::string& folder()
{
    static std::string made = tapestry::fuzz::scratchFolder("zor-fuzz");
    return made;
}

void checkLevel(const tapestry::ExtensionStatusEvent& event)
{
    if (event.code == "EVT_ALERT_CLOSED") {
        if (event.level.empty() || event.level.find_first_not_of("0123456789abcdef") != std::string::npos)
            std::abort();
    } else if (event.code == "EVT_BACKUP_ATTR_RESULT") {
        if (event.level != "0" && event.level != "-1")
            std::abort();
    } else if (event.code == "EVT_DOCUMENTS_SAFE_RESULT") {
        if (event.level != "true" && event.level != "false")
            std::abort();
    } else {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tapestry::ExtensionValue;
    static tapestry::ScriptedAlertHost alerts;
    static uint32_t flags = 0;
    static ExtContextInitializer contextInitializer = nullptr;
    static ExtContextFinalizer contextFinalizer = nullptr;
    static bool ready = [] {
        tapestry::zorutils::Host host;
        host.alerts = &alerts;
        host.reachabilityFlags = [] { return flags; };
        host.log = [](const std::string&) {};
        tapestry::zorutils::setHost(host);
        void* extensionData = nullptr;
        auto initializer = reinterpret_cast<ExtInitializer>(
            tapestry::findExtensionEntryPoint(tapestry::zorutils::linkedEntryPoints(), "ExtInitializer"));
        initializer(&extensionData, &contextInitializer, &contextFinalizer);
        return true;
    }();
    (void)ready;
    Reader in { data, size };
    {
        tapestry::PlainExtensionValues values;
        tapestry::ExtensionContextCore context(
            values, contextInitializer, contextFinalizer, nullptr, in.text(in.byte() % 8));
        static const char* const names[]
            = { "ErrorMsg", "SetFolderDoNotBackUp", "IsDocumentsFolderSafe", "GetNetworkStatus", "PostBackground" };
        for (int calls = 0; in.more() && calls < 64; ++calls) {
            uint8_t choice = in.byte();
            const char* name = names[choice % 5];
            if (choice & 0x80 && alerts.shown.size() > 0) {
                alerts.press(in.byte() % alerts.shown.size(), static_cast<int8_t>(in.byte()));
                continue;
            }
            std::vector<ExtensionValue> arguments;
            for (uint8_t count = in.byte() % 8; count > 0 && in.more(); --count) {
                uint8_t kind = in.byte() % 5;
                if (kind == 0) {
                    arguments.push_back({});
                } else if (kind == 1 || kind == 3) {
                    uint64_t value = 0;
                    for (int i = 0; i < (kind == 1 ? 4 : 8); ++i)
                        value = value << 8 | in.byte();
                    double real = 0;
                    std::memcpy(&real, &value, sizeof real);
                    arguments.push_back(kind == 1 ? ExtensionValue::ofInt(static_cast<int32_t>(value))
                                                  : ExtensionValue::ofDouble(real));
                } else if (kind == 4) {
                    arguments.push_back(ExtensionValue::ofBoolean(in.byte() & 1));
                } else {
                    arguments.push_back(ExtensionValue::ofString(in.text(in.byte())));
                }
            }
            if (choice % 5 == 1) {
                // The path stays below the temporary folder: a plain name of the fuzzed text.
                std::string leaf = arguments.empty() || arguments[0].kind != ExtensionValue::Kind::String
                    ? std::string()
                    : arguments[0].text;
                for (char& c : leaf)
                    if (c == '/' || c == '\0' || c == '.')
                        c = '_';
                arguments.assign(1, ExtensionValue::ofString(folder() + "/" + leaf));
            } else if (choice % 5 == 2) {
                tapestry::zorutils::Host host;
                host.alerts = &alerts;
                host.reachabilityFlags = [] { return flags; };
                host.log = [](const std::string&) {};
                host.systemVersion = arguments.empty() ? std::string() : arguments[0].text;
                tapestry::zorutils::setHost(host);
            } else if (choice % 5 == 3) {
                flags = arguments.empty() ? 0 : static_cast<uint32_t>(arguments[0].number);
            }
            auto result = values.call(context, name, arguments);
            if (choice % 5 == 3
                && (!result || result->kind != ExtensionValue::Kind::Int || result->number < 0 || result->number > 2))
                std::abort();
            if (choice % 5 == 4
                && (result || result.error() != tapestry::ExtensionContextCore::CallFailure::NoSuchFunction))
                std::abort();
            for (const tapestry::ExtensionStatusEvent& event : context.takeStatusEvents())
                checkLevel(event);
        }
        while (!alerts.shown.empty())
            alerts.press(0, 0);
        for (const tapestry::ExtensionStatusEvent& event : context.takeStatusEvents())
            checkLevel(event);
    }
    return 0;
}
