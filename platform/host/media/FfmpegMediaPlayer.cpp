#include "platform/host/media/FfmpegMediaPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tapestry {

namespace {

constexpr size_t kQueuedPictures = 8;
constexpr size_t kBufferFullPictures = 4;
constexpr int32_t kMaxPictureSide = 8192;

struct QueuedPicture {
    uint32_t ms = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

class FfmpegMediaPlayer final : public SystemMediaPlayer {
public:
    explicit FfmpegMediaPlayer(const SystemMediaItem& item)
        : m_item(item)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~FfmpegMediaPlayer() override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    ItemStatus status() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_status;
    }
    int32_t naturalWidth() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_width;
    }
    int32_t naturalHeight() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_height;
    }
    uint32_t durationMs() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_durationMs;
    }
    bool bufferFull() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_status == ItemStatus::Ready && (m_queue.size() >= kBufferFullPictures || m_endOfInput);
    }
    bool ended() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_status == ItemStatus::Ready && m_endOfInput && m_queue.empty() && m_seekTo < 0;
    }
    void play() override { m_playing = true; }
    void pause(bool paused) override { m_paused = paused; }
    bool seek(uint32_t ms) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_status != ItemStatus::Ready || ms >= m_durationMs)
            return false;
        m_seekTo = ms;
        m_queue.clear();
        m_endOfInput = false;
        m_position = ms;
        m_changed.notify_all();
        return true;
    }
    uint32_t currentMs() override { return m_position; }

    bool tick(uint32_t nowMs) override
    {
        const uint32_t elapsed = m_lastTick && nowMs > *m_lastTick ? nowMs - *m_lastTick : 0;
        m_lastTick = nowMs;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_status != ItemStatus::Ready || !m_playing || m_paused || m_seekTo >= 0)
            return false;
        // Waiting for the decoder holds the playhead.
        if (!m_queue.empty() || m_endOfInput)
            m_position = std::min(m_position + elapsed, std::max(m_durationMs, m_position));
        bool changed = false;
        while (!m_queue.empty() && (m_queue.front().ms <= m_position || !m_hasCurrent)) {
            m_current = std::move(m_queue.front());
            m_queue.pop_front();
            m_hasCurrent = true;
            changed = true;
        }
        if (changed)
            m_changed.notify_all();
        return changed;
    }
    const uint32_t* picture(int32_t& width, int32_t& height) override
    {
        if (!m_hasCurrent) {
            width = height = 0;
            return nullptr;
        }
        width = m_current.width;
        height = m_current.height;
        return m_current.pixels.data();
    }

private:
    struct Demuxer {
        AVFormatContext* format = nullptr;
        AVCodecContext* codec = nullptr;
        AVFrame* frame = nullptr;
        AVPacket* packet = nullptr;
        SwsContext* scale = nullptr;
        int stream = -1;
        ~Demuxer()
        {
            sws_freeContext(scale);
            av_packet_free(&packet);
            av_frame_free(&frame);
            avcodec_free_context(&codec);
            avformat_close_input(&format);
        }
    };

    void fail()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_status = ItemStatus::Failed;
    }

    bool open(Demuxer& d)
    {
        AVDictionary* options = nullptr;
        // A network item never reaches a local file; a local one only the file itself.
        av_dict_set(&options, "protocol_whitelist", m_item.network ? "http,https,tcp,tls,crypto" : "file", 0);
        const std::string url = m_item.network ? m_item.location : "file:" + m_item.location;
        const int opened = avformat_open_input(&d.format, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0 || avformat_find_stream_info(d.format, nullptr) < 0)
            return false;
        const AVCodec* decoder = nullptr;
        d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (d.stream < 0 || !decoder)
            return false;
        d.codec = avcodec_alloc_context3(decoder);
        if (!d.codec || avcodec_parameters_to_context(d.codec, d.format->streams[d.stream]->codecpar) < 0
            || avcodec_open2(d.codec, decoder, nullptr) < 0)
            return false;
        d.frame = av_frame_alloc();
        d.packet = av_packet_alloc();
        if (!d.frame || !d.packet || d.codec->width <= 0 || d.codec->height <= 0 || d.codec->width > kMaxPictureSide
            || d.codec->height > kMaxPictureSide)
            return false;
        const int64_t duration = d.format->duration > 0 ? d.format->duration : 0;
        std::lock_guard<std::mutex> guard(m_lock);
        m_width = d.codec->width;
        m_height = d.codec->height;
        m_durationMs = uint32_t(std::min<int64_t>(duration / 1000, UINT32_MAX));
        m_status = ItemStatus::Ready;
        return true;
    }

    // Converts the decoded frame and queues it, waiting for room; false when the player stops.
    bool queueFrame(Demuxer& d)
    {
        AVFrame* f = d.frame;
        if (f->width != m_width || f->height != m_height)
            return true;
        d.scale = sws_getCachedContext(d.scale, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
            AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!d.scale)
            return true;
        QueuedPicture picture;
        picture.width = f->width;
        picture.height = f->height;
        picture.pixels.resize(size_t(f->width) * size_t(f->height));
        uint8_t* planes[1] = { reinterpret_cast<uint8_t*>(picture.pixels.data()) };
        const int strides[1] = { f->width * 4 };
        sws_scale(d.scale, f->data, f->linesize, 0, f->height, planes, strides);
        const AVRational base = d.format->streams[d.stream]->time_base;
        const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        const int64_t start
            = d.format->streams[d.stream]->start_time != AV_NOPTS_VALUE ? d.format->streams[d.stream]->start_time : 0;
        const int64_t ms = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts - start, base, AVRational { 1, 1000 });
        picture.ms = uint32_t(std::clamp<int64_t>(ms, 0, UINT32_MAX));
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return m_stopping || m_seekTo >= 0 || m_queue.size() < kQueuedPictures; });
        if (m_stopping)
            return false;
        // After a seek the pictures before the target only lead up to it.
        if (m_seekTo >= 0 || picture.ms < m_skipBefore)
            return true;
        m_queue.push_back(std::move(picture));
        return true;
    }

    bool receiveFrames(Demuxer& d)
    {
        while (avcodec_receive_frame(d.codec, d.frame) == 0) {
            const bool going = queueFrame(d);
            av_frame_unref(d.frame);
            if (!going)
                return false;
        }
        return true;
    }

    // Carries out a requested seek; false when the player stops.
    bool serviceSeek(Demuxer& d)
    {
        int64_t target;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (m_endOfInput)
                m_changed.wait(guard, [&] { return m_stopping || m_seekTo >= 0; });
            if (m_stopping)
                return false;
            target = m_seekTo;
        }
        if (target < 0)
            return true;
        const AVRational base = d.format->streams[d.stream]->time_base;
        av_seek_frame(d.format, d.stream, av_rescale_q(target, AVRational { 1, 1000 }, base), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(d.codec);
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.clear();
        m_endOfInput = false;
        m_skipBefore = uint32_t(target);
        m_seekTo = -1;
        return true;
    }

    void run()
    {
        Demuxer d;
        if (!open(d)) {
            fail();
            return;
        }
        while (serviceSeek(d)) {
            const int read = av_read_frame(d.format, d.packet);
            if (read < 0) {
                avcodec_send_packet(d.codec, nullptr);
                if (!receiveFrames(d))
                    return;
                std::lock_guard<std::mutex> guard(m_lock);
                m_endOfInput = true;
                continue;
            }
            const bool video = d.packet->stream_index == d.stream;
            if (video)
                avcodec_send_packet(d.codec, d.packet);
            av_packet_unref(d.packet);
            if (video && !receiveFrames(d))
                return;
        }
    }

    SystemMediaItem m_item;
    std::mutex m_lock; // guards everything below but the player-thread fields
    std::condition_variable m_changed;
    ItemStatus m_status = ItemStatus::Loading;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_durationMs = 0;
    std::deque<QueuedPicture> m_queue;
    bool m_endOfInput = false;
    bool m_stopping = false;
    int64_t m_seekTo = -1;
    uint32_t m_skipBefore = 0;
    uint32_t m_position = 0;
    // The player thread's own.
    std::optional<uint32_t> m_lastTick;
    bool m_playing = false;
    bool m_paused = false;
    QueuedPicture m_current;
    bool m_hasCurrent = false;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<SystemMediaPlayer> createFfmpegMediaPlayer(const SystemMediaItem& item)
{
    // A damaged item is reported through its status, not FFmpeg's log lines.
    static const bool quiet = (av_log_set_level(AV_LOG_FATAL), true);
    (void)quiet;
    return std::make_unique<FfmpegMediaPlayer>(item);
}

} // namespace tapestry
