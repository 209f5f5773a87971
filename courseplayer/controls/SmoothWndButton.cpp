// qxSmoothWndButton: a text object whose label is white centred variable text in the frame's font,
// over one of two drawn faces (the pressed face also stands for hover). The data's one-time
// position correction is remembered on the data, which outlives the button.

#include "courseplayer/controls/ControlsRoles.h"
#include "courseplayer/controls/DragControls.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWndButton.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxSmoothWndButton.h"
#include "generated/courseplayer/controls/qxSmoothWndButton.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObjButton.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdTextData.h"
#include "generated/courseplayer/model/Slots/qdObjButton.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdTextData.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Slots/qxText.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <initializer_list>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace ctl = tapestry::controls;

namespace {

namespace so = tapestry::stageobjects;

using so::present;
using tapestry::SpriteObject;

// Added to the data's ypos one time only, in the constructor. The modified flag on the data marks
// it as done, so ypos 200 becomes 210 and stays 210 when another button is built over the same
// data.
constexpr int32_t kPositionCorrection = 10;
// Shared by the constructor, the y setter and the height setter. The two setters rely on using the
// same number: one moves the button up by as much as the other makes it taller.
constexpr int32_t kHeightGrowth = 4;
// Taken off the width in the constructor only; unlike the height, no width setter here repeats it.
constexpr int32_t kWidthShrink = 15;
constexpr uint32_t kRolePushButton = 43;

// The two colours of a face's fill gradient: top goes in at stop 0, bottom at stop 255.
struct Face {
    uint32_t top;
    uint32_t bottom;
};
constexpr Face kNormalFace { 0x575651, 0x41403C };
// The normal colours swapped, which turns the gradient round. Change both faces together to keep
// them mirror images.
constexpr Face kPressedFace { 0x41403C, 0x575651 };
constexpr uint32_t kOuterLine = 0x31302C;
constexpr uint32_t kInnerLineTop = 0x777672;
constexpr uint32_t kInnerLineBottom = 0x41403C;

// Makes a fill or line description for the art helpers. The argument count varies: a single colour
// for the plain outer line, six values for a gradient.
Atom buttonFill(MethodEnv* env, std::initializer_list<Atom> arguments)
{
    return kit::construct(env, tapestry::course::classFor(tapestry::course::ControlsRole::FrameFill), arguments);
}

// Two stops, at 0 and 255, both opaque.
Atom buttonGradient(MethodEnv* env, uint32_t from, uint32_t to)
{
    // Each stop is a colour, alpha and position triple. The normal face gives 0x575651, 1, 0 and
    // then 0x41403C, 1, 255.
    return buttonFill(env,
        { kit::num(env, from), kit::num(env, 1), kit::num(env, 0), kit::num(env, to), kit::num(env, 1),
            kit::num(env, 255) });
}

Atom newShape(MethodEnv* env) { return kit::construct(env, api::Type::Shape); }

qxSmoothWndButtonInstanceSlots* buttonFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSmoothWndButtonInstanceSlots>(env, self);
}

// Draws into the shape from its own 0,0 and clears nothing, so the caller must empty the graphics
// first or the new face is laid over the old one.
void drawFace(MethodEnv* env, Atom shape, double w, double h, const Face& face)
{
    Atom g = kit::get(env, api::Member::Shape_graphics, shape);
    // The frame's art helpers (a room above): their static members by name.
    Atom art = kit::courseClass(env, tapestry::course::classFor(tapestry::course::ControlsRole::FrameArt))->toAtom();
    Atom n0 = kit::num(env, 0), n1 = kit::num(env, 1), width = kit::num(env, w), height = kit::num(env, h);
    // Sets the base stroke, one pixel wide and not scaled with the object, before the helpers
    // below restyle it for each outline.
    kit::call(env, api::Member::Graphics_lineStyle, g, n1, n0, n1, trueAtom, kit::textAtom(env, "none"), nullObjectAtom,
        nullObjectAtom, kit::num(env, 3));
    // The fill is opened before the outer rectangle and ended before the inner one, so the inner
    // rectangle is only a line and does not paint over the face.
    kit::callAbove(env, art, "StartFill", { g, n0, n0, width, height, buttonGradient(env, face.top, face.bottom) });
    kit::callAbove(
        env, art, "SetGradientLineStyle", { g, n0, n0, width, height, buttonFill(env, { kit::num(env, kOuterLine) }) });
    kit::call(env, api::Member::Graphics_drawRoundRect, g, n0, n0, width, height, kit::num(env, 10));
    kit::call(env, api::Member::Graphics_endFill, g);
    // One pixel in on every side: a 100 by 30 face gets an inner outline of 98 by 28 starting at
    // 1,1. The corner size drops from 10 to 8, a radius of 5 to 4, so the two curves stay
    // parallel.
    Atom innerWidth = kit::num(env, w - 2), innerHeight = kit::num(env, h - 2);
    kit::callAbove(env, art, "SetGradientLineStyle",
        { g, n1, n1, innerWidth, innerHeight, buttonGradient(env, kInnerLineTop, kInnerLineBottom) });
    kit::call(env, api::Member::Graphics_drawRoundRect, g, n1, n1, innerWidth, innerHeight, kit::num(env, 8));
}

// Takes every face off the button and puts `face` beneath the label.
void showFace(MethodEnv* env, SpriteObject* self, Atom face)
{
    Atom me = self->toAtom();
    qxSmoothWndButtonInstanceSlots* f = buttonFields(env, self);
    // After Redraw the hover and pressed fields hold the same shape, so it can come up twice here.
    // The parent test skips it once it has been taken off, as it does for shapes that were never
    // added.
    for (Atom shape : { kit::A(f->m_shBg), kit::A(f->m_shHoverBg), kit::A(f->m_shDownBg) }) {
        if (present(shape) && present(kit::get(env, api::Member::DisplayObject_parent, shape))
            && atomToBoolean(kit::call(env, api::Member::DisplayObjectContainer_contains, me, shape)))
            kit::call(env, Member::qxSprite_removeChild, me, shape);
    }
    // Index 0 is the back of the display list, which keeps the label in front. With no face given,
    // the button is left without one.
    if (present(face))
        kit::call(env, Member::qxSprite_addChildAt, me, face, kit::Ai(env, 0));
}

// The button's handler, read as a method of the button (bound afresh), listens to its own events.
void listenToSelf(MethodEnv* env, SpriteObject* self, const char* type, const auto& handler)
{
    kit::call(env, api::Member::EventDispatcher_addEventListener, self->toAtom(), kit::textAtom(env, type),
        kit::boundMethod(env, self, undefinedAtom, handler));
}

} // namespace

void script_qxSmoothWndButton_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothWndButton });
}

void qxSmoothWndButton_classInit(ClassClosure*, MethodEnv*) { }

// The order matters: the data is corrected before the text object is made from it, the base
// constructor runs before the size is adjusted, and the shapes come last. Redraw needs those
// shapes, so it can only run after this has finished.
void qxSmoothWndButton_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bTabSupported = true;
    // Keeps the button data itself, because the base constructor is handed the text object derived
    // from it instead.
    kit::storeCoerced(self, &buttonFields(env, self)->m_dataButton, data);
    if (present(data) && !so::boolOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjButtonInstanceSlots, modified)))) {
        kit::setFieldOf(env, data, TAPESTRY_SLOT(qdObjButtonInstanceSlots, modified), trueAtom);
        kit::setFieldOf(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, ypos),
            kit::num(env,
                so::numberOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, ypos)))
                    + kPositionCorrection));
    }
    // Without data the base constructor gets null as its text data, and the position correction
    // above is skipped too.
    Atom textData
        = present(data) ? kit::callStatic(env, Member::qdDataUtils_static_CreateTextObj, data) : nullObjectAtom;
    kit::constructBase(env, self, { handler, parent, textData, slide, trueAtom, nullStringAtom, trueAtom });
    listenToSelf(env, self, "onrollout", Member::qxSmoothWndButton_OnRollout);
    listenToSelf(env, self, "onrollover", Member::qxSmoothWndButton_OnRollover);
    listenToSelf(env, self, "onrelease", Member::qxSmoothWndButton_OnRelease);
    listenToSelf(env, self, "onpress", Member::qxSmoothWndButton_OnPress);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    // Changes the fields directly, relative to what the base constructor left: 100 by 30 becomes
    // 85 by 34. Going through the height setter would add the growth a second time.
    sprite->m_nHeight += kHeightGrowth;
    sprite->m_nWidth -= kWidthShrink;
    kit::storeCoerced(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nAccRole,
        mvmplus::uintAtom(env->core(), kRolePushButton));
    kit::storeString(
        self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_strAccType, kit::newText(env, "button"));
    // The same name as the release event listened to above.
    kit::storeString(
        self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_strDefaultAction, kit::newText(env, "onrelease"));
    // Keys go to the base class's handler; this class adds none of its own.
    ctl::objectListen(env, self, self->toAtom(), "keyDown", Member::qxStageObject_HandleKeyDown);
    // Three separate empty shapes. Redraw draws the normal and pressed ones and then points the
    // hover field at the pressed one.
    kit::storeCoerced(self, &buttonFields(env, self)->m_shBg, newShape(env));
    kit::storeCoerced(self, &buttonFields(env, self)->m_shHoverBg, newShape(env));
    kit::storeCoerced(self, &buttonFields(env, self)->m_shDownBg, newShape(env));
    // The button starts on its normal face. The shape is still empty, but Redraw draws into it in
    // place, so it need not be added again.
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), kit::A(buttonFields(env, self)->m_shBg));
}

void qxSmoothWndButton_InitData(SpriteObject* self, MethodEnv* env)
{
    // All five flags are set before the base InitData, so it already sees them while it runs.
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bInternalOverride = true;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bInternalRelease = true;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bInternalPress = true;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bInternalRollover = true;
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bInternalRollout = true;
    kit::callSuper(env, Member::qxText_InitData, self);
}

// The label: the state's accessible text ("unlabled" when it has none) as white centred variable
// text in the frame's font, in a box as large as the button.
void qxSmoothWndButton_UpdateTextState(SpriteObject* self, MethodEnv* env)
{
    Atom state = kit::callWithFrame(env, Member::qxStageObject_GetStateData, self->toAtom(),
        kit::A(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_strCurrentState));
    // Stored even when the state has no data, as null, so the previous state's data is not kept.
    // The early return below then leaves the label and text settings as they were.
    kit::storeCoerced(
        self, &kit::slots<qxTextInstanceSlots>(env, self)->m_dataObjectData, present(state) ? state : nullObjectAtom);
    if (!present(state))
        return;
    kit::slots<qxTextInstanceSlots>(env, self)->m_bVarText = true;
    kit::slots<qxTextInstanceSlots>(env, self)->m_bDevice = true;
    kit::storeString(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_strVTextAlign, kit::newText(env, "center"));
    auto* sprite = tapestry::engine::spriteFields(self, env);
    // The box takes the size at the time of this call, including the constructor's adjustments. A
    // later resize reaches the text only when this runs again.
    kit::slots<qxTextInstanceSlots>(env, self)->m_nTextWidth = sprite->m_nWidth;
    kit::slots<qxTextInstanceSlots>(env, self)->m_nTextHeight = sprite->m_nHeight;
    std::u16string label = so::textOf(env,
        kit::fieldIfAny(env, kit::fieldIfAny(env, state, TAPESTRY_SLOT(qdObjectDataInstanceSlots, textdata)),
            TAPESTRY_SLOT(qdTextDataInstanceSlots, alttext)));
    // The fallback replaces the label before it is stored, so the accessible text and the visible
    // text always agree.
    if (label.empty())
        label = u"unlabled";
    kit::storeString(self, &kit::slots<qxStageObjectInstanceSlots>(env, self)->m_strAltText, kit::newText(env, label));
    std::u16string font = so::textOf(env,
        kit::getAbove(env,
            kit::courseClass(env, tapestry::course::classFor(tapestry::course::ControlsRole::FrameUtils))->toAtom(),
            "FontName"));
    kit::storeString(self, &kit::slots<qxTextInstanceSlots>(env, self)->m_strVarText,
        kit::newText(
            env, u"<p align='center'><font face='" + font + u"' size='14' color='#ffffff'>" + label + u"</font></p>"));
    kit::call(env, Member::qxText_AddVarListeners, self->toAtom());
}

void qxSmoothWndButton_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bHasMouseTrigger = true;
    kit::callSuper(env, Member::qxText_Redraw, self);
    Atom normal = kit::A(buttonFields(env, self)->m_shBg);
    Atom pressed = kit::A(buttonFields(env, self)->m_shDownBg);
    // Empties both shapes so repeated redraws do not pile up. The shapes are reused, not replaced,
    // so the one now on the button stays there and changes its look in place.
    for (Atom shape : { normal, pressed })
        kit::call(env, api::Member::Graphics_clear, kit::get(env, api::Member::Shape_graphics, shape));
    // From here on hover and pressed are one shape, which is why only two faces are drawn.
    kit::storeCoerced(self, &buttonFields(env, self)->m_shHoverBg, pressed);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    drawFace(env, normal, w, h, kNormalFace);
    drawFace(env, pressed, w, h, kPressedFace);
}

void qxSmoothWndButton_y_set(SpriteObject* self, double value, MethodEnv* env)
{
    // Makes up for the height setter so the bottom edge stays where the caller meant it: y 50 and
    // height 20 become 46 and 24, and both end at 70.
    kit::setSuper(env, Member::qxStageObject_y, self, kit::num(env, value - kHeightGrowth));
}

void qxSmoothWndButton_height_set(SpriteObject* self, double value, MethodEnv* env)
{
    kit::setSuper(env, Member::qxSprite_height, self, kit::num(env, value + kHeightGrowth));
}

String* qxSmoothWndButton_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    // Extends the base type instead of replacing it, so the result still begins with the whole
    // base string.
    Atom base = kit::getSuper(env, Member::qxText_ObjectType, self);
    return kit::newText(env, so::textOf(env, base) + u"/smoothwndbutton");
}

// This and the three handlers after it ignore the event object and pass straight on to the state
// methods below, which choose the face.
void qxSmoothWndButton_OnRollover(SpriteObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxSmoothWndButton_StartHover, self->toAtom());
}
void qxSmoothWndButton_OnRollout(SpriteObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxSmoothWndButton_EndHover, self->toAtom());
}
void qxSmoothWndButton_OnPress(SpriteObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxSmoothWndButton_ButtonDown, self->toAtom());
}
void qxSmoothWndButton_OnRelease(SpriteObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxSmoothWndButton_ButtonUp, self->toAtom());
}

// A disabled button ignores the pointer coming over it.
void qxSmoothWndButton_StartHover(SpriteObject* self, MethodEnv* env)
{
    // Returns before m_bHover is set, so a later release does not bring up the hover face.
    // EndHover has no such test, so a button disabled while hovered still goes back to its normal
    // face.
    if (!(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bEnabled != 0))
        return;
    showFace(env, self, kit::A(buttonFields(env, self)->m_shHoverBg));
    buttonFields(env, self)->m_bHover = true;
}

void qxSmoothWndButton_EndHover(SpriteObject* self, MethodEnv* env)
{
    showFace(env, self, kit::A(buttonFields(env, self)->m_shBg));
    buttonFields(env, self)->m_bHover = false;
}

void qxSmoothWndButton_ButtonDown(SpriteObject* self, MethodEnv* env)
{
    // Leaves m_bHover alone, because ButtonUp needs it to pick the face to return to.
    showFace(env, self, kit::A(buttonFields(env, self)->m_shDownBg));
}

void qxSmoothWndButton_ButtonUp(SpriteObject* self, MethodEnv* env)
{
    // If the pointer rolled out before the release, m_bHover is false and the normal face shows.
    // If it is still over the button, the hover face shows, which after Redraw is the pressed
    // shape, so the look does not change until rollout.
    showFace(env, self,
        (buttonFields(env, self)->m_bHover != 0) ? kit::A(buttonFields(env, self)->m_shHoverBg)
                                                 : kit::A(buttonFields(env, self)->m_shBg));
}

} // namespace mvmplus::courseplayer::compiled
