// The scroll family's shared steps, over the fields every member declares under the same names.

#include "courseplayer/objects/ScrollMechanics.h"

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace tapestry::scrolling {

namespace {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace N = mvmplus::courseplayer::ClassNumber;

struct Geometry {
    double visible; // H
    double content; // C
    double thumb; // T
    double margin; // E
};

Geometry geometryOf(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    auto* sprite = tapestry::engine::spriteFields(self, env);
    return { double(sprite->m_nHeight), double(so::intField(env, self, "m_nContentHeight")),
        double(so::intField(env, self, "m_nThumbHeight")), double(family.barWidth - 1) };
}

// The thumb's top kept on the track between the two buttons; the panel counts as viewed once its
// thumb touches the bottom end.
double keepOnTrack(MethodEnv* env, BaseObject* self, const ScrollFamily& family, const Geometry& g, double y)
{
    if (y < g.margin)
        y = g.margin;
    double bottom = g.visible - g.margin;
    bool atBottom = family.inclusiveBottom ? g.thumb + y >= bottom : g.thumb + y > bottom;
    if (atBottom) {
        y = bottom - g.thumb;
        if (family.marksViewed)
            so::setBool(env, self, "m_bViewed", true);
    }
    return y;
}

void placeThumb(MethodEnv* env, BaseObject* self, double y)
{
    if (std::isnan(y))
        return; // no range to scroll over: the parts are hidden
    rt::setProperty(env, rt::field(env, self, "m_spThumb"), "y", rt::num(env, tapestry::roundHalfUp(y)));
}

Atom stageOf(MethodEnv* env, BaseObject* self) { return rt::getProperty(env, self->toAtom(), "stage"); }

void removeListener(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    if (so::present(target))
        so::stopListening(env, self, target, type, handler);
}

} // namespace

int32_t thumbHeight(int32_t visible, int32_t content, int32_t margin)
{
    int32_t t = mvmplus::doubleToInt32(double(visible) / double(content) * double(visible - 2 * margin));
    return t <= 17 ? 18 : t;
}

void scrollTo(MethodEnv* env, BaseObject* self, const ScrollFamily& family, double position)
{
    Geometry g = geometryOf(env, self, family);
    double max = g.content - g.visible;
    double p = position;
    if (p > max)
        p = max;
    if (p < 0)
        p = 0;
    so::setNumber(env, self, "m_nScrollPos", p);
    double y = g.margin + (g.visible - (g.thumb + 2 * g.margin)) * (p / max);
    placeThumb(env, self, keepOnTrack(env, self, family, g, y));
    notifyScrollContent(env, self, family);
}

void setThumbPosition(MethodEnv* env, BaseObject* self, const ScrollFamily& family, double y)
{
    Geometry g = geometryOf(env, self, family);
    y = keepOnTrack(env, self, family, g, y);
    double p = (g.content - g.visible) * ((y - g.margin) / (g.visible - 2 * g.margin - g.thumb));
    so::setNumber(env, self, "m_nScrollPos", p);
    placeThumb(env, self, y);
    notifyScrollContent(env, self, family);
}

void notifyScrollContent(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    double p = so::numberField(env, self, "m_nScrollPos");
    if (p == so::numberField(env, self, "m_nLastScrollPos"))
        return;
    so::setNumber(env, self, "m_nLastScrollPos", p);
    family.announce(env, self, p);
}

void pressButton(MethodEnv* env, BaseObject* self, const ScrollFamily& family, bool up)
{
    so::setBool(env, self, "m_bUpPressed", up);
    Atom timer = rt::field(env, self, "m_tPress");
    so::listenOn(env, self, timer, "timer", "ScrollTimer");
    Atom stage = stageOf(env, self);
    if (so::present(stage))
        so::listenOn(env, self, stage, "mouseUp", "KillTimer");
    rt::callMethod(env, timer, "start");
    scrollTimer(env, self, family);
}

void scrollTimer(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    double step = so::intField(env, self, "m_nLineHeight");
    if (so::boolField(env, self, "m_bUpPressed"))
        step = -step;
    scrollTo(env, self, family, so::numberField(env, self, "m_nScrollPos") + step);
}

void killTimer(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    Atom timer = rt::field(env, self, "m_tPress");
    rt::callMethod(env, timer, "stop");
    so::stopListening(env, self, timer, "timer", "ScrollTimer");
    Atom stage = stageOf(env, self);
    if (!family.killOnlyOnStage || so::present(stage))
        removeListener(env, self, stage, "mouseUp", "KillTimer");
}

void pageTrack(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    Atom thumb = rt::field(env, self, "m_spThumb");
    double pointer = so::numberOf(rt::getProperty(env, self->toAtom(), "mouseY"));
    double top = so::numberOf(rt::getProperty(env, thumb, "y"));
    double bottom = top + so::numberOf(rt::getProperty(env, thumb, "height"));
    double p = so::numberField(env, self, "m_nScrollPos");
    double visible = tapestry::engine::spriteFields(self, env)->m_nHeight;
    if (pointer < top)
        p -= visible;
    else if (pointer > bottom)
        p += visible;
    scrollTo(env, self, family, p);
}

void startDrag(MethodEnv* env, BaseObject* self)
{
    Atom thumb = rt::field(env, self, "m_spThumb");
    so::setInt(
        env, self, "m_nYDragOffset", mvmplus::doubleToInt32(so::numberOf(rt::getProperty(env, thumb, "mouseY"))));
    Atom stage = stageOf(env, self);
    if (!so::present(stage))
        return;
    so::listenOn(env, self, stage, "mouseMove", "Dragging");
    so::listenOn(env, self, stage, "mouseUp", "StopDrag");
}

void dragging(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    double y = so::numberOf(rt::getProperty(env, self->toAtom(), "mouseY")) - so::intField(env, self, "m_nYDragOffset");
    if (y == so::numberField(env, self, "m_nLastYPos"))
        return;
    so::setNumber(env, self, "m_nLastYPos", y);
    setThumbPosition(env, self, family, y);
}

void stopDrag(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    Atom stage = stageOf(env, self);
    removeListener(env, self, stage, "mouseMove", "Dragging");
    removeListener(env, self, stage, "mouseUp", "StopDrag");
    dragging(env, self, family);
}

void syncToText(MethodEnv* env, BaseObject* self, const ScrollFamily& family, Atom field)
{
    if (!so::present(field))
        return;
    double scrollV = so::numberOf(rt::getProperty(env, field, "scrollV"));
    double maxScrollV = so::numberOf(rt::getProperty(env, field, "maxScrollV"));
    double range
        = so::numberOf(rt::getProperty(env, field, "textHeight")) - so::numberOf(rt::getProperty(env, field, "height"));
    // A field that cannot scroll would divide 0 by 0: it shows its first line, at the top.
    double p = maxScrollV - 1 == 0 ? 0 : (scrollV - 1) / (maxScrollV - 1) * range;
    scrollTo(env, self, family, p);
}

void scrollWheel(MethodEnv* env, BaseObject* self, const ScrollFamily& family, Atom event)
{
    if (so::present(stageOf(env, self)) && so::present(event)) {
        double delta = so::numberOf(rt::getProperty(env, event, "delta"));
        double p = so::numberField(env, self, "m_nScrollPos")
            + mvmplus::doubleToInt32(so::intField(env, self, "m_nLineHeight") * (delta / -3));
        scrollTo(env, self, family, p);
    }
    if (so::present(event))
        rt::callMethod(env, event, "stopImmediatePropagation");
}

Atom newSprite(MethodEnv* env)
{
    return rt::constructClass(env, rt::objectOf<mvmplus::ClassClosure>(rt::definition(env, "lumen.display", "Sprite")));
}

Atom newRepeatTimer(MethodEnv* env)
{
    return rt::constructClass(env, rt::objectOf<mvmplus::ClassClosure>(rt::definition(env, "lumen.utils", "Timer")),
        { rt::num(env, 100), rt::Ai(env, 0) });
}

Atom newRectangle(MethodEnv* env, double x, double y, double width, double height)
{
    return rt::constructClass(env, rt::objectOf<mvmplus::ClassClosure>(rt::definition(env, "lumen.geom", "Rectangle")),
        { rt::num(env, x), rt::num(env, y), rt::num(env, width), rt::num(env, height) });
}

void drawFrame(MethodEnv* env, Atom graphics, double x, double y, double w, double h, Atom fill)
{
    Atom art = rt::courseClass(env, N::qxArt)->toAtom();
    rt::callMethod(env, art, "DrawRoundBorderFill",
        { graphics, rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h), rt::Ai(env, 0), rt::Ai(env, 1),
            fill });
}

void drawFill(MethodEnv* env, Atom graphics, double x, double y, double w, double h, Atom fill)
{
    Atom art = rt::courseClass(env, N::qxArt)->toAtom();
    rt::callMethod(env, art, "DrawRoundFillRect",
        { graphics, rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h), rt::Ai(env, 0), fill });
}

void drawGrip(MethodEnv* env, Atom graphics, int32_t thumb, double left, double right, Atom first, Atom second)
{
    int32_t n = mvmplus::doubleToInt32((thumb - 8) / 5.0);
    if (n > 8)
        n = 8;
    int32_t y = mvmplus::doubleToInt32((thumb - (n - 1) * 5) * 0.5);
    auto line = [&](Atom fill, double at) {
        rt::callMethod(env, graphics, "lineStyle",
            { rt::num(env, 1), rt::getProperty(env, fill, "Color"), rt::getProperty(env, fill, "Alpha"),
                mvmplus::falseAtom, rt::textAtom(env, "normal"), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                rt::num(env, 3) });
        rt::callMethod(env, graphics, "moveTo", { rt::num(env, left), rt::num(env, at) });
        rt::callMethod(env, graphics, "lineTo", { rt::num(env, right), rt::num(env, at) });
    };
    for (int32_t i = 0; i < n && y < thumb; ++i, y += 5) {
        line(first, y);
        line(second, y + 1);
    }
}

Atom newFill(MethodEnv* env, const FillArguments& arguments)
{
    Atom a[9];
    for (uint8_t i = 0; i < arguments.count; ++i)
        a[i] = rt::num(env, arguments.values[i]);
    mvmplus::ClassClosure* cls = rt::courseClass(env, N::qxFill);
    switch (arguments.count) {
    case 1:
        return rt::constructClass(env, cls, { a[0] });
    case 3:
        return rt::constructClass(env, cls, { a[0], a[1], a[2] });
    case 6:
        return rt::constructClass(env, cls, { a[0], a[1], a[2], a[3], a[4], a[5] });
    default:
        return rt::constructClass(env, cls, { a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8] });
    }
}

Atom newFill(MethodEnv* env, std::initializer_list<double> triples)
{
    FillArguments arguments {};
    for (double value : triples) {
        if (arguments.count < 9)
            arguments.values[arguments.count++] = value;
    }
    return newFill(env, arguments);
}

Atom buildColourTable(MethodEnv* env, BaseObject* self, Atom data, std::span<const DefaultColour> defaults)
{
    Atom colours = rt::newPlainObject(env);
    rt::setField(env, self, "m_listColors", colours);
    Atom list = so::present(data) ? so::memberOf(env, data, "colors") : mvmplus::nullObjectAtom;
    for (uint32_t i = 0, n = so::present(list) ? rt::lengthOf(env, list) : 0; i < n; ++i) {
        Atom entry = rt::itemOf(env, list, i);
        if (!so::present(entry))
            continue;
        Atom fill = rt::construct(env, N::qxFill, {});
        rt::callMethod(env, fill, "SetFillData", { so::memberOf(env, entry, "fill") });
        rt::setPublicMember(env, colours, rt::newText(env, so::textOf(env, so::memberOf(env, entry, "name"))), fill);
    }
    for (const auto& [name, fill] : defaults) {
        if (!so::present(so::memberOf(env, colours, name)))
            rt::setProperty(env, colours, name, newFill(env, fill));
    }
    return colours;
}

void makeArrows(MethodEnv* env, BaseObject* self, int32_t barWidth)
{
    const std::pair<const char*, const char*> arrows[]
        = { { "m_spUp", "icon_scroll_up" }, { "m_spDown", "icon_scroll_down" } };
    for (const auto& [button, symbol] : arrows) {
        Atom icon = rt::construct(env, N::qxIcon, {});
        rt::setProperty(env, icon, "IconId", rt::textAtom(env, symbol));
        double w = so::numberOf(rt::getProperty(env, icon, "width"));
        double h = so::numberOf(rt::getProperty(env, icon, "height"));
        rt::setProperty(env, icon, "x", rt::num(env, (barWidth - 4 - w) * 0.5));
        rt::setProperty(env, icon, "y", rt::num(env, tapestry::roundHalfUp((barWidth - 2 - h) * 0.5)));
        rt::setField(env, self, button == std::string_view("m_spUp") ? "m_spUpIcon" : "m_spDownIcon", icon);
        rt::callMethod(env, rt::field(env, self, button), "addChild", { icon });
    }
}

namespace {

constexpr std::pair<const char*, const char*> kPartPresses[] = { { "m_spUp", "UpClicked" },
    { "m_spDown", "DownClicked" }, { "m_spScrollBg", "BgClicked" }, { "m_spThumb", "StartDrag" } };
constexpr const char* kBarParts[] = { "m_spScrollBg", "m_spThumb", "m_spUp", "m_spDown" };

Atom colourOf(MethodEnv* env, BaseObject* self, const char* key)
{
    Atom colours = rt::field(env, self, "m_listColors");
    return so::present(colours) ? so::memberOf(env, colours, key) : mvmplus::nullObjectAtom;
}

void place(MethodEnv* env, BaseObject* self, const char* part, double x, double y)
{
    Atom sprite = rt::field(env, self, part);
    rt::setProperty(env, sprite, "x", rt::num(env, x));
    if (!std::isnan(y))
        rt::setProperty(env, sprite, "y", rt::num(env, y));
}

} // namespace

void listenToParts(MethodEnv* env, BaseObject* self)
{
    for (const auto& [part, handler] : kPartPresses)
        so::listenOn(env, self, rt::field(env, self, part), "mouseDown", handler);
}

void drawBar(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    auto* sprite = tapestry::engine::spriteFields(self, env);
    const double w = sprite->m_nWidth, h = sprite->m_nHeight, b = family.barWidth;
    Atom own = rt::getProperty(env, self->toAtom(), "graphics");
    rt::callMethod(env, own, "clear");
    drawFill(env, own, 0, 0, w, h, newFill(env, { 0xFF0000, 0, 0 }));
    for (const char* part : kBarParts)
        rt::callMethod(env, rt::getProperty(env, rt::field(env, self, part), "graphics"), "clear");
    double position = so::numberField(env, self, "m_nScrollPos");
    int32_t content = so::intField(env, self, "m_nContentHeight");
    bool shown = so::boolField(env, self, "m_bScrollVisible");
    if (h >= content) {
        if (shown) {
            so::setBool(env, self, "m_bScrollVisible", false);
            for (const char* part : kBarParts)
                rt::callMethod(env, self->toAtom(), "removeChild", { rt::field(env, self, part) });
        }
        scrollTo(env, self, family, position);
        return;
    }
    if (!shown) {
        so::setBool(env, self, "m_bScrollVisible", true);
        for (const char* part : kBarParts)
            rt::callMethod(env, self->toAtom(), "addChild", { rt::field(env, self, part) });
    }
    Atom track = rt::getProperty(env, rt::field(env, self, "m_spScrollBg"), "graphics");
    drawFrame(env, track, 0, 0, b, h, colourOf(env, self, "scroll_track_stroke"));
    drawFill(env, track, 1, 1, b - 2, h - 2, colourOf(env, self, "scroll_track_bg"));
    for (const char* button : { "m_spUp", "m_spDown" }) {
        Atom g = rt::getProperty(env, rt::field(env, self, button), "graphics");
        drawFrame(env, g, 0, 0, b - 4, b - 4, colourOf(env, self, "scroll_button_stroke"));
        drawFill(env, g, 1, 1, b - 6, b - 6, colourOf(env, self, "scroll_button_bg"));
    }
    for (const char* icon : { "m_spUpIcon", "m_spDownIcon" }) {
        rt::setProperty(env, rt::field(env, self, icon), "IconFill", colourOf(env, self, "scroll_button_icon"));
        rt::setProperty(env, rt::field(env, self, icon), "ShadowFill", colourOf(env, self, "scroll_button_shadow"));
    }
    place(env, self, "m_spScrollBg", w - b, std::nan(""));
    place(env, self, "m_spThumb", w - (b - 2), std::nan(""));
    place(env, self, "m_spUp", w - (b - 2), 2);
    place(env, self, "m_spDown", w - (b - 2), h - (b - 2));
    int32_t thumb = thumbHeight(int32_t(h), content, family.barWidth - 1);
    so::setInt(env, self, "m_nThumbHeight", thumb);
    Atom g = rt::getProperty(env, rt::field(env, self, "m_spThumb"), "graphics");
    drawFrame(env, g, 0, 0, b - 4, thumb, colourOf(env, self, "scroll_thumb_stroke"));
    drawFill(env, g, 1, 1, b - 6, thumb - 2, colourOf(env, self, "scroll_thumb_bg"));
    place(env, self, "m_spThumb", w - (b - 2), b - 1);
    drawGrip(
        env, g, thumb, 2, b - 6, colourOf(env, self, "scroll_highlight1"), colourOf(env, self, "scroll_highlight2"));
    scrollTo(env, self, family, position);
}

} // namespace tapestry::scrolling
