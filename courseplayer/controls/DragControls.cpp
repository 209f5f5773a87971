// The drag controls' shared pieces: bound handlers, listeners and the bound variable's write.

#include "courseplayer/controls/DragControls.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"

#include "runtime/vm/core/ClassClosure.h"

namespace tapestry::controls {

namespace rt = tapestry::triggers;
using stageobjects::present;

namespace {

const char* const kVariableChanged = "qx_evt_var_changed";

} // namespace

Atom controlHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom handlers = rt::field(env, self, "m_oHandlers");
    if (!present(handlers)) {
        handlers = rt::newPlainObject(env);
        rt::setField(env, self, "m_oHandlers", handlers);
    }
    return kit::boundMethod(env, self, handlers, name);
}

void controlListen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler, bool weak)
{
    if (!present(target))
        return;
    rt::callMethod(env, target, "addEventListener",
        { rt::textAtom(env, type), controlHandler(env, self, handler), mvmplus::falseAtom, rt::Ai(env, 0),
            rt::A(weak) });
}

void controlUnlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    if (!present(target))
        return;
    rt::callMethod(env, target, "removeEventListener", { rt::textAtom(env, type), controlHandler(env, self, handler) });
}

void writeBoundVariable(MethodEnv* env, BaseObject* self, Atom variable, Atom value)
{
    if (!present(variable) || rt::looseEquals(env, rt::getProperty(env, variable, "Value"), value))
        return;
    controlUnlisten(env, self, variable, kVariableChanged, "OnVariableChanged");
    rt::setProperty(env, variable, "Value", value);
    rt::callMethod(env, variable, "NotifyValueChanged");
    controlListen(env, self, variable, kVariableChanged, "OnVariableChanged");
}

void writeControlValue(MethodEnv* env, BaseObject* self)
{
    Atom bound = boundVariable(env, self);
    if (present(bound))
        writeBoundVariable(env, self, bound, rt::num(env, controlValue(env, self)));
}

void stopControlDrag(MethodEnv* env, BaseObject* self, Atom point, const char* update)
{
    Atom me = self->toAtom();
    rt::callMethod(env, me, "RemoveListener");
    if (present(point))
        rt::callMethod(env, me, update, { point, mvmplus::trueAtom });
    Atom owner = controlTarget(env, self);
    if (!present(owner))
        return;
    Atom event = rt::construct(env, mvmplus::courseplayer::ClassNumber::qxActionEvent,
        { rt::textAtom(env, "ondragpathmouseend"), owner, mvmplus::nullObjectAtom, mvmplus::falseAtom,
            mvmplus::falseAtom });
    rt::callMethod(env, owner, "dispatchEvent", { event });
}

Atom newPoint(MethodEnv* env, double x, double y)
{
    Atom cls = rt::definition(env, "lumen.geom", "Point");
    return rt::constructClass(
        env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls)), { rt::num(env, x), rt::num(env, y) });
}

} // namespace tapestry::controls
