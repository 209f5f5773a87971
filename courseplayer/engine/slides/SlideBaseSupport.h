#pragma once

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
// The trigger engine's names of the kit, which the room above that includes this header still uses.
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlide.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"

#include <string>

// What the slide engine's bodies share: the slide base's and the slide's own fields, bound handlers
// made once per object (so that a listener is known again when it is removed), the listener calls
// through the sprite's own registry, and the events the slides send.
namespace tapestry::slides {

namespace kit = tapestry::kit;
using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

// The slide base's and the slide's own fields (in an object of a subclass too).
inline mvmplus::courseplayer::qxSlideBaseInstanceSlots* slideBaseFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxSlideBaseInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxSlideInstanceSlots* slideFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxSlideInstanceSlots>(env, self);
}

inline bool present(Atom value) { return !kit::isNothing(value); }

// The object's handler as a callable, made once and kept in its handler cache (`m_oHandlers`, the
// field of that name of an object that keeps its own).
inline Atom handlerCache(MethodEnv* env, BaseObject* self)
{
    return kit::fieldOf(
        env, self->toAtom(), TAPESTRY_SLOT(mvmplus::courseplayer::qxObjectSpriteInstanceSlots, m_oHandlers));
}
template <class Method> Atom handlerOf(MethodEnv* env, BaseObject* self, const Method& handler)
{
    return kit::boundMethod(env, self, handlerCache(env, self), handler);
}
// AddListener / RemoveListener of the sprite's registry, with the object's own handler.
template <class Method>
void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Method& handler)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_AddListener, self->toAtom(), target,
        kit::textAtom(env, type), handlerOf(env, self, handler), kit::Ai(env, 0));
}
template <class Method>
void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Method& handler)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_RemoveListener, self->toAtom(), target,
        kit::textAtom(env, type), handlerOf(env, self, handler));
}

// new qxObjectEvent("qx_object_ready") dispatched on the object (and any plain event by type).
void dispatchReady(MethodEnv* env, BaseObject* self);
void dispatchPlain(MethodEnv* env, Atom target, const char* type);
// new qxObjectEvent(type) dispatched on the target.
void dispatchObjectEvent(MethodEnv* env, Atom target, const char* type);
// new qxActionEvent(type, origin) dispatched on the target.
void dispatchAction(MethodEnv* env, Atom target, const char* type, Atom origin);
Atom newRectangle(MethodEnv* env, double x, double y, double width, double height);
// The sprite's own rotation centre (its default of half the size included), not the zoom centre a
// zoomed slide answers.
double spriteRotateX(MethodEnv* env, BaseObject* self);
double spriteRotateY(MethodEnv* env, BaseObject* self);
// The registry's debug mode of the action handler (false without one).
bool debugMode(MethodEnv* env, Atom handler);

// ---- for the room above that still reads its data by name (the stage objects' element kinds;
// typed access replaces it: `kit::fieldIfAny`) ----
namespace rt = tapestry::triggers;
// The value of the data's field, undefined when the data is null or has no such field.
inline Atom dataField(MethodEnv* env, Atom data, const char* name)
{
    return mvmplus::atomIsObject(data) && !mvmplus::atomIsNullOrUndefined(data) ? kit::optionalMember(env, data, name)
                                                                                : mvmplus::undefinedAtom;
}

} // namespace tapestry::slides
