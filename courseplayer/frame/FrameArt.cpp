// iosArt: the frame's vector chrome drawn into a Graphics. The outlines come from ArtPath; this
// file sets the line style and the fill and hands the steps to the Graphics. A filled shape's
// solid colour comes, fixed per operation, either from the fill's first colour and alpha entries or
// from its Color and Alpha; a fill of more than one colour is always drawn as its gradient.

#include "courseplayer/frame/ArtPath.h"
#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/courseplayer/frame/Slots/iosArt.h"
#include "generated/courseplayer/frame/iosArt.h"
#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include "runtime/api/natives/GraphicsObject.h"

#include <limits>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace art = tapestry::frame::art;

// fillSetup looks at this choice after it has ruled out a gradient, so with two colours in the
// fill both values draw the same. With one colour or none they read different properties of the
// fill.
enum class Solid { FirstEntries, ColorAndAlpha };

// A null pointer becomes the null atom here instead of being dereferenced, so the drawing calls
// below can work on atoms throughout.
Atom graphicsAtom(tapestry::GraphicsObject* g) { return g ? g->toAtom() : nullObjectAtom; }

Atom fillAtom(BaseObject* fill) { return fill ? fill->toAtom() : nullObjectAtom; }

// No outline: only the fill is painted.
void noOutline(MethodEnv* env, Atom g)
{
    // The NaN thickness is what switches the line off in a Graphics; a thickness of 0 would still
    // draw a hairline around the shape. The other arguments are the usual defaults of lineStyle.
    kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, std::numeric_limits<double>::quiet_NaN()),
        kit::num(env, 0), kit::num(env, 1), falseAtom, kit::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom,
        kit::num(env, 3));
}

// A missing list counts as empty, so its length is never asked for. fillSetup depends on this for
// fills that carry no colour list.
uint32_t entryCount(MethodEnv* env, Atom list) { return kit::isNothing(list) ? 0 : kit::lengthOf(env, list); }

Atom firstEntry(MethodEnv* env, Atom list)
{
    // An empty or missing list answers undefined, not 0, and beginFill receives that undefined as
    // the colour or the alpha. The count is checked first so that item 0 is not read from an empty
    // list.
    return entryCount(env, list) > 0 ? kit::itemOf(env, list, 0) : undefinedAtom;
}

Atom matrixOver(MethodEnv* env, Atom fill, double x, double y, double w, double h)
{
    // The box, not the outline, determines the gradient's placement. Two shapes drawn with the
    // same box therefore get the same gradient even when their paths differ.
    return kit::call(
        env, Member::wgIFill_GetMatrix, fill, kit::num(env, x), kit::num(env, y), kit::num(env, w), kit::num(env, h));
}

void fillSetup(MethodEnv* env, Atom g, Atom fill, double x, double y, double w, double h, Solid solid)
{
    Atom colors = kit::get(env, Member::wgIFill_Colors, fill);
    // The number of colours alone picks the branch: with two entries the gradient is used and
    // `solid` is ignored, while with one entry or none a plain beginFill follows. The alphas and
    // stops are passed on as they are, so the fill has to keep them matched to its colours.
    if (entryCount(env, colors) > 1) {
        kit::call(env, api::Member::Graphics_beginGradientFill, g, kit::get(env, Member::wgIFill_Type, fill), colors,
            kit::get(env, Member::wgIFill_Alphas, fill), kit::get(env, Member::wgIFill_Stops, fill),
            matrixOver(env, fill, x, y, w, h), kit::textAtom(env, "pad"), kit::textAtom(env, "rgb"), kit::num(env, 0));
    } else if (solid == Solid::FirstEntries) {
        kit::call(env, api::Member::Graphics_beginFill, g, firstEntry(env, colors),
            firstEntry(env, kit::get(env, Member::wgIFill_Alphas, fill)));
    } else {
        kit::call(env, api::Member::Graphics_beginFill, g, kit::get(env, Member::wgIFill_Color, fill),
            kit::get(env, Member::wgIFill_Alpha, fill));
    }
}

void step(MethodEnv* env, Atom g, const art::Step& s)
{
    // The control point is read for a curve alone; a move or a line uses just the end point. A
    // curve starts wherever the previous step left the pen, so the steps must be replayed in path
    // order.
    switch (s.kind) {
    case art::Step::Move:
        kit::call(env, api::Member::Graphics_moveTo, g, kit::num(env, s.x), kit::num(env, s.y));
        break;
    case art::Step::Line:
        kit::call(env, api::Member::Graphics_lineTo, g, kit::num(env, s.x), kit::num(env, s.y));
        break;
    case art::Step::Curve:
        kit::call(env, api::Member::Graphics_curveTo, g, kit::num(env, s.cx), kit::num(env, s.cy), kit::num(env, s.x),
            kit::num(env, s.y));
        break;
    }
}

// No outline, the path's move, the fill over the box, the rest of the path and the end of the fill.
void fillPath(
    MethodEnv* env, Atom g, Atom fill, const art::Path& path, double x, double y, double w, double h, Solid solid)
{
    // Leaving before any call keeps the Graphics untouched, including its current line style. It
    // also guarantees the first step that path.front() needs below.
    if (kit::isNothing(fill) || path.empty())
        return;
    noOutline(env, g);
    step(env, g, path.front());
    // The fill is opened after the pen has reached the start of the outline and before the first
    // edge, so that all edges belong to it. The box given here goes to the gradient matrix and
    // does not clip or move the path.
    fillSetup(env, g, fill, x, y, w, h, solid);
    for (size_t i = 1; i < path.size(); ++i)
        step(env, g, path[i]);
    // Ending the fill closes and paints the shape. Without it the fill would stay open and take in
    // whatever is drawn next on the same Graphics.
    kit::call(env, api::Member::Graphics_endFill, g);
}

// The line style of the tick and cross marks, after clearing the graphics.
void markStyle(MethodEnv* env, Atom g, int32_t colour)
{
    // Clearing also resets the line style, so it has to come before lineStyle. It removes
    // everything drawn earlier, which means a mark cannot be added on top of other art in the same
    // Graphics.
    kit::call(env, api::Member::Graphics_clear, g);
    // The line is 2 thick with pixel hinting, and the scale mode "none" keeps that thickness when
    // the object is scaled. Square caps extend the stroke a little past its end points.
    kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 2), kit::num(env, colour), kit::num(env, 1),
        trueAtom, kit::textAtom(env, "none"), kit::textAtom(env, "square"), nullObjectAtom, kit::num(env, 3));
}

void moveTo(MethodEnv* env, Atom g, double x, double y)
{
    kit::call(env, api::Member::Graphics_moveTo, g, kit::num(env, x), kit::num(env, y));
}

void lineTo(MethodEnv* env, Atom g, double x, double y)
{
    kit::call(env, api::Member::Graphics_lineTo, g, kit::num(env, x), kit::num(env, y));
}

} // namespace

void iosArt_constructor(BaseObject*, MethodEnv*) { }

void iosArt_classInit(ClassClosure* self, MethodEnv*)
{
    auto* s = kit::classSlots<iosArtClassSlots>(self);
    s->CIRCLE_PRECISION = 8;
    s->CIRCLE_PIE = art::kCirclePie;
}

void iosArt_static_DrawRoundBorderFill(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double w,
    double h, int32_t radius, int32_t border, BaseObject* fill, MethodEnv* env)
{
    // Passing default Corners leaves the choice of rounded corners to ArtPath.
    // DrawRoundCornerBorderFill builds its outline with the same function but names the corners
    // and takes a single colour from the first list entries.
    fillPath(env, graphicsAtom(g), fillAtom(fill), art::roundBorder(x, y, w, h, art::Corners {}, radius, border), x, y,
        w, h, Solid::ColorAndAlpha);
}

void iosArt_static_DrawRoundFillRect(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double w, double h,
    int32_t radius, BaseObject* fill, MethodEnv* env)
{
    fillPath(
        env, graphicsAtom(g), fillAtom(fill), art::roundRect(x, y, w, h, radius), x, y, w, h, Solid::ColorAndAlpha);
}

void iosArt_static_DrawRoundDonutFill(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double w,
    double h, int32_t radius, int32_t holeX, int32_t holeY, double holeWidth, double holeHeight, int32_t holeRadius,
    BaseObject* fill, MethodEnv* env)
{
    // The gradient is laid over the outer box; the hole changes the outline and has no influence
    // on the colours around it.
    fillPath(env, graphicsAtom(g), fillAtom(fill),
        art::roundDonut(x, y, w, h, radius, holeX, holeY, holeWidth, holeHeight, holeRadius), x, y, w, h,
        Solid::ColorAndAlpha);
}

void iosArt_static_DrawRoundCornerFillRect(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double w,
    double h, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight, int32_t radius, BaseObject* fill,
    MethodEnv* env)
{
    // Without a radius it is the plain rectangle of DrawRoundFillRect, with that operation's colour.
    if (radius == 0) {
        // The callee does not use its class argument, so null will do. The colour source changes
        // with the radius: for a one-colour fill, radius 0 reads Color and Alpha, while radius 7
        // reads the first entries of Colors and Alphas.
        iosArt_static_DrawRoundFillRect(nullptr, g, x, y, w, h, 0, fill, env);
        return;
    }
    fillPath(env, graphicsAtom(g), fillAtom(fill),
        art::roundCornerRect(x, y, w, h, { topLeft, topRight, bottomLeft, bottomRight }, radius), x, y, w, h,
        Solid::FirstEntries);
}

void iosArt_static_DrawRoundCornerBorderFill(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double w,
    double h, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight, int32_t radius, int32_t border,
    BaseObject* fill, MethodEnv* env)
{
    fillPath(env, graphicsAtom(g), fillAtom(fill),
        art::roundBorder(x, y, w, h, { topLeft, topRight, bottomLeft, bottomRight }, radius, border), x, y, w, h,
        Solid::FirstEntries);
}

void iosArt_static_StartFill(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double w, double h,
    BaseObject* fill, MethodEnv* env)
{
    // The fill is left open and the caller's line style is kept, unlike in fillPath. The caller
    // draws the shape afterwards, as the frame and lightbox buttons do with drawRoundRect. A null
    // fill starts nothing.
    if (fill)
        fillSetup(env, graphicsAtom(g), fill->toAtom(), x, y, w, h, Solid::FirstEntries);
}

void iosArt_static_SetGradientLineStyle(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double w,
    double h, BaseObject* fill, MethodEnv* env)
{
    if (!fill)
        return;
    Atom f = fill->toAtom();
    // This replaces what the line is painted with, not its thickness, so a lineStyle call must
    // come first. The lists are passed even when they hold a single colour; there is no solid
    // branch as in fillSetup.
    kit::call(env, api::Member::Graphics_lineGradientStyle, graphicsAtom(g), kit::get(env, Member::wgIFill_Type, f),
        kit::get(env, Member::wgIFill_Colors, f), kit::get(env, Member::wgIFill_Alphas, f),
        kit::get(env, Member::wgIFill_Stops, f), matrixOver(env, f, x, y, w, h), kit::textAtom(env, "pad"),
        kit::textAtom(env, "rgb"), kit::num(env, 0));
}

void iosArt_static_DrawCurveFill(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double startAngle,
    double endAngle, double radius, double thickness, BaseObject* fill, MethodEnv* env)
{
    // The box is the square around the full circle, whatever the angles are. With x = 100 and
    // radius = 40 it starts at 60 and is 80 wide, so segments of one circle share one continuous
    // gradient.
    fillPath(env, graphicsAtom(g), fillAtom(fill), art::ringSegment(x, y, startAngle, endAngle, radius, thickness),
        x - radius, y - radius, 2 * radius, 2 * radius, Solid::FirstEntries);
}

void iosArt_static_DrawOffsetCurve(ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double startAngle,
    double endAngle, double radius, MethodEnv* env)
{
    // Just one step is sent, with no line style, fill or move of its own. The caller must already
    // have set these up and placed the pen where the curve is to begin.
    step(env, graphicsAtom(g), art::offsetCurve(x, y, startAngle, endAngle, radius));
}

void iosArt_static_DrawCorrectIcon(
    ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double w, double h, MethodEnv* env)
{
    Atom graphics = graphicsAtom(g);
    markStyle(env, graphics, 0x33CC00);
    // The tick is one stroke of two lines. For a 12 by 12 box at 0, 0 it runs from (0, 7) down to
    // (4, 13) and up to (12, 1); the added 1 shifts the whole mark down.
    moveTo(env, graphics, x, y + h * 0.5 + 1);
    lineTo(env, graphics, x + w / 3, y + h + 1);
    lineTo(env, graphics, x + w, y + 1);
}

void iosArt_static_DrawIncorrectIcon(
    ClassClosure*, tapestry::GraphicsObject* g, double x, double y, double w, double h, MethodEnv* env)
{
    Atom graphics = graphicsAtom(g);
    markStyle(env, graphics, 0xFF0000);
    moveTo(env, graphics, x, y + 1);
    lineTo(env, graphics, x + w, y + h + 1);
    // The second move lifts the pen; without it a line would join the two diagonals. For a 12 by
    // 12 box at 0, 0 they run from (0, 1) to (12, 13) and from (12, 1) to (0, 13).
    moveTo(env, graphics, x + w, y + 1);
    lineTo(env, graphics, x, y + h + 1);
}

} // namespace mvmplus::courseplayer::compiled
