// iosLinks: a row of the author's custom links in the top bar. The links are the "customlink"
// items switched on in the "tabs" list of the bar's group ("linkleft" or "linkright"); the
// standard tab entries of that list never show here. Separator lines sit halfway between
// neighbours. A tap on a link fires the custom event named by its data through the frame, unless
// the current slide is locked and the bar's links do not ignore the lock.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosLinks.h"
#include "generated/courseplayer/frame/Ids/iosOptionList.h"
#include "generated/courseplayer/frame/Ids/iosOptionListItem.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosLinks.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosLinks.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Half the gap between neighbouring links. The separator goes 10 past the end of the left link and
// the right link starts 20 past it, so layout and width sharing both count 2 * kLinkSeparator per
// gap.
constexpr double kLinkSeparator = 10;
constexpr double kLinkColour = 0x8C8C8C;

// Gives direct access to the plain bool m_bIgnoreSlideLock. The string and array fields are
// written through kit::storeCoerced instead.
iosLinksInstanceSlots* linksSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosLinksInstanceSlots>(self, env);
}
// Copies the array's items into a vector, so a loop over the result is not disturbed when the
// script array is replaced or reordered meanwhile. A missing array gives an empty vector, which
// lets callers loop without a null test.
std::vector<Atom> linksOf(MethodEnv* env, Atom array)
{
    std::vector<Atom> out;
    if (kit::isNothing(array))
        return out;
    for (uint32_t i = 0, n = kit::lengthOf(env, array); i < n; ++i)
        out.push_back(kit::itemOf(env, array, i));
    return out;
}
// Takes the object out of whatever container holds it. An object without a parent is left as it
// is, so a line or link that was never added can be passed too.
void linksDetach(MethodEnv* env, Atom object)
{
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, object);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, object);
}
// Binds iosLinks_OnLinkClicked to this bar, so a click on any link arrives with the bar as self
// and the link as the event's target.
Atom linksClickHandler(MethodEnv* env, BaseObject* self)
{
    return kit::boundMethod(env, self, nullObjectAtom, Member::iosLinks_OnLinkClicked);
}

} // namespace

void iosLinks_classInit(ClassClosure* cls, MethodEnv*)
{
    kit::classSlots<iosLinksClassSlots>(cls)->MARGIN_SEPERATOR = static_cast<int32_t>(kLinkSeparator);
}

void iosLinks_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* align, MethodEnv* env)
{
    // Until an item says otherwise, links stay usable on a locked slide. The flag is set ahead of
    // the base constructor, so it already holds while that runs.
    linksSlots(self, env)->m_bIgnoreSlideLock = true;
    iosSprite_constructor(self, frame, false, false, env);
    kit::storeCoerced(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_strAlign, kit::A(align));
    // The comparison is exact: "right" picks "linkright", and any other text, "left" or a
    // misspelling alike, picks "linkleft". CreateLinks later uses this name to find the option
    // list.
    kit::storeCoerced(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_strLinkGroup,
        kit::textAtom(env, kit::units(align) == u"right" ? "linkright" : "linkleft"));
    // Both arrays exist from the start, so counting, finding or laying out links before the first
    // CreateLinks finds an empty bar rather than a missing one.
    kit::storeCoerced(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrLinks, kit::newArray(env));
    kit::storeCoerced(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrSeperators, kit::newArray(env));
}

// Spaces the present links and separators again after link widths have changed, without rebuilding
// or adding anything. With widths 50 and 30 the first link sits at 0, the separator at 60 and the
// second link at 70, and m_nWidth becomes 100. An empty bar gets width 0.
void iosLinks_UpdateLinkPosition(tapestry::SpriteObject* self, MethodEnv* env)
{
    std::vector<Atom> links
        = linksOf(env, kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrLinks));
    std::vector<Atom> separators
        = linksOf(env, kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrSeperators));
    double x = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        if (i > 0) {
            // Separator i - 1 belongs between links i - 1 and i. Separators are made in Redraw but
            // links in CreateLinks, so after a rebuild without a redraw there may be fewer
            // separators than gaps; the gap is kept even where its line is missing.
            if (i - 1 < separators.size())
                kit::set(env, api::Member::DisplayObject_x, separators[i - 1], kit::num(env, x + kLinkSeparator));
            x += 2 * kLinkSeparator;
        }
        kit::set(env, api::Member::DisplayObject_x, links[i], kit::num(env, x));
        x += kit::toNumber(kit::get(env, api::Member::DisplayObject_width, links[i]));
    }
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth, kit::num(env, x));
}

// Counts the links built by the last CreateLinks, whether or not Redraw has put them on the
// display yet.
int32_t iosLinks_LinkCount_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom links = kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrLinks);
    return kit::isNothing(links) ? 0 : static_cast<int32_t>(kit::lengthOf(env, links));
}

// Rebuilds the links at once and clears both dirty flags, so the next Redraw does not build them a
// second time. That matters because CreateLinks makes new text objects: widths set on the links
// between this call and the redraw would be lost with the old ones. Placing the links and adding
// them to the display is left to Redraw.
void iosLinks_UpdateLinks(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosLinks_CreateLinks(self, env);
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_bControlsDirty, falseAtom);
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_bStringsDirty, falseAtom);
}

// Rebuilds the links if controls or strings changed, then makes new separators and lays the row
// out from left to right. It uses the same spacing as UpdateLinkPosition, so the two must be
// changed together.
void iosLinks_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    if ((kit::slots<iosSpriteInstanceSlots>(env, self)->m_bControlsDirty != 0)
        || (kit::slots<iosSpriteInstanceSlots>(env, self)->m_bStringsDirty != 0))
        iosLinks_CreateLinks(self, env);
    iosSprite_Redraw(self, env);
    // The old lines have to leave the display before their array is replaced. Afterwards nothing
    // here would refer to them, and they would stay visible between the new ones.
    for (Atom separator :
        linksOf(env, kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrSeperators)))
        linksDetach(env, separator);
    // The local atom and the field refer to the same array, so the pushes in the loop below fill
    // m_arrSeperators.
    Atom separators = kit::newArray(env);
    kit::storeCoerced(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrSeperators, separators);

    std::vector<Atom> links
        = linksOf(env, kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrLinks));
    double x = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        kit::set(env, Member::iosText_TextFill, links[i], fr::solidFill(env, kLinkColour));
        if (i > 0) {
            // A white vertical hairline at 0.23 opacity, 12 long and set 3 down, so it runs from y
            // 3 to y 15. Scale mode "none" keeps its thickness when the bar is scaled.
            Atom line = kit::construct(env, api::Type::Shape);
            Atom g = fr::graphicsOf(env, line);
            kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 1), kit::num(env, 0xFFFFFF),
                kit::num(env, 0.23), trueAtom, kit::textAtom(env, "none"), nullObjectAtom, nullObjectAtom,
                kit::num(env, 3));
            kit::call(env, api::Member::Graphics_moveTo, g, kit::num(env, 0), kit::num(env, 0));
            kit::call(env, api::Member::Graphics_lineTo, g, kit::num(env, 0), kit::num(env, 12));
            kit::push(env, separators, line);
            kit::set(env, api::Member::DisplayObject_x, line, kit::num(env, x + kLinkSeparator));
            kit::set(env, api::Member::DisplayObject_y, line, kit::num(env, 3));
            kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), line);
            x += 2 * kLinkSeparator;
        }
        kit::set(env, api::Member::DisplayObject_x, links[i], kit::num(env, x));
        kit::set(env, api::Member::DisplayObject_y, links[i], kit::num(env, 0));
        // A link that is already on the stage is only moved. A new one has no stage yet and is
        // added here; adding a link that is already a child merely brings it to the front.
        if (kit::isNothing(kit::get(env, api::Member::DisplayObject_stage, links[i])))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), links[i]);
        x += kit::toNumber(kit::get(env, api::Member::DisplayObject_width, links[i]));
        // Stored on each pass, so it ends as the right edge of the last link, with no gap after
        // it. With no links this loop leaves m_nWidth untouched.
        kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth, kit::num(env, x));
    }
    // The first link stands for the whole row, since CreateLinks gives every link the same text
    // size. An empty bar has no link to measure and skips this.
    if (!links.empty())
        kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight,
            kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_height, links.front()))));
}

// A tap on a link: refused with the navigation-locked dialog while the slide is locked and the
// bar's links do not ignore the lock, else the course's custom event of the link's data.
void iosLinks_OnLinkClicked(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // The target is fetched just to make sure there is one. A missing event, target or frame ends
    // the tap without any effect.
    Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    if (kit::isNothing(target))
        return;
    Atom frame = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
    if (kit::isNothing(frame))
        return;
    Atom slide = kit::call(env, Member::iosFrame_GetCurrentSlide, frame);
    // Three things must hold for a refusal: there is a current slide, it is locked, and
    // m_bIgnoreSlideLock is false. With no current slide the tap goes through. The flag belongs to
    // the bar, so one setting decides for all its links.
    if (!kit::isNothing(slide) && atomToBoolean(kit::get(env, Member::wgISlide_SlideLock, slide))
        && !linksSlots(self, env)->m_bIgnoreSlideLock) {
        kit::construct(env, Type::iosError, frame, kit::Ai(env, 11), kit::textAtom(env, ""));
        return;
    }
    // The frame gets the event itself rather than the link's data, so the tapped link remains
    // reachable as its target.
    kit::call(env, Member::iosFrame_OnLinkClicked, frame, kit::A(event));
}

// Indexes m_arrLinks in its present order and gives null for a negative index or one past the end.
// The bounds are tested before the cast to size_t, which would turn -1 into a huge number.
tapestry::SpriteObject* iosLinks_GetLinkByIndex(tapestry::SpriteObject* self, int32_t index, MethodEnv* env)
{
    std::vector<Atom> links
        = linksOf(env, kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrLinks));
    if (index < 0 || static_cast<size_t>(index) >= links.size())
        return nullptr;
    return kit::objectOf<tapestry::SpriteObject>(links[static_cast<size_t>(index)]);
}

// Compares the data text exactly and returns the first match, so of two links with the same data
// the earlier one is found. No match gives null.
tapestry::SpriteObject* iosLinks_FindLink(tapestry::SpriteObject* self, String* data, MethodEnv* env)
{
    for (Atom link : linksOf(env, kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrLinks)))
        if (kit::textOf(env, kit::get(env, Member::iosText_Data, link)) == kit::units(data))
            return kit::objectOf<tapestry::SpriteObject>(link);
    return nullptr;
}

// Throws away the present links and builds new ones from the options, in option order. The new
// links have no position and no parent until Redraw, and pointers to earlier links no longer refer
// to members of the bar.
void iosLinks_CreateLinks(tapestry::SpriteObject* self, MethodEnv* env)
{
    std::vector<Atom> old
        = linksOf(env, kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrLinks));
    if (!old.empty()) {
        for (Atom link : old)
            if (!kit::isNothing(kit::get(env, api::Member::DisplayObject_stage, link)))
                linksDetach(env, link);
        // A fresh array is stored instead of emptying the old one, so code still holding the old
        // array keeps its contents. If there were no links, the existing empty array is used
        // again.
        kit::storeCoerced(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrLinks, kit::newArray(env));
    }
    Atom options = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
    Atom list = kit::isNothing(options)
        ? nullObjectAtom
        : kit::call(env, Member::iosOptionManager_GetOptionList, options, kit::textAtom(env, "sidebaroptions"),
            kit::textAtom(env, "tabs"),
            kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_strLinkGroup));
    // The old links are already gone here, so without an option manager or a matching list the bar
    // ends up empty.
    if (kit::isNothing(list))
        return;
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_arrFocusObjects, kit::newArray(env));
    Atom links = kit::slotValue(self, &kit::slots<iosLinksInstanceSlots>(env, self)->m_arrLinks);
    for (int32_t i = 0, n = doubleToInt32(kit::toNumber(kit::get(env, Member::iosOptionList_Count, list))); i < n;
         ++i) {
        Atom item = kit::call(env, Member::iosOptionList_GetListItemAt, list, kit::Ai(env, i));
        // Both texts must match exactly. This is what keeps the standard tab entries and the
        // switched-off items out of the row.
        if (kit::textOf(env, kit::get(env, Member::iosOptionListItem_Value, item)) != u"true"
            || kit::textOf(env, kit::get(env, Member::iosOptionListItem_Name, item)) != u"customlink")
            continue;
        auto property = [&](const char* name) {
            return kit::call(env, Member::iosOptionListItem_GetPropertyValue, item, kit::textAtom(env, name));
        };
        Atom title = property("title");
        Atom data = property("data");
        std::u16string ignore = kit::textOf(env, property("ignoreSlideLock"));
        // An item without the property, or with an empty one, leaves the flag alone. Otherwise the
        // last item that sets it decides for the whole bar: "false" on the first item and "true"
        // on the second gives true. Any text other than "true" counts as false.
        if (!kit::isNothing(property("ignoreSlideLock")) && !ignore.empty())
            linksSlots(self, env)->m_bIgnoreSlideLock = ignore == u"true";
        Atom link = kit::construct(env, Type::iosText);
        kit::set(env, Member::iosText_TextFill, link, fr::solidFill(env, kLinkColour));
        kit::set(env, Member::iosText_Autosize, link, trueAtom);
        kit::set(env, Member::iosText_Size, link, kit::Ai(env, 13));
        kit::set(env, Member::iosText_Text, link, title);
        kit::set(env, Member::iosText_Data, link, data);
        kit::set(env, Member::iosText_Type, link, kit::textAtom(env, "action"));
        kit::set(env, api::Member::InteractiveObject_mouseEnabled, link, trueAtom);
        // The data stored on the link identifies it later: FindLink searches by it, and the
        // handler is the same for each link.
        kit::call(env, api::Member::EventDispatcher_addEventListener, link, kit::textAtom(env, "click"),
            linksClickHandler(env, self));
        kit::push(env, links, link);
    }
}

// The width shared among the links, narrowest first: a link narrower than its share keeps its
// width and hands what it leaves to those still to come; the others are cut to the share.
void iosLinks_static_UpdateLinkLength(ClassClosure*, ArrayObject* links, int32_t width, MethodEnv* env)
{
    if (!links)
        return;
    Atom array = links->toAtom();
    // Pairs each link with its text width, so the sort compares numbers already read instead of
    // asking the links again. The sort is stable, so links of equal width keep their order.
    std::vector<std::pair<double, Atom>> sorted;
    for (Atom link : linksOf(env, array))
        sorted.emplace_back(kit::toNumber(kit::get(env, Member::iosText_TextWidth, link)), link);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each splice removes one entry and inserts one at the same place, so the length stays the
    // same. The caller's own array is reordered, narrowest first, which changes what an index into
    // it means.
    for (uint32_t i = 0; i < sorted.size(); ++i)
        kit::call(env, builtin::Member::Array_splice, array, kit::Ai(env, static_cast<int32_t>(i)), kit::Ai(env, 1),
            sorted[i].second);
    double n = static_cast<double>(sorted.size());
    if (sorted.empty())
        return;
    // For width 300 and text widths 40, 60 and 200 the share starts at 100. The first link leaves
    // 40, which raises it to 120; the second leaves another 40, which raises it to 160; the third
    // is cut to 140. With 20 of margin for each link that makes 60 + 80 + 160 = 300.
    double share = width / n;
    for (size_t i = 0; i < sorted.size(); ++i) {
        Atom link = sorted[i].second;
        kit::set(env, Member::iosText_Truncate, link, trueAtom);
        // Measured again here because truncation has just been switched on for the link.
        double textWidth = kit::toNumber(kit::get(env, Member::iosText_TextWidth, link));
        double room = share - 2 * kLinkSeparator;
        if (textWidth < room) {
            kit::set(env, Member::iosSprite_width, link, kit::num(env, textWidth));
            double after = n - static_cast<double>(i + 1);
            // After the last link nobody is left to take the spare room, and the test keeps the
            // division from running with zero.
            if (after > 0)
                share += (share - (textWidth + 2 * kLinkSeparator)) / after;
        } else {
            kit::set(env, Member::iosSprite_width, link, kit::num(env, room));
        }
    }
}

} // namespace mvmplus::courseplayer::compiled
