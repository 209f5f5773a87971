// The sound tags of a movie and the stream sound of a timeline: event sounds defined and started,
// the stream head, the start of the stream channel and the refill scanner that reads ahead through
// the timeline's tags whenever the channel needs data.

#include "runtime/movie/SoundTags.h"

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/StreamBlockDecoder.h"
#include "runtime/media/StreamBlockQueue.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/player/CorePlayer.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// The player's list of timelines whose stream sound plays.
constexpr int32_t kStreamSoundList = 0;

// The bit test turns into a bool; the answer decides how soundStreamHead fills the record and how
// the refill judges buffering.
bool isStreamedSoundMovie(const ScriptPlayer& movie)
{
    return movie.requestFlags() & ScriptPlayer::kRequestStreamingSound;
}

bool isPlayableCodec(int32_t codec) { return !(codec == 9 || codec == 10 || codec >= 12); }

// The sound formats of a movie keep positions in its data and find the bytes through the movie, in
// its copy of the moment: the copy moves to new storage as the movie grows.
const uint8_t* movieDataOf(const void* movie)
{
    return movie ? static_cast<const ScriptPlayer*>(movie)->movieData() : nullptr;
}

void defineSound(ScriptThread& thread, TagReader& reader, bool generated)
{
    ScriptPlayer& movie = *thread.movie();
    int32_t id = reader.readU16();
    // A first definition stays. The refill scanner reads ahead over the same tags as the tag loop,
    // so a DefineSound can come by twice, and the second pass must not replace the character.
    if (movie.isDefined(id))
        return;
    SoundFormat format;
    format.format = reader.readU8();
    format.sampleCount = reader.readU32();
    if (format.codec() == SoundFormat::kMp3)
        format.seekSamples = static_cast<int16_t>(reader.readU16());
    // Tested before the character is made, so that an unplayable sound leaves its id undefined.
    if (!isPlayableCodec(format.codec()))
        return;
    // The header fields were read without checks of their own. A body shorter than them leaves the
    // reader past the tag's end, and the data length computed below would be negative.
    if (reader.position() > reader.tagEnd()) {
        thread.requestPlayerAbort();
        return;
    }
    SCharacter* character = movie.defineCharacter(id);
    if (!character)
        return;
    format.setDataOwner(&movie, movieDataOf);
    format.setSampleData(reader.position(), reader.tagEnd() - reader.position());
    format.generated = generated ? 1 : 0;
    format.prepare();
    // The type and the payload belong together: soundData casts the payload to SoundFormat on the
    // strength of this type.
    character->type = SCharacter::kSound;
    // The generated form is told by its flag, not by its code.
    character->tagCode = kDefineSound;
    character->payload = new SoundFormat(format);
}

SoundMix* mixerOf(ScriptThread& thread) { return thread.host() ? thread.host()->soundMix() : nullptr; }

SecurityContext* securityContextOf(ScriptThread& thread)
{
    return thread.host() ? thread.host()->securityContextOf(thread) : nullptr;
}

int32_t contentVersionOf(ScriptThread& thread) { return thread.movie() ? thread.movie()->getVersion() : 0; }

// A timeline's sound belongs to the timeline's clip, and takes the player's global transform.
void belongToTimeline(SoundChannel& channel, ScriptThread& thread)
{
    // The channel gets raw pointers to the timeline, its movie and its display node. The player's
    // global transform is handed over by address too, so later changes to it show through the
    // channel without another call.
    channel.sourceTimeline = &thread;
    channel.ownerMovie = thread.movie();
    channel.ownerDisplay = thread.rootObject();
    if (CorePlayer* player = thread.player())
        channel.globalTransform = &player->globalSoundTransform().volume;
}

// Starts the sound character on a new channel; with a reader, its SOUNDINFO record is read from it,
// otherwise the start and loops are the caller's.
void startSoundCharacter(ScriptThread& thread, SCharacter* sound, TagReader* info, void* target, double startSeconds,
    int32_t loops, const int32_t* ownerTransform = nullptr)
{
    // Also covers a missing character: soundData answers null for null, so the callers pass the
    // result of their lookup on unchecked.
    SoundFormat* format = soundData(sound);
    if (!format)
        return;
    SoundChannel* channel = newSoundObject(thread.player(), securityContextOf(thread));
    // The channel works on its own copy of the format, so the character's record is not changed by
    // playing.
    channel->format = *format;
    channel->sound = sound;
    belongToTimeline(*channel, thread);
    channel->ownerTransform = ownerTransform;
    if (target)
        channel->target = target;
    if (info) {
        info->readSoundInfo(&channel->info);
        channel->hasInfo = true;
    } else {
        // Positions count in samples at 44100 per second whatever the sound's own rate: 1.5
        // seconds become sample 66150. Zero or a negative start leaves the channel's default, as
        // does a loop count below 1.
        if (startSeconds > 0)
            channel->startSample = static_cast<int64_t>(startSeconds * 44100);
        if (loops > 0)
            channel->loopCount = loops;
    }
    if (SoundMix* mix = mixerOf(thread))
        mix->addChannel(channel, contentVersionOf(thread));
    // Gives up the reference held since newSoundObject. It is dropped with or without a mixer, and
    // the channel must not be used here afterwards.
    channel->release();
}

void startSound2(ScriptThread& thread, TagReader& reader)
{
    ScriptPlayer* movie = thread.movie();
    if (!movie || !movie->isBytecodeContent() || !thread.host())
        return;
    // The class name comes first in the body; once it is read the reader stands at the SOUNDINFO
    // record, which startSoundCharacter then reads from the same reader.
    const char* className = reader.readString();
    if (!className || reader.position() > reader.tagEnd())
        return;
    startSoundCharacter(thread, thread.host()->soundOfClass(thread, className), &reader, nullptr, 0, 0);
}

void soundStreamHead(ScriptThread& thread, TagReader& reader)
{
    // The record is made on first use, so there is one for every timeline with a stream head. Only
    // the format and block size are set up here; the channel is made by the first block.
    StreamSoundInfo* info = ScriptPlayer::getSoundStreamInfo(thread);
    info->playbackFormat = reader.readU8();
    info->resetStream();
    info->streamFormat.format = reader.readU8();
    uint16_t sampleCount = reader.readU16();
    // With 0 samples per block, the start position computed in soundStreamBlock is 0 whatever the
    // current frame is.
    if (thread.movie() && isStreamedSoundMovie(*thread.movie())) {
        info->streamedMovie = 1;
        info->samplesPerBlock = 0;
    } else {
        info->samplesPerBlock = sampleCount;
    }
    info->streamFormat.sampleCount = sampleCount;
    // The seek field follows the sample count for MP3 alone, so reading it for another codec would
    // take bytes that are not part of the head.
    if (info->streamFormat.codec() == SoundFormat::kMp3)
        info->streamFormat.seekSamples = static_cast<int16_t>(reader.readU16());
    info->streamFormat.setDataOwner(thread.movie(), movieDataOf);
    info->streamFormat.prepare();
}

// Fits the channel's untyped callback to the timeline; the pointer must be the one stored in
// refillTimeline.
int32_t refillCallback(void* timeline) { return static_cast<ScriptThread*>(timeline)->refillStreamSound(); }

// Starts the stream channel but reads no sound data from this block. The scan position is put on
// this tag, and the refill scanner then finds the block itself and feeds it. The channel is fully
// set up before the mixer gets it, since from then on it may ask for data.
void soundStreamBlock(ScriptThread& thread, TagReader& reader)
{
    ScriptPlayer* movie = thread.movie();
    StreamSoundInfo* info = ScriptPlayer::getSoundStreamInfo(thread);
    if (!movie || !(thread.flags() & ScriptThread::kPlaying))
        return;
    if (thread.player() && !thread.player()->isPlaying())
        return;
    int32_t codec = info->streamFormat.codec();
    if (codec > SoundFormat::kNellymoser)
        return;
    SoundChannel* channel = newSoundObject(thread.player(), securityContextOf(thread));
    // The record keeps the reference from newSoundObject until stopStreamSound releases it, or the
    // failure branch below does.
    info->channel = channel;
    if (thread.lists())
        thread.lists()->threadLists[kStreamSoundList].push(&thread);
    channel->format = info->streamFormat;
    belongToTimeline(*channel, thread);
    // A streamed-sound movie plays for its older-model Sound, under that Sound's transform.
    if (info->streamedMovie) {
        channel->ownerTransform = info->transform;
        if (thread.host())
            channel->target = thread.host()->soundObjectOf(*movie);
    }
    // A timeline's stream is not an event sound: it does not count against the event sounds' limit.
    channel->kind = SoundMix::kFirstOtherKind;
    if (thread.currentFrame() > 0) {
        // Turns the frame into a position at 44.1 kHz. With 918 samples per block and a rate shift
        // of 1, a block is 1836 samples, so frame 10 starts at sample 18360.
        int64_t blockSamples44k = static_cast<int64_t>(info->samplesPerBlock) << info->streamFormat.rateShift();
        channel->startSample = thread.currentFrame() * blockSamples44k;
    }
    channel->refillCallback = refillCallback;
    channel->refillTimeline = &thread;
    channel->setDecoder(std::make_unique<StreamBlockQueue>());
    info->ended = 0;
    // The refill counts on from the current frame and compares this number with the frames loaded.
    info->frameCounter = thread.currentFrame();
    // The tag's own start: right for the short header form as well as the long one.
    info->scanPosition = reader.tagStart();
    SoundMix* mix = mixerOf(thread);
    // Without a mixer, or when it refuses the channel, everything done above is taken back: the
    // reference, the pointer in the record and the entry in the player's list. A pointer left
    // behind would be used after the release.
    if (!mix || !mix->addChannel(channel, contentVersionOf(thread))) {
        channel->release();
        info->channel = nullptr;
        if (thread.lists())
            thread.lists()->threadLists[kStreamSoundList].remove(&thread);
    }
}

// Hands one SoundStreamBlock (the reader at its body) to the stream channel, with the MP3 seek
// handling that follows a jump of the timeline's position.
void feedStreamBlock(ScriptThread& thread, StreamSoundInfo& info, TagReader& reader)
{
    SoundChannel* channel = info.channel;
    if (!channel)
        return;
    SoundFormat& block = info.streamFormat;
    int32_t codec = block.codec();
    int32_t bodyStart = reader.position();
    // An MP3 block starts with its own sample count and seek value, four bytes in all. Reading
    // them moves the reader on, so that the position taken below is that of the sound data.
    if (codec == SoundFormat::kMp3) {
        block.sampleCount = reader.readU16();
        block.seekSamples = static_cast<int16_t>(reader.readU16());
        channel->mp3SampleCount = static_cast<int32_t>(block.sampleCount);
        channel->mp3SeekCount = block.seekSamples;
        channel->mp3Framed = true;
    } else if (codec >= SoundFormat::kNellymoser16k && codec <= SoundFormat::kNellymoser) {
        // The count comes from the size of the body, four samples for each byte: 64 bytes make 256
        // samples.
        block.sampleCount = static_cast<uint32_t>(reader.tagEnd() - bodyStart) * 4;
    } else {
        block.sampleCount = static_cast<uint32_t>(info.samplesPerBlock);
    }
    block.setDataOwner(thread.movie(), movieDataOf);
    // A truncated MP3 body can end before its four header bytes do; the length is then held at 0
    // instead of going negative.
    block.setSampleData(reader.position(), std::max(0, reader.tagEnd() - reader.position()));
    // The Sound object may not have existed when the channel was made, so it is looked up again
    // for as long as the channel has no target.
    if (!channel->target && thread.host() && thread.movie())
        channel->target = thread.host()->soundObjectOf(*thread.movie());
    StreamBlockDecoder* decoder = channel->decoder();
    if (!decoder) {
        channel->pendingCount = 0;
        return;
    }
    // The decoder gets a copy without the seek value, because the skip is ordered separately below
    // and must not be applied twice. The jump flag is passed along here, before it is cleared.
    SoundFormat handed = block;
    handed.seekSamples = 0;
    decoder->takeBlock(handed, thread.flags() & ScriptThread::kPositionJumped, info.streamedMovie != 0);
    if (codec != SoundFormat::kMp3)
        return;
    // After a jump the first MP3 block decides whether a skip is due. For example, a block with
    // count 0 and seek -5 leaves the timeline waiting; if the next has count 1152 and seek 100,
    // the waiting ends, 100 samples are skipped and 1052 remain.
    if (thread.flags() & ScriptThread::kPositionJumped) {
        thread.clearFlags(ScriptThread::kPositionJumped);
        if (block.sampleCount > 0 || block.seekSamples < 0)
            thread.setFlags(ScriptThread::kStreamSoundWaiting);
    }
    if ((thread.flags() & ScriptThread::kStreamSoundWaiting) && block.sampleCount > 0) {
        thread.clearFlags(ScriptThread::kStreamSoundWaiting);
        block.sampleCount -= static_cast<uint32_t>(block.seekSamples);
        decoder->skipSamples(block.seekSamples);
    }
    // A negative seek value puts the skip off: the flag stays up for the following block, also
    // when a skip was just made.
    if (block.seekSamples < 0)
        thread.setFlags(ScriptThread::kStreamSoundWaiting);
}

} // namespace

// The type is checked before the cast because the payload pointer is untyped.
SoundFormat* soundData(const SCharacter* character)
{
    if (!character || character->type != SCharacter::kSound)
        return nullptr;
    return static_cast<SoundFormat*>(character->payload);
}

bool handleSoundDefinitionTag(ScriptThread& thread, TagReader& reader, int32_t code)
{
    if (code != kDefineSound && code != kGeneratedSound)
        return false;
    // Without a movie nothing is defined, yet the answer is still true: it says that the code was
    // recognised, not that a sound was made.
    if (thread.movie())
        defineSound(thread, reader, code == kGeneratedSound);
    return true;
}

bool handleSoundTag(ScriptThread& thread, int32_t code)
{
    TagReader& reader = thread.reader();
    switch (code) {
    case kStartSound:
        // An id of -1 tells startSound to read the id and the SOUNDINFO record from the reader.
        thread.startSound(reader, nullptr, -1, 0, 0);
        return true;
    case kStartSound2:
        startSound2(thread, reader);
        return true;
    case kSoundStreamHead:
    case kSoundStreamHead2:
        soundStreamHead(thread, reader);
        return true;
    case kSoundStreamBlock:
        soundStreamBlock(thread, reader);
        return true;
    default:
        return false;
    }
}

StreamSoundInfo* ScriptPlayer::getSoundStreamInfo(ScriptThread& thread)
{
    // Made on demand and kept in the thread, so callers can use the result without a null test.
    if (!thread.m_streamSound)
        thread.m_streamSound = new StreamSoundInfo();
    return thread.m_streamSound;
}

void ScriptPlayer::stopStreamSound(ScriptThread& thread)
{
    // Reads the field directly, so stopping a timeline that has no stream does not create a
    // record.
    StreamSoundInfo* info = thread.m_streamSound;
    if (!info)
        return;
    // The mixer has to let go of the channel before this reference is released, as the release may
    // be the last one. Clearing the pointer makes a second stop harmless.
    if (SoundChannel* channel = info->channel) {
        if (SoundMix* mix = mixerOf(thread))
            mix->stopChannel(channel);
        channel->release();
        info->channel = nullptr;
        if (thread.lists())
            thread.lists()->threadLists[kStreamSoundList].remove(&thread);
    }
    // The main timeline buffers again before its next stream sound plays; other timelines start at
    // once.
    info->buffering = thread.isMainThread() ? 1 : 0;
}

void ScriptThread::startSound(
    TagReader& reader, void* target, int32_t id, double startSeconds, int32_t loops, const int32_t* ownerTransform)
{
    if (!m_movie)
        return;
    // From a tag, both the id and the SOUNDINFO come from the reader, and the caller's start and
    // loops are ignored. With any other id the reader is left untouched.
    bool fromTag = id == -1;
    if (fromTag)
        id = reader.readU16();
    startSoundCharacter(
        *this, m_movie->findCharacter(id), fromTag ? &reader : nullptr, target, startSeconds, loops, ownerTransform);
}

// Scans tags from the stored position up to the next ShowFrame and feeds the stream blocks on the
// way, so one call covers at most one frame. Answers 1 when a frame or the end tag was reached, or
// when the data ran out in a fully loaded movie; 0 when there is nothing to give for now, after
// the end, or on a malformed tag.
int32_t ScriptThread::refillStreamSound()
{
    StreamSoundInfo* info = m_streamSound;
    ScriptPlayer* movie = m_movie;
    if (!info || !movie || info->ended)
        return 0;
    if (info->buffering) {
        double bufferMs = m_player ? m_player->soundBufferTime() * 1000 : 5000;
        if (isStreamedSoundMovie(*movie)) {
            // A streamed movie waits by the clock: until the buffer time has passed since the data
            // last ran out. A stall time of -1 means that no wait is due.
            int32_t stall = movie->soundStallTime();
            if (stall != -1 && m_player && m_player->getTimerMillis() - stall < bufferMs)
                return 0;
        } else {
            // Other movies wait by frames. With 5000 ms of buffer and 12 frames a second, the
            // period is about 83.3 ms and 60 frames are needed, so at frame 10 the movie must have
            // 70 loaded.
            double period = movie->framePeriod();
            int64_t frames = period > 0 ? std::lrint(bufferMs / period) : 100;
            if (movie->framesLoaded() < frames + info->frameCounter)
                return 0;
        }
        info->buffering = 0;
    }
    // A copy, so that reading ahead does not move the timeline's own reader.
    TagReader scan(m_reader);
    while (true) {
        // The position is set again for each tag because the handlers may leave the reader
        // anywhere in a body, or beyond it.
        scan.setPosition(info->scanPosition);
        int32_t code = scan.nextTag(m_dataLength);
        // The scan position has not moved yet, so a later refill tries the same tag again once
        // there is more data.
        if (code == -1) {
            movie->setSoundStallTime(m_player ? m_player->getTimerMillis() : 0);
            info->buffering = 1;
            return movie->framesLoaded() >= ScriptPlayer::kAllFramesLoaded ? 1 : 0;
        }
        if (code == -2) {
            requestPlayerAbort();
            return 0;
        }
        // Moved past the tag before it is handled, so the returns below leave the position ready
        // for the next call.
        info->scanPosition = scan.tagEnd();
        switch (code) {
        case kEnd:
            info->ended = 1;
            return 1;
        case kShowFrame:
            ++info->frameCounter;
            return 1;
        case kDefineSound:
        case kGeneratedSound:
            handleSoundDefinitionTag(*this, scan, code);
            break;
        case kStartSound:
            startSound(scan, nullptr, -1, 0, 0);
            break;
        case kStartSound2:
            startSound2(*this, scan);
            break;
        case kSoundStreamBlock:
            feedStreamBlock(*this, *info, scan);
            break;
        default:
            break;
        }
    }
}

ScriptThread* soundTimelineOf(const SObject* node) { return node ? node->timeline() : nullptr; }

int32_t displaySoundTransforms(const void* display, soundmixing::SoundTransform* out, int32_t capacity)
{
    const auto* owner = static_cast<const SObject*>(display);
    int32_t count = 0;
    // Timelines without a record are passed over, and transforms beyond the capacity are dropped,
    // so the count never exceeds the array.
    auto take = [&](const ScriptThread* timeline) {
        const StreamSoundInfo* record = timeline ? timeline->streamSound() : nullptr;
        if (!record || count >= capacity)
            return;
        const int32_t* t = record->transform;
        out[count++] = { t[0], t[1], t[2], t[3], t[4] };
    };
    const ScriptThread* ownTimeline = soundTimelineOf(owner);
    // The movie is taken from the node's own timeline first, and from the node itself when it has
    // no timeline or that one has no movie.
    const ScriptPlayer* ownMovie = ownTimeline && ownTimeline->movie() ? ownTimeline->movie() : nullptr;
    if (!ownMovie && owner)
        ownMovie = owner->movie();
    bool movieMet = false;
    for (const SObject* node = owner; node; node = node->parent()) {
        const int32_t kind = node->kind();
        // Nodes of other kinds add nothing, but the walk goes on through them to their parents.
        if (kind != SCharacter::kSprite && kind != SCharacter::kMovieCopy && kind != SCharacter::kMovieRoot)
            continue;
        const ScriptThread* timeline = soundTimelineOf(node);
        // Noted even when the movie has no record or the array is full, so the movie is not taken
        // a second time after the walk.
        movieMet = movieMet || (timeline && timeline == ownMovie);
        take(timeline);
    }
    if (!movieMet)
        take(ownMovie);
    return count;
}

} // namespace tapestry
