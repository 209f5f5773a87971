// iosSidebar: the column beside the slide area. From the top: the course logo, the presenter video
// box and presenter block, then a strip of tabs over the one panel shown. The panels offered are
// the menu, the glossary and the transcript whose controls are in the layout and whose items of
// the "tabs" list are on; with one panel it shows without a tab. The strip orders its tabs by the
// "tabs" list (items of the "linkleft" and "linkright" groups later) and shares the width among
// them by their caption widths.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/frame/Ids/iosControlManager.h"
#include "generated/courseplayer/frame/Ids/iosGlossary.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosLogo.h"
#include "generated/courseplayer/frame/Ids/iosOptionList.h"
#include "generated/courseplayer/frame/Ids/iosOptionListItem.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Ids/iosOutline.h"
#include "generated/courseplayer/frame/Ids/iosPresenterPanel.h"
#include "generated/courseplayer/frame/Ids/iosSidebar.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosStringManager.h"
#include "generated/courseplayer/frame/Ids/iosTab.h"
#include "generated/courseplayer/frame/Ids/iosTranscript.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosSidebar.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosSidebar.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// The constructor copies this into m_nWidth, and the layout then works from that field. Only the
// presenter panel's width is taken from the constant directly.
constexpr int32_t kSidebarWidth = 202;
constexpr int32_t kPresenterVideoSize = 180;
constexpr int32_t kMarginSides = 0;
constexpr int32_t kMarginTop = 0;
constexpr int32_t kMarginBottom = 0;
// The logo starts this far below the top margin and keeps kMarginLogoBottom free beneath it. A
// logo 60 high leaves the next block at 0 + 13 + 60 + 18 = 91.
constexpr int32_t kMarginLogoTop = 13;
constexpr int32_t kMarginLogoBottom = 18;
constexpr int32_t kMarginVideoTop = 13;
constexpr int32_t kMarginVideoBottom = 13;
// Pulls the presenter block up when a video is shown above it. The video leaves y 13 below its
// lower edge, so moving up 20 lays the block over the last 7 pixels of the video box.
constexpr int32_t kMarginAdjustPresenterVideo = 20;
// The panel shown without a tab starts this far below the separator.
constexpr int32_t kSingleTabGap = 5;

iosSidebarInstanceSlots* sidebarSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosSidebarInstanceSlots>(self, env);
}
// Accepts null and undefined, for which it answers false. Any parent counts, not only the sidebar,
// because panels sit in the control container while the other parts sit in the sidebar itself.
bool sidebarHasParent(MethodEnv* env, Atom object)
{
    return !kit::isNothing(object) && !kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, object));
}
// Takes the object out of whichever container holds it and does nothing when it has none, so
// callers can detach a part without knowing whether it is on display. removeChild must be called
// on the actual parent, since it raises an error for an object that is not a child of the
// container.
void sidebarDetach(MethodEnv* env, Atom object)
{
    if (!sidebarHasParent(env, object))
        return;
    kit::call(env, api::Member::DisplayObjectContainer_removeChild,
        kit::get(env, api::Member::DisplayObject_parent, object), object);
}
// Reads the stored layout width, not the extent of what is currently drawn or attached.
double sidebarWidth(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
}
double sidebarHeight(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
}
// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
double sidebarHalfUp(double value) { return std::floor(value + 0.5); }
void sidebarRedrawOf(MethodEnv* env, Atom sprite) { kit::callWithFrame(env, Member::iosSprite_Redraw, sprite); }

// An entry of one of the sidebar's maps by id (undefined when absent).
Atom sidebarEntry(MethodEnv* env, Atom map, String* id)
{
    // The key is tested before it is read, so an id that was never stored comes back as undefined.
    // An entry stored as null comes back as null, and callers have to treat both as "nothing".
    if (kit::isNothing(map) || !id || !kit::hasDynamicProperty(env, map, id))
        return undefinedAtom;
    return kit::dynamicProperty(env, map, id);
}
// Anything that is not a tab becomes null. This covers ids never added as well as the null that
// RemoveControl leaves in the map, so callers need a single check.
Atom sidebarTab(MethodEnv* env, BaseObject* self, String* id)
{
    Atom tab = sidebarEntry(env, kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listTabs), id);
    return kit::isInstanceOf(env, tab, ClassNumber::iosTab) ? tab : nullObjectAtom;
}
// Gives a copy of the tab array's items in strip order, empty when the array is gone. Callers can
// therefore replace or splice m_arrTabs while looping without disturbing their own iteration, but
// must call again to see the new order.
std::vector<Atom> sidebarTabs(MethodEnv* env, BaseObject* self)
{
    std::vector<Atom> tabs;
    Atom list = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_arrTabs);
    if (kit::isNothing(list))
        return tabs;
    for (uint32_t i = 0, n = kit::lengthOf(env, list); i < n; ++i)
        tabs.push_back(kit::itemOf(env, list, i));
    return tabs;
}
// Null stands for "no list" when there is no option manager. Callers test the result, since the
// lookup itself may also come back with nothing.
Atom sidebarTabList(MethodEnv* env, BaseObject* self)
{
    Atom options = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
    if (kit::isNothing(options))
        return nullObjectAtom;
    return kit::call(env, Member::iosOptionManager_GetOptionList, options, kit::textAtom(env, "sidebaroptions"),
        kit::textAtom(env, "tabs"), kit::textAtom(env, ""));
}

// Two hairlines across the sidebar at p and p + 1: a dark one and a faint light one.
void sidebarSeparator(MethodEnv* env, BaseObject* self, double p)
{
    Atom g = fr::graphicsOf(env, self->toAtom());
    double w = sidebarWidth(env, self);
    const std::pair<double, double> lines[] = { { 0x000000, 0.38 }, { 0xFFFFFF, 0.08 } };
    // With p = 91 the dark line runs at 91 and the light one at 92. The thickness of 0 is what
    // makes them hairlines.
    for (const auto& [colour, alpha] : lines) {
        kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 0), kit::num(env, colour),
            kit::num(env, alpha), falseAtom, kit::textAtom(env, "none"), kit::textAtom(env, "none"), nullObjectAtom,
            kit::num(env, 3));
        kit::call(env, api::Member::Graphics_moveTo, g, kit::num(env, 0), kit::num(env, p));
        kit::call(env, api::Member::Graphics_lineTo, g, kit::num(env, w), kit::num(env, p));
        ++p;
    }
}

// Ties an id to the slot holding the panel and the class that builds it. The same id is used as
// the control's name in the layout, the item's name in the "tabs" list, the key of the caption
// string and the key in both maps, so it has to match in all of these places.
struct SidebarPanel {
    const char* id;
    tapestry::SpriteObject* iosSidebarInstanceSlots::*slot;
    mvmplus::ClassRef<LibraryTag> cls;
};
// UpdateControls walks the table in this order, so new tabs are also appended in this order until
// sidebarOrderTabs sorts them. The "outline" row has a second role: its turn in that loop is when
// the resources tab is removed.
constexpr SidebarPanel kSidebarPanels[] = { { "outline", &iosSidebarInstanceSlots::m_oOutline, Type::iosOutline },
    { "glossary", &iosSidebarInstanceSlots::m_oGlossary, Type::iosGlossary },
    { "transcript", &iosSidebarInstanceSlots::m_oTranscript, Type::iosTranscript } };

// The panel of the id, made once with the frame and the id.
Atom sidebarMakePanel(MethodEnv* env, BaseObject* self, const SidebarPanel& panel)
{
    // A panel outlives its tab. RemoveControl leaves this slot filled, so a panel switched off and
    // on again is the same object and not a fresh one.
    Atom made = kit::A(kit::slots<iosSidebarInstanceSlots>(env, self)->*panel.slot);
    if (!kit::isNothing(made))
        return made;
    made = kit::construct(env, panel.cls,
        kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame), kit::textAtom(env, panel.id));
    kit::store(self, &(kit::slots<iosSidebarInstanceSlots>(env, self)->*panel.slot), made);
    return made;
}

// All three conditions must hold: there is a list, the control manager reports the control as
// enabled, and the list has an item of that name whose value is on. A missing manager or item
// counts as not offered.
bool sidebarOffered(MethodEnv* env, BaseObject* self, Atom list, const char* id)
{
    if (kit::isNothing(list))
        return false;
    Atom controls = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oControlManager);
    if (kit::isNothing(controls)
        || !atomToBoolean(kit::call(
            env, Member::iosControlManager_IsControlEnabled, controls, kit::textAtom(env, id), falseAtom, falseAtom)))
        return false;
    Atom item = kit::call(env, Member::iosOptionList_GetListItemByName, list, kit::textAtom(env, id));
    // The value is compared as text and must be exactly "true"; "True" or "1" leave the panel off.
    return !kit::isNothing(item) && kit::textOf(env, kit::get(env, Member::iosOptionListItem_Value, item)) == u"true";
}

// Every registered panel, those of removed tabs too, takes the content area's width and height.
void sidebarSizeControls(MethodEnv* env, BaseObject* self, double height)
{
    // SetSelectedControl attaches a panel without sizing it, so the panels that are not showing
    // have to be given their size here too. Otherwise a later tab click would bring up a panel
    // with outdated dimensions.
    Atom controls = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listControls);
    if (kit::isNothing(controls))
        return;
    for (Atom key : kit::keysOf(env, controls)) {
        Atom control = kit::dynamicProperty(env, controls, atomToString(env->core(), key));
        if (kit::isNothing(control))
            continue;
        kit::set(env, api::Member::DisplayObject_x, control, kit::num(env, kMarginSides));
        kit::set(
            env, api::Member::DisplayObject_width, control, kit::num(env, sidebarWidth(env, self) - 2 * kMarginSides));
        kit::set(env, api::Member::DisplayObject_height, control, kit::num(env, height));
    }
}

// The tabs' order: their places in the "tabs" list, those of the link groups after the others.
void sidebarOrderTabs(MethodEnv* env, BaseObject* self)
{
    Atom list = sidebarTabList(env, self);
    // n counts only list items that have a tab, so switched-off items leave no holes in the
    // numbering.
    int32_t n = 0;
    uint32_t count = kit::isNothing(list)
        ? 0
        : static_cast<uint32_t>(kit::toNumber(kit::get(env, Member::iosOptionList_Count, list)));
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = kit::call(env, Member::iosOptionList_GetListItemAt, list, kit::Ai(env, static_cast<int32_t>(i)));
        Atom tab = sidebarTab(
            env, self, kit::newText(env, kit::textOf(env, kit::get(env, Member::iosOptionListItem_Name, item))));
        // Items without a tab are skipped. Conversely, a tab that the list does not name keeps the
        // TabIndex it already had and is sorted by that.
        if (kit::isNothing(tab))
            continue;
        std::u16string group = kit::textOf(env, kit::get(env, Member::iosOptionListItem_Group, item));
        // The offsets push the link groups behind the plain tabs, which works while n stays below
        // 10. For example, a "linkleft" item first, a plain one second and a "linkright" one third
        // get 10, 1 and 22, so the strip shows the second, the first and then the third.
        int32_t index = n + (group == u"linkleft" ? 10 : group == u"linkright" ? 20 : 0);
        kit::set(env, Member::iosTab_TabIndex, tab, kit::Ai(env, index));
        ++n;
    }
    std::vector<Atom> tabs = sidebarTabs(env, self);
    std::vector<std::pair<double, Atom>> keyed;
    for (Atom tab : tabs)
        keyed.emplace_back(kit::toNumber(kit::get(env, Member::iosTab_TabIndex, tab)), tab);
    // The sort is stable so that tabs with equal indexes keep their present order and do not swap
    // places from one layout to the next.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The sorted tabs are written back one for one into the existing array. Its length does not
    // change, and m_arrTabs keeps referring to the same array object.
    Atom array = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_arrTabs);
    for (uint32_t i = 0; i < keyed.size(); ++i)
        kit::call(env, builtin::Member::Array_splice, array, kit::Ai(env, static_cast<int32_t>(i)), kit::Ai(env, 1),
            keyed[i].second);
}

} // namespace

// Publishes the ids and measures as class statics. The layout code here reads the constants and
// not these slots, so writing to a static later does not move anything in the sidebar.
void iosSidebar_classInit(ClassClosure* cls, MethodEnv* env)
{
    using S = iosSidebarClassSlots;
    S* statics = kit::classSlots<S>(cls);
    const std::pair<String * S::*, const char*> names[]
        = { { &S::TAB_OUTLINE_ID, "outline" }, { &S::TAB_GLOSSARY_ID, "glossary" },
              { &S::TAB_RESOURCE_ID, "resources" }, { &S::TAB_TRANSCRIPT_ID, "transcript" }, { &S::LOGO_ID, "logo" } };
    for (const auto& [slot, value] : names)
        kit::storeString(cls, &(statics->*slot), kit::newText(env, value));
    const std::pair<int32_t S::*, int32_t> numbers[]
        = { { &S::PRESENTER_VIDEO_SIZE, kPresenterVideoSize }, { &S::SIDEBAR_WIDTH, kSidebarWidth },
              { &S::MARGIN_SIDES, kMarginSides }, { &S::MARGIN_TOP, kMarginTop }, { &S::MARGIN_BOTTOM, kMarginBottom },
              { &S::MARGIN_LOGO_TOP, kMarginLogoTop }, { &S::MARGIN_LOGO_BOTTOM, kMarginLogoBottom },
              { &S::MARGIN_VIDEO_TOP, kMarginVideoTop }, { &S::MARGIN_VIDEO_BOTTOM, kMarginVideoBottom },
              { &S::MARGIN_ADJUST_PRESENTER_VIDEO, kMarginAdjustPresenterVideo } };
    for (const auto& [slot, value] : numbers)
        statics->*slot = value;
}

void iosSidebar_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    // The instance's own fields are filled before the base constructor is called, so whatever that
    // constructor runs already finds them set. IMG_TAB_BG is also needed further down to build the
    // background image.
    kit::storeString(
        self, &sidebarSlots(self, env)->IMG_TAB_BG, env->core()->internConstantString("lesson_tab_bg.png"));
    sidebarSlots(self, env)->MARGIN_TAB_HEIGHT = 37;
    sidebarSlots(self, env)->m_nPresenterVideoWidth = 0;
    sidebarSlots(self, env)->m_nPresenterVideoHeight = 0;
    sidebarSlots(self, env)->m_bShowPresenterVideo = false;
    iosSprite_constructor(self, frame, true, true, env);
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_arrFocusObjects, kit::newArray(env));

    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth, kit::num(env, kSidebarWidth));
    // Three collections work together. m_listControls maps an id to its panel, m_listTabs maps an
    // id to its tab, and m_arrTabs holds the same tabs in strip order. AddControl and
    // RemoveControl have to keep the two tab collections in step.
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listControls, kit::newPlainObject(env));
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_arrTabs, kit::newArray(env));
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listTabs, kit::newPlainObject(env));
    Atom container = kit::construct(env, api::Type::Sprite);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spControlContainer, container);
    // The container for the selected panel is attached once and stays attached. The logo,
    // presenter panel, tab background and video box are only created here; Redraw attaches them
    // when they are wanted.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), container);

    Atom frameAtom = kit::A(frame);
    Atom logo = kit::construct(env, Type::iosLogo, frameAtom);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spLogo, logo);
    // The layout below the logo depends on the logo's height, so the sidebar has to hear when the
    // logo is ready. This listener is dropped again after its first event.
    fr::listenOwn(env, self, logo, "logo_ready", Member::iosSidebar_LogoLoaded);

    Atom panel = kit::construct(env, Type::iosPresenterPanel, frameAtom);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spPresenterPanel, panel);
    kit::set(env, Member::iosSprite_width, panel, kit::num(env, kSidebarWidth));
    // Unlike the logo's listener this one stays for the sidebar's lifetime, because the event may
    // come repeatedly; Destroy removes it.
    fr::listenOwn(env, self, panel, "evt_adjust_layout", Member::iosSidebar_OnAdjustLayout);

    Atom background = kit::construct(env, Type::iosImage,
        kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->IMG_TAB_BG), falseAtom);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spTabBg, background);
    kit::call(env, Member::iosImage_LoadImage, background);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spPresenterVideoContainer,
        kit::construct(env, api::Type::Sprite));
}

// Works once: it stops listening first and then lays everything out again, since the logo's width
// decides its centring and its height moves every block beneath it.
void iosSidebar_LogoLoaded(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    fr::unlistenOwn(env, self, kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spLogo),
        "logo_ready", Member::iosSidebar_LogoLoaded);
    sidebarRedrawOf(env, self->toAtom());
}

// Brings the tabs in line with the current options and captions. Redraw calls it when either dirty
// flag is set. Running it repeatedly is harmless to existing tabs: AddControl only renews the
// caption of a tab it already knows, which is how changed strings reach the strip.
void iosSidebar_UpdateControls(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Without any "tabs" list (a hidden frame) no panel is offered.
    Atom list = sidebarTabList(env, self);
    Atom strings = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oStringManager);
    // The resources check inside the loop is tied to the "outline" row so that it runs once per
    // call and not once per panel.
    for (const SidebarPanel& panel : kSidebarPanels) {
        String* id = kit::newText(env, panel.id);
        if (sidebarOffered(env, self, list, panel.id)) {
            Atom made = sidebarMakePanel(env, self, panel);
            // Without a string manager, or without a string for the id, the caption is empty text
            // and never null.
            Atom caption = kit::isNothing(strings)
                ? kit::textAtom(env, "")
                : kit::call(env, Member::iosStringManager_GetString, strings, kit::A(id));
            String* text
                = kit::isNothing(caption) ? kit::newText(env, "") : kit::newText(env, kit::textOf(env, caption));
            iosSidebar_AddControl(self, id, kit::objectOf<tapestry::SpriteObject>(made), text, env);
        } else if (!kit::isNothing(kit::A(kit::slots<iosSidebarInstanceSlots>(env, self)->*panel.slot))) {
            iosSidebar_RemoveControl(self, id, env);
        }
        // Resources are never offered: their tab goes whenever a panel was ever set.
        if (std::string_view(panel.id) == "outline"
            && !kit::isNothing(kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oResource)))
            iosSidebar_RemoveControl(self, kit::newText(env, "resources"), env);
    }
}

// Stores the video's size and flag, updates the presenter panel, lays the sidebar out and hands
// back the box the video belongs in. With show false the result is null, and the redraw has taken
// the box off the sidebar.
tapestry::DisplayObjectContainer* iosSidebar_UpdatePresenter(
    tapestry::SpriteObject* self, bool show, int32_t width, int32_t height, String* presenterId, MethodEnv* env)
{
    sidebarSlots(self, env)->m_nPresenterVideoWidth = width;
    sidebarSlots(self, env)->m_nPresenterVideoHeight = height;
    sidebarSlots(self, env)->m_bShowPresenterVideo = show;
    Atom panel = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spPresenterPanel);
    // This has to come before the redraw, which reads the panel's Enabled state and height to
    // place it and everything below it.
    kit::call(env, Member::iosPresenterPanel_UpdatePresenter, panel, kit::A(presenterId), kit::A(show));
    sidebarRedrawOf(env, self->toAtom());
    if (!show)
        return nullptr;
    // The box is returned only after the redraw, so the caller receives it already attached,
    // positioned and given its fitted size.
    Atom box = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spPresenterVideoContainer);
    tapestry::frame::frameTrace(env,
        u"CONTAINER SIZE: " + kit::numberText(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_width, box)))
            + u", " + kit::numberText(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_height, box))));
    return kit::objectOf<tapestry::DisplayObjectContainer>(box);
}

// The presenter panel's height feeds the position of the tabs and the height left for the panels,
// so a change there needs a complete layout.
void iosSidebar_OnAdjustLayout(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    sidebarRedrawOf(env, self->toAtom());
}

// y runs down the column: a block that is present takes its place and moves y on, an absent one is
// detached and takes no room. With a logo 60 high, a 360 by 240 video, a presenter block 50 high
// and several tabs, y goes 0, 91, 237, back to 217, then 267. The strip sits at 267 and the
// content at 304, which leaves 296 in a sidebar 600 high.
void iosSidebar_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The set of tabs must be current before anything is placed, because their number decides
    // below between a strip and a single panel.
    if ((kit::slots<iosSpriteInstanceSlots>(env, self)->m_bControlsDirty != 0)
        || (kit::slots<iosSpriteInstanceSlots>(env, self)->m_bStringsDirty != 0))
        iosSidebar_UpdateControls(self, env);
    iosSprite_Redraw(self, env);
    // Removes the separators of the previous pass; they would otherwise stay visible at their old
    // heights after the blocks move.
    kit::call(env, api::Member::Graphics_clear, fr::graphicsOf(env, self->toAtom()));
    double width = sidebarWidth(env, self);
    double y = kMarginTop;

    Atom logo = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spLogo);
    Atom panel = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spPresenterPanel);
    bool video = sidebarSlots(self, env)->m_bShowPresenterVideo;
    bool panelOn = atomToBoolean(kit::get(env, Member::iosPresenterPanel_Enabled, panel));
    if (atomToBoolean(kit::get(env, Member::iosLogo_Enabled, logo))) {
        // Adding a child that is already attached only moves it to the front, so this needs no
        // check and creates no duplicate.
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), logo);
        kit::set(env, api::Member::DisplayObject_y, logo, kit::num(env, kMarginLogoTop));
        kit::set(env, api::Member::DisplayObject_x, logo,
            kit::num(env, (width - kit::toNumber(kit::get(env, Member::iosSprite_width, logo))) * 0.5));
        // The fraction of the logo's height is cut off before the bottom margin is added: a height
        // of 60.7 gives 73 + 18 = 91. The later blocks truncate in the same way, so y stays a
        // whole number and its conversion to int32_t for the tab layout loses nothing.
        y = std::trunc(y + kMarginLogoTop + kit::toNumber(kit::get(env, Member::iosSprite_height, logo)))
            + kMarginLogoBottom;
        // The separator is drawn here only when a presenter block or video follows. Without one,
        // the tab background or the single panel's own separator comes at this same y.
        if (video || panelOn)
            sidebarSeparator(env, self, y);
    } else {
        sidebarDetach(env, logo);
    }

    Atom box = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spPresenterVideoContainer);
    if (video) {
        iosSidebarInstanceSlots* s = sidebarSlots(self, env);
        Atom size = kit::A(iosSidebar_static_GetPresenterVideoSize(kit::courseClass(env, ClassNumber::iosSidebar),
            s->m_nPresenterVideoWidth, s->m_nPresenterVideoHeight, env));
        double w = kit::slotsOf<api::PointInstanceSlots>(env, size)->x;
        double h = kit::slotsOf<api::PointInstanceSlots>(env, size)->y;
        Atom g = fr::graphicsOf(env, box);
        kit::call(env, api::Member::Graphics_clear, g);
        // The rectangle is fully transparent. It is there to give the empty box an extent, because
        // a sprite's width and height come from its contents.
        kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0x000000), kit::num(env, 0));
        kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
            kit::num(env, h));
        kit::call(env, api::Member::Graphics_endFill, g);
        // Centres the box by its fitted width: a video 180 wide stands at (202 - 180) / 2 = 11.
        kit::set(env, api::Member::DisplayObject_x, box, kit::num(env, (width - w) * 0.5));
        kit::set(env, api::Member::DisplayObject_y, box, kit::num(env, y + kMarginVideoTop));
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), box);
        y = std::trunc(y + h + kMarginVideoTop + kMarginVideoBottom);
    } else if (sidebarHasParent(env, box)) {
        kit::call(env, api::Member::Graphics_clear, fr::graphicsOf(env, box));
        sidebarDetach(env, box);
    }

    if (panelOn) {
        // Applies only with a video above; without it y is already where the block should start,
        // directly after the logo's margin.
        if (video)
            y -= kMarginAdjustPresenterVideo;
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), panel);
        kit::set(env, api::Member::DisplayObject_y, panel, kit::num(env, y));
        y = std::trunc(y + kit::toNumber(kit::get(env, Member::iosSprite_height, panel)));
    } else {
        sidebarDetach(env, panel);
    }

    Atom tabs = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_arrTabs);
    if (kit::isNothing(tabs))
        return;
    Atom container = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spControlContainer);
    Atom background = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spTabBg);
    double tabHeight = sidebarSlots(self, env)->MARGIN_TAB_HEIGHT;
    // A strip makes sense from two tabs on. With one tab, or none, the other branch hides the
    // strip and gives its height to the panel.
    if (kit::lengthOf(env, tabs) >= 2) {
        // Index 0 puts the background behind all other children, so the tabs remain visible on top
        // of it.
        kit::call(env, api::Member::DisplayObjectContainer_addChildAt, self->toAtom(), background, kit::Ai(env, 0));
        kit::set(env, api::Member::DisplayObject_y, background, kit::num(env, y));
        iosSidebar_LayoutTabs(self, doubleToInt32(y), env);
        kit::set(env, api::Member::DisplayObject_y, container, kit::num(env, y + tabHeight));
        // The panels get what is left below the strip. A sidebar 600 high with y = 267 leaves 600
        // - (267 + 37 + 0) = 296; in the branch without a strip the same y leaves 600 - (267 + 5 +
        // 0) = 328.
        sidebarSizeControls(env, self, sidebarHeight(env, self) - (y + tabHeight + kMarginBottom));
    } else {
        sidebarDetach(env, background);
        iosSidebar_LayoutSingleTab(self, doubleToInt32(y), env);
        sidebarSeparator(env, self, y);
        kit::set(env, api::Member::DisplayObject_y, container, kit::num(env, y + kSingleTabGap));
        sidebarSizeControls(env, self, sidebarHeight(env, self) - (y + kSingleTabGap + kMarginBottom));
    }
    // Read after the layout, so the first entry is the first tab in sorted order. A selection is
    // made only when there is none: at the first layout with tabs, or after RemoveControl took the
    // selected tab away. It is needed for a lone hidden tab as well, because selecting it is what
    // attaches its panel.
    std::vector<Atom> strip = sidebarTabs(env, self);
    if (kit::isNothing(kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedTab))
        && !strip.empty())
        iosSidebar_SetSelectedTab(
            self, kit::newText(env, kit::textOf(env, kit::get(env, Member::iosTab_Id, strip.front()))), env);
}

// A panel stays registered when its tab is removed, so a result here does not mean that the panel
// is currently offered. An id never added gives undefined.
Atom iosSidebar_GetControl(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    return sidebarEntry(env, kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listControls), id);
}

// For a new id this builds the tab and registers tab and panel. For a known id only the caption
// changes and the control argument is ignored, so replacing a panel requires removing its tab
// first. A null id is ignored.
void iosSidebar_AddControl(
    tapestry::SpriteObject* self, String* id, tapestry::SpriteObject* control, String* text, MethodEnv* env)
{
    if (!id)
        return;
    Atom tab = sidebarTab(env, self, id);
    if (kit::isNothing(tab)) {
        tab = kit::construct(env, Type::iosTab,
            kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame), kit::A(id), kit::A(text));
        // The height set here is what the tab keeps when the captions do not fit, since that
        // branch of LayoutTabs sets only width and position.
        kit::set(env, Member::iosSprite_height, tab, kit::num(env, sidebarSlots(self, env)->MARGIN_TAB_HEIGHT));
        kit::setDynamicProperty(env,
            kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listControls), id, kit::A(control));
        kit::setDynamicProperty(
            env, kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listTabs), id, tab);
        kit::push(env, kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_arrTabs), tab);
    } else {
        kit::set(env, Member::iosTab_Text, tab, kit::A(text));
    }
    // This applies to known tabs too. While there is a single tab it is detached, and when a
    // second panel becomes available this is the step that puts the first tab back on the sidebar.
    if (!sidebarHasParent(env, tab))
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), tab);
    fr::listenOwn(env, self, tab, "ios_btn_clicked", Member::iosSidebar_TabClicked);
}

// Takes the tab out of the strip and clears any selection that refers to it. The panel stays in
// m_listControls and in its own slot, ready to be offered again. An id without a tab is ignored.
void iosSidebar_RemoveControl(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    Atom tab = sidebarTab(env, self, id);
    if (kit::isNothing(tab))
        return;
    Atom control
        = sidebarEntry(env, kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listControls), id);
    // The entry is set to null and not deleted; sidebarTab reads null as "no tab", so AddControl
    // will build a new one for this id.
    kit::setDynamicProperty(
        env, kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listTabs), id, nullObjectAtom);
    std::vector<Atom> tabs = sidebarTabs(env, self);
    for (uint32_t i = 0; i < tabs.size(); ++i) {
        if (kit::textOf(env, kit::get(env, Member::iosTab_Id, tabs[i])) != kit::units(id))
            continue;
        // The helper's result is stored back as the array, so code that fetched m_arrTabs earlier
        // should read the slot again. The index comes from the copy taken before the loop and is
        // good for one removal, hence the break.
        kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_arrTabs,
            kit::callStatic(env, Member::iosUtils_static_RemoveArrayItem,
                kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_arrTabs),
                kit::Ai(env, static_cast<int32_t>(i))));
        break;
    }
    sidebarDetach(env, tab);
    // The panel leaves the display only if it is the one being shown; removing another tab does
    // not touch the visible panel.
    if (!kit::isNothing(control)
        && kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedControl) == control) {
        sidebarDetach(env, control);
        kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedControl, nullObjectAtom);
    }
    // Clearing the selection is the signal for Redraw to choose the first remaining tab.
    if (kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedTab) == tab) {
        kit::set(env, Member::iosTab_Selected, tab, falseAtom);
        kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedTab, nullObjectAtom);
    }
}

// Marks the tab as selected and brings up its panel. An id without a tab leaves the current
// selection and panel as they are.
void iosSidebar_SetSelectedTab(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    Atom tab = sidebarTab(env, self, id);
    if (kit::isNothing(tab))
        return;
    // The old tab is switched off before the new one is switched on. If both are the same tab, it
    // therefore ends up selected; the opposite order would leave it switched off.
    Atom previous = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedTab);
    if (!kit::isNothing(previous))
        kit::set(env, Member::iosTab_Selected, previous, falseAtom);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedTab, tab);
    kit::set(env, Member::iosTab_Selected, tab, trueAtom);
    iosSidebar_SetSelectedControl(self, id, env);
}

// Swaps the panel in the container, so that at most one is on display through it. This does not
// touch the tabs' selected state, which SetSelectedTab handles before calling here.
void iosSidebar_SetSelectedControl(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    Atom container = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spControlContainer);
    Atom shown = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedControl);
    if (sidebarHasParent(env, shown))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, container, shown);
    Atom control
        = sidebarEntry(env, kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listControls), id);
    // Panels are registered as sprites by AddControl.
    Atom asSprite = kit::isNothing(control) ? nullObjectAtom : control;
    // An id without a registered panel stores null and leaves the container empty; the former
    // panel has already been taken out by then.
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedControl, asSprite);
    if (!kit::isNothing(asSprite))
        kit::call(env, api::Member::DisplayObjectContainer_addChild, container, asSprite);
}

// Handles clicks for all tabs, telling them apart by the event's target. A missing event or a
// target that is not a tab is ignored.
void iosSidebar_TabClicked(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    if (!kit::isInstanceOf(env, target, ClassNumber::iosTab))
        return;
    iosSidebar_SetSelectedTab(self, kit::newText(env, kit::textOf(env, kit::get(env, Member::iosTab_Id, target))), env);
}

// Only detaches the tabs from the display. They stay in the map and the array, so they still
// count, can be selected and can be attached again by AddControl.
void iosSidebar_LayoutSingleTab(tapestry::SpriteObject* self, int32_t, MethodEnv* env)
{
    for (Atom tab : sidebarTabs(env, self))
        sidebarDetach(env, tab);
}

// Places the tabs at height y and divides the width between them by one of two rules, depending on
// whether all captions fit. It finishes by rebuilding the focus list in the same order.
void iosSidebar_LayoutTabs(tapestry::SpriteObject* self, int32_t y, MethodEnv* env)
{
    // Sorting comes before the copy is taken, because the loops below place tabs from left to
    // right in the order of that copy.
    sidebarOrderTabs(env, self);
    std::vector<Atom> tabs = sidebarTabs(env, self);
    if (tabs.empty())
        return;
    std::vector<double> textWidths;
    double total = 0;
    for (Atom tab : tabs) {
        textWidths.push_back(kit::toNumber(kit::get(env, Member::iosTab_TextWidth, tab)));
        total += textWidths.back();
    }
    double count = static_cast<double>(tabs.size());
    // Sets aside one pixel between neighbours: three tabs in 202 leave 202 - (3 + 0 - 1) = 200 for
    // the tabs themselves.
    double available = sidebarWidth(env, self) - (count + 2 * kMarginSides - 1);
    double tabHeight = sidebarSlots(self, env)->MARGIN_TAB_HEIGHT;
    double x = kMarginSides;
    if (available > total) {
        // Room to spare: every tab gets its caption's width and an equal share of the rest, one
        // pixel between neighbours; the last takes what is left.
        double assigned = 0;
        for (size_t i = 0; i < tabs.size(); ++i) {
            bool last = i + 1 == tabs.size();
            // Captions of 40, 50 and 60 in 200 leave 50 to spare, or 16.67 each. The first two
            // round to 57 and 67, and the last takes 200 - 124 = 76. They start at 0, 58 and 126
            // and end exactly at 202, because the last tab absorbs the rounding of the others.
            double w = last ? available - assigned : sidebarHalfUp((available - total) / count + textWidths[i]);
            assigned += w;
            kit::set(env, api::Member::DisplayObject_width, tabs[i], kit::num(env, w));
            kit::set(env, api::Member::DisplayObject_height, tabs[i], kit::num(env, tabHeight));
            kit::set(env, api::Member::DisplayObject_x, tabs[i], kit::num(env, x));
            kit::set(env, api::Member::DisplayObject_y, tabs[i], kit::num(env, y));
            if (last)
                kit::set(env, Member::iosTab_LastTab, tabs[i], trueAtom);
            // The redraw follows the new size and position, so the tab draws itself with the final
            // values.
            sidebarRedrawOf(env, tabs[i]);
            x += w + 1;
        }
    } else {
        // Too narrow: narrow captions keep their width and hand what they leave of an equal share
        // to the tabs still to come; the others get the share.
        std::vector<size_t> byWidth(tabs.size());
        for (size_t i = 0; i < byWidth.size(); ++i)
            byWidth[i] = i;
        // Going from the narrowest caption to the widest matters because the share can only grow.
        // Once a caption reaches the share, all later ones do as well, so no width handed out
        // earlier needs correcting. Indexes are sorted, not tabs, which keeps the strip's order.
        std::stable_sort(
            byWidth.begin(), byWidth.end(), [&](size_t a, size_t b) { return textWidths[a] < textWidths[b]; });
        std::vector<double> widths(tabs.size());
        // Captions of 30, 100 and 120 in 200 start with a share of 66.67. The first keeps 30 and
        // hands 36.67 to the two others, raising the share to 85, so the widths are 30, 85 and 85,
        // again 200 in total.
        double share = available / count;
        for (size_t k = 0; k < byWidth.size(); ++k) {
            size_t i = byWidth[k];
            size_t after = byWidth.size() - k - 1;
            if (textWidths[i] < share) {
                widths[i] = textWidths[i];
                // The last tab has no one to pass its surplus to, and the check also prevents a
                // division by zero.
                if (after > 0)
                    share += (share - textWidths[i]) / static_cast<double>(after);
            } else {
                widths[i] = share;
            }
        }
        for (size_t i = 0; i < tabs.size(); ++i) {
            kit::set(env, api::Member::DisplayObject_width, tabs[i], kit::num(env, widths[i]));
            // Only the position given to the tab is rounded. x itself keeps its fraction, so
            // rounding errors do not add up along the strip.
            kit::set(env, api::Member::DisplayObject_x, tabs[i], kit::num(env, sidebarHalfUp(x)));
            kit::set(env, api::Member::DisplayObject_y, tabs[i], kit::num(env, y));
            if (i + 1 == tabs.size())
                kit::set(env, Member::iosTab_LastTab, tabs[i], trueAtom);
            sidebarRedrawOf(env, tabs[i]);
            // Advances by the width the tab reports after its redraw, not by the computed one, so
            // the next tab follows the actual edge. No gap is added in this branch.
            x += kit::toNumber(kit::get(env, api::Member::DisplayObject_width, tabs[i]));
        }
    }
    // The focus list holds the panels, not the tabs, and follows the strip's order. It is built
    // anew on each pass because the order or the set of tabs may have changed.
    Atom focus = kit::newArray(env);
    Atom controls = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listControls);
    for (Atom tab : tabs)
        kit::push(env, focus,
            sidebarEntry(env, controls, kit::newText(env, kit::textOf(env, kit::get(env, Member::iosTab_Id, tab)))));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_arrFocusObjects, focus);
}

// Runs the base class's teardown first, then drops the sidebar's references and destroys its
// parts. m_arrTabs is cleared late because the loop over the tabs still needs it.
void iosSidebar_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Destroy(self, env);
    // The selection and the map are further references to panels and tabs that are destroyed
    // through their own slots below, so they are only set to null here.
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedControl, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_oSelectedTab, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listControls, nullObjectAtom);
    using S = iosSidebarInstanceSlots;
    for (tapestry::SpriteObject* S::*slot : { &S::m_oOutline, &S::m_oResource, &S::m_oGlossary, &S::m_oTranscript }) {
        Atom panel = kit::A(kit::slots<S>(env, self)->*slot);
        if (kit::isNothing(panel))
            continue;
        tapestry::frame::destroyPart(env, panel);
        // The slot is emptied right after its panel is destroyed, so nothing can reach the panel
        // through it and a second pass would skip it.
        kit::storeObject(self, &(kit::slots<S>(env, self)->*slot), nullptr);
    }
    Atom tabs = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_arrTabs);
    std::vector<Atom> strip = sidebarTabs(env, self);
    for (uint32_t i = 0; i < strip.size(); ++i) {
        tapestry::frame::destroyPart(env, strip[i]);
        // Each destroyed tab is replaced by null and not removed. The array keeps its length, so
        // the index from the copy continues to match.
        kit::call(env, builtin::Member::Array_splice, tabs, kit::Ai(env, static_cast<int32_t>(i)), kit::Ai(env, 1),
            nullObjectAtom);
    }
    tapestry::frame::destroyParts(env, self, &iosSidebarInstanceSlots::m_spTabBg, &iosSidebarInstanceSlots::m_spLogo);
    Atom panel = kit::slotValue(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spPresenterPanel);
    if (!kit::isNothing(panel)) {
        // The listener goes before the panel is destroyed, so an event sent during the panel's
        // teardown cannot start a layout of a half-dismantled sidebar.
        fr::unlistenOwn(env, self, panel, "evt_adjust_layout", Member::iosSidebar_OnAdjustLayout);
        kit::call(env, Member::iosPresenterPanel_Destroy, panel);
        kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spPresenterPanel, nullObjectAtom);
    }
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_arrTabs, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_listTabs, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosSidebarInstanceSlots>(env, self)->m_spControlContainer, nullObjectAtom);
}

// Fits a video into a square of kPresenterVideoSize while keeping its proportions, and never
// enlarges it. A 100 by 80 video stays as it is; 400 by 225 gets the factor 180 / 400 = 0.45 and
// becomes 180 by 101, with the fraction of 101.25 cut off.
tapestry::PointObject* iosSidebar_static_GetPresenterVideoSize(
    ClassClosure*, int32_t width, int32_t height, MethodEnv* env)
{
    double w = width;
    double h = height;
    if (kPresenterVideoSize < width || kPresenterVideoSize < height) {
        // The longer side sets the factor, so both sides fit. It exceeds 180 whenever this line is
        // reached, which rules out a division by zero for empty sizes.
        double factor = static_cast<double>(kPresenterVideoSize) / std::max(w, h);
        w = std::trunc(w * factor);
        h = std::trunc(h * factor);
    }
    return kit::objectOf<tapestry::PointObject>(
        kit::construct(env, api::Type::Point, kit::num(env, w), kit::num(env, h)));
}

} // namespace mvmplus::courseplayer::compiled
