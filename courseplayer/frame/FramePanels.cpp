// The sidebar's content panels besides the menu. iosGlossary: the course's terms in a touch
// scroller over the upper 55 % of the panel and, under a separator, a rounded inset box with the
// tapped term's definition. iosTranscript: the playing slide's title over its transcript, which
// follow every slide change from the panel's first time on the stage. iosResources: a placeholder
// that fills its area with blue; the sidebar never offers it.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/DefinitionText.h"
#include "courseplayer/frame/FrameXml.h"
#include "generated/courseplayer/frame/Ids/iosGlossary.h"
#include "generated/courseplayer/frame/Ids/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/Ids/iosList.h"
#include "generated/courseplayer/frame/Ids/iosResources.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "generated/courseplayer/frame/Ids/iosTranscript.h"
#include "generated/courseplayer/frame/Slots/iosGlossary.h"
#include "generated/courseplayer/frame/Slots/iosTranscript.h"
#include "generated/courseplayer/frame/iosGlossary.h"
#include "generated/courseplayer/frame/iosResources.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosTranscript.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

Atom panelsField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double panelsNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void panelsSet(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
Atom panelsFrameCall(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom frame = panelsField(env, self, "m_oFrame");
    return tr::isNothing(frame) ? nullObjectAtom : tr::callMethod(env, frame, name, arguments);
}
Atom panelsRichText(MethodEnv* env, const std::u16string& text) { return tr::textAtom(env, fr::panelRichText(text)); }

// A rounded rectangle (0, 0, w, h) with corner ellipse 8 at (x, y), filled; `outline` adds the
// box's dark hairline border.
void panelsBox(MethodEnv* env, Atom shape, double x, double y, double w, double h, double alpha, bool outline)
{
    Atom g = fr::graphicsOf(env, shape);
    tr::callMethod(env, g, "clear");
    panelsSet(env, shape, "x", x);
    panelsSet(env, shape, "y", y);
    if (outline)
        tr::callMethod(env, g, "lineStyle",
            { tr::num(env, 0), tr::num(env, 0x212121), tr::num(env, 1), trueAtom, tr::textAtom(env, "normal"),
                nullObjectAtom, nullObjectAtom, tr::num(env, 3) });
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0x000000), tr::num(env, alpha) });
    tr::callMethod(env, g, "drawRoundRect",
        { tr::num(env, 0), tr::num(env, 0), tr::num(env, w), tr::num(env, h), tr::num(env, 8) });
}

void panelsShadow(MethodEnv* env, Atom shape, double distance, double colour, double alpha, double blurY, bool inner)
{
    Atom filter = fr::makeOf(env, "lumen.filters", "DropShadowFilter",
        { tr::num(env, distance), tr::num(env, 90), tr::num(env, colour), tr::num(env, alpha), tr::num(env, 0),
            tr::num(env, blurY), tr::num(env, 1), tr::Ai(env, 1), tr::A(inner), tr::A(!inner), trueAtom });
    Atom list = tr::newArray(env);
    tr::push(env, list, filter);
    tr::setProperty(env, shape, "filters", list);
}

// The two hairlines of the panels' separators at s and s + 1.
void panelsSeparator(MethodEnv* env, BaseObject* self, double s, double w)
{
    Atom g = fr::graphicsOf(env, self->toAtom());
    const std::pair<double, double> lines[] = { { 0x000000, 0.38 }, { 0xFFFFFF, 0.08 } };
    for (const auto& [colour, alpha] : lines) {
        tr::callMethod(env, g, "lineStyle",
            { tr::num(env, 0), tr::num(env, colour), tr::num(env, alpha), falseAtom, tr::textAtom(env, "none"),
                tr::textAtom(env, "none"), nullObjectAtom, tr::num(env, 3) });
        tr::callMethod(env, g, "moveTo", { tr::num(env, 0), tr::num(env, s) });
        tr::callMethod(env, g, "lineTo", { tr::num(env, w), tr::num(env, s) });
        ++s;
    }
}

void panelsFitContent(MethodEnv* env, Atom scroller, Atom label)
{
    tr::setProperty(env, scroller, "ContentHeight",
        tr::Ai(env, doubleToInt32(std::trunc(panelsNumber(env, label, "TextHeight") + 5))));
}

double panelsWidth(MethodEnv* env, BaseObject* self) { return tr::toNumber(panelsField(env, self, "m_nWidth")); }
double panelsHeight(MethodEnv* env, BaseObject* self) { return tr::toNumber(panelsField(env, self, "m_nHeight")); }

iosGlossaryInstanceSlots* glossarySlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosGlossaryInstanceSlots>(self, env);
}
iosTranscriptInstanceSlots* transcriptSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosTranscriptInstanceSlots>(self, env);
}

// The transcript entries of the slide: the "slidetranscript" children whose "slideid" is its id.
std::vector<XmlNode*> transcriptEntries(MethodEnv* env, BaseObject* self, Atom slide)
{
    std::vector<XmlNode*> entries;
    XmlNode* all = fr::nodeOf(panelsField(env, self, "m_xmlData"));
    if (!all)
        return entries;
    std::u16string id = tr::textOf(env, tr::getProperty(env, slide, "AbsoluteId"));
    for (XmlNode* entry : fr::elementChildren(all, u"slidetranscript"))
        if (fr::attributeText(entry, u"slideid") == id)
            entries.push_back(entry);
    return entries;
}

} // namespace

// ---- iosGlossary ----

void iosGlossary_classInit(ClassClosure*, MethodEnv*) { }

void iosGlossary_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* id, MethodEnv* env)
{
    iosGlossaryInstanceSlots* s = glossarySlots(self, env);
    s->TERM_MARGIN_TOP = 10;
    s->TERM_MARGIN_BOTTOM = 5;
    s->DEF_MARGIN_TOP = 14;
    s->DEF_MARGIN_BOTTOM = 11;
    s->DEF_MARGIN_LEFT = 10;
    s->DEF_MARGIN_RIGHT = 14;
    s->DEF_SCROLL_MARGIN_TOP = 10;
    s->DEF_SCROLL_MARGIN_BOTTOM = 10;
    s->MARGIN_TEXT_LEFT = 18;
    s->MARGIN_TEXT_RIGHT = 18;
    s->MARGIN_TERM_TOP = 5;
    s->m_bOverlayView = false;
    tr::setField(env, self, "m_strId", tr::A(id));
    iosSprite_constructor(self, frame, false, false, env);
    tr::setField(env, self, "m_arrFocusObjects", tr::newArray(env));

    Atom frameAtom = tr::A(frame);
    tr::setField(env, self, "m_xmlData", panelsFrameCall(env, self, "GetGlossaryXML"));
    for (const char* shape : { "m_shDefArea", "m_shDefAreaShadowA", "m_shDefAreaShadowB" })
        tr::setField(env, self, shape, fr::makeOf(env, "lumen.display", "Shape"));
    Atom list = tr::construct(env, ClassNumber::iosList, { frameAtom });
    tr::setField(env, self, "m_spTermsList", list);
    Atom terms = tr::construct(env, ClassNumber::iosTouchScroll, { frameAtom });
    tr::setField(env, self, "m_spScrollTerms", terms);
    Atom definition = tr::construct(env, ClassNumber::iosTouchScroll, { frameAtom });
    tr::setField(env, self, "m_spScrollDefinition", definition);
    Atom label = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, "m_spDefinitionText", label);
    tr::setProperty(env, label, "Autosize", trueAtom);
    tr::setProperty(env, label, "Html", trueAtom);
    panelsSet(env, label, "x", glossarySlots(self, env)->MARGIN_TEXT_LEFT);

    for (const char* child : { "m_shDefAreaShadowB", "m_shDefArea", "m_shDefAreaShadowA" })
        tr::callMethod(env, self->toAtom(), "addChild", { panelsField(env, self, child) });
    tr::callMethod(env, self->toAtom(), "addChild", { definition });
    tr::callMethod(env, tr::getProperty(env, definition, "ScrollArea"), "addChild", { label });
    tr::callMethod(env, self->toAtom(), "addChild", { terms });
    tr::callMethod(env, tr::getProperty(env, terms, "ScrollArea"), "addChild", { list });
    iosGlossary_CreateListItems(self, env);
}

void iosGlossary_OverlayView_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == glossarySlots(self, env)->m_bOverlayView)
        return;
    glossarySlots(self, env)->m_bOverlayView = value;
    fr::queueRedraw(env, self);
}
bool iosGlossary_OverlayView_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return glossarySlots(self, env)->m_bOverlayView;
}

void iosGlossary_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    iosGlossaryInstanceSlots* s = glossarySlots(self, env);
    double w = panelsWidth(env, self);
    double h = panelsHeight(env, self);
    double listMargins = s->TERM_MARGIN_TOP + s->TERM_MARGIN_BOTTOM;
    double listH = std::trunc(std::trunc(h * 0.55) - listMargins);
    double separator = listH + listMargins;
    double boxTop = separator + s->DEF_MARGIN_TOP;
    double boxH = std::trunc(h - (separator + s->DEF_MARGIN_TOP + s->DEF_MARGIN_BOTTOM));
    double boxW = w - (s->DEF_MARGIN_LEFT + s->DEF_MARGIN_RIGHT);
    double boxX = s->DEF_MARGIN_LEFT;
    double termsTop = s->TERM_MARGIN_TOP;
    double scrollInset = s->DEF_SCROLL_MARGIN_TOP;
    double scrollInsets = s->DEF_SCROLL_MARGIN_TOP + s->DEF_SCROLL_MARGIN_BOTTOM;
    double textMargins = s->MARGIN_TEXT_LEFT + s->MARGIN_TEXT_RIGHT;

    tr::callMethod(env, fr::graphicsOf(env, self->toAtom()), "clear");
    panelsSeparator(env, self, separator, w);
    panelsBox(env, panelsField(env, self, "m_shDefArea"), boxX, boxTop, boxW, boxH, 0.15, true);
    Atom inner = panelsField(env, self, "m_shDefAreaShadowA");
    panelsBox(env, inner, boxX, boxTop, boxW, boxH, 1, false);
    panelsShadow(env, inner, 4, 0x000000, 0.1, 4, true);
    Atom lower = panelsField(env, self, "m_shDefAreaShadowB");
    panelsBox(env, lower, boxX, boxTop, boxW, boxH, 1, false);
    panelsShadow(env, lower, 1, 0xFFFFFF, 0.12, 1, false);

    Atom terms = panelsField(env, self, "m_spScrollTerms");
    Atom list = panelsField(env, self, "m_spTermsList");
    panelsSet(env, terms, "y", termsTop);
    panelsSet(env, terms, "width", w);
    panelsSet(env, terms, "height", listH);
    tr::setProperty(
        env, terms, "ContentHeight", tr::Ai(env, doubleToInt32(std::trunc(panelsNumber(env, list, "height") + 5))));

    Atom definition = panelsField(env, self, "m_spScrollDefinition");
    Atom label = panelsField(env, self, "m_spDefinitionText");
    panelsSet(env, definition, "y", boxTop + scrollInset);
    panelsSet(env, definition, "width", w - 14);
    panelsSet(env, definition, "height", boxH - scrollInsets);
    panelsSet(env, label, "width", w - textMargins);
    panelsFitContent(env, definition, label);

    for (int32_t i = 0, n = doubleToInt32(panelsNumber(env, list, "Count")); i < n; ++i)
        panelsSet(env, tr::callMethod(env, list, "GetItemAtIndex", { tr::Ai(env, i) }), "width", w);
}

void iosGlossary_UpdateGlossary(tapestry::SpriteObject* self, String* xmlText, MethodEnv* env)
{
    fr::frameTrace(env, u"UpdateGlossary");
    Atom xml = fr::parseXml(env, xmlText);
    Atom data = panelsField(env, self, "m_xmlData");
    if (tr::isNothing(data))
        return;
    tr::setProperty(env, data, "terms", xml);
    Atom list = panelsField(env, self, "m_spTermsList");
    for (int32_t i = 0, n = doubleToInt32(panelsNumber(env, list, "Count")); i < n; ++i)
        fr::unlistenOwn(env, self, tr::callMethod(env, list, "GetItemAtIndex", { tr::Ai(env, i) }),
            "ios_list_item_clicked", ClassNumber::iosGlossary, "HandleListClicked");
    tr::callMethod(env, list, "RemoveAll");
    tr::setProperty(env, panelsField(env, self, "m_spDefinitionText"), "Text", tr::textAtom(env, ""));
    iosGlossary_CreateListItems(self, env);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
}

void iosGlossary_CreateListItems(tapestry::SpriteObject* self, MethodEnv* env)
{
    XmlNode* data = fr::nodeOf(panelsField(env, self, "m_xmlData"));
    if (!data)
        return;
    Atom frame = panelsField(env, self, "m_oFrame");
    Atom list = panelsField(env, self, "m_spTermsList");
    for (XmlNode* terms : fr::elementChildren(data, u"terms")) {
        for (XmlNode* term : fr::elementChildren(terms, u"term")) {
            Atom item = tr::construct(env, ClassNumber::iosGlossaryListItem, { frame, fr::wrap(env, term) });
            fr::listenOwn(env, self, item, "ios_list_item_clicked", ClassNumber::iosGlossary, "HandleListClicked");
            tr::callMethod(env, list, "AddListItem", { item });
        }
    }
}

void iosGlossary_HandleListClicked(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom item = event ? tr::getProperty(env, event->toAtom(), "ListItem") : nullObjectAtom;
    if (tr::isNothing(item))
        return;
    Atom label = panelsField(env, self, "m_spDefinitionText");
    tr::setProperty(env, label, "Text", panelsRichText(env, tr::textOf(env, tr::getProperty(env, item, "Data"))));
    iosGlossaryInstanceSlots* s = glossarySlots(self, env);
    panelsSet(env, label, "width", panelsWidth(env, self) - (s->MARGIN_TEXT_LEFT + s->MARGIN_TEXT_RIGHT));
    Atom definition = panelsField(env, self, "m_spScrollDefinition");
    panelsFitContent(env, definition, label);
    tr::callMethod(env, definition, "ScrollTo", { tr::Ai(env, 0) });
}

// ---- iosTranscript ----

void iosTranscript_classInit(ClassClosure*, MethodEnv*) { }

void iosTranscript_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* id, MethodEnv* env)
{
    iosTranscriptInstanceSlots* s = transcriptSlots(self, env);
    s->MARGIN_TITLE_TOP = 16;
    s->MARGIN_TITLE_BOTTOM = 8;
    s->MARGIN_TITLE_LEFT = s->MARGIN_TITLE_RIGHT = 14;
    s->MARGIN_CONTENT_LEFT = s->MARGIN_CONTENT_RIGHT = 14;
    s->MARGIN_CONTENT_TOP = 8;
    s->MARGIN_CONTENT_BOTTOM = 5;
    s->m_bOverlayView = false;
    tr::setField(env, self, "m_strId", tr::A(id));
    iosSprite_constructor(self, frame, true, false, env);
    tr::setField(env, self, "m_xmlData", panelsFrameCall(env, self, "GetSlideTranscriptXML"));
    Atom scroller = tr::construct(env, ClassNumber::iosTouchScroll, { tr::A(frame) });
    tr::setField(env, self, "m_spScrollbar", scroller);
    Atom title = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, "m_spTitle", title);
    tr::setProperty(env, title, "Wrap", trueAtom);
    tr::setProperty(env, title, "Autosize", trueAtom);
    tr::setProperty(env, title, "Size", tr::Ai(env, 13));
    tr::setProperty(env, title, "Bold", trueAtom);
    Atom content = tr::construct(env, ClassNumber::iosText, {});
    tr::setField(env, self, "m_spContent", content);
    tr::setProperty(env, content, "Html", trueAtom);
    tr::setProperty(env, content, "Autosize", trueAtom);
    tr::setProperty(env, content, "Wrap", trueAtom);
    tr::callMethod(env, self->toAtom(), "addChild", { title });
    tr::callMethod(env, self->toAtom(), "addChild", { scroller });
    tr::callMethod(env, tr::getProperty(env, scroller, "ScrollArea"), "addChild", { content });
}

void iosTranscript_OverlayView_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == transcriptSlots(self, env)->m_bOverlayView)
        return;
    transcriptSlots(self, env)->m_bOverlayView = value;
    fr::queueRedraw(env, self);
}
bool iosTranscript_OverlayView_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return transcriptSlots(self, env)->m_bOverlayView;
}

// Back on the stage the panel shows the current slide's title and all its transcript entries
// joined, then follows the slide changes.
void iosTranscript_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom slide = panelsFrameCall(env, self, "GetCurrentSlide");
    if (!tr::isNothing(slide)) {
        tr::setProperty(env, panelsField(env, self, "m_spTitle"), "Text", tr::getProperty(env, slide, "Title"));
        if (!tr::isNothing(panelsField(env, self, "m_xmlData"))) {
            std::u16string text;
            for (XmlNode* entry : transcriptEntries(env, self, slide))
                text += fr::stringValue(env, entry);
            tr::setProperty(env, panelsField(env, self, "m_spContent"), "Text", panelsRichText(env, text));
        }
    }
    iosSprite_HandleAddToStage(self, event, env);
    Atom frame = panelsField(env, self, "m_oFrame");
    if (!tr::isNothing(frame))
        tr::callMethod(env, frame, "addEventListener",
            { tr::textAtom(env, "qx_slide_transition_in"), tr::getProperty(env, self->toAtom(), "OnSlideChanged") });
}

void iosTranscript_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    iosTranscriptInstanceSlots* s = transcriptSlots(self, env);
    double w = panelsWidth(env, self);
    double h = panelsHeight(env, self);
    double titleTop = s->MARGIN_TITLE_TOP;
    double titleGap = s->MARGIN_TITLE_TOP + s->MARGIN_TITLE_BOTTOM + s->MARGIN_CONTENT_TOP;
    double titleLeft = s->MARGIN_TITLE_LEFT;
    double titleWidth = w - (s->MARGIN_TITLE_LEFT + s->MARGIN_TITLE_RIGHT);
    double contentLeft = s->MARGIN_CONTENT_LEFT;
    double contentWidth = w - (s->MARGIN_CONTENT_LEFT + s->MARGIN_CONTENT_RIGHT);
    double contentBottom = s->MARGIN_CONTENT_BOTTOM;

    Atom title = panelsField(env, self, "m_spTitle");
    tr::setProperty(env, title, "TextFill", fr::solidFill(env, 0xE3E2DF));
    panelsSet(env, title, "y", titleTop);
    panelsSet(env, title, "x", titleLeft);
    panelsSet(env, title, "width", titleWidth);
    Atom content = panelsField(env, self, "m_spContent");
    panelsSet(env, content, "width", contentWidth);
    double top = std::trunc(panelsNumber(env, title, "height") + titleGap);
    Atom scroller = panelsField(env, self, "m_spScrollbar");
    panelsSet(env, scroller, "x", contentLeft);
    panelsSet(env, scroller, "y", top);
    panelsSet(env, scroller, "height", h - (top + contentBottom));
    panelsSet(env, scroller, "width", w - 20);
    panelsFitContent(env, scroller, content);
}

// A slide change shows the new slide's title and its first transcript entry, from the top.
void iosTranscript_OnSlideChanged(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom slide = event ? tr::getProperty(env, event->toAtom(), "Slide") : nullObjectAtom;
    if (tr::isNothing(slide))
        return;
    tr::setProperty(env, panelsField(env, self, "m_spTitle"), "Text", tr::getProperty(env, slide, "Title"));
    std::vector<XmlNode*> entries = transcriptEntries(env, self, slide);
    std::u16string text = entries.empty() ? std::u16string() : fr::stringValue(env, entries.front());
    tr::setProperty(env, panelsField(env, self, "m_spContent"), "Text", panelsRichText(env, text));
    tr::callMethod(env, panelsField(env, self, "m_spScrollbar"), "ScrollTo", { tr::Ai(env, 0) });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
}

// ---- iosResources ----

void iosResources_classInit(ClassClosure*, MethodEnv*) { }

void iosResources_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* id, MethodEnv* env)
{
    tr::setField(env, self, "m_strId", tr::A(id));
    iosSprite_constructor(self, frame, false, false, env);
}

void iosResources_UpdateControls(tapestry::SpriteObject*, MethodEnv*) { }

void iosResources_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (tr::flag(env, self->toAtom(), "m_bControlsDirty"))
        iosResources_UpdateControls(self, env);
    iosSprite_Redraw(self, env);
    Atom g = fr::graphicsOf(env, self->toAtom());
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0x0000FF), tr::num(env, 1) });
    tr::callMethod(env, g, "drawRect",
        { tr::num(env, 1), tr::num(env, 1), tr::num(env, panelsWidth(env, self) - 2),
            tr::num(env, panelsHeight(env, self) - 2) });
    tr::callMethod(env, g, "endFill");
}

} // namespace mvmplus::courseplayer::compiled
