// qxPlayer, the library and course switching: the library screen shown and closed, a course chosen
// from it, the course closed (KillPlayer), the last viewed course resumed, a course list imported,
// and the application's activation and deactivation.

#include "courseplayer/engine/root/RootSupport.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/courseplayer/engine/Ids/qxPlayer.h"
#include "generated/courseplayer/engine/qxPlayer.h"
#include "generated/courseplayer/library/Ids/iosCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosEvtCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxBulkImporter.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace api = mvmplus::api;
using kit::A;
using kit::textAtom;
using kit::textOf;
using kit::units;
using playerroot::closeCourseExplorer;
using playerroot::localSettings;
using playerroot::raiseDiagnosticButtons;
using playerroot::rootField;
using playerroot::rootListen;
using playerroot::rootOn;
using playerroot::rootUnlisten;
using playerroot::saveSetting;
using playerroot::setRootField;
using playerroot::settingText;
using playerroot::setUtils;
using playerroot::stageOf;
using playerroot::unlistenDescription;
using playerroot::utilsField;
using tapestry::SpriteObject;
using tapestry::triggers::trace;

} // namespace

// ---- the library and the chrome, as far as the start-up reaches them ----

// The library: the preloader goes, the course (if any) is closed, "current_view" becomes "explorer"
// and the library screen is made (once) and shown.
void qxPlayer_ShowCourseExplorer(SpriteObject* self, Atom, MethodEnv* env)
{
    Atom root = self->toAtom();
    kit::call(env, Member::qxPlayer_KillPreloader, root);
    // Read once and reused further down: KillPlayer leaves m_spCourseExplorer alone, so the value
    // is still good after a course has been closed.
    Atom explorer = rootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer);
    // A library that already has a parent while no course is loaded needs nothing more, so the
    // call ends before "current_view" is saved or the description is dropped. With a course loaded
    // the work goes on even if the library still has a parent, because the course has to be
    // closed.
    if (!kit::isNothing(explorer) && !kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, explorer))
        && !rootOn(env, self, &qxPlayerInstanceSlots::m_bProjectLoaded))
        return;
    // ResumeLastViewed sets this flag for the course it restarts. Opening the library ends that
    // resume, so a course picked next does not inherit it.
    setRootField(env, self, &qxPlayerInstanceSlots::m_bOverridePrompt, falseAtom);
    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bProjectLoaded)) {
        // The picture has to be made before KillPlayer, which takes the frame and the overlays off
        // the display. HandleExplorerReady later removes the picture kept in m_bmpCachedPlayer.
        kit::call(env, Member::qxPlayer_CreatePlayerBitmap, root);
        kit::call(env, Member::qxPlayer_KillPlayer, root);
    } else {
        // KillPlayer would have destroyed the description. Without a loaded course it is not
        // called, so a description left by a lookup or an unfinished start is destroyed here.
        Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
        if (!kit::isNothing(meta)) {
            kit::call(env, Member::iosMetaData_Destroy, meta);
            setRootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData, nullObjectAtom);
        }
    }
    saveSetting(env, "current_view", textAtom(env, "explorer"));
    trace(env, u"Show Course Explorer");
    // The listeners are added only together with a new library object. Showing an existing one
    // again therefore does not register the handlers a second time.
    if (kit::isNothing(explorer)) {
        explorer = kit::construct(
            env, Type::iosCourseExplorer, rootField(env, self, &qxPlayerInstanceSlots::m_strAppVersion));
        setRootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer, explorer);
        rootListen(env, self, explorer, "ios_play_course", Member::qxPlayer_HandleProjectSelected);
        rootListen(env, self, explorer, "ios_explorer_ready", Member::qxPlayer_HandleExplorerReady);
    }
    // The diagnostic buttons are raised after the library is added, since a newly added child
    // would otherwise lie above them.
    kit::call(env, Member::qxSprite_addChild, root, explorer);
    raiseDiagnosticButtons(env, self);
}

// The learner picked a course in the library: a course kept on the device starts loading at once,
// another first has its meta data read from its address.
void qxPlayer_DoKillCourseExplorer(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Closes the library: it leaves the display, is destroyed and its field is cleared. The
    // cleared field is what makes the next ShowCourseExplorer construct a new library and attach
    // its listeners again; without a library the call does nothing.
    Atom explorer = rootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer);
    if (kit::isNothing(explorer))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, explorer);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, explorer);
    // Destroy is called only on an object that answers to it, and while the local value still
    // refers to the library.
    if (kit::answers(env, Member::iosCourseExplorer_Destroy, explorer))
        kit::call(env, Member::iosCourseExplorer_Destroy, explorer);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spCourseExplorer, nullObjectAtom);
    // The root's reference is dropped before the collection is requested; while the field held the
    // library, it could not be reclaimed.
    kit::callStatic(env, api::Member::System_static_gc);
}

// Handles "ios_play_course" from the library. The event carries the lesson record; with no event
// or no record nothing is started and the library stays as it is.
void qxPlayer_HandleProjectSelected(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom record = event ? kit::get(env, Member::iosEvtCourseExplorer_LessonData, event->toAtom()) : nullObjectAtom;
    if (kit::isNothing(record))
        return;
    Atom url = kit::get(env, Member::iosLessonData_Url, record);
    // Stored ahead of the branch so that both ways of starting leave the chosen address in
    // qxUtils. ResumeLastViewed does the same before it starts a course.
    setUtils(env, &qxUtilsClassSlots::LastProjectURL, url);
    if (atomToBoolean(kit::get(env, Member::iosLessonData_Local, record))) {
        // The record already holds what the start needs, so no description has to be read.
        // ResumeLastViewed passes the same arguments in the same order, looked up by id instead;
        // keep the two calls in step.
        kit::call(env, Member::qxPlayer_StartLoad, self->toAtom(), kit::get(env, Member::iosLessonData_Id, record), url,
            kit::get(env, Member::iosLessonData_MobileData, record), trueAtom,
            kit::get(env, Member::iosLessonData_Title, record), kit::get(env, Member::iosLessonData_TinCan, record),
            kit::get(env, Member::iosLessonData_CourseId, record));
        return;
    }
    // Only the address and the xAPI flag are passed on here; the record's id, title and other
    // values are not.
    kit::call(env, Member::qxPlayer_LoadMeta, self->toAtom(), url, kit::get(env, Member::iosLessonData_TinCan, record));
}

// The library is on screen: the picture of the previous screen shown meanwhile goes.
void qxPlayer_HandleExplorerReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // There is a picture only if the library was opened from a loaded course. In the other cases
    // the event finds the field empty and nothing happens.
    Atom snapshot = rootField(env, self, &qxPlayerInstanceSlots::m_bmpCachedPlayer);
    if (kit::isNothing(snapshot))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, snapshot);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, snapshot);
    // The pixels are released explicitly instead of waiting for the collector. The bitmap leaves
    // the display first, so it is not drawn with disposed data.
    Atom data = kit::get(env, api::Member::Bitmap_bitmapData, snapshot);
    if (!kit::isNothing(data))
        kit::call(env, api::Member::BitmapData_dispose, data);
    setRootField(env, self, &qxPlayerInstanceSlots::m_bmpCachedPlayer, nullObjectAtom);
}

namespace {

// A sprite of the course's overlays goes off the display, emptied of its children. All of them go
// at once: one at a time by index would never end at a child that scripts cannot reach (a child
// node without a script object of its own, which removeChildAt passes over).
void takeOff(MethodEnv* env, Atom sprite)
{
    if (kit::isNothing(sprite))
        return;
    // The fields passed in may hold objects that are not containers. The cast is tested before
    // numChildren is read, so a plain display object skips this step and is only detached from its
    // parent.
    if (atomIsObject(sprite) && dynamic_cast<tapestry::DisplayObjectContainer*>(atomObject(sprite))
        && kit::toNumber(kit::get(env, api::Member::DisplayObjectContainer_numChildren, sprite)) > 0)
        kit::call(env, api::Member::DisplayObjectContainer_removeChildren, sprite);
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, sprite);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, sprite);
}

} // namespace

// The teardown of a loaded course: the xAPI client is told to finish on its own, the controller
// (clearing resume data the course does not keep on the device), the description, the preloader,
// the frame and the overlays go, the per-course listeners are removed and the course's fields are
// reset. The course data, the xAPI client and the load manager stay until the next course replaces
// them. The root's lasting listeners (launch requests, activation) stay.
void qxPlayer_KillPlayer(SpriteObject* self, MethodEnv* env)
{
    // OnDeactivate tests this flag before it notifies the xAPI client. The client's field stays
    // set after the teardown, so the flag is what keeps a closed course from reporting that the
    // app went to the background.
    setRootField(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled, falseAtom);
    setRootField(env, self, &qxPlayerInstanceSlots::m_oTinCanConfig, nullObjectAtom);
    Atom tinCan = rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan);
    if (!kit::isNothing(tinCan)) {
        // The client lives on until its work is complete, so the listener goes first: resume data
        // arriving late must not reach a root that has already closed the course.
        rootUnlisten(env, self, tinCan, "evt_tincan_resume_data", Member::qxPlayer_OnTinCanResumeData);
        kit::callAbove(env, tinCan, "DestroyOnComplete");
    }
    // The online service's session ends with the course: its refresh stops.
    Atom zq = rootField(env, self, &qxPlayerInstanceSlots::m_oZQComm);
    if (!kit::isNothing(zq)) {
        rootUnlisten(env, self, zq, "evt_zq_ready", Member::qxPlayer_OnZQReady);
        rootUnlisten(env, self, zq, "evt_zq_resume_ready", Member::qxPlayer_OnZQResumeData);
        kit::callAbove(env, zq, "Destroy");
        setRootField(env, self, &qxPlayerInstanceSlots::m_oZQComm, nullObjectAtom);
    }
    // ClearResumeData needs a live controller, so it comes well before the Destroy below. A
    // controller whose ResumeLumen is true keeps its resume data.
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    if (!kit::isNothing(controller) && !atomToBoolean(kit::get(env, Member::qxActionHandler_ResumeLumen, controller)))
        kit::call(env, Member::qxActionHandler_ClearResumeData, controller);
    // The per-frame background update stops before the objects it may rely on are taken apart.
    rootUnlisten(env, self, self->toAtom(), "enterFrame", Member::qxPlayer_UpdateBg);

    // Only the listeners go at this point. The frame itself is destroyed after the controller, and
    // its field is cleared last, so the local value serves both steps.
    Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
    if (!kit::isNothing(frame)) {
        rootUnlisten(env, self, frame, "wg_frm_get_slidedraw", Member::qxPlayer_GetSlideDraw);
        rootUnlisten(env, self, frame, "wg_frm_get_slide", Member::qxPlayer_GetSlide);
        rootUnlisten(env, self, frame, "wg_frm_get_slidebank_slide", Member::qxPlayer_GetSlideBankSlide);
        rootUnlisten(env, self, frame, "wg_frm_current_slide", Member::qxPlayer_GetCurrentSlide);
        rootUnlisten(env, self, frame, "wg_frm_get_player", Member::qxPlayer_GetPlayerHandler);
        rootUnlisten(env, self, frame, "wg_frm_ready", Member::qxPlayer_FrameReadyHandler);
        rootUnlisten(env, self, frame, "wg_frm_load_error", Member::qxPlayer_FrameLoadError);
        rootUnlisten(env, self, frame, "wg_custom_event", Member::qxPlayer_HandleCustomEvent);
    }
    if (!kit::isNothing(controller)) {
        rootUnlisten(env, self, controller, "qx_fonts_loaded", Member::qxPlayer_OnFontsLoaded);
        rootUnlisten(env, self, controller, "qx_fonts_load_error", Member::qxPlayer_OnFontsLoadError);
        kit::call(env, Member::qxActionHandler_Destroy, controller);
        setRootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler, nullObjectAtom);
    }
    // The description may still be waiting for its view data, so the resume listener is removed
    // along with the others before it is destroyed. Otherwise a late "view_data_loaded" could
    // start a course after this teardown.
    Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
    if (!kit::isNothing(meta)) {
        unlistenDescription(env, self, meta);
        rootUnlisten(env, self, meta, "view_data_loaded", Member::qxPlayer_ResumeLastViewed);
        kit::call(env, Member::iosMetaData_Destroy, meta);
        setRootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData, nullObjectAtom);
    }
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon);
    if (!kit::isNothing(icon)) {
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, icon);
        if (!kit::isNothing(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, icon);
        kit::call(env, Member::qxSprite_Destroy, icon);
        setRootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon, nullObjectAtom);
    }
    setRootField(env, self, &qxPlayerInstanceSlots::m_spVersionScreen, nullObjectAtom);
    // Destroy runs while m_frmCustom is still set; the layer pass below then takes the frame off
    // the display and clears the field.
    if (!kit::isNothing(frame))
        kit::callAbove(env, frame, "Destroy");
    Atom stageManager = utilsField(env, &qxUtilsClassSlots::StageManager);
    if (!kit::isNothing(stageManager))
        kit::callAbove(env, stageManager, "Reset");
    // The layers are listed once and used for two passes, so the same fields are detached and then
    // cleared. The lambda takes a generic callable because pointers to slots of different types do
    // not fit in one initializer list. A new overlay belonging to the course has to be added here.
    auto eachLayer = [&](auto apply) {
        apply(&qxPlayerInstanceSlots::m_spModalShade);
        apply(&qxPlayerInstanceSlots::m_spWaitCursor);
        apply(&qxPlayerInstanceSlots::m_spMouseKiller);
        apply(&qxPlayerInstanceSlots::m_spTopLayer);
        apply(&qxPlayerInstanceSlots::m_shBg);
        apply(&qxPlayerInstanceSlots::m_frmCustom);
    };
    // First pass: the objects are still reachable through their fields. Clearing a field before
    // this would leave its sprite on the display with no way for the root to find it.
    eachLayer([&](auto field) { takeOff(env, rootField(env, self, field)); });
    // The loader's listener is removed while m_oContentLoader still names the loader; the field is
    // cleared just below.
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oContentLoader), "evt_load_complete",
        Member::qxPlayer_OnContentLoadComplete);
    eachLayer([&](auto field) { setRootField(env, self, field, nullObjectAtom); });
    setRootField(env, self, &qxPlayerInstanceSlots::m_oContentLoader, nullObjectAtom);
    // These become empty text, not null. m_strDataFolder is not in the list, so DataFolder keeps
    // its value from one course to the next.
    for (String* qxPlayerInstanceSlots::*field :
        { &qxPlayerInstanceSlots::m_strProjectId, &qxPlayerInstanceSlots::m_strRemotePath,
            &qxPlayerInstanceSlots::m_strContentFolder, &qxPlayerInstanceSlots::m_strDataFileName,
            &qxPlayerInstanceSlots::m_strProjectTitle, &qxPlayerInstanceSlots::m_strCourseId })
        setRootField(env, self, field, textAtom(env, ""));
    // Clearing m_bProjectLoaded is what tells ShowCourseExplorer that no course is left to close.
    // m_bOverridePrompt is left out on purpose of this list's scope: ShowCourseExplorer resets it
    // itself.
    for (uint32_t qxPlayerInstanceSlots::*field : { &qxPlayerInstanceSlots::m_bPlayerReady,
             &qxPlayerInstanceSlots::m_bFrameReady, &qxPlayerInstanceSlots::m_bFontsReady,
             &qxPlayerInstanceSlots::m_bProjectLoaded, &qxPlayerInstanceSlots::m_bLocalViewing,
             &qxPlayerInstanceSlots::m_bDisableSlideTransitions, &qxPlayerInstanceSlots::m_bDisableAudio,
             &qxPlayerInstanceSlots::m_bPausePlayer, &qxPlayerInstanceSlots::m_bHidePreloader,
             &qxPlayerInstanceSlots::m_bFullScreen, &qxPlayerInstanceSlots::m_bWaitCursor })
        setRootField(env, self, field, falseAtom);
    // The mouse listeners sit on the stage, not on the root, and the stage outlives the course.
    // Without a stage there is nothing to remove them from.
    Atom stage = stageOf(env, self);
    if (!kit::isNothing(stage)) {
        rootUnlisten(env, self, stage, "mouseDown", Member::qxPlayer_StoreMouseDown);
        rootUnlisten(env, self, stage, "mouseUp", Member::qxPlayer_ClearMouseDown);
    }
    // qxUtils keeps its own static references, which would hold the old objects after the root's
    // fields are cleared. They go before the collection is requested.
    setUtils(env, &qxUtilsClassSlots::ActionHandler, nullObjectAtom);
    setUtils(env, &qxUtilsClassSlots::LoadManager, nullObjectAtom);
    kit::callStatic(env, api::Member::System_static_gc);
}

// The course the app was left in starts again, skipping its resume prompt; one no longer in the
// library opens the library instead.
void qxPlayer_ResumeLastViewed(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom meta = rootField(env, self, &qxPlayerInstanceSlots::m_iosMetaData);
    // The library's view data of a description that a later launch replaced: that launch decides.
    Atom source = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    // Example: description A is waiting for its view data when a launch puts B into the field. A's
    // event arrives with A as its target, which differs from B, so A's listener is removed and
    // nothing starts. A call without an event has no source and passes this test.
    if (!kit::isNothing(source) && source != meta) {
        rootUnlisten(env, self, source, "view_data_loaded", Member::qxPlayer_ResumeLastViewed);
        return;
    }
    trace(env, u"ResumeLastViewed");
    if (kit::isNothing(meta)) {
        kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
        return;
    }
    // The listener serves once; a second "view_data_loaded" from the same description would
    // otherwise start the course again.
    rootUnlisten(env, self, meta, "view_data_loaded", Member::qxPlayer_ResumeLastViewed);
    // The course is found by the saved "selectedid". If the description gives no address for that
    // id, or an empty one, the library opens, which also covers an id that was not saved or is no
    // longer listed.
    Atom id = textAtom(env, settingText(env, localSettings(env), "selectedid"));
    Atom url = kit::call(env, Member::iosMetaData_GetCourseUrl, meta, id);
    if (kit::isNothing(url) || textOf(env, url).empty()) {
        kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
        return;
    }
    // Set only once an address is known, and before either kind of start, so that it is in place
    // when the loading begins. The library path above leaves it cleared.
    setRootField(env, self, &qxPlayerInstanceSlots::m_bOverridePrompt, trueAtom);
    setUtils(env, &qxUtilsClassSlots::LastProjectURL, url);
    Atom tinCan = kit::call(env, Member::iosMetaData_GetCourseTinCanEnabled, meta, id);
    // Zero means the course is not viewed from the device, so its meta data is read from the
    // address, as HandleProjectSelected does for a record that is not local.
    if (!kit::toNumber(kit::call(env, Member::iosMetaData_GetCourseLocalViewing, meta, id))) {
        kit::call(env, Member::qxPlayer_LoadMeta, self->toAtom(), url, tinCan);
        return;
    }
    kit::call(env, Member::qxPlayer_StartLoad, self->toAtom(), id, url,
        kit::call(env, Member::iosMetaData_GetCourseDataUrl, meta, id), trueAtom,
        kit::call(env, Member::iosMetaData_GetCourseTitle, meta, id), tinCan,
        kit::call(env, Member::iosMetaData_GetCourseId, meta, id));
}

// A launch's bulk import: the library goes, the importer registers the listed courses and the
// library comes back when it is done.
void qxPlayer_ImportCourseList(SpriteObject* self, String* path, MethodEnv* env)
{
    trace(env, u"ImportCourseList: " + units(path));
    Atom root = self->toAtom();
    closeCourseExplorer(env, self);
    // A null path becomes empty text, so the importer is given a string in either case.
    Atom importer = kit::construct(env, Type::qxBulkImporter, path ? A(path) : textAtom(env, ""));
    // The field is how OnImportComplete finds the importer again. The field and the listener are
    // both in place before the importer joins the display, so a completion raised during that step
    // is still handled.
    setRootField(env, self, &qxPlayerInstanceSlots::m_oBulkImporter, importer);
    rootListen(env, self, importer, "evt_complete", Member::qxPlayer_OnImportComplete);
    kit::call(env, Member::qxSprite_addChild, root, importer);
}

// Ends the import: the importer loses its listener, its place on the display and the root's
// reference. The library is then shown even if the field was already empty, so the user is not
// left on a blank screen.
void qxPlayer_OnImportComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom importer = rootField(env, self, &qxPlayerInstanceSlots::m_oBulkImporter);
    if (!kit::isNothing(importer)) {
        rootUnlisten(env, self, importer, "evt_complete", Member::qxPlayer_OnImportComplete);
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, importer);
        if (!kit::isNothing(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, importer);
        setRootField(env, self, &qxPlayerInstanceSlots::m_oBulkImporter, nullObjectAtom);
    }
    kit::call(env, Member::qxPlayer_ShowCourseExplorer, self->toAtom(), nullObjectAtom);
}

// Hands out the stored folder as a string pointer that can be null, so callers have to allow for
// that.
String* qxPlayer_DataFolder_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, rootField(env, self, &qxPlayerInstanceSlots::m_strDataFolder));
}

// The app back in front: the course's timelines go on.
void qxPlayer_OnActivate(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Without a stage the trace shows an empty display state instead of reading a property of
    // nothing.
    Atom stage = stageOf(env, self);
    trace(env,
        u"Display State: "
            + (kit::isNothing(stage) ? std::u16string()
                                     : kit::textOrEmpty(env, kit::get(env, api::Member::Stage_displayState, stage))));
    // OnDeactivate puts the stage into the "normal" state on Android. The follow-up is tied to
    // "enterFrame", so it runs with a later frame and not inside the activation event.
    if (atomToBoolean(utilsField(env, &qxUtilsClassSlots::IsAndroid)))
        rootListen(env, self, self->toAtom(), "enterFrame", Member::qxPlayer_FixDisplayState);
    // KillPlayer clears this field, so with the library open and no course there are no timelines
    // to resume.
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    if (!kit::isNothing(controller)) {
        trace(env, u"Activate");
        kit::call(env, Member::qxActionHandler_ResumeAllTimelines, controller);
    }
}

// The app to the background: the course pauses and an xAPI course reports it.
void qxPlayer_OnDeactivate(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The display state is changed only on Android and only with a stage present; elsewhere it
    // stays as it was.
    Atom stage = stageOf(env, self);
    if (atomToBoolean(utilsField(env, &qxUtilsClassSlots::IsAndroid)) && !kit::isNothing(stage))
        kit::set(env, api::Member::Stage_displayState, stage, textAtom(env, "normal"));
    Atom controller = rootField(env, self, &qxPlayerInstanceSlots::m_oActionHandler);
    if (!kit::isNothing(controller)) {
        trace(env, u"Deactivate");
        kit::call(env, Member::qxActionHandler_PauseAllTimelines, controller);
    }
    // All three tests matter: the client can outlast its course, so the flag tells whether xAPI is
    // active now, the field may be empty, and the client may not offer NotifyBackground.
    Atom tinCan = rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan);
    if (rootOn(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled) && !kit::isNothing(tinCan)
        && kit::hasAbove(env, tinCan, "NotifyBackground"))
        kit::callAbove(env, tinCan, "NotifyBackground");
}

} // namespace mvmplus::courseplayer::compiled
