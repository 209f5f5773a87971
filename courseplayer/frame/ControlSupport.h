#pragma once

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Values.h"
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
    return triggers::construct(env, cp::ClassNumber::iosFill, { triggers::num(env, colour) });
}

// A fill of (colour, alpha, ratio) triples, top to bottom.
inline Atom gradientFill(MethodEnv* env, std::initializer_list<double> triples)
{
    mvmplus::ClassClosure* cls = triggers::courseClass(env, cp::ClassNumber::iosFill);
    Atom made = triggers::constructClass(env, cls, {});
    Atom colors = triggers::newArray(env);
    Atom alphas = triggers::newArray(env);
    Atom stops = triggers::newArray(env);
    int i = 0;
    for (double value : triples) {
        Atom list = i % 3 == 0 ? colors : i % 3 == 1 ? alphas : stops;
        triggers::push(env, list, triggers::num(env, value));
        ++i;
    }
    triggers::setProperty(env, made, "Colors", colors);
    triggers::setProperty(env, made, "Alphas", alphas);
    triggers::setProperty(env, made, "Stops", stops);
    triggers::setProperty(env, made, "Rotation", triggers::num(env, 90));
    return made;
}

// iosArt.<name>(graphics, numbers..., fill), applied to its arguments as one list.
inline void drawArt(MethodEnv* env, Atom graphics, const char* name, std::initializer_list<double> numbers, Atom fill)
{
    Atom cls = triggers::courseClass(env, cp::ClassNumber::iosArt)->toAtom();
    Atom arguments = triggers::newArray(env);
    triggers::push(env, arguments, graphics);
    for (double n : numbers)
        triggers::push(env, arguments, triggers::num(env, n));
    triggers::push(env, arguments, fill);
    triggers::callMethod(env, triggers::getProperty(env, cls, name), "apply", { cls, arguments });
}

inline Atom graphicsOf(MethodEnv* env, Atom shape) { return triggers::getProperty(env, shape, "graphics"); }

inline void queueRedraw(MethodEnv* env, BaseObject* self)
{
    engine::callVirtual(env, self->toAtom(), cp::Dispatch::iosSprite_QueueRedraw);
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
