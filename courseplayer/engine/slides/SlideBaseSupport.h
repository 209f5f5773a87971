#pragma once

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"

#include <string>

// What the slide engine's bodies share: the public fields of its objects by name, bound handlers
// made once per object (so that a listener is known again when it is removed), and the listener
// calls through the sprite's own registry.
namespace tapestry::slides {

namespace rt = tapestry::triggers;
using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

// The object's method `name` as a callable, made once and kept in its `m_oHandlers`.
Atom handlerOf(MethodEnv* env, BaseObject* self, const char* name);
// AddListener / RemoveListener of the sprite's registry, with the object's own handler `name`.
void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler);
void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler);
// new qxObjectEvent("qx_object_ready") dispatched on the object (and any plain event by type).
void dispatchReady(MethodEnv* env, BaseObject* self);
void dispatchPlain(MethodEnv* env, Atom target, const char* type);
// new qxObjectEvent(type) dispatched on the target.
void dispatchObjectEvent(MethodEnv* env, Atom target, const char* type);
// new qxActionEvent(type, origin) dispatched on the target.
void dispatchAction(MethodEnv* env, Atom target, const char* type, Atom origin);
int32_t intField(MethodEnv* env, Atom object, const char* name);
void setInt(MethodEnv* env, Atom object, const char* name, int32_t value);
bool present(Atom value);
Atom newRectangle(MethodEnv* env, double x, double y, double width, double height);
// The value of the data's field, undefined when the data is null or has no such field.
Atom dataField(MethodEnv* env, Atom data, const char* name);
// The sprite's own rotation centre (its default of half the size included), not the zoom centre a
// zoomed slide answers.
double spriteRotateX(MethodEnv* env, BaseObject* self);
double spriteRotateY(MethodEnv* env, BaseObject* self);
// The registry's debug mode of the action handler (false without one).
bool debugMode(MethodEnv* env, Atom handler);

} // namespace tapestry::slides
