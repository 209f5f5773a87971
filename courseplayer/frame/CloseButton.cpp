/*
 * Builds a finished button sprite in one pass: discs, then the cross, then the turn, position and
 * shadow. It keeps no state and attaches no listener, so the caller has to add the sprite to the
 * display and react to clicks itself.
 */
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

Atom newCloseButton(MethodEnv* env, double x)
{
    Atom button = kit::construct(env, api::Type::Sprite);
    Atom g = kit::get(env, api::Member::Sprite_graphics, button);
    // Each row is colour, alpha and radius. The order runs from large to small because a later
    // disc covers the earlier ones.
    const double discs[][3] = { { 0xFF0000, 0, 15 }, { 0xFFFFFF, 0.5, 12 }, { 0x000000, 1, 10 } };
    for (const auto& disc : discs) {
        kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, disc[0]), kit::num(env, disc[1]));
        kit::call(env, api::Member::Graphics_drawCircle, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, disc[2]));
    }
    // Each row is x, y, width and height, centred on the origin: -6.5 + 13 = 6.5. Each bar is a
    // fill of its own, so the 3 x 3 square where they cross stays painted.
    const double bars[][4] = { { -6.5, -1.5, 13, 3 }, { -1.5, -6.5, 3, 13 } };
    for (const auto& bar : bars) {
        kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xD6D6D3), kit::num(env, 1));
        kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, bar[0]), kit::num(env, bar[1]),
            kit::num(env, bar[2]), kit::num(env, bar[3]));
        kit::call(env, api::Member::Graphics_endFill, g);
    }
    // The bars are drawn as an upright plus; this turn makes it a cross.
    kit::set(env, api::Member::DisplayObject_rotation, button, kit::num(env, 45));
    kit::set(env, api::Member::DisplayObject_x, button, kit::num(env, x));
    Atom shadow = kit::construct(env, api::Type::DropShadowFilter, kit::num(env, 3), kit::num(env, 90),
        kit::num(env, 0x000000), kit::num(env, 0.5), kit::num(env, 3), kit::num(env, 3), kit::num(env, 1),
        kit::Ai(env, 1), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::falseAtom);
    Atom filters = kit::newArray(env);
    kit::push(env, filters, shadow);
    kit::set(env, api::Member::DisplayObject_filters, button, filters);
    return button;
}

} // namespace tapestry::frame
