#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The locale layer of the globalization classes: locale identifiers parsed and normalized into
// records, the process's list of available locales, the match score and the fallback rule that pick
// the available locale serving a request, the binding of a requested and an actual locale for one
// service, and enumeration. Every operation reports into a status (GlobalizationStatus): it is set to
// 0 on entry; a null status pointer makes the operation do nothing and answer its empty result.
// Locale data comes from ICU; this layer only chooses the ICU locale a record carries.
namespace tapestry::globalization {

using GlobalizationStatus = int32_t;

enum StatusCode : int32_t {
    kNoError = 0,
    kUsingFallbackWarning = -127,
    kUsingDefaultWarning = -126,
    kUnexpectedToken = 2,
    kPatternSyntaxError = 3,
    kParseError = 4,
    kInvalidAttrValue = 5,
    kIllegalArgumentError = 6,
    kNumberOverflowError = 7,
    kInvalidCharFound = 8,
    kTruncatedCharFound = 9,
    kIndexOutOfBoundsError = 10,
    kPlatformAPIFailed = 11,
    kUnsupportedError = 12,
    kBufferOverflowError = 13,
    kMemoryAllocationError = 14,
};

// The name a native's lastOperationStatus answers for a code ("errorCodeUnknown" for codes outside
// the table, 1 included).
const char* statusName(int32_t code);
// Stores code over *status when code is not 0 and the status is 0 or lower than code: a warning
// never replaces a failure, and a higher failure code replaces a lower one.
void mergeStatus(GlobalizationStatus* status, int32_t code);
// The start of every operation: false for a null status pointer, else the status set to 0.
inline bool beginStatus(GlobalizationStatus* status)
{
    if (!status)
        return false;
    *status = kNoError;
    return true;
}

// The services a class binds its locale for; each is also the keyword the match score compares.
inline constexpr const char* kServiceCollation = "collation";
inline constexpr const char* kServiceCalendar = "calendar";
inline constexpr const char* kServiceNumberFormat = "numberformat";

// ICU's locale for a record (opaque here).
struct PlatformLocale;
struct PlatformLocaleDeleter {
    void operator()(PlatformLocale* locale) const;
};

struct LocaleSpan {
    int32_t start = -1; // -1: absent
    int32_t length = 0;
    bool present() const { return start >= 0; }
};

struct LocaleIdRecord {
    static constexpr int32_t kNameSize = 200;
    // The identifier, normalized in place; one longer than 199 bytes is stored as the empty name.
    char name[kNameSize] = {};
    char likelyScript[6] = {};
    char likelyRegion[4] = {};
    LocaleSpan language;
    LocaleSpan script;
    LocaleSpan region;
    // One span over every variant subtag and the separators between them.
    LocaleSpan variant;
    // From the character after "@" to the end of the last keyword token.
    LocaleSpan keywords;
    std::unique_ptr<PlatformLocale, PlatformLocaleDeleter> platformLocale;

    // The ICU identifier of the platform locale ("" when there is none).
    std::string platformLocaleId() const;
};

using LocaleIdRecordPtr = std::unique_ptr<LocaleIdRecord>;

// A new record for the text (null parses "i-default"); 14 when it cannot be allocated.
LocaleIdRecordPtr parseLocaleId(const char* text, GlobalizationStatus* status);
// A copy with a platform locale of its own (a null record gives a parse of "i-default").
LocaleIdRecordPtr copyLocaleId(const LocaleIdRecord* record, GlobalizationStatus* status);

enum LocaleComponent : int32_t {
    kComponentName = 0,
    kComponentLanguage = 1,
    kComponentScript = 2,
    kComponentLikelyScript = 3,
    kComponentRegion = 4,
    kComponentLikelyRegion = 5,
    kComponentVariant = 6,
};

// Copies the component with its terminating NUL and answers length + 1 (a size of 0 answers the
// length + 1 needed, copying nothing). An absent component copies "" and answers 1. 13 and 0 when
// the component does not fit; 6 for a null record or another kind.
int32_t getLocaleComponent(
    const LocaleIdRecord* record, int32_t kind, char* buffer, int32_t size, GlobalizationStatus* status);
// The script, or when it is empty the likely script with -127 (also when that is empty too).
int32_t getScriptWithFallback(const LocaleIdRecord* record, char* buffer, int32_t size, GlobalizationStatus* status);
// The region, or when it is empty the likely region with -127.
int32_t getRegionWithFallback(const LocaleIdRecord* record, char* buffer, int32_t size, GlobalizationStatus* status);

// The match score of a requested record against a candidate for a service keyword (0: no match).
uint32_t scoreLocaleMatch(const LocaleIdRecord& requested, const LocaleIdRecord& candidate, const char* keyword);
// The user's current locale for a service: without a platform locale for "collation", so that
// comparison and case mapping use the default rules.
LocaleIdRecordPtr currentLocale(const char* service, GlobalizationStatus* status);
// The available locale that serves the request for the service (the fallback rule), or the current
// locale with -126 when none shares its language and script.
LocaleIdRecordPtr resolveLocale(const LocaleIdRecord& requested, const char* service, GlobalizationStatus* status);

struct LocaleBinding {
    LocaleIdRecordPtr actual;
    LocaleIdRecordPtr requested;
};

// Binds a copy of the requested record (or of "i-default") and the locale that serves it. False,
// with nothing bound, when no actual locale results.
bool bindLocale(
    LocaleBinding& binding, const LocaleIdRecord* requested, const char* service, GlobalizationStatus* status);
// Kind 0 or 1: a copy of the actual record; 2: a copy of the requested one; others 6.
LocaleIdRecordPtr boundLocale(const LocaleBinding& binding, int32_t kind, GlobalizationStatus* status);

// Steps over the available locales that resolve to themselves for a service.
struct LocaleCursor {
    int32_t index = -1;
    const LocaleIdRecord* current = nullptr; // borrowed from the available list
    std::string service;
};

// A cursor for the service (the available list is loaded first).
std::unique_ptr<LocaleCursor> createLocaleCursor(const char* service, GlobalizationStatus* status);
// 1 while a locale is found; 0 at the end with 10.
int32_t nextLocale(LocaleCursor* cursor, GlobalizationStatus* status);
// A copy of the current locale (6 when there is none).
LocaleIdRecordPtr currentCursorLocale(const LocaleCursor* cursor, GlobalizationStatus* status);

// The available list: filled from ICU's available locales on first need, released by the runtime's
// global teardown. The source of identifiers can be replaced (the list is emptied, to be loaded
// again from it); an empty function restores ICU's list.
void releaseAvailableLocales();
void setAvailableLocaleSource(std::function<std::vector<std::string>()> source);
// The records of the list, loading it first when it is empty.
const std::vector<LocaleIdRecordPtr>& availableLocales();

} // namespace tapestry::globalization
