#pragma once

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/library/LibraryRoles.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ExtensionContextObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/FileStreamScriptObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"

#include <initializer_list>
#include <string>
#include <string_view>

// What the library screen's compiled bodies share: fields by name, display objects and drawing of
// the platform API, the run-time clock, and listeners that are the receiver's own methods.
namespace tapestry::libscreen {

using mvmplus::ArrayObject;
using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::ClassClosure;
using mvmplus::falseAtom;
using mvmplus::MethodEnv;
using mvmplus::nullObjectAtom;
using mvmplus::String;
using mvmplus::trueAtom;
using mvmplus::undefinedAtom;
using tapestry::triggers::trace;
// The kit (courseplayer/kit), by the names the bodies use.
using kit::A;
using kit::Ai;
using kit::boundMethod;
using kit::call;
using kit::callFunction;
using kit::callMethod;
using kit::callNamed;
using kit::callStatic;
using kit::callWithFrame;
using kit::classOf;
using kit::classSlots;
using kit::construct;
using kit::constructBase;
using kit::dynamicProperty;
using kit::get;
using kit::getProperty;
using kit::getStatic;
using kit::hasDynamicProperty;
using kit::isA;
using kit::isNothing;
using kit::newArray;
using kit::newPlainObject;
using kit::newText;
using kit::num;
using kit::objectOf;
using kit::set;
using kit::setDynamicProperty;
using kit::setProperty;
using kit::setStatic;
using kit::slots;
using kit::slotsOf;
using kit::statics;
using kit::store;
using kit::storeAtom;
using kit::storeCoerced;
using kit::storeObject;
using kit::storeString;
using kit::textAtom;
using kit::textOf;
using kit::textOrNull;
using kit::toNumber;
using kit::units;

// A number property of an object of a class above this room (the frame's), by name; a value's ToInt32.
double numberAt(MethodEnv* env, Atom object, const char* name);
int32_t toInt(double value);

// new (package::name)(arguments...).
Atom make(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments = {});
// An object, and the class object, of the frame's class that plays the role.
Atom make(MethodEnv* env, course::LibraryRole role, std::initializer_list<Atom> arguments = {});
Atom roleClass(MethodEnv* env, course::LibraryRole role);
Atom newSprite(MethodEnv* env);
Atom newShape(MethodEnv* env);
Atom graphicsOf(MethodEnv* env, Atom displayObject);
// graphics: beginFill(colour, alpha), drawRect(x, y, w, h), endFill.
void fillRect(
    MethodEnv* env, Atom displayObject, uint32_t colour, double alpha, double x, double y, double w, double h);
// A solid iosFill of the colour.
Atom solidFill(MethodEnv* env, uint32_t colour);

void addChild(MethodEnv* env, Atom parent, Atom child);
bool hasParent(MethodEnv* env, Atom child);
void removeFromParent(MethodEnv* env, Atom child);
void removeAllChildren(MethodEnv* env, Atom container);

// `listener` added to, or removed from, `target` for `type` (a null target does nothing).
void listen(MethodEnv* env, Atom target, const char* type, Atom listener);
void unlisten(MethodEnv* env, Atom target, const char* type, Atom listener);
// The receiver's method as a listener of `type` on `target` (a method closure: equal closures
// remove one another).
template <class L, uint32_t Min, uint32_t Max>
void listen(
    MethodEnv* env, Atom target, const char* type, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& method)
{
    if (!isNothing(target))
        listen(env, target, type, boundMethod(env, self, nullObjectAtom, method));
}
template <class L, uint32_t Min, uint32_t Max>
void unlisten(
    MethodEnv* env, Atom target, const char* type, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& method)
{
    if (!isNothing(target))
        unlisten(env, target, type, boundMethod(env, self, nullObjectAtom, method));
}
void dispatchEvent(MethodEnv* env, Atom target, Atom event);
// new Event(type) of the platform API; new iosEvent(type) of the frame.
Atom plainEvent(MethodEnv* env, const char* type);
Atom frameEvent(MethodEnv* env, const char* type);

// getTimer() of the platform API, in milliseconds.
int32_t clockMs(MethodEnv* env);
// The frame utilities' high-density flag.
bool retina(MethodEnv* env);
// qxUtils.debug_trace.
void screenTrace(MethodEnv* env, std::u16string_view text);

// Array helpers.
uint32_t lengthOf(MethodEnv* env, Atom array);
Atom itemAt(MethodEnv* env, Atom array, uint32_t index);
void append(MethodEnv* env, Atom array, Atom value);
// array.splice(index, 1)[0].
Atom cut(MethodEnv* env, Atom array, uint32_t index);
// The first index whose item equals the value (texts by their characters), or -1.
int32_t indexIn(MethodEnv* env, Atom array, Atom value);

} // namespace tapestry::libscreen
