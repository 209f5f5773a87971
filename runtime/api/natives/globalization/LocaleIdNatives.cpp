// The natives of LocaleID and StringTools, and what every globalization class shares: status
// names, identifiers from script strings and back, and the list of available locale names.

#include "generated/api/ApiLibrary/LocaleID.h"
#include "generated/api/ApiLibrary/StringTools.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/globalization/GlobalizationNatives.h"
#include "runtime/api/natives/globalization/GlobalizationObjects.h"
#include "runtime/api/natives/globalization/PlatformLocale.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry::globalization {

using namespace mvmplus;

String* statusString(MvmCore* core, GlobalizationStatus status)
{
    return core->internConstantString(statusName(status));
}

// The UTF-8 copy may go once the call returns, because the record keeps the name in its own
// buffer. A null string is passed on as a null pointer, so it parses as the default identifier and
// not as empty text.
LocaleIdRecordPtr localeIdFromString(String* text, GlobalizationStatus* status)
{
    if (!text)
        return parseLocaleId(nullptr, status);
    return parseLocaleId(utf8Text(text).c_str(), status);
}

String* localeIdName(MvmCore* core, const LocaleIdRecord* record)
{
    if (!record)
        return nullptr;
    char buffer[256];
    GlobalizationStatus status = 0;
    // getLocaleComponent counts the terminator, so an empty name returns 1 and only a failure
    // gives 0. A name that does not fit therefore becomes an empty string here, while null is kept
    // for a missing record.
    if (getLocaleComponent(record, kComponentName, buffer, sizeof buffer, &status) <= 0)
        buffer[0] = 0;
    return core->newStringUTF8(buffer, static_cast<int32_t>(std::strlen(buffer)));
}

BaseObject* newStringVector(Toplevel* toplevel, const std::vector<std::string>& texts)
{
    Atom stringClass = toplevel->builtinClass(kClassString)->toAtom();
    Atom vectorClass = toplevel->builtinClass(kClassVector)->applyTypeArgs(1, &stringClass);
    TypedVectorObject* vector = static_cast<TypedVectorClass*>(atomObject(vectorClass))->newVector();
    for (const std::string& text : texts) {
        Atom value = stringAtom(toplevel->core()->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size())));
        vector->push(&value, 1);
    }
    return vector;
}

BaseObject* newStringVector(Toplevel* toplevel, const std::vector<std::u16string>& texts)
{
    Atom stringClass = toplevel->builtinClass(kClassString)->toAtom();
    Atom vectorClass = toplevel->builtinClass(kClassVector)->applyTypeArgs(1, &stringClass);
    TypedVectorObject* vector = static_cast<TypedVectorClass*>(atomObject(vectorClass))->newVector();
    for (const std::u16string& text : texts) {
        Atom value = stringAtom(newString16(toplevel->core(), text));
        vector->push(&value, 1);
    }
    return vector;
}

String* newString16(MvmCore* core, const std::u16string& text)
{
    return core->newStringUTF16(text.data(), static_cast<int32_t>(text.size()));
}

// Copies the units out, since the buffer object ends with the function. Null gives the same empty
// text as an empty string.
std::u16string stringUnits(String* text)
{
    if (!text)
        return {};
    Utf16StringBuffer units(text);
    return std::u16string(units.data(), static_cast<size_t>(units.length()));
}

void releaseLocaleServices(tapestry::CTGlobals&) { releaseAvailableLocales(); }

// Walks the cursor over the available list and copies each name that resolves to itself. The two
// status variables keep the cursor's outcome apart from that of the name copy. The code after each
// throwPlayerError relies on that call not returning.
BaseObject* listAvailableLocaleIdNames(Toplevel* toplevel, const char* service, const char* label)
{
    auto* player = static_cast<tapestry::PlayerToplevel*>(toplevel);
    GlobalizationStatus status = 0;
    std::unique_ptr<LocaleCursor> cursor = createLocaleCursor(service, &status);
    if (!cursor || status > 0)
        player->throwPlayerError(kClassIllegalOperationError, kErrorNativeMethodWithBody, { label });
    std::vector<std::string> names;
    while (nextLocale(cursor.get(), &status)) {
        LocaleIdRecordPtr current = currentCursorLocale(cursor.get(), &status);
        char name[32];
        GlobalizationStatus copied = 0;
        if (current)
            getLocaleComponent(current.get(), kComponentName, name, sizeof name, &copied);
        // Picked out ahead of the general test, which would raise the other error. A name of 31
        // characters still fits with its terminator; one of 32 ends here.
        if (status == kBufferOverflowError || status == kMemoryAllocationError || copied == kBufferOverflowError
            || copied == kMemoryAllocationError)
            player->throwPlayerError(kClassIllegalOperationError, kErrorOutOfMemory, {});
        // Must stay ahead of the append: name is uninitialized unless the copy above succeeded,
        // and without a current locale no copy was made.
        if (status > 0 || copied > 0 || !current)
            player->throwPlayerError(kClassIllegalOperationError, kErrorNativeMethodWithBody, { label });
        names.emplace_back(name);
    }
    // Running off the end of the list is reported as kIndexOutOfBoundsError, so that code is the
    // normal way out of the loop and not a failure.
    if (status > 0 && status != kIndexOutOfBoundsError)
        player->throwPlayerError(kClassIllegalOperationError, kErrorNativeMethodWithBody, { label });
    return newStringVector(toplevel, names);
}

namespace {

// The script codes written right to left.
bool isRightToLeftScript(const std::string& script)
{
    // The comparison is exact, so it depends on the title case that parsing gives a script: "arab"
    // is stored as "Arab".
    static const char* const kRightToLeft[] = { "Arab", "Hebr", "Syrc", "Syre", "Syrj", "Syrn", "Thaa" };
    return std::any_of(
        std::begin(kRightToLeft), std::end(kRightToLeft), [&](const char* code) { return script == code; });
}

bool isValueCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The keyword names of a record in order, and the value of each: the token after its "=", read over
// letters, digits and "-".
struct KeywordToken {
    std::string name;
    int32_t valueStart = -1; // in the record's name; -1 without a value
};

// Splits the keyword span at ";" and each entry at its first "=". For "en@calendar=japanese" the
// span starts at 3, the "=" stands at 11 and valueStart is 12. The end of a value is left for
// keywordValueAt to find.
std::vector<KeywordToken> keywordTokens(const LocaleIdRecord& record)
{
    std::vector<KeywordToken> tokens;
    if (!record.keywords.present())
        return tokens;
    const char* name = record.name;
    int32_t end = record.keywords.start + record.keywords.length;
    int32_t at = record.keywords.start;
    while (at < end) {
        int32_t start = at;
        while (at < end && name[at] != '=' && name[at] != ';')
            ++at;
        KeywordToken token { std::string(name + start, static_cast<size_t>(at - start)) };
        if (at < end && name[at] == '=') {
            token.valueStart = ++at;
            while (at < end && name[at] != ';')
                ++at;
        }
        tokens.push_back(std::move(token));
        ++at;
    }
    return tokens;
}

// Can read past the keyword span. In "th@calendar=thai-buddhist" the parser stops at the "-", so
// the span ends after "thai", but this scan returns "thai-buddhist". The terminating zero stops it
// at the latest. valueStart must not be -1.
std::string keywordValueAt(const LocaleIdRecord& record, int32_t valueStart)
{
    const char* start = record.name + valueStart;
    const char* end = start;
    while (isValueCharacter(*end))
        ++end;
    return std::string(start, end);
}

// Overwrites the object's status on the way, which is how the property getters feed
// lastOperationStatus. A part that does not fit the buffer reads as empty, with the error left in
// the status.
std::string component(LocaleIDObject* self, int32_t kind)
{
    char buffer[256];
    if (getLocaleComponent(self->record.get(), kind, buffer, sizeof buffer, &self->status) <= 0)
        return {};
    return buffer;
}

// When the identifier lacks the part, the getter supplies the likely one and the status holds the
// fallback warning. For "zh-Hant" the region comes back as "TW".
std::string componentWithFallback(
    LocaleIDObject* self, int32_t (*getter)(const LocaleIdRecord*, char*, int32_t, GlobalizationStatus*))
{
    char buffer[256];
    if (getter(self->record.get(), buffer, sizeof buffer, &self->status) <= 0)
        return {};
    return buffer;
}

String* newString(MvmCore* core, const std::string& text)
{
    return core->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
}

// An item that is not a string becomes empty text, so the result keeps the length and order of the
// vector. The cast requires a typed vector.
std::vector<std::string> vectorTexts(BaseObject* vector)
{
    std::vector<std::string> texts;
    auto* typed = static_cast<TypedVectorObject*>(vector);
    for (uint32_t i = 0, n = typed->length(); i < n; ++i) {
        Atom item = typed->getAt(i);
        texts.push_back(atomIsString(item) ? utf8Text(atomString(item)) : std::string());
    }
    return texts;
}

// A failed parse scores 0, the same as a different language, and so is never picked as a best
// match.
uint32_t scoreOf(const std::string& requested, const std::string& candidate, const char* keyword)
{
    GlobalizationStatus status = 0;
    LocaleIdRecordPtr q = parseLocaleId(requested.c_str(), &status);
    LocaleIdRecordPtr c = parseLocaleId(candidate.c_str(), &status);
    return q && c ? scoreLocaleMatch(*q, *c, keyword) : 0;
}

// Maps case by the rules of the bound actual locale: under Turkish, "i" becomes a dotted capital,
// under the root locale a plain "I". The result can be longer than the input (a German sharp s
// becomes "SS"), so its length is taken from the converted text.
String* convertCase(StringToolsObject* self, String* text, bool toUpper)
{
    if (!text)
        self->toplevel()->throwNullArgument("s");
    self->status = 0;
    if (text->isEmpty())
        return self->core()->emptyString();
    Utf16StringBuffer units(text);
    icu::UnicodeString converted(reinterpret_cast<const UChar*>(units.data()), units.length());
    const LocaleIdRecord* actual = self->binding.actual.get();
    // Without a platform locale (the user's current locale) the default, locale-independent mapping.
    icu::Locale locale = actual && actual->platformLocale ? actual->platformLocale->locale : icu::Locale::getRoot();
    if (toUpper)
        converted.toUpper(locale);
    else
        converted.toLower(locale);
    // ICU marks a string bogus when it cannot get memory for it; there is no text to return then.
    if (converted.isBogus()) {
        self->status = kMemoryAllocationError;
        return self->core()->emptyString();
    }
    return self->core()->newStringUTF16(reinterpret_cast<const char16_t*>(converted.getBuffer()), converted.length());
}

} // namespace

// Moves matching entries from remaining to placed, so that an entry is placed at most once. With
// want "en-US", "en-GB" and have "en-AU", "en-GB", "en-US", the second pass places the two exact
// entries in the order of want, and the third adds "en-AU" after them.
std::vector<std::string> determinePreferredLocales(
    const std::vector<std::string>& want, const std::vector<std::string>& have, const char* keyword)
{
    std::vector<std::string> placed;
    if (want.empty() || have.empty())
        return placed;
    std::vector<std::string> remaining = have;
    size_t groupStart = 0;
    while (groupStart < want.size()) {
        // Neighbouring wants that share language and script with the first of their run are served
        // as one group. Served alone, "en-US" would take the other English entries too before
        // "en-GB" had its turn.
        size_t groupEnd = groupStart + 1;
        while (groupEnd < want.size() && scoreOf(want[groupEnd], want[groupStart], keyword) >= 0xC000)
            ++groupEnd;
        // The limits go from strict to loose. Leaving aside the single points for keywords, 0xFE00
        // needs the service's own keyword to agree, since the other bonuses together reach 0xFD00;
        // 0xE400 is out of reach without the same region; 0xC000 asks only for the same language
        // and script.
        for (uint32_t threshold : { 0xFE00u, 0xE400u, 0xC000u }) {
            for (size_t w = groupStart; w < groupEnd; ++w) {
                for (;;) {
                    size_t best = remaining.size();
                    uint32_t bestScore = 0;
                    for (size_t h = 0; h < remaining.size(); ++h) {
                        uint32_t score = scoreOf(want[w], remaining[h], keyword);
                        // Strictly greater, so the earlier entry wins a tie and an entry that
                        // scores 0 is never chosen.
                        if (score > bestScore) {
                            bestScore = score;
                            best = h;
                        }
                    }
                    if (best == remaining.size() || bestScore < threshold)
                        break;
                    placed.push_back(remaining[best]);
                    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
                }
            }
        }
        groupStart = groupEnd;
    }
    return placed;
}

} // namespace tapestry::globalization

namespace mvmplus::api::native {

using tapestry::globalization::LocaleIDClass;
using tapestry::globalization::LocaleIDObject;
using tapestry::globalization::StringToolsClass;
using tapestry::globalization::StringToolsObject;
namespace g = tapestry::globalization;

BaseObject* LocaleID_static_determinePreferredLocales(
    LocaleIDClass* self, BaseObject* want, BaseObject* have, String* keyword)
{
    if (!want)
        self->toplevel()->throwNullArgument("want");
    if (!have)
        self->toplevel()->throwNullArgument("have");
    if (!keyword)
        self->toplevel()->throwNullArgument("keyword");
    std::string service = utf8Text(keyword);
    return g::newStringVector(
        self->toplevel(), g::determinePreferredLocales(g::vectorTexts(want), g::vectorTexts(have), service.c_str()));
}

void LocaleID_ctor(LocaleIDObject* self, String* name)
{
    if (!name)
        self->toplevel()->throwNullArgument("name");
    // The status from parsing stays as the object's first status. LocaleID_getKeysAndValues
    // dereferences the record without a test, so construction must not finish with a null one.
    self->record = g::localeIdFromString(name, &self->status);
    if (!self->record)
        self->toplevel()->throwNullArgument("Constructor Failed");
}

String* LocaleID_getLanguage(LocaleIDObject* self)
{
    return g::newString(self->core(), g::component(self, g::kComponentLanguage));
}

String* LocaleID_getRegion(LocaleIDObject* self)
{
    return g::newString(self->core(), g::componentWithFallback(self, g::getRegionWithFallback));
}

String* LocaleID_getScript(LocaleIDObject* self)
{
    return g::newString(self->core(), g::componentWithFallback(self, g::getScriptWithFallback));
}

String* LocaleID_getVariant(LocaleIDObject* self)
{
    return g::newString(self->core(), g::component(self, g::kComponentVariant));
}

String* LocaleID_name_get(LocaleIDObject* self)
{
    return g::newString(self->core(), g::component(self, g::kComponentName));
}

Atom LocaleID_getKeysAndValues(LocaleIDObject* self)
{
    Toplevel* toplevel = self->toplevel();
    Atom result = toplevel->objectClass()->newInstance();
    self->status = 0;
    for (const g::KeywordToken& token : g::keywordTokens(*self->record)) {
        // Reset for each keyword, so afterwards the status tells of the last keyword alone. A name
        // without "=" still gets a property, holding an empty string.
        self->status = 0;
        std::string value;
        if (token.valueStart < 0)
            self->status = g::kIndexOutOfBoundsError;
        else
            value = g::keywordValueAt(*self->record, token.valueStart);
        toplevel->setPublicProperty(result, token.name.c_str(), stringAtom(g::newString(self->core(), value)));
    }
    return result;
}

String* LocaleID_lastOperationStatus_get(LocaleIDObject* self) { return g::statusString(self->core(), self->status); }

bool LocaleID_isRightToLeft(LocaleIDObject* self)
{
    std::string script = g::componentWithFallback(self, g::getScriptWithFallback);
    // Drops the fallback warning: "az-IR" names no script, takes "Arab" from its likely subtags,
    // and the call returns true with no warning left behind.
    self->status = 0;
    return g::isRightToLeftScript(script);
}

BaseObject* StringTools_static_getAvailableLocaleIDNames(StringToolsClass* self)
{
    return g::listAvailableLocaleIdNames(
        self->toplevel(), g::kServiceCollation, "StringTools.getAvailableLocaleIDNames");
}

void StringTools_ctor(StringToolsObject* self, String* requestedLocaleIDName)
{
    if (!requestedLocaleIDName)
        self->toplevel()->throwNullArgument("requestedLocaleIDName");
    // Parsing reports into this local status, so the object's own status holds only what binding
    // reports, such as the warning that the user's locale was taken for want of a match.
    g::GlobalizationStatus status = 0;
    g::LocaleIdRecordPtr requested = g::localeIdFromString(requestedLocaleIDName, &status);
    if (!requested || !g::bindLocale(self->binding, requested.get(), g::kServiceCollation, &self->status))
        self->toplevel()->throwNullArgument("Constructor Failed");
}

String* StringTools_lastOperationStatus_get(StringToolsObject* self)
{
    return g::statusString(self->core(), self->status);
}

String* StringTools_requestedLocaleIDName_get(StringToolsObject* self)
{
    return g::localeIdName(self->core(), self->binding.requested.get());
}

String* StringTools_actualLocaleIDName_get(StringToolsObject* self)
{
    return g::localeIdName(self->core(), self->binding.actual.get());
}

String* StringTools_toLowerCase(StringToolsObject* self, String* s) { return g::convertCase(self, s, false); }

String* StringTools_toUpperCase(StringToolsObject* self, String* s) { return g::convertCase(self, s, true); }

} // namespace mvmplus::api::native
