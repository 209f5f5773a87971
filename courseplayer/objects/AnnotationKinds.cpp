// The three annotation kinds: the rectangle (an outline with a faint halo that fades or shrinks to
// 60% about its centre), the spotlight (a border traced around a rounded box, then a shade over the
// rest of the slide fading in with the box cut out of it) and the arrow (a tinted art symbol that
// fades, bounces back along its own direction or is revealed through its draw masks).

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxAnnotation.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationSpotlight.h"
#include "generated/courseplayer/objects/qxAnnotation.h"
#include "generated/courseplayer/objects/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/qxAnnotationSpotlight.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace annotationkinds {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::present;

constexpr double kAnnotationPi = 3.141592653589793;

Atom colorFill(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom colors = rt::field(env, self, "m_listColors");
    return present(colors) ? rt::getPublicMember(env, colors, rt::newText(env, name)) : nullObjectAtom;
}

// A pixel-hinted line that keeps its width however the object is scaled.
void hintedLine(MethodEnv* env, Atom g, double thickness, Atom colour, Atom alpha)
{
    rt::callMethod(env, g, "lineStyle",
        { rt::num(env, thickness), colour, alpha, trueAtom, rt::textAtom(env, "none"), nullStringAtom, nullStringAtom,
            rt::num(env, 3) });
}

void lineInColour(MethodEnv* env, BaseObject* self, Atom g, const char* name)
{
    Atom fill = colorFill(env, self, name);
    hintedLine(env, g, so::numberField(env, self, "m_nBorderWidth"),
        present(fill) ? rt::getProperty(env, fill, "Color") : rt::Ai(env, 0),
        present(fill) ? rt::getProperty(env, fill, "Alpha") : rt::num(env, 1));
}

Atom graphicsOf(MethodEnv* env, Atom display) { return rt::getProperty(env, display, "graphics"); }

// The object at its initial place and rotation, at a share of its initial scale.
void offsetAtInitial(MethodEnv* env, SpriteObject* self, double scale)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_OffsetCenter,
        { rt::Ai(env, so::intField(env, self, "m_nInitXPos")), rt::Ai(env, so::intField(env, self, "m_nInitYPos")),
            rt::num(env, scale * so::numberField(env, self, "m_nInitXScale")),
            rt::num(env, scale * so::numberField(env, self, "m_nInitYScale")), rt::num(env, f->m_nRotation),
            trueAtom });
}

void fadeTo(MethodEnv* env, SpriteObject* self, double progress)
{
    rt::setProperty(
        env, self->toAtom(), "alpha", rt::num(env, (1 - progress) * so::numberField(env, self, "m_nInitAlpha")));
}

Atom annotationBaseType(MethodEnv* env, SpriteObject* self)
{
    return tapestry::engine::callBase(env, self, Dispatch::qxAnnotation_ObjectType_get);
}

void readBox(MethodEnv* env, SpriteObject* self)
{
    Atom data = rt::field(env, self, "m_dataAnnotation");
    rt::setField(env, self, "m_nBoxRadius",
        rt::num(env, static_cast<double>(static_cast<uint32_t>(so::intOf(so::memberOf(env, data, "boxradius"))))));
    rt::setField(env, self, "m_nBorderWidth",
        rt::num(env, static_cast<double>(static_cast<uint32_t>(so::intOf(so::memberOf(env, data, "borderwidth"))))));
}

void removeFromItsParent(MethodEnv* env, Atom display)
{
    if (!present(display))
        return;
    Atom parent = rt::getProperty(env, display, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { display });
}

// ---- the spotlight's outline ----

int32_t boxRadius(MethodEnv* env, BaseObject* self) { return so::intField(env, self, "m_nBoxRadius"); }

// A side's length as the walk uses it: a negative length (a radius beyond half the box) counts 0.
int32_t sideLength(MethodEnv* env, BaseObject* self, int32_t position)
{
    const char* name = (position == 0 || position == 4) ? "m_nHorizontalLength" : "m_nVerticalLength";
    return std::max(0, so::intField(env, self, name));
}

int32_t budget(MethodEnv* env, BaseObject* self) { return so::intField(env, self, "m_nLengthToDraw"); }
void spend(MethodEnv* env, BaseObject* self, int32_t n)
{
    so::setInt(env, self, "m_nLengthToDraw", budget(env, self) - n);
}

// The hole of the shade: the outline traced so far, filled from the pen's start at (0, 0), erased
// from the shade.
void cutHole(MethodEnv* env, SpriteObject* self)
{
    Atom hole = rt::field(env, self, "m_shFillMask");
    if (!present(hole))
        return;
    Atom m = graphicsOf(env, hole);
    rt::callMethod(env, m, "clear");
    rt::callMethod(env, m, "beginFill", { rt::Ai(env, 0xFF0000), rt::num(env, 1) });
    so::setInt(env, self, "m_nLengthToDraw", so::intField(env, self, "m_nCurrentPerimeterLength"));
    qxAnnotationSpotlight_DrawRoundedRect(self, rt::objectOf<tapestry::GraphicsObject>(m), 0, env);
    rt::callMethod(env, m, "endFill");
}

// ---- the arrow's symbols ----

struct ArrowStyle {
    const char16_t* style;
    const char* symbol;
};
constexpr ArrowStyle kArrowStyles[] = { { u"check", "anCheck" }, { u"cross", "anX" }, { u"arrowround", "anArrowRnd" },
    { u"arrowsquare", "anArrowSqr" }, { u"arrowtriangle", "anTriangleSm" }, { u"arrowv", "anV" } };

std::u16string arrowStyle(MethodEnv* env, BaseObject* self)
{
    return so::textOf(env, rt::field(env, self, "m_strArrowStyle"));
}

// A new instance of an art symbol the application carries, or null.
Atom newSymbol(MethodEnv* env, const char* name)
{
    Atom cls = rt::definitionIfAny(env, "", name);
    return atomIsObject(cls) ? rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {})
                             : nullObjectAtom;
}

Atom namedChild(MethodEnv* env, Atom clip, const char* name)
{
    if (!present(clip))
        return nullObjectAtom;
    Atom child = rt::callMethod(env, clip, "getChildByName", { rt::textAtom(env, name) });
    return present(child) ? child : nullObjectAtom;
}

bool isMovieClip(MethodEnv* env, Atom value)
{
    Atom cls = rt::definition(env, "lumen.display", "MovieClip");
    return atomIsObject(value) && atomIsObject(cls) && static_cast<ClassClosure*>(atomObject(cls))->isInstance(value);
}

void showFrame(MethodEnv* env, Atom clip, int32_t frame, bool visible)
{
    if (!present(clip))
        return;
    // Frames are counted from 1; the first step of a draw (frame 0) shows the first one.
    rt::callMethod(env, clip, "gotoAndStop", { rt::Ai(env, std::max(1, frame)) });
    rt::setProperty(env, clip, "visible", rt::A(visible));
}

} // namespace annotationkinds

namespace ak = annotationkinds;

} // namespace

// ---- the rectangle ----

void qxAnnotationRectangle_classInit(ClassClosure*, MethodEnv*) { }

void qxAnnotationRectangle_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    tapestry::triggers::constructBase(env, self, { handler, parent, data, slide });
}

String* qxAnnotationRectangle_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::newText(
        env, tapestry::stageobjects::textOf(env, ak::annotationBaseType(env, self)) + u"/AnnotationRectangle");
}

void qxAnnotationRectangle_InitData(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxAnnotation_InitData);
    ak::readBox(env, self);
}

int32_t qxAnnotationRectangle_GetSegmentDuration(SpriteObject*, String* type, MethodEnv*)
{
    std::u16string name = type ? tapestry::triggers::units(type) : u"";
    return name == u"fade" || name == u"stretch" ? 333 : 0;
}

void qxAnnotationRectangle_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxAnnotation_Redraw);
    auto* f = tapestry::engine::spriteFields(self, env);
    double w = f->m_nWidth, h = f->m_nHeight, r = ak::boxRadius(env, self);
    Atom g = ak::graphicsOf(env, self->toAtom());
    rt::callMethod(env, g, "clear");
    ak::lineInColour(env, self, g, "bordercolor");
    rt::callMethod(env, g, "drawRoundRect",
        { rt::num(env, 0), rt::num(env, 0), rt::num(env, w), rt::num(env, h), rt::num(env, r), rt::num(env, r) });
    ak::hintedLine(env, g, 2, rt::Ai(env, 0), rt::num(env, 0.2));
    rt::callMethod(env, g, "moveTo", { rt::num(env, 0), rt::num(env, 0) });
    rt::callMethod(env, g, "drawRoundRect",
        { rt::num(env, -1), rt::num(env, -1), rt::num(env, w + 2), rt::num(env, h + 2), rt::num(env, r + 2),
            rt::num(env, r + 2) });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxAnnotation_UpdateStretch, { rt::num(env, 0) });
}

void qxAnnotationRectangle_UpdateStretch(SpriteObject* self, double progress, MethodEnv* env)
{
    ak::offsetAtInitial(env, self, 0.6 + (1 - progress) * 0.4);
}

void qxAnnotationRectangle_UpdateFade(SpriteObject* self, double progress, MethodEnv* env)
{
    ak::fadeTo(env, self, progress);
}

// ---- the spotlight ----

void qxAnnotationSpotlight_classInit(ClassClosure*, MethodEnv*) { }

void qxAnnotationSpotlight_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    rt::constructBase(env, self, { handler, parent, data, slide });
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t r = ak::boxRadius(env, self);
    int32_t horizontal = doubleToInt32(static_cast<double>(f->m_nWidth) - 2.0 * r);
    int32_t vertical = doubleToInt32(static_cast<double>(f->m_nHeight) - 2.0 * r);
    int32_t corner = doubleToInt32(ak::kAnnotationPi * 2 * r * 0.25);
    so::setInt(env, self, "m_nHorizontalLength", horizontal);
    so::setInt(env, self, "m_nVerticalLength", vertical);
    so::setInt(env, self, "m_nCornerLength", corner);
    so::setInt(env, self, "m_nPerimeterLength", doubleToInt32(2.0 * horizontal + 2.0 * vertical + 4.0 * corner));
    so::setInt(env, self, "m_nCurrentPerimeterLength", 0);
    so::setInt(env, self, "m_nLengthToDraw", 0);
    auto make = [&](const char* name) {
        return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.display", name)));
    };
    Atom border = make("Shape"), shade = make("Sprite"), hole = make("Shape");
    rt::setField(env, self, "m_shBorder", border);
    rt::setField(env, self, "m_shFill", shade);
    rt::setField(env, self, "m_shFillMask", hole);
    rt::callMethod(env, me, "addChild", { shade });
    rt::callMethod(env, me, "addChild", { border });
    rt::callMethod(env, shade, "addChild", { hole });
    rt::setProperty(env, shade, "blendMode", rt::textAtom(env, "layer"));
    rt::setProperty(env, hole, "blendMode", rt::textAtom(env, "erase"));
    Atom positions = rt::newArray(env);
    for (int32_t i = 0; i < 8; ++i)
        rt::push(env, positions, rt::Ai(env, i));
    rt::setField(env, self, "m_arrPositions", positions);
    so::setNumber(env, self, "m_nCurrentFillAlpha", 0);
    rt::setProperty(env, me, "x", rt::Ai(env, so::intField(env, self, "m_nInitXPos")));
    rt::setProperty(env, me, "y", rt::Ai(env, so::intField(env, self, "m_nInitYPos")));
    Atom shadow
        = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.filters", "DropShadowFilter")),
            { rt::num(env, 4), rt::num(env, 45), rt::Ai(env, 0), rt::num(env, 1), rt::num(env, 4), rt::num(env, 4),
                rt::num(env, 1), rt::Ai(env, 1), falseAtom, falseAtom, falseAtom });
    rt::setProperty(env, shadow, "distance", rt::num(env, 1.7));
    rt::setProperty(env, shadow, "color", rt::Ai(env, 0x7B7B7B));
    rt::setProperty(env, shadow, "blurX", rt::num(env, 1.3));
    rt::setProperty(env, shadow, "blurY", rt::num(env, 1.3));
    rt::setProperty(env, shadow, "quality", rt::Ai(env, 10));
    rt::setField(env, self, "m_fShadow", shadow);
    Atom filters = rt::newArray(env);
    rt::push(env, filters, shadow);
    rt::setProperty(env, border, "filters", filters);
}

String* qxAnnotationSpotlight_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::newText(
        env, tapestry::stageobjects::textOf(env, ak::annotationBaseType(env, self)) + u"/AnnotationLightbox");
}

void qxAnnotationSpotlight_InitData(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxAnnotation_InitData);
    ak::readBox(env, self);
}

int32_t qxAnnotationSpotlight_GetSegmentDuration(SpriteObject*, String* type, MethodEnv*)
{
    return type && tapestry::triggers::units(type) == u"draw" ? 1500 : 0;
}

// The shade covers exactly the slide and the hole follows the outline traced so far. The shade and
// the hole are drawn anew, so a redraw never darkens the shade further.
void qxAnnotationSpotlight_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    tapestry::engine::callBase(env, self, Dispatch::qxAnnotation_Redraw);
    rt::callMethod(env, ak::graphicsOf(env, me), "clear");
    Atom shade = rt::field(env, self, "m_shFill"), hole = rt::field(env, self, "m_shFillMask");
    if (!ak::present(shade) || !ak::present(hole))
        return;
    Atom g = ak::graphicsOf(env, shade);
    rt::callMethod(env, g, "clear");
    Atom fill = ak::colorFill(env, self, "fillcolor");
    rt::callMethod(env, g, "beginFill",
        { ak::present(fill) ? rt::getProperty(env, fill, "Color") : rt::Ai(env, 0),
            ak::present(fill) ? rt::getProperty(env, fill, "Alpha") : rt::num(env, 1) });
    Atom owner = rt::getProperty(env, me, "SlideOwner");
    if (ak::present(owner)) {
        Atom pointClass = rt::definition(env, "lumen.geom", "Point");
        auto corner = [&](Atom x, Atom y) {
            Atom local = rt::constructClass(env, rt::objectOf<ClassClosure>(pointClass), { x, y });
            return rt::callMethod(env, me, "globalToLocal", { rt::callMethod(env, owner, "localToGlobal", { local }) });
        };
        Atom p0 = corner(rt::num(env, 0), rt::num(env, 0));
        Atom p1 = corner(rt::getProperty(env, owner, "width"), rt::getProperty(env, owner, "height"));
        double x0 = so::numberOf(rt::getProperty(env, p0, "x")), y0 = so::numberOf(rt::getProperty(env, p0, "y"));
        rt::callMethod(env, g, "drawRect",
            { rt::num(env, x0), rt::num(env, y0), rt::num(env, so::numberOf(rt::getProperty(env, p1, "x")) - x0),
                rt::num(env, so::numberOf(rt::getProperty(env, p1, "y")) - y0) });
    }
    rt::callMethod(env, g, "endFill");
    rt::setProperty(env, shade, "alpha", rt::num(env, so::numberField(env, self, "m_nCurrentFillAlpha")));
    ak::cutHole(env, self);
}

// The first 67% of a segment traces the border, the rest fades the shade in while the border's
// shadow fades out.
void qxAnnotationSpotlight_UpdateDraw(SpriteObject* self, double progress, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom border = rt::field(env, self, "m_shBorder"), shade = rt::field(env, self, "m_shFill");
    Atom shadow = rt::field(env, self, "m_fShadow");
    if (!ak::present(border) || !ak::present(shade) || !ak::present(shadow))
        return;
    Atom g = ak::graphicsOf(env, border);
    rt::callMethod(env, g, "clear");
    ak::lineInColour(env, self, g, "bordercolor");
    rt::callMethod(env, g, "moveTo", { rt::Ai(env, ak::boxRadius(env, self)), rt::num(env, 0) });
    double q = std::min(progress / 0.67, 1.0);
    int32_t traced = doubleToInt32(q * so::intField(env, self, "m_nPerimeterLength"));
    so::setInt(env, self, "m_nCurrentPerimeterLength", traced);
    so::setInt(env, self, "m_nLengthToDraw", traced);
    qxAnnotationSpotlight_DrawRoundedRect(self, rt::objectOf<tapestry::GraphicsObject>(g), 0, env);
    // The hole follows the trace, so the shade fades in round a clear box without waiting for a
    // redraw of the object.
    ak::cutHole(env, self);
    if (q >= 1) {
        double a = std::min((progress - 0.67) / 0.33, 1.0) * so::numberField(env, self, "m_nInitAlpha");
        rt::setProperty(env, shade, "alpha", rt::num(env, a));
        so::setNumber(env, self, "m_nCurrentFillAlpha", a);
        rt::setProperty(env, shadow, "alpha", rt::num(env, 1 - so::numberOf(rt::getProperty(env, shade, "alpha"))));
        Atom filters = rt::newArray(env);
        rt::push(env, filters, shadow);
        rt::setProperty(env, border, "filters", filters);
        return;
    }
    rt::setProperty(env, shade, "alpha", rt::num(env, 0));
    so::setNumber(env, self, "m_nCurrentFillAlpha", 0);
    rt::setProperty(env, shadow, "alpha", rt::num(env, 1));
}

// Clockwise from the top side's left end, piece by piece, until the budget is spent; the walk ends
// after the eighth piece whatever is left.
void qxAnnotationSpotlight_DrawRoundedRect(SpriteObject* self, tapestry::GraphicsObject* g, double, MethodEnv* env)
{
    bool round = ak::boxRadius(env, self) != 0;
    for (int32_t a = 0; a < 8 && ak::budget(env, self) > 0; ++a) {
        if (a % 2 == 0)
            qxAnnotationSpotlight_DrawSide(self, g, a, env);
        else if (!round) {
            ++a;
            if (a < 8)
                qxAnnotationSpotlight_DrawSide(self, g, a, env);
        } else
            qxAnnotationSpotlight_DrawCorner(self, g, a, env);
    }
}

void qxAnnotationSpotlight_DrawSide(SpriteObject* self, tapestry::GraphicsObject* g, int32_t position, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!g)
        env->toplevel()->throwTypeError(1009);
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t r = ak::boxRadius(env, self);
    int32_t side = ak::sideLength(env, self, position);
    int32_t n = std::min(ak::budget(env, self), side);
    double x = 0, y = 0;
    switch (position) {
    case 0:
        x = static_cast<double>(n) + r;
        break;
    case 2:
        x = f->m_nWidth;
        y = static_cast<double>(n) + r;
        break;
    case 4:
        x = doubleToInt32(static_cast<double>(side) - n + r);
        y = f->m_nHeight;
        break;
    case 6:
        y = doubleToInt32(static_cast<double>(side) - n + r);
        break;
    default:
        return;
    }
    rt::callMethod(env, g->toAtom(), "lineTo", { rt::num(env, x), rt::num(env, y) });
    ak::spend(env, self, n);
}

void qxAnnotationSpotlight_DrawCorner(SpriteObject* self, tapestry::GraphicsObject* g, int32_t position, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    if (!g)
        env->toplevel()->throwTypeError(1009);
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t r = ak::boxRadius(env, self);
    int32_t length = so::intField(env, self, "m_nCornerLength");
    int32_t n = std::min(ak::budget(env, self), length);
    double cx = 0, cy = 0, start = 0;
    switch (position) {
    case 1:
        cx = f->m_nWidth - r, cy = r, start = 1.5 * ak::kAnnotationPi;
        break;
    case 3:
        cx = f->m_nWidth - r, cy = f->m_nHeight - r, start = 0;
        break;
    case 5:
        cx = r, cy = f->m_nHeight - r, start = 0.5 * ak::kAnnotationPi;
        break;
    case 7:
        cx = r, cy = r, start = ak::kAnnotationPi;
        break;
    default:
        return;
    }
    if (length > 0) {
        double end = start + (static_cast<double>(n) / length) * ak::kAnnotationPi * 0.5;
        rt::callMethod(env, rt::courseClass(env, ClassNumber::qxArt)->toAtom(), "DrawOffsetCurve",
            { g->toAtom(), rt::num(env, cx), rt::num(env, cy), rt::num(env, start), rt::num(env, end),
                rt::num(env, r) });
    }
    ak::spend(env, self, std::max(n, 0));
}

void qxAnnotationSpotlight_Destroy(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed)
        return;
    for (const char* name : { "m_shBorder", "m_shFill", "m_shFillMask" }) {
        ak::removeFromItsParent(env, rt::field(env, self, name));
        rt::setField(env, self, name, nullObjectAtom);
    }
    rt::setField(env, self, "m_arrPositions", nullObjectAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxAnnotation_Destroy);
}

// ---- the arrow ----

void qxAnnotationArrow_classInit(ClassClosure*, MethodEnv*) { }

void qxAnnotationArrow_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    so::setInt(env, self, "m_nFrame", 1);
    so::setInt(env, self, "m_nBounceX", -1);
    so::setInt(env, self, "m_nBounceY", -1);
    so::setNumber(env, self, "m_nShadowX", 0);
    so::setNumber(env, self, "m_nShadowY", 0);
    rt::constructBase(env, self, { handler, parent, data, slide });
}

String* qxAnnotationArrow_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::newText(
        env, tapestry::stageobjects::textOf(env, ak::annotationBaseType(env, self)) + u"/AnnotationArrow");
}

void qxAnnotationArrow_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxAnnotation_InitData);
    rt::setField(env, self, "m_strArrowStyle",
        rt::textAtom(env, so::textOf(env, so::memberOf(env, rt::field(env, self, "m_dataAnnotation"), "arrowstyle"))));
    auto* f = tapestry::engine::spriteFields(self, env);
    f->m_nRotateXPos = 0;
    f->m_nRotateYPos = 0;
    double sx = so::numberField(env, self, "m_nInitXScale") * 1.65;
    double sy = so::numberField(env, self, "m_nInitYScale") * 1.65;
    so::setNumber(env, self, "m_nInitXScale", sx);
    so::setNumber(env, self, "m_nInitYScale", sy);
    f->m_nXScale = sx;
    f->m_nYScale = sy;
}

int32_t qxAnnotationArrow_GetSegmentDuration(SpriteObject*, String* type, MethodEnv*)
{
    std::u16string name = type ? tapestry::triggers::units(type) : u"";
    if (name == u"fade" || name == u"bounce")
        return 400;
    return name == u"draw" ? 780 : 0;
}

void qxAnnotationArrow_AddArrow(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    std::u16string style = ak::arrowStyle(env, self);
    const char* symbol = "anCheck";
    for (const ak::ArrowStyle& entry : ak::kArrowStyles) {
        if (style == entry.style)
            symbol = entry.symbol;
    }
    Atom arrow = ak::newSymbol(env, symbol);
    if (!ak::isMovieClip(env, arrow))
        return;
    rt::setField(env, self, "m_mcArrow", arrow);
    rt::callMethod(env, me, "addChild", { arrow });
    qxAnnotationArrow_ColorClip(self, rt::objectOf<tapestry::MovieClipObject>(arrow), env);
    double rotation = tapestry::engine::spriteFields(self, env)->m_nRotation;
    Atom shine = ak::namedChild(env, arrow, "mcShine");
    if (ak::present(shine))
        rt::setProperty(env, shine, "rotation", rt::num(env, -rotation));
    Atom shadow = ak::namedChild(env, arrow, "mcShadow");
    if (!ak::present(shadow))
        return;
    double sx = tapestry::stageobjects::numberOf(rt::getProperty(env, shadow, "x"));
    double sy = tapestry::stageobjects::numberOf(rt::getProperty(env, shadow, "y"));
    tapestry::stageobjects::setNumber(env, self, "m_nShadowX", sx);
    tapestry::stageobjects::setNumber(env, self, "m_nShadowY", sy);
    double a = rotation * ak::kAnnotationPi * 2 / 360;
    rt::setProperty(env, shadow, "x", rt::num(env, sx + std::sin(a)));
    rt::setProperty(env, shadow, "y", rt::num(env, sy + std::cos(a)));
}

void qxAnnotationArrow_ColorClip(SpriteObject* self, tapestry::MovieClipObject* clip, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!clip)
        return;
    for (auto [child, color] : { std::pair { "mcFill", "fillcolor" }, std::pair { "mcBorder", "bordercolor" } }) {
        Atom part = ak::namedChild(env, clip->toAtom(), child);
        Atom fill = ak::colorFill(env, self, color);
        if (!ak::present(part) || !ak::present(fill))
            continue;
        Atom transform = rt::getProperty(env, part, "transform");
        Atom tint = rt::getProperty(env, transform, "colorTransform");
        rt::setProperty(env, tint, "color", rt::getProperty(env, fill, "Color"));
        rt::setProperty(env, transform, "colorTransform", tint);
        rt::setProperty(env, part, "alpha", rt::getProperty(env, fill, "Alpha"));
    }
}

void qxAnnotationArrow_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    tapestry::engine::callBase(env, self, Dispatch::qxAnnotation_Redraw);
    if (!ak::present(rt::field(env, self, "m_mcArrow")))
        qxAnnotationArrow_AddArrow(self, env);
    Atom arrow = rt::field(env, self, "m_mcArrow");
    if (tapestry::stageobjects::textOf(env, rt::field(env, self, "m_strAnimationType")) == u"draw"
        && ak::present(arrow)) {
        std::u16string style = ak::arrowStyle(env, self);
        if (style == u"cross" && !ak::present(rt::field(env, self, "m_mcMaskLeg"))) {
            Atom leg = ak::namedChild(env, me, "mcMaskLeg");
            if (!ak::isMovieClip(env, leg)) {
                leg = ak::newSymbol(env, "maskLeg");
                if (ak::isMovieClip(env, leg)) {
                    rt::callMethod(env, me, "addChild", { leg });
                    qxAnnotationArrow_ColorClip(self, rt::objectOf<tapestry::MovieClipObject>(leg), env);
                }
            }
            if (ak::isMovieClip(env, leg))
                rt::setField(env, self, "m_mcMaskLeg", leg);
        }
        if (!ak::present(rt::field(env, self, "m_mcMask"))) {
            Atom mask = ak::newSymbol(env, style == u"check" ? "anCheckMask" : "anXMask");
            if (ak::isMovieClip(env, mask)) {
                rt::callMethod(env, me, "addChild", { mask });
                rt::setProperty(env, arrow, "mask", mask);
                rt::setField(env, self, "m_mcMask", mask);
            }
        }
        int32_t frame = tapestry::stageobjects::intField(env, self, "m_nFrame");
        ak::showFrame(env, rt::field(env, self, "m_mcMask"), frame, true);
        ak::showFrame(env, rt::field(env, self, "m_mcMaskLeg"), frame, true);
    }
    ak::offsetAtInitial(env, self, 1);
}

void qxAnnotationArrow_UpdateDraw(SpriteObject* self, double progress, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    int32_t frame = doubleToInt32(std::floor(26 * progress));
    tapestry::stageobjects::setInt(env, self, "m_nFrame", frame);
    ak::showFrame(env, rt::field(env, self, "m_mcMask"), frame, progress < 1);
    ak::showFrame(env, rt::field(env, self, "m_mcMaskLeg"), frame, progress < 18.0 / 26);
}

void qxAnnotationArrow_UpdateBounce(SpriteObject* self, double progress, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    auto* f = tapestry::engine::spriteFields(self, env);
    if (so::intField(env, self, "m_nBounceX") == -1) {
        so::setInt(env, self, "m_nBounceX", f->m_nRawXPos);
        so::setInt(env, self, "m_nBounceY", f->m_nRawYPos);
    }
    double a
        = so::numberOf(rt::callMethod(env, so::utilsClass(env), "DegreesToRadians", { rt::num(env, f->m_nRotation) }));
    double e = 1 - progress;
    double d = e < 0.25 ? 7.5 * e : 7.5 + 7.5 * e;
    rt::setProperty(env, self->toAtom(), "x", rt::num(env, so::intField(env, self, "m_nBounceX") - std::cos(a) * d));
    rt::setProperty(env, self->toAtom(), "y", rt::num(env, so::intField(env, self, "m_nBounceY") - std::sin(a) * d));
}

void qxAnnotationArrow_UpdateFade(SpriteObject* self, double progress, MethodEnv* env)
{
    ak::fadeTo(env, self, progress);
}

void qxAnnotationArrow_Destroy(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed)
        return;
    for (const char* name : { "m_mcArrow", "m_mcMask", "m_mcMaskLeg" }) {
        ak::removeFromItsParent(env, rt::field(env, self, name));
        rt::setField(env, self, name, nullObjectAtom);
    }
    rt::setField(env, self, "m_strArrowStyle", nullStringAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxAnnotation_Destroy);
}

} // namespace mvmplus::courseplayer::compiled
