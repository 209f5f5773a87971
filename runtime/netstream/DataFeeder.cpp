/*
 * Moves queued audio and video messages of a stream into the decode pipeline as samples.
 * feedingPass works on the earlier of the two queue heads, lets checkFormatChange settle a codec
 * change first and then hands the message to pushOne, which takes it off its queue once the
 * pipeline has accepted it. Configuration, key frames and markers to be replayed wait in
 * pendingSamples under messageLock and go ahead of any new message. startPointPass picks the time
 * where play restarts and, if a resync is due, seeks the pipeline there before those pending
 * samples are flushed.
 */
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

// The values of the audio and video queues are also array indexes: feedingPass keeps done[2] by
// them and finds the other queue as 1 - chosen, so they have to stay 0 and 1.
constexpr int32_t kAudioQueue = 0;
constexpr int32_t kVideoQueue = 1;
constexpr int32_t kDataQueue = 2;
// The AAC format number 10 left in the high four bits, so it compares with a tag byte masked by
// 0xF0: 0xAF & 0xF0 gives 0xA0.
constexpr uint32_t kAacByte = 0xA0;
constexpr uint32_t kFedAvcCodec = 7;

// The high four bits of the first byte, so 0x17 gives 1 and 0x27 gives 2. An empty message gives
// 0, which none of the frame type tests here match.
int32_t frameTypeOf(const MediaMessage* m) { return m->length() ? m->data()[0] >> 4 : 0; }

bool isVideoMessage(const MediaMessage* m) { return m->kind() == 1; }

// The bytes 0x17 0x00 match: codec 7 and packet type 0. Frame type 5 is left out because the
// second byte of such a message is a command code, so 0x57 0x00 is a command and not a header.
bool isFedAvcSequenceHeader(const MediaMessage* m)
{
    return isVideoMessage(m) && m->length() > 1 && (m->data()[0] & 0x0F) == kFedAvcCodec && m->data()[1] == 0
        && frameTypeOf(m) != 5;
}

// Same layout as the sequence header, with packet type 2: 0x17 0x02 matches.
bool isAvcEndOfSequence(const MediaMessage* m)
{
    return isVideoMessage(m) && m->length() > 1 && (m->data()[0] & 0x0F) == kFedAvcCodec && m->data()[1] == 2
        && frameTypeOf(m) != 5;
}

// The low four bits (rate, size, channels) play no part, so 0xAF 0x00 and 0xAE 0x00 both count as
// headers.
bool isAacSequenceHeader(const MediaMessage* m)
{
    return m->kind() == 0 && m->length() > 1 && (m->data()[0] & 0xF0) == kAacByte && m->data()[1] == 0;
}

bool isFedCommandFrame(const MediaMessage* m)
{
    return m->type() == 9 && m->length() > 0 && m->data()[0] >= 0x50 && m->data()[0] <= 0x5F;
}

// Frame types 1 to 3 are their own priority, types from 8 up count as 2, and the rest give 0. So
// 0x17 gives 1, 0x97 (type 9) gives 2 and 0x47 gives 0.
int32_t videoPriority(const MediaMessage* m)
{
    const int32_t frameType = frameTypeOf(m);
    if (frameType >= 1 && frameType <= 3)
        return frameType;
    return frameType >= 8 ? 2 : 0;
}

// The new reference is taken before the old one is dropped, so passing the sample that is already
// kept cannot destroy it. The caller's own reference is untouched.
void replaceKept(MediaSample*& kept, MediaSample* sample)
{
    sample->addRef();
    if (kept)
        kept->release();
    kept = sample;
}

MediaSample* startMarker(uint32_t time)
{
    auto* marker = new MediaSample();
    marker->kind = MediaSample::kMarker;
    marker->timeMs = time;
    marker->priority = 0;
    return marker;
}

bool isFedKeyFrame(const MediaMessage* m) { return m->length() > 0 && frameTypeOf(m) == 1; }

// A sample over the same message as a kept one, at another time: the kept sample may still be in
// the back buffer, whose order its time decides.
MediaSample* resentSample(const MediaSample* kept, uint32_t time)
{
    MediaSample* sample = kept->source ? MediaSample::fromMessage(kept->source, kept->kind) : new MediaSample();
    if (!kept->source) {
        sample->kind = kept->kind;
        sample->data = kept->data;
        sample->length = kept->length;
    }
    sample->priority = kept->priority;
    sample->codecClass = kept->codecClass;
    sample->timeMs = time;
    return sample;
}

// False when nothing is kept. Two empty payloads are equal, and memcmp is not called for them, so
// their data pointers do not matter.
bool sameBytes(const MediaMessage* m, const MediaSample* kept)
{
    return kept && kept->length == m->length()
        && (m->length() == 0 || std::memcmp(kept->data, m->data(), m->length()) == 0);
}

} // namespace

// Looks at the next message without removing it. popFeedHead has to choose its source by the same
// flag, or a caller would remove a different message from the one it examined.
MediaMessage* NetStreamCore::feedHead(int32_t queue)
{
    return zeroBufferMode ? liveDelayTracker.peekHead(queue) : bufferManager.head(queue);
}

// The popped message belongs to the caller, which clears its links and releases it or hands it on,
// as feedingPass does with live audio.
MediaMessage* NetStreamCore::popFeedHead(int32_t queue)
{
    return zeroBufferMode ? liveDelayTracker.popHead(queue) : bufferManager.popHeadUnlocked(queue);
}

// Queues the kept AAC configuration again, because an AAC decoder needs it before the first frame
// after a restart. A negative time means "at the next audio message"; with an empty queue there is
// then no time to use and nothing is queued. Nothing is queued either if the next message is a
// configuration itself.
void NetStreamCore::resendAacConfig(int64_t timeMs)
{
    if (audioCodecByte != kAacByte || !aacConfigSample)
        return;
    MediaMessage* head = feedHead(kAudioQueue);
    if (head && isAacSequenceHeader(head))
        return;
    if (timeMs < 0 && !head)
        return;
    const uint32_t at = timeMs < 0 ? head->timestamp() : static_cast<uint32_t>(timeMs);
    StreamLock messages(messageLock);
    pendingSamples.push_back(resentSample(aacConfigSample, at));
}

// Gives an H.264 decoder what it needs to start in the middle of a stream: the kept configuration,
// then the kept key frame, then an end of sequence. The last two are left out when the next
// message is a key frame, since decoding can start with that one.
void NetStreamCore::resendVideoConfig()
{
    if (videoCodecId != kFedAvcCodec)
        return;
    MediaMessage* head = feedHead(kVideoQueue);
    if (head && isFedAvcSequenceHeader(head))
        return;
    // Clamped at 0 because a negative time would wrap to a huge value in the unsigned cast.
    const uint32_t now = static_cast<uint32_t>(std::max(timeMs(), 0));
    {
        // The lock covers just the changes to pendingSamples and is given up before the end
        // message is posted below.
        StreamLock messages(messageLock);
        if (avcConfigSample)
            pendingSamples.push_back(resentSample(avcConfigSample, head ? head->timestamp() : now));
        if ((head && isFedKeyFrame(head)) || !keyFrameSample)
            return;
        pendingSamples.push_back(resentSample(keyFrameSample, now));
    }
    // The end of the sequence makes the decoder give out the key frame without waiting for more.
    MediaMessage* end = MediaMessage::create(6);
    end->setType(9);
    end->setTimestamp(now);
    end->setStreamId(streamId);
    // Frame type 1 with codec 7, then packet type 2, which is what isAvcEndOfSequence looks for.
    // When the message comes through pushOne it therefore gets configuration priority.
    const uint8_t endOfSequence[6] = { 0x17, 0x02, 0, 0, 0, 0 };
    std::memcpy(end->data(), endOfSequence, sizeof endOfSequence);
    // The message has to enter the store that feedHead will read: the buffer when there is a
    // buffer time, otherwise the live delay tracker.
    if (bufferTime)
        postMessage(end, true);
    else
        liveDelayTracker.push(end);
}

// The stream's volume is scaled by the player's in whole percent: 50 with a global 80 gives 50 *
// 80 / 100 = 40. An unchanged result is not sent again unless forced, which checkFormatChange does
// after an audio change because the value is the same but the audio setup is new.
void NetStreamCore::applyVolume(bool force)
{
    int32_t volume = soundTransform ? soundTransform->volume : 100;
    volume = volume * (m_player ? m_player->globalVolumePercent() : 100) / 100;
    if (volume == lastVolume && !force)
        return;
    if (decodePipeline)
        decodePipeline->setVolume(volume & 0xFF);
    lastVolume = volume;
}

void NetStreamCore::releaseAudioConverter()
{
    if (audioConverter)
        audioConverter->release();
    // Cleared because feedConverter takes a null pointer to mean that there is no converter.
    audioConverter = nullptr;
}

// Moves the PCM that the converter has ready into pendingSamples. The converter must exist, which
// feedConverter checks first. flushPendingSamples can get here while holding messageLock, which is
// taken again below, so that lock has to be re-entrant.
void NetStreamCore::drainConverter()
{
    // Each converted sample: the FLV audio byte of the converted format, then up to 4092 bytes of PCM.
    constexpr uint32_t kConvertedBytes = 4096;
    constexpr uint32_t kPcmBytes = 4092;
    const uint32_t rateCode = audioFormat.sampleRate >= 44100 ? 3
        : audioFormat.sampleRate >= 22050                     ? 2
        : audioFormat.sampleRate >= 11025                     ? 1
                                                              : 0;
    // The format bits stay 0, and rate, sample size and channels fill the low four bits: 44100 Hz,
    // two bytes and stereo give 3 << 2 | 2 | 1 = 0x0F.
    const uint8_t audioByte
        = uint8_t(rateCode << 2 | (audioFormat.bytesPerSample == 2 ? 2 : 0) | (audioFormat.channels == 2 ? 1 : 0));
    // The bound ends the loop even if the converter keeps answering without ever writing.
    for (int32_t guard = 0; guard < 1024; ++guard) {
        auto* buffer = static_cast<uint8_t*>(std::malloc(kConvertedBytes));
        if (!buffer)
            return;
        AudioReadRequest request;
        // The first byte is left free for the tag byte, so at most 1 + 4092 = 4093 of the 4096
        // bytes are used.
        request.buffer = buffer + 1;
        request.length = kPcmBytes;
        const int32_t answer = audioConverter->readAudio(&request);
        // Nothing written and a zero answer means the converter has no more to give. A nonzero
        // answer without output means it is worth asking again.
        if (!request.written) {
            std::free(buffer);
            if (!answer)
                return;
            continue;
        }
        buffer[0] = audioByte;
        auto* out = new MediaSample();
        out->kind = MediaSample::kAudioData;
        out->timeMs = request.timeMs;
        out->priority = 0;
        out->codecClass = 1;
        out->data = buffer;
        out->length = request.written + 1;
        // The sample takes over the malloc'd buffer. It is given no source message, and
        // pushAudioSample relies on that to pass it on without converting it a second time.
        out->ownsData = true;
        StreamLock messages(messageLock);
        pendingSamples.push_back(out);
    }
}

// True means the sample's reference is used up, false that the caller still owns it and has to
// offer it again. Without a converter the audio is dropped and counts as taken, so the feed does
// not stall on it.
bool NetStreamCore::feedConverter(MediaSample* sample)
{
    if (!audioConverter) {
        sample->release();
        return true;
    }
    // The converter takes a packet once the last one is used up; a few rounds of draining free it.
    for (int32_t round = 0; round < 4; ++round) {
        drainConverter();
        if (audioConverter->pushMessage(sample, true)) {
            // Output of this packet is collected at once, so it joins pendingSamples in the order
            // in which packets went in.
            drainConverter();
            return true;
        }
    }
    return false;
}

// Keeps the ownership rule of pushMessage: on true the reference is gone, on false it is still the
// caller's.
bool NetStreamCore::pushAudioSample(MediaSample* sample, bool wait)
{
    // Only the stream's own audio data is converted: markers, format changes and converted PCM go on
    // as they are.
    if (audioConverterActive && sample->kind == MediaSample::kAudioData && sample->source)
        return feedConverter(sample);
    return decodePipeline->pushMessage(sample, wait);
}

// True once nothing is pending. pushOne refuses new messages until then, which keeps replayed
// configuration ahead of the frames that need it. A refused sample stays in the list and ends its
// own loop, so blocked audio does not keep pending video back.
bool NetStreamCore::flushPendingSamples()
{
    StreamLock messages(messageLock);
    // Audio and markers first, in order, then video. By index: the converter appends what it
    // converts, which this pass pushes too.
    for (size_t i = 0; i < pendingSamples.size();) {
        MediaSample* sample = pendingSamples[i];
        if (sample->kind == MediaSample::kVideoData || sample->kind == MediaSample::kVideoFormat) {
            ++i;
            continue;
        }
        if (!pushAudioSample(sample, true))
            break;
        // Erased by index because the converter may have appended to the list during the push,
        // which would have made an iterator invalid. The entries before i are video samples left
        // for the second loop.
        pendingSamples.erase(pendingSamples.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (auto it = pendingSamples.begin(); it != pendingSamples.end();) {
        MediaSample* sample = *it;
        if (sample->kind != MediaSample::kVideoData && sample->kind != MediaSample::kVideoFormat) {
            ++it;
            continue;
        }
        // A header that gets through becomes the kept configuration. The extra reference is taken
        // before the push because an accepted sample belongs to the pipeline, which may release it
        // at any moment.
        const bool header = sample->source && isFedAvcSequenceHeader(sample->source) && sample != avcConfigSample;
        if (header)
            sample->addRef();
        if (!decodePipeline->pushMessage(sample, true)) {
            if (header)
                sample->release();
            break;
        }
        if (header) {
            if (avcConfigSample)
                avcConfigSample->release();
            avcConfigSample = sample;
        }
        it = pendingSamples.erase(it);
    }
    return pendingSamples.empty();
}

// Offers one message, which must be the head of its queue because the pop below removes whatever
// is at the head. True means the feed may go on with the next message; false means it should stop
// with this queue for now.
bool NetStreamCore::pushOne(MediaMessage* message, bool wait)
{
    if (!decodePipeline || !flushPendingSamples() || !message)
        return false;
    const int32_t queue = message->kind() == 1 ? kVideoQueue : kAudioQueue;
    int32_t kind = queue == kVideoQueue ? MediaSample::kVideoData : MediaSample::kAudioData;
    if (kind == MediaSample::kAudioData) {
        // An empty audio message marks the end of the audio and travels as a marker. The next
        // audio message with data clears the flag again.
        audioEnded = message->length() == 0;
        if (audioEnded)
            kind = MediaSample::kMarker;
    }
    if (queue == kVideoQueue && isFedCommandFrame(message)) {
        // Command frames steer a client-side seek; they are never decoded.
        MediaMessage* command = popFeedHead(kVideoQueue);
        command->next = command->prev = nullptr;
        // Code and time are read before the release, which may free the message.
        const uint32_t code = command->length() > 1 ? command->data()[1] : 0;
        const uint32_t time = command->timestamp();
        command->release();
        if (code > 3)
            return true;
        // Codes 1 and 3 end a seek sequence; codes 0 and 2 go on below and start one.
        if (code == 1 || code == 3) {
            seekFrameSequence = false;
            return true;
        }
        MediaMessage* next = feedHead(kVideoQueue);
        if (!next)
            return false;
        // Clearing bit 1 maps codes 1 and 3 both to 1 and codes 0 and 2 both to 0, so this asks
        // whether the next message closes the sequence at once, leaving no frames in it.
        const bool nextEnds = isFedCommandFrame(next) && next->length() > 1 && ((next->data()[1] & ~0x02u) == 1);
        if (!stepPending && !nextEnds && firstFramePending) {
            // The seek empties the pipeline's queues, so both configurations are queued after it.
            // If audio was announced but none is queued, a marker gives the audio side its start
            // time.
            decodePipeline->seek(time + 1);
            resendVideoConfig();
            resendAacConfig(-1);
            if (!feedHead(kAudioQueue) && audioCodecByte != kNoCodec) {
                StreamLock messages(messageLock);
                pendingSamples.push_back(startMarker(time + 1));
            }
        }
        seekFrameSequence = true;
        return true;
    }
    uint32_t time = message->timestamp();
    if (queue == kVideoQueue && seekFrameSequence) {
        // Whether this is the last frame of the sequence shows only in the following message, so
        // the frame waits until there is one.
        if (!message->next)
            return false;
        // With a sequence started at 5000 the pipeline was sought to 5001. A frame at 5000
        // followed by another frame becomes 4999, before that start, while the last one before the
        // closing command becomes 5001 and is the picture to show.
        time = isFedCommandFrame(message->next) ? time + 1 : time - 1;
    }
    MediaSample* sample = MediaSample::fromMessage(message, kind);
    sample->timeMs = time;
    if (isAacSequenceHeader(message) || isFedAvcSequenceHeader(message) || isAvcEndOfSequence(message))
        sample->priority = MediaSample::kConfiguration;
    else if (queue == kVideoQueue)
        sample->priority = videoPriority(message);
    else
        sample->priority = 0;
    // A marker has no bytes, so it is settled before the tag byte is read. Of the rest, formats 10
    // and 13 are class 2 and others class 1: 0xAF gives 2, 0x2F gives 1.
    if (kind == MediaSample::kMarker) {
        sample->codecClass = 0;
    } else if (queue == kAudioQueue) {
        const uint32_t format = message->data()[0] >> 4;
        sample->codecClass = (format == 10 || format == 13) ? 2 : 1;
    }
    if (isAacSequenceHeader(message))
        replaceKept(aacConfigSample, sample);
    else if (isFedAvcSequenceHeader(message))
        replaceKept(avcConfigSample, sample);
    else if (!(controlFlags & 0x80) && sample->priority == MediaSample::kKeyFrame)
        replaceKept(keyFrameSample, sample);
    // Two references from here on: the pipeline uses up one if it takes the sample, the other
    // covers the back buffer step. After a refusal both are given back.
    sample->addRef();
    const bool taken = queue == kAudioQueue ? pushAudioSample(sample, wait) : decodePipeline->pushMessage(sample, wait);
    if (!taken) {
        sample->release();
        sample->release();
        return false;
    }
    if (inBufferSeekUsable())
        bufferManager.recordPlayed(message);
    if (controlFlags & 0x80)
        backBuffer.add(sample, false);
    const bool diagnosticsOn = m_player && m_player->diagnosticsLogging();
    statistics.recordPipelineSample(
        message->length(), time, kind, diagnosticsOn, diagnosticsOn ? getPlayerTimeMs() : 0);
    // The message leaves its queue only after the pipeline has taken the sample, so a refused one
    // is still the head and is offered again in a later pass.
    MediaMessage* used = popFeedHead(queue);
    if (used) {
        used->next = used->prev = nullptr;
        used->release();
    }
    sample->release();
    return true;
}

// Chooses the time at which play restarts. Audio decides if the stream has any, otherwise video
// does. With no time to be had yet, feedAllowed becomes false and resyncTargetMs stays as it was.
void NetStreamCore::startPointPass(bool& feedAllowed)
{
    MediaMessage* a = feedHead(kAudioQueue);
    MediaMessage* v = feedHead(kVideoQueue);
    MediaMessage* d = feedHead(kDataQueue);
    const bool ready = zeroBufferMode || (bufferTime && (inputHasEnded() || !bufferManager.buffering));
    int64_t target = -1;
    // audioEnded is set along with the marker, so feedingPass does not report an empty buffer
    // while the audio is missing. The first real audio message clears it.
    auto pushMarker = [this](uint32_t time) {
        StreamLock messages(messageLock);
        pendingSamples.push_back(startMarker(time));
        audioEnded = true;
    };
    if (audioCodecByte == kNoCodec) {
        if (!v && ready)
            v = a ? a : d;
        if (v || endOfDataSent) {
            if (stepTargetMs >= 0 && !(localInput() && !(controlFlags & 0x08)))
                target = stepTargetMs;
            else
                target = v ? int64_t(v->timestamp()) : lastPresentedMs;
        }
    } else if (a || endOfDataSent) {
        target = a ? int64_t(a->timestamp()) : int64_t(audioClockMs);
        // Negative targets mean "none found" below, so a real one is kept at 0 or above.
        target = std::max<int64_t>(target, 0);
        // Video queued before the audio: restart a little before the audio.
        if (v && int64_t(v->timestamp()) < target && int64_t(v->timestamp()) >= stepTargetMs) {
            // At most 500 ms ahead of the audio: audio at 3000 and video at 1000 start at 2500,
            // while video at 2800 starts at 2800.
            const int64_t start = std::max<int64_t>(target - 500, v->timestamp());
            pushMarker(static_cast<uint32_t>(start));
            target = start;
        }
    } else {
        MediaMessage* first = v ? v : d;
        if (first && ready) {
            pushMarker(first->timestamp());
            target = first->timestamp();
        }
    }
    if (target < 0) {
        feedAllowed = false;
    } else {
        // The pass runs until a restart time is chosen.
        resyncTargetMs = static_cast<int32_t>(target);
        // The seek comes before the flush at the end, because it clears the pipeline's message
        // queues and would throw away samples flushed earlier. The flag is cleared so the next
        // pass does not seek again.
        if (feedResync) {
            feedResync = false;
            decodePipeline->seek(static_cast<uint32_t>(target));
        }
    }
    flushPendingSamples();
}

// Feeds both queues in time order until each is refused, empty, past the limit or waiting for a
// format change. done marks a queue that is finished for this pass.
void NetStreamCore::feedingPass()
{
    bool done[2] = { false, false };
    // Heads later than this stay queued. A negative offset wraps to a very large unsigned value
    // and so hardly limits anything.
    uint32_t feedLimit = static_cast<uint32_t>(switchOffsetMs);
    for (;;) {
        MediaMessage* a = feedHead(kAudioQueue);
        MediaMessage* v = feedHead(kVideoQueue);
        int32_t chosen;
        if (done[1])
            chosen = kAudioQueue;
        else if (v)
            chosen = (!done[0] && a && a->timestamp() < v->timestamp()) ? kAudioQueue : kVideoQueue;
        else
            chosen = kAudioQueue;
        MediaMessage* head = chosen == kAudioQueue ? a : v;
        const int32_t other = 1 - chosen;
        if (head) {
            if (checkFormatChange(head, chosen)) {
                if (done[chosen])
                    return;
                done[chosen] = true;
                // The changing queue stops here while the other may run on up to the time of the
                // change: with a new video format at 8000, audio up to and including 8000 is still
                // fed.
                feedLimit = head->timestamp();
                continue;
            }
            const uint32_t headMs = head->timestamp();
            // Without audio, a video time more than 10 seconds past the playhead counts as a jump
            // in the timestamps, and play is resynced to it: with the playhead at 5000, a head at
            // 15001 does so and one at 15000 does not.
            if (chosen == kVideoQueue && mediaSource && audioCodecByte == kNoCodec && !timeResync && lastVideoTimeMs
                && int64_t(headMs) > int64_t(playheadSnapshotMs) + 10000) {
                resyncTargetMs = static_cast<int32_t>(headMs);
                timeResync = true;
            }
            (chosen == kAudioQueue ? lastAudioTimeMs : lastVideoTimeMs) = static_cast<int32_t>(headMs);
            if (headMs > feedLimit)
                return;
            if (chosen == kAudioQueue && zeroBufferMode && streamSound && renderPath == 2 && !(controlFlags & 0x20)) {
                // Zero-buffer audio plays through the stream's sound player instead.
                MediaMessage* audio = popFeedHead(kAudioQueue);
                if (audio && audio->length() == 0)
                    audioCodecByte = audioTagByte = kNoCodec;
                if (audio) {
                    audioClockMs = static_cast<int32_t>(audio->timestamp());
                    // The popped message's reference passes to the entry, which also holds its own
                    // copy of the sound transform as it is now.
                    LiveAudio entry { audio, {}, bool(soundTransform) };
                    if (soundTransform)
                        entry.transform = *soundTransform;
                    liveAudio.push_back(entry);
                }
                continue;
            }
            const bool wait = v ? (!done[0] && !done[1]) : !done[0];
            if (pushOne(head, wait))
                continue;
            done[chosen] = true;
            MediaMessage* otherHead = other == kAudioQueue ? a : v;
            if (!done[other] && otherHead)
                continue;
            // The stream's own time (seconds), not the refused head's.
            const int64_t nowMs = int64_t(time * 1000);
            // The clock has nearly caught up with the last audio fed: at 8000 ms, a last audio
            // time of 8050 is under the limit of 8100. Video refused in that state may be waiting
            // for a clock that no audio will move on.
            if (chosen == kVideoQueue && !a && audioCodecByte != kNoCodec && !done[0]
                && int64_t(lastAudioTimeMs) < int64_t(headMs) && renderPath == 2
                && int64_t(lastAudioTimeMs) < nowMs + 100 && !audioEnded) {
                // Audio was announced but does not come: play on without it from the current time.
                resyncTargetMs = static_cast<int32_t>(nowMs);
                audioCodecByte = audioTagByte = kNoCodec;
                timeResync = true;
            }
            return;
        }
        // Without a head here, either both queues are empty or the video has stopped for this pass
        // and no audio is left.
        const MediaMessage* otherHead = other == kAudioQueue ? a : v;
        const bool ended = otherHead ? (localInput() && bufferManager.endOfStream) : inputHasEnded();
        if (ended && !paused) {
            if (a || v)
                return;
            // The pipeline is told once per end of data; endOfDataSent also lets startPointPass
            // choose a target without any queued message.
            if (!endOfDataSent) {
                endOfDataSent = true;
                decodePipeline->endOfInput();
            }
            // The platform path plays out on its own: its end is the end of play.
            if (!playCompleteSent && pipelineStatus.drained.load() && renderPath == 1) {
                bufferManager.onEmpty();
                playCompletePending = true;
            }
        }
        // A span of 79 or less counts as empty, 80 does not. Waiting data messages, a finished
        // stream or ended audio rule the report out.
        if (bufferTime && bufferManager.bufferedSpanUnlocked(1) <= 79 && !bufferManager.head(kDataQueue)
            && !bufferManager.endOfStream && !audioEnded)
            bufferManager.onEmpty();
        // The block above is skipped while paused. This one gives the end of input to a paused
        // stream that is not local, once its buffer has reached the end of the stream and the
        // queues have nothing more to feed.
        if (paused && !localInput() && !endOfDataSent && !v && (done[0] || !a) && bufferManager.endOfStream) {
            decodePipeline->endOfInput();
            endOfDataSent = true;
        }
        if (done[other] || !otherHead)
            return;
        done[chosen] = true;
    }
}

// True means the head must not be fed now. That is so when the change sample was refused, when
// older messages of the other queue have to go first, or when formatChanged was set because the
// running pipeline cannot make the change. An empty message carries no format and never counts as
// a change.
bool NetStreamCore::checkFormatChange(MediaMessage* head, int32_t kind)
{
    if (!head || head->length() == 0)
        return false;
    MediaMessage* audioHead = feedHead(kAudioQueue);
    MediaMessage* videoHead = feedHead(kVideoQueue);
    // Sixteen entries are enough for the 13 audio formats and up to 7 video codecs that
    // DecodePipeline lists.
    int32_t videoList[16] = {};
    int32_t audioList[16] = {};
    CodecCapabilities caps;
    caps.videoCodecs = videoList;
    caps.videoCapacity = 16;
    caps.audioFormats = audioList;
    caps.audioCapacity = 16;
    if (kind == kVideoQueue) {
        const uint32_t codec = head->data()[0] & 0x0F;
        const bool header = isFedAvcSequenceHeader(head);
        // The first header after a build is the one the pipeline was built for: only a header that
        // differs from one already pushed changes the format (else AVC with AAC never starts).
        if (codec == videoCodecIdSeen && !(header && avcConfigSample && !sameBytes(head, avcConfigSample)))
            return false;
        StreamFormat candidate = streamFormat();
        candidate.videoCodecId = codec;
        // In this state the in-place change is passed over, so the header leads to formatChanged
        // instead.
        const bool failoverHeader = softwareFailover && header && audioFormat.pipelineVideoMode == 1;
        if (decodePipeline && !failoverHeader && videoCodecId != kNoCodec) {
            decodePipeline->getCapabilities(candidate.videoOutputHost, &caps);
            if (codecsSupported(caps, candidate) && decodePipeline->reconfigure(&candidate, &audioFormat)) {
                auto* change = new MediaSample();
                change->kind = MediaSample::kVideoFormat;
                change->priority = MediaSample::kConfiguration;
                change->timeMs = head->timestamp();
                change->formatCodec = codec;
                // The codec ids are still the old ones here, so the next pass finds the same
                // change and tries again.
                if (!decodePipeline->pushMessage(change, true)) {
                    change->release();
                    return true;
                }
                videoCodecId = videoCodecIdSeen = codec;
                if (header) {
                    // The new header is kept at once, so the next comparison finds the same bytes
                    // and does not announce the change twice. The head itself is still fed by the
                    // caller.
                    MediaSample* config = MediaSample::fromMessage(head, MediaSample::kVideoData);
                    config->priority = MediaSample::kConfiguration;
                    if (avcConfigSample)
                        avcConfigSample->release();
                    avcConfigSample = config;
                }
                return false;
            }
        }
        // Audio from before the change belongs to the old pipeline, so the change waits: with
        // audio at 900 and the new video at 1000, the audio goes first. At equal times that holds
        // only for audio still in the current format.
        if (audioHead
            && (audioHead->timestamp() < head->timestamp()
                || (audioHead->timestamp() == head->timestamp() && audioHead->length()
                    && audioHead->data()[0] == audioTagByte)))
            return true;
        if (header && avcConfigSample) {
            // Forgotten so that the first header after the rebuild is not taken for another
            // change.
            avcConfigSample->release();
            avcConfigSample = nullptr;
        }
        formatChanged = true;
        softwareFailover = false;
        return true;
    }
    // The whole byte is compared, so a change of rate, size or channels alone counts too: 0x2F to
    // 0x2E is a change although the codec stays the same.
    const uint32_t byte = head->data()[0];
    if (byte == audioTagByte)
        return false;
    StreamFormat candidate = streamFormat();
    candidate.audioCodecByte = byte & 0xF0;
    AudioFormat candidateFormat = audioFormat;
    fillAudioFormat(candidateFormat, byte);
    if (audioTagByte == kNoCodec) {
        audioFormat.sampleRate = candidateFormat.sampleRate;
        audioFormat.channels = candidateFormat.channels;
        audioFormat.bytesPerSample = candidateFormat.bytesPerSample;
    }
    if (decodePipeline) {
        decodePipeline->getCapabilities(candidate.videoOutputHost, &caps);
        const bool supported = codecsSupported(caps, candidate);
        // With a converter it is the converter that must accept the new codec, since the pipeline
        // behind it sees just PCM. For the same reason the change sample then carries codec 0, the
        // format bits that drainConverter writes.
        MediaCodec* target = audioConverterActive ? audioConverter : decodePipeline;
        if (supported && target && target->reconfigure(&candidate, &candidateFormat)) {
            auto* change = new MediaSample();
            change->kind = MediaSample::kAudioFormat;
            change->priority = MediaSample::kConfiguration;
            change->timeMs = head->timestamp();
            change->formatCodec = audioConverterActive ? 0 : candidate.audioCodecByte;
            // A format sample has no payload, so codecClass carries the rate and extra the layout:
            // 2 channels of 2 bytes give 2 | 2 << 8 = 0x0202. DecodePipeline::audioPass unpacks
            // them the same way.
            change->codecClass = candidateFormat.sampleRate;
            change->extra = candidateFormat.channels | (candidateFormat.bytesPerSample << 8);
            if (!decodePipeline->pushMessage(change, true)) {
                change->release();
                return true;
            }
            audioCodecByte = audioConverterActive ? 0 : candidate.audioCodecByte;
            audioFormat = candidateFormat;
            // Has to follow the assignment of audioCodecByte, which it tests to decide whether AAC
            // configuration is needed at all.
            resendAacConfig(-1);
            applyVolume(true);
            if (!paused && !bufferManager.soundChannel() && renderPath == 2) {
                timeResync = true;
                resyncTargetMs = static_cast<int32_t>(head->timestamp());
            }
            // Set last, after the change sample was accepted; until then the head still counts as
            // a change and is tried again.
            audioTagByte = byte;
            return false;
        }
    }
    // The counterpart of the audio wait above: older video goes first. At equal times only video
    // of the current codec does, and not one whose second byte is 0, such as a sequence header,
    // which may start a new format itself.
    if (videoHead
        && (videoHead->timestamp() < head->timestamp()
            || (videoHead->timestamp() == head->timestamp() && videoHead->length()
                && (videoHead->data()[0] & 0x0F) == videoCodecIdSeen
                && !(videoHead->length() > 1 && videoHead->data()[1] == 0 && !isFedCommandFrame(videoHead)))))
        return true;
    formatChanged = true;
    return true;
}

} // namespace tapestry
