#pragma once

#include "courseplayer/kit/Slots.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/MemberRef.h"

#include <cstdint>
#include <initializer_list>
#include <span>

namespace mvmplus {
class BaseObject;
class MethodEnv;
namespace courseplayer {
struct LibraryTag;
}
} // namespace mvmplus

namespace tapestry {
class SpriteObject;
class TimerObject;
} // namespace tapestry

// The scroll mechanics that the scroll bar, the scroll area and the slide's scrolling panel share:
// the thumb's size and place, the clamped position, the thumb drag, track paging, the repeating
// buttons and the text synchronisation. Each member of the family declares the same fields
// (m_nContentHeight, m_nScrollPos, m_spThumb, m_tPress, ...) and handlers (ScrollTimer, KillTimer,
// ...) and keeps its height H in the sprite's stored height; its family entry says where its fields
// are (its slot structs, `membersOf`) and what differs between the members.
namespace tapestry::scrolling {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

// A handler of the family (an event listener with its event optional).
using Handler = mvmplus::MethodRef<mvmplus::courseplayer::LibraryTag, 0, 1>;

struct ScrollHandlers {
    Handler upClicked, downClicked, bgClicked, startDrag, scrollTimer, killTimer, dragging, stopDrag;
};

// Where a member of the family keeps the fields the steps use: each reads the field in the member's
// slot struct. The fields a member lacks (the bar has no colour table, no track sprite, no arrow
// icons and no viewed flag) are null.
struct ScrollMembers {
    template <class T> using Field = T* (*)(MethodEnv* env, BaseObject* self);
    Field<int32_t> contentHeight, thumbHeight, lineHeight, yDragOffset;
    Field<double> scrollPos, lastScrollPos, lastYPos;
    Field<uint32_t> upPressed, scrollVisible, viewed;
    Field<tapestry::SpriteObject*> thumb, up, down, scrollBg, upIcon, downIcon;
    Field<tapestry::TimerObject*> press;
    // The colour table, and the handler cache in which the member's handlers are bound once.
    Field<Atom> colours, handlerCache;
    ScrollHandlers handlers;
};

namespace detail {
template <class Slots, auto Member> auto* fieldOf(MethodEnv* env, BaseObject* self)
{
    return &(tapestry::kit::slots<Slots>(env, self)->*Member);
}
} // namespace detail

// The members of the family class whose own slots are `Slots`; its handler cache is in
// `CacheSlots` (its own, or its base's).
template <class Slots, class CacheSlots = Slots> constexpr ScrollMembers membersOf(const ScrollHandlers& handlers)
{
    ScrollMembers m {};
    m.contentHeight = &detail::fieldOf<Slots, &Slots::m_nContentHeight>;
    m.thumbHeight = &detail::fieldOf<Slots, &Slots::m_nThumbHeight>;
    m.lineHeight = &detail::fieldOf<Slots, &Slots::m_nLineHeight>;
    m.yDragOffset = &detail::fieldOf<Slots, &Slots::m_nYDragOffset>;
    m.scrollPos = &detail::fieldOf<Slots, &Slots::m_nScrollPos>;
    m.lastScrollPos = &detail::fieldOf<Slots, &Slots::m_nLastScrollPos>;
    m.lastYPos = &detail::fieldOf<Slots, &Slots::m_nLastYPos>;
    m.upPressed = &detail::fieldOf<Slots, &Slots::m_bUpPressed>;
    m.thumb = &detail::fieldOf<Slots, &Slots::m_spThumb>;
    m.up = &detail::fieldOf<Slots, &Slots::m_spUp>;
    m.down = &detail::fieldOf<Slots, &Slots::m_spDown>;
    m.press = &detail::fieldOf<Slots, &Slots::m_tPress>;
    m.handlerCache = &detail::fieldOf<CacheSlots, &CacheSlots::m_oHandlers>;
    if constexpr (requires { &Slots::m_bScrollVisible; })
        m.scrollVisible = &detail::fieldOf<Slots, &Slots::m_bScrollVisible>;
    if constexpr (requires { &Slots::m_bViewed; })
        m.viewed = &detail::fieldOf<Slots, &Slots::m_bViewed>;
    if constexpr (requires { &Slots::m_spScrollBg; }) {
        m.scrollBg = &detail::fieldOf<Slots, &Slots::m_spScrollBg>;
        m.upIcon = &detail::fieldOf<Slots, &Slots::m_spUpIcon>;
        m.downIcon = &detail::fieldOf<Slots, &Slots::m_spDownIcon>;
        m.colours = &detail::fieldOf<Slots, &Slots::m_listColors>;
    }
    m.handlers = handlers;
    return m;
}

struct ScrollFamily {
    int32_t barWidth; // B; the margin kept for a button at each end is E = B - 1
    bool inclusiveBottom; // the thumb's lower bound applies when T + y >= H - E (else when >)
    bool marksViewed; // the lower bound applying sets m_bViewed
    bool killOnlyOnStage; // KillTimer removes the stage's mouse-up listener only while on a stage
    // What a change of the position does (after m_nLastScrollPos took it).
    void (*announce)(MethodEnv* env, BaseObject* self, double position);
    const ScrollMembers* members;
};

// Step 1: the thumb height for a visible height H over a content height C (only while C > H).
int32_t thumbHeight(int32_t visible, int32_t content, int32_t margin);

// Step 2: scroll to `position` (clamped to 0 .. C - H, the upper bound first), place the thumb,
// then step 4.
void scrollTo(MethodEnv* env, BaseObject* self, const ScrollFamily& family, double position);
// Step 3: the thumb's top at `y` (kept on the track) gives the position.
void setThumbPosition(MethodEnv* env, BaseObject* self, const ScrollFamily& family, double y);
// Step 4: announce the position when it differs from the last one announced.
void notifyScrollContent(MethodEnv* env, BaseObject* self, const ScrollFamily& family);
// Step 5: a press on a button (up or down) scrolls one line at once and one per timer tick.
void pressButton(MethodEnv* env, BaseObject* self, const ScrollFamily& family, bool up);
void scrollTimer(MethodEnv* env, BaseObject* self, const ScrollFamily& family);
void killTimer(MethodEnv* env, BaseObject* self, const ScrollFamily& family);
// Step 6: a press on the track pages by one visible height toward the pointer.
void pageTrack(MethodEnv* env, BaseObject* self, const ScrollFamily& family);
// Step 7: the thumb drag.
void startDrag(MethodEnv* env, BaseObject* self, const ScrollFamily& family);
void dragging(MethodEnv* env, BaseObject* self, const ScrollFamily& family);
void stopDrag(MethodEnv* env, BaseObject* self, const ScrollFamily& family);
// Step 8: the position that shows the same part of the text as the text field's own scrolling. A
// field that cannot scroll (maxScrollV 1) shows its top.
void syncToText(MethodEnv* env, BaseObject* self, const ScrollFamily& family, Atom field);
// The wheel: 21 pixels per 3 notches, against the delta, only while on a stage; the event stops in
// every case.
void scrollWheel(MethodEnv* env, BaseObject* self, const ScrollFamily& family, Atom event);

// The family's parts and timer, made by each constructor.
Atom newSprite(MethodEnv* env);
Atom newRepeatTimer(MethodEnv* env);
Atom newRectangle(MethodEnv* env, double x, double y, double width, double height);
// The frame and fill of the family's drawing (qxArt, corner radius 0, frame 1 pixel wide).
void drawFrame(MethodEnv* env, Atom graphics, double x, double y, double w, double h, Atom fill);
void drawFill(MethodEnv* env, Atom graphics, double x, double y, double w, double h, Atom fill);
// The grip of a thumb of height T: pairs of lines 5 pixels apart from x `left` to `right`.
void drawGrip(MethodEnv* env, Atom graphics, int32_t thumb, double left, double right, Atom first, Atom second);
// A qxFill of colour, alpha and ratio triples (one colour alone: solid).
Atom newFill(MethodEnv* env, std::initializer_list<double> triples);
// A fill's arguments kept in a table: one colour (solid) or up to three triples.
struct FillArguments {
    double values[9];
    uint8_t count;
};
constexpr FillArguments solid(double colour) { return { { colour }, 1 }; }
constexpr FillArguments gradient(double c1, double a1, double r1, double c2, double a2, double r2)
{
    return { { c1, a1, r1, c2, a2, r2 }, 6 };
}
constexpr FillArguments gradient(
    double c1, double a1, double r1, double c2, double a2, double r2, double c3, double a3, double r3)
{
    return { { c1, a1, r1, c2, a2, r2, c3, a3, r3 }, 9 };
}
Atom newFill(MethodEnv* env, const FillArguments& arguments);
// A named default colour of a control's colour table.
struct DefaultColour {
    const char* name;
    FillArguments fill;
};
// The control's colour table, made anew and kept in its field `table`: a fill read by a new qxFill
// for each entry of the "colors" list of the control's data record (none when `data` is null),
// then each default the list leaves unnamed. Answers the table.
Atom buildColourTable(
    MethodEnv* env, BaseObject* self, Atom* table, Atom data, std::span<const DefaultColour> defaults);
// The same for a control of a room above, which keeps the table in its own `m_listColors`.
Atom buildColourTable(MethodEnv* env, BaseObject* self, Atom data, std::span<const DefaultColour> defaults);

// The bar of the scroll area and the panel (drawn at the right edge, in the colours of
// m_listColors): its two arrows, the presses of its parts, and the redraw after the base's (the
// transparent hit rectangle, the parts shown or taken off the display list, the track, buttons,
// arrows, thumb and grip, then the position applied again).
void makeArrows(MethodEnv* env, BaseObject* self, const ScrollFamily& family);
void listenToParts(MethodEnv* env, BaseObject* self, const ScrollFamily& family);
void drawBar(MethodEnv* env, BaseObject* self, const ScrollFamily& family);

} // namespace tapestry::scrolling
