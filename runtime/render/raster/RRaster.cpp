#include "runtime/render/raster/RRaster.h"

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/render/raster/ActiveEdgeList.h"
#include "runtime/render/raster/ActiveFillIndex.h"
#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/LayerRecord.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/RasterTables.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/SolidStackColours.h"
#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/raster/TempAlloc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace tapestry {

namespace {

int32_t wrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t floorToFactor(int32_t value, int32_t factor) { return value & ~(factor - 1); }
int32_t ceilToFactor(int32_t value, int32_t factor) { return (value + factor - 1) & ~(factor - 1); }

void setVerticalEdge(REdge& edge, RColor* fill, int32_t x, int32_t top, int32_t bottom, uint8_t rule, int8_t dir)
{
    edge = {};
    edge.fill1 = fill;
    edge.anchor1x = edge.controlx = edge.anchor2x = x;
    edge.anchor1y = top;
    edge.anchor2y = bottom;
    edge.controly = (top + bottom) >> 1;
    edge.isLine = 1;
    edge.rule = rule;
    edge.dir = dir;
}

} // namespace

// The rows of a banded paint as the bands share them out. A slot holds what is left of a band's rows
// as offsets from the paint's top, the next row in the high half and the end in the low half: its
// band takes rows from the front, a band done early takes the later part from the end.
struct RRaster::BandShares {
    struct alignas(64) Slot {
        std::atomic<uint64_t> rows { 0 };
        // What the band took to start (its scans and activation) and per sub-row so far, for the
        // bands that would take over its rows.
        std::atomic<double> startMs { 0 };
        std::atomic<double> subRowMs { 0 };
        // The rows the band was cut with.
        uint32_t cutRows = 0;
        // The band's own: when it took its last rows, how many, and its time and rows since it started.
        double claimedAt = 0;
        uint32_t claimed = 0;
        double busyMs = 0;
        uint32_t done = 0;
    };
    int32_t top = 0;
    int32_t count = 0;
    Slot slots[kMaxBandRasters + 1];
    // The workers of bands 0 to count - 2 (the last band is the caller's), and those whose jobs the
    // caller withdrew (one bit a band): only the caller reads and writes them.
    BackgroundThread* const* workers = nullptr;
    uint32_t withdrawn = 0;
};

RRaster::RRaster(RasterHost* rasterHost)
    : activeFills(new ActiveFillIndex(activeTop, activeBottom))
    , activeEdges(new ActiveEdgeList)
    , host(rasterHost)
{
    if (!rasterTablesBuilt())
        InitRasterTables();
    clearEdgeExtent();
    pixelFormat = 0;
    targetHeight = 0;
    background = new RColor(false);
    backgroundEdges = static_cast<REdge*>(std::calloc(2, sizeof(REdge)));
    if (backgroundEdges) {
        setVerticalEdge(backgroundEdges[0], background, 0, 0, 0, REdge::kEvenOdd, 0);
        setVerticalEdge(backgroundEdges[1], background, 0, 0, 0, REdge::kEvenOdd, 0);
        backgroundEdges[0].next = &backgroundEdges[1];
    }
}

// The fills a band raster copied in this paint.
struct RRaster::FillCopies {
    std::vector<RColor*> fills;
};

RRaster::~RRaster()
{
    std::free(buckets);
    delete background;
    std::free(backgroundEdges);
    delete clearFill;
    std::free(clearEdges);
    releaseOwnedFills();
    std::free(ownedEdges);
    for (RRaster* band : bandRasters)
        delete band;
    delete activeFills;
    delete activeEdges;
    delete m_stackColours;
    releaseScanTables();
    delete m_fillCopies;
    delete m_ownBandShares;
    releaseFiledEdges();
}

void RRaster::clearEdgeExtent()
{
    edgeTop = INT_MAX;
    edgeBottom = 0;
    edgeLeft = INT_MAX;
    edgeRight = 0;
}

void RRaster::releaseOwnedFills()
{
    for (int32_t i = 0; i < ownedFillCount; ++i) {
        delete ownedFills[i];
        ownedFills[i] = nullptr;
    }
    ownedFillCount = 0;
}

void RRaster::attachTarget(RasterTarget* newTarget, const SRECT* pixelClip, int32_t newFactor)
{
    contentVersion = host ? host->contentVersion() : 0;
    maxLayers = contentVersion < 8 ? 12 : 24;
    if (newFactor)
        factor = newFactor;
    target = newTarget;
    if (newTarget) {
        rowBytes = newTarget->rowBytes();
        bottomUp = newTarget->isBottomUp();
        targetHeight = static_cast<uint32_t>(newTarget->height());
        pixels = newTarget->hasPixelBufferBacking() ? nullptr : newTarget->baseAddress();
        rowOffset = newTarget->xOffset();
        uint32_t format = newTarget->pixelFormat();
        pixelFormat = format;
        if (format <= 2) {
            writeSpan = PackSpanTable[format];
            readSpan = UnpackSpanTable[format];
        } else {
            // A format the span functions do not know is never painted.
            writeSpan = nullptr;
            readSpan = nullptr;
            pixels = nullptr;
        }
        int32_t width = newTarget->width();
        int32_t height = static_cast<int32_t>(targetHeight.get());
        targetBounds = { std::min(0, width), std::max(0, width), std::min(0, height), std::max(0, height) };
    } else {
        rowBytes = 0;
        bottomUp = 0;
        targetHeight = 0;
        pixels = nullptr;
        rowOffset = 0;
        writeSpan = nullptr;
        readSpan = nullptr;
        targetBounds = SRECT::empty();
    }
    if (pixelClip)
        intersectRect(targetBounds, *pixelClip, targetBounds);
    if (targetBounds.isEmpty()) {
        clip = SRECT::empty();
        rowCount = 0;
    } else {
        clip = targetBounds;
        clip.multiplyAll(factor);
        rowCount = std::max(clip.ymax - clip.ymin + 1, 0);
    }
    clipRects[0] = clip;
    clipRectCount = 1;
    if (newTarget && newTarget->hasPixelBufferBacking())
        newTarget->attachedToRaster(factor, clip);
}

void RRaster::setClipRects(const SRECT* rects, int32_t count)
{
    clipRectCount = static_cast<uint32_t>(std::clamp(count, 0, kMaxClipRects));
    for (uint32_t i = 0; i < clipRectCount; ++i) {
        clipRects[i] = rects[i];
        if (!clipRects[i].isEmpty())
            clipRects[i].multiplyAll(factor);
    }
}

bool RRaster::intersectsClipRects(const SRECT& rect) const
{
    if (rect.isEmpty())
        return false;
    for (uint32_t i = 0; i < clipRectCount; ++i) {
        SRECT common;
        intersectRect(rect, clipRects[i], common);
        if (!common.isEmpty())
            return true;
    }
    return false;
}

void RRaster::resetEdges()
{
    // First, so that no list of the last paint's edges outlives a failed reset of the buckets.
    resetFiledEdges();
    if (bucketCapacity < rowCount) {
        auto* grown = static_cast<REdge**>(std::realloc(buckets, sizeof(REdge*) * static_cast<size_t>(rowCount)));
        if (!grown) {
            std::free(buckets);
            buckets = nullptr;
            bucketCapacity = 0;
            return;
        }
        buckets = grown;
        bucketCapacity = rowCount;
    }
    if (buckets)
        std::memset(buckets, 0, sizeof(REdge*) * static_cast<size_t>(bucketCapacity));
    activeTop = activeBottom = nullptr;
    activeFills->reset();
    activeEdges->clear();
    // The bitmap rectangles' fills and edges were only filed until now.
    releaseOwnedFills();
    clearEdgeExtent();
    hasEdges = 0;
    layerCounter = 0;
    std::fill(std::begin(classCounters), std::end(classCounters), 0);
    pixelShift = 0;
    empty = 1;
}

void RRaster::fileEdges(REdge* edges, bool forget)
{
    if ((target && target->hasPixelBufferBacking()) || !edges || !buckets)
        return;
    // Buckets reach as far as the array made by the last resetEdges.
    int32_t rows = std::min(rowCount, bucketCapacity);
    for (REdge* edge = edges; edge; edge = edge->next) {
        if (!edge->fill1) {
            if (host)
                host->requestAbort();
            return;
        }
        if (forget) {
            edge->fill1->forgetClones(true);
            if (edge->fill2)
                edge->fill2->forgetClones(true);
        }
        if (edge->anchor1y > clip.ymax || edge->anchor2y <= clip.ymin)
            continue;
        int32_t index = std::max(edge->anchor1y - clip.ymin, 0);
        if (index >= rows)
            continue;
        edgeTop = std::min(edgeTop, edge->anchor1y);
        edgeBottom = std::max(edgeBottom, edge->anchor2y);
        edgeLeft = std::min({ edgeLeft, edge->anchor1x, edge->controlx, edge->anchor2x });
        edgeRight = std::max({ edgeRight, edge->anchor1x, edge->controlx, edge->anchor2x });
        edge->bucketNext = buckets[index];
        buckets[index] = edge;
        if (m_filedEdges)
            fileEdgeEntry(edge, index);
    }
    hasEdges = 1;
    empty = 0;
}

namespace {

// The render walk's stack gets a normal layer for the fills that follow inside the blended object,
// unless it is full or its top layer is normal already.
void pushNormalLayer(BlendLayerStack& stack, uint16_t layerNumber)
{
    uint8_t depth = stack.depth();
    if (depth >= BlendLayerStack::kMaxDepth || stack.blendMode(depth - 1) <= kBlendNormal)
        return;
    stack.setDepth(static_cast<uint8_t>(depth + 1));
    stack.setLayerValue(depth, layerNumber);
    stack.setBlendMode(depth, kBlendNormal);
    stack.setColorTransform(depth, nullptr, nullptr);
    stack.setShader(depth, nullptr);
}

} // namespace

int RRaster::addShape(REdge* edges, RColor* fills, RColor* clipChain, BlendLayerStack* layerStack)
{
    if (target && target->hasPixelBufferBacking())
        return 0;
    if (fills) {
        bool visibleFill = false;
        for (RColor* fill = fills; fill && !visibleFill; fill = fill->next)
            visibleFill = fill->type != RColor::kSolid || fill->current.alpha() != 0;
        if (!visibleFill)
            return 0;
    }
    fileEdges(edges, fills == nullptr);
    const auto layerNumber = static_cast<uint16_t>(layerCounter >> 16);
    if (layerStack && !layerStack->depth())
        layerStack = nullptr;
    if (layerStack)
        layerStack->setLayerValue(std::min<int>(layerStack->depth(), BlendLayerStack::kMaxDepth) - 1, layerNumber);
    for (RColor* fill = fills; fill; fill = fill->next) {
        fill->order = static_cast<uint32_t>(layerCounter) | (fill->order & 0xffff);
        fill->clipChain = clipChain;
        if ((fill->type == RColor::kBitmap || fill->type == RColor::kPerspective) && host)
            host->touchBitmapCache(*fill);
        delete fill->layers;
        fill->layers = nullptr;
        if (layerStack) {
            // Layered painting reads the pixels below.
            readsTarget = 1;
            pushNormalLayer(*layerStack, layerNumber);
            fill->layers = LayerRecord::create(*layerStack);
            fill->blendMode = 1;
        }
        fill->forgetClones(false);
    }
    if (clipChain && !RColor::isClipChainEnd(clipChain))
        clipChain->forgetClones(true);
    layerCounter += 0x10000;
    return 1;
}

void RRaster::reserveLayer(BlendLayerStack* layerStack)
{
    if (layerStack && layerStack->depth())
        layerStack->setLayerValue(std::min<int>(layerStack->depth(), BlendLayerStack::kMaxDepth) - 1,
            static_cast<uint16_t>(layerCounter >> 16));
    layerCounter += 0x10000;
}

void RRaster::addBitmapRects(const int32_t* records, FillBitmap* const* bitmaps, int32_t count, bool smoothing)
{
    if (!ownedEdges)
        ownedEdges = static_cast<REdge*>(std::calloc(2 * kMaxOwnedFills, sizeof(REdge)));
    if (!ownedEdges || !records)
        return;
    for (int32_t i = 0; i < count && ownedFillCount < kMaxOwnedFills; ++i) {
        const int32_t* r = records + 8 * i;
        int32_t xmin = r[0], xmax = r[1], ymin = r[2], ymax = r[3];
        if (xmin >= xmax || ymin >= ymax)
            continue;
        auto* fill = new RColor(false);
        FillBitmap* bits = bitmaps ? bitmaps[i] : nullptr;
        if (bits) {
            ColorTransform identity = ColorTransform::identity();
            MATRIX matrix {};
            matrix.setFixedIdentity();
            fill->setBitmap(&identity, bits, matrix, false, smoothing);
            if (BitmapFillData* data = fill->bitmapData()) {
                data->inverseScaleX = ((r[5] - r[4]) << 16) / (xmax - xmin);
                data->inverseScaleY = ((r[7] - r[6]) << 16) / (ymax - ymin);
                data->inverseOffsetX = wrapSub(r[4] << 16, wrapMul(xmin, data->inverseScaleX));
                data->inverseOffsetY = wrapSub(r[6] << 16, wrapMul(ymin, data->inverseScaleY));
                data->textureMatrix.setFixedIdentity();
                data->textureMatrix._fixed.a = data->inverseScaleX;
                data->textureMatrix._fixed.d = data->inverseScaleY;
                data->textureMatrix.tx = data->inverseOffsetX;
                data->textureMatrix.ty = data->inverseOffsetY;
            }
        } else {
            fill->setSolid(nullptr, 0, 0, 0, 255);
        }
        fill->order = 0;
        fill->buildCache(this);
        ownedFills[ownedFillCount] = fill;
        REdge* edges = ownedEdges + 2 * ownedFillCount;
        ++ownedFillCount;
        setVerticalEdge(edges[0], fill, xmin * factor, ymin * factor, ymax * factor, REdge::kNonZero, 1);
        setVerticalEdge(edges[1], fill, xmax * factor, ymin * factor, ymax * factor, REdge::kNonZero, -1);
        edges[0].next = &edges[1];
        addShape(edges, fill, nullptr);
    }
}

int RRaster::addClearRects(const SRECT* rects, int32_t count)
{
    std::free(clearEdges);
    clearEdges = nullptr;
    if (count <= 0 || !rects)
        return 0;
    if (!clearFill) {
        clearFill = new RColor(false);
        clearFill->setType(RColor::kClear);
    }
    clearFill->buildCache(this);
    clearEdges = static_cast<REdge*>(std::calloc(2 * static_cast<size_t>(count), sizeof(REdge)));
    if (!clearEdges)
        return 0;
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        const SRECT& r = rects[i];
        if (r.isEmpty() || r.xmin >= r.xmax || r.ymin >= r.ymax)
            continue;
        setVerticalEdge(
            clearEdges[used], clearFill, r.xmin * factor, r.ymin * factor, r.ymax * factor, REdge::kNonZero, 1);
        setVerticalEdge(
            clearEdges[used + 1], clearFill, r.xmax * factor, r.ymin * factor, r.ymax * factor, REdge::kNonZero, -1);
        used += 2;
    }
    if (!used)
        return 0;
    for (int32_t i = 0; i + 1 < used; ++i)
        clearEdges[i].next = &clearEdges[i + 1];
    return addShape(clearEdges, clearFill, nullptr);
}

void RRaster::addBackground(
    uint8_t blue, uint8_t green, uint8_t red, bool transparent, const SRECT* clearRects, int32_t count)
{
    composite = 0;
    background->order = 0;
    if (transparent) {
        background->setType(RColor::kClear);
    } else {
        if (background->type == RColor::kClear)
            background->setType(background->savedType);
        background->setSolid(nullptr, red, green, blue, 255);
    }
    // The colour or the kind may have changed since the last preparation.
    background->freeCache();
    background->buildCache(this);
    if (backgroundEdges && !clip.isEmpty()) {
        setVerticalEdge(backgroundEdges[0], background, clip.xmin, clip.ymin, clip.ymax, REdge::kEvenOdd, 0);
        setVerticalEdge(backgroundEdges[1], background, clip.xmax, clip.ymin, clip.ymax, REdge::kEvenOdd, 0);
        backgroundEdges[0].next = &backgroundEdges[1];
        addShape(backgroundEdges, background, nullptr);
    }
    if (!transparent)
        addClearRects(clearRects, count);
}

void RRaster::freeBackgroundCaches()
{
    background->freeCache();
    if (clearFill)
        clearFill->freeCache();
}

void RRaster::flushLayer()
{
    if (target) {
        pixelFormat.get();
        if (clearOnFirstFlush && flushCount == 0)
            target->fillRect(targetBounds, 0);
    }
    ++flushCount;
    if (!hasEdges)
        return;
    if (!empty)
        paint();
    resetEdges();
    composite = 1;
}

void RRaster::paintDirtyArea()
{
    if (!hasEdges || !target || !target->hasPixelBufferBacking())
        return;
    if (!empty) {
        targetCleared = 1;
        uint8_t savedComposite = composite;
        composite = 1;
        SRECT area = { std::max(floorToFactor(edgeLeft, factor), clip.xmin) / factor,
            std::min(clip.xmax, ceilToFactor(edgeRight, factor)) / factor,
            std::max(floorToFactor(edgeTop, factor), clip.ymin) / factor,
            std::min(clip.ymax, ceilToFactor(edgeBottom, factor)) / factor };
        if (area.xmin < area.xmax && area.ymin < area.ymax && target->lockPixels(area, 0) == 1) {
            pixels = target->baseAddress();
            rowBytes = target->rowBytes();
            paint();
            target->unlockPixels();
            pixels = nullptr;
        }
        target->upload(area, uploadToken);
        composite = savedComposite;
    }
    resetEdges();
}

void RRaster::paint()
{
    if (!pixels)
        return;
    static std::atomic<uint64_t> s_paintSerials { 0 };
    paintSerial = s_paintSerials.fetch_add(1, std::memory_order_relaxed) + 1;
    TelemetrySpan span(host ? host->telemetry() : nullptr, ".rend.paintbits");
    if (!host)
        return;
    RasterPools pools = host->rasterPools(0, factor);
    if (!pools.runs || !pools.edges || !pools.temp)
        return;
    runAllocator = pools.runs;
    edgeAllocator = pools.edges;
    tempAllocator = pools.temp;
    if (target)
        target->prepare();
    runAllocator->allocate();
    edgeAllocator->allocate();

    uint32_t format = pixelFormat.get();
    if (composite) {
        readSpan = format <= 2 ? UnpackSpanTable[format] : readTransparent;
    } else if (target && target->hasPixelBufferBacking()) {
        readSpan = readTransparent;
        targetCleared = 0;
    } else {
        readSpan = clearedForPaint ? readTransparent : readOpaqueWhite;
    }
    useFloatEdges = host->contentVersion() > 12;

    int32_t top = std::max(floorToFactor(edgeTop, factor), clip.ymin);
    int32_t bottom = std::min(clip.ymax, ceilToFactor(edgeBottom, factor));
    int32_t bandsUsed = 0;
    if (top < bottom) {
        // Small jobs stay on this thread: fewer than eight raster rows per processor, or at most 5000
        // pixels.
        int32_t left = std::max(floorToFactor(edgeLeft, factor), clip.xmin);
        int32_t right = std::min(clip.xmax, ceilToFactor(edgeRight, factor));
        int64_t area = static_cast<int64_t>(std::max(right - left, 0) / factor) * ((bottom - top) / factor);
        bool large = bottom - top >= 8 * cpuCount() && area > 5000 && host->multiThreadedRaster();
        bandsUsed = large ? paintBands(top, bottom) : 0;
        if (!bandsUsed)
            renderScanlines(top, top, bottom);
    }

    runAllocator->reset();
    edgeAllocator->reset();
    tempAllocator->reset();
    if (bandsUsed) {
        for (int32_t i = 0; i < bandsUsed; ++i) {
            RRaster* band = bandRasters[i];
            band->runAllocator->reset();
            band->edgeAllocator->reset();
            band->tempAllocator->reset();
        }
    }
}

namespace {

// Job type 1 of the worker pool: one band of a paint (none gives the worker back unused).
void renderBand(void* data)
{
    if (auto* band = static_cast<RRaster*>(data)) {
        band->paintBandShare();
        band->forgetFillCopies();
    }
}

// A band takes its rows this many pixel rows at a time.
constexpr uint32_t kClaimPixelRows = 2;

uint64_t packBandRows(uint32_t next, uint32_t end) { return uint64_t { next } << 32 | end; }

} // namespace

double RRaster::bandClockMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RRaster::paintBandShare()
{
    renderScanlines(bandFirstEdgeRow, bandStartRow, bandEndRow);
    if (!bandShares)
        return;
    int32_t from = 0;
    int32_t to = 0;
    while (takeOverUnstartedBand(from, to) || takeOverBandRows(from, to))
        renderScanlines(bandFirstEdgeRow, from, to);
}

void RRaster::noteBandStart(double milliseconds)
{
    BandShares::Slot& slot = bandShares->slots[bandSlot];
    slot.claimed = 0;
    slot.busyMs = 0;
    slot.done = 0;
    slot.subRowMs.store(0, std::memory_order_relaxed);
    slot.startMs.store(milliseconds, std::memory_order_relaxed);
}

bool RRaster::claimBandRows(int32_t& from, int32_t& to)
{
    BandShares::Slot& slot = bandShares->slots[bandSlot];
    const double now = bandClockMs();
    if (slot.claimed) {
        slot.busyMs += now - slot.claimedAt;
        slot.done += slot.claimed;
        slot.subRowMs.store(slot.busyMs / slot.done, std::memory_order_relaxed);
    }
    slot.claimedAt = now;
    slot.claimed = 0;
    uint64_t rows = slot.rows.load();
    for (;;) {
        const auto next = static_cast<uint32_t>(rows >> 32);
        const auto end = static_cast<uint32_t>(rows);
        if (next >= end)
            return false;
        const uint32_t take = std::min(end, next + kClaimPixelRows * static_cast<uint32_t>(factor));
        if (slot.rows.compare_exchange_weak(rows, packBandRows(take, end))) {
            from = bandShares->top + static_cast<int32_t>(next);
            to = bandShares->top + static_cast<int32_t>(take);
            slot.claimed = take - next;
            return true;
        }
    }
}

bool RRaster::takeOverBandRows(int32_t& from, int32_t& to)
{
    BandShares& shares = *bandShares;
    const auto pixelRow = static_cast<uint32_t>(factor);
    for (int32_t attempt = 0; attempt < 16; ++attempt) {
        // A start (the scans of the fills and the activation) is reckoned at the mean of the bands'
        // last starts: its cost follows the fills and edges around it more than its place. Above
        // it, a hundredth of a millisecond for the takeover's own claims (a microsecond or two): with
        // a twentieth, the bands of a paint of a millisecond or less ended tens of microseconds apart.
        double start = 0;
        for (int32_t i = 0; i < shares.count; ++i)
            start += shares.slots[i].startMs.load(std::memory_order_relaxed);
        start = start / shares.count + 0.01;
        // A band that has not finished a claim yet (its worker started late, or was kept from its
        // core) is reckoned at the time the others' bands take as a whole: the cuts give each band
        // about the same work.
        double bandMs = 0;
        int32_t measured = 0;
        for (int32_t i = 0; i < shares.count; ++i) {
            const BandShares::Slot& slot = shares.slots[i];
            const double perRow = slot.subRowMs.load(std::memory_order_relaxed);
            if (perRow > 0) {
                bandMs += perRow * slot.cutRows;
                ++measured;
            }
        }
        bandMs = measured ? bandMs / measured : 0;
        int32_t victim = -1;
        uint64_t victimRows = 0;
        uint32_t keep = 0;
        double mostLeft = 0;
        for (int32_t i = 0; i < shares.count; ++i) {
            if (i == bandSlot)
                continue;
            BandShares::Slot& slot = shares.slots[i];
            const uint64_t rows = slot.rows.load();
            const auto next = static_cast<uint32_t>(rows >> 32);
            const auto end = static_cast<uint32_t>(rows);
            double perRow = slot.subRowMs.load(std::memory_order_relaxed);
            if (perRow <= 0 && slot.cutRows)
                perRow = bandMs / slot.cutRows;
            if (next >= end || perRow <= 0)
                continue;
            // The rows are split so that both bands would finish together.
            const double left = (end - next) * perRow;
            const double keepMs = (left + start) / 2;
            // Clamped before the cast: a slow start over a fast band would not fit 32 bits.
            const auto wanted = static_cast<uint32_t>(std::min(keepMs / perRow, static_cast<double>(end - next)));
            const uint32_t kept = (wanted + pixelRow - 1) / pixelRow * pixelRow;
            // Not worth it unless the rows taken are at least a claim's worth (their time beyond the
            // start's is weighed by the split above).
            if (left <= mostLeft || kept >= end - next || end - next - kept < kClaimPixelRows * pixelRow)
                continue;
            victim = i;
            victimRows = rows;
            keep = kept;
            mostLeft = left;
        }
        if (victim < 0)
            return false;
        const auto next = static_cast<uint32_t>(victimRows >> 32);
        const auto end = static_cast<uint32_t>(victimRows);
        if (!shares.slots[victim].rows.compare_exchange_strong(victimRows, packBandRows(next, next + keep)))
            continue;
        // This band's slot is empty: no other band takes from it until the rows are stored.
        shares.slots[bandSlot].rows.store(packBandRows(next + keep, end));
        ++bandTakeOvers;
        from = shares.top + static_cast<int32_t>(next + keep);
        to = shares.top + static_cast<int32_t>(end);
        return true;
    }
    return false;
}

bool RRaster::takeOverUnstartedBand(int32_t& from, int32_t& to)
{
    BandShares& shares = *bandShares;
    if (!shares.workers || bandSlot != shares.count - 1)
        return false;
    for (int32_t i = 0; i < shares.count - 1; ++i) {
        const uint32_t bit = 1u << i;
        if ((shares.withdrawn & bit) || !shares.workers[i]->withdraw())
            continue;
        shares.withdrawn |= bit;
        // Emptied in one step: a band taking over from it meanwhile finds it empty.
        const uint64_t rows = shares.slots[i].rows.exchange(packBandRows(0, 0));
        const auto next = static_cast<uint32_t>(rows >> 32);
        const auto end = static_cast<uint32_t>(rows);
        if (next >= end)
            continue;
        // This band's slot is empty: no other band takes from it until the rows are stored.
        shares.slots[bandSlot].rows.store(packBandRows(next, end));
        ++bandTakeOvers;
        from = shares.top + static_cast<int32_t>(next);
        to = shares.top + static_cast<int32_t>(end);
        return true;
    }
    return false;
}

int32_t RRaster::paintBands(int32_t top, int32_t bottom)
{
    BackgroundThreadManager* pool = host->backgroundThreads();
    if (!pool)
        return 0;
    BackgroundThread* workers[kMaxBandRasters];
    // A band paints with its own copies of the fills, and each fill keeps as many copies as the
    // processes' processors: a pool with more workers than that lends no more of them.
    const int32_t bandLimit = std::min(kMaxBandRasters, rasterWorkerCount());
    const int32_t acquired = pool->acquireThreads(bandLimit, workers, false);
    if (acquired < 1)
        return 0;
    setBackgroundJobFunction(kJobRasterBand, renderBand);
    // A band whose raster or pools cannot be made is not painted by a worker.
    int32_t used = 0;
    for (; used < acquired; ++used) {
        RRaster*& bandRaster = bandRasters[used];
        if (!bandRaster)
            bandRaster = new RRaster(host);
        RasterPools pools = host->rasterPools(used + 1, factor);
        if (!pools.runs || !pools.edges || !pools.temp)
            break;
        bandRaster->workerIndex = used;
        bandRaster->copyForBand(*this);
        bandRaster->runAllocator = pools.runs;
        bandRaster->edgeAllocator = pools.edges;
        bandRaster->tempAllocator = pools.temp;
        bandRaster->runAllocator->allocate();
        bandRaster->edgeAllocator->allocate();
    }
    // Bands of whole pixel rows with about the same work each; the last band goes to this thread.
    // Where they still differ (the work of a row is only estimated, and the cores run at different
    // speeds), a band done early takes over the later rows of another.
    int32_t cuts[kMaxBandRasters + 1];
    splitIntoBands(top, bottom, used + 1, cuts);
    if (used && !m_ownBandShares)
        m_ownBandShares = new (std::nothrow) BandShares;
    BandShares* shares = used ? m_ownBandShares : nullptr;
    if (shares) {
        shares->top = top;
        shares->count = used + 1;
        shares->workers = workers;
        shares->withdrawn = 0;
        for (int32_t i = 0; i <= used; ++i) {
            BandShares::Slot& slot = shares->slots[i];
            slot.rows.store(
                packBandRows(static_cast<uint32_t>(cuts[i] - top), static_cast<uint32_t>(cuts[i + 1] - top)));
            slot.cutRows = static_cast<uint32_t>(cuts[i + 1] - cuts[i]);
            // A band's rate is of this paint only: until it has finished a claim, it is estimated.
            slot.subRowMs.store(0, std::memory_order_relaxed);
        }
    }
    bandTakeOvers = 0;
    for (int32_t i = 0; i < acquired; ++i) {
        RRaster* bandRaster = i < used ? bandRasters[i] : nullptr;
        if (bandRaster) {
            bandRaster->bandTakeOvers = 0;
            bandRaster->bandFirstEdgeRow = top;
            bandRaster->bandStartRow = cuts[i];
            bandRaster->bandEndRow = cuts[i + 1];
            bandRaster->bandShares = shares;
            bandRaster->bandSlot = i;
        }
        workers[i]->post(kJobRasterBand, bandRaster);
    }
    if (used) {
        bandFirstEdgeRow = top;
        bandStartRow = cuts[used];
        bandEndRow = bottom;
        bandShares = shares;
        bandSlot = used;
        paintBandShare();
        bandShares = nullptr;
    }
    // A withdrawn job's worker is back in the pool already.
    const uint32_t withdrawn = shares ? shares->withdrawn : 0;
    for (int32_t i = 0; i < acquired; ++i) {
        if (!(i < used && (withdrawn & (1u << i))))
            workers[i]->waitIdle();
    }
    if (shares)
        shares->workers = nullptr;
    // The buckets stay the main raster's.
    for (int32_t i = 0; i < used; ++i) {
        bandRasters[i]->buckets = nullptr;
        bandRasters[i]->m_filedEdges = nullptr;
        bandRasters[i]->bandShares = nullptr;
        bandTakeOvers += bandRasters[i]->bandTakeOvers;
    }
    return used;
}

void RRaster::splitIntoBands(int32_t top, int32_t bottom, int32_t bands, int32_t* cuts)
{
    // A row's work grows with the edges crossing it, and with its width: each sub-row weighs the
    // edges over it (counted by a difference array over the bucketed edges) plus half the paint's
    // width in pixels. Measured on opaque scenes, a sub-row costs about as much beside its crossings
    // as 300 (strokes) to 850 (triangles) crossings over 1024 pixels: by crossings alone the bands
    // at the thinly crossed top and bottom are the slowest.
    const int32_t subRows = bottom - top;
    const int32_t pixelRows = subRows / factor;
    auto* weights = pixelRows > 0
        ? static_cast<int32_t*>(tempAllocator->allocate(sizeof(int32_t) * (static_cast<size_t>(subRows) + 1)))
        : nullptr;
    cuts[0] = top;
    cuts[bands] = bottom;
    if (!weights) {
        // Equal bands; the remainder goes to the last.
        const int32_t band = subRows / (factor * bands) * factor;
        for (int32_t i = 1; i < bands; ++i)
            cuts[i] = top + i * band;
        return;
    }
    std::fill_n(weights, subRows + 1, 0);
    const int64_t base = std::max<int64_t>((clip.xmax - clip.xmin) / factor / 2, 1);
    const int32_t rows = buckets ? std::min(rowCount, bucketCapacity) : 0;
    // An edge in bucket r starts at row clip.ymin + r, or above the clip when r is 0 (top is in it).
    auto weigh = [&](int32_t bucket, int32_t end) {
        const int32_t from = std::max(clip.ymin + bucket, top);
        const int32_t to = std::min(end, bottom);
        if (from < to) {
            ++weights[from - top];
            --weights[to - top];
        }
    };
    size_t filedCount = 0;
    if (const FiledEdge* filed = filedEdges(filedCount)) {
        for (size_t i = 0; i < filedCount; ++i) {
            if (filed[i].bucket < rows)
                weigh(filed[i].bucket, filed[i].bottom);
        }
    } else {
        for (int32_t r = 0; r < rows; ++r) {
            for (const REdge* edge = buckets[r]; edge; edge = edge->bucketNext)
                weigh(r, edge->anchor2y);
        }
    }
    int64_t total = 0;
    int64_t crossing = 0;
    for (int32_t y = 0; y < subRows; ++y) {
        crossing += weights[y];
        weights[y] = static_cast<int32_t>(std::min<int64_t>(crossing + base, INT32_MAX));
        total += weights[y];
    }
    // Cut at the pixel row where the running sum reaches each band's share, leaving every later band
    // at least one pixel row where there are enough.
    int64_t sum = 0;
    int32_t y = 0;
    for (int32_t i = 1; i < bands; ++i) {
        const int64_t share = total * i / bands;
        const int32_t latest = std::max(pixelRows - (bands - i), 0) * factor;
        while (y < latest) {
            int64_t row = 0;
            for (int32_t k = 0; k < factor; ++k)
                row += weights[y + k];
            if (sum + row > share)
                break;
            sum += row;
            y += factor;
        }
        cuts[i] = top + y;
    }
}

void RRaster::copyForBand(const RRaster& main)
{
    factor = main.factor;
    qualityFlags = main.qualityFlags;
    dither = main.dither;
    linearLight = main.linearLight;
    layerCounter = main.layerCounter;
    composite = main.composite;
    hasEdges = main.hasEdges;
    empty = main.empty;
    targetCleared = main.targetCleared;
    target = main.target;
    rowBytes = main.rowBytes;
    bottomUp = main.bottomUp;
    clip = main.clip;
    targetBounds = main.targetBounds;
    host = main.host;
    // The buckets are shared, read-only while the bands paint.
    buckets = main.buckets;
    m_filedEdges = main.m_filedEdges;
    bucketCapacity = main.bucketCapacity;
    rowCount = main.rowCount;
    contentVersion = main.contentVersion;
    maxLayers = main.maxLayers;
    readsTarget = main.readsTarget;
    pixelFormat = main.pixelFormat.get();
    targetHeight = main.targetHeight.get();
    rowOffset = main.rowOffset;
    writeSpan = main.writeSpan;
    readSpan = main.readSpan;
    mark = main.mark;
    useFloatEdges = main.useFloatEdges;
    // The main raster's locked pixels (a pixel-buffer target is locked by the paint).
    pixels = main.pixels;
    activeTop = activeBottom = nullptr;
    activeFills->reset();
    activeEdges->clear();
    firstRun = currentRun = nullptr;
    std::fill_n(classCounters, 3, 0);
    pixelShift = 0;
}

__attribute__((noinline)) bool RRaster::noteFillCopy(RColor* fill)
{
    if (!m_fillCopies)
        m_fillCopies = new (std::nothrow) FillCopies;
    if (!m_fillCopies)
        return false;
    try {
        m_fillCopies->fills.push_back(fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void RRaster::forgetFillCopies()
{
    // The copies live in the band's temporary memory, rewound after the paint; each band forgets its
    // own, in its worker, as soon as its rows are painted.
    if (!m_fillCopies || workerIndex < 0)
        return;
    for (RColor* fill : m_fillCopies->fills)
        fill->clones[workerIndex] = nullptr;
    m_fillCopies->fills.clear();
}

bool RRaster::containsEdge(const REdge* edge) const
{
    if (clip.isEmpty() || !buckets || edge->anchor1y < clip.ymin || edge->anchor1y > clip.ymax)
        return false;
    int32_t index = edge->anchor1y - clip.ymin;
    if (index >= std::min(rowCount, bucketCapacity))
        return false;
    for (const REdge* e = buckets[index]; e; e = e->bucketNext) {
        if (e == edge)
            return true;
    }
    return false;
}

void RRaster::toPixelMatrix(MATRIX& matrix, MATRIX& out) const
{
    if (factor == 1) {
        out = matrix;
        return;
    }
    MATRIX scale;
    if (host && host->usesVersion8Rules())
        scale.setScaleFloat(1.0f / static_cast<float>(factor), 1.0f / static_cast<float>(factor));
    else
        scale.setScaleFixed(0x10000 / factor, 0x10000 / factor);
    MATRIX::concat(matrix, scale, out);
}

void RRaster::toPixelMatrixInPlace(MATRIX& matrix) const { toPixelMatrix(matrix, matrix); }

void RRaster::scalePointToSupersample(SPOINT& point) const
{
    point.x *= factor;
    point.y *= factor;
}

void RRaster::scalePointToPixels(SPOINT& point) const
{
    int shift = factor == 2 ? 1 : factor == 4 ? 2 : factor == 8 ? 3 : factor == 16 ? 4 : 0;
    point.x >>= shift;
    point.y >>= shift;
}

int RRaster::testAndSetMark()
{
    if (mark)
        return 0;
    mark = 1;
    return 1;
}

} // namespace tapestry
