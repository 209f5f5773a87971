// The script half of the globalization classes: each constructor hands its arguments, unchanged,
// to the native set-up, which checks them and binds the locale; the formatting shortcuts; the
// constant classes' empty constructors.

#include "generated/api/ApiLibrary/Collator.h"
#include "generated/api/ApiLibrary/CollatorMode.h"
#include "generated/api/ApiLibrary/CurrencyFormatter.h"
#include "generated/api/ApiLibrary/CurrencyParseResult.h"
#include "generated/api/ApiLibrary/DateTimeFormatter.h"
#include "generated/api/ApiLibrary/DateTimeNameContext.h"
#include "generated/api/ApiLibrary/DateTimeNameStyle.h"
#include "generated/api/ApiLibrary/DateTimeStyle.h"
#include "generated/api/ApiLibrary/LastOperationStatus.h"
#include "generated/api/ApiLibrary/LocaleID.h"
#include "generated/api/ApiLibrary/NationalDigitsType.h"
#include "generated/api/ApiLibrary/NumberFormatter.h"
#include "generated/api/ApiLibrary/NumberParseResult.h"
#include "generated/api/ApiLibrary/StringTools.h"

namespace mvmplus::api::compiled {

namespace g = tapestry::globalization;

// Nothing is tested here first, so a null name reaches LocaleID_ctor as null. The MethodEnv goes
// unnamed in this and the other functions here because the natives take only the object and the
// script arguments.
void LocaleID_constructor(g::LocaleIDObject* self, String* name, MethodEnv*) { native::LocaleID_ctor(self, name); }

void StringTools_constructor(g::StringToolsObject* self, String* requestedLocaleIDName, MethodEnv*)
{
    native::StringTools_ctor(self, requestedLocaleIDName);
}

// This and the other classInit functions store nothing on the class object they are handed.
void StringTools_classInit(g::StringToolsClass*, MethodEnv*) { }

void Collator_constructor(g::CollatorObject* self, String* requestedLocaleIDName, String* initialMode, MethodEnv*)
{
    // Both arguments are String pointers, so the compiler would accept them swapped: the locale
    // name must stay first and the mode second.
    native::Collator_ctor(self, requestedLocaleIDName, initialMode);
}

void Collator_classInit(g::CollatorClass*, MethodEnv*) { }

void DateTimeFormatter_constructor(
    g::DateTimeFormatterObject* self, String* requestedLocaleIDName, String* dateStyle, String* timeStyle, MethodEnv*)
{
    // Three String pointers in a row, told apart only by position: locale name, date style, time
    // style.
    native::DateTimeFormatter_ctor(self, requestedLocaleIDName, dateStyle, timeStyle);
}

void DateTimeFormatter_classInit(g::DateTimeFormatterClass*, MethodEnv*) { }

String* DateTimeFormatter_format(g::DateTimeFormatterObject* self, DateObject* dateTime, MethodEnv*)
{
    // format and formatUTC share one native and differ only in this last flag, false here, so a
    // change to the formatting itself belongs in that native, where both methods pick it up.
    return native::DateTimeFormatter_formatImplementation(self, dateTime, false);
}

String* DateTimeFormatter_formatUTC(g::DateTimeFormatterObject* self, DateObject* dateTime, MethodEnv*)
{
    // True selects the UTC form; the date object is passed on as it is, with no conversion on this
    // side.
    return native::DateTimeFormatter_formatImplementation(self, dateTime, true);
}

void NumberFormatter_constructor(g::NumberFormatterObject* self, String* requestedLocaleIDName, MethodEnv*)
{
    native::NumberFormatter_ctor(self, requestedLocaleIDName);
}

void NumberFormatter_classInit(g::NumberFormatterClass*, MethodEnv*) { }

void CurrencyFormatter_constructor(g::CurrencyFormatterObject* self, String* requestedLocaleIDName, MethodEnv*)
{
    native::CurrencyFormatter_ctor(self, requestedLocaleIDName);
}

void CurrencyFormatter_classInit(g::CurrencyFormatterClass*, MethodEnv*) { }

String* CurrencyFormatter_format(g::CurrencyFormatterObject* self, double value, bool withCurrencySymbol, MethodEnv*)
{
    // The value is not rounded or range-checked here, and the native's string is returned as it
    // comes.
    return native::CurrencyFormatter_formatImplementation(self, value, withCurrencySymbol);
}

void NumberParseResult_constructor(
    g::NumberParseResultObject* self, double value, int32_t startIndex, int32_t endIndex, MethodEnv*)
{
    // The two indices are not compared with each other: a start of 5 with an end of 2 would reach
    // the native just like that.
    native::NumberParseResult_ctor(self, value, startIndex, endIndex);
}

void NumberParseResult_classInit(g::NumberParseResultClass*, MethodEnv*) { }

void CurrencyParseResult_constructor(g::CurrencyParseResultObject* self, double value, String* symbol, MethodEnv*)
{
    // A null symbol is passed on as null, not replaced by an empty string.
    native::CurrencyParseResult_ctor(self, value, symbol);
}

void CurrencyParseResult_classInit(g::CurrencyParseResultClass*, MethodEnv*) { }

// The constant classes take a plain BaseObject because their constructors never touch the
// instance, so no class-specific layout is needed.
void CollatorMode_constructor(BaseObject*, MethodEnv*) { }
void DateTimeNameContext_constructor(BaseObject*, MethodEnv*) { }
void DateTimeNameStyle_constructor(BaseObject*, MethodEnv*) { }
void DateTimeStyle_constructor(BaseObject*, MethodEnv*) { }
void LastOperationStatus_constructor(BaseObject*, MethodEnv*) { }
void NationalDigitsType_constructor(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
