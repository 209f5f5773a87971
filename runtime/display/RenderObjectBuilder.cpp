#include "runtime/display/RenderObjectBuilder.h"

#include "runtime/display/DrawingCommandList.h"
#include "runtime/display/EditTextRendering.h"
#include "runtime/display/GraphicsDataReader.h"
#include "runtime/display/ShapeRecordDecoder.h"
#include "runtime/display/StaticTextRenderer.h"
#include "runtime/display/VideoRendering.h"

#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapFillSampling.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/BitmapFillPainters.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/StrokeOutliner.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tapestry {

namespace {

// How far a scale may be from one device pixel per bitmap pixel and still count as 1:1.
constexpr double kOneToOneTolerance = 0.000152587890625;
// The largest bitmap whose border the renderer tests for full transparency.
constexpr int64_t kBorderTestPixels = 262144;

using Request = RenderObjectBuilder::BuildRequest;

int32_t callHook(RenderObjectBuilder::BuildHook hook, const Request& request) { return hook ? hook(request) : 0; }

// Whether a fill of the chain was never bound to a raster.
bool hasUnboundFill(const RColor* fills)
{
    for (const RColor* fill = fills; fill; fill = fill->next) {
        if (!fill->raster)
            return true;
    }
    return false;
}

// Whether 32-bit coordinates are needed for the GPU form of a character with these bounds.
bool needsWideCoordinates(const SRECT& bounds)
{
    return !(bounds.xmin >= -32767 && bounds.ymin >= -32767 && bounds.xmax < 32768 && bounds.ymax < 32768);
}

RasterHost* hostFor(RRaster* raster, const DisplayList* list)
{
    if (raster)
        return raster->host;
    if (list && list->raster())
        return list->raster()->host;
    return nullptr;
}

// Rounds down (or up) to a multiple of a power-of-two factor.
int32_t floorTo(int32_t v, int32_t s) { return v & -s; }
int32_t ceilTo(int32_t v, int32_t s)
{
    return static_cast<int32_t>((static_cast<int64_t>(v) + s - 1) & -int64_t { s });
}

class Builder {
public:
    Builder(SObject* node, RenderContext& context, const Scale9Mapping* scale9, bool geometryOnly, bool forMask)
        : m_node(node)
        , m_context(context)
        , m_scale9(scale9)
        , m_geometryOnly(geometryOnly)
        , m_forMask(forMask)
        , m_player(node->player())
        , m_list(node->getDisplayList())
        , m_raster(node->getRaster())
    {
    }

    int32_t run();

private:
    Request request() const { return { m_node, &m_context, m_scale9, m_renderer, m_geometryOnly, m_forMask }; }
    void abortContent()
    {
        if (m_player)
            m_player->requestAbort();
    }
    // Drawing-API content of the node, when it has any: true when it was built.
    bool buildDrawingContent();
    void buildShapeRecords(bool morph);
    void buildBitmap();
    // The matrix from the bitmap's pixels to the device of a bitmap fill; snaps the context's
    // translation as the pixel snapping asks. Answers whether the placement is one to one.
    bool bitmapMatrices(uint8_t snapping, int32_t factor, MATRIX& forward, MATRIX& deviceToBitmap);
    int32_t factor() const { return m_raster ? m_raster->factor : DisplayList::getRasterScale(m_list); }
    // The renderer's paint of a bitmap drawn under the context's matrix (see gpuBitmapPaint below).
    BitmapPaint gpuBitmapPaint(FillBitmap* bits, bool oneToOne, bool smoothing, int32_t s) const;

    SObject* m_node;
    RenderContext& m_context;
    const Scale9Mapping* m_scale9;
    bool m_geometryOnly;
    bool m_forMask;
    CorePlayer* m_player;
    DisplayList* m_list;
    RRaster* m_raster;
    GPURenderer* m_renderer = nullptr;
};

int32_t Builder::run()
{
    SObject* node = m_node;
    // The GPU renderer draws unless the list collects graphics data for export.
    m_renderer = m_list ? m_list->getGPUInterface() : nullptr;
    if (m_list && m_list->exporting())
        m_renderer = nullptr;

    // Fills built before the node had a raster were never prepared for one: build everything again.
    if (m_raster && node->fills && hasUnboundFill(node->fills))
        node->freeRenderObjects();

    if (!node->edges) {
        if (m_geometryOnly)
            node->setFlags(SObject::kBuiltForHitTest);
        else
            node->clearFlags(SObject::kBuiltForHitTest);
    } else if (!m_geometryOnly && (node->flags() & SObject::kBuiltForHitTest)) {
        // Render objects built for a point test have no fill caches.
        node->freeRenderObjects();
        node->clearFlags(SObject::kBuiltForHitTest);
    }

    if (!m_renderer) {
        if (node->edges || node->fills)
            return 0;
        if (node->movie() && node->movie()->loadError() != 0)
            return 0;
        if (EditTextRendering::layersBuilt(node))
            return 0;
    }

    // From version 8 a collapsed axis draws nothing.
    const MATRIX& m = m_context.matrix;
    if (node->getVersion() >= 8 && ((m.getA() == 0 && m.getB() == 0) || (m.getC() == 0 && m.getD() == 0)))
        return 0;

    const RenderObjectBuilder::Hooks& hooks = RenderObjectBuilder::hooks();
    switch (node->kind()) {
    case SCharacter::kShape:
        if (!buildDrawingContent())
            buildShapeRecords(false);
        break;
    case SCharacter::kStaticText:
        return callHook(hooks.staticText, request());
    case SCharacter::kSprite:
    case SCharacter::kMovieCopy:
    case SCharacter::kMovieRoot:
        buildDrawingContent();
        break;
    case SCharacter::kMorphShape:
        buildShapeRecords(true);
        break;
    case SCharacter::kEditText:
        return callHook(hooks.editText, request());
    case SCharacter::kVideo:
        return callHook(hooks.video, request());
    case SCharacter::kGeneratedBitmap:
        buildBitmap();
        break;
    case SCharacter::kTextLine:
        if (m_forMask)
            return callHook(hooks.textLineMask, request());
        break;
    default:
        break;
    }
    return 0;
}

bool Builder::buildDrawingContent()
{
    DrawingCommandList* list = DrawingCommandList::of(m_node);
    if (!list)
        return false;
    if (m_renderer)
        list->drawGpu(m_renderer, m_context, m_scale9);
    else
        list->buildEdges(m_node, m_context, m_geometryOnly, m_forMask, m_scale9, false);
    return true;
}

// Shapes and morph shapes differ in their options (morphs: no forced smoothing, always even-odd, the
// node's ratio, no transparency test, mask and point-test options not passed on) and in their decoder.
// Both build one clip fill in place of their fill styles for a clip layer.
void Builder::buildShapeRecords(bool morph)
{
    SCharacter* character = m_node->character();
    const uint8_t* data = character->address(0);
    // A node on no display list whose drawing is being read back parses through the main list.
    const DisplayList* list = m_list ? m_list : GraphicsDataReader::unattachedRecordingList(m_node);
    RasterHost* host = hostFor(m_raster, list);
    if (!data || !host)
        return;
    ShapeParser parser(host, character->owner ? character->owner : m_node->movie(), m_raster, data,
        character->dataPosition, character->dataPosition + character->dataLength, m_context.matrix);
    parser.setOptionsForTag(character->tagCode);
    parser.colorTransform = m_context.colorTransform;
    bool nonZero = false;
    if (morph) {
        parser.morphRatio = m_node->morphRatio();
    } else {
        SObject* parent = m_node->parent();
        parser.forceSmoothing = parent && parent->auxFlag3();
        nonZero = m_node->getVersion() >= 10 && (character->kind.shape.flags & 0x4);
        parser.nonZeroWinding = nonZero;
    }

    bool ok = true;
    if (m_renderer) {
        bool mask = m_renderer->isBuildingMask();
        const ColorTransform& cx = m_context.colorTransform;
        if (!morph && !mask && !cx.isIdentity() && cx.alphaMultiplier + cx.alphaOffset < 1)
            return;
        int32_t slot = mask ? SCharacter::kGpuMask : SCharacter::kGpuNormal;
        if (!character->gpuShapes[slot]) {
            const RenderObjectBuilder::GpuShapeDecoders& decoders = RenderObjectBuilder::gpuShapeDecoders();
            RenderObjectBuilder::ShapeDecoder decode = morph ? decoders.morph : decoders.shapes;
            bool lineStyle2 = character->tagCode == (morph ? kDefineMorphShape2 : kDefineShape4);
            ShapeCacheEntry* entry
                = decode ? decode(m_renderer, parser, lineStyle2, needsWideCoordinates(character->bounds)) : nullptr;
            if (entry) {
                entry->setReleaseCallback(
                    morph ? RenderObjectBuilder::forgetMorphGpuShape : RenderObjectBuilder::forgetShapeGpuShape,
                    character);
                character->gpuShapes[slot] = entry;
                if (ShapeCache* cache = m_renderer->shapeCache())
                    cache->add(entry);
            }
        }
        float ratio = morph ? static_cast<float>(m_node->morphRatio()) / 65536.0f : 0.0f;
        if (ShapeCacheEntry* entry = character->gpuShapes[slot]) {
            GPUScale9 grid;
            if (m_scale9)
                m_scale9->toGpu(grid);
            entry->render(m_renderer, m_context, m_scale9 ? &grid : nullptr, ratio);
        }
    } else {
        parser.scale9 = m_scale9;
        parser.buildCaches = morph || !m_geometryOnly;
        ShapeEdgeTarget target;
        target.allocator = playerEdgeAllocator(m_player);
        target.edges = &m_node->edges;
        // A clip layer's fill styles all become its one clip fill, as they do for a shape built into
        // a mask (the mask's builder then gives the edges its own fill).
        target.isMask = m_node->clipDepth() != 0 || (!morph && m_forMask);
        target.nonZeroWinding = nonZero;
        target.nodeMatrix = &m_node->matrix();
        if (list) {
            // Reading drawing data back: edges unsplit, stroke centre lines passed through.
            target.exactEdges = list->exporting() || list->solidCentreLines();
            target.centreLines = list->centreLines();
            target.solidCentreLines = list->solidCentreLines();
        }
        if (target.allocator)
            ok = morph ? parser.buildMorphEdges(target) : parser.buildEdges(target, true, false);
        parser.buildCaches = true;
        parser.fillList.moveInFront(m_node->fills);
    }
    if (!ok || parser.overrun())
        abortContent();
}

bool Builder::bitmapMatrices(uint8_t snapping, int32_t s, MATRIX& forward, MATRIX& deviceToBitmap)
{
    MATRIX& m = m_context.matrix;
    double unit = s / 20.0;
    bool oneToOne = m.isNearlyPositiveScale() && std::fabs(m.getA() - unit) <= kOneToOneTolerance
        && std::fabs(m.getD() - unit) <= kOneToOneTolerance;
    if (s >= 2 && (snapping == BitmapBits::kSnapAlways || (snapping == BitmapBits::kSnapAuto && oneToOne))) {
        m.tx = (m.tx + s / 2) & -s;
        m.ty = (m.ty + s / 2) & -s;
    }
    RasterHost* host = hostFor(m_raster, m_list);
    if (oneToOne) {
        forward.setFixedIdentity();
        forward.tx = static_cast<int32_t>(static_cast<uint32_t>(floorTo(m.tx, s) / s) << 16);
        forward.ty = static_cast<int32_t>(static_cast<uint32_t>(floorTo(m.ty, s) / s) << 16);
        if (!MATRIX::invert(forward, deviceToBitmap, host))
            deviceToBitmap.setFixedIdentity();
        deviceToBitmap.toFixed();
    } else {
        forward.setFixedIdentity();
        forward.setScaleFixed(0x140000, 0x140000);
        bitmapFillTextureMatrix(forward, m, s, deviceToBitmap, host && host->usesVersion8Rules());
    }
    return oneToOne;
}

// The renderer maps a paint through the context's matrix from the character's twips, so its bitmap
// matrix is always the pixel-to-twips scale of 20 (the raster's one-to-one matrix maps to device
// pixels instead, which here would draw the bitmap at a twentieth of its size). One to one, the
// raster takes texels from the whole device pixel at or before the translation: the paint is moved
// back by the same fraction of a pixel, so both sample the same texel at every device pixel while
// the rectangle stays where the raster's edges are.
BitmapPaint Builder::gpuBitmapPaint(FillBitmap* bits, bool oneToOne, bool smoothing, int32_t s) const
{
    BitmapPaint paint { bits, { 20, 0, 0, 20, 0, 0 }, smoothing };
    const MATRIX& m = m_context.matrix;
    if (oneToOne && m.getA() != 0 && m.getD() != 0) {
        paint.matrix[4] = static_cast<float>((floorTo(m.tx, s) - m.tx) / m.getA());
        paint.matrix[5] = static_cast<float>((floorTo(m.ty, s) - m.ty) / m.getD());
    }
    return paint;
}

void Builder::buildBitmap()
{
    SCharacter* character = m_node->character();
    // A timeline's placed bitmap shows its movie's store with the store's settings; a script Bitmap
    // shows its surface (its pending library bitmap, or a view of its pixels) with the reference's.
    BitmapBits* bitmap = character->shownBitmap();
    FillBitmap* bits = bitmap;
    uint8_t snapping = bitmap ? bitmap->pixelSnapping() : uint8_t { BitmapBits::kSnapNever };
    bool smoothing = bitmap && bitmap->smoothing();
    if (const BitmapDataRef* ref = character->bitmapDataRef()) {
        BitmapDataSurface* surface = ref->surface();
        bits = surface ? surface->fillBitmap() : nullptr;
        bitmap = dynamic_cast<BitmapBits*>(bits);
        snapping = static_cast<uint8_t>(ref->pixelSnapping());
        smoothing = ref->smoothing();
    }
    if (!bits || !(bits->hasBits() || bits->canMakeBits()))
        return;
    const SRECT& image = character->bounds;
    bool clipLayer = m_node->clipDepth() != 0;
    int32_t s = factor();

    if (m_renderer) {
        if (bitmap)
            bitmap->setNotYetDrawn(false);
        bool ok;
        if (clipLayer || m_geometryOnly) {
            ok = m_renderer->setFillProgram(PaintColor { 0xff000000u }, m_context);
        } else {
            MATRIX forward;
            MATRIX inverse;
            const bool oneToOne = bitmapMatrices(snapping, s, forward, inverse);
            // Smoothed as the raster's fill would be: never at one texel a device pixel across and
            // whole pixels, however far it stretches downwards.
            RasterHost* host = hostFor(m_raster, m_list);
            const bool version8 = m_raster ? m_raster->contentVersion >= 8 : host && host->usesVersion8Rules();
            const bool smoothed = smoothing && !isPlainBitmapPlacement(inverse, version8);
            ok = m_renderer->setFillProgram(gpuBitmapPaint(bits, oneToOne, smoothed, s), m_context);
        }
        if (ok) {
            m_renderer->drawRect(static_cast<float>(image.xmin), static_cast<float>(image.ymin),
                static_cast<float>(image.xmax), static_cast<float>(image.ymax));
        }
        return;
    }

    RColor* fill = new (std::nothrow) RColor();
    if (!fill)
        return;
    fill->next = m_node->fills;
    m_node->fills = fill;
    if (clipLayer) {
        fill->setType(RColor::kClip);
        fill->blendMode = 1;
    } else {
        fill->setType(RColor::kBitmap);
    }
    if (!clipLayer && !m_geometryOnly) {
        MATRIX forward;
        MATRIX deviceToBitmap;
        bitmapMatrices(snapping, s, forward, deviceToBitmap);
        if (bitmap)
            bitmap->setNotYetDrawn(false);
        const ColorTransform* cx = m_context.colorTransform.isIdentity() ? nullptr : &m_context.colorTransform;
        fill->setBitmap(cx, bits, forward, true, smoothing);
        if (BitmapFillData* data = fill->type == RColor::kBitmap ? fill->bitmapData() : nullptr)
            data->textureMatrix = deviceToBitmap;
    }
    if (!m_geometryOnly)
        fill->buildCache(m_raster);
    RenderObjectBuilder::addTransformedRectEdges(
        image, m_context.matrix, fill, m_list, &m_node->edges, nullptr, m_player, bitmap);
    if (bitmap && bitmap->pixelAligned())
        RenderObjectBuilder::snapBitmapEdges(m_node->edges, s);
}

} // namespace

RenderObjectBuilder::Hooks& RenderObjectBuilder::hooks()
{
    static Hooks parts { StaticTextRenderer::build, EditTextRendering::buildRenderObjects,
        VideoRendering::buildRenderObjects, nullptr };
    return parts;
}

RenderObjectBuilder::GpuShapeDecoders& RenderObjectBuilder::gpuShapeDecoders()
{
    static GpuShapeDecoders parts { ShapeRecordDecoder::gpuShapes, ShapeRecordDecoder::gpuMorph,
        ShapeRecordDecoder::gpuGlyph };
    return parts;
}

int32_t RenderObjectBuilder::buildRenderObjects(
    SObject* node, RenderContext& context, const Scale9Mapping* scale9, bool geometryOnly, bool forMask)
{
    if (!node || !node->character())
        return 0;
    return Builder(node, context, scale9, geometryOnly, forMask).run();
}

void RenderObjectBuilder::addTransformedRectEdges(const SRECT& rect, const MATRIX& matrix, RColor* fill,
    DisplayList* displayList, REdge** head, StrokeOutliner* outliner, CorePlayer* player, BitmapBits* bitmap)
{
    SPOINT corners[4]
        = { { rect.xmin, rect.ymax }, { rect.xmax, rect.ymax }, { rect.xmax, rect.ymin }, { rect.xmin, rect.ymin } };
    for (SPOINT& corner : corners)
        matrix.transformPoint(corner, corner);

    RRaster* raster = displayList ? displayList->raster() : nullptr;
    int32_t s = raster ? raster->factor : 1;
    if (raster && s != 1 && matrix.getB() == 0 && matrix.getC() == 0 && bitmap && fill
        && fill->type == RColor::kBitmap) {
        if (!bitmap->edgeTested() && int64_t { bitmap->getWidth() } * bitmap->getHeight() <= kBorderTestPixels)
            bitmap->testTransparentEdge();
        bool grow = bitmap->transparentEdge();
        if (!grow && bitmap->hasAlpha()) {
            BitmapFillData* data = fill->bitmapData();
            bool smoothed = data && !(data->style & 0x02);
            grow = smoothed && data->textureMatrix.getA() > 1.0 && data->textureMatrix.getD() > 1.0;
        }
        if (grow) {
            int32_t xmin = corners[0].x;
            int32_t ymin = corners[0].y;
            for (const SPOINT& corner : corners) {
                xmin = std::min(xmin, corner.x);
                ymin = std::min(ymin, corner.y);
            }
            for (SPOINT& corner : corners) {
                corner.x = corner.x == xmin ? floorTo(corner.x, s) : ceilTo(corner.x, s);
                corner.y = corner.y == ymin ? floorTo(corner.y, s) : ceilTo(corner.y, s);
            }
        }
    }

    bool exporting = displayList && displayList->exporting();
    REdgeAllocator* allocator = playerEdgeAllocator(player);
    if (outliner)
        outliner->begin(1, fill);
    if (exporting && player && player->getContentVersion() >= 9) {
        for (int32_t i : { 2, 3, 0, 1 })
            REdge::addLine(corners[i], corners[(i + 1) & 3], fill, REdge::kEvenOdd, true, head, allocator, outliner);
    } else {
        for (int32_t i : { 0, 3, 2, 1 })
            REdge::addLine(
                corners[i], corners[(i + 3) & 3], fill, REdge::kNonZero, exporting, head, allocator, outliner);
    }
    if (outliner)
        outliner->finish();
}

void RenderObjectBuilder::snapBitmapEdges(REdge* edges, int32_t s)
{
    REdge* first = edges;
    REdge* second = first ? first->next : nullptr;
    if (!second || second->next)
        return;
    for (REdge* e : { first, second }) {
        if (!e->isLine || e->anchor1x != e->anchor2x)
            return;
    }
    if (first->anchor1y != second->anchor1y || first->anchor2y != second->anchor2y)
        return;
    int32_t a = first->anchor1x;
    int32_t b = second->anchor1x;
    if (b - a > 4 * s) {
        a = ceilTo(a, s);
        b = floorTo(b, s);
    } else if (a - b > 4 * s) {
        b = ceilTo(b, s);
        a = floorTo(a, s);
    }
    for (REdge* e : { first, second }) {
        int32_t x = e == first ? a : b;
        e->anchor1x = e->controlx = e->anchor2x = x;
    }
    if (first->anchor2y - first->anchor1y > 4 * s) {
        int32_t top = ceilTo(first->anchor1y, s);
        int32_t bottom = floorTo(first->anchor2y, s);
        for (REdge* e : { first, second }) {
            e->anchor1y = top;
            e->anchor2y = bottom;
            e->controly = (top + bottom) / 2;
        }
    }
}

void RenderObjectBuilder::forgetShapeGpuShape(void* data, ShapeCacheEntry* entry)
{
    auto* character = static_cast<SCharacter*>(data);
    for (ShapeCacheEntry*& slot : character->gpuShapes) {
        if (slot == entry)
            slot = nullptr;
    }
}

void RenderObjectBuilder::forgetMorphGpuShape(void* data, ShapeCacheEntry* entry) { forgetShapeGpuShape(data, entry); }

} // namespace tapestry
