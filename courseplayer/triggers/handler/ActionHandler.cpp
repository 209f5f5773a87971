// qxActionHandler, the course-level controller "_player": the names of the messages it is sent
// (qxHtmlComm), its constants, its construction (the view counts of the tracked slides, the resume
// settings, the window manager over the course's window definitions, the router and the course
// triggers, the host's two callable functions, the web objects' manager) and its teardown.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/courseplayer/model/Ids/qdDisplay.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdResume.h"
#include "generated/courseplayer/model/Ids/qdScene.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Ids/qdSlideBank.h"
#include "generated/courseplayer/model/Slots/qdDisplay.h"
#include "generated/courseplayer/model/Slots/qdDisplayObject.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdResume.h"
#include "generated/courseplayer/model/Slots/qdScene.h"
#include "generated/courseplayer/model/Slots/qdSlide.h"
#include "generated/courseplayer/model/Slots/qdSlideBank.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxErrorMessage.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxHtmlComm.h"
#include "generated/courseplayer/triggers/Slots/qxHtmlComm.h"
#include "generated/courseplayer/triggers/qxHtmlComm.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using namespace handler;

// ---- qxHtmlComm ----

void qxHtmlComm_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxHtmlCommClassSlots;
    // Fills the class constants, builds the course controller around the player root and the
    // course data, and takes it apart again. The constructor works in a fixed order: default
    // values and arguments first, then the base constructor, then the parts that read those
    // fields. ForEachSlideData walks the slides with AddToTotal as its visitor to get the totals,
    // readResumeSettings picks the place of the resume data, and the window manager, router and
    // event controller are built on one another. Destroy relies on null fields to skip parts that
    // were not made, and ends with the base teardown.
    const std::pair<String * S::*, const char*> kNames[] = {
        { &S::HTML_EVENT_HANDLER, "onQXEvent" },
        { &S::HTML_SEND_TINCAN_REQUEST, "SendTinCanRequest" },
        { &S::HTML_ERROR_RETRY, "onQXSvrErrorRetry" },
        { &S::MSG_OPEN_VIDEO, "QX_OpenVideo" },
        { &S::MSG_OPEN_URL, "QX_OpenUrl" },
        { &S::MSG_OPEN_SWF, "QX_OpenSwf" },
        { &S::MSG_OPEN_WEBOBJECT, "QX_OpenWebObject" },
        { &S::MSG_CLOSE_WEBOBJECT, "QX_CloseWebObject" },
        { &S::MSG_CLOSE_ALL_WEBOBJECTS, "QX_CloseAllWebObjects" },
        { &S::MSG_RESTORE_WEBOBJECTS, "QX_RestoreWebObjects" },
        { &S::MSG_UPDATE_WEBOBJECTS, "QX_UpdateWebObjects" },
        { &S::MSG_UPDATE_WEBOBJECT_POSITION, "QX_UpdateWebObjectPosition" },
        { &S::MSG_SET_WEBOBJECT_ZINDEX, "QX_SetWebObjectZIndex" },
        { &S::MSG_STORE_QUESTION_RESULT, "QX_StoreQuestionResult" },
        { &S::MSG_UPDATE_QUIZ_RESULTS, "QX_UpdateQuizResults" },
        { &S::MSG_UPDATE_STATUS, "QX_UpdateStatus" },
        { &S::MSG_UPDATE_VIEW_STATUS, "QX_UpdateViewStatus" },
        { &S::MSG_INIT_RESUME, "QX_InitResume" },
        { &S::MSG_SET_RESUME_DATA, "QX_SetResumeData" },
        { &S::MSG_CLOSE_PLAYER, "QX_ClosePlayer" },
        { &S::MSG_MAILTO, "QX_MailTo" },
        { &S::MSG_PRINT_RESULTS, "QX_PrintResults" },
        { &S::MSG_EMAIL_RESULTS, "QX_EmailResults" },
        { &S::MSG_EXE_JAVASCRIPT, "QX_ExecuteJavascript" },
        { &S::MSG_DEBUG_LMS, "QX_DebugLms" },
        { &S::MSG_RESIZE_SWF, "QX_ResizeSwf" },
        { &S::MSG_RESTORE_FOCUS, "QX_RestoreFocus" },
        { &S::MSG_TINCAN_CONFIG_ERROR, "QX_TincanConfigError" },
        { &S::MSG_TINCAN_COMM_ERROR, "QX_TincanCommError" },
    };
    // Each row pairs a pointer to a class slot with its text, so adding a message takes a slot and
    // a row here, with no further code.
    for (auto [name, value] : kNames)
        store(self, &(classSlots<S>(self)->*name), newText(env, value));
}

void qxHtmlComm_constructor(BaseObject*, MethodEnv*) { }

void qxActionHandler_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* statics = classSlots<qxActionHandlerClassSlots>(self);
    // The directions are separate bits and stay distinguishable when combined: left and top
    // together give 5.
    statics->TRANS_DIR_LEFT = 1;
    statics->TRANS_DIR_RIGHT = 2;
    statics->TRANS_DIR_TOP = 4;
    statics->TRANS_DIR_BOTTOM = 8;
    store(self, &statics->FONTS_LOADED, newText(env, "qx_fonts_loaded"));
    store(self, &statics->FONTS_LOAD_ERROR, newText(env, "qx_fonts_load_error"));
    store(self, &statics->EVT_PLAYER_DEACTIVATE, newText(env, "qx_deactivate"));
    store(self, &statics->EVT_PLAYER_ACTIVATE, newText(env, "qx_activate"));
    store(self, &statics->PARAM_DELIM, newText(env, "|~|"));
}

namespace {

// The course's web objects are placed by the stage objects' manager, made from the root's data
// folder and the package folder (the remote path, then the content folder) and shown on the root
// (the root is of the slide engine, or an object made alike).
void makeWebObjectManager(MethodEnv* env, EventDispatcherObject* self, Atom player)
{
    // The root is asked for its folder only after the check that it has one. Without it the
    // manager gets an empty text as its data folder.
    Atom dataFolder = atomIsObject(player) && hasAbove(env, player, "DataFolder") ? getAbove(env, player, "DataFolder")
                                                                                  : undefinedAtom;
    auto* s = handlerFields(env, self);
    // The package folder is joined from two fields without a separator, so any slash between them
    // has to be part of the texts. Both fields must be stored before this call, which the
    // constructor does.
    Atom manager = construct(env, classFor(TriggerRole::WebObjectManager),
        { textAtom(env, isNothing(dataFolder) ? u"" : textOf(env, dataFolder)),
            textAtom(env, textOf(env, A(s->m_strRemotePath)) + textOf(env, A(s->m_strContentFolder))), self_(self) });
    store(self, &handlerFields(env, self)->m_oWebObjectMgr, manager);
    // A root without addChild still gets a working field in the handler; the manager is just not
    // shown on it.
    if (atomIsObject(player) && hasAbove(env, player, "addChild"))
        callAbove(env, player, "addChild", { manager });
}

// The resume settings of the course data's resume element: through the record store when the
// course resumes from the LMS with xAPI, else through the device's store of the project.
void readResumeSettings(MethodEnv* env, EventDispatcherObject* self)
{
    Atom resume = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, resume));
    // Without a resume element the constructor's defaults stay: both resume flags false and an
    // empty resume id.
    if (isNothing(resume))
        return;
    bool tinCan = handlerFields(env, self)->m_bTinCanEnabled;
    bool lms = atomToBoolean(fieldOf(env, resume, TAPESTRY_SLOT(qdResumeInstanceSlots, lmsresume)));
    // An LMS resume also switches on the device's store, as the fallback when xAPI is off. With
    // lmsresume set and xAPI on, the result is LMS only; with lmsresume set and xAPI off, device
    // only; with lumenresume alone, device in both cases. The two flags are therefore never true
    // together.
    bool lumen = atomToBoolean(fieldOf(env, resume, TAPESTRY_SLOT(qdResumeInstanceSlots, lumenresume))) || lms;
    bool viaLms = lms && tinCan;
    if (viaLms)
        lumen = false;
    Atom id = fieldOf(env, resume, TAPESTRY_SLOT(qdResumeInstanceSlots, id));
    auto* s = handlerFields(env, self);
    store(self, &s->m_strResumeId, newText(env, isNothing(id) ? std::u16string() : textOf(env, id)));
    s->m_bResumeLMS = viaLms;
    s->m_bResumeLumen = lumen;
    // On the LMS route no device store is opened, and m_bHasResumeData keeps the false it got from
    // the constructor.
    if (!lumen)
        return;
    Atom storage = courseClass(env, classFor(TriggerRole::LocalStorage))->toAtom();
    // The store is asked for by project id, so m_strProjectId must be set before the settings are
    // read.
    Atom localStore = callAbove(env, storage, "GetLocalStorage", { A(handlerFields(env, self)->m_strProjectId) });
    store(self, &handlerFields(env, self)->m_oLocalStorage, objectSlotValue(localStore));
    // Only a missing value counts as absent: an empty stored text is resume data too.
    handlerFields(env, self)->m_bHasResumeData
        = !isNothing(callAbove(env, localStore, "GetValue", { textAtom(env, "resume") }));
}

} // namespace

void qxActionHandler_constructor(EventDispatcherObject* self, Atom player, Atom content, bool lmsPresent,
    String* remotePath, String* contentFolder, String* projectId, MethodEnv* env)
{
    // The fields' initial values.
    auto* s = handlerFields(env, self);
    // Destroy tells by atomIsObject whether a part was made, so parts that may never come, such as
    // the frame, the score or the global audio, must start as null.
    for (Atom* field : { &s->m_oPlayerVars, &s->m_oActionRouter, &s->m_oFrame, &s->m_oWindowManager, &s->m_oTinCan,
             &s->m_oScore, &s->m_oAssetLoader, &s->m_oAudioPlaylistsManager, &s->m_oSpanningVideos, &s->m_oErrorHandler,
             &s->m_oGlobalAudio, &s->m_oGlobalPresenterVideo, &s->m_oZQComm, &s->m_listLayerStartTimes,
             &s->m_oSharedObject })
        store(self, field, nullObjectAtom);
    for (uint32_t* flag : { &s->m_bPlayerStarted, &s->m_bCourseComplete, &s->m_bTinCanEnabled, &s->m_bFrameSent,
             &s->CancelEventActions, &s->m_bLocalViewing, &s->m_bUseRemote, &s->m_bDisableSlideTransitions,
             &s->m_bDisableAudio, &s->m_bInitPause, &s->m_bDisplayPlayer, &s->m_bResumeLMS, &s->m_bHasResumeData,
             &s->m_bResumeLumen, &s->m_bDebugMode, &s->m_bLMSPresent })
        *flag = false;
    s->m_nVolume = 80;
    s->m_bDisplayCaptions = true;
    // Both totals must be zero before the slide walk further down, which only adds to them.
    s->m_nTotalSlides = 0;
    s->m_nTotalResumeSlides = 0;
    s->m_nCourseStartTime = 0;
    s->m_nGlobalIndex = 0;
    s->m_nInitSeekPos = -1;
    // The same text as HTML_EVENT_HANDLER of qxHtmlComm, written out a second time: a change to
    // one does not reach the other.
    store(self, &s->m_strHtmlCallback, newText(env, "onQXEvent"));
    store(self, &s->m_strResumeData, newText(env, ""));
    store(self, &s->m_strResumeId, newText(env, ""));

    store(self, &s->m_dataContent, objectSlotValue(content));
    // Missing strings become empty ones, so later steps can join and pass them without a null
    // check. They are stored ahead of makeWebObjectManager, which reads both folders from the
    // fields.
    store(self, &s->m_strProjectId, projectId ? projectId : newText(env, ""));
    store(self, &s->m_strContentFolder, contentFolder ? contentFolder : newText(env, ""));
    store(self, &s->m_strRemotePath, remotePath ? remotePath : newText(env, ""));
    makeWebObjectManager(env, self, player);
    s = handlerFields(env, self);
    s->m_bLMSPresent = lmsPresent;
    // These are keyed objects, not arrays. Quizzes are held twice, by id in m_listQuizzes and in
    // order in m_arrQuizzes, and Destroy has to clear both.
    for (Atom* list : { &s->m_listSlideRefCount, &s->m_listVideoResources, &s->m_listGlobalSlideRef,
             &s->m_listViewTotalSlides, &s->m_listViewedActionLinks, &s->m_listQuizzes })
        store(self, list, newPlainObject(env));
    store(self, &s->m_arrQuizzes, newArray(env));
    store(self, &s->m_arrTimers, nullObjectAtom);
    store(self, &s->m_oPlayer, objectSlotValue(player));
    // The base constructor runs after the handler's own fields are filled. The id and the child
    // list are base fields and are therefore set only after this call.
    constructBase(env, self, { self_(self), nullObjectAtom, content, trueAtom, nullStringAtom });
    // The root's xAPI switch, where the root offers it.
    if (atomIsObject(player) && hasAbove(env, player, "TinCanEnabled")
        && atomToBoolean(getAbove(env, player, "TinCanEnabled"))) {
        // Has to happen before readResumeSettings, which chooses between the LMS and the device by
        // this flag. When the root lacks the switch or has it off, the flag stays false and
        // m_oTinCan null.
        handlerFields(env, self)->m_bTinCanEnabled = true;
        store(
            self, &handlerFields(env, self)->m_oTinCan, objectSlotValue(callAbove(env, player, "GetTinCanInterface")));
    }
    call(env, Member::qxActionHandler_CreatePathLibraries, self_(self));
    // AddToTotal looks up and marks view groups in this object, so it must exist before the walk
    // starts.
    store(self, &handlerFields(env, self)->m_oSlideGroups, newPlainObject(env));
    // The visitor is bound to this handler, so each call needs only the slide as its argument.
    callWithFrame(env, Member::qxActionHandler_ForEachSlideData, self_(self),
        boundMethod(env, self, nullObjectAtom, Member::qxActionHandler_AddToTotal));
    store(self, &handlerFields(env, self)->m_arrHtmlMessages, newArray(env));
    readResumeSettings(env, self);

    // The player scope's id, and the course's object lists.
    store(self, &engineFields(env, self)->m_strId, newText(env, "_player"));
    s = handlerFields(env, self);
    store(self, &s->m_listScenes, newPlainObject(env));
    store(self, &s->m_listSlideDraws, newPlainObject(env));
    store(self, &s->m_arrScenes, newArray(env));
    store(self, &s->m_arrSceneResumeData, newArray(env));
    // A list already made by the base constructor is kept, since replacing it would lose the
    // children entered there.
    if (!atomIsObject(engineFields(env, self)->m_listChildren))
        store(self, &engineFields(env, self)->m_listChildren, newPlainObject(env));

    // The player's windows, over the course's window definitions; the handler shows and places each
    // window it opens and answers the new top after a close.
    Atom display = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, display));
    Atom windows = orNull(fieldIfAny(env, display, TAPESTRY_SLOT(qdDisplayInstanceSlots, windows)));
    // The order matters from here: the router is built over the window manager, and the event
    // controller is handed the router. Moving either one up would pass it a part that is still
    // null.
    Atom manager = construct(env, classFor(TriggerRole::WindowManager), { self_(self), windows });
    store(self, &handlerFields(env, self)->m_oWindowManager, objectSlotValue(manager));
    listen(env, self, manager, "evt_window_restore", Member::qxActionHandler_OnWindowClosed);
    listen(env, self, manager, "evt_window_open", Member::qxActionHandler_OnOpenWindow);

    // The router over the window manager, and the course-level triggers.
    store(self, &handlerFields(env, self)->m_oActionRouter,
        construct(env, Type::qxActionRouter, self_(self), windowManagerOf(env, self)));
    // The course-level trigger table exists without course events too: it runs the actions handed
    // to the handler, such as those of an action link chosen in the frame.
    set(env, Member::qxObject_EventController, self_(self),
        construct(env, Type::qxEventController, handlerFields(env, self)->m_oActionRouter, self_(self),
            orNull(contentField(env, self, TAPESTRY_SLOT(qdObjectInstanceSlots, events)))));

    // The host's two callable functions; a host that refuses them leaves the course as it is.
    if (hostAvailable(env)) {
        MvmCore* core = env->core();
        // Guards both registrations together. If the first is refused, the second is not tried; if
        // only the second is refused, "GetVar" stays registered. Either way construction goes on
        // with the error handler below.
        ExceptionFrame guard(core);
        try {
            callStatic(env, mvmplus::api::Member::ExternalInterface_static_addCallback, textAtom(env, "GetVar"),
                listenerOf(env, self, Member::qxActionHandler_GetVar));
            callStatic(env, mvmplus::api::Member::ExternalInterface_static_addCallback, textAtom(env, "SetVar"),
                listenerOf(env, self, Member::qxActionHandler_SetVar));
            // The try frame is closed here on the normal path only. After an exception,
            // beginCatchFrame comes first, before trace runs any more code in the VM.
            guard.endTryFrame();
        } catch (Exception*) {
            guard.beginCatchFrame();
            trace(env, u"WARNING: Could not create external interface");
        }
    }
    store(self, &handlerFields(env, self)->m_oErrorHandler,
        construct(env, Type::qxErrorMessage, self_(self),
            contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, error_msgs))));
}

// Every qdSlide of every scene, then of the slide bank.
void qxActionHandler_ForEachSlideData(EventDispatcherObject* self, FunctionObject* visit, MethodEnv* env)
{
    Atom content = contentOf(env, self);
    // Without course data nothing is visited, and the totals stay at zero.
    if (isNothing(content))
        return;
    Atom function = A(visit);
    Atom scenes = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, scenes));
    // Missing scenes count as zero instead of ending the method, so the slide bank is still
    // walked. The lengths are read once before each loop, so slides that a visitor appends to the
    // list being walked are not visited.
    uint32_t sceneCount = isNothing(scenes) ? 0 : lengthOf(env, scenes);
    for (uint32_t i = 0; i < sceneCount; ++i) {
        Atom slides = fieldIfAny(env, itemOf(env, scenes, i), TAPESTRY_SLOT(qdSceneInstanceSlots, slides));
        uint32_t count = isNothing(slides) ? 0 : lengthOf(env, slides);
        for (uint32_t j = 0; j < count; ++j)
            callFunction(env, function, { itemOf(env, slides, j) });
    }
    Atom bank = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, slidebank));
    Atom slides = fieldIfAny(env, bank, TAPESTRY_SLOT(qdSlideBankInstanceSlots, slides));
    uint32_t count = isNothing(slides) ? 0 : lengthOf(env, slides);
    for (uint32_t j = 0; j < count; ++j)
        callFunction(env, function, { itemOf(env, slides, j) });
}

// A slide's view and resume counts: tracked slides count once per view group (their own id when
// the group is empty).
void qxActionHandler_AddToTotal(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    // Counted before the view tracking test and without regard to groups, so a slide with resume
    // set counts here even when its views are not tracked.
    if (atomToBoolean(fieldIfAny(env, slide, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, resume))))
        handlerFields(env, self)->m_nTotalResumeSlides += 1;
    if (!atomToBoolean(fieldIfAny(env, slide, TAPESTRY_SLOT(qdSlideInstanceSlots, trackviews))))
        return;
    Atom group = fieldIfAny(env, slide, TAPESTRY_SLOT(qdSlideInstanceSlots, viewgroupid));
    std::u16string key = textOf(env, group);
    // Group ids and slide ids share one set of keys. Three tracked slides with the groups "a", "a"
    // and none, the last with the id "s3", use the keys "a" and "s3" and add 2 to the total. An
    // ungrouped slide whose id is "a" would count as part of that group.
    if (isNothing(group) || key.empty())
        key = textOf(env, fieldIfAny(env, slide, TAPESTRY_SLOT(qdObjectInstanceSlots, id)));
    Atom groups = handlerFields(env, self)->m_oSlideGroups;
    // Any value under the key means that the group was already counted; the walk stores true there
    // after counting its first slide.
    if (!isNothing(keyed(env, groups, newText(env, key))))
        return;
    handlerFields(env, self)->m_nTotalSlides += 1;
    setDynamicProperty(env, groups, newText(env, key), trueAtom);
}

String* qxActionHandler_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Calls the base getter directly, as a super call would, and appends its own segment to the
    // type path.
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/actionhandler");
}

namespace {

// A part the set-up made, destroyed and dropped (an object of a room above).
void destroyPart(MethodEnv* env, EventDispatcherObject* self, Atom* field)
{
    // The field is cleared only after Destroy returns, so the part is still reachable through the
    // handler while it shuts down. Once it is null, a repeated teardown passes over it.
    Atom object = *field;
    if (!atomIsObject(object))
        return;
    callAbove(env, object, "Destroy");
    store(self, field, nullObjectAtom);
}

} // namespace

// The teardown skips what the set-up did not make (a course closed before its fonts or frame).
void qxActionHandler_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = handlerFields(env, self);
    for (Atom* field : { &s->m_oFontManager, &s->m_oAssetLoader, &s->m_oWebObjectMgr, &s->m_oLocalStorage,
             &s->m_oAudioPlaylistsManager, &s->m_oGlobalPresenterVideo })
        destroyPart(env, self, field);
    Atom audio = handlerFields(env, self)->m_oGlobalAudio;
    if (atomIsObject(audio))
        call(env, Member::qxObject_Destroy, audio);
    Atom scenes = A(handlerFields(env, self)->m_arrScenes);
    // A null scene list counts as empty, so a second teardown finds no scenes to destroy.
    uint32_t sceneCount = atomIsObject(scenes) ? lengthOf(env, scenes) : 0;
    for (uint32_t i = 0; i < sceneCount; ++i) {
        Atom scene = itemOf(env, scenes, i);
        if (atomIsObject(scene))
            call(env, Member::qxObject_Destroy, scene);
    }
    store(self, &handlerFields(env, self)->m_arrScenes, nullObjectAtom);
    // Each quiz leaves both lists before they go.
    Atom quizzes = A(handlerFields(env, self)->m_arrQuizzes);
    // Taken before the loop, because the field itself is set to null only after all quizzes are
    // done.
    Atom byId = handlerFields(env, self)->m_listQuizzes;
    // The length is read again in each round, so the loop stays within the list even if destroying
    // a quiz shortens it.
    for (uint32_t i = 0; atomIsObject(quizzes) && i < lengthOf(env, quizzes); ++i) {
        Atom quiz = itemOf(env, quizzes, i);
        if (!atomIsObject(quiz))
            continue;
        call(env, Member::qxObject_Destroy, quiz);
        if (atomIsObject(byId)) {
            // The id is read after the quiz was destroyed, so a quiz must still be able to answer
            // its id then. A missing id is looked up as the empty key. The entry is overwritten
            // with null and its key remains.
            Atom id = get(env, Member::qxIObject_Id, quiz);
            setDynamicProperty(
                env, byId, newText(env, isNothing(id) ? std::u16string() : textOf(env, id)), nullObjectAtom);
        }
        // The place is set to null instead of being removed, which would shift the following
        // quizzes and make the loop skip one.
        atomObject(quizzes)->setUintProperty(i, nullObjectAtom);
    }
    s = handlerFields(env, self);
    store(self, &s->m_listQuizzes, nullObjectAtom);
    store(self, &s->m_arrQuizzes, nullObjectAtom);
    destroyPart(env, self, &handlerFields(env, self)->m_oWindowManager);
    Atom score = handlerFields(env, self)->m_oScore;
    // The score is absent when the course closes before one was made. Like scenes and quizzes it
    // is destroyed through the engine's own member, not by name as destroyPart does.
    if (atomIsObject(score)) {
        call(env, Member::qxObject_Destroy, score);
        store(self, &handlerFields(env, self)->m_oScore, nullObjectAtom);
    }
    // Reset to an empty text rather than null, the same value the constructor gives it.
    store(self, &handlerFields(env, self)->m_strResumeData, newText(env, ""));
    Atom frame = handlerFields(env, self)->m_oFrame;
    // The frame is not destroyed here; only the handler's listeners are taken off it, so that
    // later frame events do not reach a handler that has been torn down.
    if (atomIsObject(frame)) {
        for (auto [type, method] : kHandlerFrameListeners)
            unlisten(env, self, frame, type, *method);
    }
    store(self, &handlerFields(env, self)->m_oPlayer, nullObjectAtom);
    // The base teardown comes last, because the steps above still work with the handler's fields
    // and listeners.
    qxObject_Destroy(self, env);
}

} // namespace mvmplus::courseplayer::compiled
