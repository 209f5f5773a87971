// libFuzzer target: locale identifiers as script and course text give them. The input is split at
// its first NUL into a requested and a candidate identifier; both are parsed, every component is
// read into buffers of several sizes, the match score is taken both ways for each service, and the
// request is resolved and bound against a fixed list of available locales. Every input ends in
// records and statuses: never a crash, a read outside a record's name or a hang.
#include "runtime/api/natives/globalization/LocaleLayer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace tapestry::globalization;

void readComponents(const LocaleIdRecord& record)
{
    char buffer[256];
    for (int32_t kind = -1; kind <= 7; ++kind) {
        for (int32_t size : { 0, 1, 4, 6, 56, 256 }) {
            GlobalizationStatus status = 0;
            int32_t copied = getLocaleComponent(&record, kind, buffer, size, &status);
            if (copied > size && size > 0)
                __builtin_trap();
            if (copied > 0 && size > 0 && std::strlen(buffer) + 1 != static_cast<size_t>(copied))
                __builtin_trap();
        }
    }
    GlobalizationStatus status = 0;
    getScriptWithFallback(&record, buffer, 6, &status);
    getRegionWithFallback(&record, buffer, 4, &status);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool listed = [] {
        setAvailableLocaleSource([] {
            return std::vector<std::string> { "en", "en_US", "fr_FR", "de_DE", "th_TH", "zh_Hant_TW", "sr" };
        });
        return true;
    }();
    (void)listed;
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t nul = text.find('\0');
    std::string requestedText = text.substr(0, nul);
    std::string candidateText = nul == std::string::npos ? std::string("fr-FR") : text.substr(nul + 1);
    candidateText = candidateText.substr(0, candidateText.find('\0'));

    GlobalizationStatus status = 0;
    LocaleIdRecordPtr requested = parseLocaleId(requestedText.c_str(), &status);
    LocaleIdRecordPtr candidate = parseLocaleId(candidateText.c_str(), &status);
    if (!requested || !candidate)
        return 0;
    readComponents(*requested);
    readComponents(*candidate);
    for (const char* service : { kServiceCollation, kServiceCalendar, kServiceNumberFormat, "userinterface" }) {
        scoreLocaleMatch(*requested, *candidate, service);
        scoreLocaleMatch(*candidate, *requested, service);
    }
    LocaleIdRecordPtr resolved = resolveLocale(*requested, kServiceCalendar, &status);
    if (resolved)
        readComponents(*resolved);
    LocaleBinding binding;
    bindLocale(binding, requested.get(), kServiceNumberFormat, &status);
    LocaleIdRecordPtr copy = copyLocaleId(requested.get(), &status);
    return 0;
}
