// Touches scripted through the headless backend reach the root movie's button through the stage
// view and the player, and the written frames show its states.
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/host/window/HostTextEditor.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/CTStandaloneViewController.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/View.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace tapestry {
namespace {

using Kind = HostInput::Kind;
using moviefile::TagBody;

constexpr uint32_t kUpColour = 0xffff0000;
constexpr uint32_t kDownColour = 0xff00ff00;
constexpr uint32_t kOverColour = 0xff0000ff;
constexpr uint16_t kUpShape = 1;
constexpr uint16_t kDownShape = 2;
constexpr uint16_t kButton = 3;
constexpr uint16_t kOverShape = 4;
constexpr int32_t kTwips = 20;

// DefineButton2: the up square shown up and over (or only up, with the over square shown over) and as
// the hit area, the down square shown down.
std::vector<uint8_t> buttonBody(bool ownOverState)
{
    TagBody body;
    body.u16(kButton).u8(0).u16(0);
    body.u8(ownOverState ? 0x09 : 0x0B).u16(kUpShape).u16(1).u8(0).u8(0);
    if (ownOverState)
        body.u8(0x02).u16(kOverShape).u16(3).u8(0).u8(0);
    body.u8(0x04).u16(kDownShape).u16(2).u8(0).u8(0);
    body.u8(0);
    return body.take();
}

// A 550 x 400 movie at 24 frames a second with the button placed at each top-left corner (pixels);
// by default one button centred on the stage. A movie of the newer script model gives its objects
// script objects.
std::vector<uint8_t> buttonMovie(std::vector<std::pair<int32_t, int32_t>> corners = { { 225, 150 } },
    bool newerScriptModel = false, bool ownOverState = false)
{
    moviefile::MovieFile movie(10, SRECT { 0, 550 * kTwips, 0, 400 * kTwips }, 24);
    moviefile::TagList& tags = movie.tags();
    if (newerScriptModel)
        tags.tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
    // Two 100-pixel squares.
    moviefile::defineRectangle(tags, kUpShape, 100 * kTwips, 100 * kTwips, moviefile::FillStyle::solid(kUpColour));
    moviefile::defineRectangle(tags, kDownShape, 100 * kTwips, 100 * kTwips, moviefile::FillStyle::solid(kDownColour));
    if (ownOverState)
        moviefile::defineRectangle(
            tags, kOverShape, 100 * kTwips, 100 * kTwips, moviefile::FillStyle::solid(kOverColour));
    tags.tag(kDefineButton2, buttonBody(ownOverState), moviefile::HeaderForm::Long);
    uint16_t depth = 1;
    for (auto [x, y] : corners)
        tags.tag(kPlaceObject2,
            moviefile::placeObject2Body({ .depth = depth++,
                .characterId = kButton,
                .matrix = moviefile::translation(x * kTwips, y * kTwips) }));
    for (int frame = 0; frame < 90; ++frame)
        tags.showFrame();
    tags.end();
    return movie.serialize(moviefile::Compression::None);
}

// A callable listener that counts its calls in a counter outside the collected heap. The object
// holds no field (the Object class lays out its dynamic table after the native part): its counter is
// kept aside, by its address.
class CountingListener final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    mvmplus::Atom call(int32_t, mvmplus::Atom*) override
    {
        ++*counters().at(this);
        bracketDepths().push_back(PlayerEntry::depth());
        return mvmplus::undefinedAtom;
    }
    // The player's entry brackets open around each call.
    static std::vector<int32_t>& bracketDepths()
    {
        static std::vector<int32_t> depths;
        return depths;
    }
    static std::unordered_map<const CountingListener*, int32_t*>& counters()
    {
        static std::unordered_map<const CountingListener*, int32_t*> kept;
        return kept;
    }
};

// Passes everything on to the application, and the main window's input on to the stage view it made
// at launch; notes how many frames were written when each touch arrived, and runs beforeFirstTouch
// first.
class TouchSpy final : public HostDelegate, public HostInputReceiver {
public:
    TouchSpy(HostAppDelegate& app, HostBackend& backend)
        : m_app(app)
        , m_backend(backend)
    {
    }
    void lifecycle(LifecycleEvent event) override
    {
        m_app.lifecycle(event);
        if (event == LifecycleEvent::DidFinishLaunching && m_app.stageView()) {
            m_view = m_backend.inputReceiver(m_app.mainWindow());
            m_backend.setInputReceiver(m_app.mainWindow(), this);
        }
    }
    void windowClosed(int32_t window, bool others) override { m_app.windowClosed(window, others); }
    void windowResized(int32_t window, double w, double h) override { m_app.windowResized(window, w, h); }
    void touch(const HostTouch& touch, int32_t touchesDown) override
    {
        if (framesAtTouch.empty() && beforeFirstTouch)
            beforeFirstTouch();
        framesAtTouch.push_back(m_app.framesWritten());
        const int64_t opened = PlayerEntry::openedOnThread();
        if (m_view)
            m_view->touch(touch, touchesDown);
        bracketsAtTouch.push_back(PlayerEntry::openedOnThread() - opened);
    }
    void key(const HostKey& key) override
    {
        if (key.down)
            framesAtKey.push_back(m_app.framesWritten());
        if (m_view)
            m_view->key(key);
    }
    void text(const std::string& utf8) override
    {
        if (m_view)
            m_view->text(utf8);
    }
    std::vector<int32_t> framesAtTouch;
    // The player's entry brackets each touch opened.
    std::vector<int64_t> bracketsAtTouch;
    std::vector<int32_t> framesAtKey;
    std::function<void()> beforeFirstTouch;

private:
    HostAppDelegate& m_app;
    HostBackend& m_backend;
    HostInputReceiver* m_view = nullptr;
};

class HostAppInputTest : public ::testing::Test {
protected:
    HostAppInputTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-input-test-" + std::to_string(::getpid()));
        bundle = root / "Button.app";
        frames = root / "frames";
        std::filesystem::create_directories(bundle);
        std::filesystem::create_directories(frames);
        writeRootMovie(buttonMovie());
        InfoDictionary info;
        info.setString("CTInitialWindowContent", "root.swf");
        info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/23.0");
        descriptor = std::make_unique<CTAppDescriptor>(bundle.string(), "Button", info, DeviceProfile::pad());
    }
    ~HostAppInputTest() override { std::filesystem::remove_all(root); }

    void writeRootMovie(const std::vector<uint8_t>& bytes)
    {
        std::ofstream(bundle / "root.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The colour at the stage's point (pixels of the 550 x 400 stage, the frame scaled to its width)
    // in frame n; the centre by default.
    uint32_t colourOfFrame(int32_t n, double stageX = 275, double stageY = 200)
    {
        images::Rgba image;
        if (!testing::readPngFile(frames / ("frame-" + std::to_string(n) + ".png"), image))
            return 0;
        const double scale = image.width / 550.0;
        size_t at = (static_cast<size_t>(stageY * scale) * image.width + static_cast<size_t>(stageX * scale)) * 4;
        return uint32_t(image.pixels[at + 3]) << 24 | uint32_t(image.pixels[at]) << 16
            | uint32_t(image.pixels[at + 1]) << 8 | image.pixels[at + 2];
    }
    uint32_t centreOfFrame(int32_t n) { return colourOfFrame(n); }
    static HostInput keyInput(int32_t usage, bool down)
    {
        HostKey key;
        key.code = usage;
        key.down = down;
        return HostInput::keyInput(1, key);
    }
    // A touch at the window's point; by default the centre of the window, where the stage's centre
    // is shown.
    HostInput touchInput(HostTouch::Phase phase, double x = -1, double y = -1)
    {
        HostTouch touch;
        touch.phase = phase;
        touch.x = x < 0 ? descriptor->device().widthPoints / 2 : x;
        touch.y = y < 0 ? descriptor->device().heightPoints / 2 : y;
        return HostInput::touchInput(1, touch);
    }

    // Runs the application writing 50 frames with the inputs scripted at their times; answers how many
    // frames were written when each touch, or each key going down, arrived. Empty when the run failed.
    std::vector<int32_t> runWithInputs(const std::vector<std::pair<int32_t, HostInput>>& inputs)
    {
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        options.framesToWrite = 50;
        options.framesFolder = frames.string();
        HostAppDelegate app(backend, runtime, *descriptor, options);
        runningApp = &app;
        TouchSpy spy(app, backend);
        spy.beforeFirstTouch = beforeFirstTouch;
        backend.setDelegate(&spy);
        for (const auto& [atMs, input] : inputs)
            backend.script(atMs, input);
        int32_t status = app.run();
        backend.setDelegate(nullptr);
        runningApp = nullptr;
        EXPECT_EQ(status, 0) << app.failure();
        EXPECT_EQ(app.framesWritten(), 50);
        if (status != 0)
            return {};
        lastFrame = app.stageView()->frame();
        bracketsAtTouch = spy.bracketsAtTouch;
        std::vector<int32_t> arrivals = spy.framesAtTouch;
        arrivals.insert(arrivals.end(), spy.framesAtKey.begin(), spy.framesAtKey.end());
        return arrivals;
    }

    // A press on the button dragged off it and released outside (the button has an over state of its
    // own): down while pressed, over while the pressed pointer is off it, up once released outside;
    // a tap elsewhere changes nothing, and the next press on it shows it down, its release over.
    void pressDragOffAndReleaseOutside(bool newerScriptModel)
    {
        using Phase = HostTouch::Phase;
        // The window's top left corner is outside the stage's button.
        constexpr double kOff = 20;
        writeRootMovie(buttonMovie({ { 225, 150 } }, newerScriptModel, true));
        std::vector<int32_t> framesAtTouch = runWithInputs({ { 500, touchInput(Phase::Began) },
            { 700, touchInput(Phase::Moved, kOff, kOff) }, { 900, touchInput(Phase::Ended, kOff, kOff) },
            { 1100, touchInput(Phase::Began, kOff, kOff) }, { 1150, touchInput(Phase::Ended, kOff, kOff) },
            { 1400, touchInput(Phase::Began) }, { 1700, touchInput(Phase::Ended) } });
        ASSERT_EQ(framesAtTouch.size(), 7u);
        const int32_t pressed = framesAtTouch[0];
        const int32_t draggedOff = framesAtTouch[1];
        const int32_t released = framesAtTouch[2];
        const int32_t pressedAgain = framesAtTouch[5];
        const int32_t releasedAgain = framesAtTouch[6];
        ASSERT_GT(pressed, 2);
        ASSERT_GT(draggedOff, pressed + 1);
        ASSERT_GT(released, draggedOff + 1);
        ASSERT_GT(pressedAgain, framesAtTouch[4]);
        ASSERT_LT(releasedAgain, 50);
        for (int32_t n = 2; n <= 50; ++n) {
            SCOPED_TRACE(n);
            uint32_t expected = kUpColour;
            if ((n > pressed && n <= draggedOff) || (n > pressedAgain && n <= releasedAgain))
                expected = kDownColour;
            else if ((n > draggedOff && n <= released) || n > releasedAgain)
                expected = kOverColour;
            EXPECT_EQ(centreOfFrame(n), expected);
        }
    }

    CTStageView::Rect lastFrame;
    std::vector<int64_t> bracketsAtTouch;
    std::function<void()> beforeFirstTouch;
    HostAppDelegate* runningApp = nullptr;
    tbgc::test::ScopedHeap heap;
    RunLoop loop;
    HeadlessBackend backend { loop };
    std::filesystem::path root;
    std::filesystem::path bundle;
    std::filesystem::path frames;
    std::unique_ptr<CTAppDescriptor> descriptor;
    ORBRuntime runtime;
};

TEST_F(HostAppInputTest, APressOnTheButtonShowsItsDownStateInTheNextFrameAndTheReleaseItsUpState)
{
    std::vector<int32_t> framesAtTouch = runWithInputs(
        { { 700, touchInput(HostTouch::Phase::Began) }, { 1400, touchInput(HostTouch::Phase::Ended) } });
    ASSERT_EQ(framesAtTouch.size(), 2u);
    const int32_t pressed = framesAtTouch[0];
    const int32_t released = framesAtTouch[1];
    ASSERT_GT(pressed, 1);
    ASSERT_GT(released, pressed + 1);
    ASSERT_LT(released, 50);
    for (int32_t n = 1; n <= 50; ++n) {
        SCOPED_TRACE(n);
        bool down = n > pressed && n <= released;
        EXPECT_EQ(centreOfFrame(n), down ? kDownColour : kUpColour);
    }
    // The stage view is where the stage is shown in the window: the window's width, centred.
    const CTStageView::Rect& frame = lastFrame;
    EXPECT_DOUBLE_EQ(frame.width, descriptor->device().widthPoints);
    EXPECT_DOUBLE_EQ(frame.height, descriptor->device().widthPoints * 400 / 550);
    EXPECT_DOUBLE_EQ(frame.y, (descriptor->device().heightPoints - frame.height) / 2);
}

TEST_F(HostAppInputTest, ANativeTextControlOverTheStageShowsInTheFramesFromWhenItIsAdded)
{
    host::HostTextEditor control(false, nullptr);
    control.hidden = false;
    control.frame = { 0, 0, 20, 20 };
    control.backgroundColor = 0xff00ff00;
    beforeFirstTouch = [&] { runningApp->stageView()->addTextControl(&control); };
    std::vector<int32_t> framesAtTouch = runWithInputs({ { 700, touchInput(HostTouch::Phase::Began) } });
    ASSERT_EQ(framesAtTouch.size(), 1u);
    const int32_t added = framesAtTouch[0];
    ASSERT_GT(added, 1);
    ASSERT_LT(added, 49);
    EXPECT_NE(colourOfFrame(1, 5, 5), 0xff00ff00u);
    EXPECT_EQ(colourOfFrame(50, 5, 5), 0xff00ff00u) << "drawn over the stage";
    EXPECT_NE(colourOfFrame(50, 40, 40), 0xff00ff00u) << "inside its frame only";
}

TEST_F(HostAppInputTest, AClickListenerOnTheButtonOfANewerModelMovieRunsOnceForAPressAndReleaseInOneEntryEach)
{
    writeRootMovie(buttonMovie({ { 225, 150 } }, true));
    CountingListener::bracketDepths().clear();
    int32_t clicks = 0;
    int32_t mouseDowns = 0;
    bool sawObjects = false;
    beforeFirstTouch = [&] {
        // By now the first frame made the script objects: the stage on the stage's root node, the
        // main timeline's MovieClip below it and the button's SimpleButton below that.
        Stage* stage = runtime.stage();
        ASSERT_NE(stage, nullptr);
        SObject* stageNode = stage->displayList().getRoot();
        SObject* rootNode = stageNode->firstChild();
        ASSERT_NE(rootNode, nullptr);
        ASSERT_EQ(runtime.rootMovie()->rootObject(), rootNode);
        SObject* buttonNode = rootNode->firstChild();
        ASSERT_NE(buttonNode, nullptr);
        auto* stageObject = dynamic_cast<StageObject*>(DisplayObject::fromNode(stageNode));
        DisplayObject* rootObject = DisplayObject::fromNode(rootNode);
        DisplayObject* button = DisplayObject::fromNode(buttonNode);
        ASSERT_NE(stageObject, nullptr);
        ASSERT_NE(rootObject, nullptr);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->stageObject(), stageObject);
        EXPECT_EQ(button->rootObject(), rootObject);
        EXPECT_EQ(rootObject->stageObject(), stageObject);
        // The main timeline's automatic name makes no property of the stage.
        EXPECT_STREQ(rootNode->instanceName(), "root1");
        sawObjects = true;

        PlayerMvmCore* core = runtime.core();
        PlayerToplevel* toplevel = ScriptHost::of(core)->toplevelForMovie(runtime.rootMovie());
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(CountingListener), vtable->traits()->totalSize());
        auto listen = [&](const char* type, int32_t* counter) {
            auto* listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) CountingListener(vtable, nullptr);
            CountingListener::counters()[listener] = counter;
            static_cast<EventDispatcherObject*>(button)->addEventListener(
                core->internStringUTF8(type, -1), listener, false, 0, false);
        };
        listen("click", &clicks);
        listen("mouseDown", &mouseDowns);
    };
    std::vector<int32_t> framesAtTouch = runWithInputs(
        { { 700, touchInput(HostTouch::Phase::Began) }, { 1400, touchInput(HostTouch::Phase::Ended) } });
    ASSERT_EQ(framesAtTouch.size(), 2u);
    EXPECT_TRUE(sawObjects);
    EXPECT_EQ(mouseDowns, 1);
    EXPECT_EQ(clicks, 1);
    // Each touch crosses the shell and the stage once: the backend's touch (made from the window
    // system's event) goes to the stage view, which hands it to the stage's delivery of input (the
    // player's entry bracket, opened once); inside it the view's release entry hit-tests the point and
    // the click tracker's events become the script's MouseEvents, which the listeners hear inside that
    // one bracket.
    EXPECT_EQ(bracketsAtTouch, (std::vector<int64_t> { 1, 1 }));
    EXPECT_EQ(CountingListener::bracketDepths(), (std::vector<int32_t> { 1, 1 }));
    // The button's state objects show it: down between press and release. (The first frame is
    // written before the first frame phase makes them.)
    for (int32_t n = 2; n <= 50; ++n) {
        SCOPED_TRACE(n);
        bool down = n > framesAtTouch[0] && n <= framesAtTouch[1];
        EXPECT_EQ(centreOfFrame(n), down ? kDownColour : kUpColour);
    }
}

TEST_F(HostAppInputTest, APressDraggedOffTheButtonAndReleasedOutsideLeavesItUpInAnOlderModelMovie)
{
    pressDragOffAndReleaseOutside(false);
}

TEST_F(HostAppInputTest, APressDraggedOffTheButtonAndReleasedOutsideLeavesItUpInANewerModelMovie)
{
    pressDragOffAndReleaseOutside(true);
}

TEST_F(HostAppInputTest, ScriptedTabsMoveTheFocusToTheSecondButtonAndTheNextFrameShowsItsFocusRectangle)
{
    // Buttons at (100, 150) and (350, 150); the tab order goes left to right.
    writeRootMovie(buttonMovie({ { 100, 150 }, { 350, 150 } }));
    constexpr int32_t kTab = 43;
    std::vector<int32_t> framesAtKey = runWithInputs({ { 700, keyInput(kTab, true) }, { 750, keyInput(kTab, false) },
        { 1400, keyInput(kTab, true) }, { 1450, keyInput(kTab, false) } });
    ASSERT_EQ(framesAtKey.size(), 2u);
    const int32_t first = framesAtKey[0];
    const int32_t second = framesAtKey[1];
    ASSERT_GT(first, 1);
    ASSERT_GT(second, first + 1);
    ASSERT_LT(second, 50);
    // One pixel inside each button's left edge: the yellow focus rectangle while it has the focus.
    constexpr uint32_t kFocusColour = 0xffffff00;
    for (int32_t n = 1; n <= 50; ++n) {
        SCOPED_TRACE(n);
        bool firstFocused = n > first && n <= second;
        bool secondFocused = n > second;
        EXPECT_EQ(colourOfFrame(n, 101, 200), firstFocused ? kFocusColour : kUpColour);
        EXPECT_EQ(colourOfFrame(n, 351, 200), secondFocused ? kFocusColour : kUpColour);
        // The middle of a button keeps its colour.
        EXPECT_EQ(colourOfFrame(n, 400, 200), kUpColour);
    }
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST_F(HostAppInputTest, TheDeviceTurnsTheStageOnceItHasLoadedButFaceUpAndFaceDownTurnNothing)
{
    InfoDictionary info;
    info.setString("CTInitialWindowContent", "root.swf");
    info.setString("CTNamespaceURI", std::string(ContentApiVersion::kNamespaceBase) + "/23.0");
    info.setString("CTAutoOrients", "true");
    // The view client reads the active descriptor.
    auto active = std::make_unique<CTAppDescriptor>(bundle.string(), "Button", info, DeviceProfile::pad());
    CTAppDescriptor& turning = *active;
    CTAppDescriptor::setActiveDescriptor(std::move(active));
    HostAppDelegate::Options options;
    options.processArguments = { "tapestry" };
    options.framesToWrite = 40;
    options.framesFolder = frames.string();
    HostAppDelegate app(backend, runtime, turning, options);
    int32_t orientationAfterFaceUp = -1;
    backend.script(500, HostInput::deviceOrientation(5));
    backend.script(550, HostInput::deviceOrientation(6));
    loop.addTimer(600, 0, [&] { orientationAfterFaceUp = app.rootController()->orientation(); });
    backend.script(700, HostInput::deviceOrientation(3));
    EXPECT_EQ(app.run(), 0) << app.failure();
    ASSERT_NE(app.rootController(), nullptr);
    EXPECT_TRUE(app.rootController()->isStageLoaded());
    EXPECT_EQ(orientationAfterFaceUp, 1);
    EXPECT_EQ(app.rootController()->orientation(), 3);
    EXPECT_FALSE(app.rootController()->isReorienting());
    EXPECT_EQ(app.stageView()->orientation(), 3);
    EXPECT_STREQ(runtime.player()->view()->getOrientation(), "rotatedRight");
    CTAppDescriptor::setActiveDescriptor(nullptr);
}

} // namespace
} // namespace tapestry
