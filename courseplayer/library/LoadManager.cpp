// qxLoadManager: the open course's pool of course file loaders, one per file name, counted by their
// users; it carries what every loader of the course needs (project id, base URL, local viewing,
// whether saving was given up, the Tin Can configuration).

#include "courseplayer/library/LoaderSupport.h"

#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/qxLoadManager.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;

void qxLoadManager_classInit(ClassClosure*, MethodEnv*) { }

void qxLoadManager_constructor(BaseObject* self, Atom player, String* projectId, String* remotePath, bool localViewing,
    Atom tinCanConfig, MethodEnv* env)
{
    setField(env, self, "m_oPlayer", player);
    setField(env, self, "m_strProjectId", A(projectId));
    setField(env, self, "m_strRemotePath", A(remotePath));
    setField(env, self, "m_bLocalViewing", A(localViewing));
    setField(env, self, "m_oTinCanConfig", tinCanConfig);
    setField(env, self, "m_bUseRemote", falseAtom);
    setField(env, self, "m_listLoaders", newPlainObject(env));
}

bool qxLoadManager_UseRemote_get(BaseObject* self, MethodEnv* env) { return flag(env, self->toAtom(), "m_bUseRemote"); }
void qxLoadManager_UseRemote_set(BaseObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bUseRemote", A(value));
}
String* qxLoadManager_ProjectId_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strProjectId"));
}
String* qxLoadManager_RemotePath_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strRemotePath"));
}
bool qxLoadManager_LocalViewing_get(BaseObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bLocalViewing");
}
bool qxLoadManager_TinCanEnabled_get(BaseObject* self, MethodEnv* env)
{
    return !isNothing(field(env, self, "m_oTinCanConfig"));
}
Atom qxLoadManager_Player_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_oPlayer"); }

String* qxLoadManager_GetEndPointURL(BaseObject* self, String* fileUrl, String* remotePath, MethodEnv* env)
{
    Atom config = field(env, self, "m_oTinCanConfig");
    if (isNothing(config))
        return nullptr;
    return textOrNull(env, callMethod(env, config, "GetEndPointURL", { A(fileUrl), A(remotePath) }));
}

EventDispatcherObject* qxLoadManager_GetLoader(BaseObject* self, String* fileName, bool compressed, MethodEnv* env)
{
    Atom loaders = field(env, self, "m_listLoaders");
    String* key = fileName ? fileName : newText(env, "null");
    Atom entry = getPublicMember(env, loaders, key);
    if (!isInstanceOf(env, entry, ClassNumber::qxIOSLoader)) {
        entry = construct(env, ClassNumber::qxIOSLoader, { self->toAtom(), falseAtom, falseAtom });
        setProperty(env, entry, "Compressed", A(compressed));
        setProperty(env, entry, "FileName", A(fileName));
        setPublicMember(env, loaders, key, entry);
    }
    setProperty(env, entry, "ReferenceCount", num(env, toNumber(getProperty(env, entry, "ReferenceCount")) + 1));
    return objectOf<EventDispatcherObject>(entry);
}

void qxLoadManager_ReleaseLoader(BaseObject* self, EventDispatcherObject* loader, MethodEnv* env)
{
    if (!loader)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    int32_t count = static_cast<int32_t>(toNumber(getProperty(env, A(loader), "ReferenceCount"))) - 1;
    setProperty(env, A(loader), "ReferenceCount", Ai(env, count));
    if (count >= 1)
        return;
    Atom name = getProperty(env, A(loader), "FileName");
    String* key = isNothing(name) ? newText(env, "null") : mvmplus::atomToString(env->core(), name);
    setPublicMember(env, field(env, self, "m_listLoaders"), key, nullObjectAtom);
    // Saving stays true after the save has finished: only a save still running delays the end.
    if (flag(env, A(loader), "Saving") && !flag(env, A(loader), "Saved"))
        callMethod(env, A(loader), "DestroyOnSaveComplete");
    else
        callMethod(env, A(loader), "Destroy");
}

void qxLoadManager_ShowCourseExplorer(BaseObject* self, MethodEnv* env)
{
    callMethod(env, field(env, self, "m_oPlayer"), "ShowCourseExplorer", { nullObjectAtom });
}

} // namespace mvmplus::courseplayer::compiled
