// iosCourseExplorer: the library screen on the fixed stage: background, the library/favourites
// switch, the pages of the current view, the empty-library view and, over a shade, the course's
// details. It is laid out once its three pieces (course list, background, switch) are in, in any
// order, and then sends one "ios_explorer_ready".

#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosCourseExplorer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

constexpr int32_t kFadeTime = 400;
constexpr int32_t kStageWidth = 1024;
constexpr int32_t kStageHeight = 768;
constexpr int32_t kBoardY = 45;
constexpr const char* kExplorer = "com.brightlane.ios.v2_0.explorer.v2_0";

Atom board(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_spSpringBoard"); }
Atom lessonView(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_spLessonView"); }
Atom eventData(MethodEnv* env, tapestry::EventObject* event)
{
    return event ? getProperty(env, event->toAtom(), "LessonData") : mvmplus::nullObjectAtom;
}
std::u16string flagText(bool value) { return value ? u"true" : u"false"; }

// A new board of the view, listened to and placed below the switch.
void makeBoard(MethodEnv* env, SpriteObject* self, int32_t startPage, const char* filter)
{
    Atom made = make(env, kExplorer, "iosSpringBoard",
        { atomOf(env, self, "m_oLessonManager"), Ai(env, startPage), textAtom(env, filter) });
    setAtom(env, self, "m_spSpringBoard", made);
    listen(env, made, "evt_lesson_selected", self, "OnLessonSelected");
    listen(env, made, "evt_delete_lesson", self, "OnDeleteLesson");
}

bool inFavourites(MethodEnv* env, SpriteObject* self)
{
    Atom toggle = atomOf(env, self, "m_spViewToggle");
    return !isNothing(toggle) && numberAt(env, toggle, "State") == 1;
}

} // namespace

void iosCourseExplorer_classInit(ClassClosure* self, MethodEnv* env)
{
    using tapestry::triggers::initConstant;
    initConstant(env, self, "ANIMATE_LESSONVIEW_TIME", Ai(env, kFadeTime));
    initConstant(env, self, "STAGE_WIDTH", Ai(env, kStageWidth));
    initConstant(env, self, "STAGE_HEIGHT", Ai(env, kStageHeight));
}

void iosCourseExplorer_constructor(SpriteObject* self, String* appVersion, MethodEnv* env)
{
    tapestry::triggers::constructBase(env, self, {});
    setAtom(env, self, "m_strAppVersion", A(appVersion));
    Atom stores = tapestry::triggers::definition(env, "com.brightlane.qx.v3_0.loaders.ios", "qxIOSLocalStorage");
    setAtom(
        env, self, "m_oLocalSettings", callMethod(env, stores, "GetLocalStorage", { textAtom(env, "localsettings") }));

    Atom manager = make(env, kExplorer, "iosLessonManager");
    setAtom(env, self, "m_oLessonManager", manager);
    listen(env, manager, "ios_evt_ready", self, "OnLessonManagerReady");
    callMethod(env, manager, "LoadLessonData");

    Atom background = make(env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, "library_bg.jpg") });
    setAtom(env, self, "m_spBg", background);
    listen(env, background, "ios_evt_loaded", self, "OnBackgroundLoaded");
    callMethod(env, background, "LoadImage");

    Atom toggle = make(env, kExplorer, "iosViewToggle");
    setAtom(env, self, "m_spViewToggle", toggle);
    listen(env, toggle, "ios_evt_ready", self, "OnToggleReady");
    listen(env, toggle, "evt_view_change", self, "OnViewChange");

    // The details card is built with the course details; until its class exists the screen has none.
    Atom viewClass = tapestry::triggers::definitionIfAny(env, kExplorer, "iosLessonView");
    if (!isNothing(viewClass)) {
        Atom view
            = tapestry::triggers::constructClass(env, tapestry::triggers::objectOf<mvmplus::ClassClosure>(viewClass));
        setAtom(env, self, "m_spLessonView", view);
        setProperty(env, view, "blendMode", textAtom(env, "layer"));
        setNumberAt(env, view, "x", (kStageWidth - numberAt(env, view, "width")) * 0.5);
        setNumberAt(env, view, "y", (kStageHeight - numberAt(env, view, "height")) * 0.5);
        listen(env, view, "evt_play_lesson", self, "OnPlayLesson");
        listen(env, view, "evt_save_lesson_data", self, "OnSaveLessonData");
    }
    setAtom(env, self, "m_spNoContent", make(env, "com.brightlane.ios.v2_0.frame", "iosNoContent"));
}

void iosCourseExplorer_OnToggleReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    unlisten(env, atomOf(env, self, "m_spViewToggle"), "ios_evt_ready", self, "OnToggleReady");
    setFlag(env, self, "m_bToggleReady", true);
    iosCourseExplorer_CheckReady(self, env);
}

void iosCourseExplorer_OnBackgroundLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    unlisten(env, atomOf(env, self, "m_spBg"), "ios_evt_loaded", self, "OnBackgroundLoaded");
    setFlag(env, self, "m_bBackgroundLoaded", true);
    iosCourseExplorer_CheckReady(self, env);
}

void iosCourseExplorer_OnLessonManagerReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    unlisten(env, atomOf(env, self, "m_oLessonManager"), "ios_evt_ready", self, "OnLessonManagerReady");
    setFlag(env, self, "m_bLessonManagerReady", true);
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

void iosCourseExplorer_OnPlayLesson(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom view = lessonView(env, self);
    Atom lesson = isNothing(view) ? mvmplus::nullObjectAtom : getProperty(env, view, "LessonData");
    dispatchEvent(env, self->toAtom(),
        make(env, kExplorer, "iosEvtCourseExplorer", { textAtom(env, "ios_play_course"), lesson }));
}

void iosCourseExplorer_OnSaveLessonData(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    callMethod(env, atomOf(env, self, "m_oLessonManager"), "SaveLessonData");
}

void iosCourseExplorer_OnViewChange(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom old = board(env, self);
    bool toFavourites = inFavourites(env, self);
    if (!isNothing(old)) {
        int32_t page = toInt(numberAt(env, old, "CurrentPage"));
        if (!toFavourites) {
            setInt(env, self, "m_nLastFavoritePage", page);
            callMethod(env, old, "CacheCurrentPage", { textAtom(env, "favorites") });
        } else {
            setInt(env, self, "m_nLastLibraryPage", page);
            callMethod(env, old, "CacheCurrentPage", { textAtom(env, "none") });
        }
    }
    iosCourseExplorer_DestroySpringBoard(self, env);
    if (toFavourites)
        makeBoard(env, self, intOf(env, self, "m_nLastFavoritePage"), "favorites");
    else
        makeBoard(env, self, intOf(env, self, "m_nLastLibraryPage"), "none");
    Atom made = board(env, self);
    setNumberAt(env, made, "y", kBoardY);
    addChild(env, self->toAtom(), made);
    iosCourseExplorer_ShowNoContent(self, env);
}

void iosCourseExplorer_DestroySpringBoard(SpriteObject* self, MethodEnv* env)
{
    Atom old = board(env, self);
    if (isNothing(old))
        return;
    unlisten(env, old, "evt_lesson_selected", self, "OnLessonSelected");
    unlisten(env, old, "evt_delete_lesson", self, "OnDeleteLesson");
    callMethod(env, old, "Destroy");
    removeFromParent(env, old);
    setAtom(env, self, "m_spSpringBoard", mvmplus::nullObjectAtom);
}

void iosCourseExplorer_CheckReady(SpriteObject* self, MethodEnv* env)
{
    bool toggle = flagOf(env, self, "m_bToggleReady");
    bool background = flagOf(env, self, "m_bBackgroundLoaded");
    bool lessons = flagOf(env, self, "m_bLessonManagerReady");
    screenTrace(env,
        u"Toggle Ready: " + flagText(toggle) + u" Background Loaded: " + flagText(background) + u" LessonMgr Ready: "
            + flagText(lessons));
    if (!toggle || !background || !lessons)
        return;
    iosCourseExplorer_LayoutControls(self, env);
    setFlag(env, self, "m_bReady", true);
    dispatchEvent(env, self->toAtom(), plainEvent(env, "ios_explorer_ready"));
}

void iosCourseExplorer_LayoutControls(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    addChild(env, me, atomOf(env, self, "m_spBg"));
    Atom toggle = atomOf(env, self, "m_spViewToggle");
    addChild(env, me, toggle);
    setNumberAt(env, toggle, "x", (kStageWidth - numberAt(env, toggle, "width")) * 0.5);
    setNumberAt(env, toggle, "y", retina(env) ? 4.5 : 4);
    Atom made = board(env, self);
    setNumberAt(env, made, "y", kBoardY);
    addChild(env, me, made);
    iosCourseExplorer_ShowNoContent(self, env);
}

void iosCourseExplorer_ShowNoContent(SpriteObject* self, MethodEnv* env)
{
    Atom empty = atomOf(env, self, "m_spNoContent");
    Atom made = board(env, self);
    if (isNothing(made) || numberAt(env, made, "ViewLessonCount") < 1)
        addChild(env, self->toAtom(), empty);
    else
        removeFromParent(env, empty);
}

bool iosCourseExplorer_IsReady(SpriteObject* self, MethodEnv* env) { return flagOf(env, self, "m_bReady"); }
void iosCourseExplorer_SetSelectedProject(SpriteObject*, String*, MethodEnv*) { }
void iosCourseExplorer_UpdateLocalViewing(SpriteObject*, bool, MethodEnv*) { }

void iosCourseExplorer_Destroy(SpriteObject* self, MethodEnv* env)
{
    iosCourseExplorer_DestroySpringBoard(self, env);
    Atom manager = atomOf(env, self, "m_oLessonManager");
    if (!isNothing(manager))
        callMethod(env, manager, "Destroy");
    removeAllChildren(env, self->toAtom());
    Atom background = atomOf(env, self, "m_spBg");
    if (!isNothing(background))
        callMethod(env, background, "Destroy");
    setAtom(env, self, "m_spBg", mvmplus::nullObjectAtom);
    Atom settings = atomOf(env, self, "m_oLocalSettings");
    if (!isNothing(settings))
        callMethod(env, settings, "Destroy");
    setAtom(env, self, "m_oLocalSettings", mvmplus::nullObjectAtom);
}

void iosCourseExplorer_ShowModalOverlay(SpriteObject* self, bool show, MethodEnv* env)
{
    if (show) {
        Atom overlay = newSprite(env);
        fillRect(env, overlay, 0x232221, 0.77, 0, 0, kStageWidth, kStageHeight);
        setAtom(env, self, "m_spModalOverlay", overlay);
        addChild(env, self->toAtom(), overlay);
        return;
    }
    Atom overlay = atomOf(env, self, "m_spModalOverlay");
    if (isNothing(overlay))
        return;
    removeFromParent(env, overlay);
    callMethod(env, graphicsOf(env, overlay), "clear");
    setAtom(env, self, "m_spModalOverlay", mvmplus::nullObjectAtom);
}

void iosCourseExplorer_ShowLessonView(SpriteObject* self, Atom lessonData, MethodEnv* env)
{
    iosCourseExplorer_ShowModalOverlay(self, true, env);
    listen(env, atomOf(env, self, "m_spModalOverlay"), "click", self, "OnCloseLessonView");
    Atom view = lessonView(env, self);
    if (isNothing(view))
        return;
    setProperty(env, view, "LessonData", lessonData);
    addChild(env, self->toAtom(), view);
    listen(env, self->toAtom(), "enterFrame", self, "AnimateLessonView");
    setInt(env, self, "m_nFadeStartTime", clockMs(env));
    iosCourseExplorer_AnimateLessonView(self, nullptr, env);
}

void iosCourseExplorer_AnimateLessonView(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double progress = static_cast<double>(clockMs(env) - intOf(env, self, "m_nFadeStartTime")) / kFadeTime;
    if (progress >= 1) {
        unlisten(env, self->toAtom(), "enterFrame", self, "AnimateLessonView");
        progress = 1;
    }
    Atom view = lessonView(env, self);
    if (!isNothing(view))
        setNumberAt(env, view, "alpha", progress);
}

void iosCourseExplorer_OnCloseLessonView(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom view = lessonView(env, self);
    if (!isNothing(view) && tapestry::triggers::flag(env, view, "Downloading"))
        return;
    unlisten(env, atomOf(env, self, "m_spModalOverlay"), "click", self, "OnCloseLessonView");
    iosCourseExplorer_ShowModalOverlay(self, false, env);
    if (isNothing(view))
        return;
    removeFromParent(env, view);
    Atom lesson = getProperty(env, view, "LessonData");
    if (isNothing(lesson) || tapestry::triggers::flag(env, lesson, "Favorite"))
        return;
    Atom made = board(env, self);
    if (inFavourites(env, self) && !isNothing(made)) {
        callMethod(env, made, "RemoveLesson", { getProperty(env, lesson, "Id"), mvmplus::trueAtom });
        iosCourseExplorer_ShowNoContent(self, env);
    }
}

void iosCourseExplorer_DeleteLesson(SpriteObject* self, Atom lessonData, MethodEnv* env)
{
    if (isNothing(lessonData))
        return;
    Atom id = getProperty(env, lessonData, "Id");
    callMethod(env, atomOf(env, self, "m_oLessonManager"), "DeleteLesson", { id });
    Atom made = board(env, self);
    if (!isNothing(made))
        callMethod(env, made, "RemoveLesson", { id, mvmplus::falseAtom });
    iosCourseExplorer_ShowNoContent(self, env);
}

} // namespace mvmplus::courseplayer::compiled
