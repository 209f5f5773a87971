// qxActionHandler, the course-level controller "_player": the names of the messages it is sent
// (qxHtmlComm), its constants, its construction (the view counts of the tracked slides, the resume
// settings, the window manager over the course's window definitions, the router and the course
// triggers, the host's two callable functions, the web objects' manager) and its teardown.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxErrorMessage.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/qxHtmlComm.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

// ---- qxHtmlComm ----

void qxHtmlComm_classInit(ClassClosure* self, MethodEnv* env)
{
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

void qxHtmlComm_constructor(BaseObject*, MethodEnv*) { }

void qxActionHandler_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "TRANS_DIR_LEFT", num(env, 1));
    initConstant(env, self, "TRANS_DIR_RIGHT", num(env, 2));
    initConstant(env, self, "TRANS_DIR_TOP", num(env, 4));
    initConstant(env, self, "TRANS_DIR_BOTTOM", num(env, 8));
    initConstant(env, self, "FONTS_LOADED", textAtom(env, "qx_fonts_loaded"));
    initConstant(env, self, "FONTS_LOAD_ERROR", textAtom(env, "qx_fonts_load_error"));
    initConstant(env, self, "EVT_PLAYER_DEACTIVATE", textAtom(env, "qx_deactivate"));
    initConstant(env, self, "EVT_PLAYER_ACTIVATE", textAtom(env, "qx_activate"));
    initConstant(env, self, "PARAM_DELIM", textAtom(env, "|~|"));
}

namespace {
// The course's web objects are placed by the stage objects' manager, made from the root's data
// folder and the package folder (the remote path, then the content folder) and shown on the root.
void makeWebObjectManager(MethodEnv* env, EventDispatcherObject* self, Atom player)
{
    Atom dataFolder = atomIsObject(player) ? optionalMember(env, player, "DataFolder") : undefinedAtom;
    Atom manager = construct(env, classFor(TriggerRole::WebObjectManager),
        { textAtom(env, isNothing(dataFolder) ? u"" : textOf(env, dataFolder)),
            textAtom(env,
                textOf(env, field(env, self, "m_strRemotePath")) + textOf(env, field(env, self, "m_strContentFolder"))),
            self->toAtom() });
    setField(env, self, "m_oWebObjectMgr", manager);
    if (atomIsObject(player) && !isNothing(optionalMember(env, player, "addChild")))
        callMethod(env, player, "addChild", { manager });
}
} // namespace

void qxActionHandler_constructor(EventDispatcherObject* self, Atom player, Atom content, bool lmsPresent,
    String* remotePath, String* contentFolder, String* projectId, MethodEnv* env)
{
    // The fields' initial values.
    const char* nulls[] = { "m_oPlayerVars", "m_oActionRouter", "m_oFrame", "m_oWindowManager", "m_oTinCan", "m_oScore",
        "m_oAssetLoader", "m_oAudioPlaylistsManager", "m_oSpanningVideos", "m_oErrorHandler", "m_oGlobalAudio",
        "m_oGlobalPresenterVideo", "m_oZQComm", "m_listLayerStartTimes", "m_oSharedObject" };
    for (const char* name : nulls)
        setField(env, self, name, nullObjectAtom);
    const char* falses[] = { "m_bPlayerStarted", "m_bCourseComplete", "m_bTinCanEnabled", "m_bFrameSent",
        "CancelEventActions", "m_bLocalViewing", "m_bUseRemote", "m_bDisableSlideTransitions", "m_bDisableAudio",
        "m_bInitPause", "m_bDisplayPlayer", "m_bResumeLMS", "m_bHasResumeData", "m_bResumeLumen", "m_bDebugMode",
        "m_bLMSPresent" };
    for (const char* name : falses)
        setField(env, self, name, falseAtom);
    setField(env, self, "m_nVolume", Ai(env, 80));
    setField(env, self, "m_bDisplayCaptions", trueAtom);
    setField(env, self, "m_nTotalSlides", Ai(env, 0));
    setField(env, self, "m_nTotalResumeSlides", Ai(env, 0));
    setField(env, self, "m_nCourseStartTime", Ai(env, 0));
    setField(env, self, "m_nGlobalIndex", Ai(env, 0));
    setField(env, self, "m_nInitSeekPos", Ai(env, -1));
    setField(env, self, "m_strHtmlCallback", textAtom(env, "onQXEvent"));
    setField(env, self, "m_strResumeData", textAtom(env, ""));
    setField(env, self, "m_strResumeId", textAtom(env, ""));

    setField(env, self, "m_dataContent", content);
    setField(env, self, "m_strProjectId", projectId ? A(projectId) : textAtom(env, ""));
    setField(env, self, "m_strContentFolder", contentFolder ? A(contentFolder) : textAtom(env, ""));
    setField(env, self, "m_strRemotePath", remotePath ? A(remotePath) : textAtom(env, ""));
    makeWebObjectManager(env, self, player);
    setField(env, self, "m_bLMSPresent", A(lmsPresent));
    setField(env, self, "m_listSlideRefCount", newPlainObject(env));
    setField(env, self, "m_listVideoResources", newPlainObject(env));
    setField(env, self, "m_listGlobalSlideRef", newPlainObject(env));
    setField(env, self, "m_listViewTotalSlides", newPlainObject(env));
    setField(env, self, "m_listViewedActionLinks", newPlainObject(env));
    setField(env, self, "m_listQuizzes", newPlainObject(env));
    setField(env, self, "m_arrQuizzes", newArray(env));
    setField(env, self, "m_arrTimers", nullObjectAtom);
    setField(env, self, "m_oPlayer", player);
    constructBase(env, self, { self_(self), nullObjectAtom, content, trueAtom, nullStringAtom });
    // The root's xAPI switch, where the root offers it.
    if (atomIsObject(player) && atomToBoolean(optionalMember(env, player, "TinCanEnabled"))) {
        setField(env, self, "m_bTinCanEnabled", trueAtom);
        setField(env, self, "m_oTinCan", callMethod(env, player, "GetTinCanInterface"));
    }
    callMethod(env, self_(self), "CreatePathLibraries");
    setField(env, self, "m_oSlideGroups", newPlainObject(env));
    callVirtual(env, self_(self), Dispatch::qxActionHandler_ForEachSlideData,
        { declaredMember(env, self, ClassNumber::qxActionHandler, "AddToTotal") });
    setField(env, self, "m_arrHtmlMessages", newArray(env));

    // The resume settings of the course data's resume element: through the record store when the
    // course resumes from the LMS with xAPI, else through the device's store of the project.
    Atom resume = member(env, content, "resume");
    if (!isNothing(resume)) {
        bool tinCan = flag(env, self_(self), "m_bTinCanEnabled");
        bool lms = flag(env, resume, "lmsresume");
        bool lumen = flag(env, resume, "lumenresume") || lms;
        bool viaLms = lms && tinCan;
        if (viaLms)
            lumen = false;
        setField(env, self, "m_strResumeId", textAtom(env, textField(env, resume, "id")));
        setField(env, self, "m_bResumeLMS", A(viaLms));
        setField(env, self, "m_bResumeLumen", A(lumen));
        Atom storage = courseClass(env, classFor(TriggerRole::LocalStorage))->toAtom();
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
    setField(env, self, "m_listScenes", newPlainObject(env));
    setField(env, self, "m_listSlideDraws", newPlainObject(env));
    setField(env, self, "m_arrScenes", newArray(env));
    setField(env, self, "m_arrSceneResumeData", newArray(env));
    if (!atomIsObject(field(env, self, "m_listChildren")))
        setField(env, self, "m_listChildren", newPlainObject(env));

    // The player's windows, over the course's window definitions; the handler shows and places each
    // window it opens and answers the new top after a close.
    Atom display = member(env, content, "display");
    Atom manager
        = construct(env, classFor(TriggerRole::WindowManager), { self_(self), memberOrNull(env, display, "windows") });
    setField(env, self, "m_oWindowManager", manager);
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
    if (atomToBoolean(member(env, slide, "resume")))
        setField(env, self, "m_nTotalResumeSlides", Ai(env, atomToInt32(field(env, self, "m_nTotalResumeSlides")) + 1));
    if (!atomToBoolean(member(env, slide, "trackviews")))
        return;
    std::u16string key = textOf(env, member(env, slide, "viewgroupid"));
    if (isNothing(member(env, slide, "viewgroupid")) || key.empty())
        key = textOf(env, member(env, slide, "id"));
    Atom groups = field(env, self, "m_oSlideGroups");
    if (!isNothing(keyed(env, groups, newText(env, key))))
        return;
    setField(env, self, "m_nTotalSlides", Ai(env, atomToInt32(field(env, self, "m_nTotalSlides")) + 1));
    setPublicMember(env, groups, newText(env, key), trueAtom);
}

String* qxActionHandler_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/actionhandler");
}

// The teardown skips what the set-up did not make (a course closed before its fonts or frame).
void qxActionHandler_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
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
        if (atomIsObject(byId))
            setPublicMember(env, byId, newText(env, textField(env, quiz, "Id")), nullObjectAtom);
        atomObject(quizzes)->setUintProperty(i, nullObjectAtom);
    }
    setField(env, self, "m_listQuizzes", nullObjectAtom);
    setField(env, self, "m_arrQuizzes", nullObjectAtom);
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
        for (auto [type, method] : kHandlerFrameListeners)
            unlisten(env, self, frame, type, method);
    }
    setField(env, self, "m_oPlayer", nullObjectAtom);
    qxObject_Destroy(self, env);
}

} // namespace mvmplus::courseplayer::compiled
