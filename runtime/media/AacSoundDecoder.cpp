/*
 * Decodes AAC packets into a queue of interleaved stereo 16-bit samples that the player drains at
 * its own pace. Each record goes through setUp, where its first byte decides whether the rest
 * configures the codec or is decoded and appended to m_pcm. decode then copies from that queue and
 * advances m_read, which counts samples, not frames. Raw frames have no effect until a
 * configuration has succeeded, because decodePacket returns early without a codec context.
 */
#include "runtime/media/AacSoundDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

constexpr int32_t kSequenceHeader = 0;
constexpr int32_t kRawFrame = 1;
// A raw frame larger than this is not AAC from a stream.
constexpr int32_t kMaxPacket = 1 << 20;

} // namespace

AacSoundDecoder::AacSoundDecoder() = default;

AacSoundDecoder::~AacSoundDecoder() { close(); }

void AacSoundDecoder::close()
{
    // These library calls accept null and clear the pointer they are given, so close can run on a
    // half-built decoder or twice, and configured() turns false. Samples already in m_pcm stay
    // readable.
    swr_free(&m_resampler);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
}

bool AacSoundDecoder::configure(const uint8_t* config, int32_t length)
{
    // The library's own messages about broken input stay out of the player's output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    // A repeated identical header keeps the running codec and resampler, so their state carries
    // across it. After a failed attempt m_context is null, so the same bytes are tried again.
    if (m_context && m_config.size() == size_t(length) && std::equal(m_config.begin(), m_config.end(), config))
        return true;
    close();
    m_config.assign(config, config + length);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec)
        return false;
    m_context = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_frame || !m_packet) {
        close();
        return false;
    }
    if (length > 0) {
        // The codec context takes ownership of this buffer and frees it, so it must come from the
        // av_malloc family. The zeroed padding is there for libavcodec's readers, which may run
        // past the end.
        m_context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!m_context->extradata) {
            close();
            return false;
        }
        std::memcpy(m_context->extradata, config, size_t(length));
        m_context->extradata_size = length;
    }
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        close();
        return false;
    }
    return true;
}

void AacSoundDecoder::decodePacket(const uint8_t* data, int32_t length)
{
    if (!m_context || length <= 0 || length > kMaxPacket)
        return;
    if (av_new_packet(m_packet, length) < 0)
        return;
    std::memcpy(m_packet->data, data, size_t(length));
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (sent < 0)
        return;
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
        // The source rate, layout and sample format are taken from a decoded frame, so the
        // resampler is built on the first one and lasts until close.
        if (!m_resampler) {
            AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S16, kRate, &m_frame->ch_layout,
                    AVSampleFormat(m_frame->format), m_frame->sample_rate, 0, nullptr)
                    < 0
                || swr_init(m_resampler) < 0) {
                swr_free(&m_resampler);
                av_frame_unref(m_frame);
                return;
            }
        }
        // This is an upper bound: the queue grows by it, then shrinks to what was really made, and
        // an error counts as zero.
        const int capacity = swr_get_out_samples(m_resampler, m_frame->nb_samples);
        if (capacity > 0) {
            const size_t start = m_pcm.size();
            m_pcm.resize(start + size_t(capacity) * kChannels);
            auto* out = reinterpret_cast<uint8_t*>(m_pcm.data() + start);
            const int made = swr_convert(m_resampler, &out, capacity,
                const_cast<const uint8_t**>(reinterpret_cast<uint8_t**>(m_frame->extended_data)), m_frame->nb_samples);
            m_pcm.resize(start + size_t(std::max(made, 0)) * kChannels);
        }
        av_frame_unref(m_frame);
    }
}

void AacSoundDecoder::setUp(SoundFormat* record, int32_t, int32_t)
{
    m_record = record;
    m_data = record ? record->sampleData() : nullptr;
    // Unread samples move to the front and new ones are added behind them: with 4096 queued and
    // 1000 read, 3096 remain.
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + std::ptrdiff_t(m_read));
    m_read = 0;
    const uint8_t* bytes = data();
    const int32_t length = dataLength();
    if (!bytes || length < 1)
        return;
    if (bytes[0] == kSequenceHeader)
        configure(bytes + 1, length - 1);
    else if (bytes[0] == kRawFrame)
        decodePacket(bytes + 1, length - 1);
}

int32_t AacSoundDecoder::decode(void* destination, int32_t frames, int32_t)
{
    // A negative request becomes zero and a large one stops at what is queued. With a null
    // destination the frames are skipped without being copied.
    const int32_t n = std::clamp(frames, 0, framesLeft());
    if (destination && n)
        std::memcpy(destination, m_pcm.data() + m_read, size_t(n) * kChannels * sizeof(int16_t));
    m_read += size_t(n) * kChannels;
    if (m_read == m_pcm.size()) {
        m_pcm.clear();
        m_read = 0;
    }
    return n;
}

} // namespace tapestry
