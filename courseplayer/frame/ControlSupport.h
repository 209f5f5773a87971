#pragma once

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/frame/Ids/iosArt.h"
#include "generated/courseplayer/frame/Ids/iosFill.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "runtime/vm/core/MemberRef.h"

#include <initializer_list>

// What the frame's controls share: fills made in place, the drawing helpers of iosArt, the sprite
// base's redraw queue and its listener registry over the control's own handlers.
namespace tapestry::frame {

namespace cp = mvmplus::courseplayer;

// A one-colour fill at full alpha.
inline Atom solidFill(MethodEnv* env, double colour)
{
    return kit::construct(env, cp::Type::iosFill, kit::num(env, colour));
}

// A fill of (colour, alpha, ratio) triples, top to bottom.
inline Atom gradientFill(MethodEnv* env, std::initializer_list<double> triples)
{
    Atom made = kit::construct(env, cp::Type::iosFill);
    Atom colors = kit::newArray(env);
    Atom alphas = kit::newArray(env);
    Atom stops = kit::newArray(env);
    int i = 0;
    for (double value : triples) {
        Atom list = i % 3 == 0 ? colors : i % 3 == 1 ? alphas : stops;
        kit::push(env, list, kit::num(env, value));
        ++i;
    }
    kit::set(env, cp::Member::iosFill_Colors, made, colors);
    kit::set(env, cp::Member::iosFill_Alphas, made, alphas);
    kit::set(env, cp::Member::iosFill_Stops, made, stops);
    kit::set(env, cp::Member::iosFill_Rotation, made, kit::num(env, 90));
    return made;
}

// iosArt.<method>(graphics, numbers..., fill).
template <class L, uint32_t Min, uint32_t Max, class... Numbers>
void drawArt(
    MethodEnv* env, const mvmplus::MethodRef<L, Min, Max>& method, Atom graphics, Atom fill, Numbers... numbers)
{
    kit::callStatic(env, method, graphics, kit::num(env, static_cast<double>(numbers))..., fill);
}

// The drawing surface of a sprite or a shape.
inline Atom graphicsOf(MethodEnv* env, Atom shape)
{
    namespace api = mvmplus::api;
    return kit::isA(env, shape, api::Type::Sprite) ? kit::get(env, api::Member::Sprite_graphics, shape)
                                                   : kit::get(env, api::Member::Shape_graphics, shape);
}

inline void queueRedraw(MethodEnv* env, BaseObject* self)
{
    kit::callWithFrame(env, cp::Member::iosSprite_QueueRedraw, self->toAtom());
}

// The part's own Destroy: of a frame sprite, the background, a picture or a presenter's data (any
// other object's by its name).
void destroyPart(MethodEnv* env, Atom part);

// Adds the parts in the fields to the control as its children, in order.
template <class S, class... T> void addParts(MethodEnv* env, BaseObject* self, T S::*... fields)
{
    (kit::call(env, mvmplus::api::Member::DisplayObjectContainer_addChild, self->toAtom(),
         kit::slotValue(self, &(kit::slots<S>(env, self)->*fields))),
        ...);
}

// Destroys the part in each field (when it holds one) and clears the field, in order.
template <class S, class... T> void destroyParts(MethodEnv* env, BaseObject* self, T S::*... fields)
{
    auto destroyOne = [&](auto field) {
        Atom part = kit::slotValue(self, &(kit::slots<S>(env, self)->*field));
        if (!kit::isNothing(part))
            destroyPart(env, part);
        kit::storeCoerced(self, &(kit::slots<S>(env, self)->*field), mvmplus::nullObjectAtom);
    };
    (destroyOne(fields), ...);
}

// The control's own handler cache (the sprite base's m_oOwnHandlers).
Atom ownHandlerCache(MethodEnv* env, BaseObject* self);

// The control's own method `handler`, bound once for the control.
template <class L, uint32_t Min, uint32_t Max>
Atom ownControlHandler(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& handler)
{
    return kit::boundMethod(env, self, ownHandlerCache(env, self), handler);
}

// The sprite base's registry (AddListener, RemoveListener) with a bound handler; nothing for no target.
void listenWith(MethodEnv* env, BaseObject* self, Atom target, const char* type, Atom handler);
void unlistenWith(MethodEnv* env, BaseObject* self, Atom target, const char* type, Atom handler);

// The same with the control's own method `handler`.
template <class L, uint32_t Min, uint32_t Max>
void listenOwn(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, const mvmplus::MethodRef<L, Min, Max>& handler)
{
    if (!kit::isNothing(target))
        listenWith(env, self, target, type, ownControlHandler(env, self, handler));
}
template <class L, uint32_t Min, uint32_t Max>
void unlistenOwn(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, const mvmplus::MethodRef<L, Min, Max>& handler)
{
    if (!kit::isNothing(target))
        unlistenWith(env, self, target, type, ownControlHandler(env, self, handler));
}

} // namespace tapestry::frame
