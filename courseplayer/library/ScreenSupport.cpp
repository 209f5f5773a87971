/*
 * Turns the drawing, display-list, event and array operations of the screen code into short calls
 * on atoms, so that the screen's methods need not spell out each member lookup. Objects are built
 * either by package and name through a looked-up definition, or by a role that classFor maps to a
 * class of the frame. The helpers keep no state of their own; what they change lives in the
 * objects passed in. Some accept a null atom and others pass it straight on, so check the helper
 * before handing it one.
 */
#include "courseplayer/library/ScreenSupport.h"

#include "runtime/vm/core/AtomConversions.h"

#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include <cmath>

namespace tapestry::libscreen {

int32_t toInt(double value)
{
    // NaN and the infinities give 0 here, so the conversion below sees finite values only. It
    // drops the fraction toward zero: -3.7 becomes -3.
    if (!std::isfinite(value))
        return 0;
    return mvmplus::doubleToInt32(value);
}

double numberAt(MethodEnv* env, Atom object, const char* name) { return toNumber(getProperty(env, object, name)); }

Atom make(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments)
{
    Atom cls = tapestry::kit::definition(env, package, name);
    return tapestry::kit::constructClass(env, tapestry::kit::objectOf<mvmplus::ClassClosure>(cls), arguments);
}

Atom make(MethodEnv* env, course::LibraryRole role, std::initializer_list<Atom> arguments)
{
    return tapestry::kit::construct(env, course::classFor(role), arguments);
}

Atom roleClass(MethodEnv* env, course::LibraryRole role)
{
    return tapestry::kit::courseClass(env, course::classFor(role))->toAtom();
}

Atom newSprite(MethodEnv* env) { return construct(env, mvmplus::api::Type::Sprite); }
Atom newShape(MethodEnv* env) { return construct(env, mvmplus::api::Type::Shape); }
Atom graphicsOf(MethodEnv* env, Atom displayObject)
{
    return get(env, mvmplus::api::Member::Sprite_graphics, displayObject);
}

void fillRect(MethodEnv* env, Atom displayObject, uint32_t colour, double alpha, double x, double y, double w, double h)
{
    // Nothing is cleared first, so a second call on the same object adds to the first drawing. A
    // fill with alpha 0 still takes pointer hits.
    Atom g = graphicsOf(env, displayObject);
    call(env, mvmplus::api::Member::Graphics_beginFill, g, num(env, colour), num(env, alpha));
    call(env, mvmplus::api::Member::Graphics_drawRect, g, num(env, x), num(env, y), num(env, w), num(env, h));
    call(env, mvmplus::api::Member::Graphics_endFill, g);
}

Atom solidFill(MethodEnv* env, uint32_t colour)
{
    return make(env, tapestry::course::LibraryRole::FrameFill, { num(env, colour) });
}

void addChild(MethodEnv* env, Atom parent, Atom child)
{
    call(env, mvmplus::api::Member::DisplayObjectContainer_addChild, parent, child);
}
bool hasParent(MethodEnv* env, Atom child)
{
    return !isNothing(child) && !isNothing(get(env, mvmplus::api::Member::DisplayObject_parent, child));
}
void removeFromParent(MethodEnv* env, Atom child)
{
    if (isNothing(child))
        return;
    // The parent is looked up at the time of the call, because removeChild accepts only a direct
    // child of the container it is called on.
    Atom parent = get(env, mvmplus::api::Member::DisplayObject_parent, child);
    if (!isNothing(parent))
        call(env, mvmplus::api::Member::DisplayObjectContainer_removeChild, parent, child);
}
void removeAllChildren(MethodEnv* env, Atom container)
{
    // The count is read again on each pass: removing index 0 moves the remaining children down by
    // one.
    while (toNumber(get(env, mvmplus::api::Member::DisplayObjectContainer_numChildren, container)) > 0)
        call(env, mvmplus::api::Member::DisplayObjectContainer_removeChildAt, container, Ai(env, 0));
}

void listen(MethodEnv* env, Atom target, const char* type, Atom listener)
{
    if (!isNothing(target))
        call(env, mvmplus::api::Member::EventDispatcher_addEventListener, target, textAtom(env, type), listener);
}
void unlisten(MethodEnv* env, Atom target, const char* type, Atom listener)
{
    if (!isNothing(target))
        call(env, mvmplus::api::Member::EventDispatcher_removeEventListener, target, textAtom(env, type), listener);
}
void dispatchEvent(MethodEnv* env, Atom target, Atom event)
{
    call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, target, event);
}
Atom plainEvent(MethodEnv* env, const char* type)
{
    return construct(env, mvmplus::api::Type::Event, textAtom(env, type));
}
Atom frameEvent(MethodEnv* env, const char* type)
{
    return make(env, tapestry::course::LibraryRole::FrameEvent, { textAtom(env, type) });
}

int32_t clockMs(MethodEnv* env)
{
    // The reading counts from the start of the run time, not from a time of day, so it is useful
    // only as a difference between two calls.
    return toInt(
        toNumber(tapestry::kit::callFunction(env, tapestry::kit::definition(env, "lumen.utils", "getTimer"), {})));
}

bool retina(MethodEnv* env)
{
    return tapestry::kit::flag(env, roleClass(env, tapestry::course::LibraryRole::FrameUtils), "Retina");
}

void screenTrace(MethodEnv* env, std::u16string_view text) { tapestry::triggers::trace(env, text); }

uint32_t lengthOf(MethodEnv* env, Atom array) { return isNothing(array) ? 0 : tapestry::kit::lengthOf(env, array); }
Atom itemAt(MethodEnv* env, Atom array, uint32_t index) { return tapestry::kit::itemOf(env, array, index); }
void append(MethodEnv* env, Atom array, Atom value) { tapestry::kit::push(env, array, value); }
Atom cut(MethodEnv* env, Atom array, uint32_t index)
{
    // Splice shortens the array in place and returns the removed items in an array of their own:
    // cutting index 1 from [a, b, c] leaves [a, c] and returns b.
    Atom removed
        = call(env, mvmplus::builtin::Member::Array_splice, array, Ai(env, static_cast<int32_t>(index)), Ai(env, 1));
    return tapestry::kit::itemOf(env, removed, 0);
}
int32_t indexIn(MethodEnv* env, Atom array, Atom value)
{
    // A null array has length 0 here, so the search gives -1 without touching an item.
    uint32_t n = lengthOf(env, array);
    for (uint32_t i = 0; i < n; ++i)
        if (tapestry::kit::looseEquals(env, itemAt(env, array, i), value))
            return static_cast<int32_t>(i);
    return -1;
}

} // namespace tapestry::libscreen
