// The vector shape's group under the stage object's masks, click area and bounds: the animation
// mask goes into the shape's compound mask and is copied to the text sprites, the display and click
// masks mask the drawing and the click area, the factory's hot area takes the pointer, link text
// under the pointer holds back a roll-out, and the bounds take in the drawing and its text sprites.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/engine/Ids/qxCompoundMask.h"
#include "generated/courseplayer/engine/Ids/qxIAnimateObject.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/qxVectorShape.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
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

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using RectSlots = mvmplus::api::RectangleInstanceSlots;

namespace shapemasks {

namespace so = tapestry::stageobjects;

// Returns a fresh vector of the present text sprites, empty when the list is absent. The mask and
// bounds code loops over it directly, so its entries need no further null check, only the test of
// whether they answer a given member.
std::vector<Atom> textSprites(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out;
    Atom list = kit::A(ob::vectorShapeFields(env, self)->m_vecTextSprites);
    uint32_t count = so::present(list) ? kit::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = kit::itemOf(env, list, i);
        if (so::present(item))
            out.push_back(item);
    }
    return out;
}

Atom shapeOf(MethodEnv* env, SpriteObject* self) { return kit::A(ob::vectorShapeFields(env, self)->m_spShape); }
// This mask holds several masks at once: the animation mask and the display mask are both added to
// it. Code that takes one out must therefore look at whether it is empty before unmasking the
// drawing.
Atom compoundOf(MethodEnv* env, SpriteObject* self)
{
    return kit::A(ob::vectorShapeFields(env, self)->m_spCompoundMask);
}

void setPlace(MethodEnv* env, Atom display, double x, double y)
{
    kit::set(env, P::DisplayObject_x, display, kit::num(env, x));
    kit::set(env, P::DisplayObject_y, display, kit::num(env, y));
}

// The union with a bounds rectangle that has an area.
Atom joined(MethodEnv* env, Atom rect, Atom bounds)
{
    // An absent or flat rectangle leaves rect unchanged, so a part that draws nothing cannot
    // stretch the result towards its position. Bounds of 0 by 20, for example, are ignored.
    if (!so::present(bounds) || so::numberOf(kit::num(env, kit::slotsOf<RectSlots>(env, bounds)->width)) <= 0
        || so::numberOf(kit::num(env, kit::slotsOf<RectSlots>(env, bounds)->height)) <= 0)
        return rect;
    return kit::call(env, P::Rectangle_union_, rect, bounds);
}

} // namespace shapemasks

namespace sm = shapemasks;

} // namespace

// Creates the mask, adds it to the compound mask, masks the drawing with the compound, places the
// mask and then copies it to the text sprites. The order matters: the mask can only be fetched
// once it is created, and the copy takes whatever the mask's graphics hold at that moment.
void qxVectorShape_ApplyAnimationMask(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::callWithFrame(env, Member::qxSprite_CreateAnimationMask, me);
    Atom mask = kit::get(env, Member::qxSprite_AnimationMask, me);
    Atom compound = sm::compoundOf(env, self);
    Atom drawn = sm::shapeOf(env, self);
    if (sm::so::present(compound) && sm::so::present(mask))
        kit::call(env, Member::qxCompoundMask_AddMask, compound, mask);
    // The drawing is given the compound mask and not the animation mask itself, so a display mask
    // that was added earlier goes on clipping it.
    if (sm::so::present(drawn))
        kit::set(env, P::DisplayObject_mask, drawn, compound);
    // Calls the inherited version on purpose instead of this class's override, which would also go
    // through the text sprites. Those that receive a copy are repositioned by the copy step that
    // follows.
    kit::callSuper(env, Member::qxSprite_RepositionAnimationMask, self);
    kit::call(env, Member::qxVectorShape_CopyAnimateMaskToTextSprites, me);
}

// Each text sprite with an animation mask of its own takes a copy of the shape's mask drawing.
void qxVectorShape_CopyAnimateMaskToTextSprites(SpriteObject* self, MethodEnv* env)
{
    // Without text animations the text sprites keep whatever masks they have; the shape's own mask
    // is not handed down.
    if (!bool(ob::vectorShapeFields(env, self)->m_bTextAnimations))
        return;
    Atom own = kit::get(env, Member::qxSprite_AnimationMask, self->toAtom());
    if (!sm::so::present(own))
        return;
    // The graphics are fetched once and serve as the source for every text sprite. Only the
    // drawing is copied, so each sprite keeps a mask object of its own that it can move
    // separately.
    Atom source = kit::get(env, P::Shape_graphics, own);
    for (Atom text : sm::textSprites(env, self)) {
        // The list may hold sprites without an AnimationMask member. Asking first lets them be
        // passed over instead of reading a property they do not have.
        if (!kit::answers(env, Member::qxSprite_AnimationMask, text))
            continue;
        Atom mask = kit::get(env, Member::qxSprite_AnimationMask, text);
        if (!sm::so::present(mask))
            continue;
        Atom graphics = kit::get(env, P::Shape_graphics, mask);
        // Emptied before the copy, so that no outline from an earlier animation stays in the mask.
        kit::call(env, P::Graphics_clear, graphics);
        kit::call(env, P::Graphics_copyFrom, graphics, source);
        Atom parent = kit::get(env, P::DisplayObject_parent, text);
        // A mask works in the coordinates of its own parent, so it is moved beside the sprite it
        // masks. The comparison avoids adding it again when it is already there, which would push
        // it to the top of the child list.
        if (sm::so::present(parent) && kit::get(env, P::DisplayObject_parent, mask) != parent)
            kit::call(env, P::DisplayObjectContainer_addChild, parent, mask);
        kit::set(env, P::DisplayObject_mask, text, mask);
        // Comes last, when the mask has its drawing and its parent, so the sprite can place it in
        // the right coordinates.
        kit::call(env, Member::qxSprite_RepositionAnimationMask, text);
    }
}

// Undoes ApplyAnimationMask in two parts: the shape's own mask through the inherited removal and
// the compound mask, then each text sprite through its own RemoveAnimationMask.
void qxVectorShape_RemoveAnimationMask(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::callSuper(env, Member::qxSprite_RemoveAnimationMask, self);
    Atom drawn = sm::shapeOf(env, self);
    Atom compound = sm::compoundOf(env, self);
    if (sm::so::present(drawn) && sm::so::present(compound)) {
        Atom mask = kit::get(env, Member::qxSprite_AnimationMask, me);
        if (sm::so::present(mask))
            kit::call(env, Member::qxCompoundMask_RemoveMask, compound, mask);
        // The drawing is unmasked only when the compound mask has nothing left. If a display mask
        // is still in it, clearing here would let the drawing show outside that mask.
        if (atomToBoolean(kit::get(env, Member::qxCompoundMask_Empty, compound)))
            kit::set(env, P::DisplayObject_mask, drawn, nullObjectAtom);
    }
    // Not limited by m_bTextAnimations, unlike the copying, so sprites masked while that flag was
    // on are still released if it has since been turned off.
    for (Atom text : sm::textSprites(env, self)) {
        if (kit::answers(env, Member::qxSprite_RemoveAnimationMask, text))
            kit::call(env, Member::qxSprite_RemoveAnimationMask, text);
    }
}

// Moves the shape's own mask and then has each text sprite that can do so move its own, since
// every sprite's mask is a separate object and does not follow the shape's.
void qxVectorShape_RepositionAnimationMask(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxSprite_RepositionAnimationMask, self);
    for (Atom text : sm::textSprites(env, self)) {
        if (kit::answers(env, Member::qxSprite_RepositionAnimationMask, text))
            kit::call(env, Member::qxSprite_RepositionAnimationMask, text);
    }
}

// The click mask masks the click area from the shape's top; the display mask joins the compound
// mask of the drawing.
void qxVectorShape_ApplyMasks(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // Both masks share this one position, so the clickable region and the visible region line up.
    double x = ob::stageObjectFields(env, self)->m_nMaskXPos, y = ob::stageObjectFields(env, self)->m_nMaskYPos;
    Atom click = kit::A(ob::stageObjectFields(env, self)->m_spClickMask);
    if (so::present(click)) {
        sm::setPlace(env, click, x, y);
        // The click mask becomes a child of the shape, so it moves with it. It is added even when
        // there is no click area for it to mask.
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), click);
        Atom area = kit::A(ob::stageObjectFields(env, self)->m_spClickArea);
        if (so::present(area))
            kit::set(env, P::DisplayObject_mask, area, click);
    }
    Atom display = kit::A(ob::stageObjectFields(env, self)->m_spDisplayMask);
    Atom compound = sm::compoundOf(env, self);
    // Both are needed: with no compound mask to join, the display mask is neither placed nor used.
    if (so::present(display) && so::present(compound)) {
        sm::setPlace(env, display, x, y);
        kit::call(env, Member::qxCompoundMask_AddMask, compound, display);
        Atom drawn = sm::shapeOf(env, self);
        if (so::present(drawn))
            kit::set(env, P::DisplayObject_mask, drawn, compound);
    }
}

// The factory's hot area inside the click area takes the pointer.
void qxVectorShape_CreateClickArea(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // Fits an existing click area into the shape; it does not make one, and returns at once when
    // the field is empty.
    Atom me = self->toAtom();
    Atom click = kit::A(ob::stageObjectFields(env, self)->m_spClickArea);
    if (!so::present(click))
        return;
    if (bool(ob::stageObjectFields(env, self)->m_bHasMouseTrigger))
        kit::callWithFrame(env, Member::qxStageObject_UpdateMouseEnabledAndButtonMode, me);
    bool doubleClick = bool(ob::stageObjectFields(env, self)->m_bDoubleClickEnabled);
    // With double clicks on, the area's children are shut off from the pointer, so the area itself
    // is the target of both clicks and its doubleClickEnabled takes effect. With them off,
    // children such as the hot area receive the pointer themselves.
    kit::set(env, P::InteractiveObject_doubleClickEnabled, click, kit::A(doubleClick));
    kit::set(env, P::DisplayObjectContainer_mouseChildren, click, kit::A(!doubleClick));
    // Alpha 0 keeps the area unseen but still open to the pointer. Setting visible to false would
    // stop its mouse events as well.
    kit::set(env, P::DisplayObject_alpha, click, kit::Ai(env, 0));
    // Index 1 leaves the bottom place to a background when there is one; otherwise the area goes
    // to index 0, beneath the other children.
    int32_t index = so::present(ob::stageObjectFields(env, self)->m_spBg) ? 1 : 0;
    kit::call(env, Member::qxSprite_addChildAt, me, click, kit::Ai(env, index));
    Atom hot = kit::A(ob::stageObjectFields(env, self)->m_spHotArea);
    if (so::present(hot))
        kit::call(env, P::DisplayObjectContainer_addChild, click, hot);
}

// While the pointer is on the drawing of a shape with link text, the hover goes on.
void qxVectorShape_CheckRollOut(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    // A destroyed object skips the inherited check too, so no roll-out is worked out for it.
    if (kit::slots<qxSpriteInstanceSlots>(env, self)->m_bObjectDestroyed)
        return;
    Atom factory = kit::A(ob::vectorShapeFields(env, self)->m_oVectorFactory);
    Atom drawn = sm::shapeOf(env, self);
    Atom stage = kit::get(env, P::DisplayObject_stage, self->toAtom());
    // All four conditions are needed to hold the hover. An object that is off the stage has no
    // pointer position to test, so it falls through to the inherited check.
    if (so::present(factory) && atomToBoolean(kit::get(env, Member::qxVectorFactory_HasLinkText, factory))
        && so::present(drawn) && so::present(stage)) {
        Atom at = kit::callStatic(env, Member::qxUtils_static_GetMousePos, stage);
        // The last argument asks for a test against the drawn pixels and not the bounding box, so
        // an empty corner of the shape does not hold back the roll-out. The point is taken from
        // the stage, as hitTestPoint expects stage coordinates.
        if (atomToBoolean(kit::call(env, P::DisplayObject_hitTestPoint, drawn,
                kit::num(env, kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, at)->x),
                kit::num(env, kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, at)->y), trueAtom)))
            return;
    }
    kit::callSuper(env, Member::qxStageObject_CheckRollOut, self);
}

// Starts with a rectangle at 0,0 of the object's width and height and widens it by each part's
// bounds, all in the object's own coordinates. With a size of 100 by 50 and a drawing at -5,-5
// measuring 60 by 60, the result is at -5,-5 and measures 105 by 60.
tapestry::RectangleObject* qxVectorShape_GetBoundingRect(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom rect = kit::construct(env, PT::Rectangle, kit::num(env, 0), kit::num(env, 0),
        kit::get(env, Member::qxSprite_width, me), kit::get(env, Member::qxSprite_height, me));
    Atom drawn = sm::shapeOf(env, self);
    if (sm::so::present(drawn))
        rect = sm::joined(env, rect, kit::call(env, P::DisplayObject_getBounds, drawn, me));
    for (Atom text : sm::textSprites(env, self))
        rect = sm::joined(env, rect, kit::call(env, P::DisplayObject_getBounds, text, me));
    return kit::objectOf<tapestry::RectangleObject>(rect);
}

namespace {

namespace shapebounds {

namespace so = tapestry::stageobjects;

// The masks lifted off while the drawing is measured, and put back afterwards.
struct LiftedMasks {
    // Stays null when nothing was taken out of the compound mask, which tells restoreMasks to
    // leave that mask alone.
    Atom shapeMask = nullObjectAtom;
    // Pairs of a text sprite and the mask it was wearing, holding only sprites whose mask was
    // really removed.
    std::vector<std::pair<Atom, Atom>> textMasks;
};

// Takes off the animation masks so that the measurement sees the full drawing and not just the
// part an animation has revealed so far. Whatever is removed is recorded, and the result must be
// given to restoreMasks afterwards.
LiftedMasks liftMasks(MethodEnv* env, SpriteObject* self)
{
    LiftedMasks lifted;
    Atom me = self->toAtom();
    Atom compound = sm::compoundOf(env, self);
    Atom mask = kit::get(env, Member::qxSprite_AnimationMask, me);
    // The ContainsMask test matters for the way back: a mask that was not in the compound must not
    // be recorded, or restoring would add it for the first time.
    if (so::present(compound) && so::present(mask)
        && atomToBoolean(kit::call(env, Member::qxCompoundMask_ContainsMask, compound, mask))) {
        kit::call(env, Member::qxCompoundMask_RemoveMask, compound, mask);
        Atom drawn = sm::shapeOf(env, self);
        // A display mask left in the compound stays in force, so the measured area is still
        // clipped by it.
        if (atomToBoolean(kit::get(env, Member::qxCompoundMask_Empty, compound)) && so::present(drawn))
            kit::set(env, P::DisplayObject_mask, drawn, nullObjectAtom);
        lifted.shapeMask = mask;
    }
    for (Atom text : sm::textSprites(env, self)) {
        if (!kit::answers(env, Member::qxSprite_AnimationMask, text))
            continue;
        Atom own = kit::get(env, Member::qxSprite_AnimationMask, text);
        // A sprite that has a mask but is not wearing it is skipped, so restoring does not put a
        // mask on a sprite that had none.
        if (!so::present(own) || kit::get(env, P::DisplayObject_mask, text) != own)
            continue;
        kit::set(env, P::DisplayObject_mask, text, nullObjectAtom);
        // Once it no longer serves as a mask, the shape would be drawn like any other child and
        // its pixels would count in the measurement, so it is hidden for that time.
        kit::set(env, P::DisplayObject_visible, own, falseAtom);
        lifted.textMasks.push_back({ text, own });
    }
    return lifted;
}

// Reverses liftMasks from its record: the animation mask goes back into the compound, the drawing
// gets the compound again, and each text sprite gets its own mask, which is made visible once
// more.
void restoreMasks(MethodEnv* env, SpriteObject* self, const LiftedMasks& lifted)
{
    Atom compound = sm::compoundOf(env, self);
    if (so::present(lifted.shapeMask) && so::present(compound)) {
        kit::call(env, Member::qxCompoundMask_AddMask, compound, lifted.shapeMask);
        Atom drawn = sm::shapeOf(env, self);
        if (so::present(drawn))
            kit::set(env, P::DisplayObject_mask, drawn, compound);
    }
    for (const auto& [text, own] : lifted.textMasks) {
        kit::set(env, P::DisplayObject_mask, text, own);
        kit::set(env, P::DisplayObject_visible, own, trueAtom);
    }
}

// The drawn area of the object turned by its global rotation, in the base rectangle's place.
Atom measuredBounds(MethodEnv* env, SpriteObject* self, Atom base)
{
    double left = so::numberOf(kit::get(env, P::Rectangle_left, base));
    double top = so::numberOf(kit::get(env, P::Rectangle_top, base));
    // A bitmap has whole pixels, so sizes are rounded up: 100.2 becomes 101, and the last partly
    // covered column is not cut off.
    double width = std::ceil(so::numberOf(kit::num(env, kit::slotsOf<RectSlots>(env, base)->width)));
    double height = std::ceil(so::numberOf(kit::num(env, kit::slotsOf<RectSlots>(env, base)->height)));
    // BitmapData.draw ignores the transform of the object it is given, so the turn has to be
    // supplied through the matrix. The factor changes degrees into the radians that Matrix.rotate
    // takes; 90 gives about 1.5708.
    double rotation = so::numberOf(kit::get(env, Member::qxSprite_GlobalRotation, self->toAtom()));
    Atom matrix = kit::construct(env, PT::Matrix);
    kit::call(env, P::Matrix_rotate, matrix, kit::num(env, rotation * 0.01745329));
    // The shift must follow the rotation, as it is measured in turned coordinates. It brings the
    // base rectangle's corner to pixel 0,0: a left of -30 moves everything 30 to the right.
    kit::call(env, P::Matrix_translate, matrix, kit::num(env, -left), kit::num(env, -top));
    // The bitmap starts out filled with black at alpha 0x33, which serves as the marker for pixels
    // that nothing was drawn on.
    Atom bitmap = kit::construct(env, PT::BitmapData, kit::num(env, width), kit::num(env, height), trueAtom,
        mvmplus::uintAtom(env->core(), 0x33000000));
    kit::call(env, P::BitmapData_draw, bitmap, self->toAtom(), matrix);
    // The mask keeps only the alpha byte, and the final false asks for the pixels that differ from
    // the marker. The answer is the smallest rectangle around all pixels whose alpha the drawing
    // changed; an opaque pixel, at 0xFF, counts whatever its colour.
    Atom area = kit::call(env, P::BitmapData_getColorBoundsRect, bitmap, mvmplus::uintAtom(env->core(), 0xFF000000),
        mvmplus::uintAtom(env->core(), 0x33000000), falseAtom);
    // The rectangle is already in hand, so the pixel memory can be released at once instead of
    // waiting for collection.
    kit::call(env, P::BitmapData_dispose, bitmap);
    // If no pixel changed there is no area to report, and the unmeasured base rectangle is used.
    if (!so::present(area) || so::numberOf(kit::num(env, kit::slotsOf<RectSlots>(env, area)->width)) <= 0
        || so::numberOf(kit::num(env, kit::slotsOf<RectSlots>(env, area)->height)) <= 0)
        return base;
    // Turns bitmap coordinates back into those of the base rectangle: with a left of -30, an area
    // found at x 4 ends up at -26.
    kit::call(env, P::Rectangle_offset, area, kit::num(env, left), kit::num(env, top));
    return area;
}

// For a text-only shape: the largest width or height of the turned text sprites' own bounds.
double textOnlyMid(MethodEnv* env, SpriteObject* self, double RectSlots::*side, double own)
{
    // A start of -1 tells "no sprite qualified" apart from a real size of 0. In the first case the
    // shape's own half size is returned; otherwise half of the largest, so widths of 80 and 120
    // give 60.
    double largest = -1;
    for (Atom text : sm::textSprites(env, self)) {
        // Sprites with an initial rotation of 0 are left out, as are those that cannot report
        // rotated bounds.
        if (so::numberOf(kit::get(env, Member::qxIAnimateObject_InitRotation, text)) == 0
            || !kit::answers(env, Member::qxSprite_GetGlobalRotatedBounds, text))
            continue;
        Atom bounds = kit::call(env, Member::qxSprite_GetGlobalRotatedBounds, text, nullObjectAtom);
        if (so::present(bounds))
            largest = std::max(largest, kit::slotsOf<RectSlots>(env, bounds)->*side);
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
    Atom me = self->toAtom();
    // The offset is used only here. The measured result takes its place from the base rectangle's
    // left and top, so it carries the offset along.
    Atom base = kit::callSuper(
        env, Member::qxSprite_GetGlobalRotatedBounds, self, offset ? offset->toAtom() : nullObjectAtom);
    // Four cases keep the inherited rectangle: there is none, the shape is text only, it is not
    // turned, or its size would not make a valid bitmap. The size test has to pass before
    // measuring, since a bitmap of that width and height is then created.
    if (!so::present(base) || atomToBoolean(kit::get(env, Member::qxVectorShape_TextOnly, me))
        || so::numberOf(kit::get(env, Member::qxSprite_GlobalRotation, me)) == 0
        || !atomToBoolean(kit::callStatic(env, Member::qxUtils_static_isValidBitmapSize,
            kit::num(env, kit::slotsOf<RectSlots>(env, base)->width),
            kit::num(env, kit::slotsOf<RectSlots>(env, base)->height))))
        return kit::objectOf<tapestry::RectangleObject>(base);
    // Lifting, measuring and restoring belong together in this order. Any early return has to stay
    // above this point, or the shape would be left without its animation masks.
    sb::LiftedMasks lifted = sb::liftMasks(env, self);
    Atom result = sb::measuredBounds(env, self, base);
    sb::restoreMasks(env, self, lifted);
    return kit::objectOf<tapestry::RectangleObject>(result);
}

// Half the width of the rotated bounds, so a width of 80 gives 40. A text-only shape uses its
// widest turned text sprite instead and falls back to this half when none qualifies.
double qxVectorShape_RotatedMidXOffset_get(SpriteObject* self, MethodEnv* env)
{
    Atom bounds = kit::callWithFrame(env, Member::qxSprite_GetGlobalRotatedBounds, self->toAtom(), nullObjectAtom);
    double own = tapestry::stageobjects::numberOf(kit::num(env, kit::slotsOf<RectSlots>(env, bounds)->width)) * 0.5;
    return atomToBoolean(kit::get(env, Member::qxVectorShape_TextOnly, self->toAtom()))
        ? sb::textOnlyMid(env, self, &RectSlots::width, own)
        : own;
}

// The same calculation over the height; the member pointer passed to textOnlyMid is what selects
// the side.
double qxVectorShape_RotatedMidYOffset_get(SpriteObject* self, MethodEnv* env)
{
    Atom bounds = kit::callWithFrame(env, Member::qxSprite_GetGlobalRotatedBounds, self->toAtom(), nullObjectAtom);
    double own = tapestry::stageobjects::numberOf(kit::num(env, kit::slotsOf<RectSlots>(env, bounds)->height)) * 0.5;
    return atomToBoolean(kit::get(env, Member::qxVectorShape_TextOnly, self->toAtom()))
        ? sb::textOnlyMid(env, self, &RectSlots::height, own)
        : own;
}

// The text layer stays above the unwrapped children.
void qxVectorShape_WrapForTransform(SpriteObject* self, bool wrap, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The inherited wrapping goes first, because it may change the children that are counted
    // below.
    kit::callSuper(env, Member::qxSprite_WrapForTransform, self, kit::A(wrap));
    Atom layer = kit::A(ob::vectorShapeFields(env, self)->m_oTextLayer);
    // The index is set on this object's child list, so a layer that now has another parent must be
    // left alone; setChildIndex fails for an object that is not a child.
    if (!sm::so::present(layer) || kit::get(env, P::DisplayObject_parent, layer) != me)
        return;
    // The last index is one less than the count: with 4 unwrapped children the layer goes to index
    // 3, on top of the others. A count of 0 would ask for index -1, which is out of range, hence
    // the test.
    int32_t count = sm::so::intOf(kit::callVirtual(env, me, Dispatch::qxSprite_NumUnwrappedChildren_get));
    if (count > 0)
        kit::call(env, P::DisplayObjectContainer_setChildIndex, me, layer, kit::Ai(env, count - 1));
}

} // namespace mvmplus::courseplayer::compiled
