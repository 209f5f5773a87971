// The scripted constructor of Video.

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Video.h"
#include "runtime/api/natives/VideoObject.h"

namespace mvmplus::api::compiled {

void Video_constructor(tapestry::VideoObject* self, int32_t width, int32_t height, MethodEnv* env)
{
    DisplayObject_constructor(self, env);
    native::Video_ctor(self, width, height);
}

void Video_classInit(tapestry::VideoClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
