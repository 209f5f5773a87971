// iosLinks: a row of the author's custom links in the top bar. The links are the "customlink"
// items switched on in the "tabs" list of the bar's group ("linkleft" or "linkright"); the
// standard tab entries of that list never show here. Separator lines sit halfway between
// neighbours. A tap on a link fires the custom event named by its data through the frame, unless
// the current slide is locked and the bar's links do not ignore the lock.

#include "courseplayer/frame/ControlSupport.h"
#include "generated/courseplayer/frame/Ids/iosLinks.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosLinks.h"
#include "generated/courseplayer/frame/iosLinks.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

constexpr double kLinkSeparator = 10;
constexpr double kLinkColour = 0x8C8C8C;

iosLinksInstanceSlots* linksSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosLinksInstanceSlots>(self, env);
}
Atom linksField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double linksNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void linksSet(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
std::vector<Atom> linksOf(MethodEnv* env, Atom array)
{
    std::vector<Atom> out;
    if (tr::isNothing(array))
        return out;
    for (uint32_t i = 0, n = tr::lengthOf(env, array); i < n; ++i)
        out.push_back(tr::itemOf(env, array, i));
    return out;
}
void linksDetach(MethodEnv* env, Atom object)
{
    Atom parent = tr::getProperty(env, object, "parent");
    if (!tr::isNothing(parent))
        tr::callMethod(env, parent, "removeChild", { object });
}
Atom linksClickHandler(MethodEnv* env, BaseObject* self)
{
    return tr::getProperty(env, self->toAtom(), "OnLinkClicked");
}

} // namespace

void iosLinks_classInit(ClassClosure* cls, MethodEnv* env)
{
    tr::initConstant(env, cls, "MARGIN_SEPERATOR", tr::Ai(env, static_cast<int32_t>(kLinkSeparator)));
}

void iosLinks_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* align, MethodEnv* env)
{
    linksSlots(self, env)->m_bIgnoreSlideLock = true;
    iosSprite_constructor(self, frame, false, false, env);
    tr::setField(env, self, "m_strAlign", tr::A(align));
    tr::setField(
        env, self, "m_strLinkGroup", tr::textAtom(env, tr::units(align) == u"right" ? "linkright" : "linkleft"));
    tr::setField(env, self, "m_arrLinks", tr::newArray(env));
    tr::setField(env, self, "m_arrSeperators", tr::newArray(env));
}

void iosLinks_UpdateLinkPosition(tapestry::SpriteObject* self, MethodEnv* env)
{
    std::vector<Atom> links = linksOf(env, linksField(env, self, "m_arrLinks"));
    std::vector<Atom> separators = linksOf(env, linksField(env, self, "m_arrSeperators"));
    double x = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        if (i > 0) {
            if (i - 1 < separators.size())
                linksSet(env, separators[i - 1], "x", x + kLinkSeparator);
            x += 2 * kLinkSeparator;
        }
        linksSet(env, links[i], "x", x);
        x += linksNumber(env, links[i], "width");
    }
    tr::setField(env, self, "m_nWidth", tr::num(env, x));
}

int32_t iosLinks_LinkCount_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom links = linksField(env, self, "m_arrLinks");
    return tr::isNothing(links) ? 0 : static_cast<int32_t>(tr::lengthOf(env, links));
}

void iosLinks_UpdateLinks(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosLinks_CreateLinks(self, env);
    tr::setField(env, self, "m_bControlsDirty", falseAtom);
    tr::setField(env, self, "m_bStringsDirty", falseAtom);
}

void iosLinks_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (tr::flag(env, self->toAtom(), "m_bControlsDirty") || tr::flag(env, self->toAtom(), "m_bStringsDirty"))
        iosLinks_CreateLinks(self, env);
    iosSprite_Redraw(self, env);
    for (Atom separator : linksOf(env, linksField(env, self, "m_arrSeperators")))
        linksDetach(env, separator);
    Atom separators = tr::newArray(env);
    tr::setField(env, self, "m_arrSeperators", separators);

    std::vector<Atom> links = linksOf(env, linksField(env, self, "m_arrLinks"));
    double x = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        tr::setProperty(env, links[i], "TextFill", fr::solidFill(env, kLinkColour));
        if (i > 0) {
            Atom line = fr::makeOf(env, "lumen.display", "Shape");
            Atom g = fr::graphicsOf(env, line);
            tr::callMethod(env, g, "lineStyle",
                { tr::num(env, 1), tr::num(env, 0xFFFFFF), tr::num(env, 0.23), trueAtom, tr::textAtom(env, "none"),
                    nullObjectAtom, nullObjectAtom, tr::num(env, 3) });
            tr::callMethod(env, g, "moveTo", { tr::num(env, 0), tr::num(env, 0) });
            tr::callMethod(env, g, "lineTo", { tr::num(env, 0), tr::num(env, 12) });
            tr::push(env, separators, line);
            linksSet(env, line, "x", x + kLinkSeparator);
            linksSet(env, line, "y", 3);
            tr::callMethod(env, self->toAtom(), "addChild", { line });
            x += 2 * kLinkSeparator;
        }
        linksSet(env, links[i], "x", x);
        linksSet(env, links[i], "y", 0);
        if (tr::isNothing(tr::getProperty(env, links[i], "stage")))
            tr::callMethod(env, self->toAtom(), "addChild", { links[i] });
        x += linksNumber(env, links[i], "width");
        tr::setField(env, self, "m_nWidth", tr::num(env, x));
    }
    if (!links.empty())
        tr::setField(env, self, "m_nHeight", tr::num(env, linksNumber(env, links.front(), "height")));
}

// A tap on a link: refused with the navigation-locked dialog while the slide is locked and the
// bar's links do not ignore the lock, else the course's custom event of the link's data.
void iosLinks_OnLinkClicked(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom target = event ? tr::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    if (tr::isNothing(target))
        return;
    Atom frame = linksField(env, self, "m_oFrame");
    if (tr::isNothing(frame))
        return;
    Atom slide = tr::callMethod(env, frame, "GetCurrentSlide");
    if (!tr::isNothing(slide) && tr::flag(env, slide, "SlideLock") && !linksSlots(self, env)->m_bIgnoreSlideLock) {
        fr::makeOf(env, "com.brightlane.ios.v2_0.utils", "iosError", { frame, tr::Ai(env, 11), tr::textAtom(env, "") });
        return;
    }
    tr::callMethod(env, frame, "OnLinkClicked", { tr::A(event) });
}

tapestry::SpriteObject* iosLinks_GetLinkByIndex(tapestry::SpriteObject* self, int32_t index, MethodEnv* env)
{
    std::vector<Atom> links = linksOf(env, linksField(env, self, "m_arrLinks"));
    if (index < 0 || static_cast<size_t>(index) >= links.size())
        return nullptr;
    return tr::objectOf<tapestry::SpriteObject>(links[static_cast<size_t>(index)]);
}

tapestry::SpriteObject* iosLinks_FindLink(tapestry::SpriteObject* self, String* data, MethodEnv* env)
{
    for (Atom link : linksOf(env, linksField(env, self, "m_arrLinks")))
        if (tr::textOf(env, tr::getProperty(env, link, "Data")) == tr::units(data))
            return tr::objectOf<tapestry::SpriteObject>(link);
    return nullptr;
}

void iosLinks_CreateLinks(tapestry::SpriteObject* self, MethodEnv* env)
{
    std::vector<Atom> old = linksOf(env, linksField(env, self, "m_arrLinks"));
    if (!old.empty()) {
        for (Atom link : old)
            if (!tr::isNothing(tr::getProperty(env, link, "stage")))
                linksDetach(env, link);
        tr::setField(env, self, "m_arrLinks", tr::newArray(env));
    }
    Atom options = linksField(env, self, "m_oOptionManager");
    Atom list = tr::isNothing(options) ? nullObjectAtom
                                       : tr::callMethod(env, options, "GetOptionList",
                                           { tr::textAtom(env, "sidebaroptions"), tr::textAtom(env, "tabs"),
                                               linksField(env, self, "m_strLinkGroup") });
    if (tr::isNothing(list))
        return;
    tr::setField(env, self, "m_arrFocusObjects", tr::newArray(env));
    Atom links = linksField(env, self, "m_arrLinks");
    for (int32_t i = 0, n = doubleToInt32(linksNumber(env, list, "Count")); i < n; ++i) {
        Atom item = tr::callMethod(env, list, "GetListItemAt", { tr::Ai(env, i) });
        if (tr::textOf(env, tr::getProperty(env, item, "Value")) != u"true"
            || tr::textOf(env, tr::getProperty(env, item, "Name")) != u"customlink")
            continue;
        auto property = [&](const char* name) {
            return tr::callMethod(env, item, "GetPropertyValue", { tr::textAtom(env, name) });
        };
        Atom title = property("title");
        Atom data = property("data");
        std::u16string ignore = tr::textOf(env, property("ignoreSlideLock"));
        if (!tr::isNothing(property("ignoreSlideLock")) && !ignore.empty())
            linksSlots(self, env)->m_bIgnoreSlideLock = ignore == u"true";
        Atom link = tr::construct(env, ClassNumber::iosText, {});
        tr::setProperty(env, link, "TextFill", fr::solidFill(env, kLinkColour));
        tr::setProperty(env, link, "Autosize", trueAtom);
        tr::setProperty(env, link, "Size", tr::Ai(env, 13));
        tr::setProperty(env, link, "Text", title);
        tr::setProperty(env, link, "Data", data);
        tr::setProperty(env, link, "Type", tr::textAtom(env, "action"));
        tr::setProperty(env, link, "mouseEnabled", trueAtom);
        tr::callMethod(env, link, "addEventListener", { tr::textAtom(env, "click"), linksClickHandler(env, self) });
        tr::push(env, links, link);
    }
}

// The width shared among the links, narrowest first: a link narrower than its share keeps its
// width and hands what it leaves to those still to come; the others are cut to the share.
void iosLinks_static_UpdateLinkLength(ClassClosure*, ArrayObject* links, int32_t width, MethodEnv* env)
{
    if (!links)
        return;
    Atom array = links->toAtom();
    std::vector<std::pair<double, Atom>> sorted;
    for (Atom link : linksOf(env, array))
        sorted.emplace_back(linksNumber(env, link, "TextWidth"), link);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (uint32_t i = 0; i < sorted.size(); ++i)
        tr::callMethod(
            env, array, "splice", { tr::Ai(env, static_cast<int32_t>(i)), tr::Ai(env, 1), sorted[i].second });
    double n = static_cast<double>(sorted.size());
    if (sorted.empty())
        return;
    double share = width / n;
    for (size_t i = 0; i < sorted.size(); ++i) {
        Atom link = sorted[i].second;
        tr::setProperty(env, link, "Truncate", trueAtom);
        double textWidth = linksNumber(env, link, "TextWidth");
        double room = share - 2 * kLinkSeparator;
        if (textWidth < room) {
            linksSet(env, link, "width", textWidth);
            double after = n - static_cast<double>(i + 1);
            if (after > 0)
                share += (share - (textWidth + 2 * kLinkSeparator)) / after;
        } else {
            linksSet(env, link, "width", room);
        }
    }
}

} // namespace mvmplus::courseplayer::compiled
