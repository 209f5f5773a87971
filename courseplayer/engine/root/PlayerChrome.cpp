// qxPlayer, the display chrome: the orientation, the background, the wait cursor, the modal shade,
// the player bitmap, full screen, unhandled errors, stage video, the version screen, and the
// diagnostic extras (the debug, full-screen and beta buttons and the debug window).

#include "courseplayer/engine/root/RootSupport.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/Mouse.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/StageOrientationEvent.h"
#include "generated/api/ApiLibrary/Ids/StageVideoAvailabilityEvent.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include "generated/courseplayer/engine/Ids/qxPlayer.h"
#include "generated/courseplayer/engine/Ids/qxVersion.h"
#include "generated/courseplayer/engine/Ids/wgIFrame.h"
#include "generated/courseplayer/engine/qxPlayer.h"
#include "generated/courseplayer/library/Ids/ZOREvtUtils.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace api = mvmplus::api;
using kit::A;
using kit::textAtom;
using kit::textOf;
using kit::units;
using playerroot::attempt;
using playerroot::boolText;
using playerroot::make;
using playerroot::numberText;
using playerroot::Role;
using playerroot::roleClass;
using playerroot::rootField;
using playerroot::rootFieldText;
using playerroot::rootHandler;
using playerroot::rootListen;
using playerroot::rootOn;
using playerroot::rootUnlisten;
using playerroot::setRootField;
using playerroot::setUtils;
using playerroot::stageOf;
using playerroot::utilsField;
using tapestry::SpriteObject;
using tapestry::triggers::trace;

} // namespace

// ---- display chrome ----

namespace {

// One of the registry's rotation names.
std::u16string rootRotation(MethodEnv* env, Atom qxUtilsClassSlots::*rotation)
{
    return kit::textOrEmpty(env, utilsField(env, rotation));
}

// The stage's orientation or its device's, as a property read by name answers it.
template <class Property> std::u16string rootOrientationOf(MethodEnv* env, Atom stage, const Property& property)
{
    // With no stage the answer is an empty text, so the callers can join it into their traces
    // without a check of their own.
    return kit::isNothing(stage) ? std::u16string() : kit::textOrEmpty(env, kit::get(env, property, stage));
}

// Reads a static property of the platform's capabilities by name and converts it to a number; the
// callers use it for both halves of the screen resolution.
template <class Property> double rootCapability(MethodEnv* env, const Property& property)
{
    return kit::toNumber(kit::getStatic(env, property));
}

// A diagnostic button: a frame button without a frame, sized to its green text, answering its
// clicks with the root's handler.
template <class Method>
Atom diagnosticButton(MethodEnv* env, SpriteObject* self, const char* text, const Method& handler)
{
    // The frame argument is null, which is what leaves the button without a frame.
    Atom button = make(env, Role::FrameButton, { nullObjectAtom });
    kit::setAbove(env, button, "SizeToFit", trueAtom);
    kit::setAbove(env, button, "Text", textAtom(env, text));
    kit::setAbove(env, button, "TextColor", kit::num(env, 0x00FF00));
    // Redraw comes after the size mode, the text and the colour are set, so that it works with all
    // three. placeDiagnostic reads the button's width and height later, so a text changed after
    // this point would also need a new placement.
    kit::callAbove(env, button, "Redraw");
    // The button is neither stored nor shown here. Each caller puts it in its own field, adds it
    // to the root and then places it.
    rootListen(env, self, button, "ios_btn_clicked", handler);
    return button;
}

// Places a diagnostic button with its right edge at `right`, centred in the 45 units of the top bar.
void placeDiagnostic(MethodEnv* env, Atom button, double right)
{
    // Ten units stay free between the button and `right`. A button 60 wide with `right` at 1024
    // gets x = 1024 - 70 = 954 and so ends at 1014.
    kit::set(env, api::Member::DisplayObject_x, button,
        kit::num(env, right - (kit::toNumber(kit::get(env, api::Member::DisplayObject_width, button)) + 10)));
    // The floor keeps y on a whole unit: a button 20 high gives (45 - 20) / 2 = 12.5, placed at
    // 12.
    kit::set(env, api::Member::DisplayObject_y, button,
        kit::num(env, std::floor((45 - kit::toNumber(kit::get(env, api::Member::DisplayObject_height, button))) / 2)));
}

} // namespace

// The course runs in landscape only: a portrait stage turns to the right, and later turns towards
// portrait are refused.
void qxPlayer_InitOrientation(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    if (kit::isNothing(stage))
        return;
    kit::set(env, api::Member::Stage_autoOrients, stage, trueAtom);
    trace(env,
        u"Before Init: " + rootOrientationOf(env, stage, api::Member::Stage_orientation) + u" : "
            + rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation));
    // The orientation is read once, before any flip or turn, and this one value drives both the
    // flip test and the choice of the new orientation below.
    std::u16string now = rootOrientationOf(env, stage, api::Member::Stage_orientation);
    // The platform's own names are tested against the real screen size. "default" on a 1280 x 800
    // screen is upright yet wider than tall, so the names do not fit the device and
    // FlipOrientation is called. A square screen never triggers it, and a registry that already
    // reports itself flipped is left alone.
    if (!atomToBoolean(kit::getStatic(env, Member::qxUtils_static_IsOrientationFlipped))) {
        double w = kit::toNumber(kit::get(env, api::Member::Stage_fullScreenWidth, stage));
        double h = kit::toNumber(kit::get(env, api::Member::Stage_fullScreenHeight, stage));
        bool upright = now == u"default" || now == u"upsideDown";
        bool turned = now == u"rotatedLeft" || now == u"rotatedRight";
        if ((upright && w > h) || (turned && w < h))
            kit::callStatic(env, Member::qxUtils_static_FlipOrientation);
    }
    // The registry's rotation names are read only now, after the possible flip, whereas the test
    // above needs the literal platform names. Moving this up would compare against names from
    // before the flip.
    bool portrait = now == rootRotation(env, &qxUtilsClassSlots::ROTATION_DEFAULT)
        || now == rootRotation(env, &qxUtilsClassSlots::ROTATION_UPSIDE_DOWN);
    // A stage that is already in landscape is set to the orientation it has; only a portrait one
    // is sent to the registry's right rotation.
    kit::call(env, api::Member::Stage_setOrientation, stage,
        textAtom(env, portrait ? rootRotation(env, &qxUtilsClassSlots::ROTATION_RIGHT) : now));
    // The listener is added after the player's own setOrientation, so a changing event raised
    // during that call does not reach OnOrientationChanging and cannot be refused there.
    rootListen(env, self, stage, "orientationChanging", Member::qxPlayer_OnOrientationChanging);
    trace(env,
        u"Init Orientation: " + rootOrientationOf(env, stage, api::Member::Stage_orientation) + u" : "
            + rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation));
    // The periodic fix belongs to one device family this build never reports.
    if (atomToBoolean(kit::getStatic(env, Member::qxUtils_static_IsKindleFireHDX)))
        trace(env, u"WARNING: The periodic orientation fix is not run on this device");
}

// Compares the orientation the stage is about to take with the registry's two portrait names and
// cancels the event on a match, which keeps the stage as it is. Both traces are written whether or
// not the turn was refused, so a trace line alone does not mean that the stage turned.
void qxPlayer_OnOrientationChanging(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom e = A(event);
    std::u16string after = kit::textOrEmpty(env, kit::get(env, api::Member::StageOrientationEvent_afterOrientation, e));
    if (after == rootRotation(env, &qxUtilsClassSlots::ROTATION_DEFAULT)
        || after == rootRotation(env, &qxUtilsClassSlots::ROTATION_UPSIDE_DOWN))
        kit::call(env, api::Member::Event_preventDefault, e);
    Atom stage = stageOf(env, self);
    trace(env,
        u"Orientation Dimensions: "
            + numberText(env, kit::toNumber(kit::get(env, api::Member::Stage_fullScreenWidth, stage))) + u", "
            + numberText(env, kit::toNumber(kit::get(env, api::Member::Stage_fullScreenHeight, stage))));
    trace(env,
        u"Orientation Changing: "
            + kit::textOrEmpty(env, kit::get(env, api::Member::StageOrientationEvent_beforeOrientation, e)) + u" > "
            + after + u" : " + rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation) + u" : "
            + numberText(env, rootCapability(env, api::Member::Capabilities_static_screenResolutionX)) + u"x"
            + numberText(env, rootCapability(env, api::Member::Capabilities_static_screenResolutionY)));
}

// Makes the stage follow the device between the two landscape rotations. m_strCurrentOrientation
// holds the device orientation handled last, so repeated calls do nothing until the device reports
// another one.
void qxPlayer_FixFireOrientation(SpriteObject* self, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    std::u16string device = rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation);
    if (kit::isNothing(stage) || device == rootFieldText(env, self, &qxPlayerInstanceSlots::m_strCurrentOrientation))
        return;
    // Only the two landscape rotations are passed on to the stage; for a portrait or unknown
    // report the stage keeps the rotation it had.
    if (device == rootRotation(env, &qxUtilsClassSlots::ROTATION_LEFT)
        || device == rootRotation(env, &qxUtilsClassSlots::ROTATION_RIGHT))
        kit::call(env, api::Member::Stage_setOrientation, stage, textAtom(env, device));
    // The orientation is remembered even when the stage was not turned. If the device goes from
    // left to upright and back to left, the upright step changes only this field, and the return
    // to left then differs from it and is applied again.
    setRootField(env, self, &qxPlayerInstanceSlots::m_strCurrentOrientation, textAtom(env, device));
}

// Runs for a single frame: it takes itself off enterFrame first, before it knows whether there is
// a stage, and so it does not try again if there is none. The interactive variant of full screen
// is used because plain full screen restricts keyboard input.
void qxPlayer_FixDisplayState(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rootUnlisten(env, self, self->toAtom(), "enterFrame", Member::qxPlayer_FixDisplayState);
    Atom stage = stageOf(env, self);
    if (!kit::isNothing(stage))
        kit::set(env, api::Member::Stage_displayState, stage, textAtom(env, "fullScreenInteractive"));
}

// Keeps one shape for the background, made on the first call and reused for later colours.
void qxPlayer_SetBgColor(SpriteObject* self, int32_t color, MethodEnv* env)
{
    if (kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_shBg))) {
        Atom shape = kit::construct(env, api::Type::Shape);
        setRootField(env, self, &qxPlayerInstanceSlots::m_shBg, shape);
        // Index 0 puts the shape behind all the other children of the root, so the fill cannot
        // cover the course.
        kit::call(env, Member::qxSprite_addChildAt, self->toAtom(), shape, kit::Ai(env, 0));
    }
    setRootField(env, self, &qxPlayerInstanceSlots::m_nBgColor, kit::Ai(env, color));
    // The null event forces the drawing. UpdateBg skips an unchanged stage size only when it is
    // called with an event, and a new colour usually arrives at the same size.
    kit::call(env, Member::qxPlayer_UpdateBg, self->toAtom(), nullObjectAtom);
}

// Bars in the background colour beside the course where the screen is wider than the scaled
// course ("showAll"), or the whole stage behind it ("noScale").
void qxPlayer_UpdateBg(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom stage = stageOf(env, self);
    Atom shape = rootField(env, self, &qxPlayerInstanceSlots::m_shBg);
    if (kit::isNothing(stage) || kit::isNothing(shape))
        return;
    double w = kit::toNumber(kit::get(env, api::Member::Stage_stageWidth, stage));
    double h = kit::toNumber(kit::get(env, api::Member::Stage_stageHeight, stage));
    // A resize event that brings no new size is dropped here. A direct call has no event and gets
    // past this test, so it redraws even at the stored size.
    if (event && w == kit::toNumber(rootField(env, self, &qxPlayerInstanceSlots::m_nStageWidth))
        && h == kit::toNumber(rootField(env, self, &qxPlayerInstanceSlots::m_nStageHeight)))
        return;
    Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
    // Until there is a frame, the course is taken to be 1024 x 768.
    double W = kit::isNothing(frame) ? 1024 : kit::toNumber(kit::get(env, api::Member::DisplayObject_width, frame));
    double H = kit::isNothing(frame) ? 768 : kit::toNumber(kit::get(env, api::Member::DisplayObject_height, frame));
    double sx = rootCapability(env, api::Member::Capabilities_static_screenResolutionX),
           sy = rootCapability(env, api::Member::Capabilities_static_screenResolutionY);
    // The size is stored before the scale mode is looked at, so it counts as handled even in a
    // mode that draws nothing below.
    setRootField(env, self, &qxPlayerInstanceSlots::m_nStageWidth, kit::Ai(env, doubleToInt32(w)));
    setRootField(env, self, &qxPlayerInstanceSlots::m_nStageHeight, kit::Ai(env, doubleToInt32(h)));
    Atom g = kit::get(env, api::Member::Sprite_graphics, shape);
    Atom color = rootField(env, self, &qxPlayerInstanceSlots::m_nBgColor);
    // Each bar is its own opaque fill, begun and ended separately. The coordinates are local to
    // the shape, which is moved once the bars are drawn.
    auto bar = [&](double x, double y, double bw, double bh) {
        kit::call(env, api::Member::Graphics_beginFill, g, color, kit::num(env, 1));
        kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, x), kit::num(env, y), kit::num(env, bw),
            kit::num(env, bh));
        kit::call(env, api::Member::Graphics_endFill, g);
    };
    std::u16string mode = kit::textOrEmpty(env, kit::get(env, api::Member::Stage_scaleMode, stage));
    if (mode == u"showAll") {
        // The scale turns screen pixels into course units, using the larger of the two ratios. A
        // 1024 x 768 course on a 2048 x 1536 stage gives 0.5; a stage without width or height
        // gives 1, which avoids a division by zero.
        double scale = w > 0 && h > 0 ? (W / w > H / h ? W / w : H / h) : 1;
        double sw = std::ceil(sx * scale), sh = std::ceil(sy * scale);
        trace(env,
            u"SCALE: " + numberText(env, scale) + u" : " + numberText(env, sw) + u", " + numberText(env, sh) + u", "
                + numberText(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_scaleX, stage))) + u", "
                + numberText(env, kit::toNumber(kit::get(env, api::Member::Stage_contentsScaleFactor, stage))));
        // The old drawing has to go first, or bars from an earlier size or colour would remain
        // under the new ones.
        kit::call(env, api::Member::Graphics_clear, g);
        // `v` is the spare width on one side of the course. With a 1024 x 768 course and stage on
        // a 1366 x 768 screen the scale is 1, sw is 1366 and v is (1366 - 1024) / 2 = 171.
        double v = (sw - w) * 0.5;
        // Each bar reaches 50 units past the screen's edges, so that rounding leaves no gap there.
        // With v = 171 the left bar runs from -50 to 171 and the right one from 1195 to 1416, both
        // in the shape's own coordinates.
        bar(-50, -50, 50 + v, sh + 100);
        bar(w + v, -50, v + 50, sh + 100);
        // Moves the shape's origin to the screen's left edge as seen from the course. In the same
        // example x is (1024 - 1366) / 2 = -171, so the left bar ends at course x 0 and the right
        // bar begins at 1024.
        kit::set(env, api::Member::DisplayObject_x, shape, kit::num(env, (w - sw) * 0.5));
        kit::set(env, api::Member::DisplayObject_y, shape, kit::num(env, (h - sh) * 0.5));
    } else if (mode == u"noScale") {
        kit::call(env, api::Member::Graphics_clear, g);
        bar(0, 0, w, h);
        // Centres the stage-sized fill on the course: a stage 1280 wide with a course 1024 wide
        // gives x = -128, so the fill spans -128 to 1152, with 128 units on either side of the
        // course.
        kit::set(env, api::Member::DisplayObject_x, shape, kit::num(env, (w - W) * -0.5));
        kit::set(env, api::Member::DisplayObject_y, shape, kit::num(env, (h - H) * -0.5));
    }
}

// The wait cursor blocks input everywhere but the 145 x 44 corner at the top left; while it shows,
// any further call hides it.
void qxPlayer_ShowWaitCursor(SpriteObject* self, bool show, bool showIcon, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom blocker = rootField(env, self, &qxPlayerInstanceSlots::m_spMouseKiller);
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spWaitCursor);
    bool windows = rootOn(env, self, &qxPlayerInstanceSlots::m_bWindows);
    if (show && !rootOn(env, self, &qxPlayerInstanceSlots::m_bWaitCursor)) {
        setRootField(env, self, &qxPlayerInstanceSlots::m_bWaitCursor, trueAtom);
        Atom top = rootField(env, self, &qxPlayerInstanceSlots::m_spTopLayer);
        if (!kit::isNothing(blocker)) {
            // The blocker goes directly beneath the top layer when that is a child of the root, so
            // whatever is in the top layer stays above it and can still be used. With the top
            // layer at index 3, the blocker takes 3 and the top layer moves to 4. Without a top
            // layer the blocker goes above everything.
            bool under = !kit::isNothing(top) && kit::get(env, api::Member::DisplayObject_parent, top) == root;
            if (under)
                kit::call(env, Member::qxSprite_addChildAt, root, blocker,
                    kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, root, top));
            else
                kit::call(env, Member::qxSprite_addChild, root, blocker);
        }
        Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
        // The icon needs a visible course frame as well as the caller's wish. Otherwise the code
        // further down runs, where input is blocked without any icon.
        if (showIcon && !kit::isNothing(frame)
            && atomToBoolean(kit::get(env, api::Member::DisplayObject_visible, frame))) {
            // On Windows the system pointer is hidden while the icon is up; the hiding call below
            // brings it back.
            if (windows)
                kit::callStatic(env, api::Member::Mouse_static_hide);
            if (!kit::isNothing(blocker) && !kit::isNothing(icon))
                kit::call(env, api::Member::DisplayObjectContainer_addChild, blocker, icon);
            return;
        }
        // Hiding takes the blocker off the root but leaves the icon inside it. An icon from an
        // earlier show would therefore reappear with the blocker, so it is removed here when none
        // is wanted.
        if (!kit::isNothing(blocker) && !kit::isNothing(icon)
            && kit::get(env, api::Member::DisplayObject_parent, icon) == blocker)
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, blocker, icon);
        // The loading icon can sit in any container, so it is removed from whatever parent it
        // currently has.
        Atom loading = rootField(env, self, &qxPlayerInstanceSlots::m_spLoadingIcon);
        if (!kit::isNothing(loading) && !kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, loading)))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild,
                kit::get(env, api::Member::DisplayObject_parent, loading), loading);
        return;
    }
    if (!rootOn(env, self, &qxPlayerInstanceSlots::m_bWaitCursor))
        return;
    setRootField(env, self, &qxPlayerInstanceSlots::m_bWaitCursor, falseAtom);
    // The pointer is restored on every hide, whether or not the matching show had hidden it,
    // because the state kept in m_bWaitCursor does not say if the icon was used.
    if (windows)
        kit::callStatic(env, api::Member::Mouse_static_show);
    // The parent is compared first because removeChild throws for an object that is not a child of
    // the container.
    if (!kit::isNothing(blocker) && kit::get(env, api::Member::DisplayObject_parent, blocker) == root)
        kit::call(env, Member::qxSprite_removeChild, root, blocker);
    // Stops the rotation for an icon that is no longer seen. Removing a listener that is not
    // registered has no effect, so this needs no check.
    if (!kit::isNothing(icon))
        kit::call(env, api::Member::EventDispatcher_removeEventListener, icon, textAtom(env, "enterFrame"),
            rootHandler(env, self, Member::qxPlayer_RotateIcon));
}

// Puts the icon at the mouse. The position is read in the root's coordinates but set in those of
// the icon's parent, the blocker, so the two agree only while the blocker sits unscaled at the
// root's origin.
void qxPlayer_UpdateCursorPosition(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spWaitCursor);
    if (kit::isNothing(icon))
        return;
    kit::set(env, api::Member::DisplayObject_x, icon, kit::get(env, api::Member::DisplayObject_mouseX, self->toAtom()));
    kit::set(env, api::Member::DisplayObject_y, icon, kit::get(env, api::Member::DisplayObject_mouseY, self->toAtom()));
}

// Turns the icon 20 degrees per call, which makes a full turn in 18 frames when it runs on
// enterFrame. The platform wraps the rotation into -180 to 180, so the value does not grow with
// time.
void qxPlayer_RotateIcon(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom icon = rootField(env, self, &qxPlayerInstanceSlots::m_spWaitCursor);
    if (!kit::isNothing(icon))
        kit::set(env, api::Member::DisplayObject_rotation, icon,
            kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_rotation, icon)) + 20));
}

// Shows or removes the one shade held in m_spModalShade; without a shade it does nothing. Unlike
// the wait cursor it keeps no flag: whether the shade has a parent tells whether it is up.
void qxPlayer_ShowModalShade(SpriteObject* self, bool show, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom shade = rootField(env, self, &qxPlayerInstanceSlots::m_spModalShade);
    if (kit::isNothing(shade))
        return;
    if (!show) {
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, shade);
        if (!kit::isNothing(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, shade);
        return;
    }
    Atom top = rootField(env, self, &qxPlayerInstanceSlots::m_spTopLayer);
    // A shade that is not yet on display takes the top layer's index and pushes that layer up by
    // one, so it dims the course but not what the top layer holds.
    if (!kit::isNothing(top) && kit::get(env, api::Member::DisplayObject_parent, top) == root)
        kit::call(env, Member::qxSprite_addChildAt, root, shade,
            kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, root, top));
    else
        kit::call(env, Member::qxSprite_addChild, root, shade);
}

SpriteObject* qxPlayer_ModalShade_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(rootField(env, self, &qxPlayerInstanceSlots::m_spModalShade));
}
SpriteObject* qxPlayer_TopLayer_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(rootField(env, self, &qxPlayerInstanceSlots::m_spTopLayer));
}

// The last picture of the course, on top of everything while the course is torn down.
void qxPlayer_CreatePlayerBitmap(SpriteObject* self, MethodEnv* env)
{
    Atom root = self->toAtom();
    double w = kit::toNumber(kit::get(env, Member::qxSprite_width, root)),
           h = kit::toNumber(kit::get(env, Member::qxSprite_height, root));
    Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
    // Written as a negated comparison so that a size that is not a number is refused along with
    // zero and negative ones. A bitmap cannot be created without a width and a height.
    if (!(w > 0) || !(h > 0) || kit::isNothing(frame))
        return;
    // The fractions of the size are cut off, so 1024.6 becomes 1024. The pixels start as opaque
    // white, which is what shows wherever the frame draws nothing.
    Atom pixels = kit::construct(env, api::Type::BitmapData, kit::Ai(env, doubleToInt32(w)),
        kit::Ai(env, doubleToInt32(h)), trueAtom, kit::num(env, 0xFFFFFFFF));
    // A frame that answers GetDisplayObject names the object to be drawn in its place; if it has
    // no such method, or the answer is nothing, the frame itself is drawn.
    Atom drawn = kit::hasAbove(env, frame, "GetDisplayObject") ? kit::callAbove(env, frame, "GetDisplayObject") : frame;
    kit::call(env, api::Member::BitmapData_draw, pixels, kit::isNothing(drawn) ? frame : drawn);
    Atom snapshot = kit::construct(env, api::Type::Bitmap, pixels, textAtom(env, "auto"), falseAtom);
    // The field keeps hold of the snapshot after this call, so that it can be found again. Being
    // added last, it lies above the root's other children until another child is added or moved
    // up.
    setRootField(env, self, &qxPlayerInstanceSlots::m_bmpCachedPlayer, snapshot);
    kit::call(env, Member::qxSprite_addChild, root, snapshot);
}

// Flips the stored flag and hands the new state to the frame, which drops or restores its own
// surroundings. The stage's display state is not touched. The flag flips even when there is no
// frame yet.
void qxPlayer_ToggleSlideFullScreen(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool full = !rootOn(env, self, &qxPlayerInstanceSlots::m_bFullScreen);
    setRootField(env, self, &qxPlayerInstanceSlots::m_bFullScreen, A(full));
    Atom frame = rootField(env, self, &qxPlayerInstanceSlots::m_frmCustom);
    if (!kit::isNothing(frame))
        kit::call(env, Member::wgIFrame_DisablePlayerFrame, frame, A(full));
}

// An uncaught error is traced and goes no further: the course continues.
void qxPlayer_OnUnhandledError(SpriteObject*, tapestry::EventObject* event, MethodEnv* env)
{
    Atom e = A(event);
    Atom error = kit::get(env, api::Member::UncaughtErrorEvent_error, e);
    // Any value can be thrown, not only an Error, so the three branches take an Error with its
    // number, message, name and stack, then an object with a text such as an error event, and last
    // any other value, null included. The object test must precede the class test.
    if (atomIsObject(error) && env->toplevel()->builtinClass(mvmplus::kClassError)->isInstance(error)) {
        trace(env, u"ERROR: Uncaught error");
        trace(env, u"id: " + numberText(env, kit::toNumber(kit::get(env, builtin::Member::Error_errorID, error))));
        trace(env,
            u"Message: "
                + kit::textOrEmpty(env, kit::fieldOf(env, error, TAPESTRY_SLOT(builtin::ErrorInstanceSlots, message))));
        trace(env,
            u"Name: "
                + kit::textOrEmpty(env, kit::fieldOf(env, error, TAPESTRY_SLOT(builtin::ErrorInstanceSlots, name))));
        Atom stack = kit::call(env, builtin::Member::Error_getStackTrace, error);
        // The platform may have no stack trace to give, in which case an empty line is traced.
        trace(env, kit::isNothing(stack) ? u"" : textOf(env, stack));
    } else if (!kit::isNothing(error) && kit::answers(env, api::Member::TextEvent_text, error)) {
        trace(env, kit::textOrEmpty(env, kit::get(env, api::Member::TextEvent_text, error)));
    } else {
        trace(env, kit::isNothing(error) ? u"null" : textOf(env, error));
    }
    // Marks the error as handled so that the platform's default reporting is not started. It
    // follows all three branches and therefore applies to each kind of error.
    kit::call(env, api::Member::Event_preventDefault, e);
}

// Stage video is never offered on this platform: the availability is only traced.
void qxPlayer_OnStageVideoAvailability(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (kit::textOrEmpty(env, kit::get(env, api::Member::StageVideoAvailabilityEvent_availability, A(event)))
        == u"available") {
        // A stage whose platform has no stage video list answers that none exists.
        Atom stage = stageOf(env, self);
        // Stays false if reading the list throws inside `attempt`, so an "available" event can
        // still be traced as "Stage Video Available: " with a false value.
        bool first = false;
        attempt(env, [&] {
            Atom videos = kit::isNothing(stage) ? nullObjectAtom : kit::get(env, api::Member::Stage_stageVideos, stage);
            first = !kit::isNothing(videos)
                && kit::toNumber(kit::get(env, builtin::Member::Vector_object_length, videos)) > 0;
        });
        trace(env, u"Stage Video Available: " + boolText(first));
        return;
    }
    trace(env, u"ERROR: Stage Video NOT Available");
}

String* qxPlayer_AppVersion_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, rootField(env, self, &qxPlayerInstanceSlots::m_strAppVersion));
}
int32_t qxPlayer_StartTime_get(SpriteObject* self, MethodEnv* env)
{
    // The conversion follows the language's 32-bit integer rule: fractions are cut off, and a
    // value that is not a number gives 0.
    return doubleToInt32(kit::toNumber(rootField(env, self, &qxPlayerInstanceSlots::m_nStartTime)));
}
bool qxPlayer_TinCanEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return rootOn(env, self, &qxPlayerInstanceSlots::m_bTinCanEnabled);
}
bool qxPlayer_LocalViewing_get(SpriteObject* self, MethodEnv* env)
{
    return rootOn(env, self, &qxPlayerInstanceSlots::m_bLocalViewing);
}
Atom qxPlayer_GetTinCanInterface(SpriteObject* self, MethodEnv* env)
{
    return rootField(env, self, &qxPlayerInstanceSlots::m_oTinCan);
}

// Makes the version screen once and stores it without showing it. The version is copied over only
// at this moment, so m_strAppVersion must be set before the first call; a later change does not
// reach the screen.
void qxPlayer_CreateVersionScreen(SpriteObject* self, MethodEnv* env)
{
    if (!kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_spVersionScreen)))
        return;
    Atom screen = kit::construct(env, Type::qxVersion);
    kit::set(env, Member::qxVersion_Version, screen, rootField(env, self, &qxPlayerInstanceSlots::m_strAppVersion));
    setRootField(env, self, &qxPlayerInstanceSlots::m_spVersionScreen, screen);
}

// Together with ClearMouseDown this keeps one flag in the registry instead of in the root, where
// other code can ask whether the button is down without a listener of its own.
void qxPlayer_StoreMouseDown(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    setUtils(env, &qxUtilsClassSlots::MouseDown, trueAtom);
}

void qxPlayer_ClearMouseDown(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    setUtils(env, &qxUtilsClassSlots::MouseDown, falseAtom);
}

// ---- diagnostic extras ----

void qxPlayer_CreateDebugButton(SpriteObject* self, MethodEnv* env)
{
    Atom root = self->toAtom();
    // The steps build on one another: the window must exist before the button can be handed to it,
    // and the button must be stored and placed before the full-screen button is made, because that
    // one lines up with it.
    setUtils(env, &qxUtilsClassSlots::DebugEnabled, trueAtom);
    kit::call(env, Member::qxPlayer_EnableDebugWindow, root);
    Atom button = diagnosticButton(env, self, "Debug", Member::qxPlayer_ToggleDebugWindow);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spToggleDebug, button);
    kit::call(env, Member::qxSprite_addChild, root, button);
    Atom window = rootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd);
    if (!kit::isNothing(window))
        kit::setAbove(env, window, "DebugButton", button);
    placeDiagnostic(env, button, 1024);
    kit::call(env, Member::qxPlayer_CreateFullScreenButton, root);
}

// Makes the second diagnostic button, once, and only if the debug button exists, since its place
// is measured from that button.
void qxPlayer_CreateFullScreenButton(SpriteObject* self, MethodEnv* env)
{
    Atom debug = rootField(env, self, &qxPlayerInstanceSlots::m_spToggleDebug);
    if (kit::isNothing(debug) || !kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_spToggleFullScreen)))
        return;
    Atom button = diagnosticButton(env, self, "Fullscreen", Member::qxPlayer_ToggleSlideFullScreen);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spToggleFullScreen, button);
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), button);
    // The debug button's left edge serves as the right limit. With the debug button at x = 954 and
    // this one 90 wide, x becomes 954 - 100 = 854, which leaves 10 units between them.
    placeDiagnostic(env, button, kit::toNumber(kit::get(env, api::Member::DisplayObject_x, debug)));
}

// The debug window is made once and published in the registry; it shows only when toggled.
void qxPlayer_EnableDebugWindow(SpriteObject* self, MethodEnv* env)
{
    if (!kit::isNothing(rootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd)))
        return;
    Atom window = make(env, Role::DebugWindow, { textAtom(env, "Debug"), trueAtom });
    kit::set(env, api::Member::DisplayObject_x, window, kit::Ai(env, 275));
    kit::set(env, api::Member::DisplayObject_y, window, kit::Ai(env, 125));
    // The listeners are attached at creation and stay for the window's whole life, so showing and
    // hiding it does not add them twice.
    rootListen(env, self, window, "show_explorer", Member::qxPlayer_ShowCourseExplorer);
    rootListen(env, self, window, "kill_explorer", Member::qxPlayer_DoKillCourseExplorer);
    rootListen(env, self, window, "debug_link_clicked", Member::qxPlayer_DoDebugLinkClicked);
    // The root's field and the registry refer to the same window. It has no parent yet, which is
    // how ToggleDebugWindow recognises it as hidden.
    setRootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd, window);
    setUtils(env, &qxUtilsClassSlots::DebugWnd, window);
}

// Uses the window's parent as the only record of whether it is shown. The depth listener is added
// and removed along with the window, so the check on each frame costs nothing while the window is
// hidden.
void qxPlayer_ToggleDebugWindow(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom window = rootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd);
    if (kit::isNothing(window))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, window);
    if (!kit::isNothing(parent)) {
        rootUnlisten(env, self, root, "enterFrame", Member::qxPlayer_UpdateDebugDepth);
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, window);
        return;
    }
    rootListen(env, self, root, "enterFrame", Member::qxPlayer_UpdateDebugDepth);
    kit::call(env, Member::qxSprite_addChild, root, window);
}

// The debug window stays the root's topmost child while it shows.
void qxPlayer_UpdateDebugDepth(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom root = self->toAtom();
    Atom window = rootField(env, self, &qxPlayerInstanceSlots::m_spDebugWnd);
    // The window may have left the root by another way than the toggle; without this test
    // getChildIndex would throw for an object that is not a child.
    if (kit::isNothing(window) || kit::get(env, api::Member::DisplayObject_parent, window) != root)
        return;
    double index = kit::toNumber(kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, root, window));
    // Adding a child that is already there moves it to the end of the list. With 7 children a
    // window at index 4 is below 6 and moves up; at index 6 it is left alone, so the list is not
    // reordered on every frame.
    if (index < kit::toNumber(kit::get(env, Member::qxSprite_numChildren, root)) - 1)
        kit::call(env, Member::qxSprite_addChild, root, window);
}

bool qxPlayer_DebugEnabled_get(SpriteObject*, MethodEnv* env)
{
    return atomToBoolean(utilsField(env, &qxUtilsClassSlots::DebugEnabled));
}

// A link of the debug window opens its course as a link that opened the application would.
void qxPlayer_DoDebugLinkClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The clicked address is not taken from the event but from a static property of the window's
    // class, so it has to be set there before the event is sent.
    std::u16string url = kit::textOrEmpty(env, kit::getAbove(env, roleClass(env, Role::DebugWindow), "DebugURL"));
    Atom arguments = kit::newArray(env);
    kit::push(env, arguments, textAtom(env, u"brttapestry://?path=" + url));
    Atom invoke = kit::construct(env, api::Type::InvokeEvent, textAtom(env, "debug"), falseAtom, falseAtom,
        nullObjectAtom, arguments, textAtom(env, "standard"));
    // Invoked is called directly with an event built by hand, so the link takes the same path as a
    // real invocation and no listener for such events is notified.
    kit::call(env, Member::qxPlayer_Invoked, self->toAtom(), invoke);
}

// Makes and stores a new button on each call, without the check for an existing one that
// CreateFullScreenButton has. It is placed against the same 1024 edge as the debug button.
void qxPlayer_CreateBetaButton(SpriteObject* self, MethodEnv* env)
{
    Atom button = diagnosticButton(env, self, "Beta", Member::qxPlayer_ShowBetaInfo);
    setRootField(env, self, &qxPlayerInstanceSlots::m_spBetaButton, button);
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), button);
    placeDiagnostic(env, button, 1024);
}

void qxPlayer_ShowBetaInfo(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom bridge = rootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils);
    // Both the registry's reference and the root's own bridge must be present; the click is
    // ignored otherwise.
    if (kit::isNothing(utilsField(env, &qxUtilsClassSlots::ZORUtilsRef)) || kit::isNothing(bridge))
        return;
    // The listener goes on before the alert is opened, so that its closing cannot be missed.
    // OnBetaClosed takes it off again.
    rootListen(env, self, bridge, "EVT_ALERT_CLOSED", Member::qxPlayer_OnBetaClosed);
    kit::call(env, Member::ZORUtils_ErrorMsg, bridge, kit::A(kit::statics<qxPlayerClassSlots>(env)->BetaTitle),
        kit::call(env, Member::qxPlayer_GetBetaString, self->toAtom()), kit::Ai(env, 2), textAtom(env, "Send"),
        textAtom(env, "Cancel"));
}

// The device report of a beta feedback, one "\r\n"-ended line per fact.
String* qxPlayer_GetBetaString(SpriteObject* self, MethodEnv* env)
{
    // Remains empty if the storage query throws inside `attempt`; the report then still has its
    // "Space Available: " line, only without a value.
    std::u16string space;
    attempt(env, [&] {
        Atom storage = kit::getStatic(env, api::Member::File_static_applicationStorageDirectory);
        space = textOf(env, kit::get(env, api::Member::File_spaceAvailable, storage));
    });
    Atom stage = stageOf(env, self);
    // Takes a pointer to a registry field, so each fact below is read when the report is built.
    // The alert and the mail call this method separately, and their figures can therefore differ.
    auto text = [&](auto field) { return textOf(env, utilsField(env, field)); };
    std::u16string report = u"Device Model: " + text(&qxUtilsClassSlots::AndroidModel) + u"\r\n";
    report += u"Space Available: " + space + u"\r\n";
    report += u"Screen Size: "
        + numberText(env, rootCapability(env, api::Member::Capabilities_static_screenResolutionX)) + u", "
        + numberText(env, rootCapability(env, api::Member::Capabilities_static_screenResolutionY)) + u"\r\n";
    report += u"Orientation: " + rootOrientationOf(env, stage, api::Member::Stage_orientation) + u" : "
        + rootOrientationOf(env, stage, api::Member::Stage_deviceOrientation) + u"\r\n";
    report += u"Content Version: " + text(&qxUtilsClassSlots::XMLVersion) + u"\r\n";
    report += u"Project URL: " + text(&qxUtilsClassSlots::LastProjectURL) + u"\r\n";
    return kit::newText(env, report);
}

// "Send" mails the report and the learner's feedback to the beta address; "Cancel" does nothing.
// The root stops listening first: the bridge's later alerts belong to others.
void qxPlayer_OnBetaClosed(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    rootUnlisten(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oZORUtils), "EVT_ALERT_CLOSED",
        Member::qxPlayer_OnBetaClosed);
    // The result is the index of the button: 0 is "Send", the first label given to ErrorMsg, and 1
    // is "Cancel". Changing the order of the labels there means changing this test too.
    if (!event || kit::toNumber(kit::get(env, Member::ZOREvtUtils_Result, A(event))) != 0)
        return;
    // The report is built anew and ends with a prompt, below which the learner types in the mail
    // program.
    std::u16string body = textOf(env, kit::call(env, Member::qxPlayer_GetBetaString, self->toAtom()))
        + u"\r\nEnter your feedback below:\r\n";
    // The body must be encoded because it becomes part of a link: a "&" in the project URL would
    // otherwise end the body early, and the line ends must travel as "%0D%0A".
    Atom encoded = kit::callFunction(env, kit::definition(env, "", "encodeURIComponent"), { textAtom(env, body) });
    std::u16string link = u"mailto:" + textOf(env, kit::A(kit::statics<qxPlayerClassSlots>(env)->BetaFeedbackAddress))
        + u"?subject=Beta Feedback&body=" + textOf(env, encoded);
    Atom request = kit::construct(env, api::Type::URLRequest, textAtom(env, link));
    // Opening a mailto link only starts a draft in the user's mail program; the mail leaves when
    // the user sends it from there.
    kit::callFunction(env, kit::definition(env, "lumen.net", "navigateToURL"), { request });
}

} // namespace mvmplus::courseplayer::compiled
