/*
 * Decodes the video pictures of a placed node in software and brings them to the node's bitmap
 * store, a GPU texture or a stage video plane. attachMovieVideoDecoder picks a decoder by codec
 * number, lets it take over the output of the node's previous decoder and hands it to the node.
 * Frames then arrive as stream messages or as timeline tags, and both end in a codec's own decode,
 * which sizes the store through sizeNodeBitmap and writes into it when it has real pixels. With no
 * real pixels the renderer pulls the picture later through the store's pixel source, which reads
 * the planes that currentFrame exposes. The host passes the decoder's requests on to the player
 * and node, and either may have been forgotten by then, so its methods check both.
 */
#include "runtime/display/MovieVideoDecoder.h"

#include "runtime/foundation/containers/RuntimeServices.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/media/DecoderStageVideos.h"
#include "runtime/media/H263Bits.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/render/gpu/DisplayContext.h"
#include "runtime/render/gpu/DisplayVideoTexture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

// The node's frame store as the picture the cores write into (32-bit pixels).
VideoImage videoImageOf(BitmapBits& bitmap)
{
    // The picture borrows the store's pixels, so it may be used only between lockBits and
    // unlockBits. The pixel pointer can be null, and callers test it before handing the picture to
    // a core.
    VideoImage image;
    image.format = 3;
    image.width = bitmap.getWidth();
    image.height = bitmap.getHeight();
    image.rowBytes = bitmap.rowBytes();
    image.pixels = bitmap.getPixels();
    return image;
}

constexpr int32_t kFrameStoreFormat = 5;
// A store of this format has a size and row bytes but no pixels of its own: the picture comes from
// its pixel source. The decoders test for it before they write into a store.
constexpr int32_t kExternalPixelsFormat = 6;
constexpr int32_t kMaxPictureSide = 32766;
// Put on a node by restart in place of its last video frame number.
constexpr uint16_t kNoFrame = 0xffff;
constexpr int kDecoderTraceCategory = 1;

// The post-processing option of the deblocking bits (1 to 3) of a video character's flags: 0 as
// the stream says, 1 off, any other level the strongest filter.
int32_t postProcessingValue(uint8_t flags)
{
    // The level sits above the lowest bit: flags 0x02 give level 1 and so option 1, flags 0x06
    // give level 3 and so option 2, and flags 0x01 give level 0 and so option 0.
    const int32_t level = (flags >> 1) & 7;
    return level == 1 ? 1 : level == 0 ? 0 : 2;
}

// Null for a missing node, a node without a character and a character of another kind, so a
// non-null result is the condition for reading kind.video.
const SCharacter* videoCharacter(const SObject* node)
{
    const SCharacter* character = node ? node->character() : nullptr;
    return character && character->type == SCharacter::kVideo ? character : nullptr;
}

// A new handle, taking the shared inverse-quantisation table for as long as the handle lives.
std::unique_ptr<SoftwareDecoderHandle> makeSorensonCore(int32_t width, int32_t height)
{
    // The table is shared by the live Sorenson handles, so its count changes only under this lock.
    // A handle made here has to go through destroySorensonCore, because resetting the pointer
    // directly would leave its count on the table.
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    DequantTable::acquire();
    return SoftwareDecoderHandle::create(width, height);
}

void destroySorensonCore(std::unique_ptr<SoftwareDecoderHandle>& core)
{
    // Without this return a second call, such as the destructor's after decode has already dropped
    // the core, would release the shared table once too often.
    if (!core)
        return;
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    // The handle goes before its count on the table, so the table outlives the last handle that
    // uses it.
    core.reset();
    DequantTable::release();
}

} // namespace

PlayerVideoDecoderHost::~PlayerVideoDecoderHost()
{
    // The player's queue refers to this host by address, so a delivery still waiting there is
    // withdrawn before the host goes.
    if (m_player)
        m_player->cancelRenderState(this);
}

void PlayerVideoDecoderHost::dispatchRenderState(bool accelerated)
{
    // Only the request is queued, not the value: deliverRenderState reads this member later, so an
    // event reports the state at the time of its delivery. The member is updated even when there
    // is no video node to tell.
    m_accelerated = accelerated;
    if (m_player && videoCharacter(m_node))
        m_player->queueRenderState(this);
}

void PlayerVideoDecoderHost::deliverRenderState()
{
    // The node can be forgotten, or show another character, between queuing and delivery, so the
    // checks made when queuing are made again here.
    NodeScriptObject* object = m_node && videoCharacter(m_node) ? m_node->nodeScriptObject() : nullptr;
    if (!object || !m_player)
        return;
    // The codec's description is handed only to maker-domain content; other content gets the event
    // with a null description.
    const char* description = m_player->isMakerDomainContent() ? m_codecDescription : nullptr;
    object->dispatchRenderState(m_accelerated ? "accelerated" : "software", description);
}

namespace {

// The player's links to the stage videos of its views.
DecoderStageVideos* stageVideosOf(CorePlayer* player)
{
    PlayerBroadcasts* broadcasts = player ? player->broadcasts() : nullptr;
    return broadcasts ? broadcasts->stageVideos() : nullptr;
}

} // namespace

DecoderStageVideo* PlayerVideoDecoderHost::stageVideo()
{
    const SCharacter* character = videoCharacter(m_node);
    DecoderStageVideos* videos = stageVideosOf(m_player);
    // Only a character that carries the stage video mark has a stage video here. viewStageVideos
    // and makeStagePlane do not look at the mark.
    if (!videos || !character || !(character->kind.video.flags & SObject::kStageVideoMark))
        return nullptr;
    return videos->stageVideoOf(m_node);
}

std::vector<DecoderStageVideo*> PlayerVideoDecoderHost::viewStageVideos()
{
    DecoderStageVideos* videos = stageVideosOf(m_player);
    if (!videos || !m_node)
        return {};
    return videos->viewStageVideos(m_node);
}

std::unique_ptr<DecoderVideoPlane> PlayerVideoDecoderHost::makeStagePlane()
{
    DecoderStageVideos* videos = stageVideosOf(m_player);
    if (!videos || !m_node)
        return nullptr;
    return videos->makeStagePlane(m_node);
}

void PlayerVideoDecoderHost::redrawView()
{
    if (DecoderStageVideos* videos = stageVideosOf(m_player); videos && m_node)
        videos->redrawView(m_node);
}

void PlayerVideoDecoderHost::invalidateDisplayList()
{
    if (DisplayList* list = m_player && m_node ? m_node->getDisplayList() : nullptr)
        list->invalidateAll();
}

void PlayerVideoDecoderHost::videoActivated()
{
    if (m_player)
        m_player->changeVideoDemand(1);
}

void PlayerVideoDecoderHost::videoDeactivated()
{
    if (m_player)
        m_player->changeVideoDemand(0);
}

void PlayerVideoDecoderHost::writeTraceLine(const char* text)
{
    // The runtime's own trace category, not the script console.
    if (text)
        logRuntimeMessage(kDecoderTraceCategory, "%s", text);
}

bool PlayerVideoDecoderHost::hasGpu() const
{
    DisplayList* list = m_player && m_node ? m_node->getDisplayList() : nullptr;
    return list && list->getGPUInterface();
}

int64_t PlayerVideoDecoderHost::displayArea() const
{
    // Minus one means that the area is unknown, which differs from an area of zero.
    if (!m_player)
        return -1;
    // The display the node's list paints into, else the player's view rectangle (twips).
    DisplayList* list = m_node ? m_node->getDisplayList() : nullptr;
    if (DisplayContext* context = list ? list->displayContext() : nullptr) {
        // One factor is widened before the multiplication, so the product is formed in 64 bits. An
        // area of zero falls through to the view rectangle.
        const int64_t area = int64_t(context->surfaceWidth()) * context->surfaceHeight();
        if (area > 0)
            return area;
    }
    const int32_t* rect = m_player->viewRect();
    if (rect[0] > rect[1] || rect[2] > rect[3])
        return -1;
    // The rectangle is ordered left, right, top, bottom, in twentieths of a pixel. A view of 0 to
    // 11000 by 0 to 8000 gives 550 * 400 = 220000 pixels. Each side is divided before the
    // multiplication, so part pixels are dropped per side.
    return int64_t(rect[1] - rect[0]) / 20 * (int64_t(rect[3] - rect[2]) / 20);
}

BackgroundThreadManager* PlayerVideoDecoderHost::workers()
{
    // The worker pool is offered only once the globals are initialised; until then callers get
    // null and have to do without it.
    CTGlobals* globals = CTGlobals::instance();
    return globals && globals->isInitialised() ? &globals->backgroundThreads() : nullptr;
}

MovieVideoDecoder::MovieVideoDecoder(CorePlayer* player, int32_t codec)
    : PlayerVideoHostHolder(player)
    , VideoStream(codec)
    , VideoDecoder(&m_playerHost)
{
}

MovieVideoDecoder::~MovieVideoDecoder()
{
    // Only a decoder that nothing counts on goes; a store still naming it forgets it.
    if (SObject* node = m_playerHost.eventTarget()) {
        // The store may already name another decoder's source, since takeOutputOf replaces it, so
        // only a store that still points at this decoder is told to forget.
        if (BitmapBits* bitmap = node->bitmapCore(); bitmap && bitmap->pixelSource() == &m_frameSource)
            bitmap->forgetPixelSource();
    }
}

DisplayContext* MovieVideoDecoder::gpuContext(SObject* node) const
{
    DisplayList* list = node ? node->getDisplayList() : nullptr;
    return list && list->getGPUInterface() ? list->displayContext() : nullptr;
}

void MovieVideoDecoder::releaseSurfaces()
{
    // The texture wrapper only borrows the surface, so both of its pointers are cleared with it. A
    // stale primed pointer could equal the address of a later surface, and that surface would then
    // miss its extra first bind.
    m_contextSurface.reset();
    m_surfaceTexture.texture = nullptr;
    m_surfaceTexture.primed = nullptr;
}

displaygl::GLVideoTexture* MovieVideoDecoder::getViewSurface()
{
    // The view makes no surface of its own here.
    if (m_surfacesBlocked)
        return nullptr;
    // Asking for a surface turns GPU output on again, unless prepareSurfaces has blocked surfaces
    // after a failed creation.
    m_gpuDisabled = false;
    return nullptr;
}

displaygl::GLVideoTexture* MovieVideoDecoder::getContextSurface()
{
    if (m_surfacesBlocked)
        return nullptr;
    m_gpuDisabled = false;
    // Uploading waits until the surface is asked for, so several pictures decoded between two
    // draws cost one copy. The stale mark is cleared only after a copy, so a call that finds no
    // complete planes leaves the work to the next one.
    if (m_contextSurface && m_surfaceStale) {
        YuvPlanes frame {};
        if (currentFrame(&frame) && frame.y && frame.u && frame.v) {
            m_contextSurface->copyYUV(frame.y, frame.lumaStride, frame.u, frame.chromaStride, frame.v,
                frame.chromaStride, frame.a, frame.alphaStride, 0, frame.height);
            m_surfaceStale = false;
        }
    }
    return m_contextSurface.get();
}

displaygl::GLVideoTexture* MovieVideoDecoder::viewSurfaceLost()
{
    // There is never a view surface to lose.
    return nullptr;
}

displaygl::GLVideoTexture* MovieVideoDecoder::contextSurfaceLost()
{
    if (!m_contextSurface)
        return nullptr;
    releaseSurfaces();
    // No view surface remains in its place: a new surface is due.
    m_needsSurface = true;
    return nullptr;
}

int32_t MovieVideoDecoder::SurfaceTexture::textureWidth() const { return texture ? texture->allocatedWidth() : 0; }

int32_t MovieVideoDecoder::SurfaceTexture::textureHeight() const { return texture ? texture->allocatedHeight() : 0; }

uint32_t MovieVideoDecoder::SurfaceTexture::textureFlags() const
{
    // The same capability bit makes prepareSurfaces accept a surface for a transparent picture.
    // Without a texture the source counts as opaque.
    const bool alpha = texture && (texture->capabilityFlags() & 16);
    return alpha ? GPUTextureSource::kYUVAlpha : GPUTextureSource::kYUVOpaque;
}

bool MovieVideoDecoder::SurfaceTexture::bindTexture(GLRenderer&, int32_t unit, int32_t, int32_t filterMode)
{
    if (!texture)
        return false;
    // A video texture filters with the mode of its previous bind (linear before the first): a new
    // surface is bound once more so that its first picture is drawn with the draw's own filter.
    if (texture != primed) {
        // A failed bind leaves primed unchanged, so the next draw tries the extra bind again.
        if (!texture->bind(unit, filterMode))
            return false;
        primed = texture;
    }
    return texture->bind(unit, filterMode);
}

GPUTextureSource* MovieVideoDecoder::FrameSource::frameTexture()
{
    // This call also uploads a waiting picture, so a draw reaches the newest decoded frame without
    // the decoder pushing it. The wrapper's texture is set again each time because the surface may
    // have been replaced since the last draw.
    displaygl::GLVideoTexture* surface = m_decoder.getContextSurface();
    if (!surface || !surface->frameReady())
        return nullptr;
    m_decoder.m_surfaceTexture.texture = surface;
    return &m_decoder.m_surfaceTexture;
}

// Sets the store up for GPU output and returns 1 when sizeNodeBitmap has nothing left to do. Zero
// sends the caller on to the software path, either because the context does not draw through the
// GPU or because no surface could be made.
int32_t MovieVideoDecoder::prepareSurfaces(
    SObject* node, BitmapBits& bitmap, int32_t width, int32_t height, bool transparent)
{
    DisplayContext* context = gpuContext(node);
    if (!context)
        return 0;
    if (m_gpuDisabled || context->renderKind() != 2) {
        releaseSurfaces();
        return 0;
    }
    // A store that already has the external format, no pixels, the same size and the same
    // transparency is kept, so a steady stream does not disturb the node's render objects with
    // each picture.
    const bool changed = bitmap.format() != kExternalPixelsFormat || bitmap.hasBits() || bitmap.getWidth() != width
        || bitmap.getHeight() != height || bitmap.hasAlpha() != transparent;
    if (changed) {
        node->updateButtonState();
        bitmap.freeBits(1);
        bitmap.setSize(width, height, BitmapBits::rowBytesFor(kExternalPixelsFormat, width));
        bitmap.setFormat(kExternalPixelsFormat);
        bitmap.setHasAlpha(transparent);
    }
    // Set after freeBits, because the store lets go of its pixel source together with its pixels.
    bitmap.setPixelSource(&m_frameSource);
    // A surface has a fixed size: going from 320 by 240 to 640 by 480 drops the old one here, and
    // a new one is made further down.
    if (m_contextSurface && (m_surfaceWidth != width || m_surfaceHeight != height))
        releaseSurfaces();
    // A transparent picture needs a surface whose luminance plane carries alpha.
    if (m_contextSurface && transparent && !(m_contextSurface->capabilityFlags() & 16))
        releaseSurfaces();
    // A surface shows the output: only a pending "renderState" goes out (not one for a new size).
    if (m_contextSurface || width == 0 || height == 0) {
        outputPrepared(false);
        return 1;
    }
    const uint32_t flags = transparent ? 0x9000u : 0x1000u;
    m_contextSurface.reset(context->createVideoTexture(width, height, flags));
    if (m_contextSurface) {
        m_surfaceWidth = width;
        m_surfaceHeight = height;
        // The new surface holds no picture yet, so the mark makes the next getContextSurface fill
        // it from the current planes.
        m_surfaceStale = true;
        outputPrepared(false);
        return 1;
    }
    // No surface: GPU output is off for good and the software path takes the pictures.
    m_gpuDisabled = true;
    // Turning GPU output off would not last on its own, since getViewSurface and getContextSurface
    // clear m_gpuDisabled. This flag makes them return before they reach that line.
    m_surfacesBlocked = true;
    bitmap.freeBits(1);
    return 0;
}

void PlayerVideoDecoderHost::forgetNode()
{
    if (m_player)
        m_player->cancelRenderState(this);
    m_node = nullptr;
}

void MovieVideoDecoder::releaseByOwner()
{
    // The own stage plane leaves the stage videos while the node still finds them.
    if (ownPlane())
        detachPlanes(ownPlane());
    // Forgetting the node withdraws the queued event through the player, so it has to come before
    // forgetPlayer. The same holds for the state change below, which still has to reach the
    // player.
    m_playerHost.forgetNode();
    // What the store keeps is only its pictures: the player no longer counts the video, and the
    // decoder reports to it no more (the store may outlive the player).
    activity().setState(false, false);
    m_playerHost.forgetPlayer();
    // This may give up the last count and destroy the decoder, so it stays the final statement.
    release();
}

void* MovieVideoDecoder::FrameSource::scratchRow(int32_t bytes, int32_t slot)
{
    // A negative size is refused before the cast, which would turn -1 into 4294967295 bytes.
    return bytes < 0 ? nullptr : m_decoder.scratchBuffer(uint32_t(bytes), slot);
}

bool MovieVideoDecoder::FrameSource::needsRow(int64_t key, int32_t count, int32_t slot)
{
    // The raster's key (row in the high word, column in the low one) as the decoder keeps it: the
    // column in the high 16 bits, the row in the low 16.
    const auto column = uint32_t(uint64_t(key) & 0xffffffffu);
    const auto row = uint32_t(uint64_t(key) >> 32);
    // Row 2, column 5 arrives as 0x0000000200000005 and leaves as 0x00050002. Each part keeps only
    // its low 16 bits.
    const auto packed = int32_t((column & 0xffffu) << 16 | (row & 0xffffu));
    return m_decoder.scratchValid(packed, count, slot) != 0;
}

bool MovieVideoDecoder::FrameSource::readRow32(int32_t x, int32_t y, int32_t count, uint32_t* out)
{
    // A single pixel is fetched by whole coordinates, while a run takes 16.16 fixed point: x = 3
    // becomes 0x00030000. The shift is done on unsigned values so that a negative coordinate is
    // not shifted as a signed number.
    if (count == 1)
        return m_decoder.fetchPixel32(x, y, out) != 0;
    return m_decoder.fetchRun32(int32_t(uint32_t(x) << 16), int32_t(uint32_t(y) << 16), count, out) != 0;
}

bool MovieVideoDecoder::FrameSource::readRow555(int32_t x, int32_t y, int32_t count, uint16_t* out)
{
    if (count == 1)
        return m_decoder.fetchPixel16(x, y, out, false) != 0;
    return m_decoder.fetchRun16(int32_t(uint32_t(x) << 16), int32_t(uint32_t(y) << 16), count, out, false) != 0;
}

void MovieVideoDecoder::FrameSource::refresh()
{
    YuvPlanes frame {};
    // With no decoded picture the current frame is cleared, so the raster does not go on reading
    // planes that no longer stand for one.
    if (!m_decoder.currentFrame(&frame) || !frame.y) {
        setCurrentFrame(nullptr);
        return;
    }
    // The record is filled before its address is published. It is a member that each refresh
    // overwrites in place, and its luminance pointer borrows the codec's plane.
    m_record = { frame.width, frame.height, frame.y };
    setCurrentFrame(&m_record);
}

int32_t MovieVideoDecoder::decodeFrame(SObject* node, const uint8_t* data, int32_t length)
{
    // A picture decoded now goes into the context surface before it is drawn next.
    m_surfaceStale = true;
    bool decodedHidden = false;
    // The player keeps no state flags that would let a resumed video decode its frames hidden.
    constexpr bool kPlayerStateFlags = false;
    // prepareFrame decides whether this frame is decoded at all and may itself run the callback,
    // which decodes without output. The callback reports success only for a result of 1.
    const int32_t prepared = activity().prepareFrame(
        [&] {
            decodedHidden = true;
            return decodeTagFrame(node, data, length, true) == 1;
        },
        kPlayerStateFlags);
    // A hidden decode has already advanced the codec's reference pictures, so decoding the same
    // data again would apply it twice.
    if (!prepared || decodedHidden)
        return prepared;
    // Not marked shown: the End tag pauses a timeline's videos and a looping timeline plays on
    // without starting them again, so a paused video that showed a frame (state 3) would refuse every
    // frame of the clip's next loop; no player state flag lets such a video decode here.
    return decodeTagFrame(node, data, length, false);
}

void MovieVideoDecoder::restart(SObject* node)
{
    restartRequested = false;
    if (node)
        node->setLastVideoFrame(kNoFrame);
}

int32_t MovieVideoDecoder::getInfo(char* text, uint32_t capacity) const
{
    const char* description = codecDescription();
    if (!description || !text || capacity == 0)
        return 0;
    // One byte is kept for the terminator: with a capacity of 8, a description of ten characters
    // is cut to seven. The result is 1 for a shortened text too.
    const size_t length = std::min<size_t>(std::strlen(description), capacity - 1);
    std::memcpy(text, description, length);
    text[length] = 0;
    return 1;
}

bool MovieVideoDecoder::requestsGpuOutput(SObject* node) const
{
    // On a GPU renderer's list the node asks for the decoder's surface while the display context
    // draws through the GPU and GPU output was not turned off; elsewhere the raster paints the
    // decoder's frames.
    DisplayList* list = node ? node->getDisplayList() : nullptr;
    // True here does not mean that a GPU is present. allowsGpuOutput goes on to ask the host, and
    // without a GPU interface only a large frame passes.
    if (!(list && list->getGPUInterface()))
        return true;
    DisplayContext* context = list->displayContext();
    return !m_gpuDisabled && context && context->renderKind() == 2;
}

bool MovieVideoDecoder::allowsGpuOutput(SObject* node, int32_t width, int32_t height)
{
    // A stage video settles the question alone: the display context and the picture's size are not
    // looked at.
    if (findStageVideo())
        return drawsFromFrames() || ownPlane();
    if (!drawsFromFrames() || !requestsGpuOutput(node))
        return false;
    return m_playerHost.hasGpu() || isLargeFrame(width, height, false);
}

// Makes the node's store fit a picture and chooses between real pixels and the external format.
// The Sorenson and VP6 decoders call it before decoding, since the core may write straight into
// the store; presentFrame and keepNodeBitmapSize call it with the store's own size to make the
// choice afresh. False means that there is no store to write into.
bool MovieVideoDecoder::sizeNodeBitmap(SObject* node, int32_t width, int32_t height)
{
    BitmapBits* bitmap = node ? node->bitmapCore() : nullptr;
    if (!bitmap)
        return false;
    // The store lets go of its pixel source with its pixels: the decoder stays while it works.
    addRef();
    struct Hold {
        MovieVideoDecoder& decoder;
        ~Hold() { decoder.release(); }
    } hold { *this };
    // A refused size costs only the output. The decoders treat false as having no store and still
    // decode, so their reference pictures stay in step with the stream.
    if (width >= kMaxOutputSide || height >= kMaxOutputSide || width <= 0 || height <= 0) {
        bitmap->freeBits(1);
        return false;
    }
    // The host looks up stage videos through its node, so the target is set before a plane is
    // prepared or a stage video is sought.
    m_playerHost.setEventTarget(node, codecDescription());
    // Only an alpha stream's pictures carry transparency; they never go onto a stage plane.
    const bool transparent = codec() == 5;
    prepareStagePlane(width, height, true, transparent);
    bool allowGpu = allowsGpuOutput(node, width, height);
    if (allowGpu && !findStageVideo() && gpuContext(node)) {
        if (prepareSurfaces(node, *bitmap, width, height, transparent))
            return true;
        // Asked again because prepareSurfaces may just have turned GPU output off. The answer is
        // then false, and the store gets real pixels below.
        allowGpu = allowsGpuOutput(node, width, height);
    }
    if (bitmap->pixelSource() != &m_frameSource)
        bitmap->setPixelSource(&m_frameSource);
    const int32_t current = bitmap->format();
    // Missing pixels are normal for an opaque store of the external format, so they force a
    // rebuild only for another format or a transparent picture. The last condition catches an
    // external store whose GPU output has ended: at an unchanged 320 by 240 it would otherwise
    // stay without pixels.
    const bool rebuilt = ((current != kExternalPixelsFormat || transparent) && !bitmap->hasBits())
        || bitmap->getWidth() != width || bitmap->getHeight() != height || bitmap->hasAlpha() != transparent
        || (current == kExternalPixelsFormat && !allowGpu);
    if (rebuilt) {
        // The node's render objects and its display list's hit cache were made for the old store.
        node->updateButtonState();
        bitmap->freeBits(1);
        bitmap->setPixelSource(&m_frameSource);
        const MATRIX& m = node->matrix();
        // Only the members of the matrix form in use are read. Scaling and moving leave b and c at
        // zero, so they do not count as rotation.
        const bool rotated = m.isFloatForm() ? (m._fp.b != 0 || m._fp.c != 0) : (m._fixed.b != 0 || m._fixed.c != 0);
        const bool ownPlaneShows = ownPlane() && findStageVideo();
        // Even with GPU output allowed, a transparent or rotated video gets real pixels unless the
        // decoder's own plane shows it. An opaque, upright video keeps the external format.
        const bool realPixels = !allowGpu || ((transparent || rotated) && !ownPlaneShows);
        if (!realPixels) {
            bitmap->setSize(width, height, BitmapBits::rowBytesFor(kExternalPixelsFormat, width));
            bitmap->setFormat(kExternalPixelsFormat);
        } else if (!bitmap->allocate(kFrameStoreFormat, width, height, nullptr, true, true)) {
            bitmap->freeBits(1);
            return false;
        }
        bitmap->setHasAlpha(transparent);
    }
    outputPrepared(rebuilt);
    return true;
}

void MovieVideoDecoder::presentFrame(SObject* node)
{
    // The frame record and the stale mark are renewed before any return, because the raster and
    // the surface need them for every codec. Only the stage video part below is skipped for codec
    // 5.
    m_frameSource.refresh();
    m_surfaceStale = true;
    BitmapBits* bitmap = node ? node->bitmapCore() : nullptr;
    if (!bitmap || codec() == 5)
        return;
    m_playerHost.setEventTarget(node, codecDescription());
    // Without a stage video nothing is left to present: the picture is already in the store or
    // will be pulled through its pixel source.
    if (!findStageVideo() || !sizeNodeBitmap(node, bitmap->getWidth(), bitmap->getHeight()))
        return;
    presentPrepared(bitmap->getHeight());
}

void MovieVideoDecoder::takeOutputOf(SObject* node, MovieVideoDecoder& previous)
{
    m_playerHost.setEventTarget(node, codecDescription());
    // An alpha stream's pictures never go onto a stage plane: the previous decoder keeps its plane,
    // which leaves the stage videos when the node lets go of it.
    if (codec() != 5)
        takeOutputFrom(previous, true);
    // The store's pixel source is this decoder from now on (the previous one's hold given back).
    if (BitmapBits* bitmap = node ? node->bitmapCore() : nullptr)
        bitmap->setPixelSource(&m_frameSource);
}

BitmapBits* MovieVideoDecoder::keepNodeBitmapSize(SObject* node)
{
    BitmapBits* bitmap = node ? node->bitmapCore() : nullptr;
    if (!bitmap || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0)
        return nullptr;
    return sizeNodeBitmap(node, bitmap->getWidth(), bitmap->getHeight()) ? node->bitmapCore() : nullptr;
}

// The base version only keeps the store at its size; MovieVp6Decoder also writes its last picture
// into it again.
void MovieVideoDecoder::finishAsStopped(SObject* node)
{
    m_stopped = true;
    keepNodeBitmapSize(node);
}

MovieSorensonDecoder::MovieSorensonDecoder(CorePlayer* player)
    : MovieVideoDecoder(player, 2)
{
    selectHardwareDecoder(2);
    // Only a starting size. The first picture of another size makes decode replace this core with
    // one that fits.
    m_core = makeSorensonCore(320, 240);
    setColorMatrix(0, false);
}

MovieSorensonDecoder::~MovieSorensonDecoder() { destroySorensonCore(m_core); }

bool MovieSorensonDecoder::isKeyFrameData(const uint8_t* data, int32_t length) const
{
    if (!m_core || !data || length <= 0)
        return false;
    H263PictureHeader header;
    // Only the header is parsed, so the question leaves the decoder's pictures untouched. Picture
    // type 0 is the one that counts as a key frame.
    return m_core->peekHeader(data, uint32_t(length), &header) == kH263Ok && header.pictureType == 0;
}

int32_t MovieSorensonDecoder::decodeMessage(SObject* node, const VideoMessage& message, bool allowResize, bool noOutput)
{
    // The upper four bits of the first byte must not be zero: 0x22 passes and 0x02 is refused.
    // That byte is then skipped, because the core expects the bare picture.
    if (!message.data || message.length < 2 || message.data[0] < 16)
        return 0;
    return decode(node, message.data + 1, message.length - 1, allowResize, noOutput);
}

int32_t MovieSorensonDecoder::decodeTagFrame(SObject* node, const uint8_t* data, int32_t length, bool noOutput)
{
    return decode(node, data, length, true, noOutput);
}

bool MovieSorensonDecoder::currentFrame(YuvPlanes* frame) const
{
    if (!frame || !m_core || !m_core->hasPicture())
        return false;
    // The planes are borrowed from the core and last only until it decodes again or is replaced.
    // This codec has no alpha, so that plane is null.
    const PicturePlanes& planes = m_core->planes();
    frame->y = planes.y;
    frame->u = planes.u;
    frame->v = planes.v;
    frame->a = nullptr;
    frame->lumaStride = m_core->lumaStride();
    frame->chromaStride = m_core->chromaStride();
    frame->width = m_core->width();
    frame->height = m_core->height();
    return true;
}

int32_t MovieSorensonDecoder::decode(
    SObject* node, const uint8_t* data, int32_t length, bool /*allowResize*/, bool noOutput)
{
    if (!data || length <= 0)
        return 0;
    // Out of memory: this decoder lets go of its hold on the shared decoder trees (never of the
    // other live decoders' holds) and refuses every picture from now on.
    if (m_memoryPressure.reached())
        destroySorensonCore(m_core);
    // A picture of another size makes the handle again at that size and is decoded once more.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        if (!m_core)
            return 0;
        // Set inside the loop because a core made for the second attempt does not have the option
        // yet.
        if (const SCharacter* character = videoCharacter(node)) {
            const int32_t option[2] = { 8, postProcessingValue(character->kind.video.flags) };
            if (m_core->setOption(option) != kH263Ok)
                return 0;
        }
        H263PictureHeader header;
        if (m_core->peekHeader(data, uint32_t(length), &header) != kH263Ok)
            return 0;
        // The size comes from the header alone, so the store already fits when the core writes
        // into it during decoding.
        const bool sized = node && sizeNodeBitmap(node, header.width, header.height);
        BitmapBits* bitmap = sized ? node->bitmapCore() : nullptr;
        int32_t status;
        // Without an image the core still decodes into its own planes, which keeps later pictures
        // correct and leaves currentFrame something to expose.
        if (noOutput || !bitmap || bitmap->format() == kExternalPixelsFormat) {
            status = m_core->decode(data, uint32_t(length));
        } else {
            bitmap->lockBits(1);
            VideoImage image = videoImageOf(*bitmap);
            status = image.pixels ? m_core->decode(data, uint32_t(length), &image) : kH263NoMemory;
            bitmap->unlockBits();
        }
        // With a 320 by 240 core, a 640 by 480 picture fails the first attempt, the core is made
        // again at 640 by 480 and the second attempt decodes the same data. A size change reported
        // on the second attempt counts as a failure, so the loop cannot go on.
        if (status == kH263SizeChanged && attempt == 0) {
            destroySorensonCore(m_core);
            if (header.width > kMaxPictureSide || header.height > kMaxPictureSide)
                return 0;
            m_core = makeSorensonCore(header.width, header.height);
            setColorMatrix(0, false);
            continue;
        }
        if (status != kH263Ok)
            return 0;
        // A hidden decode is not presented, yet it is counted below like a shown one.
        if (!noOutput)
            presentFrame(node);
        ++framesDecoded;
        return 1;
    }
    return 0;
}

MovieScreenVideoDecoder::MovieScreenVideoDecoder(CorePlayer* player)
    : MovieVideoDecoder(player, 3)
{
}

int32_t MovieScreenVideoDecoder::decodeMessage(
    SObject* node, const VideoMessage& message, bool /*allowResize*/, bool noOutput)
{
    // The whole message goes in, first byte included, because the packet header is read from its
    // start.
    return decode(node, message.data, message.length, noOutput);
}

int32_t MovieScreenVideoDecoder::decodeTagFrame(SObject* node, const uint8_t* data, int32_t length, bool noOutput)
{
    return decode(node, data, length, noOutput);
}

bool MovieScreenVideoDecoder::isKeyFrameData(const uint8_t* data, int32_t length) const
{
    // The frame type is the upper half of the first byte: 0x13 gives 1, a key frame, and 0x23
    // gives 2, which is not one.
    return data && length >= 5 && (data[0] >> 4) == 1;
}

int32_t MovieScreenVideoDecoder::decode(SObject* node, const uint8_t* packet, int32_t length, bool suppressCopy)
{
    ScreenVideoPacketHeader header;
    if (!packet || length <= 0 || !ScreenVideoDecoder::readHeader(packet, uint32_t(length), &header))
        return 0;
    // The geometry comes first because the packet's blocks are decoded into an image of that
    // layout.
    if (m_screen.setGeometry(header.imageWidth, header.imageHeight, header.blockWidth, header.blockHeight) != 1)
        return 0;
    if (m_screen.decodePacket(packet, uint32_t(length), header.codec) < 0)
        return 0;
    // The picture is kept in m_screen and the store only receives a copy. A suppressed copy or a
    // store that could not be sized therefore loses no state that later packets build on.
    if (node && sizeNodeBitmap(node, header.imageWidth, header.imageHeight) && !suppressCopy) {
        BitmapBits* bitmap = node->bitmapCore();
        if (bitmap->format() != kExternalPixelsFormat) {
            bitmap->lockBits(1);
            if (uint8_t* pixels = bitmap->getPixels())
                m_screen.copyToImage(pixels, bitmap->rowBytes(), bitmap->getWidth(), bitmap->getHeight());
            bitmap->unlockBits();
        }
    }
    ++framesDecoded;
    return 1;
}

MovieVp6Decoder::MovieVp6Decoder(CorePlayer* player, int32_t codec, Vp6CoreMaker maker)
    : MovieVideoDecoder(player, codec)
    , m_maker(maker)
{
    selectHardwareDecoder(4);
}

MovieVp6Decoder::~MovieVp6Decoder()
{
    if (m_worker && m_worker->isRunning()) {
        // The flag is set before the signal. In the other order the worker could wake, see no
        // request to quit and wait again without end.
        m_quit.store(true);
        m_workEvent->signal();
        m_worker->stop(TSafeThread::kDestroyStopTimeoutMs);
    }
    // The thread goes before the events, because its loop waits on one of them.
    m_worker.reset();
    m_workEvent.reset();
    m_doneEvent.reset();
}

bool MovieVp6Decoder::workerRunning() const { return m_worker && m_worker->isRunning(); }

int MovieVp6Decoder::runWorker(void* self)
{
    auto* decoder = static_cast<MovieVp6Decoder*>(self);
    // The worker is never given work: it waits until the decoder quits.
    while (!decoder->m_quit.load())
        decoder->m_workEvent->wait(PlatformEvent::kWaitForever);
    return 0;
}

void MovieVp6Decoder::chooseThreadMode()
{
    // A positive m_processors takes precedence over the machine's count. With one processor the
    // mode still leaves its undecided value, so the choice is made once.
    const int32_t processors = m_processors > 0 ? m_processors : cpuCount();
    if (processors <= 1) {
        m_threadMode = kThreadsNone;
        return;
    }
    m_threadMode = kThreaded;
    // The events exist before the thread starts, since runWorker waits on m_workEvent straight
    // away.
    m_workEvent = std::make_unique<PlatformEvent>(this);
    m_doneEvent = std::make_unique<PlatformEvent>(this);
    m_worker = std::make_unique<TSafeThread>(kThreadRoleVideoDecode);
    m_worker->start(&MovieVp6Decoder::runWorker, this, 0, "VP6 decode", nullptr);
}

bool MovieVp6Decoder::isKeyFrameData(const uint8_t* data, int32_t length) const
{
    const bool hasAlpha = codec() == 5;
    // An alpha payload has three bytes before its picture data, so the test reads byte 3 instead
    // of byte 0. A clear top bit marks a key frame: 0x78 is one, 0xf8 is not.
    const int32_t at = hasAlpha ? 3 : 0;
    return data && length > at && !(data[at] & 0x80);
}

int32_t MovieVp6Decoder::decodeMessage(SObject* node, const VideoMessage& message, bool allowResize, bool noOutput)
{
    if (!message.isVideo() || !message.data || message.length < 2 || message.data[0] <= 15)
        return 0;
    // The byte holds two crops of 0 to 15 pixels, the width's in the upper half: 0x84 takes 8 off
    // the width and 4 off the height.
    m_adjustX = message.data[1] >> 4;
    m_adjustY = message.data[1] & 15;
    // Only stream messages lead to this choice. A decoder fed by timeline tags alone stays
    // undecided and starts no worker.
    if (m_threadMode == kThreadsUndecided)
        chooseThreadMode();
    return decode(node, message.data + 2, message.length - 2, (message.data[0] & 15) == 5, allowResize, noOutput);
}

int32_t MovieVp6Decoder::decodeTagFrame(SObject* node, const uint8_t* data, int32_t length, bool noOutput)
{
    const SCharacter* character = videoCharacter(node);
    if (character) {
        // The bounds are in twentieths of a pixel, so 6400 wide gives 320. Without a video
        // character the previous display size stays in force.
        m_displayWidth = (character->bounds.xmax - character->bounds.xmin) / 20;
        m_displayHeight = (character->bounds.ymax - character->bounds.ymin) / 20;
    }
    // Minus one says that no crop is known. decode then does not peek at the coded size, and the
    // size from the character's bounds stands.
    m_adjustX = m_adjustY = -1;
    return decode(node, data, length, character && character->kind.video.codec == 5, true, noOutput);
}

bool MovieVp6Decoder::currentFrame(YuvPlanes* frame) const
{
    if (!frame || !m_core || !m_core->currentPlanes(frame))
        return false;
    // The display size replaces the coded one, so readers of the planes stay inside the cropped
    // picture.
    frame->width = m_displayWidth;
    frame->height = m_displayHeight;
    return true;
}

bool MovieVp6Decoder::peekDisplaySize(Vp6Core& core, const uint8_t* frame, uint32_t length)
{
    int32_t width = 0;
    int32_t height = 0;
    if (core.peekSize(frame, length, &width, &height) != kVp6Ok)
        return false;
    // A coded height of 368 with a crop of 8 displays 360 rows. When the peek fails, the earlier
    // display size is left as it was.
    m_displayWidth = width - m_adjustX;
    m_displayHeight = height - m_adjustY;
    return true;
}

int32_t MovieVp6Decoder::decode(
    SObject* node, const uint8_t* data, int32_t length, bool hasAlpha, bool /*allowResize*/, bool noOutput)
{
    if (!m_maker || !data || length <= 0)
        return 0;
    Vp6Payload payload;
    if (!payload.read(data, uint32_t(length), hasAlpha, false))
        return 0;
    const SCharacter* character = videoCharacter(node);
    const int32_t selection = character ? (character->kind.video.flags >> 1) & 7 : 0;
    const int32_t threaded = m_threadMode == kThreaded ? 1 : 0;
    // The coded size is known only from stream messages, whose adjustment crops it.
    const bool peek = payload.keyFrame() && m_adjustX >= 0;
    // The alpha picture is decoded and finished first, because the colour core takes it in when it
    // finishes its own picture. Alpha cores are made on the first frame that needs them.
    if (hasAlpha) {
        if (!m_alphaCore && !(m_alphaCore = m_maker()))
            return 0;
        m_alphaCore->setPostProcessing(selection, threaded);
        if (peek && !peekDisplaySize(*m_alphaCore, payload.alpha, payload.alphaLength))
            return 0;
        if (m_alphaCore->decode(payload.alpha, payload.alphaLength) != kVp6Ok)
            return 0;
        m_alphaCore->finishPicture(nullptr, m_displayWidth, m_displayHeight);
    } else {
        // A frame without alpha drops the core of earlier ones, so old transparency is not laid
        // over an opaque picture.
        m_alphaCore.reset();
    }
    if (!m_core) {
        if (!(m_core = m_maker()))
            return 0;
        m_core->setPostProcessing(-1, 0);
        setColorMatrix(0, false);
    }
    m_core->setPostProcessing(selection, threaded);
    if (peek
        && !peekDisplaySize(
            *m_core, hasAlpha ? payload.alpha : payload.colour, hasAlpha ? payload.alphaLength : payload.colourLength))
        return 0;
    // A tag frame without a video character, or a stream that starts between key frames, may have
    // no display size yet. Nothing can be sized or finished until one is known.
    if (m_displayWidth <= 0 || m_displayHeight <= 0)
        return 0;
    const bool sized = node && sizeNodeBitmap(node, m_displayWidth, m_displayHeight);
    // Attached again for each picture because the alpha core may have just been made or dropped,
    // and the colour core only borrows it.
    m_core->attachAlpha(m_alphaCore.get());
    if (m_core->decode(payload.colour, payload.colourLength) != kVp6Ok)
        return 0;
    BitmapBits* bitmap = sized ? node->bitmapCore() : nullptr;
    int32_t status;
    // finishPicture runs without an image too: only the copy into the store is left out, and the
    // picture is then taken from the core's planes.
    if (noOutput || !bitmap || bitmap->format() == kExternalPixelsFormat) {
        status = m_core->finishPicture(nullptr, m_displayWidth, m_displayHeight);
    } else {
        bitmap->lockBits(1);
        VideoImage image = videoImageOf(*bitmap);
        status = image.pixels ? m_core->finishPicture(&image, m_displayWidth, m_displayHeight) : kVp6BadFrame;
        bitmap->unlockBits();
    }
    if (status != kVp6Ok)
        return 0;
    if (!noOutput)
        presentFrame(node);
    ++framesDecoded;
    return 1;
}

void MovieVp6Decoder::finishAsStopped(SObject* node)
{
    m_stopped = true;
    // Attached afresh because a decode that returned early may have made or dropped the alpha core
    // since the last attachment.
    if (m_core)
        m_core->attachAlpha(m_alphaCore.get());
    // Fitting the store may have rebuilt it with empty pixels, so the last decoded picture is
    // finished into it once more. No new data is read. An external store needs no such copy.
    BitmapBits* bitmap = keepNodeBitmapSize(node);
    if (!m_core || !bitmap || bitmap->format() == kExternalPixelsFormat || m_displayWidth <= 0 || m_displayHeight <= 0)
        return;
    bitmap->lockBits(1);
    VideoImage image = videoImageOf(*bitmap);
    if (image.pixels)
        m_core->finishPicture(&image, m_displayWidth, m_displayHeight);
    // The pixels were written directly, so the store is told that the whole picture changed. The
    // rectangle is ordered left, right, top, bottom.
    bitmap->invalidateLevels(SRECT { 0, image.width, 0, image.height });
    bitmap->unlockBits();
}

// Codecs 4 and 5 share one class, which tells them apart by the number it is given. An unknown
// codec gives null, and a missing node only leaves the decoder without a player.
std::unique_ptr<MovieVideoDecoder> createMovieVideoDecoder(SObject* node, int32_t codec)
{
    CorePlayer* player = node ? node->player() : nullptr;
    switch (codec) {
    case 2:
        return std::make_unique<MovieSorensonDecoder>(player);
    case 3:
        return std::make_unique<MovieScreenVideoDecoder>(player);
    case 4:
    case 5:
        return std::make_unique<MovieVp6Decoder>(player, codec);
    default:
        return nullptr;
    }
}

VideoStream* attachMovieVideoDecoder(SObject* node, int32_t codec)
{
    if (!node)
        return nullptr;
    std::unique_ptr<MovieVideoDecoder> decoder = createMovieVideoDecoder(node, codec);
    if (!decoder)
        return nullptr;
    // The store has to exist before the output is taken over, because takeOutputOf makes the new
    // decoder its pixel source.
    if (!node->bitmapCore())
        node->setBitmapCore(new BitmapBits());
    // Done while the previous decoder is still the node's stream, so its plane and surfaces can be
    // handed over before the node lets go of it. A missing stream, or one of another class, leaves
    // nothing to take.
    if (auto* previous = dynamic_cast<MovieVideoDecoder*>(node->videoStream()))
        decoder->takeOutputOf(node, *previous);
    // This is the smart pointer's release, not the decoder's own: ownership passes to the node in
    // the next call, and the returned pointer is only borrowed.
    VideoStream* stream = decoder.release();
    node->setVideoStream(stream, true);
    return stream;
}

} // namespace tapestry
