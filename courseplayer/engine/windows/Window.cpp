// qxWindow: the engine's side of one visual window. It forwards what the frame decides (slide
// area, scale, shade, position) to the visual window, keeps the slide shown and the slide waiting
// to be shown, the window's own slide history with its back and forward steps, and writes and
// reads the window's resume text: a slide reference is "0" + the slide's index and its scene's
// index, "1" + the drawn slide's index, its draw's scene index and the draw's index (each number
// one chunk), or "9" for no slide.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Ids/qxWindowEvent.h"
#include "generated/courseplayer/engine/Ids/qxWindowManager.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/qxWindow.h"
#include "generated/courseplayer/engine/qxWindowEvent.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

bool windowHas(Atom value) { return !rt::isNothing(value); }

Atom visualOf(EventDispatcherObject* self, MethodEnv* env) { return rt::field(env, self, "m_oWindowImpl"); }
Atom history(EventDispatcherObject* self, MethodEnv* env) { return rt::field(env, self, "m_arrHistory"); }
int32_t historyIndex(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(rt::field(env, self, "m_nHistoryIndex"));
}
void setHistoryIndex(EventDispatcherObject* self, MethodEnv* env, int32_t index)
{
    rt::setField(env, self, "m_nHistoryIndex", rt::Ai(env, index));
}
int32_t historyLength(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = history(self, env);
    return windowHas(list) ? static_cast<int32_t>(rt::lengthOf(env, list)) : 0;
}
Atom historyAt(EventDispatcherObject* self, MethodEnv* env, int32_t index)
{
    return rt::itemOf(env, history(self, env), static_cast<uint32_t>(index));
}

// A member of the visual window, or nothing when the window has none.
Atom fromImpl(EventDispatcherObject* self, MethodEnv* env, const char* name)
{
    Atom visual = visualOf(self, env);
    return windowHas(visual) ? rt::getProperty(env, visual, name) : undefinedAtom;
}
Atom callImpl(EventDispatcherObject* self, MethodEnv* env, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom visual = visualOf(self, env);
    return windowHas(visual) ? rt::callMethod(env, visual, name, arguments) : nullObjectAtom;
}
std::u16string definitionText(EventDispatcherObject* self, MethodEnv* env, const char* name)
{
    Atom data = rt::field(env, self, "m_dataWindow");
    return windowHas(data) ? rt::textField(env, data, name) : std::u16string();
}

std::u16string numberChunk(int32_t n) { return rt::createChunk(rt::unsignedDigits(n, -1)); }
int32_t windowIntOf(MethodEnv* env, Atom object, const char* name)
{
    return doubleToInt32(rt::toNumber(rt::getProperty(env, object, name)));
}

// The scene a slide belongs to for history steps: its draw's scene when it was drawn.
Atom sceneOfSlide(MethodEnv* env, Atom slide)
{
    Atom draw = rt::getProperty(env, slide, "SlideDraw");
    return windowHas(draw) ? rt::getProperty(env, draw, "Scene") : rt::getProperty(env, slide, "Scene");
}
std::u16string sceneIdOf(MethodEnv* env, Atom slide)
{
    Atom scene = sceneOfSlide(env, slide);
    return windowHas(scene) ? rt::textField(env, scene, "AbsoluteId") : std::u16string();
}

void storeAndMaybeSave(EventDispatcherObject* self, MethodEnv* env, const char* slot, Atom slide)
{
    rt::setField(env, self, slot, windowHas(slide) ? slide : nullObjectAtom);
    if (rt::flag(env, self->toAtom(), "m_bStoreResumeOnSet")) {
        rt::setField(env, self, "m_bStoreResumeOnSet", falseAtom);
        Atom handler = rt::field(env, self, "m_oActionHandler");
        if (windowHas(handler))
            rt::callMethod(env, handler, "UpdateResumeData", { nullObjectAtom });
    }
}

// History navigation through the course controller, never added to the history again.
bool historyJump(EventDispatcherObject* self, MethodEnv* env, Atom slide)
{
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (!windowHas(handler))
        return false;
    return atomToBoolean(rt::callMethod(env, handler, "GotoAndPlaySlide",
        { rt::getProperty(env, slide, "AbsoluteId"), rt::field(env, self, "m_strId"), nullObjectAtom, trueAtom,
            falseAtom, falseAtom, falseAtom, falseAtom }));
}

void removeFromParent(MethodEnv* env, Atom child)
{
    if (!windowHas(child))
        return;
    Atom parent = rt::getProperty(env, child, "parent");
    if (windowHas(parent))
        rt::callMethod(env, parent, "removeChild", { child });
}

} // namespace

void script_qxWindows_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxWindow, ClassNumber::qxWindowManager, ClassNumber::qxWindowEvent });
}

void qxWindow_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "WINDOW_FRAME", rt::textAtom(env, "_frame"));
    rt::initConstant(env, self, "WINDOW_CURRENT", rt::textAtom(env, "_current"));
}

void qxWindow_constructor(EventDispatcherObject* self, Atom actionHandler, Atom visual, Atom data, int32_t resumeIndex,
    bool stageObject, MethodEnv* env)
{
    rt::constructBase(env, self, { nullObjectAtom });
    rt::setField(env, self, "m_dataWindow", data);
    rt::setField(env, self, "m_strId", windowHas(data) ? rt::getProperty(env, data, "id") : rt::textAtom(env, ""));
    rt::setField(env, self, "m_oActionHandler", actionHandler);
    rt::setField(env, self, "m_oWindowImpl", visual);
    rt::setField(env, self, "m_nResumeIndex", rt::Ai(env, resumeIndex));
    rt::setField(env, self, "m_bStageObject", rt::A(stageObject));
    rt::setField(env, self, "m_spModalScreen",
        rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.display", "Sprite"))));
    rt::setField(env, self, "m_arrHistory", rt::newArray(env));
    if (stageObject)
        return;
    rt::setField(env, self, "m_oTimelineManager", rt::construct(env, ClassNumber::qxTimelineManager));
    if (windowHas(visual))
        rt::callMethod(env, visual, "addEventListener",
            { rt::textAtom(env, "wg_wnd_close"), rt::getProperty(env, self->toAtom(), "OnCloseClicked"), falseAtom,
                rt::Ai(env, 0), falseAtom });
}

bool qxWindow_Open_get(EventDispatcherObject* self, MethodEnv* env) { return rt::flag(env, self->toAtom(), "m_bOpen"); }
void qxWindow_Open_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    rt::setField(env, self, "m_bOpen", rt::A(value));
}

Atom qxWindow_TimelineManager_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!rt::flag(env, self->toAtom(), "m_bStageObject"))
        return rt::field(env, self, "m_oTimelineManager");
    Atom root = qxWindow_RootWindowInfo_get(self, env);
    return windowHas(root) ? rt::getProperty(env, root, "TimelineManager") : nullObjectAtom;
}

// A slide-frame window climbs through the slide that holds its object to a frame or pop-up window.
Atom qxWindow_RootWindowInfo_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!rt::flag(env, self->toAtom(), "m_bStageObject"))
        return self->toAtom();
    Atom visual = visualOf(self, env);
    Atom slide = windowHas(visual) ? rt::getProperty(env, visual, "SlideContainer") : nullObjectAtom;
    Atom window = windowHas(slide) ? rt::getProperty(env, slide, "Window") : nullObjectAtom;
    if (!windowHas(window) || window == self->toAtom())
        return nullObjectAtom;
    return rt::getProperty(env, window, "RootWindowInfo");
}

bool qxWindow_IsStageObject_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bStageObject");
}

tapestry::SpriteObject* qxWindow_ModalScreen_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::objectOf<tapestry::SpriteObject>(rt::field(env, self, "m_spModalScreen"));
}

void qxWindow_SetActiveTimeline(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    Atom manager = rt::field(env, self, "m_oTimelineManager");
    if (windowHas(manager)) {
        rt::callMethod(env, manager, "SetActiveTimelineSlide", { slide });
        return;
    }
    if (!rt::flag(env, self->toAtom(), "m_bStageObject"))
        return;
    Atom root = qxWindow_RootWindowInfo_get(self, env);
    if (windowHas(root))
        rt::callMethod(env, root, "SetActiveTimeline", { slide });
}

bool qxWindow_WaitingSlideHistory_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bWaitingSlideHistory");
}
void qxWindow_WaitingSlideHistory_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    rt::setField(env, self, "m_bWaitingSlideHistory", rt::A(value));
}
bool qxWindow_WaitingNoTransitions_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bWaitingNoTransitions");
}
void qxWindow_WaitingNoTransitions_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    rt::setField(env, self, "m_bWaitingNoTransitions", rt::A(value));
}
bool qxWindow_WaitingReplay_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bWaitingReplay");
}
void qxWindow_WaitingReplay_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    rt::setField(env, self, "m_bWaitingReplay", rt::A(value));
}
Atom qxWindow_WaitingSlide_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::field(env, self, "m_oWaitingSlide");
}
void qxWindow_WaitingSlide_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    storeAndMaybeSave(self, env, "m_oWaitingSlide", value);
}
bool qxWindow_WaitingLoad_get(EventDispatcherObject* self, MethodEnv* env)
{
    return windowHas(rt::field(env, self, "m_oWaitingSlide"));
}
Atom qxWindow_CurrentSlide_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom waiting = rt::field(env, self, "m_oWaitingSlide");
    return windowHas(waiting) ? waiting : rt::field(env, self, "m_oCurrentSlide");
}
void qxWindow_CurrentSlide_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    storeAndMaybeSave(self, env, "m_oCurrentSlide", value);
}

String* qxWindow_Id_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strId"));
}
String* qxWindow_AlignTo_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::newText(env, definitionText(self, env, "alignto"));
}
String* qxWindow_Align_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::newText(env, definitionText(self, env, "align"));
}
String* qxWindow_VAlign_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::newText(env, definitionText(self, env, "valign"));
}
int32_t qxWindow_ResumeIndex_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(rt::field(env, self, "m_nResumeIndex"));
}
void qxWindow_StoreResumeOnSlideSet(EventDispatcherObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_bStoreResumeOnSet", trueAtom);
}

// ---- resume text ----

String* qxWindow_GetSlideResumeReference(EventDispatcherObject*, Atom slide, MethodEnv* env)
{
    if (!windowHas(slide) || rt::flag(env, slide, "ObjectDestroyed"))
        return rt::newText(env, "9");
    Atom draw = rt::getProperty(env, slide, "SlideDraw");
    if (windowHas(draw)) {
        Atom scene = rt::getProperty(env, draw, "Scene");
        return rt::newText(env,
            u"1" + numberChunk(windowIntOf(env, slide, "DrawIndex"))
                + numberChunk(windowHas(scene) ? windowIntOf(env, scene, "Index") : 0)
                + numberChunk(windowIntOf(env, draw, "Index")));
    }
    Atom scene = rt::getProperty(env, slide, "Scene");
    return rt::newText(env,
        u"0" + numberChunk(windowIntOf(env, slide, "Index"))
            + numberChunk(windowHas(scene) ? windowIntOf(env, scene, "Index") : 0));
}

String* qxWindow_GetCurrentSlideResumeReference(EventDispatcherObject* self, MethodEnv* env)
{
    return qxWindow_GetSlideResumeReference(self, qxWindow_CurrentSlide_get(self, env), env);
}

// The window's index, its slide, then the history up to and including the present entry.
String* qxWindow_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string text = numberChunk(qxWindow_ResumeIndex_get(self, env));
    text += rt::units(qxWindow_GetCurrentSlideResumeReference(self, env));
    std::u16string entries;
    int32_t last = std::min(historyIndex(self, env), historyLength(self, env) - 1);
    for (int32_t i = 0; i <= last; ++i)
        entries += rt::units(qxWindow_GetSlideResumeReference(self, historyAt(self, env, i), env));
    return rt::newText(env, text + rt::createChunk(entries));
}

// Reads one slide reference from the front of the text; m_oRestoreChunk's remainder is the rest.
// A "9" names no slide and has nothing after it.
Atom qxWindow_GetSlideFromResumeString(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? rt::units(text) : std::u16string();
    char16_t kind = all.empty() ? u'9' : all[0];
    std::u16string rest = all.empty() ? all : all.substr(1);
    if (kind == u'9') {
        rt::setField(
            env, self, "m_oRestoreChunk", rt::construct(env, ClassNumber::qxChunk, { rt::textAtom(env, u"") }));
        // The chunk read nothing: its remainder must be the text after the "9".
        rt::setField(env, rt::objectOf<BaseObject>(rt::field(env, self, "m_oRestoreChunk")), "m_strRemainder",
            rt::textAtom(env, rest));
        return nullObjectAtom;
    }
    int32_t numbers[3] = { 0, 0, -1 };
    int count = kind == u'1' ? 3 : 2;
    Atom chunk = nullObjectAtom;
    for (int i = 0; i < count; ++i) {
        chunk = rt::construct(env, ClassNumber::qxChunk, { rt::textAtom(env, rest) });
        numbers[i] = rt::unsignedValue(rt::textField(env, chunk, "Data"));
        rest = rt::textField(env, chunk, "Remainder");
    }
    rt::setField(env, self, "m_oRestoreChunk", chunk);
    return qxWindow_GetSlideFromResumeReference(self, numbers[0], numbers[1], numbers[2], env);
}

Atom qxWindow_GetSlideFromResumeReference(EventDispatcherObject* self, int32_t a, int32_t b, int32_t c, MethodEnv* env)
{
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (!windowHas(handler))
        return nullObjectAtom;
    Atom slide = c == -1 ? rt::callMethod(env, handler, "GetSlideByResumeReference", { rt::Ai(env, b), rt::Ai(env, a) })
                         : rt::callMethod(env, handler, "GetDrawSlideByResumeReference",
                             { rt::Ai(env, b), rt::Ai(env, c), rt::Ai(env, a) });
    return atomIsObject(slide) ? slide : nullObjectAtom;
}

String* qxWindow_GetSlideAbsoluteIdFromResumeString(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom slide = qxWindow_GetSlideFromResumeString(self, text, env);
    if (!windowHas(slide))
        return nullptr;
    return rt::newText(env, u"_player." + rt::textField(env, slide, "AbsoluteId"));
}

void qxWindow_RestoreSlideHistory(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom list = rt::newArray(env);
    rt::setField(env, self, "m_arrHistory", list);
    std::u16string rest = text ? rt::units(text) : std::u16string();
    // Every reference read consumes at least its flag, so the text runs out.
    while (!rest.empty()) {
        Atom slide = qxWindow_GetSlideFromResumeString(self, rt::newText(env, rest), env);
        if (windowHas(slide))
            rt::push(env, list, slide);
        else
            rt::trace(env,
                u"WARNING: The window '" + rt::textField(env, self->toAtom(), "m_strId") + u"' history names no slide");
        rest = rt::textField(env, rt::field(env, self, "m_oRestoreChunk"), "Remainder");
    }
    setHistoryIndex(self, env, historyLength(self, env) - 1);
}

// ---- history ----

void qxWindow_AddHistorySlide(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    int32_t index = historyIndex(self, env);
    int32_t length = historyLength(self, env);
    Atom list = history(self, env);
    if (index < length - 1)
        rt::setProperty(env, list, "length", rt::Ai(env, index + 1));
    rt::push(env, list, slide);
    setHistoryIndex(self, env, historyLength(self, env) - 1);
}

Atom qxWindow_GetNextHistorySlide(EventDispatcherObject* self, MethodEnv* env)
{
    int32_t index = historyIndex(self, env);
    if (index >= historyLength(self, env) - 1)
        return nullObjectAtom;
    setHistoryIndex(self, env, index + 1);
    return historyAt(self, env, index + 1);
}

void qxWindow_IncrementHistoryIndex(EventDispatcherObject* self, MethodEnv* env)
{
    setHistoryIndex(self, env, std::min(historyIndex(self, env) + 1, historyLength(self, env) - 1));
}

Atom qxWindow_GetPrevHistorySlide(EventDispatcherObject* self, bool adjust, MethodEnv* env)
{
    int32_t index = historyIndex(self, env);
    if (index <= 0 || index > historyLength(self, env))
        return nullObjectAtom;
    if (adjust)
        setHistoryIndex(self, env, index - 1);
    return historyAt(self, env, index - 1);
}

// The index stays at the entry found, so that the next ordinary step cuts the history after it.
Atom qxWindow_GetPrevHistoryScene(EventDispatcherObject* self, String* sceneId, MethodEnv* env)
{
    if (historyIndex(self, env) < 1)
        return nullObjectAtom;
    std::u16string wanted = sceneId ? rt::units(sceneId) : std::u16string();
    for (int32_t i = historyLength(self, env) - 2; i >= 0; --i) {
        Atom slide = historyAt(self, env, i);
        if (windowHas(slide) && sceneIdOf(env, slide) != wanted) {
            setHistoryIndex(self, env, i);
            return slide;
        }
    }
    return nullObjectAtom;
}

Atom qxWindow_GetPrevHistoryGroup(EventDispatcherObject* self, String* groupId, MethodEnv* env)
{
    if (historyIndex(self, env) < 1)
        return nullObjectAtom;
    std::u16string wanted = groupId ? rt::units(groupId) : std::u16string();
    for (int32_t i = historyLength(self, env) - 2; i >= 0; --i) {
        Atom slide = historyAt(self, env, i);
        if (windowHas(slide) && rt::textField(env, slide, "HistoryGroup") != wanted)
            return slide;
    }
    return nullObjectAtom;
}

void qxWindow_GotoNextHistorySlide(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = qxWindow_GetNextHistorySlide(self, env);
    if (windowHas(slide))
        historyJump(self, env, slide);
}

void qxWindow_GotoPrevHistorySlide(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = qxWindow_GetPrevHistorySlide(self, true, env);
    if (windowHas(slide) && !historyJump(self, env, slide))
        qxWindow_IncrementHistoryIndex(self, env);
}

void qxWindow_GotoPrevHistoryScene(EventDispatcherObject* self, MethodEnv* env)
{
    Atom current = qxWindow_CurrentSlide_get(self, env);
    Atom slide = qxWindow_GetPrevHistoryScene(
        self, rt::newText(env, windowHas(current) ? sceneIdOf(env, current) : std::u16string()), env);
    if (windowHas(slide))
        historyJump(self, env, slide);
}

void qxWindow_GotoPrevHistoryGroup(EventDispatcherObject* self, MethodEnv* env)
{
    Atom current = qxWindow_CurrentSlide_get(self, env);
    Atom slide = qxWindow_GetPrevHistoryGroup(self,
        rt::newText(env, windowHas(current) ? rt::textField(env, current, "HistoryGroup") : std::u16string()), env);
    if (windowHas(slide))
        historyJump(self, env, slide);
}

// ---- focus: a window takes no focus itself ----

bool qxWindow_IsFocusEnabled(EventDispatcherObject*, MethodEnv*) { return false; }
bool qxWindow_SetFocus(EventDispatcherObject*, bool, MethodEnv*) { return false; }
bool qxWindow_SetLastFocus(EventDispatcherObject*, bool, MethodEnv*) { return false; }
bool qxWindow_HasFocusChildren(EventDispatcherObject*, MethodEnv*) { return true; }
bool qxWindow_SetNextChildFocus(EventDispatcherObject*, bool, MethodEnv*) { return false; }
bool qxWindow_SetPreviousChildFocus(EventDispatcherObject*, bool, MethodEnv*) { return false; }
bool qxWindow_HasFocus(EventDispatcherObject*, MethodEnv*) { return false; }
Atom qxWindow_GetFocusParent(EventDispatcherObject*, MethodEnv*) { return nullObjectAtom; }
void qxWindow_SetFocusParent(EventDispatcherObject*, Atom, MethodEnv*) { }
void qxWindow_SetCurrentFocus(EventDispatcherObject*, Atom, bool, MethodEnv*) { }
void qxWindow_AddFocusObject(EventDispatcherObject*, Atom, MethodEnv*) { }
void qxWindow_RemoveFocusObject(EventDispatcherObject*, Atom, MethodEnv*) { }
void qxWindow_PreviousFocusObject(EventDispatcherObject*, MethodEnv*) { }
void qxWindow_NextFocusObject(EventDispatcherObject*, MethodEnv*) { }

// ---- closing ----

void qxWindow_OnCloseClicked(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxWindowEvent,
            { self->toAtom(), rt::textAtom(env, "evt_window_close_clicked"), falseAtom, falseAtom }) });
}

void qxWindow_Close(EventDispatcherObject* self, MethodEnv* env)
{
    Atom current = rt::field(env, self, "m_oCurrentSlide");
    if (windowHas(current) && rt::hasPublicMember(env, current, rt::newText(env, "SlideWindowClosing")))
        rt::callMethod(env, current, "SlideWindowClosing");
    if (windowHas(visualOf(self, env))
        && rt::hasPublicMember(env, visualOf(self, env), rt::newText(env, "GetDisplayObject")))
        removeFromParent(env, callImpl(self, env, "GetDisplayObject"));
    removeFromParent(env, rt::field(env, self, "m_spModalScreen"));
    rt::setField(env, self, "m_arrHistory", rt::newArray(env));
    rt::setField(env, self, "m_oCurrentSlide", nullObjectAtom);
    rt::setField(env, self, "m_oWaitingSlide", nullObjectAtom);
    rt::setField(env, self, "m_bOpen", falseAtom);
}

void qxWindow_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    for (const char* name : { "m_oWindowImpl", "m_arrHistory", "m_oCurrentSlide", "m_oActionHandler", "m_oWaitingSlide",
             "m_spModalScreen", "m_dataWindow", "m_oTimelineManager" })
        rt::setField(env, self, name, nullObjectAtom);
}

// ---- the visual window ----

double qxWindow_ShadeAlpha_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::toNumber(fromImpl(self, env, "ShadeAlpha")) / 100;
}
int32_t qxWindow_width_get(EventDispatcherObject* self, MethodEnv* env)
{
    return doubleToInt32(rt::toNumber(fromImpl(self, env, "width")));
}
int32_t qxWindow_height_get(EventDispatcherObject* self, MethodEnv* env)
{
    return doubleToInt32(rt::toNumber(fromImpl(self, env, "height")));
}
int32_t qxWindow_x_get(EventDispatcherObject* self, MethodEnv* env)
{
    return doubleToInt32(rt::toNumber(fromImpl(self, env, "x")));
}
void qxWindow_x_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    if (windowHas(visualOf(self, env)))
        rt::setProperty(env, visualOf(self, env), "x", rt::num(env, value));
}
int32_t qxWindow_y_get(EventDispatcherObject* self, MethodEnv* env)
{
    return doubleToInt32(rt::toNumber(fromImpl(self, env, "y")));
}
void qxWindow_y_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    if (windowHas(visualOf(self, env)))
        rt::setProperty(env, visualOf(self, env), "y", rt::num(env, value));
}
Atom qxWindow_DisplayObj_get(EventDispatcherObject* self, MethodEnv* env)
{
    return callImpl(self, env, "GetDisplayObject");
}
Atom qxWindow_GetSlideContainer(EventDispatcherObject* self, MethodEnv* env)
{
    return callImpl(self, env, "GetSlideContainer");
}
Atom qxWindow_GetSlideRect(EventDispatcherObject* self, MethodEnv* env) { return callImpl(self, env, "GetSlideRect"); }
double qxWindow_SlideScale_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::toNumber(fromImpl(self, env, "SlideScale"));
}
bool qxWindow_ScaleToFit_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToBoolean(fromImpl(self, env, "ScaleToFit"));
}
void qxWindow_SetTitle(EventDispatcherObject* self, String* title, MethodEnv* env)
{
    callImpl(self, env, "SetTitle", { rt::A(title) });
}
void qxWindow_SetControlLayout(EventDispatcherObject* self, String* layout, MethodEnv* env)
{
    callImpl(self, env, "SetControlLayout", { rt::A(layout) });
}
void qxWindow_EnableWindowControl(EventDispatcherObject* self, String* id, bool enable, MethodEnv* env)
{
    callImpl(self, env, "EnableWindowControl", { rt::A(id), rt::A(enable) });
}
void qxWindow_SetWindowControlVisible(EventDispatcherObject* self, String* id, bool visible, MethodEnv* env)
{
    callImpl(self, env, "SetControlVisible", { rt::A(id), rt::A(visible) });
}

String* qxWindow_toString(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::newText(env, u"qxWindow::" + rt::textField(env, self->toAtom(), "m_strId"));
}

// ---- qxWindowEvent ----

void qxWindowEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "EVT_CLOSE_CLICKED", rt::textAtom(env, "evt_window_close_clicked"));
    rt::initConstant(env, self, "EVT_OPEN", rt::textAtom(env, "evt_window_open"));
    rt::initConstant(env, self, "EVT_RESTORE", rt::textAtom(env, "evt_window_restore"));
}

void qxWindowEvent_constructor(
    EventObject* self, Atom window, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
    rt::setField(env, self, "m_oWindow", windowHas(window) ? window : nullObjectAtom);
}

Atom qxWindowEvent_Window_get(EventObject* self, MethodEnv* env) { return rt::field(env, self, "m_oWindow"); }

EventObject* qxWindowEvent_clone(EventObject* self, MethodEnv* env)
{
    Atom copy = rt::construct(env, ClassNumber::qxWindowEvent,
        { rt::field(env, self, "m_oWindow"), rt::getProperty(env, self->toAtom(), "type"),
            rt::getProperty(env, self->toAtom(), "bubbles"), rt::getProperty(env, self->toAtom(), "cancelable") });
    return rt::objectOf<EventObject>(copy);
}

String* qxWindowEvent_toString(EventObject* self, MethodEnv* env)
{
    Atom names[4] = { rt::textAtom(env, "type"), rt::textAtom(env, "bubbles"), rt::textAtom(env, "cancelable"),
        rt::textAtom(env, "eventPhase") };
    return mvmplus::api::compiled::Event_formatToString(self, rt::newText(env, "qxWindowEvent"), names, 4, env);
}

} // namespace mvmplus::courseplayer::compiled
