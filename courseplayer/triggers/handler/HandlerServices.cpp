// The course controller's frame, media and player services: the frame's listeners, volume and
// captions, the debug tools it opens. The frame, the media, the player root and the debug tools
// belong to the rooms above: their members go by their public names.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/courseplayer/model/Ids/qdAudio.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdGlobalAudio.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Slots/qdGlobalAudio.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/triggers/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxErrorMessage.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using namespace handler;
namespace P = mvmplus::api::Member;

namespace {

// The project explorer is a debug tool: with its setting on, a course gets one when its frame
// arrives, following the slides the frame shows (the debug room defines it; without that room
// nothing opens).
void openProjectExplorer(MethodEnv* env, EventDispatcherObject* self, Atom frame)
{
    auto* registry = statics<qxUtilsClassSlots>(env);
    // Three conditions stop the opening: no frame object, the setting off, or an explorer already
    // held in the registry. The last one keeps a later SetFrame from opening a second explorer
    // beside the held one.
    if (!atomIsObject(frame) || !registry->ProjectExplorerEnabled || !isNothing(registry->ProjectExplorer))
        return;
    // OpenForCourse is called on the class itself, not on an instance, so the class decides how
    // its explorer is made from the controller and the frame.
    Atom explorerClass = courseClass(env, classFor(TriggerRole::ProjectExplorer))->toAtom();
    callAbove(env, explorerClass, "OpenForCourse", { self_(self), frame });
}

} // namespace

// Takes the frame in a fixed order: field, window manager, listeners, project explorer. A null
// frame still clears the field and reaches the window manager, while the last two steps are
// skipped.
void qxActionHandler_SetFrame(EventDispatcherObject* self, Atom frame, MethodEnv* env)
{
    // The field is written first, so code reached from the later calls already finds the new frame
    // on the controller.
    store(self, &handlerFields(env, self)->m_oFrame, objectSlotValue(frame));
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager))
        callAbove(env, manager, "SetFrame", { frame });
    // The test for addEventListener lets a frame that cannot send events be stored and passed on
    // without the listeners being attached.
    if (atomIsObject(frame) && hasAbove(env, frame, "addEventListener"))
        call(env, Member::qxActionHandler_AddFrameListeners, self_(self), frame);
    openProjectExplorer(env, self, frame);
}

void qxActionHandler_AddFrameListeners(EventDispatcherObject* self, Atom frame, MethodEnv* env)
{
    // Each table entry pairs an event type with a pointer to the method that handles it, hence the
    // dereference. Listening for one more frame event means adding a pair to the table, not a line
    // here.
    for (auto [type, method] : kHandlerFrameListeners)
        listen(env, self, frame, type, *method);
}

// Sends every custom event on from the controller under one type, carrying its Id. The caption
// event gets extra work first, so that the field and the player variable are up to date when
// listeners hear of it.
void qxActionHandler_HandleCustomEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom id = getAbove(env, A(event), "Id");
    if (textOf(env, id) == u"caption_changed") {
        bool display = atomToBoolean(getAbove(env, A(event), "ReturnData"));
        // The flag is stored before the variable is looked up, so the caption state is kept even
        // when there are no player variables or none called displayCaptions.
        handlerFields(env, self)->m_bDisplayCaptions = display;
        Atom vars = handlerFields(env, self)->m_oPlayerVars;
        if (atomIsObject(vars)) {
            // The variable receives the text "true" or "false", not a boolean: a ReturnData that
            // converts to true sets displayCaptions to "true".
            Atom variable = call(env, Member::qxIObject_GetVariable, vars, textAtom(env, "displayCaptions"), trueAtom);
            if (atomIsObject(variable))
                call(env, Member::qxVariable_AdjustVar, variable, textAtom(env, "set"),
                    textAtom(env, display ? "true" : "false"), trueAtom);
        }
    }
    // The caption branch does not return, so caption_changed is passed on like the others. The new
    // event takes only the Id. ReturnData is not copied into it.
    Atom custom = construct(
        env, Type::qxCustomObjectActionEvent, textAtom(env, "onobjectevent"), self_(self), A(textOrNull(env, id)));
    call(env, P::EventDispatcher_dispatchEvent, self_(self), custom);
}

namespace {

void dispatchVolume(MethodEnv* env, EventDispatcherObject* self)
{
    // The event carries the stored volume and not the Volume property, so the DisableAudio flag
    // does not turn the number into 0 here.
    Atom volume = Ai(env, handlerFields(env, self)->m_nVolume);
    Atom event = constructClass(
        env, courseClass(env, classFor(TriggerRole::VolumeEvent)), { textAtom(env, "wg_volume_changed"), volume });
    call(env, P::EventDispatcher_dispatchEvent, self_(self), event);
}

} // namespace

// The frame has already changed its volume, so the controller takes the number over and tells its
// own listeners. It does not go through the Volume setter, and so sends no event to the player.
void qxActionHandler_HandleVolumeChanged(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    handlerFields(env, self)->m_nVolume = atomToInt32(getAbove(env, A(event), "Volume"));
    dispatchVolume(env, self);
}

void qxActionHandler_HandlePause(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    // The event's contents are not needed. Before a playlists manager exists, a pause does nothing
    // and is not remembered for later.
    Atom playlists = handlerFields(env, self)->m_oAudioPlaylistsManager;
    if (atomIsObject(playlists))
        callAbove(env, playlists, "Pause");
}

void qxActionHandler_HandleResume(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom playlists = handlerFields(env, self)->m_oAudioPlaylistsManager;
    if (atomIsObject(playlists))
        callAbove(env, playlists, "Resume");
}

int32_t qxActionHandler_Volume_get(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = handlerFields(env, self);
    // Disabled audio hides the volume without losing it: with 80 stored, this reads 0 while the
    // flag is on and 80 again once it is cleared.
    return s->m_bDisableAudio ? 0 : s->m_nVolume;
}

// Announces the change twice, on the controller and then on the player. The first goes out even
// when there is no player yet. An unchanged value is announced too, since old and new are not
// compared.
void qxActionHandler_Volume_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    handlerFields(env, self)->m_nVolume = value;
    dispatchVolume(env, self);
    Atom player = playerOf(env, self);
    if (!atomIsObject(player))
        return;
    Atom event = constructClass(env, courseClass(env, classFor(TriggerRole::PlayerEvent)),
        { textAtom(env, "qx_volume_changed"), nullObjectAtom, trueAtom, falseAtom });
    // The constructor arguments hold no volume, so it is set before the dispatch. The field is
    // read again instead of using value: if a listener of the first event changed the volume, the
    // player gets the newer number.
    setAbove(env, event, "Volume", Ai(env, handlerFields(env, self)->m_nVolume));
    call(env, P::IEventDispatcher_dispatchEvent, player, event);
}

Atom qxActionHandler_ShowPresenter(
    EventDispatcherObject* self, bool show, int32_t x, int32_t y, bool flagValue, String* id, MethodEnv* env)
{
    Atom frame = frameOf(env, self);
    // The numbers and flags are boxed as atoms for a call by name, and the frame's own result is
    // returned. Without a frame the result is null and the request is dropped.
    return atomIsObject(frame)
        ? callAbove(env, frame, "ShowPresenter", { A(show), Ai(env, x), Ai(env, y), A(flagValue), A(id) })
        : nullObjectAtom;
}
Atom qxActionHandler_ShowFrameVideo(EventDispatcherObject* self, bool show, int32_t x, int32_t y, MethodEnv* env)
{
    Atom frame = frameOf(env, self);
    return atomIsObject(frame) ? callAbove(env, frame, "ShowVideo", { A(show), Ai(env, x), Ai(env, y) })
                               : nullObjectAtom;
}
// A timer shown before the frame exists is not queued: SetFrame does not add it afterwards, so the
// caller has to show it again.
void qxActionHandler_ShowTimer(EventDispatcherObject* self, Atom timer, MethodEnv* env)
{
    Atom frame = frameOf(env, self);
    if (atomIsObject(frame))
        callAbove(env, frame, "AddTimer", { timer });
}
void qxActionHandler_HideTimer(EventDispatcherObject* self, Atom timer, MethodEnv* env)
{
    Atom frame = frameOf(env, self);
    if (atomIsObject(frame))
        callAbove(env, frame, "RemoveTimer", { timer });
}
// Nothing is recorded on the controller. A suspend without a frame does not carry over to the
// frame that arrives later, and nested calls are not counted here.
void qxActionHandler_SuspendFrameRender(EventDispatcherObject* self, MethodEnv* env)
{
    Atom frame = frameOf(env, self);
    if (atomIsObject(frame))
        callAbove(env, frame, "SuspendRender");
}
void qxActionHandler_ResumeFrameRender(EventDispatcherObject* self, MethodEnv* env)
{
    Atom frame = frameOf(env, self);
    if (atomIsObject(frame))
        callAbove(env, frame, "ResumeRender");
}

Atom qxActionHandler_GlobalAudio_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_oGlobalAudio;
}
void qxActionHandler_GlobalAudio_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    // Replacing the sound only changes the reference. The previous one is neither stopped nor
    // rewound by this setter.
    store(self, &handlerFields(env, self)->m_oGlobalAudio, objectSlotValue(value));
}
Atom qxActionHandler_GlobalPresenterVideo_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_oGlobalPresenterVideo;
}
void qxActionHandler_GlobalPresenterVideo_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    store(self, &handlerFields(env, self)->m_oGlobalPresenterVideo, objectSlotValue(value));
}
void qxActionHandler_RestartGlobalAudio(EventDispatcherObject* self, MethodEnv* env)
{
    Atom audio = handlerFields(env, self)->m_oGlobalAudio;
    // Restarting means seeking to position 0. No separate play call is made, so whether the sound
    // then runs is up to the media object.
    if (atomIsObject(audio))
        callAbove(env, audio, "SeekMedia", { Ai(env, 0) });
}
void qxActionHandler_RestartGlobalVideo(EventDispatcherObject* self, MethodEnv* env)
{
    Atom video = handlerFields(env, self)->m_oGlobalPresenterVideo;
    if (atomIsObject(video))
        callAbove(env, video, "SeekMedia", { Ai(env, 0) });
}

// The video resources by id (the data names the ids).
void qxActionHandler_AddVideoResource(EventDispatcherObject* self, String* id, Atom resource, MethodEnv* env)
{
    // A null id is filed under the text "null", so all resources without an id share one entry.
    // Adding a second resource under the same id replaces the first.
    setDynamicProperty(env, handlerFields(env, self)->m_listVideoResources, id ? id : newText(env, "null"), resource);
}
void qxActionHandler_RemoveVideoResource(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    // Removal overwrites the entry with null and leaves the key in place. The id has to be mapped
    // exactly as in AddVideoResource, or a resource added with a null id could not be removed.
    setDynamicProperty(
        env, handlerFields(env, self)->m_listVideoResources, id ? id : newText(env, "null"), nullObjectAtom);
}
Atom qxActionHandler_GetVideoResource(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom found = keyed(env, handlerFields(env, self)->m_listVideoResources, id);
    // An id that was never added and one that was removed both come back as null, so callers need
    // to test for one value only.
    return isNothing(found) ? nullObjectAtom : found;
}

// The controller keeps no list of timelines here. It sends a plain event, and only what listens
// for it on the controller reacts. ResumeAllTimelines sends the counterpart.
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
    // NotifyError is optional on the player: one that does not have it is skipped without an
    // error.
    if (atomIsObject(player) && hasAbove(env, player, "NotifyError"))
        callAbove(env, player, "NotifyError");
}

// The course's global sound of that id, as a sound record carrying only the id.
Atom qxActionHandler_GetGlobalAudioData(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom library = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, globalaudiolib));
    // A null id is passed as a null string, not as the text "null", unlike in the video resource
    // table.
    Atom found = callStatic(
        env, Member::qdDataUtils_static_GetInstanceByAttr, library, textAtom(env, "id"), id ? A(id) : nullStringAtom);
    if (isNothing(found))
        return nullObjectAtom;
    // A new record is built on each call, so a caller may change the result without touching the
    // entry in the course's library.
    Atom audio = construct(env, Type::qdAudio, nullObjectAtom);
    store(atomObject(audio), &slotsOf<qdObjectInstanceSlots>(env, audio)->id,
        slotsOf<qdGlobalAudioInstanceSlots>(env, found)->id);
    trace(env, u"ERROR: FIX GLOBAL AUDIO");
    return audio;
}

// Every active window's current slide keeps the results of its questions.
void qxActionHandler_StoreAllInteractionResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    // A missing manager, or one without ActiveWindows, gives undefined, so the single test below
    // covers both cases along with an empty property.
    Atom windows = atomIsObject(manager) && hasAbove(env, manager, "ActiveWindows")
        ? getAbove(env, manager, "ActiveWindows")
        : undefinedAtom;
    if (isNothing(windows))
        return;
    // The count is taken once before the loop, so windows added while results are being stored are
    // not visited.
    uint32_t count = lengthOf(env, windows);
    for (uint32_t i = 0; i < count; ++i) {
        Atom window = itemOf(env, windows, i);
        Atom slide = atomIsObject(window) && hasAbove(env, window, "CurrentSlide")
            ? getAbove(env, window, "CurrentSlide")
            : undefinedAtom;
        // The destroyed test comes before the active one, so Active is not read from a destroyed
        // slide. A skipped slide does not end the loop, and the remaining windows still get their
        // turn.
        if (isNothing(slide) || atomToBoolean(get(env, Member::qxIObject_ObjectDestroyed, slide))
            || !atomToBoolean(get(env, Member::qxIObject_Active, slide)))
            continue;
        callAbove(env, slide, "StoreInteractionResults");
    }
}

// The fatal error window over the player's root behind its modal shade; nothing before the root.
void qxActionHandler_FatalError(EventDispatcherObject* self, String* title, String* message, MethodEnv* env)
{
    Atom root = playerOf(env, self);
    if (isNothing(root))
        return;
    // The trace is written before the window is built, so the message is already out if building
    // or placing the window fails.
    trace(env, u"FATAL ERROR: " + (message ? units(message) : u"null"));
    Atom window = construct(env, classFor(TriggerRole::DebugWindow), { title ? A(title) : nullStringAtom, falseAtom });
    // Having a width stands for being a display object. Without it the window is neither centred
    // nor added to the root, but it still receives the message below.
    bool shown = atomIsObject(window) && hasAbove(env, window, "width");
    if (shown) {
        // The window is centred by halving the spare space: a root 800 wide and a window 300 wide
        // give x = 250. A window 1000 wide gives -100 and overhangs equally on both sides.
        double rootWidth = toNumber(get(env, P::DisplayObject_width, root));
        set(env, P::DisplayObject_x, window,
            num(env, (rootWidth - toNumber(get(env, P::DisplayObject_width, window))) / 2));
        double rootHeight = toNumber(get(env, P::DisplayObject_height, root));
        set(env, P::DisplayObject_y, window,
            num(env, (rootHeight - toNumber(get(env, P::DisplayObject_height, window))) / 2));
    }
    // The shade is raised before the window is added. addChild puts its child on top of the root's
    // existing children, so the window ends up above a shade already placed there.
    if (atomIsObject(root) && hasAbove(env, root, "ShowModalShade"))
        callAbove(env, root, "ShowModalShade", { trueAtom });
    if (atomIsObject(window) && hasAbove(env, window, "width"))
        call(env, P::DisplayObjectContainer_addChild, root, window);
    if (!isNothing(window))
        callAbove(env, window, "debug_trace", { message ? A(message) : nullStringAtom });
    if (atomIsObject(root) && hasAbove(env, root, "KillPreloader"))
        callAbove(env, root, "KillPreloader");
}

String* qxActionHandler_LastErrorFeature_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom feature
        = getIfAny(env, Member::qxErrorMessage_LastHtmlErrorFeature, handlerFields(env, self)->m_oErrorHandler);
    // A missing feature returns a null pointer. Converting it directly would give the text "null"
    // or "undefined", which a caller could take for a feature's name.
    return isNothing(feature) ? nullptr : atomToString(env->core(), feature);
}

// The result tells whether the variable was found, not whether it changed: setting the value it
// already has returns true as well.
bool qxActionHandler_SetVar(EventDispatcherObject* self, String* name, String* value, MethodEnv* env)
{
    Atom variable = call(env, Member::qxIObject_GetVariable, self_(self), A(name), trueAtom);
    if (!atomIsObject(variable))
        return false;
    // Values are compared as text. If the variable holds the number 5 and "5" is set, nothing is
    // written, the number stays a number and no notice goes out.
    if (textOf(env, get(env, Member::qxVariable_Value, variable)) != units(value)) {
        set(env, Member::qxVariable_Value, variable, A(value));
        // The notice follows the write, so whoever reacts to it reads the new value.
        call(env, Member::qxVariable_NotifyValueChanged, variable);
    }
    return true;
}

Atom qxActionHandler_GetVar(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom variable = call(env, Member::qxIObject_GetVariable, self_(self), A(name), trueAtom);
    // An unknown name gives null, which looks the same as a variable whose value is null. SetVar's
    // result does tell whether a name exists.
    return atomIsObject(variable) ? get(env, Member::qxVariable_Value, variable) : nullObjectAtom;
}

// Accepts the call and does nothing: the script is not run, and the caller gets neither a result
// nor an error.
void qxActionHandler_ExecuteJavascript(EventDispatcherObject*, String*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
