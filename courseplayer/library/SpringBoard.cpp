// iosSpringBoard: the pages of one view of the library (every course, or the favourites), one page
// on screen with its dots below. A horizontal swipe pages with an eased snap, a tap opens a course,
// a long press puts every tile into delete mode, and a removal closes the gap across the pages.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosSpringBoard.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"

#include <cmath>
#include <cstdlib>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

constexpr int32_t kAnimationTime = 400;
constexpr int32_t kCircleRadius = 3;
constexpr int32_t kCircleSpace = 16;
constexpr int32_t kCircleMarginBottom = 32;
constexpr int32_t kDragThreshold = 10;
constexpr int32_t kLongPressThreshold = 1500;
constexpr int32_t kPageWidth = 1024;
constexpr int32_t kPageHeight = 723;

Atom pages(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_vectPages"); }
Atom holder(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_spPageHolder"); }
Atom touchArea(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_spTouchArea"); }
uint32_t pageCount(MethodEnv* env, SpriteObject* self) { return lengthOf(env, pages(env, self)); }

// The finger's point on the stage: the mouse event's point on its target carried to the stage, or
// the stage's pointer for other events.
double fingerOn(MethodEnv* env, SpriteObject* self, tapestry::EventObject* event, bool yAxis)
{
    if (event
        && tapestry::triggers::hasPublicMember(env, event->toAtom(), tapestry::triggers::newText(env, "localX"))) {
        Atom target = getProperty(env, event->toAtom(), "target");
        if (!isNothing(target)) {
            Atom point = make(env, "lumen.geom", "Point",
                { getProperty(env, event->toAtom(), "localX"), getProperty(env, event->toAtom(), "localY") });
            return numberAt(env, callMethod(env, target, "localToGlobal", { point }), yAxis ? "y" : "x");
        }
    }
    Atom stage = getProperty(env, self->toAtom(), "stage");
    return isNothing(stage) ? 0 : numberAt(env, stage, yAxis ? "mouseY" : "mouseX");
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
    Atom stage = getProperty(env, self->toAtom(), "stage");
    return isNothing(stage) ? self->toAtom() : stage;
}

void stopPressListeners(MethodEnv* env, SpriteObject* self)
{
    Atom area = touchArea(env, self);
    unlisten(env, area, "mouseMove", self, "CheckDragStarted");
    unlisten(env, area, "mouseUp", self, "EndCheckDragStarted");
    unlisten(env, area, "enterFrame", self, "CheckLongPress");
}

double holderX(MethodEnv* env, SpriteObject* self) { return numberAt(env, holder(env, self), "x"); }
void setHolderX(MethodEnv* env, SpriteObject* self, double x) { setNumberAt(env, holder(env, self), "x", x); }

} // namespace

void iosSpringBoard_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::triggers::initConstant(env, self, "FILTER_NONE", textAtom(env, "none"));
    tapestry::triggers::initConstant(env, self, "FILTER_FAVORITES", textAtom(env, "favorites"));
}

void iosSpringBoard_constructor(
    SpriteObject* self, Atom lessonManager, int32_t startPage, String* filterType, MethodEnv* env)
{
    setAtom(env, self, "m_strFilterType", textAtom(env, "none"));
    tapestry::triggers::constructBase(env, self, {});
    Atom me = self->toAtom();
    Atom pageHolder = newSprite(env);
    setProperty(env, pageHolder, "mouseEnabled", mvmplus::falseAtom);
    setProperty(env, pageHolder, "mouseChildren", mvmplus::falseAtom);
    setAtom(env, self, "m_spPageHolder", pageHolder);
    addChild(env, me, pageHolder);
    Atom dots = newShape(env);
    setAtom(env, self, "m_spPageIndicator", dots);
    addChild(env, me, dots);
    Atom area = newSprite(env);
    fillRect(env, area, 0xFF0000, 0, 0, 0, kPageWidth, kPageHeight);
    setAtom(env, self, "m_spTouchArea", area);
    addChild(env, me, area);
    listen(env, area, "mouseDown", self, "OnMouseDown");

    setAtom(env, self, "m_oLessonManager", lessonManager);
    setAtom(env, self, "m_strFilterType", filterType ? A(filterType) : textAtom(env, "none"));
    setInt(env, self, "m_nStartPage", startPage);
    setAtom(env, self, "m_vectPages", newArray(env));
    setAtom(env, self, "m_vectRemovedPages", newArray(env));
    iosSpringBoard_CreatePages(self, env);

    Atom first = itemAt(env, pages(env, self), 0);
    callMethod(env, first, "LayoutThumbs");
    setNumberAt(env, first, "x", 0);
    setNumberAt(env, first, "y", 0);
    Atom rect = make(env, "lumen.geom", "Rectangle",
        { num(env, 0), num(env, 0), num(env, 1024), num(env, 768 - numberAt(env, me, "y")) });
    setProperty(env, me, "scrollRect", rect);
}

int32_t iosSpringBoard_ViewLessonCount_get(SpriteObject* self, MethodEnv* env)
{
    return intOf(env, self, "m_nViewLessonCount");
}
int32_t iosSpringBoard_CurrentPage_get(SpriteObject* self, MethodEnv* env)
{
    return intOf(env, self, "m_nCurrentPage");
}

void iosSpringBoard_CacheCurrentPage(SpriteObject* self, String* key, MethodEnv* env)
{
    int32_t current = intOf(env, self, "m_nCurrentPage");
    if (current >= 0 && static_cast<uint32_t>(current) < pageCount(env, self))
        callMethod(env, itemAt(env, pages(env, self), static_cast<uint32_t>(current)), "CacheThumbnails", { A(key) });
}

void iosSpringBoard_DisplayInitialPage(SpriteObject* self, MethodEnv* env)
{
    int32_t current = intOf(env, self, "m_nCurrentPage");
    if (current >= 0 && static_cast<uint32_t>(current) < pageCount(env, self)) {
        Atom page = itemAt(env, pages(env, self), static_cast<uint32_t>(current));
        setProperty(env, page, "PageIndex", Ai(env, 0));
        callMethod(env, page, "LayoutThumbs");
        if (!hasParent(env, page))
            addChild(env, holder(env, self), page);
        setNumberAt(env, page, "x", 0);
    }
    iosSpringBoard_UpdatePageIndicator(self, env);
    listen(env, self->toAtom(), "enterFrame", self, "UpdatePageHolderOnFrame");
}

void iosSpringBoard_UpdatePageHolderOnFrame(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    unlisten(env, self->toAtom(), "enterFrame", self, "UpdatePageHolderOnFrame");
    iosSpringBoard_UpdatePageHolder(self, env);
}

void iosSpringBoard_UpdatePageHolder(SpriteObject* self, MethodEnv* env)
{
    int32_t current = intOf(env, self, "m_nCurrentPage");
    Atom list = pages(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom page = itemAt(env, list, i);
        int32_t offset = static_cast<int32_t>(i) - current;
        setProperty(env, page, "PageIndex", Ai(env, offset));
        if (std::abs(offset) > 2) {
            removeFromParent(env, page);
        } else {
            callMethod(env, page, "LayoutThumbs");
            if (!hasParent(env, page))
                addChild(env, holder(env, self), page);
        }
        setNumberAt(env, page, "x", static_cast<double>(offset) * kPageWidth);
    }
    iosSpringBoard_UpdatePageIndicator(self, env);
}

void iosSpringBoard_UpdatePageIndicator(SpriteObject* self, MethodEnv* env)
{
    Atom dots = atomOf(env, self, "m_spPageIndicator");
    if (isNothing(dots))
        return;
    Atom g = graphicsOf(env, dots);
    callMethod(env, g, "clear");
    uint32_t n = pageCount(env, self);
    if (n < 2)
        return;
    int32_t current = intOf(env, self, "m_nCurrentPage");
    for (uint32_t i = 0; i < n; ++i) {
        callMethod(env, g, "beginFill", { num(env, 0xFFFFFF), num(env, static_cast<int32_t>(i) == current ? 1 : 0.4) });
        callMethod(env, g, "drawCircle",
            { num(env, kCircleRadius + kCircleSpace * static_cast<double>(i)), num(env, 0), num(env, kCircleRadius) });
        callMethod(env, g, "endFill");
    }
    setNumberAt(env, dots, "x", toInt((kPageWidth - numberAt(env, dots, "width")) * 0.5));
    setNumberAt(env, dots, "y", kPageHeight - kCircleMarginBottom);
}

void iosSpringBoard_RemoveLesson(SpriteObject* self, String* id, bool keepThumb, MethodEnv* env)
{
    Atom list = pages(env, self);
    uint32_t n = lengthOf(env, list);
    uint32_t found = n;
    for (uint32_t i = 0; i < n; ++i)
        if (mvmplus::atomToBoolean(callMethod(env, itemAt(env, list, i), "ContainsLesson", { A(id) }))) {
            found = i;
            break;
        }
    if (found < n) {
        callMethod(env, itemAt(env, list, found), "RemoveLesson", { A(id), A(!keepThumb) });
        setInt(env, self, "m_nViewLessonCount", intOf(env, self, "m_nViewLessonCount") - 1);
        for (uint32_t j = found + 1; j < n; ++j) {
            Atom moved = callMethod(env, itemAt(env, list, j), "RemoveFirstThumb");
            Atom previous = itemAt(env, list, j - 1);
            callMethod(env, previous, "AppendThumb", { moved });
            callMethod(env, previous, "LayoutThumbs");
        }
        Atom last = itemAt(env, list, n - 1);
        callMethod(env, last, "LayoutThumbs");
        if (toNumber(getProperty(env, last, "ItemCount")) == 0) {
            cut(env, list, n - 1);
            append(env, atomOf(env, self, "m_vectRemovedPages"), last);
            // The emptied page was the one on screen: the new last page takes its place at once.
            int32_t current = intOf(env, self, "m_nCurrentPage");
            if (current >= static_cast<int32_t>(n - 1)) {
                removeFromParent(env, last);
                if (n >= 2) {
                    setInt(env, self, "m_nCurrentPage", static_cast<int32_t>(n - 2));
                    setInt(env, self, "m_nNewPage", static_cast<int32_t>(n - 2));
                    iosSpringBoard_UpdatePageHolder(self, env);
                }
            }
        }
    }
    iosSpringBoard_UpdatePageIndicator(self, env);
    if (flagOf(env, self, "m_bDeleteMode") && pageCount(env, self) == 0)
        iosSpringBoard_ExitDeleteMode(self, env);
}

void iosSpringBoard_CreatePages(SpriteObject* self, MethodEnv* env)
{
    Atom manager = atomOf(env, self, "m_oLessonManager");
    int32_t n = isNothing(manager) ? 0 : toInt(numberAt(env, manager, "LessonCount"));
    Atom filter = atomOf(env, self, "m_strFilterType");
    bool favourites = tapestry::triggers::textOf(env, filter) == u"favorites";
    auto newPage = [&] {
        Atom page = make(env, "com.brightlane.ios.v2_0.explorer.v2_0", "iosSpringPage", { filter });
        append(env, pages(env, self), page);
        return page;
    };
    Atom last = newPage();
    setInt(env, self, "m_nViewLessonCount", 0);
    for (int32_t i = n - 1; i >= 0; --i) {
        Atom lesson = callMethod(env, manager, "GetLessonByIndex", { Ai(env, i) });
        if (isNothing(lesson) || (favourites && !tapestry::triggers::flag(env, lesson, "Favorite")))
            continue;
        if (toNumber(getProperty(env, last, "ItemCount")) >= toNumber(getProperty(env, last, "MaxItemCount")))
            last = newPage();
        setInt(env, self, "m_nViewLessonCount", intOf(env, self, "m_nViewLessonCount") + 1);
        callMethod(env, last, "AddItem", { lesson });
    }
    int32_t start = intOf(env, self, "m_nStartPage");
    if (start >= 0 && static_cast<uint32_t>(start) < pageCount(env, self))
        setInt(env, self, "m_nCurrentPage", start);
    iosSpringBoard_DisplayInitialPage(self, env);
}

void iosSpringBoard_OnMouseDown(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    auto* plain = static_cast<tapestry::EventObject*>(event);
    int32_t x = toInt(fingerX(env, self, plain));
    Atom area = touchArea(env, self);
    Atom me = self->toAtom();
    if (flagOf(env, self, "m_bDragging")) {
        int32_t target = intOf(env, self, "m_nNewPage");
        int32_t current = intOf(env, self, "m_nCurrentPage");
        if (target < current)
            setHolderX(env, self, holderX(env, self) - kPageWidth);
        if (target > current)
            setHolderX(env, self, holderX(env, self) + kPageWidth);
        setInt(env, self, "m_nXStart", x - toInt(holderX(env, self)));
        setInt(env, self, "m_nLastX", x);
        unlisten(env, me, "enterFrame", self, "OnFrameCompleteAnimation");
        unlisten(env, me, "enterFrame", self, "CompleteAnimation");
        setInt(env, self, "m_nCurrentPage", target);
        iosSpringBoard_UpdatePageHolder(self, env);
        iosSpringBoard_StartDragging(self, env);
        return;
    }
    setInt(env, self, "m_nXStart", x);
    setInt(env, self, "m_nLastX", x);
    setInt(env, self, "m_nStartPressTime", clockMs(env));
    listen(env, area, "mouseMove", self, "CheckDragStarted");
    listen(env, area, "mouseUp", self, "EndCheckDragStarted");
    listen(env, area, "enterFrame", self, "CheckLongPress");
}

void iosSpringBoard_EndCheckDragStarted(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    setInt(env, self, "m_nLastX", toInt(fingerX(env, self, event)));
    setInt(env, self, "m_nLastY", toInt(fingerY(env, self, event)));
    stopPressListeners(env, self);
    iosSpringBoard_OnClickEvent(self, env);
}

void iosSpringBoard_CheckDragStarted(SpriteObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    double x = fingerX(env, self, static_cast<tapestry::EventObject*>(event));
    if (std::fabs(intOf(env, self, "m_nXStart") - x) > kDragThreshold) {
        stopPressListeners(env, self);
        iosSpringBoard_StartDragging(self, env);
    }
}

void iosSpringBoard_CheckLongPress(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (clockMs(env) - intOf(env, self, "m_nStartPressTime") > kLongPressThreshold) {
        stopPressListeners(env, self);
        iosSpringBoard_EnterDeleteMode(self, env);
    }
}

void iosSpringBoard_StartDragging(SpriteObject* self, MethodEnv* env)
{
    setFlag(env, self, "m_bDragging", true);
    listen(env, self->toAtom(), "mouseMove", self, "UpdateDragPosition");
    listen(env, releaseTarget(env, self), "mouseUp", self, "EndDrag");
}

void iosSpringBoard_UpdateDragPosition(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    double x = fingerX(env, self, event);
    double moved = x - intOf(env, self, "m_nLastX");
    if (std::fabs(moved) > 2) {
        setInt(env, self, "m_nDirection", toInt(moved));
        setInt(env, self, "m_nLastDragTime", clockMs(env));
    }
    setInt(env, self, "m_nLastX", toInt(x));
    setHolderX(env, self, x - intOf(env, self, "m_nXStart"));
}

void iosSpringBoard_EndDrag(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    unlisten(env, self->toAtom(), "mouseMove", self, "UpdateDragPosition");
    unlisten(env, releaseTarget(env, self), "mouseUp", self, "EndDrag");
    double x = fingerX(env, self, event);
    int32_t current = intOf(env, self, "m_nCurrentPage");
    int32_t last = static_cast<int32_t>(pageCount(env, self)) - 1;
    int32_t endPos = 0;
    int32_t target = current;
    bool flick
        = std::fabs(intOf(env, self, "m_nLastX") - x) > 1 || clockMs(env) - intOf(env, self, "m_nLastDragTime") < 100;
    double at = holderX(env, self);
    if (flick) {
        if (intOf(env, self, "m_nDirection") < 1 && current < last) {
            target = current + 1;
            endPos = -kPageWidth;
        } else if (intOf(env, self, "m_nDirection") >= 1 && current > 0) {
            target = current - 1;
            endPos = kPageWidth;
        }
    } else if (at > kPageWidth / 2 && current > 0) {
        target = current - 1;
        endPos = kPageWidth;
    } else if (at < -kPageWidth / 2 && current < last) {
        target = current + 1;
        endPos = -kPageWidth;
    }
    setInt(env, self, "m_nEndScrollPos", endPos);
    setInt(env, self, "m_nNewPage", target);
    setInt(env, self, "m_nStartAnimtationTime", clockMs(env));
    setNumber(env, self, "m_nStartAnimationPos", at);
    setNumber(env, self, "m_nAnimationDistance", endPos - at);
    listen(env, self->toAtom(), "enterFrame", self, "OnFrameCompleteAnimation");
}

void iosSpringBoard_OnFrameCompleteAnimation(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double t = clockMs(env) - intOf(env, self, "m_nStartAnimtationTime");
    double progress = std::pow(t / kAnimationTime - 1, 3) + 1;
    bool done = progress >= 1;
    if (done) {
        unlisten(env, self->toAtom(), "enterFrame", self, "OnFrameCompleteAnimation");
        progress = 1;
    }
    setHolderX(env, self,
        toInt(numberOf(env, self, "m_nStartAnimationPos") + progress * numberOf(env, self, "m_nAnimationDistance")));
    if (done)
        listen(env, self->toAtom(), "enterFrame", self, "CompleteAnimation");
}

void iosSpringBoard_CompleteAnimation(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    setFlag(env, self, "m_bDragging", false);
    unlisten(env, self->toAtom(), "enterFrame", self, "CompleteAnimation");
    setInt(env, self, "m_nCurrentPage", intOf(env, self, "m_nNewPage"));
    iosSpringBoard_UpdatePageHolder(self, env);
    setHolderX(env, self, 0);
}

void iosSpringBoard_OnClickEvent(SpriteObject* self, MethodEnv* env)
{
    uint32_t n = pageCount(env, self);
    int32_t current = intOf(env, self, "m_nCurrentPage");
    if (n == 0 || current < 0 || static_cast<uint32_t>(current) >= n)
        return;
    Atom me = self->toAtom();
    struct {
        int32_t x;
        int32_t y;
    } at { intOf(env, self, "m_nLastX"), intOf(env, self, "m_nLastY") };
    Atom thumb = callMethod(env, itemAt(env, pages(env, self), static_cast<uint32_t>(current)), "GetItemUnderPoint",
        { Ai(env, at.x), Ai(env, at.y) });
    bool deleteMode = flagOf(env, self, "m_bDeleteMode");
    if (isNothing(thumb)) {
        if (deleteMode)
            iosSpringBoard_ExitDeleteMode(self, env);
        return;
    }
    const char* type = "evt_lesson_selected";
    if (deleteMode) {
        if (!mvmplus::atomToBoolean(callMethod(env, thumb, "DeleteClicked", { Ai(env, at.x), Ai(env, at.y) }))) {
            iosSpringBoard_ExitDeleteMode(self, env);
            return;
        }
        type = "evt_delete_lesson";
    }
    Atom event = make(env, "com.brightlane.ios.v2_0.explorer.v2_0", "iosEvtSpringBoard", { textAtom(env, type) });
    setProperty(env, event, "LessonData", getProperty(env, thumb, "LessonData"));
    dispatchEvent(env, me, event);
}

void iosSpringBoard_EnterDeleteMode(SpriteObject* self, MethodEnv* env)
{
    setFlag(env, self, "m_bDeleteMode", true);
    Atom list = pages(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        callMethod(env, itemAt(env, list, i), "EnterDeleteMode");
}

void iosSpringBoard_ExitDeleteMode(SpriteObject* self, MethodEnv* env)
{
    setFlag(env, self, "m_bDeleteMode", false);
    Atom list = pages(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        callMethod(env, itemAt(env, list, i), "ExitDeleteMode");
}

void iosSpringBoard_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom area = touchArea(env, self);
    unlisten(env, area, "mouseDown", self, "OnMouseDown");
    stopPressListeners(env, self);
    unlisten(env, me, "enterFrame", self, "UpdatePageHolderOnFrame");
    unlisten(env, releaseTarget(env, self), "mouseUp", self, "EndDrag");
    unlisten(env, me, "mouseMove", self, "UpdateDragPosition");
    unlisten(env, me, "enterFrame", self, "OnFrameCompleteAnimation");
    unlisten(env, me, "enterFrame", self, "CompleteAnimation");
    setAtom(env, self, "m_oLessonManager", mvmplus::nullObjectAtom);
    Atom list = pages(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        callMethod(env, itemAt(env, list, i), "Destroy");
    setAtom(env, self, "m_vectPages", mvmplus::nullObjectAtom);
    Atom pageHolder = holder(env, self);
    if (!isNothing(pageHolder)) {
        removeAllChildren(env, pageHolder);
        removeFromParent(env, pageHolder);
        setAtom(env, self, "m_spPageHolder", mvmplus::nullObjectAtom);
    }
    if (!isNothing(area)) {
        removeFromParent(env, area);
        callMethod(env, graphicsOf(env, area), "clear");
        setAtom(env, self, "m_spTouchArea", mvmplus::nullObjectAtom);
    }
    Atom dots = atomOf(env, self, "m_spPageIndicator");
    if (!isNothing(dots)) {
        removeFromParent(env, dots);
        callMethod(env, graphicsOf(env, dots), "clear");
    }
}

} // namespace mvmplus::courseplayer::compiled
