#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/telemetry/TelemetryRenderNode.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class BitmapBits;
class CorePlayer;
class DisplayList;
class DisplaySurface;
class NodeDrawing;
struct FilterList;
class NodeScriptObject;
class NodeTextField;
struct PerspectiveRecord;
class RColor;
class RRaster;
class RasterHost;
class SObjectAuxiliaryData;
class SObjectChildArray;
class VideoStream;
class ScriptThread;
struct Scale9Mapping;
class ScriptPlayer;
struct StaticGlyph;
struct StaticGlyphRunInfo;
struct StaticTextSelection;
struct CacheAsBitmapMatrix;
struct REdge;
struct SCharacter;
struct TextRenderSettings;

// One node of a player's display tree: a shape, sprite, button, text field, bitmap, video or the stage
// root. It ties together the character it draws, its place in the tree (parent, first child, next
// sibling, depth), its matrix, its cached device bounds, the movie that owns it, its drawing surface
// and its script-side object, and shares the player's default auxiliary record until it writes one
// of the rarely used fields (mask, colour transform, filter surface, text field...).
//
// Redraw bookkeeping: flag 0x1 marks the node itself, flag 0x2 a node with a marked descendant. Main
// thread only; every collected pointer stored here goes through the write barrier.
//
// The telemetry front's render reports see the node as a TelemetryRenderNode: its instance name, the
// class of its script object, its changed-this-frame mark, the node whose cached surface it draws
// into and its raster's supersampling factor.
class SObject : public tbgc::GCVirtualObject, public TelemetryRenderNode {
public:
    // Flags this class sets or tests; the other bits belong to the display-list operations and the
    // renderer.
    static constexpr uint32_t kNeedsRedraw = 0x1;
    static constexpr uint32_t kChildNeedsRedraw = 0x2;
    static constexpr uint32_t kVisible = 0x10;
    static constexpr uint32_t kIsMask = 0x200;
    static constexpr uint32_t kChildArrayStale = 0x800;
    static constexpr uint32_t kDestroyed = 0x20000;
    static constexpr uint32_t kOldTextRedrawSkip = 0x100000;
    static constexpr uint32_t kOwnsCharacter = 0x200000;
    static constexpr uint32_t kOwnsMovie = 0x400000;
    static constexpr uint32_t kWeakScriptObject = 0x2000000;
    // Only the changed area of a bitmap node's pixels needs repainting (its surface reference
    // carries the area).
    static constexpr uint32_t kBitmapPixelsChanged = 0x8000000;
    static constexpr uint32_t kMaskChanged = 0x20000000;
    static constexpr uint32_t kFromRootMovie = 0x80000000;
    // The node was drawn by the last render pass.
    static constexpr uint32_t kDrawn = 0x8;
    // The present render objects were built for a point test (no fill caches).
    static constexpr uint32_t kBuiltForHitTest = 0x1000000;
    // The node changed this frame: kept by the dirty pass while a telemetry sink is enabled, cleared
    // by the telemetry front at the end of the paint that reported it.
    static constexpr uint32_t kChangedThisFrame = 0x800000;

    // The version of a node without a movie.
    static constexpr int32_t kNoMovieVersion = 34;
    // The undefined name atom.
    static constexpr uintptr_t kUndefinedName = 2;

    // A node of the player's collector.
    static SObject* create(CorePlayer* player);
    explicit SObject(CorePlayer* player);
    ~SObject() override;
    // Nodes are traced exactly: the tracer marks the parent, the next sibling, the first child, the
    // child array, the node's own auxiliary record and the script object (or its weak reference).
    // The character, the movie, the surface, the thread and the render objects are not collected.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    SObject(const SObject&) = delete;
    SObject& operator=(const SObject&) = delete;

    // Full teardown; a second call does nothing. Afterwards the node keeps only its flags (0x20000 set).
    void destroy();
    bool isDestroying() const { return m_destroying; }

    CorePlayer* player() const { return m_player; }

    // ---- The tree ----
    SObject* parent() const { return m_parent; }
    SObject* nextSibling() const { return m_nextSibling; }
    SObject* firstChild() const { return m_firstChild; }
    void setParent(SObject* parent) { m_parent = parent; }
    void setNextSibling(SObject* next)
    {
        m_nextSibling = next;
        ++s_chainGeneration;
    }
    void setFirstChild(SObject* child)
    {
        m_firstChild = child;
        ++s_chainGeneration;
    }
    int32_t depth() const { return m_depth; }
    void setDepth(int32_t depth)
    {
        m_depth = depth;
        ++s_chainGeneration;
    }
    // Where the last placement under this node linked its child, for the next placement's walk to
    // start from: every child before it has a smaller depth. Null once any sibling chain or depth of
    // the thread has changed since (each change counts a generation), and then the walk starts from
    // the first child.
    SObject* placeHint() const { return m_placeHintGeneration == s_chainGeneration ? m_placeHint : nullptr; }
    void setPlaceHint(SObject* child)
    {
        m_placeHint = child;
        m_placeHintGeneration = s_chainGeneration;
    }
    // Whether p is q or one of q's ancestors.
    static bool isAncestorOf(const SObject* p, const SObject* q);

    // ---- Character, movie, name ----
    // The kind of the character drawn (-1 without one).
    int32_t kind() const { return m_kind; }
    SCharacter* character() const { return m_character; }
    // A stage video's hidden video node: a video character carrying the stage-video mark in its
    // video flags. It lies under the stage root only to take its stage video's pictures: scripts do
    // not list it among the root's children and the root's bounds leave it out.
    static constexpr uint8_t kStageVideoMark = 0x40;
    bool isStageVideoNode() const;
    // Sets the character and the kind from it (-1 for none).
    void setCharacter(SCharacter* character);
    ScriptPlayer* movie() const { return m_movie; }
    void setMovie(ScriptPlayer* movie) { m_movie = movie; }
    // The content version of the owning movie's root movie: 34 without a movie, 0 when the movie has
    // no root movie.
    int32_t getVersion() const;
    uintptr_t nameAtom() const { return m_name; }
    // The instance name given by a placement (null when unnamed); setInstanceName keeps a copy.
    const char* instanceName() const { return m_instanceName; }
    void setInstanceName(const char* name);
    // The timeline of a sprite, button, edit text or video node, owned by the node (deleted with it).
    ScriptThread* thread() const { return m_thread; }
    void setThread(ScriptThread* thread);
    // The timeline the node plays: its own, or its movie's for the movie's root node; else null.
    ScriptThread* timeline() const;

    // ---- Flags, matrix, bounds ----
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t bits) { m_flags |= bits; }
    void clearFlags(uint32_t bits) { m_flags &= ~bits; }
    bool isVisible() const { return m_flags & kVisible; }
    void setVisible(bool visible) { visible ? setFlags(kVisible) : clearFlags(kVisible); }
    const MATRIX& matrix() const { return m_matrix; }
    MATRIX& matrix() { return m_matrix; }
    // Stores the matrix. From content version 9 it is kept in float form and the cached transform
    // properties below are taken from it; earlier content refreshes them with updateTransformCache.
    void setMatrix(const MATRIX& matrix);
    // Device bounds from the last bounds pass (empty at first).
    const SRECT& boundsCache() const { return m_boundsCache; }
    void setBoundsCache(const SRECT& bounds) { m_boundsCache = bounds; }
    // The cached display properties of the older scripting model.
    double rotation = 0;
    int32_t xAxisAngle = 0;
    int32_t yAxisAngle = 0;
    double xScale = 100;
    double yScale = 100;

    // ---- Invalidation ----
    // Marks the node for redraw with the bits: its text field redraws (which may set the out-flag;
    // without a field a given out-flag is set to 0), its surface is marked dirty, the bits are set and
    // the mark is propagated up. Answers the new flags.
    uint32_t invalidate(uint32_t bits, int32_t* outFlag = nullptr);
    // Sets 0x2 on every ancestor up to the first that already has it; a mask whose masked node draws
    // into an active cache surface marks that node too.
    void propagateDirty();

    // ---- Surface and display list ----
    DisplaySurface* surface() const { return m_surface; }
    // The node takes over one counted reference on the surface (null drops its reference).
    void setSurface(DisplaySurface* surface);
    // The display list of the node's surface, or null without one.
    DisplayList* getDisplayList() const;

    // ---- Script object ----
    // The script-side object: a strong counted reference, or through a weak reference (flag 0x2000000).
    tbgc::RCObject* getScriptObject() const;
    // Stores a strong reference (dropping a weak link first).
    void setScriptObject(tbgc::RCObject* object);
    // Links the object weakly: the link reads null once the object has been collected.
    void setScriptObjectWeak(tbgc::RCObject* object);

    // ---- Auxiliary record ----
    // The node's record, or the shared default while it has none of its own. Never allocates.
    const SObjectAuxiliaryData& auxiliary() const;
    bool ownsAuxiliary() const { return m_auxiliary && !(m_auxiliary & 1); }
    SObject* maskPartner() const;
    BitmapBits* bitmapCore() const;
    NodeTextField* richEdit() const;
    // Every edit-text node of the subtree re-reads the variable its field is bound to.
    static void syncTextFieldVariables(SObject* top);
    DisplaySurface* filterSurface() const;
    // The node's filters as its placement gave them; null when it has none.
    const FilterList* filters() const;
    // The node renders through a surface of its own: its surface's current (or, for the next mode,
    // requested) mode has any surface mode and the node is not a clip layer.
    bool surfaceModeActive() const;
    bool surfaceNextModeActive() const;
    const CacheAsBitmapMatrix* cacheAsBitmapMatrix() const;
    int32_t tabIndex() const;
    const ColorTransform& colorTransform() const;
    const SRECT& scale9Grid() const;
    uint16_t clipDepth() const;
    uint16_t morphRatio() const;
    const char* dropTargetPath() const;
    tbgc::RCObject* dropTarget() const;
    VideoStream* videoStream() const;

    // Setters: nothing when the value is unchanged; otherwise the node gets a record of its own first.
    // Callers keep the 0x200 flags of a node and its mask consistent.
    void setMaskPartner(SObject* partner);
    // Masks the node with mask (null: no mask): the two are linked both ways, the mask gets 0x200 and
    // the node loses it, both lose their clip depth and both are invalidated with 0x20000001. The
    // node's previous partner and the mask's previous partner lose their link and their 0x200 and are
    // invalidated too. False, changing nothing, when mask is the node itself.
    bool setMask(SObject* mask);
    void setTabIndex(int32_t index);
    // The node owns the store: a replaced store is deleted.
    void setBitmapCore(BitmapBits* bitmap);
    // owned: the field ends when the node lets go of it (NodeTextField::clearOwner).
    void setRichEdit(NodeTextField* field, bool owned = false);
    // Takes a copy (sysAlloc) of the path; null clears it.
    void setDropTargetPath(const char* path);
    void setDropTarget(tbgc::RCObject* target);
    // The node takes over one counted reference on the surface; the old one is released.
    void setFilterSurface(DisplaySurface* surface);
    // The node's surface for its surface modes, made on first use (a plain surface for the display
    // list the node is in, or none).
    DisplaySurface* ensureFilterSurface();
    // The node's own perspective record, or null.
    PerspectiveRecord* perspectiveProjection() const;
    // Replaces the node's perspective record with the given one, which the node then owns (null
    // removes it), and invalidates the node.
    void setPerspectiveProjection(PerspectiveRecord* record);
    // The node's drawing-API content, or null (DrawingCommandList::of and ::ensure give the list).
    NodeDrawing* drawing() const;
    // The node takes the content (null: none); replaced content is destroyed.
    void setDrawingCommands(NodeDrawing* drawing);
    // Takes copies of the list's filters when they differ from the node's (null or an empty list
    // removes them), each following the rules of the player's content version (when the player has
    // content); true when the filters changed.
    bool setFilters(const FilterList* list);
    void setColorTransform(const ColorTransform& cxform);
    void setScale9Grid(const SRECT& grid);
    void setClipDepth(uint16_t depth);
    void setMorphRatio(uint16_t ratio);
    // Stored without comparing; with owned the node deletes the stream when it lets go of it.
    void setVideoStream(VideoStream* stream, bool owned = false);
    SObject* cachedFirstChild() const;
    // A different child gives the node a record of its own first.
    void setCachedFirstChild(SObject* child);
    // Null frees the record. A matrix whose linear part equals the current one only moves the
    // translation and invalidates nothing; otherwise a node with a filter surface is invalidated.
    void setCacheAsBitmapMatrix(const MATRIX* matrix);

    // ---- Render objects ----
    // What the character renderer built for the node, in device coordinates, owned by the node: its
    // edges (records of the player's edge store), copies of them re-added as clip edges, the fills
    // the edges reference (newest first, each with its order number), and the four edges and the fill
    // of a video hole. Built on demand and reused until freeRenderObjects.
    REdge* edges = nullptr;
    REdge* clipEdges = nullptr;
    RColor* fills = nullptr;
    REdge* videoEdges = nullptr;
    RColor* videoHoleFill = nullptr;
    bool hasRenderObjects() const { return edges || clipEdges || fills || videoEdges || videoHoleFill; }
    // Frees every render object: the edge chains go back to the player's edge store, the fills are
    // deleted.
    void freeRenderObjects();
    // A new solid fill of the colour (0xAARRGGBB) through the context's colour transform when one is
    // given (premultiplied, translucent below alpha 255), prepared for the node's raster when it has a
    // target, prepended to the fills with the next order number. Null when memory runs out.
    RColor* addSolidFill(uint32_t argb, const ColorTransform* colorTransform, int32_t& order);
    // The raster the node draws into: its filter surface's, else the display list's raster when it
    // draws into the list's main surface, else its own surface's; null without a surface.
    RRaster* getRaster() const;
    // The frame last shown by a video node (0xffff: none). A different value gives the node a record
    // of its own.
    uint16_t lastVideoFrame() const;
    void setLastVideoFrame(uint16_t frame);
    // The render pass's marks in the auxiliary flag word: 0x20 the node was not drawn by the last pass,
    // 0x4 a target that composites nodes itself took the node. Setting a mark gives the node a record
    // of its own; clearing an absent one writes nothing.
    static constexpr int32_t kAuxComposited = 0x4;
    static constexpr int32_t kAuxNotDrawn = 0x20;
    bool notDrawn() const;
    void setNotDrawn(bool on) { setAuxiliaryMark(kAuxNotDrawn, on); }
    bool compositingMark() const;
    void setCompositingMark(bool on) { setAuxiliaryMark(kAuxComposited, on); }
    // The blend mode (0 and 1 normal, 2 layer ... 15 shader) and the shader of blend mode 15.
    uint8_t blendMode() const;
    void setBlendMode(uint8_t mode);
    void* blendShader() const;
    void setBlendShader(void* shader);

    // ---- Render caches ----
    // Releases what the renderer cached for the node: a button's hit-test state tree, a text field's
    // caches.
    void freeRenderCache();
    // freeRenderCache on the node and, depth first, on every descendant.
    void freeRenderCacheTree(bool resetFilterSurfaces);
    // Every text field of the subtree repositions its native overlay.
    void updateTextOverlaysTree();

    // ---- Children by index ----
    void invalidateChildArray();
    // Lists the children in order, stopping at a native overlay that does not allow later children.
    void rebuildChildArray();
    int32_t childCount() const { return m_childCount; }
    // The cached count, kept by the container operations while the array is stale.
    void setChildCount(int32_t count) { m_childCount = count; }
    // The child at the index of the array last built, or null.
    SObject* childAt(int32_t index) const;

    // Whether the node takes button events: a sprite or loaded movie whose script object is a Sprite
    // in button mode.
    bool wantsButtonEvents() const;
    // The script-side object's display interface, or null.
    NodeScriptObject* nodeScriptObject() const { return scriptLink(); }

    // ---- Script container operations (ContainerOperations.cpp) ----
    static constexpr uint32_t kScriptControlled = 0x4;
    static constexpr uint32_t kDetached = 0x20000;
    static constexpr uint32_t kScriptPlaced = 0x40000;
    static constexpr uint32_t kRemoving = 0x10000000;
    static constexpr uint32_t kStayMark = 0x40000000;
    // The depth of nodes that new-VM scripts add; their place is their position in the chain.
    static constexpr int32_t kScriptDepth = -61440;
    // Inserts child among parent's children at index (0 first; checked by the caller), taking it
    // from its old parent. Raises ArgumentError 2150 when parent lies inside child.
    static void insertChild(SObject* child, SObject* parent, int32_t index, bool dispatchEvents);
    // After a move: the subtree takes the surface its parent gives to children and the display list
    // of that surface.
    static void rebindDisplayList(SObject* node);
    // The area the node covered when last drawn is repainted on its surface: with an active cache
    // surface of its own, the part of that surface's output that was visible (in the surface's
    // parent target), else the node's cached bounds. Nothing for a node not drawn.
    static void invalidateDrawnArea(SObject* node);
    // The areas the drawn nodes of the subtree covered are repainted on their surfaces.
    static void invalidateSubtree(SObject* node);
    // False when a script object of the subtree is held elsewhere or a node carries the stay mark.
    static bool canDestroyNow(const SObject* node);

    // ---- Buttons (ButtonStates.cpp) ----
    // The state in flag bits 13-15: 1 idle, 2 over, 3 down, 4 down outside (0 none).
    int32_t buttonState() const { return static_cast<int32_t>((m_flags >> 13) & 7); }
    void setButtonStateBits(int32_t state)
    {
        m_flags = (m_flags & ~(7u << 13)) | ((static_cast<uint32_t>(state) & 7) << 13);
    }
    // Shows the state's children of a button node: a script-side button swaps its state object, an
    // older-model button removes and places the records of its character. 0 when nothing was done.
    static int32_t setButtonState(CorePlayer* player, SObject* node, int32_t state, int32_t force);
    // After a change of what the node shows (its size, its hit area): its render objects are freed,
    // and the buttons, button-mode sprites and text fields from the node up take the pointer anew:
    // the display list's pointer-target cache forgets its answer and a button lets go of what it
    // cached of its hit-test state.
    void updateButtonState();
    // The actions, handlers, clip events, frame labels and sound of a transition type (0 to 8).
    static void runButtonActions(DisplayList* displayList, SObject* node, int32_t type);
    // A button that tracks the pointer as a menu item: its character's track-as-menu flag, or the
    // script object's "trackAsMenu".
    bool isTrackAsMenu() const;
    // A Boolean property of the script object, or the default without one.
    bool getScriptBoolProperty(const char* name, bool defaultValue) const;

    // ---- Attributes (SObjectAttributes.cpp) ----
    // The focus-rectangle setting: -1 unset, else 0 or 1.
    int32_t focusRect() const;
    void setFocusRect(int32_t value);
    void clearTabIndex() { setTabIndex(-1); }
    // Bit 3 of the auxiliary flags, set and cleared by the older scripting model only (always written).
    bool auxFlag3() const;
    void setAuxFlag3(bool on);
    // What the place operation gave the node to keep (a collected object).
    tbgc::GCObject* placeReference() const;
    void setPlaceReference(tbgc::GCObject* reference);
    // The node's text rendering settings, made on first use: unset values for a text line, else the
    // settings the movie recorded for the node's character. Null when memory runs out.
    TextRenderSettings* getTextRenderSettings();
    // The node's record takes the settings (a replaced record is released).
    void setTextRenderSettings(TextRenderSettings* settings);
    // Rebuilds the settings when the node now shows another character than the one they were
    // made for (or has none yet).
    void refreshTextRenderSettings();
    // Bit 4 of the auxiliary flags: the node's text is drawn with advanced anti-aliasing whatever
    // its settings say, and without grid fitting.
    bool advancedAntiAliasingForced() const;
    void setAdvancedAntiAliasingForced(bool on);
    // Whether the node's text goes through the distance-field engine: its effective anti-aliasing
    // type (the movie's override, its own settings, the movie's version) is advanced or the forced
    // flag is set, and, in a display list, the raster's supersample factor is below 5.
    bool usesAdvancedAntiAliasing();
    // Whether the node is drawn through a scale-9 grid: its own, or for a shape or morph shape its
    // parent's.
    bool usesScale9Grid() const;
    // The blend mode's name for modes 1 to 14 ("normal" ... "hardlight"), else null.
    static const char* blendModeName(int32_t mode);

    // ---- Transform properties (SObjectAttributes.cpp) ----
    // The older scripting model's properties that the cached scales and angles serve.
    enum TransformProperty : int32_t {
        kXScaleProperty = 2,
        kYScaleProperty = 3,
        kWidthProperty = 8,
        kHeightProperty = 9,
        kRotationProperty = 10,
    };
    // Recomputes the cached scales and angles from the matrix (after a placement, and for sprites
    // made by script): under version-8 rules from the matrix in float form, else in 16.16.
    void updateTransformCache();
    // Sets _xscale, _yscale or _rotation and rebuilds the matrix from the cache; _width and _height
    // (in pixels) set the scales from the node's bounds in its parent's space (a text field resizes
    // its box instead).
    void setTransformProperty(int32_t property, double value);
    // The bounds of the node and its children under a matrix: the given one, else the identity with
    // useIdentity, else the node's matrix followed by parentMatrix. strokeFlag 1 leaves strokes out
    // of the node's own bounds. An empty result when nothing has bounds.
    void calcBounds(const MATRIX& parentMatrix, SRECT& out, bool useIdentity, int32_t strokeFlag,
        const MATRIX* matrix = nullptr) const;

    // ---- Telemetry render reports ----
    const char* telemetryName() override { return m_instanceName; }
    const char* telemetrySymbolName() override;
    bool telemetryChanged() override { return m_flags & kChangedThisFrame; }
    void clearTelemetryChanged() override { clearFlags(kChangedThisFrame); }
    // The nearest ancestor whose filter surface is the surface the node draws into (null when the
    // node draws into its display list's main surface).
    TelemetryRenderNode* telemetrySurfaceOwner() override;
    int32_t telemetrySupersampling() override;

    // ---- Bounds (the renderer's virtual operations) ----
    // The node's local bounds: flag 0 its edges (with strokes before version 8), 1 with strokes. The
    // base body gives its character's bounds (empty without one).
    virtual void getBounds(int32_t flag, SRECT& out) const;
    // The local bounds used by a scale-9 grid: the node's own bounds by kind and its children's.
    void getScale9Bounds(SRECT& out) const;

    // ---- Device bounds (DeviceBounds.cpp) ----
    // The device rectangle the node covers under the device matrix, strokes, antialiasing fringe and
    // a text field's margin included.
    virtual void getDeviceBounds(const MATRIX& matrix, SRECT& out) const;
    // The rules of version-8 and later movies: stroke widths grown by how the matrix scales them.
    void getDeviceBoundsWithStrokes(const MATRIX& matrix, SRECT& out) const;
    // The edge bounds under the matrix, grown by the stroke's half width (the widest margin between
    // the edge bounds and the stroke bounds) as the line-scale flags (bit 0 scaling, bit 1 non-scaling
    // strokes) and a scale-9 grid say it scales.
    void expandForStroke(
        const SRECT& edgeBounds, const SRECT& strokeBounds, const MATRIX& matrix, SRECT& out, int32_t flags) const;
    // A text field's margin of one raster unit (its native overlay follows), and a static text's
    // selected glyphs.
    void addTextMargins(const MATRIX& matrix, SRECT& out) const;
    // The device bounds of what a button responds to (alternate 0: its hit-test state) or shows
    // (alternate 1: its up, over and down states, as local edge bounds), of a sprite or loaded movie,
    // or of a text field; empty for other kinds and for a node outside a display list.
    void getScreenBounds(SRECT& out, bool alternate);
    // The scale-9 mapping to draw the node with under the outer matrix: its own grid's (computed into
    // record), else a usable parent mapping (shapes and morph shapes only) copied into record with the
    // node's matrix added before its inner matrix, else null (no scale-9).
    Scale9Mapping* prepareScale9(
        const RasterHost* host, const MATRIX& outer, Scale9Mapping& record, Scale9Mapping* parentRecord) const;

    // ---- Static text (StaticText.cpp) ----
    // Calls back for every glyph of a static-text node, mapped through the text matrix and then the
    // matrix (the node's own when null). False for other nodes, a missing font, a DefineFont4 font or a
    // callback that answers other than 1.
    bool forEachStaticGlyph(const MATRIX* matrix, int32_t (*callback)(const StaticGlyph&, void*), void* context);
    // The selection record of a static text, or null.
    StaticTextSelection* textSelection() const;
    // Gives a static text a selection record of the length (a record of another length passes on its
    // colour and is dropped). False for other nodes or when memory runs out.
    bool ensureTextSelection(int32_t length);
    void setTextSelectColor(int32_t length, uint32_t color);
    // Selects (value nonzero) or deselects [begin, end] when begin <= end < length; a change redraws.
    void setTextSelected(int32_t length, int32_t begin, int32_t end, uint8_t value);
    bool isTextSelected(int32_t begin, int32_t end) const;
    // Drops the record, redrawing when characters were selected.
    void clearTextSelection();
    // The number (base + the glyph's) of the glyph whose box holds the point, else -1. With best, the
    // nearest glyph centre closer than *best (a squared distance) updates *best and *nearest.
    int32_t hitTestStaticText(int32_t base, int32_t x, int32_t y, int32_t* best, int32_t* nearest);
    // The characters of glyphs begin to end as new UTF-16 (sysAlloc'd, NUL-terminated, into out), with
    // the line end (when given) before every record set lower than the previous one by more than its
    // height (*outLineEnd becomes 1 when one is). False, with nothing kept, on malformed fonts (the
    // player is asked to abort), memory failure or a count that does not come out.
    bool getStaticText(int32_t begin, int32_t end, const char16_t* lineEnd, char16_t** out, int32_t* outLineEnd);
    // Appends the run information of glyphs begin to end (a static text of a movie with a player).
    // False for other nodes, or when a font's name runs past its data (the player is asked to abort).
    bool getTextRunInfo(int32_t begin, int32_t end, std::vector<StaticGlyphRunInfo>& out);

private:
    SObjectAuxiliaryData& writableAuxiliary();
    void setAuxiliaryMark(int32_t bit, bool on);
    // The part of the teardown that reaches other objects (not run from a finalizer).
    void releaseLinks();
    NodeScriptObject* scriptLink() const;

    bool m_destroying = false;
    int32_t m_kind = -1;
    tbgc::GCPointer<SObject> m_parent;
    tbgc::GCPointer<SObject> m_nextSibling;
    tbgc::GCPointer<SObject> m_firstChild;
    uintptr_t m_name = kUndefinedName;
    SCharacter* m_character = nullptr;
    int32_t m_depth = 0;
    uint32_t m_flags = 0;
    tbgc::GCPointer<SObjectChildArray> m_childArray;
    MATRIX m_matrix;
    int32_t m_childCount = 0;
    SRECT m_boundsCache = SRECT::empty();
    ScriptPlayer* m_movie = nullptr;
    // Tagged: bit 0 set while the node reads the shared default.
    uintptr_t m_auxiliary;
    DisplaySurface* m_surface = nullptr;
    // A counted reference, or a GCWeakRef when flag 0x2000000 is set.
    uintptr_t m_scriptObject = 0;
    CorePlayer* m_player;
    char* m_instanceName = nullptr;
    ScriptThread* m_thread = nullptr;
    // A child in this node's chain while the generation still matches (not a reference of its own).
    SObject* m_placeHint = nullptr;
    uint64_t m_placeHintGeneration = 0;
    // Counts changes of sibling chains and depths on this thread (a tree is used by one thread).
    static thread_local uint64_t s_chainGeneration;
};

} // namespace tapestry
