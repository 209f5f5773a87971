// The scripted members of the text classes that have natives: the constructor and class
// initialiser of StyleSheet (its CSS members are scripts over the natives of StyleSheetObject.h).

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/StyleSheet.h"
#include "runtime/api/natives/StyleSheetObject.h"

namespace mvmplus::api::compiled {

void StyleSheet_constructor(tapestry::StyleSheetObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}

void StyleSheet_classInit(tapestry::StyleSheetClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
