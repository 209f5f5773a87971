#include "courseplayer/library/ScreenSupport.h"

#include "runtime/vm/core/AtomConversions.h"

#include <cmath>

namespace tapestry::libscreen {

namespace tr = tapestry::triggers;

int32_t toInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    return mvmplus::doubleToInt32(value);
}

int32_t intOf(MethodEnv* env, BaseObject* self, const char* name) { return toInt(numberOf(env, self, name)); }
double numberOf(MethodEnv* env, BaseObject* self, const char* name)
{
    return toNumber(getProperty(env, self->toAtom(), name));
}
bool flagOf(MethodEnv* env, BaseObject* self, const char* name) { return tr::flag(env, self->toAtom(), name); }
Atom atomOf(MethodEnv* env, BaseObject* self, const char* name) { return getProperty(env, self->toAtom(), name); }
void setInt(MethodEnv* env, BaseObject* self, const char* name, int32_t value)
{
    setProperty(env, self->toAtom(), name, Ai(env, value));
}
void setNumber(MethodEnv* env, BaseObject* self, const char* name, double value)
{
    setProperty(env, self->toAtom(), name, num(env, value));
}
void setFlag(MethodEnv* env, BaseObject* self, const char* name, bool value)
{
    setProperty(env, self->toAtom(), name, A(value));
}
void setAtom(MethodEnv* env, BaseObject* self, const char* name, Atom value)
{
    setProperty(env, self->toAtom(), name, value);
}

double numberAt(MethodEnv* env, Atom object, const char* name) { return toNumber(getProperty(env, object, name)); }
void setNumberAt(MethodEnv* env, Atom object, const char* name, double value)
{
    setProperty(env, object, name, num(env, value));
}

Atom make(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments)
{
    Atom cls = tr::definition(env, package, name);
    return tr::constructClass(env, tr::objectOf<mvmplus::ClassClosure>(cls), arguments);
}

Atom make(MethodEnv* env, course::LibraryRole role, std::initializer_list<Atom> arguments)
{
    return tr::construct(env, course::classFor(role), arguments);
}

Atom roleClass(MethodEnv* env, course::LibraryRole role)
{
    return tr::courseClass(env, course::classFor(role))->toAtom();
}

Atom newSprite(MethodEnv* env) { return make(env, "lumen.display", "Sprite"); }
Atom newShape(MethodEnv* env) { return make(env, "lumen.display", "Shape"); }
Atom newArray(MethodEnv* env) { return tr::newArray(env); }
Atom graphicsOf(MethodEnv* env, Atom displayObject) { return getProperty(env, displayObject, "graphics"); }

void fillRect(MethodEnv* env, Atom displayObject, uint32_t colour, double alpha, double x, double y, double w, double h)
{
    Atom g = graphicsOf(env, displayObject);
    callMethod(env, g, "beginFill", { num(env, colour), num(env, alpha) });
    callMethod(env, g, "drawRect", { num(env, x), num(env, y), num(env, w), num(env, h) });
    callMethod(env, g, "endFill");
}

Atom solidFill(MethodEnv* env, uint32_t colour)
{
    return make(env, tapestry::course::LibraryRole::FrameFill, { num(env, colour) });
}

void addChild(MethodEnv* env, Atom parent, Atom child) { callMethod(env, parent, "addChild", { child }); }
bool hasParent(MethodEnv* env, Atom child)
{
    return !isNothing(child) && !isNothing(getProperty(env, child, "parent"));
}
void removeFromParent(MethodEnv* env, Atom child)
{
    if (isNothing(child))
        return;
    Atom parent = getProperty(env, child, "parent");
    if (!isNothing(parent))
        callMethod(env, parent, "removeChild", { child });
}
void removeAllChildren(MethodEnv* env, Atom container)
{
    while (numberAt(env, container, "numChildren") > 0)
        callMethod(env, container, "removeChildAt", { Ai(env, 0) });
}

void listen(MethodEnv* env, Atom target, const char* type, BaseObject* self, const char* method)
{
    if (isNothing(target))
        return;
    callMethod(env, target, "addEventListener", { textAtom(env, type), getProperty(env, self->toAtom(), method) });
}
void unlisten(MethodEnv* env, Atom target, const char* type, BaseObject* self, const char* method)
{
    if (isNothing(target))
        return;
    callMethod(env, target, "removeEventListener", { textAtom(env, type), getProperty(env, self->toAtom(), method) });
}
void dispatchEvent(MethodEnv* env, Atom target, Atom event) { callMethod(env, target, "dispatchEvent", { event }); }
Atom plainEvent(MethodEnv* env, const char* type)
{
    return make(env, "lumen.events", "Event", { textAtom(env, type) });
}
Atom frameEvent(MethodEnv* env, const char* type)
{
    return make(env, tapestry::course::LibraryRole::FrameEvent, { textAtom(env, type) });
}

int32_t clockMs(MethodEnv* env)
{
    return toInt(toNumber(tr::callFunction(env, tr::definition(env, "lumen.utils", "getTimer"), {})));
}

bool retina(MethodEnv* env)
{
    return tr::flag(env, roleClass(env, tapestry::course::LibraryRole::FrameUtils), "Retina");
}

void screenTrace(MethodEnv* env, std::u16string_view text) { tr::trace(env, text); }

uint32_t lengthOf(MethodEnv* env, Atom array) { return isNothing(array) ? 0 : tr::lengthOf(env, array); }
Atom itemAt(MethodEnv* env, Atom array, uint32_t index) { return tr::itemOf(env, array, index); }
void append(MethodEnv* env, Atom array, Atom value) { tr::push(env, array, value); }
Atom cut(MethodEnv* env, Atom array, uint32_t index)
{
    Atom removed = callMethod(env, array, "splice", { Ai(env, static_cast<int32_t>(index)), Ai(env, 1) });
    return tr::itemOf(env, removed, 0);
}
int32_t indexIn(MethodEnv* env, Atom array, Atom value)
{
    uint32_t n = lengthOf(env, array);
    for (uint32_t i = 0; i < n; ++i)
        if (tr::looseEquals(env, itemAt(env, array, i), value))
            return static_cast<int32_t>(i);
    return -1;
}

} // namespace tapestry::libscreen
