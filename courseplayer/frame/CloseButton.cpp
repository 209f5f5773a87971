#include "courseplayer/frame/CloseButton.h"

namespace tapestry::frame {

namespace tr = triggers;

Atom newCloseButton(MethodEnv* env, double x)
{
    Atom button = makeOf(env, "lumen.display", "Sprite");
    Atom g = tr::getProperty(env, button, "graphics");
    const double discs[][3] = { { 0xFF0000, 0, 15 }, { 0xFFFFFF, 0.5, 12 }, { 0x000000, 1, 10 } };
    for (const auto& disc : discs) {
        tr::callMethod(env, g, "beginFill", { tr::num(env, disc[0]), tr::num(env, disc[1]) });
        tr::callMethod(env, g, "drawCircle", { tr::num(env, 0), tr::num(env, 0), tr::num(env, disc[2]) });
    }
    const double bars[][4] = { { -6.5, -1.5, 13, 3 }, { -1.5, -6.5, 3, 13 } };
    for (const auto& bar : bars) {
        tr::callMethod(env, g, "beginFill", { tr::num(env, 0xD6D6D3), tr::num(env, 1) });
        tr::callMethod(env, g, "drawRect",
            { tr::num(env, bar[0]), tr::num(env, bar[1]), tr::num(env, bar[2]), tr::num(env, bar[3]) });
        tr::callMethod(env, g, "endFill");
    }
    tr::setProperty(env, button, "rotation", tr::num(env, 45));
    tr::setProperty(env, button, "x", tr::num(env, x));
    Atom shadow = makeOf(env, "lumen.filters", "DropShadowFilter",
        { tr::num(env, 3), tr::num(env, 90), tr::num(env, 0x000000), tr::num(env, 0.5), tr::num(env, 3),
            tr::num(env, 3), tr::num(env, 1), tr::Ai(env, 1), mvmplus::falseAtom, mvmplus::falseAtom,
            mvmplus::falseAtom });
    Atom filters = tr::newArray(env);
    tr::push(env, filters, shadow);
    tr::setProperty(env, button, "filters", filters);
    return button;
}

} // namespace tapestry::frame
