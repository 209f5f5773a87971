// iosPresenterPanel: the presenter block of the sidebar. It shows the current presenter's photo
// (while no presenter video plays), name, job title and one link: the biography, which opens the
// information pop-up, or the e-mail address, which opens a mail link. The panel's height follows
// what it shows; a photo arriving later redraws it and asks the sidebar for a new layout.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "courseplayer/frame/PresenterMail.h"
#include "generated/courseplayer/frame/Ids/iosPresenterData.h"
#include "generated/courseplayer/frame/Ids/iosPresenterPanel.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosPresenterPanel.h"
#include "generated/courseplayer/frame/iosPresenterPanel.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

iosPresenterPanelInstanceSlots* panelSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosPresenterPanelInstanceSlots>(self, env);
}
Atom panelField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double panelNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void panelSet(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
Atom panelString(MethodEnv* env, BaseObject* self, const char* id)
{
    Atom strings = panelField(env, self, "m_oStringManager");
    return tr::isNothing(strings) ? tr::textAtom(env, "")
                                  : tr::callMethod(env, strings, "GetString", { tr::textAtom(env, id) });
}
bool panelShown(MethodEnv* env, Atom object) { return !tr::isNothing(tr::getProperty(env, object, "parent")); }
void panelDetach(MethodEnv* env, Atom object)
{
    Atom parent = tr::getProperty(env, object, "parent");
    if (!tr::isNothing(parent))
        tr::callMethod(env, parent, "removeChild", { object });
}
void panelAdd(MethodEnv* env, BaseObject* self, Atom child)
{
    tr::callMethod(env, self->toAtom(), "addChild", { child });
}
Atom panelPhotoHandler(MethodEnv* env, BaseObject* self)
{
    return tr::getProperty(env, self->toAtom(), "OnPhotoLoaded");
}

Atom panelLabel(MethodEnv* env, BaseObject* self, const char* slot, double size, bool bold, double colour)
{
    Atom label = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, slot, label);
    tr::setProperty(env, label, "Size", tr::Ai(env, static_cast<int32_t>(size)));
    tr::setProperty(env, label, "Bold", tr::A(bold));
    tr::setProperty(env, label, "TextFill", fr::solidFill(env, colour));
    return label;
}

// The link in its row: the presenter's alignment, the inner width, centred in the row, covered by
// the invisible touch area.
double panelPlaceLink(
    MethodEnv* env, BaseObject* self, Atom link, const char* align, double innerWidth, double y, double row)
{
    tr::setProperty(env, link, "Align", tr::textAtom(env, align));
    panelSet(env, link, "width", innerWidth);
    panelSet(env, link, "x", 11);
    double top = y + (row - panelNumber(env, link, "height")) * 0.5;
    panelSet(env, link, "y", top);
    panelAdd(env, self, link);
    Atom button = panelField(env, self, "m_spLinkButton");
    Atom g = fr::graphicsOf(env, button);
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0xFF0000), tr::num(env, 0) });
    tr::callMethod(env, g, "drawRect",
        { tr::num(env, 0), tr::num(env, -5), tr::num(env, panelNumber(env, link, "width")),
            tr::num(env, panelNumber(env, link, "TextHeight") + 12) });
    panelSet(env, button, "x", panelNumber(env, link, "x"));
    panelSet(env, button, "y", panelNumber(env, link, "y"));
    panelAdd(env, self, button);
    return y + row;
}

} // namespace

void iosPresenterPanel_classInit(ClassClosure* cls, MethodEnv* env)
{
    tr::initConstant(env, cls, "EVENT_ADJUST_LAYOUT", tr::textAtom(env, "evt_adjust_layout"));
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

    Atom options = panelField(env, self, "m_oOptionManager");
    if (!tr::isNothing(options))
        tr::setField(env, self, "m_strDefaultPresenter",
            tr::callMethod(env, options, "GetOptionAsString",
                { tr::textAtom(env, "sidebaroptions"), tr::textAtom(env, "info_enabled.default"),
                    tr::textAtom(env, "") }));
    tr::setField(
        env, self, "m_xmlData", frame ? tr::callMethod(env, frame->toAtom(), "GetPresenterXML") : nullObjectAtom);

    Atom name = panelLabel(env, self, "m_spName", 12, true, 0xCCCBC7);
    tr::setProperty(env, name, "Wrap", trueAtom);
    tr::setProperty(env, name, "Truncate", trueAtom);
    panelAdd(env, self, name);
    Atom title = panelLabel(env, self, "m_spTitle", 11, false, 0xCCCBC7);
    tr::setProperty(env, title, "Truncate", trueAtom);
    Atom email = panelLabel(env, self, "m_spEmail", 11, false, 0x2E9EE5);
    panelSet(env, email, "height", 20);
    tr::setProperty(env, email, "Text", panelString(env, self, "send_an_email"));
    Atom info = panelLabel(env, self, "m_spMoreInfo", 11, false, 0x2E9EE5);
    panelSet(env, info, "height", 20);

    Atom button = fr::makeOf(env, "lumen.display", "Sprite");
    tr::setField(env, self, "m_spLinkButton", button);
    tr::callMethod(env, button, "addEventListener",
        { tr::textAtom(env, "click"), tr::getProperty(env, self->toAtom(), "OnLinkClicked") });
    tr::setField(env, self, "m_nHeight", tr::num(env, 135));
    tr::setField(env, self, "m_shPhotoMask", fr::makeOf(env, "lumen.display", "Shape"));
    iosPresenterPanel_CreatePresenters(self, env);
}

void iosPresenterPanel_CreatePresenters(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom map = tr::newPlainObject(env);
    tr::setField(env, self, "m_listPresenters", map);
    XmlNode* presenters = fr::nodeOf(panelField(env, self, "m_xmlData"));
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
        tr::setField(env, self, "m_oCurPresenter", nullObjectAtom);
        panelSlots(self, env)->m_bEnabled = false;
        return;
    }
    Atom current = panelField(env, self, "m_oCurPresenter");
    if (!tr::isNothing(current) && tr::textOf(env, tr::getProperty(env, current, "Id")) == wanted)
        return;
    Atom map = panelField(env, self, "m_listPresenters");
    String* key = tr::newText(env, wanted);
    Atom presenter = tr::hasPublicMember(env, map, key) ? tr::getPublicMember(env, map, key) : undefinedAtom;
    if (tr::isNothing(presenter)) {
        panelSlots(self, env)->m_bEnabled = false;
        return;
    }
    tr::setField(env, self, "m_oCurPresenter", presenter);
    panelSlots(self, env)->m_bEnabled = true;
    if (!tr::flag(env, presenter, "PhotoLoaded") && !showVideo)
        tr::callMethod(env, presenter, "addEventListener",
            { tr::textAtom(env, "evt_photo_loaded"), panelPhotoHandler(env, self) });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
}

void iosPresenterPanel_OnPhotoLoaded(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom current = panelField(env, self, "m_oCurPresenter");
    if (!tr::isNothing(current))
        tr::callMethod(env, current, "removeEventListener",
            { tr::textAtom(env, "evt_photo_loaded"), panelPhotoHandler(env, self) });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
    fr::dispatchNew(env, self->toAtom(), "lumen.events", "Event", "evt_adjust_layout");
}

void iosPresenterPanel_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    Atom presenter = panelField(env, self, "m_oCurPresenter");
    Atom mask = panelField(env, self, "m_shPhotoMask");
    Atom oldPhoto = panelField(env, self, "m_ldrPhoto");
    if (!tr::isNothing(oldPhoto) && tr::getProperty(env, oldPhoto, "parent") == self->toAtom()) {
        tr::callMethod(env, self->toAtom(), "removeChild", { oldPhoto });
        panelDetach(env, mask);
    }
    // Only the sidebar draws the panel, and only while a presenter is chosen.
    if (tr::isNothing(presenter))
        return;
    double w = tr::toNumber(panelField(env, self, "m_nWidth"));
    double inner = w - 22;
    bool photo = tr::flag(env, presenter, "PhotoEnabled") && tr::flag(env, presenter, "PhotoLoaded")
        && !panelSlots(self, env)->m_bShowPresenterVideo;
    const char* align = photo ? "left" : "center";
    double row = photo ? 40 : 30;
    double x = 11;
    double y = 0;
    Atom name = panelField(env, self, "m_spName");
    tr::setProperty(env, name, "Align", tr::textAtom(env, align));
    if (photo) {
        tr::setProperty(env, name, "Wrap", trueAtom);
        Atom picture = tr::getProperty(env, presenter, "Photo");
        tr::setField(env, self, "m_ldrPhoto", picture);
        panelSet(env, picture, "x", 11);
        panelSet(env, picture, "y", 18);
        double pw = panelNumber(env, presenter, "PhotoWidth");
        double ph = panelNumber(env, presenter, "PhotoHeight");
        Atom g = fr::graphicsOf(env, mask);
        tr::callMethod(env, g, "clear");
        tr::callMethod(env, g, "beginFill", { tr::num(env, 0xFF0000), tr::num(env, 1) });
        tr::callMethod(env, g, "drawRoundRect",
            { tr::num(env, 0), tr::num(env, 0), tr::num(env, pw), tr::num(env, ph), tr::num(env, 4) });
        panelSet(env, mask, "x", 11);
        panelSet(env, mask, "y", 18);
        tr::setProperty(env, picture, "mask", mask);
        panelAdd(env, self, mask);
        panelAdd(env, self, picture);
        x = std::trunc(11 + pw + 7);
        panelSet(env, name, "width", w - (x + 11));
        panelSet(env, name, "height", std::max(40.0, ph));
        y = 18 + ph;
    } else {
        tr::setProperty(env, name, "Wrap", falseAtom);
        panelSet(env, name, "width", inner);
        panelSet(env, name, "height", 20);
        y = std::trunc(18 + panelNumber(env, name, "height"));
    }
    panelSet(env, name, "x", x);
    panelSet(env, name, "y", 18);
    tr::setProperty(env, name, "Text", tr::getProperty(env, presenter, "Name"));

    Atom title = panelField(env, self, "m_spTitle");
    if (tr::flag(env, presenter, "TitleEnabled")) {
        tr::setProperty(env, title, "Align", tr::textAtom(env, align));
        panelSet(env, title, "x", 11);
        panelSet(env, title, "y", y + 3);
        panelSet(env, title, "width", inner);
        panelSet(env, title, "height", 20);
        tr::setProperty(env, title, "Text", tr::getProperty(env, presenter, "Title"));
        panelAdd(env, self, title);
        y = std::trunc(y + 3 + 10);
    } else {
        panelDetach(env, title);
    }

    Atom info = panelField(env, self, "m_spMoreInfo");
    Atom email = panelField(env, self, "m_spEmail");
    if (tr::flag(env, presenter, "BioEnabled")) {
        tr::setProperty(
            env, info, "Text", panelString(env, self, tr::flag(env, presenter, "EmailEnabled") ? "more_info" : "bio"));
        y = panelPlaceLink(env, self, info, align, inner, y, row);
        panelDetach(env, email);
    } else {
        panelDetach(env, info);
        if (tr::flag(env, presenter, "EmailEnabled")) {
            y = panelPlaceLink(env, self, email, align, inner, y, row);
        } else {
            panelDetach(env, email);
            panelDetach(env, panelField(env, self, "m_spLinkButton"));
            y += 18;
        }
    }
    for (Atom label : { title, name, info, email })
        tapestry::engine::callVirtual(env, label, Dispatch::iosSprite_Redraw);
    tr::setField(env, self, "m_nHeight", tr::num(env, y));
}

// A tap on the link: the mail link for the e-mail row, the information pop-up otherwise. The
// address comes with the course, so only one plain address is opened.
void iosPresenterPanel_OnLinkClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom presenter = panelField(env, self, "m_oCurPresenter");
    if (tr::isNothing(presenter))
        return;
    if (panelShown(env, panelField(env, self, "m_spEmail"))) {
        fr::openPresenterMail(env, tr::textOf(env, tr::getProperty(env, presenter, "Email")));
        return;
    }
    Atom frame = panelField(env, self, "m_oFrame");
    if (!tr::isNothing(frame))
        tr::callMethod(env, frame, "ShowInfoPopup", { presenter });
}

void iosPresenterPanel_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Destroy(self, env);
    Atom button = panelField(env, self, "m_spLinkButton");
    if (!tr::isNothing(button))
        tr::callMethod(env, button, "removeEventListener",
            { tr::textAtom(env, "click"), tr::getProperty(env, self->toAtom(), "OnLinkClicked") });
    tr::setField(env, self, "m_spLinkButton", nullObjectAtom);
    for (const char* label : { "m_spTitle", "m_spName", "m_spMoreInfo", "m_spEmail" }) {
        Atom control = panelField(env, self, label);
        if (!tr::isNothing(control))
            tr::callMethod(env, control, "Destroy");
        tr::setField(env, self, label, nullObjectAtom);
    }
    tr::setField(env, self, "m_xmlData", nullObjectAtom);
    Atom map = panelField(env, self, "m_listPresenters");
    if (!tr::isNothing(map))
        for (Atom key : tr::keysOf(env, map))
            tr::callMethod(env, tr::getPublicMember(env, map, atomToString(env->core(), key)), "Destroy");
    tr::setField(env, self, "m_listPresenters", nullObjectAtom);
    tr::setField(env, self, "m_oCurPresenter", nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
