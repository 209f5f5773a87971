// wgCaptionIcon: the closed-captions picture, 22 x 17.38 points: a rounded bubble with a pointed
// tail and four bars inside it, one fill of five subpaths, so that the bars stay empty.

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/frame/Ids/wgCaptionIcon.h"
#include "generated/courseplayer/frame/Slots/wgCaptionIcon.h"
#include "generated/courseplayer/frame/wgCaptionIcon.h"
#include "runtime/api/natives/MovieClipObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

// One drawing command: count is the number of points, and points holds them as x, y pairs. For a
// curve the control point comes first and the end point second.
struct Command {
    char cmd;
    int count;
    double points[4];
};

// The bubble (0 to 12), then the four bars.
constexpr Command kCommands[] = {
    { 'M', 1, { 14.85, 14 } },
    { 'L', 1, { 20, 14 } },
    { 'C', 2, { 21.55, 13.55, 22, 11.99 } },
    { 'L', 1, { 22, 2.01 } },
    { 'C', 2, { 21.55, 0, 20.01, 0 } },
    { 'L', 1, { 1.99, 0 } },
    { 'C', 2, { 0.45, 0.45, 0, 2.01 } },
    { 'L', 1, { 0, 11.99 } },
    { 'C', 2, { 0.45, 13.55, 1.99, 14 } },
    { 'L', 1, { 8.09, 14 } },
    { 'L', 1, { 11.47, 17.38 } },
    { 'L', 1, { 14.85, 14 } },
    { 'Z', 0, {} },
    { 'M', 1, { 3, 4 } },
    { 'L', 1, { 13, 4 } },
    { 'L', 1, { 13, 6 } },
    { 'L', 1, { 3, 6 } },
    { 'L', 1, { 3, 4 } },
    { 'Z', 0, {} },
    { 'M', 1, { 14, 4 } },
    { 'L', 1, { 19, 4 } },
    { 'L', 1, { 19, 6 } },
    { 'L', 1, { 14, 6 } },
    { 'L', 1, { 14, 4 } },
    { 'Z', 0, {} },
    { 'M', 1, { 19, 8 } },
    { 'L', 1, { 8, 8 } },
    { 'L', 1, { 8, 10 } },
    { 'L', 1, { 19, 10 } },
    { 'L', 1, { 19, 8 } },
    { 'Z', 0, {} },
    { 'M', 1, { 7, 8 } },
    { 'L', 1, { 3, 8 } },
    { 'L', 1, { 3, 10 } },
    { 'L', 1, { 7, 10 } },
    { 'L', 1, { 7, 8 } },
    { 'Z', 0, {} },
};

Atom point(MethodEnv* env, double x, double y)
{
    // A fresh object for each point, so no two commands share one.
    Atom p = kit::newPlainObject(env);
    kit::setDynamicProperty(env, p, "x", kit::num(env, x));
    kit::setDynamicProperty(env, p, "y", kit::num(env, y));
    return p;
}

} // namespace

// The command list as records {cmd, pts: [{x, y} ...]} ("Z" has no points).
void wgCaptionIcon_classInit(ClassClosure* self, MethodEnv* env)
{
    Atom commands = kit::newArray(env);
    for (const Command& c : kCommands) {
        Atom record = kit::newPlainObject(env);
        // The letter needs a closing zero to be passed on as text.
        char letter[2] = { c.cmd, 0 };
        kit::setDynamicProperty(env, record, "cmd", kit::textAtom(env, letter));
        // Without points the record gets no "pts" property at all, so a reader has to look at
        // "cmd" before it asks for points.
        if (c.count > 0) {
            Atom points = kit::newArray(env);
            // Pair i sits at 2 * i and 2 * i + 1: the first curve gives (21.55, 13.55) for i = 0
            // and (22, 11.99) for i = 1.
            for (int i = 0; i < c.count; ++i)
                kit::push(env, points, point(env, c.points[2 * i], c.points[2 * i + 1]));
            kit::setDynamicProperty(env, record, "pts", points);
        }
        kit::push(env, commands, record);
    }
    // The list is stored in the class once it is complete, and every icon draws from this one
    // list.
    kit::storeAtom(self, &kit::classSlots<wgCaptionIconClassSlots>(self)->arrIconCmds, commands);
}

void wgCaptionIcon_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    // The base is constructed before the graphics of the sprite are asked for.
    kit::constructBase(env, self, {});
    Atom commands = kit::slotValue(
        kit::courseClass(env, ClassNumber::wgCaptionIcon), &kit::statics<wgCaptionIconClassSlots>(env)->arrIconCmds);
    // With no list in the class slot the icon stays an empty clip; no fill has been started at
    // this point.
    if (kit::isNothing(commands))
        return;
    Atom g = kit::get(env, api::Member::Sprite_graphics, self->toAtom());
    // The fill is opened once for the whole list. A beginFill for each subpath would paint the
    // bars black on the black bubble. The two lower bars run the same way round as the bubble, so
    // their direction does not keep them empty; that rests on overlapping areas of one fill
    // cancelling out.
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0x000000), kit::num(env, 1));
    uint32_t count = kit::lengthOf(env, commands);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = kit::itemOf(env, commands, i);
        std::u16string cmd = kit::textOf(env, kit::dynamicProperty(env, record, "cmd"));
        // Nothing has to be drawn to close a subpath, because each one in the table ends with a
        // line back to its first point. A new subpath added to the table must do the same.
        if (cmd == u"Z")
            continue;
        Atom points = kit::dynamicProperty(env, record, "pts");
        // Index 1 is there only for curves, the one command with two points.
        auto coordinate = [&](uint32_t index, const char* axis) {
            return kit::dynamicProperty(env, kit::itemOf(env, points, index), axis);
        };
        // A letter other than these three draws nothing and leaves the pen where it is.
        if (cmd == u"M")
            kit::call(env, api::Member::Graphics_moveTo, g, coordinate(0, "x"), coordinate(0, "y"));
        else if (cmd == u"L")
            kit::call(env, api::Member::Graphics_lineTo, g, coordinate(0, "x"), coordinate(0, "y"));
        else if (cmd == u"C")
            kit::call(env, api::Member::Graphics_curveTo, g, coordinate(0, "x"), coordinate(0, "y"), coordinate(1, "x"),
                coordinate(1, "y"));
    }
    kit::call(env, api::Member::Graphics_endFill, g);
}

} // namespace mvmplus::courseplayer::compiled
