/*
 * Draws a video node's current frame, stretching the frame's pixels over the character's bounds.
 * The build step first has the frame decoded, then either draws at once through a GPU renderer or
 * leaves a fill and edges on the node for the software rasterizer. A separate path adds a
 * clear-filled shape over a given rectangle, whose edges and fill are kept on the node and
 * replaced at each call.
 */
#include "runtime/display/VideoRendering.h"

#include "runtime/display/RenderPass.h"
#include "runtime/display/VideoFrameDecoding.h"
#include "runtime/media/VideoStream.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapFillSampling.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>
#include <new>

namespace tapestry {

namespace {

// A store in this format may go on to drawing without bits of its own, while other formats are
// turned away when they have none.
constexpr int32_t kHardwareFrameFormat = 6;

int32_t fixedRatio(int64_t twips, int32_t pixels)
{
    // The result is 16.16 fixed point: 6400 twips over 320 pixels give 1310720, which is 20.0
    // twips per pixel. The shift needs 64 bits, and a frame without pixels gives 0 instead of a
    // division by zero.
    int64_t ratio = pixels > 0 ? (twips << 16) / pixels : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(ratio, INT32_MIN, INT32_MAX));
}

// The matrix from the frame's pixels onto the video rectangle (twips).
MATRIX frameToVideoRect(const BitmapBits& frame, const SRECT& videoRect)
{
    MATRIX m;
    m.setFixedIdentity();
    // The differences are taken in 64 bits so that extreme bounds cannot overflow. Frame pixel (0,
    // 0) lands on the rectangle's minimum corner.
    m.setScaleFixed(fixedRatio(int64_t { videoRect.xmax } - videoRect.xmin, frame.getWidth()),
        fixedRatio(int64_t { videoRect.ymax } - videoRect.ymin, frame.getHeight()));
    m.tx = videoRect.xmin;
    m.ty = videoRect.ymin;
    return m;
}

} // namespace

int32_t VideoRendering::buildRenderObjects(const RenderObjectBuilder::BuildRequest& request)
{
    SObject* node = request.node;
    BitmapBits* frame = node->bitmapCore();
    // In software a node that already has fills has been built, and a second build would add
    // duplicates. With a renderer nothing is kept on the node, so it is drawn at each call.
    if (!frame || (!request.renderer && node->fills))
        return 0;
    // Must come before the checks below, since it is what clears framePending and the hardware
    // decoder's pending flag.
    VideoFrameDecoding::update(node);

    VideoStream* stream = node->videoStream();
    VideoHardwareDecoder* hardware = stream ? stream->hardwareDecoder : nullptr;
    if ((!frame->hasBits() && frame->format() != kHardwareFrameFormat) || frame->framePending())
        return 0;
    if (hardware && hardware->pending)
        return 0;
    if (!request.geometryOnly && stream) {
        if (request.renderer && !stream->frameSurface)
            stream->requestFrameSurface(node);
        // Tested again after the request, which may have supplied a surface. After a restart
        // control goes on, so the drawing code cannot rely on the hasBits check made above.
        if (stream->frameSurface) {
            // A software target has no drawing interface of its own: the stream starts over in
            // software unless its decoder is busy.
            if (hardware && hardware->busy())
                return 0;
            frame->freeBits(0);
            stream->restart(node);
        }
    }

    SCharacter* character = node->character();
    if (!character)
        return 0;
    const SRECT& videoRect = character->bounds;
    RenderContext& context = *request.context;
    DisplayList* list = node->getDisplayList();
    RRaster* raster = node->getRaster();
    int32_t factor = raster ? raster->factor : DisplayList::getRasterScale(list);

    if (request.renderer) {
        // A format 6 store is drawn from its frame source's texture (none: nothing drawn).
        if (!frame->hasBits() && frame->format() != kHardwareFrameFormat)
            return 0;
        MATRIX forward = frameToVideoRect(*frame, videoRect);
        BitmapPaint paint { frame,
            { static_cast<float>(forward.getA()), static_cast<float>(forward.getB()),
                static_cast<float>(forward.getC()), static_cast<float>(forward.getD()), static_cast<float>(forward.tx),
                static_cast<float>(forward.ty) } };
        // Nothing is drawn when the renderer does not accept the fill. This path draws at once and
        // leaves no fill or edges on the node.
        if (request.renderer->setFillProgram(paint, context)) {
            request.renderer->drawRect(static_cast<float>(videoRect.xmin), static_cast<float>(videoRect.ymin),
                static_cast<float>(videoRect.xmax), static_cast<float>(videoRect.ymax));
        }
        return 0;
    }

    RColor* fill = new (std::nothrow) RColor();
    if (!fill)
        return 0;
    // Linked to the node before it is set up, so the fill can be reached through node->fills from
    // here on.
    fill->next = node->fills;
    node->fills = fill;
    // A node with a clip depth serves as a mask: only its shape matters, so its fill gets no
    // bitmap.
    if (node->clipDepth() != 0) {
        fill->setType(RColor::kClip);
        fill->blendMode = 1;
    } else {
        fill->setType(RColor::kBitmap);
        MATRIX forward = frameToVideoRect(*frame, videoRect);
        // Receives the mapping from device positions back to frame pixels, the opposite direction
        // to forward.
        MATRIX deviceToBitmap;
        RasterHost* host = raster ? raster->host : nullptr;
        bitmapFillTextureMatrix(forward, context.matrix, factor, deviceToBitmap, host && host->usesVersion8Rules());
        const ColorTransform* cx = context.colorTransform.isIdentity() ? nullptr : &context.colorTransform;
        fill->setBitmap(cx, frame, forward, true, false);
        // The type is read again after setBitmap, and the matrix is stored only while this is
        // still a bitmap fill with data.
        if (BitmapFillData* data = fill->type == RColor::kBitmap ? fill->bitmapData() : nullptr)
            data->textureMatrix = deviceToBitmap;
        if (!request.geometryOnly)
            fill->buildCache(raster);
    }
    RenderObjectBuilder::addTransformedRectEdges(
        videoRect, context.matrix, fill, list, &node->edges, nullptr, node->player(), nullptr);
    // Snapping changes edges already in the node's list, so it has to follow the call that adds
    // them.
    if (frame->pixelAligned())
        RenderObjectBuilder::snapBitmapEdges(node->edges, factor);
    return 0;
}

int32_t VideoRendering::renderVideo(SObject* node, RRaster&, RenderContext&, RColor*, int32_t drawMode)
{
    VideoStream* stream = node->videoStream();
    void* frameSource = nullptr;
    void* texture = nullptr;
    if (stream) {
        frameSource = stream->frameSurface ? stream->frameSurface : stream->surfaceProvider;
        VideoHardwareDecoder* hardware = stream->hardwareDecoder;
        texture = hardware ? hardware->currentSurface() : nullptr;
        if (!texture)
            texture = stream->frameSurface ? stream->frameSurface : stream->frameTextureProvider;
    }
    if (drawMode == 0)
        return 1;
    // Software targets offer no drawing interface of their own, so a frame in a hardware surface is
    // not drawn here: the answer tells whether a source shows the video.
    (void)texture;
    // This also covers a node without a stream, where frameSource stays null, and so guards the
    // use of stream below. A stream with a frameSurface but no surfaceProvider answers 0.
    if (!frameSource)
        return 0;
    return stream->surfaceProvider ? 1 : 0;
}

void VideoRendering::addVideoHole(
    SObject* node, RRaster& raster, RenderContext& context, RColor* layer, const SRECT& rect)
{
    CorePlayer* player = node->player();
    REdgeAllocator* store = playerEdgeAllocator(player);
    if (!store)
        return;
    // The previous hole goes first, edges before fill. Both pointers are cleared, so a failed
    // allocation below leaves the node without a hole instead of with freed objects.
    store->releaseEdges(node->videoEdges);
    node->videoEdges = nullptr;
    delete node->videoHoleFill;
    node->videoHoleFill = nullptr;

    const SPOINT corners[4]
        = { { rect.xmin, rect.ymin }, { rect.xmax, rect.ymin }, { rect.xmax, rect.ymax }, { rect.xmin, rect.ymax } };
    SPOINT mapped[4];
    // Each corner is transformed separately, so a rotated or skewed video gets a hole of its true
    // outline and not of its bounding box.
    for (int i = 0; i < 4; ++i)
        context.matrix.transformPoint(corners[i], mapped[i]);

    RColor* fill = new (std::nothrow) RColor();
    if (!fill)
        return;
    fill->setType(RColor::kClear);
    fill->order = 0;
    fill->buildCache(&raster);
    node->videoHoleFill = fill;
    // The five entries give four edges that close the outline. An untransformed rectangle of 100
    // by 50 runs (0, 0), (0, 50), (100, 50), (100, 0) and back to (0, 0).
    const int order[5] = { 0, 3, 2, 1, 0 };
    for (int i = 0; i < 4; ++i)
        addHoleEdge(mapped[order[i]], mapped[order[i + 1]], fill, &node->videoEdges, player);
    raster.addShape(node->videoEdges, fill, layer, context.blendStack.depth() > 0 ? &context.blendStack : nullptr);
}

REdge* VideoRendering::addHoleEdge(const SPOINT& from, const SPOINT& to, RColor* fill, REdge** head, CorePlayer* player)
{
    // The edges come from the same player allocator that addVideoHole later releases them to.
    // Taking them from elsewhere would break that pairing.
    REdgeAllocator* store = playerEdgeAllocator(player);
    if (!store)
        return nullptr;
    return REdge::addLine(from, to, fill, REdge::kNonZero, true, head, store);
}

} // namespace tapestry
