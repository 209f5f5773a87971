// The course controller as the player scope, and the course root's other calls.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using namespace handler;

// The getters hand back the stored atom as it stands, with no check and no default. A caller has
// to test it before use, as HandleCustomEvent does with m_oPlayerVars through atomIsObject.
Atom qxActionHandler_PlayerVars_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_oPlayerVars;
}
Atom qxActionHandler_Player_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_oPlayer;
}
Atom qxActionHandler_ActionRouter_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_oActionRouter;
}

// The plain properties: each reads or writes its field.
String* qxActionHandler_RemotePath_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_strRemotePath;
}
void qxActionHandler_RemotePath_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    // A string or object reference is written through store, which also takes the controller that
    // owns the field, while the bool and int fields are assigned directly. A new setter for a
    // reference should follow this form.
    store(self, &handlerFields(env, self)->m_strRemotePath, value);
}
bool qxActionHandler_DisableSlideTransitions_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bDisableSlideTransitions;
}
void qxActionHandler_DisableSlideTransitions_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    handlerFields(env, self)->m_bDisableSlideTransitions = value;
}
int32_t qxActionHandler_InitSeekPos_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_nInitSeekPos;
}
// The position is kept exactly as given: there is no range check, so a negative number is stored
// and read back unchanged.
void qxActionHandler_InitSeekPos_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    handlerFields(env, self)->m_nInitSeekPos = value;
}
Atom qxActionHandler_LayerStartTimes_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_listLayerStartTimes;
}
void qxActionHandler_LayerStartTimes_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    // The atom passes through objectSlotValue before it is stored, as in the other setters for
    // object fields. The list itself is not inspected here.
    store(self, &handlerFields(env, self)->m_listLayerStartTimes, objectSlotValue(value));
}
bool qxActionHandler_InitPause_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bInitPause;
}
void qxActionHandler_InitPause_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    handlerFields(env, self)->m_bInitPause = value;
}
bool qxActionHandler_DisableAudio_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bDisableAudio;
}
// Only the flag changes. The stored volume is kept and no volume event goes out, so listeners hear
// nothing from this call, but the next read of Volume depends on the new flag.
void qxActionHandler_DisableAudio_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    handlerFields(env, self)->m_bDisableAudio = value;
}
// This property can only be read here, like ResumeLumen, ResumeLMS, HasResumeData and ProjectId:
// they have a getter and no setter beside it.
bool qxActionHandler_DebugMode_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bDebugMode;
}
String* qxActionHandler_ContentFolder_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_strContentFolder;
}
void qxActionHandler_ContentFolder_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    store(self, &handlerFields(env, self)->m_strContentFolder, value);
}
bool qxActionHandler_ResumeLumen_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bResumeLumen;
}
bool qxActionHandler_ResumeLMS_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bResumeLMS;
}
bool qxActionHandler_HasResumeData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bHasResumeData;
}
bool qxActionHandler_DisplayPlayer_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bDisplayPlayer;
}
void qxActionHandler_DisplayPlayer_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    handlerFields(env, self)->m_bDisplayPlayer = value;
}
bool qxActionHandler_LocalViewing_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bLocalViewing;
}
void qxActionHandler_LocalViewing_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    handlerFields(env, self)->m_bLocalViewing = value;
}
String* qxActionHandler_ProjectId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_strProjectId;
}
bool qxActionHandler_UseRemote_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bUseRemote;
}
void qxActionHandler_UseRemote_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    handlerFields(env, self)->m_bUseRemote = value;
}
// Resume is on when the device or the record store keeps the resume data.
bool qxActionHandler_ResumeEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Either flag is enough: false and true give true, and only false with false gives false.
    // HasResumeData takes no part, so resume can be on while that flag is still false.
    return handlerFields(env, self)->m_bResumeLumen || handlerFields(env, self)->m_bResumeLMS;
}
// The one property of this group that is only written: the object is stored for the controller,
// and nothing is called on it at this point.
void qxActionHandler_ZQComm_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    store(self, &handlerFields(env, self)->m_oZQComm, objectSlotValue(value));
}

} // namespace mvmplus::courseplayer::compiled
