// iosCourseExplorer: the library screen on the fixed stage: background, the library/favourites
// switch, the pages of the current view, the empty-library view and, over a shade, the course's
// details. It is laid out once its three pieces (course list, background, switch) are in, in any
// order, and then sends one "ios_explorer_ready".

#include "courseplayer/library/ScreenSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/courseplayer/library/Ids/iosCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosEvtCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosLessonManager.h"
#include "generated/courseplayer/library/Ids/iosLessonView.h"
#include "generated/courseplayer/library/Ids/iosNoContent.h"
#include "generated/courseplayer/library/Ids/iosSpringBoard.h"
#include "generated/courseplayer/library/Ids/iosSpringPage.h"
#include "generated/courseplayer/library/Ids/iosViewToggle.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/Slots/iosCourseExplorer.h"
#include "generated/courseplayer/library/iosCourseExplorer.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

// In milliseconds, since AnimateLessonView divides a difference of clockMs values by it.
constexpr int32_t kFadeTime = 400;
// The stage size is fixed, so centring is plain arithmetic on it: a card 600 wide gets x (1024 -
// 600) * 0.5 = 212.
constexpr int32_t kStageWidth = 1024;
constexpr int32_t kStageHeight = 768;
// Shared by LayoutControls and OnViewChange, so a board made by a switch of view sits where the
// first one did.
constexpr int32_t kBoardY = 45;

// Reads the slot afresh on each call, because a view change replaces the board. The result is null
// before the lesson manager is ready and after DestroySpringBoard, so callers that can run then
// must test it.
Atom board(MethodEnv* env, SpriteObject* self)
{
    return slots<iosCourseExplorerInstanceSlots>(env, self)->m_spSpringBoard;
}
Atom lessonView(MethodEnv* env, SpriteObject* self)
{
    return slots<iosCourseExplorerInstanceSlots>(env, self)->m_spLessonView;
}
// Reads the lesson from the event through the same LessonData member that the details card has;
// without an event the lesson is null.
Atom eventData(MethodEnv* env, tapestry::EventObject* event)
{
    return event ? get(env, Member::iosLessonView_LessonData, event->toAtom()) : mvmplus::nullObjectAtom;
}
std::u16string flagText(bool value) { return value ? u"true" : u"false"; }

// A new board of the view, listened to and placed below the switch.
void makeBoard(MethodEnv* env, SpriteObject* self, int32_t startPage, const char* filter)
{
    iosCourseExplorerInstanceSlots* courseExplorerSlots = slots<iosCourseExplorerInstanceSlots>(env, self);
    // The filter picks the view: "none" for the library, "favorites" for the favourites. The
    // lesson manager must already be in its slot.
    Atom made = construct(
        env, Type::iosSpringBoard, courseExplorerSlots->m_oLessonManager, Ai(env, startPage), textAtom(env, filter));
    storeCoerced(self, &courseExplorerSlots->m_spSpringBoard, made);
    // These two listeners are taken off again in DestroySpringBoard, so the two lists must stay
    // the same. Setting y and adding the board to the screen are left to the caller, as in
    // LayoutControls and OnViewChange.
    listen(env, made, "evt_lesson_selected", self, Member::iosCourseExplorer_OnLessonSelected);
    listen(env, made, "evt_delete_lesson", self, Member::iosCourseExplorer_OnDeleteLesson);
}

// State 1 of the switch means favourites; any other state, or no switch at all, counts as the
// library.
bool inFavourites(MethodEnv* env, SpriteObject* self)
{
    Atom toggle = slots<iosCourseExplorerInstanceSlots>(env, self)->m_spViewToggle;
    return !isNothing(toggle) && toNumber(get(env, Member::iosViewToggle_State, toggle)) == 1;
}

} // namespace

void iosCourseExplorer_classInit(ClassClosure* self, MethodEnv*)
{
    using tapestry::kit::initConstant;
    classSlots<iosCourseExplorerClassSlots>(self)->ANIMATE_LESSONVIEW_TIME = kFadeTime;
    classSlots<iosCourseExplorerClassSlots>(self)->STAGE_WIDTH = kStageWidth;
    classSlots<iosCourseExplorerClassSlots>(self)->STAGE_HEIGHT = kStageHeight;
}

// Builds every piece but shows none: the display list stays empty until CheckReady finds the
// course list, background and switch all in. The details card, the empty view and the shade join
// it later, when needed.
void iosCourseExplorer_constructor(SpriteObject* self, String* appVersion, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    tapestry::kit::constructBase(env, self, {});
    storeCoerced(self, &f->m_strAppVersion, A(appVersion));
    storeCoerced(self, &f->m_oLocalSettings,
        callStatic(env, Member::qxIOSLocalStorage_static_GetLocalStorage, textAtom(env, "localsettings")));

    Atom manager = construct(env, Type::iosLessonManager);
    storeCoerced(self, &f->m_oLessonManager, manager);
    // The manager is stored and listened to before it loads, because the ready event may come
    // during the call itself; OnLessonManagerReady then builds a board from the stored manager.
    listen(env, manager, "ios_evt_ready", self, Member::iosCourseExplorer_OnLessonManagerReady);
    call(env, Member::iosLessonManager_LoadLessonData, manager);

    Atom background = make(env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, "library_bg.jpg") });
    storeCoerced(self, &f->m_spBg, background);
    // The same order as for the manager: listen first, then start the load, so an image that is
    // there at once is not missed.
    listen(env, background, "ios_evt_loaded", self, Member::iosCourseExplorer_OnBackgroundLoaded);
    callMethod(env, background, "LoadImage");

    Atom toggle = construct(env, Type::iosViewToggle);
    storeCoerced(self, &f->m_spViewToggle, toggle);
    listen(env, toggle, "ios_evt_ready", self, Member::iosCourseExplorer_OnToggleReady);
    listen(env, toggle, "evt_view_change", self, Member::iosCourseExplorer_OnViewChange);

    // The details card, built with the course details.
    Atom view = construct(env, Type::iosLessonView);
    // The "layer" blend mode makes the card blend as one group, so the alpha set by
    // AnimateLessonView fades it as a whole rather than each overlapping child by itself. Its
    // position is computed once, from the size it has right after construction.
    storeCoerced(self, &f->m_spLessonView, view);
    set(env, api::Member::DisplayObject_blendMode, view, textAtom(env, "layer"));
    set(env, api::Member::DisplayObject_x, view,
        num(env, (kStageWidth - toNumber(get(env, Member::iosLessonView_width, view))) * 0.5));
    set(env, api::Member::DisplayObject_y, view,
        num(env, (kStageHeight - toNumber(get(env, Member::iosLessonView_height, view))) * 0.5));
    listen(env, view, "evt_play_lesson", self, Member::iosCourseExplorer_OnPlayLesson);
    listen(env, view, "evt_save_lesson_data", self, Member::iosCourseExplorer_OnSaveLessonData);
    // Built once and kept; ShowNoContent only puts it on the screen or takes it off.
    storeCoerced(self, &f->m_spNoContent, construct(env, Type::iosNoContent));
}

void iosCourseExplorer_OnToggleReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    // The listener is dropped on the first event, so the switch counts towards readiness once and
    // cannot bring about a second layout.
    unlisten(env, f->m_spViewToggle, "ios_evt_ready", self, Member::iosCourseExplorer_OnToggleReady);
    f->m_bToggleReady = true;
    iosCourseExplorer_CheckReady(self, env);
}

void iosCourseExplorer_OnBackgroundLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    unlisten(env, f->m_spBg, "ios_evt_loaded", self, Member::iosCourseExplorer_OnBackgroundLoaded);
    f->m_bBackgroundLoaded = true;
    iosCourseExplorer_CheckReady(self, env);
}

// The last of the three readiness handlers differs from the others in that it also builds the
// first board, the library at page 0.
void iosCourseExplorer_OnLessonManagerReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    unlisten(env, f->m_oLessonManager, "ios_evt_ready", self, Member::iosCourseExplorer_OnLessonManagerReady);
    f->m_bLessonManagerReady = true;
    // Must come before CheckReady: if this is the last piece to arrive, LayoutControls runs at
    // once and places the board.
    makeBoard(env, self, 0, "none");
    iosCourseExplorer_CheckReady(self, env);
}

void iosCourseExplorer_OnLessonSelected(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosCourseExplorer_ShowLessonView(self, eventData(env, event), env);
}

void iosCourseExplorer_OnDeleteLesson(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosCourseExplorer_DeleteLesson(self, eventData(env, event), env);
}

// Passes the request on to whoever listens to the screen. The lesson is the one the details card
// shows now, not one carried by the incoming event, and is null without a card.
void iosCourseExplorer_OnPlayLesson(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom view = lessonView(env, self);
    Atom lesson = isNothing(view) ? mvmplus::nullObjectAtom : get(env, Member::iosLessonView_LessonData, view);
    dispatchEvent(
        env, self->toAtom(), construct(env, Type::iosEvtCourseExplorer, textAtom(env, "ios_play_course"), lesson));
}

void iosCourseExplorer_OnSaveLessonData(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    call(env, Member::iosLessonManager_SaveLessonData,
        slots<iosCourseExplorerInstanceSlots>(env, self)->m_oLessonManager);
}

// Swaps the board for one of the other view. The old board's page is remembered per view, so
// leaving the library on page 3 for the favourites and coming back opens the library on page 3
// again.
void iosCourseExplorer_OnViewChange(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    Atom old = board(env, self);
    // The switch already shows the new state when this event arrives, so the board still in place
    // belongs to the opposite view. That is why the branches below store the page under the view
    // that is being left.
    bool toFavourites = inFavourites(env, self);
    if (!isNothing(old)) {
        int32_t page = toInt(toNumber(get(env, Member::iosSpringBoard_CurrentPage, old)));
        if (!toFavourites) {
            f->m_nLastFavoritePage = page;
            // The page is cached under the filter the old board was built with, and this has to
            // happen before DestroySpringBoard, while the board still exists.
            call(env, Member::iosSpringBoard_CacheCurrentPage, old, textAtom(env, "favorites"));
        } else {
            f->m_nLastLibraryPage = page;
            call(env, Member::iosSpringBoard_CacheCurrentPage, old, textAtom(env, "none"));
        }
    }
    iosCourseExplorer_DestroySpringBoard(self, env);
    if (toFavourites)
        makeBoard(env, self, f->m_nLastFavoritePage, "favorites");
    else
        makeBoard(env, self, f->m_nLastLibraryPage, "none");
    Atom made = board(env, self);
    set(env, api::Member::DisplayObject_y, made, num(env, kBoardY));
    // The new board is added on top of the children already there; ShowNoContent follows because
    // the new view may be empty although the old one was not.
    addChild(env, self->toAtom(), made);
    iosCourseExplorer_ShowNoContent(self, env);
}

// Takes the board down and empties its slot, so that board returns null until makeBoard fills it
// again. Without a board it does nothing, so callers need no test of their own.
void iosCourseExplorer_DestroySpringBoard(SpriteObject* self, MethodEnv* env)
{
    Atom old = board(env, self);
    if (isNothing(old))
        return;
    // Listeners go first, so nothing the board sends while it is being destroyed reaches this
    // screen.
    unlisten(env, old, "evt_lesson_selected", self, Member::iosCourseExplorer_OnLessonSelected);
    unlisten(env, old, "evt_delete_lesson", self, Member::iosCourseExplorer_OnDeleteLesson);
    call(env, Member::iosSpringBoard_Destroy, old);
    removeFromParent(env, old);
    storeCoerced(self, &slots<iosCourseExplorerInstanceSlots>(env, self)->m_spSpringBoard, mvmplus::nullObjectAtom);
}

// Each of the three readiness handlers calls this after setting its flag. The first two calls end
// at the test; the last, whichever piece it is for, does the layout and sends the event.
void iosCourseExplorer_CheckReady(SpriteObject* self, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    bool toggle = (f->m_bToggleReady != 0);
    bool background = (f->m_bBackgroundLoaded != 0);
    bool lessons = (f->m_bLessonManagerReady != 0);
    screenTrace(env,
        u"Toggle Ready: " + flagText(toggle) + u" Background Loaded: " + flagText(background) + u" LessonMgr Ready: "
            + flagText(lessons));
    if (!toggle || !background || !lessons)
        return;
    iosCourseExplorer_LayoutControls(self, env);
    // The flag is set after the layout and before the event, so a listener of "ios_explorer_ready"
    // that asks IsReady gets true and finds the screen laid out.
    f->m_bReady = true;
    dispatchEvent(env, self->toAtom(), plainEvent(env, "ios_explorer_ready"));
}

// The order of the addChild calls is the stacking order: background at the bottom, then the
// switch, then the board, then the empty view if it is needed. Adding the background later would
// cover the rest.
void iosCourseExplorer_LayoutControls(SpriteObject* self, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    Atom me = self->toAtom();
    addChild(env, me, f->m_spBg);
    Atom toggle = f->m_spViewToggle;
    // Centred by its current width: a switch 200 wide gets x (1024 - 200) * 0.5 = 412.
    addChild(env, me, toggle);
    set(env, api::Member::DisplayObject_x, toggle,
        num(env, (kStageWidth - toNumber(get(env, api::Member::DisplayObject_width, toggle))) * 0.5));
    set(env, api::Member::DisplayObject_y, toggle, num(env, retina(env) ? 4.5 : 4));
    Atom made = board(env, self);
    set(env, api::Member::DisplayObject_y, made, num(env, kBoardY));
    addChild(env, me, made);
    iosCourseExplorer_ShowNoContent(self, env);
}

// Shows the empty view when there is no board or its view holds no lesson, and removes it
// otherwise. It looks at the board as it is now, so code that replaces the board or removes
// lessons from it has to call this afterwards, as the callers here do.
void iosCourseExplorer_ShowNoContent(SpriteObject* self, MethodEnv* env)
{
    Atom empty = slots<iosCourseExplorerInstanceSlots>(env, self)->m_spNoContent;
    Atom made = board(env, self);
    if (isNothing(made) || toNumber(get(env, Member::iosSpringBoard_ViewLessonCount, made)) < 1)
        addChild(env, self->toAtom(), empty);
    else
        removeFromParent(env, empty);
}

bool iosCourseExplorer_IsReady(SpriteObject* self, MethodEnv* env)
{
    return (slots<iosCourseExplorerInstanceSlots>(env, self)->m_bReady != 0);
}
void iosCourseExplorer_SetSelectedProject(SpriteObject*, String*, MethodEnv*) { }
void iosCourseExplorer_UpdateLocalViewing(SpriteObject*, bool, MethodEnv*) { }

// Ends the screen's life. The board goes first, while the lesson manager it was built with has not
// yet been destroyed; the remaining children are then detached before the background and the
// settings store are shut down.
void iosCourseExplorer_Destroy(SpriteObject* self, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    iosCourseExplorer_DestroySpringBoard(self, env);
    Atom manager = f->m_oLessonManager;
    if (!isNothing(manager))
        call(env, Member::iosLessonManager_Destroy, manager);
    removeAllChildren(env, self->toAtom());
    Atom background = f->m_spBg;
    if (!isNothing(background))
        tapestry::kit::callAbove(env, background, "Destroy");
    storeCoerced(self, &f->m_spBg, mvmplus::nullObjectAtom);
    Atom settings = f->m_oLocalSettings;
    if (!isNothing(settings))
        call(env, Member::qxIOSLocalStorage_Destroy, settings);
    storeCoerced(self, &f->m_oLocalSettings, mvmplus::nullObjectAtom);
}

// Each showing draws a new shade, kept in m_spModalOverlay; hiding detaches it, clears its drawing
// and empties the slot. Hiding when there is no shade does nothing.
void iosCourseExplorer_ShowModalOverlay(SpriteObject* self, bool show, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    if (show) {
        Atom overlay = newSprite(env);
        // The rectangle covers the whole stage, so besides dimming the library it takes the clicks
        // meant for the switch and the board. That keeps them out of use while the details are
        // open.
        fillRect(env, overlay, 0x232221, 0.77, 0, 0, kStageWidth, kStageHeight);
        storeCoerced(self, &f->m_spModalOverlay, overlay);
        addChild(env, self->toAtom(), overlay);
        return;
    }
    Atom overlay = A(f->m_spModalOverlay);
    if (isNothing(overlay))
        return;
    removeFromParent(env, overlay);
    call(env, api::Member::Graphics_clear, graphicsOf(env, overlay));
    storeCoerced(self, &f->m_spModalOverlay, mvmplus::nullObjectAtom);
}

// Opens the details of a lesson: shade first, card above it, then a fade driven by enterFrame. A
// click on the shade, beside the card, closes the details.
void iosCourseExplorer_ShowLessonView(SpriteObject* self, Atom lessonData, MethodEnv* env)
{
    iosCourseExplorerInstanceSlots* f = slots<iosCourseExplorerInstanceSlots>(env, self);
    iosCourseExplorer_ShowModalOverlay(self, true, env);
    // The listener sits on the shade itself, so this can only follow ShowModalOverlay, which fills
    // the slot. Every showing has a new shade and therefore needs a new listener.
    listen(env, A(f->m_spModalOverlay), "click", self, Member::iosCourseExplorer_OnCloseLessonView);
    Atom view = lessonView(env, self);
    if (isNothing(view))
        return;
    set(env, Member::iosLessonView_LessonData, view, lessonData);
    // Added after the shade, so the card lies above it and receives its own clicks.
    addChild(env, self->toAtom(), view);
    listen(env, self->toAtom(), "enterFrame", self, Member::iosCourseExplorer_AnimateLessonView);
    // The start time must be set before the first step, which measures from it.
    f->m_nFadeStartTime = clockMs(env);
    // A first step is taken at once instead of at the next frame, because the card may still have
    // alpha 1 from its last showing and would otherwise flash before fading in.
    iosCourseExplorer_AnimateLessonView(self, nullptr, env);
}

// Sets alpha from elapsed time, not from a count of frames, so the fade lasts equally long at any
// frame rate: 100 ms after the start gives 100 / 400 = 0.25. The cast to double is needed to keep
// that fraction.
void iosCourseExplorer_AnimateLessonView(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double progress
        = static_cast<double>(clockMs(env) - slots<iosCourseExplorerInstanceSlots>(env, self)->m_nFadeStartTime)
        / kFadeTime;
    // A late frame can overshoot, as 500 ms gives 1.25; the value is then held at 1 and the
    // enterFrame listener removed, which ends the fade.
    if (progress >= 1) {
        unlisten(env, self->toAtom(), "enterFrame", self, Member::iosCourseExplorer_AnimateLessonView);
        progress = 1;
    }
    Atom view = lessonView(env, self);
    if (!isNothing(view))
        set(env, api::Member::DisplayObject_alpha, view, num(env, progress));
}

void iosCourseExplorer_OnCloseLessonView(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom view = lessonView(env, self);
    // While the card is downloading, the click is ignored. Shade and listener stay in place, so a
    // click after the download closes the card.
    if (!isNothing(view) && mvmplus::atomToBoolean(get(env, Member::iosLessonView_Downloading, view)))
        return;
    // Has to come before ShowModalOverlay hides the shade, since that empties the slot the
    // listener is removed through.
    unlisten(env, A(slots<iosCourseExplorerInstanceSlots>(env, self)->m_spModalOverlay), "click", self,
        Member::iosCourseExplorer_OnCloseLessonView);
    iosCourseExplorer_ShowModalOverlay(self, false, env);
    if (isNothing(view))
        return;
    removeFromParent(env, view);
    // The card keeps its lesson after leaving the screen. If that lesson is not a favourite and
    // the favourites are on show, its entry has to leave the board now; in the library it stays.
    Atom lesson = get(env, Member::iosLessonView_LessonData, view);
    if (isNothing(lesson) || mvmplus::atomToBoolean(get(env, Member::iosLessonData_Favorite, lesson)))
        return;
    Atom made = board(env, self);
    if (inFavourites(env, self) && !isNothing(made)) {
        call(env, Member::iosSpringPage_RemoveLesson, made, get(env, Member::qxIObject_Id, lesson), mvmplus::trueAtom);
        iosCourseExplorer_ShowNoContent(self, env);
    }
}

// Deletes a lesson from the manager's list and then from the board by the same id. Unlike closing
// the card, this applies in either view. A null lesson changes nothing.
void iosCourseExplorer_DeleteLesson(SpriteObject* self, Atom lessonData, MethodEnv* env)
{
    if (isNothing(lessonData))
        return;
    // The id is read before the deletion, so the board's entry can be found without asking the
    // deleted lesson for it.
    Atom id = get(env, Member::qxIObject_Id, lessonData);
    call(env, Member::iosLessonManager_DeleteLesson, slots<iosCourseExplorerInstanceSlots>(env, self)->m_oLessonManager,
        id);
    Atom made = board(env, self);
    if (!isNothing(made))
        call(env, Member::iosSpringPage_RemoveLesson, made, id, mvmplus::falseAtom);
    iosCourseExplorer_ShowNoContent(self, env);
}

} // namespace mvmplus::courseplayer::compiled
