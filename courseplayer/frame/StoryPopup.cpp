// iosStoryPopup: the course's lightbox window. The slide is shown at scale 1 up to 652 x 488 and
// scaled down to fit beyond; an 8-point border and, while the layout asks for captions or the
// window has controls, a 46-point bar below. The pop-up's own clone of the frame's control manager
// takes the course's layout, enable and show requests for it alone. Its buttons raise the frame's
// custom events; closing only asks the engine ("wg_wnd_close").

#include "courseplayer/frame/CloseButton.h"
#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/library/LoaderSupport.h"
#include "generated/courseplayer/frame/Ids/iosLightboxButton.h"
#include "generated/courseplayer/frame/Ids/iosStoryPopup.h"
#include "generated/courseplayer/frame/Slots/iosStoryPopup.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosStoryPopup.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

constexpr const char* kPopupWg = "com.brightlane.wg.v3_0";

iosStoryPopupInstanceSlots* popupSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosStoryPopupInstanceSlots>(self, env);
}
Atom popupField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double popupNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void popupSet(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
Atom popupControls(MethodEnv* env, BaseObject* self) { return popupField(env, self, "m_oControlManager"); }
bool popupPresent(MethodEnv* env, BaseObject* self, const char* id, bool ignoreHidden = false, bool fallback = false)
{
    Atom controls = popupControls(env, self);
    return !tr::isNothing(controls)
        && atomToBoolean(tr::callMethod(
            env, controls, "IsControlEnabled", { tr::textAtom(env, id), tr::A(ignoreHidden), tr::A(fallback) }));
}
void popupDetach(MethodEnv* env, Atom object)
{
    if (tr::isNothing(object))
        return;
    Atom parent = tr::getProperty(env, object, "parent");
    if (!tr::isNothing(parent))
        tr::callMethod(env, parent, "removeChild", { object });
}
void popupAdd(MethodEnv* env, BaseObject* self, Atom child)
{
    tr::callMethod(env, self->toAtom(), "addChild", { child });
}

// A custom frame event of the course on the frame, as the frame's own buttons raise them.
Atom popupCustomEvent(MethodEnv* env, const char* id)
{
    Atom event = fr::makeOf(
        env, kPopupWg, "wgEventFrame", { tr::textAtom(env, "wg_custom_event"), tr::Ai(env, -1), trueAtom, trueAtom });
    tr::setProperty(env, event, "Id", tr::textAtom(env, id));
    return event;
}
void popupSend(MethodEnv* env, BaseObject* self, Atom event)
{
    Atom frame = popupField(env, self, "m_oFrame");
    if (!tr::isNothing(frame))
        tr::callMethod(env, frame, "dispatchEvent", { event });
}

struct PopupButton {
    const char* slot;
    const char* icon;
    const char* align;
    const char* handler;
    const char* string;
};
constexpr PopupButton kPopupButtons[] = { { "m_spNext", "icon_next", "right", "TriggerNextEvent", "next" },
    { "m_spPrevious", "icon_prev", "left", "TriggerPreviousEvent", "prev" },
    { "m_spSubmit", nullptr, nullptr, "TriggerSubmitEvent", "submit" },
    { "m_spSubmitAll", nullptr, nullptr, "TriggerSubmitAllEvent", "submitall" },
    { "m_spFinish", nullptr, nullptr, "TriggerFinishEvent", "finish" } };

} // namespace

void iosStoryPopup_classInit(ClassClosure*, MethodEnv*) { }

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
    if (width > s->MAX_WIDTH || height > s->MAX_HEIGHT)
        s->m_nSlideScale
            = std::min(static_cast<double>(s->MAX_WIDTH) / width, static_cast<double>(s->MAX_HEIGHT) / height);
    s->m_bShowControls = controls;
    tr::setField(env, self, "CONTROL_BORDER_BOTTOM", tr::Ai(env, 46));
    iosSprite_constructor(self, frame, false, true, env);

    // The pop-up's own control manager: a clone of the frame's.
    Atom frameAtom = tr::A(frame);
    Atom frameControls = tr::isNothing(frameAtom) ? nullObjectAtom : tr::getProperty(env, frameAtom, "ControlManager");
    Atom clone = tr::isNothing(frameControls) ? nullObjectAtom : tr::callMethod(env, frameControls, "Clone");
    tr::setField(env, self, "m_oControlManager", clone);
    if (!tr::isNothing(clone))
        tr::callMethod(env, clone, "addEventListener",
            { tr::textAtom(env, "ios_contol_layout_changed"), tr::getProperty(env, self->toAtom(), "UpdateControls") });

    tr::setField(env, self, "m_spBg", fr::makeOf(env, "lumen.display", "Sprite"));
    tr::setField(env, self, "m_spSlideContainer", fr::makeOf(env, "lumen.display", "Sprite"));
    iosStoryPopup_DrawCloseButton(self, env);

    Atom strings = popupField(env, self, "m_oStringManager");
    for (const PopupButton& b : kPopupButtons) {
        Atom button = tr::construct(env, ClassNumber::iosLightboxButton, { frameAtom, tr::textAtom(env, "default") });
        tr::setField(env, self, b.slot, button);
        tr::setProperty(env, button, "SizeToFit", trueAtom);
        if (b.icon) {
            tr::setProperty(env, button, "IconId", tr::textAtom(env, b.icon));
            tr::setProperty(env, button, "IconAlign", tr::textAtom(env, b.align));
        }
        fr::listenOwn(env, self, button, "ios_btn_clicked", ClassNumber::iosStoryPopup, b.handler);
        Atom caption = tr::isNothing(strings)
            ? tr::textAtom(env, "")
            : tr::callMethod(env, strings, "GetString", { tr::textAtom(env, b.string) });
        tr::setProperty(env, button, "Text", caption);
    }

    if (!tr::isNothing(frameAtom) && tr::flag(env, frameAtom, "ShowCaptionButton")) {
        Atom toggle = tr::construct(env, ClassNumber::iosLightboxButton, { frameAtom, tr::textAtom(env, "default") });
        tr::setField(env, self, "m_spCaptions", toggle);
        tr::setProperty(env, toggle, "IconId", tr::textAtom(env, "com.brightlane.ios.v2_0.icons.wgCaptionIcon"));
        tr::setProperty(env, toggle, "IconAlign", tr::textAtom(env, "center"));
        tr::setProperty(env, toggle, "MinWidth", tr::Ai(env, 40));
        popupSet(env, toggle, "width", 40);
        popupSet(env, toggle, "height", 30);
        tr::setProperty(env, toggle, "SizeToFit", trueAtom);
        fr::listenOwn(env, self, toggle, "ios_btn_clicked", ClassNumber::iosStoryPopup, "TriggerToggleCaption");
        tr::setProperty(env, toggle, "Selectable", trueAtom);
        tr::callMethod(env, frameAtom, "addEventListener",
            { tr::textAtom(env, "wg_custom_event"), tr::getProperty(env, self->toAtom(), "OnCustomFrameEvent") });
    }
    popupAdd(env, self, popupField(env, self, "m_spBg"));
    popupAdd(env, self, popupField(env, self, "m_spSlideContainer"));
}

void iosStoryPopup_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSprite_HandleAddToStage(self, event, env);
    Atom toggle = popupField(env, self, "m_spCaptions");
    Atom frame = popupField(env, self, "m_oFrame");
    if (!tr::isNothing(toggle) && !tr::isNothing(frame))
        tr::setProperty(env, toggle, "Selected", tr::A(tr::flag(env, frame, "CaptionsEnabled")));
}

void iosStoryPopup_OnCustomFrameEvent(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom toggle = popupField(env, self, "m_spCaptions");
    if (!event || tr::isNothing(toggle)
        || tr::textOf(env, tr::getProperty(env, event->toAtom(), "Id")) != u"caption_changed")
        return;
    tr::setProperty(env, toggle, "Selected", tr::A(atomToBoolean(tr::getProperty(env, event->toAtom(), "ReturnData"))));
}

void iosStoryPopup_TriggerToggleCaption(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom frame = popupField(env, self, "m_oFrame");
    if (tr::isNothing(frame))
        return;
    bool on = !tr::flag(env, frame, "CaptionsEnabled");
    tr::setProperty(env, frame, "CaptionsEnabled", tr::A(on));
    Atom toggle = popupField(env, self, "m_spCaptions");
    if (!tr::isNothing(toggle))
        tr::setProperty(env, toggle, "Selected", tr::A(on));
    Atom event = popupCustomEvent(env, "caption_changed");
    tr::setProperty(env, event, "ReturnData", tr::getProperty(env, frame, "CaptionsEnabled"));
    popupSend(env, self, event);
}

void iosStoryPopup_EnableWindowControl(tapestry::SpriteObject* self, String* id, bool enable, MethodEnv* env)
{
    Atom controls = popupControls(env, self);
    if (!tr::isNothing(controls))
        tr::callMethod(env, controls, "EnableFrameControl", { tr::A(id), tr::A(enable) });
}

void iosStoryPopup_SetControlVisible(tapestry::SpriteObject* self, String* id, bool visible, MethodEnv* env)
{
    Atom controls = popupControls(env, self);
    if (!tr::isNothing(controls))
        tr::callMethod(env, controls, "SetControlVisible", { tr::A(id), tr::A(visible) });
}

void iosStoryPopup_TriggerNextEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    popupSend(env, self, popupCustomEvent(env, "next_pressed"));
}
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
    fr::dispatchNew(env, self->toAtom(), kPopupWg, "wgEventWindow", "wg_wnd_close");
}

void iosStoryPopup_SetWindowTimeline(tapestry::SpriteObject*, BaseObject*, MethodEnv*) { }
bool iosStoryPopup_ScaleToFit_get(tapestry::SpriteObject*, MethodEnv*) { return false; }

tapestry::SpriteObject* iosStoryPopup_GetSlideContainer(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tr::objectOf<tapestry::SpriteObject>(popupField(env, self, "m_spSlideContainer"));
}

void iosStoryPopup_SetControlLayout(tapestry::SpriteObject* self, String* layout, MethodEnv* env)
{
    popupSlots(self, env)->m_bLayoutSet = true;
    Atom controls = popupControls(env, self);
    if (!tr::isNothing(controls))
        tr::callMethod(env, controls, "SetControlLayout", { tr::A(layout) });
}

tapestry::RectangleObject* iosStoryPopup_GetSlideRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (tr::flag(env, self->toAtom(), "Dirty"))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
    return tr::objectOf<tapestry::RectangleObject>(popupField(env, self, "m_rectSlide"));
}

tapestry::DisplayObject* iosStoryPopup_GetDisplayObject(tapestry::SpriteObject* self, MethodEnv*) { return self; }

void iosStoryPopup_DrawCloseButton(tapestry::SpriteObject* self, MethodEnv* env)
{
    tr::setField(env, self, "m_spClose", fr::newCloseButton(env, tr::toNumber(popupField(env, self, "m_nWidth"))));
}

void iosStoryPopup_UpdateControls(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!popupSlots(self, env)->m_bLayoutSet)
        return;
    popupSlots(self, env)->m_bCaptionsEnabled = popupPresent(env, self, "closed_captions");
    if (popupSlots(self, env)->m_bCaptionsEnabled != popupSlots(self, env)->m_bDisplayingCaptionButton)
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
    iosStoryPopupInstanceSlots* s = popupSlots(self, env);
    double space = s->MARGIN_BUTTON_SPACE * s->CONTROL_SCALE;
    double w = tr::toNumber(popupField(env, self, "m_nWidth"));
    double h = tr::toNumber(popupField(env, self, "m_nHeight"));
    double right = std::trunc(w - (space + s->BORDER_WIDTH));
    double top = std::trunc(h - (s->BORDER_WIDTH + s->BUTTON_HEIGHT * s->CONTROL_SCALE));
    double left = std::trunc(space + s->BORDER_WIDTH);

    // A layout may ask for captions in a pop-up made while the frame showed no caption button:
    // the bar is kept and nothing is placed for the toggle.
    Atom toggle = popupField(env, self, "m_spCaptions");
    if (s->m_bCaptionsEnabled && !tr::isNothing(toggle)) {
        popupAdd(env, self, toggle);
        popupSet(env, toggle, "x", left);
        popupSet(env, toggle, "y", top);
        left = std::trunc(left + space + popupNumber(env, toggle, "width"));
    } else {
        popupDetach(env, toggle);
    }

    if (popupSlots(self, env)->m_bShowControls) {
        bool next = popupPresent(env, self, "next");
        bool previous = popupPresent(env, self, "previous");
        bool submit = popupPresent(env, self, "submit");
        bool submitAll = popupPresent(env, self, "submitall");
        bool finish = popupPresent(env, self, "finish");
        s = popupSlots(self, env);
        s->m_bNextEnabled = next;
        s->m_bPreviousEnabled = previous;
        s->m_bSubmitEnabled = submit;
        s->m_bSubmitAllEnabled = submitAll;
        s->m_bFinishEnabled = finish;
        const std::pair<const char*, bool> rightGroup[] = { { "m_spFinish", finish }, { "m_spNext", next },
            { "m_spPrevious", previous }, { "m_spSubmit", submit } };
        for (const auto& [slot, present] : rightGroup) {
            Atom button = popupField(env, self, slot);
            if (!present) {
                popupDetach(env, button);
                continue;
            }
            popupAdd(env, self, button);
            double bw = popupNumber(env, button, "width");
            popupSet(env, button, "x", right - bw);
            popupSet(env, button, "y", top);
            right = std::trunc(right - (space + bw));
        }
        Atom all = popupField(env, self, "m_spSubmitAll");
        if (submitAll) {
            popupAdd(env, self, all);
            popupSet(env, all, "x", left);
            popupSet(env, all, "y", top);
        } else {
            popupDetach(env, all);
        }
        iosStoryPopup_UpdateControlState(self, env);
    }

    popupSlots(self, env)->m_bCloseEnabled = popupPresent(env, self, "close", true, true);
    Atom close = popupField(env, self, "m_spClose");
    if (popupSlots(self, env)->m_bCloseEnabled || tapestry::course::xmlVersion(env) < 2)
        popupAdd(env, self, close);
    else
        popupDetach(env, close);
    iosStoryPopup_UpdateControlState(self, env);
}

void iosStoryPopup_UpdateControlState(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom controls = popupControls(env, self);
    auto enabled = [&](const char* id) {
        return !tr::isNothing(controls)
            && !atomToBoolean(tr::callMethod(env, controls, "IsDisabledState", { tr::textAtom(env, id) }));
    };
    if (popupSlots(self, env)->m_bShowControls) {
        const std::pair<const char*, const char*> buttons[] = { { "m_spNext", "next" }, { "m_spPrevious", "previous" },
            { "m_spSubmit", "submit" }, { "m_spFinish", "finish" }, { "m_spSubmitAll", "submitall" } };
        for (const auto& [slot, id] : buttons)
            tr::setProperty(env, popupField(env, self, slot), "Enabled", tr::A(enabled(id)));
    }
    Atom toggle = popupField(env, self, "m_spCaptions");
    if (!tr::isNothing(toggle))
        tr::setProperty(env, toggle, "Enabled", tr::A(enabled("closed_captions")));
}

void iosStoryPopup_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    popupSlots(self, env)->m_bDisplayingCaptionButton = popupPresent(env, self, "closed_captions");
    iosStoryPopupInstanceSlots* s = popupSlots(self, env);
    double border = s->BORDER_WIDTH;
    double scale = s->m_nSlideScale;
    double slideWidth = s->m_nSlideWidth;
    double slideHeight = s->m_nSlideHeight;
    bool bar = s->m_bShowControls || s->m_bDisplayingCaptionButton;
    double w = 2 * border + slideWidth * scale;
    double h = 2 * border + slideHeight * scale;
    if (bar)
        h += tr::toNumber(popupField(env, self, "CONTROL_BORDER_BOTTOM"));
    tr::setField(env, self, "m_nWidth", tr::num(env, w));
    tr::setField(env, self, "m_nHeight", tr::num(env, h));

    Atom g = fr::graphicsOf(env, popupField(env, self, "m_spBg"));
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0xEBE9E5), tr::num(env, 1) });
    tr::callMethod(env, g, "drawRoundRect",
        { tr::num(env, 0), tr::num(env, 0), tr::num(env, w), tr::num(env, h), tr::num(env, 8) });
    tr::callMethod(env, g, "endFill");
    if (bar) {
        for (const auto& [colour, y] : { std::pair<double, double> { 0xDAD9D5, h - 47 }, { 0xFFFFFF, h - 46 } }) {
            tr::callMethod(env, g, "lineStyle",
                { tr::num(env, 1), tr::num(env, colour), tr::num(env, 1), trueAtom, tr::textAtom(env, "none"),
                    nullObjectAtom, nullObjectAtom, tr::num(env, 3) });
            tr::callMethod(env, g, "moveTo", { tr::num(env, 0), tr::num(env, y) });
            tr::callMethod(env, g, "lineTo", { tr::num(env, w), tr::num(env, y) });
        }
        iosStoryPopup_UpdateControls(self, nullptr, env);
    }

    Atom container = popupField(env, self, "m_spSlideContainer");
    tr::setProperty(env, container, "scrollRect",
        fr::makeOf(env, "lumen.geom", "Rectangle",
            { tr::num(env, 0), tr::num(env, 0), tr::num(env, slideWidth / scale), tr::num(env, slideHeight / scale) }));
    popupSet(env, container, "scaleX", scale);
    popupSet(env, container, "scaleY", scale);
    popupSet(env, container, "x", border);
    popupSet(env, container, "y", border);
    tr::setField(env, self, "m_rectSlide",
        fr::makeOf(env, "lumen.geom", "Rectangle",
            { tr::num(env, 0), tr::num(env, 0), tr::num(env, slideWidth), tr::num(env, slideHeight) }));

    Atom close = popupField(env, self, "m_spClose");
    popupSet(env, close, "x", w);
    popupAdd(env, self, close);
    tr::callMethod(env, close, "addEventListener",
        { tr::textAtom(env, "click"), tr::getProperty(env, self->toAtom(), "NotifyWindowClose") });
    tr::callMethod(env, self->toAtom(), "dispatchEvent",
        { fr::makeOf(env, kPopupWg, "wgEventFrame",
            { tr::textAtom(env, "wg_frm_slide_rect_changed"), tr::Ai(env, -1), trueAtom, trueAtom }) });
}

double iosStoryPopup_SlideScale_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return popupSlots(self, env)->m_nSlideScale;
}

void iosStoryPopup_SetTitle(tapestry::SpriteObject*, String*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
