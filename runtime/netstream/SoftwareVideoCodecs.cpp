/*
 * Turns the compressed video samples of a net stream into pictures. createSoftwareVideoCodec picks
 * the class by codec id, createCore accepts or refuses the configured id, and decodeFrame then
 * parses each sample, runs the decoder and fills the caller's picture. A sample earlier than
 * m_decodeFromTime still goes through the decoder, since later pictures build on it, but fills no
 * picture. Sorenson and VP6 hand their planes to fillPicture, while Screen Video writes straight
 * into a surface. Sorenson handles are created and dropped under codecTableLock, because their
 * tables are shared between codecs.
 */
#include "runtime/netstream/SoftwareVideoCodecs.h"

#include "runtime/media/H263Bits.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/YuvFrame.h"

#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

// The surface Screen Video pictures go into: 32-bit opaque, made by whichever renderer can.
constexpr int32_t kScreenVideoSurfaceFormat = 1;
constexpr uint32_t kScreenVideoSurfaceFlags = 0x100;

// Cuts the text to fit and always terminates it: a capacity of 4 yields three characters and the
// zero. The capacity check also keeps capacity - 1 from wrapping round to a huge length.
void writeInfo(const char* info, char* text, uint32_t capacity)
{
    if (!text || capacity == 0)
        return;
    const size_t length = std::min<size_t>(std::strlen(info), capacity - 1);
    std::memcpy(text, info, length);
    text[length] = 0;
}

} // namespace

YuvPlanes handlePlanes(const SoftwareDecoderHandle& handle)
{
    YuvPlanes planes;
    if (!handle.hasPicture())
        return planes;
    planes.y = handle.planes().y;
    planes.u = handle.planes().u;
    planes.v = handle.planes().v;
    planes.lumaStride = handle.lumaStride();
    planes.chromaStride = handle.chromaStride();
    planes.width = handle.width();
    planes.height = handle.height();
    return planes;
}

bool fillPicture(
    DecodedPicture& picture, const YuvPlanes& core, VideoOutputHost* host, int32_t width, int32_t height, bool copy)
{
    // One zero side replaces both: 320 by 0 becomes the core's own width and height, not 320 by
    // the core's height.
    if (width == 0 || height == 0) {
        width = core.width;
        height = core.height;
    }
    YuvFrame* frame = host ? host->takeImage() : new YuvFrame();
    // With no frame to be had the picture is left untouched, so the result tells whether it
    // already held something.
    if (!frame)
        return !picture.empty();
    // The colour settings are read from the picture, so callers must set colourMatrix and
    // fullRange before calling.
    frame->setColour(picture.colourMatrix, picture.fullRange);
    if (copy)
        frame->copyPlanes(core, width, height);
    else
        frame->referencePlanes(core, width, height);
    picture.yuvFrame = frame;
    return !picture.empty();
}

SorensonVideoCodec::SorensonVideoCodec(void* owner)
    : SoftwareVideoCodec(owner)
{
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    // This hold lasts as long as the codec and is separate from the handles, which may come and go
    // many times in between.
    DequantTable::acquire();
}

SorensonVideoCodec::~SorensonVideoCodec()
{
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    // Reset by hand so that the handle goes while the lock is held and before the codec's own
    // table hold is released; as a plain member it would be destroyed only after this body, with
    // the lock already given up.
    m_core.reset();
    DequantTable::release();
}

int32_t SorensonVideoCodec::createCore()
{
    if (m_config.videoCodecId != 2)
        return 0;
    // Both sides must be in range or neither is used: 640 by 0 starts as 320 by 240. A wrong guess
    // is corrected by the first sample that reports another size.
    const bool sized = m_config.videoWidth > 0 && m_config.videoHeight > 0
        && m_config.videoWidth <= kSoftwareVideoMaxSide && m_config.videoHeight <= kSoftwareVideoMaxSide;
    // Handles take and give back the shared decoder tables, whose counts the lock guards.
    std::lock_guard<std::recursive_mutex> lock(codecTableLock());
    m_core = SoftwareDecoderHandle::create(sized ? m_config.videoWidth : 320, sized ? m_config.videoHeight : 240);
    return 1;
}

int32_t SorensonVideoCodec::decodeFrame(MediaSample* sample, DecodedPicture* picture)
{
    if (!sample || !sample->data || sample->length == 0)
        return 0;
    // Number of leading bytes to skip, at least one: with codecClass 0 a 10-byte sample has a
    // 9-byte payload. A sample that is all header is refused.
    const uint32_t header = uint32_t(sample->codecClass > 0 ? sample->codecClass : 1);
    if (sample->length <= header)
        return 0;
    const uint8_t* payload = sample->data + header;
    const uint32_t length = sample->length - header;
    // Out of memory: the handle goes on the decoding thread, never while it decodes. Only this
    // codec's hold on the shared decoder trees goes with it: freeing the trees outright would pull
    // them from under the other live decoders.
    if (m_memoryPressure.reached() && m_core) {
        std::lock_guard<std::recursive_mutex> lock(codecTableLock());
        m_core.reset();
    }
    // The second pass exists only to decode the same sample on a handle of the new size; if that
    // one reports a size change too, the sample fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // In an FLV video tag the upper half of the first byte is the frame type, so a value below
        // 16 carries none. The handle can be null after memory pressure or a failed re-creation.
        if (sample->data[0] < 16 || !m_core)
            return 0;
        // The deblocking level: bits 1 to 3 of the video object's flags, as for VP6.
        const int32_t level = (m_config.videoObjectFlags >> 1) & 7;
        // Level 0 gives 0, level 1 gives 1 and levels 2 to 7 give 2: flags of 0x06 are level 3 and
        // so select 2.
        const int32_t option[2] = { 8, level == 1 ? 1 : level == 0 ? 0 : 2 };
        if (m_core->setOption(option) != kH263Ok)
            return 0;
        // The size is peeked before decoding because a size change needs it for the new handle. A
        // failed peek matters only in that case; decode's own status decides otherwise.
        H263PictureHeader peeked;
        const int32_t peekStatus = m_core->peekHeader(payload, length, &peeked);
        const int32_t status = m_core->decode(payload, length);
        if (status == kH263SizeChanged && peekStatus == kH263Ok && attempt == 0) {
            std::lock_guard<std::recursive_mutex> lock(codecTableLock());
            // The old handle is freed before the new one is made, so the two never take up memory
            // together. When the new size is too large the codec stays without a handle, and later
            // samples stop at the check above.
            m_core.reset();
            if (peeked.width > kSoftwareVideoMaxSide || peeked.height > kSoftwareVideoMaxSide)
                return 0;
            m_core = SoftwareDecoderHandle::create(peeked.width, peeked.height);
            continue;
        }
        if (status != kH263Ok)
            return 0;
        if (sample->timeMs >= m_decodeFromTime && picture) {
            picture->colourMatrix = 0;
            picture->fullRange = false;
            // The planes are copied, not referenced, because a later sample can overwrite them or
            // reset the handle that owns them.
            fillPicture(*picture, handlePlanes(*m_core), m_config.videoOutputHost, 0, 0, true);
            picture->width = m_core->width();
            picture->height = m_core->height();
            picture->timestamp = sample->timeMs;
        }
        ++m_framesDecoded;
        return 1;
    }
    return 0;
}

int32_t SorensonVideoCodec::getInfo(char* text, uint32_t capacity)
{
    writeInfo("Software,Sorenson,Sorenson,,", text, capacity);
    return 1;
}

ScreenVideoCodec::ScreenVideoCodec(void* owner)
    : SoftwareVideoCodec(owner)
{
}

void ScreenVideoCodec::copyBlocks(VideoSurface& surface)
{
    const int32_t width = surface.width();
    const int32_t height = surface.height();
    int32_t rowBytes = 0;
    // A 100-pixel row needs at least 400 bytes. The negative stride tells the decoder that the
    // surface is bottom-up.
    uint8_t* pixels = surface.lockPixels(&rowBytes);
    // A surface too small for the picture, or one whose rows overlap, gets nothing.
    if (pixels && rowBytes >= width * 4)
        m_decoder.copyToImage(pixels, surface.bottomUp() ? -rowBytes : rowBytes, width, height);
    // Runs even when nothing was copied, so each lock is matched by an unlock.
    surface.unlockPixels();
}

// There is nothing to allocate: the decoder is a member, and the header of each packet sets its
// grid.
int32_t ScreenVideoCodec::createCore() { return m_config.videoCodecId == 3 || m_config.videoCodecId == 6 ? 1 : 0; }

int32_t ScreenVideoCodec::decodeFrame(MediaSample* sample, DecodedPicture* picture)
{
    if (!sample || !sample->data)
        return 0;
    ScreenVideoPacketHeader header;
    if (!ScreenVideoDecoder::readHeader(sample->data, sample->length, &header))
        return 0;
    // The grid must have the packet's geometry before decodePacket writes blocks into it.
    if (!m_decoder.setGeometry(header.imageWidth, header.imageHeight, header.blockWidth, header.blockHeight))
        return 0;
    if (m_decoder.decodePacket(sample->data, sample->length, header.codec) < 0)
        return 0;
    if (sample->timeMs >= m_decodeFromTime && picture) {
        // The grid goes into a 32-bit surface of the view as it is: no conversion, no loss.
        const int32_t width = header.imageWidth;
        const int32_t height = header.imageHeight;
        VideoOutputHost* host = m_config.videoOutputHost;
        VideoSurface* surface
            = host ? host->createSurface(width, height, kScreenVideoSurfaceFormat, kScreenVideoSurfaceFlags) : nullptr;
        // May be null, with no host or no surface to be had; size and timestamp are still filled
        // in and the sample counts as decoded, since the grid has been updated.
        picture->surface = surface;
        if (surface)
            copyBlocks(*surface);
        picture->width = width;
        picture->height = height;
        picture->timestamp = sample->timeMs;
    }
    ++m_framesDecoded;
    return 1;
}

Vp6VideoCodec::Vp6VideoCodec(void* owner, Vp6CoreMaker maker)
    : SoftwareVideoCodec(owner)
    , m_maker(maker)
{
}

// Only records whether there is an alpha channel; decodeFrame makes the cores when it first needs
// them.
int32_t Vp6VideoCodec::createCore()
{
    m_hasAlpha = m_config.videoCodecId == 5;
    return m_config.videoCodecId == 4 || m_config.videoCodecId == 5 ? 1 : 0;
}

// A coded size of 640 by 368 with adjustY 8 displays as 640 by 360. A failed peek leaves the old
// size in place, and frames between key frames go on using the last one set.
bool Vp6VideoCodec::peekDisplaySize(Vp6Core& core, const uint8_t* frame, uint32_t length, const Vp6Payload& payload)
{
    int32_t width = 0;
    int32_t height = 0;
    if (core.peekSize(frame, length, &width, &height) != kVp6Ok)
        return false;
    m_displayWidth = width - payload.adjustX;
    m_displayHeight = height - payload.adjustY;
    return true;
}

int32_t Vp6VideoCodec::decodeFrame(MediaSample* sample, DecodedPicture* picture)
{
    if (!sample || !sample->data || sample->length < 2 || !m_maker)
        return 0;
    // The first byte is skipped, and the length check above guarantees at least one byte after it.
    Vp6Payload payload;
    if (!payload.read(sample->data + 1, sample->length - 1, m_hasAlpha, true))
        return 0;
    m_adjustX = payload.adjustX;
    m_adjustY = payload.adjustY;
    const int32_t selection = (m_config.videoObjectFlags >> 1) & 7;
    // Alpha is decoded first, because the colour core is given the alpha core below and must find
    // this sample's alpha picture in it.
    if (m_hasAlpha) {
        if (!m_alphaCore && !(m_alphaCore = m_maker()))
            return 0;
        m_alphaCore->setPostProcessing(selection, 0);
        if (payload.keyFrame() && !peekDisplaySize(*m_alphaCore, payload.alpha, payload.alphaLength, payload))
            return 0;
        if (m_alphaCore->decode(payload.alpha, payload.alphaLength) != kVp6Ok)
            return 0;
        m_alphaCore->finishPicture(nullptr, m_displayWidth, m_displayHeight);
    }
    if (!m_core) {
        if (!(m_core = m_maker()))
            return 0;
        m_core->setPostProcessing(-1, 0);
    }
    m_core->setPostProcessing(selection, 0);
    if (payload.keyFrame()) {
        const uint8_t* sized = m_hasAlpha ? payload.alpha : payload.colour;
        const uint32_t sizedLength = m_hasAlpha ? payload.alphaLength : payload.colourLength;
        if (!peekDisplaySize(*m_core, sized, sizedLength, payload))
            return 0;
    }
    m_core->attachAlpha(m_hasAlpha ? m_alphaCore.get() : nullptr);
    if (m_core->decode(payload.colour, payload.colourLength) != kVp6Ok)
        return 0;
    // The display size starts at 0, so samples ahead of the first key frame are refused here even
    // if the core decodes them. So is an adjustment that uses up a whole side, such as 16 less 16.
    if (m_core->finishPicture(nullptr, m_displayWidth, m_displayHeight) != kVp6Ok || m_displayWidth <= 0
        || m_displayHeight <= 0)
        return 0;
    if (sample->timeMs < m_decodeFromTime)
        return 0;
    if (picture) {
        YuvPlanes planes;
        if (!m_core->currentPlanes(&planes))
            return 0;
        picture->colourMatrix = 0;
        picture->fullRange = false;
        // Both sides are above 0 here, so fillPicture keeps the display size and does not fall
        // back to the core's.
        fillPicture(*picture, planes, m_config.videoOutputHost, m_displayWidth, m_displayHeight, true);
        picture->width = m_displayWidth;
        picture->height = m_displayHeight;
        picture->timestamp = sample->timeMs;
    }
    ++m_framesDecoded;
    return 1;
}

int32_t Vp6VideoCodec::getInfo(char* text, uint32_t capacity)
{
    writeInfo("Software,VP6,On2,,", text, capacity);
    return 1;
}

// The caller gets a newly allocated codec. An id added here must also be accepted by createCore of
// its class, which tests the configured id on its own.
MediaCodec* createSoftwareVideoCodec(uint32_t codecId, void* owner)
{
    switch (codecId) {
    case 2:
        return new SorensonVideoCodec(owner);
    case 3:
    case 6:
        return new ScreenVideoCodec(owner);
    case 4:
    case 5:
        return new Vp6VideoCodec(owner);
    default:
        return nullptr;
    }
}

} // namespace tapestry
