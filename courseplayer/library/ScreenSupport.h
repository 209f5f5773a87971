#pragma once

#include "courseplayer/library/LibraryRoles.h"
#include "courseplayer/triggers/EngineBodies.h"

#include <initializer_list>
#include <string>
#include <string_view>

// What the library screen's compiled bodies share: fields by name, display objects and drawing of
// the platform API, the run-time clock, and listeners that are the receiver's own methods.
namespace tapestry::libscreen {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;
using mvmplus::String;
using triggers::A;
using triggers::Ai;
using triggers::callMethod;
using triggers::getProperty;
using triggers::isNothing;
using triggers::num;
using triggers::setProperty;
using triggers::textAtom;
using triggers::toNumber;

// The receiver's fields by name.
int32_t intOf(MethodEnv* env, BaseObject* self, const char* name);
double numberOf(MethodEnv* env, BaseObject* self, const char* name);
bool flagOf(MethodEnv* env, BaseObject* self, const char* name);
Atom atomOf(MethodEnv* env, BaseObject* self, const char* name);
void setInt(MethodEnv* env, BaseObject* self, const char* name, int32_t value);
void setNumber(MethodEnv* env, BaseObject* self, const char* name, double value);
void setFlag(MethodEnv* env, BaseObject* self, const char* name, bool value);
void setAtom(MethodEnv* env, BaseObject* self, const char* name, Atom value);

// A number read of any object's property; a value's ToInt32.
double numberAt(MethodEnv* env, Atom object, const char* name);
void setNumberAt(MethodEnv* env, Atom object, const char* name, double value);
int32_t toInt(double value);

// new (package::name)(arguments...).
Atom make(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments = {});
// An object, and the class object, of the frame's class that plays the role.
Atom make(MethodEnv* env, course::LibraryRole role, std::initializer_list<Atom> arguments = {});
Atom roleClass(MethodEnv* env, course::LibraryRole role);
Atom newSprite(MethodEnv* env);
Atom newShape(MethodEnv* env);
Atom newArray(MethodEnv* env);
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

// The receiver's method `method` as a listener of `type` on `target` (a null target does nothing).
void listen(MethodEnv* env, Atom target, const char* type, BaseObject* self, const char* method);
void unlisten(MethodEnv* env, Atom target, const char* type, BaseObject* self, const char* method);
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
