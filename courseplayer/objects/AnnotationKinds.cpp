// The three annotation kinds: the rectangle (an outline with a faint halo that fades or shrinks to
// 60% about its centre), the spotlight (a border traced around a rounded box, then a shade over the
// rest of the slide fading in with the box cut out of it) and the arrow (a tinted art symbol that
// fades, bounces back along its own direction or is revealed through its draw masks).

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdAnnotation.h"
#include "generated/courseplayer/model/Slots/qdAnnotation.h"
#include "generated/courseplayer/objects/Ids/anArrowRnd.h"
#include "generated/courseplayer/objects/Ids/anArrowSqr.h"
#include "generated/courseplayer/objects/Ids/anCheck.h"
#include "generated/courseplayer/objects/Ids/anCheckMask.h"
#include "generated/courseplayer/objects/Ids/anTriangleSm.h"
#include "generated/courseplayer/objects/Ids/anV.h"
#include "generated/courseplayer/objects/Ids/anX.h"
#include "generated/courseplayer/objects/Ids/anXMask.h"
#include "generated/courseplayer/objects/Ids/maskLeg.h"
#include "generated/courseplayer/objects/Ids/qxAnnotation.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationSpotlight.h"
#include "generated/courseplayer/objects/qxAnnotation.h"
#include "generated/courseplayer/objects/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/qxAnnotationSpotlight.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/FilterObjects.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace annotationkinds {

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using so::present;

constexpr double kAnnotationPi = 3.141592653589793;

// The annotation's colour of that name (a table by the names the data gives).
Atom colorFill(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom colors = ob::annotationFields(env, self)->m_listColors;
    // Without a table, as after Destroy, the result is null, and colourOf and alphaOf then supply
    // their defaults.
    return present(colors) ? kit::dynamicProperty(env, colors, kit::newText(env, name)) : nullObjectAtom;
}

// A pixel-hinted line that keeps its width however the object is scaled.
void hintedLine(MethodEnv* env, Atom g, double thickness, Atom colour, Atom alpha)
{
    // The arguments after the alpha are pixel hinting, the scale mode, caps, joints and the miter
    // limit. The "none" mode keeps the stroke from thickening when a stretch rescales the object;
    // null caps and joints select the default round ones.
    kit::call(env, P::Graphics_lineStyle, g, kit::num(env, thickness), colour, alpha, trueAtom,
        kit::textAtom(env, "none"), nullStringAtom, nullStringAtom, kit::num(env, 3));
}

Atom colourOf(MethodEnv* env, Atom fill)
{
    // An absent fill draws in black, and alphaOf makes it opaque, so callers needn't test the fill
    // first.
    return present(fill) ? kit::get(env, Member::qxFill_Color, fill) : kit::Ai(env, 0);
}
Atom alphaOf(MethodEnv* env, Atom fill)
{
    return present(fill) ? kit::get(env, Member::qxFill_Alpha, fill) : kit::num(env, 1);
}

// The box's radius and border width, which the rectangle and the spotlight each declare (`Slots`).
template <class Slots> void lineInColour(MethodEnv* env, BaseObject* self, Atom g, const char* name)
{
    // The border width lives in a different slot type for each kind, so the caller has to name its
    // own slots; the colour comes from the table both inherit.
    Atom fill = colorFill(env, self, name);
    hintedLine(env, g, kit::slots<Slots>(env, self)->m_nBorderWidth, colourOf(env, fill), alphaOf(env, fill));
}

template <class Slots> int32_t boxRadius(MethodEnv* env, BaseObject* self)
{
    // The field is unsigned but is read back as signed, so that expressions such as the width less
    // twice the radius can go below zero instead of wrapping to a huge number.
    return static_cast<int32_t>(kit::slots<Slots>(env, self)->m_nBoxRadius);
}

template <class Slots> void readBox(MethodEnv* env, SpriteObject* self)
{
    // Reads the stored record and not the base's results. Both kinds call it at the end of
    // InitData; the spotlight's constructor depends on the radius as soon as the base construction
    // is done.
    Atom data = ob::annotationFields(env, self)->m_dataAnnotation;
    auto* box = kit::slots<Slots>(env, self);
    box->m_nBoxRadius
        = static_cast<uint32_t>(so::intOf(kit::optionalField(env, data, &qdAnnotationInstanceSlots::boxradius)));
    box->m_nBorderWidth
        = static_cast<uint32_t>(so::intOf(kit::optionalField(env, data, &qdAnnotationInstanceSlots::borderwidth)));
}

Atom graphicsOf(MethodEnv* env, Atom display) { return kit::get(env, P::Sprite_graphics, display); }
Atom shapeGraphicsOf(MethodEnv* env, Atom shape) { return kit::get(env, P::Shape_graphics, shape); }

// The object at its initial place and rotation, at a share of its initial scale.
void offsetAtInitial(MethodEnv* env, SpriteObject* self, double scale)
{
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    auto* o = ob::stageObjectFields(env, self);
    // The scale is a share of the initial one, so repeated steps don't build on each other: with
    // an initial scale of 2, a share of 0.6 gives 1.2 however often it is applied. The rotation is
    // the current one.
    kit::callWithFrame(env, Member::qxSprite_OffsetCenter, self->toAtom(), kit::Ai(env, o->m_nInitXPos),
        kit::Ai(env, o->m_nInitYPos), kit::num(env, scale * o->m_nInitXScale), kit::num(env, scale * o->m_nInitYScale),
        kit::num(env, f->m_nRotation), trueAtom);
}

void fadeTo(MethodEnv* env, SpriteObject* self, double progress)
{
    // Progress counts how much has faded: 0 shows the full initial alpha and 1 shows nothing. With
    // an initial alpha of 0.8, a progress of 0.25 gives 0.6.
    kit::set(env, Member::qxSprite_alpha, self->toAtom(),
        kit::num(env, (1 - progress) * ob::stageObjectFields(env, self)->m_nInitAlpha));
}

Atom annotationBaseType(MethodEnv* env, SpriteObject* self)
{
    return kit::callBase(env, self, Dispatch::qxAnnotation_ObjectType_get);
}

void removeFromItsParent(MethodEnv* env, Atom display)
{
    if (!present(display))
        return;
    // The parent is asked of the display itself because the parts don't all hang on the
    // annotation: the spotlight's hole is a child of the shade. removeChild throws for an object
    // that isn't a child, and a part without a parent needs no removal.
    Atom parent = kit::get(env, P::DisplayObject_parent, display);
    if (present(parent))
        kit::call(env, P::DisplayObjectContainer_removeChild, parent, display);
}

void setNumber(MethodEnv* env, Atom object, const mvmplus::PropertyRef<mvmplus::api::LibraryTag, true, true>& property,
    double value)
{
    kit::set(env, property, object, kit::num(env, value));
}

// ---- the spotlight's outline ----

qxAnnotationSpotlightInstanceSlots* spotlight(MethodEnv* env, BaseObject* self)
{
    return ob::annotationSpotlightFields(env, self);
}

// A side's length as the walk uses it: a negative length (a radius beyond half the box) counts 0.
int32_t sideLength(MethodEnv* env, BaseObject* self, int32_t position)
{
    auto* s = spotlight(env, self);
    // Positions 0 and 4 are the top and bottom sides, 2 and 6 the right and left ones. A width of
    // 20 with a radius of 15 gives -10; without the clamp, drawing that side would add to the
    // budget instead of spending it.
    return std::max(0, (position == 0 || position == 4) ? s->m_nHorizontalLength : s->m_nVerticalLength);
}

// The budget is the length of outline still to be drawn. It is a field of the object shared by the
// walk and the side and corner methods, so it has to be filled again before every walk.
int32_t budget(MethodEnv* env, BaseObject* self) { return spotlight(env, self)->m_nLengthToDraw; }
void spend(MethodEnv* env, BaseObject* self, int32_t n)
{
    spotlight(env, self)->m_nLengthToDraw = budget(env, self) - n;
}

// The hole of the shade: the outline traced so far, filled from the pen's start at (0, 0), erased
// from the shade.
void cutHole(MethodEnv* env, SpriteObject* self)
{
    Atom hole = kit::A(spotlight(env, self)->m_shFillMask);
    // There is no hole before the constructor has made it or after Destroy has dropped it.
    if (!present(hole))
        return;
    Atom m = shapeGraphicsOf(env, hole);
    kit::call(env, P::Graphics_clear, m);
    // The colour has no effect on the result: the erase blend mode takes away the shade by the
    // alpha of the hole, so it is the 1 that matters.
    kit::call(env, P::Graphics_beginFill, m, kit::Ai(env, 0xFF0000), kit::num(env, 1));
    // The walk that drew the border has spent the budget, so it is refilled from the traced
    // length, which stays untouched. The hole then ends at the same point as the border. A traced
    // length of 0 draws no piece and cuts nothing.
    spotlight(env, self)->m_nLengthToDraw = spotlight(env, self)->m_nCurrentPerimeterLength;
    qxAnnotationSpotlight_DrawRoundedRect(self, kit::objectOf<tapestry::GraphicsObject>(m), 0, env);
    // Ending the fill closes the path with a straight edge back to its start, so a half-traced
    // outline still gives a filled area.
    kit::call(env, P::Graphics_endFill, m);
}

// ---- the arrow's symbols ----

struct ArrowStyle {
    const char16_t* style;
    mvmplus::ClassRef<LibraryTag> symbol;
};
// The style text has to match an entry exactly. AddArrow starts from the check symbol, so a style
// that isn't in this table is drawn as a check.
constexpr ArrowStyle kArrowStyles[]
    = { { u"check", Type::anCheck }, { u"cross", Type::anX }, { u"arrowround", Type::anArrowRnd },
          { u"arrowsquare", Type::anArrowSqr }, { u"arrowtriangle", Type::anTriangleSm }, { u"arrowv", Type::anV } };

std::u16string arrowStyle(MethodEnv* env, BaseObject* self)
{
    return so::textOf(env, kit::A(ob::annotationArrowFields(env, self)->m_strArrowStyle));
}

// A new instance of one of the player's art symbols.
Atom newSymbol(MethodEnv* env, const mvmplus::ClassRef<LibraryTag>& symbol) { return kit::construct(env, symbol); }

Atom namedChild(MethodEnv* env, Atom clip, const char* name)
{
    if (!present(clip))
        return nullObjectAtom;
    Atom child = kit::call(env, P::DisplayObjectContainer_getChildByName, clip, kit::textAtom(env, name));
    // Both a missing clip and a missing child come back as null, so callers need a single test and
    // symbols without a shine, shadow or border part are handled like the others.
    return present(child) ? child : nullObjectAtom;
}

bool isMovieClip(MethodEnv* env, Atom value) { return kit::isA(env, value, PT::MovieClip); }

void showFrame(MethodEnv* env, Atom clip, int32_t frame, bool visible)
{
    if (!present(clip))
        return;
    // Frames are counted from 1; the first step of a draw (frame 0) shows the first one.
    kit::call(env, P::MovieClip_gotoAndStop, clip, kit::Ai(env, std::max(1, frame)));
    kit::set(env, P::DisplayObject_visible, clip, kit::A(visible));
}

} // namespace annotationkinds

namespace ak = annotationkinds;

} // namespace

// ---- the rectangle ----

void qxAnnotationRectangle_classInit(ClassClosure*, MethodEnv*) { }

void qxAnnotationRectangle_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    // Four arguments are enough here; the annotation constructor adds the two that the stage
    // object takes after them.
    kit::constructBase(env, self, { handler, parent, data, slide });
}

String* qxAnnotationRectangle_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    return kit::newText(
        env, tapestry::stageobjects::textOf(env, ak::annotationBaseType(env, self)) + u"/AnnotationRectangle");
}

void qxAnnotationRectangle_InitData(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxAnnotation_InitData, self);
    ak::readBox<qxAnnotationRectangleInstanceSlots>(env, self);
}

int32_t qxAnnotationRectangle_GetSegmentDuration(SpriteObject*, String* type, MethodEnv*)
{
    std::u16string name = type ? kit::units(type) : u"";
    // The time is for one segment. A "fade" with a loop count of 3 has five segments of 333. Types
    // without an effect here, and a null type, take no time.
    return name == u"fade" || name == u"stretch" ? 333 : 0;
}

void qxAnnotationRectangle_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxAnnotation_Redraw, self);
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    // Width, height and radius are read at each redraw, so a change of size shows up the next time
    // the object is redrawn.
    double w = f->m_nWidth, h = f->m_nHeight, r = ak::boxRadius<qxAnnotationRectangleInstanceSlots>(env, self);
    Atom g = ak::graphicsOf(env, self->toAtom());
    // The previous outline is cleared first; otherwise the translucent halo would grow darker with
    // every redraw.
    kit::call(env, mvmplus::api::Member::Graphics_clear, g);
    ak::lineInColour<qxAnnotationRectangleInstanceSlots>(env, self, g, "bordercolor");
    kit::call(env, mvmplus::api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0),
        kit::num(env, w), kit::num(env, h), kit::num(env, r), kit::num(env, r));
    // The halo is a black line of width 2 at 20% alpha around a box one unit larger on each side.
    // A box 100 wide gets a halo from -1 to 101, hence the 2 added to the width, the height and
    // the corner value.
    ak::hintedLine(env, g, 2, kit::Ai(env, 0), kit::num(env, 0.2));
    kit::call(env, mvmplus::api::Member::Graphics_moveTo, g, kit::num(env, 0), kit::num(env, 0));
    kit::call(env, mvmplus::api::Member::Graphics_drawRoundRect, g, kit::num(env, -1), kit::num(env, -1),
        kit::num(env, w + 2), kit::num(env, h + 2), kit::num(env, r + 2), kit::num(env, r + 2));
    // Progress 0 stands for the unshrunk state, so this brings the object back to its full initial
    // scale and position after drawing.
    kit::callWithFrame(env, Member::qxAnnotation_UpdateStretch, self->toAtom(), kit::num(env, 0));
}

void qxAnnotationRectangle_UpdateStretch(SpriteObject* self, double progress, MethodEnv* env)
{
    // The share runs from 1 at progress 0, through 0.8 at 0.5, to 0.6 at 1.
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
    Atom me = self->toAtom();
    // The width, height and radius used next are read from fields, so the base must have been
    // constructed before the lengths are worked out. The border, shade and hole don't exist yet at
    // this point; Redraw and UpdateDraw return early without them.
    kit::constructBase(env, self, { handler, parent, data, slide });
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    int32_t r = ak::boxRadius<qxAnnotationSpotlightInstanceSlots>(env, self);
    // The straight part of a side is what the two corners leave over. A box of 200 by 100 with
    // radius 10 has sides of 180 and 80. The lengths may be negative for a large radius;
    // sideLength corrects that when they are drawn.
    int32_t horizontal = doubleToInt32(static_cast<double>(f->m_nWidth) - 2.0 * r);
    int32_t vertical = doubleToInt32(static_cast<double>(f->m_nHeight) - 2.0 * r);
    // A quarter of the circle's circumference, cut to a whole number: radius 10 gives 15.7 and so
    // 15.
    int32_t corner = doubleToInt32(ak::kAnnotationPi * 2 * r * 0.25);
    ob::annotationSpotlightFields(env, self)->m_nHorizontalLength = horizontal;
    ob::annotationSpotlightFields(env, self)->m_nVerticalLength = vertical;
    ob::annotationSpotlightFields(env, self)->m_nCornerLength = corner;
    // For the 200 by 100 box this is 360 + 160 + 60 = 580. UpdateDraw takes its share of this
    // total, so it has to agree with the lengths that the walk spends piece by piece.
    ob::annotationSpotlightFields(env, self)->m_nPerimeterLength
        = doubleToInt32(2.0 * horizontal + 2.0 * vertical + 4.0 * corner);
    ob::annotationSpotlightFields(env, self)->m_nCurrentPerimeterLength = 0;
    ob::annotationSpotlightFields(env, self)->m_nLengthToDraw = 0;
    // The shade is a Sprite because it has to hold the hole as a child, which a Shape can't do.
    Atom border = kit::construct(env, ak::PT::Shape), shade = kit::construct(env, ak::PT::Sprite);
    Atom hole = kit::construct(env, ak::PT::Shape);
    kit::store(self, &ob::annotationSpotlightFields(env, self)->m_shBorder, border);
    kit::store(self, &ob::annotationSpotlightFields(env, self)->m_shFill, shade);
    kit::store(self, &ob::annotationSpotlightFields(env, self)->m_shFillMask, hole);
    // Children added later lie on top, so the border stays visible over the shade.
    kit::call(env, Member::qxSprite_addChild, me, shade);
    kit::call(env, Member::qxSprite_addChild, me, border);
    kit::call(env, mvmplus::api::Member::DisplayObjectContainer_addChild, shade, hole);
    // The erase mode works only inside a parent that is composed as a layer of its own. With both
    // modes in place the hole removes part of the shade and leaves the slide behind it visible.
    kit::set(env, mvmplus::api::Member::DisplayObject_blendMode, shade, kit::textAtom(env, "layer"));
    kit::set(env, mvmplus::api::Member::DisplayObject_blendMode, hole, kit::textAtom(env, "erase"));
    Atom positions = kit::newArray(env);
    for (int32_t i = 0; i < 8; ++i)
        kit::push(env, positions, kit::Ai(env, i));
    kit::store(self, &ob::annotationSpotlightFields(env, self)->m_arrPositions, positions);
    // Redraw gives the shade this alpha, so it stays unseen until UpdateDraw has traced the whole
    // border.
    ob::annotationSpotlightFields(env, self)->m_nCurrentFillAlpha = 0;
    kit::set(env, Member::qxStageObject_x, me, kit::Ai(env, ob::stageObjectFields(env, self)->m_nInitXPos));
    kit::set(env, Member::qxStageObject_y, me, kit::Ai(env, ob::stageObjectFields(env, self)->m_nInitYPos));
    Atom shadow = kit::construct(env, ak::PT::DropShadowFilter, kit::num(env, 4), kit::num(env, 45), kit::Ai(env, 0),
        kit::num(env, 1), kit::num(env, 4), kit::num(env, 4), kit::num(env, 1), kit::Ai(env, 1), falseAtom, falseAtom,
        falseAtom);
    // The distance, colour, blur and quality given to the constructor are replaced here. The angle
    // of 45, the alpha and strength of 1 and the three false flags remain in force.
    kit::set(env, mvmplus::api::Member::DropShadowFilter_distance, shadow, kit::num(env, 1.7));
    kit::set(env, mvmplus::api::Member::DropShadowFilter_color, shadow, kit::Ai(env, 0x7B7B7B));
    kit::set(env, mvmplus::api::Member::DropShadowFilter_blurX, shadow, kit::num(env, 1.3));
    kit::set(env, mvmplus::api::Member::DropShadowFilter_blurY, shadow, kit::num(env, 1.3));
    kit::set(env, mvmplus::api::Member::DropShadowFilter_quality, shadow, kit::Ai(env, 10));
    // The filter is kept in a field because UpdateDraw changes its alpha while the shade fades in.
    kit::store(self, &ob::annotationSpotlightFields(env, self)->m_fShadow, shadow);
    Atom filters = kit::newArray(env);
    kit::push(env, filters, shadow);
    kit::set(env, mvmplus::api::Member::DisplayObject_filters, border, filters);
}

String* qxAnnotationSpotlight_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    // The suffix differs from the class name, so code that recognises a spotlight by its type text
    // has to look for "AnnotationLightbox".
    return kit::newText(
        env, tapestry::stageobjects::textOf(env, ak::annotationBaseType(env, self)) + u"/AnnotationLightbox");
}

void qxAnnotationSpotlight_InitData(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxAnnotation_InitData, self);
    ak::readBox<qxAnnotationSpotlightInstanceSlots>(env, self);
}

int32_t qxAnnotationSpotlight_GetSegmentDuration(SpriteObject*, String* type, MethodEnv*)
{
    // With the split used in UpdateDraw, 1005 of the 1500 go to tracing the border and 495 to
    // fading in the shade. Other types take no time.
    return type && kit::units(type) == u"draw" ? 1500 : 0;
}

// The shade covers exactly the slide and the hole follows the outline traced so far. The shade and
// the hole are drawn anew, so a redraw never darkens the shade further.
void qxAnnotationSpotlight_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom me = self->toAtom();
    kit::callSuper(env, Member::qxAnnotation_Redraw, self);
    // The object's own surface is left empty; what a spotlight shows is drawn in its child shapes.
    kit::call(env, ak::P::Graphics_clear, ak::graphicsOf(env, me));
    Atom shade = kit::A(ob::annotationSpotlightFields(env, self)->m_shFill),
         hole = kit::A(ob::annotationSpotlightFields(env, self)->m_shFillMask);
    // Reached without parts when the base construction redraws early or when the parts have been
    // released.
    if (!ak::present(shade) || !ak::present(hole))
        return;
    Atom g = ak::graphicsOf(env, shade);
    kit::call(env, mvmplus::api::Member::Graphics_clear, g);
    Atom fill = ak::colorFill(env, self, "fillcolor");
    kit::call(env, mvmplus::api::Member::Graphics_beginFill, g,
        ak::present(fill) ? kit::get(env, Member::qxFill_Color, fill) : kit::Ai(env, 0),
        ak::present(fill) ? kit::get(env, Member::qxFill_Alpha, fill) : kit::num(env, 1));
    Atom owner = kit::get(env, Member::qxStageObject_SlideOwner, me);
    if (ak::present(owner)) {
        // Takes a point from the slide's coordinates through the stage's into the annotation's
        // own, in which the shade is drawn. For an unscaled, unrotated annotation at (100, 50) on
        // a slide of 720 by 540, the corners become (-100, -50) and (620, 490).
        auto corner = [&](Atom x, Atom y) {
            Atom local = kit::construct(env, ak::PT::Point, x, y);
            return kit::call(env, mvmplus::api::Member::DisplayObject_globalToLocal, me,
                kit::call(env, mvmplus::api::Member::DisplayObject_localToGlobal, owner, local));
        };
        Atom p0 = corner(kit::num(env, 0), kit::num(env, 0));
        Atom p1 = corner(kit::get(env, mvmplus::api::Member::DisplayObject_width, owner),
            kit::get(env, mvmplus::api::Member::DisplayObject_height, owner));
        double x0 = so::numberOf(kit::num(env, kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, p0)->x)),
               y0 = so::numberOf(kit::num(env, kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, p0)->y));
        // The second corner less the first gives the size, 720 by 540 in that example. Without an
        // owner no rectangle is drawn and the shade stays empty.
        kit::call(env, mvmplus::api::Member::Graphics_drawRect, g, kit::num(env, x0), kit::num(env, y0),
            kit::num(env, so::numberOf(kit::num(env, kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, p1)->x)) - x0),
            kit::num(
                env, so::numberOf(kit::num(env, kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, p1)->y)) - y0));
    }
    kit::call(env, mvmplus::api::Member::Graphics_endFill, g);
    // The alpha comes from the last animation step, so a redraw in the middle of the fade neither
    // hides the shade nor completes it.
    kit::set(env, mvmplus::api::Member::DisplayObject_alpha, shade,
        kit::num(env, ob::annotationSpotlightFields(env, self)->m_nCurrentFillAlpha));
    ak::cutHole(env, self);
}

// The first 67% of a segment traces the border, the rest fades the shade in while the border's
// shadow fades out.
void qxAnnotationSpotlight_UpdateDraw(SpriteObject* self, double progress, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom border = kit::A(ob::annotationSpotlightFields(env, self)->m_shBorder),
         shade = kit::A(ob::annotationSpotlightFields(env, self)->m_shFill);
    Atom shadow = kit::A(ob::annotationSpotlightFields(env, self)->m_fShadow);
    // All three parts are made together in the constructor, so a step that arrives earlier has
    // nothing to draw on.
    if (!ak::present(border) || !ak::present(shade) || !ak::present(shadow))
        return;
    Atom g = ak::shapeGraphicsOf(env, border);
    // Every step draws the trace again from its beginning, so steps may skip ahead or go back
    // without leaving old lines behind.
    kit::call(env, mvmplus::api::Member::Graphics_clear, g);
    ak::lineInColour<qxAnnotationSpotlightInstanceSlots>(env, self, g, "bordercolor");
    // The pen starts where the top left corner ends, which is the point the walk continues from
    // and, after the last corner, returns to.
    kit::call(env, mvmplus::api::Member::Graphics_moveTo, g,
        kit::Ai(env, ak::boxRadius<qxAnnotationSpotlightInstanceSlots>(env, self)), kit::num(env, 0));
    // Progress 0.335 gives q = 0.5, so 290 of a perimeter of 580 is traced. For the 200 by 100 box
    // that is 180 + 15 + 80 + 15: the top side, a corner, the right side and the next corner.
    double q = std::min(progress / 0.67, 1.0);
    int32_t traced = doubleToInt32(q * ob::annotationSpotlightFields(env, self)->m_nPerimeterLength);
    // The traced length is stored twice: this copy lasts until the next step and serves the hole
    // and later redraws, while the other is used up by the walk.
    ob::annotationSpotlightFields(env, self)->m_nCurrentPerimeterLength = traced;
    ob::annotationSpotlightFields(env, self)->m_nLengthToDraw = traced;
    qxAnnotationSpotlight_DrawRoundedRect(self, kit::objectOf<tapestry::GraphicsObject>(g), 0, env);
    // The hole follows the trace, so the shade fades in round a clear box without waiting for a
    // redraw of the object.
    ak::cutHole(env, self);
    if (q >= 1) {
        // The remaining third is stretched to the range 0 to 1 and multiplied by the initial
        // alpha: progress 0.67 gives 0 and 0.835 gives half the initial alpha. The upper clamp
        // keeps rounding from going past it.
        double a = std::min((progress - 0.67) / 0.33, 1.0) * ob::stageObjectFields(env, self)->m_nInitAlpha;
        kit::set(env, mvmplus::api::Member::DisplayObject_alpha, shade, kit::num(env, a));
        // Kept for Redraw, which would otherwise put an outdated alpha back on the shade.
        ob::annotationSpotlightFields(env, self)->m_nCurrentFillAlpha = a;
        // The shadow gives way as the shade appears. With an initial alpha of 1 it ends at 0; with
        // 0.6 it ends at 0.4.
        kit::set(env, mvmplus::api::Member::DropShadowFilter_alpha, shadow,
            kit::num(env, 1 - so::numberOf(kit::get(env, mvmplus::api::Member::DisplayObject_alpha, shade))));
        Atom filters = kit::newArray(env);
        kit::push(env, filters, shadow);
        // The display works with its own copies of the filters, so the changed alpha shows only
        // after the list is assigned again.
        kit::set(env, mvmplus::api::Member::DisplayObject_filters, border, filters);
        return;
    }
    // While the border is being traced the shade is hidden. This also matters for repeated draws:
    // the next segment starts from a shade that the previous one left fully faded in.
    kit::set(env, mvmplus::api::Member::DisplayObject_alpha, shade, kit::num(env, 0));
    ob::annotationSpotlightFields(env, self)->m_nCurrentFillAlpha = 0;
    kit::set(env, mvmplus::api::Member::DropShadowFilter_alpha, shadow, kit::num(env, 1));
}

// Clockwise from the top side's left end, piece by piece, until the budget is spent; the walk ends
// after the eighth piece whatever is left.
void qxAnnotationSpotlight_DrawRoundedRect(SpriteObject* self, tapestry::GraphicsObject* g, double, MethodEnv* env)
{
    // A radius of 0 means a box without corner pieces, which the odd positions below have to step
    // over.
    bool round = ak::boxRadius<qxAnnotationSpotlightInstanceSlots>(env, self) != 0;
    // Even positions are sides and odd ones corners. The budget is tested before each step, so
    // pieces beyond the traced length aren't started, and a piece in progress is shortened by the
    // method that draws it.
    for (int32_t a = 0; a < 8 && ak::budget(env, self) > 0; ++a) {
        if (a % 2 == 0)
            qxAnnotationSpotlight_DrawSide(self, g, a, env);
        else if (!round) {
            // In a square box the step goes straight from one side to the next: after side 0 come
            // 2, 4 and 6 in positions 1, 3 and 5. Position 7 would lead to 8, which the test
            // rejects.
            ++a;
            if (a < 8)
                qxAnnotationSpotlight_DrawSide(self, g, a, env);
        } else
            qxAnnotationSpotlight_DrawCorner(self, g, a, env);
    }
}

void qxAnnotationSpotlight_DrawSide(SpriteObject* self, tapestry::GraphicsObject* g, int32_t position, MethodEnv* env)
{
    // Raises the script runtime's null reference error before anything is drawn or spent.
    if (!g)
        env->toplevel()->throwTypeError(1009);
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    int32_t r = ak::boxRadius<qxAnnotationSpotlightInstanceSlots>(env, self);
    int32_t side = ak::sideLength(env, self, position);
    // A side is drawn in full if the budget allows, otherwise just as far as the budget goes.
    int32_t n = std::min(ak::budget(env, self), side);
    double x = 0, y = 0;
    switch (position) {
    case 0:
        // The top side runs to the right: with radius 10 and 50 left to draw it ends at x = 60,
        // and y stays 0.
        x = static_cast<double>(n) + r;
        break;
    case 2:
        x = f->m_nWidth;
        y = static_cast<double>(n) + r;
        break;
    case 4:
        // The bottom side runs from right to left, so its end is counted back. With a side of 180
        // and radius 10, all 180 end at x = 10 and 50 end at x = 140. The left side does the same
        // upwards with y.
        x = doubleToInt32(static_cast<double>(side) - n + r);
        y = f->m_nHeight;
        break;
    case 6:
        y = doubleToInt32(static_cast<double>(side) - n + r);
        break;
    default:
        // A corner position is refused without drawing or spending anything.
        return;
    }
    // The line starts wherever the pen is, so the pieces must be drawn in order: each end point is
    // the start of the next corner or side.
    kit::call(env, mvmplus::api::Member::Graphics_lineTo, g->toAtom(), kit::num(env, x), kit::num(env, y));
    ak::spend(env, self, n);
}

void qxAnnotationSpotlight_DrawCorner(SpriteObject* self, tapestry::GraphicsObject* g, int32_t position, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    if (!g)
        env->toplevel()->throwTypeError(1009);
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    int32_t r = ak::boxRadius<qxAnnotationSpotlightInstanceSlots>(env, self);
    int32_t length = ob::annotationSpotlightFields(env, self)->m_nCornerLength;
    int32_t n = std::min(ak::budget(env, self), length);
    double cx = 0, cy = 0, start = 0;
    switch (position) {
    case 1:
        // Angles grow clockwise here because y points down: 0 is right, half pi is down, pi is
        // left and one and a half pi is up. This corner starts at its top and turns towards the
        // right side; the others each start a quarter turn later.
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
    // A radius of 0 or less gives no arc and would lead to a division by zero or a negative length
    // in the next step.
    if (length > 0) {
        // The share of the corner that is drawn becomes the same share of a quarter turn: 5 of 15
        // is a third, or 30 degrees.
        double end = start + (static_cast<double>(n) / length) * ak::kAnnotationPi * 0.5;
        kit::callStatic(env, Member::qxArt_static_DrawOffsetCurve, g->toAtom(), kit::num(env, cx), kit::num(env, cy),
            kit::num(env, start), kit::num(env, end), kit::num(env, r));
    }
    // A negative corner length would make n negative; the clamp keeps that from giving length back
    // to the budget.
    ak::spend(env, self, std::max(n, 0));
}

void qxAnnotationSpotlight_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (kit::slots<qxSpriteInstanceSlots>(env, self)->m_bObjectDestroyed)
        return;
    ak::removeFromItsParent(env, kit::A(ak::spotlight(env, self)->m_shBorder));
    kit::store(self, &ak::spotlight(env, self)->m_shBorder, nullObjectAtom);
    ak::removeFromItsParent(env, kit::A(ak::spotlight(env, self)->m_shFill));
    kit::store(self, &ak::spotlight(env, self)->m_shFill, nullObjectAtom);
    // The hole is still a child of the shade, which has just been taken off the annotation, so it
    // is removed from there. With the three references cleared, Redraw, UpdateDraw and cutHole
    // find nothing to draw on.
    ak::removeFromItsParent(env, kit::A(ak::spotlight(env, self)->m_shFillMask));
    kit::store(self, &ak::spotlight(env, self)->m_shFillMask, nullObjectAtom);
    kit::store(self, &ob::annotationSpotlightFields(env, self)->m_arrPositions, nullObjectAtom);
    // The base comes last; it drops the colours and the animation and then lets the stage object
    // finish.
    kit::callSuper(env, Member::qxAnnotation_Destroy, self);
}

// ---- the arrow ----

void qxAnnotationArrow_classInit(ClassClosure*, MethodEnv*) { }

void qxAnnotationArrow_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // These defaults are set before the base construction, so whatever that runs finds them and
    // nothing it changes is overwritten afterwards. Frame 1 is the masks' first frame, and -1
    // marks a bounce position not yet taken.
    ob::annotationArrowFields(env, self)->m_nFrame = 1;
    ob::annotationArrowFields(env, self)->m_nBounceX = -1;
    ob::annotationArrowFields(env, self)->m_nBounceY = -1;
    ob::annotationArrowFields(env, self)->m_nShadowX = 0;
    ob::annotationArrowFields(env, self)->m_nShadowY = 0;
    kit::constructBase(env, self, { handler, parent, data, slide });
}

String* qxAnnotationArrow_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    return kit::newText(
        env, tapestry::stageobjects::textOf(env, ak::annotationBaseType(env, self)) + u"/AnnotationArrow");
}

void qxAnnotationArrow_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    kit::callSuper(env, Member::qxAnnotation_InitData, self);
    kit::store(self, &ob::annotationArrowFields(env, self)->m_strArrowStyle,
        kit::newText(env,
            so::textOf(env,
                kit::optionalField(
                    env, ob::annotationFields(env, self)->m_dataAnnotation, &qdAnnotationInstanceSlots::arrowstyle))));
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    // A rotation point of (0, 0) makes the arrow turn about its symbol's own origin.
    f->m_nRotateXPos = 0;
    f->m_nRotateYPos = 0;
    // The factor is applied to the scale that the base has just read, so the super call has to
    // come first: an initial scale of 1 becomes 1.65.
    double sx = ob::stageObjectFields(env, self)->m_nInitXScale * 1.65;
    double sy = ob::stageObjectFields(env, self)->m_nInitYScale * 1.65;
    ob::stageObjectFields(env, self)->m_nInitXScale = sx;
    ob::stageObjectFields(env, self)->m_nInitYScale = sy;
    // The current scale is set along with the initial one, because the inherited redraw places the
    // arrow by the current scale and offsetAtInitial by the initial one. If they differed, the two
    // placements would disagree.
    f->m_nXScale = sx;
    f->m_nYScale = sy;
}

int32_t qxAnnotationArrow_GetSegmentDuration(SpriteObject*, String* type, MethodEnv*)
{
    std::u16string name = type ? kit::units(type) : u"";
    if (name == u"fade" || name == u"bounce")
        return 400;
    // The draw spans the 26 frame steps of UpdateDraw, so 780 allows 30 for each step.
    return name == u"draw" ? 780 : 0;
}

void qxAnnotationArrow_AddArrow(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    std::u16string style = ak::arrowStyle(env, self);
    mvmplus::ClassRef<LibraryTag> symbol = Type::anCheck;
    for (const ak::ArrowStyle& entry : ak::kArrowStyles) {
        if (style == entry.style)
            symbol = entry.symbol;
    }
    Atom arrow = ak::newSymbol(env, symbol);
    // The field stays empty if the symbol isn't a movie clip, and the next redraw then tries
    // again. The test also has to come before the cast to a clip below.
    if (!ak::isMovieClip(env, arrow))
        return;
    kit::store(self, &ob::annotationArrowFields(env, self)->m_mcArrow, arrow);
    kit::call(env, Member::qxSprite_addChild, me, arrow);
    qxAnnotationArrow_ColorClip(self, kit::objectOf<tapestry::MovieClipObject>(arrow), env);
    double rotation = kit::slots<qxSpriteInstanceSlots>(env, self)->m_nRotation;
    Atom shine = ak::namedChild(env, arrow, "mcShine");
    // The shine is turned back by the arrow's own rotation, so the highlight stays on the same
    // side whichever way the arrow points.
    if (ak::present(shine))
        kit::set(env, mvmplus::api::Member::DisplayObject_rotation, shine, kit::num(env, -rotation));
    Atom shadow = ak::namedChild(env, arrow, "mcShadow");
    if (!ak::present(shadow))
        return;
    double sx = tapestry::stageobjects::numberOf(kit::get(env, ak::P::DisplayObject_x, shadow));
    double sy = tapestry::stageobjects::numberOf(kit::get(env, ak::P::DisplayObject_y, shadow));
    // The shadow's position in the symbol is noted before it is moved, so the offset is added to
    // the original place.
    ob::annotationArrowFields(env, self)->m_nShadowX = sx;
    ob::annotationArrowFields(env, self)->m_nShadowY = sy;
    double a = rotation * ak::kAnnotationPi * 2 / 360;
    // Moves the shadow by one unit in the arrow's own coordinates, in the direction that points
    // straight down once the arrow is turned. At a rotation of 90 the local offset is (1, 0),
    // which the rotation turns into (0, 1).
    ak::setNumber(env, shadow, ak::P::DisplayObject_x, sx + std::sin(a));
    ak::setNumber(env, shadow, ak::P::DisplayObject_y, sy + std::cos(a));
}

void qxAnnotationArrow_ColorClip(SpriteObject* self, tapestry::MovieClipObject* clip, MethodEnv* env)
{
    if (!clip)
        return;
    // Serves the arrow as well as the cross's extra leg, which may have parts of the same names. A
    // clip that lacks one of them keeps its art as it is there.
    for (auto [child, color] : { std::pair { "mcFill", "fillcolor" }, std::pair { "mcBorder", "bordercolor" } }) {
        Atom part = ak::namedChild(env, clip->toAtom(), child);
        Atom fill = ak::colorFill(env, self, color);
        if (!ak::present(part) || !ak::present(fill))
            continue;
        Atom transform = kit::get(env, mvmplus::api::Member::DisplayObject_transform, part);
        Atom tint = kit::get(env, mvmplus::api::Member::Transform_colorTransform, transform);
        // Setting the colour replaces the part's own shades with one flat colour. The getter hands
        // out a copy, so the changed transform has to be assigned back to take effect.
        kit::set(env, mvmplus::api::Member::ColorTransform_color, tint, kit::get(env, Member::qxFill_Color, fill));
        kit::set(env, mvmplus::api::Member::Transform_colorTransform, transform, tint);
        kit::set(env, mvmplus::api::Member::DisplayObject_alpha, part, kit::get(env, Member::qxFill_Alpha, fill));
    }
}

void qxAnnotationArrow_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::callSuper(env, Member::qxAnnotation_Redraw, self);
    // The symbol is made on the first redraw and kept, so later redraws don't add a second arrow
    // on top.
    if (!ak::present(kit::A(ob::annotationArrowFields(env, self)->m_mcArrow)))
        qxAnnotationArrow_AddArrow(self, env);
    Atom arrow = kit::A(ob::annotationArrowFields(env, self)->m_mcArrow);
    // Masks are needed just for the "draw" type; with the other types the arrow is visible as a
    // whole from the start.
    if (tapestry::stageobjects::textOf(env, kit::A(ob::annotationFields(env, self)->m_strAnimationType)) == u"draw"
        && ak::present(arrow)) {
        std::u16string style = ak::arrowStyle(env, self);
        // The cross gets an additional clip besides its mask. A child of that name is reused if
        // there is one, otherwise a new symbol is added and tinted like the arrow. The stored
        // reference keeps later redraws from repeating this.
        if (style == u"cross" && !ak::present(kit::A(ob::annotationArrowFields(env, self)->m_mcMaskLeg))) {
            Atom leg = ak::namedChild(env, me, "mcMaskLeg");
            if (!ak::isMovieClip(env, leg)) {
                leg = ak::newSymbol(env, Type::maskLeg);
                if (ak::isMovieClip(env, leg)) {
                    kit::call(env, Member::qxSprite_addChild, me, leg);
                    qxAnnotationArrow_ColorClip(self, kit::objectOf<tapestry::MovieClipObject>(leg), env);
                }
            }
            if (ak::isMovieClip(env, leg))
                kit::store(self, &ob::annotationArrowFields(env, self)->m_mcMaskLeg, leg);
        }
        if (!ak::present(kit::A(ob::annotationArrowFields(env, self)->m_mcMask))) {
            // The check has a mask of its own, and every other style shares the mask of the cross.
            Atom mask = ak::newSymbol(env, style == u"check" ? Type::anCheckMask : Type::anXMask);
            if (ak::isMovieClip(env, mask)) {
                kit::call(env, Member::qxSprite_addChild, me, mask);
                // From here on the arrow shows just where the mask's current frame has content, so
                // stepping the mask reveals it.
                kit::set(env, mvmplus::api::Member::DisplayObject_mask, arrow, mask);
                kit::store(self, &ob::annotationArrowFields(env, self)->m_mcMask, mask);
            }
        }
        // The frame comes from the last UpdateDraw, or is 1 before the first, so a redraw halfway
        // through continues from the same picture.
        int32_t frame = ob::annotationArrowFields(env, self)->m_nFrame;
        ak::showFrame(env, kit::A(ob::annotationArrowFields(env, self)->m_mcMask), frame, true);
        ak::showFrame(env, kit::A(ob::annotationArrowFields(env, self)->m_mcMaskLeg), frame, true);
    }
    // Runs for every type, so the arrow ends at its full initial position and scale whatever the
    // inherited redraw has set.
    ak::offsetAtInitial(env, self, 1);
}

void qxAnnotationArrow_UpdateDraw(SpriteObject* self, double progress, MethodEnv* env)
{
    // Progress 0.5 gives frame 13 and progress 1 gives 26. Progress 0 gives frame 0, which
    // showFrame raises to 1.
    int32_t frame = doubleToInt32(std::floor(26 * progress));
    ob::annotationArrowFields(env, self)->m_nFrame = frame;
    // The mask is hidden once the draw is complete.
    ak::showFrame(env, kit::A(ob::annotationArrowFields(env, self)->m_mcMask), frame, progress < 1);
    // The leg goes earlier, when frame 18 is reached at a progress of about 0.69; after that the
    // mask alone carries the rest of the draw.
    ak::showFrame(env, kit::A(ob::annotationArrowFields(env, self)->m_mcMaskLeg), frame, progress < 18.0 / 26);
}

void qxAnnotationArrow_UpdateBounce(SpriteObject* self, double progress, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    // The resting position is taken at the first step and kept. Every step is measured from it and
    // not from the previous step, so the offsets don't add up and the arrow comes back to its
    // place.
    if (ob::annotationArrowFields(env, self)->m_nBounceX == -1) {
        ob::annotationArrowFields(env, self)->m_nBounceX = f->m_nRawXPos;
        ob::annotationArrowFields(env, self)->m_nBounceY = f->m_nRawYPos;
    }
    double a
        = so::numberOf(kit::callStatic(env, Member::qxUtils_static_DegreesToRadians, kit::num(env, f->m_nRotation)));
    double e = 1 - progress;
    // The distance from the resting place, largest at the start: progress 0 gives 15, 0.5 gives
    // 11.25 and 1 gives 0.
    double d = e < 0.25 ? 7.5 * e : 7.5 + 7.5 * e;
    // The offset is subtracted along the arrow's rotation, so it moves back from where it points.
    // At rotation 0 and a resting x of 100 it starts at 85 and ends at 100, while y doesn't
    // change.
    kit::set(env, Member::qxStageObject_x, self->toAtom(),
        kit::num(env, ob::annotationArrowFields(env, self)->m_nBounceX - std::cos(a) * d));
    kit::set(env, Member::qxStageObject_y, self->toAtom(),
        kit::num(env, ob::annotationArrowFields(env, self)->m_nBounceY - std::sin(a) * d));
}

void qxAnnotationArrow_UpdateFade(SpriteObject* self, double progress, MethodEnv* env)
{
    ak::fadeTo(env, self, progress);
}

void qxAnnotationArrow_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (kit::slots<qxSpriteInstanceSlots>(env, self)->m_bObjectDestroyed)
        return;
    // The three clips share one type, so a loop over their fields treats them alike: each is taken
    // off its parent and its reference cleared. Clips that were never made, such as the masks of a
    // fading arrow, are passed over by the removal.
    for (tapestry::MovieClipObject* qxAnnotationArrowInstanceSlots::*part :
        { &qxAnnotationArrowInstanceSlots::m_mcArrow, &qxAnnotationArrowInstanceSlots::m_mcMask,
            &qxAnnotationArrowInstanceSlots::m_mcMaskLeg }) {
        ak::removeFromItsParent(env, kit::A(ob::annotationArrowFields(env, self)->*part));
        kit::store(self, &(ob::annotationArrowFields(env, self)->*part), nullObjectAtom);
    }
    kit::store(self, &ob::annotationArrowFields(env, self)->m_strArrowStyle, nullptr);
    // The arrow's own parts are released before the base, which clears the colours and the
    // animation.
    kit::callSuper(env, Member::qxAnnotation_Destroy, self);
}

} // namespace mvmplus::courseplayer::compiled
