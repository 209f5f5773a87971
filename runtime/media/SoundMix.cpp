/*
 * Plays a list of sound channels by rendering each into its own scratch buffer and mixing those
 * into the buffers of an output device. A channel passes startChannel when it is added, then
 * fillBuffer or resignActive reaches it through mixBuffer and renderChannel, which picks the
 * pulled, streamed or event path, and finishRender converts the result to the device format.
 * Rendering only marks a finished channel as stopped, and a later change of the list unlinks it.
 * m_lock covers the list, the waiting completions and the queued demand changes; references are
 * released and the demand hook is called after it is dropped. setDevice sizes the work buffers, so
 * it has to come before the output is opened.
 */
#include "runtime/media/SoundMix.h"

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundDecoder.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/media/StreamBlockQueue.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tapestry {

namespace sm = soundmixing;

namespace {

// Raw samples, native or little-endian: the one kind the mixer plays without a decoder.
std::atomic<bool> applicationInactiveFlag { false };

bool isRawPcm(const SoundFormat& format)
{
    return format.codec() == SoundFormat::kUncompressedNative
        || format.codec() == SoundFormat::kUncompressedLittleEndian;
}

// A sound whose samples script code writes: its decoder is the ring, and it has no data.
constexpr int32_t kGeneratedCodec = 0x100;
bool isGenerated(const SoundFormat& format) { return format.codecValue() == kGeneratedCodec; }

// Takes the live record's format, count and data into the channel's own format (the decoder reads
// the channel's); false while a streaming channel's record has no format yet.
bool followLiveRecord(SoundChannel& channel)
{
    // A channel without a live record keeps the format it was given and counts as ready.
    const SoundFormat* live = channel.liveRecord;
    if (!live)
        return true;
    SoundFormat& own = channel.format;
    // Compared before the copy overwrites the old word. The rate, channel count and sample size
    // depend on that word alone, so they are derived again only when it changes, although the
    // positions and length are taken over on each call.
    const bool formatChanged = own.format != live->format;
    own.format = live->format;
    own.sampleCount = live->sampleCount;
    // The owner and resolver are copied rather than an address, so the channel still finds the
    // bytes after the owner's storage has moved.
    own.dataOwner = live->dataOwner;
    own.dataResolver = live->dataResolver;
    own.sampleDataPosition = live->sampleDataPosition;
    own.sampleDataLength = live->sampleDataLength;
    own.loadFinished = live->loadFinished;
    if (formatChanged)
        own.prepare();
    // A format word of 0 would also describe raw 8-bit mono at 5.5 kHz. For a streaming channel it
    // is read as not known yet.
    return !(channel.streaming && own.format == 0);
}

} // namespace

SoundMix::SoundMix() = default;

SoundMix::SoundMix(const Hooks& hooks)
    : m_demandHook(hooks.demand)
    , m_displayTransformHook(hooks.displayTransforms)
{
}

SoundMix::~SoundMix()
{
    // The output closes first: the device's close waits for its callback, so no mix is walking the
    // list while the references are given back. Both lists hold one mixer reference for each of
    // their channels.
    closeOutput();
    for (Entry& entry : m_channels)
        entry.channel->release();
    for (SoundChannel* channel : m_completions)
        channel->release();
}

// Returns true only when the channel entered the list, and the mixer then holds a reference of its
// own. On false the caller's reference is the only one this call has dealt with, and nothing was
// retained.
bool SoundMix::addChannel(SoundChannel* channel, int32_t contentVersion)
{
    if (!channel)
        return false;
    const uint8_t sync = channel->hasInfo ? channel->info.syncFlags : 0;
    if (channel->sound && (sync & SoundInfo::kSyncStop)) {
        // This runs before the lock is taken below, because stopSoundEverywhere locks m_lock
        // itself and a std::mutex cannot be locked twice by one thread. The channel is a stop
        // order and is not played.
        stopSoundEverywhere(channel->sound);
        channel->stopped = true;
        return false;
    }
    std::vector<SoundChannel*> dropped;
    bool accepted = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Channels that have ended leave first, so that they neither use up the limits nor count
        // as another playing instance of the same sound.
        unlinkStopped(dropped);
        int eventSounds = 0;
        for (const Entry& entry : m_channels)
            eventSounds += entry.channel->kind < kFirstOtherKind;
        // Kinds below kFirstOtherKind are held to both limits, and the other kinds only to the
        // total.
        const bool fits = (channel->kind >= kFirstOtherKind || eventSounds < kMaxEventSounds)
            && int(m_channels.size()) < kMaxChannels;
        const bool repeated = channel->sound && (sync & SoundInfo::kSyncNoMultiple)
            && std::any_of(m_channels.begin(), m_channels.end(),
                [&](const Entry& e) { return e.channel->sound == channel->sound; });
        // The order of the tests matters: startChannel changes the channel, so it runs only when
        // there is room, and it answers false when there is nothing to play. A channel without
        // room, or one that comes while m_refuses is set, passes through all three branches and is
        // refused without being marked as stopped.
        if (repeated || (fits && !m_refuses && !startChannel(*channel))) {
            channel->stopped = true;
        } else if (fits && !m_refuses && (!m_device || openOutputLocked())) {
            channel->retain();
            channel->attached = true;
            // The player may have been muted before this channel existed, so its state is looked
            // up in the list that setPlayerMuted keeps.
            channel->playerMuted
                = std::find(m_mutedPlayers.begin(), m_mutedPlayers.end(), channel->player) != m_mutedPlayers.end();
            m_channels.push_back({ channel, contentVersion });
            ++m_added;
            accepted = true;
            // The capture stays on once a script channel has been added, even after that channel
            // has left.
            m_captureSpectrum = m_captureSpectrum || channel->scriptChannel;
            noteDemand(channel->player, 1);
        } else if (fits && !m_refuses) {
            // The device cannot be opened: the channel is refused and the others stop.
            channel->stopped = true;
            // Without an output nothing would ever move these channels on, so they are marked and
            // unlinked at once. Those with a pending completion still go to the completion list.
            for (Entry& entry : m_channels)
                entry.channel->stopped = true;
            unlinkStopped(dropped);
        }
    }
    // Released outside the lock, so that anything a last release sets off can call the mixer again
    // without blocking on m_lock.
    for (SoundChannel* c : dropped)
        c->release();
    flushDemand();
    return accepted;
}

// Called with m_lock held, so it only queues the change; flushDemand makes the call later. Nothing
// is queued without a hook, which is why flushDemand can call the hook without testing it.
void SoundMix::noteDemand(void* player, int32_t change)
{
    if (m_demandHook && player)
        m_demand.push_back({ player, change });
}

void SoundMix::flushDemand()
{
    std::vector<std::pair<void*, int32_t>> changes;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The swap empties the queue under the lock, so a change is delivered once even when two
        // threads flush. A hook that calls back into the mixer finds the lock free.
        changes.swap(m_demand);
    }
    for (const auto& [player, change] : changes)
        m_demandHook(player, change);
}

// Needs m_lock held. Each stopped channel leaves the list, and the mixer's reference to it goes
// either to the completion list or to `dropped`, which the caller releases after unlocking. The
// others keep their order.
void SoundMix::unlinkStopped(std::vector<SoundChannel*>& dropped)
{
    auto keep = std::stable_partition(
        m_channels.begin(), m_channels.end(), [](const Entry& e) { return !e.channel->stopped; });
    // The player is told of one channel less only while the output is open. A channel that leaves
    // a closed output changes nothing audible.
    const bool open = isOutputOpen();
    for (auto it = keep; it != m_channels.end(); ++it) {
        SoundChannel* channel = it->channel;
        if (channel->kind > kLastCountingKind)
            channel->foldBufferCounts();
        channel->attached = false;
        if (open)
            noteDemand(channel->player, -1);
        if (channel->completionPending && (channel->scriptChannel || channel->target)) {
            // Kept, with the mixer's reference, until its player takes it.
            m_completions.push_back(channel);
            m_completionsPending = true;
        } else {
            dropped.push_back(channel);
        }
    }
    m_channels.erase(keep, m_channels.end());
}

// Rendering marks a channel as stopped but leaves it in the list. This is the step that takes such
// channels out when nothing else changes the list.
void SoundMix::removeStoppedChannels()
{
    std::vector<SoundChannel*> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        unlinkStopped(dropped);
    }
    for (SoundChannel* channel : dropped)
        channel->release();
    flushDemand();
}

// The mixer's references pass to the caller, who must release each channel returned, as stopPlayer
// does.
std::vector<SoundChannel*> SoundMix::takeCompletions(const void* player)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<SoundChannel*> taken;
    // The predicate keeps the other players' channels in front, so the tail from `keep` on is this
    // player's, in the order the channels ended.
    auto keep = std::stable_partition(
        m_completions.begin(), m_completions.end(), [&](SoundChannel* c) { return c->player != player; });
    taken.assign(keep, m_completions.end());
    m_completions.erase(keep, m_completions.end());
    m_completionsPending = !m_completions.empty();
    return taken;
}

// Acts only while there is a device and its output is closed. It marks the first listed channel of
// the player, and only renderStream uses the mark, so a channel of another sort plays without a
// rise.
void SoundMix::fadeInPlayer(const void* player)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_device || m_device->isDeviceOpen())
            return;
        for (Entry& entry : m_channels) {
            if (entry.channel->player == player) {
                entry.channel->fadeIn = true;
                break;
            }
        }
        m_emptyMixes = 0;
        openOutputLocked();
    }
    flushDemand();
}

void SoundMix::closeIfOnlyPlayer(const void* player)
{
    bool onlyThePlayers = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // all_of is true for an empty list, so an output with no channels at all is closed too.
        onlyThePlayers = std::all_of(
            m_channels.begin(), m_channels.end(), [&](const Entry& e) { return e.channel->player == player; });
    }
    // The lock has been dropped by now, because closing waits for a device callback that may
    // itself be waiting for it.
    if (onlyThePlayers)
        closeOutput();
}

void SoundMix::closeWhenIdle()
{
    if (!isOutputOpen() || !m_device->canCloseWhenIdle())
        return;
    // The silence is counted in 44.1 kHz samples, and more than 441,000 of them is more than ten
    // seconds. With 1,024-frame buffers at 44.1 kHz, 430 empty mixes make 440,320 and keep the
    // output open, while 431 make 441,344 and close it. At 22 kHz each frame counts twice.
    if (int64_t(m_emptyMixes) * m_bufferFrames * (int64_t(1) << (3 - sm::rateCode(m_format))) > 441000)
        closeOutput();
}

// Resets the channel's counts and sets its range and decoder. False means that its range is empty.
// Channels that wait for data or have nothing to play them answer true and stay in the list.
// renderChannel calls this again when a streaming sound's first frame arrives.
bool SoundMix::startChannel(SoundChannel& channel) const
{
    channel.previousFrame = {};
    channel.playedSamples = 0;
    channel.clockSamples.store(0);
    std::fill(std::begin(channel.bufferSamples), std::end(channel.bufferSamples), 0);
    // A channel with a source is pulled, so it needs no range, loop count or decoder.
    if (channel.source) {
        channel.source->start(channel, channel.format);
        return true;
    }
    // A streaming sound without a format yet waits in the list; it starts once data is there.
    if (!followLiveRecord(channel))
        return true;
    const SoundFormat& format = channel.format;
    setUpRateConversion(channel);
    if (channel.refillCallback) {
        // The pulls without samples a stream may make at first: its length in milliseconds (taken
        // as one block) and 8 more.
        const int64_t length = format.sampleCount;
        // A block of 2,304 samples at 22,050 Hz gives 22 samples per millisecond and 2304 / 22 + 8
        // = 112 retries. A rate below 1,000 would make the divisor 0, so the length plus 1 is used
        // then.
        const int64_t perMs = format.sampleRate / 1000;
        channel.stream = {};
        channel.stream.retries = int32_t(std::min<int64_t>(perMs > 0 ? length / perMs + 8 : length + 1, INT32_MAX));
    }
    // Start, in and out points count 44.1 kHz samples, while the position counts frames at the
    // sound's own rate. An in point of 44,100 in an 11 kHz sound, with a shift of 2, is frame
    // 11,025.
    const int shift = format.rateShift();
    int64_t in = channel.startSample;
    int64_t out = INT64_MAX;
    // Counts of 0 and 1 both play the sound once. A count of 3 leaves two returns to the loop
    // start.
    int32_t loops = channel.loopCount;
    if (channel.hasInfo) {
        const SoundInfo& info = channel.info;
        if (info.flags & SoundInfo::kHasInPoint)
            in = info.inPoint;
        if (info.flags & SoundInfo::kHasOutPoint)
            out = info.outPoint;
        if (info.flags & SoundInfo::kHasLoops)
            loops = info.loopCount;
    }
    // A loop count is how many times the sound plays.
    channel.loopsLeft = std::max(loops - 1, 0);
    // Loops go back to the in point, not to the beginning of the data. A negative start is taken
    // as 0.
    channel.position = channel.loopStart = std::max<int64_t>(in, 0) >> shift;
    // A compressed event sound plays through its codec's decoder, which reads the channel's own
    // copy of the format and is skipped to the start.
    if (!channel.refillCallback && !isRawPcm(format) && (format.dataResolver || isGenerated(format))
        && !channel.sampleDecoder) {
        // The result may be null for a codec without a built-in decoder. The channel is then kept
        // in the list but renders nothing.
        channel.sampleDecoder = createBuiltinSoundDecoder(format.codecValue());
        if (channel.sampleDecoder) {
            // The decoder is given the address of the channel's own format, not the live record's,
            // so what followLiveRecord copies there later is what the decoder reads.
            channel.sampleDecoder->setUp(&channel.format, 1, 0);
            // A null destination makes the decoder run through the frames without storing them,
            // which moves it to the start point.
            if (channel.position > 0)
                channel.sampleDecoder->decode(nullptr, int32_t(std::min<int64_t>(channel.position, INT32_MAX)), 0);
        }
    }
    // Raw data cannot be read past its last whole frame, so its length limits the range. A decoder
    // finds the end of its data itself and gets no such limit.
    const int64_t held = channel.sampleDecoder
        ? INT64_MAX
        : format.sampleDataLength / std::max(sm::bytesPerFrame(format.format & 0x0F), 1);
    // For a decoded sound a count of 0 means not known, and it plays until the decoder gives
    // nothing more. Raw sounds use the count as it is.
    const int64_t counted = format.sampleCount ? int64_t(format.sampleCount) : INT64_MAX;
    // The smallest limit wins. A raw 16-bit stereo sound with no out point, a count of 5,000 and
    // 16,000 bytes ends at frame 4,000, since its data holds no more.
    channel.end = std::min(
        { std::max<int64_t>(out, 0) >> shift, channel.sampleDecoder ? counted : int64_t(format.sampleCount), held });
    // A stream is fed block by block; a sound of a codec without a decoder, or one without data, is
    // kept with nothing to play it.
    if (channel.refillCallback || (!isRawPcm(format) && !channel.sampleDecoder)
        || (!format.dataResolver && !channel.sampleDecoder))
        return true;
    return channel.position < channel.end;
}

void SoundMix::setUpRateConversion(SoundChannel& channel) const
{
    static constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    const int32_t rate = channel.format.playbackRate();
    // The rates 8,000 and 16,000 are not in the table, so both G.711 codecs, Speex and the two
    // Nellymoser codecs with a rate of their own get a converter. Table rates differ by powers of
    // two, and finishRender handles those.
    if (rate == kRates[channel.format.rateCode()] || channel.format.codecValue() == kGeneratedCodec) {
        channel.conversion.reset();
        return;
    }
    if (!channel.conversion)
        channel.conversion = std::make_unique<ChannelRateConversion>();
    channel.conversion->converter.reset(rate, kRates[sm::rateCode(m_format)]);
    // Frames held from an earlier start belong to old sound, so both indexes go back to 0.
    channel.conversion->readAt = channel.conversion->count = 0;
}

// Marks the matching channels and unlinks them in one locked step, along with those that had
// stopped earlier. The predicate runs with m_lock held and must not call a mixer method that takes
// it. A channel that is already stopped is not passed to the predicate.
template <typename Pred> void SoundMix::removeWhere(Pred pred)
{
    std::vector<SoundChannel*> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Entry& entry : m_channels)
            entry.channel->stopped = entry.channel->stopped || pred(*entry.channel);
        unlinkStopped(dropped);
    }
    for (SoundChannel* channel : dropped)
        channel->release();
    flushDemand();
}

void SoundMix::stopChannel(SoundChannel* channel)
{
    removeWhere([&](const SoundChannel& c) { return &c == channel; });
}

void SoundMix::removeTimelineChannels(const void* timeline)
{
    removeWhere([&](const SoundChannel& c) { return c.sourceTimeline == timeline; });
}

void SoundMix::stopSoundEverywhere(const void* sound)
{
    if (sound)
        removeWhere([&](const SoundChannel& c) { return c.sound == sound; });
}

void SoundMix::stopAll()
{
    removeWhere([](const SoundChannel&) { return true; });
}

// The order matters: removing the channels can add their pending completions to the list, and
// taking the completions afterwards catches those as well as older ones.
void SoundMix::stopPlayer(const void* player)
{
    removeWhere([&](const SoundChannel& c) { return c.player == player; });
    // Its completions are not delivered any more.
    for (SoundChannel* channel : takeCompletions(player))
        channel->release();
}

void SoundMix::stopMovie(const void* movie)
{
    // A null movie would match the channels that have no owner movie, so it stops nothing.
    if (movie)
        removeWhere([&](const SoundChannel& c) { return c.ownerMovie == movie; });
}

// nameMatches is called under m_lock, and only for channels of the given movie.
void SoundMix::stopMovieSoundsNamed(
    const void* movie, bool (*nameMatches)(const void* sound, const void* name), const void* name)
{
    if (movie && nameMatches)
        removeWhere([&](const SoundChannel& c) { return c.ownerMovie == movie && nameMatches(c.sound, name); });
}

void SoundMix::stopPlayerSoundsWhere(
    const void* player, bool (*reachable)(const SecurityContext* context, const void* by), const void* by)
{
    removeWhere([&](const SoundChannel& c) { return c.player == player && reachable(c.ownerContext, by); });
}

// The counterpart of stopPlayerSoundsWhere: it looks for channels which that call would leave
// playing. Stopped channels still in the list do not count.
bool SoundMix::hasUnreachableChannels(
    const void* player, bool (*reachable)(const SecurityContext* context, const void* by), const void* by) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Entry& entry : m_channels) {
        const SoundChannel& c = *entry.channel;
        if (c.player == player && !c.stopped && !reachable(c.ownerContext, by))
            return true;
    }
    return false;
}

// The channels hold the target as a plain pointer, so it is cleared in both lists before the
// target goes away. A waiting completion stays in its list without a target.
void SoundMix::forgetTarget(const void* target)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (Entry& entry : m_channels)
        if (entry.channel->target == target)
            entry.channel->target = nullptr;
    for (SoundChannel* channel : m_completions)
        if (channel->target == target)
            channel->target = nullptr;
}

// Gives -1 when no running channel has this target. With several, the one added last decides.
int64_t SoundMix::observedPosition(const void* target) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    int64_t position = -1;
    for (const Entry& entry : m_channels)
        if (target && entry.channel->target == target && !entry.channel->stopped)
            position = entry.channel->observedSamples;
    return position;
}

void SoundMix::reparentChannels(const void* movie, const void* root)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (Entry& entry : m_channels) {
        // A channel whose owner would become the very movie it had is left without an owner, and
        // stopMovie for that movie no longer reaches it.
        if (movie && entry.channel->ownerMovie == movie)
            entry.channel->ownerMovie = root == movie ? nullptr : root;
    }
}

// mixBuffer passes over paused channels, so their position stands still and they go on from the
// same sample afterwards.
void SoundMix::setPlayerPaused(const void* player, bool paused)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (Entry& entry : m_channels) {
        if (entry.channel->player == player) {
            entry.channel->paused = paused;
            entry.channel->holdPullClock();
        }
    }
}

void SoundMix::setPlayerMuted(const void* player, bool muted)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The old entry is erased first, so a player muted twice is listed once and a single unmute
    // clears it. addChannel reads this list for channels that come later.
    std::erase(m_mutedPlayers, player);
    if (muted)
        m_mutedPlayers.push_back(player);
    for (Entry& entry : m_channels) {
        if (entry.channel->player == player)
            entry.channel->playerMuted = muted;
    }
}

// A channel that has stopped but is not yet unlinked still counts as playing here.
bool SoundMix::isSoundPlaying(const void* sound) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(
        m_channels.begin(), m_channels.end(), [&](const Entry& e) { return sound && e.channel->sound == sound; });
}

// The values are read under one lock, so they belong to the same moment between two mixes. Without
// a device the play position is worked out with a clock of -1.
SoundMix::StreamPlayback SoundMix::streamPlayback(const SoundChannel& channel, int64_t samplesPerFrame) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    StreamPlayback playback;
    playback.attached = channel.attached;
    playback.stopped = channel.stopped;
    playback.ended = channel.stream.ended;
    playback.drained = channel.stream.drained;
    playback.frames = channel.playPosition(m_device ? m_device->clockMs() : -1, samplesPerFrame, true);
    return playback;
}

void SoundMix::setDevice(SoundOutputDevice* device)
{
    // Closed outside the lock: a device's close waits for its callback, which takes the lock.
    closeOutput();
    std::lock_guard<std::mutex> guard(m_lock);
    m_device = device;
    if (!device)
        return;
    // The proposal: 44.1 kHz 16-bit stereo, 4 buffers of 4096 bytes.
    uint8_t format = sm::kDeviceFormat;
    int32_t count = 4;
    int32_t bytes = 4096;
    // The device may change the three proposed values, so the sizes below are worked out from what
    // it leaves in them.
    device->getOutputFormat(format, count, bytes);
    m_format = format & 0x0F;
    count = std::clamp(count, 1, 8);
    m_deviceBuffers = count;
    // Cut down to whole frames: 4,096 bytes of 16-bit stereo are 1,024 frames, and 4,098 bytes
    // give the same. At least one frame is kept.
    m_bufferFrames = std::max(bytes / sm::bytesPerFrame(m_format), 1);
    m_bufferBytes = m_bufferFrames * sm::bytesPerFrame(m_format);
    m_buffers.assign(size_t(count), std::vector<uint8_t>(size_t(m_bufferBytes)));
    m_headers.assign(size_t(count), SoundBufferHeader {});
    // Each header points into the buffer of the same index, and the index is also how the device
    // names the buffer in fillBuffer and releaseBuffer.
    for (int32_t i = 0; i < count; ++i)
        m_headers[size_t(i)] = { false, m_buffers[size_t(i)].data(), m_bufferBytes, i };
    // One slot for each channel that can be mixed, since mixSaturating reads all of them together.
    m_scratch.assign(size_t(kMaxChannels) * size_t(m_bufferBytes), 0);
    // The worst case is a 44.1 kHz source on a 5.5 kHz device, which takes 8 source frames for a
    // device frame, each up to 4 bytes in 16-bit stereo.
    m_source.assign(size_t(m_bufferFrames) * 8 * 4, 0);
    m_work.assign(size_t(m_bufferFrames) * 8 * 2, 0);
    m_converted.assign((size_t(m_bufferFrames) + ChannelRateConversion::kHoldSamples + 16) * 2 * sizeof(int16_t), 0);
    m_sums.assign(1024, 0);
}

bool SoundMix::openOutput()
{
    bool open = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        open = openOutputLocked();
    }
    flushDemand();
    return open;
}

// Needs m_lock held, and the caller has to call flushDemand after dropping it. An output that is
// already open is left as it is and answers true.
bool SoundMix::openOutputLocked()
{
    if (!m_device)
        return false;
    if (m_device->isDeviceOpen())
        return true;
    m_emptyMixes = 0;
    for (SoundBufferHeader& header : m_headers)
        m_device->prepareBuffer(header);
    if (!m_device->openDevice(m_format))
        return false;
    // The buffers the device starts with are silence.
    const int32_t primed = std::min(m_device->buffersToPrime(int32_t(m_headers.size())), int32_t(m_headers.size()));
    // The open state is tested before each write and again for the result, because a write can end
    // with the device closed.
    for (int32_t i = 0; i < primed && m_device->isDeviceOpen(); ++i) {
        SoundBufferHeader& header = m_headers[size_t(i)];
        std::memset(header.data, sm::silenceOf(m_format), size_t(m_bufferBytes));
        header.dueMs = -1;
        header.busy = true;
        m_device->writeBuffer(header);
    }
    // The first channel's player hears that sound plays.
    if (m_device->isDeviceOpen() && !m_channels.empty())
        noteDemand(m_channels.front().channel->player, 1);
    return m_device->isDeviceOpen();
}

// Must be called without m_lock. The device is closed before the lock is taken, since its close
// waits for a callback that needs the lock. The channels stay in the list, so opening the output
// again goes on with them.
void SoundMix::closeOutput()
{
    if (!m_device || !m_device->isDeviceOpen())
        return;
    m_device->closeDevice();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // No buffer is with the device any more. The due times are cleared so that a time from
        // before the close is not booked when the output runs again.
        for (SoundBufferHeader& header : m_headers) {
            header.busy = false;
            header.dueMs = -1;
        }
        for (Entry& entry : m_channels) {
            entry.channel->lastBufferDoneMs = -1;
            entry.channel->holdPullClock();
        }
        // The first channel's player hears that sound stopped.
        if (!m_channels.empty())
            noteDemand(m_channels.front().channel->player, -1);
    }
    flushDemand();
}

bool SoundMix::applicationInactive() { return applicationInactiveFlag.load(); }

void SoundMix::becomeActive() { applicationInactiveFlag.store(false); }

// Marks a buffer as back from the device, which lets resignActive fill it again. An index outside
// the list is ignored.
void SoundMix::releaseBuffer(int32_t index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (index >= 0 && index < int32_t(m_headers.size()))
        m_headers[size_t(index)].busy = false;
}

// Fills up to eight buffers ahead, adding to the device's own number where needed, so that sound
// is queued for the time the application is inactive. The flag is set even when the output is
// closed.
void SoundMix::resignActive()
{
    applicationInactiveFlag.store(true);
    if (!isOutputOpen())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    constexpr int32_t kMaxBuffers = 8;
    for (int32_t i = 0; i < kMaxBuffers; ++i) {
        if (i >= int32_t(m_headers.size())) {
            // Growing m_buffers moves the inner vectors, and a moved vector keeps its storage, so
            // the addresses in the earlier headers stay valid.
            m_buffers.emplace_back(size_t(m_bufferBytes));
            m_headers.push_back({ false, m_buffers.back().data(), m_bufferBytes, i });
        }
        SoundBufferHeader& header = m_headers[size_t(i)];
        if (header.busy)
            continue;
        // A buffer back from the device: its channels' samples count as played at its due time.
        if (header.dueMs >= 0) {
            for (Entry& entry : m_channels)
                entry.channel->onBufferDone(i, header.dueMs);
        }
        header = { false, m_buffers[size_t(i)].data(), m_bufferBytes, i };
        m_device->prepareBuffer(header);
        // Set before the mix, because finishRender books the samples it renders under this index
        // and onBufferDone asks for them by the same one.
        m_filling = i;
        mixBuffer(header.data);
        tapBuffer(header.data);
        header.busy = true;
        m_device->writeBuffer(header);
    }
}

// The tap is called with m_lock held, so once this returns the former tap gets no further calls.
void SoundMix::setOutputTap(SoundOutputTap* tap)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tap = tap;
}

void SoundMix::tapBuffer(const uint8_t* data)
{
    static constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    if (m_tap)
        m_tap->mixed(data, m_bufferFrames, kRates[sm::rateCode(m_format)], sm::channelsOf(m_format),
            (m_format & sm::k16Bit) != 0);
}

// Setting the mode already in force does nothing, so the device's category is not applied again.
void SoundMix::setPlaybackMode(int32_t mode)
{
    if (mode == m_playbackMode)
        return;
    m_playbackMode = mode;
    applySession();
}

void SoundMix::setSpeakerphone(bool on)
{
    m_speakerphone = on;
    ++m_routeUpdates;
    if (m_device)
        m_device->setSpeakerphone(on);
}

void SoundMix::applySession()
{
    // The category of the mode, then the speaker route (forced in voice mode when asked for).
    constexpr uint32_t kMedia = 'm' << 24 | 'e' << 16 | 'd' << 8 | 'i';
    constexpr uint32_t kPlayAndRecord = 'p' << 24 | 'l' << 16 | 'a' << 8 | 'r';
    constexpr uint32_t kAmbient = 'a' << 24 | 'm' << 16 | 'b' << 8 | 'i';
    // A mode outside 0 to 2 is kept by setPlaybackMode but changes neither the category nor the
    // device.
    if (m_playbackMode < 0 || m_playbackMode > 2)
        return;
    // The categories are four letters packed with the first in the top byte, so "medi" is
    // 0x6D656469.
    m_category = m_playbackMode == 0 ? kMedia : m_playbackMode == 1 ? kPlayAndRecord : kAmbient;
    ++m_routeUpdates;
    if (m_device)
        m_device->applyCategory(m_playbackMode);
}

bool SoundMix::isOutputOpen() const { return m_device && m_device->isDeviceOpen(); }

// Takes back one buffer, books it as played, fills it and hands it to the device again. The lock
// is held throughout, so a method that changes channels waits for the mix to end, and a mix sees
// no half-made change.
void SoundMix::fillBuffer(int32_t index, bool silent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_device || index < 0 || index >= int32_t(m_headers.size()))
        return;
    SoundBufferHeader& header = m_headers[size_t(index)];
    // The device played it: the channels' samples in it count as played, at its due time.
    for (Entry& entry : m_channels)
        entry.channel->onBufferDone(index, header.dueMs);
    // Cleared only after onBufferDone has used it, so that the same due time is not booked twice.
    header.dueMs = -1;
    m_device->unprepareBuffer(header);
    m_filling = index;
    // A silent buffer skips the mix, so the channels do not move on and lose no sound.
    if (silent)
        std::memset(header.data, sm::silenceOf(m_format), size_t(m_bufferBytes));
    else
        mixBuffer(header.data);
    tapBuffer(header.data);
    header.busy = true;
    m_device->writeBuffer(header);
    if (!m_device->keepsExtraBuffers())
        dropIdleExtraBuffer();
}

// Gives up at most one added buffer per call, and only the last, because a header's index has to
// match its place in the list. A busy one is still with the device and stays for a later call.
void SoundMix::dropIdleExtraBuffer()
{
    if (int32_t(m_headers.size()) <= m_deviceBuffers || m_headers.back().busy)
        return;
    m_headers.pop_back();
    m_buffers.pop_back();
}

void SoundMix::paceOutput()
{
    // Not under the lock: the step may have buffers mixed again.
    if (m_device && m_device->hasError())
        m_device->pace();
}

void SoundMix::mixBuffer(uint8_t* out)
{
    const uint8_t* sources[kMaxChannels];
    const void* contributors[kMaxChannels] = {};
    int count = 0;
    bool waiting = false;
    for (Entry& entry : m_channels) {
        SoundChannel& channel = *entry.channel;
        // The arrays above hold kMaxChannels entries, so channels beyond that number are left out
        // of this buffer.
        if (channel.stopped || channel.paused || count == kMaxChannels)
            continue;
        // A streaming sound whose first frame has not come waits for its start: the output is not
        // idle meanwhile.
        waiting = waiting || (channel.streaming && channel.liveRecord && channel.liveRecord->format == 0);
        // The slot is chosen by the number of channels that gave sound. One that renders nothing
        // leaves its slot to the next.
        uint8_t* scratch = m_scratch.data() + size_t(count) * size_t(m_bufferBytes);
        if (renderChannel(channel, scratch)) {
            contributors[count] = channel.securityContext;
            sources[count++] = scratch;
        }
    }
    // closeWhenIdle reads this count. Any sound, or a streaming channel still waiting for its
    // format, sets it back to 0, while paused channels do not.
    m_emptyMixes = count == 0 && !waiting ? m_emptyMixes + 1 : 0;
    sm::mixSaturating(sources, count, m_bufferFrames * sm::channelsOf(m_format), m_format, m_sums.data(), out);
    if (m_captureSpectrum) {
        SpectrumSnapshot& snapshot = m_spectrum;
        std::fill(std::begin(snapshot.contexts), std::end(snapshot.contexts), nullptr);
        const int channels = sm::channelsOf(m_format);
        const bool wide = m_format & 2;
        for (int i = 0; i < SpectrumSnapshot::kSamples; ++i) {
            int16_t left = 0, right = 0;
            if (count > 0 && i < m_bufferFrames && wide) {
                const auto* samples = reinterpret_cast<const int16_t*>(out);
                left = samples[i * channels];
                // In mono the offset is 0, so both sides get the same sample.
                right = samples[i * channels + channels - 1];
            } else if (count > 0 && i < m_bufferFrames) {
                // 8-bit samples are unsigned around 128: a byte of 128 becomes 0, 255 becomes
                // 32,512 and 0 becomes -32,768. Positions past the end of the buffer stay 0.
                left = int16_t((out[i * channels] - 128) << 8);
                right = int16_t((out[i * channels + channels - 1] - 128) << 8);
            }
            snapshot.left[i] = left;
            snapshot.right[i] = right;
        }
        // Only channels that gave sound are listed, and the remaining entries stay null from the
        // fill above.
        std::copy(contributors, contributors + count, snapshot.contexts);
    }
}

void SoundMix::refreshDisplayTransforms()
{
    std::vector<SoundChannel*> owned;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Entry& entry : m_channels) {
            if (entry.channel->ownerDisplay && !entry.channel->stopped) {
                // The reference keeps the channel alive while the hook runs without the lock, even
                // if the mixer drops the channel meanwhile.
                entry.channel->retain();
                owned.push_back(entry.channel);
            }
        }
    }
    // The hook reads the display tree, which the player thread owns; the lock is taken again only
    // to store each result.
    constexpr int32_t kMaxDepth = 64;
    sm::SoundTransform chain[kMaxDepth];
    for (SoundChannel* channel : owned) {
        // The answer is held to the size of the array, so a count below 0 or above 64 cannot lead
        // the loop outside it. Without a hook the default transform is stored.
        const int32_t count = m_displayTransformHook
            ? std::clamp(m_displayTransformHook(channel->ownerDisplay, chain, kMaxDepth), 0, kMaxDepth)
            : 0;
        sm::SoundTransform combined;
        for (int32_t i = 0; i < count; ++i)
            combined = sm::combine(combined, chain[i]);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // finishRender reads this transform under the same lock, so it gets either the old one
            // or the new one whole.
            channel->displayTransform = combined;
        }
        channel->release();
    }
}

// Clears the plain pointer in both lists. Without an owner display, finishRender goes back to the
// channel's own transform if it has one.
void SoundMix::forgetDisplay(const void* display)
{
    if (!display)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    auto forget = [&](SoundChannel* channel) {
        if (channel->ownerDisplay == display) {
            channel->ownerDisplay = nullptr;
            channel->displayTransform = sm::SoundTransform {};
        }
    };
    for (Entry& entry : m_channels)
        forget(entry.channel);
    for (SoundChannel* channel : m_completions)
        forget(channel);
}

void SoundMix::feedStreams()
{
    std::vector<SoundChannel*> streams;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Entry& entry : m_channels) {
            if (!entry.channel->stopped && entry.channel->refillCallback && entry.channel->decoder()) {
                entry.channel->retain();
                streams.push_back(entry.channel);
            }
        }
    }
    // Two rounds of every buffer ahead, at 44.1 kHz; the refill runs without the lock, since it
    // may start sounds.
    const int64_t ahead = int64_t(std::max(m_bufferFrames, 1)) * std::max<int64_t>(int64_t(m_headers.size()), 2) * 2;
    for (SoundChannel* channel : streams) {
        // A decoder of another type gives null here, and the loop below does not run for it.
        auto* queue = dynamic_cast<StreamBlockQueue*>(channel->decoder());
        const int64_t need = ahead >> channel->format.rateShift();
        // The stopped flag is read in each round because a refill may stop its own channel. The
        // limit of 256 rounds ends the loop for a stream whose blocks add too little to reach the
        // goal.
        for (int round = 0; queue && !channel->stopped && queue->framesWaiting() < need && round < 256; ++round) {
            // Any other answer than 1 ends the stream once what waits has played (a block handed
            // over later starts it again); an answer of 1 without a block (a frame without one) is
            // a block of silence.
            const int64_t taken = queue->entriesTaken();
            if (channel->refill() != 1) {
                queue->markEnded();
                break;
            }
            if (queue->entriesTaken() == taken) {
                // A block of silence with no samples would not bring the queue closer to its goal,
                // so the feeding ends for now.
                if (channel->format.sampleCount == 0)
                    break;
                queue->takeSilence(channel->format.sampleCount);
            }
        }
        channel->release();
    }
}

// False means that the stream adds nothing to this buffer and its counts stay as they are. The
// samples decoded here are 16-bit.
bool SoundMix::renderStream(SoundChannel& channel, uint8_t* out)
{
    auto* queue = dynamic_cast<StreamBlockQueue*>(channel.decoder());
    // Keeps the rate and stereo bits and sets the 16-bit one: 0x09, which is 22 kHz 8-bit stereo,
    // becomes 0x0B.
    uint8_t from = uint8_t((channel.format.format & 0x0D) | 0x02);
    const int channels = sm::channelsOf(from);
    int64_t frames = sourceFrames(channel, from);
    auto* samples = reinterpret_cast<int16_t*>(m_source.data());
    StreamBlockState& state = channel.stream;
    int32_t decoded = 0;
    if (queue) {
        decoded = queue->fill(state, samples, int32_t(frames), channels);
    } else {
        // Without a decoder its blocks are silence.
        std::memset(samples, 0, size_t(frames * channels) * sizeof(int16_t));
    }
    // The owner movie stopped streaming: the stream ends here, its completion pending.
    if (channel.ownerStoppedStreaming) {
        channel.stopped = true;
        channel.completionPending = true;
    }
    // Nothing has come yet (or the stream ended, or is starved): the stream keeps its place.
    const bool held = channel.conversion && channel.conversion->count > channel.conversion->readAt;
    if (decoded <= 0 && !held)
        return false;
    // Muting comes after decoding, so a muted stream keeps moving and is at the right place when
    // it is heard again.
    if (channel.playerMuted)
        std::memset(samples, 0, size_t(frames * channels) * sizeof(int16_t));
    const int64_t wanted = frames;
    frames = convertRate(channel, from, frames);
    // Taken before finishRender moves the count on, since the fade below has to start at this
    // buffer's first sample.
    const int64_t envelopeAt = channel.playedSamples;
    // Only decoded samples count as played (not the silence of gaps).
    const int deviceRate = sm::rateCode(m_format);
    const int64_t bufferSamples = int64_t(m_bufferFrames) << (3 - deviceRate);
    // Booked in proportion to what was decoded: with 256 of 512 wanted frames and a buffer worth
    // 1,024 samples, 512 count as played.
    const int64_t counted = wanted > 0 ? std::min<int64_t>(bufferSamples * decoded / wanted, bufferSamples) : 0;
    finishRender(channel, from, frames, out, held && decoded <= 0 ? bufferSamples : counted);
    // The position observer of an older-model Sound's stream: where it started and what it played.
    if (channel.target && !channel.scriptChannel)
        channel.observedSamples = channel.startSample + channel.playedSamples;
    if (channel.fadeIn) {
        // The stream's first buffer rises from silence over at most a quarter of a second.
        channel.fadeIn = false;
        const SoundEnvelopePoint rise[2] = { { uint32_t(envelopeAt), 0, 0 },
            { uint32_t(envelopeAt + std::min<int64_t>(bufferSamples, 11025)), 32768, 32768 } };
        sm::applyEnvelope(out, m_bufferFrames, m_format, rise, 2, envelopeAt);
    }
    return true;
}

// Gives how many source frames one device buffer needs. For 1,024 device frames at 44.1 kHz, an 11
// kHz source without a converter gives 1024 >> 2 = 256.
int64_t SoundMix::sourceFrames(const SoundChannel& channel, uint8_t from) const
{
    if (const ChannelRateConversion* conversion = channel.conversion.get()) {
        // Whole decoder steps, so that a decoder is always asked for the same count (a G.711
        // decoder's loss concealment starts again whenever the count changes).
        const int64_t held = conversion->count - conversion->readAt;
        const int64_t needed = std::max<int64_t>(conversion->converter.inputFramesFor(m_bufferFrames - held), 0);
        constexpr int64_t step = ChannelRateConversion::kDecoderStep;
        // Rounding up can give more than this buffer uses; convertRate holds the rest for the next
        // one.
        return (needed + step - 1) / step * step;
    }
    const int rate = sm::rateCode(from);
    const int deviceRate = sm::rateCode(m_format);
    return rate <= deviceRate ? m_bufferFrames >> (deviceRate - rate) : int64_t(m_bufferFrames) << (rate - deviceRate);
}

// Converts m_source in place to exactly one buffer at the device's rate and changes `from` to
// match, so that finishRender sees at most a difference in sample size or channels. A channel
// without a converter passes through unchanged.
int64_t SoundMix::convertRate(SoundChannel& channel, uint8_t& from, int64_t frames)
{
    ChannelRateConversion* conversion = channel.conversion.get();
    if (!conversion)
        return frames;
    // The held frames first, then the new ones; what does not fit into this buffer is held.
    const int channels = sm::channelsOf(from);
    auto* converted = reinterpret_cast<int16_t*>(m_converted.data());
    const int32_t held = conversion->count - conversion->readAt;
    std::memcpy(converted, conversion->held + int64_t(conversion->readAt) * channels,
        size_t(held) * size_t(channels) * sizeof(int16_t));
    const int32_t room = int32_t(m_converted.size() / sizeof(int16_t) / size_t(channels)) - held;
    int32_t consumed = 0;
    const int32_t made = conversion->converter.convert(reinterpret_cast<const int16_t*>(m_source.data()),
        int32_t(frames), channels, converted + int64_t(held) * channels, room, channels, consumed);
    const int32_t total = held + made;
    const int32_t played = std::min(total, m_bufferFrames);
    // With 1,100 frames at hand and a buffer of 1,024, 76 are kept. What exceeds the hold area is
    // dropped.
    const int32_t kept = std::min(total - played, ChannelRateConversion::kHoldSamples / channels);
    std::memcpy(
        conversion->held, converted + int64_t(played) * channels, size_t(kept) * size_t(channels) * sizeof(int16_t));
    conversion->readAt = 0;
    conversion->count = kept;
    std::memcpy(m_source.data(), converted, size_t(played) * size_t(channels) * sizeof(int16_t));
    // When the converter gives too little, the rest of the buffer is zeros, which is silence for
    // 16-bit samples.
    std::memset(m_source.data() + size_t(played) * size_t(channels) * sizeof(int16_t), 0,
        size_t(m_bufferFrames - played) * size_t(channels) * sizeof(int16_t));
    // Sample size and channels stay, and the rate code becomes the device's.
    from = uint8_t((from & 0x03) | (m_format & 0x0C));
    return m_bufferFrames;
}

// Fills one buffer from the channel's source, through the speed-up filter when there is one for
// this format. False means the source had nothing, and the channel keeps its place.
bool SoundMix::renderPulled(SoundChannel& channel, uint8_t* out)
{
    const uint8_t from = uint8_t(channel.source->formatBits() & 0x0F);
    const int rate = sm::rateCode(from);
    const int deviceRate = sm::rateCode(m_format);
    const int64_t frames
        = rate <= deviceRate ? m_bufferFrames >> (deviceRate - rate) : int64_t(m_bufferFrames) << (rate - deviceRate);
    const int bpf = sm::bytesPerFrame(from);
    ChannelRateChange* change = channel.rateChange();
    const int32_t interval = channel.catchUpInterval.load();
    int64_t got = 0;
    if (change && change->format == from) {
        // Through the speed-up filter: the frames held from the last buffer, then the rest pulled
        // (a share more while catching up) and filtered; what does not fit waits for the next
        // buffer. The filter gives whole blocks, so it may take more than one pull.
        const int32_t strength = std::max(interval, 0);
        const int channels = sm::channelsOf(from);
        auto* samples = reinterpret_cast<int16_t*>(m_source.data());
        const int64_t capacity = int64_t(m_source.size()) / bpf;
        const int64_t have = std::min<int64_t>(change->heldFrames, frames);
        std::memcpy(samples, change->held, size_t(have * bpf));
        // The frames not used move to the front. The ranges can overlap, hence memmove.
        std::memmove(change->held, change->held + have * channels, size_t((change->heldFrames - have) * bpf));
        change->heldFrames -= int32_t(have);
        int64_t made = have;
        for (int round = 0; made < frames && round < 4; ++round) {
            const int64_t rest = frames - made;
            // The share is one frame in strength - 1: at a strength of 5 and 1,000 frames to go,
            // 1000 / 4 + 1 = 251 more are pulled. Strengths of 0 and 1 pull nothing extra, and the
            // test keeps the divisor from being 0.
            const int64_t extra = strength > 1 ? rest / (strength - 1) + 1 : 0;
            // At least what completes the filter's next block, so that each pull gives sound.
            const int64_t wanted = std::max<int64_t>(rest + extra, change->filter.framesToNextBlock());
            const int64_t pull = std::min<int64_t>({ wanted, capacity - made, TempoFilter::kMaxFrames });
            const int64_t pulled = pull > 0
                ? std::min<int64_t>(channel.source->fill(m_source.data() + made * bpf, uint32_t(pull)), pull)
                : 0;
            if (pulled <= 0)
                break;
            // `got` counts frames taken from the source and `made` counts frames after the filter.
            // The budget below is charged with the first, the buffer is filled with the second.
            got += pulled;
            made += change->filter.process(
                samples + made * channels, int32_t(pulled), strength, int32_t((capacity - made) * bpf), from);
        }
        if (made > frames) {
            const int64_t keep = std::min<int64_t>(made - frames, ChannelRateChange::kHoldFrames - change->heldFrames);
            std::memcpy(
                change->held + int64_t(change->heldFrames) * channels, samples + frames * channels, size_t(keep * bpf));
            change->heldFrames += int32_t(keep);
            made = frames;
        }
        if (made <= 0)
            return false;
        // A buffer made of held frames alone took nothing from the source, so no pull is noted for
        // it.
        if (got > 0)
            channel.notePull(channel.source->clockMs());
        std::memset(m_source.data() + made * bpf, sm::silenceOf(from), size_t((frames - made) * bpf));
    } else {
        got = std::min<int64_t>(channel.source->fill(m_source.data(), uint32_t(frames)), frames);
        // Nothing decoded yet (or the source is starved): the channel keeps its place.
        if (got <= 0)
            return false;
        channel.notePull(channel.source->clockMs());
        std::memset(m_source.data() + got * bpf, sm::silenceOf(from), size_t((frames - got) * bpf));
    }
    finishRender(channel, from, frames, out);
    channel.clockSamples.store(channel.playedSamples);
    // A channel with a reset callback plays its budget, then asks for a new one.
    if (channel.resetCallback && channel.sampleBudget.fetch_sub(got << (3 - rate)) - (got << (3 - rate)) <= 0
        && channel.resetCallback(channel, channel.resetOwner) != 1) {
        // Reached when the budget is used up and the callback's answer is not 1. fetch_sub gives
        // the value before the subtraction, so the pulled amount is taken off again for the test:
        // from 3,000, pulls of 1,024 at 44.1 kHz leave 1,976, then 952, then -72, and the third
        // one asks.
        channel.finished.store(true);
        channel.stopped = true;
    }
    return true;
}

// Renders one buffer of a channel in the device's format and returns whether it gave sound. Pulled
// and streamed channels go to their own methods, and the rest of this one plays event sounds, raw
// or through a decoder.
bool SoundMix::renderChannel(SoundChannel& channel, uint8_t* out)
{
    if (channel.source)
        return renderPulled(channel, out);
    if (channel.refillCallback)
        return renderStream(channel, out);
    if (channel.liveRecord) {
        // Read before followLiveRecord overwrites the format, since the change from 0 is what
        // shows that the first frame has come.
        const bool hadFormat = channel.format.format != 0;
        if (!followLiveRecord(channel))
            return false;
        // A streaming sound whose first frame just arrived starts now.
        if (!hadFormat && channel.streaming && !startChannel(channel))
            return false;
        // The count is known once its load completes.
        if (channel.sampleDecoder && channel.format.sampleCount)
            channel.end = std::min<int64_t>(channel.end, channel.format.sampleCount);
        // Waiting for more data: silence, and nothing of the sound is used meanwhile.
        if (channel.liveRecord->isBuffering && !channel.liveRecord->loadFinished)
            return false;
    }
    const SoundFormat& format = channel.format;
    // Resolved again for each buffer, because the owner's data may have moved since the last one.
    // A generated sound has no data and passes on the strength of its decoder.
    const uint8_t* data = format.sampleData();
    if (channel.refillCallback || (!data && !(isGenerated(format) && channel.sampleDecoder))
        || (!isRawPcm(format) && !channel.sampleDecoder))
        return false;
    // Decoders give 16-bit samples at the format's rate and channels.
    uint8_t from = channel.sampleDecoder ? uint8_t((format.format & 0x0D) | 0x02) : uint8_t(format.format & 0x0F);
    int64_t frames = sourceFrames(channel, from);
    const int bpf = sm::bytesPerFrame(from);
    int64_t filled = 0;
    while (filled < frames) {
        // Ends at the nearer of the buffer's end and the sound's end. At the sound's end it is 0
        // and the loop goes on to the repeat or the finish.
        int64_t run = std::min(frames - filled, channel.end - channel.position);
        if (channel.conversion)
            run = std::min<int64_t>(run, ChannelRateConversion::kDecoderStep);
        if (run > 0 && channel.sampleDecoder) {
            const int32_t got = channel.sampleDecoder->decode(m_source.data() + filled * bpf, int32_t(run), 0);
            if (got <= 0 && channel.liveRecord && !channel.liveRecord->loadFinished) {
                // Ran out of data while it still loads: buffer until enough has come.
                channel.liveRecord->isBuffering = 1;
                std::memset(m_source.data() + filled * bpf, 0, size_t((frames - filled) * bpf));
                break;
            }
            if (got <= 0) {
                // The data ended before the counted samples: the sound ends here.
                channel.end = channel.position;
                continue;
            }
            filled += got;
            channel.position += got;
            continue;
        }
        if (run > 0) {
            std::memcpy(m_source.data() + filled * bpf, data + channel.position * bpf, size_t(run * bpf));
            filled += run;
            channel.position += run;
            continue;
        }
        // The second test keeps an empty range from repeating without filling anything, which
        // would hold the loop here for as many passes as are left.
        if (channel.loopsLeft > 0 && channel.loopStart < channel.end) {
            --channel.loopsLeft;
            channel.position = channel.loopStart;
            // Channels of the kinds above 9 count each pass from 0.
            if (channel.kind > kLastCountingKind) {
                std::fill(std::begin(channel.bufferSamples), std::end(channel.bufferSamples), 0);
                channel.completedSamples = 0;
            }
            if (channel.sampleDecoder) {
                // A decoder cannot jump back, so it is set up afresh and run forward to the loop
                // start without output.
                channel.sampleDecoder->setUp(&channel.format, 1, 0);
                if (channel.loopStart > 0)
                    channel.sampleDecoder->decode(nullptr, int32_t(std::min<int64_t>(channel.loopStart, INT32_MAX)), 0);
            }
            continue;
        }
        // The end: the rest is silence and the channel leaves at the next change of the list, its
        // completion pending.
        std::memset(m_source.data() + filled * bpf, sm::silenceOf(from), size_t((frames - filled) * bpf));
        channel.completionPending = true;
        // Only the marks are set here. The list is being walked by mixBuffer, so the channel must
        // not be unlinked now.
        channel.stopped = true;
        break;
    }
    // The position observer of an older-model Sound's event sound.
    if (channel.target && !channel.scriptChannel)
        channel.observedSamples = channel.position << (3 - ((format.format >> 2) & 3));
    frames = convertRate(channel, from, frames);
    finishRender(channel, from, frames, out);
    return true;
}

// Turns m_source into the channel's finished buffer. The envelope comes first, then the
// transforms, then the peaks, so the peaks show the levels after the volume changes. The counts
// move on last, since the envelope needs the position of the buffer's first sample.
void SoundMix::finishRender(SoundChannel& channel, uint8_t from, int64_t frames, uint8_t* out, int64_t counted)
{
    const int deviceRate = sm::rateCode(m_format);
    // Converted only when the formats differ.
    if (from == m_format)
        std::memcpy(out, m_source.data(), size_t(m_bufferBytes));
    else
        sm::convertFormat(m_source.data(), int(frames), from, m_format, channel.previousFrame, m_work.data(), out);
    if (channel.hasInfo && (channel.info.flags & SoundInfo::kHasEnvelope)) {
        // The record keeps its count as read, which can be above the eight points stored.
        const int points = std::min<int>(channel.info.envelopeCount, SoundInfo::kMaxEnvelopePoints);
        sm::applyEnvelope(out, m_bufferFrames, m_format, channel.info.envelope, points, channel.playedSamples);
    }
    if ((m_format & sm::k16Bit)
        && (channel.hasTransform || channel.globalTransform || channel.ownerDisplay || channel.ownerTransform)) {
        // A display object's sound takes its object's and ancestors' transforms instead of its own.
        sm::SoundTransform transform = channel.ownerDisplay ? channel.displayTransform
            : channel.hasTransform                          ? channel.transform
                                                            : sm::SoundTransform {};
        // The owner's transform is put around the channel's, and the global one is combined last.
        if (const int32_t* own = channel.ownerTransform)
            transform = sm::combine({ own[0], own[1], own[2], own[3], own[4] }, transform);
        if (const int32_t* global = channel.globalTransform)
            transform = sm::combine(transform, { global[0], global[1], global[2], global[3], global[4] });
        sm::applyTransform(reinterpret_cast<int16_t*>(out), m_bufferFrames, m_format & sm::kStereo, transform);
    }
    if (channel.measurePeaks && (m_format & sm::k16Bit)) {
        sm::peaks(reinterpret_cast<const int16_t*>(out), m_bufferFrames, m_format & sm::kStereo, channel.leftPeak,
            channel.rightPeak);
    }
    // Counted at 44.1 kHz whatever the device's rate: 1,024 frames on a 22 kHz device add 2,048.
    channel.playedSamples += int64_t(m_bufferFrames) << (3 - deviceRate);
    // The mask keeps the index within eight slots, which matches the largest number of buffers. A
    // negative count stands for the whole buffer, while streams pass the part that was really
    // decoded.
    channel.bufferSamples[m_filling & 7] += counted >= 0 ? counted : int64_t(m_bufferFrames) << (3 - deviceRate);
}

// The copy holds plain pointers without references, so a channel in it stays valid only while
// someone else holds one.
std::vector<SoundMix::Entry> SoundMix::channels() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_channels;
}

} // namespace tapestry
