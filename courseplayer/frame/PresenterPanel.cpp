// iosPresenterPanel: the presenter block of the sidebar. It shows the current presenter's photo
// (while no presenter video plays), name, job title and one link: the biography, which opens the
// information pop-up, or the e-mail address, which opens a mail link. The panel's height follows
// what it shows; a photo arriving later redraws it and asks the sidebar for a new layout.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "courseplayer/frame/PresenterMail.h"
#include "courseplayer/kit/BoundMethods.h"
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

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

iosPresenterPanelInstanceSlots* panelSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosPresenterPanelInstanceSlots>(self, env);
}
Atom panelString(MethodEnv* env, BaseObject* self, const char* id)
{
    Atom strings = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oStringManager);
    return tr::isNothing(strings) ? tr::textAtom(env, "")
                                  : kit::call(env, Member::iosStringManager_GetString, strings, tr::textAtom(env, id));
}
bool panelShown(MethodEnv* env, Atom object)
{
    return !tr::isNothing(kit::get(env, api::Member::DisplayObject_parent, object));
}
void panelDetach(MethodEnv* env, Atom object)
{
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, object);
    if (!tr::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, object);
}
void panelAdd(MethodEnv* env, BaseObject* self, Atom child)
{
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), child);
}
Atom panelPhotoHandler(MethodEnv* env, BaseObject* self)
{
    return kit::boundMethod(env, self, nullObjectAtom, Member::iosPresenterPanel_OnPhotoLoaded);
}

Atom panelLabel(MethodEnv* env, BaseObject* self, tapestry::SpriteObject* iosPresenterPanelInstanceSlots::*slot,
    double size, bool bold, double colour)
{
    Atom label = kit::construct(env, Type::iosText);
    kit::store(self, &(kit::slots<iosPresenterPanelInstanceSlots>(env, self)->*slot), label);
    kit::set(env, Member::iosText_Size, label, tr::Ai(env, static_cast<int32_t>(size)));
    kit::set(env, Member::iosText_Bold, label, tr::A(bold));
    kit::set(env, Member::iosText_TextFill, label, fr::solidFill(env, colour));
    return label;
}

// The link in its row: the presenter's alignment, the inner width, centred in the row, covered by
// the invisible touch area.
double panelPlaceLink(
    MethodEnv* env, BaseObject* self, Atom link, const char* align, double innerWidth, double y, double row)
{
    kit::set(env, Member::iosText_Align, link, tr::textAtom(env, align));
    kit::set(env, api::Member::DisplayObject_width, link, tr::num(env, innerWidth));
    kit::set(env, api::Member::DisplayObject_x, link, tr::num(env, 11));
    double top = y + (row - tr::toNumber(kit::get(env, api::Member::DisplayObject_height, link))) * 0.5;
    kit::set(env, api::Member::DisplayObject_y, link, tr::num(env, top));
    panelAdd(env, self, link);
    Atom button = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton);
    Atom g = fr::graphicsOf(env, button);
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_beginFill, g, tr::num(env, 0xFF0000), tr::num(env, 0));
    kit::call(env, api::Member::Graphics_drawRect, g, tr::num(env, 0), tr::num(env, -5),
        tr::num(env, tr::toNumber(kit::get(env, api::Member::DisplayObject_width, link))),
        tr::num(env, tr::toNumber(kit::get(env, Member::iosText_TextHeight, link)) + 12));
    kit::set(env, api::Member::DisplayObject_x, button,
        tr::num(env, tr::toNumber(kit::get(env, api::Member::DisplayObject_x, link))));
    kit::set(env, api::Member::DisplayObject_y, button,
        tr::num(env, tr::toNumber(kit::get(env, api::Member::DisplayObject_y, link))));
    panelAdd(env, self, button);
    return y + row;
}

} // namespace

void iosPresenterPanel_classInit(ClassClosure* cls, MethodEnv* env)
{
    kit::storeString(cls, &kit::classSlots<iosPresenterPanelClassSlots>(cls)->EVENT_ADJUST_LAYOUT,
        kit::newText(env, "evt_adjust_layout"));
}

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
    const std::pair<String**, const char*> names[]
        = { { &s->DEFAULT_PRESENTER, "default" }, { &s->PRESENTER_NONE, "none" }, { &s->STRING_INFO, "more_info" },
              { &s->STRING_BIO, "bio" }, { &s->STRING_EMAIL, "send_an_email" }, { &s->m_strDefaultPresenter, "" } };
    for (const auto& [slot, value] : names)
        tapestry::model::storeString(self, slot, env->core()->internConstantString(value));
    iosSprite_constructor(self, frame, false, false, env);

    Atom options = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
    if (!tr::isNothing(options))
        kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_strDefaultPresenter,
            kit::call(env, Member::iosOptionManager_GetOptionAsString, options, tr::textAtom(env, "sidebaroptions"),
                tr::textAtom(env, "info_enabled.default"), tr::textAtom(env, "")));
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_xmlData,
        frame ? kit::call(env, Member::iosFrame_GetPresenterXML, frame->toAtom()) : nullObjectAtom);

    Atom name = panelLabel(env, self, &iosPresenterPanelInstanceSlots::m_spName, 12, true, 0xCCCBC7);
    kit::set(env, Member::iosText_Wrap, name, trueAtom);
    kit::set(env, Member::iosText_Truncate, name, trueAtom);
    panelAdd(env, self, name);
    Atom title = panelLabel(env, self, &iosPresenterPanelInstanceSlots::m_spTitle, 11, false, 0xCCCBC7);
    kit::set(env, Member::iosText_Truncate, title, trueAtom);
    Atom email = panelLabel(env, self, &iosPresenterPanelInstanceSlots::m_spEmail, 11, false, 0x2E9EE5);
    kit::set(env, api::Member::DisplayObject_height, email, tr::num(env, 20));
    kit::set(env, Member::iosText_Text, email, panelString(env, self, "send_an_email"));
    Atom info = panelLabel(env, self, &iosPresenterPanelInstanceSlots::m_spMoreInfo, 11, false, 0x2E9EE5);
    kit::set(env, api::Member::DisplayObject_height, info, tr::num(env, 20));

    Atom button = kit::construct(env, api::Type::Sprite);
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton, button);
    kit::call(env, api::Member::EventDispatcher_addEventListener, button, tr::textAtom(env, "click"),
        kit::boundMethod(env, self, nullObjectAtom, Member::iosPresenterPanel_OnLinkClicked));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, tr::num(env, 135));
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_shPhotoMask,
        kit::construct(env, api::Type::Shape));
    iosPresenterPanel_CreatePresenters(self, env);
}

void iosPresenterPanel_CreatePresenters(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom map = tr::newPlainObject(env);
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_listPresenters, map);
    XmlNode* presenters
        = fr::nodeOf(kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_xmlData));
    if (!presenters)
        return;
    for (XmlNode* element : fr::elementChildren(presenters, u"presenter")) {
        Atom presenter = tr::construct(env, ClassNumber::iosPresenterData, { fr::wrap(env, element) });
        String* id = tr::newText(env, fr::attributeText(element, u"id"));
        tr::setPublicMember(env, map, id, presenter);
    }
}

bool iosPresenterPanel_Enabled_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return panelSlots(self, env)->m_bEnabled;
}

void iosPresenterPanel_UpdatePresenter(tapestry::SpriteObject* self, String* id, bool showVideo, MethodEnv* env)
{
    panelSlots(self, env)->m_bShowPresenterVideo = showVideo;
    std::u16string wanted = tr::units(id);
    if (wanted == u"default")
        wanted = tr::units(panelSlots(self, env)->m_strDefaultPresenter);
    if (wanted == u"none" || wanted.empty()) {
        kit::storeCoerced(
            self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter, nullObjectAtom);
        panelSlots(self, env)->m_bEnabled = false;
        return;
    }
    Atom current = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter);
    if (!tr::isNothing(current) && tr::textOf(env, kit::get(env, Member::iosPresenterData_Id, current)) == wanted)
        return;
    Atom map = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_listPresenters);
    String* key = tr::newText(env, wanted);
    Atom presenter = tr::hasPublicMember(env, map, key) ? tr::getPublicMember(env, map, key) : undefinedAtom;
    if (tr::isNothing(presenter)) {
        panelSlots(self, env)->m_bEnabled = false;
        return;
    }
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter, presenter);
    panelSlots(self, env)->m_bEnabled = true;
    if (!atomToBoolean(kit::get(env, Member::iosPresenterData_PhotoLoaded, presenter)) && !showVideo)
        kit::call(env, api::Member::EventDispatcher_addEventListener, presenter, tr::textAtom(env, "evt_photo_loaded"),
            panelPhotoHandler(env, self));
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
}

void iosPresenterPanel_OnPhotoLoaded(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom current = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter);
    if (!tr::isNothing(current))
        kit::call(env, api::Member::EventDispatcher_removeEventListener, current, tr::textAtom(env, "evt_photo_loaded"),
            panelPhotoHandler(env, self));
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
    tapestry::frame::dispatchNew(env, self->toAtom(), api::Type::Event, "evt_adjust_layout");
}

void iosPresenterPanel_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom presenter = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter);
    Atom mask = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_shPhotoMask);
    Atom oldPhoto = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_ldrPhoto);
    if (!tr::isNothing(oldPhoto) && kit::get(env, api::Member::DisplayObject_parent, oldPhoto) == self->toAtom()) {
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), oldPhoto);
        panelDetach(env, mask);
    }
    // Only the sidebar draws the panel, and only while a presenter is chosen.
    if (tr::isNothing(presenter))
        return;
    double w = tr::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
    double inner = w - 22;
    bool photo = atomToBoolean(kit::get(env, Member::iosPresenterData_PhotoEnabled, presenter))
        && atomToBoolean(kit::get(env, Member::iosPresenterData_PhotoLoaded, presenter))
        && !panelSlots(self, env)->m_bShowPresenterVideo;
    const char* align = photo ? "left" : "center";
    double row = photo ? 40 : 30;
    double x = 11;
    double y = 0;
    Atom name = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spName);
    kit::set(env, Member::iosText_Align, name, tr::textAtom(env, align));
    if (photo) {
        kit::set(env, Member::iosText_Wrap, name, trueAtom);
        Atom picture = kit::get(env, Member::iosPresenterData_Photo, presenter);
        kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_ldrPhoto, picture);
        kit::set(env, api::Member::DisplayObject_x, picture, tr::num(env, 11));
        kit::set(env, api::Member::DisplayObject_y, picture, tr::num(env, 18));
        double pw = tr::toNumber(kit::get(env, Member::iosPresenterData_PhotoWidth, presenter));
        double ph = tr::toNumber(kit::get(env, Member::iosPresenterData_PhotoHeight, presenter));
        Atom g = fr::graphicsOf(env, mask);
        kit::call(env, api::Member::Graphics_clear, g);
        kit::call(env, api::Member::Graphics_beginFill, g, tr::num(env, 0xFF0000), tr::num(env, 1));
        kit::call(env, api::Member::Graphics_drawRoundRect, g, tr::num(env, 0), tr::num(env, 0), tr::num(env, pw),
            tr::num(env, ph), tr::num(env, 4));
        kit::set(env, api::Member::DisplayObject_x, mask, tr::num(env, 11));
        kit::set(env, api::Member::DisplayObject_y, mask, tr::num(env, 18));
        kit::set(env, api::Member::DisplayObject_mask, picture, mask);
        panelAdd(env, self, mask);
        panelAdd(env, self, picture);
        x = std::trunc(11 + pw + 7);
        kit::set(env, api::Member::DisplayObject_width, name, tr::num(env, w - (x + 11)));
        kit::set(env, api::Member::DisplayObject_height, name, tr::num(env, std::max(40.0, ph)));
        y = 18 + ph;
    } else {
        kit::set(env, Member::iosText_Wrap, name, falseAtom);
        kit::set(env, api::Member::DisplayObject_width, name, tr::num(env, inner));
        kit::set(env, api::Member::DisplayObject_height, name, tr::num(env, 20));
        y = std::trunc(18 + tr::toNumber(kit::get(env, api::Member::DisplayObject_height, name)));
    }
    kit::set(env, api::Member::DisplayObject_x, name, tr::num(env, x));
    kit::set(env, api::Member::DisplayObject_y, name, tr::num(env, 18));
    kit::set(env, Member::iosText_Text, name, kit::get(env, Member::iosPresenterData_Name, presenter));

    Atom title = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spTitle);
    if (atomToBoolean(kit::get(env, Member::iosPresenterData_TitleEnabled, presenter))) {
        kit::set(env, Member::iosText_Align, title, tr::textAtom(env, align));
        kit::set(env, api::Member::DisplayObject_x, title, tr::num(env, 11));
        kit::set(env, api::Member::DisplayObject_y, title, tr::num(env, y + 3));
        kit::set(env, api::Member::DisplayObject_width, title, tr::num(env, inner));
        kit::set(env, api::Member::DisplayObject_height, title, tr::num(env, 20));
        kit::set(env, Member::iosText_Text, title, kit::get(env, Member::iosPresenterData_Title, presenter));
        panelAdd(env, self, title);
        y = std::trunc(y + 3 + 10);
    } else {
        panelDetach(env, title);
    }

    Atom info = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spMoreInfo);
    Atom email = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spEmail);
    if (atomToBoolean(kit::get(env, Member::iosPresenterData_BioEnabled, presenter))) {
        kit::set(env, Member::iosText_Text, info,
            panelString(env, self,
                atomToBoolean(kit::get(env, Member::iosPresenterData_EmailEnabled, presenter)) ? "more_info" : "bio"));
        y = panelPlaceLink(env, self, info, align, inner, y, row);
        panelDetach(env, email);
    } else {
        panelDetach(env, info);
        if (atomToBoolean(kit::get(env, Member::iosPresenterData_EmailEnabled, presenter))) {
            y = panelPlaceLink(env, self, email, align, inner, y, row);
        } else {
            panelDetach(env, email);
            panelDetach(
                env, kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton));
            y += 18;
        }
    }
    for (Atom label : { title, name, info, email })
        kit::callWithFrame(env, Member::iosSprite_Redraw, label);
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, tr::num(env, y));
}

// A tap on the link: the mail link for the e-mail row, the information pop-up otherwise. The
// address comes with the course, so only one plain address is opened.
void iosPresenterPanel_OnLinkClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom presenter = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter);
    if (tr::isNothing(presenter))
        return;
    if (panelShown(env, kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spEmail))) {
        fr::openPresenterMail(env, tr::textOf(env, kit::get(env, Member::iosPresenterData_Email, presenter)));
        return;
    }
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    if (!tr::isNothing(frame))
        kit::call(env, Member::iosFrame_ShowInfoPopup, frame, presenter);
}

void iosPresenterPanel_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Destroy(self, env);
    Atom button = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton);
    if (!tr::isNothing(button))
        kit::call(env, api::Member::EventDispatcher_removeEventListener, button, tr::textAtom(env, "click"),
            kit::boundMethod(env, self, nullObjectAtom, Member::iosPresenterPanel_OnLinkClicked));
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spLinkButton, nullObjectAtom);
    {
        Atom control = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spTitle);
        if (!tr::isNothing(control))
            tapestry::frame::destroyPart(env, control);
        kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spTitle, nullObjectAtom);
    }
    {
        Atom control = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spName);
        if (!tr::isNothing(control))
            tapestry::frame::destroyPart(env, control);
        kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spName, nullObjectAtom);
    }
    {
        Atom control = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spMoreInfo);
        if (!tr::isNothing(control))
            tapestry::frame::destroyPart(env, control);
        kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spMoreInfo, nullObjectAtom);
    }
    {
        Atom control = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spEmail);
        if (!tr::isNothing(control))
            tapestry::frame::destroyPart(env, control);
        kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_spEmail, nullObjectAtom);
    }
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_xmlData, nullObjectAtom);
    Atom map = kit::slotValue(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_listPresenters);
    if (!tr::isNothing(map))
        for (Atom key : tr::keysOf(env, map))
            tapestry::frame::destroyPart(env, tr::getPublicMember(env, map, atomToString(env->core(), key)));
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_listPresenters, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosPresenterPanelInstanceSlots>(env, self)->m_oCurPresenter, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
