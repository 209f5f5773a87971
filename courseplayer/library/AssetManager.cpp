// qxAssetManager: the course's asset library, a list of assets looked up by position.

#include "courseplayer/kit/Slots.h"
#include "generated/courseplayer/library/Ids/qxAssetManager.h"
#include "generated/courseplayer/library/Scripts.h"
#include "generated/courseplayer/library/Slots/qxAssetManager.h"
#include "generated/courseplayer/library/qxAssetManager.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

void script_qxAssetManager_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxAssetManager });
}

void qxAssetManager_classInit(ClassClosure*, MethodEnv*) { }

void qxAssetManager_constructor(BaseObject* self, Atom assets, MethodEnv* env)
{
    tapestry::kit::storeCoerced(
        self, &tapestry::kit::slots<qxAssetManagerInstanceSlots>(env, self)->m_vectAssets, assets);
}

// The asset at `index` of the list; null without a list or at or past its end. A negative index
// is outside every list: RangeError 1125.
Atom qxAssetManager_GetAssetByIndex(BaseObject* self, int32_t index, MethodEnv* env)
{
    Toplevel* toplevel = env->toplevel();
    Atom assets = tapestry::kit::slots<qxAssetManagerInstanceSlots>(env, self)->m_vectAssets;
    if (index < 0)
        toplevel->throwRangeError(kErrorIndexOutOfRange, std::to_string(index));
    if (!atomIsObject(assets) || atomIsNullOrUndefined(assets))
        return nullObjectAtom;
    BaseObject* list = atomObject(assets);
    if (static_cast<uint32_t>(index) >= list->getLength())
        return nullObjectAtom;
    return list->getUintProperty(static_cast<uint32_t>(index));
}

} // namespace mvmplus::courseplayer::compiled
