// The sidebar's content panels besides the menu. iosGlossary: the course's terms in a touch
// scroller over the upper 55 % of the panel and, under a separator, a rounded inset box with the
// tapped term's definition. iosTranscript: the playing slide's title over its transcript, which
// follow every slide change from the panel's first time on the stage. iosResources: a placeholder
// that fills its area with blue; the sidebar never offers it.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/DefinitionText.h"
#include "courseplayer/frame/FrameXml.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/frame/Ids/iosEventList.h"
#include "generated/courseplayer/frame/Ids/iosGlossary.h"
#include "generated/courseplayer/frame/Ids/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/Ids/iosList.h"
#include "generated/courseplayer/frame/Ids/iosResources.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "generated/courseplayer/frame/Ids/iosTranscript.h"
#include "generated/courseplayer/frame/Slots/iosGlossary.h"
#include "generated/courseplayer/frame/Slots/iosResources.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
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

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Calls a method on the panel's frame, or gives null when there is none. A glossary without a
// frame thus ends up with null data, and iosGlossary_CreateListItems then adds no rows.
template <class L, uint32_t Min, uint32_t Max, class... Args>
Atom panelsFrameCall(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& method, Args... arguments)
{
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    return kit::isNothing(frame) ? nullObjectAtom : kit::call(env, method, frame, arguments...);
}
// Prepares text for the two labels with Html switched on, the definition and the transcript body.
// Slide titles go to a label without it and must not pass through here.
Atom panelsRichText(MethodEnv* env, const std::u16string& text) { return kit::textAtom(env, fr::panelRichText(text)); }

// A rounded rectangle (0, 0, w, h) with corner ellipse 8 at (x, y), filled; `outline` adds the
// box's dark hairline border.
void panelsBox(MethodEnv* env, Atom shape, double x, double y, double w, double h, double alpha, bool outline)
{
    // Clearing first keeps repeated redraws from piling up. The position is set on the shape and
    // the rectangle drawn from 0, 0, so that shapes given the same numbers cover each other
    // exactly.
    Atom g = fr::graphicsOf(env, shape);
    kit::call(env, api::Member::Graphics_clear, g);
    kit::set(env, api::Member::DisplayObject_x, shape, kit::num(env, x));
    kit::set(env, api::Member::DisplayObject_y, shape, kit::num(env, y));
    // Thickness 0 means a hairline, which stays one pixel wide at any scale. The border must be
    // set before the rectangle is drawn, because a line style applies only to what follows it.
    if (outline)
        kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 0), kit::num(env, 0x212121), kit::num(env, 1),
            trueAtom, kit::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom, kit::num(env, 3));
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0x000000), kit::num(env, alpha));
    // The 8 is the full width of the corner ellipse, so the corners have a radius of 4. With no
    // ellipse height given, the height follows the width.
    kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
        kit::num(env, h), kit::num(env, 8));
}

void panelsShadow(MethodEnv* env, Atom shape, double distance, double colour, double alpha, double blurY, bool inner)
{
    // Angle 90 throws the shadow straight down, and the horizontal blur of 0 keeps it from
    // spreading sideways. The last argument hides the shape itself, so only its shadow shows. An
    // outer shadow also knocks out the shape's area, which leaves just the part that sticks out
    // below the edge.
    Atom filter = kit::construct(env, api::Type::DropShadowFilter, kit::num(env, distance), kit::num(env, 90),
        kit::num(env, colour), kit::num(env, alpha), kit::num(env, 0), kit::num(env, blurY), kit::num(env, 1),
        kit::Ai(env, 1), kit::A(inner), kit::A(!inner), trueAtom);
    Atom list = kit::newArray(env);
    kit::push(env, list, filter);
    // The filters are assigned as a whole new list, so each redraw replaces the shadow of the one
    // before instead of adding a second.
    kit::set(env, api::Member::DisplayObject_filters, shape, list);
}

// The two hairlines of the panels' separators at s and s + 1.
void panelsSeparator(MethodEnv* env, BaseObject* self, double s, double w)
{
    // Draws into the panel's own graphics without clearing them; the caller clears first, or old
    // separators would stay after a resize.
    Atom g = fr::graphicsOf(env, self->toAtom());
    // A dark line with a faint white one directly beneath it looks like a groove. For a separator
    // at 220 the dark line runs at 220 and the white one at 221.
    const std::pair<double, double> lines[] = { { 0x000000, 0.38 }, { 0xFFFFFF, 0.08 } };
    for (const auto& [colour, alpha] : lines) {
        kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 0), kit::num(env, colour),
            kit::num(env, alpha), falseAtom, kit::textAtom(env, "none"), kit::textAtom(env, "none"), nullObjectAtom,
            kit::num(env, 3));
        kit::call(env, api::Member::Graphics_moveTo, g, kit::num(env, 0), kit::num(env, s));
        kit::call(env, api::Member::Graphics_lineTo, g, kit::num(env, w), kit::num(env, s));
        ++s;
    }
}

// Sets the scroll range to the label's text height plus 5, cut to a whole number: 120.6 gives 125.
// The label must already have its final text and width, since both decide the height.
void panelsFitContent(MethodEnv* env, Atom scroller, Atom label)
{
    kit::set(env, Member::iosTouchScroll_ContentHeight, scroller,
        kit::Ai(env, doubleToInt32(std::trunc(kit::toNumber(kit::get(env, Member::iosText_TextHeight, label)) + 5))));
}

// Width and height come from the base class's fields, so they are the size given to the panel and
// not the extent of what is drawn in it.
double panelsWidth(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
}
double panelsHeight(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
}

iosGlossaryInstanceSlots* glossarySlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosGlossaryInstanceSlots>(self, env);
}
iosTranscriptInstanceSlots* transcriptSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosTranscriptInstanceSlots>(self, env);
}

// The transcript entries of the slide: the "slidetranscript" children whose "slideid" is its id.
std::vector<XmlNode*> transcriptEntries(MethodEnv* env, BaseObject* self, Atom slide)
{
    // The result holds plain pointers into the tree of m_xmlData and owns nothing, so use it
    // before that data is replaced.
    std::vector<XmlNode*> entries;
    // Without transcript data the list is empty, which callers cannot tell from a slide that has
    // no entries.
    XmlNode* all = fr::nodeOf(kit::A(kit::slots<iosTranscriptInstanceSlots>(env, self)->m_xmlData));
    if (!all)
        return entries;
    std::u16string id = kit::textOf(env, kit::get(env, Member::wgISlide_AbsoluteId, slide));
    // The ids are compared as exact text. A slide may have several entries:
    // iosTranscript_HandleAddToStage joins them, iosTranscript_OnSlideChanged takes the first.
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
    // The layout distances are fields of the object, set once here. iosGlossary_Redraw works out
    // the positions from them, and iosGlossary_HandleListClicked uses the text margins again for
    // the label's width.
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
    kit::storeCoerced(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_strId, kit::A(id));
    iosSprite_constructor(self, frame, false, false, env);
    // This field belongs to the base class, so it is given its own empty array after the base
    // constructor has run.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_arrFocusObjects, kit::newArray(env));

    Atom frameAtom = kit::A(frame);
    // Fetched through the frame field, so this too has to follow the base constructor. The result
    // may be null, and the panel then stays without terms.
    kit::storeCoerced(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_xmlData,
        panelsFrameCall(env, self, Member::iosFrame_GetGlossaryXML));
    // The definition box is made of three shapes of equal size: the visible box, one that shows
    // just an inner shadow, and one that shows just a light edge below. Each shadow needs its own
    // shape because the filter hides the shape it is set on.
    kit::storeCoerced(
        self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_shDefArea, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_shDefAreaShadowA,
        kit::construct(env, api::Type::Shape));
    kit::storeCoerced(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_shDefAreaShadowB,
        kit::construct(env, api::Type::Shape));
    Atom list = kit::construct(env, Type::iosList, frameAtom);
    kit::storeCoerced(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spTermsList, list);
    Atom terms = kit::construct(env, Type::iosTouchScroll, frameAtom);
    kit::storeCoerced(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spScrollTerms, terms);
    Atom definition = kit::construct(env, Type::iosTouchScroll, frameAtom);
    kit::storeCoerced(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spScrollDefinition, definition);
    Atom label = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spDefinitionText, label);
    // The label grows with its text, and that height is what panelsFitContent reads for the scroll
    // range.
    kit::set(env, Member::iosText_Autosize, label, trueAtom);
    kit::set(env, Member::iosText_Html, label, trueAtom);
    // The left margin does not depend on the panel's size, so it is set once here;
    // iosGlossary_Redraw changes only the label's width.
    kit::set(env, api::Member::DisplayObject_x, label, kit::num(env, glossarySlots(self, env)->MARGIN_TEXT_LEFT));

    // Children added later lie on top. The light edge goes beneath the box and the inner shadow
    // over it, and the scrollers added next lie above all three.
    tapestry::frame::addParts(env, self, &iosGlossaryInstanceSlots::m_shDefAreaShadowB,
        &iosGlossaryInstanceSlots::m_shDefArea, &iosGlossaryInstanceSlots::m_shDefAreaShadowA);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), definition);
    // The label goes into the scroller's inner area so that it moves with the scrolling; the box
    // behind it belongs to the panel and stands still.
    kit::call(env, api::Member::DisplayObjectContainer_addChild,
        kit::get(env, Member::iosTouchScroll_ScrollArea, definition), label);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), terms);
    kit::call(env, api::Member::DisplayObjectContainer_addChild,
        kit::get(env, Member::iosTouchScroll_ScrollArea, terms), list);
    // Comes last because it needs the XML data and the list to be stored already.
    iosGlossary_CreateListItems(self, env);
}

void iosGlossary_OverlayView_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    // Setting the same value again queues no redraw.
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
    // Example for a panel 300 wide and 400 high: the margins make 15, the upper part is 220, the
    // list gets 205 and the separator sits at 220. The box starts at 234 and is 155 high, ending
    // at 389, which leaves the bottom margin of 11.
    double listMargins = s->TERM_MARGIN_TOP + s->TERM_MARGIN_BOTTOM;
    // Cut to whole numbers so that the list and the separator do not fall on fractions of a pixel.
    double listH = std::trunc(std::trunc(h * 0.55) - listMargins);
    double separator = listH + listMargins;
    double boxTop = separator + s->DEF_MARGIN_TOP;
    double boxH = std::trunc(h - (separator + s->DEF_MARGIN_TOP + s->DEF_MARGIN_BOTTOM));
    // The box leaves 10 on the left and 14 on the right: 276 wide in a panel of 300.
    double boxW = w - (s->DEF_MARGIN_LEFT + s->DEF_MARGIN_RIGHT);
    double boxX = s->DEF_MARGIN_LEFT;
    double termsTop = s->TERM_MARGIN_TOP;
    double scrollInset = s->DEF_SCROLL_MARGIN_TOP;
    double scrollInsets = s->DEF_SCROLL_MARGIN_TOP + s->DEF_SCROLL_MARGIN_BOTTOM;
    double textMargins = s->MARGIN_TEXT_LEFT + s->MARGIN_TEXT_RIGHT;

    // The separator is drawn into the panel's own graphics, so those are cleared here; each box
    // shape clears its own in panelsBox.
    kit::call(env, api::Member::Graphics_clear, fr::graphicsOf(env, self->toAtom()));
    panelsSeparator(env, self, separator, w);
    panelsBox(env, kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_shDefArea), boxX, boxTop,
        boxW, boxH, 0.15, true);
    Atom inner = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_shDefAreaShadowA);
    // Drawn fully opaque because a shadow takes its strength from the shape that casts it. The
    // fill itself does not show, as the filter hides it.
    panelsBox(env, inner, boxX, boxTop, boxW, boxH, 1, false);
    panelsShadow(env, inner, 4, 0x000000, 0.1, 4, true);
    Atom lower = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_shDefAreaShadowB);
    // A white shadow one unit down with the shape's area knocked out leaves a thin light edge
    // along the bottom of the box.
    panelsBox(env, lower, boxX, boxTop, boxW, boxH, 1, false);
    panelsShadow(env, lower, 1, 0xFFFFFF, 0.12, 1, false);

    Atom terms = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spScrollTerms);
    Atom list = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spTermsList);
    kit::set(env, api::Member::DisplayObject_y, terms, kit::num(env, termsTop));
    kit::set(env, Member::iosSprite_width, terms, kit::num(env, w));
    kit::set(env, Member::iosSprite_height, terms, kit::num(env, listH));
    // The range is the height of all rows plus 5, measured from the list, while the visible part
    // was set to listH above.
    kit::set(env, Member::iosTouchScroll_ContentHeight, terms,
        kit::Ai(env, doubleToInt32(std::trunc(kit::toNumber(kit::get(env, Member::iosSprite_height, list)) + 5))));

    Atom definition = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spScrollDefinition);
    Atom label = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spDefinitionText);
    // The definition scrolls inside the box with 10 free above and below: for a box at 234 that is
    // 155 high, the scroller starts at 244 and is 135 high.
    kit::set(env, api::Member::DisplayObject_y, definition, kit::num(env, boxTop + scrollInset));
    // Keeps the scroller's right edge on that of the box: at width 300 it ends at 286, which is
    // also 10 plus 276. The 14 is the value of DEF_MARGIN_RIGHT, so change the two together.
    kit::set(env, Member::iosSprite_width, definition, kit::num(env, w - 14));
    kit::set(env, Member::iosSprite_height, definition, kit::num(env, boxH - scrollInsets));
    // The width must be set before the fit below, since a narrower label wraps into more lines. At
    // width 300 the text gets 264.
    kit::set(env, Member::iosSprite_width, label, kit::num(env, w - textMargins));
    panelsFitContent(env, definition, label);

    // Each row is stretched over the full panel width. Rows are not sized when they are created,
    // so iosGlossary_UpdateGlossary redraws after building new ones.
    for (int32_t i = 0, n = doubleToInt32(kit::toNumber(kit::get(env, Member::iosList_Count, list))); i < n; ++i)
        kit::set(env, api::Member::DisplayObject_width,
            kit::call(env, Member::iosList_GetItemAtIndex, list, kit::Ai(env, i)), kit::num(env, w));
}

void iosGlossary_UpdateGlossary(tapestry::SpriteObject* self, String* xmlText, MethodEnv* env)
{
    fr::frameTrace(env, u"UpdateGlossary");
    Atom xml = fr::parseXml(env, xmlText);
    Atom data = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_xmlData);
    // Without earlier glossary data there is nothing to put the new terms into, and the whole
    // update is dropped, with the rows and the definition left as they are.
    if (kit::isNothing(data))
        return;
    // Replaces the "terms" child within the existing data. iosGlossary_CreateListItems looks for
    // elements of that name, so the text passed in has to be a complete "terms" element.
    kit::setDynamicProperty(env, data, "terms", xml);
    Atom list = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spTermsList);
    // The listeners come off before the list is emptied, because afterwards the rows can no longer
    // be reached by index.
    for (int32_t i = 0, n = doubleToInt32(kit::toNumber(kit::get(env, Member::iosList_Count, list))); i < n; ++i)
        fr::unlistenOwn(env, self, kit::call(env, Member::iosList_GetItemAtIndex, list, kit::Ai(env, i)),
            "ios_list_item_clicked", Member::iosGlossary_HandleListClicked);
    kit::call(env, Member::iosList_RemoveAll, list);
    // The definition on show belonged to a term of the old list, so it goes as well.
    kit::set(env, Member::iosText_Text,
        kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spDefinitionText),
        kit::textAtom(env, ""));
    // The rows are built before the redraw, which gives them their width and fits the scroll range
    // to the new list.
    iosGlossary_CreateListItems(self, env);
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
}

void iosGlossary_CreateListItems(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Adds to whatever the list holds, so it must start out empty: in the constructor the list is
    // new, and iosGlossary_UpdateGlossary clears it first. Without data no rows are added.
    XmlNode* data = fr::nodeOf(kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_xmlData));
    if (!data)
        return;
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    Atom list = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spTermsList);
    // Goes through every "terms" element and each "term" in it. Data with no such elements simply
    // gives an empty list.
    for (XmlNode* terms : fr::elementChildren(data, u"terms")) {
        for (XmlNode* term : fr::elementChildren(terms, u"term")) {
            Atom item = kit::construct(env, Type::iosGlossaryListItem, frame, fr::wrap(env, term));
            // Each row gets its own listener on the panel, and iosGlossary_UpdateGlossary removes
            // them one by one. A row added elsewhere would need the same pair.
            fr::listenOwn(env, self, item, "ios_list_item_clicked", Member::iosGlossary_HandleListClicked);
            kit::call(env, Member::iosList_AddListItem, list, item);
        }
    }
}

void iosGlossary_HandleListClicked(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // An event without a row leaves the definition on show untouched.
    Atom item = event ? kit::get(env, Member::iosEventList_ListItem, event->toAtom()) : nullObjectAtom;
    if (kit::isNothing(item))
        return;
    Atom label = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spDefinitionText);
    kit::set(env, Member::iosText_Text, label,
        panelsRichText(env, kit::textOf(env, kit::get(env, Member::iosGlossaryListItem_Data, item))));
    iosGlossaryInstanceSlots* s = glossarySlots(self, env);
    // The same width as in iosGlossary_Redraw, set after the text and before the fit, because the
    // fit reads the wrapped text's height.
    kit::set(env, Member::iosSprite_width, label,
        kit::num(env, panelsWidth(env, self) - (s->MARGIN_TEXT_LEFT + s->MARGIN_TEXT_RIGHT)));
    Atom definition = kit::slotValue(self, &kit::slots<iosGlossaryInstanceSlots>(env, self)->m_spScrollDefinition);
    panelsFitContent(env, definition, label);
    // The previous definition may have been scrolled down, so the new one starts at its top.
    kit::call(env, Member::iosTouchScroll_ScrollTo, definition, kit::Ai(env, 0));
}

// ---- iosTranscript ----

void iosTranscript_classInit(ClassClosure*, MethodEnv*) { }

void iosTranscript_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* id, MethodEnv* env)
{
    iosTranscriptInstanceSlots* s = transcriptSlots(self, env);
    // These distances are read in iosTranscript_Redraw. The title's top and bottom margins and the
    // content's top margin, 16 + 8 + 8, add up to the 32 that lie around the title there.
    s->MARGIN_TITLE_TOP = 16;
    s->MARGIN_TITLE_BOTTOM = 8;
    s->MARGIN_TITLE_LEFT = s->MARGIN_TITLE_RIGHT = 14;
    s->MARGIN_CONTENT_LEFT = s->MARGIN_CONTENT_RIGHT = 14;
    s->MARGIN_CONTENT_TOP = 8;
    s->MARGIN_CONTENT_BOTTOM = 5;
    s->m_bOverlayView = false;
    kit::storeCoerced(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_strId, kit::A(id));
    iosSprite_constructor(self, frame, true, false, env);
    // Goes through the frame field, so it follows the base constructor. Without transcript data
    // the panel still shows slide titles.
    kit::storeCoerced(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_xmlData,
        panelsFrameCall(env, self, Member::iosFrame_GetSlideTranscriptXML));
    Atom scroller = kit::construct(env, Type::iosTouchScroll, kit::A(frame));
    // Despite its name the field holds the whole touch scroller, with the transcript text inside
    // it.
    kit::storeCoerced(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spScrollbar, scroller);
    Atom title = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spTitle, title);
    // The title wraps and grows with its text, so a long one takes several lines;
    // iosTranscript_Redraw places the scroller below whatever height results.
    kit::set(env, Member::iosText_Wrap, title, trueAtom);
    kit::set(env, Member::iosText_Autosize, title, trueAtom);
    kit::set(env, Member::iosText_Size, title, kit::Ai(env, 13));
    kit::set(env, Member::iosText_Bold, title, trueAtom);
    Atom content = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spContent, content);
    kit::set(env, Member::iosText_Html, content, trueAtom);
    kit::set(env, Member::iosText_Autosize, content, trueAtom);
    kit::set(env, Member::iosText_Wrap, content, trueAtom);
    // The title is a child of the panel and stays in place, while the text goes into the scroll
    // area and moves.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), title);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), scroller);
    kit::call(env, api::Member::DisplayObjectContainer_addChild,
        kit::get(env, Member::iosTouchScroll_ScrollArea, scroller), content);
}

void iosTranscript_OverlayView_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    // Setting the same value again queues no redraw.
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
    Atom slide = panelsFrameCall(env, self, Member::iosFrame_GetCurrentSlide);
    // With no slide playing, the title and text stay as they were, but the rest of the handler
    // still runs.
    if (!kit::isNothing(slide)) {
        kit::set(env, Member::iosText_Text,
            kit::slotValue(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spTitle),
            kit::get(env, Member::wgISlide_Title, slide));
        // Without transcript data the text is not touched. With data but no entry for the slide it
        // becomes empty, so the words of an earlier slide do not remain.
        if (!kit::isNothing(kit::slotValue(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_xmlData))) {
            std::u16string text;
            // The entries are joined directly, with no separator between them.
            for (XmlNode* entry : transcriptEntries(env, self, slide))
                text += fr::stringValue(env, entry);
            kit::set(env, Member::iosText_Text,
                kit::slotValue(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spContent),
                panelsRichText(env, text));
        }
    }
    // The texts are in place before the base class handles the arrival on the stage.
    iosSprite_HandleAddToStage(self, event, env);
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    // Listening starts here and not in the constructor. Slide changes before the panel's first
    // showing are not followed; reading the current slide above makes up for them.
    if (!kit::isNothing(frame))
        kit::call(env, api::Member::EventDispatcher_addEventListener, frame,
            kit::textAtom(env, "qx_slide_transition_in"),
            kit::boundMethod(env, self, nullObjectAtom, Member::iosTranscript_OnSlideChanged));
}

void iosTranscript_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    iosTranscriptInstanceSlots* s = transcriptSlots(self, env);
    double w = panelsWidth(env, self);
    double h = panelsHeight(env, self);
    double titleTop = s->MARGIN_TITLE_TOP;
    // The free space above the title, below it and above the text, taken together. The title's own
    // height is added further down, once it is known.
    double titleGap = s->MARGIN_TITLE_TOP + s->MARGIN_TITLE_BOTTOM + s->MARGIN_CONTENT_TOP;
    double titleLeft = s->MARGIN_TITLE_LEFT;
    double titleWidth = w - (s->MARGIN_TITLE_LEFT + s->MARGIN_TITLE_RIGHT);
    double contentLeft = s->MARGIN_CONTENT_LEFT;
    double contentWidth = w - (s->MARGIN_CONTENT_LEFT + s->MARGIN_CONTENT_RIGHT);
    double contentBottom = s->MARGIN_CONTENT_BOTTOM;

    Atom title = kit::slotValue(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spTitle);
    kit::set(env, Member::iosText_TextFill, title, fr::solidFill(env, 0xE3E2DF));
    kit::set(env, api::Member::DisplayObject_y, title, kit::num(env, titleTop));
    kit::set(env, api::Member::DisplayObject_x, title, kit::num(env, titleLeft));
    // The width comes before the height is read below, because the title wraps to it. At panel
    // width 300 the title gets 272.
    kit::set(env, Member::iosSprite_width, title, kit::num(env, titleWidth));
    Atom content = kit::slotValue(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spContent);
    kit::set(env, Member::iosSprite_width, content, kit::num(env, contentWidth));
    // The scroller starts below the title: with a title 18 high, 18 + 32 gives 50. A title of two
    // lines pushes the text down accordingly.
    double top = std::trunc(kit::toNumber(kit::get(env, Member::iosSprite_height, title)) + titleGap);
    Atom scroller = kit::slotValue(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spScrollbar);
    kit::set(env, api::Member::DisplayObject_x, scroller, kit::num(env, contentLeft));
    kit::set(env, api::Member::DisplayObject_y, scroller, kit::num(env, top));
    // What remains down to the bottom margin: in a panel 400 high with the scroller at 50, that is
    // 400 - 55 = 345.
    kit::set(env, Member::iosSprite_height, scroller, kit::num(env, h - (top + contentBottom)));
    // The scroller is 8 wider than the text. At panel width 300 it runs from 14 to 294, while the
    // text is 272 wide, which leaves a free strip at the right.
    kit::set(env, Member::iosSprite_width, scroller, kit::num(env, w - 20));
    // Comes last, since the text must have its new width before its height can set the scroll
    // range.
    panelsFitContent(env, scroller, content);
}

// A slide change shows the new slide's title and its first transcript entry, from the top.
void iosTranscript_OnSlideChanged(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom slide = event ? kit::get(env, Member::wgPlayerEvent_Slide, event->toAtom()) : nullObjectAtom;
    // A change that names no slide leaves the old title and text standing.
    if (kit::isNothing(slide))
        return;
    kit::set(env, Member::iosText_Text,
        kit::slotValue(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spTitle),
        kit::get(env, Member::wgISlide_Title, slide));
    std::vector<XmlNode*> entries = transcriptEntries(env, self, slide);
    // Without an entry for the slide, or without transcript data at all, the text is emptied, so
    // that no transcript stands under the wrong title.
    std::u16string text = entries.empty() ? std::u16string() : fr::stringValue(env, entries.front());
    kit::set(env, Member::iosText_Text,
        kit::slotValue(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spContent),
        panelsRichText(env, text));
    // The reader may have scrolled down in the last transcript, so the new one starts at the top.
    kit::call(env, Member::iosTouchScroll_ScrollTo,
        kit::slotValue(self, &kit::slots<iosTranscriptInstanceSlots>(env, self)->m_spScrollbar), kit::Ai(env, 0));
    // The new title may take more or fewer lines and the new text has another height, so the
    // scroller's place and range must be worked out again.
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
}

// ---- iosResources ----

void iosResources_classInit(ClassClosure*, MethodEnv*) { }

void iosResources_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* id, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosResourcesInstanceSlots>(env, self)->m_strId, kit::A(id));
    // Just the id is set before the base constructor; this panel builds no children and fetches no
    // data.
    iosSprite_constructor(self, frame, false, false, env);
}

// Does nothing, since the panel has no controls; iosResources_Redraw calls it when the dirty flag
// is set.
void iosResources_UpdateControls(tapestry::SpriteObject*, MethodEnv*) { }

void iosResources_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    // The flag is tested before the base class redraws.
    if ((kit::slots<iosSpriteInstanceSlots>(env, self)->m_bControlsDirty != 0))
        iosResources_UpdateControls(self, env);
    iosSprite_Redraw(self, env);
    Atom g = fr::graphicsOf(env, self->toAtom());
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0x0000FF), kit::num(env, 1));
    // Leaves one unit free on each side: in a panel of 300 by 400 the rectangle runs from 1 to 299
    // and from 1 to 399.
    kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, 1), kit::num(env, 1),
        kit::num(env, panelsWidth(env, self) - 2), kit::num(env, panelsHeight(env, self) - 2));
    kit::call(env, api::Member::Graphics_endFill, g);
}

} // namespace mvmplus::courseplayer::compiled
