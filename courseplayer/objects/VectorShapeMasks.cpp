// The vector shape's group under the stage object's masks, click area and bounds: the animation
// mask goes into the shape's compound mask and is copied to the text sprites, the display and click
// masks mask the drawing and the click area, the factory's hot area takes the pointer, link text
// under the pointer holds back a roll-out, and the bounds take in the drawing and its text sprites.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/qxVectorShape.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace shapemasks {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;

std::vector<Atom> textSprites(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out;
    Atom list = rt::field(env, self, "m_vecTextSprites");
    uint32_t count = so::present(list) ? rt::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = rt::itemOf(env, list, i);
        if (so::present(item))
            out.push_back(item);
    }
    return out;
}

Atom shapeOf(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_spShape"); }
Atom compoundOf(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_spCompoundMask"); }

void setPlace(MethodEnv* env, Atom display, double x, double y)
{
    rt::setProperty(env, display, "x", rt::num(env, x));
    rt::setProperty(env, display, "y", rt::num(env, y));
}

// The union with a bounds rectangle that has an area.
Atom joined(MethodEnv* env, Atom rect, Atom bounds)
{
    if (!so::present(bounds) || so::numberOf(rt::getProperty(env, bounds, "width")) <= 0
        || so::numberOf(rt::getProperty(env, bounds, "height")) <= 0)
        return rect;
    return rt::callMethod(env, rect, "union", { bounds });
}

} // namespace shapemasks

namespace sm = shapemasks;

} // namespace

void qxVectorShape_ApplyAnimationMask(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    tapestry::engine::callVirtual(env, me, Dispatch::qxSprite_CreateAnimationMask);
    Atom mask = rt::getProperty(env, me, "AnimationMask");
    Atom compound = sm::compoundOf(env, self);
    Atom drawn = sm::shapeOf(env, self);
    if (sm::so::present(compound) && sm::so::present(mask))
        rt::callMethod(env, compound, "AddMask", { mask });
    if (sm::so::present(drawn))
        rt::setProperty(env, drawn, "mask", compound);
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_RepositionAnimationMask);
    rt::callMethod(env, me, "CopyAnimateMaskToTextSprites");
}

// Each text sprite with an animation mask of its own takes a copy of the shape's mask drawing.
void qxVectorShape_CopyAnimateMaskToTextSprites(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!tapestry::stageobjects::boolField(env, self, "m_bTextAnimations"))
        return;
    Atom own = rt::getProperty(env, self->toAtom(), "AnimationMask");
    if (!sm::so::present(own))
        return;
    Atom source = rt::getProperty(env, own, "graphics");
    for (Atom text : sm::textSprites(env, self)) {
        if (!rt::hasPublicMember(env, text, rt::newText(env, "AnimationMask")))
            continue;
        Atom mask = rt::getProperty(env, text, "AnimationMask");
        if (!sm::so::present(mask))
            continue;
        Atom graphics = rt::getProperty(env, mask, "graphics");
        rt::callMethod(env, graphics, "clear");
        rt::callMethod(env, graphics, "copyFrom", { source });
        Atom parent = rt::getProperty(env, text, "parent");
        if (sm::so::present(parent) && rt::getProperty(env, mask, "parent") != parent)
            rt::callMethod(env, parent, "addChild", { mask });
        rt::setProperty(env, text, "mask", mask);
        rt::callMethod(env, text, "RepositionAnimationMask");
    }
}

void qxVectorShape_RemoveAnimationMask(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_RemoveAnimationMask);
    Atom drawn = sm::shapeOf(env, self);
    Atom compound = sm::compoundOf(env, self);
    if (sm::so::present(drawn) && sm::so::present(compound)) {
        Atom mask = rt::getProperty(env, me, "AnimationMask");
        if (sm::so::present(mask))
            rt::callMethod(env, compound, "RemoveMask", { mask });
        if (rt::flag(env, compound, "Empty"))
            rt::setProperty(env, drawn, "mask", nullObjectAtom);
    }
    for (Atom text : sm::textSprites(env, self)) {
        if (rt::hasPublicMember(env, text, rt::newText(env, "RemoveAnimationMask")))
            rt::callMethod(env, text, "RemoveAnimationMask");
    }
}

void qxVectorShape_RepositionAnimationMask(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_RepositionAnimationMask);
    for (Atom text : sm::textSprites(env, self)) {
        if (rt::hasPublicMember(env, text, rt::newText(env, "RepositionAnimationMask")))
            rt::callMethod(env, text, "RepositionAnimationMask");
    }
}

// The click mask masks the click area from the shape's top; the display mask joins the compound
// mask of the drawing.
void qxVectorShape_ApplyMasks(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    double x = so::numberField(env, self, "m_nMaskXPos"), y = so::numberField(env, self, "m_nMaskYPos");
    Atom click = rt::field(env, self, "m_spClickMask");
    if (so::present(click)) {
        sm::setPlace(env, click, x, y);
        rt::callMethod(env, self->toAtom(), "addChild", { click });
        Atom area = rt::field(env, self, "m_spClickArea");
        if (so::present(area))
            rt::setProperty(env, area, "mask", click);
    }
    Atom display = rt::field(env, self, "m_spDisplayMask");
    Atom compound = sm::compoundOf(env, self);
    if (so::present(display) && so::present(compound)) {
        sm::setPlace(env, display, x, y);
        rt::callMethod(env, compound, "AddMask", { display });
        Atom drawn = sm::shapeOf(env, self);
        if (so::present(drawn))
            rt::setProperty(env, drawn, "mask", compound);
    }
}

// The factory's hot area inside the click area takes the pointer.
void qxVectorShape_CreateClickArea(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    Atom click = rt::field(env, self, "m_spClickArea");
    if (!so::present(click))
        return;
    if (so::boolField(env, self, "m_bHasMouseTrigger"))
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_UpdateMouseEnabledAndButtonMode);
    bool doubleClick = so::boolField(env, self, "m_bDoubleClickEnabled");
    rt::setProperty(env, click, "doubleClickEnabled", rt::A(doubleClick));
    rt::setProperty(env, click, "mouseChildren", rt::A(!doubleClick));
    rt::setProperty(env, click, "alpha", rt::Ai(env, 0));
    int32_t index = so::present(rt::field(env, self, "m_spBg")) ? 1 : 0;
    rt::callMethod(env, me, "addChildAt", { click, rt::Ai(env, index) });
    Atom hot = rt::field(env, self, "m_spHotArea");
    if (so::present(hot))
        rt::callMethod(env, click, "addChild", { hot });
}

// While the pointer is on the drawing of a shape with link text, the hover goes on.
void qxVectorShape_CheckRollOut(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    if (tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed)
        return;
    Atom factory = rt::field(env, self, "m_oVectorFactory");
    Atom drawn = sm::shapeOf(env, self);
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (so::present(factory) && rt::flag(env, factory, "HasLinkText") && so::present(drawn) && so::present(stage)) {
        Atom at = rt::callMethod(env, so::utilsClass(env), "GetMousePos", { stage });
        if (atomToBoolean(rt::callMethod(env, drawn, "hitTestPoint",
                { rt::getProperty(env, at, "x"), rt::getProperty(env, at, "y"), trueAtom })))
            return;
    }
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_CheckRollOut);
}

tapestry::RectangleObject* qxVectorShape_GetBoundingRect(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    Atom rect = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.geom", "Rectangle")),
        { rt::num(env, 0), rt::num(env, 0), rt::getProperty(env, me, "width"), rt::getProperty(env, me, "height") });
    Atom drawn = sm::shapeOf(env, self);
    if (sm::so::present(drawn))
        rect = sm::joined(env, rect, rt::callMethod(env, drawn, "getBounds", { me }));
    for (Atom text : sm::textSprites(env, self))
        rect = sm::joined(env, rect, rt::callMethod(env, text, "getBounds", { me }));
    return rt::objectOf<tapestry::RectangleObject>(rect);
}

namespace {

namespace shapebounds {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;

// The masks lifted off while the drawing is measured, and put back afterwards.
struct LiftedMasks {
    Atom shapeMask = nullObjectAtom;
    std::vector<std::pair<Atom, Atom>> textMasks;
};

LiftedMasks liftMasks(MethodEnv* env, SpriteObject* self)
{
    LiftedMasks lifted;
    Atom me = self->toAtom();
    Atom compound = sm::compoundOf(env, self);
    Atom mask = rt::getProperty(env, me, "AnimationMask");
    if (so::present(compound) && so::present(mask)
        && atomToBoolean(rt::callMethod(env, compound, "ContainsMask", { mask }))) {
        rt::callMethod(env, compound, "RemoveMask", { mask });
        Atom drawn = sm::shapeOf(env, self);
        if (rt::flag(env, compound, "Empty") && so::present(drawn))
            rt::setProperty(env, drawn, "mask", nullObjectAtom);
        lifted.shapeMask = mask;
    }
    for (Atom text : sm::textSprites(env, self)) {
        if (!rt::hasPublicMember(env, text, rt::newText(env, "AnimationMask")))
            continue;
        Atom own = rt::getProperty(env, text, "AnimationMask");
        if (!so::present(own) || rt::getProperty(env, text, "mask") != own)
            continue;
        rt::setProperty(env, text, "mask", nullObjectAtom);
        rt::setProperty(env, own, "visible", falseAtom);
        lifted.textMasks.push_back({ text, own });
    }
    return lifted;
}

void restoreMasks(MethodEnv* env, SpriteObject* self, const LiftedMasks& lifted)
{
    Atom compound = sm::compoundOf(env, self);
    if (so::present(lifted.shapeMask) && so::present(compound)) {
        rt::callMethod(env, compound, "AddMask", { lifted.shapeMask });
        Atom drawn = sm::shapeOf(env, self);
        if (so::present(drawn))
            rt::setProperty(env, drawn, "mask", compound);
    }
    for (const auto& [text, own] : lifted.textMasks) {
        rt::setProperty(env, text, "mask", own);
        rt::setProperty(env, own, "visible", trueAtom);
    }
}

Atom apiInstance(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments)
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, package, name)), arguments);
}

// The drawn area of the object turned by its global rotation, in the base rectangle's place.
Atom measuredBounds(MethodEnv* env, SpriteObject* self, Atom base)
{
    double left = so::numberOf(rt::getProperty(env, base, "left"));
    double top = so::numberOf(rt::getProperty(env, base, "top"));
    double width = std::ceil(so::numberOf(rt::getProperty(env, base, "width")));
    double height = std::ceil(so::numberOf(rt::getProperty(env, base, "height")));
    double rotation = so::numberOf(rt::getProperty(env, self->toAtom(), "GlobalRotation"));
    Atom matrix = apiInstance(env, "lumen.geom", "Matrix", {});
    rt::callMethod(env, matrix, "rotate", { rt::num(env, rotation * 0.01745329) });
    rt::callMethod(env, matrix, "translate", { rt::num(env, -left), rt::num(env, -top) });
    Atom bitmap = apiInstance(env, "lumen.display", "BitmapData",
        { rt::num(env, width), rt::num(env, height), trueAtom, mvmplus::uintAtom(env->core(), 0x33000000) });
    rt::callMethod(env, bitmap, "draw", { self->toAtom(), matrix });
    Atom area = rt::callMethod(env, bitmap, "getColorBoundsRect",
        { mvmplus::uintAtom(env->core(), 0xFF000000), mvmplus::uintAtom(env->core(), 0x33000000), falseAtom });
    rt::callMethod(env, bitmap, "dispose");
    if (!so::present(area) || so::numberOf(rt::getProperty(env, area, "width")) <= 0
        || so::numberOf(rt::getProperty(env, area, "height")) <= 0)
        return base;
    rt::callMethod(env, area, "offset", { rt::num(env, left), rt::num(env, top) });
    return area;
}

// For a text-only shape: the largest width or height of the turned text sprites' own bounds.
double textOnlyMid(MethodEnv* env, SpriteObject* self, const char* side, double own)
{
    double largest = -1;
    for (Atom text : sm::textSprites(env, self)) {
        if (so::numberOf(rt::getProperty(env, text, "InitRotation")) == 0
            || !rt::hasPublicMember(env, text, rt::newText(env, "GetGlobalRotatedBounds")))
            continue;
        Atom bounds = rt::callMethod(env, text, "GetGlobalRotatedBounds", { nullObjectAtom });
        if (so::present(bounds))
            largest = std::max(largest, so::numberOf(rt::getProperty(env, bounds, side)));
    }
    return largest < 0 ? own : largest * 0.5;
}

} // namespace shapebounds

namespace sb = shapebounds;

} // namespace

// A turned shape's bounds follow its drawn pixels, measured with the animation masks lifted.
tapestry::RectangleObject* qxVectorShape_GetGlobalRotatedBounds(
    SpriteObject* self, tapestry::PointObject* offset, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    Atom base = tapestry::engine::callBase(
        env, self, Dispatch::qxSprite_GetGlobalRotatedBounds, { offset ? offset->toAtom() : nullObjectAtom });
    if (!so::present(base) || rt::flag(env, me, "TextOnly")
        || so::numberOf(rt::getProperty(env, me, "GlobalRotation")) == 0
        || !atomToBoolean(rt::callMethod(env, so::utilsClass(env), "isValidBitmapSize",
            { rt::getProperty(env, base, "width"), rt::getProperty(env, base, "height") })))
        return rt::objectOf<tapestry::RectangleObject>(base);
    sb::LiftedMasks lifted = sb::liftMasks(env, self);
    Atom result = sb::measuredBounds(env, self, base);
    sb::restoreMasks(env, self, lifted);
    return rt::objectOf<tapestry::RectangleObject>(result);
}

double qxVectorShape_RotatedMidXOffset_get(SpriteObject* self, MethodEnv* env)
{
    Atom bounds = tapestry::engine::callVirtual(
        env, self->toAtom(), Dispatch::qxSprite_GetGlobalRotatedBounds, { nullObjectAtom });
    double own = tapestry::stageobjects::numberOf(tapestry::triggers::getProperty(env, bounds, "width")) * 0.5;
    return tapestry::triggers::flag(env, self->toAtom(), "TextOnly") ? sb::textOnlyMid(env, self, "width", own) : own;
}

double qxVectorShape_RotatedMidYOffset_get(SpriteObject* self, MethodEnv* env)
{
    Atom bounds = tapestry::engine::callVirtual(
        env, self->toAtom(), Dispatch::qxSprite_GetGlobalRotatedBounds, { nullObjectAtom });
    double own = tapestry::stageobjects::numberOf(tapestry::triggers::getProperty(env, bounds, "height")) * 0.5;
    return tapestry::triggers::flag(env, self->toAtom(), "TextOnly") ? sb::textOnlyMid(env, self, "height", own) : own;
}

// The text layer stays above the unwrapped children.
void qxVectorShape_WrapForTransform(SpriteObject* self, bool wrap, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_WrapForTransform, { rt::A(wrap) });
    Atom layer = rt::field(env, self, "m_oTextLayer");
    if (!sm::so::present(layer) || rt::getProperty(env, layer, "parent") != me)
        return;
    int32_t count = sm::so::intOf(tapestry::engine::callVirtual(env, me, Dispatch::qxSprite_NumUnwrappedChildren_get));
    if (count > 0)
        rt::callMethod(env, me, "setChildIndex", { layer, rt::Ai(env, count - 1) });
}

} // namespace mvmplus::courseplayer::compiled
