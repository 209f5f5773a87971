// The scripted constructor of StageVideo (instances are made natively, for the view).

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/StageVideo.h"
#include "runtime/api/natives/StageVideoObject.h"

namespace mvmplus::api::compiled {

void StageVideo_constructor(tapestry::StageVideoObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}

void StageVideo_classInit(tapestry::StageVideoClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
