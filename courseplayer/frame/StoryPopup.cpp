// iosStoryPopup: the course's lightbox window. The slide is shown at scale 1 up to 652 x 488 and
// scaled down to fit beyond; an 8-point border and, while the layout asks for captions or the
// window has controls, a 46-point bar below. The pop-up's own clone of the frame's control manager
// takes the course's layout, enable and show requests for it alone. Its buttons raise the frame's
// custom events; closing only asks the engine ("wg_wnd_close").

#include "courseplayer/frame/CloseButton.h"
#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/library/LoaderSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/wgEventFrame.h"
#include "generated/courseplayer/engine/Ids/wgEventWindow.h"
#include "generated/courseplayer/frame/Ids/iosControlManager.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosLightboxButton.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosStoryPopup.h"
#include "generated/courseplayer/frame/Ids/iosStringManager.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosStoryPopup.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosStoryPopup.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

constexpr const char* kPopupWg = "com.brightlane.wg.v3_0";

iosStoryPopupInstanceSlots* popupSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosStoryPopupInstanceSlots>(self, env);
}
// The control manager sits in the slots of iosSprite, not in those of the pop-up class. The
// constructor overwrites that field with the pop-up's clone, so the helpers and methods that read
// it here reach the clone. It stays null when there was no frame or the frame had no manager.
Atom popupControls(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oControlManager);
}
// Asks whether the layout includes a control, which is a separate question from whether it is
// greyed out; UpdateControlState asks that one through IsDisabledState. Without a manager the
// answer is false even when fallback is true, because the call that would use fallback is not
// made.
bool popupPresent(MethodEnv* env, BaseObject* self, const char* id, bool ignoreHidden = false, bool fallback = false)
{
    Atom controls = popupControls(env, self);
    return !kit::isNothing(controls)
        && atomToBoolean(kit::call(env, Member::iosControlManager_IsControlEnabled, controls, kit::textAtom(env, id),
            kit::A(ignoreHidden), kit::A(fallback)));
}
// Accepts null and an object that has no parent, so UpdateControls can call it on each pass for
// buttons that were not attached in the first place. The child is taken from whatever parent it
// has, not necessarily from the pop-up.
void popupDetach(MethodEnv* env, Atom object)
{
    if (kit::isNothing(object))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, object);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, object);
}
// Adding a child that is already attached does not duplicate it but moves it to the top of the
// display list, so layout passes may repeat this freely.
void popupAdd(MethodEnv* env, BaseObject* self, Atom child)
{
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), child);
}

// A custom frame event of the course on the frame, as the frame's own buttons raise them.
Atom popupCustomEvent(MethodEnv* env, const char* id)
{
    // All these events share the type "wg_custom_event" and differ in their Id, so a listener has
    // to compare the Id before it acts, as OnCustomFrameEvent does.
    Atom event = kit::construct(
        env, Type::wgEventFrame, kit::textAtom(env, "wg_custom_event"), kit::Ai(env, -1), trueAtom, trueAtom);
    kit::set(env, Member::wgEventFrame_Id, event, kit::textAtom(env, id));
    return event;
}
// The event is dispatched on the frame, not on the pop-up, and is dropped when there is no frame.
// Since a pop-up with a caption toggle listens on the frame too, it also hears the events it sends
// itself.
void popupSend(MethodEnv* env, BaseObject* self, Atom event)
{
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    if (!kit::isNothing(frame))
        kit::call(env, api::Member::EventDispatcher_dispatchEvent, frame, event);
}

// A control button of the pop-up: the field holding it.
using PopupButtonSlot = tapestry::SpriteObject* iosStoryPopupInstanceSlots::*;

// One row describes how the constructor builds a button. A null icon means that neither icon nor
// alignment is set. The string field is a key for the string manager and not a control id: the
// previous button has the key "prev" here but the id "previous" in the control manager.
struct PopupButton {
    PopupButtonSlot slot;
    const char* icon;
    const char* align;
    mvmplus::MethodRef<LibraryTag, 1, 1> handler;
    const char* string;
};
// The order of the rows decides the order of creation and nothing about position; UpdateControls
// has its own list for that. A new button needs a row here as well as entries in UpdateControls
// and UpdateControlState.
constexpr PopupButton kPopupButtons[] = { { &iosStoryPopupInstanceSlots::m_spNext, "icon_next", "right",
                                              Member::iosStoryPopup_TriggerNextEvent, "next" },
    { &iosStoryPopupInstanceSlots::m_spPrevious, "icon_prev", "left", Member::iosStoryPopup_TriggerPreviousEvent,
        "prev" },
    { &iosStoryPopupInstanceSlots::m_spSubmit, nullptr, nullptr, Member::iosStoryPopup_TriggerSubmitEvent, "submit" },
    { &iosStoryPopupInstanceSlots::m_spSubmitAll, nullptr, nullptr, Member::iosStoryPopup_TriggerSubmitAllEvent,
        "submitall" },
    { &iosStoryPopupInstanceSlots::m_spFinish, nullptr, nullptr, Member::iosStoryPopup_TriggerFinishEvent, "finish" } };

} // namespace

void iosStoryPopup_classInit(ClassClosure*, MethodEnv*) { }

// Sets the sizes and flags, runs the base constructor, swaps in the cloned manager and then builds
// the sprites and buttons. The buttons are created but not attached: that waits for
// UpdateControls, which does nothing until a layout has been set.
void iosStoryPopup_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, int32_t width,
    int32_t height, bool controls, MethodEnv* env)
{
    iosStoryPopupInstanceSlots* s = popupSlots(self, env);
    s->BUTTON_HEIGHT = 30;
    s->MAX_WIDTH = 652;
    s->MAX_HEIGHT = 488;
    s->MARGIN_BUTTON_SPACE = 5;
    s->m_bLayoutSet = s->m_bNextEnabled = s->m_bPreviousEnabled = s->m_bSubmitEnabled = false;
    s->m_bFinishEnabled = s->m_bSubmitAllEnabled = s->m_bCaptionsEnabled = s->m_bDisplayingCaptionButton = false;
    s->m_bCloseEnabled = true;
    s->CONTROL_SCALE = 1;
    s->BORDER_WIDTH = 8;
    s->m_nSlideWidth = width;
    s->m_nSlideHeight = height;
    s->m_nSlideScale = 1;
    // The smaller ratio wins so that both sides fit and the proportions hold. A 1304 x 488 slide
    // gives min(0.5, 1) = 0.5 and is shown at 652 x 244. Since at least one side is over its limit
    // here, the result is below 1, so slides are shrunk and not enlarged. The casts keep the
    // division from being done in integers.
    if (width > s->MAX_WIDTH || height > s->MAX_HEIGHT)
        s->m_nSlideScale
            = std::min(static_cast<double>(s->MAX_WIDTH) / width, static_cast<double>(s->MAX_HEIGHT) / height);
    s->m_bShowControls = controls;
    kit::storeCoerced(
        self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->CONTROL_BORDER_BOTTOM, kit::Ai(env, 46));
    iosSprite_constructor(self, frame, false, true, env);

    // The pop-up's own control manager: a clone of the frame's.
    Atom frameAtom = kit::A(frame);
    // Each step passes null on: no frame gives no manager, and no manager gives no clone. The
    // pop-up still works then, but popupPresent reports its controls as absent.
    Atom frameControls
        = kit::isNothing(frameAtom) ? nullObjectAtom : kit::get(env, Member::iosFrame_ControlManager, frameAtom);
    Atom clone = kit::isNothing(frameControls) ? nullObjectAtom
                                               : kit::call(env, Member::iosControlManager_Clone, frameControls);
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oControlManager, clone);
    // A layout change in the clone leads to UpdateControls, so the setters below need not lay out
    // the buttons themselves. The event name is matched letter for letter and has to stay equal to
    // the one the manager dispatches.
    if (!kit::isNothing(clone))
        kit::call(env, api::Member::EventDispatcher_addEventListener, clone,
            kit::textAtom(env, "ios_contol_layout_changed"),
            kit::boundMethod(env, self, nullObjectAtom, Member::iosStoryPopup_UpdateControls));

    kit::storeCoerced(
        self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spBg, kit::construct(env, api::Type::Sprite));
    kit::storeCoerced(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spSlideContainer,
        kit::construct(env, api::Type::Sprite));
    // The close button has to exist before the first Redraw, which sets its x without testing for
    // null.
    iosStoryPopup_DrawCloseButton(self, env);

    Atom strings = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oStringManager);
    // All five buttons are made even when the window shows no controls, and UpdateControlState
    // relies on this: it sets Enabled through these fields without a null test. Without a string
    // manager the captions are empty text.
    for (const PopupButton& b : kPopupButtons) {
        Atom button = kit::construct(env, Type::iosLightboxButton, frameAtom, kit::textAtom(env, "default"));
        kit::store(self, &(popupSlots(self, env)->*b.slot), button);
        kit::set(env, Member::iosLightboxButton_SizeToFit, button, trueAtom);
        if (b.icon) {
            kit::set(env, Member::iosLightboxButton_IconId, button, kit::textAtom(env, b.icon));
            kit::set(env, Member::iosLightboxButton_IconAlign, button, kit::textAtom(env, b.align));
        }
        fr::listenOwn(env, self, button, "ios_btn_clicked", b.handler);
        Atom caption = kit::isNothing(strings)
            ? kit::textAtom(env, "")
            : kit::call(env, Member::iosStringManager_GetString, strings, kit::textAtom(env, b.string));
        kit::set(env, Member::iosLightboxButton_Text, button, caption);
    }

    // The toggle is made only if the frame shows a caption button at this moment. Otherwise
    // m_spCaptions stays null, which is why the methods that use it test for null first.
    if (!kit::isNothing(frameAtom) && atomToBoolean(kit::get(env, Member::iosFrame_ShowCaptionButton, frameAtom))) {
        Atom toggle = kit::construct(env, Type::iosLightboxButton, frameAtom, kit::textAtom(env, "default"));
        kit::storeCoerced(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spCaptions, toggle);
        kit::set(env, Member::iosLightboxButton_IconId, toggle,
            kit::textAtom(env, "com.brightlane.ios.v2_0.icons.wgCaptionIcon"));
        kit::set(env, Member::iosLightboxButton_IconAlign, toggle, kit::textAtom(env, "center"));
        kit::set(env, Member::iosLightboxButton_MinWidth, toggle, kit::Ai(env, 40));
        kit::set(env, Member::iosSprite_width, toggle, kit::num(env, 40));
        kit::set(env, Member::iosSprite_height, toggle, kit::num(env, 30));
        kit::set(env, Member::iosLightboxButton_SizeToFit, toggle, trueAtom);
        fr::listenOwn(env, self, toggle, "ios_btn_clicked", Member::iosStoryPopup_TriggerToggleCaption);
        kit::set(env, Member::iosLightboxButton_Selectable, toggle, trueAtom);
        // Captions can also be switched from outside the pop-up, so it listens on the frame to
        // keep the toggle's selected state in step.
        kit::call(env, api::Member::EventDispatcher_addEventListener, frameAtom, kit::textAtom(env, "wg_custom_event"),
            kit::boundMethod(env, self, nullObjectAtom, Member::iosStoryPopup_OnCustomFrameEvent));
    }
    // The background goes in first so that it is drawn beneath the slide. Buttons attached later
    // by UpdateControls land above both.
    popupAdd(env, self, kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spBg));
    popupAdd(env, self, kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spSlideContainer));
}

// The frame's caption setting may have changed between construction and display, so the toggle is
// brought up to date when the pop-up reaches the stage.
void iosStoryPopup_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSprite_HandleAddToStage(self, event, env);
    Atom toggle = kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spCaptions);
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    if (!kit::isNothing(toggle) && !kit::isNothing(frame))
        kit::set(env, Member::iosLightboxButton_Selected, toggle,
            kit::A(atomToBoolean(kit::get(env, Member::iosFrame_CaptionsEnabled, frame))));
}

// Presses of next, submit and the like arrive here under the same event type, so anything but
// "caption_changed" is ignored. ReturnData carries the new caption state and is read as a boolean.
void iosStoryPopup_OnCustomFrameEvent(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom toggle = kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spCaptions);
    if (!event || kit::isNothing(toggle)
        || kit::textOf(env, kit::get(env, Member::wgEventFrame_Id, event->toAtom())) != u"caption_changed")
        return;
    kit::set(env, Member::iosLightboxButton_Selected, toggle,
        kit::A(atomToBoolean(kit::get(env, Member::wgEventFrame_ReturnData, event->toAtom()))));
}

// The frame holds the real caption state; the toggle merely mirrors it. The new value is therefore
// worked out from the frame, written back to it, shown on the toggle and then announced.
void iosStoryPopup_TriggerToggleCaption(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    if (kit::isNothing(frame))
        return;
    bool on = !atomToBoolean(kit::get(env, Member::iosFrame_CaptionsEnabled, frame));
    kit::set(env, Member::iosFrame_CaptionsEnabled, frame, kit::A(on));
    Atom toggle = kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spCaptions);
    if (!kit::isNothing(toggle))
        kit::set(env, Member::iosLightboxButton_Selected, toggle, kit::A(on));
    Atom event = popupCustomEvent(env, "caption_changed");
    // The value is read back from the frame instead of reusing the local flag, so listeners are
    // told what the frame now reports. The frame must be set before this line.
    kit::set(env, Member::wgEventFrame_ReturnData, event, kit::get(env, Member::iosFrame_CaptionsEnabled, frame));
    popupSend(env, self, event);
}

// Changes the pop-up's clone and leaves the button sprites alone; UpdateControlState is what
// carries disabled states over to them. Without a manager the request is dropped silently.
void iosStoryPopup_EnableWindowControl(tapestry::SpriteObject* self, String* id, bool enable, MethodEnv* env)
{
    Atom controls = popupControls(env, self);
    if (!kit::isNothing(controls))
        kit::call(env, Member::iosControlManager_EnableFrameControl, controls, kit::A(id), kit::A(enable));
}

void iosStoryPopup_SetControlVisible(tapestry::SpriteObject* self, String* id, bool visible, MethodEnv* env)
{
    Atom controls = popupControls(env, self);
    if (!kit::isNothing(controls))
        kit::call(env, Member::iosControlManager_SetControlVisible, controls, kit::A(id), kit::A(visible));
}

// This and the four handlers below do not navigate or submit anything themselves. They report the
// press to the frame, and whoever listens there acts on it.
void iosStoryPopup_TriggerNextEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    popupSend(env, self, popupCustomEvent(env, "next_pressed"));
}
// The previous button goes by three names: "prev_pressed" as an event, "previous" as a control id
// and "prev" as a string key. They are not interchangeable.
void iosStoryPopup_TriggerPreviousEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    popupSend(env, self, popupCustomEvent(env, "prev_pressed"));
}
void iosStoryPopup_TriggerFinishEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    popupSend(env, self, popupCustomEvent(env, "finish_pressed"));
}
void iosStoryPopup_TriggerSubmitEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    popupSend(env, self, popupCustomEvent(env, "submit_pressed"));
}
void iosStoryPopup_TriggerSubmitAllEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    popupSend(env, self, popupCustomEvent(env, "submitall_pressed"));
}

double iosStoryPopup_ShadeAlpha_get(tapestry::SpriteObject*, MethodEnv*) { return 70; }

// Closing only asks: the engine's window hears "wg_wnd_close" and takes the pop-up away.
void iosStoryPopup_NotifyWindowClose(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::frame::dispatchNew(env, self->toAtom(), Type::wgEventWindow, "wg_wnd_close");
}

void iosStoryPopup_SetWindowTimeline(tapestry::SpriteObject*, BaseObject*, MethodEnv*) { }
// The pop-up works out its own slide scale in the constructor and reports that through SlideScale.
bool iosStoryPopup_ScaleToFit_get(tapestry::SpriteObject*, MethodEnv*) { return false; }

// Content belongs in this sprite and not directly in the pop-up, because Redraw applies the slide
// scale and the border offset to this container alone.
tapestry::SpriteObject* iosStoryPopup_GetSlideContainer(tapestry::SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::SpriteObject>(
        kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spSlideContainer));
}

void iosStoryPopup_SetControlLayout(tapestry::SpriteObject* self, String* layout, MethodEnv* env)
{
    // The flag must be set before the manager is called: if the manager announces the change
    // during that call, UpdateControls runs at once and would return early with the flag still
    // false. It is not cleared again.
    popupSlots(self, env)->m_bLayoutSet = true;
    Atom controls = popupControls(env, self);
    if (!kit::isNothing(controls))
        kit::call(env, Member::iosControlManager_SetControlLayout, controls, kit::A(layout));
}

// A dirty pop-up is redrawn first so that the rectangle is current. It starts at 0,0 and has the
// unscaled slide size, so a caller wanting the size on screen multiplies by SlideScale. Each
// Redraw stores a new rectangle, so one fetched earlier is not updated.
tapestry::RectangleObject* iosStoryPopup_GetSlideRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (atomToBoolean(kit::get(env, Member::iosSprite_Dirty, self->toAtom())))
        kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
    return kit::objectOf<tapestry::RectangleObject>(
        kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_rectSlide));
}

tapestry::DisplayObject* iosStoryPopup_GetDisplayObject(tapestry::SpriteObject* self, MethodEnv*) { return self; }

void iosStoryPopup_DrawCloseButton(tapestry::SpriteObject* self, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spClose,
        fr::newCloseButton(
            env, kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth))));
}

// Lays out the bar from both ends: captions and submit-all from the left, the other buttons from
// the right. It runs on the manager's layout event and from Redraw, which passes a null event, so
// the event must not be used here.
void iosStoryPopup_UpdateControls(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!popupSlots(self, env)->m_bLayoutSet)
        return;
    popupSlots(self, env)->m_bCaptionsEnabled = popupPresent(env, self, "closed_captions");
    // The bar may have to appear or vanish with the captions, which changes the window height, so
    // Redraw comes before the positions are worked out. Redraw may call back into this method, but
    // it first sets m_bDisplayingCaptionButton to the current answer, so the inner pass finds the
    // two flags equal and the recursion ends.
    if (popupSlots(self, env)->m_bCaptionsEnabled != popupSlots(self, env)->m_bDisplayingCaptionButton)
        kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
    iosStoryPopupInstanceSlots* s = popupSlots(self, env);
    double space = s->MARGIN_BUTTON_SPACE * s->CONTROL_SCALE;
    double w = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    double h = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    // With a 652 x 488 slide and a bar, the window is 668 x 550. Then right is 668 - 13 = 655, top
    // is 550 - 38 = 512 and left is 13. The buttons thus start 8 points below the top of the
    // 46-point bar and end 8 points above the window's lower edge.
    double right = std::trunc(w - (space + s->BORDER_WIDTH));
    double top = std::trunc(h - (s->BORDER_WIDTH + s->BUTTON_HEIGHT * s->CONTROL_SCALE));
    double left = std::trunc(space + s->BORDER_WIDTH);

    // A layout may ask for captions in a pop-up made while the frame showed no caption button:
    // the bar is kept and nothing is placed for the toggle.
    Atom toggle = kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spCaptions);
    if (s->m_bCaptionsEnabled && !kit::isNothing(toggle)) {
        popupAdd(env, self, toggle);
        kit::set(env, api::Member::DisplayObject_x, toggle, kit::num(env, left));
        kit::set(env, api::Member::DisplayObject_y, toggle, kit::num(env, top));
        // Moves the left edge past the toggle for submit-all: from 13, with a toggle 40 wide, it
        // goes to 13 + 5 + 40 = 58. Without a toggle submit-all starts at 13.
        left = std::trunc(left + space + kit::toNumber(kit::get(env, Member::iosSprite_width, toggle)));
    } else {
        popupDetach(env, toggle);
    }

    // In a window without controls this block is skipped, and the five buttons stay unattached
    // since nothing else adds them.
    if (popupSlots(self, env)->m_bShowControls) {
        bool next = popupPresent(env, self, "next");
        bool previous = popupPresent(env, self, "previous");
        bool submit = popupPresent(env, self, "submit");
        bool submitAll = popupPresent(env, self, "submitall");
        bool finish = popupPresent(env, self, "finish");
        s = popupSlots(self, env);
        // Despite their names these fields record whether a control is present in the layout.
        // Whether it can be pressed is set on the button itself by UpdateControlState.
        s->m_bNextEnabled = next;
        s->m_bPreviousEnabled = previous;
        s->m_bSubmitEnabled = submit;
        s->m_bSubmitAllEnabled = submitAll;
        s->m_bFinishEnabled = finish;
        using S = iosStoryPopupInstanceSlots;
        // The order here is the order on screen, from the right edge inwards: finish, next,
        // previous, submit. An absent button is detached and takes no space, so the ones after it
        // close up to the right.
        const std::pair<PopupButtonSlot, bool> rightGroup[] = { { &S::m_spFinish, finish }, { &S::m_spNext, next },
            { &S::m_spPrevious, previous }, { &S::m_spSubmit, submit } };
        for (const auto& [slot, present] : rightGroup) {
            Atom button = kit::A(popupSlots(self, env)->*slot);
            if (!present) {
                popupDetach(env, button);
                continue;
            }
            popupAdd(env, self, button);
            double bw = kit::toNumber(kit::get(env, Member::iosSprite_width, button));
            kit::set(env, api::Member::DisplayObject_x, button, kit::num(env, right - bw));
            kit::set(env, api::Member::DisplayObject_y, button, kit::num(env, top));
            // From right = 655, a button 80 wide sits at x = 575, and the next one must end at 655
            // - 85 = 570, which leaves the 5-point gap.
            right = std::trunc(right - (space + bw));
        }
        Atom all = kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spSubmitAll);
        if (submitAll) {
            popupAdd(env, self, all);
            kit::set(env, api::Member::DisplayObject_x, all, kit::num(env, left));
            kit::set(env, api::Member::DisplayObject_y, all, kit::num(env, top));
        } else {
            popupDetach(env, all);
        }
        iosStoryPopup_UpdateControlState(self, env);
    }

    popupSlots(self, env)->m_bCloseEnabled = popupPresent(env, self, "close", true, true);
    Atom close = kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spClose);
    // For a course whose xmlVersion is below 2 the close button is attached here whatever the
    // manager answers. m_bCloseEnabled keeps the manager's answer alone, without that exception.
    if (popupSlots(self, env)->m_bCloseEnabled || tapestry::course::xmlVersion(env) < 2)
        popupAdd(env, self, close);
    else
        popupDetach(env, close);
    iosStoryPopup_UpdateControlState(self, env);
}

// Copies the manager's disabled states to the buttons, attached or not. It changes neither
// position nor presence, so it needs no layout pass.
void iosStoryPopup_UpdateControlState(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom controls = popupControls(env, self);
    // The manager is asked whether a control is disabled, hence the negation. With no manager the
    // result is false, so the buttons end up disabled.
    auto enabled = [&](const char* id) {
        return !kit::isNothing(controls)
            && !atomToBoolean(
                kit::call(env, Member::iosControlManager_IsDisabledState, controls, kit::textAtom(env, id)));
    };
    if (popupSlots(self, env)->m_bShowControls) {
        using S = iosStoryPopupInstanceSlots;
        const std::pair<PopupButtonSlot, const char*> buttons[]
            = { { &S::m_spNext, "next" }, { &S::m_spPrevious, "previous" }, { &S::m_spSubmit, "submit" },
                  { &S::m_spFinish, "finish" }, { &S::m_spSubmitAll, "submitall" } };
        for (const auto& [slot, id] : buttons)
            kit::set(env, Member::iosLightboxButton_Enabled, kit::A(popupSlots(self, env)->*slot), kit::A(enabled(id)));
    }
    // Handled outside the block above because captions can be offered in a window that has no
    // other controls.
    Atom toggle = kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spCaptions);
    if (!kit::isNothing(toggle))
        kit::set(env, Member::iosLightboxButton_Enabled, toggle, kit::A(enabled("closed_captions")));
}

// Works out the window size from the slide, paints the panel, lets UpdateControls place the
// buttons, then sets up the slide container and announces the new slide rectangle. The later steps
// depend on the sizes stored by the earlier ones.
void iosStoryPopup_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    // Must be set before UpdateControls is called below; that method compares it with its own
    // answer and would otherwise ask for another Redraw.
    popupSlots(self, env)->m_bDisplayingCaptionButton = popupPresent(env, self, "closed_captions");
    iosStoryPopupInstanceSlots* s = popupSlots(self, env);
    double border = s->BORDER_WIDTH;
    double scale = s->m_nSlideScale;
    double slideWidth = s->m_nSlideWidth;
    double slideHeight = s->m_nSlideHeight;
    bool bar = s->m_bShowControls || s->m_bDisplayingCaptionButton;
    // A 1304 x 488 slide at scale 0.5 gives w = 16 + 652 = 668 and h = 16 + 244 = 260, or 306 with
    // the bar. The border and the bar are not scaled.
    double w = 2 * border + slideWidth * scale;
    double h = 2 * border + slideHeight * scale;
    if (bar)
        h += kit::toNumber(
            kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->CONTROL_BORDER_BOTTOM));
    // UpdateControls reads width and height from these base-class slots, so they have to be stored
    // before it is called.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth, kit::num(env, w));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, h));

    Atom g = fr::graphicsOf(env, kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spBg));
    // Without clearing, each redraw would paint over the previous panel, and a larger old shape
    // would remain visible around a smaller new one.
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xEBE9E5), kit::num(env, 1));
    // The last argument is the width of the corner ellipse, not a radius, so 8 gives corners with
    // a radius of 4.
    kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
        kit::num(env, h), kit::num(env, 8));
    kit::call(env, api::Member::Graphics_endFill, g);
    if (bar) {
        // Two adjoining lines, a darker one above a white one, mark the top of the bar; at h = 550
        // they lie at 503 and 504. The offsets 47 and 46 are written out here, so they must be
        // changed along with CONTROL_BORDER_BOTTOM.
        for (const auto& [colour, y] : { std::pair<double, double> { 0xDAD9D5, h - 47 }, { 0xFFFFFF, h - 46 } }) {
            kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 1), kit::num(env, colour),
                kit::num(env, 1), trueAtom, kit::textAtom(env, "none"), nullObjectAtom, nullObjectAtom,
                kit::num(env, 3));
            kit::call(env, api::Member::Graphics_moveTo, g, kit::num(env, 0), kit::num(env, y));
            kit::call(env, api::Member::Graphics_lineTo, g, kit::num(env, w), kit::num(env, y));
        }
        iosStoryPopup_UpdateControls(self, nullptr, env);
    }

    Atom container = kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spSlideContainer);
    kit::set(env, api::Member::DisplayObject_scrollRect, container,
        kit::construct(env, api::Type::Rectangle, kit::num(env, 0), kit::num(env, 0), kit::num(env, slideWidth / scale),
            kit::num(env, slideHeight / scale)));
    // The scale is put on the container and not on the pop-up, so the border, the bar and the
    // buttons keep their full size.
    kit::set(env, api::Member::DisplayObject_scaleX, container, kit::num(env, scale));
    kit::set(env, api::Member::DisplayObject_scaleY, container, kit::num(env, scale));
    kit::set(env, api::Member::DisplayObject_x, container, kit::num(env, border));
    kit::set(env, api::Member::DisplayObject_y, container, kit::num(env, border));
    kit::storeCoerced(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_rectSlide,
        kit::construct(env, api::Type::Rectangle, kit::num(env, 0), kit::num(env, 0), kit::num(env, slideWidth),
            kit::num(env, slideHeight)));

    Atom close = kit::slotValue(self, &kit::slots<iosStoryPopupInstanceSlots>(env, self)->m_spClose);
    // The button's x follows the window's right edge, so it has to be set again whenever the width
    // has been recalculated.
    kit::set(env, api::Member::DisplayObject_x, close, kit::num(env, w));
    popupAdd(env, self, close);
    kit::call(env, api::Member::EventDispatcher_addEventListener, close, kit::textAtom(env, "click"),
        kit::boundMethod(env, self, nullObjectAtom, Member::iosStoryPopup_NotifyWindowClose));
    // Sent last, when the size, the container and m_rectSlide are all in place, so a listener can
    // read the new geometry straight away. It goes out on each Redraw, even if the rectangle has
    // the same values as before.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::wgEventFrame, kit::textAtom(env, "wg_frm_slide_rect_changed"), kit::Ai(env, -1),
            trueAtom, trueAtom));
}

// Fixed in the constructor from the slide size and not recalculated later; it is 1 for a slide
// within the limits and less for a larger one.
double iosStoryPopup_SlideScale_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return popupSlots(self, env)->m_nSlideScale;
}

// The title is accepted and ignored, as this window draws no title.
void iosStoryPopup_SetTitle(tapestry::SpriteObject*, String*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
