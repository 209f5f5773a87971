/*
 * Stamps out three error types from one macro, so the class objects and instances of the three
 * differ in their C++ type and in the static slots struct their class object is built on. The
 * macro is undefined again at the end so that it does not leak into files that include this one.
 */
#pragma once

#include "generated/api/ApiLibrary/Slots/InvalidSWFError.h"
#include "generated/api/ApiLibrary/Slots/ScriptTimeoutError.h"
#include "generated/api/ApiLibrary/Slots/StackOverflowError.h"
#include "runtime/vm/builtins/ErrorClass.h"
#include "runtime/vm/builtins/ErrorObject.h"

namespace tapestry {

// The class objects and instances of the errors of lumen.errors that the platform API library
// declares: the builtin library's package errors, with their own types.
#define TAPESTRY_API_ERROR_CLASS(Name)                                                                                 \
    class Name##Class final : public mvmplus::PackageErrorClass<mvmplus::api::Name##ClassSlots> {                      \
    public:                                                                                                            \
        using PackageErrorClass::PackageErrorClass;                                                                    \
    };                                                                                                                 \
    class Name##Object final : public mvmplus::ErrorObject {                                                           \
    public:                                                                                                            \
        using ErrorObject::ErrorObject;                                                                                \
    };
// This use yields StackOverflowErrorClass, based on PackageErrorClass with
// StackOverflowErrorClassSlots, and StackOverflowErrorObject. Both bodies only inherit
// constructors, so the name given must have a matching slots header included above.
TAPESTRY_API_ERROR_CLASS(StackOverflowError)
TAPESTRY_API_ERROR_CLASS(ScriptTimeoutError)
TAPESTRY_API_ERROR_CLASS(InvalidSWFError)
#undef TAPESTRY_API_ERROR_CLASS

} // namespace tapestry
