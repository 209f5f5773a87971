#include "courseplayer/frame/CloseButton.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"

namespace tapestry::frame {

namespace api = mvmplus::api;
namespace Member = mvmplus::courseplayer::Member;

namespace tr = triggers;

Atom newCloseButton(MethodEnv* env, double x)
{
    Atom button = kit::construct(env, api::Type::Sprite);
    Atom g = kit::get(env, api::Member::Sprite_graphics, button);
    const double discs[][3] = { { 0xFF0000, 0, 15 }, { 0xFFFFFF, 0.5, 12 }, { 0x000000, 1, 10 } };
    for (const auto& disc : discs) {
        kit::call(env, api::Member::Graphics_beginFill, g, tr::num(env, disc[0]), tr::num(env, disc[1]));
        kit::call(env, api::Member::Graphics_drawCircle, g, tr::num(env, 0), tr::num(env, 0), tr::num(env, disc[2]));
    }
    const double bars[][4] = { { -6.5, -1.5, 13, 3 }, { -1.5, -6.5, 3, 13 } };
    for (const auto& bar : bars) {
        kit::call(env, api::Member::Graphics_beginFill, g, tr::num(env, 0xD6D6D3), tr::num(env, 1));
        kit::call(env, api::Member::Graphics_drawRect, g, tr::num(env, bar[0]), tr::num(env, bar[1]),
            tr::num(env, bar[2]), tr::num(env, bar[3]));
        kit::call(env, api::Member::Graphics_endFill, g);
    }
    kit::set(env, api::Member::DisplayObject_rotation, button, tr::num(env, 45));
    kit::set(env, api::Member::DisplayObject_x, button, tr::num(env, x));
    Atom shadow = kit::construct(env, api::Type::DropShadowFilter, tr::num(env, 3), tr::num(env, 90),
        tr::num(env, 0x000000), tr::num(env, 0.5), tr::num(env, 3), tr::num(env, 3), tr::num(env, 1), tr::Ai(env, 1),
        mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::falseAtom);
    Atom filters = tr::newArray(env);
    tr::push(env, filters, shadow);
    kit::set(env, api::Member::DisplayObject_filters, button, filters);
    return button;
}

} // namespace tapestry::frame
