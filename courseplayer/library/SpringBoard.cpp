// iosSpringBoard: the pages of one view of the library (every course, or the favourites), one page
// on screen with its dots below. A horizontal swipe pages with an eased snap, a tap opens a course,
// a long press puts every tile into delete mode, and a removal closes the gap across the pages.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosSpringBoard.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"

#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/TouchEvent.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/library/Ids/iosEvtSpringBoard.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosLessonManager.h"
#include "generated/courseplayer/library/Ids/iosLessonView.h"
#include "generated/courseplayer/library/Ids/iosProjectThumb.h"
#include "generated/courseplayer/library/Ids/iosSpringBoard.h"
#include "generated/courseplayer/library/Ids/iosSpringPage.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Slots/iosSpringBoard.h"
#include <cmath>
#include <cstdlib>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

// Milliseconds, as clockMs gives them. The snap after a release lasts this long whatever distance
// is left to cover.
constexpr int32_t kAnimationTime = 400;
constexpr int32_t kCircleRadius = 3;
// Distance from one dot's centre to the next, not between their edges: with a radius of 3, the
// visible gap is 10.
constexpr int32_t kCircleSpace = 16;
constexpr int32_t kCircleMarginBottom = 32;
// Pixels of sideways travel that a press must exceed to become a drag; a travel of exactly 10 is
// still a tap.
constexpr int32_t kDragThreshold = 10;
constexpr int32_t kLongPressThreshold = 1500;
// Also the spacing of the pages inside the holder and the length of a full snap. The constructor's
// clipping rectangle writes 1024 out by itself, so a new width has to be set there too.
constexpr int32_t kPageWidth = 1024;
constexpr int32_t kPageHeight = 723;

Atom pages(MethodEnv* env, SpriteObject* self) { return A(slots<iosSpringBoardInstanceSlots>(env, self)->m_vectPages); }
Atom holder(MethodEnv* env, SpriteObject* self)
{
    return A(slots<iosSpringBoardInstanceSlots>(env, self)->m_spPageHolder);
}
Atom touchArea(MethodEnv* env, SpriteObject* self)
{
    return A(slots<iosSpringBoardInstanceSlots>(env, self)->m_spTouchArea);
}
// Reads 0 once Destroy has emptied the slot, because lengthOf takes a null array as empty.
uint32_t pageCount(MethodEnv* env, SpriteObject* self) { return lengthOf(env, pages(env, self)); }

// The finger's point on the stage: the mouse event's point on its target carried to the stage, or
// the stage's pointer for other events.
double fingerOn(MethodEnv* env, SpriteObject* self, tapestry::EventObject* event, bool yAxis)
{
    // The pointer events of the platform API that carry a local position.
    Atom pointer = event ? event->toAtom() : nullObjectAtom;
    if (isA(env, pointer, api::Type::MouseEvent) || isA(env, pointer, api::Type::TouchEvent)
        || isA(env, pointer, api::Type::GestureEvent)) {
        Atom target = get(env, api::Member::Event_target, event->toAtom());
        if (!isNothing(target)) {
            // A local position is relative to the event's own target, and that target can change
            // while the finger moves. Carrying it to the stage gives every reading the same
            // origin, so positions from a press, a move and a release can be subtracted from one
            // another.
            Atom point = construct(env, api::Type::Point, get(env, api::Member::MouseEvent_localX, event->toAtom()),
                get(env, api::Member::MouseEvent_localY, event->toAtom()));
            Atom global = call(env, api::Member::DisplayObject_localToGlobal, target, point);
            api::PointInstanceSlots* position = slotsOf<api::PointInstanceSlots>(env, global);
            return yAxis ? position->y : position->x;
        }
    }
    // Reached for a null event, an event of another kind, or one without a target. Off the stage
    // there is no pointer to ask, and the answer is 0.
    Atom stage = get(env, api::Member::DisplayObject_stage, self->toAtom());
    if (isNothing(stage))
        return 0;
    return toNumber(yAxis ? get(env, api::Member::DisplayObject_mouseY, stage)
                          : get(env, api::Member::DisplayObject_mouseX, stage));
}
double fingerX(MethodEnv* env, SpriteObject* self, tapestry::EventObject* event)
{
    return fingerOn(env, self, event, false);
}
double fingerY(MethodEnv* env, SpriteObject* self, tapestry::EventObject* event)
{
    return fingerOn(env, self, event, true);
}

// Where a release anywhere is heard: the stage, or the board itself while it is not on one.
Atom releaseTarget(MethodEnv* env, SpriteObject* self)
{
    // The stage is looked up on each call, so a listener added through this target is found again
    // only if the board is still on the stage, or still off it, when the listener is removed.
    Atom stage = get(env, api::Member::DisplayObject_stage, self->toAtom());
    return isNothing(stage) ? self->toAtom() : stage;
}

void stopPressListeners(MethodEnv* env, SpriteObject* self)
{
    // A press has three possible ends: a drag, a tap or a long press. Whichever comes first calls
    // this, and removing all three listeners together keeps the other two from acting on the same
    // press.
    Atom area = touchArea(env, self);
    unlisten(env, area, "mouseMove", self, Member::iosSpringBoard_CheckDragStarted);
    unlisten(env, area, "mouseUp", self, Member::iosSpringBoard_EndCheckDragStarted);
    unlisten(env, area, "enterFrame", self, Member::iosSpringBoard_CheckLongPress);
}

double holderX(MethodEnv* env, SpriteObject* self)
{
    return toNumber(get(env, api::Member::DisplayObject_x, holder(env, self)));
}
void setHolderX(MethodEnv* env, SpriteObject* self, double x)
{
    set(env, api::Member::DisplayObject_x, holder(env, self), num(env, x));
}

} // namespace

void iosSpringBoard_classInit(ClassClosure* self, MethodEnv* env)
{
    // CreatePages and the constructor compare and assign these texts as literals, so a changed
    // value here has to be changed there as well.
    tapestry::kit::storeString(self, &classSlots<iosSpringBoardClassSlots>(self)->FILTER_NONE, newText(env, "none"));
    tapestry::kit::storeString(
        self, &classSlots<iosSpringBoardClassSlots>(self)->FILTER_FAVORITES, newText(env, "favorites"));
}

void iosSpringBoard_constructor(
    SpriteObject* self, Atom lessonManager, int32_t startPage, String* filterType, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    // The filter has a value before the base constructor runs; the caller's choice replaces it
    // further down.
    storeString(self, &f->m_strFilterType, newText(env, "none"));
    tapestry::kit::constructBase(env, self, {});
    Atom me = self->toAtom();
    // The holder and its tiles take no pointer input. Presses reach the touch area instead, and
    // the tile under the finger is worked out from the coordinates in OnClickEvent.
    Atom pageHolder = newSprite(env);
    set(env, api::Member::InteractiveObject_mouseEnabled, pageHolder, mvmplus::falseAtom);
    set(env, api::Member::DisplayObjectContainer_mouseChildren, pageHolder, mvmplus::falseAtom);
    storeCoerced(self, &f->m_spPageHolder, pageHolder);
    addChild(env, me, pageHolder);
    Atom dots = newShape(env);
    storeCoerced(self, &f->m_spPageIndicator, dots);
    addChild(env, me, dots);
    Atom area = newSprite(env);
    // The fill is fully transparent but still gives the sprite a surface to hit. It is added last
    // so that it lies above the pages and the dots.
    fillRect(env, area, 0xFF0000, 0, 0, 0, kPageWidth, kPageHeight);
    storeCoerced(self, &f->m_spTouchArea, area);
    addChild(env, me, area);
    listen(env, area, "mouseDown", self, Member::iosSpringBoard_OnMouseDown);

    storeCoerced(self, &f->m_oLessonManager, lessonManager);
    storeCoerced(self, &f->m_strFilterType, filterType ? A(filterType) : textAtom(env, "none"));
    f->m_nStartPage = startPage;
    store(self, &f->m_vectPages, newArray(env));
    store(self, &f->m_vectRemovedPages, newArray(env));
    // CreatePages reads the manager, the filter, the start page and the page array, and ends by
    // filling the holder and drawing the dots, so all of these have to be in place before this
    // call.
    iosSpringBoard_CreatePages(self, env);

    // CreatePages makes one page before it looks at any lesson, so index 0 exists even when the
    // library is empty or the filter lets nothing through.
    Atom first = itemAt(env, pages(env, self), 0);
    call(env, Member::iosSpringPage_LayoutThumbs, first);
    set(env, api::Member::DisplayObject_x, first, num(env, 0));
    set(env, api::Member::DisplayObject_y, first, num(env, 0));
    // Clips the board to one page's width, which hides the neighbours at -1024 and 1024 until the
    // holder moves. The height is what remains of 768 below the board's y as it stands at this
    // moment.
    Atom rect = construct(env, api::Type::Rectangle, num(env, 0), num(env, 0), num(env, 1024),
        num(env, 768 - toNumber(get(env, api::Member::DisplayObject_y, me))));
    set(env, api::Member::DisplayObject_scrollRect, me, rect);
}

int32_t iosSpringBoard_ViewLessonCount_get(SpriteObject* self, MethodEnv* env)
{
    // Counts the lessons that passed the filter, so with favourites it can be lower than the
    // manager's own count.
    return slots<iosSpringBoardInstanceSlots>(env, self)->m_nViewLessonCount;
}
int32_t iosSpringBoard_CurrentPage_get(SpriteObject* self, MethodEnv* env)
{
    // Zero-based. While a snap is running this is still the page being left; CompleteAnimation
    // moves it on.
    return slots<iosSpringBoardInstanceSlots>(env, self)->m_nCurrentPage;
}

void iosSpringBoard_CacheCurrentPage(SpriteObject* self, String* key, MethodEnv* env)
{
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. An index outside the list, as when the last page has been removed, does nothing.
    int32_t current = slots<iosSpringBoardInstanceSlots>(env, self)->m_nCurrentPage;
    if (current >= 0 && static_cast<uint32_t>(current) < pageCount(env, self))
        call(env, Member::iosSpringPage_CacheThumbnails, itemAt(env, pages(env, self), static_cast<uint32_t>(current)),
            A(key));
}

void iosSpringBoard_DisplayInitialPage(SpriteObject* self, MethodEnv* env)
{
    int32_t current = slots<iosSpringBoardInstanceSlots>(env, self)->m_nCurrentPage;
    if (current >= 0 && static_cast<uint32_t>(current) < pageCount(env, self)) {
        // PageIndex is the distance from the page on screen, not the place in the list, so the
        // page shown first gets 0 whatever its index is.
        Atom page = itemAt(env, pages(env, self), static_cast<uint32_t>(current));
        set(env, Member::iosSpringPage_PageIndex, page, Ai(env, 0));
        call(env, Member::iosSpringPage_LayoutThumbs, page);
        if (!hasParent(env, page))
            addChild(env, holder(env, self), page);
        set(env, api::Member::DisplayObject_x, page, num(env, 0));
    }
    iosSpringBoard_UpdatePageIndicator(self, env);
    // Only the current page has been attached so far. The others are laid out and attached by the
    // first enterFrame, so the opening page does not wait for them.
    listen(env, self->toAtom(), "enterFrame", self, Member::iosSpringBoard_UpdatePageHolderOnFrame);
}

void iosSpringBoard_UpdatePageHolderOnFrame(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Removes itself first, so the full layout runs once and not on every frame.
    unlisten(env, self->toAtom(), "enterFrame", self, Member::iosSpringBoard_UpdatePageHolderOnFrame);
    iosSpringBoard_UpdatePageHolder(self, env);
}

void iosSpringBoard_UpdatePageHolder(SpriteObject* self, MethodEnv* env)
{
    int32_t current = slots<iosSpringBoardInstanceSlots>(env, self)->m_nCurrentPage;
    Atom list = pages(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom page = itemAt(env, list, i);
        // Pages lie relative to the current one: with page 3 current, page 2 gets -1 and x -1024,
        // and page 5 gets 2 and x 2048. This fits a holder at x 0, so a caller that changes the
        // current page also has to bring the holder back or shift it.
        int32_t offset = static_cast<int32_t>(i) - current;
        set(env, Member::iosSpringPage_PageIndex, page, Ai(env, offset));
        // Two neighbours on each side stay attached. With page 3 of 0 to 6 current, pages 1 to 5
        // are in the holder while 0 and 6 are taken out, though they still get their index and x.
        if (std::abs(offset) > 2) {
            removeFromParent(env, page);
        } else {
            call(env, Member::iosSpringPage_LayoutThumbs, page);
            if (!hasParent(env, page))
                addChild(env, holder(env, self), page);
        }
        set(env, api::Member::DisplayObject_x, page, num(env, static_cast<double>(offset) * kPageWidth));
    }
    iosSpringBoard_UpdatePageIndicator(self, env);
}

void iosSpringBoard_UpdatePageIndicator(SpriteObject* self, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    Atom dots = A(f->m_spPageIndicator);
    if (isNothing(dots))
        return;
    Atom g = graphicsOf(env, dots);
    // Clearing comes before the test for fewer than two pages, so the old dots vanish when a
    // removal leaves a single page.
    call(env, api::Member::Graphics_clear, g);
    uint32_t n = pageCount(env, self);
    if (n < 2)
        return;
    int32_t current = f->m_nCurrentPage;
    for (uint32_t i = 0; i < n; ++i) {
        call(env, api::Member::Graphics_beginFill, g, num(env, 0xFFFFFF),
            num(env, static_cast<int32_t>(i) == current ? 1 : 0.4));
        // The first centre lies one radius in, so the drawing starts at 0. Three pages give
        // centres at 3, 19 and 35 and a width of 38, which puts the shape at x 493. The width is
        // read after the loop because it depends on the circles just drawn.
        call(env, api::Member::Graphics_drawCircle, g, num(env, kCircleRadius + kCircleSpace * static_cast<double>(i)),
            num(env, 0), num(env, kCircleRadius));
        call(env, api::Member::Graphics_endFill, g);
    }
    set(env, api::Member::DisplayObject_x, dots,
        num(env, toInt((kPageWidth - toNumber(get(env, api::Member::DisplayObject_width, dots))) * 0.5)));
    set(env, api::Member::DisplayObject_y, dots, num(env, kPageHeight - kCircleMarginBottom));
}

void iosSpringBoard_RemoveLesson(SpriteObject* self, String* id, bool keepThumb, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    Atom list = pages(env, self);
    uint32_t n = lengthOf(env, list);
    // A value equal to n means that no page holds the lesson; the removal is then skipped and only
    // the dots are redrawn.
    uint32_t found = n;
    for (uint32_t i = 0; i < n; ++i)
        if (mvmplus::atomToBoolean(call(env, Member::iosSpringPage_ContainsLesson, itemAt(env, list, i), A(id)))) {
            found = i;
            break;
        }
    if (found < n) {
        // The page's flag has the opposite sense to keepThumb, hence the negation.
        call(env, Member::iosSpringPage_RemoveLesson, itemAt(env, list, found), A(id), A(!keepThumb));
        f->m_nViewLessonCount = f->m_nViewLessonCount - 1;
        // Each later page gives its first tile to the end of the page before it. Removing from
        // page 0 of three moves one tile from page 1 to page 0, then one from page 2 to page 1, so
        // only the last page ends up shorter. Going forward matters: each page has lost its first
        // tile before it receives one at its end.
        for (uint32_t j = found + 1; j < n; ++j) {
            Atom moved = call(env, Member::iosSpringPage_RemoveFirstThumb, itemAt(env, list, j));
            Atom previous = itemAt(env, list, j - 1);
            call(env, Member::iosSpringPage_AppendThumb, previous, moved);
            call(env, Member::iosSpringPage_LayoutThumbs, previous);
        }
        // The loop lays out only the receiving pages, so the last one is laid out here. This also
        // closes the gap when the lesson was on the last page and the loop did not run.
        Atom last = itemAt(env, list, n - 1);
        call(env, Member::iosSpringPage_LayoutThumbs, last);
        if (toNumber(get(env, Member::iosSpringPage_ItemCount, last)) == 0) {
            // The list is the board's own array, so from here on pageCount gives n - 1, while n
            // keeps the count from before the removal.
            cut(env, list, n - 1);
            append(env, A(f->m_vectRemovedPages), last);
            // The emptied page was the one on screen: the new last page takes its place at once.
            int32_t current = f->m_nCurrentPage;
            // With three pages and page 2 on screen, n - 1 is 2 and the board goes to page 1. When
            // the only page goes, there is no page to move to and the index stays as it was.
            if (current >= static_cast<int32_t>(n - 1)) {
                removeFromParent(env, last);
                if (n >= 2) {
                    f->m_nCurrentPage = static_cast<int32_t>(n - 2);
                    f->m_nNewPage = static_cast<int32_t>(n - 2);
                    iosSpringBoard_UpdatePageHolder(self, env);
                }
            }
        }
    }
    iosSpringBoard_UpdatePageIndicator(self, env);
    // With no page left there is no tile to delete, so the mode ends by itself.
    if ((f->m_bDeleteMode != 0) && pageCount(env, self) == 0)
        iosSpringBoard_ExitDeleteMode(self, env);
}

void iosSpringBoard_CreatePages(SpriteObject* self, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    Atom manager = f->m_oLessonManager;
    int32_t n = isNothing(manager) ? 0 : toInt(toNumber(get(env, Member::iosLessonManager_LessonCount, manager)));
    Atom filter = A(f->m_strFilterType);
    bool favourites = tapestry::kit::textOf(env, filter) == u"favorites";
    auto newPage = [&] {
        Atom page = construct(env, Type::iosSpringPage, filter);
        append(env, pages(env, self), page);
        return page;
    };
    // Made before the loop so that there is a page to test for room, and so that an empty view
    // still has one page.
    Atom last = newPage();
    f->m_nViewLessonCount = 0;
    // Walks from the highest index down, so the lesson that the manager holds last comes first on
    // the first page.
    for (int32_t i = n - 1; i >= 0; --i) {
        Atom lesson = call(env, Member::iosLessonManager_GetLessonByIndex, manager, Ai(env, i));
        if (isNothing(lesson)
            || (favourites && !mvmplus::atomToBoolean(get(env, Member::iosLessonData_Favorite, lesson))))
            continue;
        // A page is added only when a lesson needs it, so the last page is never an empty
        // leftover. If a page held 8, 16 lessons would make two pages and a 17th would make the
        // third.
        if (toNumber(get(env, Member::iosSpringPage_ItemCount, last))
            >= toNumber(get(env, Member::iosSpringPage_MaxItemCount, last)))
            last = newPage();
        f->m_nViewLessonCount = f->m_nViewLessonCount + 1;
        call(env, Member::iosSpringPage_AddItem, last, lesson);
    }
    // A start page outside the list is ignored and the current page keeps its value.
    int32_t start = f->m_nStartPage;
    if (start >= 0 && static_cast<uint32_t>(start) < pageCount(env, self))
        f->m_nCurrentPage = start;
    iosSpringBoard_DisplayInitialPage(self, env);
}

void iosSpringBoard_OnMouseDown(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    auto* plain = static_cast<tapestry::EventObject*>(event);
    int32_t x = toInt(fingerX(env, self, plain));
    Atom area = touchArea(env, self);
    Atom me = self->toAtom();
    // The flag stays set through the snap, so a press can catch the pages while they still move.
    // The snap's target becomes the current page at once, and the holder shifts by one page to
    // make up for the new page positions. Going from page 1 to 2 with the holder at -700, page 2
    // shows at 1024 - 700 = 324; afterwards it lies at 0 and the holder at 324, so nothing jumps.
    if (f->m_bDragging) {
        int32_t target = f->m_nNewPage;
        int32_t current = f->m_nCurrentPage;
        if (target < current)
            setHolderX(env, self, holderX(env, self) - kPageWidth);
        if (target > current)
            setHolderX(env, self, holderX(env, self) + kPageWidth);
        // A drag puts the holder at x minus this start, so counting the holder's present offset in
        // makes the drag go on from where the pages are. With the finger at 500 and the holder at
        // 324, the start is 176.
        f->m_nXStart = x - toInt(holderX(env, self));
        f->m_nLastX = x;
        // Both steps of the snap are stopped, since either one would go on moving the holder under
        // the finger.
        unlisten(env, me, "enterFrame", self, Member::iosSpringBoard_OnFrameCompleteAnimation);
        unlisten(env, me, "enterFrame", self, Member::iosSpringBoard_CompleteAnimation);
        f->m_nCurrentPage = target;
        iosSpringBoard_UpdatePageHolder(self, env);
        iosSpringBoard_StartDragging(self, env);
        return;
    }
    f->m_nXStart = x;
    f->m_nLastX = x;
    // CheckLongPress measures from here. It listens to enterFrame because a finger held still
    // sends no move events.
    f->m_nStartPressTime = clockMs(env);
    listen(env, area, "mouseMove", self, Member::iosSpringBoard_CheckDragStarted);
    listen(env, area, "mouseUp", self, Member::iosSpringBoard_EndCheckDragStarted);
    listen(env, area, "enterFrame", self, Member::iosSpringBoard_CheckLongPress);
}

void iosSpringBoard_EndCheckDragStarted(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    // OnClickEvent takes no event and reads the tap's position from these two fields, so they are
    // set before it is called.
    f->m_nLastX = toInt(fingerX(env, self, event));
    f->m_nLastY = toInt(fingerY(env, self, event));
    stopPressListeners(env, self);
    iosSpringBoard_OnClickEvent(self, env);
}

void iosSpringBoard_CheckDragStarted(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    double x = fingerX(env, self, static_cast<tapestry::EventObject*>(event));
    // Only sideways travel counts; a vertical movement leaves the press a tap or a long press.
    if (std::fabs(slots<iosSpringBoardInstanceSlots>(env, self)->m_nXStart - x) > kDragThreshold) {
        stopPressListeners(env, self);
        iosSpringBoard_StartDragging(self, env);
    }
}

void iosSpringBoard_CheckLongPress(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (clockMs(env) - slots<iosSpringBoardInstanceSlots>(env, self)->m_nStartPressTime > kLongPressThreshold) {
        // With the mouseUp listener gone, lifting the finger after a long press is not taken as a
        // tap, which could end the delete mode just entered.
        stopPressListeners(env, self);
        iosSpringBoard_EnterDeleteMode(self, env);
    }
}

void iosSpringBoard_StartDragging(SpriteObject* self, MethodEnv* env)
{
    // Stays true after the release until CompleteAnimation clears it, which is how OnMouseDown
    // recognises a press during the snap.
    slots<iosSpringBoardInstanceSlots>(env, self)->m_bDragging = true;
    listen(env, self->toAtom(), "mouseMove", self, Member::iosSpringBoard_UpdateDragPosition);
    // The release is heard on the stage so that a finger lifted outside the board still ends the
    // drag.
    listen(env, releaseTarget(env, self), "mouseUp", self, Member::iosSpringBoard_EndDrag);
}

void iosSpringBoard_UpdateDragPosition(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    double x = fingerX(env, self, event);
    double moved = x - f->m_nLastX;
    // Steps of 2 pixels or less change neither the direction nor the time, so a slight tremor
    // before the release does not reverse a swipe.
    if (std::fabs(moved) > 2) {
        f->m_nDirection = toInt(moved);
        f->m_nLastDragTime = clockMs(env);
    }
    f->m_nLastX = toInt(x);
    setHolderX(env, self, x - f->m_nXStart);
}

void iosSpringBoard_EndDrag(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    unlisten(env, self->toAtom(), "mouseMove", self, Member::iosSpringBoard_UpdateDragPosition);
    unlisten(env, releaseTarget(env, self), "mouseUp", self, Member::iosSpringBoard_EndDrag);
    double x = fingerX(env, self, event);
    int32_t current = f->m_nCurrentPage;
    int32_t last = static_cast<int32_t>(pageCount(env, self)) - 1;
    int32_t endPos = 0;
    int32_t target = current;
    // A release counts as a flick if the finger had moved since the last move event, or if the
    // last clear movement was under 100 ms ago. A flick turns the page however short the drag was.
    bool flick = std::fabs(f->m_nLastX - x) > 1 || clockMs(env) - f->m_nLastDragTime < 100;
    double at = holderX(env, self);
    if (flick) {
        // A finger moving left has a negative direction and brings in the next page, for which the
        // holder has to travel to -1024. At either end of the list no branch applies, so the
        // target stays the current page and the holder returns to 0.
        if (f->m_nDirection < 1 && current < last) {
            target = current + 1;
            endPos = -kPageWidth;
        } else if (f->m_nDirection >= 1 && current > 0) {
            target = current - 1;
            endPos = kPageWidth;
        }
    } else if (at > kPageWidth / 2 && current > 0) {
        // Without a flick, the page turns only past half its width: a holder at 600 goes back one
        // page, one at 400 returns to 0.
        target = current - 1;
        endPos = kPageWidth;
    } else if (at < -kPageWidth / 2 && current < last) {
        target = current + 1;
        endPos = -kPageWidth;
    }
    f->m_nEndScrollPos = endPos;
    f->m_nNewPage = target;
    f->m_nStartAnimtationTime = clockMs(env);
    f->m_nStartAnimationPos = at;
    // The signed distance still to cover: a holder at -300 heading for -1024 has -724 left.
    f->m_nAnimationDistance = endPos - at;
    listen(env, self->toAtom(), "enterFrame", self, Member::iosSpringBoard_OnFrameCompleteAnimation);
}

void iosSpringBoard_OnFrameCompleteAnimation(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    double t = clockMs(env) - f->m_nStartAnimtationTime;
    // Cubic ease-out, fast at first and slow at the end. After 200 of 400 ms it is (0.5 - 1) cubed
    // plus 1, or 0.875, so a snap from -300 over -724 stands at -933. Past 400 ms the curve rises
    // above 1, so the value is held at 1 to keep the holder from overshooting.
    double progress = std::pow(t / kAnimationTime - 1, 3) + 1;
    bool done = progress >= 1;
    if (done) {
        unlisten(env, self->toAtom(), "enterFrame", self, Member::iosSpringBoard_OnFrameCompleteAnimation);
        progress = 1;
    }
    setHolderX(env, self, toInt(f->m_nStartAnimationPos + progress * f->m_nAnimationDistance));
    // The last position is set here, and the change of page is left to a separate enterFrame
    // listener.
    if (done)
        listen(env, self->toAtom(), "enterFrame", self, Member::iosSpringBoard_CompleteAnimation);
}

void iosSpringBoard_CompleteAnimation(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    f->m_bDragging = false;
    unlisten(env, self->toAtom(), "enterFrame", self, Member::iosSpringBoard_CompleteAnimation);
    // The order is free of a visible jump because both moves cancel out: after a snap to the next
    // page the holder is at -1024 and that page at 1024; then the page goes to 0 and the holder to
    // 0. Both happen in this one call.
    f->m_nCurrentPage = f->m_nNewPage;
    iosSpringBoard_UpdatePageHolder(self, env);
    setHolderX(env, self, 0);
}

void iosSpringBoard_OnClickEvent(SpriteObject* self, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    uint32_t n = pageCount(env, self);
    int32_t current = f->m_nCurrentPage;
    // A board whose last page was removed has nothing to hit.
    if (n == 0 || current < 0 || static_cast<uint32_t>(current) >= n)
        return;
    Atom me = self->toAtom();
    struct {
        int32_t x;
        int32_t y;
    } at { f->m_nLastX, f->m_nLastY };
    Atom thumb = call(env, Member::iosSpringPage_GetItemUnderPoint,
        itemAt(env, pages(env, self), static_cast<uint32_t>(current)), Ai(env, at.x), Ai(env, at.y));
    bool deleteMode = (f->m_bDeleteMode != 0);
    // A tap beside the tiles ends delete mode, and outside that mode it has no effect.
    if (isNothing(thumb)) {
        if (deleteMode)
            iosSpringBoard_ExitDeleteMode(self, env);
        return;
    }
    const char* type = "evt_lesson_selected";
    if (deleteMode) {
        // In delete mode a tap on a tile counts only on its delete control. Anywhere else on the
        // tile it ends the mode and does not open the course.
        if (!mvmplus::atomToBoolean(
                call(env, Member::iosProjectThumb_DeleteClicked, thumb, Ai(env, at.x), Ai(env, at.y)))) {
            iosSpringBoard_ExitDeleteMode(self, env);
            return;
        }
        type = "evt_delete_lesson";
    }
    // The board only reports the choice, with the tile's lesson attached. For a deletion, no tile
    // is taken away here; that is the work of RemoveLesson.
    Atom event = construct(env, Type::iosEvtSpringBoard, textAtom(env, type));
    set(env, Member::iosEvtSpringBoard_LessonData, event, get(env, Member::iosProjectThumb_LessonData, thumb));
    dispatchEvent(env, me, event);
}

void iosSpringBoard_EnterDeleteMode(SpriteObject* self, MethodEnv* env)
{
    slots<iosSpringBoardInstanceSlots>(env, self)->m_bDeleteMode = true;
    Atom list = pages(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        call(env, Member::iosProjectThumb_EnterDeleteMode, itemAt(env, list, i));
}

void iosSpringBoard_ExitDeleteMode(SpriteObject* self, MethodEnv* env)
{
    slots<iosSpringBoardInstanceSlots>(env, self)->m_bDeleteMode = false;
    Atom list = pages(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        call(env, Member::iosProjectThumb_ExitDeleteMode, itemAt(env, list, i));
}

void iosSpringBoard_Destroy(SpriteObject* self, MethodEnv* env)
{
    iosSpringBoardInstanceSlots* f = slots<iosSpringBoardInstanceSlots>(env, self);
    Atom me = self->toAtom();
    Atom area = touchArea(env, self);
    // Listeners go first, while the touch area and the stage can still be reached, so no frame or
    // pointer event runs a handler on a board that is being emptied.
    unlisten(env, area, "mouseDown", self, Member::iosSpringBoard_OnMouseDown);
    stopPressListeners(env, self);
    unlisten(env, me, "enterFrame", self, Member::iosSpringBoard_UpdatePageHolderOnFrame);
    unlisten(env, releaseTarget(env, self), "mouseUp", self, Member::iosSpringBoard_EndDrag);
    unlisten(env, me, "mouseMove", self, Member::iosSpringBoard_UpdateDragPosition);
    unlisten(env, me, "enterFrame", self, Member::iosSpringBoard_OnFrameCompleteAnimation);
    unlisten(env, me, "enterFrame", self, Member::iosSpringBoard_CompleteAnimation);
    storeCoerced(self, &f->m_oLessonManager, mvmplus::nullObjectAtom);
    Atom list = pages(env, self);
    // The pages are destroyed while the list still holds them; after the slot is set to null they
    // can no longer be reached through it.
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        call(env, Member::iosSpringPage_Destroy, itemAt(env, list, i));
    storeCoerced(self, &f->m_vectPages, mvmplus::nullObjectAtom);
    Atom pageHolder = holder(env, self);
    if (!isNothing(pageHolder)) {
        removeAllChildren(env, pageHolder);
        removeFromParent(env, pageHolder);
        storeCoerced(self, &f->m_spPageHolder, mvmplus::nullObjectAtom);
    }
    // The local copy was read at the top, so the area can be detached and its drawing cleared
    // before the slot is emptied.
    if (!isNothing(area)) {
        removeFromParent(env, area);
        call(env, api::Member::Graphics_clear, graphicsOf(env, area));
        storeCoerced(self, &f->m_spTouchArea, mvmplus::nullObjectAtom);
    }
    Atom dots = A(f->m_spPageIndicator);
    if (!isNothing(dots)) {
        removeFromParent(env, dots);
        call(env, api::Member::Graphics_clear, graphicsOf(env, dots));
    }
}

} // namespace mvmplus::courseplayer::compiled
