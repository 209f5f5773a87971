// The view's mouse entries: what the script objects receive for presses, releases, moves and double
// clicks (with the double-click time on the player's clock), the locked mouse, listeners that
// consume the pointer before anything else sees it, the roll chains of nested objects, the pointer
// held by a pressed button and the cursor, and the focus a press gives the object under the pointer.

#include "runtime/foundation/platform/Clock.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/InputEventData.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/stage/PointerDrag.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/player/ClassicListenerLog.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

// The stage's script object, double clicks allowed.
class StageObject final : public RecordingDisplayObject {
public:
    bool getBoolProperty(const char* name, bool defaultValue) const override
    {
        return std::string(name) == "doubleClickEnabled" ? true : defaultValue;
    }
};

// "type#clickCount@x,y" for each mouse event the script objects receive; for the named objects
// "type@name<related" (with "~" when the event does not bubble) instead.
class MouseEventLog final : public PlayerBroadcasts, public PointerEventDispatch {
public:
    MouseEventLog(std::vector<std::string>& log, const std::map<tbgc::RCObject*, std::string>& names)
        : m_log(log)
        , m_names(names)
    {
    }
    PointerEventDispatch& pointerEvents() override { return *this; }
    bool dispatchMouseEvent(tbgc::RCObject* target, const char* type, double x, double y, int32_t clickCount, bool,
        tbgc::RCObject* related, bool bubbles) override
    {
        handled(type);
        if (m_names.count(target)) {
            std::string entry = std::string(type) + "@" + m_names.at(target);
            if (related)
                entry += "<" + (m_names.count(related) ? m_names.at(related) : std::string("?"));
            m_log.push_back(bubbles ? entry : entry + "~");
            return false;
        }
        std::string entry = type;
        if (clickCount >= 0)
            entry += "#" + std::to_string(clickCount);
        m_log.push_back(entry + "@" + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
        return false;
    }
    bool dispatchTouchEvent(tbgc::RCObject*, const char* type, bool, tbgc::RCObject*, const TouchEventData& sample,
        double x, double y) override
    {
        handled(type);
        m_log.push_back(std::string(type) + "#" + std::to_string(sample.id) + "@" + std::to_string(static_cast<int>(x))
            + "," + std::to_string(static_cast<int>(y)));
        return false;
    }
    // "type@name<related" for the focus events; a mouseFocusChange is cancelled while asked.
    bool dispatchFocusEvent(
        tbgc::RCObject* target, const char* type, bool, tbgc::RCObject* related, int32_t, const char*) override
    {
        std::string entry = std::string(type) + "@" + nameOf(target);
        if (related)
            entry += "<" + nameOf(related);
        m_log.push_back(entry);
        return cancelMouseFocus && std::string(type) == "mouseFocusChange";
    }
    bool dispatchGestureEvent(tbgc::RCObject*, const GestureEventData& record, double x, double y) override
    {
        handled(record.type);
        m_log.push_back(std::string(record.type) + "/" + std::to_string(record.phase) + "@"
            + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
        return true;
    }

    bool cancelMouseFocus = false;
    // The events whose handler asks for the screen to be updated at once (as updateAfterEvent does).
    std::vector<std::string> updateAfter;
    CorePlayer* player = nullptr;

private:
    void handled(const char* type)
    {
        if (player && std::find(updateAfter.begin(), updateAfter.end(), type) != updateAfter.end())
            player->pointerSettings().updateAfterEvent = true;
    }
    std::string nameOf(tbgc::RCObject* object) const
    {
        return m_names.count(object) ? m_names.at(object) : std::string("?");
    }
    std::vector<std::string>& m_log;
    const std::map<tbgc::RCObject*, std::string>& m_names;
};

// Hits the deepest node whose cached bounds hold the point.
class NestedBoundsRenderer final : public DisplayRenderer {
public:
    void updateBounds(DisplayList&) override { }
    void renderTree(DisplayList&, RRaster&) override { }
    void globalBounds(SObject& node, SRECT& out) override { out = node.boundsCache(); }
    SObject* findMouseTarget(DisplayList& list, const SPOINT& p, NearSearch*) override
    {
        return deepest(list.getRoot(), p);
    }
    SObject* hitTestPoint(DisplayList& list, const SPOINT& p) override { return deepest(list.getRoot(), p); }

private:
    static SObject* deepest(SObject* parent, const SPOINT& p)
    {
        SObject* hit = nullptr;
        for (SObject* n = parent->firstChild(); n; n = n->nextSibling()) {
            const SRECT& b = n->boundsCache();
            if (!b.isEmpty() && p.x >= b.xmin && p.x <= b.xmax && p.y >= b.ymin && p.y <= b.ymax) {
                SObject* inner = deepest(n, p);
                hit = inner ? inner : n;
            }
        }
        return hit;
    }
};

// Records when the pointer is held and let go; it shows a cursor.
class CaptureClient final : public ViewClient {
public:
    CaptureClient(View* view, std::vector<std::string>& log)
        : ViewClient(view)
        , m_log(log)
    {
    }
    void beginMouseCapture() override { m_log.push_back("capture"); }
    void endMouseCapture() override { m_log.push_back("release"); }
    int32_t cursorQuery() override { return 1; }

private:
    std::vector<std::string>& m_log;
};

class FullScreenClient final : public ViewClient {
public:
    using ViewClient::ViewClient;
    bool isFullScreen() override { return true; }
};

// A window of 100 x 100 pixels.
class SizedClient final : public ViewClient {
public:
    using ViewClient::ViewClient;
    void getClientSize(SRECT& out) override { out = SRECT { 0, 100, 0, 100 }; }
};

// The stage is shown: its buttons follow the pointer.
class ShownStageHost final : public StageHost {
public:
    bool hasViewClient() override { return true; }
};

// Consumes the presses.
class PressEater final : public View::EventListener {
public:
    bool onMouseDown(View*, int32_t, int32_t) override { return true; }
};

class ViewMouseTest : public DisplayNodeFixture {
protected:
    ViewMouseTest()
    {
        player.attachStage(nullptr, std::make_unique<FakeMovie>(24, 16));
        auto broadcasts = std::make_unique<MouseEventLog>(log, names);
        events = broadcasts.get();
        events->player = &player;
        player.setBroadcasts(std::move(broadcasts));
        // Window pixels are stage pixels.
        stage.updateStageMatrix(SRECT { 0, 2000, 0, 2000 }, SRECT::empty(), 2, 0);
        stage.getRoot()->setScriptObject(new (fixture.gc) StageObject());
        view = std::make_unique<View>(&player, &stage);
        player.setReadyToPlay(true);
        player.startPlaying();
        // Well past the player's first double-click time.
        clock.advanceMs(5000);
    }
    ~ViewMouseTest() override
    {
        view.reset();
        player.stopPlaying();
    }
    void click(int32_t x, int32_t y)
    {
        view->onMouseDown(x, y, 1);
        view->onMouseUp(x, y, -1);
    }
    static TouchEventData touchBegin(int32_t id, float x, float y)
    {
        TouchEventData sample;
        sample.id = id;
        sample.x = x;
        sample.y = y;
        sample.stage = TouchEventData::Begin;
        return sample;
    }
    static GestureEventData zoomBegin(int32_t x, int32_t y)
    {
        GestureEventData record;
        record.type = "gestureZoom";
        record.phase = GestureEventData::Begin;
        record.x = x;
        record.y = y;
        return record;
    }
    std::vector<std::string> entriesWhere(const std::function<bool(const std::string&)>& keep) const
    {
        std::vector<std::string> kept;
        std::copy_if(log.begin(), log.end(), std::back_inserter(kept), keep);
        return kept;
    }

    VirtualClock clock;
    std::vector<std::string> log;
    std::map<tbgc::RCObject*, std::string> names;
    testing::TestRasterHost rasterHost;
    ShownStageHost stageHost;
    DisplayList stage { &player, &rasterHost, &stageHost };
    std::unique_ptr<View> view;
    MouseEventLog* events = nullptr;
};

TEST_F(ViewMouseTest, PressAndReleaseClickAndASecondReleaseSoonAfterDoubleClicks)
{
    click(10, 20);
    EXPECT_EQ(log, (std::vector<std::string> { "mouseDown#1@10,20", "mouseUp#0@10,20", "click@10,20" }));
    log.clear();
    clock.advanceMs(499);
    click(10, 20);
    EXPECT_EQ(log, (std::vector<std::string> { "mouseDown#1@10,20", "mouseUp#2@10,20", "doubleClick@10,20" }));
    // A move in between resets the time; a move to the same point is dropped unless forced.
    log.clear();
    click(10, 20);
    view->onMouseMove(10, 20, 0, 0);
    EXPECT_EQ(log.size(), 3u);
    view->onMouseMove(10, 20, 1, 0);
    EXPECT_EQ(log.back(), "mouseMove@10,20");
    click(10, 20);
    EXPECT_EQ(log.back(), "click@10,20");
    // The double tap of the stage view is a double click of its own.
    log.clear();
    view->onDoubleClick(10, 20, 2);
    view->onDoubleClick(10, 20, 1);
    EXPECT_EQ(log, (std::vector<std::string> { "doubleClick#2@10,20" }));
}

TEST_F(ViewMouseTest, AReleaseWithoutAPressIsIgnoredAndTheLockedMouseIsAtTheOrigin)
{
    view->onMouseUp(5, 5, -1);
    EXPECT_TRUE(log.empty());
    view->setMouseLock(true);
    EXPECT_FALSE(view->isMouseLocked());
    view->setClient(std::make_unique<FullScreenClient>(view.get()));
    view->setMouseLock(true);
    EXPECT_TRUE(view->isMouseLocked());
    click(30, 40);
    EXPECT_EQ(log, (std::vector<std::string> { "mouseDown#1@0,0", "mouseUp#0@0,0", "click@0,0" }));
}

TEST_F(ViewMouseTest, AListenerThatConsumesThePressStopsEverything)
{
    PressEater eater;
    view->addListener(&eater);
    EXPECT_EQ(view->onMouseDown(10, 10, 1), 0);
    EXPECT_FALSE(view->mouseButtonDown());
    EXPECT_EQ(view->onMouseUp(10, 10, -1), 0);
    EXPECT_TRUE(log.empty());
    view->removeListener(&eater);
}

// The older model's Mouse listeners hear the press, the move and the release before the display
// list's events; a listener of the view that consumes the press stops them too.
TEST_F(ViewMouseTest, MouseListenersOfTheOlderModelComeBeforeTheDisplayListsEvents)
{
    ClassicListenerLog listeners(player, log, { "Mouse" });
    view->onMouseMove(10, 10, 1, 0);
    view->onMouseDown(10, 10, 1);
    view->onMouseUp(10, 10, -1);
    auto isListener = [](const std::string& entry) { return entry.rfind("Mouse.", 0) == 0; };
    EXPECT_EQ(entriesWhere(isListener),
        (std::vector<std::string> { "Mouse.onMouseMove", "Mouse.onMouseDown", "Mouse.onMouseUp" }));
    for (const char* event : { "mouseMove", "mouseDown", "mouseUp" }) {
        std::string heard = std::string("Mouse.on") + char(event[0] - 'a' + 'A') + (event + 1);
        auto listener = std::find(log.begin(), log.end(), heard);
        auto dispatched
            = std::find_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(event, 0) == 0; });
        ASSERT_NE(dispatched, log.end()) << event;
        EXPECT_LT(listener, dispatched) << event;
    }
    log.clear();
    PressEater eater;
    view->addListener(&eater);
    view->onMouseDown(10, 10, 1);
    EXPECT_TRUE(log.empty());
    view->removeListener(&eater);
}

TEST_F(ViewMouseTest, TouchSamplesAndGesturesReachTheStageAtTheirTruncatedPoints)
{
    TouchEventData sample = touchBegin(3, 12.9f, 7.5f);
    GestureEventData record = zoomBegin(5, 6);
    // Nothing is done while the display list counts no listener of the kind.
    EXPECT_EQ(view->onTouch(sample), 0);
    EXPECT_EQ(view->onGesture(record), 0);
    EXPECT_TRUE(log.empty());
    stage.listenerCountA = 1;
    stage.listenerCountB = 1;
    EXPECT_EQ(view->onTouch(sample), 0);
    // A sample without a phase bit is dropped.
    sample.stage = 0x40;
    EXPECT_EQ(view->onTouch(sample), 0);
    sample.stage = TouchEventData::End;
    view->onTouch(sample);
    EXPECT_EQ(log, (std::vector<std::string> { "touchBegin#3@12,7", "touchEnd#3@12,7", "touchTap#3@12,7" }));
    log.clear();
    EXPECT_EQ(view->onGesture(record), 1);
    EXPECT_EQ(log, (std::vector<std::string> { "gestureZoom/2@5,6" }));
    // Nothing reaches the script objects once the player stops.
    log.clear();
    player.stopPlaying();
    sample.stage = TouchEventData::Begin;
    EXPECT_EQ(view->onTouch(sample), 0);
    EXPECT_EQ(view->onGesture(record), 0);
    EXPECT_TRUE(log.empty());
}

// A handler's request for an update at once is the answer of the input call that reached it, and the
// player keeps none after the dispatch: the next call answers without it.
TEST_F(ViewMouseTest, AnUpdateAskedForByAHandlerIsTheAnswerOfItsInputCallOnly)
{
    stage.listenerCountA = 1;
    stage.listenerCountB = 1;
    TouchEventData sample = touchBegin(1, 4, 4);
    GestureEventData record = zoomBegin(0, 0);
    events->updateAfter = { "mouseDown", "mouseMove", "touchBegin", "gestureZoom" };
    struct Call {
        const char* what;
        std::function<int32_t()> input;
        bool update;
    };
    const Call calls[] = {
        { "press", [&] { return view->onMouseDown(10, 10, 1); }, true },
        { "release", [&] { return view->onMouseUp(10, 10, -1); }, false },
        { "move", [&] { return view->onMouseMove(20, 20, 0, 0); }, true },
        { "move again", [&] { return view->onMouseMove(20, 20, 0, 0); }, false },
        { "touch", [&] { return view->onTouch(sample); }, true },
        { "gesture", [&] { return view->onGesture(record); }, true },
    };
    for (const Call& call : calls) {
        EXPECT_EQ(call.input() & View::kUpdateRequested, call.update ? View::kUpdateRequested : 0) << call.what;
        EXPECT_FALSE(player.pointerSettings().updateAfterEvent) << call.what;
    }
}

TEST_F(ViewMouseTest, ADragBoundToATouchPointFollowsItsMovesInsideTheWindowAndGoesWhereItEnds)
{
    view->setClient(std::make_unique<SizedClient>(view.get()));
    stage.listenerCountA = 1;
    SObject* dragged = node();
    append(stage.getRoot(), dragged);
    dragged->setSurface(stage.mainSurface());
    stage.mainSurface()->addRef();
    PointerDrag& drag = view->drag();
    drag.start(dragged, SPOINT { 0, 0 }, true, false, 0, 0, 0, 0);
    drag.setTouchPoint(3);

    struct Step {
        int32_t id;
        uint8_t stage;
        float x;
        float y;
        int32_t answer;
        int32_t tx; // twips after the step
        int32_t ty;
    };
    const Step steps[] = {
        { 3, TouchEventData::Move, 40.7f, 30.2f, 1, 800, 600 },
        // Another touch point, or a move out of the window, leaves the drag.
        { 4, TouchEventData::Move, 10, 10, 0, 800, 600 },
        { 3, TouchEventData::Move, 150, 30, 0, 800, 600 },
        // On the window's edge it still follows.
        { 3, TouchEventData::Move, 100, 100, 1, 2000, 2000 },
        // The end of the touch takes the drag to its point; the drag goes on until stopped.
        { 3, TouchEventData::End, 20, 25, 0, 400, 500 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.id << " " << int(step.stage) << " " << step.x);
        TouchEventData sample;
        sample.id = step.id;
        sample.stage = step.stage;
        sample.x = step.x;
        sample.y = step.y;
        EXPECT_EQ(view->onTouch(sample), step.answer);
        EXPECT_EQ(dragged->matrix().tx, step.tx);
        EXPECT_EQ(dragged->matrix().ty, step.ty);
    }
    EXPECT_TRUE(drag.active());
    drag.stop();
}

// A parent p holding a and c at the stage's top left, b beside it; each has a script object.
class ViewRollTest : public ViewMouseTest {
protected:
    ViewRollTest()
    {
        stage.setRenderer(&renderer);
        int32_t k = DisplayList::getRasterScale(&stage);
        p = place(stage.getRoot(), "p", SRECT { 0, 50 * k, 0, 50 * k });
        a = place(p, "a", SRECT { 0, 20 * k, 0, 20 * k });
        c = place(p, "c", SRECT { 30 * k, 50 * k, 0, 20 * k });
        b = place(stage.getRoot(), "b", SRECT { 60 * k, 90 * k, 0, 20 * k });
        stage.setBoundsDirty(false);
    }
    ~ViewRollTest() override { stage.setRenderer(nullptr); }
    SObject* place(SObject* parent, const char* name, SRECT bounds)
    {
        SObject* n = node();
        n->setVisible(true);
        n->setBoundsCache(bounds);
        append(parent, n);
        auto* object = new (fixture.gc) RecordingDisplayObject();
        n->setScriptObject(object);
        names[object] = name;
        return n;
    }
    std::vector<std::string> moveTo(int32_t x, int32_t y)
    {
        log.clear();
        view->onMouseMove(x, y, 1, 0);
        return entriesWhere([](const std::string& entry) { return entry.rfind("mouseMove", 0) != 0; });
    }

    NestedBoundsRenderer renderer;
    SObject* p = nullptr;
    SObject* a = nullptr;
    SObject* c = nullptr;
    SObject* b = nullptr;
};

TEST_F(ViewRollTest, MovesRollOverAndOutOfTheNestedObjectsTheyDoNotShare)
{
    using Log = std::vector<std::string>;
    EXPECT_EQ(moveTo(10, 10), (Log { "rollOver@a~", "rollOver@p~", "mouseOver@a" }));
    EXPECT_EQ(moveTo(40, 10), (Log { "mouseOut@a<c", "rollOut@a<c~", "rollOver@c<a~", "mouseOver@c<a" }));
    EXPECT_EQ(
        moveTo(70, 10), (Log { "mouseOut@c<b", "rollOut@c<b~", "rollOut@p<b~", "rollOver@b<c~", "mouseOver@b<c" }));
    // Over the bare stage only the object left hears of it.
    EXPECT_EQ(moveTo(70, 80), (Log { "mouseOut@b", "rollOut@b~" }));
    EXPECT_EQ(moveTo(70, 90), (Log {}));
}

TEST_F(ViewRollTest, APressedButtonHoldsThePointerAndTheCursorIsTheHandOverIt)
{
    std::vector<std::string> client;
    view->setClient(std::make_unique<CaptureClient>(view.get(), client));
    EXPECT_EQ(view->cursorKind(), 0);
    // Sprites in button mode: over one the next tracking step shows the hand and a press holds the
    // pointer; the release lets it go.
    for (SObject* each : { a, p })
        static_cast<RecordingDisplayObject*>(each->getScriptObject())->sprite = true;
    static_cast<RecordingDisplayObject*>(a->getScriptObject())->buttonModeOn = true;
    view->onMouseMove(10, 10, 1, 0);
    ASSERT_EQ(stage.tracker(0).button, a);
    EXPECT_EQ(view->cursorKind(), 2);
    client.clear();
    view->onMouseDown(10, 10, 1);
    EXPECT_EQ(client, (std::vector<std::string> { "capture" }));
    client.clear();
    view->onMouseUp(10, 10, -1);
    EXPECT_EQ(client.front(), "release");
    // A cursor chosen by script wins until the mouse is hidden.
    player.pointerSettings().cursor = 4;
    EXPECT_EQ(view->updateCursor(), 4);
    player.pointerSettings().mouseHidden = true;
    EXPECT_EQ(view->updateCursor(), 0);
}

// Objects of a movie whose presses move the focus: b (a sprite in button mode) and c (a plain
// sprite) at the top, a (in button mode) inside p, and a text field t.
class ViewPointerFocusTest : public ViewMouseTest {
protected:
    // A script object with Boolean properties ("tabChildren", "tabEnabled").
    class FocusObject final : public RecordingDisplayObject {
    public:
        bool getBoolProperty(const char* name, bool defaultValue) const override
        {
            auto found = properties.find(name);
            return found == properties.end() ? defaultValue : found->second;
        }
        std::map<std::string, bool> properties;
    };

    ViewPointerFocusTest()
    {
        auto made = std::make_unique<MouseEventLog>(log, names);
        events = made.get();
        player.setBroadcasts(std::move(made));
        stage.setRenderer(&renderer);
        stage.getRoot()->setMovie(&movie);
        names[stage.getRoot()->getScriptObject()] = "stage";
        int32_t k = DisplayList::getRasterScale(&stage);
        p = place(stage.getRoot(), "p", SCharacter::kSprite, false, SRECT { 0, 50 * k, 0, 50 * k });
        a = place(p, "a", SCharacter::kSprite, true, SRECT { 0, 20 * k, 0, 20 * k });
        b = place(stage.getRoot(), "b", SCharacter::kSprite, true, SRECT { 60 * k, 90 * k, 0, 20 * k });
        c = place(stage.getRoot(), "c", SCharacter::kSprite, false, SRECT { 60 * k, 90 * k, 30 * k, 50 * k });
        t = place(stage.getRoot(), "t", SCharacter::kEditText, false, SRECT { 0, 50 * k, 60 * k, 80 * k });
        stage.setBoundsDirty(false);
    }
    ~ViewPointerFocusTest() override
    {
        for (SObject* each : { stage.getRoot(), p, a, b, c, t })
            each->setMovie(nullptr);
        stage.setRenderer(nullptr);
    }
    SObject* place(SObject* parent, const char* name, int32_t kind, bool buttonMode, SRECT bounds)
    {
        SObject* n = node();
        n->setCharacter(character(kind));
        n->setMovie(&movie);
        n->setVisible(true);
        n->setBoundsCache(bounds);
        append(parent, n);
        n->setSurface(stage.mainSurface());
        stage.mainSurface()->addRef();
        auto* object = new (fixture.gc) FocusObject();
        object->sprite = kind == SCharacter::kSprite;
        object->buttonModeOn = buttonMode;
        n->setScriptObject(object);
        names[object] = name;
        return n;
    }
    // The focus events of a press and release at the point.
    std::vector<std::string> pressAt(int32_t x, int32_t y)
    {
        log.clear();
        click(x, y);
        return entriesWhere([](const std::string& entry) { return entry.find("ocus") != std::string::npos; });
    }

    ScriptPlayer movie { 16, true };
    NestedBoundsRenderer renderer;
    MouseEventLog* events = nullptr;
    SObject* p = nullptr;
    SObject* a = nullptr;
    SObject* b = nullptr;
    SObject* c = nullptr;
    SObject* t = nullptr;
};

TEST_F(ViewPointerFocusTest, APressFocusesAnObjectThatTakesTheFocusAndOtherwiseTakesTheFocusAway)
{
    using Log = std::vector<std::string>;
    // Nothing has the focus: the stage hears of the change.
    EXPECT_EQ(pressAt(70, 10), (Log { "mouseFocusChange@stage<b", "focusIn@b" }));
    EXPECT_EQ(stage.focusedObject, b);
    EXPECT_EQ(stage.tabFocus(), b);
    EXPECT_EQ(stage.focusObject(), b);
    // The focus rectangle is the object's screen bounds.
    EXPECT_EQ(stage.focusRect().xmin, b->boundsCache().xmin);
    EXPECT_EQ(stage.focusRect().ymax, b->boundsCache().ymax);
    // Pressing the focused object again changes nothing; a move or a held press never focuses.
    EXPECT_EQ(pressAt(70, 10), Log {});
    view->onMouseDown(10, 10, 1);
    view->onMouseMove(12, 12, 1, 1);
    view->onMouseUp(12, 12, -1);
    EXPECT_EQ(stage.focusedObject, a);
    // A plain sprite, or the bare stage, takes the focus away: the tab focus and its rectangle go.
    EXPECT_EQ(pressAt(70, 40), (Log { "mouseFocusChange@a<c", "focusOut@a" }));
    EXPECT_EQ(stage.focusedObject, nullptr);
    EXPECT_EQ(stage.tabFocus(), nullptr);
    EXPECT_TRUE(stage.focusRect().isEmpty());
    pressAt(70, 10);
    EXPECT_EQ(pressAt(95, 95), (Log { "mouseFocusChange@b", "focusOut@b" }));
    EXPECT_EQ(stage.focusedObject, nullptr);
}

TEST_F(ViewPointerFocusTest, ScriptCancelsTheChangeAndParentsOrTheMovieKeepTheFocusFromAPress)
{
    using Log = std::vector<std::string>;
    pressAt(70, 10);
    events->cancelMouseFocus = true;
    EXPECT_EQ(pressAt(10, 10), (Log { "mouseFocusChange@b<a" }));
    EXPECT_EQ(stage.focusedObject, b);
    EXPECT_EQ(stage.tabFocus(), b);
    events->cancelMouseFocus = false;

    // A parent whose tabChildren is false: the press takes the focus away instead.
    static_cast<FocusObject*>(p->getScriptObject())->properties["tabChildren"] = false;
    EXPECT_EQ(pressAt(10, 10), (Log { "mouseFocusChange@b<a", "focusOut@b" }));
    EXPECT_EQ(stage.focusedObject, nullptr);
    static_cast<FocusObject*>(p->getScriptObject())->properties["tabChildren"] = true;

    // The pressed object's movie (content above version 9) turns pointer focus off: the event is
    // still asked, nothing moves.
    pressAt(70, 10);
    movie.setFocusByPointer(false);
    EXPECT_EQ(pressAt(10, 10), (Log { "mouseFocusChange@b<a" }));
    EXPECT_EQ(stage.focusedObject, b);
    movie.setFocusByPointer(true);
}

TEST_F(ViewPointerFocusTest, APressOnATextFieldGivesItTheEditingFocusUnlessScriptCancels)
{
    using Log = std::vector<std::string>;
    pressAt(70, 10);
    events->cancelMouseFocus = true;
    EXPECT_EQ(pressAt(10, 70), (Log { "mouseFocusChange@b<t" }));
    EXPECT_EQ(stage.textFocus(), nullptr);
    EXPECT_EQ(stage.focusedObject, b);
    events->cancelMouseFocus = false;
    EXPECT_EQ(pressAt(10, 70), (Log { "mouseFocusChange@b<t", "focusOut@b<t", "focusIn@t<b" }));
    EXPECT_EQ(stage.textFocus(), t);
    EXPECT_EQ(stage.focusedObject, t);
    // The text beam over a selectable field.
    EXPECT_EQ(stage.textCursorKind, 2);
}

// Before version 9 a press outside the field with the editing focus takes that focus away, even
// where a press moves no tab focus; from version 9 such a press leaves it.
TEST_F(ViewPointerFocusTest, APressElsewhereTakesTheEditingFocusBeforeVersionNine)
{
    movie.setFocusByPointer(false);
    for (const int32_t version : { 8, 9 }) {
        SCOPED_TRACE(version);
        player.setContentVersionOverride(uint8_t(version));
        pressAt(10, 70);
        ASSERT_EQ(stage.textFocus(), t);
        pressAt(95, 95);
        EXPECT_EQ(stage.textFocus(), version < 9 ? nullptr : t);
        stage.setTextFocus(nullptr, true);
    }
    player.setContentVersionOverride(0);
    movie.setFocusByPointer(true);
}

} // namespace
} // namespace tapestry::test
