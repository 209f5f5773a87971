// qxScrollArea: a sprite that shows a content container clipped to its own size and, while the
// content is taller than the area, a 20-pixel scroll bar at its right edge; the wheel scrolls it.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Slots/qxScrollArea.h"
#include "generated/courseplayer/objects/qxScrollArea.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace scrollareaparts {

namespace sc = tapestry::scrolling;
using tapestry::SpriteObject;

// The full width of the bar in pixels. The shared code derives the other measures from it:
// 16-pixel buttons and thumb (width less 4) and a 19-pixel margin at each end of the track (width
// less 1).
constexpr int32_t kBarWidth = 20;

// The container shows the band of the content from the position down, narrower by the bar while
// the content is taller than the area.
void clipContainer(MethodEnv* env, BaseObject* self, double position)
{
    auto* sprite = kit::slots<qxSpriteInstanceSlots>(env, self);
    double w = sprite->m_nWidth, h = sprite->m_nHeight;
    // The comparison is strict, in line with drawBar, which hides the bar when the height is equal
    // to or greater than the content. An area of 300 by 200 with content of 500 gets a clip 280
    // wide; with content of 200 it gets the full 300.
    bool scrolls = h < ob::scrollAreaFields(env, self)->m_nContentHeight;
    // Scrolling moves the top of the clip rectangle, not the container: the container keeps its
    // place and a different band of it shows through.
    kit::set(env, mvmplus::api::Member::DisplayObject_scrollRect,
        kit::A(ob::scrollAreaFields(env, self)->m_spObjectContainer),
        sc::newRectangle(env, 0, position, scrolls ? w - kBarWidth : w, h));
}

// The handlers are given by position, so their order has to follow the handler struct. Swapping
// two of them would still compile but would bind the wrong method to an event.
constexpr sc::ScrollMembers kMembers
    = sc::membersOf<qxScrollAreaInstanceSlots>({ Member::qxScrollArea_UpClicked, Member::qxScrollArea_DownClicked,
        Member::qxScrollArea_BgClicked, Member::qxScrollArea_StartDrag, Member::qxScrollArea_ScrollTimer,
        Member::qxScrollArea_KillTimer, Member::qxScrollArea_Dragging, Member::qxScrollArea_StopDrag });

// The flags are off, so the thumb has to pass the bottom end, not just touch it, to be pulled
// back, and no viewed mark is set. Passing clipContainer as the announce step is what turns a
// change of position into a visible scroll.
constexpr sc::ScrollFamily kFamily { kBarWidth, false, false, false, clipContainer, &kMembers };

// Lets the constructor create the four sprites in one loop.
constexpr SpriteObject* qxScrollAreaInstanceSlots::*kParts[] = { &qxScrollAreaInstanceSlots::m_spScrollBg,
    &qxScrollAreaInstanceSlots::m_spThumb, &qxScrollAreaInstanceSlots::m_spUp, &qxScrollAreaInstanceSlots::m_spDown };

// The names must match the keys that drawBar looks up, because a name that is absent from the
// table yields undefined instead of a fill. This class builds its table without course data, so
// these values are the ones in use.
const sc::DefaultColour kDefaultColours[] = {
    { "scroll_track_stroke", sc::solid(0xC4C2C2) },
    { "scroll_thumb_stroke", sc::solid(0xBAB8B8) },
    { "scroll_button_bg", sc::gradient(0xE1E1E1, 1, 0, 0xCCCCCC, 1, 255) },
    { "scroll_highlight1", sc::solid(0xDBD9DA) },
    { "scroll_highlight2", sc::solid(0xCDCDCD) },
    { "scroll_button_shadow", sc::solid(0xA4A4A4) },
    { "scroll_button_icon", sc::solid(0xFFFFFF) },
    { "scroll_thumb_bg", sc::gradient(0xE2E2E2, 1, 0, 0xCBCBCB, 1, 255) },
    { "scroll_track_bg", sc::gradient(0xCFCFCF, 1, 0, 0xE9E9E9, 1, 128, 0xE0ECF6, 1, 255) },
    { "scroll_button_stroke", sc::solid(0xBAB8B8) },
};

} // namespace scrollareaparts

} // namespace

void qxScrollArea_classInit(ClassClosure*, MethodEnv*) { }

void qxScrollArea_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace ap = scrollareaparts;
    namespace sc = tapestry::scrolling;
    // The cache comes first because listenToParts and listenOn below bind their handlers into it.
    kit::store(self, &ob::scrollAreaFields(env, self)->m_oHandlers, kit::newPlainObject(env));
    kit::constructBase(env, self, {});
    // The parts are created here but not added as children. drawBar adds them once the content is
    // taller than the area and removes them when it no longer is.
    for (auto part : ap::kParts)
        kit::store(self, &(ob::scrollAreaFields(env, self)->*part), sc::newSprite(env));
    // Reused for each press of an arrow button: pressButton starts it and killTimer stops it.
    kit::store(self, &ob::scrollAreaFields(env, self)->m_tPress, sc::newRepeatTimer(env));
    // Puts an icon inside the up and down buttons, so the loop above must have created them.
    tapestry::scrolling::makeArrows(env, self, ap::kFamily);
    Atom container = sc::newSprite(env);
    kit::store(self, &ob::scrollAreaFields(env, self)->m_spObjectContainer, container);
    // The container is a child from the start, while the bar's parts are added later and so lie
    // above it.
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), container);
    tapestry::scrolling::listenToParts(env, self, ap::kFamily);
    kit::set(env, mvmplus::api::Member::InteractiveObject_mouseEnabled, self->toAtom(), trueAtom);
    // Names this class's slot struct so that the wheel handler is kept in the cache created above.
    ob::listenOn<qxScrollAreaInstanceSlots>(env, self, self->toAtom(), "mouseWheel", Member::qxScrollArea_ScrollWheel);
    qxScrollArea_BuildColorList(self, env);
}

tapestry::DisplayObjectContainer* qxScrollArea_GetContainer(tapestry::SpriteObject* self, bool, MethodEnv* env)
{
    // Callers put their content into this container, not into the area itself, so that the clip
    // applies to it. The flag has no influence.
    return ob::scrollAreaFields(env, self)->m_spObjectContainer;
}

int32_t qxScrollArea_ContentHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return ob::scrollAreaFields(env, self)->m_nContentHeight;
}

// Decides whether the bar is wanted and redraws only where that matters. With a height of 200,
// setting 500 turns scrolling on and redraws; 700 redraws again, because the thumb's size depends
// on the content; 150 turns it off and redraws; a following 120 changes nothing on screen and
// returns early.
void qxScrollArea_ContentHeight_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::scrollAreaFields(env, self)->m_nContentHeight = value;
    int32_t h = kit::slots<qxSpriteInstanceSlots>(env, self)->m_nHeight;
    if (value > h) {
        ob::scrollAreaFields(env, self)->m_bScrolling = true;
    } else if (value < h && bool(ob::scrollAreaFields(env, self)->m_bScrolling)) {
        ob::scrollAreaFields(env, self)->m_bScrolling = false;
    } else {
        return;
    }
    kit::callWithFrame(env, Member::qxSprite_Redraw, self->toAtom());
}

int32_t qxScrollArea_BarWidth_get(tapestry::SpriteObject*, MethodEnv*) { return scrollareaparts::kBarWidth; }

bool qxScrollArea_ScrollVisible_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Tells whether the bar's parts are on the display list at present, as drawBar last left them.
    // m_bScrolling, by contrast, is set by the content height setter before the redraw.
    return bool(ob::scrollAreaFields(env, self)->m_bScrollVisible);
}

double qxScrollArea_Position_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Measured in pixels of content above the visible band, not as the position of the thumb.
    return ob::scrollAreaFields(env, self)->m_nScrollPos;
}

void qxScrollArea_ScrollTo(tapestry::SpriteObject* self, double position, bool, MethodEnv* env)
{
    tapestry::scrolling::scrollTo(env, self, scrollareaparts::kFamily, position);
}

void qxScrollArea_SyncToText(tapestry::SpriteObject* self, tapestry::TextFieldObject* field, MethodEnv* env)
{
    // A null field becomes the null atom, for which syncToText returns without moving anything.
    tapestry::scrolling::syncToText(env, self, scrollareaparts::kFamily, field ? field->toAtom() : nullObjectAtom);
}

void qxScrollArea_ScrollWheel(tapestry::SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    tapestry::scrolling::scrollWheel(env, self, scrollareaparts::kFamily, event ? event->toAtom() : nullObjectAtom);
}

void qxScrollArea_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace ap = scrollareaparts;
    auto* sprite = kit::slots<qxSpriteInstanceSlots>(env, self);
    // Keeps the height at 40 pixels or more, so that there is room for a button at both ends. The
    // raised value is written back, so the base Redraw and the clip use it too.
    if (sprite->m_nHeight < 2 * ap::kBarWidth)
        sprite->m_nHeight = 2 * ap::kBarWidth;
    // scrollTo never stores a position below 0, so -1 matches none. That forces the next
    // notification through, and the clip is renewed for the new size even if the position stays
    // the same.
    ob::scrollAreaFields(env, self)->m_nLastScrollPos = -1;
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    // Runs after the base class has redrawn and ends in scrollTo, which puts the thumb and the
    // clip in place.
    tapestry::scrolling::drawBar(env, self, ap::kFamily);
}

void qxScrollArea_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Null stands for no course data, so the table is filled from the defaults alone.
    tapestry::scrolling::buildColourTable(env, self, &ob::scrollAreaFields(env, self)->m_listColors,
        mvmplus::nullObjectAtom, scrollareaparts::kDefaultColours);
}

void qxScrollArea_SetThumbPosition(tapestry::SpriteObject* self, double y, MethodEnv* env)
{
    // Takes the wanted top of the thumb in the area's own coordinates and works the scroll
    // position out from it, the reverse of ScrollTo.
    tapestry::scrolling::setThumbPosition(env, self, scrollareaparts::kFamily, y);
}

void qxScrollArea_NotifyScrollContent(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::scrolling::notifyScrollContent(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_UpClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, scrollareaparts::kFamily, true);
}

void qxScrollArea_DownClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pressButton(env, self, scrollareaparts::kFamily, false);
}

void qxScrollArea_ScrollTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::scrollTimer(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_KillTimer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::killTimer(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_BgClicked(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::pageTrack(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_StartDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::startDrag(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_Dragging(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::dragging(env, self, scrollareaparts::kFamily);
}

void qxScrollArea_StopDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::scrolling::stopDrag(env, self, scrollareaparts::kFamily);
}

} // namespace mvmplus::courseplayer::compiled
