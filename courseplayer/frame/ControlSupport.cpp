// The frame controls' shared registry calls.

#include "courseplayer/frame/ControlSupport.h"

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/frame/Ids/iosBackground.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosPresenterData.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"

namespace tapestry::frame {

// The tests run in order and the first match decides, so a part that is none of the three named
// types goes to iosSprite_Destroy without a test of its own. There is no check for an empty part
// here; destroyParts leaves such slots out before it calls.
void destroyPart(MethodEnv* env, Atom part)
{
    if (kit::isA(env, part, cp::Type::iosBackground))
        kit::call(env, cp::Member::iosBackground_Destroy, part);
    else if (kit::isA(env, part, cp::Type::iosImage))
        kit::call(env, cp::Member::iosImage_Destroy, part);
    else if (kit::isA(env, part, cp::Type::iosPresenterData))
        kit::call(env, cp::Member::iosPresenterData_Destroy, part);
    else
        kit::call(env, cp::Member::iosSprite_Destroy, part);
}

Atom ownHandlerCache(MethodEnv* env, BaseObject* self)
{
    return kit::slots<cp::iosSpriteInstanceSlots>(env, self)->m_oOwnHandlers;
}

void listenWith(MethodEnv* env, BaseObject* self, Atom target, const char* type, Atom handler)
{
    // An empty target ends the call before the type text is made, so an optional control can be
    // passed as it is.
    if (!kit::isNothing(target))
        kit::callWithFrame(
            env, cp::Member::iosSprite_AddListener, self->toAtom(), target, kit::textAtom(env, type), handler);
}

void unlistenWith(MethodEnv* env, BaseObject* self, Atom target, const char* type, Atom handler)
{
    // unlistenOwn and listenOwn take their handler from the same per-control cache, so removal
    // names the bound method that was added.
    if (!kit::isNothing(target))
        kit::callWithFrame(
            env, cp::Member::iosSprite_RemoveListener, self->toAtom(), target, kit::textAtom(env, type), handler);
}

} // namespace tapestry::frame
