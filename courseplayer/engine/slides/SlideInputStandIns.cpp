// Stand-ins of the slide's pointer queries until its navigation and presentation exist: the topmost
// stage object under the pointer whose artwork is hit, and the frame's link overlays (none yet).

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxStageObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxSlideBase.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace rt = tapestry::triggers;

Atom qxSlideBase_GetObjectUnderMouse(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (rt::isNothing(stage))
        return nullObjectAtom;
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    Atom point = rt::callMethod(env, utils, "GetMousePos", { stage });
    Atom under = rt::callMethod(env, stage, "getObjectsUnderPoint", { point });
    for (uint32_t i = rt::lengthOf(env, under); i-- > 0;) {
        for (Atom at = rt::itemOf(env, under, i); atomIsObject(at); at = rt::getProperty(env, at, "parent")) {
            if (at == self->toAtom())
                break;
            if (rt::isInstanceOf(env, at, ClassNumber::qxStageObject)) {
                if (atomToBoolean(rt::callMethod(env, at, "CheckHitArea")))
                    return at;
                break;
            }
        }
    }
    return nullObjectAtom;
}

bool qxSlideBase_MouseOnOverlay(tapestry::SpriteObject*, MethodEnv*) { return false; }

} // namespace mvmplus::courseplayer::compiled
