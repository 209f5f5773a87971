/*
 * Decodes H.264 samples with libavcodec into planar YUV pictures and queues them for output. A
 * sequence header opens the library context, NAL unit samples are sent to it, and receiveFrames
 * moves finished pictures into m_ready, from which getVideoFrame hands them out in order. Nothing
 * is decoded before a sequence header has been accepted. A picture handed out is the caller's
 * until it comes back through releaseVideoFrame; those still queued are released by seek and by
 * the destructor.
 */
#include "runtime/netstream/AvcVideoDecoder.h"

#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/PipelineStatus.h"
#include "runtime/netstream/StreamOutputHost.h"
#include "runtime/netstream/YuvFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

// The packet type, a sample's second byte, picks the branch in pushMessage.
constexpr uint8_t kSequenceHeader = 0;
constexpr uint8_t kNalUnits = 1;
constexpr uint8_t kEndOfSequence = 2;
// Tag byte, packet type and the 24-bit composition offset.
constexpr uint32_t kHeaderBytes = 5;
constexpr int32_t kCannotDecode = 3;
// Payloads of 64 MiB or more are skipped, which also keeps the size within the int that
// av_new_packet takes.
constexpr uint32_t kMaxPacket = 1u << 26;
constexpr int32_t kMaxDimension = 16384;

} // namespace

AvcVideoDecoder::AvcVideoDecoder(StreamOutputHost* host)
    : m_host(host)
{
}

AvcVideoDecoder::~AvcVideoDecoder()
{
    for (DecodedPicture& picture : m_ready)
        releaseVideoFrame(&picture);
    m_ready.clear();
    close();
}

// The library's free functions accept null and clear the pointer, so this also works on a
// half-built or already closed decoder.
void AvcVideoDecoder::close()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
}

// Adds the codec behind those already listed; a full list is left unchanged and the result is
// still 1.
int32_t AvcVideoDecoder::getCapabilities(void*, CodecCapabilities* capabilities)
{
    if (capabilities && capabilities->videoCodecs && capabilities->videoCapacity > capabilities->videoCount)
        capabilities->videoCodecs[capabilities->videoCount++] = int32_t(kAvcCodec);
    return 1;
}

// Keeps a copy of the config but makes no context yet, since that needs the record from the
// sequence header.
int32_t AvcVideoDecoder::open(const StreamFormat* config, void* outputFormat)
{
    if (!config || config->videoCodecId != kAvcCodec || !avcodec_find_decoder(AV_CODEC_ID_H264))
        return 0;
    m_config = *config;
    if (auto* output = static_cast<AudioFormat*>(outputFormat)) {
        output->pipelineVideoMode = 1;
        output->frameFlags = 0;
    }
    m_ended = m_drainedReported = false;
    return 1;
}

bool AvcVideoDecoder::configure(const uint8_t* record, uint32_t length)
{
    // The library's own messages about broken input stay out of the player's output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    // Reopening for a repeated, identical header would lose the reference pictures and those not
    // yet given out. After a failure m_context is null, so the same record is tried afresh.
    if (m_context && m_extradata.size() == length && std::equal(m_extradata.begin(), m_extradata.end(), record))
        return true;
    close();
    m_extradata.assign(record, record + length);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    m_context = codec ? avcodec_alloc_context3(codec) : nullptr;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_frame || !m_packet) {
        close();
        return false;
    }
    // One thread: the pipeline's video thread is the decoder's thread, and pictures leave in order.
    m_context->thread_count = 1;
    // Comes from the library's allocator because avcodec_free_context frees it. The zeroed padding
    // is required, as the library may read past the end of the data.
    m_context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!m_context->extradata) {
        close();
        return false;
    }
    std::memcpy(m_context->extradata, record, length);
    m_context->extradata_size = int(length);
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        close();
        return false;
    }
    return true;
}

void AvcVideoDecoder::receiveFrames()
{
    // One packet can yield no picture or several, so this runs until the library has none ready.
    while (m_context && avcodec_receive_frame(m_context, m_frame) == 0) {
        const AVPixelFormat format = AVPixelFormat(m_frame->format);
        // Chroma is kept at half size in both directions: 4:2:2 and 4:4:4 pictures are averaged down.
        int32_t shiftX = 1;
        // A shift of 1 means the source is already halved along that axis: 4:2:0 has 1 and 1,
        // 4:2:2 has 1 and 0 (x, y), 4:4:4 has 0 and 0.
        int32_t shiftY = 1;
        bool planar420 = true;
        switch (format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
            break;
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            shiftY = 0;
            break;
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
            shiftX = shiftY = 0;
            break;
        default:
            planar420 = false;
            break;
        }
        const int64_t pts
            = m_frame->best_effort_timestamp != AV_NOPTS_VALUE ? m_frame->best_effort_timestamp : m_frame->pts;
        // Pictures before the seek target are decoded because later ones may refer to them, but
        // they are not queued. A picture without any time has AV_NOPTS_VALUE, the lowest 64-bit
        // value, and is dropped here too.
        if (!planar420 || m_frame->width <= 0 || m_frame->height <= 0 || m_frame->width > kMaxDimension
            || m_frame->height > kMaxDimension || pts < int64_t(m_decodeFrom)) {
            av_frame_unref(m_frame);
            continue;
        }
        // An image taken from the host must go back to the host; without one it is plain new and
        // delete.
        YuvFrame* yuv = m_host ? m_host->takeImage() : new YuvFrame();
        if (!yuv->resize(m_frame->width, m_frame->height)) {
            if (!m_host)
                delete yuv;
            else
                m_host->retireImage(yuv);
            av_frame_unref(m_frame);
            continue;
        }
        yuv->fullRange = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P
            || m_frame->color_range == AVCOL_RANGE_JPEG;
        // The library's line size can exceed the visible row or be negative, so rows are copied
        // singly with a signed offset.
        for (int32_t y = 0; y < yuv->height; ++y) {
            std::memcpy(yuv->writablePlane(0) + size_t(y) * size_t(yuv->stride[0]),
                m_frame->data[0] + int64_t(y) * m_frame->linesize[0], size_t(yuv->stride[0]));
        }
        // The source's chroma planes: halved (rounded up) only along a subsampled axis.
        const int32_t sourceWidth = (m_frame->width + shiftX) >> shiftX;
        const int32_t sourceHeight = (m_frame->height + shiftY) >> shiftY;
        for (int32_t plane = 1; plane < 3; ++plane) {
            const int32_t rowBytes = yuv->stride[plane];
            uint8_t* out = yuv->writablePlane(plane);
            const uint8_t* in = m_frame->data[plane];
            const int64_t inStride = m_frame->linesize[plane];
            for (int32_t y = 0; y < yuv->planeHeight(plane); ++y) {
                if (shiftX && shiftY) {
                    std::memcpy(out + size_t(y) * size_t(rowBytes), in + y * inStride, size_t(rowBytes));
                    continue;
                }
                // Averages a 2 by 2 block. Along an axis already halved both indexes are equal, so
                // samples count twice: 4:2:2 values 10 and 13 sum to 46, and (46 + 2) / 4 gives
                // 12. The clamp repeats the last row of an odd height: with 5 source rows, output
                // row 2 reads row 4 twice.
                const int32_t y0 = std::min(y << (1 - shiftY), sourceHeight - 1);
                const int32_t y1 = std::min(y0 + (1 - shiftY), sourceHeight - 1);
                for (int32_t x = 0; x < rowBytes; ++x) {
                    const int32_t x0 = std::min(x << (1 - shiftX), sourceWidth - 1);
                    const int32_t x1 = std::min(x0 + (1 - shiftX), sourceWidth - 1);
                    const int32_t sum = in[y0 * inStride + x0] + in[y0 * inStride + x1] + in[y1 * inStride + x0]
                        + in[y1 * inStride + x1];
                    out[size_t(y) * size_t(rowBytes) + size_t(x)] = uint8_t((sum + 2) / 4);
                }
            }
        }
        DecodedPicture picture;
        picture.timestamp = uint32_t(std::max<int64_t>(pts, 0));
        picture.yuvFrame = yuv;
        picture.width = m_frame->width;
        picture.height = m_frame->height;
        picture.fullRange = yuv->fullRange;
        picture.colourMatrix = m_frame->colorspace == AVCOL_SPC_BT709 ? 1 : 0;
        if (picture.width != m_width || picture.height != m_height) {
            m_width = picture.width;
            m_height = picture.height;
            if (m_config.statusBlock)
                m_config.statusBlock->noteVideoSize(m_width, m_height);
        }
        m_ready.push_back(picture);
        av_frame_unref(m_frame);
    }
}

// A result of 1 means the sample was released here; with 0 it still belongs to the caller.
int32_t AvcVideoDecoder::pushMessage(MediaSample* sample, bool)
{
    if (!sample)
        return 0;
    if (sample->kind != MediaSample::kVideoData || !sample->data || sample->length < 2
        || (sample->data[0] & 0x0F) != kAvcCodec || (sample->data[0] >> 4) == 5) {
        // Format changes, markers and command frames carry nothing to decode.
        sample->release();
        return 1;
    }
    // Holds the input back until getVideoFrame makes room. The test comes before decoding, so a
    // sample that yields several pictures can still take the queue past the limit.
    if (m_ready.size() >= kReadyLimit)
        return 0;
    m_ended = m_drainedReported = false;
    const uint8_t type = sample->data[1];
    // A sample shorter than the header gets length 0 instead of wrapping: with 3 bytes, payload
    // points just past them.
    const uint8_t* payload = sample->data + std::min(kHeaderBytes, sample->length);
    const uint32_t length = sample->length > kHeaderBytes ? sample->length - kHeaderBytes : 0;
    if (type == kSequenceHeader) {
        // Refused: the caller keeps the sample (and may hand it to the next decoder).
        if (!length || !configure(payload, length)) {
            if (m_config.statusBlock)
                m_config.statusBlock->noteDecodeError(MediaSample::kVideoData, kCannotDecode);
            return 0;
        }
    } else if (type == kNalUnits && m_context && length && length < kMaxPacket) {
        if (av_new_packet(m_packet, int(length)) == 0) {
            std::memcpy(m_packet->data, payload, length);
            // The header's composition offset is not read here; the sample's own presentation time
            // travels through the library and returns with the picture.
            m_packet->pts = m_packet->dts = int64_t(sample->presentationTime());
            if (sample->priority == MediaSample::kKeyFrame)
                m_packet->flags |= AV_PKT_FLAG_KEY;
            // A packet the decoder refuses is skipped; the next key frame recovers.
            avcodec_send_packet(m_context, m_packet);
            av_packet_unref(m_packet);
            receiveFrames();
        }
    } else if (type == kEndOfSequence && m_context) {
        // A null packet makes the library give out its held pictures. It then refuses further
        // packets until flushed, so the flush must come last.
        avcodec_send_packet(m_context, nullptr);
        receiveFrames();
        avcodec_flush_buffers(m_context);
    }
    sample->release();
    return 1;
}

void AvcVideoDecoder::reportDrainedIfDone()
{
    // Checked both at the end of input and after each picture request, as either can come last;
    // the flag limits it to one report per end.
    if (m_ended && !m_drainedReported && m_ready.empty()) {
        m_drainedReported = true;
        if (m_config.statusBlock)
            m_config.statusBlock->noteDrained(MediaSample::kVideoData);
    }
}

void AvcVideoDecoder::endOfInput()
{
    if (m_context) {
        // The pictures the decoder still holds for reordering come out now.
        avcodec_send_packet(m_context, nullptr);
        receiveFrames();
        avcodec_flush_buffers(m_context);
    }
    m_ended = true;
    reportDrainedIfDone();
}

// The context stays open, so decoding can go on without a new sequence header.
void AvcVideoDecoder::seek(uint32_t timeMs)
{
    if (m_context)
        avcodec_flush_buffers(m_context);
    for (DecodedPicture& picture : m_ready)
        releaseVideoFrame(&picture);
    m_ready.clear();
    m_decodeFrom = timeMs;
    m_ended = m_drainedReported = false;
}

int32_t AvcVideoDecoder::getVideoFrame(uint32_t, DecodedPicture* picture, bool)
{
    if (!picture || m_ready.empty()) {
        reportDrainedIfDone();
        return 0;
    }
    *picture = m_ready.front();
    // Removed without a release, because the image now belongs to the caller's record. Taking the
    // last picture can complete the drain, so the check follows.
    m_ready.pop_front();
    reportDrainedIfDone();
    return 1;
}

void AvcVideoDecoder::releaseVideoFrame(DecodedPicture* picture)
{
    if (!picture)
        return;
    // The record is cleared afterwards so that it no longer points to the image given back.
    if (m_host)
        m_host->releaseFrameRecord(*picture);
    else
        delete picture->yuvFrame;
    *picture = DecodedPicture();
}

void AvcVideoDecoder::getVideoSize(int32_t* width, int32_t* height)
{
    if (width)
        *width = m_width;
    if (height)
        *height = m_height;
}

int32_t AvcVideoDecoder::getInfo(char* text, uint32_t capacity)
{
    if (!text || !capacity)
        return 0;
    std::snprintf(text, capacity, "Software,H.264,libavcodec,,");
    return 1;
}

} // namespace tapestry
