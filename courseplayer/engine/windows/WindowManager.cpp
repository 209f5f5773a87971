// qxWindowManager: the frame window at the bottom of a stack of open windows, the course's pop-up
// windows made from their definitions the first time they open (their visual side asked of the
// frame) and reused afterwards, the current window as the top of the stack, closing with the new
// top announced, and the resume text of every open window.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Ids/qxWindowEvent.h"
#include "generated/courseplayer/engine/Ids/qxWindowManager.h"
#include "generated/courseplayer/engine/Ids/wgIFrame.h"
#include "generated/courseplayer/engine/Ids/wgIWindow.h"
#include "generated/courseplayer/engine/Slots/qxWindowManager.h"
#include "generated/courseplayer/engine/qxWindowManager.h"
#include "generated/courseplayer/model/Ids/qdWindow.h"
#include "generated/courseplayer/model/Slots/qdWindow.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

qxWindowManagerInstanceSlots* windowManagerFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxWindowManagerInstanceSlots>(env, self);
}

using tapestry::EventDispatcherObject;
using tapestry::EventObject;

bool managerHas(Atom value) { return !kit::isNothing(value); }

Atom stackOf(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::A(windowManagerFields(env, self)->m_vectWindowStack);
}
// Copies the stack into a vector, bottom window first, so callers can loop over it while the live
// array is being changed. With no stack stored, as after Destroy, the result is empty.
std::vector<Atom> stackItems(EventDispatcherObject* self, MethodEnv* env)
{
    std::vector<Atom> out;
    Atom stack = stackOf(self, env);
    if (!managerHas(stack))
        return out;
    for (uint32_t i = 0; i < kit::lengthOf(env, stack); ++i)
        out.push_back(kit::itemOf(env, stack, i));
    return out;
}
// Looks an id up in the table of windows made so far, which still holds windows that have since
// been closed. A missing table, a null id or an entry that is not an object all come back as null,
// so callers need a single test.
Atom mapped(EventDispatcherObject* self, MethodEnv* env, String* id)
{
    Atom map = windowManagerFields(env, self)->m_listWindows;
    if (!managerHas(map) || !id)
        return nullObjectAtom;
    Atom window = kit::dynamicProperty(env, map, id);
    return atomIsObject(window) ? window : nullObjectAtom;
}

// The event is dispatched on the manager itself, not on the window, which travels as the event's
// first argument. A missing window is passed as null.
void announceWindow(EventDispatcherObject* self, MethodEnv* env, Atom window, const char* type)
{
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxWindowEvent, managerHas(window) ? window : nullObjectAtom, kit::textAtom(env, type),
            falseAtom, falseAtom));
}

} // namespace

void qxWindowManager_classInit(ClassClosure*, MethodEnv*) { }

void qxWindowManager_constructor(EventDispatcherObject* self, Atom actionHandler, Atom windowData, MethodEnv* env)
{
    kit::constructBase(env, self, { nullObjectAtom });
    kit::storeCoerced(self, &windowManagerFields(env, self)->m_oActionHandler, actionHandler);
    kit::storeCoerced(self, &windowManagerFields(env, self)->m_vectWindowData, windowData);
    // The two containers differ in lifetime: the stack holds open windows in order, while the
    // table keeps windows by id after they close, so they can be opened again.
    kit::store(self, &windowManagerFields(env, self)->m_vectWindowStack, kit::newArray(env));
    kit::storeAtom(self, &windowManagerFields(env, self)->m_listWindows, kit::newPlainObject(env));
}

// Wraps the frame in a window of its own, with a fresh definition whose id is "_frame". This has
// to run before the first pop-up opens, because OpenWindow asks the stored frame for visuals and
// CloseAllWindows takes the bottom entry to be the frame.
void qxWindowManager_SetFrame(EventDispatcherObject* self, Atom frame, MethodEnv* env)
{
    kit::storeCoerced(self, &windowManagerFields(env, self)->m_oFrame, frame);
    Atom data = kit::construct(env, Type::qdWindow);
    kit::storeString(kit::objectOf<BaseObject>(data), &kit::slotsOf<qdWindowInstanceSlots>(env, data)->id,
        kit::newText(env, "_frame"));
    // The frame window gets number 0; pop-ups are numbered from 1 in OpenWindow.
    Atom window = kit::construct(
        env, Type::qxWindow, windowManagerFields(env, self)->m_oActionHandler, frame, data, kit::Ai(env, 0), falseAtom);
    kit::set(env, Member::qxWindow_Open, window, trueAtom);
    // Inserting at the front puts the frame beneath whatever is on the stack. It is opened here
    // directly, without the open event or the close listener that a pop-up gets.
    kit::call(env, builtin::Member::Array_unshift, stackOf(self, env), window);
    kit::setDynamicProperty(env, windowManagerFields(env, self)->m_listWindows, kit::newText(env, "_frame"), window);
}

// The top is the last element of the stack; an empty stack gives null.
Atom qxWindowManager_CurrentWindow_get(EventDispatcherObject* self, MethodEnv* env)
{
    std::vector<Atom> stack = stackItems(self, env);
    return stack.empty() ? nullObjectAtom : stack.back();
}

// The id "_current" is an alias for the top of the stack and is tested before the table. Other ids
// may return a window that is closed at the moment, so callers that care must check its Open
// property.
Atom qxWindowManager_GetWindowById(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    if (id && kit::units(id) == u"_current")
        return qxWindowManager_CurrentWindow_get(self, env);
    return mapped(self, env, id);
}

// Hands out the manager's own array, not a copy as stackItems does, so later opens and closes show
// up in it.
ArrayObject* qxWindowManager_ActiveWindows_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::objectOf<ArrayObject>(stackOf(self, env));
}

// Every open window, bottom first, each as one chunk.
String* qxWindowManager_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string text;
    for (Atom window : stackItems(self, env))
        text += triggers::createChunk(kit::textOf(env, kit::call(env, Member::qxWindow_GetResumeData, window)));
    return kit::newText(env, text);
}

// The pop-ups open when the call begins, lowest first; each close announces its own new top.
void qxWindowManager_CloseAllWindows(EventDispatcherObject* self, MethodEnv* env)
{
    // The copy matters because CloseWindow removes entries from the live array. With frame, A, B,
    // the loop closes A at 1 and B at 2; on the live array B would slide down to 1 and be missed.
    // Starting at 1 leaves the frame open.
    std::vector<Atom> stack = stackItems(self, env);
    for (size_t i = 1; i < stack.size(); ++i)
        qxWindowManager_CloseWindow(
            self, kit::newText(env, kit::textOrEmpty(env, kit::get(env, Member::qxWindow_Id, stack[i]))), env);
}

void qxWindowManager_OnCloseClicked(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom window = kit::get(env, Member::qxWindowEvent_Window, event->toAtom());
    if (managerHas(window))
        qxWindowManager_CloseWindow(
            self, kit::newText(env, kit::textOrEmpty(env, kit::get(env, Member::qxWindow_Id, window))), env);
}

// Does nothing for an unknown id, a window already closed, or the frame. The frame test reads the
// window's own id instead of the argument, since "_current" resolves to the frame when no pop-up
// is open.
void qxWindowManager_CloseWindow(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom window = qxWindowManager_GetWindowById(self, id, env);
    if (!managerHas(window) || !atomToBoolean(kit::get(env, Member::qxWindow_Open, window))
        || kit::textOrEmpty(env, kit::get(env, Member::qxWindow_Id, window)) == u"_frame")
        return;
    kit::call(env, Member::qxWindow_Close, window);
    Atom handler = windowManagerFields(env, self)->m_oActionHandler;
    // This extra call on the action handler is made just for courses whose XMLVersion is below 2.
    if (kit::statics<qxUtilsClassSlots>(env)->XMLVersion < 2 && managerHas(handler))
        kit::call(env, Member::qxActionHandler_CloseAllWebObjects, handler, falseAtom);
    // The position is searched for after the close calls above, so any change they made to the
    // stack is already counted in the index given to splice.
    std::vector<Atom> stack = stackItems(self, env);
    for (size_t i = 0; i < stack.size(); ++i)
        if (stack[i] == window) {
            kit::call(env, builtin::Member::Array_splice, stackOf(self, env), kit::Ai(env, static_cast<int32_t>(i)),
                kit::Ai(env, 1));
            break;
        }
    // Sent after the removal, so it carries the window now on top. Closing A in frame, A, B
    // announces B, even though B was already the top.
    announceWindow(self, env, qxWindowManager_CurrentWindow_get(self, env), "evt_window_restore");
}

// Returns the zero-based position of the first definition with this id, or -1 if there are no
// definitions or none matches. A null id is compared as empty text.
int32_t qxWindowManager_GetWindowDataIndex(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom data = windowManagerFields(env, self)->m_vectWindowData;
    if (!managerHas(data))
        return -1;
    std::u16string wanted = id ? kit::units(id) : std::u16string();
    for (uint32_t i = 0; i < kit::lengthOf(env, data); ++i) {
        Atom definition = kit::itemOf(env, data, i);
        if (managerHas(definition)
            && kit::textOrEmpty(env, kit::fieldOf(env, definition, TAPESTRY_SLOT(qdWindowInstanceSlots, id))) == wanted)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Opens a pop-up by its definition's id, returning null with a trace when no definition has it.
// The width and height arguments count only the first time, when the frame is asked for the
// visual; a reused window ignores them.
Atom qxWindowManager_OpenWindow(EventDispatcherObject* self, String* id, int32_t width, int32_t height, MethodEnv* env)
{
    int32_t index = qxWindowManager_GetWindowDataIndex(self, id, env);
    if (index < 0) {
        triggers::trace(env, u"ERROR: The window '" + (id ? kit::units(id) : std::u16string()) + u"' does not exist");
        return nullObjectAtom;
    }
    Atom window = mapped(self, env, id);
    if (!managerHas(window)) {
        Atom definition
            = kit::itemOf(env, windowManagerFields(env, self)->m_vectWindowData, static_cast<uint32_t>(index));
        Atom frame = windowManagerFields(env, self)->m_oFrame;
        // The order of steps is fixed by what each needs: the visual goes into the window's
        // constructor, and the finished window then supplies the timeline manager handed back to
        // the visual.
        Atom visual = managerHas(frame) ? kit::call(env, Member::wgIFrame_GetWindow, frame,
                          kit::fieldOf(env, definition, TAPESTRY_SLOT(qdWindowInstanceSlots, linkid)),
                          kit::Ai(env, width), kit::Ai(env, height))
                                        : nullObjectAtom;
        // The number is the definition's index plus one, so the first definition, index 0, becomes
        // window 1 and stays distinct from the frame's 0.
        window = kit::construct(env, Type::qxWindow, windowManagerFields(env, self)->m_oActionHandler, visual,
            definition, kit::Ai(env, index + 1), falseAtom);
        // Stored under the id the window itself reports, which is also the id that the close paths
        // pass to CloseWindow.
        kit::setDynamicProperty(env, windowManagerFields(env, self)->m_listWindows,
            kit::newText(env, kit::textOrEmpty(env, kit::get(env, Member::qxWindow_Id, window))), window);
        if (managerHas(visual)) {
            kit::call(env, Member::wgIWindow_SetWindowTimeline, visual,
                kit::get(env, Member::qxWindow_TimelineManager, window));
            // The visual's final size comes from the definition, not from the arguments passed to
            // the frame above.
            kit::set(env, Member::wgIWindow_width, visual,
                kit::fieldOf(env, definition, TAPESTRY_SLOT(qdWindowInstanceSlots, width)));
            kit::set(env, Member::wgIWindow_height, visual,
                kit::fieldOf(env, definition, TAPESTRY_SLOT(qdWindowInstanceSlots, height)));
        } else {
            // A missing visual is not fatal: the window is still kept, opened and stacked.
            triggers::trace(env, u"WARNING: The frame gave no visual window for '" + kit::units(id) + u"'");
        }
    }
    kit::set(env, Member::qxWindow_Open, window, trueAtom);
    kit::push(env, stackOf(self, env), window);
    // Routes the window's close click to OnCloseClicked on this manager, with no capture, priority
    // 0 and a strong reference.
    kit::call(env, api::Member::EventDispatcher_addEventListener, window,
        kit::textAtom(env, "evt_window_close_clicked"),
        kit::boundMethod(env, self, nullObjectAtom, Member::qxWindowManager_OnCloseClicked), falseAtom, kit::Ai(env, 0),
        falseAtom);
    // Announced last, so listeners find the window already open and returned as the current one.
    announceWindow(self, env, window, "evt_window_open");
    return window;
}

// Walks the table instead of the stack, so closed windows kept for reuse are destroyed along with
// the open ones and the frame.
void qxWindowManager_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    Atom map = windowManagerFields(env, self)->m_listWindows;
    if (managerHas(map))
        for (Atom key : kit::keysOf(env, map)) {
            Atom window = kit::dynamicProperty(env, map, kit::textOrNull(env, key));
            if (atomIsObject(window))
                kit::call(env, Member::qxWindow_Destroy, window);
        }
    // References are dropped after the windows are destroyed. From here lookups give null, the
    // stack reads as empty, and OpenWindow finds no definition and returns null.
    kit::storeAtom(self, &windowManagerFields(env, self)->m_listWindows, nullObjectAtom);
    kit::storeObject(self, &windowManagerFields(env, self)->m_vectWindowStack, nullptr);
    kit::storeAtom(self, &windowManagerFields(env, self)->m_vectWindowData, nullObjectAtom);
    kit::storeAtom(self, &windowManagerFields(env, self)->m_oActionHandler, nullObjectAtom);
    kit::storeAtom(self, &windowManagerFields(env, self)->m_oFrame, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
