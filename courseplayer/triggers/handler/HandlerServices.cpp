// The course controller's frame, media and player services: the frame's listeners, volume and
// captions, the debug tools it opens.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/courseplayer/model/Ids/qdAudio.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/triggers/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

namespace {

// The project explorer is a debug tool: with its setting on, a course gets one when its frame
// arrives, following the slides the frame shows (the debug room defines it; without that room
// nothing opens).
void openProjectExplorer(MethodEnv* env, EventDispatcherObject* self, Atom frame)
{
    Atom utils = A(courseClass(env, ClassNumber::qxUtils));
    if (!atomIsObject(frame) || !flag(env, utils, "ProjectExplorerEnabled")
        || !isNothing(getProperty(env, utils, "ProjectExplorer")))
        return;
    Atom explorerClass = courseClass(env, classFor(TriggerRole::ProjectExplorer))->toAtom();
    callMethod(env, explorerClass, "OpenForCourse", { self_(self), frame });
}

} // namespace

void qxActionHandler_SetFrame(EventDispatcherObject* self, Atom frame, MethodEnv* env)
{
    setField(env, self, "m_oFrame", frame);
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager))
        callMethod(env, manager, "SetFrame", { frame });
    if (atomIsObject(frame) && hasMember(env, frame, "addEventListener"))
        callMethod(env, self_(self), "AddFrameListeners", { frame });
    openProjectExplorer(env, self, frame);
}

void qxActionHandler_AddFrameListeners(EventDispatcherObject* self, Atom frame, MethodEnv* env)
{
    for (auto [type, method] : kHandlerFrameListeners)
        listen(env, self, frame, type, method);
}

void qxActionHandler_HandleCustomEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom id = getProperty(env, A(event), "Id");
    if (textOf(env, id) == u"caption_changed") {
        bool display = atomToBoolean(getProperty(env, A(event), "ReturnData"));
        setField(env, self, "m_bDisplayCaptions", A(display));
        Atom vars = field(env, self, "m_oPlayerVars");
        if (atomIsObject(vars)) {
            Atom variable = callMethod(env, vars, "GetVariable", { textAtom(env, "displayCaptions"), trueAtom });
            if (atomIsObject(variable))
                callMethod(env, variable, "AdjustVar",
                    { textAtom(env, "set"), textAtom(env, display ? "true" : "false"), trueAtom });
        }
    }
    Atom custom = construct(env, ClassNumber::qxCustomObjectActionEvent,
        { textAtom(env, "onobjectevent"), self_(self), A(textOrNull(env, id)) });
    callMethod(env, self_(self), "dispatchEvent", { custom });
}

namespace {

void dispatchVolume(MethodEnv* env, EventDispatcherObject* self)
{
    Atom volume = field(env, self, "m_nVolume");
    Atom event = constructClass(
        env, courseClass(env, classFor(TriggerRole::VolumeEvent)), { textAtom(env, "wg_volume_changed"), volume });
    callMethod(env, self_(self), "dispatchEvent", { event });
}

} // namespace

void qxActionHandler_HandleVolumeChanged(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    setField(env, self, "m_nVolume", Ai(env, atomToInt32(getProperty(env, A(event), "Volume"))));
    dispatchVolume(env, self);
}

void qxActionHandler_HandlePause(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom playlists = field(env, self, "m_oAudioPlaylistsManager");
    if (atomIsObject(playlists))
        callMethod(env, playlists, "Pause");
}

void qxActionHandler_HandleResume(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom playlists = field(env, self, "m_oAudioPlaylistsManager");
    if (atomIsObject(playlists))
        callMethod(env, playlists, "Resume");
}

int32_t qxActionHandler_Volume_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bDisableAudio") ? 0 : atomToInt32(field(env, self, "m_nVolume"));
}

void qxActionHandler_Volume_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    setField(env, self, "m_nVolume", Ai(env, value));
    dispatchVolume(env, self);
    Atom player = playerOf(env, self);
    if (!atomIsObject(player))
        return;
    Atom event = constructClass(env, courseClass(env, classFor(TriggerRole::PlayerEvent)),
        { textAtom(env, "qx_volume_changed"), nullObjectAtom, trueAtom, falseAtom });
    setProperty(env, event, "Volume", field(env, self, "m_nVolume"));
    callMethod(env, player, "dispatchEvent", { event });
}

namespace {

} // namespace

Atom qxActionHandler_ShowPresenter(
    EventDispatcherObject* self, bool show, int32_t x, int32_t y, bool flagValue, String* id, MethodEnv* env)
{
    return frameCall(env, self, "ShowPresenter", { A(show), Ai(env, x), Ai(env, y), A(flagValue), A(id) });
}
Atom qxActionHandler_ShowFrameVideo(EventDispatcherObject* self, bool show, int32_t x, int32_t y, MethodEnv* env)
{
    return frameCall(env, self, "ShowVideo", { A(show), Ai(env, x), Ai(env, y) });
}
void qxActionHandler_ShowTimer(EventDispatcherObject* self, Atom timer, MethodEnv* env)
{
    frameCall(env, self, "AddTimer", { timer });
}
void qxActionHandler_HideTimer(EventDispatcherObject* self, Atom timer, MethodEnv* env)
{
    frameCall(env, self, "RemoveTimer", { timer });
}
void qxActionHandler_SuspendFrameRender(EventDispatcherObject* self, MethodEnv* env)
{
    frameCall(env, self, "SuspendRender", {});
}
void qxActionHandler_ResumeFrameRender(EventDispatcherObject* self, MethodEnv* env)
{
    frameCall(env, self, "ResumeRender", {});
}

Atom qxActionHandler_GlobalAudio_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oGlobalAudio");
}
void qxActionHandler_GlobalAudio_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oGlobalAudio", value);
}
Atom qxActionHandler_GlobalPresenterVideo_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oGlobalPresenterVideo");
}
void qxActionHandler_GlobalPresenterVideo_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oGlobalPresenterVideo", value);
}
void qxActionHandler_RestartGlobalAudio(EventDispatcherObject* self, MethodEnv* env)
{
    Atom audio = field(env, self, "m_oGlobalAudio");
    if (atomIsObject(audio))
        callMethod(env, audio, "SeekMedia", { Ai(env, 0) });
}
void qxActionHandler_RestartGlobalVideo(EventDispatcherObject* self, MethodEnv* env)
{
    Atom video = field(env, self, "m_oGlobalPresenterVideo");
    if (atomIsObject(video))
        callMethod(env, video, "SeekMedia", { Ai(env, 0) });
}

void qxActionHandler_AddVideoResource(EventDispatcherObject* self, String* id, Atom resource, MethodEnv* env)
{
    setPublicMember(env, field(env, self, "m_listVideoResources"), id ? id : newText(env, "null"), resource);
}
void qxActionHandler_RemoveVideoResource(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    setPublicMember(env, field(env, self, "m_listVideoResources"), id ? id : newText(env, "null"), nullObjectAtom);
}
Atom qxActionHandler_GetVideoResource(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom found = keyed(env, field(env, self, "m_listVideoResources"), id);
    return isNothing(found) ? nullObjectAtom : found;
}

void qxActionHandler_PauseAllTimelines(EventDispatcherObject* self, MethodEnv* env)
{
    dispatchPlain(env, self, "qx_deactivate");
}
void qxActionHandler_ResumeAllTimelines(EventDispatcherObject* self, MethodEnv* env)
{
    dispatchPlain(env, self, "qx_activate");
}

void qxActionHandler_NotifyError(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    if (hasMember(env, player, "NotifyError"))
        callMethod(env, player, "NotifyError");
}

// The course's global sound of that id, as a sound record carrying only the id.
Atom qxActionHandler_GetGlobalAudioData(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom library = member(env, contentOf(env, self), "globalaudiolib");
    Atom utils = courseClass(env, ClassNumber::qdDataUtils)->toAtom();
    Atom found
        = callMethod(env, utils, "GetInstanceByAttr", { library, textAtom(env, "id"), id ? A(id) : nullStringAtom });
    if (isNothing(found))
        return nullObjectAtom;
    Atom audio = construct(env, ClassNumber::qdAudio, { nullObjectAtom });
    setProperty(env, audio, "id", getProperty(env, found, "id"));
    trace(env, u"ERROR: FIX GLOBAL AUDIO");
    return audio;
}

// Every active window's current slide keeps the results of its questions.
void qxActionHandler_StoreAllInteractionResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    Atom windows = member(env, manager, "ActiveWindows");
    if (isNothing(windows))
        return;
    uint32_t count = lengthOf(env, windows);
    for (uint32_t i = 0; i < count; ++i) {
        Atom window = itemOf(env, windows, i);
        Atom slide = member(env, window, "CurrentSlide");
        if (isNothing(slide) || atomToBoolean(getProperty(env, slide, "ObjectDestroyed"))
            || !atomToBoolean(getProperty(env, slide, "Active")))
            continue;
        callMethod(env, slide, "StoreInteractionResults");
    }
}

// The fatal error window over the player's root behind its modal shade; nothing before the root.
void qxActionHandler_FatalError(EventDispatcherObject* self, String* title, String* message, MethodEnv* env)
{
    Atom root = playerOf(env, self);
    if (isNothing(root))
        return;
    trace(env, u"FATAL ERROR: " + (message ? units(message) : u"null"));
    Atom window = construct(env, classFor(TriggerRole::DebugWindow), { title ? A(title) : nullStringAtom, falseAtom });
    if (hasMember(env, window, "width")) {
        setProperty(env, window, "x",
            num(env, (toNumber(getProperty(env, root, "width")) - toNumber(getProperty(env, window, "width"))) / 2));
        setProperty(env, window, "y",
            num(env, (toNumber(getProperty(env, root, "height")) - toNumber(getProperty(env, window, "height"))) / 2));
    }
    if (hasMember(env, root, "ShowModalShade"))
        callMethod(env, root, "ShowModalShade", { trueAtom });
    if (hasMember(env, window, "width"))
        callMethod(env, root, "addChild", { window });
    if (!isNothing(window))
        callMethod(env, window, "debug_trace", { message ? A(message) : nullStringAtom });
    if (hasMember(env, root, "KillPreloader"))
        callMethod(env, root, "KillPreloader");
}

String* qxActionHandler_LastErrorFeature_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom feature = member(env, field(env, self, "m_oErrorHandler"), "LastHtmlErrorFeature");
    return isNothing(feature) ? nullptr : atomToString(env->core(), feature);
}

bool qxActionHandler_SetVar(EventDispatcherObject* self, String* name, String* value, MethodEnv* env)
{
    Atom variable = callMethod(env, self_(self), "GetVariable", { A(name), trueAtom });
    if (!atomIsObject(variable))
        return false;
    if (textOf(env, getProperty(env, variable, "Value")) != units(value)) {
        setProperty(env, variable, "Value", A(value));
        callMethod(env, variable, "NotifyValueChanged");
    }
    return true;
}

Atom qxActionHandler_GetVar(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom variable = callMethod(env, self_(self), "GetVariable", { A(name), trueAtom });
    return atomIsObject(variable) ? getProperty(env, variable, "Value") : nullObjectAtom;
}

void qxActionHandler_ExecuteJavascript(EventDispatcherObject*, String*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
