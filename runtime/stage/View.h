#pragma once

#include "runtime/foundation/containers/DataList.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/player/LumenKey.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/stage/WindowHostDelegate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;
class IVideoPlane;
class MouseClickTracker;
class SObject;
class TouchPointTracker;
class PointerDrag;
class DisplayContext;
class DisplayList;
class NodeTextField;
class PixelBuffer;
class StageVideoEntry;
class StageVideoMaker;
class SystemVideoPlane;
class GLStagePlane;
class Stage3DImage;
class UString;
class ViewClient;
class Window;
struct GestureEventData;
struct TouchEventData;

// The window host of a player: one per player window, living as long as it. It creates and resizes the
// window's display context through its client, drives the repainting of the stage's dirty regions and
// presents them (the display context is replaced under the view lock, which the render pass also
// takes), and carries the per-view state of text input. Everything that depends on the host platform
// is asked of the client (ViewClient), which starts as the neutral DefaultViewClient until the platform
// attaches its own. Used by the thread that runs the player, inside its entry bracket.
class View {
public:
    // Someone who hears about the view's pointer first, in list order: answering true consumes the
    // event (nothing else sees it).
    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual bool onMouseDown(View*, int32_t /*x*/, int32_t /*y*/) { return false; }
        virtual bool onMouseMove(View*, int32_t /*x*/, int32_t /*y*/) { return false; }
        virtual bool onMouseUp(View*, int32_t /*x*/, int32_t /*y*/) { return false; }
    };

    // A view of the player and its stage root; reads the player's render mode.
    View(CorePlayer* player, DisplayList* displayList);
    // Releases the display, then deletes the client and the text-input state.
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Render mode index: 0 "auto", 1 "cpu", 2 "gpu", 3 "direct", 4 "windowless", 5 "transparent".
    static const char* renderModeName(int32_t mode);

    CorePlayer* player() const { return m_player; }
    DisplayList* displayList() const { return m_displayList; }
    int32_t renderMode() const { return m_renderMode; }
    int32_t getRenderMode() const { return m_renderMode; }
    void setRenderMode(int32_t mode) { m_renderMode = mode; }

    // ---- The client ----
    ViewClient* client() const { return m_client.get(); }
    // Deletes the current client, keeps the new one and forgets the cached orientations.
    void setClient(std::unique_ptr<ViewClient> client);
    // The client's supported orientations, asked on the first request after each client change.
    const std::vector<std::string>& supportedOrientations();

    // ---- The platform delegate ----
    WindowHostDelegate* delegate() const { return m_delegate.get(); }
    // Destroys the delegate held so far, then holds this one (null holds none) and becomes its owner.
    void setDelegate(std::unique_ptr<WindowHostDelegate> delegate);

    // ---- The display ----
    // The lock held while the display context is replaced or painted into.
    TMutex& lock() { return m_lock; }
    DisplayContext* displayContext() const { return m_displayContext; }
    // The display's video-plane colour space of the kind (false past the last kind, or without a
    // display).
    bool videoPlaneColorSpace(int32_t kind, int32_t& code) const;
    // The kind of the display context's renderer (DisplayContext::Kind; 0 without a context).
    int32_t gpuRendererKind() const;
    // Whether the display context presents its frames through the GPU (false without a context).
    bool presentsInHardware() const;
    // The view rectangle in pixels: empty until a display exists.
    const SRECT& viewRect() const { return m_viewRect; }
    // Makes the display context for the client's window rectangle, or resizes the one there is (a
    // context that cannot be resized, or whose surface went bad, is released); then, when the client
    // can paint and mustPaint is set, paints the stage's dirty regions. Answers whether the surface is
    // ready to paint (the client's surfaceReady); 0 while the player closes or quits, for a window
    // without area, or when no context could be made.
    bool createOrResizeDisplay(bool mustPaint);
    // A context for the window rectangle (pixels): the client is asked for the direct kind first when
    // direct mode is allowed and the mode asks for it (mode 2 and 3, or mode 0 in full screen), then
    // for the plain kind. Null for a rectangle without area or when every kind failed.
    DisplayContext* createDisplayContext(const SRECT& windowRect);
    // The context's kinds asked for in order by createDisplayContext (1 direct, 0 plain).
    std::vector<int32_t> displayKindsFor(int32_t mode, bool fullScreen) const;
    // Stores the context under the lock, hands it to the stage, which is fitted and invalidated.
    void attachDisplayContext(DisplayContext* context);
    // Releases the GPU resources of the display, tells the player to drop its display state, takes
    // the context out under the lock and invalidates the whole stage, then deletes the context.
    void releaseDisplayContext();

    // ---- Repainting ----
    // The repaint entry: the stage's dirty rectangles are painted and presented (or, with none, the
    // display is made when the context asks for a full redraw and the frame presented).
    void paint();
    // Hands the stage's dirty rectangles to the client to be shown, then forgets them.
    void invalidateWindow();
    // Paints count window rectangles (their union when the stage draws on the GPU) and presents the
    // frame when any was painted.
    void paintRects(int32_t count, const SRECT* rects);
    // Paints one window rectangle (null: the whole window) clipped to the surface; flush makes the
    // stage redraw first and presents afterwards. False for a rectangle outside the surface.
    bool paintRect(const SRECT* rect, bool flush);
    // Presents the frame of a context with a valid surface that brackets its frames.
    void presentFrame();
    // The display's rectangles (pixels, clipped to the surface) painted or made anew since they were
    // last taken, for the shell to show only what changed; at most kMaxPaintedRects (more become
    // their union). Empty when nothing changed.
    std::vector<SRECT> takePaintedRects();
    // The rectangles painted since the last takePaintedRects (pixels), kept.
    const std::vector<SRECT>& paintedRects() const { return m_painted; }
    // Adds a rectangle of the view's pixels, in raster units, to the display list's dirty region.
    void invalidatePixels(const SRECT& rect);
    static constexpr int32_t kMaxPaintedRects = 8;
    // Marks the stage-video layout for update; redrawNow also marks the whole stage for redrawing.
    void invalidate(bool redrawNow);
    bool stageVideoDirty() const { return m_stageVideoDirty; }
    void* createSurfaceForFlags(int32_t a, int32_t b, int32_t c, int32_t flags);
    void resetViewport();
    // The clip applied to every dirty rectangle the stage adds (empty: none).
    void getInvalidationClip(SRECT& out) const { out = m_invalidationClip; }
    void setInvalidationClip(const SRECT& clip) { m_invalidationClip = clip; }
    // The stage's frame rectangle in pixels (empty until a movie sized it), which video planes are
    // placed against.
    const SRECT& stageFrameRect() const { return m_stageFrameRect; }
    void setStageFrameRect(const SRECT& rect) { m_stageFrameRect = rect; }
    // The plane shown at index 0 at the last stage-video layout (its shown rectangle is repainted).
    void setFirstPlane(IVideoPlane* plane) { m_firstPlane = plane; }
    IVideoPlane* firstPlane() const { return m_firstPlane; }

    // ---- Stage videos ----
    // The stage's script object makes the view's stage videos; the view holds the maker weakly.
    void setStageVideoMaker(std::weak_ptr<StageVideoMaker> maker) { m_stageVideoMaker = std::move(maker); }
    // When the number of planes the window offers has changed: the old stage videos are released
    // (their hidden nodes leave the stage root), that many are made, and each one's hidden node is
    // placed under the display list's root, after the children of lower depth, at depth = the
    // player's instance count + 1, invisible, its character carrying the stage-video mark. Nothing
    // without a maker.
    void ensureStageVideoList();
    // The live stage videos in list order.
    std::vector<StageVideoEntry*> stageVideos() const;
    // The plane of the stage video is gone: the entry at list index 0 also clears the view's plane
    // slot.
    void dropStageVideoPlane(StageVideoEntry* entry);
    // The render-time layout, when it is dirty: the list ensured; each stage video's viewport in view
    // pixels (its viewport in twips through the display list's raster matrix, rounded; empty when
    // the viewport is empty or the stage video is not presenting); each bound plane takes it with
    // the rounded viewport, zoom and pan, the planes ordered by depth (ties by list position) and
    // given their order, the first kept in the view's plane slot, each placed (not forced, mode 1).
    void layoutStageVideo();
    // The planes placed by the last layout pass.
    int32_t stageVideoPlanesAttached() const { return m_stageVideoPlanesAttached; }
    // After a frame the GPU drew: every stage video keeps its stream's decode pipeline in step with
    // its zoom and pan.
    void updateStageVideoSoftwarePlacements();
    // The player resets its movies: every live stage video is released and its hidden node taken
    // off the stage root; the list is made again at the next layout or when the stage asks for it.
    void resetStageVideos();
    // The system players' planes placed in the view (not owned: each removes itself before it
    // goes), and their pictures composed under the stage's pixels wherever those are not opaque
    // (the host does it for the window and for the frames it writes). True when a plane showed.
    void addSystemPlane(SystemVideoPlane* plane);
    void removeSystemPlane(SystemVideoPlane* plane);
    bool composeVideoPlanes(PixelBuffer& pixels) const;
    // A stage showing a plane paints its background transparent so that the plane shows behind it:
    // a plane that starts or stops showing tells the view.
    bool showsVideoPlane() const;
    void videoPlaneShownChanged();
    // On a GL display, the first system plane that shows is drawn by the display (its GL side,
    // composited under the stage) and is left out of composeVideoPlanes: each paint makes, keeps or
    // drops that GL side and hands it the plane's new picture, invalidating the plane's rectangle
    // when the picture changed or the stage is redrawn.
    void updateGLStagePlane();
    GLStagePlane* glStagePlane() const { return m_glStagePlane.get(); }
    // The GL display is torn down: the GL side of the plane goes (the next paint makes it again).
    void dropGLStagePlane();
    // The view's Stage3D slots (slot 0 is the only one): the layer a Stage3D shows under the stage,
    // handed to the stage's display list and to a GL display (which composes its copy of the back
    // buffer). Registering another layer marks the one that held the slot as replaced; null empties
    // the slot. Answers false for another index.
    bool setStage3DLayer(int32_t index, std::shared_ptr<Stage3DImage> layer);
    Stage3DImage* stage3DLayer(int32_t index) const { return index == 0 ? m_stage3DLayer.get() : nullptr; }
    bool directAllowed() const { return m_directAllowed; }
    // Whether the window's full-screen state is being changed.
    bool changingFullScreen() const { return m_changingFullScreen; }
    void setFullScreen(bool on, bool interactive);

    // ---- Forwarded to the client ----
    bool isImeEnabled();
    bool setImeEnabled(bool on);
    const char* getImeConversionMode();
    bool setImeConversionMode(const char* mode);
    bool setImeCompositionString(const char* text);
    bool doImeConversion();
    void updateImeComposition(int32_t start, int32_t length);
    bool isImeComposing();
    void onStyledFieldFocused();
    void setTextFieldFocusState(bool focused);
    // The text-entry state: whether the view takes typed text for an input field. Switching it
    // tells the client's text-field focus state.
    bool textEntryInput() const { return m_textEntryInput; }
    void setTextEntryInput(bool input);
    void onFocusEditText(NodeTextField* field);
    void onEditTextGlobalBoundsChanged(NodeTextField* field, const SRECT& bounds);
    bool editTextNeedsNewGlobalBounds(NodeTextField* field);
    void onEditTextSelectionChanged(NodeTextField* field);
    bool requestSoftKeyboard(bool show);
    void hideSoftKeyboard();
    void setSoftKeyboardType(int32_t type);
    // The window in pixels {0, width, 0, height}.
    void getViewRect(SRECT& out);
    bool isFullScreen();
    bool isFullScreenInteractive();
    const char* getOrientation();
    const char* getDeviceOrientation();
    void setOrientation(const char* orientation);
    void setAspectRatio(const char* aspectRatio);
    bool getAutoOrients();
    void setAutoOrients(bool on);
    int32_t queryPlatformA();
    int32_t queryPlatformB();

    // ---- The window and the text input ----
    // The window that shows the view (null until the platform sets one up).
    Window* getWindow() const { return m_window; }
    void setWindow(Window* window) { m_window = window; }
    // The input method's composition clauses, made on first use (capacity 128).
    mvmplus::UnmanagedPointerList<void>& ensureCompositionClauses();
    UString* compositionString() const { return m_compositionString.get(); }
    void setCompositionString(std::unique_ptr<UString> text);

    // ---- The pointer (ViewMouse.cpp) ----
    // The mouse entries of the window (pixels): a move (force: also to the same point; buttonHeld: a
    // drag with the button down), a press, a release (clickCount -1: double clicks are told by time)
    // and a double click (only clickCount 2 makes one). Each offers the pointer to the listeners,
    // then to the buttons under it, the dragged object and the display list's script objects; the
    // answer is nonzero when something handled it, with kUpdateRequested when a handler asked for the
    // screen to be updated at once (updateAfterEvent). The locked mouse presses and releases at (0, 0).
    static constexpr int32_t kUpdateRequested = 2;
    int32_t onMouseMove(int32_t x, int32_t y, int32_t force, int32_t buttonHeld);
    int32_t onMouseDown(int32_t x, int32_t y, int32_t clickCount);
    int32_t onMouseUp(int32_t x, int32_t y, int32_t clickCount);
    int32_t onDoubleClick(int32_t x, int32_t y, int32_t clickCount);
    // One step of the button tracking for the point: the buttons under it change state.
    int32_t updateButtonPoint(const SPOINT& point, bool buttonDown, int32_t clickCount);
    // The mouse events of one pointer event of the kind (MouseClickTracker::Kind) at the point to the
    // script object of the object under it (or of the stage); true when a default was prevented.
    bool dispatchMouseEvent(int32_t kind, const SPOINT& point, int32_t clickCount);
    // Mouse lock holds only in full screen; it is dropped as soon as that ends.
    bool isMouseLocked();
    void setMouseLock(bool locked);
    // The cursor for the pointer's place (kept as cursorKind): 0 none, 1 arrow, 2 hand, 3 pan, 4 text
    // beam. A cursor chosen by script wins unless the mouse is hidden or locked; otherwise the hand
    // over a button or a sprite in button mode that uses it, the arrow elsewhere, the text cursor of
    // the display list over text.
    int32_t updateCursor();
    int32_t cursorKind() const { return m_cursorKind; }
    // 0 while the mouse is locked, else whether the client shows a cursor at all.
    int32_t queryCursorVisible();
    // The drag of a display node by the pointer (made on first use).
    PointerDrag& drag();
    const SPOINT& lastMousePoint() const { return m_lastMouse; }
    bool mouseButtonDown() const { return m_mouseButtonDown; }

    // ---- Keys (ViewKeys.cpp) ----
    // A key goes down: "keyDown" (cancelable) to the stage focus or the stage; *handled says whether
    // a handler prevented its default action, which suppresses the press that follows; *update says
    // whether a handler asked for the screen to be updated at once (updateAfterEvent). True when the
    // event was sent.
    bool onKeyDown(const LumenKey& key, bool* handled = nullptr, bool* update = nullptr);
    // A key comes up: "keyUp"; from content version 8 a key-up without a key-down is ignored.
    bool onKeyUp(const LumenKey& key, bool* update = nullptr);
    // The character or command step of a key: Escape leaves full screen, edit commands, focus
    // navigation and the press of the focused button, then text input to the stage focus. 1 when the
    // press was consumed, the text-input dispatch's answer when text was sent, else 0. force: a
    // prevented key-down does not suppress it.
    int32_t onKeyPress(const LumenKey& key, bool force = false);
    // Tab and Shift+Tab, the arrows and Enter or space on the focused button; true when the key was
    // used.
    bool handleNavigationKey(const LumenKey& key);
    // The player's copy of the current key.
    const LumenKey& currentKey() const { return m_currentKey; }
    int32_t keysDown() const { return m_keysDown; }

    // ---- The soft keyboard (ViewKeys.cpp) ----
    // The soft keyboard's events, "userTriggered" or "contentTriggered". Kind 0 (deactivate): from
    // the previous focus when it asks for the keyboard, which is then forgotten; kind 1 (activate)
    // and 2 (activating, cancelable): to the stage focus, related to the previous focus. The stage's
    // soft-keyboard rectangle becomes the keyboard's area (empty unless activated). True when the
    // default action was prevented.
    bool dispatchSoftKeyboardEvent(
        int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height, bool userTriggered);
    // "softKeyboardDeactivate" from the stage focus (related to itself), "userTriggered".
    bool dispatchSoftKeyboardDeactivate();

    // ---- Orientation and full screen (ViewKeys.cpp) ----
    // "orientationChanging" (cancelable) to the stage; true when a handler prevented the rotation.
    bool dispatchOrientationChanging(const char* before, const char* after);
    bool dispatchOrientationChange(const char* before, const char* after);
    // "fullScreen" to the stage, then the older model's listeners.
    void onFullScreen(bool fullScreen, bool interactive);

    // ---- Listeners ----
    void addListener(EventListener* listener);
    // The list is freed when its last listener leaves; answers whether the listener was there.
    bool removeListener(EventListener* listener);
    bool hasListeners() const { return m_listeners != nullptr; }

    // ---- Text fields (ViewTextFields.cpp) ----
    // Raises the soft keyboard for a text field: nonzero when the field uses a style sheet (it needs
    // none) or the client raised the keyboard.
    int32_t showSoftKeyboardForField(SObject* field);
    // The focused field's frame step (the drag selection's scrolling).
    void textFocusFrameTick();

    // ---- Touches and gestures (ViewInput.cpp), in player coordinates ----
    // A touch sample becomes the touch and proximity events of the script objects under its point
    // (touchBegin, touchMove, touchEnd and touchTap, over, out and roll events); a gesture record
    // becomes its gesture event, sent to the object its begin found while it continues. A drag bound
    // to the sample's touch point follows it. The answer is 1 when the last event dispatched had its
    // default prevented, or when its drag followed a move of the touch.
    int32_t onTouch(const TouchEventData& sample);
    int32_t onGesture(const GestureEventData& record);
    // The touch points and gesture target of the view (made on first use).
    TouchPointTracker& touches();

private:
    // The touch and proximity events of one sample at its truncated point; true when the last one
    // dispatched had its default prevented.
    bool dispatchTouchEvent(const TouchEventData& sample, const SPOINT& point);
    // Moves the drag bound to the sample's touch point: to the point where the touch ends, and to
    // each pure move inside the window; true when a move did.
    bool followingTouchDrag(const TouchEventData& sample, const SPOINT& point);
    // The window point in a text field node's coordinates (twips); false when a matrix cannot be
    // inverted.
    bool fieldPointOf(SObject* field, const SPOINT& window, SPOINT& local) const;
    // The pointer event of the type (0 press, 1 move, 2 release) at a text field: the field's answer.
    int32_t textFieldPointer(SObject* field, const SPOINT& window, int32_t type, int32_t clickCount);
    // The press, held move or release of a text field under the pointer: a press gives it the editing
    // focus (unless script vetoes the focus change) and holds the pointer, a new one places its caret
    // or selection; the text cursor follows the point. 1 when the field or the focus change handled
    // it, -1 when vetoed.
    int32_t pressTextField(SObject* field, const SPOINT& point, bool buttonDown, bool newPress, int32_t clickCount);
    // The release offered to the field with the editing focus; true when it took it (the soft
    // keyboard is then raised for it).
    bool textFieldTakesRelease(const SPOINT& point, int32_t clickCount);
    // A double click over a text field while one has the editing focus: the focused field selects
    // the word under the point; true when it did.
    bool textFieldTakesDoubleClick(const SPOINT& point);
    // A key press for the field with the editing focus: the field's answer.
    int32_t keyToTextField(SObject* field, const LumenKey& key);
    // Makes the stage redraw its dirty regions into the display's pixels.
    void redrawStage();
    // Lets the display context finish the rendering it still has under way.
    void finishPendingRender();
    // The roll chain of a node's script object (RollChains.h): it and the script objects of the
    // node's ancestors up to the stage root, ending before the first one that target and it cannot
    // both reach.
    std::vector<tbgc::RCObject*> rollChainOf(SObject* node, tbgc::RCObject* target) const;
    // The stage is fitted to the window's new size (the player's stage display does it).
    void fitStageToWindow();
    // Hands the context (or none) to the stage: its pixels become the main surface's buffer.
    void handContextToStage(DisplayContext* context);
    // Adds the first plane's shown rectangle, scaled to raster units, to the stage's dirty regions.
    void addPlaneRect();
    bool playerClosingOrQuitting() const;
    // Adds a rectangle of the display's pixels that changed to those takePaintedRects hands over.
    void notePainted(const SRECT& rect);

    std::unique_ptr<mvmplus::UnmanagedPointerList<void>> m_compositionClauses;
    std::unique_ptr<UString> m_compositionString;
    std::optional<std::vector<std::string>> m_cachedOrientations;
    CorePlayer* m_player;
    DisplayList* m_displayList;
    TMutex m_lock;
    DisplayContext* m_displayContext = nullptr;
    bool m_textEntryInput = false;
    std::unique_ptr<ViewClient> m_client;
    std::unique_ptr<WindowHostDelegate> m_delegate;
    int32_t m_renderMode = 0;
    SRECT m_viewRect = SRECT::empty();
    SRECT m_invalidationClip = SRECT::empty();
    IVideoPlane* m_firstPlane = nullptr;
    // The stage videos (not owned: the maker keeps them; each slot's liveness tells whether its
    // object is still there).
    struct StageVideoSlot {
        StageVideoEntry* entry = nullptr;
        std::shared_ptr<bool> alive;
    };
    std::vector<StageVideoSlot> m_stageVideos;
    std::weak_ptr<StageVideoMaker> m_stageVideoMaker;
    int32_t m_stageVideoPlanesAttached = 0;
    // The view goes: while the player runs, each stage video is released.
    void releaseStageVideos();
    // Releases the stage videos of the slots, each hidden node taken off the stage root.
    void releaseStageVideoSlots(const std::vector<StageVideoSlot>& slots);
    // Places a stage video's hidden node under the root; takes it off again.
    void placeStageVideoNode(SObject* node);
    void removeStageVideoNode(SObject* node);
    std::vector<SystemVideoPlane*> m_systemPlanes;
    std::unique_ptr<GLStagePlane> m_glStagePlane;
    std::shared_ptr<Stage3DImage> m_stage3DLayer;
    // Whether the stage was transparent before a plane first showed (it is again once none shows).
    bool m_systemPlanesSeen = false;
    bool m_stageTransparentWithoutPlanes = false;
    SRECT m_stageFrameRect = SRECT::empty();
    std::vector<SRECT> m_painted;
    bool m_rectValid = true;
    bool m_directAllowed = true;
    bool m_changingFullScreen = false;
    bool m_stageVideoDirty = false;
    bool m_creatingDisplay = false;
    Window* m_window = nullptr;
    std::unique_ptr<mvmplus::UnmanagedPointerList<EventListener>> m_listeners;
    // Whether a listener consumed the pointer event (kind 0 down, 1 move, 2 up).
    bool listenerConsumes(int32_t kind, int32_t x, int32_t y);
    bool pointerInputAllowed() const;
    // A new press gives the object under the pointer the focus when it can take it (cause pointer),
    // else the focus goes; true when the object took it.
    bool focusByPointer(SObject* hit);
    // The older model's clip event of the flag (0x08 mouse move, 0x10 mouse down, 0x20 mouse up, 0x40
    // key down, 0x80 key up) to the clips of every movie of the player, their queued actions run at
    // once; true when actions were queued.
    bool sendClipEvent(uint32_t flag);
    // The script object of the hit or its nearest ancestor with one, else of the stage root.
    tbgc::RCObject* scriptTargetOf(SObject* hit) const;
    // The security context of the movie whose text field has the editing focus, which the current key
    // carries for the readers of the key; null without such a field.
    SecurityContext* keyboardSecurityContext() const;
    // The window point on the stage, in pixels (unchanged when the stage matrix cannot be inverted).
    void stagePointOf(const SPOINT& point, double& stageX, double& stageY) const;
    // The pointer's state: the last point and button state given to the button tracking, the press
    // seen and its tracking state, and whether the current press is not new.
    SPOINT m_lastMouse { 0, 0 };
    int32_t m_lastButtonState = 0;
    bool m_mouseButtonDown = false;
    bool m_trackingButtonDown = false;
    bool m_globalMouseDown = false;
    bool m_mouseLocked = false;
    int32_t m_cursorKind = 0;
    std::unique_ptr<MouseClickTracker> m_clicks;
    std::unique_ptr<TouchPointTracker> m_touches;
    std::unique_ptr<PointerDrag> m_drag;
    // The keys' state: the current key, key-downs not yet matched by a key-up, whether the last
    // key-down's default was prevented, its location, and the tab state (bit 2: the next navigation
    // key is swallowed).
    LumenKey m_currentKey;
    int32_t m_keysDown = 0;
    bool m_keyDownPrevented = false;
    int32_t m_savedKeyLocation = 0;
    uint8_t m_tabState = 0;
    // The script object of the stage focus, or of the stage without one (null when neither has one).
    tbgc::RCObject* keyTarget() const;
    bool keyInputAllowed() const;
    // The update request of the handlers that the last input event reached is the input call's:
    // taken from the player (which then holds none) after each dispatch, and given with the answer.
    void takeUpdateRequest();
    int32_t withUpdateRequest(int32_t answer);
    bool m_updateRequested = false;
};

} // namespace tapestry
