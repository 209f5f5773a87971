#pragma once

#include "runtime/api/natives/globalization/LocaleLayer.h"

#include <string>
#include <vector>

namespace tapestry {
class CTGlobals;
}

namespace mvmplus {
class BaseObject;
class MvmCore;
class String;
class Toplevel;
} // namespace mvmplus

// What the natives of the globalization classes share.
namespace tapestry::globalization {

// The status's name as the runtime's constant string.
mvmplus::String* statusString(mvmplus::MvmCore* core, GlobalizationStatus status);
// A record parsed from the string's UTF-8 text (null parses "i-default").
LocaleIdRecordPtr localeIdFromString(mvmplus::String* text, GlobalizationStatus* status);
// The record's name (read through a 256-byte buffer); null for a null record.
mvmplus::String* localeIdName(mvmplus::MvmCore* core, const LocaleIdRecord* record);
// A new Vector.<String> of the texts.
mvmplus::BaseObject* newStringVector(mvmplus::Toplevel* toplevel, const std::vector<std::string>& texts);
mvmplus::BaseObject* newStringVector(mvmplus::Toplevel* toplevel, const std::vector<std::u16string>& texts);
// A script string of UTF-16 text, and the text of a script string.
mvmplus::String* newString16(mvmplus::MvmCore* core, const std::u16string& text);
std::u16string stringUnits(mvmplus::String* text);
// The names of the locales that resolve to themselves for the service, as a Vector.<String>;
// IllegalOperationError 1067 with the label when enumeration fails, 1000 when a name does not fit
// its 32-byte buffer or memory runs out.
mvmplus::BaseObject* listAvailableLocaleIdNames(mvmplus::Toplevel* toplevel, const char* service, const char* label);
// The runtime globals' teardown step that releases the available locales.
void releaseLocaleServices(tapestry::CTGlobals& globals);
// The entries of `have` that serve `want`, best first (entries that never reach the same language
// and script are left out).
std::vector<std::string> determinePreferredLocales(
    const std::vector<std::string>& want, const std::vector<std::string>& have, const char* keyword);

} // namespace tapestry::globalization
