#include "runtime/display/RenderPass.h"

#include "runtime/display/BitmapObjectDirect.h"
#include "runtime/display/CachedSurfaces.h"
#include "runtime/display/EditTextRendering.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/display/RectClips.h"
#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/display/TextLineNode.h"
#include "runtime/display/VideoRendering.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/PathBuilder.h"
#include "runtime/render/raster/IGPUCompositing.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/telemetry/PlayerTelemetry.h"

#include <cstdint>
#include <new>

namespace tapestry {

namespace {

// Blend modes the walk tests.
constexpr uint8_t kBlendLayer = 2;
constexpr uint8_t kBlendAlpha = 11;
constexpr uint8_t kBlendErase = 12;
constexpr uint8_t kBlendShader = 15;

bool abortRequested(const SObject* node) { return node->player() && node->player()->abortRequested(); }

IGPUCompositing* drawingInterface(const RRaster& raster)
{
    return raster.target ? raster.target->drawingInterface() : nullptr;
}

bool hasLayer(const RColor* layer) { return layer && !RColor::isClipChainEnd(layer); }

bool inDirtyArea(const RRaster& raster, const SRECT& bounds) { return raster.intersectsClipRects(bounds); }

// A node drawn through a cached surface of its own (cache as bitmap, filters, scroll rectangle,
// opaque background) is drawn into that surface first.
bool requestsSurfaceMode(const SObject* node) { return CachedSurfaces::requestsSurfaceMode(node); }

// The player's telemetry front while it takes the render reports, else null.
PlayerTelemetry* displayObjectReports(const SObject* node)
{
    CorePlayer* player = node->player();
    return player ? player->displayObjectCapture() : nullptr;
}

// A child draws into the surface its parent draws into.
void takeParentSurface(SObject* child)
{
    SObject* parent = child->parent();
    DisplaySurface* surface = parent ? NodeMatrices::activeSurface(parent) : nullptr;
    if (surface && surface != child->surface()) {
        surface->addRef();
        child->setSurface(surface);
    }
}

GPURenderer* gpuOf(const SObject* node)
{
    DisplayList* displayList = node->getDisplayList();
    return displayList ? displayList->getGPUInterface() : nullptr;
}

// The rectangle a mask may cover when it cannot be bounded.
constexpr SRECT kUnboundedMask = { 0, 0x10000, 0, 0x10000 };

// Sets the GPU renderer's shape builder up for a mask (one fill, optionally the non-zero rule
// forced), or back to normal drawing.
void setMaskBuilding(GPURenderer* gpu, bool on, bool forceNonZero)
{
    PathBuilder* builder = gpu->pathBuilder();
    if (!builder)
        return;
    builder->setSingleFill(on ? 1 : 0);
    if (on)
        builder->setFillRuleOverride(forceNonZero ? 1 : 0, 0);
}

// While the display list draws only one subtree, the nodes outside it draw nothing.
bool outsideRenderRoot(const SObject* node)
{
    const DisplayList* list = node->getDisplayList();
    const SObject* top = list ? list->renderRoot() : nullptr;
    return top && !SObject::isAncestorOf(top, node);
}

bool isShapeKind(int32_t kind) { return kind == SCharacter::kShape || kind == SCharacter::kMorphShape; }

// The first sibling after the node whose depth lies beyond the clip depth.
SObject* firstBeyondClip(SObject* node, int32_t clipDepth)
{
    SObject* sibling = node->nextSibling();
    while (sibling && sibling->depth() <= clipDepth)
        sibling = sibling->nextSibling();
    return sibling;
}

// Pushes a blend level for the node on the context's stack: for every node below a blended one, and
// for a node blended itself. A blended container's colour transform moves into the level, to be
// applied when the level is composited.
void pushBlendLevel(SObject* child, RenderContext& context, bool gpu)
{
    BlendStack& stack = context.blendStack;
    uint8_t mode = child->blendMode();
    if (!stack.depth() && mode <= 1)
        return;
    if (stack.depth() >= BlendStack::kMaxDepth)
        return;
    int level = stack.depth();
    stack.setDepth(static_cast<uint8_t>(level + 1));
    stack.setBlendMode(level, mode);
    stack.setShader(level, mode == kBlendShader ? child->blendShader() : nullptr);
    stack.setLayerValue(level, 0);
    stack.setColorTransform(level, nullptr, nullptr);
    if (!context.colorTransform.isIdentity() && child->firstChild() && mode >= kBlendLayer) {
        stack.setColorTransform(level, &context.colorTransform, nullptr);
        // The GPU renderer applies the transform as it draws; the raster when it composes the layer.
        if (!gpu)
            context.colorTransform = ColorTransform::identity();
    }
    if (gpu)
        stack.setLayerValue(level, level ? stack.layerValue(level - 1) : 0);
}

// A clip fill of the raster, bound to it when it has a target.
RColor* makeClipFill(RRaster& raster)
{
    auto* fill = new (std::nothrow) RColor();
    if (!fill)
        return nullptr;
    fill->setType(RColor::kClip);
    fill->order = 0;
    if (raster.target)
        fill->buildCache(&raster);
    return fill;
}

// Copies of an edge chain from the player's edge store (null when it cannot be had).
REdge* copyEdges(const REdge* edges, REdgeAllocator* allocator)
{
    REdge* head = nullptr;
    REdge** tail = &head;
    for (const REdge* edge = edges; edge; edge = edge->next) {
        REdge* copy = allocator->allocateEdge();
        if (!copy)
            break;
        *copy = *edge;
        copy->next = nullptr;
        copy->bucketNext = nullptr;
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

// Opens the GPU mask of a leaf clip layer: the layer drawn into a mask whose scissor is its bounds
// cut to the bracketed siblings' bounds. False when nothing of the bracket can show.
bool openGpuClip(SObject* clipLayer, RRaster& raster, const RenderContext& context, GPURenderer* gpu, int32_t clipDepth)
{
    SRECT siblings = SRECT::empty();
    bool bounded = true;
    for (SObject* sibling = clipLayer->nextSibling(); sibling && sibling->depth() <= clipDepth;
         sibling = sibling->nextSibling()) {
        if (sibling->clipDepth())
            continue;
        SRECT one;
        if (!RenderPass::boundsInContext(sibling, context, one)) {
            bounded = false;
            break;
        }
        SRECT::unionOf(siblings, siblings, one);
    }
    SRECT scissor = kUnboundedMask;
    if (bounded) {
        intersectRect(clipLayer->boundsCache(), siblings, scissor);
        if (scissor.isEmpty())
            return false;
        scissor.shiftRight(raster.factor);
    }
    setMaskBuilding(gpu, true, false);
    gpu->beginMask(scissor);
    // Drawn in the parent's space with no colour transform and no blend levels.
    RenderContext clipContext;
    clipContext.matrix = context.matrix;
    clipContext.concat(clipLayer->matrix(), nullptr);
    RenderObjectBuilder::buildRenderObjects(clipLayer, clipContext, nullptr, false, false);
    gpu->endMask();
    setMaskBuilding(gpu, false, false);
    clipLayer->setFlags(SObject::kDrawn);
    return true;
}

// Walks the siblings from first in depth order up to lastDepth: a clip layer with the bracket it
// opens, any other node as a child. Stops early when owner's player aborts. Answers the sibling the
// walk stopped at.
SObject* renderSiblings(SObject* first, int32_t lastDepth, SObject* owner, RRaster& raster,
    const RenderContext& context, RColor* layer, void* textCanvas, Scale9Mapping* scale9, bool surfaceOnly)
{
    SObject* sibling = first;
    while (sibling && sibling->depth() <= lastDepth) {
        if (sibling->clipDepth()) {
            sibling = RenderPass::renderClipBracket(sibling, raster, context, layer, textCanvas, surfaceOnly);
        } else {
            RenderPass::renderChild(sibling, raster, context, layer, textCanvas, scale9, surfaceOnly);
            sibling = sibling->nextSibling();
        }
        if (abortRequested(owner))
            break;
    }
    return sibling;
}

} // namespace

void RenderPass::render(SObject* node, RRaster& raster, RenderContext& context, RColor* layer, void* textCanvas,
    Scale9Mapping* scale9, bool surfaceOnly)
{
    // A text line draws itself and walks its children.
    if (node->kind() == SCharacter::kTextLine) {
        static_cast<TextLineNode*>(node)->renderUpdate(raster, context, layer, false, surfaceOnly);
        return;
    }
    PlayerTelemetry* reports = displayObjectReports(node);
    const uint64_t start = reports ? reports->currentTime() : 0;
    const char* label = ".rend.update.object";
    const SRECT& bounds = node->boundsCache();
    bool inDirty = inDirtyArea(raster, bounds);
    SObject* parent = node->parent();
    if (!inDirty && parent && !parent->scale9Grid().isEmpty() && isShapeKind(node->kind())) {
        // The grid moves the shape's geometry: its siblings' extent tells where it may be drawn.
        SRECT siblings = SRECT::empty();
        for (SObject* child = parent->firstChild(); child; child = child->nextSibling())
            SRECT::unionOf(siblings, siblings, child->boundsCache());
        inDirty = inDirtyArea(raster, siblings);
        if (inDirty)
            label = ".rend.update.object.scale9";
    }

    GPURenderer* gpu = gpuOf(node);
    const BlendStack& levels = context.blendStack;
    if (gpu && levels.depth()) {
        // Alpha and erase only act on a layer below them; anywhere else they draw nothing.
        int top = levels.depth() - 1;
        uint8_t mode = levels.blendMode(top);
        if ((mode == kBlendAlpha || mode == kBlendErase) && (!top || levels.blendMode(top - 1) != kBlendLayer))
            return;
    }

    if (!surfaceOnly && inDirty && !outsideRenderRoot(node)) {
        node->setFlags(SObject::kDrawn);
        const ColorTransform& cx = context.colorTransform;
        const bool isVideo = node->kind() == SCharacter::kVideo;
        if (node->kind() == SCharacter::kEditText) {
            EditTextRendering::renderEditText(
                node, raster, context, layer, static_cast<TextCanvas*>(textCanvas), scale9);
        } else if (cx.alphaMultiplier == 0 && cx.alphaOffset == 0) {
            // Invisible: a video still looks up its source (its decoder keeps running).
            if (isVideo)
                VideoRendering::renderVideo(node, raster, context, layer, 0);
            else
                node->setNotDrawn(true);
        } else {
            RenderObjectBuilder::buildRenderObjects(node, context, scale9, false, false);
            if (abortRequested(node))
                return;
            bool videoDrawn = isVideo && VideoRendering::renderVideo(node, raster, context, layer, 1);
            // On the GPU the builder has drawn the node already.
            if (!gpu && node->kind() == SCharacter::kGeneratedBitmap)
                copyBitmapObjectDirect(node, raster, context, layer, !scale9 && !drawingInterface(raster));
            if (!gpu) {
                bool direct = drawingInterface(raster)
                    && (!hasLayer(layer) || RectClips::findRectClip(node, raster, layer, nullptr, true))
                    && RectClips::fillSolidRects(node, raster, layer, context);
                BlendStack* stack = context.blendStack.depth() ? &context.blendStack : nullptr;
                if (!direct && !raster.addShape(node->edges, node->fills, layer, stack) && !videoDrawn)
                    node->setNotDrawn(true);
            }
        }
    } else if (!surfaceOnly && node->firstChild() && context.blendStack.depth() && !drawingInterface(raster)) {
        // The children's layers nest inside this node's level, which still needs a number.
        raster.reserveLayer(&context.blendStack);
    }

    renderSiblings(node->firstChild(), INT32_MAX, node, raster, context, layer, textCanvas, scale9, surfaceOnly);

    // A node drawn through its enabled surface is reported by the surface; one left undrawn is not
    // reported unless it has no bounds (then it stands for what was drawn inside it).
    if (reports) {
        const bool drawn = !surfaceOnly && inDirty && !outsideRenderRoot(node) && !node->notDrawn();
        const DisplaySurface* own = node->filterSurface();
        const bool throughSurface = own && own->enabled() && requestsSurfaceMode(node);
        if ((drawn || bounds.isEmpty()) && !throughSurface) {
            const int32_t rect[4] = { bounds.xmin, bounds.xmax, bounds.ymin, bounds.ymax };
            reports->recordRenderObjectMetric(label, *node, rect, start);
        }
    }
}

void RenderPass::renderChild(SObject* child, RRaster& raster, const RenderContext& parentContext, RColor* layer,
    void* textCanvas, Scale9Mapping* scale9, bool surfaceOnly)
{
    child->setNotDrawn(false);
    takeParentSurface(child);
    if (!child->isVisible() || (child->flags() & SObject::kIsMask))
        return;
    if (abortRequested(child))
        return;
    SObject* parent = child->parent();
    // A 3-D child projected on its own is a plane of the target its parent draws into, not of the
    // parent's own flat surface (unless the parent is a 3-D container, whose bitmap holds its
    // children's planes).
    if (const DisplaySurface* own = parent ? parent->filterSurface() : nullptr; own && &raster == &own->raster()) {
        const ProjectedSurfaceRecord* record = own->record3D();
        const DisplaySurface* childOwn = child->filterSurface();
        if (record && record->projectsChildren && record->kind != ProjectedSurfaceRecord::kContainer && childOwn
            && childOwn->record3D())
            return;
    }
    // A leaf outside the dirty area draws nothing: its context need not be made. (Shapes under a
    // scale-9 parent are tested against their siblings by render; masked leaves open their mask; a
    // cached node's bounds lie in its own surface.)
    const bool cached = requestsSurfaceMode(child);
    if (!cached && !child->firstChild() && !child->maskPartner() && !surfaceOnly
        && !inDirtyArea(raster, child->boundsCache()) && !(parent && !parent->scale9Grid().isEmpty()))
        return;
    GPURenderer* gpu = gpuOf(child);
    const int32_t maskDepth = gpu ? gpu->maskDepth() : 0;

    // A cached child's mask is drawn into its surface (or masks it by its own cached alpha), or opened
    // by the surface's step when the child is drawn directly; any other child opens its mask here.
    SObject* mask = child->maskPartner();
    if (mask && !cached && !surfaceOnly)
        applyMask(child, raster, mask, layer, nullptr);

    RenderContext context(parentContext);
    context.concat(child->matrix(), &child->colorTransform());
    Scale9Mapping scale9Record;
    Scale9Mapping* childScale9 = child->prepareScale9(raster.host, parentContext.matrix, scale9Record, scale9);
    pushBlendLevel(child, context, gpu);

    // A cached child is composited from its surface; a disabled surface leaves the child to be drawn
    // here, placed by its scroll offset. Outside the subtree a render root limits drawing to, the
    // child is only walked.
    if (cached && !surfaceOnly && !outsideRenderRoot(child)) {
        if (CachedSurfaces::drawCachedSurface(child, raster, context, layer, childScale9)) {
            child->setFlags(SObject::kDrawn);
            context.blendStack.release();
            return;
        }
        if (!child->isVisible()) {
            context.blendStack.release();
            return;
        }
    }

    // A blended child in a target drawn through its drawing interface composes over what is painted.
    bool blendLayer = !gpu && child->blendMode() >= kBlendLayer && drawingInterface(raster);
    if (blendLayer && !hasLayer(layer))
        raster.paintDirtyArea();

    render(child, raster, context, layer, textCanvas, childScale9, surfaceOnly);

    context.blendStack.release();
    if (gpu && !surfaceOnly) {
        while (gpu->maskDepth() > maskDepth)
            gpu->popMask();
    }
    if (blendLayer)
        paintAndRestoreClips(child, raster, layer);
}

SObject* RenderPass::renderClipBracket(SObject* clipLayer, RRaster& raster, const RenderContext& context, RColor* layer,
    void* textCanvas, bool surfaceOnly)
{
    // A clip layer drawn as a 3-D plane does not clip: the siblings it would clip are drawn as usual.
    if (Node3D::is3D(clipLayer))
        return clipLayer->nextSibling();
    const int32_t clipDepth = clipLayer->clipDepth();
    takeParentSurface(clipLayer);
    GPURenderer* gpu = gpuOf(clipLayer);
    RColor* clipFill = layer;
    // A leaf clip layer that clips is reported once its bracket is drawn.
    PlayerTelemetry* capture = displayObjectReports(clipLayer);
    const uint64_t start = capture ? capture->currentTime() : 0;
    PlayerTelemetry* reports = nullptr;
    if (surfaceOnly) {
        // Only the clipped siblings' surfaces are brought up to date.
    } else if (clipLayer->firstChild()) {
        applyMask(clipLayer, raster, clipLayer, clipFill, &context);
    } else {
        const SRECT& bounds = clipLayer->boundsCache();
        if (bounds.isEmpty() || (gpu && clipLayer->kind() == SCharacter::kEditText))
            return clipLayer->nextSibling();
        if (!inDirtyArea(raster, bounds))
            return firstBeyondClip(clipLayer, clipDepth);
        if (gpu) {
            if (!openGpuClip(clipLayer, raster, context, gpu, clipDepth))
                return firstBeyondClip(clipLayer, clipDepth);
            reports = capture;
        } else {
            RenderContext clipContext(context);
            clipContext.concat(clipLayer->matrix(), &clipLayer->colorTransform());
            // A clip layer's content builds clip fills in place of its colours.
            RenderObjectBuilder::buildRenderObjects(clipLayer, clipContext, nullptr, false, false);
            clipContext.blendStack.release();
            RColor* first = clipLayer->fills;
            // Content that built no clip fill does not clip: the siblings are drawn as usual.
            if (!first || first->type != RColor::kClip)
                return clipLayer->nextSibling();
            clipLayer->setFlags(SObject::kDrawn);
            raster.addShape(clipLayer->edges, clipLayer->fills, hasLayer(layer) ? layer : RColor::clipChainEnd());
            clipFill = first;
            reports = capture;
        }
    }

    void* siblingCanvas = gpu ? textCanvas : nullptr;
    renderSiblings(
        clipLayer->nextSibling(), clipDepth, clipLayer, raster, context, clipFill, siblingCanvas, nullptr, surfaceOnly);
    if (gpu && !surfaceOnly)
        gpu->popMask();
    if (reports) {
        const SRECT& bounds = clipLayer->boundsCache();
        const int32_t rect[4] = { bounds.xmin, bounds.xmax, bounds.ymin, bounds.ymax };
        reports->recordRenderObjectMetric(".rend.update.object.clipbracket", *clipLayer, rect, start);
    }
    return firstBeyondClip(clipLayer, clipDepth);
}

void RenderPass::applyMask(SObject* node, RRaster& raster, SObject* mask, RColor*& layer, const RenderContext* context)
{
    RenderContext maskContext;
    if (context) {
        maskContext = *context;
    } else {
        // The mask draws under its own place in the tree, moved by the scroll offsets that differ
        // between its place and the node's.
        NodeMatrices::concatenatedMatrixTo(mask, mask, maskContext, false, false, false, false);
        SPOINT maskScroll;
        SPOINT nodeScroll;
        NodeMatrices::scrollOffsetSum(mask, maskScroll);
        NodeMatrices::scrollOffsetSum(node, nodeScroll);
        maskContext.matrix.tx += maskScroll.x - nodeScroll.x;
        maskContext.matrix.ty += maskScroll.y - nodeScroll.y;
    }

    if (GPURenderer* gpu = gpuOf(node)) {
        SRECT maskBounds;
        SRECT nodeBounds;
        RenderContext nodeContext;
        if (context) {
            nodeContext = *context;
        } else {
            NodeMatrices::concatenatedMatrixTo(node, node, nodeContext, false, false, false, false);
        }
        SRECT scissor = kUnboundedMask;
        if (boundsInContext(mask, maskContext, maskBounds) && boundsInContext(node, nodeContext, nodeBounds)) {
            intersectRect(maskBounds, nodeBounds, scissor);
            scissor.shiftRight(raster.factor);
        }
        setMaskBuilding(gpu, true, true);
        gpu->beginMask(scissor);
        buildMaskEdges(mask, raster, maskContext, nullptr);
        gpu->endMask();
        setMaskBuilding(gpu, false, false);
        return;
    }

    // Fills never bound to a raster were built for a point test: build them again.
    if (mask->fills && !mask->fills->raster)
        mask->freeRenderObjects();
    RColor* clipFill = makeClipFill(raster);
    if (!clipFill)
        return;
    buildMaskEdges(mask, raster, maskContext, clipFill);
    for (RColor* fill = mask->fills; fill;) {
        RColor* next = fill->next;
        delete fill;
        fill = next;
    }
    mask->fills = clipFill;
    raster.addShape(nullptr, clipFill, hasLayer(layer) ? layer : RColor::clipChainEnd());
    layer = clipFill;
}

void RenderPass::buildMaskEdges(SObject* node, RRaster& raster, RenderContext& context, RColor* clipFill)
{
    node->setFlags(SObject::kDrawn);
    RenderContext extended(context);
    extended.concat(node->matrix(), &node->colorTransform());
    // A node drawn as a projected plane masks where its plane falls, not where it would lie flat.
    if (CachedSurfaces::addPlaneToMask(node, raster, extended, clipFill)) {
        extended.blendStack.release();
        return;
    }
    RenderObjectBuilder::buildRenderObjects(node, extended, nullptr, false, true);
    for (REdge* edge = clipFill ? node->edges : nullptr; edge; edge = edge->next) {
        edge->rule = REdge::kNonZero;
        edge->fill1 = clipFill;
        if (edge->fill2)
            edge->fill2 = clipFill;
    }
    if (clipFill && node->edges)
        raster.addShape(node->edges, nullptr, nullptr);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        buildMaskEdges(child, raster, extended, clipFill);
    extended.blendStack.release();
}

int RenderPass::boundsInContext(SObject* node, const RenderContext& context, SRECT& out)
{
    if (requestsSurfaceMode(node))
        return 0;
    RenderContext nodeContext(context);
    nodeContext.concat(node->matrix(), nullptr);
    SRECT local;
    node->getBounds(0, local);
    SRECT mapped = SRECT::empty();
    if (!local.isEmpty())
        nodeContext.matrix.transformRect(local, mapped);
    out = mapped;
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        SRECT childBounds;
        if (!boundsInContext(child, nodeContext, childBounds))
            return 0;
        SRECT::unionOf(out, out, childBounds);
    }
    return 1;
}

namespace {

// Copies of the edges added to the raster as edges only, kept on the node's clip edges (freed with
// its render objects).
void addClipEdgeCopies(SObject* node, RRaster& raster, const REdge* edges)
{
    REdgeAllocator* allocator = playerEdgeAllocator(node->player());
    REdge* copies = edges && allocator ? copyEdges(edges, allocator) : nullptr;
    if (!copies)
        return;
    raster.addShape(copies, nullptr, nullptr);
    REdge* last = copies;
    while (last->next)
        last = last->next;
    last->next = node->clipEdges;
    node->clipEdges = copies;
}

// A mask drawn as projected planes clips with their polygons (its own and those of its 3-D children
// projected on their own): they are added again under the mask's clip fill.
void copyPlaneMaskEdges(SObject* node, RRaster& raster, const RColor* clipFill)
{
    if (Node3D::is3D(node))
        addClipEdgeCopies(node, raster, CachedSurfaces::planeMaskEdges(node, clipFill));
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        copyPlaneMaskEdges(child, raster, clipFill);
}

void restoreMaskEdges(SObject* mask, RRaster& raster)
{
    RenderPass::copyClipEdgesToRaster(mask, raster);
    if (mask->fills && mask->fills->type == RColor::kClip)
        copyPlaneMaskEdges(mask, raster, mask->fills);
}

} // namespace

void RenderPass::restoreClipLayers(SObject* node, RRaster& raster)
{
    // A masked node inside a clip bracket is clipped by both: its mask's clip fill was added under
    // the bracket's, so both sets of edges come back. Above the node, a node drawn directly inside
    // its scroll rectangle brings its scroll clip back; a node with an enabled surface is the raster
    // being drawn: only the clip of its own mask is open in it, and the walk ends there.
    for (SObject* level = node; level && level->parent(); level = level->parent()) {
        SObject* mask = level->maskPartner();
        const bool clipMask = mask && !(level->flags() & SObject::kIsMask);
        const DisplaySurface* own = requestsSurfaceMode(level) ? level->filterSurface() : nullptr;
        if (own && own->enabled()) {
            if (level != node && clipMask && !CachedSurfaces::masksByAlpha(level))
                restoreMaskEdges(mask, raster);
            if (level != node)
                break;
        } else if (clipMask) {
            restoreMaskEdges(mask, raster);
        }
        if (level != node && own && !own->enabled())
            CachedSurfaces::addScrollClip(level, raster);
        for (SObject* sibling = level->parent()->firstChild(); sibling && sibling != level;
             sibling = sibling->nextSibling()) {
            if (sibling->clipDepth())
                copyClipEdgesToRaster(sibling, raster);
        }
    }
}

void RenderPass::copyClipEdgesToRaster(SObject* node, RRaster& raster)
{
    // A node drawn as a 3-D plane added no edges of its own to clip with, nor did what lies below
    // it: its flat content is drawn into its bitmap and its 3-D children are planes as well.
    if (Node3D::is3D(node))
        return;
    addClipEdgeCopies(node, raster, node->edges);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        copyClipEdgesToRaster(child, raster);
}

void RenderPass::paintAndRestoreClips(SObject* node, RRaster& raster, RColor* layer)
{
    raster.paintDirtyArea();
    // The open clips' edges went with what was painted; a raster that still holds edges painted
    // nothing (its target is drawn only at the end) and keeps them.
    if (hasLayer(layer) && !raster.hasEdges)
        restoreClipLayers(node, raster);
}

int RenderPass::offerToCompositor(
    SObject* node, int32_t& usesOwnTransform, IGPUCompositing* compositor, const ColorTransform& accumulated)
{
    usesOwnTransform = 0;
    node->setCompositingMark(true);
    auto refuse = [node] {
        node->setCompositingMark(false);
        return 0;
    };
    if (node->clipDepth())
        return refuse();
    if (!node->isVisible())
        return 1;
    if (node->maskPartner() && !((node->flags() & SObject::kIsMask) && requestsSurfaceMode(node)))
        return refuse();
    uint8_t mode = node->blendMode();
    if (mode == 9 || mode == 10 || mode == kBlendAlpha || mode == kBlendErase || mode == kBlendShader)
        return refuse();
    // A 3-D plane is blended by the renderer that projects it, not by the compositor.
    if (mode >= kBlendLayer && Node3D::is3D(node))
        return refuse();

    ColorTransform combined;
    ColorTransform::concat(accumulated, node->colorTransform(), combined);
    int result = 1;
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        int32_t childFlag = 0;
        if (!offerToCompositor(child, childFlag, compositor, combined)) {
            result = 0;
            node->setCompositingMark(false);
        }
    }
    const ColorTransform& handed = mode <= 1 ? combined : node->colorTransform();
    if (mode > 1)
        usesOwnTransform = 1;
    if (!compositor->compositeNode(node, mode, handed))
        return refuse();
    return result;
}

} // namespace tapestry
