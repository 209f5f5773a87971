// iosSidebar: the column beside the slide area. From the top: the course logo, the presenter video
// box and presenter block, then a strip of tabs over the one panel shown. The panels offered are
// the menu, the glossary and the transcript whose controls are in the layout and whose items of
// the "tabs" list are on; with one panel it shows without a tab. The strip orders its tabs by the
// "tabs" list (items of the "linkleft" and "linkright" groups later) and shares the width among
// them by their caption widths.

#include "courseplayer/frame/ControlSupport.h"
#include "generated/courseplayer/frame/Ids/iosGlossary.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosLogo.h"
#include "generated/courseplayer/frame/Ids/iosOutline.h"
#include "generated/courseplayer/frame/Ids/iosPresenterPanel.h"
#include "generated/courseplayer/frame/Ids/iosSidebar.h"
#include "generated/courseplayer/frame/Ids/iosTab.h"
#include "generated/courseplayer/frame/Ids/iosTranscript.h"
#include "generated/courseplayer/frame/Slots/iosSidebar.h"
#include "generated/courseplayer/frame/iosSidebar.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

constexpr int32_t kSidebarWidth = 202;
constexpr int32_t kPresenterVideoSize = 180;
constexpr int32_t kMarginSides = 0;
constexpr int32_t kMarginTop = 0;
constexpr int32_t kMarginBottom = 0;
constexpr int32_t kMarginLogoTop = 13;
constexpr int32_t kMarginLogoBottom = 18;
constexpr int32_t kMarginVideoTop = 13;
constexpr int32_t kMarginVideoBottom = 13;
constexpr int32_t kMarginAdjustPresenterVideo = 20;
// The panel shown without a tab starts this far below the separator.
constexpr int32_t kSingleTabGap = 5;

iosSidebarInstanceSlots* sidebarSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosSidebarInstanceSlots>(self, env);
}
Atom sidebarField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double sidebarNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void sidebarSet(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
bool sidebarHasParent(MethodEnv* env, Atom object)
{
    return !tr::isNothing(object) && !tr::isNothing(tr::getProperty(env, object, "parent"));
}
void sidebarDetach(MethodEnv* env, Atom object)
{
    if (!sidebarHasParent(env, object))
        return;
    tr::callMethod(env, tr::getProperty(env, object, "parent"), "removeChild", { object });
}
double sidebarWidth(MethodEnv* env, BaseObject* self) { return tr::toNumber(sidebarField(env, self, "m_nWidth")); }
double sidebarHeight(MethodEnv* env, BaseObject* self) { return tr::toNumber(sidebarField(env, self, "m_nHeight")); }
double sidebarHalfUp(double value) { return std::floor(value + 0.5); }
void sidebarRedrawOf(MethodEnv* env, Atom sprite)
{
    tapestry::engine::callVirtual(env, sprite, Dispatch::iosSprite_Redraw);
}

// An entry of one of the sidebar's maps by id (undefined when absent).
Atom sidebarEntry(MethodEnv* env, Atom map, String* id)
{
    if (tr::isNothing(map) || !id || !tr::hasPublicMember(env, map, id))
        return undefinedAtom;
    return tr::getPublicMember(env, map, id);
}
Atom sidebarTab(MethodEnv* env, BaseObject* self, String* id)
{
    Atom tab = sidebarEntry(env, sidebarField(env, self, "m_listTabs"), id);
    return tr::isInstanceOf(env, tab, ClassNumber::iosTab) ? tab : nullObjectAtom;
}
std::vector<Atom> sidebarTabs(MethodEnv* env, BaseObject* self)
{
    std::vector<Atom> tabs;
    Atom list = sidebarField(env, self, "m_arrTabs");
    if (tr::isNothing(list))
        return tabs;
    for (uint32_t i = 0, n = tr::lengthOf(env, list); i < n; ++i)
        tabs.push_back(tr::itemOf(env, list, i));
    return tabs;
}
Atom sidebarTabList(MethodEnv* env, BaseObject* self)
{
    Atom options = sidebarField(env, self, "m_oOptionManager");
    if (tr::isNothing(options))
        return nullObjectAtom;
    return tr::callMethod(env, options, "GetOptionList",
        { tr::textAtom(env, "sidebaroptions"), tr::textAtom(env, "tabs"), tr::textAtom(env, "") });
}

// Two hairlines across the sidebar at p and p + 1: a dark one and a faint light one.
void sidebarSeparator(MethodEnv* env, BaseObject* self, double p)
{
    Atom g = fr::graphicsOf(env, self->toAtom());
    double w = sidebarWidth(env, self);
    const std::pair<double, double> lines[] = { { 0x000000, 0.38 }, { 0xFFFFFF, 0.08 } };
    for (const auto& [colour, alpha] : lines) {
        tr::callMethod(env, g, "lineStyle",
            { tr::num(env, 0), tr::num(env, colour), tr::num(env, alpha), falseAtom, tr::textAtom(env, "none"),
                tr::textAtom(env, "none"), nullObjectAtom, tr::num(env, 3) });
        tr::callMethod(env, g, "moveTo", { tr::num(env, 0), tr::num(env, p) });
        tr::callMethod(env, g, "lineTo", { tr::num(env, w), tr::num(env, p) });
        ++p;
    }
}

struct SidebarPanel {
    const char* id;
    const char* slot;
    uint32_t classNumber;
};
constexpr SidebarPanel kSidebarPanels[]
    = { { "outline", "m_oOutline", ClassNumber::iosOutline }, { "glossary", "m_oGlossary", ClassNumber::iosGlossary },
          { "transcript", "m_oTranscript", ClassNumber::iosTranscript } };

// The panel of the id, made once with the frame and the id.
Atom sidebarMakePanel(MethodEnv* env, BaseObject* self, const SidebarPanel& panel)
{
    Atom made = sidebarField(env, self, panel.slot);
    if (!tr::isNothing(made))
        return made;
    made = tr::construct(env, panel.classNumber, { sidebarField(env, self, "m_oFrame"), tr::textAtom(env, panel.id) });
    tr::setField(env, self, panel.slot, made);
    return made;
}

bool sidebarOffered(MethodEnv* env, BaseObject* self, Atom list, const char* id)
{
    if (tr::isNothing(list))
        return false;
    Atom controls = sidebarField(env, self, "m_oControlManager");
    if (tr::isNothing(controls)
        || !atomToBoolean(
            tr::callMethod(env, controls, "IsControlEnabled", { tr::textAtom(env, id), falseAtom, falseAtom })))
        return false;
    Atom item = tr::callMethod(env, list, "GetListItemByName", { tr::textAtom(env, id) });
    return !tr::isNothing(item) && tr::textOf(env, tr::getProperty(env, item, "Value")) == u"true";
}

// Every registered panel, those of removed tabs too, takes the content area's width and height.
void sidebarSizeControls(MethodEnv* env, BaseObject* self, double height)
{
    Atom controls = sidebarField(env, self, "m_listControls");
    if (tr::isNothing(controls))
        return;
    for (Atom key : tr::keysOf(env, controls)) {
        Atom control = tr::getPublicMember(env, controls, atomToString(env->core(), key));
        if (tr::isNothing(control))
            continue;
        sidebarSet(env, control, "x", kMarginSides);
        sidebarSet(env, control, "width", sidebarWidth(env, self) - 2 * kMarginSides);
        sidebarSet(env, control, "height", height);
    }
}

// The tabs' order: their places in the "tabs" list, those of the link groups after the others.
void sidebarOrderTabs(MethodEnv* env, BaseObject* self)
{
    Atom list = sidebarTabList(env, self);
    int32_t n = 0;
    uint32_t count = tr::isNothing(list) ? 0 : static_cast<uint32_t>(sidebarNumber(env, list, "Count"));
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = tr::callMethod(env, list, "GetListItemAt", { tr::Ai(env, static_cast<int32_t>(i)) });
        Atom tab = sidebarTab(env, self, tr::newText(env, tr::textOf(env, tr::getProperty(env, item, "Name"))));
        if (tr::isNothing(tab))
            continue;
        std::u16string group = tr::textOf(env, tr::getProperty(env, item, "Group"));
        int32_t index = n + (group == u"linkleft" ? 10 : group == u"linkright" ? 20 : 0);
        tr::setProperty(env, tab, "TabIndex", tr::Ai(env, index));
        ++n;
    }
    std::vector<Atom> tabs = sidebarTabs(env, self);
    std::vector<std::pair<double, Atom>> keyed;
    for (Atom tab : tabs)
        keyed.emplace_back(sidebarNumber(env, tab, "TabIndex"), tab);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Atom array = sidebarField(env, self, "m_arrTabs");
    for (uint32_t i = 0; i < keyed.size(); ++i)
        tr::callMethod(env, array, "splice", { tr::Ai(env, static_cast<int32_t>(i)), tr::Ai(env, 1), keyed[i].second });
}

} // namespace

void iosSidebar_classInit(ClassClosure* cls, MethodEnv* env)
{
    const std::pair<const char*, const char*> names[]
        = { { "TAB_OUTLINE_ID", "outline" }, { "TAB_GLOSSARY_ID", "glossary" }, { "TAB_RESOURCE_ID", "resources" },
              { "TAB_TRANSCRIPT_ID", "transcript" }, { "LOGO_ID", "logo" } };
    for (const auto& [name, value] : names)
        tr::initConstant(env, cls, name, tr::textAtom(env, value));
    const std::pair<const char*, int32_t> numbers[]
        = { { "PRESENTER_VIDEO_SIZE", kPresenterVideoSize }, { "SIDEBAR_WIDTH", kSidebarWidth },
              { "MARGIN_SIDES", kMarginSides }, { "MARGIN_TOP", kMarginTop }, { "MARGIN_BOTTOM", kMarginBottom },
              { "MARGIN_LOGO_TOP", kMarginLogoTop }, { "MARGIN_LOGO_BOTTOM", kMarginLogoBottom },
              { "MARGIN_VIDEO_TOP", kMarginVideoTop }, { "MARGIN_VIDEO_BOTTOM", kMarginVideoBottom },
              { "MARGIN_ADJUST_PRESENTER_VIDEO", kMarginAdjustPresenterVideo } };
    for (const auto& [name, value] : numbers)
        tr::initConstant(env, cls, name, tr::Ai(env, value));
}

void iosSidebar_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    tapestry::model::storeString(
        self, &sidebarSlots(self, env)->IMG_TAB_BG, env->core()->internConstantString("lesson_tab_bg.png"));
    sidebarSlots(self, env)->MARGIN_TAB_HEIGHT = 37;
    sidebarSlots(self, env)->m_nPresenterVideoWidth = 0;
    sidebarSlots(self, env)->m_nPresenterVideoHeight = 0;
    sidebarSlots(self, env)->m_bShowPresenterVideo = false;
    iosSprite_constructor(self, frame, true, true, env);
    tr::setField(env, self, "m_arrFocusObjects", tr::newArray(env));

    tr::setField(env, self, "m_nWidth", tr::num(env, kSidebarWidth));
    tr::setField(env, self, "m_listControls", tr::newPlainObject(env));
    tr::setField(env, self, "m_arrTabs", tr::newArray(env));
    tr::setField(env, self, "m_listTabs", tr::newPlainObject(env));
    Atom container = fr::makeOf(env, "lumen.display", "Sprite");
    tr::setField(env, self, "m_spControlContainer", container);
    tr::callMethod(env, self->toAtom(), "addChild", { container });

    Atom frameAtom = tr::A(frame);
    Atom logo = tr::construct(env, ClassNumber::iosLogo, { frameAtom });
    tr::setField(env, self, "m_spLogo", logo);
    fr::listenOwn(env, self, logo, "logo_ready", ClassNumber::iosSidebar, "LogoLoaded");

    Atom panel = tr::construct(env, ClassNumber::iosPresenterPanel, { frameAtom });
    tr::setField(env, self, "m_spPresenterPanel", panel);
    sidebarSet(env, panel, "width", kSidebarWidth);
    fr::listenOwn(env, self, panel, "evt_adjust_layout", ClassNumber::iosSidebar, "OnAdjustLayout");

    Atom background = tr::construct(env, ClassNumber::iosImage, { sidebarField(env, self, "IMG_TAB_BG"), falseAtom });
    tr::setField(env, self, "m_spTabBg", background);
    tr::callMethod(env, background, "LoadImage");
    tr::setField(env, self, "m_spPresenterVideoContainer", fr::makeOf(env, "lumen.display", "Sprite"));
}

void iosSidebar_LogoLoaded(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fr::unlistenOwn(
        env, self, sidebarField(env, self, "m_spLogo"), "logo_ready", ClassNumber::iosSidebar, "LogoLoaded");
    sidebarRedrawOf(env, self->toAtom());
}

void iosSidebar_UpdateControls(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Without any "tabs" list (a hidden frame) no panel is offered.
    Atom list = sidebarTabList(env, self);
    Atom strings = sidebarField(env, self, "m_oStringManager");
    for (const SidebarPanel& panel : kSidebarPanels) {
        String* id = tr::newText(env, panel.id);
        if (sidebarOffered(env, self, list, panel.id)) {
            Atom made = sidebarMakePanel(env, self, panel);
            Atom caption = tr::isNothing(strings) ? tr::textAtom(env, "")
                                                  : tr::callMethod(env, strings, "GetString", { tr::A(id) });
            String* text = tr::isNothing(caption) ? tr::newText(env, "") : tr::newText(env, tr::textOf(env, caption));
            iosSidebar_AddControl(self, id, tr::objectOf<tapestry::SpriteObject>(made), text, env);
        } else if (!tr::isNothing(sidebarField(env, self, panel.slot))) {
            iosSidebar_RemoveControl(self, id, env);
        }
        // Resources are never offered: their tab goes whenever a panel was ever set.
        if (std::string_view(panel.id) == "outline" && !tr::isNothing(sidebarField(env, self, "m_oResource")))
            iosSidebar_RemoveControl(self, tr::newText(env, "resources"), env);
    }
}

tapestry::DisplayObjectContainer* iosSidebar_UpdatePresenter(
    tapestry::SpriteObject* self, bool show, int32_t width, int32_t height, String* presenterId, MethodEnv* env)
{
    sidebarSlots(self, env)->m_nPresenterVideoWidth = width;
    sidebarSlots(self, env)->m_nPresenterVideoHeight = height;
    sidebarSlots(self, env)->m_bShowPresenterVideo = show;
    Atom panel = sidebarField(env, self, "m_spPresenterPanel");
    tr::callMethod(env, panel, "UpdatePresenter", { tr::A(presenterId), tr::A(show) });
    sidebarRedrawOf(env, self->toAtom());
    if (!show)
        return nullptr;
    Atom box = sidebarField(env, self, "m_spPresenterVideoContainer");
    tr::trace(env,
        u"CONTAINER SIZE: " + tr::numberText(env, sidebarNumber(env, box, "width")) + u", "
            + tr::numberText(env, sidebarNumber(env, box, "height")));
    return tr::objectOf<tapestry::DisplayObjectContainer>(box);
}

void iosSidebar_OnAdjustLayout(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    sidebarRedrawOf(env, self->toAtom());
}

void iosSidebar_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (tr::flag(env, self->toAtom(), "m_bControlsDirty") || tr::flag(env, self->toAtom(), "m_bStringsDirty"))
        iosSidebar_UpdateControls(self, env);
    iosSprite_Redraw(self, env);
    tr::callMethod(env, fr::graphicsOf(env, self->toAtom()), "clear");
    double width = sidebarWidth(env, self);
    double y = kMarginTop;

    Atom logo = sidebarField(env, self, "m_spLogo");
    Atom panel = sidebarField(env, self, "m_spPresenterPanel");
    bool video = sidebarSlots(self, env)->m_bShowPresenterVideo;
    bool panelOn = tr::flag(env, panel, "Enabled");
    if (tr::flag(env, logo, "Enabled")) {
        tr::callMethod(env, self->toAtom(), "addChild", { logo });
        sidebarSet(env, logo, "y", kMarginLogoTop);
        sidebarSet(env, logo, "x", (width - sidebarNumber(env, logo, "width")) * 0.5);
        y = std::trunc(y + kMarginLogoTop + sidebarNumber(env, logo, "height")) + kMarginLogoBottom;
        if (video || panelOn)
            sidebarSeparator(env, self, y);
    } else {
        sidebarDetach(env, logo);
    }

    Atom box = sidebarField(env, self, "m_spPresenterVideoContainer");
    if (video) {
        iosSidebarInstanceSlots* s = sidebarSlots(self, env);
        Atom size = tr::A(iosSidebar_static_GetPresenterVideoSize(
            tr::courseClass(env, ClassNumber::iosSidebar), s->m_nPresenterVideoWidth, s->m_nPresenterVideoHeight, env));
        double w = sidebarNumber(env, size, "x");
        double h = sidebarNumber(env, size, "y");
        Atom g = fr::graphicsOf(env, box);
        tr::callMethod(env, g, "clear");
        tr::callMethod(env, g, "beginFill", { tr::num(env, 0x000000), tr::num(env, 0) });
        tr::callMethod(env, g, "drawRect", { tr::num(env, 0), tr::num(env, 0), tr::num(env, w), tr::num(env, h) });
        tr::callMethod(env, g, "endFill");
        sidebarSet(env, box, "x", (width - w) * 0.5);
        sidebarSet(env, box, "y", y + kMarginVideoTop);
        tr::callMethod(env, self->toAtom(), "addChild", { box });
        y = std::trunc(y + h + kMarginVideoTop + kMarginVideoBottom);
    } else if (sidebarHasParent(env, box)) {
        tr::callMethod(env, fr::graphicsOf(env, box), "clear");
        sidebarDetach(env, box);
    }

    if (panelOn) {
        if (video)
            y -= kMarginAdjustPresenterVideo;
        tr::callMethod(env, self->toAtom(), "addChild", { panel });
        sidebarSet(env, panel, "y", y);
        y = std::trunc(y + sidebarNumber(env, panel, "height"));
    } else {
        sidebarDetach(env, panel);
    }

    Atom tabs = sidebarField(env, self, "m_arrTabs");
    if (tr::isNothing(tabs))
        return;
    Atom container = sidebarField(env, self, "m_spControlContainer");
    Atom background = sidebarField(env, self, "m_spTabBg");
    double tabHeight = sidebarSlots(self, env)->MARGIN_TAB_HEIGHT;
    if (tr::lengthOf(env, tabs) >= 2) {
        tr::callMethod(env, self->toAtom(), "addChildAt", { background, tr::Ai(env, 0) });
        sidebarSet(env, background, "y", y);
        iosSidebar_LayoutTabs(self, doubleToInt32(y), env);
        sidebarSet(env, container, "y", y + tabHeight);
        sidebarSizeControls(env, self, sidebarHeight(env, self) - (y + tabHeight + kMarginBottom));
    } else {
        sidebarDetach(env, background);
        iosSidebar_LayoutSingleTab(self, doubleToInt32(y), env);
        sidebarSeparator(env, self, y);
        sidebarSet(env, container, "y", y + kSingleTabGap);
        sidebarSizeControls(env, self, sidebarHeight(env, self) - (y + kSingleTabGap + kMarginBottom));
    }
    std::vector<Atom> strip = sidebarTabs(env, self);
    if (tr::isNothing(sidebarField(env, self, "m_oSelectedTab")) && !strip.empty())
        iosSidebar_SetSelectedTab(
            self, tr::newText(env, tr::textOf(env, tr::getProperty(env, strip.front(), "Id"))), env);
}

Atom iosSidebar_GetControl(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    return sidebarEntry(env, sidebarField(env, self, "m_listControls"), id);
}

void iosSidebar_AddControl(
    tapestry::SpriteObject* self, String* id, tapestry::SpriteObject* control, String* text, MethodEnv* env)
{
    if (!id)
        return;
    Atom tab = sidebarTab(env, self, id);
    if (tr::isNothing(tab)) {
        tab = tr::construct(env, ClassNumber::iosTab, { sidebarField(env, self, "m_oFrame"), tr::A(id), tr::A(text) });
        sidebarSet(env, tab, "height", sidebarSlots(self, env)->MARGIN_TAB_HEIGHT);
        tr::setPublicMember(env, sidebarField(env, self, "m_listControls"), id, tr::A(control));
        tr::setPublicMember(env, sidebarField(env, self, "m_listTabs"), id, tab);
        tr::push(env, sidebarField(env, self, "m_arrTabs"), tab);
    } else {
        tr::setProperty(env, tab, "Text", tr::A(text));
    }
    if (!sidebarHasParent(env, tab))
        tr::callMethod(env, self->toAtom(), "addChild", { tab });
    fr::listenOwn(env, self, tab, "ios_btn_clicked", ClassNumber::iosSidebar, "TabClicked");
}

void iosSidebar_RemoveControl(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    Atom tab = sidebarTab(env, self, id);
    if (tr::isNothing(tab))
        return;
    Atom control = sidebarEntry(env, sidebarField(env, self, "m_listControls"), id);
    tr::setPublicMember(env, sidebarField(env, self, "m_listTabs"), id, nullObjectAtom);
    std::vector<Atom> tabs = sidebarTabs(env, self);
    for (uint32_t i = 0; i < tabs.size(); ++i) {
        if (tr::textOf(env, tr::getProperty(env, tabs[i], "Id")) != tr::units(id))
            continue;
        Atom utils = tr::courseClass(env, ClassNumber::iosUtils)->toAtom();
        tr::setField(env, self, "m_arrTabs",
            tr::callMethod(env, utils, "RemoveArrayItem",
                { sidebarField(env, self, "m_arrTabs"), tr::Ai(env, static_cast<int32_t>(i)) }));
        break;
    }
    sidebarDetach(env, tab);
    if (!tr::isNothing(control) && sidebarField(env, self, "m_oSelectedControl") == control) {
        sidebarDetach(env, control);
        tr::setField(env, self, "m_oSelectedControl", nullObjectAtom);
    }
    if (sidebarField(env, self, "m_oSelectedTab") == tab) {
        tr::setProperty(env, tab, "Selected", falseAtom);
        tr::setField(env, self, "m_oSelectedTab", nullObjectAtom);
    }
}

void iosSidebar_SetSelectedTab(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    Atom tab = sidebarTab(env, self, id);
    if (tr::isNothing(tab))
        return;
    Atom previous = sidebarField(env, self, "m_oSelectedTab");
    if (!tr::isNothing(previous))
        tr::setProperty(env, previous, "Selected", falseAtom);
    tr::setField(env, self, "m_oSelectedTab", tab);
    tr::setProperty(env, tab, "Selected", trueAtom);
    iosSidebar_SetSelectedControl(self, id, env);
}

void iosSidebar_SetSelectedControl(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    Atom container = sidebarField(env, self, "m_spControlContainer");
    Atom shown = sidebarField(env, self, "m_oSelectedControl");
    if (sidebarHasParent(env, shown))
        tr::callMethod(env, container, "removeChild", { shown });
    Atom control = sidebarEntry(env, sidebarField(env, self, "m_listControls"), id);
    // Panels are registered as sprites by AddControl.
    Atom asSprite = tr::isNothing(control) ? nullObjectAtom : control;
    tr::setField(env, self, "m_oSelectedControl", asSprite);
    if (!tr::isNothing(asSprite))
        tr::callMethod(env, container, "addChild", { asSprite });
}

void iosSidebar_TabClicked(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom target = event ? tr::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    if (!tr::isInstanceOf(env, target, ClassNumber::iosTab))
        return;
    iosSidebar_SetSelectedTab(self, tr::newText(env, tr::textOf(env, tr::getProperty(env, target, "Id"))), env);
}

void iosSidebar_LayoutSingleTab(tapestry::SpriteObject* self, int32_t, MethodEnv* env)
{
    for (Atom tab : sidebarTabs(env, self))
        sidebarDetach(env, tab);
}

void iosSidebar_LayoutTabs(tapestry::SpriteObject* self, int32_t y, MethodEnv* env)
{
    sidebarOrderTabs(env, self);
    std::vector<Atom> tabs = sidebarTabs(env, self);
    if (tabs.empty())
        return;
    std::vector<double> textWidths;
    double total = 0;
    for (Atom tab : tabs) {
        textWidths.push_back(sidebarNumber(env, tab, "TextWidth"));
        total += textWidths.back();
    }
    double count = static_cast<double>(tabs.size());
    double available = sidebarWidth(env, self) - (count + 2 * kMarginSides - 1);
    double tabHeight = sidebarSlots(self, env)->MARGIN_TAB_HEIGHT;
    double x = kMarginSides;
    if (available > total) {
        // Room to spare: every tab gets its caption's width and an equal share of the rest, one
        // pixel between neighbours; the last takes what is left.
        double assigned = 0;
        for (size_t i = 0; i < tabs.size(); ++i) {
            bool last = i + 1 == tabs.size();
            double w = last ? available - assigned : sidebarHalfUp((available - total) / count + textWidths[i]);
            assigned += w;
            sidebarSet(env, tabs[i], "width", w);
            sidebarSet(env, tabs[i], "height", tabHeight);
            sidebarSet(env, tabs[i], "x", x);
            sidebarSet(env, tabs[i], "y", y);
            if (last)
                tr::setProperty(env, tabs[i], "LastTab", trueAtom);
            sidebarRedrawOf(env, tabs[i]);
            x += w + 1;
        }
    } else {
        // Too narrow: narrow captions keep their width and hand what they leave of an equal share
        // to the tabs still to come; the others get the share.
        std::vector<size_t> byWidth(tabs.size());
        for (size_t i = 0; i < byWidth.size(); ++i)
            byWidth[i] = i;
        std::stable_sort(
            byWidth.begin(), byWidth.end(), [&](size_t a, size_t b) { return textWidths[a] < textWidths[b]; });
        std::vector<double> widths(tabs.size());
        double share = available / count;
        for (size_t k = 0; k < byWidth.size(); ++k) {
            size_t i = byWidth[k];
            size_t after = byWidth.size() - k - 1;
            if (textWidths[i] < share) {
                widths[i] = textWidths[i];
                if (after > 0)
                    share += (share - textWidths[i]) / static_cast<double>(after);
            } else {
                widths[i] = share;
            }
        }
        for (size_t i = 0; i < tabs.size(); ++i) {
            sidebarSet(env, tabs[i], "width", widths[i]);
            sidebarSet(env, tabs[i], "x", sidebarHalfUp(x));
            sidebarSet(env, tabs[i], "y", y);
            if (i + 1 == tabs.size())
                tr::setProperty(env, tabs[i], "LastTab", trueAtom);
            sidebarRedrawOf(env, tabs[i]);
            x += sidebarNumber(env, tabs[i], "width");
        }
    }
    Atom focus = tr::newArray(env);
    Atom controls = sidebarField(env, self, "m_listControls");
    for (Atom tab : tabs)
        tr::push(env, focus,
            sidebarEntry(env, controls, tr::newText(env, tr::textOf(env, tr::getProperty(env, tab, "Id")))));
    tr::setField(env, self, "m_arrFocusObjects", focus);
}

void iosSidebar_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Destroy(self, env);
    tr::setField(env, self, "m_oSelectedControl", nullObjectAtom);
    tr::setField(env, self, "m_oSelectedTab", nullObjectAtom);
    tr::setField(env, self, "m_listControls", nullObjectAtom);
    for (const char* slot : { "m_oOutline", "m_oResource", "m_oGlossary", "m_oTranscript" }) {
        Atom panel = sidebarField(env, self, slot);
        if (tr::isNothing(panel))
            continue;
        tr::callMethod(env, panel, "Destroy");
        tr::setField(env, self, slot, nullObjectAtom);
    }
    Atom tabs = sidebarField(env, self, "m_arrTabs");
    std::vector<Atom> strip = sidebarTabs(env, self);
    for (uint32_t i = 0; i < strip.size(); ++i) {
        tr::callMethod(env, strip[i], "Destroy");
        tr::callMethod(env, tabs, "splice", { tr::Ai(env, static_cast<int32_t>(i)), tr::Ai(env, 1), nullObjectAtom });
    }
    for (const char* slot : { "m_spTabBg", "m_spLogo" }) {
        Atom part = sidebarField(env, self, slot);
        if (!tr::isNothing(part))
            tr::callMethod(env, part, "Destroy");
        tr::setField(env, self, slot, nullObjectAtom);
    }
    Atom panel = sidebarField(env, self, "m_spPresenterPanel");
    if (!tr::isNothing(panel)) {
        fr::unlistenOwn(env, self, panel, "evt_adjust_layout", ClassNumber::iosSidebar, "OnAdjustLayout");
        tr::callMethod(env, panel, "Destroy");
        tr::setField(env, self, "m_spPresenterPanel", nullObjectAtom);
    }
    tr::setField(env, self, "m_arrTabs", nullObjectAtom);
    tr::setField(env, self, "m_listTabs", nullObjectAtom);
    tr::setField(env, self, "m_spControlContainer", nullObjectAtom);
}

tapestry::PointObject* iosSidebar_static_GetPresenterVideoSize(
    ClassClosure*, int32_t width, int32_t height, MethodEnv* env)
{
    double w = width;
    double h = height;
    if (kPresenterVideoSize < width || kPresenterVideoSize < height) {
        double factor = static_cast<double>(kPresenterVideoSize) / std::max(w, h);
        w = std::trunc(w * factor);
        h = std::trunc(h * factor);
    }
    return tr::objectOf<tapestry::PointObject>(
        fr::makeOf(env, "lumen.geom", "Point", { tr::num(env, w), tr::num(env, h) }));
}

} // namespace mvmplus::courseplayer::compiled
