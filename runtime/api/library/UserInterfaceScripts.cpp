// The scripted members of the user-interface classes with natives: MouseCursorData's constructor
// and class initialiser.

#include "generated/api/ApiLibrary/MouseCursorData.h"
#include "runtime/api/natives/MouseCursorDataObject.h"

namespace mvmplus::api::compiled {

void MouseCursorData_constructor(tapestry::MouseCursorDataObject*, MethodEnv*) { }

void MouseCursorData_classInit(tapestry::MouseCursorDataClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
