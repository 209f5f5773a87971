// The art library's dashed lines, dashed rectangles and dotted lines: the geometry as plain steps
// and the three routines of `qxArt` that draw it.

#include "courseplayer/vector/ArtDashes.h"

#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/courseplayer/vector/qxArt.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>

namespace tapestry::vector::art {

Path dashedLine(double x1, double y1, double x2, double y2, double dashLength)
{
    Path path;
    // The test is negated so that a NaN dash length is turned away too.
    if (!(dashLength > 0) || !std::isfinite(dashLength))
        return path;
    double dx = x2 - x1, dy = y2 - y1;
    double length = std::sqrt(dx * dx + dy * dy);
    // The angle in degrees with the content's own approximations of a turn (6.28) and a half (3.14).
    double degrees = (dy / std::fabs(dy)) * std::acos(dx / length) * 360 / 6.28;
    // A horizontal line gives 0 / 0 here and so NaN, as does a line of no length. An angle of 0
    // suits a line to the right; the next step turns one to the left by half a turn.
    if (std::isnan(degrees))
        degrees = 0;
    double angle = (degrees == 0 && x2 < x1) ? 3.14 : degrees * 6.28 / 360;
    // This is the largest count whose gaps are no shorter than a dash. Length 100 with dashes of
    // 10 gives floor(110 / 20) = 5 dashes and gaps of (100 - 50) / 4 = 12.5.
    double q = std::floor((length + dashLength) / (2 * dashLength));
    if (!std::isfinite(q) || !std::isfinite(angle))
        return path;
    double dash = dashLength;
    // Two dashes are still used from two up to three dash lengths, with a gap shorter than a dash:
    // length 25 with dashes of 10 leaves a gap of 5. Anything shorter becomes one solid dash.
    if (q < 2) {
        if (length < 2 * dashLength) {
            q = 1;
            dash = length;
        } else
            q = 2;
    }
    // This has to precede the integer cast and the loop, whose length it bounds.
    if (q > static_cast<double>(kMostDashes)) {
        q = 1;
        dash = length;
    }
    auto count = static_cast<int64_t>(q);
    double c = std::cos(angle), s = std::sin(angle);
    // A single dash has no gap, and the test avoids dividing by 0.
    double gap = count > 1 ? (length - count * dash) / (count - 1) : 0;
    double px = x1, py = y1;
    path.push_back({ Step::Move, 0, 0, px, py });
    for (int64_t i = 0; i < count; ++i) {
        path.push_back({ Step::Line, 0, 0, px + dash * c, py + dash * s });
        if (count == 1)
            break;
        px += (dash + gap) * c;
        py += (dash + gap) * s;
        // After the last of several dashes this leaves the pen one gap beyond the line's end,
        // where nothing is drawn.
        path.push_back({ Step::Move, 0, 0, px, py });
    }
    return path;
}

std::vector<Dot> dottedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    std::vector<Dot> dots;
    // The subtraction is done in 64 bits because the distance between two int32 values can
    // overflow 32.
    int64_t d = static_cast<int64_t>(x2) - x1;
    bool horizontal = d != 0;
    int64_t length = horizontal ? d : static_cast<int64_t>(y2) - y1;
    // The end itself is excluded: x1 = 3 and x2 = 8 give dots at 3, 5 and 7. The cap keeps o
    // within 131070, so the narrowing below loses nothing.
    for (int64_t o = 0; o < length && static_cast<int64_t>(dots.size()) < kMostDashes; o += 2) {
        auto at = static_cast<int32_t>(o);
        dots.push_back(horizontal ? Dot { x1 + at, y1 } : Dot { x1, y1 + at });
    }
    return dots;
}

} // namespace tapestry::vector::art

namespace mvmplus::courseplayer::compiled {

namespace {

namespace artdashes {

// The script's null-reference error (TypeError 1009).
constexpr int32_t kDashNullAccess = 1009;

} // namespace artdashes

} // namespace

// The steps are worked out before g is checked, so a null g raises no error when there is nothing
// to draw. The line style is set once, ahead of the first move.
void qxArt_static_DrawDashedLine(ClassClosure*, tapestry::GraphicsObject* g, double x1, double y1, double x2, double y2,
    double dashLength, double thickness, double colour, double alpha, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace art = tapestry::vector::art;
    namespace P = mvmplus::api::Member;
    art::Path path = art::dashedLine(x1, y1, x2, y2, dashLength);
    if (path.empty())
        return;
    if (!g)
        env->toplevel()->throwTypeError(artdashes::kDashNullAccess);
    Atom graphics = g->toAtom();
    kit::call(env, P::Graphics_lineStyle, graphics, kit::num(env, thickness), kit::Ai(env, doubleToInt32(colour)),
        kit::num(env, alpha));
    for (const art::Step& s : path)
        kit::call(env, s.kind == art::Step::Move ? P::Graphics_moveTo : P::Graphics_lineTo, graphics,
            kit::num(env, s.x), kit::num(env, s.y));
}

// Every side is dashed separately and fits its own gaps, so each visible side begins and ends with
// a dash and the corners are covered. A 100 by 50 rectangle with dashes of 10 gets 5 dashes with
// gaps of 12.5 across and 3 with gaps of 10 down.
void qxArt_static_DrawDashedRect(ClassClosure* cls, tapestry::GraphicsObject* g, double x, double y, double width,
    double height, double dashLength, double thickness, double colour, double alpha, MethodEnv* env)
{
    qxArt_static_DrawDashedLine(cls, g, x, y, x + width, y, dashLength, thickness, colour, alpha, env);
    qxArt_static_DrawDashedLine(cls, g, x + width, y, x + width, y + height, dashLength, thickness, colour, alpha, env);
    qxArt_static_DrawDashedLine(
        cls, g, x, y + height, x + width, y + height, dashLength, thickness, colour, alpha, env);
    qxArt_static_DrawDashedLine(cls, g, x, y, x, y + height, dashLength, thickness, colour, alpha, env);
}

// Each dot is a 1 by 1 rectangle of radius 0 painted with fill. When there are no dots, neither g
// nor fill is used.
void qxArt_static_DrawDottedLine(ClassClosure* cls, tapestry::GraphicsObject* g, int32_t x1, int32_t y1, int32_t x2,
    int32_t y2, BaseObject* fill, MethodEnv* env)
{
    for (const tapestry::vector::art::Dot& dot : tapestry::vector::art::dottedLine(x1, y1, x2, y2))
        qxArt_static_DrawRoundFillRect(cls, g, dot.x, dot.y, 1, 1, 0, fill, env);
}

} // namespace mvmplus::courseplayer::compiled
