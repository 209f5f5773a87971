#pragma once

#include "runtime/media/SoundMixing.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/media/SoundSpectrum.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace tapestry {

class SecurityContext;
class SoundChannel;

// What hears the mixed sound as it goes to the device (the voice unit's echo canceller takes it as
// its far end): each buffer's frames, 16-bit or 8-bit unsigned as `sixteenBit` says, interleaved
// when stereo. Called on the device's buffer thread under the mixer's lock: it must not block.
class SoundOutputTap {
public:
    virtual void mixed(const uint8_t* data, int32_t frames, int32_t rate, int32_t channels, bool sixteenBit) = 0;

protected:
    ~SoundOutputTap() = default;
};

// The sound output's mixer: channels are added with the content version of the movie that starts
// them, stopped one by one or all those of a timeline. It keeps the channels it accepted in order,
// each with a reference: at most kMaxEventSounds event sounds (kind below 8) and kMaxChannels
// channels in all. Its lock guards the channel list.
class SoundMix {
public:
    struct Entry {
        SoundChannel* channel;
        int32_t contentVersion;
    };

    static constexpr int kMaxEventSounds = 8;
    static constexpr int kMaxChannels = 32;
    static constexpr int kFirstOtherKind = 8;
    // Channels of kinds above this fold their buffer counts into their total when they leave, and
    // count each loop from 0.
    static constexpr int kLastCountingKind = 9;

    // Told, outside the lock, when sound starts (1) or ends (-1) for a channel's player: a channel
    // accepted, or removed while the device is open; the device opened or closed (the first
    // channel's player).
    using DemandHook = void (*)(void* player, int32_t change);
    // The sound transforms of a display object and of its ancestors that carry one, the object's
    // first, into out (at most capacity); answers how many. Called on the player thread.
    using DisplayTransformHook = int32_t (*)(const void* display, soundmixing::SoundTransform* out, int32_t capacity);
    // What the mixer's owner wires it to when it makes it (each none by default).
    struct Hooks {
        DemandHook demand = nullptr;
        DisplayTransformHook displayTransforms = nullptr;
    };

    SoundMix();
    explicit SoundMix(const Hooks& hooks);
    ~SoundMix();
    SoundMix(const SoundMix&) = delete;
    SoundMix& operator=(const SoundMix&) = delete;

    // Takes a reference to the channel when it may play; false (nothing kept) when the output
    // refuses channels, the limits are reached, or the channel's start is refused: no-multiple while
    // its sound plays, or a stop-sound start, which stops every channel of its sound.
    bool addChannel(SoundChannel* channel, int32_t contentVersion);
    // Marks the channel stopped and drops it with its reference.
    void stopChannel(SoundChannel* channel);
    // Stops every channel whose source is the timeline.
    void removeTimelineChannels(const void* timeline);
    // Stops every channel of the sound.
    void stopSoundEverywhere(const void* sound);
    void stopAll();
    // Stops every channel a player started, or every channel of one movie.
    void stopPlayer(const void* player);
    void stopMovie(const void* movie);
    // Stops the movie's channels whose sound the name test accepts (an older-model Sound stopping
    // its sounds by linkage name: nameMatches answers for a channel's sound).
    void stopMovieSoundsNamed(
        const void* movie, bool (*nameMatches)(const void* sound, const void* name), const void* name);
    // Stops the player's channels whose owner context the test accepts (the contexts the calling
    // code may reach), and answers whether a channel of the player has a context it does not.
    void stopPlayerSoundsWhere(
        const void* player, bool (*reachable)(const SecurityContext* context, const void* by), const void* by);
    // The position (44.1 kHz samples) last rendered for the newest playing channel an older-model
    // Sound started (its target), -1 when none plays or none was rendered yet; read on the player
    // thread, written by the mixer under its lock.
    int64_t observedPosition(const void* target) const;
    // The older-model Sound went: its channels play on but no longer name it.
    void forgetTarget(const void* target);
    bool hasUnreachableChannels(
        const void* player, bool (*reachable)(const SecurityContext* context, const void* by), const void* by) const;
    // The channels owned by the movie pass to its root movie (to none when it is the root).
    void reparentChannels(const void* movie, const void* root);
    // A paused player's channels keep their place and give nothing until it resumes.
    void setPlayerPaused(const void* player, bool paused);
    // A muted player's streams play on in silence (their samples are used as usual); channels it
    // adds while muted start muted.
    void setPlayerMuted(const void* player, bool muted);
    // A channel of the sound is playing.
    bool isSoundPlaying(const void* sound) const;
    // A timeline's stream channel as the frame tick paces the timeline by it: in the list, stopped,
    // ended (its source has nothing more) and drained (a buffer without its samples came back since),
    // and its play position in frames of `samplesPerFrame` of its own samples, counted from the
    // frame it started at, by the device's clock now.
    struct StreamPlayback {
        bool attached = false;
        bool stopped = false;
        bool ended = false;
        bool drained = false;
        int32_t frames = 0;
    };
    StreamPlayback streamPlayback(const SoundChannel& channel, int64_t samplesPerFrame) const;
    // Unlinks the stopped channels now; those that played to their end and that something hears
    // of go to the completion list.
    void removeStoppedChannels();
    // The player's channels of the completion list, in the order they finished, each with the
    // reference the caller now releases.
    std::vector<SoundChannel*> takeCompletions(const void* player);
    bool completionsPending() const { return m_completionsPending; }
    // With the device closed, the player's first channel fades in and the device opens.
    void fadeInPlayer(const void* player);
    // Closes the device when every channel (or none) is the player's.
    void closeIfOnlyPlayer(const void* player);
    // Closes the device after more than 441,000 samples of empty mixes when it agrees.
    void closeWhenIdle();
    // Mixes in a row to which no channel gave anything.
    int32_t emptyMixes() const { return m_emptyMixes; }

    // While set, addChannel refuses (an output that cannot open a device).
    void setRefusesChannels(bool refuse) { m_refuses = refuse; }
    // The channels playing now, in the order they were added.
    std::vector<Entry> channels() const;
    // Every channel ever added, in order (stopped ones included).
    int32_t channelsAdded() const { return m_added; }
    std::mutex& lock() { return m_lock; }

    // The output device (not owned; it outlives the mixer or is detached with null): the buffers
    // are sized from its format. Channels added before a
    // device is set are kept and not played.
    void setDevice(SoundOutputDevice* device);
    // Opens the device when closed; false when it cannot be opened.
    bool openOutput();
    // The player thread's step: each channel of a display object takes the combination of its
    // object's and ancestors' transforms (the identity without a hook).
    void refreshDisplayTransforms();
    // The display object goes: the channels that belong to it (the finished ones too) keep no link
    // to it and play on with the identity in its place. Called on the player thread.
    void forgetDisplay(const void* display);

    // Not under the lock: a device's close waits for its callback, which fills under the lock.
    void closeOutput();
    bool isOutputOpen() const;
    // Fills output buffer `index` (silence when silent) and writes it to the device. Called from the
    // device's buffer callback; it does not allocate.
    void fillBuffer(int32_t index, bool silent);
    // Frames of one output buffer.
    int32_t bufferFrames() const { return m_bufferFrames; }
    // Hears every buffer written to the device from now on (null: none). Not owned: it outlives
    // the mixer or is set to null first.
    void setOutputTap(SoundOutputTap* tap);
    // The player thread's step for the timelines' streams: each stream channel's timeline is asked
    // for blocks (its refill) until about two rounds of all buffers wait in its queue.
    void feedStreams();

    // The application resigns the active state (with background audio allowed): sets the
    // process-wide inactive flag and, with the output open, mixes and writes every buffer of
    // indices 0 to 7 that is not in flight, in index order (buffers beyond the device's count are
    // made for it), so that up to eight buffers play ahead.
    void resignActive();
    // Clears the inactive flag.
    void becomeActive();
    // The device played buffer `index` and gives it back without asking for a refill.
    void releaseBuffer(int32_t index);
    static bool applicationInactive();

    // The snapshot of the last mixed buffer, kept once a script's channel was added (read
    // without the lock: it may mix two successive buffers).
    const SpectrumSnapshot& spectrum() const { return m_spectrum; }
    bool capturesSpectrum() const { return m_captureSpectrum; }

    // The audio playback mode: 0 media, 1 voice, 2 ambient. A change re-applies the device's
    // category: 'medi', 'plar' (with the speakerphone choice) or 'ambi'.
    int32_t playbackMode() const { return m_playbackMode; }
    void setPlaybackMode(int32_t mode);
    bool speakerphone() const { return m_speakerphone; }
    void setSpeakerphone(bool on);
    // The category last applied, as its four characters, and how often the speaker route was
    // updated (recorded state: this system has no audio session).
    uint32_t category() const { return m_category; }
    int32_t routeUpdates() const { return m_routeUpdates; }
    // The buffers the mixer has (the device's count, more after a resignation).
    int32_t bufferCount() const { return int32_t(m_headers.size()); }
    // The frame tick's pacing step: the device's, while it holds an error.
    void paceOutput();

private:
    // Drops the channels matching pred, marking them stopped; their references are released after
    // the lock is left.
    template <typename Pred> void removeWhere(Pred pred);
    // The buffer just filled to the tap, with the lock held.
    void tapBuffer(const uint8_t* data);
    // Unlinks the stopped channels into dropped, with the lock held.
    void unlinkStopped(std::vector<SoundChannel*>& dropped);
    // Sets where a newly accepted channel plays from; false when nothing of it can be played.
    bool startChannel(SoundChannel& channel) const;
    // Renders the channel's next buffer into out in the device format; false when it gave nothing.
    bool renderChannel(SoundChannel& channel, uint8_t* out);
    // A pulled channel: the frames its source gives, silence after them.
    bool renderPulled(SoundChannel& channel, uint8_t* out);
    // A timeline's stream: the frames its block queue holds, silence after them.
    bool renderStream(SoundChannel& channel, uint8_t* out);
    // The channel's frames in m_source (format `from`) to the device format, with its envelope,
    // transforms and peaks; its played samples advance by one buffer.
    // counted: the 44.1 kHz samples the buffer holds of the channel's (below 0: all of it).
    void finishRender(SoundChannel& channel, uint8_t from, int64_t frames, uint8_t* out, int64_t counted = -1);
    // The channel's own frames one buffer needs (with a rate converter, beyond those it holds).
    int64_t sourceFrames(const SoundChannel& channel, uint8_t from) const;
    // With a rate converter: the frames of m_source at the channel's rate become one buffer of
    // frames at the device's rate (held frames first, the excess held); `from` becomes their format.
    int64_t convertRate(SoundChannel& channel, uint8_t& from, int64_t frames);
    // A codec whose decoder gives a rate other than its rate code's gets a rate converter.
    void setUpRateConversion(SoundChannel& channel) const;
    void mixBuffer(uint8_t* out);
    // Drops the last extra buffer (beyond the device's own count) when it is not in flight.
    void dropIdleExtraBuffer();
    bool openOutputLocked();
    // Demand changes are noted under the lock and told once it is left.
    void noteDemand(void* player, int32_t change);
    void flushDemand();

    mutable std::mutex m_lock;
    std::vector<Entry> m_channels;
    std::vector<SoundChannel*> m_completions;
    const DemandHook m_demandHook = nullptr;
    const DisplayTransformHook m_displayTransformHook = nullptr;
    std::vector<std::pair<void*, int32_t>> m_demand;
    bool m_completionsPending = false;
    int32_t m_emptyMixes = 0;
    int32_t m_added = 0;
    bool m_refuses = false;
    std::vector<const void*> m_mutedPlayers;

    SoundOutputDevice* m_device = nullptr;
    uint8_t m_format = 0;
    int32_t m_bufferFrames = 0;
    int32_t m_bufferBytes = 0;
    std::vector<std::vector<uint8_t>> m_buffers;
    std::vector<SoundBufferHeader> m_headers;
    // The device's own buffer count, and the buffer being mixed (its channels count their samples
    // into it).
    int32_t m_deviceBuffers = 0;
    int32_t m_filling = 0;
    // One scratch buffer per rendered channel, the channel's own samples before conversion (up to 8
    // times the frames of a buffer), the conversion's work area and the 1024 sums.
    std::vector<uint8_t> m_scratch;
    std::vector<uint8_t> m_source;
    std::vector<int32_t> m_work;
    std::vector<int32_t> m_sums;
    // The converted frames of a channel with a rate converter, before they go back to m_source.
    std::vector<uint8_t> m_converted;
    void applySession();

    SpectrumSnapshot m_spectrum;
    bool m_captureSpectrum = false;
    SoundOutputTap* m_tap = nullptr;
    int32_t m_playbackMode = 0;
    bool m_speakerphone = false;
    uint32_t m_category = 0;
    int32_t m_routeUpdates = 0;
};

} // namespace tapestry
