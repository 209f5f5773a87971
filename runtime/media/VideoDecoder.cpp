/*
 * Carries decoded YUV frames to the screen along two paths: converted by the CPU into a
 * VideoBitmap, or uploaded to a plane that a stage video shows. prepareOutput readies both targets
 * for a frame size and then reports changes through outputPrepared; after it, fillBitmap32
 * converts the frame in bands, or presentPrepared uploads it. Planes are referred to by raw
 * pointers in stage videos, so the code here detaches a plane before deleting it. m_planeFailed
 * blocks new own planes until detachPlanes clears it, and m_renderStateChanged holds a stage video
 * notice back until the next output.
 */
#include "runtime/media/VideoDecoder.h"

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/media/ColourMatrix.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace tapestry {

VideoActivity::VideoActivity(VideoDecoderHost* host)
    : m_host(host)
{
    if (m_host)
        m_host->videoActivated();
}

// States 0 and 1 count as active, 2 and 3 as inactive; the host is told of the end only if it
// still counts this video as active.
VideoActivity::~VideoActivity()
{
    if (m_host && (m_state == 0 || m_state == 1))
        m_host->videoDeactivated();
    m_state = 2;
}

void VideoActivity::setState(bool active, bool flag)
{
    // The host is called only when the state crosses between active (0, 1) and inactive (2, 3),
    // which keeps its activations and deactivations paired.
    const int32_t wanted = active ? (flag ? 0 : 1) : 2;
    if (m_suspended) {
        // While suspended, a request is only noted; resume applies the last one.
        m_savedState = wanted;
        return;
    }
    const bool inactive = m_state == 2 || m_state == 3;
    if (inactive && wanted != 2) {
        if (m_host)
            m_host->videoActivated();
        m_state = wanted;
    } else if (inactive) {
        m_state = 2;
    } else if (wanted == 2) {
        if (m_host)
            m_host->videoDeactivated();
        m_state = 2;
    }
}

void VideoActivity::pause()
{
    m_savedState = m_state;
    // Must run before m_suspended is set, or setState would only note the request and the host
    // would not hear of the pause.
    setState(false, false);
    m_suspended = true;
}

void VideoActivity::resume()
{
    // Cleared first, since setState would otherwise store the state again instead of applying it.
    m_suspended = false;
    setState(m_savedState == 0 || m_savedState == 1, true);
}

VideoDecoder::VideoDecoder(VideoDecoderHost* host)
    : m_host(host)
    , m_activity(host)
{
    m_largeFrame = host && !host->hasGpu();
    // Also creates the converter, which the conversion and fetch methods need before they give any
    // pixels.
    setColorMatrix(0, false);
}

VideoDecoder::~VideoDecoder()
{
    // No stage video may go on showing a plane that is gone.
    releaseOwnPlane();
    // Keeps prepareStagePlane from making another plane during the rest of the destruction.
    m_planeFailed = true;
}

void VideoDecoder::removeFromStageVideos(DecoderVideoPlane* plane)
{
    if (!plane || !m_host)
        return;
    for (DecoderStageVideo* stageVideo : m_host->viewStageVideos()) {
        if (stageVideo && stageVideo->sourcePlane() == plane)
            stageVideo->setSourcePlane(nullptr);
    }
}

// The order matters: stage videos hold plain pointers, so each one showing the plane lets go
// before reset deletes it. The decoder's own stage video is checked as well, whether or not the
// view lists it.
void VideoDecoder::releaseOwnPlane()
{
    if (!m_ownPlane)
        return;
    removeFromStageVideos(m_ownPlane.get());
    if (DecoderStageVideo* stageVideo = findStageVideo(); stageVideo && stageVideo->sourcePlane() == m_ownPlane.get())
        stageVideo->setSourcePlane(nullptr);
    m_ownPlane.reset();
}

void VideoDecoder::givePlaneConversion(DecoderVideoPlane& plane, bool allowGpu) const
{
    if (!allowGpu) {
        plane.setColorConversion(nullptr, 0, 6);
        return;
    }
    // The code is the colour type, plus 16 for full range: type 2 at full range gives 18, while a
    // type of 4 or more falls back to 0. prepareVideoTexture builds the same code, so keep the two
    // in step.
    const int32_t code = (m_colorType < 4 ? m_colorType : 0) + (m_fullRange ? 16 : 0);
    plane.setColorConversion(m_colorMatrix, m_lumaOffset, code);
}

void VideoDecoder::prepareVideoTexture(int32_t width, int32_t height, bool allowGpu)
{
    DecoderVideoTexture* texture = m_host ? m_host->videoTexture() : nullptr;
    if (!texture)
        return;
    // A texture without a size takes one first.
    if (!texture->hasSize())
        texture->setSize(width, height);
    texture->setSize(width, height);
    if (!allowGpu) {
        texture->setColourConversion(nullptr, 0, 6);
        return;
    }
    const int32_t code = (m_colorType < 4 ? m_colorType : 0) + (m_fullRange ? 16 : 0);
    texture->setColourConversion(m_colorMatrix, m_lumaOffset, code);
}

void VideoDecoder::setStagePlane(DecoderVideoPlane* plane)
{
    if (plane == m_attachedPlane)
        return;
    // An attached plane replaces the own one; prepareStagePlane makes none while one is attached.
    // The decoder does not own the attached plane and only keeps its pointer.
    releaseOwnPlane();
    removeFromStageVideos(m_attachedPlane);
    m_attachedPlane = plane;
    if (findStageVideo()) {
        if (m_host)
            m_host->redrawView();
        m_renderStateChanged = true;
    }
}

void VideoDecoder::releaseHardwarePlane()
{
    if (hardwarePlane()) {
        // The stage video lets go of the plane before the hardware decoder is released.
        if (DecoderStageVideo* stageVideo = findStageVideo())
            stageVideo->setSourcePlane(nullptr);
        if (m_host)
            m_host->redrawView();
    }
    releaseHardwareDecoder();
}

void VideoDecoder::detachPlanes(DecoderVideoPlane* plane)
{
    releaseOwnPlane();
    // A fresh start: after an earlier failure prepareStagePlane may try to make a plane again.
    m_planeFailed = false;
    m_hardwareActive = false;
    if (hardwarePlane()) {
        m_hardwareHandover = true;
        releaseHardwarePlane();
    }
    if (!m_host)
        return;
    bool cleared = false;
    if (DecoderStageVideo* stageVideo = findStageVideo(); stageVideo && stageVideo->sourcePlane()) {
        stageVideo->setSourcePlane(nullptr);
        cleared = true;
    }
    // `plane` is compared by address only. switchToSoftware can pass the own plane, which
    // releaseOwnPlane has already deleted above, so it must not be dereferenced here.
    if (plane) {
        for (DecoderStageVideo* stageVideo : m_host->viewStageVideos()) {
            if (stageVideo && stageVideo->sourcePlane() == plane) {
                stageVideo->setSourcePlane(nullptr);
                cleared = true;
            }
        }
    }
    if (cleared)
        m_host->redrawView();
}

void VideoDecoder::presentFrame(VideoBitmap& bitmap)
{
    if (!findStageVideo())
        return;
    // Comes before presentPrepared because it may create or resize the own plane that the frame is
    // then uploaded to.
    prepareOutput(bitmap, bitmap.width, bitmap.height, false);
    presentPrepared(bitmap.height);
}

void VideoDecoder::presentPrepared(int32_t rows)
{
    if (m_ownPlane && m_ownPlane->nextBuffer()) {
        YuvPlanes frame {};
        // Zero strides mean there are no rows to upload; the view is still redrawn below.
        if (currentFrame(&frame) && frame.lumaStride != 0 && frame.chromaStride != 0)
            m_ownPlane->uploadFrame(frame, rows);
    }
    // Only a hardware decoder's end hands a stream over (it seeks again); none is made here.
    m_hardwareHandover = false;
    if (m_host)
        m_host->redrawView();
}

void VideoDecoder::switchToSoftware()
{
    if (hasHardwareDecoder()) {
        m_hardwareHandover = true;
        releaseHardwareDecoder();
    }
    detachPlanes(hardwarePlane() ? hardwarePlane() : m_ownPlane.get());
}

void VideoDecoder::prepareStagePlane(int32_t width, int32_t height, bool allowGpu, bool transparent)
{
    DecoderStageVideo* stageVideo = findStageVideo();
    if (!stageVideo || m_planeFailed || transparent || !m_host)
        return;
    if (m_ownPlane) {
        // The usual case for each further frame of the same size: the plane is kept and nothing is
        // reported.
        if (m_ownPlane->width() == width && m_ownPlane->height() == height)
            return;
        m_renderStateChanged = true;
        if (m_ownPlane->resize(width, height)) {
            if (hasHardwareDecoder())
                givePlaneConversion(*m_ownPlane, allowGpu);
            m_host->redrawView();
        } else {
            // A plane that cannot take the new size is given up, and m_planeFailed stops a new
            // attempt on every frame until detachPlanes.
            stageVideo->setSourcePlane(nullptr);
            releaseOwnPlane();
            m_planeFailed = true;
        }
        return;
    }
    // An attached or hardware plane takes precedence, so no own plane is made beside it.
    if (m_attachedPlane || hardwarePlane())
        return;
    std::unique_ptr<DecoderVideoPlane> plane = m_host->makeStagePlane();
    if (!plane || !plane->initialise(width, height)) {
        m_planeFailed = true;
        return;
    }
    // The conversion is set before the stage video gets the plane, so it is not shown without one.
    givePlaneConversion(*plane, allowGpu);
    m_ownPlane = std::move(plane);
    stageVideo->setSourcePlane(m_ownPlane.get());
    m_renderStateChanged = true;
}

void VideoDecoder::takeOutputFrom(VideoDecoder& previous, bool allowGpu)
{
    if (&previous == this)
        return;
    DecoderStageVideo* stageVideo = findStageVideo();
    if (stageVideo)
        m_renderStateChanged = true;
    if (previous.m_ownPlane) {
        // Our old plane has to be detached first; the move below would delete it while stage
        // videos still point to it.
        releaseOwnPlane();
        if (hardwarePlane()) {
            previous.releaseOwnPlane();
            if (stageVideo)
                stageVideo->setSourcePlane(hardwarePlane());
            if (m_host)
                m_host->redrawView();
            return;
        }
        // The move leaves `previous` without a plane, so its destructor neither detaches nor
        // deletes the one now in use here.
        m_ownPlane = std::move(previous.m_ownPlane);
        removeFromStageVideos(m_ownPlane.get());
        // The plane still has the previous decoder's conversion; this decoder may have another
        // matrix or range.
        givePlaneConversion(*m_ownPlane, allowGpu);
        if (stageVideo)
            stageVideo->setSourcePlane(m_ownPlane.get());
        return;
    }
    // Without a plane of the previous decoder the stage video follows the hardware planes.
    if (stageVideo) {
        if (previous.hardwarePlane() && !hardwarePlane()) {
            stageVideo->setSourcePlane(nullptr);
        } else if (!previous.hardwarePlane() && hardwarePlane()) {
            stageVideo->setSourcePlane(hardwarePlane());
            if (m_host)
                m_host->redrawView();
        }
    }
}

// Status is 2 for a hardware plane or an own plane fed by a hardware decoder, 1 for an own plane
// with software decoding, 0 without a plane. The colour space is the plane's type plus 16 for full
// range (type 1 gives 17), or 5 when the type is outside 0 to 3.
void VideoDecoder::stageRenderState(int32_t& status, int32_t& colourSpace) const
{
    const DecoderVideoPlane* plane = hardwarePlane();
    if (plane)
        status = 2;
    else if ((plane = m_ownPlane.get()))
        status = hasHardwareDecoder() ? 2 : 1;
    if (!plane) {
        status = 0;
        colourSpace = 5;
        return;
    }
    int32_t type = -1;
    bool fullRange = false;
    plane->colorSpace(type, fullRange);
    colourSpace = type >= 0 && type <= 3 ? type + (fullRange ? 16 : 0) : 5;
}

// Chooses nothing: it only traces that software decoding is used. The longest line, with an
// 11-character number, takes 49 bytes with its terminator.
void VideoDecoder::selectHardwareDecoder(int32_t codec)
{
    char line[64];
    std::snprintf(line, sizeof line, "INFO: SW decoder(%d) has been enabled\r\n", int(codec));
    if (m_host)
        m_host->writeTraceLine(line);
}

void VideoDecoder::setColorMatrix(int32_t type, bool fullRange)
{
    buildColourMatrix(type, fullRange, m_colorMatrix);
    m_colorType = type;
    m_fullRange = fullRange;
    // Limited-range luma has its black at 16, full-range luma at 0.
    m_lumaOffset = fullRange ? 0 : 16;
    // The CPU converter gets type 0 for anything outside 0 to 3, while m_colorType keeps the value
    // as given.
    const int32_t matrix = type >= 0 && type <= 3 ? type : 0;
    if (!m_converter)
        m_converter = ColorConverter::create(matrix, fullRange ? 1 : 0);
    else
        m_converter->setMatrix(matrix, fullRange ? 1 : 0);
}

bool VideoDecoder::prepareOutput(VideoBitmap& bitmap, int32_t width, int32_t height, bool transparent)
{
    // Tested before anything else, so an oversized frame creates no plane and changes no texture;
    // the caller gets false and a bitmap without pixels.
    if (width >= kMaxOutputSide || height >= kMaxOutputSide) {
        bitmap.storage.reset();
        bitmap.pixels = nullptr;
        return false;
    }
    m_needsSurface = false;
    // A stage video's output always goes through the GPU conversion.
    prepareStagePlane(width, height, true, transparent);
    prepareVideoTexture(width, height, true);
    bool rebuilt = false;
    if (!bitmap.pixels || bitmap.width != width || bitmap.height != height || bitmap.transparent != transparent) {
        bitmap.storage.reset();
        bitmap.pixels = nullptr;
        rebuilt = true;
        // Row bytes aligned to 32 bytes, cleared to 0.
        const int32_t rowBytes = (width * 4 + 31) & ~31;
        // A width of 853 needs 3412 bytes and gets 3424 a row. The product is formed in size_t so
        // that it does not overflow 32 bits.
        const size_t bytes = size_t(rowBytes) * size_t(height);
        if (bytes > 0) {
            bitmap.storage.reset(new (std::nothrow) uint8_t[bytes]());
            bitmap.pixels = bitmap.storage.get();
        }
        // If the allocation failed or the size is empty, the dimensions become 0 too, and the next
        // call tries again.
        bitmap.rowBytes = bitmap.pixels ? rowBytes : 0;
        bitmap.width = bitmap.pixels ? width : 0;
        bitmap.height = bitmap.pixels ? height : 0;
        bitmap.transparent = transparent;
    }
    // Runs after the planes are prepared, because prepareStagePlane may have set
    // m_renderStateChanged.
    outputPrepared(rebuilt);
    return bitmap.pixels != nullptr;
}

void VideoDecoder::outputPrepared(bool rebuilt)
{
    m_needsSurface = false;
    DecoderStageVideo* stageVideo = findStageVideo();
    // The output goes through the GPU conversion only with a stage video here. Until the plane in
    // use (the own one; no hardware plane exists) is ready, all of the display list is painted again.
    if (stageVideo && m_ownPlane && !m_ownPlane->markedReady() && m_host)
        m_host->invalidateDisplayList();
    // A stage video that shows the decoder's own plane (or a hardware plane) hears of the output
    // itself; the video object is told nothing.
    const bool stagePlaneShown = stageVideo && (m_ownPlane || hardwarePlane());
    // While a stage plane is shown, a pending notice stays pending and goes out with the first
    // output after that.
    if ((m_renderStatePending || rebuilt) && !stagePlaneShown) {
        m_renderStatePending = false;
        if (m_host)
            m_host->dispatchRenderState(false);
    }
    if (m_renderStateChanged) {
        // Cleared before the calls below, so a change they cause is kept for the next output.
        // Without a stage video the change is dropped unsent.
        m_renderStateChanged = false;
        if (stageVideo) {
            if (m_host)
                m_host->redrawView();
            int32_t status = 0;
            int32_t colourSpace = 5;
            stageRenderState(status, colourSpace);
            stageVideo->sendRenderState(status, colourSpace, codecDescription());
        }
    }
}

namespace {

// One band of rows for a worker. It owns nothing: the pixels and the frame must outlive the job.
struct ConversionJob {
    const VideoDecoder* decoder;
    uint8_t* pixels;
    int32_t rowBytes;
    int32_t width;
    const YuvPlanes* frame;
    int32_t firstRow;
    int32_t endRow;
};

void runConversion(void* data)
{
    auto* job = static_cast<ConversionJob*>(data);
    job->decoder->convertYuvToRgb(job->pixels, job->rowBytes, job->width, *job->frame, job->firstRow, job->endRow);
}

} // namespace

// Splits the picture into equal bands, one for each worker, and converts the last band on the
// calling thread. Answers 0 without a frame or pixels, else 1.
int32_t VideoDecoder::fillBitmap32(VideoBitmap& bitmap)
{
    YuvPlanes frame;
    if (!currentFrame(&frame) || !bitmap.pixels)
        return 0;
    const int32_t height = bitmap.height;
    BackgroundThread* workers[15];
    int32_t n = 0;
    BackgroundThreadManager* pool = m_host ? m_host->workers() : nullptr;
    // Pictures below 480 rows are converted by the caller alone. The request is for at most 15
    // threads, the size of both arrays.
    if (height >= 480 && pool)
        n = pool->acquireThreads(15, workers, true);
    // With 1080 rows and 3 workers each band has 270 rows and the caller takes 810 to 1080. Rows
    // left by the division also fall to the caller: 15 workers take 67 each, leaving 75.
    const int32_t rows = height / (n + 1);
    ConversionJob jobs[15];
    if (n > 0)
        setBackgroundJobFunction(kJobVideoConversion, runConversion);
    for (int32_t i = 0; i < n; ++i) {
        jobs[i] = { this, bitmap.pixels, bitmap.rowBytes, bitmap.width, &frame, i * rows, (i + 1) * rows };
        workers[i]->post(kJobVideoConversion, &jobs[i]);
    }
    convertYuvToRgb(bitmap.pixels, bitmap.rowBytes, bitmap.width, frame, n * rows, height);
    // jobs and frame live on this stack, so the method must not return before every worker is
    // done.
    for (int32_t i = 0; i < n; ++i)
        workers[i]->waitIdle();
    m_lastBands = n + 1;
    return 1;
}

// Converts rows firstRow to endRow - 1. It changes no member and writes only its own band, which
// lets several threads run it on one picture.
void VideoDecoder::convertYuvToRgb(
    uint8_t* pixels, int32_t rowBytes, int32_t width, const YuvPlanes& frame, int32_t firstRow, int32_t endRow) const
{
    if (!pixels || !frame.y || !frame.u || !frame.v || !m_converter || endRow <= firstRow)
        return;
    const int32_t stride = rowBytes < 0 ? -rowBytes : rowBytes;
    // The band's first output row, then its rows downwards in memory (upwards for bottom-up).
    uint8_t* first = rowBytes < 0 ? pixels + int64_t(rowBytes) * (endRow - 1) : pixels + int64_t(rowBytes) * firstRow;
    YuvPlanes band = frame;
    band.y = frame.y + int64_t(firstRow) * frame.lumaStride;
    // In 4:2:0 one chroma row serves two luma rows, so a band from row 270 starts at chroma row
    // 135; alpha has a row for every luma row.
    band.u = frame.u + int64_t(firstRow / 2) * frame.chromaStride;
    band.v = frame.v + int64_t(firstRow / 2) * frame.chromaStride;
    if (frame.a)
        band.a = frame.a + int64_t(firstRow) * frame.alphaStride;
    // The narrower of bitmap and frame counts, so neither is passed sideways.
    band.width = width < frame.width ? width : frame.width;
    band.height = endRow - firstRow;
    VideoImage image;
    image.width = band.width;
    image.height = band.height;
    image.rowBytes = stride;
    image.bottomUp = rowBytes < 0 ? 1 : 0;
    // Bottom-up images start at their lowest row in memory, which is the band's last row.
    image.pixels = first;
    if (frame.a)
        m_converter->convert420Alpha(band, image);
    else
        m_converter->convert420(band, image);
}

bool VideoDecoder::isLargeFrame(int32_t width, int32_t height, bool hasStageVideo)
{
    // Answers at once and leaves m_largeFrame as it was.
    if (hasStageVideo)
        return true;
    const int64_t area = m_host ? m_host->displayArea() : -1;
    // Without a known display no frame counts as large.
    m_largeFrame = area >= 0 && int64_t(width) * height > area + area / 10;
    return m_largeFrame;
}

// x and y are 16.16 fixed point (0x28000 is 2.5, column 2). A run that leaves the frame anywhere
// becomes opaque black as a whole. Answers 0, with out untouched, when there is no frame or
// converter.
int32_t VideoDecoder::fetchRun32(int32_t x, int32_t y, int32_t count, uint32_t* out) const
{
    YuvPlanes frame;
    if (!out || count <= 0 || !currentFrame(&frame) || !m_converter)
        return 0;
    // 64 bits, so that column + count cannot overflow.
    const int64_t column = x >> 16;
    const int64_t row = y >> 16;
    if (column < 0 || row < 0 || column + count > frame.width || row >= frame.height) {
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0xFF000000u;
        return 1;
    }
    m_converter->convertSpan420(frame, out, count, x, y);
    return 1;
}

// Unlike fetchRun32, x and y are whole pixels here, not fixed point.
int32_t VideoDecoder::fetchPixel32(int32_t x, int32_t y, uint32_t* out) const
{
    YuvPlanes frame;
    if (!out || !currentFrame(&frame) || !m_converter)
        return 0;
    *out = (x < 0 || y < 0 || x >= frame.width || y >= frame.height) ? 0xFF000000u
                                                                     : m_converter->convertPixel420(frame, x, y);
    return 1;
}

// The 16-bit counterpart of fetchRun32, with the same fixed-point positions; a run that leaves the
// frame is filled with 0.
int32_t VideoDecoder::fetchRun16(int32_t x, int32_t y, int32_t count, uint16_t* out, bool rgb565) const
{
    YuvPlanes frame;
    if (!out || count <= 0 || !currentFrame(&frame) || !m_converter)
        return 0;
    const int64_t column = x >> 16;
    const int64_t row = y >> 16;
    if (column < 0 || row < 0 || column + count > frame.width || row >= frame.height) {
        std::memset(out, 0, size_t(count) * 2);
        return 1;
    }
    m_converter->convertSpan420To16(frame, out, count, x, y, rgb565 ? 5 : 4);
    return 1;
}

int32_t VideoDecoder::fetchPixel16(int32_t x, int32_t y, uint16_t* out, bool rgb565) const
{
    YuvPlanes frame;
    if (!out || !currentFrame(&frame) || !m_converter)
        return 0;
    *out = (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
        ? uint16_t(0)
        : m_converter->convertPixel420To16(frame, x, y, rgb565 ? 5 : 4);
    return 1;
}

uint8_t* VideoDecoder::scratchBuffer(uint32_t length, int32_t band)
{
    // Band -1 has slot 0 and bands 0 to 14 have slots 1 to 15; other bands get no buffer.
    const int32_t slot = band + 1;
    if (slot < 0 || slot >= 16)
        return nullptr;
    Scratch& s = m_scratch[slot];
    if (s.buffer && s.capacity >= length)
        return s.buffer.get();
    // Growing does not keep the old contents, so the key is reset below and scratchValid asks for
    // a refill. A length of 0 still allocates one byte, so null means failure or a bad band.
    s.buffer.reset(new (std::nothrow) uint8_t[length ? length : 1]);
    s.capacity = s.buffer ? length : 0;
    s.keyA = -1;
    s.keyB = 0;
    return s.buffer.get();
}

// Answers 0 when the slot already holds `key` with at least `count` entries, and 1 when the caller
// has to fill it. Key 7 with count 100 gives 1, then count 80 gives 0, then count 120 gives 1. The
// key is recorded before the filling, so a caller that gets 1 must do it. Key -1 never matches.
int32_t VideoDecoder::scratchValid(int32_t key, int32_t count, int32_t band)
{
    const int32_t slot = band + 1;
    if (slot < 0 || slot >= 16)
        return 1;
    Scratch& s = m_scratch[slot];
    if (s.keyA == key && key != -1 && s.keyB >= count)
        return 0;
    s.keyA = key;
    s.keyB = count;
    return 1;
}

} // namespace tapestry
