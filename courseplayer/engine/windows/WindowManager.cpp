// qxWindowManager: the frame window at the bottom of a stack of open windows, the course's pop-up
// windows made from their definitions the first time they open (their visual side asked of the
// frame) and reused afterwards, the current window as the top of the stack, closing with the new
// top announced, and the resume text of every open window.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Ids/qxWindowEvent.h"
#include "generated/courseplayer/engine/qxWindowManager.h"
#include "generated/courseplayer/model/Ids/qdWindow.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

bool managerHas(Atom value) { return !rt::isNothing(value); }

Atom stackOf(EventDispatcherObject* self, MethodEnv* env) { return rt::field(env, self, "m_vectWindowStack"); }
std::vector<Atom> stackItems(EventDispatcherObject* self, MethodEnv* env)
{
    std::vector<Atom> out;
    Atom stack = stackOf(self, env);
    if (!managerHas(stack))
        return out;
    for (uint32_t i = 0; i < rt::lengthOf(env, stack); ++i)
        out.push_back(rt::itemOf(env, stack, i));
    return out;
}
Atom mapped(EventDispatcherObject* self, MethodEnv* env, String* id)
{
    Atom map = rt::field(env, self, "m_listWindows");
    if (!managerHas(map) || !id)
        return nullObjectAtom;
    Atom window = rt::getPublicMember(env, map, id);
    return atomIsObject(window) ? window : nullObjectAtom;
}

void announceWindow(EventDispatcherObject* self, MethodEnv* env, Atom window, const char* type)
{
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxWindowEvent,
            { managerHas(window) ? window : nullObjectAtom, rt::textAtom(env, type), falseAtom, falseAtom }) });
}

} // namespace

void qxWindowManager_classInit(ClassClosure*, MethodEnv*) { }

void qxWindowManager_constructor(EventDispatcherObject* self, Atom actionHandler, Atom windowData, MethodEnv* env)
{
    rt::constructBase(env, self, { nullObjectAtom });
    rt::setField(env, self, "m_oActionHandler", actionHandler);
    rt::setField(env, self, "m_vectWindowData", windowData);
    rt::setField(env, self, "m_vectWindowStack", rt::newArray(env));
    rt::setField(env, self, "m_listWindows", rt::newPlainObject(env));
}

void qxWindowManager_SetFrame(EventDispatcherObject* self, Atom frame, MethodEnv* env)
{
    rt::setField(env, self, "m_oFrame", frame);
    Atom data = rt::construct(env, ClassNumber::qdWindow);
    rt::setProperty(env, data, "id", rt::textAtom(env, "_frame"));
    Atom window = rt::construct(env, ClassNumber::qxWindow,
        { rt::field(env, self, "m_oActionHandler"), frame, data, rt::Ai(env, 0), falseAtom });
    rt::setProperty(env, window, "Open", trueAtom);
    rt::callMethod(env, stackOf(self, env), "unshift", { window });
    rt::setPublicMember(env, rt::field(env, self, "m_listWindows"), rt::newText(env, "_frame"), window);
}

Atom qxWindowManager_CurrentWindow_get(EventDispatcherObject* self, MethodEnv* env)
{
    std::vector<Atom> stack = stackItems(self, env);
    return stack.empty() ? nullObjectAtom : stack.back();
}

Atom qxWindowManager_GetWindowById(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    if (id && rt::units(id) == u"_current")
        return qxWindowManager_CurrentWindow_get(self, env);
    return mapped(self, env, id);
}

ArrayObject* qxWindowManager_ActiveWindows_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::objectOf<ArrayObject>(stackOf(self, env));
}

// Every open window, bottom first, each as one chunk.
String* qxWindowManager_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string text;
    for (Atom window : stackItems(self, env))
        text += rt::createChunk(rt::textOf(env, rt::callMethod(env, window, "GetResumeData")));
    return rt::newText(env, text);
}

// The pop-ups open when the call begins, lowest first; each close announces its own new top.
void qxWindowManager_CloseAllWindows(EventDispatcherObject* self, MethodEnv* env)
{
    std::vector<Atom> stack = stackItems(self, env);
    for (size_t i = 1; i < stack.size(); ++i)
        qxWindowManager_CloseWindow(self, rt::newText(env, rt::textField(env, stack[i], "Id")), env);
}

void qxWindowManager_OnCloseClicked(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom window = rt::getProperty(env, event->toAtom(), "Window");
    if (managerHas(window))
        qxWindowManager_CloseWindow(self, rt::newText(env, rt::textField(env, window, "Id")), env);
}

void qxWindowManager_CloseWindow(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom window = qxWindowManager_GetWindowById(self, id, env);
    if (!managerHas(window) || !rt::flag(env, window, "Open") || rt::textField(env, window, "Id") == u"_frame")
        return;
    rt::callMethod(env, window, "Close");
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (rt::toNumber(rt::getProperty(env, utils, "XMLVersion")) < 2 && managerHas(handler))
        rt::callMethod(env, handler, "CloseAllWebObjects", { falseAtom });
    std::vector<Atom> stack = stackItems(self, env);
    for (size_t i = 0; i < stack.size(); ++i)
        if (stack[i] == window) {
            rt::callMethod(env, stackOf(self, env), "splice", { rt::Ai(env, static_cast<int32_t>(i)), rt::Ai(env, 1) });
            break;
        }
    announceWindow(self, env, qxWindowManager_CurrentWindow_get(self, env), "evt_window_restore");
}

int32_t qxWindowManager_GetWindowDataIndex(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_vectWindowData");
    if (!managerHas(data))
        return -1;
    std::u16string wanted = id ? rt::units(id) : std::u16string();
    for (uint32_t i = 0; i < rt::lengthOf(env, data); ++i) {
        Atom definition = rt::itemOf(env, data, i);
        if (managerHas(definition) && rt::textField(env, definition, "id") == wanted)
            return static_cast<int32_t>(i);
    }
    return -1;
}

Atom qxWindowManager_OpenWindow(EventDispatcherObject* self, String* id, int32_t width, int32_t height, MethodEnv* env)
{
    int32_t index = qxWindowManager_GetWindowDataIndex(self, id, env);
    if (index < 0) {
        rt::trace(env, u"ERROR: The window '" + (id ? rt::units(id) : std::u16string()) + u"' does not exist");
        return nullObjectAtom;
    }
    Atom window = mapped(self, env, id);
    if (!managerHas(window)) {
        Atom definition = rt::itemOf(env, rt::field(env, self, "m_vectWindowData"), static_cast<uint32_t>(index));
        Atom frame = rt::field(env, self, "m_oFrame");
        Atom visual = managerHas(frame) ? rt::callMethod(env, frame, "GetWindow",
                          { rt::getProperty(env, definition, "linkid"), rt::Ai(env, width), rt::Ai(env, height) })
                                        : nullObjectAtom;
        window = rt::construct(env, ClassNumber::qxWindow,
            { rt::field(env, self, "m_oActionHandler"), visual, definition, rt::Ai(env, index + 1), falseAtom });
        rt::setPublicMember(
            env, rt::field(env, self, "m_listWindows"), rt::newText(env, rt::textField(env, window, "Id")), window);
        if (managerHas(visual)) {
            rt::callMethod(env, visual, "SetWindowTimeline", { rt::getProperty(env, window, "TimelineManager") });
            rt::setProperty(env, visual, "width", rt::getProperty(env, definition, "width"));
            rt::setProperty(env, visual, "height", rt::getProperty(env, definition, "height"));
        } else {
            rt::trace(env, u"WARNING: The frame gave no visual window for '" + rt::units(id) + u"'");
        }
    }
    rt::setProperty(env, window, "Open", trueAtom);
    rt::push(env, stackOf(self, env), window);
    rt::callMethod(env, window, "addEventListener",
        { rt::textAtom(env, "evt_window_close_clicked"), rt::getProperty(env, self->toAtom(), "OnCloseClicked"),
            falseAtom, rt::Ai(env, 0), falseAtom });
    announceWindow(self, env, window, "evt_window_open");
    return window;
}

void qxWindowManager_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    Atom map = rt::field(env, self, "m_listWindows");
    if (managerHas(map))
        for (Atom key : rt::keysOf(env, map)) {
            Atom window = rt::getPublicMember(env, map, rt::textOrNull(env, key));
            if (atomIsObject(window))
                rt::callMethod(env, window, "Destroy");
        }
    for (const char* name :
        { "m_listWindows", "m_vectWindowStack", "m_vectWindowData", "m_oActionHandler", "m_oFrame" })
        rt::setField(env, self, name, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
