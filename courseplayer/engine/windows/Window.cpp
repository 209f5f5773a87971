// qxWindow: the engine's side of one visual window. It forwards what the frame decides (slide
// area, scale, shade, position) to the visual window, keeps the slide shown and the slide waiting
// to be shown, the window's own slide history with its back and forward steps, and writes and
// reads the window's resume text: a slide reference is "0" + the slide's index and its scene's
// index, "1" + the drawn slide's index, its draw's scene index and the draw's index (each number
// one chunk), or "9" for no slide.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/engine/Ids/qxISlideObject.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Ids/qxWindowEvent.h"
#include "generated/courseplayer/engine/Ids/qxWindowManager.h"
#include "generated/courseplayer/engine/Ids/wgIWindow.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxWindow.h"
#include "generated/courseplayer/engine/Slots/qxWindowEvent.h"
#include "generated/courseplayer/engine/qxWindow.h"
#include "generated/courseplayer/engine/qxWindowEvent.h"
#include "generated/courseplayer/model/Ids/qdWindow.h"
#include "generated/courseplayer/model/Slots/qdWindow.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Slots/qxChunk.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

// Holds the state of one window: the shown and the waiting slide, a history list with an index
// into it, a few flags, and references to the visual window, action handler and timeline manager.
// Size, scale and position are read from the visual window, while history steps go to the action
// handler by slide id. The resume methods write slides as text and read them back through
// m_oRestoreChunk, which carries the unread rest from one read to the next. A stage object window
// owns no timeline manager and uses its root window's. Close needs references that Destroy drops,
// so Close has to run first.
qxWindowInstanceSlots* windowFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxWindowInstanceSlots>(env, self);
}

using tapestry::EventDispatcherObject;
using tapestry::EventObject;

bool windowHas(Atom value) { return !kit::isNothing(value); }

Atom visualOf(EventDispatcherObject* self, MethodEnv* env) { return windowFields(env, self)->m_oWindowImpl; }
Atom history(EventDispatcherObject* self, MethodEnv* env) { return kit::A(windowFields(env, self)->m_arrHistory); }
int32_t historyIndex(EventDispatcherObject* self, MethodEnv* env) { return windowFields(env, self)->m_nHistoryIndex; }
void setHistoryIndex(EventDispatcherObject* self, MethodEnv* env, int32_t index)
{
    windowFields(env, self)->m_nHistoryIndex = index;
}
int32_t historyLength(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = history(self, env);
    // The list is null after Destroy. Counting that as 0 lets the range checks of the history
    // methods turn the request away before an entry is read.
    return windowHas(list) ? static_cast<int32_t>(kit::lengthOf(env, list)) : 0;
}
Atom historyAt(EventDispatcherObject* self, MethodEnv* env, int32_t index)
{
    // There is no range check here, so callers must test the index first: -1 would be cast to
    // 4294967295.
    return kit::itemOf(env, history(self, env), static_cast<uint32_t>(index));
}

// A member of the visual window, or nothing when the window has none.
template <class Property> Atom fromImpl(EventDispatcherObject* self, MethodEnv* env, const Property& property)
{
    Atom visual = visualOf(self, env);
    // Without a visual window the answer is undefined rather than null, and the getters that use
    // it convert that value to their own type.
    return windowHas(visual) ? kit::get(env, property, visual) : undefinedAtom;
}
template <class Method, class... Args>
Atom callImpl(EventDispatcherObject* self, MethodEnv* env, const Method& method, Args... arguments)
{
    Atom visual = visualOf(self, env);
    // Null can mean that there is no visual window or that the method itself answered null;
    // callers cannot tell the two apart.
    return windowHas(visual) ? kit::call(env, method, visual, arguments...) : nullObjectAtom;
}
// A text of the window's definition (its record's field), empty without a definition.
template <class Field>
std::u16string definitionText(EventDispatcherObject* self, MethodEnv* env, Field field, const char* name)
{
    Atom data = windowFields(env, self)->m_dataWindow;
    return windowHas(data) ? kit::textOrEmpty(env, kit::fieldOf(env, data, field, name)) : std::u16string();
}

// Each number becomes a chunk of its own. The reader splits a chunk off the front of a text into
// data and remainder, so numbers can stand back to back without a separator.
std::u16string numberChunk(int32_t n) { return triggers::createChunk(triggers::unsignedDigits(n, -1)); }
template <class Property> int32_t windowIntOf(MethodEnv* env, Atom object, const Property& property)
{
    return doubleToInt32(kit::toNumber(kit::get(env, property, object)));
}

// The scene a slide belongs to for history steps: its draw's scene when it was drawn.
Atom sceneOfSlide(MethodEnv* env, Atom slide)
{
    // The draw comes first because a drawn slide counts as part of the scene that drew it. If a
    // draw of scene A shows a slide whose own scene is B, history steps treat that slide as being
    // in A.
    Atom draw = kit::get(env, Member::qxSlide_SlideDraw, slide);
    return windowHas(draw) ? kit::get(env, Member::qxSlideDraw_Scene, draw)
                           : kit::get(env, Member::qxSlide_Scene, slide);
}
std::u16string sceneIdOf(MethodEnv* env, Atom slide)
{
    Atom scene = sceneOfSlide(env, slide);
    // A slide without a scene gets the empty id, so two such slides count as being in the same
    // scene.
    return windowHas(scene) ? kit::textOrEmpty(env, kit::get(env, Member::qxObject_AbsoluteId, scene))
                            : std::u16string();
}

// The member pointer chooses between the shown and the waiting slide, so both setters share the
// same one-time save. Setting null counts as a set too and also uses up the request.
void storeAndMaybeSave(EventDispatcherObject* self, MethodEnv* env, Atom qxWindowInstanceSlots::*slot, Atom slide)
{
    // The slide must be stored before the save below, because GetResumeData reads it from these
    // slots.
    kit::storeAtom(self, &(windowFields(env, self)->*slot), windowHas(slide) ? slide : nullObjectAtom);
    if (windowFields(env, self)->m_bStoreResumeOnSet) {
        // The flag is cleared before the handler is called, so a slide set while the resume data
        // is being updated does not start a second update. It is used up even when there is no
        // handler.
        windowFields(env, self)->m_bStoreResumeOnSet = false;
        Atom handler = windowFields(env, self)->m_oActionHandler;
        if (windowHas(handler))
            kit::call(env, Member::qxActionHandler_UpdateResumeData, handler, nullObjectAtom);
    }
}

// History navigation through the course controller, never added to the history again.
bool historyJump(EventDispatcherObject* self, MethodEnv* env, Atom slide)
{
    Atom handler = windowFields(env, self)->m_oActionHandler;
    if (!windowHas(handler))
        return false;
    // The slide is passed by its absolute id together with this window's id, not as an object. The
    // boolean result tells GotoPrevHistorySlide whether it must undo its index step.
    return atomToBoolean(kit::call(env, Member::qxActionHandler_GotoAndPlaySlide, handler,
        kit::get(env, Member::qxObjectSprite_AbsoluteId, slide), kit::A(windowFields(env, self)->m_strId),
        nullObjectAtom, trueAtom, falseAtom, falseAtom, falseAtom, falseAtom));
}

void removeFromParent(MethodEnv* env, Atom child)
{
    if (!windowHas(child))
        return;
    // A child that is on no display list has a null parent and is left alone, so removing it a
    // second time does nothing.
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, child);
    if (windowHas(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, child);
}

} // namespace

void script_qxWindows_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxWindow, ClassNumber::qxWindowManager, ClassNumber::qxWindowEvent });
}

void qxWindow_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::storeString(self, &kit::classSlots<qxWindowClassSlots>(self)->WINDOW_FRAME, kit::newText(env, "_frame"));
    kit::storeString(self, &kit::classSlots<qxWindowClassSlots>(self)->WINDOW_CURRENT, kit::newText(env, "_current"));
}

void qxWindow_constructor(EventDispatcherObject* self, Atom actionHandler, Atom visual, Atom data, int32_t resumeIndex,
    bool stageObject, MethodEnv* env)
{
    // The base object is constructed before any slot is written.
    kit::constructBase(env, self, { nullObjectAtom });
    kit::storeCoerced(self, &windowFields(env, self)->m_dataWindow, data);
    // A window without a definition record gets an empty id, and the text getters for alignment
    // then answer with empty text as well.
    kit::storeString(self, &windowFields(env, self)->m_strId,
        kit::textOrNull(env,
            windowHas(data) ? kit::fieldOf(env, data, TAPESTRY_SLOT(qdWindowInstanceSlots, id))
                            : kit::textAtom(env, "")));
    kit::storeCoerced(self, &windowFields(env, self)->m_oActionHandler, actionHandler);
    kit::storeCoerced(self, &windowFields(env, self)->m_oWindowImpl, visual);
    windowFields(env, self)->m_nResumeIndex = resumeIndex;
    windowFields(env, self)->m_bStageObject = stageObject;
    kit::store(self, &windowFields(env, self)->m_spModalScreen, kit::construct(env, api::Type::Sprite));
    kit::store(self, &windowFields(env, self)->m_arrHistory, kit::newArray(env));
    // The modal screen and the history list exist for both kinds of window, but a stage object
    // stops here: it gets no timeline manager of its own and does not listen for the visual
    // window's close event.
    if (stageObject)
        return;
    kit::storeAtom(self, &windowFields(env, self)->m_oTimelineManager, kit::construct(env, Type::qxTimelineManager));
    // The listener is a method bound to this window. The last false means that the reference is
    // not weak, so the visual window keeps this object alive for as long as the listener is
    // attached.
    if (windowHas(visual))
        kit::call(env, api::Member::IEventDispatcher_addEventListener, visual, kit::textAtom(env, "wg_wnd_close"),
            kit::boundMethod(env, self, nullObjectAtom, Member::qxWindow_OnCloseClicked), falseAtom, kit::Ai(env, 0),
            falseAtom);
}

bool qxWindow_Open_get(EventDispatcherObject* self, MethodEnv* env) { return windowFields(env, self)->m_bOpen; }
void qxWindow_Open_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    windowFields(env, self)->m_bOpen = value;
}

Atom qxWindow_TimelineManager_get(EventDispatcherObject* self, MethodEnv* env)
{
    // A window that is not a stage object answers with its own manager, which is null after
    // Destroy. A stage object asks its root, and since a root is never a stage object, that second
    // call ends in this branch.
    if (!windowFields(env, self)->m_bStageObject)
        return windowFields(env, self)->m_oTimelineManager;
    Atom root = qxWindow_RootWindowInfo_get(self, env);
    return windowHas(root) ? kit::get(env, Member::qxWindow_TimelineManager, root) : nullObjectAtom;
}

// A slide-frame window climbs through the slide that holds its object to a frame or pop-up window.
Atom qxWindow_RootWindowInfo_get(EventDispatcherObject* self, MethodEnv* env)
{
    // This ends the climb: a window that is not a stage object is its own root.
    if (!windowFields(env, self)->m_bStageObject)
        return self->toAtom();
    Atom visual = visualOf(self, env);
    // The path goes from the visual window to the slide that contains it, then to the window
    // showing that slide. A missing link at any step makes the answer null, for example while the
    // object is not on a slide.
    Atom slide = windowHas(visual) ? kit::get(env, Member::qxISlideObject_SlideContainer, visual) : nullObjectAtom;
    Atom window = windowHas(slide) ? kit::get(env, Member::qxSlide_Window, slide) : nullObjectAtom;
    // A stage object whose slide names this same window would call itself without end, so that
    // case answers null.
    if (!windowHas(window) || window == self->toAtom())
        return nullObjectAtom;
    // The climb repeats for nested windows. If stage window A sits on a slide in stage window B,
    // and B sits on a slide in frame window F, A asks B, B asks F, and F answers with itself.
    return kit::get(env, Member::qxWindow_RootWindowInfo, window);
}

bool qxWindow_IsStageObject_get(EventDispatcherObject* self, MethodEnv* env)
{
    return windowFields(env, self)->m_bStageObject;
}

tapestry::SpriteObject* qxWindow_ModalScreen_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::SpriteObject>(kit::A(windowFields(env, self)->m_spModalScreen));
}

void qxWindow_SetActiveTimeline(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    Atom manager = windowFields(env, self)->m_oTimelineManager;
    // A window with its own manager handles the change itself. The manager ignores a slide that is
    // already active, so repeated calls raise no further event.
    if (windowHas(manager)) {
        kit::call(env, Member::qxTimelineManager_SetActiveTimelineSlide, manager, slide);
        return;
    }
    // This return is needed after Destroy, when an ordinary window has no manager. Its root is the
    // window itself, so going on would call this method again without end.
    if (!windowFields(env, self)->m_bStageObject)
        return;
    Atom root = qxWindow_RootWindowInfo_get(self, env);
    if (windowHas(root))
        kit::call(env, Member::qxWindow_SetActiveTimeline, root, slide);
}

bool qxWindow_WaitingSlideHistory_get(EventDispatcherObject* self, MethodEnv* env)
{
    return windowFields(env, self)->m_bWaitingSlideHistory;
}
void qxWindow_WaitingSlideHistory_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    windowFields(env, self)->m_bWaitingSlideHistory = value;
}
bool qxWindow_WaitingNoTransitions_get(EventDispatcherObject* self, MethodEnv* env)
{
    return windowFields(env, self)->m_bWaitingNoTransitions;
}
void qxWindow_WaitingNoTransitions_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    windowFields(env, self)->m_bWaitingNoTransitions = value;
}
bool qxWindow_WaitingReplay_get(EventDispatcherObject* self, MethodEnv* env)
{
    return windowFields(env, self)->m_bWaitingReplay;
}
void qxWindow_WaitingReplay_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    windowFields(env, self)->m_bWaitingReplay = value;
}
Atom qxWindow_WaitingSlide_get(EventDispatcherObject* self, MethodEnv* env)
{
    return windowFields(env, self)->m_oWaitingSlide;
}
void qxWindow_WaitingSlide_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    // The slide set here hides the shown one from CurrentSlide_get until it is set back to null.
    storeAndMaybeSave(self, env, &qxWindowInstanceSlots::m_oWaitingSlide, value);
}
bool qxWindow_WaitingLoad_get(EventDispatcherObject* self, MethodEnv* env)
{
    // There is no separate flag: a load is waiting exactly as long as a waiting slide is stored.
    return windowHas(windowFields(env, self)->m_oWaitingSlide);
}
Atom qxWindow_CurrentSlide_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom waiting = windowFields(env, self)->m_oWaitingSlide;
    // The waiting slide wins over the shown one. With A shown and B waiting the answer is B, so
    // resume data and history steps already work from B. Code that needs the slide really on show
    // must read m_oCurrentSlide, as Close does.
    return windowHas(waiting) ? waiting : windowFields(env, self)->m_oCurrentSlide;
}
void qxWindow_CurrentSlide_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    // This writes the shown slide only. While another slide is waiting, the getter still answers
    // with the waiting one, not with the value just set.
    storeAndMaybeSave(self, env, &qxWindowInstanceSlots::m_oCurrentSlide, value);
}

String* qxWindow_Id_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(windowFields(env, self)->m_strId));
}
String* qxWindow_AlignTo_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::newText(env, definitionText(self, env, TAPESTRY_SLOT(qdWindowInstanceSlots, alignto)));
}
String* qxWindow_Align_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::newText(env, definitionText(self, env, TAPESTRY_SLOT(qdWindowInstanceSlots, align)));
}
String* qxWindow_VAlign_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::newText(env, definitionText(self, env, TAPESTRY_SLOT(qdWindowInstanceSlots, valign)));
}
int32_t qxWindow_ResumeIndex_get(EventDispatcherObject* self, MethodEnv* env)
{
    return windowFields(env, self)->m_nResumeIndex;
}
void qxWindow_StoreResumeOnSlideSet(EventDispatcherObject* self, MethodEnv* env)
{
    // This arms a single save: the next set of either the shown or the waiting slide runs it and
    // clears the flag.
    windowFields(env, self)->m_bStoreResumeOnSet = true;
}

// ---- resume text ----

String* qxWindow_GetSlideResumeReference(EventDispatcherObject*, Atom slide, MethodEnv* env)
{
    // A destroyed slide is written like no slide at all. In a history text such an entry reads
    // back as null and is left out of the restored list.
    if (!windowHas(slide) || atomToBoolean(kit::get(env, Member::qxSprite_ObjectDestroyed, slide)))
        return kit::newText(env, "9");
    Atom draw = kit::get(env, Member::qxSlide_SlideDraw, slide);
    if (windowHas(draw)) {
        Atom scene = kit::get(env, Member::qxSlideDraw_Scene, draw);
        // The order is the slide's place in its draw, the scene, then the draw, and the reader
        // depends on it. Draw index 2 in scene 0 of draw 1 gives "1" and the chunks for 2, 0 and
        // 1. A draw without a scene writes 0, which keeps the number of chunks at three.
        return kit::newText(env,
            u"1" + numberChunk(windowIntOf(env, slide, Member::qxSlide_DrawIndex))
                + numberChunk(windowHas(scene) ? windowIntOf(env, scene, Member::qxScene_Index) : 0)
                + numberChunk(windowIntOf(env, draw, Member::qxSlideDraw_Index)));
    }
    Atom scene = kit::get(env, Member::qxSlide_Scene, slide);
    // A slide that was not drawn uses its own index in place of the draw index and has two chunks.
    // The leading "0" tells the reader not to look for a third.
    return kit::newText(env,
        u"0" + numberChunk(windowIntOf(env, slide, Member::qxSlideBase_Index))
            + numberChunk(windowHas(scene) ? windowIntOf(env, scene, Member::qxScene_Index) : 0));
}

String* qxWindow_GetCurrentSlideResumeReference(EventDispatcherObject* self, MethodEnv* env)
{
    // This goes through the getter, so a slide still waiting to be shown is the one saved.
    return qxWindow_GetSlideResumeReference(self, qxWindow_CurrentSlide_get(self, env), env);
}

// The window's index, its slide, then the history up to and including the present entry.
String* qxWindow_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    // The window's index comes first, so whoever reads the text can tell which window the rest
    // belongs to before reading any slide.
    std::u16string text = numberChunk(qxWindow_ResumeIndex_get(self, env));
    text += kit::units(qxWindow_GetCurrentSlideResumeReference(self, env));
    std::u16string entries;
    // Entries ahead of the present one are not saved. With four entries and index 1, entries 0 and
    // 1 are written. An empty history gives last = -1, and the loop does not run. The smaller
    // value also covers an index left over from before Close emptied the list.
    int32_t last = std::min(historyIndex(self, env), historyLength(self, env) - 1);
    for (int32_t i = 0; i <= last; ++i)
        entries += kit::units(qxWindow_GetSlideResumeReference(self, historyAt(self, env, i), env));
    // The references are wrapped in one chunk, so a reader can take the whole history in one piece
    // although the number of entries is not written.
    return kit::newText(env, text + triggers::createChunk(entries));
}

// Reads one slide reference from the front of the text; m_oRestoreChunk's remainder is the rest.
// A "9" names no slide and has nothing after it.
Atom qxWindow_GetSlideFromResumeString(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? kit::units(text) : std::u16string();
    // Missing or empty text is read as "no slide", the same as a "9".
    char16_t kind = all.empty() ? u'9' : all[0];
    // The empty case is kept apart because substr(1) throws on an empty string.
    std::u16string rest = all.empty() ? all : all.substr(1);
    if (kind == u'9') {
        kit::storeAtom(self, &windowFields(env, self)->m_oRestoreChunk,
            kit::construct(env, Type::qxChunk, kit::textAtom(env, u"")));
        // The chunk read nothing: its remainder must be the text after the "9".
        Atom chunk = windowFields(env, self)->m_oRestoreChunk;
        // RestoreSlideHistory continues from this remainder. If it stayed as the chunk built from
        // empty text left it, the entries after a "9" would be lost.
        kit::storeString(kit::objectOf<BaseObject>(chunk),
            &kit::slotsOf<qxChunkInstanceSlots>(env, chunk)->m_strRemainder, kit::newText(env, rest));
        return nullObjectAtom;
    }
    // The third number starts at -1 and is overwritten only for a drawn slide, so it also tells
    // GetSlideFromResumeReference which lookup to use.
    int32_t numbers[3] = { 0, 0, -1 };
    int count = kind == u'1' ? 3 : 2;
    Atom chunk = nullObjectAtom;
    // Each round takes one chunk off the front and goes on with its remainder. The chunk of the
    // last round therefore holds the text that follows this whole reference.
    for (int i = 0; i < count; ++i) {
        chunk = kit::construct(env, Type::qxChunk, kit::textAtom(env, rest));
        numbers[i] = triggers::unsignedValue(kit::textOrEmpty(env, kit::get(env, Member::qxChunk_Data, chunk)));
        rest = kit::textOrEmpty(env, kit::get(env, Member::qxChunk_Remainder, chunk));
    }
    // The caller picks up the unread text from here, so it must be read before another reference
    // is parsed and replaces it.
    kit::storeCoerced(self, &windowFields(env, self)->m_oRestoreChunk, chunk);
    return qxWindow_GetSlideFromResumeReference(self, numbers[0], numbers[1], numbers[2], env);
}

Atom qxWindow_GetSlideFromResumeReference(EventDispatcherObject* self, int32_t a, int32_t b, int32_t c, MethodEnv* env)
{
    Atom handler = windowFields(env, self)->m_oActionHandler;
    if (!windowHas(handler))
        return nullObjectAtom;
    // The handler wants the scene first, while the text has the slide first, hence the changed
    // order. Numbers 2, 0, 1 arrive as a = 2, b = 0, c = 1 and are passed on as scene 0, draw 1,
    // slide 2; with c = -1 just scene b and slide a are passed.
    Atom slide = c == -1
        ? kit::call(env, Member::qxActionHandler_GetSlideByResumeReference, handler, kit::Ai(env, b), kit::Ai(env, a))
        : kit::call(env, Member::qxActionHandler_GetDrawSlideByResumeReference, handler, kit::Ai(env, b),
            kit::Ai(env, c), kit::Ai(env, a));
    return atomIsObject(slide) ? slide : nullObjectAtom;
}

String* qxWindow_GetSlideAbsoluteIdFromResumeString(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    // Parsing the text replaces m_oRestoreChunk, so this call also moves the point from which
    // reading would continue.
    Atom slide = qxWindow_GetSlideFromResumeString(self, text, env);
    if (!windowHas(slide))
        return nullptr;
    return kit::newText(
        env, u"_player." + kit::textOrEmpty(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, slide)));
}

// Expects the bare references, that is, the data of the history chunk written by GetResumeData and
// not the chunk itself. The old history is replaced even when the text is null or empty.
void qxWindow_RestoreSlideHistory(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom list = kit::newArray(env);
    kit::store(self, &windowFields(env, self)->m_arrHistory, list);
    std::u16string rest = text ? kit::units(text) : std::u16string();
    // Every reference read consumes at least its flag, so the text runs out.
    while (!rest.empty()) {
        Atom slide = qxWindow_GetSlideFromResumeString(self, kit::newText(env, rest), env);
        // A reference that finds no slide is traced and skipped, so the list can be shorter than
        // the saved one. Of three references with an unknown second, two entries remain and the
        // index ends at 1.
        if (windowHas(slide))
            kit::push(env, list, slide);
        else
            triggers::trace(env,
                u"WARNING: The window '" + kit::units(windowFields(env, self)->m_strId) + u"' history names no slide");
        rest
            = kit::textOrEmpty(env, kit::get(env, Member::qxChunk_Remainder, windowFields(env, self)->m_oRestoreChunk));
    }
    // The saved text stops at the present entry, so the last one restored is where the window
    // stood. With nothing restored the index is -1.
    setHistoryIndex(self, env, historyLength(self, env) - 1);
}

// ---- history ----

void qxWindow_AddHistorySlide(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    // Adding a slide after stepping back drops the entries that lay ahead. With A, B, C, D and
    // index 1, adding E leaves A, B, E and index 2. A slide equal to the present entry is added
    // again, as there is no check for duplicates.
    int32_t index = historyIndex(self, env);
    int32_t length = historyLength(self, env);
    Atom list = history(self, env);
    // Setting the array's length cuts the entries after the present one. The test keeps a stale or
    // last index from making the list longer.
    if (index < length - 1)
        kit::set(env, builtin::Member::Array_length, list, kit::Ai(env, index + 1));
    kit::push(env, list, slide);
    // The index is taken from the new length rather than counted up, so it is right again even if
    // it was stale before, as it can be after Close.
    setHistoryIndex(self, env, historyLength(self, env) - 1);
}

Atom qxWindow_GetNextHistorySlide(EventDispatcherObject* self, MethodEnv* env)
{
    int32_t index = historyIndex(self, env);
    if (index >= historyLength(self, env) - 1)
        return nullObjectAtom;
    // This is a step and not a look ahead: the index has moved before the caller uses the slide.
    setHistoryIndex(self, env, index + 1);
    return historyAt(self, env, index + 1);
}

void qxWindow_IncrementHistoryIndex(EventDispatcherObject* self, MethodEnv* env)
{
    // The index stops at the last entry, and an empty list gives -1.
    setHistoryIndex(self, env, std::min(historyIndex(self, env) + 1, historyLength(self, env) - 1));
}

Atom qxWindow_GetPrevHistorySlide(EventDispatcherObject* self, bool adjust, MethodEnv* env)
{
    int32_t index = historyIndex(self, env);
    // Index 0 has nothing before it. The second test catches an index left over from before Close:
    // index 3 with an empty list answers null instead of reading entry 2.
    if (index <= 0 || index > historyLength(self, env))
        return nullObjectAtom;
    // With adjust false this is only a look back, and the present position stays where it is.
    if (adjust)
        setHistoryIndex(self, env, index - 1);
    return historyAt(self, env, index - 1);
}

// The index stays at the entry found, so that the next ordinary step cuts the history after it.
Atom qxWindow_GetPrevHistoryScene(EventDispatcherObject* self, String* sceneId, MethodEnv* env)
{
    // Below index 1 there is no earlier entry to go back to.
    if (historyIndex(self, env) < 1)
        return nullObjectAtom;
    std::u16string wanted = sceneId ? kit::units(sceneId) : std::u16string();
    for (int32_t i = historyLength(self, env) - 2; i >= 0; --i) {
        Atom slide = historyAt(self, env, i);
        // Compares by scene id, skipping empty entries. With scenes S1, S1, S2, S2, index 3 and S2
        // given, entry 2 is still S2 and entry 1 is S1, so entry 1 is returned and becomes the
        // index.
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
    std::u16string wanted = groupId ? kit::units(groupId) : std::u16string();
    for (int32_t i = historyLength(self, env) - 2; i >= 0; --i) {
        Atom slide = historyAt(self, env, i);
        // Works like the scene search but compares the slide's history group and does not move the
        // index. A slide without a group has the empty text, which differs from any named group
        // and so counts as a match for one.
        if (windowHas(slide) && kit::textOrEmpty(env, kit::get(env, Member::qxSlide_HistoryGroup, slide)) != wanted)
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
    // The index was already moved back when the slide was fetched. If the jump is refused or there
    // is no handler, it is moved forward again: from 3 to 2 and back to 3.
    if (windowHas(slide) && !historyJump(self, env, slide))
        qxWindow_IncrementHistoryIndex(self, env);
}

void qxWindow_GotoPrevHistoryScene(EventDispatcherObject* self, MethodEnv* env)
{
    Atom current = qxWindow_CurrentSlide_get(self, env);
    // The starting point is the waiting slide if there is one. Without any slide the wanted id is
    // empty, so the search takes the first entry it meets whose scene has an id.
    Atom slide = qxWindow_GetPrevHistoryScene(
        self, kit::newText(env, windowHas(current) ? sceneIdOf(env, current) : std::u16string()), env);
    if (windowHas(slide))
        historyJump(self, env, slide);
}

void qxWindow_GotoPrevHistoryGroup(EventDispatcherObject* self, MethodEnv* env)
{
    Atom current = qxWindow_CurrentSlide_get(self, env);
    Atom slide = qxWindow_GetPrevHistoryGroup(self,
        kit::newText(env,
            windowHas(current) ? kit::textOrEmpty(env, kit::get(env, Member::qxSlide_HistoryGroup, current))
                               : std::u16string()),
        env);
    if (windowHas(slide))
        historyJump(self, env, slide);
}

// ---- focus: a window takes no focus itself ----

bool qxWindow_IsFocusEnabled(EventDispatcherObject*, MethodEnv*) { return false; }
bool qxWindow_SetFocus(EventDispatcherObject*, bool, MethodEnv*) { return false; }
bool qxWindow_SetLastFocus(EventDispatcherObject*, bool, MethodEnv*) { return false; }
// The one focus answer that is true: the window reports children that can take focus, while the
// calls around it answer false or null or do nothing.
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
    // The window does not close itself here. It tells its listeners under the same type text as
    // EVT_CLOSE_CLICKED, with itself as the event's window, and whoever listens decides whether to
    // call Close.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxWindowEvent, self->toAtom(), kit::textAtom(env, "evt_window_close_clicked"),
            falseAtom, falseAtom));
}

void qxWindow_Close(EventDispatcherObject* self, MethodEnv* env)
{
    // Reads the slot and not the getter, because the slide that is on show must hear of the
    // closing, not one that is still waiting.
    Atom current = windowFields(env, self)->m_oCurrentSlide;
    // The slide is told first, while the window is still on display and its state is still in
    // place. The check lets a slide without this method pass.
    if (windowHas(current) && kit::answers(env, Member::qxSlide_SlideWindowClosing, current))
        kit::call(env, Member::qxSlide_SlideWindowClosing, current);
    if (windowHas(visualOf(self, env)) && kit::answers(env, Member::wgIWindow_GetDisplayObject, visualOf(self, env)))
        removeFromParent(env, callImpl(self, env, Member::wgIWindow_GetDisplayObject));
    removeFromParent(env, kit::A(windowFields(env, self)->m_spModalScreen));
    // The list is replaced by an empty one, not by null, so new slides can be added afterwards.
    // The index keeps its old value; the history methods check it against the length, and the next
    // add sets it anew.
    kit::store(self, &windowFields(env, self)->m_arrHistory, kit::newArray(env));
    // Both slots are written directly and not through the setters, so closing does not use up a
    // pending resume save or write resume data without a slide.
    kit::storeAtom(self, &windowFields(env, self)->m_oCurrentSlide, nullObjectAtom);
    kit::storeAtom(self, &windowFields(env, self)->m_oWaitingSlide, nullObjectAtom);
    windowFields(env, self)->m_bOpen = false;
}

// Drops references and nothing else: it takes nothing off the display and tells no slide. Close
// needs the visual window and the modal screen for that, so it has to come before this call. The
// id and the flags stay, so toString still works.
void qxWindow_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    kit::storeAtom(self, &windowFields(env, self)->m_oWindowImpl, nullObjectAtom);
    kit::storeObject(self, &windowFields(env, self)->m_arrHistory, nullptr);
    kit::storeAtom(self, &windowFields(env, self)->m_oCurrentSlide, nullObjectAtom);
    kit::storeAtom(self, &windowFields(env, self)->m_oActionHandler, nullObjectAtom);
    kit::storeAtom(self, &windowFields(env, self)->m_oWaitingSlide, nullObjectAtom);
    kit::storeObject(self, &windowFields(env, self)->m_spModalScreen, nullptr);
    kit::storeAtom(self, &windowFields(env, self)->m_dataWindow, nullObjectAtom);
    kit::storeAtom(self, &windowFields(env, self)->m_oTimelineManager, nullObjectAtom);
}

// ---- the visual window ----

double qxWindow_ShadeAlpha_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The visual window gives the shade as a percentage and callers get a fraction: 40 becomes
    // 0.4.
    return kit::toNumber(fromImpl(self, env, Member::wgIWindow_ShadeAlpha)) / 100;
}
int32_t qxWindow_width_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The visual window may answer with a fraction; the engine works with whole numbers, so the
    // value is cut to an int. Height, x and y are read the same way.
    return doubleToInt32(kit::toNumber(fromImpl(self, env, Member::wgIWindow_width)));
}
int32_t qxWindow_height_get(EventDispatcherObject* self, MethodEnv* env)
{
    return doubleToInt32(kit::toNumber(fromImpl(self, env, Member::wgIWindow_height)));
}
int32_t qxWindow_x_get(EventDispatcherObject* self, MethodEnv* env)
{
    return doubleToInt32(kit::toNumber(fromImpl(self, env, Member::wgIWindow_x)));
}
void qxWindow_x_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    // The position is kept by the visual window and not in a field here, so without one the value
    // is dropped and is not applied later.
    if (windowHas(visualOf(self, env)))
        kit::set(env, Member::wgIWindow_x, visualOf(self, env), kit::num(env, value));
}
int32_t qxWindow_y_get(EventDispatcherObject* self, MethodEnv* env)
{
    return doubleToInt32(kit::toNumber(fromImpl(self, env, Member::wgIWindow_y)));
}
void qxWindow_y_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    if (windowHas(visualOf(self, env)))
        kit::set(env, Member::wgIWindow_y, visualOf(self, env), kit::num(env, value));
}
Atom qxWindow_DisplayObj_get(EventDispatcherObject* self, MethodEnv* env)
{
    return callImpl(self, env, Member::wgIWindow_GetDisplayObject);
}
Atom qxWindow_GetSlideContainer(EventDispatcherObject* self, MethodEnv* env)
{
    return callImpl(self, env, Member::wgIWindow_GetSlideContainer);
}
Atom qxWindow_GetSlideRect(EventDispatcherObject* self, MethodEnv* env)
{
    return callImpl(self, env, Member::wgIWindow_GetSlideRect);
}
double qxWindow_SlideScale_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The scale is passed on as the visual window gives it, without the division by 100 that the
    // shade gets.
    return kit::toNumber(fromImpl(self, env, Member::wgIWindow_SlideScale));
}
bool qxWindow_ScaleToFit_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Without a visual window the undefined value converts to false.
    return atomToBoolean(fromImpl(self, env, Member::wgIWindow_ScaleToFit));
}
void qxWindow_SetTitle(EventDispatcherObject* self, String* title, MethodEnv* env)
{
    // Without a visual window the title is dropped and not kept for later; the three control
    // methods below behave the same way.
    callImpl(self, env, Member::wgIWindow_SetTitle, kit::A(title));
}
void qxWindow_SetControlLayout(EventDispatcherObject* self, String* layout, MethodEnv* env)
{
    callImpl(self, env, Member::wgIWindow_SetControlLayout, kit::A(layout));
}
void qxWindow_EnableWindowControl(EventDispatcherObject* self, String* id, bool enable, MethodEnv* env)
{
    callImpl(self, env, Member::wgIWindow_EnableWindowControl, kit::A(id), kit::A(enable));
}
void qxWindow_SetWindowControlVisible(EventDispatcherObject* self, String* id, bool visible, MethodEnv* env)
{
    callImpl(self, env, Member::wgIWindow_SetControlVisible, kit::A(id), kit::A(visible));
}

String* qxWindow_toString(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::newText(env, u"qxWindow::" + kit::units(windowFields(env, self)->m_strId));
}

// ---- qxWindowEvent ----

void qxWindowEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    // This text must stay equal to the literal that OnCloseClicked passes, or listeners that use
    // the constant will not hear the event.
    kit::storeString(self, &kit::classSlots<qxWindowEventClassSlots>(self)->EVT_CLOSE_CLICKED,
        kit::newText(env, "evt_window_close_clicked"));
    kit::storeString(
        self, &kit::classSlots<qxWindowEventClassSlots>(self)->EVT_OPEN, kit::newText(env, "evt_window_open"));
    kit::storeString(
        self, &kit::classSlots<qxWindowEventClassSlots>(self)->EVT_RESTORE, kit::newText(env, "evt_window_restore"));
}

void qxWindowEvent_constructor(
    EventObject* self, Atom window, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    // The base constructor sets up type, bubbles and cancelable, which the clone below reads back
    // through the Event getters.
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
    kit::storeCoerced(self, &kit::slots<qxWindowEventInstanceSlots>(env, self)->m_oWindow,
        windowHas(window) ? window : nullObjectAtom);
}

Atom qxWindowEvent_Window_get(EventObject* self, MethodEnv* env)
{
    return kit::slots<qxWindowEventInstanceSlots>(env, self)->m_oWindow;
}

EventObject* qxWindowEvent_clone(EventObject* self, MethodEnv* env)
{
    // The platform clones an event that is dispatched again. Without this override the copy would
    // be a plain Event and lose its window.
    Atom copy = kit::construct(env, Type::qxWindowEvent, kit::slots<qxWindowEventInstanceSlots>(env, self)->m_oWindow,
        kit::get(env, api::Member::Event_type, self->toAtom()),
        kit::get(env, api::Member::Event_bubbles, self->toAtom()),
        kit::get(env, api::Member::Event_cancelable, self->toAtom()));
    return kit::objectOf<EventObject>(copy);
}

String* qxWindowEvent_toString(EventObject* self, MethodEnv* env)
{
    Atom names[4] = { kit::textAtom(env, "type"), kit::textAtom(env, "bubbles"), kit::textAtom(env, "cancelable"),
        kit::textAtom(env, "eventPhase") };
    // The text lists these four properties; the window is not among them.
    return mvmplus::api::compiled::Event_formatToString(self, kit::newText(env, "qxWindowEvent"), names, 4, env);
}

} // namespace mvmplus::courseplayer::compiled
