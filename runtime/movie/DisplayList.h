#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/movie/ButtonTracker.h"
#include "runtime/movie/DisplayScale.h"
#include "runtime/movie/RectArray.h"
#include "runtime/movie/StageHost.h"
#include "runtime/platform/IntrusiveList.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tbgc {
class GCRoot;
}

namespace tapestry {

class CorePlayer;
class DisplayContext;
class DisplayRenderer;
class DisplaySurface;
class BitmapCache;
class NodeSurfaceHost;
class PixelBuffer;
class SurfaceHost;
class GPURenderer;
class IGPUCompositing;
class RColor;
class RRaster;
class RasterHost;
class SObject;
class ScriptPlayer;
class Stage3DImage;
class TimelineRebuild;
struct SCharacter;
struct SPOINT;

// The stage root of a player: the root display node under which every movie's objects hang, the
// stage matrix that maps the movie's twips onto raster units (pixels times the supersample factor),
// the main render surface with its dirty regions, and the screen list of window rectangles painted
// since the platform view last presented. The root node lives on the player's collector (a list
// whose player has none has no root node) and is kept alive by the list. Main thread only.
class DisplayList {
public:
    static constexpr int32_t kMaxScreenRects = 4;

    // Scale modes (the low four bits of the scale-mode flags) and alignment bits.
    enum ScaleMode : int32_t { ShowAll = 0, NoBorder = 1, ExactFit = 2, NoScale = 3 };
    enum AlignFlags : int32_t {
        AlignLeft = 0x10,
        AlignRight = 0x20,
        AlignTop = 0x40,
        AlignBottom = 0x80,
        // The view's origin anchors the movie's top-left corner.
        AnchorViewOrigin = 0x100,
    };

    // The main surface paints through a raster of the raster host; host (or none) is the player core
    // and view side of the stage. The root node is visible, scaled 100 %, draws into the main surface
    // and has the list's own stage character (id 0xfff5, kind 98, marked as the list's stage).
    DisplayList(CorePlayer* player, RasterHost* rasterHost, StageHost* host = nullptr);
    // Detaches the tree from the main surface and releases the root character and the surface.
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    CorePlayer* player() const { return m_player; }
    // A number no other list of this process has had: tells a list apart from a destroyed one made
    // at the same address.
    uint64_t identity() const { return m_identity; }
    SObject* getRoot() const { return m_root; }
    SCharacter* rootCharacter() const { return m_rootCharacter; }
    // Binds the list to its root movie (not owned; none unbinds it): the movie whose main timeline
    // plays on the list.
    void initRootMovie(ScriptPlayer* movie) { m_rootMovie = movie; }
    ScriptPlayer* rootMovie() const { return m_rootMovie; }
    DisplaySurface* mainSurface() const { return m_mainSurface.get(); }
    // What the cached surfaces of the list's nodes need of the player (made on first use).
    SurfaceHost* surfaceHost();
    // The bitmap cache the cached surfaces' bitmaps are registered with, so that it may purge them
    // (none until one is given).
    void setBitmapCache(BitmapCache* cache);
    BitmapCache* bitmapCache() const;
    RRaster* raster() const { return m_raster; }
    // Replaces the raster (while the stage is drawn into a bitmap), which then paints for the main
    // surface's raster host; answers the previous one.
    RRaster* swapRaster(RRaster* raster);
    // The supersample factor of the list's raster; 2 without a list.
    static int32_t getRasterScale(const DisplayList* displayList);

    // ---- The stage matrix ----
    // Maps the movie rectangle R (twips) onto the view rectangle V (pixels; an empty, zero-wide or
    // zero-high view stands for the movie's own size) at factor 1 << supersampleShift, by the scale
    // mode and alignment of the flags. Only a real change of the matrix, the factor, the raster's
    // flags or the player's quality reaches the expensive part (stageMatrixChanged).
    void updateStageMatrix(
        const SRECT& movieRect, const SRECT& viewRect, int32_t supersampleShift, int32_t scaleModeFlags);
    // The whole stage is dirty again: new bounds, everything invalidated (the tree too), the view
    // told, the children of the root that listen for stage resizes notified.
    void stageMatrixChanged();
    const MATRIX& stageMatrix() const { return m_stageMatrix; }
    const ColorTransform& stageColorTransform() const { return m_stageColorTransform; }
    // While locked, updates at an unchanged factor do nothing.
    void setMatrixLocked(bool locked) { m_matrixLocked = locked; }
    void setStageScale(float scale) { m_stageScale = scale; }
    float stageScale() const { return m_stageScale; }
    // The view-resize step's quality settings.
    void setNoAntialias(bool on) { m_noAntialias = on; }
    void setQualityBit(bool on) { m_qualityBit = on; }
    DisplayScale& scaleFactors() { return m_scaleFactors; }
    DisplayScale& requestedScaleFactors() { return m_requestedScaleFactors; }
    int32_t scaleModeFlags() const { return m_scaleModeFlags; }
    void setScaleModeFlags(int32_t flags) { m_scaleModeFlags = flags; }
    const SRECT& fullScreenSourceRect() const { return m_fullScreenSourceRect; }
    void setFullScreenSourceRect(const SRECT& rect) { m_fullScreenSourceRect = rect; }
    float letterboxScale() const { return m_letterboxScale; }

    // ---- The script stage's settings (StageSettings.cpp) ----
    // The alignment letters of the bits set in the layout word, in the order "T", "B", "L", "R".
    static std::string alignName(int32_t scaleModeFlags);
    // The alignment bits of a text: each character folded to upper case, "L", "R", "T" and "B" set
    // their bits and any other character is ignored.
    static int32_t parseAlign(std::string_view text);
    // New alignment bits: when they differ from the present ones, the word becomes the scale-mode code
    // plus the bits (the display-list state above bit 7 is cleared). True when the word changed.
    bool setStageAlign(int32_t alignBits);
    // A new scale-mode code (0 to 3) in bits 0-3; true when it changed.
    bool setStageScaleMode(int32_t code);
    // The stage's show-default-context-menu flag, and an explicit stage size (0: none).
    bool showDefaultContextMenu = true;
    int32_t explicitStageWidth = 0;
    int32_t explicitStageHeight = 0;
    // The stage width (or height) in pixels: the explicit size when one is set, else the host
    // view's, 0 without a view.
    int32_t stageSize(bool width) const;
    int32_t letterboxX() const { return m_letterboxX; }
    int32_t letterboxY() const { return m_letterboxY; }

    // ---- Background ----
    // A priority of -1 takes the colour without touching the priority; otherwise a priority not
    // above the current one is ignored. A new colour makes the whole stage dirty.
    void setBackgroundColor(int32_t color, int32_t priority);
    int32_t backgroundColor() const { return m_backgroundColor; }
    int32_t backgroundPriority() const { return m_backgroundPriority; }
    bool transparent() const { return m_transparent; }
    void setTransparent(bool on) { m_transparent = on; }
    // A text field was created on or bound to the stage: rendering runs inside the device-text scope.
    bool hasTextFields() const { return m_hasTextFields; }
    // The pointer's pressed state as the input host last set it (read by text fields' pointer events).
    uint8_t pointerPressedState = 0;
    void setHasTextFields() { m_hasTextFields = true; }
    // A node of the list has been given a 3-D transform.
    bool contains3D() const { return m_contains3D; }
    void setContains3D() { m_contains3D = true; }
    // A node of the list has been laid out in 3-D in this frame's walk: for the rest of the walk no
    // cached sprite keeps its previous surface bounds (a 3-D layout may move what lies under it).
    // Cleared once the walk has laid out its surfaces.
    bool layout3DPending() const { return m_layout3DPending; }
    void setLayout3DPending() { m_layout3DPending = true; }
    void clearLayout3DPending() { m_layout3DPending = false; }

    // ---- Dirty regions ----
    // A changed area of the main surface in raster units, widened by two pixels.
    void invalidateRect(const SRECT& rect);
    // The whole main surface, after forgetting its list (its union stays).
    void invalidateAll();
    // One rectangle the paint rendered, in window pixels, clipped to the view's visible rectangle;
    // a full list merges its cheapest pair first.
    void addScreenDirtyRect(const SRECT& pixelRect);
    // The main surface's dirty list in pixels added to the screen list, which is made disjoint and
    // copied out; answers its count. The surface's own list is left as it is.
    int32_t getScreenDirtyRects(SRECT out[kMaxScreenRects]);
    // The platform view presented the screen list.
    void clearScreenDirtyRects() { m_screenCount = 0; }
    int32_t screenCount() const { return m_screenCount; }
    const SRECT& screenRect(int32_t index) const { return m_screenRects[index]; }
    RectArray& opaqueRegions() { return m_opaqueRegions; }
    bool boundsDirty() const { return m_boundsDirty; }
    void setBoundsDirty(bool dirty) { m_boundsDirty = dirty; }
    // A node was invalidated: the render driver recomputes the bounds.
    void markBoundsDirty() { m_boundsDirty = true; }

    // ---- Nodes ----
    // Releases the render caches of every node, parents before children.
    void freeRenderCaches();
    // The node is being destroyed: the list forgets it (the focus rectangle it owns is repainted and
    // emptied). keepFirstLink is set while the player is stopping.
    void forgetNode(SObject* node, bool keepFirstLink);
    // The object whose focus rectangle (raster units) is shown.
    void setFocusRect(SObject* object, const SRECT& rect);
    SObject* focusRectObject() const { return m_focusRectObject; }
    // The focus rectangle is taken down (its area repainted).
    void clearFocusRect() { moveFocusRect(nullptr, SRECT::empty()); }
    // A shown focus rectangle takes its object's screen bounds again (the object or an ancestor was
    // scaled, turned or resized); both areas are repainted.
    void refreshFocusRect();
    const SRECT& focusRect() const { return m_focusRect; }
    // Whether the focus rectangle is drawn around the focused object (on until a script turns it off).
    bool showFocusRect() const { return m_showFocusRect; }
    void setShowFocusRect(bool show) { m_showFocusRect = show; }

    // ---- Rebuild after a backward seek ----
    // The rebuild state of the list's timelines, made on first use.
    TimelineRebuild& rebuild();
    bool hasRebuild() const { return m_rebuild != nullptr; }

    // ---- Hit-test cache ----
    void clearHitCache();
    bool hitCacheValid() const { return m_hitCacheValid; }

    // ---- Containers (ContainerOperations.cpp) ----
    // Trackers and a hit cache that hold the node let it go.
    void forgetObject(SObject* node);
    // When a focus rectangle is shown: it is recomputed for the object (or tracker 0's button, or
    // none) and repainted.
    void invalidateFocusRect(SObject* object);
    // The sums over the tree of the two listener counts of the script objects: A of the touch and
    // proximity types, B of the gesture types (the view skips touches or gestures while its sum is 0).
    int32_t listenerCountA = 0;
    int32_t listenerCountB = 0;
    // The object that holds the keyboard focus, cleared when it is destroyed or removed.
    SObject* focusedObject = nullptr;
    // The stage focus before the last change (the soft keyboard's deactivation goes out from it);
    // cleared when it is destroyed or removed.
    SObject* previousFocus() const { return m_previousFocus; }
    void setPreviousFocus(SObject* object) { m_previousFocus = object; }

    // ---- Keyboard focus (TabOrder.cpp) ----
    // A weak reference to a node for the length of a step that runs script: node() reads null once
    // the list forgot the node (it was destroyed or left the list).
    class NodeWatch {
    public:
        NodeWatch(DisplayList& list, SObject* node);
        ~NodeWatch();
        NodeWatch(const NodeWatch&) = delete;
        NodeWatch& operator=(const NodeWatch&) = delete;
        SObject* node() const { return m_node; }

    private:
        friend class DisplayList;
        DisplayList& m_list;
        SObject* m_node;
        IntrusiveListNode<NodeWatch> m_link;
    };
    // Why the focus moves.
    enum FocusCause : int32_t { ByPointer = 1, ByKeyboard = 2, ByScript = 3, ByDeactivation = 4, ByPress = 5 };
    // One object of the tab order with its screen rectangle (raster units) and order key.
    struct TabEntry {
        SObject* object;
        SRECT rect;
        int32_t key;
    };
    // Whether the object takes the focus by tabbing (its "tabEnabled"), with its tab index (-1 none).
    bool isTabEnabled(SObject* object, int32_t& tabIndex) const;
    // The visible tab-enabled objects under the container, depth first in child order; once an object
    // with a tab index is met, only objects with one. Answers the count.
    int32_t collectTabCandidates(SObject* container, bool& hasTabIndex, std::vector<SObject*>& list) const;
    // The candidates ordered by tab index, or by xmin / 3 + 2 * ymin of their screen rectangles
    // (equal keys keep their tree order); empty when there is none.
    std::vector<TabEntry> buildTabOrder() const;
    // Moves the focus to the next (or previous) object in tab order. Without edge the order wraps;
    // with it, *edge becomes 1 past the last (-1 before the first) and the focus stays, or 0.
    void tabToNext(bool backward, int32_t* edge);
    // Moves the focus to the nearest candidate up (0), down (1), right (2) or left (3).
    void moveFocusInDirection(int32_t direction);
    // Finds the tab-focus object again by the focus rectangle (after a press rebuilt the display).
    void resyncTabFocus();
    // The focus step: the object becomes the tab-focus object, highlighted (or, a text field, given
    // the editing focus) and the stage focus; direction is the focusIn event's (null: "none").
    void setFocusObject(SObject* object, int32_t cause, const char* direction = nullptr);
    // Highlights a button (the button tracking's over state) or gives a text field the editing
    // focus; without an object, removes the highlight.
    void setButtonFocus(SObject* object, bool buttonDown, int32_t cause);
    // Presses and releases the focused button and sends it a "click"; false when the tab-focus
    // object is not a button.
    bool pressFocusedButton();
    // "keyFocusChange" (cause 2) or "mouseFocusChange" (cause 1) from the stage focus; true when
    // script cancelled the change.
    bool dispatchFocusChange(SObject* newFocus, int32_t cause, int32_t keyCode);
    // The stage focus (the object receiving key events) becomes the object: "focusOut" to the old
    // one, "focusIn" to the new one.
    void setFocus(SObject* object, const char* direction);
    // The text field with the editing focus becomes the field (null: none); alsoStageFocus moves
    // the stage focus too. True when something changed.
    bool setTextFocus(SObject* field, bool alsoStageFocus);
    SObject* tabFocus() const { return m_focusRectObject; }
    SObject* textFocus() const { return m_textFocus; }
    // The tab-focus object becomes the object, its screen bounds the focus rectangle (none: empty).
    void setTabFocus(SObject* object);
    // The highlight goes and the tab-focus object becomes none; the focus rectangle stays.
    void clearTabFocus();
    // Whether the text field node lets the pointer select its text (the text beam over it).
    static bool isSelectableText(SObject* field);
    // The last object handed to the focus step, while it lives.
    SObject* focusObject() const { return m_focusObject; }
    // The tab focus and focus rectangle saved by key handling and activation, and brought back.
    void rememberTabFocus()
    {
        m_rememberedTabFocus = m_focusRectObject;
        m_rememberedFocusRect = m_focusRect;
    }
    void restoreRememberedTabFocus() { moveFocusRect(m_rememberedTabFocus, m_rememberedFocusRect); }
    // -1 after every focus step and press, so that the next pointer move looks at the buttons again.
    int32_t lastButtonState = 0;
    // The text cursor over the focus: 2 the text beam, else 0.
    int32_t textCursorKind = 0;
    // The API key code of the key being handled (the view sets it), carried by keyFocusChange.
    int32_t currentKeyCode = 0;
    // The last pointer position (pixels), as the view last saw it.
    int32_t lastPointerX = 0;
    int32_t lastPointerY = 0;

    // ---- Buttons (ButtonTracking.cpp) ----
    // Tracker 0 follows the primary pointer, tracker 1 a second pointer of version 9 content.
    ButtonTracker& tracker(int32_t index) { return m_trackers[index & 1]; }
    // One step of the button state machine for the node under the pointer (or null); answers whether
    // a transition ran.
    bool updateButtonTracking(SObject* target, bool pressed, bool secondPointer);
    // The older model's key actions of a key press: the buttons (condition records of the key code)
    // and the clips that act as buttons (key-press clip actions of the code) of the list, in display
    // order; the first that has actions for the key queues them and the queued actions run at once.
    // True when one did (the press is taken).
    bool runButtonKeyActions(int32_t keyCode);
    // A button node the timeline placed anew: a tracker that still describes a button at its depth
    // under its parent (same character and ratio) follows the new node and answers its state;
    // otherwise 1 (idle).
    int32_t adoptTrackedButton(SObject* node);
    // Applies the transition type to the button and updates the tracker.
    void setButtonTransition(SObject* button, int32_t type, int32_t trackerIndex);
    // The object for pointer input at the point (pixels), through the one-entry cache, with the touch
    // tolerance.
    SObject* findPointerTarget(const SPOINT& point, int32_t kind);
    // The topmost node hit at the point (pixels).
    SObject* objectAtPoint(const SPOINT& point);
    SObject* hitCacheObject() const { return m_hitCacheObject; }
    StageHost* host() const { return m_host; }

    // ---- Painting (DisplayListPaint.cpp) ----
    // The display the stage paints into, or none: its screen pixels become the main surface's
    // buffer, which makes the whole stage dirty.
    void setGpuRenderer(DisplayContext* context);
    DisplayContext* displayContext() const { return m_displayContext; }
    // What walks and draws the tree (not owned; none draws only the background).
    void setRenderer(DisplayRenderer* renderer) { m_renderer = renderer; }
    DisplayRenderer* renderer() const { return m_renderer; }
    // The paint entry: brings the bounds up to date, makes the main surface's dirty list disjoint,
    // renders each of its rectangles (in pixels) in turn until the player aborts, reports them to the
    // screen list, empties the dirty list and tells the display context the paint ended.
    void paint();
    // The bounds pass of the tree and the content regions; also run before the screen list is read.
    void calcBounds();
    // One render pass over count pixel rectangles: the display context locked, the raster attached to
    // the stage's pixels and clipped to the rectangles, the background, the tree, the overlays, paint.
    void renderUpdate(const SRECT* rects, int32_t count);
    // The regions of the stage that content covers, for a compositing display context (in pixels):
    // empty when the list was abandoned, one empty rectangle when nothing covers the stage.
    void collectContentRegions();
    static constexpr int32_t kMaxContentRegions = 256;
    // Rectangles filled over the tree for one pass, freed after the raster painted (freeOverlay).
    struct OverlayShape;
    // Four one-pixel strips along the inside of the rectangle (raster units) in the redraw-region
    // colour, added to the raster (null for an empty rectangle).
    OverlayShape* buildRegionOutline(const SRECT& rect);
    // The focus rectangle of tracker 0's button when it draws into the surface: four yellow strips
    // three pixels thick added to the raster (null when there is none to draw).
    OverlayShape* drawFocusRect(DisplaySurface* surface);
    static void freeOverlay(OverlayShape* shape);
    // The focus rectangle (raster units) drawn into the surface; false when there is none to draw.
    bool focusRectFor(DisplaySurface* surface, SRECT& out) const;
    bool painting() const { return m_painting; }
    uint32_t redrawRegionColor() const { return m_redrawRegionColor; }
    void setRedrawRegionColor(uint32_t argb) { m_redrawRegionColor = argb; }
    // Rendering runs inside the device-text clip scope while this is set or the stage has text fields.
    void setDeviceTextScope(bool on) { m_deviceTextScope = on; }
    // The stage matrix followed by 1 / the supersample factor: twips to pixels.
    void getRasterMatrix(MATRIX& out) const;
    // Screen pixels per movie pixel in x and y. While the stage is drawn into a bitmap (the main
    // surface suspended), a scale off 1 by more than 0.0001 on either axis reads as exactly 1 on both.
    void getDeviceScale(double& x, double& y) const;

    // ---- Rendering ----
    // Set while the list collects graphics data for export: rectangle edges keep their horizontal
    // sides and render objects take the software form.
    bool exporting() const { return m_exporting; }
    void setExporting(bool on) { m_exporting = on; }
    // Set while only one subtree of the list is drawn (its top node, not owned; whoever sets it
    // clears it before that node can go): only that subtree draws, and every cached surface the list
    // lays out meanwhile is disabled (its node drawn directly).
    SObject* renderRoot() const { return m_renderRoot; }
    void setRenderRoot(SObject* node) { m_renderRoot = node; }
    // The dirty pass's clip for the bounds of nodes below a scroll rectangle drawn without a bitmap
    // (raster units), or null outside one.
    const SRECT* scrollClip() const { return m_hasScrollClip ? &m_scrollClip : nullptr; }
    void setScrollClip(const SRECT* clip)
    {
        m_hasScrollClip = clip != nullptr;
        if (clip)
            m_scrollClip = *clip;
    }
    // Set while the drawing of the list's objects is read back: stroke centre lines pass through the
    // stroke outliner as edges carrying their width (every stroke's, or only those of plain solid
    // strokes), and shape edges are stored unsplit.
    bool centreLines() const { return m_centreLines; }
    bool solidCentreLines() const { return m_solidCentreLines; }
    void setCentreLines(bool on) { m_centreLines = m_solidCentreLines = on; }
    // The GPU renderer of the list's display context, or null when the context draws in software or
    // while the player's busy count is above 0 (a hit test is running).
    GPURenderer* getGPUInterface() const;
    // The renderer getGPUInterface answers in place of the display context's own (not owned; null
    // draws in software).
    void setGPUInterface(GPURenderer* renderer)
    {
        m_gpuRenderer = renderer;
        m_gpuFromDisplay = false;
    }
    // Whether a display may show the planes of the view's stage videos through transparent holes
    // cleared into its screen at their rectangles (allowed unless turned off).
    bool allowsStageVideoHoles() const { return m_allowsStageVideoHoles; }
    void setAllowsStageVideoHoles(bool on) { m_allowsStageVideoHoles = on; }
    // The view's first Stage3D layer (null: none). While it is active its rectangle is left out of
    // the background; its back buffer's copy, when it has one, is the first layer of every software
    // pass; and no content region is listed (the compositor composes everything over the layer).
    void setStage3DImage(std::shared_ptr<Stage3DImage> image) { m_stage3DImage = std::move(image); }
    Stage3DImage* stage3DImage() const { return m_stage3DImage.get(); }
    // A debugging aid: a small square in the stage's top-left corner tells how each pass rendered
    // (red: in software into a GPU display; black and green: by the GPU renderer).
    bool showsRenderMode() const { return m_showRenderMode; }
    void setShowRenderMode(bool on) { m_showRenderMode = on; }

private:
    // The 3-D layer's copy of its back buffer as the first layer of a software pass.
    void addStage3DLayer(RRaster& raster);
    CorePlayer* m_player;
    uint64_t m_identity;
    StageHost m_noHost;
    StageHost* m_host;
    bool m_transparent = false;
    SObject* m_root = nullptr;
    // Scans m_root for the collector.
    tbgc::GCRoot* m_rootKeeper = nullptr;
    SCharacter* m_rootCharacter = nullptr;
    ScriptPlayer* m_rootMovie = nullptr;
    MATRIX m_stageMatrix;
    ColorTransform m_stageColorTransform = ColorTransform::identity();
    bool m_matrixLocked = false;
    int32_t m_backgroundColor = -1;
    int32_t m_backgroundPriority = 0;
    int32_t m_lastBackgroundColor = -1;
    bool m_noAntialias = false;
    bool m_qualityBit = false;
    bool m_hasTextFields = false;
    bool m_contains3D = false;
    bool m_layout3DPending = false;
    // The player's quality as the raster was last given it.
    int32_t m_rasterQuality = -1;
    int32_t m_screenAreas[kMaxScreenRects] = {};
    SRECT m_screenRects[kMaxScreenRects] = {};
    int32_t m_screenCount = 0;
    bool m_boundsDirty = true;
    bool m_hitCacheValid = false;
    uint8_t m_hitCacheKind = 0;
    SObject* m_hitCacheObject = nullptr;
    int32_t m_hitCachePoint[2] = {};
    SRECT m_focusRect = SRECT::empty();
    bool m_showFocusRect = true;
    SObject* m_focusRectObject = nullptr;
    SObject* m_textFocus = nullptr;
    SObject* m_focusObject = nullptr;
    SObject* m_rememberedTabFocus = nullptr;
    SObject* m_previousFocus = nullptr;
    SRECT m_rememberedFocusRect = SRECT::empty();
    IntrusiveList<NodeWatch, &NodeWatch::m_link> m_watches;
    RRaster* m_raster = nullptr;
    RectArray m_opaqueRegions;
    FixedHeapRef<DisplaySurface> m_mainSurface;
    std::unique_ptr<NodeSurfaceHost> m_surfaceHost;
    int32_t m_scaleModeFlags = 0;
    float m_stageScale = 1.0f;
    SRECT m_fullScreenSourceRect = SRECT::empty();
    DisplayScale m_scaleFactors;
    std::unique_ptr<TimelineRebuild> m_rebuild;
    DisplayScale m_requestedScaleFactors;
    float m_letterboxScale = 1.0f;
    int32_t m_letterboxX = 0;
    int32_t m_letterboxY = 0;
    ButtonTracker m_trackers[2];
    DisplayContext* m_displayContext = nullptr;
    DisplayRenderer* m_renderer = nullptr;
    bool m_painting = false;
    bool m_deviceTextScope = false;
    uint32_t m_redrawRegionColor = 0xFFFF0000;
    bool m_hasScrollClip = false;
    SRECT m_scrollClip = SRECT::empty();
    bool m_exporting = false;
    SObject* m_renderRoot = nullptr;
    bool m_centreLines = false;
    bool m_solidCentreLines = false;
    GPURenderer* m_gpuRenderer = nullptr;
    // The renderer is the display context's own (asked of it each time).
    bool m_gpuFromDisplay = false;
    bool m_showRenderMode = false;
    bool m_allowsStageVideoHoles = true;
    std::shared_ptr<Stage3DImage> m_stage3DImage;

    bool usesVersion8Rules() const;
    bool abortRequested() const;
    // The tab focus and focus rectangle change; the old and new rectangles are repainted.
    void moveFocusRect(SObject* object, const SRECT& rect);
    OverlayShape* addOverlay(const SRECT* rects, int32_t count, uint32_t argb);
    // After a pass into a GPU texture: the focus rectangle, the outline of the dirty area (raster
    // units) and the render-mode indicator drawn over what the pass uploaded.
    void drawTextureOverlays(PixelBuffer& buffer, const SRECT& dirty, int32_t factor, uint32_t modeColour);
    // The ends of a render pass, on the GPU and in software.
    void finishGpuPass(GPURenderer& gpu, PixelBuffer& buffer, uint32_t modeColour);
    void finishSoftwarePass(PixelBuffer& buffer, DisplayContext* context, IGPUCompositing* texture, uint32_t modeColour,
        const std::function<void()>& painted);
    void applyLetterbox(const SRECT& view, int32_t shift, MATRIX& matrix);
};

} // namespace tapestry
