// The scroll family's shared steps, over the fields every member declares under the same names.

#include "courseplayer/objects/ScrollMechanics.h"

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/Timer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdColor.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdColor.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cmath>
#include <utility>

namespace tapestry::scrolling {

namespace {

namespace so = tapestry::stageobjects;
namespace M = mvmplus::courseplayer::Member;
namespace T = mvmplus::courseplayer::Type;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;

// The member's field `which`.
template <class V> V& at(MethodEnv* env, BaseObject* self, ScrollMembers::Field<V> which) { return *which(env, self); }

const ScrollMembers& of(const ScrollFamily& family) { return *family.members; }

// A snapshot of the measures behind the conversion between scroll position and thumb position, all
// in pixels. It is taken anew for each operation, because a redraw can change them.
struct Geometry {
    double visible; // H
    double content; // C
    // The height that drawBar last stored, so it is up to date only after the bar has been drawn
    // for the present size and content.
    double thumb; // T
    // The space kept free for a button at each end of the track: 19 for a bar of 20.
    double margin; // E
};

double storedHeight(MethodEnv* env, BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxSpriteInstanceSlots>(env, self)->m_nHeight;
}

Geometry geometryOf(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    return { storedHeight(env, self), double(at(env, self, of(family).contentHeight)),
        double(at(env, self, of(family).thumbHeight)), double(family.barWidth - 1) };
}

// The thumb's top kept on the track between the two buttons; the panel counts as viewed once its
// thumb touches the bottom end.
double keepOnTrack(MethodEnv* env, BaseObject* self, const ScrollFamily& family, const Geometry& g, double y)
{
    // With a visible height of 200, a margin of 19 and a thumb of 64, the top may lie between 19
    // and 117. A y of 150 would end at 214, past the bottom limit of 181, and becomes 117. NaN
    // fails both comparisons and is returned as it came, for placeThumb to ignore.
    if (y < g.margin)
        y = g.margin;
    double bottom = g.visible - g.margin;
    // At exact contact the clamp leaves y unchanged, so the inclusive test matters only for the
    // viewed mark. In the example above y = 117 gives 64 + 117 = 181, which counts as the bottom
    // for an inclusive family only.
    bool atBottom = family.inclusiveBottom ? g.thumb + y >= bottom : g.thumb + y > bottom;
    if (atBottom) {
        y = bottom - g.thumb;
        if (family.marksViewed)
            at(env, self, of(family).viewed) = true;
    }
    return y;
}

Atom sprite(MethodEnv* env, BaseObject* self, ScrollMembers::Field<tapestry::SpriteObject*> which)
{
    return kit::A(at(env, self, which));
}

void setNumberProperty(MethodEnv* env, Atom object,
    const mvmplus::PropertyRef<mvmplus::api::LibraryTag, true, true>& property, double value)
{
    kit::set(env, property, object, kit::num(env, value));
}

void placeThumb(MethodEnv* env, BaseObject* self, const ScrollFamily& family, double y)
{
    if (std::isnan(y))
        return; // no range to scroll over: the parts are hidden
    // Only the displayed thumb is rounded to whole pixels; the scroll position keeps its fraction.
    setNumberProperty(env, sprite(env, self, of(family).thumb), P::DisplayObject_y, tapestry::roundHalfUp(y));
}

Atom stageOf(MethodEnv* env, BaseObject* self) { return kit::get(env, P::DisplayObject_stage, self->toAtom()); }

// The member's handler, bound once in its handler cache and added to (or removed from) the target
// through the sprite's listener registry.
Atom handlerOf(MethodEnv* env, BaseObject* self, const ScrollFamily& family, const Handler& handler)
{
    return kit::boundMethod(env, self, at(env, self, of(family).handlerCache), handler);
}

void addListener(
    MethodEnv* env, BaseObject* self, const ScrollFamily& family, Atom target, const char* type, const Handler& handler)
{
    kit::call(env, M::qxSprite_AddListener, self->toAtom(), target, kit::textAtom(env, type),
        handlerOf(env, self, family, handler), kit::Ai(env, 0));
}

void removeListener(
    MethodEnv* env, BaseObject* self, const ScrollFamily& family, Atom target, const char* type, const Handler& handler)
{
    kit::call(env, M::qxSprite_RemoveListener, self->toAtom(), target, kit::textAtom(env, type),
        handlerOf(env, self, family, handler));
}

void removeListenerIfAny(
    MethodEnv* env, BaseObject* self, const ScrollFamily& family, Atom target, const char* type, const Handler& handler)
{
    // The stage is null while the object is off the display list, in which case there is nothing
    // to remove from.
    if (so::present(target))
        removeListener(env, self, family, target, type, handler);
}

double numberIn(MethodEnv* env, Atom object, const mvmplus::PropertyRef<mvmplus::api::LibraryTag, true, true>& property)
{
    return so::numberOf(kit::get(env, property, object));
}

} // namespace

int32_t thumbHeight(int32_t visible, int32_t content, int32_t margin)
{
    // The thumb takes the same share of the track as the visible height takes of the content. For
    // 200 visible, 500 content and a margin of 19 that is 0.4 * 162 = 64.8, cut to 64. drawBar
    // calls this only when the content is taller than the area, so the divisor is not zero there.
    int32_t t = mvmplus::doubleToInt32(double(visible) / double(content) * double(visible - 2 * margin));
    // Keeps the thumb large enough to grab: 200 visible of 5000 would give 6 and yields 18
    // instead.
    return t <= 17 ? 18 : t;
}

// The central step that buttons, wheel, track clicks and redraws end in: it clamps the position,
// stores it, moves the thumb to match and announces the change. Callers may therefore pass
// positions outside the range.
void scrollTo(MethodEnv* env, BaseObject* self, const ScrollFamily& family, double position)
{
    Geometry g = geometryOf(env, self, family);
    double max = g.content - g.visible;
    double p = position;
    // The upper limit is applied before the lower one. If the content is shorter than the area,
    // max is negative, and the second test brings the position back to 0: content 150 in an area
    // of 200 gives max -50, then p = -50, then 0.
    if (p > max)
        p = max;
    if (p < 0)
        p = 0;
    at(env, self, of(family).scrollPos) = p;
    // Maps the position onto the thumb's free travel. With 200 visible, 500 content, thumb 64 and
    // margin 19, max is 300 and the travel is 98, so p = 150 gives 19 + 98 * 0.5 = 68. If content
    // and area are equally tall, 0 / 0 gives NaN and the thumb is not moved.
    double y = g.margin + (g.visible - (g.thumb + 2 * g.margin)) * (p / max);
    placeThumb(env, self, family, keepOnTrack(env, self, family, g, y));
    // Comes after the new position is stored, because the announcement reads it from the field.
    notifyScrollContent(env, self, family);
}

void setThumbPosition(MethodEnv* env, BaseObject* self, const ScrollFamily& family, double y)
{
    Geometry g = geometryOf(env, self, family);
    y = keepOnTrack(env, self, family, g, y);
    // The inverse of the formula in scrollTo: with the same measures, y = 68 gives 300 * (49 / 98)
    // = 150. It uses the clamped y before rounding, so a drag to either end gives the end of the
    // range.
    double p = (g.content - g.visible) * ((y - g.margin) / (g.visible - 2 * g.margin - g.thumb));
    at(env, self, of(family).scrollPos) = p;
    placeThumb(env, self, family, y);
    notifyScrollContent(env, self, family);
}

void notifyScrollContent(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    double p = at(env, self, of(family).scrollPos);
    // Repeated calls with the same position stop here, so the content is not updated needlessly. A
    // Redraw gets past this test by resetting the last position to -1.
    if (p == at(env, self, of(family).lastScrollPos))
        return;
    // Recorded before the announcement, so that a nested call with the same position ends at the
    // test above.
    at(env, self, of(family).lastScrollPos) = p;
    family.announce(env, self, p);
}

void pressButton(MethodEnv* env, BaseObject* self, const ScrollFamily& family, bool up)
{
    // Each later tick of the timer reads this flag to learn the direction.
    at(env, self, of(family).upPressed) = up;
    Atom timer = kit::A(at(env, self, of(family).press));
    addListener(env, self, family, timer, "timer", of(family).handlers.scrollTimer);
    // The release is awaited on the stage, not on the button, so that scrolling also ends when the
    // pointer has left the button by then.
    Atom stage = stageOf(env, self);
    if (so::present(stage))
        addListener(env, self, family, stage, "mouseUp", of(family).handlers.killTimer);
    kit::call(env, P::Timer_start, timer);
    // The first step is taken at once. Waiting for the timer would mean that a click shorter than
    // its first interval scrolled nothing.
    scrollTimer(env, self, family);
}

void scrollTimer(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    double step = at(env, self, of(family).lineHeight);
    if (at(env, self, of(family).upPressed))
        step = -step;
    // No limit is checked here, since scrollTo clamps. Holding the button at an end yields the
    // same position again, which is not announced.
    scrollTo(env, self, family, at(env, self, of(family).scrollPos) + step);
}

// Undoes pressButton: it stops the repeat and takes both listeners off, so that the next press
// does not meet old ones.
void killTimer(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    Atom timer = kit::A(at(env, self, of(family).press));
    kit::call(env, P::Timer_stop, timer);
    removeListener(env, self, family, timer, "timer", of(family).handlers.scrollTimer);
    Atom stage = stageOf(env, self);
    if (!family.killOnlyOnStage || so::present(stage))
        removeListenerIfAny(env, self, family, stage, "mouseUp", of(family).handlers.killTimer);
}

void pageTrack(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    Atom thumb = sprite(env, self, of(family).thumb);
    // Read relative to the object itself, the coordinates in which the thumb's y is given, so the
    // two can be compared directly.
    double pointer = so::numberOf(kit::get(env, P::DisplayObject_mouseY, self->toAtom()));
    double top = numberIn(env, thumb, P::DisplayObject_y);
    double bottom = top + numberIn(env, thumb, P::DisplayObject_height);
    double p = at(env, self, of(family).scrollPos);
    double visible = storedHeight(env, self);
    // Moves by one visible height towards the pointer: from position 100 in an area of 200, a
    // press below the thumb leads to 300, before clamping. A pointer level with the thumb leaves
    // the position as it is.
    if (pointer < top)
        p -= visible;
    else if (pointer > bottom)
        p += visible;
    scrollTo(env, self, family, p);
}

void startDrag(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    Atom thumb = sprite(env, self, of(family).thumb);
    // Remembers how far below the thumb's top it was grabbed. Without this offset the thumb's top
    // would jump to the pointer on the first move.
    at(env, self, of(family).yDragOffset)
        = mvmplus::doubleToInt32(so::numberOf(kit::get(env, P::DisplayObject_mouseY, thumb)));
    Atom stage = stageOf(env, self);
    if (!so::present(stage))
        return;
    // Both events are taken from the stage, so the drag goes on when the pointer slides off the
    // narrow thumb and ends wherever the button is released.
    addListener(env, self, family, stage, "mouseMove", of(family).handlers.dragging);
    addListener(env, self, family, stage, "mouseUp", of(family).handlers.stopDrag);
}

void dragging(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    // The pointer less the grab offset is the wanted top of the thumb: grabbed 10 pixels down,
    // with the pointer at 78, it is 68.
    double y
        = so::numberOf(kit::get(env, P::DisplayObject_mouseY, self->toAtom())) - at(env, self, of(family).yDragOffset);
    // A purely horizontal movement gives the same y and is skipped.
    if (y == at(env, self, of(family).lastYPos))
        return;
    at(env, self, of(family).lastYPos) = y;
    setThumbPosition(env, self, family, y);
}

void stopDrag(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    Atom stage = stageOf(env, self);
    removeListenerIfAny(env, self, family, stage, "mouseMove", of(family).handlers.dragging);
    removeListenerIfAny(env, self, family, stage, "mouseUp", of(family).handlers.stopDrag);
    // A last update, so that the thumb ends where the pointer was released even if no move event
    // came for that spot.
    dragging(env, self, family);
}

void syncToText(MethodEnv* env, BaseObject* self, const ScrollFamily& family, Atom field)
{
    if (!so::present(field))
        return;
    // A text field counts its lines from 1, hence the subtraction of 1 from both values in the
    // ratio below.
    double scrollV = so::numberOf(kit::get(env, P::TextField_scrollV, field));
    double maxScrollV = so::numberOf(kit::get(env, P::TextField_maxScrollV, field));
    double range
        = so::numberOf(kit::get(env, P::TextField_textHeight, field)) - numberIn(env, field, P::DisplayObject_height);
    // A field that cannot scroll would divide 0 by 0: it shows its first line, at the top.
    double p = maxScrollV - 1 == 0 ? 0 : (scrollV - 1) / (maxScrollV - 1) * range;
    scrollTo(env, self, family, p);
}

void scrollWheel(MethodEnv* env, BaseObject* self, const ScrollFamily& family, Atom event)
{
    if (so::present(stageOf(env, self)) && so::present(event)) {
        double delta = numberIn(env, event, P::MouseEvent_delta);
        // The delta is positive when the wheel turns up, so dividing by -3 both reverses the sign
        // and makes a delta of 3 one line. With a line height of 20, delta 3 moves by -20 and
        // delta -3 by 20; delta 1 gives -6.67, cut to -6.
        double p = at(env, self, of(family).scrollPos)
            + mvmplus::doubleToInt32(at(env, self, of(family).lineHeight) * (delta / -3));
        scrollTo(env, self, family, p);
    }
    // Done even if nothing was scrolled, so listeners that follow, such as those of an enclosing
    // scroll area, do not react to the same turn of the wheel.
    if (so::present(event))
        kit::call(env, P::Event_stopImmediatePropagation, event);
}

Atom newSprite(MethodEnv* env) { return kit::construct(env, PT::Sprite); }

// Ticks every 100 milliseconds; the repeat count of 0 makes it run until it is stopped.
Atom newRepeatTimer(MethodEnv* env) { return kit::construct(env, PT::Timer, kit::num(env, 100), kit::Ai(env, 0)); }

Atom newRectangle(MethodEnv* env, double x, double y, double width, double height)
{
    return kit::construct(
        env, PT::Rectangle, kit::num(env, x), kit::num(env, y), kit::num(env, width), kit::num(env, height));
}

void drawFrame(MethodEnv* env, Atom graphics, double x, double y, double w, double h, Atom fill)
{
    kit::callStatic(env, M::qxArt_static_DrawRoundBorderFill, graphics, kit::num(env, x), kit::num(env, y),
        kit::num(env, w), kit::num(env, h), kit::Ai(env, 0), kit::Ai(env, 1), fill);
}

void drawFill(MethodEnv* env, Atom graphics, double x, double y, double w, double h, Atom fill)
{
    kit::callStatic(env, M::qxArt_static_DrawRoundFillRect, graphics, kit::num(env, x), kit::num(env, y),
        kit::num(env, w), kit::num(env, h), kit::Ai(env, 0), fill);
}

void drawGrip(MethodEnv* env, Atom graphics, int32_t thumb, double left, double right, Atom first, Atom second)
{
    // One pair of lines for each 5 pixels, with 8 pixels of the height held back and at most 8
    // pairs. A thumb of 18 gets 2 pairs; one of 64 would get 11 and is held to 8.
    int32_t n = mvmplus::doubleToInt32((thumb - 8) / 5.0);
    if (n > 8)
        n = 8;
    // Centres the block of lines. For a thumb of 64 with 8 pairs it is (64 - 35) * 0.5 = 14.5, cut
    // to 14, so the pairs start at 14, 19 and so on to 49.
    int32_t y = mvmplus::doubleToInt32((thumb - (n - 1) * 5) * 0.5);
    auto line = [&](Atom fill, double at) {
        // The style is set for each line, because the two lines of a pair differ in colour.
        kit::call(env, P::Graphics_lineStyle, graphics, kit::num(env, 1), kit::get(env, M::qxFill_Color, fill),
            kit::get(env, M::qxFill_Alpha, fill), mvmplus::falseAtom, kit::textAtom(env, "normal"),
            mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, kit::num(env, 3));
        kit::call(env, P::Graphics_moveTo, graphics, kit::num(env, left), kit::num(env, at));
        kit::call(env, P::Graphics_lineTo, graphics, kit::num(env, right), kit::num(env, at));
    };
    // The second line lies one pixel under the first, which gives the pair its ridged look. The
    // test of y also keeps a pair from starting below the thumb.
    for (int32_t i = 0; i < n && y < thumb; ++i, y += 5) {
        line(first, y);
        line(second, y + 1);
    }
}

Atom newFill(MethodEnv* env, const FillArguments& arguments)
{
    Atom a[9];
    for (uint8_t i = 0; i < arguments.count; ++i)
        a[i] = kit::num(env, arguments.values[i]);
    // The count decides how many arguments the constructor receives. Six values make two groups of
    // three, and nine make three, as in the scroll area's track background.
    switch (arguments.count) {
    case 1:
        return kit::construct(env, T::qxFill, a[0]);
    case 3:
        return kit::construct(env, T::qxFill, a[0], a[1], a[2]);
    case 6:
        return kit::construct(env, T::qxFill, a[0], a[1], a[2], a[3], a[4], a[5]);
    default:
        return kit::construct(env, T::qxFill, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    }
}

Atom newFill(MethodEnv* env, std::initializer_list<double> triples)
{
    FillArguments arguments {};
    for (double value : triples) {
        // The array holds nine values; further ones are dropped instead of being written past its
        // end.
        if (arguments.count < 9)
            arguments.values[arguments.count++] = value;
    }
    return newFill(env, arguments);
}

namespace {

// A colour of the table by the name the data gives it (undefined when it has none).
Atom namedColour(MethodEnv* env, Atom colours, const char* name)
{
    return kit::hasDynamicProperty(env, colours, name) ? kit::dynamicProperty(env, colours, name)
                                                       : mvmplus::undefinedAtom;
}

} // namespace

namespace {

void fillColourTable(MethodEnv* env, Atom colours, Atom data, std::span<const DefaultColour> defaults)
{
    // Data that is not a stage object record gives no colour list, so the loop runs zero times and
    // the defaults fill the table.
    auto* record = kit::optionalSlotsOf<mvmplus::courseplayer::qdStageObjectInstanceSlots>(env, data);
    Atom list = record ? kit::A(record->colors) : mvmplus::undefinedAtom;
    for (uint32_t i = 0, n = so::present(list) ? kit::lengthOf(env, list) : 0; i < n; ++i) {
        Atom entry = kit::itemOf(env, list, i);
        if (!so::present(entry))
            continue;
        auto* colour = kit::optionalSlotsOf<mvmplus::courseplayer::qdColorInstanceSlots>(env, entry);
        Atom fill = kit::construct(env, T::qxFill);
        kit::call(env, M::qxFill_SetFillData, fill, colour ? kit::A(colour->fill) : mvmplus::undefinedAtom);
        mvmplus::String* name = colour ? colour->name : nullptr;
        // The name is the key, so of two entries with the same name the later one stays.
        kit::setDynamicProperty(env, colours, kit::newText(env, name ? kit::units(name) : u""), fill);
    }
    // The defaults come last and fill only the names still free, so a colour given by the data
    // wins over its default.
    for (const auto& [name, fill] : defaults) {
        if (!so::present(namedColour(env, colours, name)))
            kit::setDynamicProperty(env, colours, name, newFill(env, fill));
    }
}

} // namespace

Atom buildColourTable(MethodEnv* env, BaseObject* self, Atom* table, Atom data, std::span<const DefaultColour> defaults)
{
    Atom colours = kit::newPlainObject(env);
    // The table is attached to the object before it is filled, so the object already refers to it
    // while the fills are being created.
    kit::store(self, table, colours);
    fillColourTable(env, colours, data, defaults);
    return colours;
}

Atom buildColourTable(MethodEnv* env, BaseObject* self, Atom data, std::span<const DefaultColour> defaults)
{
    Atom colours = kit::newPlainObject(env);
    // Sets the table by field name, where the other overload writes through a pointer to the
    // field; the filling is the same.
    kit::setAbove(env, self->toAtom(), "m_listColors", colours);
    fillColourTable(env, colours, data, defaults);
    return colours;
}

void makeArrows(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    const ScrollMembers& m = of(family);
    const int32_t barWidth = family.barWidth;
    const struct {
        ScrollMembers::Field<tapestry::SpriteObject*> button, icon;
        const char* symbol;
    } arrows[] = { { m.up, m.upIcon, "icon_scroll_up" }, { m.down, m.downIcon, "icon_scroll_down" } };
    for (const auto& [button, iconField, symbol] : arrows) {
        Atom icon = kit::construct(env, T::qxIcon);
        // The icon must be chosen before its width and height are read, because the centring below
        // depends on them.
        kit::set(env, M::qxIcon_IconId, icon, kit::textAtom(env, symbol));
        double w = numberIn(env, icon, P::DisplayObject_width);
        double h = numberIn(env, icon, P::DisplayObject_height);
        // Centres the icon on the button, which is 4 pixels narrower than the bar. For a bar of
        // 20, an icon 8 wide goes to x = 4; one 5 high goes to (18 - 5) * 0.5 = 6.5, rounded up to
        // y = 7. Only y is rounded.
        setNumberProperty(env, icon, P::DisplayObject_x, (barWidth - 4 - w) * 0.5);
        setNumberProperty(env, icon, P::DisplayObject_y, tapestry::roundHalfUp((barWidth - 2 - h) * 0.5));
        // Kept in a field as well, because drawBar recolours the icon on each redraw that shows
        // the bar.
        kit::store(self, &at(env, self, iconField), icon);
        // As a child of the button the icon moves, appears and disappears with it.
        kit::call(env, P::DisplayObjectContainer_addChild, sprite(env, self, button), icon);
    }
}

namespace {

// The bar's parts: the track, the thumb and the two buttons.
void forEachPart(const ScrollMembers& m, auto&& step)
{
    // The order is also the stacking order when the parts are added: the track comes first, so the
    // thumb and the buttons lie above it.
    for (ScrollMembers::Field<tapestry::SpriteObject*> part : { m.scrollBg, m.thumb, m.up, m.down })
        step(part);
}

Atom colourOf(MethodEnv* env, BaseObject* self, const ScrollFamily& family, const char* key)
{
    Atom colours = at(env, self, of(family).colours);
    // Tells two cases apart: null when no table has been built yet, undefined when the table lacks
    // the name.
    return so::present(colours) ? namedColour(env, colours, key) : mvmplus::nullObjectAtom;
}

void place(MethodEnv* env, BaseObject* self, ScrollMembers::Field<tapestry::SpriteObject*> part, double x, double y)
{
    Atom partSprite = sprite(env, self, part);
    setNumberProperty(env, partSprite, P::DisplayObject_x, x);
    // NaN means that y is to be left alone, which lets a caller set just the x of a part.
    if (!std::isnan(y))
        setNumberProperty(env, partSprite, P::DisplayObject_y, y);
}

Atom graphicsOf(MethodEnv* env, BaseObject* self, ScrollMembers::Field<tapestry::SpriteObject*> part)
{
    return kit::get(env, P::Sprite_graphics, sprite(env, self, part));
}

} // namespace

void listenToParts(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    const ScrollMembers& m = of(family);
    const std::pair<ScrollMembers::Field<tapestry::SpriteObject*>, Handler> presses[]
        = { { m.up, m.handlers.upClicked }, { m.down, m.handlers.downClicked }, { m.scrollBg, m.handlers.bgClicked },
              { m.thumb, m.handlers.startDrag } };
    // The listeners stay on the parts while these are off the display list, so showing the bar
    // again needs no new registration.
    for (const auto& [part, handler] : presses)
        addListener(env, self, family, sprite(env, self, part), "mouseDown", handler);
}

// Redraws the whole bar from the stored size and ends in scrollTo on both paths, so thumb,
// position and clip agree afterwards. What it does to the display list depends on m.scrollVisible,
// which records whether the parts are children at the moment.
void drawBar(MethodEnv* env, BaseObject* self, const ScrollFamily& family)
{
    const ScrollMembers& m = of(family);
    auto* own = kit::slots<mvmplus::courseplayer::qxSpriteInstanceSlots>(env, self);
    const double w = own->m_nWidth, h = own->m_nHeight, b = family.barWidth;
    Atom ownGraphics = kit::get(env, P::Sprite_graphics, self->toAtom());
    kit::call(env, P::Graphics_clear, ownGraphics);
    // A transparent fill over the whole area. It shows nothing but gives the sprite a surface for
    // the mouse, so the wheel also works over gaps in the content.
    drawFill(env, ownGraphics, 0, 0, w, h, newFill(env, { 0xFF0000, 0, 0 }));
    // Drawing commands add up, so the parts are cleared before they are drawn again, and also when
    // they are about to be hidden.
    forEachPart(m, [&](auto part) { kit::call(env, P::Graphics_clear, graphicsOf(env, self, part)); });
    double position = at(env, self, m.scrollPos);
    int32_t content = at(env, self, m.contentHeight);
    bool shown = at(env, self, m.scrollVisible);
    if (h >= content) {
        // Only parts that are children may be removed, as removeChild fails for a sprite that is
        // not one.
        if (shown) {
            at(env, self, m.scrollVisible) = false;
            forEachPart(m, [&](auto part) {
                kit::call(env, P::DisplayObjectContainer_removeChild, self->toAtom(), sprite(env, self, part));
            });
        }
        // With no range to scroll over, the clamp sets the position to 0, and the content is shown
        // from its top again.
        scrollTo(env, self, family, position);
        return;
    }
    if (!shown) {
        at(env, self, m.scrollVisible) = true;
        forEachPart(m, [&](auto part) {
            kit::call(env, P::DisplayObjectContainer_addChild, self->toAtom(), sprite(env, self, part));
        });
    }
    Atom track = graphicsOf(env, self, m.scrollBg);
    drawFrame(env, track, 0, 0, b, h, colourOf(env, self, family, "scroll_track_stroke"));
    // Starts one pixel in and is two pixels smaller each way, which leaves the outline visible.
    // Buttons and thumb are drawn in the same manner.
    drawFill(env, track, 1, 1, b - 2, h - 2, colourOf(env, self, family, "scroll_track_bg"));
    for (auto button : { m.up, m.down }) {
        Atom g = graphicsOf(env, self, button);
        drawFrame(env, g, 0, 0, b - 4, b - 4, colourOf(env, self, family, "scroll_button_stroke"));
        drawFill(env, g, 1, 1, b - 6, b - 6, colourOf(env, self, family, "scroll_button_bg"));
    }
    for (auto icon : { m.upIcon, m.downIcon }) {
        kit::set(env, M::qxIcon_IconFill, sprite(env, self, icon), colourOf(env, self, family, "scroll_button_icon"));
        kit::set(
            env, M::qxIcon_ShadowFill, sprite(env, self, icon), colourOf(env, self, family, "scroll_button_shadow"));
    }
    place(env, self, m.scrollBg, w - b, std::nan(""));
    place(env, self, m.thumb, w - (b - 2), std::nan(""));
    // For a bar of 20 the 16-pixel buttons stand 2 pixels from the right edge and 2 from the top
    // or bottom. The upper one covers 2 to 18, which is why the thumb's track begins at 19.
    place(env, self, m.up, w - (b - 2), 2);
    place(env, self, m.down, w - (b - 2), h - (b - 2));
    int32_t thumb = thumbHeight(int32_t(h), content, family.barWidth - 1);
    // Stored before the closing scrollTo, which reads this height to work out the thumb's travel.
    at(env, self, m.thumbHeight) = thumb;
    Atom g = graphicsOf(env, self, m.thumb);
    drawFrame(env, g, 0, 0, b - 4, thumb, colourOf(env, self, family, "scroll_thumb_stroke"));
    drawFill(env, g, 1, 1, b - 6, thumb - 2, colourOf(env, self, family, "scroll_thumb_bg"));
    // A starting place at the top of the track; scrollTo then moves the thumb to suit the
    // position.
    place(env, self, m.thumb, w - (b - 2), b - 1);
    drawGrip(env, g, thumb, 2, b - 6, colourOf(env, self, family, "scroll_highlight1"),
        colourOf(env, self, family, "scroll_highlight2"));
    // Applies the position read at the start once more, now clamped to the new size and content: a
    // position of 300 becomes 200 if the range has shrunk to 200.
    scrollTo(env, self, family, position);
}

} // namespace tapestry::scrolling
