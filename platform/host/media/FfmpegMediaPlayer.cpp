#include "platform/host/media/FfmpegMediaPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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
// The sound track decoded ahead, at the mixer's 44.1 kHz 16-bit stereo: two seconds at most. A
// mixer that takes nothing for a while does not hold the pictures up: past the wait the oldest
// frames give way.
constexpr size_t kQueuedAudioFrames = 88200;
constexpr auto kAudioRoomWait = std::chrono::milliseconds(250);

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
        // The mixer reads the track through the channel's source until the channel leaves it.
        stopSound();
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
    uint32_t totalBytes() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_totalBytes;
    }
    bool bufferFull() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_status == ItemStatus::Ready && (m_queue.size() >= kBufferFullPictures || m_endOfInput);
    }
    bool bufferEmpty() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_status == ItemStatus::Ready && m_hasCurrent && m_queue.empty() && !m_endOfInput && m_seekTo < 0
            && !m_seekFilling;
    }
    bool ended() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_status == ItemStatus::Ready && m_endOfInput && m_queue.empty() && m_seekTo < 0;
    }
    void play() override
    {
        m_playing = true;
        startSound();
    }
    void pause(bool paused) override { m_paused = paused; }
    bool seek(uint32_t ms) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_status != ItemStatus::Ready || ms >= m_durationMs)
            return false;
        m_seekTo = ms;
        m_queue.clear();
        m_audio.clear();
        m_endOfInput = false;
        // A track that played to its end plays again from the sought time.
        if (!m_channel)
            m_soundTried = false;
        m_position = ms;
        m_changed.notify_all();
        return true;
    }
    uint32_t currentMs() override { return m_position; }

    bool tick(uint32_t nowMs) override
    {
        const uint32_t elapsed = m_lastTick && nowMs > *m_lastTick ? nowMs - *m_lastTick : 0;
        m_lastTick = nowMs;
        startSound();
        bool soundDone = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            soundDone = m_endOfInput && m_audio.empty() && m_seekTo < 0;
        }
        // The track played to its end: its channel leaves the mixer.
        if (soundDone)
            stopSound();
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
        // The natural size is the size of the picture shown.
        if (changed) {
            m_width = m_current.width;
            m_height = m_current.height;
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
        // The sound track: its decoder and the conversion to 44.1 kHz 16-bit stereo.
        AVCodecContext* audioCodec = nullptr;
        SwrContext* resample = nullptr;
        int audioStream = -1;
        ~Demuxer()
        {
            swr_free(&resample);
            avcodec_free_context(&audioCodec);
            sws_freeContext(scale);
            av_packet_free(&packet);
            av_frame_free(&frame);
            avcodec_free_context(&codec);
            avformat_close_input(&format);
        }
    };

    // What the mixer pulls of the track: the decoded frames while the item plays, nothing while it
    // is paused, seeking or waiting for its decoder (the channel then keeps its place).
    class TrackSource final : public SoundSource {
    public:
        explicit TrackSource(FfmpegMediaPlayer& owner)
            : m_owner(owner)
        {
        }
        uint8_t formatBits() const override { return 0x0F; }
        uint32_t fill(uint8_t* destination, uint32_t frames) override { return m_owner.pullAudio(destination, frames); }

    private:
        FfmpegMediaPlayer& m_owner;
    };

    uint32_t pullAudio(uint8_t* destination, uint32_t frames)
    {
        if (!m_playing || m_paused)
            return 0;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_seekTo >= 0)
            return 0;
        const size_t n = std::min<size_t>(frames, m_audio.size() / 2);
        auto* out = reinterpret_cast<int16_t*>(destination);
        std::copy(m_audio.begin(), m_audio.begin() + long(n * 2), out);
        m_audio.erase(m_audio.begin(), m_audio.begin() + long(n * 2));
        if (n > 0)
            m_changed.notify_all();
        return uint32_t(n);
    }

    // Once the item is ready and plays, with a track and a mixer: a channel of the player that
    // pulls the track (once; a mixer that refuses it leaves the item silent).
    void startSound()
    {
        if (m_soundTried || !m_playing || !m_item.mixer)
            return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_status != ItemStatus::Ready || !m_hasAudio)
                return;
        }
        m_soundTried = true;
        SoundChannel* channel = newSoundObject(m_item.player, nullptr);
        channel->kind = SoundMix::kFirstOtherKind;
        channel->source = std::make_unique<TrackSource>(*this);
        if (!m_item.mixer->addChannel(channel, 0)) {
            channel->release();
            std::lock_guard<std::mutex> guard(m_lock);
            m_hasAudio = false;
            m_audio.clear();
            m_changed.notify_all();
            return;
        }
        m_channel = channel;
    }

    void stopSound()
    {
        if (SoundChannel* channel = m_channel) {
            m_channel = nullptr;
            m_item.mixer->stopChannel(channel);
            channel->release();
        }
    }

    bool openAudio(Demuxer& d)
    {
        const AVCodec* decoder = nullptr;
        d.audioStream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, d.stream, &decoder, 0);
        if (d.audioStream < 0 || !decoder)
            return false;
        d.audioCodec = avcodec_alloc_context3(decoder);
        if (!d.audioCodec || avcodec_parameters_to_context(d.audioCodec, d.format->streams[d.audioStream]->codecpar) < 0
            || avcodec_open2(d.audioCodec, decoder, nullptr) < 0 || d.audioCodec->sample_rate <= 0
            || d.audioCodec->ch_layout.nb_channels <= 0)
            return false;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&d.resample, &stereo, AV_SAMPLE_FMT_S16, 44100, &d.audioCodec->ch_layout,
                d.audioCodec->sample_fmt, d.audioCodec->sample_rate, 0, nullptr)
                < 0
            || swr_init(d.resample) < 0)
            return false;
        return true;
    }

    // Converts the decoded sound and queues it, waiting a little for room; false when the player
    // stops.
    bool queueAudio(Demuxer& d)
    {
        AVFrame* f = d.frame;
        const int room = swr_get_out_samples(d.resample, f->nb_samples);
        if (room <= 0)
            return true;
        std::vector<int16_t> converted(size_t(room) * 2);
        uint8_t* planes[1] = { reinterpret_cast<uint8_t*>(converted.data()) };
        const int frames
            = swr_convert(d.resample, planes, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (frames <= 0)
            return true;
        const AVRational base = d.format->streams[d.audioStream]->time_base;
        const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        const int64_t start = d.format->streams[d.audioStream]->start_time != AV_NOPTS_VALUE
            ? d.format->streams[d.audioStream]->start_time
            : 0;
        const int64_t ms = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts - start, base, AVRational { 1, 1000 });
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_hasAudio)
            return true;
        m_changed.wait_for(guard, kAudioRoomWait,
            [&] { return m_stopping || m_seekTo >= 0 || m_audio.size() / 2 + size_t(frames) <= kQueuedAudioFrames; });
        if (m_stopping)
            return false;
        // After a seek the sound before the target only leads up to it.
        if (m_seekTo >= 0 || ms + int64_t(frames) * 1000 / 44100 <= int64_t(m_skipBefore))
            return true;
        const size_t overflow = m_audio.size() / 2 + size_t(frames) > kQueuedAudioFrames
            ? m_audio.size() / 2 + size_t(frames) - kQueuedAudioFrames
            : 0;
        m_audio.erase(m_audio.begin(), m_audio.begin() + long(std::min(overflow * 2, m_audio.size())));
        m_audio.insert(m_audio.end(), converted.begin(), converted.begin() + long(frames) * 2);
        return true;
    }

    bool receiveAudio(Demuxer& d)
    {
        while (avcodec_receive_frame(d.audioCodec, d.frame) == 0) {
            const bool going = queueAudio(d);
            av_frame_unref(d.frame);
            if (!going)
                return false;
        }
        return true;
    }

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
        // The item's sample data: every track's samples the container indexes.
        uint64_t sampleBytes = 0;
        for (unsigned i = 0; i < d.format->nb_streams; ++i) {
            AVStream* track = d.format->streams[i];
            const int entries = avformat_index_get_entries_count(track);
            for (int e = 0; e < entries; ++e)
                if (const AVIndexEntry* entry = avformat_index_get_entry(track, e))
                    sampleBytes += uint64_t(entry->size);
        }
        // The sound track, when there is one to play and it can be decoded.
        const bool audio = m_item.mixer && openAudio(d);
        std::lock_guard<std::mutex> guard(m_lock);
        m_hasAudio = audio;
        m_width = d.codec->width;
        m_height = d.codec->height;
        m_durationMs = uint32_t(std::min<int64_t>(duration / 1000, UINT32_MAX));
        m_totalBytes = uint32_t(std::min<uint64_t>(sampleBytes, UINT32_MAX));
        m_status = ItemStatus::Ready;
        return true;
    }

    // Converts the decoded frame and queues it, waiting for room; false when the player stops.
    bool queueFrame(Demuxer& d)
    {
        AVFrame* f = d.frame;
        // A stream may change its picture size mid-play: each picture keeps its own.
        if (f->width <= 0 || f->height <= 0 || f->width > kMaxPictureSide || f->height > kMaxPictureSide)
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
        m_seekFilling = false;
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
        if (d.audioCodec) {
            avcodec_flush_buffers(d.audioCodec);
            swr_convert(d.resample, nullptr, 0, nullptr, 0);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.clear();
        m_audio.clear();
        m_endOfInput = false;
        m_skipBefore = uint32_t(target);
        m_seekTo = -1;
        m_seekFilling = true;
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
                if (d.audioCodec) {
                    avcodec_send_packet(d.audioCodec, nullptr);
                    if (!receiveAudio(d))
                        return;
                }
                std::lock_guard<std::mutex> guard(m_lock);
                m_endOfInput = true;
                continue;
            }
            const bool video = d.packet->stream_index == d.stream;
            const bool audio = d.audioCodec && d.packet->stream_index == d.audioStream;
            if (video)
                avcodec_send_packet(d.codec, d.packet);
            else if (audio)
                avcodec_send_packet(d.audioCodec, d.packet);
            av_packet_unref(d.packet);
            if (video && !receiveFrames(d))
                return;
            if (audio && !receiveAudio(d))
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
    uint32_t m_totalBytes = 0;
    std::deque<QueuedPicture> m_queue;
    // The sound track's decoded samples (left, right) and whether there is a track to play.
    std::deque<int16_t> m_audio;
    bool m_hasAudio = false;
    bool m_endOfInput = false;
    bool m_stopping = false;
    int64_t m_seekTo = -1;
    // A seek is under way until the sought picture is decoded, not only until the decoder has moved.
    bool m_seekFilling = false;
    uint32_t m_skipBefore = 0;
    uint32_t m_position = 0;
    // The player thread's own.
    std::optional<uint32_t> m_lastTick;
    // Read by the mixer's thread too.
    std::atomic<bool> m_playing { false };
    std::atomic<bool> m_paused { false };
    // The track's channel in the mixer while it plays.
    SoundChannel* m_channel = nullptr;
    bool m_soundTried = false;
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
