#pragma once

#include "platform/host/window/HostInput.h"
#include "platform/host/window/HostTextEditor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class CTGestureState;
class CTTouchInfo;
class CTStageViewController;
class HostWebView;
class CTStandaloneViewController;
class DisplayContext;
class RunLoop;
class Stage;
class View;
struct GestureEventData;
struct TouchEventData;

// The view that shows the stage. The runtime that opens the stage gives the view the stage (and with
// it the player); the view keeps the stage's content size and scales its layer to the view's bounds, receives the input
// of its window from the backend (HostInputReceiver) and hands it to the stage's input entries, and answers what the
// player's view client asks of it: its interface orientation (1 portrait, 2 upside down, 3 landscape left, 4 landscape
// right, 0 unknown) and the one it is turning to, the aspect ratio it keeps (1 portrait, 2 landscape, 3 any),
// auto-orientation, full screen, its layer's redisplay requests and the display context that renders it (not owned).
// The display's tick is the shell's clock (DisplayLinkClock), which the stage subscribes to. Main thread only.
class CTStageView final : public HostInputReceiver {
public:
    struct Point {
        double x = 0;
        double y = 0;
    };
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };
    // The view's layer: the stage renders into it at the content size, and it is scaled to the view's
    // bounds by its transform (x and y scale; 1, 1 is the identity).
    struct Layer {
        Rect bounds;
        Point position;
        Point transformScale { 1, 1 };
        bool opaque = false;
        bool delegateIsView = false;
    };
    // A view with its content size in points.
    CTStageView(double widthPoints, double heightPoints);
    // The view of the stage controller: the frame in points and the owning controller (not owned).
    // The content scale factor follows the screen and the layer is opaque.
    explicit CTStageView(const Rect& frame, CTStageViewController* controller = nullptr);
    ~CTStageView() override;
    CTStageView(const CTStageView&) = delete;
    CTStageView& operator=(const CTStageView&) = delete;

    CTStageViewController* controller() const { return m_controller; }

    // ---- The stage and its player ----
    // The stage the view shows (not owned; null: none), given by whoever opened it.
    // The web views laid over the stage view, bottom first (the platform web views add theirs
    // while attached).
    void addWebView(HostWebView* webView);
    void removeWebView(HostWebView* webView);
    const std::vector<HostWebView*>& webViews() const { return m_webViews; }
    // The native text controls laid over the stage view (the stage texts add theirs while
    // attached); a touch inside one gives it the editing focus instead of reaching the stage.
    void addTextControl(host::HostTextEditor* control);
    void removeTextControl(host::HostTextEditor* control);
    const std::vector<host::HostTextEditor*>& textControls() const { return m_textControls; }
    // The top visible control under the point (view points), or null.
    host::HostTextEditor* textControlAt(double x, double y) const;
    // Whether a text control shows over the stage (one that is not hidden).
    bool showsTextControls() const;
    // Draws the controls that show, bottom first, over the view's pixels (0xAARRGGBB premultiplied,
    // rows top first, the view's points times the screen scale).
    void paintTextControls(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords) const;
    // Whether the controls would be drawn otherwise than at the last call (their text, selection,
    // editing, frames and look): a window that shows them is shown again.
    bool textControlsChanged();
    // The web-view rule of a touch's hit test (view points): every web view with the stage web
    // view tag tells its delegate whether the touch is inside it and where (the zero point when
    // outside); a touch inside one, outside the soft-keyboard area, hides the stage's soft keyboard
    // unless the page raised its own. keyboardAreaTest answers whether a point is inside the soft
    // keyboard's area (none: never).
    void hitTestWebViews(double x, double y, const std::function<bool(double, double)>& keyboardAreaTest = {});
    // The soft-keyboard area test the touches' web-view rule uses (the view client's).
    void setSoftKeyboardAreaTest(std::function<bool(double, double)> test) { m_keyboardAreaTest = std::move(test); }
    Stage* stage() const { return m_stage; }
    void setStage(Stage* stage) { m_stage = stage; }
    // The stage's player (null without a stage).
    CorePlayer* player() const;
    // Lets the stage go: nothing more reaches it from the view.
    void unloadMovie() { m_stage = nullptr; }
    void pause();
    void resume();

    // ---- Geometry ----
    const Rect& frame() const { return m_frame; }
    // Moves and sizes the view (its bounds take the new size), then lays out the layer.
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds) { m_bounds = bounds; }
    const Layer& layer() const { return m_layer; }
    double contentScaleFactor() const { return m_contentScaleFactor; }
    void setContentScaleFactor(double scale) { m_contentScaleFactor = scale; }
    bool autoScalesContent() const { return m_autoScalesContent; }
    void setAutoScalesContent(bool on) { m_autoScalesContent = on; }
    // The stage content size in points (the movie's frame rectangle / 20); setting it lays out the
    // layer. Turning between portrait and landscape swaps it.
    double contentWidth() const { return m_contentWidth; }
    double contentHeight() const { return m_contentHeight; }
    void setContentSize(double widthPoints, double heightPoints);
    // Bounds over content size per axis; 1 on an axis without content.
    Point _scaleFactor() const;
    // The layer's scale transform: the scale factor.
    Point _scaleTransform() const { return _scaleFactor(); }
    // The layer takes the content size, centred in the view, scaled to the bounds when it auto-scales.
    void _sizeLayerToFit();
    // The view is where the stage is shown in a window of W x H points: the content size fitted to the
    // window with its shape kept, centred (all of the window before there is content). The key
    // window's bounds are the window's. The view keeps the window's size and fits itself to it again
    // before each touch.
    void fitInWindow(double windowWidth, double windowHeight);
    // Whether the view's display list scales the stage on the GPU for full screen.
    static bool _usingGPUFullScreenScaling(const View* view);
    // The root view's frame for full screen in a key window of W x H points: the window's bounds,
    // letterboxed to the aspect ratio of the full-screen source of the player's view while the stage is
    // in full screen (full width or full height, centred on the other axis). A landscape status bar
    // (orientation 3 or 4) before system 8 lays out in transposed space. The window's bounds alone when
    // there is no view with a player, no full-screen source (or one without area), or the display list
    // scales on the GPU.
    Rect fullScreenFrame(const View* view, double windowWidth, double windowHeight, int32_t statusBarOrientation) const;
    // Gives the root view that frame (setRootViewLayout).
    void updateFullScreenRect(const View* view, double windowWidth, double windowHeight, int32_t statusBarOrientation);
    // The root view takes a frame and lays itself out again.
    void setRootViewLayout(std::function<void(const Rect&)> layout) { m_rootViewLayout = std::move(layout); }

    // ---- Orientation and full screen ----
    int32_t orientation() const { return m_orientation; }
    // Turns the stage to the orientation; the turn completes at once.
    void setOrientation(int32_t orientation);
    // The orientation a turn in progress leads to; the current one when none is under way.
    int32_t pendingOrientation() const { return m_pendingOrientation; }
    // The host starts turning the view (the device turned); setOrientation completes the turn.
    void beginReorienting(int32_t orientation) { m_pendingOrientation = orientation; }
    bool isReorienting() const { return m_pendingOrientation != m_orientation; }
    // How many times the stage was turned.
    int32_t turnCount() const { return m_turnCount; }
    // The interface orientation last given to updateOrientation.
    void updateOrientation(int32_t orientation) { m_currentOrientation = orientation; }
    int32_t currentOrientation() const { return m_currentOrientation; }

    int32_t aspectRatio() const { return m_aspectRatio; }
    void setAspectRatio(int32_t aspectRatio) { m_aspectRatio = aspectRatio; }
    bool autoOrients() const { return m_autoOrients; }
    void setAutoOrients(bool on) { m_autoOrients = on; }
    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool on) { m_fullScreen = on; }
    // The root controller whose orientation policy the view client's requests go through (not owned;
    // null: the requests change the view at once).
    CTStandaloneViewController* rootController() const { return m_rootController; }
    void setRootController(CTStandaloneViewController* controller) { m_rootController = controller; }

    // ---- Display ----
    // The layer asks to be drawn again.
    void setNeedsDisplay() { ++m_redisplayRequests; }
    int32_t redisplayRequests() const { return m_redisplayRequests; }
    DisplayContext* displayContext() const { return m_displayContext; }
    // Keeps the context and asks the layer to be drawn.
    void setDisplayContext(DisplayContext* context)
    {
        m_displayContext = context;
        setNeedsDisplay();
    }
    // Ends text editing in the view; force makes the editor resign even when it would refuse.
    void endEditing(bool force);
    int32_t editingEnds() const { return m_editingEnds; }
    // The player's first tick has run: the view lays itself out again and posts
    // "CTStageViewDidLoadNotification" to whoever listens for it.
    static constexpr const char* kDidLoadNotification = "CTStageViewDidLoadNotification";
    void didLoad();
    void setDidLoadListener(std::function<void(const char*)> listener) { m_didLoadListener = std::move(listener); }
    int32_t didLoads() const { return m_didLoads; }

    // ---- Touch input (CTStageViewInput.cpp) ----
    // The first finger of a sequence is the mouse (down, moves, up, and a double click at a tap count
    // of 2); every tracked touch is a touch sample for the player; two fingers feed the gesture
    // recogniser (CTStageViewGestures.cpp). All of it reaches the stage's input entries inside the
    // stage's delivery of the raw event it came from (touch, key, text, the two-finger tap's timer:
    // one entry bracket each); without a stage the view still tracks.
    // A touch as the host reports it (its identity is the same from its begin to its end), in the
    // view's points once the view takes it.
    using Touch = HostTouch;
    using Touches = std::vector<Touch>;
    // The window's input, from the backend: a touch in the window's points goes to the view in its
    // own points (fitted to the window first); a key's usage becomes a special key or a character by
    // the host's key table; typed text is inserted. Each is one delivery of input to the stage.
    void touch(const HostTouch& touch, int32_t touchesDown) override;
    void key(const HostKey& key) override;
    void text(const std::string& utf8) override
    {
        deliver([&] { insertText(utf8); });
    }
    // touchesOfViewInEvent: how many of this view's touches are down in the event, these included.
    // When they are all these, a new sequence starts and what was tracked is dropped.
    void touchesBegan(const Touches& touches, int32_t touchesOfViewInEvent);
    void touchesMoved(const Touches& touches);
    void touchesEnded(const Touches& touches);
    // A cancelled touch ends as an ended one does.
    void touchesCancelled(const Touches& touches) { touchesEnded(touches); }
    bool canBecomeFirstResponder() const { return true; }
    // The touch's movie point to the player: a mouse down, move or up, or a double click.
    void mouseDown(const Touch& touch);
    void mouseMove(const Touch& touch);
    void mouseUp(const Touch& touch);
    void doubleClick(const Touch& touch);
    // The tracked touch's point in the player's coordinates ((0, 0) for a touch not tracked).
    Point _moviePointForTouch(const Touch& touch) const;
    // A view point in the player's coordinates: times the screen scale, through the full-screen
    // mapping, over the scale factor.
    Point _scaledPoint(Point point) const;
    // In full screen (with a player whose view has a player, no GPU full-screen scaling and a
    // full-screen source), a point of the key window's pixels to the source's: over the smaller of
    // the window's pixel width and height over the source's (axes exchanged for a landscape status
    // bar), rounded to the nearest integer. Otherwise the point unchanged.
    Point convertPointToPlayerPoint(Point point) const;
    // The key window's bounds in points (the full-screen mapping's window).
    void setKeyWindowBounds(double width, double height)
    {
        m_keyWindowWidth = width;
        m_keyWindowHeight = height;
    }
    // The run loop of the touch timers (null: none, so no two-finger tap is told by time).
    void setInputRunLoop(RunLoop* loop) { m_inputRunLoop = loop; }
    // The tracked touches in the order they began, the one that is the mouse (null: none).
    const std::vector<std::shared_ptr<CTTouchInfo>>& touchInfos() const { return m_touchInfo; }
    std::shared_ptr<CTTouchInfo> _infoForTouch(const Touch& touch) const;
    CTTouchInfo* mouseTouchInfo() const { return m_mouseTouchInfo.lock().get(); }
    int32_t activeTouchCount() const { return m_activeTouchCount; }
    int32_t touchesEndedRecursionDepth() const { return m_touchesEndedRecursionDepth; }

    // ---- Keys (CTStageViewKeys.cpp) ----
    // A hardware key: a special key (the player's special-key code) or a character key, going down
    // or up. A special key's press follows its key-down at once; a character key's press comes with
    // its text (insertText). Each reaches the stage's key entries.
    struct Key {
        int32_t special = 0;
        int32_t character = 0;
        bool numpad = false;
        bool shift = false;
        bool down = true;
    };
    void keyEvent(const Key& key);
    // Typed text (UTF-8): each character is pressed; blanks and control characters come as keys.
    void insertText(const std::string& utf8);

    // ---- Gestures (CTStageViewGestures.cpp) ----
    // A transform gesture (zoom, rotate, pan) starts when two touches are tracked and either moved
    // more than this many points; a swipe is at least kSwipeMinPoints along one axis and at most
    // kSwipeMaxCrossPoints across; a two-finger tap is two fingers down, then up, each within
    // kTwoFingerTapSeconds.
    static constexpr double kTransformStartPoints = 20;
    static constexpr double kSwipeMinPoints = 64;
    static constexpr double kSwipeMaxCrossPoints = 32;
    static constexpr double kTwoFingerTapSeconds = 0.5;
    // 0 none; 8 while a swipe is reported.
    static constexpr int32_t kSwipeGesture = 8;
    void _updateMultiTouchTransformGesture();
    void _endMultiTouchTransformGesture();
    void _checkForSwipeGesture();
    void _twoFingerTouchTimerDidFire();
    void _twoFingerTouchTimerDidFireFromTouchesBegan();
    void _twoFingerTouchTimerDidFireFromTouchesEnded();
    // Degrees of the line through two view points, y pointing up.
    float _angleOfLineFormedByPoint(Point p1, Point p2) const;
    static double _radiansForDegrees(double degrees);
    static const char* _stringForTransformGesture(int32_t gesture);
    CTGestureState& gestureState() { return *m_gestureState; }
    int32_t currentTransformGesture() const { return m_currentTransformGesture; }
    bool couldBeTwoFingerTapBegin() const { return m_couldBeTwoFingerTapBegin; }
    bool couldBeTwoFingerTapEnd() const { return m_couldBeTwoFingerTapEnd; }
    bool couldBeSwipe() const { return m_couldBeSwipe; }

private:
    std::vector<HostWebView*> m_webViews;
    std::vector<host::HostTextEditor*> m_textControls;
    std::string m_textControlsLook;
    std::function<bool(double, double)> m_keyboardAreaTest;
    // One raw event of the window's input: the body hands it to the stage's entries inside the
    // stage's delivery of input, which opens the player's entry bracket once (without a stage the body
    // runs as it is).
    void deliver(const std::function<void()>& body);
    // A touch of the window, inside its delivery.
    void takeTouch(const HostTouch& touch, int32_t touchesDown);
    void sendTouchEvent(CTTouchInfo& info);
    void sendGestureEvent(GestureEventData& record);
    void _endInfoForTouch(const Touch& touch);
    // The two-finger tap window: a one-shot timer on the input run loop.
    void scheduleTwoFingerTouchTimer(void (CTStageView::*fired)());
    void cancelTwoFingerTouchTimer();
    // A view point truncated, scaled and truncated again: a gesture's location.
    void setGestureLocation(GestureEventData& record, Point point) const;

    CTStageViewController* m_controller = nullptr;
    Stage* m_stage = nullptr;
    // The last character key that went down was on the keypad.
    bool m_keypadText = false;

    std::function<void(const Rect&)> m_rootViewLayout;

    // Geometry.
    Rect m_frame;
    Rect m_bounds;
    Layer m_layer;
    double m_contentScaleFactor = 1;
    bool m_autoScalesContent = true;
    double m_contentWidth = 0;
    double m_contentHeight = 0;

    int32_t m_orientation = 1;
    int32_t m_pendingOrientation = 1;
    int32_t m_currentOrientation = 0;
    int32_t m_turnCount = 0;
    int32_t m_aspectRatio = 3;
    bool m_autoOrients = false;
    bool m_fullScreen = false;
    CTStandaloneViewController* m_rootController = nullptr;
    int32_t m_redisplayRequests = 0;
    DisplayContext* m_displayContext = nullptr;
    int32_t m_editingEnds = 0;
    int32_t m_didLoads = 0;
    std::function<void(const char*)> m_didLoadListener;

    // Touch input.
    std::weak_ptr<CTTouchInfo> m_mouseTouchInfo;
    std::vector<std::shared_ptr<CTTouchInfo>> m_touchInfo;
    int32_t m_activeTouchCount = 0;
    int32_t m_touchesEndedRecursionDepth = -1;
    bool m_didRecurseTouchesEnded = false;
    double m_keyWindowWidth = 0;
    double m_keyWindowHeight = 0;
    // The window the view is fitted in (fitInWindow); 0 x 0 before.
    double m_windowWidth = 0;
    double m_windowHeight = 0;
    RunLoop* m_inputRunLoop = nullptr;
    uint64_t m_twoFingerTouchTimer = 0;
    bool m_couldBeTwoFingerTapBegin = false;
    bool m_couldBeTwoFingerTapEnd = false;
    bool m_couldBeSwipe = false;
    Point m_twoFingerTap;
    int32_t m_currentTransformGesture = 0;
    std::unique_ptr<CTGestureState> m_gestureState;
};

} // namespace tapestry
