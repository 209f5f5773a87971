// The frame controls' shared registry calls.

#include "courseplayer/frame/ControlSupport.h"

#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "runtime/vm/core/MethodFrame.h"

namespace tapestry::frame {

namespace {

Atom controlHandler(MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* name)
{
    mvmplus::MethodFrame frame(env->core(), env);
    auto* slots = model::baseSlots<cp::iosSpriteInstanceSlots>(&frame, self, cp::ClassNumber::iosSprite);
    return ownHandler(env, self, slots->m_oOwnHandlers, classNumber, name);
}

} // namespace

Atom ownControlHandler(MethodEnv* env, BaseObject* self, uint32_t classNumber, const char* handler)
{
    return controlHandler(env, self, classNumber, handler);
}

void listenOwn(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, uint32_t classNumber, const char* handler)
{
    if (triggers::isNothing(target))
        return;
    engine::callVirtual(env, self->toAtom(), cp::Dispatch::iosSprite_AddListener,
        { target, triggers::textAtom(env, type), controlHandler(env, self, classNumber, handler) });
}

void unlistenOwn(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, uint32_t classNumber, const char* handler)
{
    if (triggers::isNothing(target))
        return;
    engine::callVirtual(env, self->toAtom(), cp::Dispatch::iosSprite_RemoveListener,
        { target, triggers::textAtom(env, type), controlHandler(env, self, classNumber, handler) });
}

} // namespace tapestry::frame
