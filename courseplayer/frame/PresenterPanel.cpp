// iosPresenterPanel: the presenter block of the sidebar. It shows the current presenter's photo
// (while no presenter video plays), name, job title and one link: the biography, which opens the
// information pop-up, or the e-mail address, which opens a mail link. The panel's height follows
// what it shows; a photo arriving later redraws it and asks the sidebar for a new layout.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "courseplayer/frame/PresenterMail.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Ids/iosPresenterData.h"
#include "generated/courseplayer/frame/Ids/iosPresenterPanel.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosStringManager.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosPresenterPanel.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosPresenterPanel.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

iosPresenterPanelInstanceSlots* panelSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosPresenterPanelInstanceSlots>(self, env);
}
// Looks up a text by its id in the string manager; without a manager the label stays empty.
Atom panelString(MethodEnv* env, BaseObject* self, const char* id)
{
    Atom strings = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oStringManager);
    return kit::isNothing(strings)
        ? kit::textAtom(env, "")
        : kit::call(env, Member::iosStringManager_GetString, strings, kit::textAtom(env, id));
}
// Having a parent is what counts as shown. OnLinkClicked relies on this to tell which link is in
// the row.
bool panelShown(MethodEnv* env, Atom object)
{
    return !kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, object));
}
// Does nothing for an object without a parent, so Redraw can call it whether or not the part was
// shown before.
void panelDetach(MethodEnv* env, Atom object)
{
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, object);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, object);
}
void panelAdd(MethodEnv* env, BaseObject* self, Atom child)
{
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), child);
}
// The same bound method is used to add the photo listener in UpdatePresenter and to remove it in
// OnPhotoLoaded.
Atom panelPhotoHandler(MethodEnv* env, BaseObject* self)
{
    return kit::boundMethod(env, self, nullObjectAtom, Member::iosPresenterPanel_OnPhotoLoaded);
}

// Creates a text label, stores it in the slot named by the member pointer and sets its font and
// colour. The label is not put on the display list: the caller does that, or Redraw does when the
// label is needed.
Atom panelLabel(MethodEnv* env, BaseObject* self, tapestry::SpriteObject* iosPresenterPanelInstanceSlots::*slot,
    double size, bool bold, double colour)
{
    Atom label = kit::construct(env, Type::iosText);
    kit::store(self, &(kit::slots<iosPresenterPanelInstanceSlots>(env, self)->*slot), label);
    kit::set(env, Member::iosText_Size, label, kit::Ai(env, static_cast<int32_t>(size)));
    kit::set(env, Member::iosText_Bold, label, kit::A(bold));
    kit::set(env, Member::iosText_TextFill, label, fr::solidFill(env, colour));
    return label;
}

// The link in its row: the presenter's alignment, the inner width, centred in the row, covered by
// the invisible touch area.
double panelPlaceLink(
    MethodEnv* env, BaseObject* self, Atom link, const char* align, double innerWidth, double y, double row)
{
    kit::set(env, Member::iosText_Align, link, kit::textAtom(env, align));
    kit::set(env, api::Member::DisplayObject_width, link, kit::num(env, innerWidth));
    kit::set(env, api::Member::DisplayObject_x, link, kit::num(env, 11));
    // Centres the link in its row: with y 51, a row of 30 and a link 20 high, the top is 51 + 10 *
    // 0.5 = 56.
    double top = y + (row - kit::toNumber(kit::get(env, api::Member::DisplayObject_height, link))) * 0.5;
    kit::set(env, api::Member::DisplayObject_y, link, kit::num(env, top));
    panelAdd(env, self, link);
    // One touch area serves both links, so its shape is cleared and drawn again for the link now
    // shown.
    Atom button = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton);
    Atom g = fr::graphicsOf(env, button);
    kit::call(env, api::Member::Graphics_clear, g);
    // An alpha of 0 makes the fill invisible, yet the filled area still takes clicks.
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xFF0000), kit::num(env, 0));
    // The area is taller than the text to make it easier to hit: for a text 14 high it runs from 5
    // above the link's top to 21 below it.
    kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, -5),
        kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_width, link))),
        kit::num(env, kit::toNumber(kit::get(env, Member::iosText_TextHeight, link)) + 12));
    kit::set(env, api::Member::DisplayObject_x, button,
        kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_x, link))));
    kit::set(env, api::Member::DisplayObject_y, button,
        kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_y, link))));
    // Added after the link so that it lies on top and receives the click. Adding a child that is
    // already there moves it to the top.
    panelAdd(env, self, button);
    // The bottom of the row, from which the caller goes on counting the panel's height.
    return y + row;
}

} // namespace

void iosPresenterPanel_classInit(ClassClosure* cls, MethodEnv* env)
{
    kit::storeString(cls, &kit::classSlots<iosPresenterPanelClassSlots>(cls)->EVENT_ADJUST_LAYOUT,
        kit::newText(env, "evt_adjust_layout"));
}

// Sets the fixed values, runs the base constructor, reads the default presenter and the presenter
// XML, then builds the labels, the touch area and the photo mask. The presenters are created last,
// because they come from the XML stored here. A null frame is accepted and leaves the panel
// without presenters.
void iosPresenterPanel_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    iosPresenterPanelInstanceSlots* s = panelSlots(self, env);
    s->MARGIN_TOP = 18;
    s->MARGIN_LEFT = 11;
    s->MARGIN_RIGHT = 11;
    s->MARGIN_BOTTOM = 18;
    s->MARGIN_IMAGE_RIGHT = 7;
    s->MARGIN_IMAGE_BOTTOM = 3;
    s->MARGIN_INFO_LOGO_CENTER = 40;
    s->MARGIN_INFO_NOLOGO_CENTER = 30;
    s->m_bEnabled = false;
    s->m_bShowPresenterVideo = false;
    // Pairs each string slot with its constant text, so that one loop can store them all.
    const std::pair<String**, const char*> names[]
        = { { &s->DEFAULT_PRESENTER, "default" }, { &s->PRESENTER_NONE, "none" }, { &s->STRING_INFO, "more_info" },
              { &s->STRING_BIO, "bio" }, { &s->STRING_EMAIL, "send_an_email" }, { &s->m_strDefaultPresenter, "" } };
    for (const auto& [slot, value] : names)
        kit::storeString(self, slot, env->core()->internConstantString(value));
    iosSprite_constructor(self, frame, false, false, env);

    // Read after the base constructor, since the option manager is in a slot of the base class.
    // Without a manager the default presenter stays empty, which UpdatePresenter treats like
    // "none".
    Atom options = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
    if (!kit::isNothing(options))
        kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_strDefaultPresenter,
            kit::call(env, Member::iosOptionManager_GetOptionAsString, options, kit::textAtom(env, "sidebaroptions"),
                kit::textAtom(env, "info_enabled.default"), kit::textAtom(env, "")));
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_xmlData,
        frame ? kit::call(env, Member::iosFrame_GetPresenterXML, frame->toAtom()) : nullObjectAtom);

    Atom name = panelLabel(env, self, &iosPresenterPanelInstanceSlots::m_spName, 12, true, 0xCCCBC7);
    kit::set(env, Member::iosText_Wrap, name, trueAtom);
    kit::set(env, Member::iosText_Truncate, name, trueAtom);
    // The name is put on the panel here and stays there; title and links are added and removed by
    // Redraw, depending on the presenter.
    panelAdd(env, self, name);
    Atom title = panelLabel(env, self, &iosPresenterPanelInstanceSlots::m_spTitle, 11, false, 0xCCCBC7);
    kit::set(env, Member::iosText_Truncate, title, trueAtom);
    Atom email = panelLabel(env, self, &iosPresenterPanelInstanceSlots::m_spEmail, 11, false, 0x2E9EE5);
    // The fixed height matters to panelPlaceLink, which centres the link by it. The e-mail text is
    // set once here, while the text of the other link depends on the presenter and is chosen in
    // Redraw.
    kit::set(env, api::Member::DisplayObject_height, email, kit::num(env, 20));
    kit::set(env, Member::iosText_Text, email, panelString(env, self, "send_an_email"));
    Atom info = panelLabel(env, self, &iosPresenterPanelInstanceSlots::m_spMoreInfo, 11, false, 0x2E9EE5);
    kit::set(env, api::Member::DisplayObject_height, info, kit::num(env, 20));

    Atom button = kit::construct(env, api::Type::Sprite);
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton, button);
    kit::call(env, api::Member::EventDispatcher_addEventListener, button, kit::textAtom(env, "click"),
        kit::boundMethod(env, self, nullObjectAtom, Member::iosPresenterPanel_OnLinkClicked));
    // A starting height, which holds until Redraw has a presenter to draw and stores the height it
    // worked out.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, 135));
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_shPhotoMask,
        kit::construct(env, api::Type::Shape));
    iosPresenterPanel_CreatePresenters(self, env);
}

// Builds the map from presenter id to presenter object, in which UpdatePresenter looks up its ids.
// Creating a presenter that has a photo also starts the load of that photo, so the loads begin
// here and not when a presenter is chosen.
void iosPresenterPanel_CreatePresenters(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom map = kit::newPlainObject(env);
    // Stored before the XML is checked, so that a course without presenters still has an empty map
    // to search.
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_listPresenters, map);
    XmlNode* presenters
        = fr::nodeOf(kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_xmlData));
    if (!presenters)
        return;
    for (XmlNode* element : fr::elementChildren(presenters, u"presenter")) {
        Atom presenter = kit::construct(env, Type::iosPresenterData, fr::wrap(env, element));
        String* id = kit::newText(env, fr::attributeText(element, u"id"));
        // The id is the key, so a later presenter with the same id takes the place of an earlier
        // one in the map.
        kit::setDynamicProperty(env, map, id, presenter);
    }
}

bool iosPresenterPanel_Enabled_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return panelSlots(self, env)->m_bEnabled;
}

// Chooses the presenter for the given id and redraws the panel. The id is resolved first, then
// compared with the current presenter and last looked up in the map. Enabled tells the caller
// afterwards whether there is a presenter to show.
void iosPresenterPanel_UpdatePresenter(tapestry::SpriteObject* self, String* id, bool showVideo, MethodEnv* env)
{
    // Stored ahead of the early returns, so that the next Redraw knows about the video whichever
    // way this method ends.
    panelSlots(self, env)->m_bShowPresenterVideo = showVideo;
    std::u16string wanted = kit::units(id);
    // "default" stands for the presenter named in the course options. That option may itself be
    // "none" or empty, so the test for no presenter has to come after this step.
    if (wanted == u"default")
        wanted = kit::units(panelSlots(self, env)->m_strDefaultPresenter);
    if (wanted == u"none" || wanted.empty()) {
        kit::storeCoerced(
            self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter, nullObjectAtom);
        panelSlots(self, env)->m_bEnabled = false;
        return;
    }
    Atom current = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter);
    // Asking again for the current presenter ends here, without a second listener or another
    // redraw.
    if (!kit::isNothing(current) && kit::textOf(env, kit::get(env, Member::iosPresenterData_Id, current)) == wanted)
        return;
    Atom map = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_listPresenters);
    String* key = kit::newText(env, wanted);
    // An id that is not in the map gives undefined, which the next test treats as no presenter.
    Atom presenter = kit::hasDynamicProperty(env, map, key) ? kit::dynamicProperty(env, map, key) : undefinedAtom;
    if (kit::isNothing(presenter)) {
        panelSlots(self, env)->m_bEnabled = false;
        return;
    }
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter, presenter);
    panelSlots(self, env)->m_bEnabled = true;
    // Listens only while the photo work has not ended, because an ended one sends its event no
    // more. While a video plays the photo is not shown, so there is nothing to wait for.
    if (!atomToBoolean(kit::get(env, Member::iosPresenterData_PhotoLoaded, presenter)) && !showVideo)
        kit::call(env, api::Member::EventDispatcher_addEventListener, presenter, kit::textAtom(env, "evt_photo_loaded"),
            panelPhotoHandler(env, self));
    // Draws at once, without the picture if it is still loading; OnPhotoLoaded draws the panel
    // again when it arrives.
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
}

// Runs when the photo work of the presenter has ended, shown or failed. It takes the listener off,
// redraws and then asks for a new layout.
void iosPresenterPanel_OnPhotoLoaded(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom current = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter);
    if (!kit::isNothing(current))
        kit::call(env, api::Member::EventDispatcher_removeEventListener, current,
            kit::textAtom(env, "evt_photo_loaded"), panelPhotoHandler(env, self));
    // The redraw must come before the event: it stores the new height in m_nHeight, which a
    // listener laying out the sidebar needs.
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
    tapestry::frame::dispatchNew(env, self->toAtom(), api::Type::Event, "evt_adjust_layout");
}

// Lays the panel out from top to bottom. The variable y holds the bottom of what has been placed
// so far: name and photo first, then the title, then one link, and at the end it becomes the
// panel's height. With no photo, a title and a link, y goes 38, 51, 81. With a photo 80 high it
// goes 98, 111, 151.
void iosPresenterPanel_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom presenter = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter);
    Atom mask = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_shPhotoMask);
    Atom oldPhoto = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_ldrPhoto);
    // The picture belongs to its presenter and may have left this panel since the last drawing.
    // The parent is compared first because removeChild raises an error for an object that is not a
    // child.
    if (!kit::isNothing(oldPhoto) && kit::get(env, api::Member::DisplayObject_parent, oldPhoto) == self->toAtom()) {
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), oldPhoto);
        panelDetach(env, mask);
    }
    // Only the sidebar draws the panel, and only while a presenter is chosen.
    if (kit::isNothing(presenter))
        return;
    double w = kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    // The width between the side margins of 11 each: a panel 220 wide leaves 198.
    double inner = w - 22;
    // All three tests are needed: a failed photo counts as loaded but is no longer enabled, one
    // still loading is enabled but not loaded, and a playing video replaces the photo.
    bool photo = atomToBoolean(kit::get(env, Member::iosPresenterData_PhotoEnabled, presenter))
        && atomToBoolean(kit::get(env, Member::iosPresenterData_PhotoLoaded, presenter))
        && !panelSlots(self, env)->m_bShowPresenterVideo;
    // Beside a photo the texts are aligned left and the link row is 40 high; without one they are
    // centred and the row is 30.
    const char* align = photo ? "left" : "center";
    double row = photo ? 40 : 30;
    double x = 11;
    double y = 0;
    Atom name = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spName);
    kit::set(env, Member::iosText_Align, name, kit::textAtom(env, align));
    if (photo) {
        kit::set(env, Member::iosText_Wrap, name, trueAtom);
        Atom picture = kit::get(env, Member::iosPresenterData_Photo, presenter);
        // Remembered so that the next Redraw can take this picture off, even if another presenter
        // is current by then.
        kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_ldrPhoto, picture);
        kit::set(env, api::Member::DisplayObject_x, picture, kit::num(env, 11));
        kit::set(env, api::Member::DisplayObject_y, picture, kit::num(env, 18));
        double pw = kit::toNumber(kit::get(env, Member::iosPresenterData_PhotoWidth, presenter));
        double ph = kit::toNumber(kit::get(env, Member::iosPresenterData_PhotoHeight, presenter));
        Atom g = fr::graphicsOf(env, mask);
        kit::call(env, api::Member::Graphics_clear, g);
        kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xFF0000), kit::num(env, 1));
        // Drawn in the photo's own size and placed at the same point, so that it cuts off nothing
        // but the corners. The fill colour is not seen, because a mask is not drawn itself.
        kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, pw),
            kit::num(env, ph), kit::num(env, 4));
        kit::set(env, api::Member::DisplayObject_x, mask, kit::num(env, 11));
        kit::set(env, api::Member::DisplayObject_y, mask, kit::num(env, 18));
        kit::set(env, api::Member::DisplayObject_mask, picture, mask);
        panelAdd(env, self, mask);
        panelAdd(env, self, picture);
        // The name starts 7 to the right of the photo: for a width of 60 that is 11 + 60 + 7 = 78.
        // In a panel 220 wide it then gets 220 - (78 + 11) = 131.
        x = std::trunc(11 + pw + 7);
        kit::set(env, api::Member::DisplayObject_width, name, kit::num(env, w - (x + 11)));
        // At least 40 high, so that a name on two lines has room beside a low photo.
        kit::set(env, api::Member::DisplayObject_height, name, kit::num(env, std::max(40.0, ph)));
        y = 18 + ph;
    } else {
        // Without a photo the name takes one line over the full inner width. It starts at 18 and
        // is 20 high, so y becomes 38.
        kit::set(env, Member::iosText_Wrap, name, falseAtom);
        kit::set(env, api::Member::DisplayObject_width, name, kit::num(env, inner));
        kit::set(env, api::Member::DisplayObject_height, name, kit::num(env, 20));
        y = std::trunc(18 + kit::toNumber(kit::get(env, api::Member::DisplayObject_height, name)));
    }
    kit::set(env, api::Member::DisplayObject_x, name, kit::num(env, x));
    kit::set(env, api::Member::DisplayObject_y, name, kit::num(env, 18));
    kit::set(env, Member::iosText_Text, name, kit::get(env, Member::iosPresenterData_Name, presenter));

    Atom title = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spTitle);
    if (atomToBoolean(kit::get(env, Member::iosPresenterData_TitleEnabled, presenter))) {
        kit::set(env, Member::iosText_Align, title, kit::textAtom(env, align));
        kit::set(env, api::Member::DisplayObject_x, title, kit::num(env, 11));
        kit::set(env, api::Member::DisplayObject_y, title, kit::num(env, y + 3));
        kit::set(env, api::Member::DisplayObject_width, title, kit::num(env, inner));
        kit::set(env, api::Member::DisplayObject_height, title, kit::num(env, 20));
        kit::set(env, Member::iosText_Text, title, kit::get(env, Member::iosPresenterData_Title, presenter));
        panelAdd(env, self, title);
        // Moves on by 13, less than the title's box of 20: from 38 the title sits at 41 and y
        // becomes 51. The link row follows from there.
        y = std::trunc(y + 3 + 10);
    } else {
        // Takes off a title left from the presenter shown before.
        panelDetach(env, title);
    }

    Atom info = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spMoreInfo);
    Atom email = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spEmail);
    // The biography goes before the e-mail address, so a presenter with both gets one link,
    // labelled "more_info"; with a biography alone the label is "bio".
    if (atomToBoolean(kit::get(env, Member::iosPresenterData_BioEnabled, presenter))) {
        kit::set(env, Member::iosText_Text, info,
            panelString(env, self,
                atomToBoolean(kit::get(env, Member::iosPresenterData_EmailEnabled, presenter)) ? "more_info" : "bio"));
        y = panelPlaceLink(env, self, info, align, inner, y, row);
        // The e-mail label must not stay on the panel here: OnLinkClicked would find it shown and
        // open a mail link instead of the pop-up.
        panelDetach(env, email);
    } else {
        panelDetach(env, info);
        if (atomToBoolean(kit::get(env, Member::iosPresenterData_EmailEnabled, presenter))) {
            y = panelPlaceLink(env, self, email, align, inner, y, row);
        } else {
            panelDetach(env, email);
            // With no link the touch area goes too, so that no click is taken where nothing is
            // shown. The row is replaced by a bottom margin of 18: 51 becomes 69.
            panelDetach(
                env, kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton));
            y += 18;
        }
    }
    // The labels are redrawn after their text, size and alignment have been set, so that one pass
    // covers all the changes.
    for (Atom label : { title, name, info, email })
        kit::callWithFrame(env, Member::iosSprite_Redraw, label);
    // Stored at the very end, when y covers every part. The early return for a missing presenter
    // leaves the previous height in place.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, y));
}

// A tap on the link: the mail link for the e-mail row, the information pop-up otherwise. The
// address comes with the course, so only one plain address is opened.
void iosPresenterPanel_OnLinkClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom presenter = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter);
    if (kit::isNothing(presenter))
        return;
    // Both links share one touch area, so the click itself does not tell which was meant. Redraw
    // keeps the e-mail label on the panel only when it is the link in the row.
    if (panelShown(env, kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spEmail))) {
        fr::openPresenterMail(env, kit::textOf(env, kit::get(env, Member::iosPresenterData_Email, presenter)));
        return;
    }
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    // Without a frame there is nothing to open the pop-up, and the click has no effect.
    if (!kit::isNothing(frame))
        kit::call(env, Member::iosFrame_ShowInfoPopup, frame, presenter);
}

// Ends the base sprite first, then the touch area, the labels and the presenters, and clears the
// slots that led to them.
void iosPresenterPanel_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Destroy(self, env);
    Atom button = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton);
    // Names the same bound method as the constructor did, so that the removal matches the listener
    // added there.
    if (!kit::isNothing(button))
        kit::call(env, api::Member::EventDispatcher_removeEventListener, button, kit::textAtom(env, "click"),
            kit::boundMethod(env, self, nullObjectAtom, Member::iosPresenterPanel_OnLinkClicked));
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton, nullObjectAtom);
    tapestry::frame::destroyParts(env, self, &iosPresenterPanelInstanceSlots::m_spTitle,
        &iosPresenterPanelInstanceSlots::m_spName, &iosPresenterPanelInstanceSlots::m_spMoreInfo,
        &iosPresenterPanelInstanceSlots::m_spEmail);
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_xmlData, nullObjectAtom);
    Atom map = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_listPresenters);
    // The presenters were created by this panel and are reached through the map, so they are ended
    // before the map is let go. The keys are turned into strings, the form in which
    // CreatePresenters stored them.
    if (!kit::isNothing(map))
        for (Atom key : kit::keysOf(env, map))
            tapestry::frame::destroyPart(env, kit::dynamicProperty(env, map, atomToString(env->core(), key)));
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_listPresenters, nullObjectAtom);
    // Points to one of the presenters ended above. Once it is null, Redraw draws no presenter and
    // OnLinkClicked returns at its first test.
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
