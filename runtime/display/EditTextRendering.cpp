/*
 * Draws an edit-text node either by letting its field paint onto a text canvas or by adding edge
 * lists to the raster. renderEditText picks the way: a field without embedded fonts may first go
 * to renderTextField, whose 1 ends the draw and whose 0 sends control on to the render-object
 * build and the layers. Before a canvas draw the context's matrix and colour transform are stored
 * in the field. The raster holds edges back until it is flushed, so a direct draw flushes them
 * first and, when ancestors clip it, puts their mask edges back afterwards.
 */
#include "runtime/display/EditTextRendering.h"

#include "runtime/display/MovieTextField.h"

#include "runtime/display/RectClips.h"
#include "runtime/display/RenderPass.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/TextCanvas.h"

#include <algorithm>

namespace tapestry {

namespace {

bool embeddedFonts(const NodeTextField* field) { return field->fieldFlags() & NodeTextField::kEmbeddedFonts; }

// An empty stack is passed on as null, so shapes added outside any blend layer carry no stack.
BlendLayerStack* levelsOf(RenderContext& context)
{
    return context.blendStack.depth() > 0 ? &context.blendStack : nullptr;
}

RColor* clipFillOf(NodeTextField* field)
{
    EEdgeList* clip = field->clipLayer();
    return clip ? clip->colors : nullptr;
}

// The rectangle the direct draw is clipped to: the masks of the ancestors (none that a cached
// surface serves), intersected; false when no ancestor clips.
bool collectAncestorClip(const SObject* node, SRECT& clip)
{
    bool collected = false;
    // Starts very wide so that the first mask's bounds replace it and later ones narrow it: x
    // ranges 0 to 100 and 60 to 200 leave 60 to 100.
    clip = { -4194304, 4194303, -4194304, 4194303 };
    for (const SObject* p = node->parent(); p; p = p->parent()) {
        // An ancestor that is itself a mask is passed over, since its partner is the node it
        // masks, not one that clips it.
        SObject* mask = (p->flags() & SObject::kIsMask) ? nullptr : p->maskPartner();
        if (!mask || !(mask->flags() & SObject::kIsMask))
            continue;
        SRECT bounds = SRECT::empty();
        RectClips::unionEdgeBounds(mask, bounds);
        // One empty mask hides everything below it, so the walk ends with true and an empty clip.
        // False would mean an unclipped draw.
        if (bounds.isEmpty()) {
            clip = SRECT::empty();
            return true;
        }
        clip = { std::max(clip.xmin, bounds.xmin), std::min(clip.xmax, bounds.xmax), std::max(clip.ymin, bounds.ymin),
            std::min(clip.ymax, bounds.ymax) };
        collected = true;
    }
    return collected;
}

} // namespace

// An allocated layer with neither edges nor colours does not count as built. A node without a
// field answers false, and none is attached here.
bool EditTextRendering::layersBuilt(const SObject* node)
{
    NodeTextField* field = node->richEdit();
    if (!field)
        return false;
    EEdgeList* background = field->backgroundLayer();
    EEdgeList* clip = field->clipLayer();
    return (background && (background->edges || background->colors)) || (clip && (clip->edges || clip->colors));
}

int32_t EditTextRendering::buildRenderObjects(const RenderObjectBuilder::BuildRequest& request)
{
    // A placed edit-text node gets its field the first time it is drawn.
    NodeTextField* field = request.node->richEdit();
    if (!field)
        field = MovieTextField::attach(request.node);
    if (!field)
        return 0;
    // Stored before the draw below, which is given neither the transform nor the matrix as an
    // argument.
    field->setColorTransform(request.context->colorTransform);
    field->setDrawMatrix(request.context->matrix);
    if (embeddedFonts(field))
        field->drawToCanvas(nullptr, &request.context->blendStack, nullptr);
    return 0;
}

void EditTextRendering::renderEditText(SObject* node, RRaster& raster, RenderContext& context, RColor* layer,
    TextCanvas* canvas, const Scale9Mapping* scale9)
{
    NodeTextField* field = node->richEdit();
    DisplayList* list = node->getDisplayList();
    if (field && list && list->hasTextFields() && !embeddedFonts(field)) {
        if (renderTextField(node, context, canvas, layer) == 1)
            return;
    }
    RenderObjectBuilder::buildRenderObjects(node, context, scale9, false, false);
    if (list && list->getGPUInterface())
        return;

    BlendLayerStack* levels = levelsOf(context);
    // Read after the build, which may have just created the clip layer.
    RColor* clipFill = field ? clipFillOf(field) : nullptr;
    if (field) {
        if (EEdgeList* background = field->backgroundLayer())
            raster.addShape(background->edges, background->colors, layer, levels);
        if (clipFill) {
            EEdgeList* clip = field->clipLayer();
            // The clip shape goes under the outer layer, or under the end marker when there is
            // none, so glyphs clipped by it are clipped by the outer layer as well.
            raster.addShape(clip->edges, clip->colors, layer ? layer : RColor::clipChainEnd(), levels);
        }
    }
    raster.addShape(node->edges, node->fills, clipFill ? clipFill : layer, levels);
}

// Answers 0 when the node has no field, when a GPU list comes without a canvas, or when a draw
// without a canvas has no raster target. Other paths answer 1, even if a clip leaves nothing to
// draw, so that the caller does not add the layers as well.
int32_t EditTextRendering::renderTextField(SObject* node, RenderContext& context, TextCanvas* canvas, RColor* layer)
{
    NodeTextField* field = node->richEdit();
    if (!field)
        return 0;
    CorePlayer* player = node->player();
    TelemetrySpan span(player ? player->telemetry() : nullptr, ".rend.text");
    DisplayList* list = node->getDisplayList();
    RasterTarget* target = canvas ? canvas->targetBitmap() : nullptr;
    field->setDrawMatrix(context.matrix);

    if (list && list->getGPUInterface()) {
        if (!canvas)
            return 0;
        if (target) {
            field->setColorTransform(context.colorTransform);
            field->drawToCanvas(canvas, &context.blendStack, nullptr);
        }
        return 1;
    }

    RRaster* raster = node->getRaster();
    if (target && target->pixelFormat() == 0) {
        field->drawEdges(context, node, layer);
        return 1;
    }
    bool useEdges = false;
    if (!canvas || target) {
        const ColorTransform& cx = context.colorTransform;
        // An alpha multiplier of 256 is full strength: 128, or any alpha offset, counts as
        // translucent, while a change of colour alone does not.
        bool translucent = !cx.isIdentity() && (cx.alphaMultiplier != 256 || cx.alphaOffset != 0);
        bool rectClip = !layer || RColor::isClipChainEnd(layer)
            || (raster && RectClips::findRectClip(node, *raster, layer, nullptr, false) == 1);
        // Content below version 10 is not sent to edges by translucency or a non-rectangular clip;
        // the tests below can still do so.
        if (node->getVersion() >= 10 && (translucent || !rectClip))
            useEdges = true;
    }
    if (context.blendStack.depth() > 0)
        useEdges = true;
    if (canvas && target && !canvas->isMemoryBitmap())
        useEdges = true;
    if (useEdges) {
        // Pending edges are painted first so that the text lands above them. The flush also uses
        // up the clip shapes, which must be back before edges are drawn under the layer.
        if (canvas && canvas->hasDrawingInterface() && raster) {
            raster->paintDirtyArea();
            if (layer)
                RenderPass::restoreClipLayers(node, *raster);
        }
        field->drawEdges(context, node, layer);
        return 1;
    }

    if (!canvas) {
        // No canvas over the target (a display object drawn into a bitmap, a cached surface, the
        // nodes a timeline mask clips): the text goes through the field's bitmap, under the layer.
        if (!raster || !raster->target)
            return 0;
        field->drawEdges(context, node, layer);
        return 1;
    }
    if (raster) {
        // Shapes waiting in the raster lie under the text, so they go out before the canvas is
        // drawn on; painted later they would cover it.
        if (canvas->hasDrawingInterface())
            raster->paintDirtyArea();
        else
            raster->flushLayer();
    }
    field->setColorTransform(context.colorTransform);
    if (!raster) {
        field->drawToCanvas(canvas, &context.blendStack, nullptr);
        return 1;
    }
    SRECT clip;
    if (!collectAncestorClip(node, clip)) {
        field->drawToCanvas(canvas, &context.blendStack, nullptr);
        return 1;
    }
    const SRECT& bounds = node->boundsCache();
    // Bounds and clip are compared in raster units. Only the rectangle for the canvas is shifted
    // to pixels: with a factor of 2, an edge at 400 becomes 100.
    if (!clip.isEmpty() && SRECT::touches(bounds, clip)) {
        SRECT pixels = clip;
        pixels.shiftRight(raster->factor);
        field->drawToCanvas(canvas, &context.blendStack, &pixels);
    }
    // What the direct draw flushed is added again: the mask edges of the masked ancestors.
    for (SObject* p = node->parent(); p; p = p->parent()) {
        // This runs even when the draw was skipped, because the flush has already happened by
        // then.
        SObject* mask = (p->flags() & SObject::kIsMask) ? nullptr : p->maskPartner();
        if (mask && (mask->flags() & SObject::kIsMask))
            RenderPass::copyClipEdgesToRaster(mask, *raster);
    }
    return 1;
}

int32_t EditTextRendering::textFieldPointer(SObject* node, const SPOINT& point, int32_t kind, int32_t value)
{
    NodeTextField* field = node->richEdit();
    if (!field)
        return 0;
    DisplayList* list = node->getDisplayList();
    // A node on no display list counts as not pressed, so kind 1 passes 0 and other kinds pass 3.
    int32_t pressed = list ? list->pointerPressedState : 0;
    int32_t type = kind == 1 ? pressed : (pressed ? 2 : 3);
    int32_t result = field->handlePointer(point.x, point.y, type, value);
    // Asked after the event was handled, so tracking that this event started or ended is seen in
    // its new state.
    if (field->contentVersion() < 13 || field->trackingPointer())
        node->invalidate(SObject::kNeedsRedraw);
    return result;
}

} // namespace tapestry
