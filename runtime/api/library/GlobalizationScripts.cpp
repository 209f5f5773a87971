// The script half of the globalization classes built so far: each constructor hands its arguments,
// unchanged, to the native set-up, which checks them and binds the locale.

#include "generated/api/ApiLibrary/LocaleID.h"
#include "generated/api/ApiLibrary/StringTools.h"

namespace mvmplus::api::compiled {

void LocaleID_constructor(tapestry::globalization::LocaleIDObject* self, String* name, MethodEnv*)
{
    native::LocaleID_ctor(self, name);
}

void StringTools_constructor(
    tapestry::globalization::StringToolsObject* self, String* requestedLocaleIDName, MethodEnv*)
{
    native::StringTools_ctor(self, requestedLocaleIDName);
}

void StringTools_classInit(tapestry::globalization::StringToolsClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
