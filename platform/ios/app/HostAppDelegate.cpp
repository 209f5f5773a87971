/*
 * Runs the application on a host backend: it opens the window, puts the player's stage in it and
 * passes on lifecycle events, input and open requests. The backend reports through lifecycle, and
 * the launch event builds everything from the player's links to the stage, then posts enterVM for
 * the next loop turn. After that, clock ticks drive the stage, whose pixels come back through
 * present to the window or, in a recording run, go to numbered files. Requests arriving before the
 * VM entry are stored for its arguments, while later ones become invoke events. The first failure
 * or a requested exit terminates the backend, and run turns the outcome into the exit code.
 */
#include "platform/ios/app/HostAppDelegate.h"

#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/HostCameraInterface.h"
#include "platform/host/capture/SyntheticCamera.h"
#include "platform/host/capture/V4l2Camera.h"
#include "platform/host/media/FfmpegMediaPlayer.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/window/HostBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/CTUtilities.h"
#include "platform/ios/app/FrameFileWriter.h"
#include "platform/ios/app/HostRotationWindow.h"
#include "platform/ios/app/HostWindowHost.h"
#include "platform/ios/app/ServiceASyncOnMainThread.h"
#include "platform/ios/app/WindowAlert.h"
#include "platform/ios/runtime/CTPlatformFactory.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/CTPlayerTimerGlue.h"
#include "platform/ios/runtime/CTWindow.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "platform/ios/runtime/PlatformShellServices.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/CTStandaloneViewController.h"
#include "platform/ios/view/DisplayLinkClock.h"
#include "platform/ios/view/IosViewClient.h"
#include "platform/ios/view/TextEditController.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/GLPlatformSurface.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/View.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace tapestry {

namespace {

// Interface orientation masks.
constexpr int32_t kPortraitMask = 6;
// Each mask has bit 1 << n set for interface orientation n. Portrait is orientations 1 and 2, 2 +
// 4 = 6; landscape is 3 and 4, 8 + 16 = 24; the two together make 30.
constexpr int32_t kLandscapeMask = 24;
constexpr int32_t kAllMask = 30;

// Why the stage of a root movie with this frame rectangle (in twips) has no display to paint at the
// device's pixels a point, in one line.
std::string stageWithoutPixels(const SRECT& frame, double scale)
{
    // Widened before subtracting, because the difference of two 32-bit coordinates of opposite
    // sign may not fit in 32 bits.
    const int64_t widthTwips = int64_t { frame.xmax } - frame.xmin;
    const int64_t heightTwips = int64_t { frame.ymax } - frame.ymin;
    if (widthTwips <= 0 || heightTwips <= 0)
        return "the stage rectangle is empty or inverted: x from " + std::to_string(frame.xmin) + " to "
            + std::to_string(frame.xmax) + " and y from " + std::to_string(frame.ymin) + " to "
            + std::to_string(frame.ymax) + " twips";
    // Whole pixels only, at 20 twips a pixel: 11000 x 8500 twips are 550 x 425 pixels, while a
    // side of 19 twips becomes 0 and is reported as less than a pixel.
    const int64_t width = widthTwips / 20;
    const int64_t height = heightTwips / 20;
    const auto size
        = [](int64_t across, int64_t down) { return std::to_string(across) + " x " + std::to_string(down); };
    if (width < 1 || height < 1)
        return "the stage is " + size(widthTwips, heightTwips) + " twips, less than a pixel (20 twips) across";
    // The limit applies to device pixels, not stage pixels: 550 x 425 at 2 pixels a point is
    // tested as 1100 x 850.
    const int64_t deviceWidth = static_cast<int64_t>(static_cast<double>(width) * scale);
    const int64_t deviceHeight = static_cast<int64_t>(static_cast<double>(height) * scale);
    // A stream prints a scale of 2 as "2", where std::to_string would give "2.000000".
    std::ostringstream pixelsAPoint;
    pixelsAPoint << scale;
    if (deviceWidth > PixelBuffer::kMaxSide || deviceHeight > PixelBuffer::kMaxSide)
        return "the stage is " + size(width, height) + " pixels, " + size(deviceWidth, deviceHeight)
            + " at the device's " + pixelsAPoint.str() + " pixels a point, larger than the "
            + size(PixelBuffer::kMaxSide, PixelBuffer::kMaxSide) + " pixels a display can have";
    // Reached once the rectangle is neither empty, nor below a pixel, nor too large, so what
    // remains is that the display itself could not be created.
    return "the display of the stage (" + size(deviceWidth, deviceHeight) + " pixels) could not be made";
}

// The invoke event of an open request after the VM entry, inside the player's entry bracket; true
// when a listener prevented its default.
bool sendInvokeEvent(ORBRuntime& runtime, const std::vector<const char*>& arguments, const char* reason)
{
    // The argument pointers are borrowed from the caller's strings for the length of this call,
    // and an entry may be null, as openURL does for a missing source application. The reason may
    // be null too. Without an application or a player no event is sent and the answer is false.
    NativeApplicationObject* application = runtime.application();
    CTPlayer* player = runtime.player();
    if (!application || !player)
        return false;
    bool cancelled = false;
    PlayerEntry entry(player, false);
    entry.run([&] {
        cancelled = application->dispatchInvokeEvent(static_cast<int32_t>(arguments.size()), arguments.data(), reason);
    });
    return cancelled;
}

} // namespace

tbgc::GCHeapConfig HostAppDelegate::heapConfig()
{
    tbgc::GCHeapConfig config;
    config.initialPages = 256;
    // Free blocks stay with the heap instead of going back to the system.
    config.decommitAllowed = false;
    return config;
}

// Keeps references to the backend, the runtime and the descriptor, and the destructor still uses
// the first two, so they must outlive the delegate. No window is opened here: that waits for the
// backend to report that launching finished.
HostAppDelegate::HostAppDelegate(
    HostBackend& backend, ORBRuntime& runtime, CTAppDescriptor& descriptor, Options options)
    : m_backend(backend)
    , m_runtime(runtime)
    , m_descriptor(descriptor)
    , m_options(std::move(options))
    , m_lifecycle(std::make_unique<CTAppLifecycle>(runtime, descriptor, static_cast<CTAppLifecycle::Shell&>(*this)))
    , m_shellServices(std::make_unique<PlatformShellServices>())
{
    m_backend.setDelegate(this);
}

// The stage goes before the clock because it was opened with a reference to that clock. The player
// belongs to the runtime and can outlive this object, so the callbacks that captured this are
// replaced at the end.
HostAppDelegate::~HostAppDelegate()
{
    tearDownStage();
    m_clock.reset();
    m_backend.setDelegate(nullptr);
    if (CTPlayer* player = m_runtime.player()) {
        player->setMainThreadWake(nullptr);
        player->connectShell({});
        player->setShellWindow(nullptr);
    }
}

// Blocks until the backend's loop ends. The frame writer is finished before the exit code is
// chosen, since a write that fails late still sets m_failure and turns the result into 1.
int32_t HostAppDelegate::run()
{
    m_backend.run();
    finishFrames();
    return m_failure.empty() ? m_runtime.exitCode() : 1;
}

// Only the first message is kept, so a later failure during the shutdown does not hide the cause.
// A message that is not empty is also what makes run return 1.
void HostAppDelegate::fail(const std::string& message)
{
    if (m_failure.empty())
        m_failure = message;
    m_backend.terminate();
}

// The order matters: the player gets its loop, factory and shell links first, then the window is
// opened, then the stage view and its controllers are built on the window's size, then the stage
// is opened on the clock. The VM entry is only posted at the end, so it finds all of these in
// place.
void HostAppDelegate::launch()
{
    // The launch time in milliseconds since 1970.
    uint64_t launchTime = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // A runtime that is already entered is not started a second time; the rest of the launch still
    // runs for it.
    if (!m_runtime.entered())
        m_runtime.start(m_options.currentDirectory, m_descriptor.bundlePath(), m_descriptor.debugMode());
    if (CTPlayer* player = m_runtime.player()) {
        player->setRunLoop(&m_backend.runLoop());
        player->setPadIdiom(m_descriptor.device().idiom == DeviceProfile::Idiom::Pad);
        player->setLaunchTime(launchTime);
        player->setMainThreadWake([this] { wakeMainThreadForAsyncMessages(); });
        // Stage videos play through the system media player over FFmpeg.
        player->platformServices().systemMediaPlayer = &createFfmpegMediaPlayer;
        // The player's microphones: the process's microphone devices that the globals keep (the
        // runtime's platform made them: the device's one microphone, captured through SDL); its
        // cameras: the synthetic one when the run asks for it and the machine's V4L2 cameras, and the
        // camera interface over them and the microphones (no photo picker: a browse is cancelled, as
        // the file dialogs here are without a window).
        std::shared_ptr<MicrophoneManager> microphones
            = player->globals() ? player->globals()->microphoneManager() : nullptr;
        // A device model without a camera gets none.
        const bool synthetic = m_options.syntheticCamera;
        // Both pointers stay null on a device model without a camera, and the factory is then
        // handed null for each.
        std::shared_ptr<CameraDeviceManager> cameras;
        std::shared_ptr<HostCameraInterface> cameraInterface;
        if (CameraDeviceManager::deviceHasCamera(m_descriptor.device().machine)) {
            // The synthetic camera, when asked for, comes first (the default camera whatever the
            // machine has), then the machine's V4L2 cameras in the order of their device nodes.
            cameras = std::make_shared<CameraDeviceManager>([synthetic] {
                // Builds a fresh list on each call. The flag is captured by value because the
                // manager may ask for the list after launch has returned and its locals are gone.
                std::vector<std::unique_ptr<CaptureSource>> sources;
                if (synthetic)
                    sources.push_back(std::make_unique<SyntheticCameraSource>());
                for (std::unique_ptr<CaptureSource>& source : listV4l2Sources(systemV4l2Io(), v4l2DevicePaths()))
                    sources.push_back(std::move(source));
                return sources;
            });
            // Each device's copy follows the stage view's orientation.
            cameras->stageOrientation = [this] { return m_stageView ? m_stageView->orientation() : 0; };
            // Shares the camera manager before the pointer is moved into the factory below; after
            // that move the local is empty.
            cameraInterface = std::make_shared<HostCameraInterface>(cameras, microphones);
        }
        auto factory = std::make_unique<CTPlatformFactory>(microphones, std::move(cameras), std::move(cameraInterface));
        // The player's window goes into the application's window once the shell opened it.
        factory->setWindowHost([this]() -> CTWindowHost* { return m_windowHost.get(); });
        player->installPlatformFactory(std::move(factory));
        // The capabilities' screen resolution is the key window's: none while the window is not key.
        CTPlayer::ShellLinks links;
        // The window host is created further down, so the link looks the member up at the time of
        // the call and answers false until it exists.
        links.keyWindowBounds = [this](double& width, double& height) {
            return m_windowHost && m_windowHost->keyWindowBounds(width, height);
        };
        links.idleTimer = [this](bool disabled) { m_backend.setIdleTimerDisabled(disabled); };
        links.backgroundTaskRunning = [this] { return m_lifecycle->isBackgroundTaskRunning(); };
        links.endBackgroundTask = [this] { m_lifecycle->endBackgroundTask(); };
        player->connectShell(std::move(links));
        // The hook sees a player whose factory and shell links are in place but whose window does
        // not exist yet.
        if (m_playerSetUp)
            m_playerSetUp(*player);
    }

    HostWindowOptions window;
    window.title = m_descriptor.initialWindowTitle();
    // The fallback is the bundle's file name without its extension: a path ending in Sample.app
    // gives the title Sample.
    if (window.title.empty())
        window.title = std::filesystem::path(m_descriptor.bundlePath()).stem().string();
    window.widthPoints = m_descriptor.device().widthPoints;
    window.heightPoints = m_descriptor.device().heightPoints;
    window.scale = m_descriptor.device().scale;
    // Must come before openWindow, as it may swap the two sides and change m_launchOrientation.
    // The window handle is still 0 here, so the orientation mask follows the application's own
    // setting alone.
    turnWindowToSupportedOrientation(window.widthPoints, window.heightPoints);
    Result<int32_t> opened = m_backend.openWindow(window);
    // Returning here leaves the stage view, the clock and the controllers null and enterVM
    // unposted, which is why methods that can run later test these members first.
    if (!opened) {
        fail(opened.error().message);
        return;
    }
    // A handle of 0 means no window throughout this class, and windowClosed sets it back to 0.
    m_mainWindow = *opened;
    m_windowWidth = window.widthPoints;
    m_windowHeight = window.heightPoints;
    m_windowHost = std::make_unique<HostWindowHost>(m_backend, m_runtime, m_descriptor);
    m_windowHost->setMainWindow(m_mainWindow);
    // The stage view of the window and the stage it shows: the root movie plays on it once the VM is
    // entered.
    m_stageView = std::make_unique<CTStageView>(window.widthPoints, window.heightPoints);
    // The two-finger tap's window runs on the application's loop.
    m_stageView->setInputRunLoop(&m_backend.runLoop());
    m_windowHost->setStageView(m_stageView.get());
    // The stage's root controller turns the stage by its orientation policy.
    m_rotationWindow
        = std::make_unique<HostRotationWindow>(m_backend.runLoop(), m_runtime, m_descriptor, m_stageView.get(), [this] {
              layOutStageView();
              if (m_stage)
                  m_stage->requestFullPresent();
          });
    m_rotationWindow->setWindowSize(m_windowWidth, m_windowHeight);
    m_rotationWindow->setStatusBarOrientation(m_launchOrientation);
    m_rootController = std::make_unique<CTStandaloneViewController>(*m_rotationWindow, m_stageView.get());
    m_rootController->setInitialOrientation(m_launchOrientation);
    // The descriptor's aspect ratio and auto-orientation, as the view client applies them.
    m_rootController->setAspectRatio(m_descriptor.wantsPortrait() ? 1 : m_descriptor.wantsLandscape() ? 2 : 3);
    m_rootController->setAutoOrients(m_descriptor.autoOrients());
    m_stageView->setRootController(m_rootController.get());
    // The listener can outlast the controller, which tearDownStage resets before the view, so it
    // tests the member rather than capturing the pointer.
    m_stageView->setDidLoadListener([this](const char*) {
        if (m_rootController)
            m_rootController->stageViewDidLoad();
    });
    layOutStageView();
    // The window's input goes to the stage view, which hands it to the stage, unless an alert of the
    // program's own is up over it.
    m_windowAlert = std::make_unique<WindowAlert>(
        m_stageView.get(), [this](double windowX, double windowY, double& stageX, double& stageY) {
            // Turns a window point into a stage point. With a stage shown 550 points wide in a
            // view placed at x 20 and 275 wide, the ratio is 2 and window x 120 becomes (120 - 20)
            // * 2 = 200. One ratio serves both axes because the fit keeps the stage's shape.
            const CTStageView::Rect placed = m_stageView->frame();
            // m_shownStageWidth is set by the first showInWindow, so before any frame was shown
            // there is no stage point to give.
            if (placed.width <= 0 || placed.height <= 0 || m_shownStageWidth <= 0)
                return false;
            const double ratio = m_shownStageWidth / placed.width;
            stageX = (windowX - placed.x) * ratio;
            stageY = (windowY - placed.y) * ratio;
            return true;
        });
    m_windowAlert->setChanged([this] {
        if (m_stage)
            m_stage->requestFullPresent();
    });
    m_backend.setInputReceiver(m_mainWindow, m_windowAlert.get());
    // The display's clock: the stage ticks on it, then the delegate hears the tick.
    m_clock = std::make_unique<DisplayLinkClock>(&m_backend, m_options.displayLinkIntervalMs);
    View* view = nullptr;
    // The stage belongs to the runtime and m_stage only points to it, until tearDownStage closes
    // it. Without a player there is no stage, and view stays null for the window below.
    if (m_runtime.player()) {
        m_stage = &m_runtime.openStage(StageShell { *this, *m_clock }, m_stageView.get());
        view = &m_stage->view();
    }
    // The player's window, made by its platform factory; a player of another platform's factory, or
    // none, still gets the application's window.
    CTPlayer* windowPlayer = m_runtime.player();
    std::unique_ptr<Window> made(
        windowPlayer ? windowPlayer->platformFactory().createWindow(windowPlayer, view, 0) : nullptr);
    // Ownership moves from the base pointer to the typed one: release comes first so that made
    // does not delete the same object at the end of launch. A window of another type stays in
    // made, is destroyed there, and a CTWindow is built directly instead.
    if (auto* window = dynamic_cast<CTWindow*>(made.get())) {
        made.release();
        m_playerWindow.reset(window);
    } else {
        m_playerWindow = std::make_unique<CTWindow>(windowPlayer, view, *m_windowHost);
    }
    if (view)
        view->setWindow(m_playerWindow.get());
    if (CTPlayer* player = m_runtime.player())
        player->setShellWindow(m_playerWindow.get());
    // The attach step sets the window up without window options.
    m_playerWindow->setUp(nullptr);
    m_afterTickSubscription = m_clock->subscribe([this] { afterStageTick(); });
    m_clock->start(false);
    // The VM is entered on the next turn of the run loop, once launching has finished.
    m_backend.runLoop().post([this] { enterVM(); });
}

// Posted once by launch. It gathers the arguments, fills in the descriptor's part, enters the VM,
// then activates the player and, in a recording run, writes the first frame.
void HostAppDelegate::enterVM()
{
    // An exit asked for while launching ends the run before the VM is entered.
    endIfExitRequested();
    if (m_backend.terminated())
        return;
    std::vector<std::string> arguments = launchArguments();
    // Set before the entry rather than after it: the arguments have been collected by now, so a
    // URL or file arriving from here on has to go out as an invoke event instead of being stored.
    m_haveEnteredMvm = true;
    // The descriptor's part of the entry: the launch arguments, the application's identity and
    // version and the URL resolution flag.
    m_descriptor.setArgs(std::move(arguments));
    // An application object that already exists keeps the identity it has; only its version is set
    // below.
    if (!m_runtime.application())
        m_runtime.setApplicationIdentity(m_descriptor.appID(), "");
    if (NativeApplicationObject* application = m_runtime.application())
        application->setApplicationVersion(m_descriptor.version());
    if (CTPlayer* player = m_runtime.player())
        player->setResolveURLAgainstRootSWF(m_descriptor.resolveURLAgainstRootSWF());
    Result<ORBRuntime::EnteredVM> entered = m_runtime.enterVM(m_descriptor);
    // Files that came before the entry went into its arguments.
    m_openQueue.clear();
    if (!entered) {
        fail(entered.error().message);
        return;
    }
    // Unlike m_haveEnteredMvm, this is set only after the entry succeeded. afterStageTick writes
    // no frames until then.
    m_vmEntered = true;
    if (CTPlayer* player = m_runtime.player())
        player->setActive(true, true);
    // Entering the VM can itself lead to an exit request, which would otherwise wait for the next
    // tick.
    endIfExitRequested();
    if (m_options.endAfterEntering)
        m_backend.terminate();
    else if (m_options.framesToWrite > 0)
        writeFrameIfDue(true);
}

// Hears each clock tick. Frames are written only after a successful entry and while the backend
// still runs, and the exit check runs on every tick whether or not frames are recorded.
void HostAppDelegate::afterStageTick()
{
    if (m_vmEntered && !m_backend.terminated() && m_options.framesToWrite > 0)
        writeFrameIfDue(false);
    endIfExitRequested();
}

// Converts the content size from points to device pixels and drops any fraction: 320 x 480 points
// at scale 2 are 640 x 960. Without a stage view both results are 0, so the caller never reads
// unset values.
void HostAppDelegate::viewSizeInPixels(int32_t& width, int32_t& height)
{
    width = height = 0;
    if (!m_stageView)
        return;
    width = static_cast<int32_t>(m_stageView->contentWidth() * CTUtilities::scale());
    height = static_cast<int32_t>(m_stageView->contentHeight() * CTUtilities::scale());
}

double HostAppDelegate::screenScale() { return CTUtilities::scale(); }

void HostAppDelegate::setContentSize(int32_t width, int32_t height)
{
    if (m_stageView)
        m_stageView->setContentSize(static_cast<float>(width), static_cast<float>(height));
}

void HostAppDelegate::present(PixelBuffer& frame, const SRECT* rects, int32_t count)
{
    showInWindow(frame, rects, count);
}

bool HostAppDelegate::showsNativeViews() { return m_stageView && m_stageView->showsTextControls(); }

void HostAppDelegate::paintNativeViews(PixelBuffer& frame)
{
    if (!m_stageView)
        return;
    // The painter takes its stride in pixels, so the byte stride is divided by the 4 bytes of a
    // pixel.
    m_stageView->paintTextControls(reinterpret_cast<uint32_t*>(frame.row(0)), frame.width(), frame.height(),
        static_cast<int32_t>(frame.rowBytes() / 4));
    m_stageView->textControlsChanged();
}

// A recording run answers false without asking the view, so a change in a text control alone does
// not count as a change there and the frames follow the movie.
bool HostAppDelegate::nativeViewsChanged()
{
    return m_stageView && m_mainWindow && m_options.framesToWrite == 0 && m_stageView->textControlsChanged();
}

std::unique_ptr<ShellClipScope> HostAppDelegate::openClipScope(RasterTarget* surface, const SRECT* clip)
{
    return m_shellServices->openClipScope(surface, clip);
}

PlatformTextHelper* HostAppDelegate::textHelper() { return m_shellServices->textHelper(); }

int32_t HostAppDelegate::textServiceStatus() { return m_shellServices->textServiceStatus(); }

std::vector<std::string> HostAppDelegate::deviceFontFamilies() { return m_shellServices->deviceFontFamilies(); }

fonts::FontFace* HostAppDelegate::textEngineDeviceFace(const std::string& name, bool bold, bool italic)
{
    return m_shellServices->textEngineDeviceFace(name, bold, italic);
}

fonts::FontFace* HostAppDelegate::textEngineDefaultFace() { return m_shellServices->textEngineDefaultFace(); }

const fonts::FontFallbackTable* HostAppDelegate::textEngineFallbackTable()
{
    return m_shellServices->textEngineFallbackTable();
}

// With no alert window to show it, the alert is answered at once with button 0, so a caller
// waiting for the answer still goes on. The callback may be empty.
void HostAppDelegate::showAlert(const std::string& title, const std::string& message,
    const std::vector<std::string>& buttons, AlertHost::Pressed pressed)
{
    if (!m_windowAlert) {
        if (pressed)
            pressed(0);
        return;
    }
    m_windowAlert->show(title, message, buttons, std::move(pressed));
}

// Returns true when it has shown the pixels itself, and the caller must then not show them again.
// The caller holds the lock on the pixels during the call.
bool HostAppDelegate::showAlertOver(PixelBuffer& pixels)
{
    if (!m_windowAlert || !m_windowAlert->isUp())
        return false;
    // The alert is drawn over a copy, so the stage's own pixels stay the stage's.
    const int32_t width = pixels.width(), height = pixels.height();
    m_alertPixels.resize(size_t(width) * size_t(height));
    // Copied row by row because the source may have padding at the end of a row, while the copy is
    // packed with exactly width pixels a row. The paint and show calls below rely on that packing.
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels.row(y));
        std::copy(row, row + width, m_alertPixels.begin() + std::ptrdiff_t(size_t(y) * size_t(width)));
    }
    m_windowAlert->paint(m_alertPixels.data(), width, height, width, m_descriptor.device().scale);
    // The whole surface is passed as changed, since the caller's rectangles cover only the stage's
    // changes and not what the alert drew.
    const HostRect all { 0, 0, width, height };
    (void)m_backend.showPixels(
        m_mainWindow, reinterpret_cast<const uint8_t*>(m_alertPixels.data()), width, height, width * 4, &all, 1);
    return true;
}

// Sends a frame to the window, with the alert on top when one is up. Once the lock is taken, both
// ways out release it.
void HostAppDelegate::showInWindow(PixelBuffer& pixels, const SRECT* rects, int32_t count)
{
    if (!m_mainWindow || !pixels.lockPixels(nullptr, 0))
        return;
    // The stage's width in points, which the alert's coordinate conversion needs: 1100 pixels at
    // scale 2 give 550. It is stored before the alert is tried, so that an alert over this very
    // frame has it.
    m_shownStageWidth = pixels.width() / m_descriptor.device().scale;
    if (showAlertOver(pixels)) {
        pixels.unlockPixels(0);
        return;
    }
    std::vector<HostRect> changed;
    // A negative count would become an enormous size when converted, so it is held at 0; the loop
    // then adds nothing.
    changed.reserve(static_cast<size_t>(std::max(count, 0)));
    // Changes corner pairs into origin and size: a rectangle from (10, 20) to (50, 40) becomes x
    // 10, y 20, width 40, height 20.
    for (int32_t i = 0; i < count; ++i)
        changed.push_back(
            HostRect { rects[i].xmin, rects[i].ymin, rects[i].xmax - rects[i].xmin, rects[i].ymax - rects[i].ymin });
    // A window that shows no pixels (a backend without a display) or could not show them this time has
    // nothing to retry: the backend shows the whole surface again once it can.
    (void)m_backend.showPixels(m_mainWindow, pixels.baseAddress(), pixels.width(), pixels.height(), pixels.rowBytes(),
        changed.data(), static_cast<int32_t>(changed.size()));
    pixels.unlockPixels(0);
}

// Events for other windows are ignored. The new size is stored first because layOutStageView reads
// it from the members. The full present at the end is needed because the change rectangles of an
// ordinary frame would not repaint everything at the new size.
void HostAppDelegate::windowResized(int32_t window, double widthPoints, double heightPoints)
{
    if (window != m_mainWindow)
        return;
    m_windowWidth = widthPoints;
    m_windowHeight = heightPoints;
    if (m_stageView)
        layOutStageView();
    if (m_rotationWindow)
        m_rotationWindow->setWindowSize(widthPoints, heightPoints);
    if (m_stage)
        m_stage->requestFullPresent();
}

void HostAppDelegate::deviceOrientationChanged(int32_t orientation)
{
    // Recorded even when the window does not turn, because supportedInterfaceOrientationsForWindow
    // reads it back later.
    CTUtilities::setDeviceOrientation(orientation);
    if (!m_rootController || m_backend.terminated())
        return;
    // Face up, face down and unknown turn nothing; otherwise the window turns when the policy lets it.
    int32_t target = CTStandaloneViewController::interfaceOrientationForDevice(orientation);
    // All the conditions must hold: a target other than 0, a policy that allows turning, the
    // target's bit in the mask, and the controller's consent to this target. For target 3 the bit
    // is 1 << 3 = 8, which is in the landscape mask 24 but not in the portrait mask 6.
    if (!target || !m_rootController->shouldAutorotate()
        || !(m_rootController->supportedInterfaceOrientations() & (1 << target))
        || !m_rootController->shouldAutorotateToInterfaceOrientation(target))
        return;
    m_rotationWindow->setStatusBarOrientation(target);
    m_rootController->viewWillTransitionToDeviceOrientation(
        orientation, HostRotationWindow::kStatusBarAnimationSeconds);
    endIfExitRequested();
}

void HostAppDelegate::restartAnimation(bool reduced)
{
    if (m_clock)
        m_clock->restart(reduced);
}

// Follows the chain from the player to its view, the view's client and the text controller. Any
// link may be missing, and a client of another type fails the cast, in which case nothing scrolls.
void HostAppDelegate::scrollEditTextIntoViewIfKeyboardActive()
{
    CTPlayer* player = m_runtime.player();
    View* view = player ? player->view() : nullptr;
    auto* client = view ? dynamic_cast<IosViewClient*>(view->client()) : nullptr;
    TextEditController* editor = client ? client->controller() : nullptr;
    if (editor && editor->isKeyboardActive())
        editor->scrollEditTextIntoView();
}

// Stores the expiry callback under a new number. It stays there until endBackgroundTask removes
// it; expiring a task does not remove it by itself.
int32_t HostAppDelegate::beginBackgroundTask(std::function<void()> expired)
{
    int32_t task = ++m_lastBackgroundTask;
    m_backgroundTasks.emplace(task, std::move(expired));
    return task;
}

void HostAppDelegate::endBackgroundTask(int32_t task) { m_backgroundTasks.erase(task); }

void HostAppDelegate::expireBackgroundTasks()
{
    // Works on a copy because a callback may end its own task, which erases it from
    // m_backgroundTasks and would invalidate an iterator into that map. The lookup in the live map
    // skips tasks ended meanwhile: if the callback of task 1 also ends task 2, the callback of
    // task 2 is not run.
    std::map<int32_t, std::function<void()>> tasks = m_backgroundTasks;
    for (auto& [task, expired] : tasks) {
        if (m_backgroundTasks.count(task) && expired)
            expired();
    }
}

void HostAppDelegate::setAppDidBecomeActive()
{
    if (m_rootController)
        m_rootController->setAppDidBecomeActive(true);
}

// Only asks the backend to close. The handle is cleared in windowClosed, so once that has been
// reported a further call does nothing.
void HostAppDelegate::closeMainWindow()
{
    if (m_mainWindow)
        m_backend.closeWindow(m_mainWindow);
}

void HostAppDelegate::log(const std::string& line) { std::cerr << line << '\n'; }

// Needs a stage view: launch calls it after making one, and windowResized tests for it first.
void HostAppDelegate::layOutStageView()
{
    // The backend shows the stage's pixels fitted to the window, their shape kept, centred.
    m_stageView->fitInWindow(m_windowWidth, m_windowHeight);
}

// Writes the stage's current frame when the root movie has advanced since the last one written. A
// tick without a new step is only counted, so the files follow the movie's frames and not the
// clock's ticks. The first call skips that comparison because there is no earlier step count to
// compare with.
void HostAppDelegate::writeFrameIfDue(bool first)
{
    if (!m_stage || m_framesWritten >= m_options.framesToWrite)
        return;
    int32_t steps = m_stage->rootMovieSteps();
    if (!first && steps == m_stepsAtLastFrame) {
        // The count starts again with each written frame. The run fails on the first tick beyond
        // the limit, so a movie that has stopped does not keep a recording run going forever.
        if (++m_ticksWithoutFrame > kMaxTicksWithoutFrame)
            fail("the root movie ran no frame for " + std::to_string(kMaxTicksWithoutFrame) + " ticks after "
                + std::to_string(m_framesWritten) + " of " + std::to_string(m_options.framesToWrite)
                + " frames were written");
        return;
    }
    m_ticksWithoutFrame = 0;
    m_stepsAtLastFrame = steps;
    PixelBuffer* pixels = m_stage->finishedFrame();
    if (!pixels) {
        SRECT frame;
        fail(m_runtime.rootMovieFrame(frame) ? stageWithoutPixels(frame, m_descriptor.device().scale)
                                             : std::string("the stage has no pixels to write"));
        return;
    }
    // File numbers start at 1: with no frame written yet the name is frame-1.png.
    std::string path
        = (std::filesystem::path(m_options.framesFolder) / ("frame-" + std::to_string(m_framesWritten + 1) + ".png"))
              .string();
    if (!m_frameWriter)
        m_frameWriter = std::make_unique<FrameFileWriter>(FrameFileWriter::defaultThreadCount());
    if (!m_frameWriter->write(*pixels, std::move(path))) {
        fail(m_frameWriter->failure());
        return;
    }
    // The last frame ends the run. The writer is finished before terminating, and the function
    // returns before any scripted input, since no later frame would show its effect.
    if (++m_framesWritten == m_options.framesToWrite) {
        finishFrames();
        m_backend.terminate();
        return;
    }
    deliverTapsAfterFrame(m_framesWritten, pixels->width(), pixels->height());
}

// Plays the scripted input by frame number. Whatever is due at frame N is sent after frame N was
// written, so N + 1 is the first frame that can show it. A tap goes down after its frame and up
// after the next one. A drag of 4 steps at frame 10 goes down after 10, moves after 11 to 14 and
// lifts after 15.
void HostAppDelegate::deliverTapsAfterFrame(int32_t frame, int32_t frameWidth, int32_t frameHeight)
{
    const std::vector<ScriptedInput>& inputs = m_options.taps;
    // On the next turn of the run loop, outside the stage's tick.
    auto post = [this](HostInput input) {
        m_backend.runLoop().post([this, input = std::move(input)] { m_backend.deliver(input); });
    };
    auto touch = [&](double x, double y, HostTouch::Phase phase) {
        HostTouch finger;
        finger.phase = phase;
        windowPointOfScript(x, y, frameWidth, frameHeight, finger.x, finger.y);
        post(HostInput::touchInput(m_mainWindow, finger));
    };
    // m_nextTap points past the input started last, and only that one is followed up. A drag
    // therefore needs steps + 1 frames before the next entry begins. An entry due on exactly that
    // frame works, as the lift is posted here before the new input starts below.
    if (m_nextTap > 0) {
        const ScriptedInput& last = inputs[m_nextTap - 1];
        const int32_t since = frame - last.frame;
        if (last.kind == ScriptedInput::Kind::Tap && since == 1)
            touch(last.x, last.y, HostTouch::Phase::Ended);
        if (last.kind == ScriptedInput::Kind::Drag && since >= 1 && since <= last.steps) {
            // The share of the way covered so far: a drag from x 100 to 200 in 4 steps moves to
            // 125, 150, 175 and 200. The division cannot be by 0, because since is at least 1 and
            // at most steps.
            const double share = double(since) / last.steps;
            touch(last.x + (last.toX - last.x) * share, last.y + (last.toY - last.y) * share, HostTouch::Phase::Moved);
        }
        if (last.kind == ScriptedInput::Kind::Drag && since == last.steps + 1)
            touch(last.toX, last.toY, HostTouch::Phase::Ended);
    }
    // Entries are matched by an equal frame number, at most one a call, and in list order. The
    // list therefore has to be in ascending order with no two entries on one frame; an entry whose
    // frame has gone by would hold back those after it.
    if (m_nextTap >= inputs.size() || inputs[m_nextTap].frame != frame)
        return;
    const ScriptedInput& input = inputs[m_nextTap++];
    switch (input.kind) {
    case ScriptedInput::Kind::Tap:
    case ScriptedInput::Kind::Drag:
        touch(input.x, input.y, HostTouch::Phase::Began);
        break;
    case ScriptedInput::Kind::Type: {
        HostInput typed = HostInput::of(HostInput::Kind::Text, m_mainWindow);
        typed.text = input.text;
        post(std::move(typed));
        break;
    }
    case ScriptedInput::Kind::Key: {
        HostKey key;
        key.code = input.key;
        // The press and the release are queued one after the other and arrive in that order. Each
        // post carries its own input, so changing key in between does not alter the press.
        post(HostInput::keyInput(m_mainWindow, key));
        key.down = false;
        post(HostInput::keyInput(m_mainWindow, key));
        break;
    }
    case ScriptedInput::Kind::Alert:
        if (m_options.answerAlert)
            m_options.answerAlert(input.button);
        break;
    }
}

// Converts a scripted point to window points. Unless the script is in frame pixels, the point
// passes through unchanged. With a frame 1100 pixels wide shown at x 20 and 275 wide, pixel x 400
// becomes 20 + 400 * 275 / 1100 = 120.
void HostAppDelegate::windowPointOfScript(
    double x, double y, int32_t frameWidth, int32_t frameHeight, double& windowX, double& windowY) const
{
    windowX = x;
    windowY = y;
    if (!m_options.scriptInFramePixels || frameWidth <= 0 || frameHeight <= 0)
        return;
    // The frame is the stage at the device's pixels; the view shows the stage fitted to the window.
    const CTStageView::Rect placed = m_stageView ? m_stageView->frame() : CTStageView::Rect {};
    // Without a placed view the pixels are only divided by the device's scale: x 400 at scale 2 is
    // 200.
    if (placed.width <= 0 || placed.height <= 0) {
        const double scale = m_descriptor.device().scale;
        windowX = x / scale;
        windowY = y / scale;
        return;
    }
    windowX = placed.x + x * placed.width / frameWidth;
    windowY = placed.y + y * placed.height / frameHeight;
}

// Called after the last frame and again when the loop has ended, which covers a run that stopped
// before writing all its frames. Without a writer it does nothing.
void HostAppDelegate::finishFrames()
{
    if (m_frameWriter && !m_frameWriter->finish())
        fail(m_frameWriter->failure());
}

// Takes the stage apart so that each raw pointer is cleared before the object it points to is
// destroyed. The stage view goes last because the root controller, the rotation window and the
// window host were all given its pointer.
void HostAppDelegate::tearDownStage()
{
    if (m_stage) {
        // The view and the player both hold the player's window by raw pointer, so both are
        // cleared before m_playerWindow is reset.
        m_stage->view().setWindow(nullptr);
        m_stage->detachRootMovie();
    }
    if (CTPlayer* player = m_runtime.player())
        player->setShellWindow(nullptr);
    m_playerWindow.reset();
    if (m_stage)
        m_runtime.closeStage();
    m_stage = nullptr;
    if (m_stageView) {
        m_stageView->setRootController(nullptr);
        if (m_mainWindow && m_backend.inputReceiver(m_mainWindow) == m_stageView.get())
            m_backend.setInputReceiver(m_mainWindow, nullptr);
    }
    m_rootController.reset();
    m_rotationWindow.reset();
    // The player is left alone if it has been given another stage view in the meantime.
    if (CTPlayer* player = m_runtime.player(); player && player->stageView() == m_stageView.get())
        player->setStageView(nullptr);
    if (m_windowHost)
        m_windowHost->setStageView(nullptr);
    m_stageView.reset();
}

// Queued files replace all process arguments but the first. With process arguments {app, -psn_1}
// and the files a and b queued, the result is {app, a, b}. With an empty queue the process
// arguments are used as they are.
std::vector<std::string> HostAppDelegate::launchArguments() const
{
    std::vector<std::string> arguments;
    const std::vector<std::string>& process = m_options.processArguments;
    if (!m_openQueue.empty()) {
        if (!process.empty())
            arguments.push_back(process[0]);
        arguments.insert(arguments.end(), m_openQueue.begin(), m_openQueue.end());
    } else {
        arguments = process;
    }
    // The flag is dropped only when it is the first argument after the program's name; elsewhere
    // it is passed on.
    if (arguments.size() > 1 && arguments[1] == "-RegisterForSystemEvents")
        arguments.erase(arguments.begin() + 1);
    return arguments;
}

// Reports the request as handled on every path, including when there is no player to tell.
bool HostAppDelegate::openURL(const std::string& url, const std::optional<std::string>& sourceApplication,
    const std::optional<std::string>& annotation)
{
    // The descriptor holds a single URL, so a second request before the entry replaces the first.
    // A missing source or annotation is stored as an empty string.
    if (!m_haveEnteredMvm) {
        // The launch invoke event carries it.
        m_descriptor.setUrlToOpen(url);
        m_descriptor.setSourceApp(sourceApplication.value_or(""));
        m_descriptor.setAnnotation(annotation.value_or(""));
        return true;
    }
    CTPlayer* player = m_runtime.player();
    if (!player)
        return true;
    // Below API version 25 the event carries the URL alone and no reason. From 25 on it has three
    // arguments and the reason openUrl, with null standing for a source or annotation that was not
    // given.
    if (player->apiVersion() < 25) {
        sendInvokeEvent(m_runtime, { url.c_str() }, nullptr);
        return true;
    }
    sendInvokeEvent(m_runtime,
        { url.c_str(), sourceApplication ? sourceApplication->c_str() : nullptr,
            annotation ? annotation->c_str() : nullptr },
        "openUrl");
    return true;
}

// Only the web browsing activity is acted on; other types return true as well, with nothing done.
// The page's address then takes the same two routes as in openURL, except that the event has just
// the one argument at any API version.
bool HostAppDelegate::continueUserActivity(const std::string& activityType, const std::string& webpageUrl)
{
    if (activityType != kBrowsingWebActivityType)
        return true;
    if (!m_haveEnteredMvm) {
        m_descriptor.setUrlToOpen(webpageUrl);
        m_descriptor.setSourceApp("");
        m_descriptor.setAnnotation("");
        return true;
    }
    CTPlayer* player = m_runtime.player();
    if (player)
        sendInvokeEvent(m_runtime, { webpageUrl.c_str() }, player->apiVersion() >= 25 ? "openUrl" : nullptr);
    return true;
}

bool HostAppDelegate::openFiles(const std::vector<std::string>& paths)
{
    if (m_haveEnteredMvm) {
        std::vector<const char*> arguments;
        for (const std::string& path : paths)
            arguments.push_back(path.c_str());
        // Whether a listener prevented the default is kept only here; the URL requests discard it.
        m_lastInvokeEventCancelled = sendInvokeEvent(m_runtime, arguments, nullptr);
        return true;
    }
    // Before the entry, files are queued only if the first argument after the program's name
    // begins with -psn_; rfind from position 0 tests just that prefix. Otherwise the queue is
    // untouched and launchArguments uses the process arguments.
    const std::vector<std::string>& process = m_options.processArguments;
    if (process.size() > 1 && process[1].rfind("-psn_", 0) == 0)
        m_openQueue.insert(m_openQueue.end(), paths.begin(), paths.end());
    return true;
}

// Works from its arguments alone. The setting chooses the starting mask, and with a window the
// current orientation and the controller's ratio can only add to it. For "landscape" without a
// window the result is 24; with a window at orientation 1 it is 24 | 6 = 30.
int32_t HostAppDelegate::supportedInterfaceOrientations(int32_t systemMajorVersion,
    const std::string& aspectRatioSetting, bool hasWindow, int32_t statusBarOrientation, int32_t controllerAspectRatio)
{
    if (systemMajorVersion < 8)
        return kAllMask;
    int32_t mask = aspectRatioSetting == "landscape" ? kLandscapeMask
        : aspectRatioSetting == "portrait"           ? kPortraitMask
                                                     : kAllMask;
    if (!hasWindow)
        return mask;
    // Keeps the orientation the window is already in among the supported ones. A value outside 1
    // to 4 opens all of them.
    if (statusBarOrientation == 1 || statusBarOrientation == 2)
        mask |= kPortraitMask;
    else if (statusBarOrientation == 3 || statusBarOrientation == 4)
        mask |= kLandscapeMask;
    else
        mask = kAllMask;
    // The numbers match those launch gives the root controller: 1 for portrait, 2 for landscape, 3
    // for neither. A value of 0, used when there is no stage view, leaves the mask as it is.
    if (controllerAspectRatio == 1)
        mask |= kPortraitMask;
    else if (controllerAspectRatio == 2)
        mask |= kLandscapeMask;
    else if (controllerAspectRatio == 3)
        mask = kAllMask;
    return mask;
}

// Swaps the sides only when the mask excludes the current shape and includes the other: 320 x 480
// with mask 24 becomes 480 x 320, and launch orientation 1 or 2 becomes 3. A square window is
// never turned, and a launch orientation that already suits the new shape is kept.
void HostAppDelegate::turnWindowToSupportedOrientation(double& widthPoints, double& heightPoints)
{
    // The application's own orientations before there is a window: a landscape-only application
    // starts in landscape, a portrait-only one in portrait.
    const int32_t mask = supportedInterfaceOrientationsForWindow();
    const bool portrait = widthPoints < heightPoints;
    if (portrait && !(mask & kPortraitMask) && (mask & kLandscapeMask)) {
        std::swap(widthPoints, heightPoints);
        if (m_launchOrientation == 1 || m_launchOrientation == 2)
            m_launchOrientation = 3;
    } else if (!portrait && widthPoints != heightPoints && !(mask & kLandscapeMask) && (mask & kPortraitMask)) {
        std::swap(widthPoints, heightPoints);
        if (m_launchOrientation == 3 || m_launchOrientation == 4)
            m_launchOrientation = 1;
    }
}

// Collects the inputs for the static function from the descriptor, the window and the device. A
// CTAspectRatio entry that is not a string counts as not set.
int32_t HostAppDelegate::supportedInterfaceOrientationsForWindow()
{
    std::string setting;
    if (const InfoValue* value = m_descriptor.infoValue("CTAspectRatio");
        value && value->kind == InfoValue::Kind::String)
        setting = value->text;
    // Only the leading number counts: "9.3" gives 9. Text without one gives 0, which is below 8
    // and so allows all orientations.
    int32_t major = std::atoi(m_descriptor.device().systemVersion.c_str());
    CTStageView* stageView = m_windowHost ? m_windowHost->stageView() : nullptr;
    return supportedInterfaceOrientations(
        major, setting, m_mainWindow != 0, CTUtilities::deviceOrientation(), stageView ? stageView->aspectRatio() : 0);
}

void HostAppDelegate::startRedrawTimer(uint32_t ms)
{
    // A running timer is not stopped first.
    m_redrawTimer = m_backend.runLoop().addTimer(static_cast<int32_t>(ms), 0, [this] {
        if (CTPlayer* player = m_runtime.player())
            player->invalidateWindow();
    });
}

void HostAppDelegate::stopRedrawTimer()
{
    // A timer number of 0 means that none is set, which makes a repeated stop harmless.
    if (!m_redrawTimer)
        return;
    m_backend.runLoop().cancelTimer(m_redrawTimer);
    m_redrawTimer = 0;
}

void HostAppDelegate::startPlayerTimer(uint32_t ms)
{
    m_playerTimer = m_backend.runLoop().addTimer(
        static_cast<int32_t>(ms), static_cast<int32_t>(ms), [this] { playerTimerAction(); });
}

void HostAppDelegate::stopPlayerTimer()
{
    if (!m_playerTimer)
        return;
    m_backend.runLoop().cancelTimer(m_playerTimer);
    m_playerTimer = 0;
}

// One tick of the player's timer. The movie advances first, then transfers, network objects and
// queued messages are served, and sound comes last, all within a single entry bracket.
void HostAppDelegate::playerTimerAction()
{
    CTPlayer* player = m_runtime.player();
    if (!player)
        return;
    // A run that writes frames waits a little for the network transfers under way at each tick, so
    // that its frames follow what a server answers rather than how fast the virtual clock runs.
    const int32_t transferWaitMs = m_options.framesToWrite > 0 ? kRecordedTransferWaitMs : 0;
    PlayerEntry entry(player);
    entry.run([player, transferWaitMs] {
        CorePlayer::DoPlay(player, true);
        player->timerGlue().serviceTransfers(transferWaitMs);
        player->serviceNetworkObjects();
        player->processAsyncMessages(playingDrainBudgetMs(*player));
        if (SoundOutput* output = player->soundOutput()) {
            if (output->mixesOnTick())
                output->mixPolled();
            // An output that failed to open paces itself on the tick.
            output->paceOutput();
        }
    });
}

// Limits how long one drain of the message queue may take, in milliseconds, so the queue cannot
// hold up playing without end. Without a root movie there is no frame rate to go by and the fixed
// idle budget is used.
int32_t HostAppDelegate::playingDrainBudgetMs(const CorePlayer& player)
{
    // About three frame periods: 101 ms at 30 frames per second.
    if (!player.rootMovie())
        return kIdleDrainBudgetMs;
    return static_cast<int32_t>(player.rootMovie()->framePeriod() / 0.33);
}

// Chooses how queued messages reach the main thread. While the player is playing, the shared drain
// of this class is used, and a pending one covers further wakes. Otherwise a service object is
// created for the player and put on the run loop, and if none is created nothing is scheduled.
void HostAppDelegate::wakeMainThreadForAsyncMessages()
{
    CTPlayer* player = m_runtime.player();
    if (!player)
        return;
    if (player->isPlaying()) {
        notifyASyncMessages();
        return;
    }
    if (std::shared_ptr<ServiceASyncOnMainThread> service = ServiceASyncOnMainThread::create(player)) {
        ++m_drainsScheduled;
        service->service(m_backend.runLoop());
    }
}

void HostAppDelegate::notifyASyncMessages()
{
    // Concurrent producers schedule at most one drain.
    if (m_asyncNotificationPending.exchange(true))
        return;
    ++m_drainsScheduled;
    m_backend.runLoop().post([this] { processASyncMessages(); });
}

void HostAppDelegate::processASyncMessages()
{
    // Looked up again here because the drain was posted earlier and runs on a later turn of the
    // loop.
    CTPlayer* player = m_runtime.player();
    // With the heap unavailable the drain is abandoned and the flag stays set.
    if (!player || tbgc::heapUnavailable())
        return;
    player->processAsyncMessages(playingDrainBudgetMs(*player));
    m_asyncNotificationPending.store(false);
    endIfExitRequested();
}

// Called at the points where script may just have asked to exit: after the entry, a tick, a turn
// of the window, a message drain or a closed window. The request itself only sets state in the
// runtime; this is what stops the loop.
void HostAppDelegate::endIfExitRequested()
{
    if (m_runtime.exitRequested())
        m_backend.terminate();
}

void HostAppDelegate::lifecycle(LifecycleEvent event)
{
    switch (event) {
    case LifecycleEvent::DidFinishLaunching:
        launch();
        return;
    case LifecycleEvent::ResignActive:
        m_lifecycle->applicationWillResignActive();
        return;
    case LifecycleEvent::EnterBackground:
        m_lifecycle->applicationDidEnterBackground();
        return;
    case LifecycleEvent::EnterForeground:
        m_lifecycle->applicationWillEnterForeground();
        return;
    case LifecycleEvent::BecomeActive:
        m_lifecycle->applicationDidBecomeActive();
        return;
    case LifecycleEvent::MemoryWarning:
        m_lifecycle->applicationDidReceiveMemoryWarning();
        return;
    case LifecycleEvent::Terminate:
        // The clock stops first, so that no further stage tick starts while the application is
        // being ended.
        if (m_clock)
            m_clock->stop();
        m_lifecycle->applicationWillTerminate();
        // Without a player to enter the host still ends the run with its window closed.
        m_runtime.setInSystemInitiatedExitSequence(true);
        // Closed only after the runtime was told that the system is ending the run, so the closing
        // is handled with that already known.
        closeMainWindow();
        return;
    }
}

void HostAppDelegate::windowClosed(int32_t window, bool otherWindowsOpen)
{
    // Cleared before anything else, so that later presents, closes and native view checks find no
    // window, even when the VM was never entered and the function returns early.
    if (window == m_mainWindow)
        m_mainWindow = 0;
    // An exit already asked for keeps its code.
    if (!m_runtime.entered() || m_runtime.exitRequested())
        return;
    m_runtime.windowClosed(otherWindowsOpen, m_options.autoExit, m_dispatchExiting);
    endIfExitRequested();
}

} // namespace tapestry
