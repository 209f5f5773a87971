// qxLoadManager: the open course's pool of course file loaders, one per file name, counted by their
// users; it carries what every loader of the course needs (project id, base URL, local viewing,
// whether saving was given up, the Tin Can configuration).

#include "courseplayer/library/LoaderSupport.h"

#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/library/Slots/qxLoadManager.h"
#include "generated/courseplayer/library/qxLoadManager.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::triggers::trace;

// Hands out course file loaders from a table keyed by file name and keeps them by a reference
// count. GetLoader makes a loader when the table has none and adds one to its count; ReleaseLoader
// takes one away, and once no user is left it clears the entry and ends the loader. The two must
// be paired, since the count alone decides when a loader goes. The constructor stores the course
// settings that the getters then serve.
void qxLoadManager_classInit(ClassClosure*, MethodEnv*) { }

void qxLoadManager_constructor(BaseObject* self, Atom player, String* projectId, String* remotePath, bool localViewing,
    Atom tinCanConfig, MethodEnv* env)
{
    qxLoadManagerInstanceSlots* f = slots<qxLoadManagerInstanceSlots>(env, self);
    storeCoerced(self, &f->m_oPlayer, player);
    storeCoerced(self, &f->m_strProjectId, A(projectId));
    storeCoerced(self, &f->m_strRemotePath, A(remotePath));
    f->m_bLocalViewing = localViewing;
    storeCoerced(self, &f->m_oTinCanConfig, tinCanConfig);
    f->m_bUseRemote = false;
    // A plain object serves as the map from file name to loader, so its keys are texts.
    store(self, &f->m_listLoaders, newPlainObject(env));
}

bool qxLoadManager_UseRemote_get(BaseObject* self, MethodEnv* env)
{
    return (slots<qxLoadManagerInstanceSlots>(env, self)->m_bUseRemote != 0);
}
void qxLoadManager_UseRemote_set(BaseObject* self, bool value, MethodEnv* env)
{
    slots<qxLoadManagerInstanceSlots>(env, self)->m_bUseRemote = value;
}
String* qxLoadManager_ProjectId_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxLoadManagerInstanceSlots>(env, self)->m_strProjectId));
}
String* qxLoadManager_RemotePath_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxLoadManagerInstanceSlots>(env, self)->m_strRemotePath));
}
bool qxLoadManager_LocalViewing_get(BaseObject* self, MethodEnv* env)
{
    return (slots<qxLoadManagerInstanceSlots>(env, self)->m_bLocalViewing != 0);
}
bool qxLoadManager_TinCanEnabled_get(BaseObject* self, MethodEnv* env)
{
    // The presence of a configuration alone decides this; nothing inside it is looked at.
    return !isNothing(slots<qxLoadManagerInstanceSlots>(env, self)->m_oTinCanConfig);
}
Atom qxLoadManager_Player_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxLoadManagerInstanceSlots>(env, self)->m_oPlayer;
}

String* qxLoadManager_GetEndPointURL(BaseObject* self, String* fileUrl, String* remotePath, MethodEnv* env)
{
    Atom config = slots<qxLoadManagerInstanceSlots>(env, self)->m_oTinCanConfig;
    // Without a configuration there is no end point, so the answer is null and the caller must
    // expect it.
    if (isNothing(config))
        return nullptr;
    return textOrNull(env, callAbove(env, config, "GetEndPointURL", { A(fileUrl), A(remotePath) }));
}

EventDispatcherObject* qxLoadManager_GetLoader(BaseObject* self, String* fileName, bool compressed, MethodEnv* env)
{
    Atom loaders = slots<qxLoadManagerInstanceSlots>(env, self)->m_listLoaders;
    // A null name is filed under the text "null", and ReleaseLoader makes the same substitution to
    // reach the same entry. A file really named "null" would share that loader.
    String* key = fileName ? fileName : newText(env, "null");
    Atom entry = dynamicProperty(env, loaders, key);
    // This fails both for a name never asked for and for the null that ReleaseLoader leaves
    // behind, so either case makes a new loader.
    if (!isInstanceOf(env, entry, ClassNumber::qxIOSLoader)) {
        // The compressed flag counts only here: a later request for the same name gets the loader
        // as it was first set up, whatever flag it passes.
        entry = construct(env, ClassNumber::qxIOSLoader, { self->toAtom(), falseAtom, falseAtom });
        set(env, Member::qxIOSLoader_Compressed, entry, A(compressed));
        set(env, Member::qxIOSLoader_FileName, entry, A(fileName));
        setDynamicProperty(env, loaders, key, entry);
    }
    set(env, Member::qxIOSLoader_ReferenceCount, entry,
        num(env, toNumber(get(env, Member::qxIOSLoader_ReferenceCount, entry)) + 1));
    // New and pooled loaders alike have been counted by now, so each call needs its own
    // ReleaseLoader.
    return objectOf<EventDispatcherObject>(entry);
}

void qxLoadManager_ReleaseLoader(BaseObject* self, EventDispatcherObject* loader, MethodEnv* env)
{
    if (!loader)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // With a count of 2, the first release stores 1 and returns; the second stores 0 and goes on
    // to end the loader.
    int32_t count = static_cast<int32_t>(toNumber(get(env, Member::qxIOSLoader_ReferenceCount, A(loader)))) - 1;
    set(env, Member::qxIOSLoader_ReferenceCount, A(loader), Ai(env, count));
    if (count >= 1)
        return;
    // The entry is cleared before the loader is ended, so a GetLoader that comes while a save
    // still runs makes a new loader instead of reviving this one. The key stays in the table with
    // a null value.
    Atom name = get(env, Member::qxIOSLoader_FileName, A(loader));
    String* key = isNothing(name) ? newText(env, "null") : mvmplus::atomToString(env->core(), name);
    setDynamicProperty(env, slots<qxLoadManagerInstanceSlots>(env, self)->m_listLoaders, key, nullObjectAtom);
    // Saving stays true after the save has finished: only a save still running delays the end.
    if (mvmplus::atomToBoolean(get(env, Member::qxIOSLoader_Saving, A(loader)))
        && !mvmplus::atomToBoolean(get(env, Member::qxIOSLoader_Saved, A(loader))))
        call(env, Member::qxIOSLoader_DestroyOnSaveComplete, A(loader));
    else
        call(env, Member::qxDataLoader_Destroy, A(loader));
}

void qxLoadManager_ShowCourseExplorer(BaseObject* self, MethodEnv* env)
{
    // The player's root (a room above this one) by the name of its method.
    callNamed(env, slots<qxLoadManagerInstanceSlots>(env, self)->m_oPlayer, "ShowCourseExplorer", { nullObjectAtom });
}

} // namespace mvmplus::courseplayer::compiled
