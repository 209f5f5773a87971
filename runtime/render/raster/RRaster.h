#pragma once

#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RasterTables.h"
#include "runtime/render/raster/SRECT.h"

#include <cstddef>
#include <cstdint>

namespace tapestry {

class ActiveFillIndex;
struct ActiveFillPlace;
class BlendLayerStack;
class FillBitmap;
class ActiveEdgeList;
class RActiveEdgeAllocator;
class RColor;
class RRunAllocator;
class RasterHost;
class RasterTarget;
class SolidStackColours;
class TempAlloc;
struct MATRIX;
struct RCurveBlock;
struct RActiveEdge;
struct REdge;
struct RRun;
struct RStackRecord;

// The software rasterizer bound to one target bitmap. Callers attach a target and a clip, hand it
// shapes as edge lists with their fills, and flush: the flush paints everything accumulated with the
// scanline core and resets the edges. Edges and the clip are in raster units (pixels times the
// supersampling factor: 1, 2, 4, 8 or 16); the target bounds are in pixels.
//
// A raster is used by one thread at a time. Its fields form the record the painters and the
// scanline core read.
class RRaster {
public:
    static constexpr int32_t kMaxBandRasters = 15;
    static constexpr int32_t kMaxClipRects = 3;
    static constexpr int32_t kMaxLayerFills = 255;
    static constexpr int32_t kMaxOwnedFills = 16;

    // The first raster of the process builds the raster tables.
    explicit RRaster(RasterHost* host);
    ~RRaster();
    RRaster(const RRaster&) = delete;
    RRaster& operator=(const RRaster&) = delete;

    // Binds a target (or none), intersects the given clip (pixels) with its bounds and scales the
    // result by the factor (a factor of 0 keeps the current one).
    void attachTarget(RasterTarget* newTarget, const SRECT* pixelClip, int32_t newFactor);
    // Up to three clip rectangles in pixels, kept in raster units.
    void setClipRects(const SRECT* rects, int32_t count);
    bool intersectsClipRects(const SRECT& rect) const;

    // Makes the bucket array hold rowCount empty rows and forgets every edge.
    void resetEdges();
    // Files each edge of the chain into the bucket of its top row; edges wholly outside the clip rows
    // are skipped. An edge without a fill aborts the content through the host and stops the filing.
    void fileEdges(REdge* edges, bool forget);
    // Adds a shape: its edges are filed and its fills get the next layer number and the clip chain.
    // 0 when nothing was added (every fill a transparent solid colour, or a pixel-buffer target).
    // Inside blended objects the render walk's layer stack is given (a stack of depth 0 counts as
    // none): its last layer receives this shape's number, a normal layer is pushed on it when it has
    // room and its top layer is not normal already, and each fill gets a copy of it as its layer
    // record.
    int addShape(REdge* edges, RColor* fills, RColor* clipChain, BlendLayerStack* layerStack = nullptr);
    // Takes the next layer number for something painted outside addShape; the last layer of a given
    // stack receives it.
    void reserveLayer(BlendLayerStack* layerStack = nullptr);
    // One bitmap (or opaque black) rectangle per record of eight int32: the pixel rectangle {xmin,
    // xmax, ymin, ymax} and the source rectangle {sx1, sx2, sy1, sy2} in the bitmap. At most
    // kMaxOwnedFills rectangles are held until the edges are reset.
    void addBitmapRects(const int32_t* records, FillBitmap* const* bitmaps, int32_t count, bool smoothing);
    // Punches transparent pixel rectangles (painted after what was added before).
    int addClearRects(const SRECT* rects, int32_t count);
    // The background: transparent black, or the opaque colour with the clear rectangles punched.
    void addBackground(
        uint8_t blue, uint8_t green, uint8_t red, bool transparent, const SRECT* clearRects, int32_t count);
    void freeBackgroundCaches();

    // Paints what was added (clearing the target first on the first flush when asked), resets the
    // edges and composes later paints over the target.
    void flushLayer();
    // Paints what was added into a target with a pixel-buffer backing, locking only the rows and
    // columns the edges reach, and uploads them.
    void paintDirtyArea();
    // The paint entry: prepares the pools and the background reader and runs the scanline loop, on
    // large areas split into horizontal bands painted by the worker pool and the calling thread.
    void paint();
    // Makes this band raster paint the same edges into the same target as the main raster.
    void copyForBand(const RRaster& main);
    // A band raster notes each fill whose copy it keeps in the fill's table (false: not noted, the copy
    // is not to be kept) and, when its rows are painted, empties its slot of those tables.
    bool noteFillCopy(RColor* fill);
    void forgetFillCopies();

    bool containsEdge(const REdge* edge) const;
    // The matrix followed by a scale of 1 / factor (a copy at factor 1).
    void toPixelMatrix(MATRIX& matrix, MATRIX& out) const;
    void toPixelMatrixInPlace(MATRIX& matrix) const;
    void scalePointToSupersample(SPOINT& point) const;
    void scalePointToPixels(SPOINT& point) const;
    // Sets the surfaces' mark; answers 1 when it was clear.
    int testAndSetMark();
    void clearMark() { mark = 0; }

    // Active edges (the record is RActiveEdge).
    // Moves the edges of the current row's bucket into the active list, set up at `row`.
    void activateEdges(int32_t row);
    // Activates one edge at row (skipped when it ends by then or its fill cannot be painted);
    // startEdge makes its active record without placing it (false: skipped).
    void activateEdge(REdge* edge, int32_t row);
    bool startEdge(REdge* edge, int32_t row, RActiveEdge& active);
    // 2 when the edge needs supersampling, else 0 for a clip fill's pixel-aligned vertical edge and 1
    // for any other; mask is factor - 1.
    int classifyEdge(const REdge& edge, int32_t mask) const;
    // Insertion sort by x when some x changed order.
    void sortActiveEdges();

    // The scanline loop: paints raster rows [startRow, endRow), activating the edges whose top lies
    // in [firstEdgeRow, startRow) directly at startRow.
    void renderScanlines(int32_t firstEdgeRow, int32_t startRow, int32_t endRow);
    void setRow(int32_t row);
    void rowStep();
    // The fast path over rows crossed only by pixel-aligned vertical edges: one pixel row painted at
    // pixel resolution (or none), and the edges ending by untilRow removed.
    void skipRows(bool paintRow, int32_t untilRow);
    // Turns the runs of the current pixel row into pixels (factors 2 to 16; at 8 and 16 in linear
    // light when linearLight is set).
    void resolveRow();
    void flushPendingPixel();
    // Writes a span, composing it over the target pixels first when the raster composites.
    void composeSpanOverTarget(int32_t x0, int32_t x1, RGBI* span);
    // composeSpanOverTarget for a span of one colour (lanes within 8 bits).
    void composeColourOverTarget(int32_t x0, int32_t x1, RGBI colour);
    // A span of one opaque colour written as the span writer writes it, composing when the raster
    // composites.
    void writeColourSpan(int32_t x0, int32_t x1, RGBI colour);
    void crossTwoFill(RActiveEdge& edge);
    void crossEvenOdd(RActiveEdge& edge);
    void crossWinding(RActiveEdge& edge);
    // Closes the interval from lastX to x with the current fill stack.
    void emitRun(int32_t x);
    // Paints pixels [x0, x1) of the current row with a stack of fills, top first.
    void composeStack(int32_t x0, int32_t x1, RColor* const* stack, int32_t count);
    // Blend layers. stack holds the fills of one sub-row (or interval), top first; remaining counts
    // those still to be composed from the bottom, the next one being stack[remaining - 1]. The fills
    // from there up that share the layer at depth (0 for the outermost call, depth -1) are composed
    // group by group, nested layers first into a transparent pixel or span of their own, and
    // blended into pixel (the composition of everything below) or span with their layer's mode.
    // Answers how many fills remain.
    int32_t composeLayersAtPixel(
        RColor* const* stack, int32_t remaining, int32_t x, uint32_t key, RGBI& pixel, int32_t depth);
    // The same over span pixels [x0, x1) (at most 256).
    int32_t composeLayersOverSpan(
        RColor* const* stack, int32_t remaining, int32_t x0, int32_t x1, RGBI* span, int32_t depth);

    // The nearest and the farthest active fill, kept by activeFills (which holds them in order).
    RColor* activeTop = nullptr;
    RColor* activeBottom = nullptr;
    ActiveFillIndex* activeFills;
    uint8_t orderChanged = 0;
    // The active edges in crossing order.
    ActiveEdgeList* activeEdges;
    REdge** buckets = nullptr;
    int32_t bucketCapacity = 0;
    int32_t rowCount = 0;
    int32_t currentRow = 0;
    int32_t edgeTop;
    int32_t edgeBottom;
    int32_t edgeLeft;
    int32_t edgeRight;
    RRun* firstRun = nullptr;
    RRun* currentRun = nullptr;
    uint8_t* rowPtr = nullptr;
    int32_t rowIndex = 0;
    uint8_t useFloatEdges = 0;
    int32_t factor = 2;
    uint32_t qualityFlags = 0;
    uint8_t dither = 1;
    uint8_t linearLight = 0;
    // The next layer number in the high 16 bits.
    uint32_t layerCounter = 0;
    uint8_t composite = 0;
    uint8_t hasEdges = 0;
    uint8_t empty = 1;
    uint8_t targetCleared = 0;
    // The owner cleared the target to transparent for this paint (a transparent stage): what lies
    // under the fills reads as transparent, not as opaque white.
    uint8_t clearedForPaint = 0;
    // The owner lets a translucent bitmap's pixels be copied into the target as they are, alpha
    // included (RColor::kHeldByTarget), where nothing but transparent pixels lies beneath it.
    uint8_t directCopies = 0;
    RRunAllocator* runAllocator = nullptr;
    RActiveEdgeAllocator* edgeAllocator = nullptr;
    TempAlloc* tempAllocator = nullptr;
    RasterTarget* target = nullptr;
    SRECT clip = SRECT::empty();
    SRECT targetBounds = SRECT::empty();
    RasterHost* host;
    uint32_t clipRectCount = 0;
    SRECT clipRects[kMaxClipRects] = {};
    int32_t lastX = 0;
    int32_t contentVersion = 0;
    int32_t maxLayers = 24;
    uint8_t bottomUp = 0;
    uint8_t readsTarget = 0;
    uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> pixelFormat;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> targetHeight;
    int32_t rowOffset = 0;
    WriteSpanFn writeSpan = nullptr;
    ReadSpanFn readSpan = nullptr;
    int32_t flushCount = 0;
    uint32_t clearOnFirstFlush = 0;
    int32_t uploadToken = 0;
    RRaster* bandRasters[kMaxBandRasters] = {};
    int32_t workerIndex = -1;
    uint8_t mark = 0;
    RColor* background = nullptr;
    REdge* backgroundEdges = nullptr;
    RColor* clearFill = nullptr;
    REdge* clearEdges = nullptr;
    RColor* ownedFills[kMaxOwnedFills] = {};
    REdge* ownedEdges = nullptr;
    int32_t ownedFillCount = 0;
    int32_t classCounters[3] = {};
    int32_t pixelShift = 0;
    int32_t bandFirstEdgeRow = 0;
    int32_t bandStartRow = 0;
    int32_t bandEndRow = 0;
    // While a banded paint runs, every band raster (and the main raster) reads the rows the bands
    // share out (the main raster's; null otherwise) from slot bandSlot.
    struct BandShares;
    BandShares* bandShares = nullptr;
    int32_t bandSlot = 0;
    // How often, in the last banded paint, a band took over rows of another.
    int32_t bandTakeOvers = 0;
    // A number no other paint of any raster had, set as each paint starts (0 before the first): what
    // painters read more than once within one paint, while nothing but the paint writes, can be
    // told apart from what they read in another.
    uint64_t paintSerial = 0;
    // Paints this band's rows, then takes over the later rows of other bands while any has enough
    // left to be worth a start of its own.
    void paintBandShare();

private:
    // The partly covered pixel being accumulated while a pixel row is resolved.
    RGBI m_pending {};
    int32_t m_pendingX = kNoPendingPixel;
    // The pixel row being resolved averages in linear light.
    bool m_linear = false;
    // The colours of the solid stacks met in this paint, made on first need (null until then, or
    // when it could not be had).
    SolidStackColours* m_stackColours = nullptr;
    bool m_stackColoursTried = false;
    // After a deep stack that did not settle on its top kSettledFills, the next kDeeperStacks deep
    // stacks go straight to the settle over kMoreSettledFills (neighbouring stacks share most of
    // their top fills): the count of those left.
    static constexpr int32_t kDeeperStacks = 16;
    int32_t m_settleDeeper = 0;
    // Every fill of this paint is a plain solid colour: the runs are cut at pixel boundaries.
    bool m_pixelRuns = false;
    // A stack of one opaque plain solid fill is summed by that fill's colour (the paint's sums are not
    // in linear light, and a stack has room for one fill).
    bool m_opaqueTopSums = false;
    // The rank from which a fill lies below every sub-row stack (liesBelowStacks), set for each
    // paint: the stacks' room in supersampled paints, none at pixel resolution.
    int32_t m_belowStacksFrom = INT32_MAX;
    // The sub-rows a run records stacks for in this paint: the factor's, at most RRun::kMaxSubRows.
    int32_t m_runSubRows = 0;
    // Every fill of this supersampled paint is an opaque plain solid colour, so that a sub-row's
    // stack is its nearest fill alone: the sub-rows keep their fills in the arrays below.
    bool m_opaquePaint = false;
    // The current sub-row's fills are in the arrays below, ordered by key from the farthest
    // (activeBottom) to the nearest (activeTop), instead of in activeFills, which stays empty; once
    // they outgrow the arrays they go into activeFills for the rest of the sub-row.
    bool m_nearestOnly = false;
    struct NearestOnlyEntry {
        uint64_t key;
        RColor* fill;
    };
    static constexpr int32_t kNearestOnlyRoom = 32;
    int32_t m_nearestOnlyCount = 0;
    NearestOnlyEntry m_nearestOnlyFills[kNearestOnlyRoom];
    // A paint of opaque plain solid fills of distinct paint orders numbers its fills by that order
    // (m_slotPaint): the sub-rows then keep each fill's winding count and the set of fills covering
    // the crossing in small arrays indexed by number, not in the fills, and the nearest fill is the
    // highest number in the set. Made on first need (null until then, or when it could not be had).
    struct FillSlots;
    FillSlots* m_fillSlots = nullptr;
    struct EdgesAbove;
    EdgesAbove* m_edgesAbove = nullptr;
    // While a paint may be banded, the edges as they were filed, in filing order, with their bucket
    // and last row: the cuts and a band's edges from above read this array instead of following the
    // bucket links from edge to edge (null when not kept; a band reads the main raster's).
    struct FiledEdge {
        REdge* edge;
        int32_t bucket;
        int32_t bottom;
    };
    struct FiledEdges;
    FiledEdges* m_ownFiledEdges = nullptr;
    const FiledEdges* m_filedEdges = nullptr;
    // Starts this paint's list (where a paint may be banded), appends a filed edge to it (the list
    // is dropped when it cannot grow), and answers it (null when not kept).
    void resetFiledEdges();
    void fileEdgeEntry(REdge* edge, int32_t bucket);
    const FiledEdge* filedEdges(size_t& count) const;
    void releaseFiledEdges();
    struct FillCopies;
    FillCopies* m_fillCopies = nullptr;
    // The main raster's shares of its banded paints, made on first need.
    BandShares* m_ownBandShares = nullptr;
    // The rows of the band's share that it takes next, a few pixel rows at a time: false when
    // none are left (another band may have taken over the rest). The time the band took to start
    // is noted for those who would take over.
    bool claimBandRows(int32_t& from, int32_t& to);
    void noteBandStart(double milliseconds);
    // Takes over the later part of the share with the most work left (false: none is worth it).
    bool takeOverBandRows(int32_t& from, int32_t& to);
    // The caller's band only: takes all rows left of a band whose worker has not started its job,
    // withdrawn so that it never starts (false: every worker has started, or nothing was left).
    bool takeOverUnstartedBand(int32_t& from, int32_t& to);
    // A steady clock in milliseconds for the bands' times.
    static double bandClockMs();
    bool m_slotPaint = false;
    // A paint of plain solid fills, some translucent, of distinct paint orders, at most
    // FillSlots::kStackSlots of them, numbers its fills by that order: a sub-row then keeps the set of
    // fills covering the crossing as a bit set by number, and records the stack of each interval
    // between the crossings that change it (the fills that show, the stack's colour) for the pixel
    // row's resolve, instead of the fill index and the runs.
    bool m_stackSlotPaint = false;
    // The x of the fixed curves stepped together before the row pass (stepFixedCurves), or null.
    const int32_t* m_lanedCurveX = nullptr;
    // Counts the changes that move the nearest opaque fill to one not known without a look (the
    // remembered one leaving, the nearest of opaque paints changing), and the nearest opaque fill
    // (null: none) with its key as they were when the count was m_nearestOpaqueAt; an opaque fill
    // coming in nearer, and the list's resets, set them in place.
    uint64_t m_opaqueChanges = 1;
    uint64_t m_nearestOpaqueAt = 0;
    RColor* m_nearestOpaque = nullptr;
    uint64_t m_nearestOpaqueKey = 0;
    static constexpr int32_t kNoPendingPixel = -32000;

    void clearEdgeExtent();
    // Splits rows [top, bottom) between the worker pool and the calling thread; answers the number
    // of bands the workers painted (0: nothing was painted).
    int32_t paintBands(int32_t top, int32_t bottom);
    // Cuts rows [top, bottom) into `bands` bands of whole pixel rows with about the same work each (a
    // sub-row weighs its edge crossings plus half the paint's width in pixels): cuts[0] = top, band i
    // is [cuts[i], cuts[i + 1]), cuts[bands] = bottom.
    void splitIntoBands(int32_t top, int32_t bottom, int32_t bands, int32_t* cuts);
    void releaseOwnedFills();
    void clearActiveFills();
    void insertFill(RColor* fill, int32_t x);
    void removeFill(RColor* fill, int32_t x);
    // Their way once the fills outgrew the index's arrays, out of line.
    void insertFillByPlace(RColor* fill, int32_t x);
    void noteOpaqueArrival(RColor* fill);
    void removeFillByPlace(RColor* fill, int32_t x);
    // Whether a fill coming or going with `above` nearer fills and `following` after it leaves every
    // sub-row stack as it is.
    bool leavesStacksAlone(const RColor* fill, const ActiveFillPlace& place, bool followed) const;
    // The deep case of leavesStacksAlone, for a place with the given number of fills above it.
    bool liesBelowStacks(const RColor* fill, int32_t above, bool followed) const;
    void toggleFill(RColor* fill, int32_t x);
    bool isClippedOut(const RColor* fill) const;
    void crossEdge(RActiveEdge& edge);
    // The row pass: cross(edge) on every active edge, then each edge stepped to the next row or
    // taken out where it ends.
    template <typename Cross> void passSteppingEdges(Cross&& cross);
    bool stepCrossedEdge(RActiveEdge& edge, int32_t row, RCurveBlock* curves, const int32_t* curveX, bool& changed);
    void renderSupersampled(int32_t startRow, int32_t endRow);
    // The first row after row with edges in its bucket, or the buckets' end, scanning no further than
    // limit (answered when nothing comes before it).
    int32_t nextFilledBucketRow(int32_t row, int32_t limit) const;
    void emitIntoRuns(int32_t old, int32_t x);
    // emitRun at pixel resolution: paints the interval's pixels of the current row.
    void paintInterval(int32_t old, int32_t x);
    // emitIntoRuns when every fill of the paint is a plain solid colour: runs are cut at pixel
    // boundaries only, and a pixel that a sub-row crosses within gets a run of its own that sums its
    // sub-rows' colours by coverage (cutPixel makes it around position at inside run).
    void emitIntoPixelRuns(int32_t old, int32_t x);
    // emitIntoPixelRuns' case of an interval over at most two cut pixels; false when it does not
    // apply.
    bool addWithinCutPixels(RRun* run, int32_t old, int32_t x);
    // Its cases: the colour added to the cut pixels from run to end, and the stack gathered first.
    void addColourWithinCutPixels(RGBI colour, RRun* run, RRun* end, int32_t old, int32_t x);
    void addStackWithinCutPixels(RRun* run, RRun* end, int32_t old, int32_t x);
    void cutAndAddWithinCutPixels(RRun* run, RRun* next, int32_t old, int32_t x);
    // emitIntoPixelRuns' other intervals: the walk over the runs they cover, in the form for the stack.
    void walkInterval(RRun* run, int32_t old, int32_t x);
    template <bool OpaqueTop> void walkPixelRuns(RRun* run, int32_t old, int32_t x);
    // Whether the nearest fill alone is the stack and its colour the one summed.
    bool opaqueTopIsStack() const;
    RRun* cutPixel(RRun* run, int32_t at);
    // cutPixel when the pool's block lacks room for the records, and its cut from the records taken.
    RRun* cutPixelFromNextBlock(RRun* run, int32_t at);
    RRun* cutPixelInto(RRun* run, int32_t from, uint8_t* records);
    // cutPixel's pixel when sub-rows were recorded in run before: it starts from their colours.
    RRun* startTouchedPixel(RRun* run, RRun* pixel, int32_t from);
    // startTouchedPixel's pixel from the sub-rows' summed colour, and from colours it works out (not
    // known yet, or averaged in linear light).
    RRun* touchedPixelFrom(RRun* pixel, RGBI colour);
    RRun* touchedPixelWorkedOut(RRun* run, RRun* pixel, int32_t from);
    // Whether every fill of the edges starting in rows [firstRow, endRow) and of those kept above a
    // band (collectEdgesAbove) is a plain solid colour, and, when so, whether every one is opaque.
    // The rows' edges are read from own when listOwnEdges listed them (count of them), else from
    // the buckets' chains.
    bool onlyPlainFills(int32_t firstRow, int32_t endRow, bool& allOpaque, REdge* const* own, size_t count) const;
    // Lists the edges starting in rows [firstRow, endRow) bucket by bucket, as numberFillSlots would
    // from the buckets' chains, from the filed list instead: a counting pass and a placing pass over
    // its entries, where following a chain waits on each edge for the next. Null when there is no
    // filed list or no room for the list.
    REdge* const* listOwnEdges(int32_t firstRow, int32_t endRow, size_t& count);
    // Keeps the edges of rows [firstRow, startRow) that reach startRow (false when the list cannot be
    // had: the band then scans every row from firstRow); onlyPlainFills and numberFillSlots read them
    // beside their own rows. activateEdgesAbove activates them at startRow.
    bool collectEdgesAbove(int32_t firstRow, int32_t startRow);
    void activateEdgesAbove(int32_t firstRow, int32_t startRow);
    // The edges kept above the band (none in a paint of one pass), and their list freed.
    const REdge* const* edgesAbove(int32_t& count) const;
    void releaseEdgesAbove();
    // The crossing of a sub-row whose fills are kept in the nearest-only arrays (or, once they
    // outgrew them, in activeFills), and its insertFill, removeFill and toggleFill; insertNearestOnly
    // moves the fills into activeFills (spillNearestOnly) when the arrays are full.
    void crossNearestOnly(RActiveEdge& edge);
    void insertNearestOnly(RColor* fill, int32_t x);
    void removeNearestOnly(RColor* fill, int32_t x);
    void toggleNearestOnly(RColor* fill, int32_t x);
    void spillNearestOnly(RColor* fill, int32_t x);
    // Closes the interval where the nearest fill becomes `top`.
    void nearestChanges(RColor* top, int32_t x);
    // Numbers the fills of the edges starting in rows [firstRow, endRow) and of those kept above a
    // band by paint order; false when two of them share an order, they are too many, or the numbers'
    // arrays cannot be had. With listed, the rows' edges were listed by listOwnEdges.
    bool numberFillSlots(int32_t firstRow, int32_t endRow, bool listed);
    // numberFillSlots for a stack-numbered paint: false as well when the fills are more than its sets
    // hold.
    bool numberStackSlots(int32_t firstRow, int32_t endRow, bool listed);
    // Frees the fill numbers and the list of the edges above a band.
    void releaseScanTables();
    // The number of a fill of an edge being activated (as the edge names it), painted as `painted`.
    uint16_t fillSlot(const RColor* fill, RColor* painted);
    // The edges of the bucket at index in bucket order as numberFillSlots listed them, count of them
    // and the later buckets' after them, up to available in all (null when it did not list it).
    REdge* const* listedBucket(int32_t index, int32_t& count, int32_t& available) const;
    // The row pass of a sub-row of a paint whose fills are numbered.
    void slotRowPass();
    // The row pass of a sub-row of a stack-numbered paint (m_stackSlotPaint): each crossing that
    // changes the sub-row's stack closes the interval before it with the stack's fills and colour.
    void stackSlotRowPass();
    // Its form for sets of W words, and the set of fills covering the crossing as that pass keeps it.
    template <int32_t W> void stackSlotRowPassOf();
    template <int32_t W> struct CoveringSet;
    // Closes the interval before x over a set of count fills: the interval takes set's words and,
    // when not negative, the number alsoNumber (key: the key of the stack they make, where no fill
    // of the paint is opaque; else the fills below the one numbered nearestOpaque are taken out).
    template <int32_t W>
    void closeStackInterval(
        int32_t x, int32_t count, const uint64_t* set, int32_t alsoNumber, uint64_t key, int32_t nearestOpaque);
    // The colour of the stack of a set of count fills (at least one).
    RGBI stackSetColour(const uint64_t* set, int32_t count);
    // resolveRow for a stack-numbered paint: the sub-rows' intervals are merged into the pixels
    // that the runs of the pixel row would give.
    void resolveStackRow();
    // Its loop over the sub-rows' intervals, for Fixed sub-rows (0: the factor's) and sets of W
    // words.
    template <int32_t Fixed, int32_t W> void resolveStackSubRows();
    // The cut pixels' writes of a resolved row (resolveRow and resolveStackRow).
    struct RowWriter;
    // Inline: the walk splits runs on most calls.
    [[gnu::always_inline]] inline RRun* splitRun(RRun* run, int32_t at);
    // splitRun into a record taken already.
    [[gnu::always_inline]] inline void splitRunInto(RRun* run, RRun* second, int32_t at);
    struct SubRowStack;
    // The colour of a gathered stack of plain solid fills: kept in the record given (one holding the
    // same fills), else worked out from the stack's fills.
    RGBI plainStackColour(const SubRowStack& stack, RStackRecord* record);
    // The fill stack of the current sub-row (from the nearest fill down to the first opaque one), read
    // where it lies (mostly the head of the active fill index) until a run needs it kept.
    void gatherStack(SubRowStack& stack);
    // gatherStack when every fill of the paint is a plain solid colour (none clipped, none of other
    // kinds).
    void gatherPlainStack(SubRowStack& stack);
    // The stack's record for the runs to keep, its fills copied into one first; null when none can be
    // had.
    RStackRecord* keepStack(SubRowStack& stack);
    // Whether the record, of a stack of depth fills, holds the stack's fills.
    static bool holdsStack(const RStackRecord* record, const SubRowStack& stack);
    // gatherStack when every active fill paints (none is clipped) and the nearest one is not opaque,
    // and when some are clipped; last is the stack's last slot. Plain: every fill of the paint is a
    // plain solid colour.
    template <bool Plain> void gatherPaintingStack(SubRowStack& stack, int32_t last);
    // The rest of gatherPaintingStack when fills other than plain solid ones are active or the nearest
    // opaque fill below a crowded stack must be looked for again: the kinds seen, and the last slot.
    void gatherPastRoom(SubRowStack& stack, const uint8_t* kinds);
    void gatherClippedStack(SubRowStack& stack, int32_t last);
    // Answers the record the run keeps for the sub-row (the stack's or an equal one it holds), or null.
    // Plain: the stack and the run hold plain solid fills only (none of other kinds, none layered).
    template <bool Plain> [[gnu::always_inline]] inline RStackRecord* recordStack(RRun* run, SubRowStack& stack);
    // The colour of a run at pixel x of pixel row y summed over its sub-rows (lanes up to 16 * 255).
    RGBI colourAt(RRun* run, int32_t x, int32_t y);
    // colourAt while its colours are known without working them out: a run of one solid fill, or
    // records whose colours were kept; false for the rest.
    bool knownColour(const RRun* run, RGBI& colour) const;
    // colourAt of the runs whose colours are not all known yet (or not of solid stacks).
    __attribute__((noinline)) RGBI workedOutColourAt(RRun* run, int32_t x, int32_t y);
    RGBI stackColour(RRun* run, int32_t subRow, int32_t x, uint32_t key);
    // The colour of a gathered stack of solid fills (the first depth - 1 of fills, then last; it does
    // not depend on x), as stackColour gives it; found again when the paint met the stack before. Out
    // of line: its two settles are kept in one place.
    __attribute__((noinline)) RGBI solidStackColour(RColor* const* fills, int32_t depth, RColor* last);
    // solidStackColour of a deep stack that did not settle, or of a shallow one in linear light.
    __attribute__((noinline)) RGBI unsettledStackColour(
        RColor* const* fills, int32_t depth, RColor* last, bool twelveTried);
    // The colour of a record's stack of depth solid fills, worked out the first time it is asked.
    RGBI recordColour(RStackRecord& record, int32_t depth);
    // recordColour the first time: the colour worked out and kept in the record.
    __attribute__((noinline)) RGBI keepRecordColour(RStackRecord& record, int32_t depth);
    // A colour in linear light (toLinear), out of line.
    __attribute__((noinline)) static RGBI linearColour(RGBI colour);
    void addPending(int32_t x, RGBI sum);
    // Writes the sum of a pixel's factor * factor samples at x of the current row (format is the
    // target's pixel format).
    void writePixelSum(int32_t x, RGBI sum, uint32_t format);
};

// The scanline loop of a raster (or of one band of it).
inline void RenderScanlines(RRaster* raster, int32_t firstEdgeRow, int32_t startRow, int32_t endRow)
{
    raster->renderScanlines(firstEdgeRow, startRow, endRow);
}

} // namespace tapestry
