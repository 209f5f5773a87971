// Native windows and icons in script: the first window of a VM core shows the player's main display
// list, is linked with its Stage and gets its platform window from the player's window factory with
// the options record it shares with its options object; a later window made by the constructor does
// nothing, and one initialised otherwise must match the player's render mode and hold the "window"
// privilege, and shows a display list of its own until its platform window closes. The icons answer
// as icons without a platform icon.

#include "generated/api/ApiLibrary/Ids/NativeWindow.h"
#include "generated/api/ApiLibrary/Ids/DockIcon.h"
#include "generated/api/ApiLibrary/Ids/Icon.h"
#include "generated/api/ApiLibrary/Ids/InteractiveIcon.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowIcon.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowInitOptions.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/SystemTrayIcon.h"
#include "generated/api/ApiLibrary/NativeWindow.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/IconObjects.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/WindowInitOptionsObject.h"
#include "runtime/api/natives/WindowObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/DisplayListManager.h"
#include "runtime/player/PlayerEventDispatch.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/services/Window.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "tests/runtime/api/bindings/ClassicStageSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// What the window factory was asked, and the windows it made.
struct FactoryCall {
    mvmplus::BaseObject* windowObject;
    std::shared_ptr<WindowOptionsRecord> options;
    DisplayList* displayList;
};

// A platform window a test closes as a platform does: "closing", then closed, "close" and the
// closed callback.
class ClosingWindow final : public Window {
public:
    bool isClosed() const override { return m_closed; }
    void requestClose() override
    {
        ++closeRequests;
        closeNow();
    }
    void closeNow()
    {
        lastClosingAllowed = dispatchClosing(true);
        m_closed = true;
        dispatchClose();
        notifyClosed();
    }
    // Whether the last "closing" was left to go ahead.
    bool lastClosingAllowed = true;
    int closeRequests = 0;

private:
    bool m_closed = false;
};

class NativeWindows : public test::PlayerCoreTest {
protected:
    NativeWindows()
    {
        player.attachStage(std::make_unique<test::OneListDisplay>(&displayList), nullptr);
        player.windows = [this](mvmplus::BaseObject* object, const std::shared_ptr<WindowOptionsRecord>& options,
                             DisplayList* list) {
            calls.push_back({ object, options, list });
            made.push_back(std::make_unique<ClosingWindow>());
            made.back()->setOptions(options);
            return made.back().get();
        };
        // The application's own code.
        makeRemoteContext();
        remoteOrigin.kind = kSandboxApplication;
        remoteOrigin.isApplication = true;
    }
    ~NativeWindows() override
    {
        player.securityContexts().setCurrent(nullptr);
        // The later windows' displays go while the VM core their script objects live in is there.
        player.close();
    }

    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    Atom options(const char* renderMode = "auto")
    {
        Atom made = hold(construct(Ids::NativeWindowInitOptions));
        set(made, "renderMode", stringAtom(renderMode));
        return made;
    }
    static WindowInitOptionsObject* optionsObject(Atom atom)
    {
        return static_cast<WindowInitOptionsObject*>(mvmplus::atomObject(atom));
    }
    static WindowObject* window(Atom atom) { return dynamic_cast<WindowObject*>(mvmplus::atomObject(atom)); }
    ClosingWindow& platformWindow(size_t index) { return static_cast<ClosingWindow&>(*made.at(index)); }
    // A later window (the constructor's initialisation does nothing for it) initialised again as a
    // window not made by the constructor.
    mvmplus::Exception* initialiseLater(Atom options)
    {
        Atom later = hold(construct(Ids::NativeWindow, { this->options() }));
        return thrownBy([&] {
            mvmplus::api::native::NativeWindow__init(
                window(later), mvmplus::atomIsNull(options) ? nullptr : optionsObject(options), false);
        });
    }

    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    DisplayList displayList { &player, &rasterHost, &stageHost };
    std::vector<FactoryCall> calls;
    std::vector<std::unique_ptr<Window>> made;
};

TEST_F(NativeWindows, TheFirstWindowShowsTheMainDisplayListAndSharesItsOptionsRecord)
{
    Atom initOptions = options("cpu");
    Atom first = hold(construct(Ids::NativeWindow, { initOptions }));
    WindowObject* object = window(first);
    ASSERT_NE(object, nullptr);

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].windowObject, object);
    EXPECT_EQ(calls[0].displayList, &displayList);
    EXPECT_EQ(calls[0].options, optionsObject(initOptions)->m_options) << "one record, not a copy";
    EXPECT_EQ(object->platformWindow(), made[0].get());
    EXPECT_EQ(object->displayList(), &displayList);
    // The options set later reach the platform window's record.
    set(initOptions, "type", stringAtom("utility"));
    EXPECT_EQ(made[0]->options()->type, 2);
    EXPECT_EQ(made[0]->options()->renderMode, WindowOptionsRecord::RenderCpu);

    // The window and the Stage of its display list are linked both ways.
    ASSERT_NE(object->stage(), nullptr);
    EXPECT_EQ(object->stage()->stageDisplayList(), &displayList);
    EXPECT_EQ(object->stage()->nativeWindow(), object);
    // The stage reports its window only where the platform shows native windows (not on the phone).
    EXPECT_EQ(get(object->stage()->toAtom(), "nativeWindow"), mvmplus::nullObjectAtom);
    player.nativeWindows = true;
    EXPECT_EQ(get(object->stage()->toAtom(), "nativeWindow"), first);
    auto* owned = dynamic_cast<mvmplus::TypedVectorObject*>(object->ownedWindows());
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->getLength(), 0u);

    // The options keep the window as their owner.
    Atom later = options();
    set(later, "owner", first);
    EXPECT_EQ(get(later, "owner"), first);

    // A later window made by the constructor does nothing: no factory call, no stage, no list.
    Atom second = hold(construct(Ids::NativeWindow, { later }));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(window(second)->stage(), nullptr);
    EXPECT_EQ(window(second)->ownedWindows(), nullptr);
    EXPECT_EQ(window(second)->platformWindow(), nullptr);
}

TEST_F(NativeWindows, TheFirstWindowWithoutOptionsRaises2007AfterItsStageIsLinked)
{
    mvmplus::Exception* thrown = thrownBy([&] { construct(Ids::NativeWindow, { mvmplus::nullObjectAtom }); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << messageOf(thrown);
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
    EXPECT_TRUE(calls.empty());
    auto* stage = dynamic_cast<StageObject*>(core->eventDispatch().createStageObject(toplevel, &displayList));
    ASSERT_NE(stage, nullptr);
    EXPECT_NE(stage->nativeWindow(), nullptr);
}

TEST_F(NativeWindows, ALaterWindowMustMatchThePlayersRenderModeAndHoldTheWindowPrivilege)
{
    hold(construct(Ids::NativeWindow, { options() }));
    ASSERT_EQ(calls.size(), 1u);
    struct Case {
        const char* options;
        int32_t playerMode;
        int32_t error;
    };
    for (const Case& c : { Case { "gpu", CorePlayer::RenderGpu, -1 }, Case { "auto", CorePlayer::RenderCpu, -1 },
             Case { "direct", CorePlayer::RenderAuto, -1 }, Case { "gpu", CorePlayer::RenderAuto, 1508 },
             Case { "cpu", CorePlayer::RenderGpu, 1508 }, Case { "direct", CorePlayer::RenderGpu, 1508 } }) {
        SCOPED_TRACE(std::string(c.options) + " on mode " + std::to_string(c.playerMode));
        player.setRenderMode(c.playerMode);
        size_t before = calls.size();
        mvmplus::Exception* thrown = initialiseLater(options(c.options));
        EXPECT_EQ(errorIdOf(thrown), c.error) << messageOf(thrown);
        if (thrown) {
            EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError));
        }
        // A window that passes gets its platform window, for a display list of its own; one refused
        // makes none.
        ASSERT_EQ(calls.size(), before + (c.error < 0 ? 1 : 0));
        if (c.error < 0) {
            EXPECT_NE(calls.back().displayList, nullptr);
            EXPECT_NE(calls.back().displayList, &displayList);
        }
        EXPECT_EQ(player.windowDisplays().size(), calls.size() - 1);
    }

    // Remote code does not hold the "window" privilege.
    player.setRenderMode(CorePlayer::RenderAuto);
    remoteOrigin.kind = 2;
    remoteOrigin.isApplication = false;
    mvmplus::Exception* refused = initialiseLater(options());
    EXPECT_TRUE(isBuiltinError(refused, mvmplus::kClassSecurityError)) << messageOf(refused);
    EXPECT_EQ(messageOf(refused), "window");

    // Null options are refused before they are read.
    mvmplus::Exception* none = initialiseLater(mvmplus::nullObjectAtom);
    EXPECT_TRUE(isBuiltinError(none, mvmplus::kClassArgumentError)) << messageOf(none);
    EXPECT_EQ(errorIdOf(none), mvmplus::kErrorNullParameter);
}

// A later window shows a display list of its own: a new root movie bound to it, its root node
// showing the stage character 65,525 of kind 98, registered with the player's display-list manager,
// and its own Stage. What script puts on that Stage is what the platform window paints, and the
// player's repaint reaches it once the platform window gave it a display context.
TEST_F(NativeWindows, ALaterWindowShowsItsOwnStage)
{
    Atom first = hold(construct(Ids::NativeWindow, { options() }));
    Atom later = hold(construct(Ids::NativeWindow, { options() }));
    mvmplus::api::native::NativeWindow__init(window(later), optionsObject(options()), false);
    ASSERT_EQ(calls.size(), 2u);
    DisplayList* own = calls[1].displayList;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &displayList);
    EXPECT_EQ(window(later)->displayList(), own);
    EXPECT_EQ(window(later)->platformWindow(), made[1].get());

    ASSERT_NE(own->getRoot(), nullptr);
    ASSERT_NE(own->rootCharacter(), nullptr);
    EXPECT_EQ(own->getRoot()->character(), own->rootCharacter());
    EXPECT_EQ(own->rootCharacter()->id, 65525);
    EXPECT_EQ(own->rootCharacter()->type, 98);
    EXPECT_EQ(own->rootCharacter()->flags, 1);
    ASSERT_NE(own->rootMovie(), nullptr);
    EXPECT_EQ(own->rootMovie()->player(), &player);
    ASSERT_EQ(player.windowDisplays().size(), 1u);
    EXPECT_EQ(player.windowDisplays()[0]->displayList(), own);
    {
        DisplayListIterator lists(player.displayListManager(), false);
        EXPECT_EQ(lists.next(), own);
        EXPECT_EQ(lists.next(), nullptr);
    }

    StageObject* stage = window(later)->stage();
    ASSERT_NE(stage, nullptr);
    EXPECT_NE(stage, window(first)->stage());
    EXPECT_EQ(stage->stageDisplayList(), own);
    EXPECT_EQ(stage->nativeWindow(), window(later));
    EXPECT_EQ(DisplayObject::fromNode(own->getRoot()), stage);

    // A red rectangle at (2, 1), 5 by 3, on the later window's stage only.
    auto num = [this](double value) { return mvmplus::numberAtom(core.get(), value); };
    Atom sprite = hold(construct(Ids::Sprite));
    Atom graphics = get(sprite, "graphics");
    callMethod(graphics, "beginFill", { num(0xff0000) });
    callMethod(graphics, "drawRect", { num(2), num(1), num(5), num(3) });
    callMethod(graphics, "endFill");
    callMethod(stage->toAtom(), "addChild", { sprite });
    EXPECT_EQ(get(sprite, "stage"), stage->toAtom());
    EXPECT_EQ(own->getRoot()->firstChild(), DisplayObject::fromAtom(sprite)->node());
    EXPECT_EQ(displayList.getRoot()->firstChild(), nullptr);

    // Unshown, the repaint leaves it; the platform window's display context shows its pixels.
    EXPECT_FALSE(player.windowDisplays()[0]->hasWindowHost());
    MemoryDisplayContext context(DisplayContext::Kind::CpuScreen, 10, 6, PixelBuffer::kARGB32);
    ASSERT_TRUE(context.initialise());
    own->updateStageMatrix(SRECT { 0, 10 * 20, 0, 6 * 20 }, SRECT { 0, 10, 0, 6 }, 2, 0);
    own->setGpuRenderer(&context);
    EXPECT_TRUE(player.windowDisplays()[0]->hasWindowHost());
    player.repaintDisplays();
    const PixelBuffer& pixels = *context.getScreenBuffer();
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
            EXPECT_EQ(pixels.pixelAt(x, y), inside ? 0xffff0000u : 0xffffffffu) << x << "," << y;
        }
    }
    own->setGpuRenderer(nullptr);
}

// The window-closed steps of a later window: once its platform window has closed (its closed
// callback), its own display goes: the list leaves the player's display-list
// manager with its nodes taken down and its root movie released, and the window and its Stage no
// longer reach it. Script that still holds that Stage, the repaint, a collection and the player's
// close go on without it; the first window's closing leaves the main display list alone.
TEST_F(NativeWindows, ALaterWindowsClosingReleasesItsOwnDisplay)
{
    Atom first = hold(construct(Ids::NativeWindow, { options() }));
    Atom later = hold(construct(Ids::NativeWindow, { options() }));
    mvmplus::api::native::NativeWindow__init(window(later), optionsObject(options()), false);
    ASSERT_EQ(made.size(), 2u);
    DisplayList* own = window(later)->displayList();
    ASSERT_NE(own, nullptr);
    StageObject* stage = window(later)->stage();
    ASSERT_NE(stage, nullptr);
    Atom stageAtom = hold(stage->toAtom());

    Atom sprite = hold(construct(Ids::Sprite));
    callMethod(stageAtom, "addChild", { sprite });
    MemoryDisplayContext context(DisplayContext::Kind::CpuScreen, 10, 6, PixelBuffer::kARGB32);
    ASSERT_TRUE(context.initialise());
    own->updateStageMatrix(SRECT { 0, 10 * 20, 0, 6 * 20 }, SRECT { 0, 10, 0, 6 }, 2, 0);
    own->setGpuRenderer(&context);
    player.repaintDisplays();

    // The first window's closing keeps the main display list.
    platformWindow(0).closeNow();
    EXPECT_EQ(window(first)->displayList(), &displayList);
    EXPECT_EQ(window(first)->stage()->stageDisplayList(), &displayList);
    ASSERT_EQ(player.windowDisplays().size(), 1u);

    platformWindow(1).closeNow();
    EXPECT_TRUE(player.windowDisplays().empty());
    {
        DisplayListIterator lists(player.displayListManager(), false);
        EXPECT_EQ(lists.next(), nullptr);
    }
    EXPECT_EQ(window(later)->displayList(), nullptr);
    EXPECT_EQ(stage->stageDisplayList(), nullptr);
    EXPECT_EQ(window(later)->stage(), stage) << "script keeps its Stage";
    EXPECT_EQ(get(sprite, "stage"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(sprite, "parent"), mvmplus::nullObjectAtom);

    // What script still does with that Stage, a repaint, a collection and a second close notice.
    EXPECT_EQ(number(stageAtom, "stageWidth"), 0);
    callMethod(stageAtom, "addChild", { hold(construct(Ids::Sprite)) });
    player.repaintDisplays();
    player.gc()->collect();
    platformWindow(1).closeNow();
    EXPECT_TRUE(player.windowDisplays().empty());
    EXPECT_EQ(window(first)->displayList(), &displayList);
}

TEST_F(NativeWindows, TheWindowAsksItsPlatformWindowAndSendsItsClosingEvents)
{
    Atom first = hold(construct(Ids::NativeWindow, { options() }));
    WindowObject* object = window(first);
    Window* platform = made.at(0).get();
    object->setTitle(string("Kurs \xe2\x80\x93 1"));
    EXPECT_EQ(platform->title(), u"Kurs \u2013 1");
    object->setTitle(nullptr);
    EXPECT_EQ(platform->title(), u"");
    EXPECT_FALSE(object->isActive());
    EXPECT_FALSE(object->isClosed());

    // "move" and "moving" listeners, and only those, reach the platform window.
    Atom listener = nativeFunction([](int32_t, Atom*) -> Atom { return mvmplus::undefinedAtom; });
    mvmplus::String* move = core->internStringLatin1("move");
    mvmplus::String* moving = core->internStringLatin1("moving");
    object->addEventListener(core->internStringLatin1("resize"), mvmplus::atomObject(listener), false, 0, false);
    EXPECT_FALSE(platform->listensForMoves());
    object->addEventListener(move, mvmplus::atomObject(listener), false, 0, false);
    object->addEventListener(moving, mvmplus::atomObject(listener), false, 0, false);
    EXPECT_TRUE(platform->listensForMoves());
    object->removeEventListener(move, mvmplus::atomObject(listener), false);
    EXPECT_TRUE(platform->listensForMoves()) << "still listening for moving";
    object->removeEventListener(moving, mvmplus::atomObject(listener), false);
    EXPECT_FALSE(platform->listensForMoves());

    std::vector<std::string> heard;
    bool prevent = false;
    Atom closing = nativeFunction([&](int32_t, Atom* argv) -> Atom {
        Atom event = argv[1];
        heard.push_back(text(get(event, "type")) + (mvmplus::atomToBoolean(get(event, "cancelable")) ? "?" : "")
            + (mvmplus::atomToBoolean(get(event, "bubbles")) ? " bubbles" : ""));
        if (prevent)
            callMethod(event, "preventDefault");
        return mvmplus::undefinedAtom;
    });
    for (const char* type : { "closing", "close" })
        object->addEventListener(core->internStringLatin1(type), mvmplus::atomObject(closing), false, 0, false);
    EXPECT_FALSE(object->dispatchClosing());
    prevent = true;
    EXPECT_TRUE(object->dispatchClosing());
    object->dispatchClose();
    EXPECT_EQ(heard, (std::vector<std::string> { "closing?", "closing?", "close" }));

    // A window without a platform window is inactive and closed.
    Atom second = hold(construct(Ids::NativeWindow, { options() }));
    EXPECT_FALSE(window(second)->isActive());
    EXPECT_TRUE(window(second)->isClosed());
    window(second)->setTitle(string("ignored"));
}

TEST_F(NativeWindows, ScriptHearsItsPlatformWindowCloseAndClosesItThroughIt)
{
    Atom first = hold(construct(Ids::NativeWindow, { options() }));
    Atom later = hold(construct(Ids::NativeWindow, { options() }));
    mvmplus::api::native::NativeWindow__init(window(later), optionsObject(options()), false);
    ASSERT_EQ(made.size(), 2u);
    std::vector<std::string> heard;
    for (Atom target : { first, later }) {
        std::string name = target == first ? "first " : "later ";
        Atom listener = nativeFunction([&heard, name, this](int32_t, Atom* argv) -> Atom {
            heard.push_back(
                name + text(get(argv[1], "type")) + (mvmplus::atomToBoolean(get(argv[1], "cancelable")) ? "?" : ""));
            if (name == "first ")
                callMethod(argv[1], "preventDefault");
            return mvmplus::undefinedAtom;
        });
        for (const char* type : { "closing", "close" })
            window(target)->addEventListener(
                core->internStringLatin1(type), mvmplus::atomObject(listener), false, 0, false);
    }

    // The user closes the first window: its script window hears both events and may prevent the
    // closing.
    platformWindow(0).closeNow();
    EXPECT_FALSE(platformWindow(0).lastClosingAllowed);
    EXPECT_EQ(heard, (std::vector<std::string> { "first closing?", "first close" }));
    EXPECT_TRUE(mvmplus::atomToBoolean(get(first, "closed")));

    // Script closes the later window through its platform window, once.
    heard.clear();
    EXPECT_FALSE(mvmplus::atomToBoolean(get(later, "closed")));
    callMethod(later, "close");
    callMethod(later, "close");
    EXPECT_EQ(platformWindow(1).closeRequests, 1);
    EXPECT_EQ(heard, (std::vector<std::string> { "later closing?", "later close" }));
    EXPECT_TRUE(mvmplus::atomToBoolean(get(later, "closed")));
    EXPECT_TRUE(player.windowDisplays().empty()) << "its own display went with it";

    // A window without a platform window is closed already: close does nothing.
    Atom none = hold(construct(Ids::NativeWindow, { options() }));
    EXPECT_TRUE(mvmplus::atomToBoolean(get(none, "closed")));
    callMethod(none, "close");
}

TEST_F(NativeWindows, IconsAnswerWithoutAPlatformIcon)
{
    Atom bitmaps = hold(mvmplus::ArrayClass::of(toplevel)->newArrayWithCapacity(0)->toAtom());
    for (uint32_t cls : { Ids::Icon, Ids::NativeWindowIcon }) {
        Atom icon = hold(construct(cls));
        EXPECT_EQ(get(icon, "bitmaps"), mvmplus::nullObjectAtom);
        set(icon, "bitmaps", bitmaps);
        EXPECT_EQ(get(icon, "bitmaps"), bitmaps) << "the same Array, not a copy";
        if (cls == Ids::NativeWindowIcon) {
            EXPECT_EQ(number(icon, "width"), 0);
            EXPECT_EQ(number(icon, "height"), 0);
        }
    }
    for (uint32_t cls : { Ids::InteractiveIcon, Ids::SystemTrayIcon, Ids::DockIcon })
        EXPECT_EQ(errorIdOf(thrownBy([&] { construct(cls); })), mvmplus::kErrorClassCannotBeInstantiated);

    // The tray and dock icons the runtime would make: setters ignored, an empty Array, size 0.
    mvmplus::Atom argv[1];
    mvmplus::ClassClosure* tray = toplevel->apiClass(Ids::SystemTrayIcon);
    argv[0] = tray->toAtom();
    Atom trayIcon
        = hold(tray->constructWith(&mvmplus::ClassClosure::createNativeInstance<SystemTrayIconObject>, 0, argv));
    mvmplus::ClassClosure* dock = toplevel->apiClass(Ids::DockIcon);
    argv[0] = dock->toAtom();
    Atom dockIcon = hold(dock->constructWith(&mvmplus::ClassClosure::createNativeInstance<DockIconObject>, 0, argv));
    for (Atom icon : { trayIcon, dockIcon }) {
        set(icon, "bitmaps", bitmaps);
        Atom read = get(icon, "bitmaps");
        EXPECT_NE(read, bitmaps);
        EXPECT_EQ(number(read, "length"), 0);
        EXPECT_EQ(number(icon, "width"), 0);
        EXPECT_EQ(number(icon, "height"), 0);
        set(icon, "menu", hold(mvmplus::nullObjectAtom));
        EXPECT_EQ(get(icon, "menu"), mvmplus::nullObjectAtom);
    }
    callMethod(dockIcon, "bounce", { stringAtom("critical") });
    set(trayIcon, "tooltip", stringAtom("Course"));
    EXPECT_EQ(text(get(trayIcon, "tooltip")), "Course");
    EXPECT_EQ(number(tray->toAtom(), "MAX_TIP_LENGTH"), 63);
}

} // namespace
} // namespace tapestry
