// qxArt: the art library's filled shapes drawn into a script Graphics. The outlines come from
// ArtShapes; this file switches the outline off, applies the fill at the path's fill step and hands
// the other steps to the Graphics.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/vector/ArtShapes.h"
#include "generated/api/ApiLibrary/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Slots/qxArt.h"
#include "generated/courseplayer/vector/qxArt.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <limits>

namespace mvmplus::courseplayer::compiled {

namespace {

// The script's null-reference error (TypeError 1009).
constexpr int32_t kArtNullAccess = 1009;

namespace kit = tapestry::kit;
namespace art = tapestry::vector::art;
namespace P = mvmplus::api::Member;

// The callers have no return after this call, so they depend on the throw to leave them.
void artNullError(MethodEnv* env) { env->toplevel()->throwTypeError(kArtNullAccess); }

// The fill rule of every routine: a gradient over the box for two or more colours, else the first
// colour (unsigned) and the first alpha.
void beginArtFill(MethodEnv* env, Atom g, Atom fill, const art::Step& box)
{
    // Reached with no fill when a path has a fill step that is not optional. The error is then the
    // one a script gets for reading a member of null.
    if (kit::isNothing(fill))
        artNullError(env);
    Atom colors = kit::get(env, Member::qxFill_Colors, fill);
    Atom alphas = kit::get(env, Member::qxFill_Alphas, fill);
    if (kit::isNothing(colors) || kit::isNothing(alphas))
        artNullError(env);
    // The number of colours alone decides: two or more give a gradient, one gives a solid fill.
    // The fill's type, stops and matrix are not read for a solid fill.
    if (kit::lengthOf(env, colors) > 1) {
        // The matrix is made for the box carried by the fill step, so the gradient spans that box
        // and not the outline as drawn.
        Atom matrix = kit::call(env, Member::qxFill_GetMatrix, fill, kit::num(env, box.x), kit::num(env, box.y),
            kit::num(env, box.w), kit::num(env, box.h));
        kit::call(env, P::Graphics_beginGradientFill, g, kit::get(env, Member::qxFill_Type, fill), colors, alphas,
            kit::get(env, Member::qxFill_Stops, fill), matrix, kit::textAtom(env, "pad"), kit::textAtom(env, "rgb"),
            kit::num(env, 0));
        return;
    }
    // The length tests keep an empty list from being read at index 0. An empty colour list passes
    // on undefined instead, and the alpha list is treated the same way.
    Atom colour = kit::lengthOf(env, colors) > 0 ? kit::itemOf(env, colors, 0) : undefinedAtom;
    Atom alpha = kit::lengthOf(env, alphas) > 0 ? kit::itemOf(env, alphas, 0) : undefinedAtom;
    // The colour goes through a signed number into an unsigned one, so a negative value becomes
    // its 32-bit pattern: -1 is handed over as 4294967295.
    kit::call(env, P::Graphics_beginFill, g,
        uintAtom(env->core(), static_cast<uint32_t>(doubleToInt32(kit::toNumber(colour)))),
        kit::num(env, kit::toNumber(alpha)));
}

// Plays the path's steps in the order given; the outline, the fill and its end all come from the
// path, so the drawing routines below differ only in the path they build.
void drawArtPath(MethodEnv* env, tapestry::GraphicsObject* graphics, BaseObject* fillObject, const art::Path& path)
{
    // This test comes before the one for the Graphics, so an empty path draws nothing and raises
    // no error even when there is no Graphics.
    if (path.empty())
        return;
    if (!graphics)
        artNullError(env);
    Atom g = graphics->toAtom();
    // A missing fill is not an error yet. It becomes one when a fill step that needs it is
    // reached, after the steps before it have already been drawn.
    Atom fill = fillObject ? fillObject->toAtom() : nullObjectAtom;
    for (const art::Step& s : path) {
        switch (s.kind) {
        case art::Step::NoOutline:
            // A thickness that is not a number switches the stroke off.
            kit::call(env, P::Graphics_lineStyle, g, kit::num(env, std::numeric_limits<double>::quiet_NaN()));
            break;
        // Graphics is a final class: its pen moves go straight to the natives the script methods
        // bind, without boxing every coordinate into a script number.
        case art::Step::Move:
            mvmplus::api::native::Graphics_moveTo(graphics, s.x, s.y);
            break;
        case art::Step::Line:
            mvmplus::api::native::Graphics_lineTo(graphics, s.x, s.y);
            break;
        // A quadratic curve from the pen's present position: cx and cy are the control point, x
        // and y the end, where the next step starts.
        case art::Step::Curve:
            mvmplus::api::native::Graphics_curveTo(graphics, s.cx, s.cy, s.x, s.y);
            break;
        // This step has no radius field of its own in use: x and y are the centre and w carries
        // the radius.
        case art::Step::Circle:
            kit::call(env, P::Graphics_drawCircle, g, kit::num(env, s.x), kit::num(env, s.y), kit::num(env, s.w));
            break;
        case art::Step::Fill:
            // An optional fill step without a fill object is passed over, and the outline steps
            // after it are still drawn, with whatever fill the caller has already begun on the
            // Graphics.
            if (s.optional && !fillObject)
                break;
            beginArtFill(env, g, fill, s);
            break;
        case art::Step::EndFill:
            mvmplus::api::native::Graphics_endFill(graphics);
            break;
        }
    }
}

// The four flags are matched by place alone: top left, top right, bottom left, bottom right. All
// are bool, so two swapped arguments would compile and round the wrong corners.
art::Corners artCorners(bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    return { topLeft, topRight, bottomLeft, bottomRight };
}

} // namespace

void qxArt_constructor(BaseObject*, MethodEnv*) { }

// Copies the shape code's own constants into the class, so scripts read the same values that the
// C++ outlines are built with.
void qxArt_classInit(ClassClosure* self, MethodEnv*)
{
    auto* s = kit::classSlots<qxArtClassSlots>(self);
    s->CIRCLE_PRECISION = art::kCirclePrecision;
    s->CIRCLE_PIE = art::kCirclePie;
}

// The path is built before the Graphics is tested, so the shape code runs even when there is
// nothing to draw into.
void qxArt_static_DrawFillCircle(
    ClassClosure*, tapestry::GraphicsObject* g, int32_t x, int32_t y, int32_t radius, BaseObject* fill, MethodEnv* env)
{
    drawArtPath(env, g, fill, art::fillCircle(x, y, radius));
}

void qxArt_static_DrawRoundFillRect(ClassClosure*, tapestry::GraphicsObject* g, int32_t x, int32_t y, double width,
    double height, int32_t radius, BaseObject* fill, MethodEnv* env)
{
    drawArtPath(env, g, fill, art::roundFillRect(x, y, width, height, radius));
}

void qxArt_static_DrawRoundBorderFill(ClassClosure*, tapestry::GraphicsObject* g, int32_t x, int32_t y, int32_t width,
    int32_t height, int32_t radius, int32_t border, BaseObject* fill, MethodEnv* env)
{
    drawArtPath(env, g, fill, art::roundBorderFill(x, y, width, height, radius, border));
}

// The shape code is told whether there is a fill, since the path it returns may depend on it. The
// other routines here pass no such hint.
void qxArt_static_DrawRoundCornerFillRect(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double width,
    double height, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight, int32_t radius, BaseObject* fill,
    MethodEnv* env)
{
    drawArtPath(env, g, fill,
        art::roundCornerFillRect(
            x, y, width, height, artCorners(topLeft, topRight, bottomLeft, bottomRight), radius, fill != nullptr));
}

// Takes the same corner flags plus a border width, but not the hint about the fill. What a null
// fill does is settled by whether the path's fill steps are optional.
void qxArt_static_DrawRoundCornerBorderFill(ClassClosure*, tapestry::GraphicsObject* g, double x, double y,
    double width, double height, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight, int32_t radius,
    int32_t border, BaseObject* fill, MethodEnv* env)
{
    drawArtPath(env, g, fill,
        art::roundCornerBorderFill(
            x, y, width, height, artCorners(topLeft, topRight, bottomLeft, bottomRight), radius, border));
}

// No radius is asked for, unlike in the rounded rectangles: the shape code has just the position
// and the size to round the ends from.
void qxArt_static_DrawPillFill(ClassClosure*, tapestry::GraphicsObject* g, int32_t x, int32_t y, int32_t width,
    int32_t height, BaseObject* fill, MethodEnv* env)
{
    drawArtPath(env, g, fill, art::pillFill(x, y, width, height));
}

void qxArt_static_DrawPillBorderFill(ClassClosure*, tapestry::GraphicsObject* g, int32_t x, int32_t y, int32_t width,
    int32_t height, int32_t border, BaseObject* fill, MethodEnv* env)
{
    drawArtPath(env, g, fill, art::pillBorderFill(x, y, width, height, border));
}

// Adds one curve to whatever the caller is drawing. It sets no line style or fill and does not
// move the pen first, so the caller must already have the pen at the curve's start.
void qxArt_static_DrawOffsetCurve(ClassClosure*, tapestry::GraphicsObject* g, double centreX, double centreY,
    double startAngle, double endAngle, double radius, MethodEnv* env)
{
    // This routine bypasses drawArtPath, so it has to make the test for a missing Graphics itself.
    if (!g)
        artNullError(env);
    // Just the control and end points of the returned step are used; its kind is not looked at.
    art::Step s = art::offsetCurve(centreX, centreY, startAngle, endAngle, radius);
    kit::call(env, P::Graphics_curveTo, g->toAtom(), kit::num(env, s.cx), kit::num(env, s.cy), kit::num(env, s.x),
        kit::num(env, s.y));
}

// A callout's name says where its box stands: a top callout's tail hangs from the bottom edge.
#define TAPESTRY_ART_CAPTION(Name)                                                                                     \
    void qxArt_static_Draw##Name##Caption(ClassClosure*, tapestry::GraphicsObject* g, double x, double y,              \
        double width, double height, double radius, BaseObject* fill, double arrowPos, double arrowLength,             \
        MethodEnv* env)                                                                                                \
    {                                                                                                                  \
        drawArtPath(env, g, fill,                                                                                      \
            art::calloutFill({ x, y, width, height, radius, arrowPos, arrowLength }, art::CalloutBox::Name));          \
    }                                                                                                                  \
    void qxArt_static_Draw##Name##CaptionBorder(ClassClosure*, tapestry::GraphicsObject* g, double x, double y,        \
        double width, double height, double radius, BaseObject* fill, double arrowPos, double arrowLength,             \
        double border, MethodEnv* env)                                                                                 \
    {                                                                                                                  \
        drawArtPath(env, g, fill,                                                                                      \
            art::calloutBorderFill(                                                                                    \
                { x, y, width, height, radius, arrowPos, arrowLength }, art::CalloutBox::Name, border));               \
    }
// Each use defines two methods, here DrawTopCaption and DrawTopCaptionBorder. The name is pasted
// into both and also picks the CalloutBox value, so it has to be spelled exactly like an existing
// one.
TAPESTRY_ART_CAPTION(Top)
TAPESTRY_ART_CAPTION(Bottom)
TAPESTRY_ART_CAPTION(Left)
TAPESTRY_ART_CAPTION(Right)
#undef TAPESTRY_ART_CAPTION

} // namespace mvmplus::courseplayer::compiled
