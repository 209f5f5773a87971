// qxActionHandler, the course-level controller "_player": set-up from the course data (the view
// counts of the tracked slides, the resume settings, the router and the course triggers, the host's
// two callable functions), the course start and completion, slide navigation (the before-jump
// trigger, the exit of the slide left, the window opened on demand, the waiting slide), the windows'
// shade and placement, the frame's listeners and services, volume and captions, the host page's two
// channels, and the names of the messages it is sent (qxHtmlComm).
//
// The construction makes the window manager over the course's window definitions and listens to its
// open and restore events; the set-up makes the course's scenes (which register themselves and their
// slide draws), audio playlists, quizzes and scoring from the data. The font manager and the web
// objects are used only when they exist. Slides are found by reference through the scenes and the
// controller's children, windows through the window manager. The course is revealed by its first
// slide as it comes in, not by the jump.

#include "generated/courseplayer/triggers/qxActionHandler.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/courseplayer/model/Ids/qdAudio.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxErrorMessage.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVars.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/qxHtmlComm.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::course::classFor;
using tapestry::course::TriggerRole;

// ---- qxHtmlComm ----

void qxHtmlComm_classInit(ClassClosure* self, MethodEnv* env)
{
    // Pairs of a constant's name and its text. Some of these texts are also written out where the
    // controller uses them: "onQXEvent" as the start value of m_strHtmlCallback, and
    // "QX_UpdateViewStatus" in UpdateViewedSlides. A change of either value here has to be made
    // there too, since nothing links the two.
    constexpr std::pair<const char*, const char*> kNames[] = {
        { "HTML_EVENT_HANDLER", "onQXEvent" },
        { "HTML_SEND_TINCAN_REQUEST", "SendTinCanRequest" },
        { "HTML_ERROR_RETRY", "onQXSvrErrorRetry" },
        { "MSG_OPEN_VIDEO", "QX_OpenVideo" },
        { "MSG_OPEN_URL", "QX_OpenUrl" },
        { "MSG_OPEN_SWF", "QX_OpenSwf" },
        { "MSG_OPEN_WEBOBJECT", "QX_OpenWebObject" },
        { "MSG_CLOSE_WEBOBJECT", "QX_CloseWebObject" },
        { "MSG_CLOSE_ALL_WEBOBJECTS", "QX_CloseAllWebObjects" },
        { "MSG_RESTORE_WEBOBJECTS", "QX_RestoreWebObjects" },
        { "MSG_UPDATE_WEBOBJECTS", "QX_UpdateWebObjects" },
        { "MSG_UPDATE_WEBOBJECT_POSITION", "QX_UpdateWebObjectPosition" },
        { "MSG_SET_WEBOBJECT_ZINDEX", "QX_SetWebObjectZIndex" },
        { "MSG_STORE_QUESTION_RESULT", "QX_StoreQuestionResult" },
        { "MSG_UPDATE_QUIZ_RESULTS", "QX_UpdateQuizResults" },
        { "MSG_UPDATE_STATUS", "QX_UpdateStatus" },
        { "MSG_UPDATE_VIEW_STATUS", "QX_UpdateViewStatus" },
        { "MSG_INIT_RESUME", "QX_InitResume" },
        { "MSG_SET_RESUME_DATA", "QX_SetResumeData" },
        { "MSG_CLOSE_PLAYER", "QX_ClosePlayer" },
        { "MSG_MAILTO", "QX_MailTo" },
        { "MSG_PRINT_RESULTS", "QX_PrintResults" },
        { "MSG_EMAIL_RESULTS", "QX_EmailResults" },
        { "MSG_EXE_JAVASCRIPT", "QX_ExecuteJavascript" },
        { "MSG_DEBUG_LMS", "QX_DebugLms" },
        { "MSG_RESIZE_SWF", "QX_ResizeSwf" },
        { "MSG_RESTORE_FOCUS", "QX_RestoreFocus" },
        { "MSG_TINCAN_CONFIG_ERROR", "QX_TincanConfigError" },
        { "MSG_TINCAN_COMM_ERROR", "QX_TincanCommError" },
    };
    for (auto [name, value] : kNames)
        initConstant(env, self, name, textAtom(env, value));
}

// Nothing is set per instance; the names live on the class object, where the class initialiser
// above puts them.
void qxHtmlComm_constructor(BaseObject*, MethodEnv*) { }

// ---- qxActionHandler ----

namespace {

// The receiver as an Atom, the form callMethod, callVirtual and getProperty take. Calls made
// through it are looked up by name at run time, while the direct qxActionHandler_ calls further
// down go straight to the C++ body.
Atom self_(const BaseObject* self) { return self->toAtom(); }

// Builds a platform Event that carries nothing but its type and dispatches it from the handler
// itself. NotifyFontsLoaded, PauseAllTimelines and ResumeAllTimelines reach their listeners this
// way.
void dispatchPlain(MethodEnv* env, EventDispatcherObject* self, const char* type)
{
    Atom event = constructClass(
        env, objectOf<ClassClosure>(definition(env, "lumen.events", "Event")), { textAtom(env, type) });
    callMethod(env, self_(self), "dispatchEvent", { event });
}

// The course data record given to the constructor. Most optional parts of the course are read from
// it through member(), so an element the course lacks counts as absent rather than as an error.
Atom contentOf(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_dataContent"); }
// A read that tolerates a missing object: on null or undefined it answers undefined without
// touching the member. That is what lets reads be chained, as with content, then "slidebank", then
// "slides", with one test at the end instead of one at each step.
Atom member(MethodEnv* env, Atom object, const char* name)
{
    return isNothing(object) ? undefinedAtom : optionalMember(env, object, name);
}
// A member that is absent reads as null.
Atom memberOrNull(MethodEnv* env, Atom object, const char* name)
{
    // Folds undefined into null, so that constructors and methods handed an optional part of the
    // course data receive a plain null argument.
    Atom value = member(env, object, name);
    return isNothing(value) ? nullObjectAtom : value;
}
// Tells whether an object offers a member. A member that exists but holds null still counts as
// present, because the test is against undefined alone; a value that is not an object has no
// members. The slide, scene and draw tests below rest on it.
bool hasMember(MethodEnv* env, Atom object, const char* name)
{
    return atomIsObject(object) && optionalMember(env, object, name) != undefinedAtom;
}
// The root object the course runs in. Destroy sets the field to null, so the callers test the
// answer before they use it.
Atom playerOf(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_oPlayer"); }
Atom windowManagerOf(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "m_oWindowManager"); }
// The window manager's current window, or null once the manager is gone. The manager may also have
// no current window, so callers test the result as well.
Atom handlerCurrentWindow(MethodEnv* env, EventDispatcherObject* self)
{
    Atom manager = windowManagerOf(env, self);
    return atomIsObject(manager) ? getProperty(env, manager, "CurrentWindow") : nullObjectAtom;
}
// The frame's commands and questions the controller hears, in the order it registers them.
const std::pair<const char*, const char*> kHandlerFrameListeners[] = { { "wg_frm_goto_slide", "HandleGotoSlide" },
    { "wg_action_link", "HandleActionLink" }, { "wg_custom_event", "HandleCustomEvent" },
    { "wg_frm_volume_changed", "HandleVolumeChanged" }, { "wg_frm_slide_rect_changed", "SlideRectChanged" },
    { "wg_frm_pause", "HandlePause" }, { "wg_frm_resume", "HandleResume" },
    { "wg_actionlink_viewed", "OnGetActionLinkViewed" }, { "wg_actionlink_title", "OnGetActionLinkTitle" } };

// Reads the handler's method as a function value by its name. Adding and removing a listener both
// fetch the function through here, so the two calls refer to the same method by the same name.
Atom listenerOf(MethodEnv* env, EventDispatcherObject* self, const char* method)
{
    return getProperty(env, self_(self), method);
}
// Goes through the handler's own AddListener, with the target as an argument, rather than calling
// the target directly. Whatever is registered here is taken off again with unlisten, given the
// same target, type and method.
void listen(MethodEnv* env, EventDispatcherObject* self, Atom target, const char* type, const char* method)
{
    callMethod(
        env, self_(self), "AddListener", { target, textAtom(env, type), listenerOf(env, self, method), Ai(env, 0) });
}
// The counterpart of listen. Type and method have to be the same pair that was registered; with
// another method name the first listener would stay in place.
void unlisten(MethodEnv* env, EventDispatcherObject* self, Atom target, const char* type, const char* method)
{
    callMethod(env, self_(self), "RemoveListener", { target, textAtom(env, type), listenerOf(env, self, method) });
}
// Looks a text key up in a plain object used as a map. A null key is read as the text "null", a
// map that is not an object has no entries, and a key that is not there gives undefined. An entry
// set to null comes back as null, so callers that test with isNothing treat it like a missing one.
Atom keyed(MethodEnv* env, Atom map, String* key)
{
    if (!atomIsObject(map))
        return undefinedAtom;
    String* name = key ? key : newText(env, "null");
    return hasPublicMember(env, map, name) ? getPublicMember(env, map, name) : undefinedAtom;
}

// The platform's external interface class, or null when the platform has none.
Atom externalInterface(MethodEnv* env) { return definitionIfAny(env, "lumen.external", "ExternalInterface"); }
// Both conditions are needed: the platform must have the interface class, and the class must
// report itself available. The two places that use the interface, the constructor and
// SendHtmlMessageInterface, ask this first.
bool hostAvailable(MethodEnv* env)
{
    Atom cls = externalInterface(env);
    return atomIsObject(cls) && flag(env, cls, "available");
}

} // namespace

void qxActionHandler_classInit(ClassClosure* self, MethodEnv* env)
{
    // The four directions are distinct powers of two, so one number can hold several of them: left
    // and top together are 1 + 4 = 5, which no single direction equals.
    initConstant(env, self, "TRANS_DIR_LEFT", num(env, 1));
    initConstant(env, self, "TRANS_DIR_RIGHT", num(env, 2));
    initConstant(env, self, "TRANS_DIR_TOP", num(env, 4));
    initConstant(env, self, "TRANS_DIR_BOTTOM", num(env, 8));
    // These four event types are spelled out again where NotifyFontsLoaded, PauseAllTimelines and
    // ResumeAllTimelines dispatch them. The spellings must stay equal, or a listener registered
    // under the constant would miss the event.
    initConstant(env, self, "FONTS_LOADED", textAtom(env, "qx_fonts_loaded"));
    initConstant(env, self, "FONTS_LOAD_ERROR", textAtom(env, "qx_fonts_load_error"));
    initConstant(env, self, "EVT_PLAYER_DEACTIVATE", textAtom(env, "qx_deactivate"));
    initConstant(env, self, "EVT_PLAYER_ACTIVATE", textAtom(env, "qx_activate"));
    // The same separator is written out in joined(), which puts the parameters of a page message
    // together; both have to change together.
    initConstant(env, self, "PARAM_DELIM", textAtom(env, "|~|"));
}

namespace {
// The course's web objects are placed by the stage objects' manager, made from the root's data
// folder and the package folder (the remote path, then the content folder) and shown on the root.
void makeWebObjectManager(MethodEnv* env, EventDispatcherObject* self, Atom player)
{
    // A root without a data folder, or no root at all, leads to an empty folder text for the
    // manager, so construction does not depend on the root offering one.
    Atom dataFolder = atomIsObject(player) ? optionalMember(env, player, "DataFolder") : undefinedAtom;
    Atom manager = construct(env, classFor(TriggerRole::WebObjectManager),
        { textAtom(env, isNothing(dataFolder) ? u"" : textOf(env, dataFolder)),
            textAtom(env,
                textOf(env, field(env, self, "m_strRemotePath")) + textOf(env, field(env, self, "m_strContentFolder"))),
            self->toAtom() });
    setField(env, self, "m_oWebObjectMgr", manager);
    // The manager is put on the display list only when the root can take children. It is stored in
    // m_oWebObjectMgr either way, which is where Destroy finds it.
    if (atomIsObject(player) && !isNothing(optionalMember(env, player, "addChild")))
        callMethod(env, player, "addChild", { manager });
}
} // namespace

// The steps build on each other: default values, the arguments, the web object manager, the base
// constructor, the xAPI client, path libraries and slide counts, the resume settings, the object
// lists, then window manager, router, trigger table, host functions and error handler. The router
// is given the window manager and the trigger table is given the router, so these three cannot be
// reordered. Scenes, quizzes and timers are not made here; InitData does that afterwards.
void qxActionHandler_constructor(EventDispatcherObject* self, Atom player, Atom content, bool lmsPresent,
    String* remotePath, String* contentFolder, String* projectId, MethodEnv* env)
{
    // The fields' initial values.
    const char* nulls[] = { "m_oPlayerVars", "m_oActionRouter", "m_oFrame", "m_oWindowManager", "m_oTinCan", "m_oScore",
        "m_oAssetLoader", "m_oAudioPlaylistsManager", "m_oSpanningVideos", "m_oErrorHandler", "m_oGlobalAudio",
        "m_oGlobalPresenterVideo", "m_oZQComm", "m_listLayerStartTimes", "m_oSharedObject" };
    // Null marks a part that does not exist yet. Methods further down test these fields with
    // atomIsObject and skip the part, so a course without, say, scoring or an asset loader runs
    // through the same code.
    for (const char* name : nulls)
        setField(env, self, name, nullObjectAtom);
    const char* falses[] = { "m_bPlayerStarted", "m_bCourseComplete", "m_bTinCanEnabled", "m_bFrameSent",
        "CancelEventActions", "m_bLocalViewing", "m_bUseRemote", "m_bDisableSlideTransitions", "m_bDisableAudio",
        "m_bInitPause", "m_bDisplayPlayer", "m_bResumeLMS", "m_bHasResumeData", "m_bResumeLumen", "m_bDebugMode",
        "m_bLMSPresent" };
    for (const char* name : falses)
        setField(env, self, name, falseAtom);
    // The starting volume. It changes when the frame reports a new one or the Volume property is
    // set; both ways announce the change with an event.
    setField(env, self, "m_nVolume", Ai(env, 80));
    setField(env, self, "m_bDisplayCaptions", trueAtom);
    setField(env, self, "m_nTotalSlides", Ai(env, 0));
    setField(env, self, "m_nTotalResumeSlides", Ai(env, 0));
    setField(env, self, "m_nCourseStartTime", Ai(env, 0));
    setField(env, self, "m_nGlobalIndex", Ai(env, 0));
    // Minus one means that no start position was asked for. GotoAndPlaySlide compares with exactly
    // this value, since 0 is a position a slide can be sent to.
    setField(env, self, "m_nInitSeekPos", Ai(env, -1));
    // The page function that receives messages. With an empty name SendHtmlMessageInterface does
    // not try the host at all and reports the message as not sent.
    setField(env, self, "m_strHtmlCallback", textAtom(env, "onQXEvent"));
    setField(env, self, "m_strResumeData", textAtom(env, ""));
    setField(env, self, "m_strResumeId", textAtom(env, ""));

    setField(env, self, "m_dataContent", content);
    // The three texts that may arrive as null are stored as empty texts, so later joins, such as
    // remote path plus content folder, work on real text.
    setField(env, self, "m_strProjectId", projectId ? A(projectId) : textAtom(env, ""));
    setField(env, self, "m_strContentFolder", contentFolder ? A(contentFolder) : textAtom(env, ""));
    setField(env, self, "m_strRemotePath", remotePath ? A(remotePath) : textAtom(env, ""));
    // Has to follow the two folder fields, because the helper joins their stored values into the
    // package folder it hands to the manager.
    makeWebObjectManager(env, self, player);
    setField(env, self, "m_bLMSPresent", A(lmsPresent));
    // The plain objects made here serve as maps with text keys. They must exist before slides are
    // made or shown, as the reference counting, the global slide index and the view counting write
    // straight into them.
    setField(env, self, "m_listSlideRefCount", newPlainObject(env));
    setField(env, self, "m_listVideoResources", newPlainObject(env));
    setField(env, self, "m_listGlobalSlideRef", newPlainObject(env));
    setField(env, self, "m_listViewTotalSlides", newPlainObject(env));
    setField(env, self, "m_listViewedActionLinks", newPlainObject(env));
    setField(env, self, "m_listQuizzes", newPlainObject(env));
    // Quizzes are held twice: this array keeps them in data order, for resume data and for
    // LinkQuizzes, and m_listQuizzes finds them by their Id. CreateQuizzes fills both and Destroy
    // empties both.
    setField(env, self, "m_arrQuizzes", newArray(env));
    // Stays null when the course has no timers. The resume code reads it through itemsOf and
    // countOf, which make a count of 0 out of null.
    setField(env, self, "m_arrTimers", nullObjectAtom);
    setField(env, self, "m_oPlayer", player);
    // Runs after the fields above have their values. The id is set to "_player" further down,
    // after this call, and the child map is created there if the base has not made one.
    constructBase(env, self, { self_(self), nullObjectAtom, content, trueAtom, nullStringAtom });
    // The root's xAPI switch, where the root offers it.
    if (atomIsObject(player) && atomToBoolean(optionalMember(env, player, "TinCanEnabled"))) {
        // This flag steers later choices: where resume data is kept, whether results go out once
        // or on every call, and who hears about viewed slides. It is set before the interface is
        // fetched, and the interface may still turn out null, so users of m_oTinCan test the
        // object as well.
        setField(env, self, "m_bTinCanEnabled", trueAtom);
        setField(env, self, "m_oTinCan", callMethod(env, player, "GetTinCanInterface"));
    }
    callMethod(env, self_(self), "CreatePathLibraries");
    // Has to exist before the walk on the next line, because AddToTotal notes each view group it
    // has counted in it.
    setField(env, self, "m_oSlideGroups", newPlainObject(env));
    // Hands AddToTotal to the walk as a function value, so every slide record of the scenes and of
    // the bank goes through it once. Afterwards m_nTotalSlides and m_nTotalResumeSlides hold the
    // course's totals.
    callVirtual(env, self_(self), Dispatch::qxActionHandler_ForEachSlideData,
        { declaredMember(env, self, ClassNumber::qxActionHandler, "AddToTotal") });
    setField(env, self, "m_arrHtmlMessages", newArray(env));

    // The resume settings of the course data's resume element: through the record store when the
    // course resumes from the LMS with xAPI, else through the device's store of the project.
    Atom resume = member(env, content, "resume");
    // Without a resume element both resume flags keep their false, ResumeEnabled answers false and
    // SaveResumeData writes nowhere.
    if (!isNothing(resume)) {
        bool tinCan = flag(env, self_(self), "m_bTinCanEnabled");
        bool lms = flag(env, resume, "lmsresume");
        // An LMS resume setting also switches the device store on, as the fallback for a course
        // without xAPI. With lmsresume set and xAPI on, the result is LMS only; with lmsresume set
        // and xAPI off, it is the device only; with just lumenresume set, it is the device in both
        // cases.
        bool lumen = flag(env, resume, "lumenresume") || lms;
        bool viaLms = lms && tinCan;
        // Keeps the two places exclusive, so that resume data has one home at a time and the
        // restore does not have to choose between two texts.
        if (viaLms)
            lumen = false;
        setField(env, self, "m_strResumeId", textAtom(env, textField(env, resume, "id")));
        setField(env, self, "m_bResumeLMS", A(viaLms));
        setField(env, self, "m_bResumeLumen", A(lumen));
        Atom storage = courseClass(env, classFor(TriggerRole::LocalStorage))->toAtom();
        // The device store is opened only when it is the chosen place. The later users therefore
        // test m_oLocalStorage for an object, and some test m_bResumeLumen too.
        if (lumen) {
            Atom store = callMethod(env, storage, "GetLocalStorage", { field(env, self, "m_strProjectId") });
            setField(env, self, "m_oLocalStorage", store);
            // Only a missing value counts as absent: an empty stored text is resume data too.
            setField(env, self, "m_bHasResumeData",
                A(!isNothing(callMethod(env, store, "GetValue", { textAtom(env, "resume") }))));
        }
    }

    // The player scope's id, and the course's object lists.
    setField(env, self, "m_strId", textAtom(env, "_player"));
    // Must be ready before InitData makes the scenes: a scene enters itself here through
    // RegisterScene and its draws through RegisterSlideDraw, both of which write without checking
    // that the lists exist.
    setField(env, self, "m_listScenes", newPlainObject(env));
    setField(env, self, "m_listSlideDraws", newPlainObject(env));
    setField(env, self, "m_arrScenes", newArray(env));
    // One ready-made text chunk per scene, at the scene's Index. UpdateResumeData refreshes the
    // entry of one scene and reuses the others, so not every scene has to be asked on each save.
    setField(env, self, "m_arrSceneResumeData", newArray(env));
    if (!atomIsObject(field(env, self, "m_listChildren")))
        setField(env, self, "m_listChildren", newPlainObject(env));

    // The player's windows, over the course's window definitions; the handler shows and places each
    // window it opens and answers the new top after a close.
    Atom display = member(env, content, "display");
    // The window definitions may be missing, in which case the manager gets null for them. Note
    // that RestoreResumeData counts positions in this same "windows" list, so saved window numbers
    // depend on its order.
    Atom manager
        = construct(env, classFor(TriggerRole::WindowManager), { self_(self), memberOrNull(env, display, "windows") });
    setField(env, self, "m_oWindowManager", manager);
    // Registered here, before any window is opened, so that the first window already gets its
    // shade and its place from OnOpenWindow.
    listen(env, self, manager, "evt_window_restore", "OnWindowClosed");
    listen(env, self, manager, "evt_window_open", "OnOpenWindow");

    // The router over the window manager, and the course-level triggers.
    setField(env, self, "m_oActionRouter",
        construct(env, ClassNumber::qxActionRouter, { self_(self), windowManagerOf(env, self) }));
    // The course-level trigger table exists without course events too: it runs the actions handed
    // to the handler, such as those of an action link chosen in the frame.
    setField(env, self, "EventController",
        construct(env, ClassNumber::qxEventController,
            { field(env, self, "m_oActionRouter"), self_(self), memberOrNull(env, content, "events") }));

    // The host's two callable functions; a host that refuses them leaves the course as it is.
    if (hostAvailable(env)) {
        // The guard follows a fixed pattern in this file: endTryFrame on the way out of the try
        // block, including before a return, and beginCatchFrame as the first step of the handler.
        // A new return inside such a block needs its own endTryFrame, or the frame stays open.
        MvmCore* core = env->core();
        ExceptionFrame guard(core);
        try {
            Atom cls = externalInterface(env);
            callMethod(env, cls, "addCallback", { textAtom(env, "GetVar"), listenerOf(env, self, "GetVar") });
            callMethod(env, cls, "addCallback", { textAtom(env, "SetVar"), listenerOf(env, self, "SetVar") });
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            trace(env, u"WARNING: Could not create external interface");
        }
    }
    setField(env, self, "m_oErrorHandler",
        construct(env, ClassNumber::qxErrorMessage, { self_(self), member(env, content, "error_msgs") }));
}

// Every qdSlide of every scene, then of the slide bank.
void qxActionHandler_ForEachSlideData(EventDispatcherObject* self, FunctionObject* visit, MethodEnv* env)
{
    // Visits slide data, not slide objects, so it can run before any scene is made. Each record is
    // passed to the function as its single argument, and missing lists simply count as empty.
    Atom content = contentOf(env, self);
    if (isNothing(content))
        return;
    Atom function = A(visit);
    Atom scenes = member(env, content, "scenes");
    uint32_t sceneCount = isNothing(scenes) ? 0 : lengthOf(env, scenes);
    for (uint32_t i = 0; i < sceneCount; ++i) {
        Atom slides = member(env, itemOf(env, scenes, i), "slides");
        uint32_t count = isNothing(slides) ? 0 : lengthOf(env, slides);
        for (uint32_t j = 0; j < count; ++j)
            callFunction(env, function, { itemOf(env, slides, j) });
    }
    // The bank comes after the scenes. A course without one makes this read undefined and the next
    // as well, which ends in a count of 0.
    Atom bank = member(env, content, "slidebank");
    Atom slides = member(env, bank, "slides");
    uint32_t count = isNothing(slides) ? 0 : lengthOf(env, slides);
    for (uint32_t j = 0; j < count; ++j)
        callFunction(env, function, { itemOf(env, slides, j) });
}

// A slide's view and resume counts: tracked slides count once per view group (their own id when
// the group is empty).
void qxActionHandler_AddToTotal(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    // Counted before, and independently of, the view tracking below: a slide that resumes but is
    // not tracked raises this total alone.
    if (atomToBoolean(member(env, slide, "resume")))
        setField(env, self, "m_nTotalResumeSlides", Ai(env, atomToInt32(field(env, self, "m_nTotalResumeSlides")) + 1));
    if (!atomToBoolean(member(env, slide, "trackviews")))
        return;
    // Groups are what is counted, not slides. Three tracked slides with the groups "a", "a" and
    // none, the last with the id "s3", give the keys "a", "a" and "s3", so m_nTotalSlides goes up
    // by 2.
    std::u16string key = textOf(env, member(env, slide, "viewgroupid"));
    if (isNothing(member(env, slide, "viewgroupid")) || key.empty())
        key = textOf(env, member(env, slide, "id"));
    Atom groups = field(env, self, "m_oSlideGroups");
    // A group that is already noted has been counted, so its further slides leave the total alone.
    if (!isNothing(keyed(env, groups, newText(env, key))))
        return;
    setField(env, self, "m_nTotalSlides", Ai(env, atomToInt32(field(env, self, "m_nTotalSlides")) + 1));
    setPublicMember(env, groups, newText(env, key), trueAtom);
}

// Appends its own part to the type text of the base. Object kinds are told apart by the end of
// this text, as GetQuiz does with "/quiz", so the suffix should stay last.
String* qxActionHandler_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/actionhandler");
}

// The teardown skips what the set-up did not make (a course closed before its fonts or frame).
void qxActionHandler_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    // Read with optionalMember because some of these fields, like m_oFontManager and
    // m_oLocalStorage, get no starting value in the constructor. Each field is set to null after
    // its object is destroyed, so a second Destroy passes over it.
    for (const char* name : { "m_oFontManager", "m_oAssetLoader", "m_oWebObjectMgr", "m_oLocalStorage",
             "m_oAudioPlaylistsManager", "m_oGlobalPresenterVideo" }) {
        Atom object = optionalMember(env, self_(self), name);
        if (atomIsObject(object)) {
            callMethod(env, object, "Destroy");
            setField(env, self, name, nullObjectAtom);
        }
    }
    Atom audio = field(env, self, "m_oGlobalAudio");
    if (atomIsObject(audio))
        callMethod(env, audio, "Destroy");
    for (const char* list : { "m_arrScenes" }) {
        // The scenes go while the window manager still exists; it is destroyed further down. The
        // list may already be null from an earlier call, which gives a count of 0.
        Atom items = field(env, self, list);
        uint32_t count = atomIsObject(items) ? lengthOf(env, items) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            Atom item = itemOf(env, items, i);
            if (atomIsObject(item))
                callMethod(env, item, "Destroy");
        }
        setField(env, self, list, nullObjectAtom);
    }
    // Each quiz leaves both lists before they go.
    Atom quizzes = field(env, self, "m_arrQuizzes");
    Atom byId = field(env, self, "m_listQuizzes");
    for (uint32_t i = 0; atomIsObject(quizzes) && i < lengthOf(env, quizzes); ++i) {
        Atom quiz = itemOf(env, quizzes, i);
        if (!atomIsObject(quiz))
            continue;
        callMethod(env, quiz, "Destroy");
        // The entry is set to null rather than removed. Lookups that test with isNothing then see
        // no quiz under this Id while the remaining quizzes are still being destroyed.
        if (atomIsObject(byId))
            setPublicMember(env, byId, newText(env, textField(env, quiz, "Id")), nullObjectAtom);
        atomObject(quizzes)->setUintProperty(i, nullObjectAtom);
    }
    setField(env, self, "m_listQuizzes", nullObjectAtom);
    setField(env, self, "m_arrQuizzes", nullObjectAtom);
    // Once m_oWindowManager is null, GotoAndPlaySlide returns false at its first test, and the
    // window helpers answer null. A late event from a slide can therefore not start a jump in a
    // closed course.
    for (const char* name : { "m_oWindowManager", "m_oScore" }) {
        Atom object = field(env, self, name);
        if (atomIsObject(object)) {
            callMethod(env, object, "Destroy");
            setField(env, self, name, nullObjectAtom);
        }
    }
    setField(env, self, "m_strResumeData", textAtom(env, ""));
    Atom frame = field(env, self, "m_oFrame");
    if (atomIsObject(frame)) {
        // Walks the same table as AddFrameListeners, so a command added to the table is both
        // registered and removed without further changes.
        for (auto [type, method] : kHandlerFrameListeners)
            unlisten(env, self, frame, type, method);
    }
    // From here on playerOf answers null, and the cursor, shade and volume calls that pass through
    // it do nothing.
    setField(env, self, "m_oPlayer", nullObjectAtom);
    // The base teardown comes last because the steps above still use the handler's fields and its
    // RemoveListener method.
    qxObject_Destroy(self, env);
}

// ---- set-up and start ----

void qxActionHandler_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    // Second stage of the set-up, after the constructor: it needs the window manager, router and
    // lists made there. The order inside is scenes, media parts, quizzes, scoring, entry slide,
    // timers.
    Atom content = contentOf(env, self);
    setField(env, self, "m_bDebugMode", A(atomToBoolean(member(env, content, "debugmode"))));
    // Each scene registers itself, and its slide draws themselves, as they are made.
    Atom scenes = member(env, content, "scenes");
    // The new scene is not kept here. It reports itself through RegisterScene, which gives it its
    // Index in the order of this loop, and that order is also the order of the scenes in the
    // resume text.
    for (uint32_t i = 0; !isNothing(scenes) && i < lengthOf(env, scenes); ++i)
        construct(env, classFor(TriggerRole::Scene), { self_(self), itemOf(env, scenes, i) });
    Atom spanning = member(env, content, "spanningvideos");
    if (!isNothing(spanning))
        setField(env, self, "m_oSpanningVideos",
            construct(env, classFor(TriggerRole::SpanningVideos), { self_(self), spanning }));
    Atom playlists = member(env, content, "audioplaylists");
    if (!isNothing(playlists))
        setField(env, self, "m_oAudioPlaylistsManager",
            construct(env, classFor(TriggerRole::AudioPlaylistsManager), { self_(self), playlists }));
    // Called with null when the data has no such element; both methods return on that. The quizzes
    // come first, so they already exist when the scoring object is made.
    callMethod(env, self_(self), "CreateQuizzes", { memberOrNull(env, content, "quizzes") });
    callMethod(env, self_(self), "CreateScoreObject", { memberOrNull(env, content, "scoring") });

    // The entry slide; a course viewed from its remote folder preloads the slides' assets from it.
    Atom entry = member(env, content, "entrypoint");
    Atom entryId = isNothing(entry) ? textAtom(env, "") : entry;
    auto entrySlide = [&] {
        return callMethod(env, self_(self), "GetSlideById",
            { entryId, construct(env, ClassNumber::qxScopeInfo, { self_(self) }), trueAtom });
    };
    // The load manager is a property of the utility class, not of this course. Its LocalViewing
    // flag decides below whether assets are loaded ahead, rather than the handler's own
    // LocalViewing property.
    Atom loads = getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "LoadManager");
    // Three outcomes. An entry that names no slide is traced and the set-up goes on; a course on a
    // remote folder gets an asset loader that starts from the entry slide; any other course has no
    // loader, which is why the users of m_oAssetLoader test it first.
    if (!atomIsObject(entrySlide())) {
        trace(env, u"ERROR: The player entrypoint is invalid: " + textOf(env, entryId));
    } else if (atomIsObject(loads) && !flag(env, loads, "LocalViewing")) {
        trace(env, u"VIEW Remote");
        setField(env, self, "m_oAssetLoader",
            construct(env, classFor(TriggerRole::AssetLoader),
                { self_(self), memberOrNull(env, content, "slidemap"), getProperty(env, entrySlide(), "AbsoluteId") }));
    } else {
        trace(env, u"VIEW Local");
    }
    // Runs in all three cases above, so a course with a wrong entry point still gets its timers.
    // It needs the router from the constructor for the timers' trigger tables.
    callMethod(env, self_(self), "CreateTimers");
}

// The course's quizzes in data order, each under its id and numbered by its place; aggregates link
// their member quizzes only once every quiz exists.
void qxActionHandler_CreateQuizzes(EventDispatcherObject* self, Atom quizzes, MethodEnv* env)
{
    // Without quiz data both lists stay empty, as the constructor made them.
    if (isNothing(quizzes))
        return;
    Atom made = field(env, self, "m_arrQuizzes");
    Atom byId = field(env, self, "m_listQuizzes");
    uint32_t count = lengthOf(env, quizzes);
    for (uint32_t i = 0; i < count; ++i) {
        Atom quiz = construct(env, classFor(TriggerRole::Quiz), { self_(self), self_(self), itemOf(env, quizzes, i) });
        // The length is read before the quiz is pushed, so it is the place the quiz is about to
        // take: 0 for the first, 1 for the second.
        setProperty(env, quiz, "Index", Ai(env, static_cast<int32_t>(lengthOf(env, made))));
        push(env, made, quiz);
        // With two quizzes of the same Id the later one wins in the map, while both stay in the
        // array and both take part in the resume data.
        setPublicMember(env, byId, newText(env, textField(env, quiz, "Id")), quiz);
    }
    // A separate pass, because an aggregate may name a quiz that stands after it in the data;
    // linking in the first loop would not find that one yet.
    for (uint32_t i = 0; i < lengthOf(env, made); ++i)
        callMethod(env, itemOf(env, made, i), "LinkQuizzes");
}

void qxActionHandler_CreateScoreObject(EventDispatcherObject* self, Atom data, MethodEnv* env)
{
    // A course without scoring data keeps m_oScore at null. CheckCourseComplete then returns at
    // once, and no results are posted.
    if (!isNothing(data))
        setField(
            env, self, "m_oScore", construct(env, classFor(TriggerRole::Scoring), { self_(self), self_(self), data }));
}

// One course timer per timer of the course data, in data order, each with a trigger table of its
// timer-complete events.
void qxActionHandler_CreateTimers(EventDispatcherObject* self, MethodEnv* env)
{
    // With no timers m_arrTimers keeps its null, so an empty list and a missing one come to the
    // same thing for the code that reads it.
    Atom timers = member(env, contentOf(env, self), "timers");
    if (isNothing(timers) || lengthOf(env, timers) == 0)
        return;
    Atom made = newArray(env);
    uint32_t count = lengthOf(env, timers);
    for (uint32_t i = 0; i < count; ++i) {
        Atom data = itemOf(env, timers, i);
        Atom timer = construct(env, ClassNumber::qxTimer, { self_(self), self_(self), data });
        // The events are copied into a new array, so the trigger table is handed an array even
        // when the timer's data has no events at all.
        Atom events = newArray(env);
        Atom given = member(env, data, "events");
        uint32_t eventCount = isNothing(given) ? 0 : lengthOf(env, given);
        for (uint32_t e = 0; e < eventCount; ++e)
            push(env, events, itemOf(env, given, e));
        setProperty(env, timer, "EventController",
            construct(env, ClassNumber::qxEventController, { field(env, self, "m_oActionRouter"), timer, events }));
        push(env, made, timer);
    }
    // Stored when every timer is complete. The order matters later: the resume text has one chunk
    // per timer in this order, and RestoreResumeData reads them back by position.
    setField(env, self, "m_arrTimers", made);
}

void qxActionHandler_InitPlayerVars(EventDispatcherObject* self, MethodEnv* env)
{
    // Calling this again changes nothing once the variables exist. A course without player
    // variables leaves the field null, and HandleCustomEvent allows for that.
    if (!isNothing(field(env, self, "m_oPlayerVars")))
        return;
    Atom data = member(env, contentOf(env, self), "playervars");
    if (!isNothing(data))
        setField(env, self, "m_oPlayerVars", construct(env, ClassNumber::qxPlayerVars, { self_(self), data }));
}

// The course's vector fonts load through a font manager, which answers with NotifyFontsLoaded (also
// when the fonts could not be read: the course goes on without them).
void qxActionHandler_LoadVectorFonts(EventDispatcherObject* self, MethodEnv* env)
{
    // The manager is made even for a course that names no font file, with a null text in place of
    // the name, so the path by which the fonts are answered stays the same.
    Atom file = member(env, contentOf(env, self), "lumenfonts");
    setField(env, self, "m_oFontManager",
        construct(env, classFor(TriggerRole::FontManager), { self_(self), isNothing(file) ? nullStringAtom : file }));
}

Atom qxActionHandler_GetFontById(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    // Before LoadVectorFonts has run, and after Destroy, there is no manager and the answer is
    // null.
    Atom manager = field(env, self, "m_oFontManager");
    if (isNothing(manager))
        return nullObjectAtom;
    return callMethod(env, manager, "GetFontById", { A(id) });
}

void qxActionHandler_NotifyFontsLoaded(EventDispatcherObject* self, bool ok, MethodEnv* env)
{
    // The flag only picks the event type. Whoever waits for the fonts has to listen for both
    // types, since one call sends just one of them.
    dispatchPlain(env, self, ok ? "qx_fonts_loaded" : "qx_fonts_load_error");
}

void qxActionHandler_CourseStarted(EventDispatcherObject* self, bool resumed, MethodEnv* env)
{
    // Opens the gate that GotoAndPlaySlide checks before it saves resume data for a newly opened
    // window. The time taken next is the zero point for GetCourseElapsed.
    setField(env, self, "m_bPlayerStarted", trueAtom);
    setField(
        env, self, "m_nCourseStartTime", callMethod(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
    Atom tinCan = field(env, self, "m_oTinCan");
    if (flag(env, self_(self), "m_bTinCanEnabled") && atomIsObject(tinCan))
        callMethod(env, tinCan, "NotifyCourseStarted", { A(resumed) });
}

// With xAPI the results go once, when the course first becomes complete; without, on every call.
void qxActionHandler_CheckCourseComplete(EventDispatcherObject* self, MethodEnv* env)
{
    // Without scoring there is nothing to complete. The scoring object is asked each time; the
    // handler does not remember a negative answer.
    Atom score = field(env, self, "m_oScore");
    if (!atomIsObject(score) || !atomToBoolean(callMethod(env, score, "IsCourseComplete")))
        return;
    // Read before the flag is set on the next line, otherwise the xAPI branch could not tell the
    // first completion from a later call.
    bool before = flag(env, self_(self), "m_bCourseComplete");
    setField(env, self, "m_bCourseComplete", trueAtom);
    if (flag(env, self_(self), "m_bTinCanEnabled")) {
        if (!before)
            callMethod(env, self_(self), "PostTinCanResults");
    } else {
        callMethod(env, self_(self), "PostZQResults");
    }
}

bool qxActionHandler_CourseComplete_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bCourseComplete");
}
void qxActionHandler_CourseComplete_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    // Changes the flag and sends nothing. If it is set to true from outside, the next
    // CheckCourseComplete finds the course complete already and does not post the xAPI results.
    setField(env, self, "m_bCourseComplete", A(value));
}

Atom qxActionHandler_GetQuiz(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    // The lookup takes any kind of object reference, so the result is checked by its type text. A
    // reference that names something other than a quiz gives null, the same as one that names
    // nothing.
    Atom found = callMethod(env, self_(self), "GetObjectByReference", { A(id), trueAtom });
    return atomIsObject(found) && textOf(env, optionalMember(env, found, "ObjectType")).ends_with(u"/quiz")
        ? found
        : nullObjectAtom;
}

// The course's path libraries by their ids (a later library of an id replaces an earlier one).
void qxActionHandler_CreatePathLibraries(EventDispatcherObject* self, MethodEnv* env)
{
    // A fresh map each time, stored before it is filled; libraries from an earlier call are
    // dropped with the old map.
    Atom libraries = newPlainObject(env);
    setField(env, self, "m_listPathLibs", libraries);
    Atom datas = member(env, contentOf(env, self), "pathlibs");
    uint32_t count = isNothing(datas) ? 0 : lengthOf(env, datas);
    for (uint32_t i = 0; i < count; ++i) {
        Atom library = construct(env, classFor(TriggerRole::PathLib), { itemOf(env, datas, i) });
        setPublicMember(env, libraries, newText(env, textField(env, library, "Id")), library);
    }
}

String* qxActionHandler_GetPath(EventDispatcherObject* self, String* id, int32_t index, MethodEnv* env)
{
    // An unknown library gives an empty text, not null. A known library's own answer passes
    // through textOrNull, so a caller can get null from it and has to be ready for both.
    Atom library = keyed(env, field(env, self, "m_listPathLibs"), id);
    if (!atomIsObject(library))
        return newText(env, "");
    return textOrNull(env, callMethod(env, library, "GetPath", { Ai(env, index) }));
}
// Returns the path unchanged; this level has nothing to add to it.
String* qxActionHandler_AdjustPath(EventDispatcherObject*, String* path, MethodEnv*) { return path; }
Atom qxActionHandler_TinCan_get(EventDispatcherObject* self, MethodEnv* env) { return field(env, self, "m_oTinCan"); }
bool qxActionHandler_DisplayCaptions_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bDisplayCaptions");
}

// ---- navigation ----

namespace {

// Kinds of objects are recognised here by a member that they have, not by their class, so any
// object with a ShowSlide member passes for a slide. Renaming one of the three members named here
// would change what these tests accept.
bool isSlide(MethodEnv* env, Atom object) { return hasMember(env, object, "ShowSlide"); }
bool isScene(MethodEnv* env, Atom object) { return hasMember(env, object, "StartingSlideId"); }
// A draw stands for a slide that is picked when asked. GetSlideById turns it into a slide by
// calling the very member tested here.
bool isSlideDraw(MethodEnv* env, Atom object) { return hasMember(env, object, "GetNextSlide"); }

// A scope says from which object a reference is read. With the handler as origin, references are
// resolved from the course level.
Atom handlerScope(MethodEnv* env, Atom origin) { return construct(env, ClassNumber::qxScopeInfo, { origin }); }

} // namespace

// Resolves a reference to a slide in at most two steps. A slide is answered as it is, a draw is
// asked for its next slide, and a scene leads to its starting slide, which may itself be a draw.
// It goes no further: a scene whose start is another scene gives null. Each pass over a draw calls
// GetNextSlide, so callers that already hold the slide should refer to the slide and not to the
// draw again.
Atom qxActionHandler_GetSlideById(EventDispatcherObject* self, String* id, Atom scope, bool error, MethodEnv* env)
{
    if (!atomIsObject(scope))
        scope = handlerScope(env, self_(self));
    Atom found = callMethod(env, scope, "GetObjectByReference", { A(id), A(error) });
    if (isSlide(env, found))
        return found;
    if (isScene(env, found)) {
        // The starting slide is looked up from the scene, not from the caller's scope, because its
        // id is written relative to the scene's own objects. The error flag is passed on
        // unchanged.
        Atom start
            = callMethod(env, found, "GetObjectByReference", { getProperty(env, found, "StartingSlideId"), A(error) });
        if (isSlide(env, start))
            return start;
        if (isSlideDraw(env, start))
            return callMethod(env, start, "GetNextSlide", { nullObjectAtom });
        return nullObjectAtom;
    }
    if (isSlideDraw(env, found))
        return callMethod(env, found, "GetNextSlide", { nullObjectAtom });
    return nullObjectAtom;
}

Atom qxActionHandler_GetSlideDraw(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom found = callMethod(env, self_(self), "GetObjectByReference", { A(id), trueAtom });
    // Answers the draw itself, while GetSlideById would answer the slide it picks.
    return isSlideDraw(env, found) ? found : nullObjectAtom;
}

// A slide of the course's slide bank made for a slide draw, with the draw as its container and
// the draw's navigation index and elapsed-time mode; null (with a trace) when the bank has none.
Atom qxActionHandler_CreateDrawSlide(
    EventDispatcherObject* self, String* id, String* globalIndex, Atom draw, MethodEnv* env)
{
    // Works from the slide data in the bank, not from slide objects: each successful call
    // constructs a new slide, even for an id that was used before.
    Atom bank = member(env, contentOf(env, self), "slidebank");
    if (isNothing(bank)) {
        trace(env, u"ERROR: The slidebank contains no slides");
        return nullObjectAtom;
    }
    Atom slides = member(env, bank, "slides");
    uint32_t count = isNothing(slides) ? 0 : lengthOf(env, slides);
    // A null id is compared as an empty text, so it does not raise an error and matches just a
    // record whose id reads as empty.
    std::u16string wanted = id ? units(id) : std::u16string();
    for (uint32_t i = 0; i < count; ++i) {
        Atom data = itemOf(env, slides, i);
        if (textOf(env, optionalMember(env, data, "id")) != wanted)
            continue;
        Atom slide = construct(env, classFor(TriggerRole::Slide), { self_(self), data, draw });
        // Without a draw the slide keeps its own navigation index and elapsed-time mode.
        if (atomIsObject(draw)) {
            setProperty(env, slide, "NavIndex", getProperty(env, draw, "NavIndex"));
            setProperty(env, slide, "ElapsedTimeMode", getProperty(env, draw, "ElapsedTimeMode"));
        }
        // The key comes from the caller instead of being counted up here. Setting it on the slide
        // and in the registry together keeps them in step, which UpdateViewedSlides needs to get
        // from a viewed key back to a slide.
        setProperty(env, slide, "GlobalIndex", A(globalIndex));
        qxActionHandler_UpdateGlobalIndex(self, globalIndex, slide, env);
        return slide;
    }
    trace(env, u"ERROR: Slide does not exist in the slidebank");
    return nullObjectAtom;
}

// A new layer of the course's shared layers for the slide; an id that names none is traced and
// makes nothing.
Atom qxActionHandler_CreateSharedLayer(EventDispatcherObject* self, String* id, Atom slide, MethodEnv* env)
{
    Atom utils = courseClass(env, ClassNumber::qdDataUtils)->toAtom();
    Atom data = callMethod(env, utils, "GetInstanceByAttr",
        { memberOrNull(env, contentOf(env, self), "sharedlayers"), textAtom(env, "id"), id ? A(id) : nullStringAtom });
    if (isNothing(data)) {
        trace(env, u"ERROR: The shared layer does not exist: " + (id ? units(id) : std::u16string(u"null")));
        return nullObjectAtom;
    }
    // The slide is passed for both of the last two constructor arguments, so the layer is bound to
    // the slide that asked for it.
    return construct(env, classFor(TriggerRole::SlideLayer), { self_(self), data, slide, slide });
}

Atom qxActionHandler_GetSlideBankSlideById(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom draws = field(env, self, "m_listSlideDraws");
    // Asks the registered draws one after another and stops at the first that answers with a
    // slide, so the bank's data itself is not searched here.
    for (Atom key : keysOf(env, draws)) {
        Atom draw = getPublicMember(env, draws, atomToString(env->core(), key));
        Atom slide = atomIsObject(draw) ? callMethod(env, draw, "GetSlide", { A(id) }) : nullObjectAtom;
        if (!isNothing(slide))
            return slide;
    }
    return nullObjectAtom;
}

namespace {

// Identity, not equality of content, and null is not the same as null. When no slide is being
// left, the test against the target is therefore false, and the jump still tells the asset loader
// about its new slide.
bool sameObject(Atom a, Atom b) { return atomIsObject(a) && a == b; }

} // namespace

// One jump in phases: find the window, find the slide, let the current slide object, take leave of
// the old slide, open the window if needed, then show the target or park it until its objects are
// ready. SlideReady calls this again for a parked slide with continuation set, which skips the
// phases already done. The result is true both for a slide that is shown and for one that waits;
// false means no window, no slide or a cancelled jump.
bool qxActionHandler_GotoAndPlaySlide(EventDispatcherObject* self, String* slideRef, String* windowIdText, Atom scope,
    bool history, bool noTransitionsArg, bool replay, bool continuation, bool restoring, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    // A handler torn down has no windows left to show a slide in.
    if (!atomIsObject(manager))
        return false;
    if (!atomIsObject(scope))
        scope = handlerScope(env, self_(self));
    // Transitions are off when either the player-wide switch or this one jump says so.
    bool noTransitions = flag(env, self_(self), "m_bDisableSlideTransitions") || noTransitionsArg;
    std::u16string windowId = units(windowIdText);
    if (windowId.empty())
        windowId = u"_current";
    // The slide from which the jump was asked. It may sit in another window than the current
    // slide, and it then decides both the "_current" window and which slide is treated as the one
    // left.
    Atom origin = callMethod(env, self_(self), "GetSlideOrigin", { getProperty(env, scope, "Origin") });
    Atom window = nullObjectAtom;
    // "_current" means the window of the asking slide, as long as that window is open; otherwise
    // the manager's current window. The id is replaced by the real one in both cases, because the
    // later comparisons with "_frame" and with the leaving slide's WindowId need an actual window
    // id.
    if (windowId == u"_current") {
        if (atomIsObject(origin)) {
            windowId = textField(env, origin, "WindowId");
            window = getProperty(env, origin, "Window");
        }
        if (!atomIsObject(window) || !flag(env, window, "Open")) {
            window = getProperty(env, manager, "CurrentWindow");
            // Without an origin window or a current one the jump has nowhere to go.
            if (!atomIsObject(window)) {
                trace(env, u"ERROR: There is no window to show the slide in: " + units(slideRef));
                return false;
            }
            windowId = textField(env, window, "Id");
        }
    } else {
        // May be null here, for example for a window that has not been opened. That is not an
        // error yet, as OpenWindow is tried further down.
        window = callMethod(env, self_(self), "GetSlideWindow", { textAtom(env, windowId) });
    }
    // Resolved before anything is changed, so a reference that names no slide leaves the old slide
    // and its window as they are.
    Atom target = callMethod(env, self_(self), "GetSlideById", { A(slideRef), scope, trueAtom });
    if (!atomIsObject(target))
        return false;
    // Two slides are kept apart from here on: the current slide receives the before-jump trigger,
    // while the slide taken leave of is the origin when there is one.
    Atom current = getProperty(env, self_(self), "CurrentSlide");
    Atom leaving = atomIsObject(origin) ? origin : current;

    // The before-jump trigger of the current slide, which may cancel the jump.
    Atom info
        = construct(env, ClassNumber::qxEventInfo, { falseAtom, Ai(env, -1), Ai(env, -1), Ai(env, -1), falseAtom });
    // The names under which the triggers of the before-jump event can read where the jump goes.
    // The id carries the "_player." prefix, so it is a reference from the course level that holds
    // in any scope.
    callMethod(env, info, "AddNameValue",
        { textAtom(env, "_ActTargetSlideId"), textAtom(env, u"_player." + textField(env, target, "AbsoluteId")) });
    callMethod(
        env, info, "AddNameValue", { textAtom(env, "_ActTargetSlideNavIndex"), getProperty(env, target, "NavIndex") });
    callMethod(env, info, "AddNameValue", { textAtom(env, "_ActTargetWindow"), textAtom(env, windowId) });
    // A continuation was already put to the current slide when the jump began, and a restore
    // rebuilds windows that had been open before, so neither asks again.
    if (!continuation && !restoring && atomIsObject(current)) {
        Atom event = construct(env, ClassNumber::qxActionEvent, { textAtom(env, "onbeforeslidejump"), current, info });
        callMethod(env, current, "dispatchEvent", { event });
        // Read right after the dispatch returns, so a trigger has to set Cancel while the event is
        // being handled. At this point no slide has been touched by the jump.
        if (flag(env, info, "Cancel"))
            return false;
    }
    callMethod(env, info, "Destroy");

    // Staying in the window replaces the old slide; a different window leaves it visible
    // underneath. The two cases call for different exits below.
    bool sameWindow = atomIsObject(leaving) && textField(env, leaving, "WindowId") == windowId;
    // A slide that is still coming in is brought to the end of its animation before its exit
    // begins.
    if (atomIsObject(leaving) && !flag(env, leaving, "SlideIn") && sameWindow)
        callMethod(env, leaving, "CompleteAnimation");

    // The exit of the slide left.
    if (!continuation) {
        // A jump to the slide itself is not an exit: no deferred actions, no pause, and the asset
        // loader carries on.
        if (!sameObject(target, leaving)) {
            Atom loader = field(env, self, "m_oAssetLoader");
            if (atomIsObject(loader)) {
                // Stops loading ahead for the old slide before the loader is pointed at the
                // target. OnSlideInComplete lets it queue slides again once the new slide is in.
                callMethod(env, loader, "StopLoading");
                callMethod(env, loader, "SetCurrentSlide", { target });
            }
            if (atomIsObject(leaving)) {
                callMethod(env, leaving, "PerformDeferedActionsOnExit");
                if (sameWindow) {
                    // Same window, so the slide really goes. In the other branch it stays loaded
                    // and is paused until the window above it closes.
                    callMethod(env, leaving, "OnBeforeSlideOut");
                } else {
                    double version
                        = toNumber(getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "XMLVersion"));
                    // Course data below version 2 closes the web objects when a window other than
                    // the main frame is about to take over.
                    if (windowId != u"_frame" && version < 2)
                        callMethod(env, self_(self), "CloseAllWebObjects", { trueAtom });
                    if (atomIsObject(window)) {
                        // The target window is open but is not the one in front, so the slide left
                        // is marked to pause when it next comes in; a replay skips the mark.
                        if (!replay && window != getProperty(env, manager, "CurrentWindow"))
                            setProperty(env, leaving, "PauseOnIn", trueAtom);
                        // A window that is an object on the stage does not cover the slide, which
                        // goes on running beside it. A window yet to be opened has no such flag to
                        // ask, and the slide is paused.
                        if (!flag(env, window, "IsStageObject"))
                            callMethod(env, leaving, "PauseOnOpenWindow");
                    } else {
                        callMethod(env, leaving, "PauseOnOpenWindow");
                    }
                }
            }
        }
        // Starts building the slide's objects. ObjectReady is read again below: if the slide is
        // ready by then it is shown in this same call, otherwise it is parked.
        if (!flag(env, target, "ObjectReady"))
            callMethod(env, target, "InitSlideObjectData");
    }

    bool opened = false;
    // The size of the new window comes from the slide, cut to whole pixels.
    if (!atomIsObject(window) || !flag(env, window, "Open")) {
        window = callMethod(env, manager, "OpenWindow",
            { textAtom(env, windowId), Ai(env, doubleToInt32(toNumber(getProperty(env, target, "width")))),
                Ai(env, doubleToInt32(toNumber(getProperty(env, target, "height")))) });
        // Remembered for the end of the method, where a newly opened window leads to a save of the
        // resume data.
        opened = true;
        // A window the course does not define cannot show the slide.
        if (!atomIsObject(window)) {
            trace(env, u"ERROR: The window '" + windowId + u"' does not exist: " + units(slideRef));
            return false;
        }
    }
    // A newer jump replaces one that is still waiting in this window. Without taking these
    // listeners off, the older slide would jump in front of the new one as soon as it became
    // ready.
    Atom waiting = getProperty(env, window, "WaitingSlide");
    if (atomIsObject(waiting)) {
        unlisten(env, self, waiting, "qx_object_ready", "SlideReady");
        unlisten(env, self, waiting, "qx_object_destroyed", "SlideKilled");
    }

    // A continuation counts as ready, since SlideReady is run by the very event that says so.
    if (continuation || flag(env, target, "ObjectReady")) {
        callMethod(env, window, "SetWindowControlVisible",
            { textAtom(env, "closed_captions"), A(flag(env, target, "HasCaptions")) });
        // The window already holds this slide, so it starts over in place: no new history entry,
        // no view count and no ShowSlide.
        if (sameObject(target, getProperty(env, window, "CurrentSlide"))) {
            callMethod(env, target, "ReplaySlide", { falseAtom });
        } else {
            if (sameObject(target, leaving))
                callMethod(env, target, "BuildResumeData");
            Atom stage = getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "StageManager");
            // True for every window except the main frame.
            if (atomIsObject(stage))
                callMethod(env, stage, "SetWindow", { A(windowId != u"_frame") });
            // Taken before the window's CurrentSlide is overwritten on the next line; the spanning
            // video check and ShowSlide still need the slide that was there.
            Atom previous = getProperty(env, window, "CurrentSlide");
            setProperty(env, window, "CurrentSlide", target);
            setProperty(env, target, "WindowId", textAtom(env, windowId));
            callMethod(env, window, "SetTitle", { getProperty(env, target, "Title") });
            // Counts the view before the slide is shown, so the totals include it when its own
            // triggers start to run from ShowSlide.
            callMethod(env, self_(self), "UpdateViewedSlides", { target });
            Atom span = atomIsObject(previous) ? getProperty(env, previous, "SpanningVideo") : nullObjectAtom;
            // A video that spans slides keeps playing as long as the next slide carries the same
            // video. If it has none or a different CurVideoId, the old span is paused and the
            // frame's video is hidden.
            if (atomIsObject(span)) {
                Atom next = getProperty(env, target, "SpanningVideo");
                if (!atomIsObject(next)
                    || !looseEquals(env, getProperty(env, next, "CurVideoId"), getProperty(env, span, "CurVideoId"))) {
                    callMethod(env, previous, "PauseSpan");
                    callMethod(env, self_(self), "ShowFrameVideo", { falseAtom, Ai(env, 0), Ai(env, 0) });
                }
            }
            // With the history argument set, the slide is not added to the window's history, so
            // going back through it does not make it longer.
            if (!history)
                callMethod(env, window, "AddHistorySlide", { target });
            if (toNumber(getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "XMLVersion")) < 2)
                callMethod(
                    env, self_(self), "CloseAllWebObjects", { A(textField(env, target, "WindowId") != u"_frame") });
            // A one-time request: it is cleared before it is applied, so that just the first slide
            // shown after InitPause was set starts paused.
            if (flag(env, self_(self), "m_bInitPause")) {
                setField(env, self, "m_bInitPause", falseAtom);
                setProperty(env, target, "PauseOnIn", trueAtom);
            }
            // The start position is used once as well. The field goes back to -1 first, and the
            // slide is told to seek before ShowSlide starts it.
            int32_t seek = atomToInt32(field(env, self, "m_nInitSeekPos"));
            if (seek != -1) {
                setField(env, self, "m_nInitSeekPos", Ai(env, -1));
                callMethod(env, target, "SeekOnStart", { Ai(env, seek) });
            }
            // Comes last in this branch, because the slide reads its window, and its pause and
            // seek settings have to be in place when it begins.
            callMethod(env, target, "ShowSlide", { previous, window, A(noTransitions) });
        }
        // The audio playlists follow the main frame alone; slides in other windows leave them
        // playing as they are.
        Atom playlists = field(env, self, "m_oAudioPlaylistsManager");
        if (windowId == u"_frame" && atomIsObject(playlists))
            callMethod(env, playlists, "PlayAudioForSlide", { getProperty(env, target, "AbsoluteId"), trueAtom });
    } else {
        if (atomIsObject(leaving)) {
            Atom span = getProperty(env, leaving, "SpanningVideo");
            if (atomIsObject(span))
                callMethod(env, leaving, "PauseSpan");
        }
        // Parks the jump. The window is kept on the slide, and the arguments that are needed again
        // are kept on the window, because SlideReady receives nothing but the event of the slide.
        setProperty(env, target, "WaitingSlideInfo", window);
        setProperty(env, window, "WaitingSlide", target);
        setProperty(env, window, "WaitingSlideHistory", A(history));
        setProperty(env, window, "WaitingNoTransitions", A(noTransitions));
        setProperty(env, window, "WaitingReplay", A(replay));
        Atom loader = field(env, self, "m_oAssetLoader");
        // Tells the wait cursor whether the slide's assets contain a video; without a loader the
        // answer is no.
        bool video = atomIsObject(loader)
            && atomToBoolean(callMethod(env, loader, "ContainsVideo", { getProperty(env, target, "AbsoluteId") }));
        callMethod(env, self_(self), "ShowWaitCursor", { A(video) });
        // Ready leads to the second half of the jump, destroyed gives it up. SlideReady and
        // SlideKilled both take this pair of listeners off again.
        listen(env, self, target, "qx_object_ready", "SlideReady");
        listen(env, self, target, "qx_object_destroyed", "SlideKilled");
        listen(env, self, target, "ReplayAudioPlaylistForSlide", "ReplayAudioPlaylistForSlide");
        trace(env, u"WAITING SLIDE READY: " + textField(env, target, "AbsoluteId"));
    }
    // Only a jump that opened a window saves from here, and only after CourseStarted, so windows
    // opened before the start do not write resume data.
    if (opened && flag(env, self_(self), "m_bPlayerStarted"))
        callMethod(env, self_(self), "UpdateResumeData", { nullObjectAtom });
    return true;
}

// Second half of a parked jump. It picks the stored arguments up from the slide and its window and
// calls GotoAndPlaySlide again with continuation set, so the before-jump trigger and the exit of
// the old slide do not run twice.
void qxActionHandler_SlideReady(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    callMethod(env, self_(self), "HideWaitCursor");
    Atom slide = getProperty(env, A(event), "target");
    if (!atomIsObject(slide))
        return;
    // Removed before the jump goes on, so a slide that reports itself ready once more does not set
    // off another one.
    unlisten(env, self, slide, "qx_object_ready", "SlideReady");
    unlisten(env, self, slide, "qx_object_destroyed", "SlideKilled");
    // The slide knows its window from WaitingSlideInfo. If that is empty there is no jump to
    // finish and the event is dropped.
    Atom window = optionalMember(env, slide, "WaitingSlideInfo");
    if (!isSlide(env, slide) || !atomIsObject(window))
        return;
    // Copied before the fields are cleared, and cleared before the jump, which looks at
    // WaitingSlide itself and would otherwise take this slide for an older one still waiting.
    bool history = flag(env, window, "WaitingSlideHistory");
    bool noTransitions = flag(env, window, "WaitingNoTransitions");
    bool replay = flag(env, window, "WaitingReplay");
    setProperty(env, window, "WaitingSlide", nullObjectAtom);
    setProperty(env, window, "WaitingSlideHistory", falseAtom);
    setProperty(env, window, "WaitingNoTransitions", falseAtom);
    setProperty(env, window, "WaitingReplay", falseAtom);
    setProperty(env, slide, "WaitingSlideInfo", nullObjectAtom);
    // The window goes by its id with no scope, so the references are read from the course level.
    // The last two arguments are continuation true and restoring false.
    callMethod(env, self_(self), "GotoAndPlaySlide",
        { getProperty(env, slide, "AbsoluteId"), getProperty(env, window, "Id"), nullObjectAtom, A(history),
            A(noTransitions), A(replay), trueAtom, falseAtom });
}

// A slide that is destroyed while it waits is forgotten: cursor off, listeners off, no jump. The
// reference to the window is cleared so that nothing finishes the jump later.
void qxActionHandler_SlideKilled(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    callMethod(env, self_(self), "HideWaitCursor");
    Atom slide = getProperty(env, A(event), "target");
    if (!isSlide(env, slide))
        return;
    setProperty(env, slide, "WaitingSlideInfo", nullObjectAtom);
    unlisten(env, self, slide, "qx_object_ready", "SlideReady");
    unlisten(env, self, slide, "qx_object_destroyed", "SlideKilled");
}

// Plays the playlist for the current slide, which need not be the slide that sent the event. It
// passes false where the jump itself passes true.
void qxActionHandler_ReplayAudioPlaylistForSlide(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom playlists = field(env, self, "m_oAudioPlaylistsManager");
    Atom current = getProperty(env, self_(self), "CurrentSlide");
    if (atomIsObject(playlists) && atomIsObject(current))
        callMethod(env, playlists, "PlayAudioForSlide", { getProperty(env, current, "AbsoluteId"), falseAtom });
}

void qxActionHandler_CloseWindowGotoSlide(
    EventDispatcherObject* self, String* closeWindow, String* slideRef, String* windowId, Atom scope, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    // Closed first, so the slide reference and the jump below both meet the windows as they are
    // after the close.
    if (atomIsObject(manager))
        callMethod(env, manager, "CloseWindow", { A(closeWindow) });
    Atom slide = callMethod(env, self_(self), "GetSlideById", { A(slideRef), scope, trueAtom });
    // A reference that names no slide leaves the window closed and jumps nowhere.
    if (!atomIsObject(slide)) {
        trace(env, u"ERROR: The slide '" + units(slideRef) + u"' does not exist; no slide is shown");
        return;
    }
    // Passes the slide just found by its absolute reference instead of the text given. For a
    // reference to a draw, GotoAndPlaySlide would otherwise ask for the next slide a second time
    // and might show a different one.
    callMethod(env, self_(self), "GotoAndPlaySlide",
        { textAtom(env, u"_player." + textField(env, slide, "AbsoluteId")), A(windowId), scope, falseAtom, falseAtom,
            falseAtom, falseAtom, falseAtom });
}

// Called by a scene as it is made. Three lists grow in step: the map by Id, the array whose
// position becomes the scene's Index, and the resume chunks, where "0" holds the place of a scene
// that has nothing to keep yet. If one of them missed an entry, saved data would be given to the
// wrong scene.
void qxActionHandler_RegisterScene(EventDispatcherObject* self, Atom scene, MethodEnv* env)
{
    Atom scenes = field(env, self, "m_arrScenes");
    setPublicMember(env, field(env, self, "m_listScenes"), newText(env, textField(env, scene, "Id")), scene);
    setProperty(env, scene, "Index", Ai(env, static_cast<int32_t>(lengthOf(env, scenes))));
    push(env, scenes, scene);
    push(env, field(env, self, "m_arrSceneResumeData"), textAtom(env, "0"));
}

void qxActionHandler_RegisterSlideDraw(EventDispatcherObject* self, Atom draw, MethodEnv* env)
{
    // Draws are found by their Id alone, so a later draw with the same Id takes the place of the
    // earlier one.
    setPublicMember(env, field(env, self, "m_listSlideDraws"), newText(env, textField(env, draw, "Id")), draw);
}

int32_t qxActionHandler_GetSlideRefCount(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    // An id that was never counted, a null id included, is answered with 0.
    Atom count = keyed(env, field(env, self, "m_listSlideRefCount"), id);
    return isNothing(count) ? 0 : atomToInt32(count);
}

void qxActionHandler_IncrementSlideRefCount(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    int32_t count = qxActionHandler_GetSlideRefCount(self, id, env);
    // A null id is counted under the text "null", the same key that keyed() uses to read it.
    setPublicMember(env, field(env, self, "m_listSlideRefCount"), id ? id : newText(env, "null"), Ai(env, count + 1));
}

// An id that was never counted stays at 0 rather than taking a count that is not a number.
void qxActionHandler_DecrementSlideRefCount(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom count = keyed(env, field(env, self, "m_listSlideRefCount"), id);
    if (isNothing(count))
        return;
    setPublicMember(env, field(env, self, "m_listSlideRefCount"), id, Ai(env, atomToInt32(count) - 1));
}

namespace {

// Passes a navigation request on to the slide of the current window, with the method name as
// argument. While the window is still loading a slide the request is dropped, not kept for later.
void windowSlideTrigger(MethodEnv* env, EventDispatcherObject* self, const char* operation)
{
    Atom window = handlerCurrentWindow(env, self);
    if (!atomIsObject(window) || flag(env, window, "WaitingLoad"))
        return;
    Atom slide = getProperty(env, window, "CurrentSlide");
    if (atomIsObject(slide))
        callMethod(env, slide, operation);
}

} // namespace

void qxActionHandler_TriggerNextSlide(EventDispatcherObject* self, MethodEnv* env)
{
    windowSlideTrigger(env, self, "TriggerNextSlide");
}
void qxActionHandler_TriggerPrevSlide(EventDispatcherObject* self, MethodEnv* env)
{
    windowSlideTrigger(env, self, "TriggerPrevSlide");
}

Atom qxActionHandler_CurrentSlide_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Null when there is no window manager, no current window or no slide in it, so it can be
    // called at any time, also after Destroy.
    Atom window = handlerCurrentWindow(env, self);
    return atomIsObject(window) ? getProperty(env, window, "CurrentSlide") : nullObjectAtom;
}

String* qxActionHandler_CurrentSlideId_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = qxActionHandler_CurrentSlide_get(self, env);
    return atomIsObject(slide) ? textOrNull(env, getProperty(env, slide, "AbsoluteId")) : nullptr;
}

Atom qxActionHandler_GetSlideOrigin(EventDispatcherObject* self, Atom object, MethodEnv* env)
{
    // An object that knows its slide decides by itself: if its SlideContainer is not a slide the
    // answer is null, without falling back to the current slide. An object without that member, or
    // no object, gets the current slide.
    if (hasMember(env, object, "SlideContainer")) {
        Atom slide = getProperty(env, object, "SlideContainer");
        return isSlide(env, slide) ? slide : nullObjectAtom;
    }
    return qxActionHandler_CurrentSlide_get(self, env);
}

// ---- windows and containers ----

void qxActionHandler_OnOpenWindow(EventDispatcherObject* self, Atom event, MethodEnv* env)
{
    // Draws the shade and puts the window on the root's top layer. The placing afterwards works
    // with the root's size, which stays 0 by 0 when there is no root.
    Atom window = getProperty(env, event, "Window");
    Atom screen = getProperty(env, window, "ModalScreen");
    Atom graphics = getProperty(env, screen, "graphics");
    // The old drawing is cleared first, since the shade is redrawn at each opening and fills would
    // otherwise lie on top of each other and darken. The fill is black, with the window's own
    // ShadeAlpha, over the whole root.
    callMethod(env, graphics, "clear");
    callMethod(env, graphics, "beginFill", { Ai(env, 0), getProperty(env, window, "ShadeAlpha") });
    callMethod(env, graphics, "drawRect",
        { Ai(env, 0), Ai(env, 0), Ai(env, qxActionHandler_PlayerWidth_get(self, env)),
            Ai(env, qxActionHandler_PlayerHeight_get(self, env)) });
    callMethod(env, graphics, "endFill");
    double width = 0, height = 0;
    Atom player = playerOf(env, self);
    if (atomIsObject(player)) {
        Atom top = getProperty(env, player, "TopLayer");
        // The order of the two calls sets the depth: the shade is added first and so lies under
        // the window.
        callMethod(env, top, "addChild", { screen });
        callMethod(env, top, "addChild", { getProperty(env, window, "DisplayObj") });
        height = toNumber(getProperty(env, player, "height"));
        width = toNumber(getProperty(env, player, "width"));
    }
    // Works out one axis from an alignment text. In an area of 800 a window of 300 goes to 0 at
    // the start, to 800 - 300 = 500 at the end and to (800 - 300) / 2 = 250 when centred;
    // fractions are cut off. Any other text leaves the position the window already has.
    auto place = [&](const char* alignName, const char* axis, const char* sizeName, double area, const char16_t* start,
                     const char16_t* end) {
        std::u16string align = textField(env, window, alignName);
        double size = toNumber(getProperty(env, window, sizeName));
        if (align == start)
            setProperty(env, window, axis, Ai(env, 0));
        else if (align == end)
            setProperty(env, window, axis, Ai(env, doubleToInt32(area - size)));
        else if (align == u"center")
            setProperty(env, window, axis, Ai(env, doubleToInt32((area - size) / 2)));
    };
    place("Align", "x", "width", width, u"left", u"right");
    place("VAlign", "y", "height", height, u"top", u"bottom");
}

// The window in the event is the one that is on top again after a close. Its slide either has to
// be shown anew or just goes on.
void qxActionHandler_OnWindowClosed(EventDispatcherObject* self, Atom event, MethodEnv* env)
{
    Atom window = getProperty(env, event, "Window");
    Atom slide = atomIsObject(window) ? getProperty(env, window, "CurrentSlide") : nullObjectAtom;
    if (atomIsObject(slide) && !flag(env, slide, "OnStage")) {
        // Cleared so that the jump does not find its target already in the window: it then takes
        // the full ShowSlide path instead of ReplaySlide. The jump carries replay set and both
        // history and continuation unset.
        setProperty(env, window, "CurrentSlide", nullObjectAtom);
        callMethod(env, self_(self), "GotoAndPlaySlide",
            { getProperty(env, slide, "AbsoluteId"), getProperty(env, window, "Id"), nullObjectAtom, falseAtom,
                falseAtom, trueAtom, falseAtom, falseAtom });
    } else {
        // The slide was on the stage all along and had been paused when the other window opened,
        // so it only has to resume.
        Atom current = qxActionHandler_CurrentSlide_get(self, env);
        if (atomIsObject(current))
            callMethod(env, current, "ResumeOnCloseWindow");
    }
    // Which windows are open belongs to the resume data, so a close is saved in both cases.
    callMethod(env, self_(self), "UpdateResumeData", { nullObjectAtom });
}

Atom qxActionHandler_GetSlideWindow(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager)) {
        // The manager's windows are tried first. A name it does not know may still refer to an
        // object on the stage that acts as a window, recognised by GetWndInfo; the error argument
        // is false because not finding one is an ordinary outcome here.
        Atom window = callMethod(env, manager, "GetWindowById", { A(name) });
        if (atomIsObject(window))
            return window;
    }
    if (!atomIsObject(manager))
        return nullObjectAtom;
    Atom frame = callMethod(env, self_(self), "GetObjectByReference", { A(name), falseAtom });
    return hasMember(env, frame, "GetWndInfo") ? callMethod(env, frame, "GetWndInfo") : nullObjectAtom;
}

// Events for the frame go to the attached frame.
void qxActionHandler_DispatchFrameEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom frame = field(env, self, "m_oFrame");
    if (atomIsObject(frame))
        callMethod(env, frame, "dispatchEvent", { A(event) });
}

void qxActionHandler_ShowWaitCursor(EventDispatcherObject* self, bool withVideo, MethodEnv* env)
{
    // The same root method shows and hides the cursor, its first argument telling which. A root
    // that does not offer it is left alone.
    Atom player = playerOf(env, self);
    if (hasMember(env, player, "ShowWaitCursor"))
        callMethod(env, player, "ShowWaitCursor", { trueAtom, A(withVideo) });
}

void qxActionHandler_HideWaitCursor(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    if (hasMember(env, player, "ShowWaitCursor"))
        callMethod(env, player, "ShowWaitCursor", { falseAtom, trueAtom });
}

Atom qxActionHandler_ShowModalShade(EventDispatcherObject* self, bool show, MethodEnv* env)
{
    // Gives back the shade object so that the caller can work with it; null means that the root
    // has none.
    Atom player = playerOf(env, self);
    if (!hasMember(env, player, "ShowModalShade"))
        return nullObjectAtom;
    callMethod(env, player, "ShowModalShade", { A(show) });
    return getProperty(env, player, "ModalShade");
}

Atom qxActionHandler_GetTopLevelContainer(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    return hasMember(env, player, "TopLayer") ? getProperty(env, player, "TopLayer") : nullObjectAtom;
}

int32_t qxActionHandler_PlayerWidth_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Cut to whole pixels, and 0 without a root.
    Atom player = playerOf(env, self);
    return atomIsObject(player) ? doubleToInt32(toNumber(getProperty(env, player, "width"))) : 0;
}

int32_t qxActionHandler_PlayerHeight_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom player = playerOf(env, self);
    return atomIsObject(player) ? doubleToInt32(toNumber(getProperty(env, player, "height"))) : 0;
}

void qxActionHandler_AddChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = field(env, self, "m_listChildren");
    String* id = atomToString(env->core(), getProperty(env, child, "Id"));
    // The first object keeps the id: a second one with the same id is traced and not added,
    // neither to the map nor to the order list.
    if (!isNothing(keyed(env, children, id))) {
        trace(env,
            u"ERROR: An object with id '" + units(id) + u" already exists in the scope "
                + textOf(env, getProperty(env, self_(self), "AbsoluteId")));
        return;
    }
    setPublicMember(env, children, id, child);
    // The map does not keep the order of adding, so the child is noted in the order list too.
    // Every change to the map needs its partner call, here and in RemoveChildObject.
    noteChildAdded(env, self_(self), child);
}

void qxActionHandler_RemoveChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = field(env, self, "m_listChildren");
    // The entry is deleted, not set to null, so that the id no longer shows up when the keys of
    // the map are listed.
    if (atomIsObject(children))
        atomObject(children)->deleteAtomProperty(stringAtom(atomToString(env->core(), getProperty(env, child, "Id"))));
    noteChildRemoved(env, self_(self), child);
}

tapestry::DisplayObjectContainer* qxActionHandler_GetContainer(EventDispatcherObject*, bool, MethodEnv*)
{
    // The handler is no display object; callers get null and have to find a container elsewhere,
    // such as through GetTopLevelContainer.
    return nullptr;
}

tapestry::RectangleObject* qxActionHandler_GetRect(EventDispatcherObject*, MethodEnv* env)
{
    // Part of the calls every engine object answers, but without meaning for the course level, so
    // it leaves a trace and gives null. AddToStage does likewise.
    trace(env, u"ERROR: INVALID METHOD CALL - qxActionHandler::GetRect");
    return nullptr;
}

void qxActionHandler_AddToStage(EventDispatcherObject*, BaseObject*, MethodEnv* env)
{
    trace(env, u"ERROR: INVALID METHOD CALL - qxActionHandler::AddToStage");
}

void qxActionHandler_SlideRectChanged(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    if (!atomIsObject(manager))
        return;
    // Just the main frame's slide follows the frame's slide area. The test for a parent leaves out
    // a slide that is not on the display list.
    Atom window = callMethod(env, manager, "GetWindowById", { textAtom(env, "_frame") });
    Atom slide = atomIsObject(window) ? getProperty(env, window, "CurrentSlide") : nullObjectAtom;
    if (atomIsObject(slide) && atomIsObject(getProperty(env, slide, "parent")))
        setProperty(env, slide, "DisplayRect", callMethod(env, window, "GetSlideRect"));
}

// ---- frame, media and player services ----

namespace {

// The project explorer is a debug tool: with its setting on, a course gets one when its frame
// arrives, following the slides the frame shows (the debug room defines it; without that room
// nothing opens).
void openProjectExplorer(MethodEnv* env, EventDispatcherObject* self, Atom frame)
{
    Atom utils = A(courseClass(env, ClassNumber::qxUtils));
    // Three conditions: a frame has arrived, the setting is on, and no explorer exists yet. The
    // last one keeps a second frame or course from opening another.
    if (!atomIsObject(frame) || !flag(env, utils, "ProjectExplorerEnabled")
        || !isNothing(getProperty(env, utils, "ProjectExplorer")))
        return;
    Atom explorerClass = courseClass(env, classFor(TriggerRole::ProjectExplorer))->toAtom();
    callMethod(env, explorerClass, "OpenForCourse", { self_(self), frame });
}

} // namespace

void qxActionHandler_SetFrame(EventDispatcherObject* self, Atom frame, MethodEnv* env)
{
    // Stored before the window manager is told, so that frame calls coming from there already find
    // it. Listeners are added only to a frame that can dispatch events, and the explorer comes
    // last.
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
    // A caption change is handled before it is passed on: first the handler's own flag, then the
    // player variable displayCaptions, so that triggers run by the event below read the new
    // setting from either place.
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
    // Every custom event, the caption change too, is sent on from the handler as an
    // "onobjectevent" that carries the id, where the course-level triggers can react to it.
    Atom custom = construct(env, ClassNumber::qxCustomObjectActionEvent,
        { textAtom(env, "onobjectevent"), self_(self), A(textOrNull(env, id)) });
    callMethod(env, self_(self), "dispatchEvent", { custom });
}

namespace {

void dispatchVolume(MethodEnv* env, EventDispatcherObject* self)
{
    // Announces the stored volume, even while DisableAudio is set, when Volume_get answers 0.
    Atom volume = field(env, self, "m_nVolume");
    Atom event = constructClass(
        env, courseClass(env, classFor(TriggerRole::VolumeEvent)), { textAtom(env, "wg_volume_changed"), volume });
    callMethod(env, self_(self), "dispatchEvent", { event });
}

} // namespace

void qxActionHandler_HandleVolumeChanged(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    // The change came from the frame. It is stored and announced to the handler's listeners, but
    // unlike the setter below it does not send the root an event.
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
    // Disabled audio reads as volume 0, while the stored volume stays as it was and is back as
    // soon as the switch is turned off.
    return flag(env, self_(self), "m_bDisableAudio") ? 0 : atomToInt32(field(env, self, "m_nVolume"));
}

// Tells two audiences: the handler's own listeners through dispatchVolume, then the root through a
// player event with the volume set on it. Without a root the second part is left out.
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

// The one way from the handler to the frame's services. Before a frame is attached the call is
// dropped and the answer is null, so slides may ask for a presenter or a timer at any time.
Atom frameCall(
    MethodEnv* env, EventDispatcherObject* self, const char* operation, std::initializer_list<Atom> arguments)
{
    Atom frame = field(env, self, "m_oFrame");
    return atomIsObject(frame) ? callMethod(env, frame, operation, arguments) : nullObjectAtom;
}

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
    // Sends the sound back to position 0. Whether it then plays is up to the audio object; without
    // one nothing happens.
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
    // Keeps the key and stores null under it; GetVideoResource reads such an entry as no resource.
    setPublicMember(env, field(env, self, "m_listVideoResources"), id ? id : newText(env, "null"), nullObjectAtom);
}
Atom qxActionHandler_GetVideoResource(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom found = keyed(env, field(env, self, "m_listVideoResources"), id);
    return isNothing(found) ? nullObjectAtom : found;
}

void qxActionHandler_PauseAllTimelines(EventDispatcherObject* self, MethodEnv* env)
{
    // No timeline is touched here. The handler sends "qx_deactivate", and whatever listens to it
    // pauses itself; ResumeAllTimelines sends the opposite event.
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
        // Slides that are destroyed or not active are left out, so only slides that are running
        // are asked to store their answers. Windows without a slide are passed over by the same
        // test.
        if (isNothing(slide) || atomToBoolean(getProperty(env, slide, "ObjectDestroyed"))
            || !atomToBoolean(getProperty(env, slide, "Active")))
            continue;
        callMethod(env, slide, "StoreInteractionResults");
    }
}

// The fatal error window over the player's root behind its modal shade; nothing before the root.
void qxActionHandler_FatalError(EventDispatcherObject* self, String* title, String* message, MethodEnv* env)
{
    // The steps are taken one by one, each with its own test, so the message gets out as far as
    // the root allows.
    Atom root = playerOf(env, self);
    if (isNothing(root))
        return;
    trace(env, u"FATAL ERROR: " + (message ? units(message) : u"null"));
    Atom window = construct(env, classFor(TriggerRole::DebugWindow), { title ? A(title) : nullStringAtom, falseAtom });
    // The debug window may come without a size, as an object that is not on display. It is then
    // neither placed nor added to the root, but still receives the message below.
    if (hasMember(env, window, "width")) {
        // Centred on the root: a root 800 wide and a window 500 wide give x = (800 - 500) / 2 =
        // 150.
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
    // One of the two functions offered to the host page. The result says whether the variable
    // exists, not whether its value changed.
    Atom variable = callMethod(env, self_(self), "GetVariable", { A(name), trueAtom });
    if (!atomIsObject(variable))
        return false;
    // Compared as text, so a variable that holds the number 1 counts as equal to "1" and sends no
    // change. A different value is stored first and announced second, so that listeners read the
    // new one.
    if (textOf(env, getProperty(env, variable, "Value")) != units(value)) {
        setProperty(env, variable, "Value", A(value));
        callMethod(env, variable, "NotifyValueChanged");
    }
    return true;
}

Atom qxActionHandler_GetVar(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    // Null stands both for an unknown variable and for one whose value is null.
    Atom variable = callMethod(env, self_(self), "GetVariable", { A(name), trueAtom });
    return atomIsObject(variable) ? getProperty(env, variable, "Value") : nullObjectAtom;
}

// Has no effect: the script text is ignored.
void qxActionHandler_ExecuteJavascript(EventDispatcherObject*, String*, MethodEnv*) { }

// ---- the hosting page ----

namespace {

// Puts the separator between the values, not after the last: "a" and "b" become "a|~|b", one value
// stays as it is and none gives an empty text.
std::u16string joined(MethodEnv* env, Atom* values, uint32_t count)
{
    std::u16string out;
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            out += u"|~|";
        out += textOf(env, values[i]);
    }
    return out;
}

void fscommand(MethodEnv* env, Atom name, Atom parameters)
{
    callMethod(env, definition(env, "lumen.system", "FSCommand"), "_fscommand", { name, parameters });
}

// Recognised by the error's name. A thrown value that is not an object is not a security error, so
// the two callers throw it on.
bool isSecurityError(MethodEnv* env, Exception* thrown)
{
    Atom error = thrown ? thrown->atom() : nullObjectAtom;
    return atomIsObject(error) && textOf(env, getProperty(env, error, "name")) == u"SecurityError";
}

} // namespace

void qxActionHandler_SendHtmlMessage(
    EventDispatcherObject* self, String* name, Atom* rest, uint32_t count, MethodEnv* env)
{
    // Messages take the external interface by default; the FSCommand way below is a separate entry
    // with its own queue.
    qxActionHandler_SendHtmlMessageInterface(self, name, rest, count, env);
}

void qxActionHandler_SendHtmlMessageInterface(
    EventDispatcherObject* self, String* name, Atom* rest, uint32_t count, MethodEnv* env)
{
    // Tries the page function once. No function name, no host or an exception during the call all
    // end in the same place: a trace and the error handler's "external_interface" message with the
    // name of the command.
    std::u16string callback = textField(env, self_(self), "m_strHtmlCallback");
    bool delivered = false;
    if (!callback.empty() && hostAvailable(env)) {
        MvmCore* core = env->core();
        ExceptionFrame guard(core);
        try {
            // The values are joined first and escaped as one text, so the separators are escaped
            // with them; the page has to unescape before it splits.
            Atom escaped
                = callFunction(env, definition(env, "", "escape"), { textAtom(env, joined(env, rest, count)) });
            callMethod(env, externalInterface(env), "call", { textAtom(env, callback), A(name), escaped });
            // Set only after the call has come back, so an exception on the way leaves it false.
            delivered = true;
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            delivered = false;
        }
    }
    if (delivered)
        return;
    trace(env, u"WARNING: HTML Callback is unavailable - Command not sent: " + units(name));
    Atom reporter = field(env, self, "m_oErrorHandler");
    if (atomIsObject(reporter))
        callMethod(env, reporter, "ShowError", { textAtom(env, "external_interface"), A(name) });
}

void qxActionHandler_SendHtmlMessageFSCommand(
    EventDispatcherObject* self, String* name, Atom* rest, uint32_t count, MethodEnv* env)
{
    // Sends at most one command per frame. The first goes out at once and sets m_bFrameSent, those
    // that follow are queued. With three messages in one frame, the first is sent now, the second
    // on the next frame event and the third on the one after; the event after that finds the queue
    // empty and ends the sending.
    Atom parameters = textAtom(env, joined(env, rest, count));
    MvmCore* core = env->core();
    {
        ExceptionFrame guard(core);
        try {
            if (!flag(env, self_(self), "m_bFrameSent")) {
                setField(env, self, "m_bFrameSent", trueAtom);
                fscommand(env, A(name), parameters);
            } else {
                Atom message = newPlainObject(env);
                setPublicMember(env, message, newText(env, "Command"), A(name));
                setPublicMember(env, message, newText(env, "Params"), parameters);
                push(env, field(env, self, "m_arrHtmlMessages"), message);
            }
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            Exception* thrown = core->currentException();
            // A refusal for security reasons is expected when the course runs from a local folder,
            // and it is only traced. Any other exception is thrown on, after the guard has been
            // closed.
            if (!isSecurityError(env, thrown))
                core->throwException(thrown);
            trace(env,
                u"WARNING: Cannot communicated with html container due to Security issues.  Create a trust file for "
                u"the content folder");
        }
    }
    Atom player = playerOf(env, self);
    // Needed after a direct send too, not just after queuing: SendNextHtmlMessage is what sets
    // m_bFrameSent back to false, and without it every later message would stay in the queue.
    if (atomIsObject(player))
        listen(env, self, player, "enterFrame", "SendNextHtmlMessage");
}

void qxActionHandler_SendNextHtmlMessage(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom queue = field(env, self, "m_arrHtmlMessages");
    MvmCore* core = env->core();
    ExceptionFrame guard(core);
    try {
        // One message per call, oldest first. When none is left, the frame listener is removed and
        // the flag is cleared, so the next message goes out directly again.
        if (lengthOf(env, queue) > 0) {
            Atom message = callMethod(env, queue, "shift");
            fscommand(env, getProperty(env, message, "Command"), getProperty(env, message, "Params"));
        } else {
            Atom player = playerOf(env, self);
            if (atomIsObject(player))
                unlisten(env, self, player, "enterFrame", "SendNextHtmlMessage");
            setField(env, self, "m_bFrameSent", falseAtom);
        }
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        Exception* thrown = core->currentException();
        if (!isSecurityError(env, thrown))
            core->throwException(thrown);
        trace(env,
            u"WARNING: Cannot communicated with html container due to Security issues.  Create a trust file for this "
            u"folder");
    }
}

void qxActionHandler_ShowError(EventDispatcherObject* self, String* title, String* text, MethodEnv* env)
{
    // Passed to the error handler made at the end of the constructor; without one the message is
    // dropped.
    Atom reporter = field(env, self, "m_oErrorHandler");
    if (atomIsObject(reporter))
        callMethod(env, reporter, "ShowError", { A(title), A(text) });
}

// ---- the player scope and the course root's other calls ----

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
    // Read once by the next slide that is shown anew; -1 asks for nothing.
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
    // Changes what Volume_get answers but sends no volume event.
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
    // The results channel is handed in from outside and is null until then. The reporting methods
    // below test for it, and most also ask its ZQPresent flag.
    setField(env, self, "m_oZQComm", value);
}

// ---- viewed slides and course results ----

namespace {

// Starts with a blank, so attributes can be strung together right after an element's name: "total"
// with 12 gives a blank followed by total="12". The value is escaped here, so callers pass plain
// text.
std::u16string attribute(MethodEnv* env, const char* name, const std::u16string& value)
{
    return u" " + u(name) + u"=\"" + xmlAttributeText(env, value) + u"\"";
}

// The text is parsed as XML, so the callers have to build a well-formed element; that is why
// attribute values go through attribute().
Atom xmlOf(MethodEnv* env, const std::u16string& text)
{
    return constructClass(env, objectOf<ClassClosure>(definition(env, "", "XML")), { textAtom(env, text) });
}

std::u16string viewGroupOf(MethodEnv* env, Atom slide) { return textField(env, slide, "ViewGroupId"); }

// False for null as well, so the loops below can pass the result of a lookup straight in and leave
// out slides that were not found.
bool tracksViews(MethodEnv* env, Atom slide) { return atomIsObject(slide) && flag(env, slide, "TrackViews"); }

int32_t clockNow(MethodEnv* env)
{
    return atomToInt32(callMethod(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
}

} // namespace

void qxActionHandler_UpdateViewedSlides(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    // Two records of viewed slides: one by AbsoluteId for this run, one by GlobalIndex, which
    // RestoreResumeData also fills from earlier runs. The first is created here on first use.
    if (isNothing(field(env, self, "m_listViewedSlides")))
        setField(env, self, "m_listViewedSlides", newPlainObject(env));
    if (isNothing(field(env, self, "m_listViewTotalSlides")))
        setField(env, self, "m_listViewTotalSlides", newPlainObject(env));
    Atom viewed = field(env, self, "m_listViewedSlides");
    Atom total = field(env, self, "m_listViewTotalSlides");
    setPublicMember(env, viewed, newText(env, textField(env, slide, "AbsoluteId")), trueAtom);
    setPublicMember(env, total, newText(env, textField(env, slide, "GlobalIndex")), trueAtom);
    // The slide is noted in both records even when it is not tracked, so GetViewed knows about it;
    // counting and reporting stop here.
    if (!tracksViews(env, slide))
        return;

    // The groups seen in this run, and their slides.
    std::u16string slides;
    Atom counted = newPlainObject(env);
    int32_t groups = 0;
    // The keys are resolved back to slides to read their groups. With two viewed slides of the
    // group "g1" and one of "g2", the text lists three slides while groups becomes 2.
    for (Atom key : keysOf(env, viewed)) {
        Atom seen = callMethod(env, self_(self), "GetSlideById", { key, handlerScope(env, self_(self)), falseAtom });
        if (!tracksViews(env, seen))
            continue;
        std::u16string group = viewGroupOf(env, seen);
        slides += u"<slide" + attribute(env, "id", textOf(env, key)) + attribute(env, "viewgroupid", group) + u"/>";
        if (isNothing(keyed(env, counted, newText(env, group)))) {
            setPublicMember(env, counted, newText(env, group), trueAtom);
            ++groups;
        }
    }
    // The groups seen overall, those of earlier runs too.
    Atom registry = field(env, self, "m_listGlobalSlideRef");
    Atom overall = newPlainObject(env);
    int32_t complete = 0;
    for (Atom key : keysOf(env, total)) {
        // The overall record holds keys like "i3", which the registry turns into a slide object. A
        // key for which no slide is registered has no group to read and is not counted.
        Atom known = keyed(env, registry, atomToString(env->core(), key));
        if (!tracksViews(env, known))
            continue;
        std::u16string group = viewGroupOf(env, known);
        if (isNothing(keyed(env, overall, newText(env, group)))) {
            setPublicMember(env, overall, newText(env, group), trueAtom);
            ++complete;
        }
    }
    // ViewCount answers this number, so it is as fresh as the last tracked slide that was shown.
    setField(env, self, "m_nLastViewCount", Ai(env, complete));
    int32_t totalSlides = atomToInt32(field(env, self, "m_nTotalSlides"));
    Atom zq = field(env, self, "m_oZQComm");
    if (atomIsObject(zq))
        callMethod(env, zq, "UpdateViewData",
            { xmlOf(env,
                u"<viewdata" + attribute(env, "total", numberText(env, totalSlides))
                    + attribute(env, "viewed", numberText(env, groups))
                    + attribute(env, "viewedcomplete", numberText(env, complete)) + u">" + slides + u"</viewdata>") });
    bool tinCan = flag(env, self_(self), "m_bTinCanEnabled");
    Atom client = field(env, self, "m_oTinCan");
    if (tinCan && atomIsObject(client))
        callMethod(
            env, client, "NotifySlideViewed", { getProperty(env, slide, "Id"), getProperty(env, slide, "Title") });

    // A course scored by views reports its threshold through one channel.
    Atom score = field(env, self, "m_oScore");
    // Courses scored in another way are done here; their results go out through
    // CheckCourseComplete.
    if (!atomIsObject(score) || textField(env, score, "ScoreType") != u"view")
        return;
    int32_t threshold = atomToInt32(getProperty(env, score, "ViewThreshold"));
    bool reached = complete >= threshold;
    // xAPI comes first, then the results channel, then a message to the page. The results channel
    // is told every time, with the pass or the fail status; the other two hear only of a reached
    // threshold.
    if (tinCan) {
        if (reached && atomIsObject(client))
            callMethod(env, client, "NotifyViewedComplete", { Ai(env, complete) });
    } else if (atomIsObject(zq)) {
        std::u16string status = textField(env, score, reached ? "PassStatus" : "FailStatus");
        callMethod(env, zq, "UpdateResultsData",
            { xmlOf(env,
                  u"<results><summary" + attribute(env, "slidesviewed", numberText(env, complete))
                      + attribute(env, "slidestotal", numberText(env, totalSlides))
                      + attribute(env, "duration", numberText(env, clockNow(env))) + attribute(env, "status", status)
                      + u"/></results>"),
                trueAtom });
    } else if (flag(env, self_(self), "m_bLMSPresent") && reached) {
        // The last resort, for a course in an LMS with neither of the other channels.
        callMethod(env, self_(self), "SendHtmlMessage",
            { textAtom(env, "QX_UpdateViewStatus"), getProperty(env, score, "PassStatus"),
                getProperty(env, score, "ScoreType") });
    }
}

void qxActionHandler_UpdateZQResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom zq = field(env, self, "m_oZQComm");
    Atom score = field(env, self, "m_oScore");
    // Builds the results document and hands it to the channel; it does not send it. PostZQResults
    // does that with SendResultsData.
    if (!atomIsObject(zq) || !flag(env, zq, "ZQPresent") || !atomIsObject(score))
        return;
    std::u16string type = textField(env, score, "ScoreType");
    // View scoring has its own report in UpdateViewedSlides, so the summary here covers the other
    // types.
    if (type == u"view")
        return;
    std::u16string status = textField(env, score, "FailStatus");
    std::u16string elapsed = numberText(env, qxActionHandler_GetCourseElapsed(self, env));
    std::u16string summary;
    // A quiz reports a score out of 100 and the status the scoring object works out. The other
    // types have no score, and their status is the fail status until the course is complete.
    if (type == u"quiz") {
        summary = attribute(env, "score", textOf(env, getProperty(env, score, "Score")))
            + attribute(env, "possibleScore", u"100") + attribute(env, "duration", elapsed)
            + attribute(env, "status", textField(env, score, "ZQStatus"));
    } else {
        if (flag(env, self_(self), "m_bCourseComplete"))
            status = textField(env, score, "PassStatus");
        summary = attribute(env, "duration", elapsed) + attribute(env, "status", status);
    }
    std::u16string quizzes, variables;
    // The things the score is made of, in the scoring object's order. A quiz supplies its own XML,
    // a variable becomes one element with value and points. References that lead to nothing are
    // left out, and other kinds are not reported.
    int32_t count = atomToInt32(getProperty(env, score, "ScoreRefCount"));
    for (int32_t i = 0; i < count; ++i) {
        Atom ref = callMethod(env, score, "GetScoreRefAt", { Ai(env, i) });
        std::u16string kind = textField(env, ref, "Type");
        Atom name = getProperty(env, ref, "ObjectRef");
        if (kind == u"quiz") {
            Atom quiz = callMethod(env, self_(self), "GetQuiz", { name });
            if (atomIsObject(quiz))
                quizzes += textOf(env, callMethod(env, callMethod(env, quiz, "GetZQXML"), "toXMLString"));
        } else if (kind == u"variable") {
            Atom variable = callMethod(env, self_(self), "GetVariable", { name, trueAtom });
            if (atomIsObject(variable))
                variables += u"<variable" + attribute(env, "idRef", textField(env, variable, "AbsoluteId"))
                    + attribute(env, "value", textField(env, variable, "Value"))
                    + attribute(env, "score", textOf(env, getProperty(env, ref, "Score")))
                    + attribute(env, "possibleScore", textOf(env, getProperty(env, ref, "MaxValue"))) + u"/>";
        }
    }
    std::u16string document = u"<results><summary" + summary + u"/><quizzes>" + quizzes + u"</quizzes>";
    // The quizzes element is written even when it is empty, the variables element only when there
    // is one to list.
    if (!variables.empty())
        document += u"<variables>" + variables + u"</variables>";
    document += u"</results>";
    // The second argument is false here and true in the report on viewed slides.
    callMethod(env, zq, "UpdateResultsData", { xmlOf(env, document), falseAtom });
}

void qxActionHandler_PostZQResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom zq = field(env, self, "m_oZQComm");
    if (!atomIsObject(zq) || !flag(env, zq, "ZQPresent"))
        return;
    // Set before the document is built, because UpdateZQResults reads this flag to choose between
    // the pass and the fail status.
    setField(env, self, "m_bCourseComplete", trueAtom);
    qxActionHandler_UpdateZQResults(self, env);
    callMethod(env, zq, "SendResultsData");
    Atom score = field(env, self, "m_oScore");
    if (atomIsObject(score))
        callMethod(env, score, "MarkAttemptsSent");
    // Built a second time after the attempts are marked as sent, so that the document the channel
    // now holds reflects the marks and not the state before the sending.
    qxActionHandler_UpdateZQResults(self, env);
}

void qxActionHandler_PostTinCanResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom client = field(env, self, "m_oTinCan");
    Atom score = field(env, self, "m_oScore");
    if (!flag(env, self_(self), "m_bTinCanEnabled") || !atomIsObject(score) || !atomIsObject(client))
        return;
    std::u16string type = textField(env, score, "ScoreType");
    // A quiz reports its weighted score and has passed when its status equals the pass status. A
    // survey has nothing to fail: it reports 1 and passed. A course scored by views is reported by
    // UpdateViewedSlides instead.
    if (type == u"quiz")
        callMethod(env, client, "NotifyCourseComplete",
            { getProperty(env, score, "WeightedScore"),
                A(looseEquals(env, getProperty(env, score, "ZQStatus"), getProperty(env, score, "PassStatus"))),
                falseAtom });
    else if (type == u"survey")
        callMethod(env, client, "NotifyCourseComplete", { Ai(env, 1), trueAtom, trueAtom });
}

uint32_t qxActionHandler_GetCourseElapsed(EventDispatcherObject* self, MethodEnv* env)
{
    // Unsigned on purpose: the difference stays right when the clock wraps around. A start at
    // 4294967290 and a reading of 4 give 10, where a signed or wider subtraction would go
    // negative.
    return static_cast<uint32_t>(clockNow(env)) - atomToUint32(field(env, self, "m_nCourseStartTime"));
}

bool qxActionHandler_ZQPresent_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom zq = field(env, self, "m_oZQComm");
    return atomIsObject(zq) && flag(env, zq, "ZQPresent");
}

int32_t qxActionHandler_ViewCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(field(env, self, "m_nLastViewCount"));
}

Atom qxActionHandler_GetScoreObject(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oScore");
}

bool qxActionHandler_SlideBankSlideIncluded(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom scenes = field(env, self, "m_arrScenes");
    // The list is null after Destroy, which makes the answer false. The scenes are asked in order
    // until one includes the slide.
    uint32_t count = atomIsObject(scenes) ? lengthOf(env, scenes) : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (atomToBoolean(callMethod(env, itemOf(env, scenes, i), "SlideBankSlideIncluded", { A(id) })))
            return true;
    return false;
}

void qxActionHandler_OnSlideInComplete(EventDispatcherObject* self, String*, MethodEnv* env)
{
    // The other half of StopLoading in GotoAndPlaySlide: loading ahead goes on once the slide has
    // come in, so it does not compete with the slide's own entrance.
    Atom loader = field(env, self, "m_oAssetLoader");
    if (atomIsObject(loader))
        callMethod(env, loader, "QueueSlides");
}

namespace {

// Like windowSlideTrigger, but with an answer: the result of the slide's own method, or false when
// there is no slide to ask or the window is still loading.
bool rightButton(MethodEnv* env, EventDispatcherObject* self, const char* operation)
{
    Atom window = handlerCurrentWindow(env, self);
    if (!atomIsObject(window) || flag(env, window, "WaitingLoad"))
        return false;
    Atom slide = getProperty(env, window, "CurrentSlide");
    return atomIsObject(slide) && atomToBoolean(callMethod(env, slide, operation));
}

} // namespace

bool qxActionHandler_TriggerRightMouseDown(EventDispatcherObject* self, MethodEnv* env)
{
    return rightButton(env, self, "TriggerRightMouseDown");
}
bool qxActionHandler_TriggerRightMouseUp(EventDispatcherObject* self, MethodEnv* env)
{
    return rightButton(env, self, "TriggerRightMouseUp");
}

void qxActionHandler_DeleteSlide(EventDispatcherObject* self, String* ref, MethodEnv* env)
{
    Atom found = callMethod(env, self_(self), "GetObjectByReference", { A(ref), trueAtom });
    // Only a slide is destroyed. A reference to a scene or a draw does nothing, as this does not
    // go through GetSlideById, which would turn it into one of its slides.
    if (isSlide(env, found))
        callMethod(env, found, "Destroy");
}

// A slide made at run time in a scene from the slide's XML text; its id, or the empty text when the
// reference names no scene.
String* qxActionHandler_CreateNewSlide(EventDispatcherObject* self, String* sceneRef, String* xml, MethodEnv* env)
{
    Atom scene = callMethod(env, self_(self), "GetObjectByReference", { A(sceneRef), trueAtom });
    // Checks the actual class, more strictly than isScene, because CreateNewSlide is called on it
    // next.
    if (!isInstanceOf(env, scene, classFor(TriggerRole::Scene)))
        return newText(env, "");
    // The text becomes XML, the XML a data record, and the scene makes the slide from the record
    // just as it would from course data.
    Atom parsed = constructClass(env, objectOf<ClassClosure>(definition(env, "", "XML")), { A(xml) });
    Atom data = construct(env, ClassNumber::qdSlide, { parsed });
    return textOrNull(env, callMethod(env, scene, "CreateNewSlide", { data }));
}

void qxActionHandler_ShowPlayerFrame(EventDispatcherObject* self, bool show, MethodEnv* env)
{
    frameCall(env, self, "ShowPlayerFrame", { A(show) });
}

// ---- resume data ----

namespace {

// The two-digit number of the viewed-slides and action-links chunks holds 0 to 4095.
constexpr int32_t kTwoDigitLimit = 64 * 64;

Atom itemsOf(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    // Reads a list field that may not exist or be null, and answers null for both; countOf turns
    // that into 0, so the resume loops need no tests of their own.
    Atom items = optionalMember(env, self_(self), name);
    return atomIsObject(items) ? items : nullObjectAtom;
}
uint32_t countOf(MethodEnv* env, Atom items) { return atomIsObject(items) ? lengthOf(env, items) : 0; }
Atom variableManagerOf(MethodEnv* env, EventDispatcherObject* self)
{
    Atom manager = optionalMember(env, self_(self), "m_oVariableManager");
    return atomIsObject(manager) ? manager : nullObjectAtom;
}
std::u16string resumeTextOf(MethodEnv* env, Atom object)
{
    // An object with nothing to keep gives an empty text. The caller still writes a chunk for it,
    // as the restore reads by position.
    Atom text = callMethod(env, object, "GetResumeData");
    return isNothing(text) ? std::u16string() : textOf(env, text);
}
// A number from the front of a text, in its own chunk.
int32_t chunkNumber(Chunk& chunk, std::u16string& rest)
{
    // The text is shortened in place, so the order of the calls is the order of the fields. The
    // chunk itself is handed back as well.
    chunk = readChunk(rest);
    rest = chunk.remainder;
    return unsignedValue(chunk.data);
}
// The data of the next chunk of the text, the text moving past it.
std::u16string nextChunk(std::u16string& rest)
{
    Chunk chunk = readChunk(rest);
    rest = chunk.remainder;
    return chunk.data;
}
// The two-digit numbers of a chunk's data (a last odd character reads as one digit).
std::vector<int32_t> twoDigitNumbers(std::u16string_view data)
{
    // The reverse of writing each number with unsignedDigits(number, 2): every pair of characters
    // is one number, so eight characters give four numbers.
    std::vector<int32_t> numbers;
    for (size_t at = 0; at < data.size(); at += 2)
        numbers.push_back(unsignedValue(data.substr(at, 2)));
    return numbers;
}

} // namespace

void qxActionHandler_SetLMSResumeData(EventDispatcherObject* self, String* data, MethodEnv* env)
{
    setField(env, self, "m_strResumeData", data ? A(data) : textAtom(env, ""));
    // Text from the LMS turns the flag on; an empty text does not turn it off.
    if (data && data->length() > 0)
        setField(env, self, "m_bHasResumeData", trueAtom);
}

bool qxActionHandler_ValidateResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    // Looks at the text that would be used: the stored one when the course resumes from the
    // device, else the one handed over by SetLMSResumeData.
    Atom stored = field(env, self, "m_strResumeData");
    Atom store = field(env, self, "m_oLocalStorage");
    if (flag(env, self_(self), "m_bResumeLumen") && atomIsObject(store))
        stored = callMethod(env, store, "GetValue", { textAtom(env, "resume") });
    if (isNothing(stored))
        return false;
    std::u16string text = textOf(env, stored);
    if (text.empty())
        return false;
    // The first chunk says how many characters follow it. If it says 120 and only 100 arrived, the
    // text was cut on the way, and reading it by position would give objects the wrong data.
    Chunk first = readChunk(text);
    int32_t expected = unsignedValue(first.data);
    auto received = static_cast<int64_t>(first.remainder.size());
    if (expected == received)
        return true;
    trace(env,
        u"ERROR: Resume data is corrupted.  The course may have exceeded the LMS suspend data limit. Expected: "
            + numberText(env, expected) + u", Received: " + numberText(env, static_cast<double>(received)));
    trace(env, u"DATA: " + textOf(env, field(env, self, "m_strResumeData")));
    return false;
}

void qxActionHandler_ClearResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom store = field(env, self, "m_oLocalStorage");
    if (!atomIsObject(store))
        return;
    // An empty text is written instead of removing the entry; ValidateResumeData rejects an empty
    // text. Without a device store there is nothing to clear here.
    callMethod(env, store, "SetValue", { textAtom(env, "resume"), textAtom(env, "") });
    callMethod(env, store, "Save");
}

void qxActionHandler_ResumePlayer(EventDispatcherObject* self, bool resume, MethodEnv* env)
{
    // Both ways into the course begin here. It comes first because the jumps that follow save
    // resume data only after the course counts as started.
    callMethod(env, self_(self), "CourseStarted", { A(resume) });
    setField(env, self, "m_bDisplayPlayer", trueAtom);
    if (resume) {
        Atom store = field(env, self, "m_oLocalStorage");
        // For a resume from the device the stored text is fetched now; for the LMS it is already
        // in m_strResumeData. RestoreResumeData reads that field in both cases.
        if (flag(env, self_(self), "m_bResumeLumen") && atomIsObject(store)) {
            Atom stored = callMethod(env, store, "GetValue", { textAtom(env, "resume") });
            setField(
                env, self, "m_strResumeData", isNothing(stored) ? nullStringAtom : textAtom(env, textOf(env, stored)));
        }
        callMethod(env, self_(self), "RestoreResumeData");
        return;
    }
    // A fresh start: all windows are closed, then the entry slide is shown in the main frame.
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager))
        callMethod(env, manager, "CloseAllWindows");
    Atom entry = member(env, contentOf(env, self), "entrypoint");
    callMethod(env, self_(self), "GotoAndPlaySlide",
        { isNothing(entry) ? textAtom(env, "") : entry, textAtom(env, "_frame"), nullObjectAtom, falseAtom, falseAtom,
            falseAtom, falseAtom, falseAtom });
}

void qxActionHandler_ResetStory(EventDispatcherObject* self, String* slideId, MethodEnv* env)
{
    // Variables, scenes, quizzes and score are put back before the jump, so the slide is entered
    // with the reset values already in place.
    Atom variables = variableManagerOf(env, self);
    if (atomIsObject(variables))
        callMethod(env, variables, "ResetVariables");
    Atom scenes = itemsOf(env, self, "m_arrScenes");
    for (uint32_t i = 0; i < countOf(env, scenes); ++i)
        callMethod(env, itemOf(env, scenes, i), "ResetScene");
    Atom quizzes = itemsOf(env, self, "m_arrQuizzes");
    for (uint32_t i = 0; i < countOf(env, quizzes); ++i)
        callMethod(env, itemOf(env, quizzes, i), "Reset", { trueAtom });
    Atom score = field(env, self, "m_oScore");
    if (atomIsObject(score))
        callMethod(env, score, "ResetScore");
    setField(env, self, "m_strResumeData", textAtom(env, ""));
    callMethod(env, self_(self), "GotoAndPlaySlide",
        { A(slideId), textAtom(env, "_frame"), nullObjectAtom, falseAtom, falseAtom, falseAtom, falseAtom, falseAtom });
}

// "i" followed by the running count of slides made under a scene.
String* qxActionHandler_GetNextGlobalSlideIndex(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    // Counts from 1, so the first slide gets "i1". UpdateResumeData keeps only the number behind
    // the letter and RestoreResumeData puts the "i" back, so the form of this key must not change.
    int32_t next = atomToInt32(field(env, self, "m_nGlobalIndex")) + 1;
    setField(env, self, "m_nGlobalIndex", Ai(env, next));
    String* key = newText(env, u"i" + numberText(env, next));
    setPublicMember(env, field(env, self, "m_listGlobalSlideRef"), key, slide);
    return key;
}

void qxActionHandler_UpdateGlobalIndex(EventDispatcherObject* self, String* key, Atom slide, MethodEnv* env)
{
    // Points an existing key at another slide object. CreateDrawSlide uses it when a draw's slide
    // is made under a key it was given.
    setPublicMember(env, field(env, self, "m_listGlobalSlideRef"), key ? key : newText(env, "null"), slide);
}

bool qxActionHandler_GetViewed(EventDispatcherObject* self, String* key, MethodEnv* env)
{
    // The key is a global index such as "i3". Slides seen in an earlier run count too, since the
    // restore enters them in the same map.
    return !isNothing(keyed(env, field(env, self, "m_listViewTotalSlides"), key));
}

void qxActionHandler_UpdateResumeScenes(EventDispatcherObject* self, Atom scenes, MethodEnv* env)
{
    if (!atomIsObject(scenes))
        return;
    // Refreshes the kept chunks of the scenes given and leaves the others alone. Nothing is saved
    // here; the chunks go into the text at the next UpdateResumeData.
    Atom cached = field(env, self, "m_arrSceneResumeData");
    for (Atom key : keysOf(env, scenes)) {
        Atom scene = getPublicMember(env, scenes, atomToString(env->core(), key));
        if (!atomIsObject(scene))
            continue;
        setPublicMember(env, cached, newText(env, numberText(env, toNumber(getProperty(env, scene, "Index")))),
            textAtom(env, createChunk(resumeTextOf(env, scene))));
    }
}

void qxActionHandler_UpdateResumeData(EventDispatcherObject* self, Atom scene, MethodEnv* env)
{
    // Builds the whole resume text and saves it. A scene passed in has its chunk renewed first;
    // with null the kept chunks are used as they are.
    Atom cached = field(env, self, "m_arrSceneResumeData");
    if (atomIsObject(scene))
        setPublicMember(env, cached, newText(env, numberText(env, toNumber(getProperty(env, scene, "Index")))),
            textAtom(env, createChunk(resumeTextOf(env, scene))));
    // Without a current slide there is no state worth keeping. The window is asked to store when
    // it gets its slide, and the last saved text stays untouched.
    if (!atomIsObject(qxActionHandler_CurrentSlide_get(self, env))) {
        Atom window = handlerCurrentWindow(env, self);
        if (atomIsObject(window))
            callMethod(env, window, "StoreResumeOnSlideSet");
        return;
    }

    // The viewed slides by the numbers of their keys; a number past two digits has no place.
    std::u16string viewed;
    for (Atom key : keysOf(env, field(env, self, "m_listViewTotalSlides"))) {
        std::u16string name = textOf(env, key);
        // The key "i12" gives 12. A key of one character or none has no number behind the letter
        // and becomes -1, which the range test refuses.
        double number = name.size() > 1 ? parseFloatOf(env, newText(env, name.substr(1))) : -1;
        // Written as a negated range so that a value that is not a number is refused too, as every
        // comparison with it is false. Fractions fail the second test; 4095 is the last number
        // kept and 4096 is traced and left out.
        if (!(number >= 0 && number < kTwoDigitLimit) || number != static_cast<int32_t>(number)) {
            trace(env, u"WARNING: The viewed slide '" + name + u"' cannot be kept in the resume data");
            continue;
        }
        viewed += unsignedDigits(static_cast<int32_t>(number), 2);
    }
    // Fixes the order of the text: viewed slides, windows, variables, scenes, quizzes, timers,
    // action links. There are no names in it, so RestoreResumeData has to read in exactly this
    // order, and a new part needs a change in both.
    std::u16string text = createChunk(viewed);
    Atom manager = windowManagerOf(env, self);
    text += createChunk(atomIsObject(manager) ? resumeTextOf(env, manager) : std::u16string());
    Atom variables = variableManagerOf(env, self);
    // "0" holds the place when the variables are not to be kept. Without a variable manager
    // nothing at all is written, which the restore matches by reading a chunk only when it has a
    // manager.
    if (atomIsObject(variables))
        text += atomToBoolean(callMethod(env, variables, "StoreResume")) ? createChunk(resumeTextOf(env, variables))
                                                                         : u"0";
    // These entries are complete chunks already, so they are added as they are; wrapping them
    // again would shift the restore by one level.
    for (uint32_t i = 0; i < countOf(env, cached); ++i)
        text += textOf(env, itemOf(env, cached, i));
    for (const char* list : { "m_arrQuizzes", "m_arrTimers" }) {
        Atom items = itemsOf(env, self, list);
        for (uint32_t i = 0; i < countOf(env, items); ++i)
            text += createChunk(resumeTextOf(env, itemOf(env, items, i)));
    }
    std::u16string links;
    Atom viewedLinks = field(env, self, "m_listViewedActionLinks");
    if (atomIsObject(viewedLinks)) {
        for (Atom key : keysOf(env, viewedLinks)) {
            // The map's value is the link's place in the course's list, not its id, and is kept in
            // two digits under the same limit as the slides.
            double index = toNumber(getPublicMember(env, viewedLinks, atomToString(env->core(), key)));
            if (!(index >= 0 && index < kTwoDigitLimit) || index != static_cast<int32_t>(index)) {
                trace(env,
                    u"WARNING: The viewed action link '" + textOf(env, key) + u"' cannot be kept in the resume data");
                continue;
            }
            links += unsignedDigits(static_cast<int32_t>(index), 2);
        }
    }
    text += createChunk(links);
    // The length of everything so far goes in front as a chunk of its own. It is taken before the
    // prefix is added, so it counts what follows it, as ValidateResumeData expects.
    text = createChunk(unsignedDigits(static_cast<int32_t>(text.size()))) + text;
    setField(env, self, "m_strResumeData", textAtom(env, text));
    callMethod(env, self_(self), "SaveResumeData");
}

void qxActionHandler_SaveResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom text = field(env, self, "m_strResumeData");
    Atom client = field(env, self, "m_oTinCan");
    Atom store = field(env, self, "m_oLocalStorage");
    // One place at most: the LMS when its flag is set, otherwise the device. With resume switched
    // off the text stays in the field and goes nowhere.
    if (flag(env, self_(self), "m_bResumeLMS")) {
        if (atomIsObject(client))
            callMethod(env, client, "UpdateResumeData", { text });
    } else if (flag(env, self_(self), "m_bResumeLumen") && atomIsObject(store)) {
        callMethod(env, store, "SetValue", { textAtom(env, "resume"), text });
        callMethod(env, store, "Save");
    }
}

Atom qxActionHandler_GetSlideByResumeReference(
    EventDispatcherObject* self, int32_t scene, int32_t slide, MethodEnv* env)
{
    Atom scenes = itemsOf(env, self, "m_arrScenes");
    // The number comes from saved text, so it is checked against the scenes this course has. A
    // scene that is not there gives null, and the window concerned is skipped.
    if (scene < 0 || static_cast<uint32_t>(scene) >= countOf(env, scenes))
        return nullObjectAtom;
    Atom found
        = callMethod(env, itemOf(env, scenes, static_cast<uint32_t>(scene)), "GetSlideByIndex", { Ai(env, slide) });
    return atomIsObject(found) ? found : nullObjectAtom;
}

Atom qxActionHandler_GetDrawSlideByResumeReference(
    EventDispatcherObject* self, int32_t scene, int32_t draw, int32_t slide, MethodEnv* env)
{
    Atom scenes = itemsOf(env, self, "m_arrScenes");
    // As above, with one step more: the draw within the scene, then the slide within the draw.
    if (scene < 0 || static_cast<uint32_t>(scene) >= countOf(env, scenes))
        return nullObjectAtom;
    Atom found = callMethod(env, itemOf(env, scenes, static_cast<uint32_t>(scene)), "GetDrawSlideByIndex",
        { Ai(env, draw), Ai(env, slide) });
    return atomIsObject(found) ? found : nullObjectAtom;
}

void qxActionHandler_RestoreResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    // Reads the chunks in the order UpdateResumeData wrote them. The objects get their state back
    // first and the windows are opened at the very end, so that a slide that appears already finds
    // its variables, scenes and quizzes restored.
    Atom stored = field(env, self, "m_strResumeData");
    std::u16string rest = isNothing(stored) ? std::u16string() : textOf(env, stored);
    nextChunk(rest); // the length

    Atom viewed = field(env, self, "m_listViewTotalSlides");
    // Rebuilds the keys of GetNextGlobalSlideIndex: the number 12 becomes "i12".
    for (int32_t number : twoDigitNumbers(nextChunk(rest)))
        setPublicMember(env, viewed, newText(env, u"i" + numberText(env, number)), trueAtom);
    // Second in the text but used last, so the window records are taken off here and kept until
    // the rest is restored.
    std::u16string windows = nextChunk(rest);
    Atom variables = variableManagerOf(env, self);
    // The test decides whether a chunk is read, not only whether the data is used: it has to match
    // the condition under which one was written.
    if (atomIsObject(variables))
        callMethod(env, variables, "SetResumeData", { textAtom(env, nextChunk(rest)) });
    Atom scenes = itemsOf(env, self, "m_arrScenes");
    Atom cached = field(env, self, "m_arrSceneResumeData");
    for (uint32_t i = 0; i < countOf(env, scenes); ++i) {
        Atom scene = itemOf(env, scenes, i);
        std::u16string data = nextChunk(rest);
        callMethod(env, scene, "SetResumeData", { textAtom(env, data) });
        // The chunk is put back into the kept list as well. The next save would otherwise write
        // "0" for a scene that has not been visited since, and its state would be lost.
        setPublicMember(env, cached, newText(env, numberText(env, toNumber(getProperty(env, scene, "Index")))),
            textAtom(env, createChunk(data)));
    }
    Atom quizzes = itemsOf(env, self, "m_arrQuizzes");
    for (uint32_t i = 0; i < countOf(env, quizzes); ++i) {
        Atom quiz = itemOf(env, quizzes, i);
        // One chunk per quiz in data order. Each quiz is updated right after it has its data, and
        // the score after the loop, when all quizzes are up to date.
        callMethod(env, quiz, "SetResumeData", { textAtom(env, nextChunk(rest)) });
        callMethod(env, quiz, "UpdateOnResume");
    }
    Atom score = field(env, self, "m_oScore");
    if (atomIsObject(score))
        callMethod(env, score, "UpdateStatus", { trueAtom });
    Atom timers = itemsOf(env, self, "m_arrTimers");
    for (uint32_t i = 0; i < countOf(env, timers); ++i)
        callMethod(env, itemOf(env, timers, i), "SetResumeData", { textAtom(env, nextChunk(rest)) });

    // The viewed action links by their place in the course's list; a place past its end names none.
    Atom links = member(env, contentOf(env, self), "actionlinks");
    Atom viewedLinks = field(env, self, "m_listViewedActionLinks");
    for (int32_t index : twoDigitNumbers(nextChunk(rest))) {
        // The place comes from saved text and is checked against the present list. A place that is
        // not there is traced and the other links are still restored.
        if (static_cast<uint32_t>(index) >= countOf(env, links)) {
            trace(env, u"WARNING: The resume data names no action link at " + numberText(env, index));
            continue;
        }
        Atom id = getProperty(env, itemOf(env, links, static_cast<uint32_t>(index)), "id");
        // Stored as id and place, the form UpdateResumeData reads when it writes the links again.
        setPublicMember(env, viewedLinks, newText(env, textOf(env, id)), Ai(env, index));
    }

    Atom manager = windowManagerOf(env, self);
    // All windows go before the saved ones are opened, so none from before the resume stays among
    // them.
    if (atomIsObject(manager))
        callMethod(env, manager, "CloseAllWindows");
    // The frame learns of the resume before the first slide is shown.
    Atom frame = field(env, self, "m_oFrame");
    if (atomIsObject(frame))
        callMethod(env, frame, "dispatchEvent",
            { constructClass(env, courseClass(env, classFor(TriggerRole::PlayerEvent)),
                { textAtom(env, "qx_resume_player"), nullObjectAtom, trueAtom, falseAtom }) });

    Atom display = member(env, contentOf(env, self), "display");
    Atom defined = member(env, display, "windows");
    // One chunk per window, in the saved order. Each holds the window's number, a type character,
    // the slide's number, the scene's number for types 0 and 1, the draw's number for type 1, and
    // the slide history.
    while (!windows.empty()) {
        std::u16string record = nextChunk(windows);
        Chunk chunk;
        int32_t number = chunkNumber(chunk, record);
        // An empty record gets a type that names no slide, so it runs through the reads below and
        // is then skipped.
        char16_t type = record.empty() ? u'9' : record[0];
        record = record.empty() ? record : record.substr(1);
        std::u16string windowId = u"_frame";
        bool known = true;
        // 0 is the main frame, and 1 stands for the first defined window, so the place in the list
        // is the number less one.
        if (number >= 1) {
            if (static_cast<uint32_t>(number - 1) < countOf(env, defined))
                windowId = textField(env, itemOf(env, defined, static_cast<uint32_t>(number - 1)), "id");
            else
                known = false;
        }
        int32_t slideIndex = chunkNumber(chunk, record);
        int32_t scene = type == u'0' || type == u'1' ? chunkNumber(chunk, record) : 0;
        int32_t draw = type == u'1' ? chunkNumber(chunk, record) : 0;
        std::u16string history = nextChunk(record);
        // An unknown window is skipped alone: its record was cut out as a chunk of its own, so the
        // next one is read from the right place.
        if (!known) {
            trace(env, u"WARNING: The resume data names no window at " + numberText(env, number));
            continue;
        }
        Atom slide = nullObjectAtom;
        // Type 1 is a slide from a draw, type 0 a slide of the scene itself. Any other type has no
        // slide, and the window is not opened.
        if (type == u'1')
            slide = qxActionHandler_GetDrawSlideByResumeReference(self, scene, draw, slideIndex, env);
        else if (type == u'0')
            slide = qxActionHandler_GetSlideByResumeReference(self, scene, slideIndex, env);
        if (!atomIsObject(slide))
            continue;
        // The history is given to the slide before the jump opens its window.
        callMethod(env, slide, "RestoreWindowHistory", { textAtom(env, history) });
        // Without transitions and with restoring set, so the windows are there at once and no
        // before-jump trigger can cancel one of them.
        callMethod(env, self_(self), "GotoAndPlaySlide",
            { getProperty(env, slide, "AbsoluteId"), textAtom(env, windowId), nullObjectAtom, falseAtom, trueAtom,
                falseAtom, falseAtom, trueAtom });
    }
}

// Nothing opens a shared object: the device store keeps the resume data.
bool qxActionHandler_FlushSharedObject(EventDispatcherObject* self, int32_t, MethodEnv* env)
{
    // When the device does not keep the resume data there is nothing to flush, which counts as
    // success. With it switched on but no shared object the answer is false.
    if (!flag(env, self_(self), "m_bResumeLumen"))
        return true;
    Atom shared = field(env, self, "m_oSharedObject");
    if (!atomIsObject(shared))
        return false;
    MvmCore* core = env->core();
    ExceptionFrame guard(core);
    try {
        std::u16string answer = textOf(env, callMethod(env, shared, "flush"));
        guard.endTryFrame();
        // Both a finished flush and one that waits for the user's consent count as success; any
        // other answer, or an exception, does not.
        return answer == u"pending" || answer == u"flushed";
    } catch (Exception*) {
        guard.beginCatchFrame();
        return false;
    }
}

// ---- action links, web objects, browser requests and frame controls ----

// The movie, video and printing requests have no effect on this platform.
void qxActionHandler_OpenSwf(
    EventDispatcherObject*, String*, int32_t, int32_t, bool, bool, bool, bool, bool, bool, MethodEnv*)
{
}
void qxActionHandler_OpenVideo(EventDispatcherObject*, String*, String*, int32_t, int32_t, int32_t, bool, int32_t, bool,
    bool, bool, bool, bool, bool, bool, String*, MethodEnv*)
{
}
void qxActionHandler_PrintResults(
    EventDispatcherObject*, String*, Atom, bool, String*, bool, bool, bool, bool, MethodEnv*)
{
}

namespace {
// The window of the origin's slide; without one the current window; null when neither is there.
Atom originWindow(MethodEnv* env, EventDispatcherObject* self, Atom origin)
{
    // Called with the origin of an action, which may be null: GetSlideOrigin then takes the
    // current slide. A slide without a window leads on to the lookup by name below.
    Atom slide = qxActionHandler_GetSlideOrigin(self, origin, env);
    Atom window = hasMember(env, slide, "Window") ? getProperty(env, slide, "Window") : nullObjectAtom;
    if (atomIsObject(window))
        return window;
    return qxActionHandler_GetSlideWindow(self, newText(env, "_current"), env);
}
} // namespace

void qxActionHandler_EnableWindowControl(
    EventDispatcherObject* self, String* control, bool enable, Atom origin, MethodEnv* env)
{
    // The control belongs to the window of the slide that asked, which need not be the window in
    // front. Without a window the request is dropped.
    Atom window = originWindow(env, self, origin);
    if (atomIsObject(window))
        callMethod(env, window, "EnableWindowControl", { A(control), A(enable) });
}

void qxActionHandler_SetWindowControlLayout(EventDispatcherObject* self, String* layout, Atom origin, MethodEnv* env)
{
    // Finds the window in the same way as EnableWindowControl, so both act on the same one for the
    // same origin.
    Atom window = originWindow(env, self, origin);
    if (atomIsObject(window))
        callMethod(env, window, "SetControlLayout", { A(layout) });
}

} // namespace mvmplus::courseplayer::compiled
