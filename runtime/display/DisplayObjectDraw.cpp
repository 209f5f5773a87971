#include "runtime/display/DisplayObjectDraw.h"

#include "runtime/display/RenderPass.h"
#include "runtime/movie/BitmapDraw.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayNodeLinks.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/telemetry/PlayerTelemetry.h"

#include <memory>
#include <vector>

namespace tapestry {

namespace {

// What a draw changes on each node of the subtree, in pre-order: its cached bounds, flags and the
// surface it draws into (counted while saved; the render pass hands every child its parent's).
struct NodeState {
    SObject* node;
    SRECT bounds;
    uint32_t flags;
    DisplaySurface* surface;
};

void saveStateTree(SObject& node, std::vector<NodeState>& records)
{
    if (DisplaySurface* surface = node.surface())
        surface->addRef();
    records.push_back({ &node, node.boundsCache(), node.flags(), node.surface() });
    for (SObject* child = node.firstChild(); child; child = child->nextSibling())
        saveStateTree(*child, records);
}

// Each node's cached bounds under the draw's matrices (raster units), so that the render pass
// finds the nodes inside the target's clip.
void setDrawBounds(SObject& node, const MATRIX& parentMatrix)
{
    SRECT bounds;
    node.calcBounds(parentMatrix, bounds, false, 0);
    node.setBoundsCache(bounds);
    MATRIX own = node.matrix();
    MATRIX parent = parentMatrix;
    MATRIX combined {};
    MATRIX::concat(own, parent, combined);
    for (SObject* child = node.firstChild(); child; child = child->nextSibling())
        setDrawBounds(*child, combined);
}

// The render objects were built for the draw's matrix: the next paint builds them again.
void restoreStateTree(const std::vector<NodeState>& records)
{
    for (const NodeState& record : records) {
        record.node->freeRenderObjects();
        record.node->setBoundsCache(record.bounds);
        record.node->clearFlags(~record.flags);
        record.node->setFlags(record.flags);
        if (record.node->surface() == record.surface) {
            if (record.surface)
                releaseSurface(record.surface);
        } else {
            record.node->setSurface(record.surface);
        }
    }
}

// Ends the render reports of a subtree drawn into a bitmap as a paint's end does: the nodes it
// reported as changed lose their marks.
class ReportsEnd {
public:
    explicit ReportsEnd(CorePlayer* player)
        : m_reports(player ? player->displayObjectCapture() : nullptr)
    {
    }
    ~ReportsEnd()
    {
        if (m_reports)
            m_reports->endPaint();
    }
    ReportsEnd(const ReportsEnd&) = delete;
    ReportsEnd& operator=(const ReportsEnd&) = delete;

private:
    PlayerTelemetry* m_reports;
};

} // namespace

int32_t checkDrawAccess(
    const SecurityContext* drawing, SObject& node, DrawAccessFailure& failure, DrawAccessPolicy& policy)
{
    const SecurityContext* context = nullptr;
    int32_t kind = 0;
    std::string url;
    if (!policy.contextOf(node, context, kind, url)) {
        failure = { kind, drawing, url };
        return -1;
    }
    if (context && context != drawing) {
        kind = policy.classifyAccess(drawing, context);
        if (kind != 1) {
            failure = { kind, drawing, policy.urlOf(context) };
            return -1;
        }
    }
    int32_t count = 1;
    for (SObject* child = node.firstChild(); child; child = child->nextSibling()) {
        int32_t below = checkDrawAccess(drawing, *child, failure, policy);
        if (below < 0)
            return -1;
        count += below;
    }
    return count;
}

int32_t drawDisplayObject(BitmapDataSurface& target, const SecurityContext* drawing, SObject& node,
    const DrawTransform& transform, const SRECT& clip, DrawAccessFailure& failure, int32_t rasterScale, bool best,
    bool linear, DisplayList* displayList, RasterHost& host, DrawAccessPolicy& policy)
{
    if (checkDrawAccess(drawing, node, failure, policy) < 0)
        return kDrawAccessRefused;
    PixelBuffer* pixels = target.pixels();
    if (!pixels || !pixels->isValid())
        return 0;
    ReportsEnd reportsEnd(node.player());
    // The node's display list, else the one given, else one made for the draw: a subtree off every
    // display list renders through that list's raster and surface.
    DisplayList* list = node.getDisplayList();
    if (!list)
        list = displayList;
    std::unique_ptr<DisplayList> temporary;
    if (!list && node.player()) {
        temporary = std::make_unique<DisplayList>(node.player(), &host);
        list = temporary.get();
    }
    bool known = rasterScale == 1 || rasterScale == 2 || rasterScale == 4 || rasterScale == 8 || rasterScale == 16;
    int32_t factor = known ? rasterScale : DisplayList::getRasterScale(list);
    uint32_t qualityFlags = 0;
    if (!known)
        qualityFlags = list && list->raster() ? list->raster()->qualityFlags : 0;
    else if (rasterScale != 1)
        qualityFlags = best ? 5 : 1;
    MATRIX scaled = toRasterUnits(transform.matrix, factor);
    // Raised for the draw: render objects built meanwhile take the software form.
    CorePlayer* player = list ? list->player() : nullptr;
    if (player)
        player->changeBusyCount(0);

    // Neutralise the node: it renders as a root with an identity transform.
    MATRIX savedMatrix = node.matrix();
    ColorTransform savedColorTransform = node.colorTransform();
    uint8_t savedBlendMode = node.blendMode();
    SObject* savedParent = node.parent();
    node.matrix().setIdentity(&host);
    node.setColorTransform(ColorTransform::identity());
    node.setBlendMode(1);

    MATRIX identity {};
    identity.setIdentity(&host);
    SRECT bounds;
    node.calcBounds(identity, bounds, true, 0);
    SRECT changed = SRECT::empty();
    if (!bounds.isEmpty()) {
        std::vector<NodeState> records;
        saveStateTree(node, records);
        for (const NodeState& record : records) {
            record.node->freeRenderObjects();
            // A list made for the draw holds the subtree's text fields.
            const int32_t kind = record.node->kind();
            if (temporary && (kind == SCharacter::kEditText || kind == SCharacter::kTextLine))
                temporary->setHasTextFields();
        }
        node.setParent(nullptr);
        if (list && node.getDisplayList() != list) {
            list->mainSurface()->addRef();
            node.setSurface(list->mainSurface());
        }
        setDrawBounds(node, scaled);
        if (pixels->lockPixels(nullptr, 1)) {
            RRaster raster(&host);
            raster.attachTarget(pixels, &clip, factor);
            raster.setClipRects(&clip, 1);
            raster.resetEdges();
            raster.qualityFlags = qualityFlags;
            raster.linearLight = known && linear ? 1 : 0;
            // Drawn over what the bitmap holds.
            raster.composite = 1;
            // The nodes build their render objects for the display list's raster: this one, meanwhile.
            RRaster* previous = list ? list->swapRaster(&raster) : nullptr;
            RenderContext context;
            context.matrix = scaled;
            context.colorTransform = transform.colorTransform;
            // The draw's blend mode composes the whole subtree with the bitmap as one level.
            if (transform.hasBlendMode && transform.blendMode > 1) {
                BlendStack& stack = context.blendStack;
                stack.setDepth(1);
                stack.setBlendMode(0, static_cast<uint8_t>(transform.blendMode));
                stack.setShader(0, nullptr);
                stack.setLayerValue(0, 0);
                stack.setColorTransform(0, nullptr, nullptr);
            }
            RenderPass::render(&node, raster, context, nullptr, nullptr, nullptr, false);
            raster.flushLayer();
            context.blendStack.release();
            // The render objects hold fills bound to this raster: they go before it does.
            for (const NodeState& record : records)
                record.node->freeRenderObjects();
            if (list)
                list->swapRaster(previous);
            raster.attachTarget(nullptr, nullptr, 0);
            pixels->unlockPixels(0);
        }
        node.setParent(savedParent);
        restoreStateTree(records);

        scaled.transformRect(bounds, changed);
        changed.shiftRight(factor);
        // The node's filters draw past its bounds.
        if (const DisplaySurface* own = node.filterSurface()) {
            for (const BitmapFilter* filter = own->filters().first; filter && !changed.isEmpty();
                 filter = filter->next) {
                SRECT grown;
                filter->outputBounds(changed, changed, grown, 1, FilterScale());
                changed = grown;
            }
        }
        intersectRect(changed, clip, changed);
    }

    node.matrix() = savedMatrix;
    node.setColorTransform(savedColorTransform);
    node.setBlendMode(savedBlendMode);
    if (!changed.isEmpty())
        target.markChanged(changed, true);
    if (player)
        player->changeBusyCount(1);
    return 0;
}

} // namespace tapestry
