/*
 * Turns identifier text into records of located subtags and matches them against a process-wide
 * list of available locales. parseLocaleId normalizes the text inside the record's own buffer and
 * derives a likely script and region; resolveLocale scores such a record against the list, and
 * bindLocale keeps both the request and the outcome. The list is filled on first use, from a
 * replaceable source or from ICU, and must not be released while a cursor over it is in use.
 * Outcomes travel in a status beside the return value, where a code above zero is a failure.
 */
#include "runtime/api/natives/globalization/LocaleLayer.h"

#include "runtime/api/natives/globalization/PlatformLocale.h"

#include <unicode/locid.h>
#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace tapestry::globalization {

// Stands where PlatformLocale is a complete type, so that delete runs its destructor.
void PlatformLocaleDeleter::operator()(PlatformLocale* locale) const { delete locale; }

std::string LocaleIdRecord::platformLocaleId() const { return platformLocale ? platformLocale->locale.getName() : ""; }

namespace {

// ---- the likely subtags ----

struct LikelySubtags {
    const char* language;
    const char* script;
    const char* region;
};

constexpr LikelySubtags kLikelyByLanguage[] = {
#define TAPESTRY_LIKELY_SUBTAGS(language, script, region) { language, script, region },
#include "runtime/api/natives/globalization/LikelySubtags.inc"
#undef TAPESTRY_LIKELY_SUBTAGS
};

struct KeyedSubtag {
    const char* key;
    const char* value;
};

// language_region -> script
constexpr KeyedSubtag kScriptByLanguageRegion[]
    = { { "az_IR", "Arab" }, { "ha_SD", "Arab" }, { "ku_TR", "Latn" }, { "mn_CN", "Mong" }, { "pa_PK", "Arab" },
          { "uz_AF", "Arab" }, { "zh_HK", "Hant" }, { "zh_MO", "Hant" }, { "zh_TW", "Hant" } };

// language_script -> region
constexpr KeyedSubtag kRegionByLanguageScript[] = { { "az_Arab", "IR" }, { "ku_Latn", "TR" }, { "mn_Mong", "CN" },
    { "pa_Arab", "PK" }, { "uz_Arab", "AF" }, { "zh_Hani", "CN" }, { "zh_Hans", "CN" }, { "zh_Hant", "TW" } };

// A missing key gives an empty view, which callers take as "no entry". The view points at the
// table's literals, so it outlives the key.
template <size_t N> std::string_view lookUp(const KeyedSubtag (&table)[N], const std::string& key)
{
    for (const KeyedSubtag& row : table) {
        if (key == row.key)
            return row.value;
    }
    return {};
}

const LikelySubtags* likelyOfLanguage(const std::string& language)
{
    for (const LikelySubtags& row : kLikelyByLanguage) {
        if (language == row.language)
            return &row;
    }
    return nullptr;
}

// ---- parsing ----

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Start marks a token with no separator before it, which nextToken yields only at the beginning of
// the text.
enum class Separator : uint8_t { Start, Semicolon, Equals, At, Dash };
enum class Action : uint8_t { Language, Script, Region, Variant, KeywordName, KeywordValue };

struct Token {
    Separator separator = Separator::Start;
    int32_t start = 0;
    int32_t length = 0;
    int32_t first = 0; // 1 letter, 2 digit
    int32_t mask = 0; // the classes of the other characters
};

// One step of the grammar. A rule can apply while the parser's state is at most the rule's state,
// which is what lets parts be left out: after the language (state 1) a two-letter token fails the
// script rule by its length and matches the region rule of state 2.
struct TokenRule {
    int32_t state;
    Separator separator;
    int32_t shortest;
    int32_t longest;
    int32_t first;
    int32_t mask;
    Action action;
    int32_t next;
};

// In "zh-Hant-TW" the states run 0, 1, 2, 3. State 5 waits for a keyword's value and 4 for the
// next keyword's name; neither accepts "-", so no subtag can follow once the keywords have begun.
// The first fitting row wins.
constexpr TokenRule kTokenRules[] = {
    { 0, Separator::Start, 2, 8, 1, 1, Action::Language, 1 },
    { 1, Separator::Dash, 4, 4, 1, 1, Action::Script, 2 },
    { 2, Separator::Dash, 2, 2, 1, 1, Action::Region, 3 },
    { 2, Separator::Dash, 3, 3, 2, 2, Action::Region, 3 },
    { 3, Separator::Dash, 5, 8, 1, 1, Action::Variant, 3 },
    { 3, Separator::Dash, 4, 4, 2, 1, Action::Variant, 3 },
    { 3, Separator::Dash, 1, 20, 1, 1, Action::Variant, 3 },
    { 3, Separator::At, 1, 20, 1, 1, Action::KeywordName, 5 },
    { 4, Separator::Semicolon, 1, 20, 1, 1, Action::KeywordName, 5 },
    { 5, Separator::Equals, 1, 20, 1, 1, Action::KeywordValue, 4 },
    { 5, Separator::Equals, 1, 20, 2, 2, Action::KeywordValue, 4 },
    { 5, Separator::Equals, 1, 20, 1, 3, Action::KeywordValue, 4 },
};

enum class Step : uint8_t { Token, TextEnd, Stopped };

// The next token from position: one separator character is taken (",", and "_", are rewritten to ";"
// and "-"), then the run of ASCII letters and digits. Stopped when the run would start with another
// character before the end of the text.
Step nextToken(char* name, int32_t length, int32_t& position, Token& token)
{
    if (position >= length)
        return Step::TextEnd;
    Separator separator = Separator::Start;
    switch (name[position]) {
    case ',':
        name[position] = ';';
        [[fallthrough]];
    case ';':
        separator = Separator::Semicolon;
        break;
    case '=':
        separator = Separator::Equals;
        break;
    case '@':
        separator = Separator::At;
        break;
    case '_':
        name[position] = '-';
        [[fallthrough]];
    case '-':
        separator = Separator::Dash;
        break;
    default:
        break;
    }
    if (separator != Separator::Start)
        ++position;
    // A separator at the very end is no refusal: "en-" parses as the language "en", though the
    // name keeps its "-".
    if (position >= length)
        return Step::TextEnd;
    char first = name[position];
    if (!isLetter(first) && !isDigit(first))
        return Step::Stopped;
    token = Token {};
    token.separator = separator;
    token.start = position;
    token.first = isLetter(first) ? 1 : 2;
    // The mask gathers the classes of the characters after the first. "419" gives first 2 and mask
    // 2, which fits the three-digit region rule.
    for (++position; position < length && (isLetter(name[position]) || isDigit(name[position])); ++position)
        token.mask |= isLetter(name[position]) ? 1 : 2;
    token.length = position - token.start;
    return Step::Token;
}

const TokenRule* ruleFor(const Token& token, int32_t state)
{
    for (const TokenRule& rule : kTokenRules) {
        if (rule.state >= state && rule.separator == token.separator && token.length >= rule.shortest
            && token.length <= rule.longest && rule.first == token.first && rule.mask == token.mask)
            return &rule;
    }
    return nullptr;
}

// Stretches the span to the end of the token, with the separators in between. In
// "de@collation=phonebook" the keyword name sets start 3 and length 9, and the value, at 13 with
// length 9, makes the length 19.
void extend(LocaleSpan& span, const Token& token)
{
    if (!span.present())
        span.start = token.start;
    span.length = token.start + token.length - span.start;
}

// Changes case in the name buffer but never a length, so spans stay valid and the name itself ends
// up normalized: "EN_us" becomes "en-US". A keyword value keeps its case.
void apply(LocaleIdRecord& record, const Token& token, Action action)
{
    char* text = record.name + token.start;
    switch (action) {
    case Action::Language:
        std::transform(text, text + token.length, text, lower);
        record.language = { token.start, token.length };
        break;
    case Action::Script:
        std::transform(text, text + token.length, text, lower);
        text[0] = upper(text[0]);
        record.script = { token.start, token.length };
        break;
    case Action::Region:
        std::transform(text, text + token.length, text, upper);
        record.region = { token.start, token.length };
        break;
    case Action::Variant:
        std::transform(text, text + token.length, text, upper);
        extend(record.variant, token);
        break;
    case Action::KeywordName:
        std::transform(text, text + token.length, text, lower);
        extend(record.keywords, token);
        break;
    case Action::KeywordValue:
        extend(record.keywords, token);
        break;
    }
}

std::string spanText(const LocaleIdRecord& record, const LocaleSpan& span)
{
    return span.present() ? std::string(record.name + span.start, static_cast<size_t>(span.length)) : std::string();
}

void copyField(char* field, size_t size, std::string_view value)
{
    size_t n = std::min(value.size(), size - 1);
    std::memcpy(field, value.data(), n);
    field[n] = 0;
}

// The pair tables come first: "zh-TW" finds "zh_TW" and gets the script "Hant", while "zh-Hant"
// finds "zh_Hant" and gets the region "TW". Where they have no entry, the row of the language
// decides. A field for which nothing is found is left as parseName cleared it.
void computeLikelySubtags(LocaleIdRecord& record)
{
    std::string language = spanText(record, record.language).substr(0, 11);
    std::string script = spanText(record, record.script);
    std::string region = spanText(record, record.region);
    if (script.size() > 5)
        script.clear();
    if (region.size() > 3)
        region.clear();
    const LikelySubtags* likely = likelyOfLanguage(language);
    // A given region decides the likely script even if the identifier names a script as well.
    // getScriptWithFallback asks for the likely one only when no script is named, so the two do
    // not compete there.
    std::string candidateScript
        = region.empty() ? script : std::string(lookUp(kScriptByLanguageRegion, language + "_" + region));
    if (candidateScript.empty() && likely)
        candidateScript = likely->script;
    std::string candidateRegion;
    if (!candidateScript.empty()) {
        copyField(record.likelyScript, sizeof record.likelyScript, candidateScript);
        candidateRegion = lookUp(kRegionByLanguageScript, language + "_" + script);
    } else {
        // No script is known for the language, so the identifier's own region, if it has one,
        // stands as the likely one.
        candidateRegion = region;
    }
    if (candidateRegion.empty() && likely)
        candidateRegion = likely->region;
    if (!candidateRegion.empty())
        copyField(record.likelyRegion, sizeof record.likelyRegion, candidateRegion);
}

// Parses the record's name in place.
void parseName(LocaleIdRecord& record)
{
    // A record may be parsed twice: currentLocale reuses one that held the default identifier.
    // Clearing first keeps old values from showing through, since computeLikelySubtags writes only
    // what it finds.
    record.language = record.script = record.region = record.variant = record.keywords = LocaleSpan {};
    record.likelyScript[0] = record.likelyRegion[0] = 0;
    auto length = static_cast<int32_t>(std::strlen(record.name));
    int32_t position = 0;
    int32_t state = 0;
    bool anyToken = false;
    bool refused = false;
    for (;;) {
        Token token;
        Step step = nextToken(record.name, length, position, token);
        if (step == Step::TextEnd)
            break;
        if (step == Step::Stopped) {
            refused = true;
            break;
        }
        anyToken = true;
        const TokenRule* rule = ruleFor(token, state);
        if (!rule) {
            refused = true;
            break;
        }
        apply(record, token, rule->action);
        state = rule->next;
    }
    // A refusal before any keyword makes the whole text, in lower case, the language: "i-default"
    // fails at its one-letter first token and becomes a language of nine characters. Once a
    // keyword has been read (state 4 or 5), the parts found so far are kept, and the rest of the
    // text stays in the name outside the spans. Empty text gets an empty language.
    if ((refused && state <= 3) || !anyToken) {
        std::transform(record.name, record.name + length, record.name, lower);
        record.language = { 0, length };
    }
    computeLikelySubtags(record);
}

LocaleIdRecordPtr newRecord(GlobalizationStatus* status)
{
    LocaleIdRecordPtr record(new (std::nothrow) LocaleIdRecord);
    if (!record)
        mergeStatus(status, kMemoryAllocationError);
    return record;
}

// Text too long for the buffer is not cut but gives an empty name, which resolveLocale answers
// with the user's locale.
void setName(LocaleIdRecord& record, const char* text)
{
    size_t length = std::strlen(text);
    if (length >= LocaleIdRecord::kNameSize)
        length = 0;
    std::memcpy(record.name, text, length);
    record.name[length] = 0;
}

void attachPlatformLocale(LocaleIdRecord& record, const char* identifier)
{
    // ICU's identifiers separate the subtags (not the keywords) with "_".
    std::string icuId(identifier);
    // Without an "@" find gives npos, and min brings that back to the end of the text. A "-"
    // inside a keyword value stays as it is.
    std::replace(
        icuId.begin(), icuId.begin() + static_cast<std::ptrdiff_t>(std::min(icuId.find('@'), icuId.size())), '-', '_');
    record.platformLocale.reset(new (std::nothrow) PlatformLocale { icu::Locale(icuId.c_str()) });
}

// ---- keywords ----

struct Keyword {
    std::string name;
    std::string value;
};

// The keywords of a record as the match score reads them: names and values longer than 49
// characters read as empty.
std::vector<Keyword> keywordsOf(const LocaleIdRecord& record)
{
    std::vector<Keyword> keywords;
    std::string text = spanText(record, record.keywords);
    auto fitted = [](std::string_view part) { return part.size() < 50 ? std::string(part) : std::string(); };
    size_t at = 0;
    while (at <= text.size() && !text.empty()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        std::string_view entry(text.data() + at, end - at);
        size_t equals = entry.find('=');
        if (equals != std::string_view::npos)
            keywords.push_back({ fitted(entry.substr(0, equals)), fitted(entry.substr(equals + 1)) });
        else
            keywords.push_back({ fitted(entry), std::string() });
        at = end + 1;
    }
    return keywords;
}

// A missing keyword and one with an empty value read the same, and the first of repeated names
// wins.
std::string keywordValue(const std::vector<Keyword>& keywords, const std::string& name)
{
    for (const Keyword& keyword : keywords) {
        if (keyword.name == name)
            return keyword.value;
    }
    return {};
}

bool hasKeyword(const std::vector<Keyword>& keywords, const std::string& name)
{
    return std::any_of(keywords.begin(), keywords.end(), [&](const Keyword& keyword) { return keyword.name == name; });
}

// Whether ICU knows the calendar type.
bool isKnownCalendar(const std::string& value)
{
    UErrorCode error = U_ZERO_ERROR;
    // With false, ICU lists all calendar types and not just those in common use. If the call
    // fails, the calendar counts as unknown and rewriteCalendar drops it.
    UEnumeration* types = ucal_getKeywordValuesForLocale("calendar", "", false, &error);
    if (U_FAILURE(error))
        return false;
    bool known = false;
    int32_t length = 0;
    while (const char* type = uenum_next(types, &length, &error)) {
        if (U_FAILURE(error))
            break;
        if (value == std::string_view(type, static_cast<size_t>(length))) {
            known = true;
            break;
        }
    }
    uenum_close(types);
    return known;
}

// The keyword text after "@" with its calendar mapped to the platform's names, an unknown calendar
// removed with its separator.
std::string rewriteCalendar(const std::string& keywords)
{
    std::vector<std::string> entries;
    size_t at = 0;
    while (at <= keywords.size()) {
        size_t end = keywords.find(';', at);
        if (end == std::string::npos)
            end = keywords.size();
        entries.push_back(keywords.substr(at, end - at));
        at = end + 1;
    }
    std::string rewritten;
    // "calendar=arabic;collation=search" becomes "calendar=islamic;collation=search"; with an
    // unknown calendar only "collation=search" is left. The separator is written before an entry
    // only when one has been kept already, so a dropped first entry leaves no stray ";".
    for (std::string& entry : entries) {
        if (entry.rfind("calendar=", 0) == 0) {
            std::string value = entry.substr(9);
            if (value == "arabic")
                value = "islamic";
            else if (value == "civil-arabic")
                value = "islamic-civil";
            else if (value == "thai-buddhist")
                value = "buddhist";
            else if (!isKnownCalendar(value))
                continue;
            entry = "calendar=" + value;
        }
        if (!rewritten.empty())
            rewritten += ';';
        rewritten += entry;
    }
    return rewritten;
}

// ---- the available list ----

std::function<std::vector<std::string>()>& availableSource()
{
    static std::function<std::vector<std::string>()> source;
    return source;
}

std::vector<LocaleIdRecordPtr>& availableList()
{
    // The vector is allocated once and not destroyed at exit; releaseAvailableLocales frees the
    // records in it.
    static auto* list = new std::vector<LocaleIdRecordPtr>();
    return *list;
}

std::vector<std::string> icuAvailableLocales()
{
    std::vector<std::string> identifiers;
    int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        const char* identifier = uloc_getAvailable(i);
        if (identifier && std::strlen(identifier) < 1024)
            identifiers.emplace_back(identifier);
    }
    return identifiers;
}

void loadAvailableLocales()
{
    // Nothing happens while the list has entries, so references to its records hold across calls
    // until a release. If the source gave nothing, the next call asks it again.
    std::vector<LocaleIdRecordPtr>& list = availableList();
    if (!list.empty())
        return;
    std::vector<std::string> identifiers = availableSource() ? availableSource()() : icuAvailableLocales();
    for (const std::string& identifier : identifiers) {
        GlobalizationStatus local = 0;
        LocaleIdRecordPtr record = parseLocaleId(identifier.c_str(), &local);
        if (!record)
            continue;
        attachPlatformLocale(*record, identifier.c_str());
        // The list grows by 50 entries at a time.
        if (list.size() == list.capacity())
            list.reserve(list.capacity() + 50);
        list.push_back(std::move(record));
    }
}

// The user's locale: LC_ALL, else LANG, without its code set and modifier; the C locale is en_US.
std::string currentLocaleIdentifier()
{
    const char* all = std::getenv("LC_ALL");
    const char* lang = std::getenv("LANG");
    // A variable set to empty text counts as unset. "de_DE.UTF-8" is cut to "de_DE", and "C.UTF-8"
    // to "C", which then becomes "en_US".
    std::string identifier = all && *all ? all : lang && *lang ? lang : "";
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    if (identifier.empty() || identifier == "C" || identifier == "POSIX")
        identifier = "en_US";
    // Cut to what the buffer holds, because setName would turn longer text into an empty name.
    return identifier.substr(0, LocaleIdRecord::kNameSize - 1);
}

} // namespace

const char* statusName(int32_t code)
{
    switch (code) {
    case kNoError:
        return "noError";
    case kUsingFallbackWarning:
        return "usingFallbackWarning";
    case kUsingDefaultWarning:
        return "usingDefaultWarning";
    case kUnexpectedToken:
        return "unexpectedToken";
    case kPatternSyntaxError:
        return "patternSyntaxError";
    case kParseError:
        return "parseError";
    case kInvalidAttrValue:
        return "invalidAttrValue";
    case kIllegalArgumentError:
        return "illegalArgumentError";
    case kNumberOverflowError:
        return "numberOverflowError";
    case kInvalidCharFound:
        return "invalidCharFound";
    case kTruncatedCharFound:
        return "truncatedCharFound";
    case kIndexOutOfBoundsError:
        return "indexOutOfBoundsError";
    case kPlatformAPIFailed:
        return "platformAPIFailed";
    case kUnsupportedError:
        return "unsupportedError";
    case kBufferOverflowError:
        return "bufferOverflowError";
    case kMemoryAllocationError:
        return "memoryAllocationError";
    default:
        return "errorCodeUnknown";
    }
}

// A code of 0 never replaces anything, any other code replaces 0, and of two others the larger
// stays. An error above zero is thus not lost to a code below it, whichever comes first.
void mergeStatus(GlobalizationStatus* status, int32_t code)
{
    if (status && code != 0 && (*status == 0 || *status < code))
        *status = code;
}

LocaleIdRecordPtr parseLocaleId(const char* text, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return nullptr;
    LocaleIdRecordPtr record = newRecord(status);
    if (!record)
        return nullptr;
    setName(*record, text ? text : "i-default");
    parseName(*record);
    return record;
}

// Copies the parsed state without parsing again: the spans are offsets into the name, so they hold
// in the copy too. The platform locale is cloned, not shared, and the copy can outlive the
// original. A null record gives the default identifier.
LocaleIdRecordPtr copyLocaleId(const LocaleIdRecord* record, GlobalizationStatus* status)
{
    if (!record)
        return parseLocaleId(nullptr, status);
    if (!beginStatus(status))
        return nullptr;
    LocaleIdRecordPtr copy = newRecord(status);
    if (!copy)
        return nullptr;
    std::memcpy(copy->name, record->name, sizeof copy->name);
    std::memcpy(copy->likelyScript, record->likelyScript, sizeof copy->likelyScript);
    std::memcpy(copy->likelyRegion, record->likelyRegion, sizeof copy->likelyRegion);
    copy->language = record->language;
    copy->script = record->script;
    copy->region = record->region;
    copy->variant = record->variant;
    copy->keywords = record->keywords;
    if (record->platformLocale)
        copy->platformLocale.reset(new (std::nothrow) PlatformLocale { record->platformLocale->locale });
    return copy;
}

// Returns the length plus one for the terminator, so 0 is kept for failure and 1 means an empty
// part. With size 0 nothing is copied and the result is the size needed: the language "en" gives
// 3. The direct writes through status rely on beginStatus having turned a null pointer away.
int32_t getLocaleComponent(
    const LocaleIdRecord* record, int32_t kind, char* buffer, int32_t size, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return 0;
    if (!record || size < 0 || (size > 0 && !buffer)) {
        *status = kIllegalArgumentError;
        return 0;
    }
    std::string value;
    switch (kind) {
    case kComponentName:
        value = record->name;
        break;
    case kComponentLanguage:
        value = spanText(*record, record->language);
        break;
    case kComponentScript:
        value = spanText(*record, record->script);
        break;
    case kComponentLikelyScript:
        value = record->likelyScript;
        break;
    case kComponentRegion:
        value = spanText(*record, record->region);
        break;
    case kComponentLikelyRegion:
        value = record->likelyRegion;
        break;
    case kComponentVariant:
        value = spanText(*record, record->variant);
        break;
    default:
        *status = kIllegalArgumentError;
        return 0;
    }
    auto length = static_cast<int32_t>(value.size());
    if (size == 0)
        return length + 1;
    if (length >= size) {
        *status = kBufferOverflowError;
        return 0;
    }
    std::memcpy(buffer, value.data(), value.size());
    buffer[length] = 0;
    return length + 1;
}

namespace {

int32_t componentWithFallback(const LocaleIdRecord* record, int32_t kind, int32_t likelyKind, char* buffer,
    int32_t size, GlobalizationStatus* status)
{
    int32_t copied = getLocaleComponent(record, kind, buffer, size, status);
    // A result of 1 means the part is empty, and only then is the likely one read in its place.
    // Other results go back as they are. This works for a size query too, which then tells the
    // size of the likely part.
    if (!status || *status > 0 || copied != 1)
        return copied;
    copied = getLocaleComponent(record, likelyKind, buffer, size, status);
    mergeStatus(status, kUsingFallbackWarning);
    return copied;
}

// A component read into a buffer of the given size, or "" when it does not fit.
template <int32_t Size>
std::string readComponent(
    int32_t (*getter)(const LocaleIdRecord*, char*, int32_t, GlobalizationStatus*), const LocaleIdRecord& record)
{
    char buffer[Size];
    GlobalizationStatus local = 0;
    // Accepting codes below zero lets a likely part through when the getter has added its fallback
    // warning.
    return getter(&record, buffer, Size, &local) > 0 && local <= 0 ? std::string(buffer) : std::string();
}

template <int32_t Size> std::string readComponent(const LocaleIdRecord& record, int32_t kind)
{
    char buffer[Size];
    GlobalizationStatus local = 0;
    return getLocaleComponent(&record, kind, buffer, Size, &local) > 0 && local <= 0 ? std::string(buffer)
                                                                                     : std::string();
}

bool hasExplicitRegion(const LocaleIdRecord& record) { return record.region.present() && record.region.length > 0; }

} // namespace

int32_t getScriptWithFallback(const LocaleIdRecord* record, char* buffer, int32_t size, GlobalizationStatus* status)
{
    return componentWithFallback(record, kComponentScript, kComponentLikelyScript, buffer, size, status);
}

int32_t getRegionWithFallback(const LocaleIdRecord* record, char* buffer, int32_t size, GlobalizationStatus* status)
{
    return componentWithFallback(record, kComponentRegion, kComponentLikelyRegion, buffer, size, status);
}

// Adds up bonuses over a base that depends on the script. With a different script the base and all
// bonuses give 0xBF00, still below the 0xC000 that resolveLocale asks for. For the request "en-GB"
// and the candidate "en-US" the sum is 0xC100 + 0x1000 + 0x400 = 0xD500, and 0x800 more if "US" is
// the likely region of "en".
uint32_t scoreLocaleMatch(const LocaleIdRecord& requested, const LocaleIdRecord& candidate, const char* keyword)
{
    if (readComponent<56>(requested, kComponentLanguage) != readComponent<56>(candidate, kComponentLanguage))
        return 0;
    std::string requestedRegion = readComponent<4>(getRegionWithFallback, requested);
    std::string candidateRegion = readComponent<4>(getRegionWithFallback, candidate);
    bool userInterface = keyword && std::strcmp(keyword, "userinterface") == 0;
    uint32_t score
        = readComponent<6>(getScriptWithFallback, requested) == readComponent<6>(getScriptWithFallback, candidate)
        ? 0xC100
        : 0x8100;
    if (requestedRegion == candidateRegion)
        score += 0x2000;
    if (hasExplicitRegion(candidate) && !userInterface)
        score += 0x1000;
    if (readComponent<50>(requested, kComponentVariant) == readComponent<50>(candidate, kComponentVariant))
        score += 0x400;
    std::vector<Keyword> requestedKeywords = keywordsOf(requested);
    std::vector<Keyword> candidateKeywords = keywordsOf(candidate);
    // For "userinterface" it counts that both or neither name a region. For other services it
    // counts that the candidate has the likely region of its language, and that it names the
    // service's own keyword with the requested value.
    if (userInterface) {
        if (hasExplicitRegion(requested) == hasExplicitRegion(candidate))
            score += 0x800;
    } else {
        if (candidateRegion == candidate.likelyRegion)
            score += 0x800;
        if (keyword && hasKeyword(candidateKeywords, keyword)
            && keywordValue(candidateKeywords, keyword) == keywordValue(requestedKeywords, keyword))
            score += 0x200;
    }
    // Both lists are walked, so a keyword equal on both sides adds 2, one that differs takes 2
    // away, and one with a value on a single side takes 1. The 0x100 in the base absorbs 256 such
    // losses before a match in language and script would drop below 0xC000.
    for (const std::vector<Keyword>* keywords : { &requestedKeywords, &candidateKeywords }) {
        for (const Keyword& entry : *keywords) {
            if (keywordValue(requestedKeywords, entry.name) == keywordValue(candidateKeywords, entry.name))
                score += 1;
            else
                score -= 1;
        }
    }
    return score;
}

LocaleIdRecordPtr currentLocale(const char* service, GlobalizationStatus* status)
{
    // Parsed only to obtain a record; the user's identifier then replaces the name and is parsed
    // over it.
    LocaleIdRecordPtr record = parseLocaleId(nullptr, status);
    if (!record)
        return nullptr;
    std::string identifier = currentLocaleIdentifier();
    setName(*record, identifier.c_str());
    parseName(*record);
    // For collation the user's locale carries no platform locale, so readers of the record must
    // test for null; convertCase falls back to the root locale.
    if (!service || std::strcmp(service, kServiceCollation) != 0)
        attachPlatformLocale(*record, identifier.c_str());
    return record;
}

// The best score wins and the earlier entry wins a tie. If "en-US" is the only English entry, a
// request for "en-GB" scores 0xD500 or 0xDD00: enough to be served, but below 0xE400, so the
// fallback warning is added. When no entry reaches 0xC000, the user's locale is returned with the
// default warning.
LocaleIdRecordPtr resolveLocale(const LocaleIdRecord& requested, const char* service, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return nullptr;
    loadAvailableLocales();
    if (requested.name[0] == 0)
        return currentLocale(service, status);
    const LocaleIdRecord* winner = nullptr;
    uint32_t best = 0;
    for (const LocaleIdRecordPtr& candidate : availableList()) {
        uint32_t score = scoreLocaleMatch(requested, *candidate, service);
        if (score > best) {
            best = score;
            winner = candidate.get();
        }
    }
    if (winner && best >= 0xC000) {
        if (!requested.keywords.present()) {
            LocaleIdRecordPtr copy = copyLocaleId(winner, status);
            if (copy && best < 0xE400)
                mergeStatus(status, kUsingFallbackWarning);
            return copy;
        }
        // The winner's name with the request's keywords, the calendar in the platform's names.
        std::string tail = requested.name + requested.keywords.start;
        // The tail runs to the end of the name and not of the keyword span, so
        // "calendar=thai-buddhist" is still whole although the parser stopped at its "-"; it
        // becomes "calendar=buddhist".
        std::string name = std::string(winner->name) + "@" + rewriteCalendar(tail);
        // Happens when an unknown calendar was the only keyword: "en-US@" goes back to "en-US".
        if (name.back() == '@')
            name.pop_back();
        LocaleIdRecordPtr record = parseLocaleId(name.c_str(), status);
        if (record)
            attachPlatformLocale(*record, record->name);
        return record;
    }
    GlobalizationStatus local = 0;
    LocaleIdRecordPtr current = currentLocale(service, &local);
    mergeStatus(status, local);
    if (current)
        mergeStatus(status, kUsingDefaultWarning);
    return current;
}

// The records are moved into the binding only at the end, so on false it keeps what it held. Each
// step reports into a local status that is merged afterwards, so the outcome of one step does not
// wipe out that of another.
bool bindLocale(
    LocaleBinding& binding, const LocaleIdRecord* requested, const char* service, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return false;
    GlobalizationStatus local = 0;
    LocaleIdRecordPtr requestedCopy = copyLocaleId(requested, &local);
    mergeStatus(status, local);
    if (!requestedCopy)
        return false;
    LocaleIdRecordPtr actual;
    local = 0;
    // A null request was copied as "i-default", so both forms go straight to the user's locale and
    // skip the matching, which could add the default warning.
    if (!requested || std::strcmp(requestedCopy->name, "i-default") == 0)
        actual = currentLocale(service, &local);
    else
        actual = resolveLocale(*requestedCopy, service, &local);
    mergeStatus(status, local);
    if (!actual)
        return false;
    binding.requested = std::move(requestedCopy);
    binding.actual = std::move(actual);
    return true;
}

LocaleIdRecordPtr boundLocale(const LocaleBinding& binding, int32_t kind, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return nullptr;
    // Kinds 0 and 1 both mean the actual locale. The caller gets a copy of its own and may keep it
    // after the binding changes.
    if (kind == 0 || kind == 1)
        return copyLocaleId(binding.actual.get(), status);
    if (kind == 2)
        return copyLocaleId(binding.requested.get(), status);
    *status = kIllegalArgumentError;
    return nullptr;
}

std::unique_ptr<LocaleCursor> createLocaleCursor(const char* service, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return nullptr;
    loadAvailableLocales();
    std::unique_ptr<LocaleCursor> cursor(new (std::nothrow) LocaleCursor);
    if (!cursor) {
        *status = kMemoryAllocationError;
        return nullptr;
    }
    cursor->service = service ? service : "";
    return cursor;
}

// A candidate counts if resolving it for the cursor's service gives its own name back; one that
// loses to another entry, or ties with an earlier one of another name, is skipped. Each candidate
// is scored against the whole list. The index is raised before it is read, so a cursor has to
// start one before the first entry.
int32_t nextLocale(LocaleCursor* cursor, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return 0;
    if (!cursor) {
        *status = kIllegalArgumentError;
        return 0;
    }
    const std::vector<LocaleIdRecordPtr>& list = availableList();
    for (++cursor->index; cursor->index < static_cast<int32_t>(list.size()); ++cursor->index) {
        const LocaleIdRecord& candidate = *list[static_cast<size_t>(cursor->index)];
        GlobalizationStatus local = 0;
        LocaleIdRecordPtr resolved = resolveLocale(candidate, cursor->service.c_str(), &local);
        if (resolved && std::strcmp(resolved->name, candidate.name) == 0) {
            // Points at the record the list owns, not at a copy, so it holds only until the list
            // is released.
            cursor->current = &candidate;
            return 1;
        }
    }
    // Pins the index to the end, so that further calls stay there and report the same.
    cursor->index = static_cast<int32_t>(list.size());
    cursor->current = nullptr;
    *status = kIndexOutOfBoundsError;
    return 0;
}

LocaleIdRecordPtr currentCursorLocale(const LocaleCursor* cursor, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return nullptr;
    if (!cursor || !cursor->current) {
        *status = kIllegalArgumentError;
        return nullptr;
    }
    return copyLocaleId(cursor->current, status);
}

void releaseAvailableLocales() { availableList().clear(); }

void setAvailableLocaleSource(std::function<std::vector<std::string>()> source)
{
    // The old records are dropped so that the next use loads from the new source. An empty
    // function brings back ICU's own list.
    availableSource() = std::move(source);
    releaseAvailableLocales();
}

// Gives out the shared list itself; the reference stays good, but its records last only until the
// next release.
const std::vector<LocaleIdRecordPtr>& availableLocales()
{
    loadAvailableLocales();
    return availableList();
}

} // namespace tapestry::globalization
