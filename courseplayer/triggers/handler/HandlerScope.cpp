// The course controller as the player scope, and the course root's other calls.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

Atom qxActionHandler_PlayerVars_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oPlayerVars");
}
Atom qxActionHandler_Player_get(EventDispatcherObject* self, MethodEnv* env) { return field(env, self, "m_oPlayer"); }
Atom qxActionHandler_ActionRouter_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oActionRouter");
}

// The plain properties: each reads or writes its field.
String* qxActionHandler_RemotePath_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strRemotePath"));
}
void qxActionHandler_RemotePath_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    setField(env, self, "m_strRemotePath", A(value));
}
bool qxActionHandler_DisableSlideTransitions_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bDisableSlideTransitions");
}
void qxActionHandler_DisableSlideTransitions_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bDisableSlideTransitions", A(value));
}
int32_t qxActionHandler_InitSeekPos_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(field(env, self, "m_nInitSeekPos"));
}
void qxActionHandler_InitSeekPos_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    setField(env, self, "m_nInitSeekPos", Ai(env, value));
}
Atom qxActionHandler_LayerStartTimes_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_listLayerStartTimes");
}
void qxActionHandler_LayerStartTimes_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_listLayerStartTimes", value);
}
bool qxActionHandler_InitPause_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bInitPause");
}
void qxActionHandler_InitPause_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bInitPause", A(value));
}
bool qxActionHandler_DisableAudio_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bDisableAudio");
}
void qxActionHandler_DisableAudio_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bDisableAudio", A(value));
}
bool qxActionHandler_DebugMode_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bDebugMode");
}
String* qxActionHandler_ContentFolder_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strContentFolder"));
}
void qxActionHandler_ContentFolder_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    setField(env, self, "m_strContentFolder", A(value));
}
bool qxActionHandler_ResumeLumen_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bResumeLumen");
}
bool qxActionHandler_ResumeLMS_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bResumeLMS");
}
bool qxActionHandler_HasResumeData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bHasResumeData");
}
bool qxActionHandler_DisplayPlayer_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bDisplayPlayer");
}
void qxActionHandler_DisplayPlayer_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bDisplayPlayer", A(value));
}
bool qxActionHandler_LocalViewing_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bLocalViewing");
}
void qxActionHandler_LocalViewing_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bLocalViewing", A(value));
}
String* qxActionHandler_ProjectId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strProjectId"));
}
bool qxActionHandler_UseRemote_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bUseRemote");
}
void qxActionHandler_UseRemote_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bUseRemote", A(value));
}
// Resume is on when the device or the record store keeps the resume data.
bool qxActionHandler_ResumeEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bResumeLumen") || flag(env, self_(self), "m_bResumeLMS");
}
void qxActionHandler_ZQComm_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oZQComm", value);
}

} // namespace mvmplus::courseplayer::compiled
