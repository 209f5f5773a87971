// The output of a stream sound player on the sound mixer: a pulled channel that plays the buffers
// the player queued, or frames pulled from its jitter buffer, at one of the mixer's rates.

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundRateConverter.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/netstream/StreamSoundPlayer.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace tapestry {

namespace {

using Lock = std::lock_guard<std::mutex>;

// The mixer's rate at or above a decoded rate (8,000 to 11,025, 16,000 to 22,050), as a rate code.
int32_t mixerRateCode(int32_t rate)
{
    // Each test rounds up to the next mixer rate, so 16,000 gives code 2. Anything above 22,050
    // gets code 3, so a 48,000 source is the case that is converted down, to 44,100.
    if (rate <= 5512)
        return 0;
    if (rate <= 11025)
        return 1;
    if (rate <= 22050)
        return 2;
    return 3;
}

// Indexed by mixerRateCode, so the order must match the codes it returns.
constexpr int32_t kMixerRates[4] = { 5512, 11025, 22050, 44100 };

uint8_t mixerFormatBits(int32_t rate, int32_t channels)
{
    // The rate code sits above the two low flag bits: 22,050 Hz stereo is code 2 shifted to 8,
    // plus the 16-bit and stereo flags.
    return uint8_t((mixerRateCode(rate) << 2) | soundmixing::k16Bit | (channels == 2 ? soundmixing::kStereo : 0));
}

class MixerStreamSoundOutput;

// The channel's source: the output while it is attached (detached under the mixer's lock, so a
// pull never reaches an output that went).
class PlayoutSource final : public SoundSource {
public:
    explicit PlayoutSource(MixerStreamSoundOutput* output)
        : m_output(output)
    {
    }
    uint8_t formatBits() const override;
    uint32_t fill(uint8_t* destination, uint32_t frames) override;
    void detach() { m_output = nullptr; }

private:
    // Not owned. Null after detach, when fill answers zero frames.
    MixerStreamSoundOutput* m_output;
};

class MixerStreamSoundOutput final : public StreamSoundOutput {
public:
    // Bytes of the frame buffer the jitter path is pulled into (one frame of any codec).
    static constexpr uint32_t kFrameBytes = 32768;

    MixerStreamSoundOutput(SoundMix* mix, void* mixPlayer, int32_t contentVersion, StreamSoundPlayer& player)
        : m_mix(mix)
        , m_mixPlayer(mixPlayer)
        , m_contentVersion(contentVersion)
        , m_player(player)
    {
        m_frame.data.assign(kFrameBytes, 0);
    }
    // The channel's source holds a plain pointer to this object, so it has to be detached before
    // the memory goes.
    ~MixerStreamSoundOutput() override { stop(); }

    bool ready(uint8_t format) override { return m_mix && isDecodableSoundFormat(format); }
    void prime() override { }
    bool isRunning() override { return m_running; }

    void start() override
    {
        if (!m_mix)
            return;
        // A channel is made once and kept until stop; starting again while one exists only sets
        // the running flag.
        if (!m_channel) {
            SoundChannel* channel = newSoundObject(m_mixPlayer, nullptr);
            if (!channel)
                return;
            channel->kind = SoundMix::kFirstOtherKind;
            channel->streaming = true;
            auto source = std::make_unique<PlayoutSource>(this);
            // The channel takes ownership of the source. This plain pointer stays usable because
            // the output holds a channel reference until stop has detached the source.
            m_source = source.get();
            channel->source = std::move(source);
            if (!m_mix->addChannel(channel, m_contentVersion)) {
                // A refused channel takes its source with it, so m_source is cleared too.
                // m_running stays false, and a later start tries again from the beginning.
                channel->release();
                m_source = nullptr;
                return;
            }
            m_channel = channel;
        }
        m_running = true;
    }

    void stop() override
    {
        // Cleared first, so a pull that comes before the detach gives no frames.
        m_running = false;
        if (!m_channel)
            return;
        m_mix->stopChannel(m_channel);
        {
            // The mixer pulls under this lock, so taking it waits for a running pull to end. After
            // the detach, a channel the mixer may still hold no longer reaches this object. The
            // queue lock must not be held here: the mixer takes it inside its own.
            std::lock_guard<std::mutex> mixer(m_mix->lock());
            m_source->detach();
        }
        m_channel->release();
        m_channel = nullptr;
        m_source = nullptr;
    }

    void reset() override
    {
        Lock held(m_queueLock);
        // The queue only points at the player's buffers, so they are dropped without a
        // bufferPlayed call. Zeroing the converter rate makes the next conversion start with a
        // fresh converter.
        m_queue.clear();
        m_staged.clear();
        m_stagedRead = 0;
        m_converterRate = 0;
    }

    void enqueue(StreamSoundBuffer* buffer) override
    {
        Lock held(m_queueLock);
        m_queue.push_back(buffer);
    }

    void release(StreamSoundBuffer* buffer) override
    {
        Lock held(m_queueLock);
        // A buffer that was already pulled, or never queued, is simply not found.
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), buffer), m_queue.end());
    }

    // Called by the mixer under its lock.
    uint8_t formatBits()
    {
        Lock held(m_queueLock);
        // Staged leftovers come first because the next pull plays them first. With nothing staged
        // or queued, the player's decoded shape stands in.
        if (m_stagedRead < m_staged.size())
            return m_stagedFormat;
        if (!m_queue.empty())
            return mixerFormatBits(m_queue.front()->sampleRate, m_queue.front()->channels);
        int32_t rate = 0, channels = 1;
        m_player.decodedShape(rate, channels);
        return mixerFormatBits(rate, channels);
    }

    uint32_t pull(uint8_t* destination, uint32_t frames)
    {
        Lock held(m_queueLock);
        if (!m_running)
            return 0;
        uint32_t written = 0;
        uint8_t format = 0;
        while (written < frames) {
            // One pull may span several buffers: asked for 1024 frames with 300 staged, it copies
            // 300, refills and goes on for the remaining 724.
            if (m_stagedRead >= m_staged.size() && !refill())
                break;
            // Frames of one format in one pull.
            if (written && m_stagedFormat != format)
                break;
            // A refill in another format stays staged when the loop breaks above, and the next
            // formatBits call reports that format.
            format = m_stagedFormat;
            const uint32_t channels = (format & soundmixing::kStereo) ? 2 : 1;
            // m_stagedRead and the staging size count samples, not frames: 2048 stereo samples
            // with 512 read leave 768 frames.
            const uint32_t available = uint32_t(m_staged.size() - m_stagedRead) / channels;
            const uint32_t count = std::min(available, frames - written);
            std::memcpy(destination + size_t(written) * channels * 2, m_staged.data() + m_stagedRead,
                size_t(count) * channels * 2);
            m_stagedRead += size_t(count) * channels;
            written += count;
        }
        return written;
    }

private:
    // The next frames into the staging area, converted to the mixer's rate; false when none wait.
    bool refill()
    {
        // Called by pull with the queue lock held, once the staging area is used up.
        m_staged.clear();
        m_stagedRead = 0;
        if (m_player.usesJitterBuffer()) {
            const int32_t got = m_player.fillFromJitterBuffer(m_frame);
            if (got <= 0)
                return false;
            stage(m_frame);
            // The samples were copied by stage, so the frame is not read again after the player
            // hears it was played.
            m_player.bufferPlayed(m_frame);
            return true;
        }
        if (m_queue.empty())
            return false;
        StreamSoundBuffer* buffer = m_queue.front();
        m_queue.pop_front();
        stage(*buffer);
        m_player.bufferPlayed(*buffer);
        // Also true when conversion made no samples; pull then copies nothing and refills again.
        return true;
    }

    void stage(const StreamSoundBuffer& buffer)
    {
        const int32_t channels = buffer.channels == 2 ? 2 : 1;
        const int32_t frames = buffer.frames();
        const auto* samples = reinterpret_cast<const int16_t*>(buffer.data.data());
        const int32_t outRate = kMixerRates[mixerRateCode(buffer.sampleRate)];
        m_stagedFormat = mixerFormatBits(buffer.sampleRate, channels);
        // A rate of zero or less is copied as it is, which also keeps it out of the division
        // below.
        if (outRate == buffer.sampleRate || buffer.sampleRate <= 0) {
            m_staged.assign(samples, samples + int64_t(frames) * channels);
            return;
        }
        // The converter runs on across buffers of one rate and is reset only when the input rate
        // changes or reset cleared it.
        if (m_converterRate != buffer.sampleRate) {
            m_converter.reset(buffer.sampleRate, outRate);
            m_converterRate = buffer.sampleRate;
        }
        // The expected output plus 64 spare frames: 320 frames from 16,000 to 22,050 give 441 + 64
        // = 505. The 64-bit product keeps the multiplication from overflowing.
        const int32_t capacity = int32_t(int64_t(frames) * outRate / buffer.sampleRate + 64);
        m_staged.resize(size_t(capacity) * size_t(channels));
        int32_t consumed = 0;
        const int32_t made
            = m_converter.convert(samples, frames, channels, m_staged.data(), capacity, channels, consumed);
        // Cut to the frames really made; a negative result leaves the staging area empty.
        m_staged.resize(size_t(std::max(made, 0)) * size_t(channels));
    }

    SoundMix* m_mix;
    void* m_mixPlayer;
    int32_t m_contentVersion;
    StreamSoundPlayer& m_player;
    // The player's output lock guards these.
    SoundChannel* m_channel = nullptr;
    PlayoutSource* m_source = nullptr;
    std::atomic<bool> m_running { false };
    // The queue lock guards the rest.
    std::mutex m_queueLock;
    std::deque<StreamSoundBuffer*> m_queue;
    std::vector<int16_t> m_staged;
    size_t m_stagedRead = 0;
    uint8_t m_stagedFormat = soundmixing::k16Bit;
    SoundRateConverter m_converter;
    int32_t m_converterRate = 0;
    StreamSoundBuffer m_frame;
};

// A detached source reports 16-bit mono at rate code 0, with no frames to go with it.
uint8_t PlayoutSource::formatBits() const { return m_output ? m_output->formatBits() : soundmixing::k16Bit; }

uint32_t PlayoutSource::fill(uint8_t* destination, uint32_t frames)
{
    return m_output ? m_output->pull(destination, frames) : 0;
}

} // namespace

std::unique_ptr<StreamSoundOutput> makeMixerStreamSoundOutput(
    SoundMix* mix, void* mixPlayer, int32_t contentVersion, StreamSoundPlayer& player)
{
    return std::make_unique<MixerStreamSoundOutput>(mix, mixPlayer, contentVersion, player);
}

StreamPlayerSoundHost::~StreamPlayerSoundHost()
{
    if (m_speakers)
        m_speakers->remove(this);
}

std::unique_ptr<StreamSoundOutput> StreamPlayerSoundHost::createSoundOutput(StreamSoundPlayer& player)
{
    // Joins the speaker manager with the first output and stays until destruction; a missing
    // manager is asked for again next time.
    if (!m_speakers) {
        m_speakers = m_player.speakerManager();
        if (m_speakers)
            m_speakers->add(this);
    }
    SoundMix* mix = m_player.soundMix();
    // Without a mix there is no output, and startSoundOutput is not called.
    if (!mix)
        return nullptr;
    m_player.startSoundOutput();
    return makeMixerStreamSoundOutput(mix, &m_player, m_player.contentVersion(), player);
}

uint32_t StreamPlayerSoundHost::timerMillis() { return m_player.timerMillis(); }

} // namespace tapestry
