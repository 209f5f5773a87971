/*
 * Decodes audio and video on two threads, between the samples that pushMessage queues and the PCM
 * and pictures that the player reads. The audio thread fills PCM chunks for readAudio; the video
 * thread fills a frame queue for getVideoFrame, except in formats where getVideoFrame asks the
 * decoder directly. Format changes travel as samples in the queues, so they take effect in order
 * with the data. m_formatLock guards the formats and m_decoderLock the video decoder, while seek
 * and reconfigure exclude each other and stop the threads they affect. When a video decoder fails,
 * the next one in the table takes over and is given the kept configuration.
 */
#include "runtime/netstream/DecodePipeline.h"

#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/StreamLocks.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// Ten chunks of 4096 bytes hold 40960 bytes of decoded sound, about 232 ms at 44100 Hz, stereo,
// two bytes per sample (176400 bytes a second).
constexpr uint32_t kPcmChunkSize = 4096;
constexpr uint32_t kPcmChunkCount = 10;
// An upper bound on the idle wait: a pushed sample or a read chunk wakes the audio thread sooner.
constexpr int32_t kAudioIdleSleepMs = 20;
constexpr int32_t kVideoHeldWaitMs = 5;
constexpr int32_t kVideoIdleWaitMs = 1000;
constexpr uint32_t kAvcCodec = 7;

// getCapabilities has the lengths of these two lists, 13 and 6, written out as numbers, so a new
// entry needs a change there too.
const int32_t kAudioFormats[] = { 32, 224, 160, 96, 80, 64, 176, 16, 112, 128, 0, 48, 2048 };
const int32_t kVideoCodecs[] = { 4, 5, 2, 2048, 3, 6 };

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void releasePipelineSample(MediaSample*& sample)
{
    if (sample)
        sample->release();
    sample = nullptr;
}

// The codec comes from the caller because the sample's own codec bits are not looked at. The
// length test protects the read of the second byte.
bool isAvcConfigSample(uint32_t codec, const MediaSample* sample)
{
    return codec == kAvcCodec && sample->data && sample->length > 1 && sample->data[1] == 0;
}

} // namespace

void DecoderCallbacks::noteVideoMode(int32_t first, int32_t second)
{
    // The listener is atomic and can be replaced by open, so it is loaded once and the test and
    // the call use the same pointer.
    if (PipelineStatus* status = listener.load())
        status->noteVideoMode(first, second);
    StreamLock held(m_owner.m_formatLock);
    // Zero means "no news": it leaves the stored mode as it is, so a decoder can report one value
    // without wiping out the other.
    if (first)
        m_owner.m_outputFormat.decoderModeA = first;
    if (second)
        m_owner.m_outputFormat.pipelineVideoMode = second;
}

// A decoder may run dry in the middle of a stream. That is passed on only after endOfInput, when
// it really is the end; seek clears the flag again.
void DecoderCallbacks::noteDrained(int32_t kind)
{
    if (!m_owner.m_inputEnded.load())
        return;
    if (PipelineStatus* status = listener.load())
        status->noteDrained(kind);
}

void DecoderCallbacks::noteVideoSize(int32_t width, int32_t height)
{
    if (PipelineStatus* status = listener.load())
        status->noteVideoSize(width, height);
}

// Errors are stored and not passed on at once. The video thread reads decoderError after a refused
// push, which is how it tells a broken decoder from one that is merely full.
void DecoderCallbacks::noteDecodeError(int32_t kind, int32_t code)
{
    if (kind == MediaSample::kAudioData)
        audioError = code;
    else
        decoderError = code;
}

void DecoderCallbacks::notePipelineState(int32_t first, int32_t state)
{
    if (PipelineStatus* status = listener.load())
        status->notePipelineState(first, state);
}

void DecoderCallbacks::noteModeHint(int32_t value)
{
    if (PipelineStatus* status = listener.load())
        status->noteModeHint(value);
}

void DecoderCallbacks::noteReleaseFrame()
{
    // The queued pictures are dropped before the listener hears of it, so none of them is left in
    // the queue by then.
    if (DecodedFrameQueue* frames = m_owner.m_frameQueue.get())
        frames->flush();
    if (PipelineStatus* status = listener.load())
        status->noteReleaseFrame();
}

void DecoderCallbacks::noteDisplayChange()
{
    if (PipelineStatus* status = listener.load())
        status->noteDisplayChange();
}

void DecoderCallbacks::noteReady(int32_t flag)
{
    if (PipelineStatus* status = listener.load())
        status->noteReady(flag);
}

DecodePipeline::DecodePipeline(DecodePlatform* platform)
    : m_videoWake(this)
    , m_audioWake(this)
    , m_platform(platform)
    , m_callbacks(std::make_unique<DecoderCallbacks>(*this))
{
}

DecodePipeline::~DecodePipeline()
{
    // The threads have to end first, since they use the frame queue and the held samples released
    // below.
    stopAll(false);
    m_frameQueue.reset();
    releasePipelineSample(m_heldAudio);
    releasePipelineSample(m_heldVideo);
}

// Writes no more entries than the caller's arrays can hold but reports the full counts, so a
// caller with short arrays has to bound its reading by its own capacity.
int32_t DecodePipeline::getCapabilities(void* host, CodecCapabilities* capabilities)
{
    if (!capabilities)
        return 1;
    if (capabilities->audioFormats)
        std::copy_n(kAudioFormats, std::min<uint32_t>(13, capabilities->audioCapacity), capabilities->audioFormats);
    // H.264 is decoded only by the platform decoder that the output host makes; 2048 (no video)
    // stays listed, or streams without video could not play.
    const uint32_t videoCount = host ? 7 : 6;
    if (capabilities->videoCodecs) {
        std::copy_n(kVideoCodecs, std::min<uint32_t>(6, capabilities->videoCapacity), capabilities->videoCodecs);
        // The platform decoder's codec is the seventh entry, index 6, and needs an array of at
        // least 7.
        if (host && capabilities->videoCapacity > 6)
            capabilities->videoCodecs[6] = int32_t(kTableCodecs[0]);
    }
    capabilities->audioCount = 13;
    capabilities->videoCount = videoCount;
    capabilities->words[0] = 2;
    return 1;
}

// Hands out a copy, so callers can work with it without holding the lock. It can be out of date by
// the time it is used.
AudioFormat DecodePipeline::outputFormat()
{
    StreamLock held(m_formatLock);
    return m_outputFormat;
}

StreamFormat DecodePipeline::format()
{
    StreamLock held(m_formatLock);
    return m_format;
}

// The answer can change as soon as the lock is given up, so code that goes on to use the decoder
// tests the pointer again under its own lock.
bool DecodePipeline::hasVideoDecoder()
{
    StreamLock held(m_decoderLock);
    return m_videoDecoder != nullptr;
}

void DecodePipeline::reportVideoMode()
{
    AudioFormat output = outputFormat();
    if (PipelineStatus* status = listener())
        status->noteVideoMode(output.decoderModeA, output.pipelineVideoMode);
}

// Tries the table from firstEntry on and keeps the first decoder that opens. Any earlier decoder
// must have been released by then, because m_videoDecoder is simply overwritten. A stream without
// video succeeds with no decoder at all.
bool DecodePipeline::selectVideoDecoder(int32_t firstEntry)
{
    StreamFormat format = this->format();
    if (format.videoCodecId == kNoCodec)
        return true;
    MediaCodec* chosen = nullptr;
    AudioFormat decoderOutput;
    {
        StreamLock held(m_decoderLock);
        for (int32_t entry = std::max(firstEntry, 0); entry < kTableSize && !chosen; ++entry) {
            if (kTableCodecs[entry] != format.videoCodecId)
                continue;
            MediaCodec* decoder = nullptr;
            // Entry 0 is the platform decoder, which needs an output host and may be forbidden by
            // the format. The other entries are software decoders.
            if (entry == 0) {
                if (format.noHardwareDecode || !format.videoOutputHost)
                    continue;
                decoder = format.videoOutputHost->createPlatformDecoder(format.videoCodecId, kNoCodec);
            } else if (m_platform) {
                decoder = m_platform->createSoftwareVideoDecoder(format.videoCodecId);
            }
            if (!decoder)
                continue;
            int32_t videoList[16] = {};
            int32_t audioList[16] = {};
            CodecCapabilities request;
            request.videoCodecs = videoList;
            request.videoCapacity = 16;
            request.audioFormats = audioList;
            request.audioCapacity = 16;
            decoder->getCapabilities(format.videoOutputHost, &request);
            StreamFormat decoderFormat = format;
            decoderFormat.audioCodecByte = kNoCodec;
            // The decoder reports to the callbacks object instead of the listener, so errors and
            // modes are seen here first.
            decoderFormat.statusBlock = m_callbacks.get();
            // Reset for each attempt, so that values written by a decoder that failed to open do
            // not carry over to the next one.
            decoderOutput = AudioFormat();
            if (!decoder->open(&decoderFormat, &decoderOutput)) {
                decoder->release();
                continue;
            }
            chosen = decoder;
            m_videoDecoder = decoder;
            // Remembered so that handleDecoderEvent can go on with the entry after this one if the
            // decoder fails later.
            m_decoderIndex = entry;
        }
    }
    if (!chosen)
        return false;
    {
        StreamLock held(m_formatLock);
        // Only the video fields are copied. Replacing the whole format would overwrite the rate
        // and layout that the audio thread maintains in it.
        m_outputFormat.pipelineVideoMode = decoderOutput.pipelineVideoMode;
        m_outputFormat.frameFlags = decoderOutput.frameFlags;
    }
    // An error left by the previous decoder would make the first refusal of the new one look like
    // a failure.
    m_callbacks->decoderError = 0;
    // A decoder made after a seek has not heard of it, so it is sent to the same start time. Zero
    // is the beginning and needs no seek.
    if (m_startTimeMs.load()) {
        StreamLock held(m_decoderLock);
        m_videoDecoder->seek(static_cast<uint32_t>(m_startTimeMs.load()));
    }
    return true;
}

// Builds a fresh pipeline and starts its threads last. A format with render path 1 is declined.
// outputFormat may be null; otherwise it supplies the starting values and receives the result.
int32_t DecodePipeline::open(const StreamFormat* format, void* outputFormat)
{
    if (!format || format->renderPath == 1)
        return 0;
    stopAll(false);
    m_currentTimeMs = m_startTimeMs = 0;
    m_messageLimit = format->messageLimit;
    m_skippedMessages = 0;
    m_awaitFirstFrame = true;
    m_inputEnded = m_audioEndSignalled = m_videoEndSignalled = false;
    m_configured = false;
    // Set before a decoder is selected, because opening one can already call back.
    m_callbacks->listener = format->statusBlock;
    {
        StreamLock held(m_formatLock);
        if (outputFormat)
            m_outputFormat = *static_cast<AudioFormat*>(outputFormat);
        m_format = *format;
    }
    if (!selectVideoDecoder(0))
        return 0;
    if (m_frameQueue)
        m_frameQueue->flush();
    m_frameQueue = std::make_unique<DecodedFrameQueue>(this, 1);
    // Made even when the format names no audio codec, so that a later audio format sample has a
    // decoder to reconfigure.
    m_audioDecoder = m_platform ? m_platform->createAudioDecoder() : nullptr;
    if (!m_audioDecoder)
        return 0;
    m_callbacks->audioError = 0;
    if (format->audioCodecByte != kNoCodec) {
        StreamFormat audioFormat = *format;
        // The audio decoder sees a stream without video, on render path 2, whatever the stream
        // itself uses.
        audioFormat.videoCodecId = kNoCodec;
        audioFormat.renderPath = 2;
        audioFormat.statusBlock = m_callbacks.get();
        AudioFormat output = this->outputFormat();
        const int32_t opened = m_audioDecoder->open(&audioFormat, &output);
        {
            StreamLock held(m_formatLock);
            m_outputFormat = output;
        }
        if (!opened)
            return 0;
    }
    AudioFormat output = this->outputFormat();
    if (outputFormat)
        *static_cast<AudioFormat*>(outputFormat) = output;
    m_pcmQueue = std::make_unique<PcmChunkQueue>(format->statusBlock, kPcmChunkSize, kPcmChunkCount);
    // Bytes per second: 44100 * 2 channels * 2 bytes = 176400. A negative rate is taken as 0 so
    // that it does not wrap in the unsigned product.
    m_pcmQueue->setByteRate(
        static_cast<uint32_t>(std::max(output.sampleRate, 0)) * output.channels * output.bytesPerSample);
    // Started only now because audioPass uses the PCM queue and the audio decoder without testing
    // for null.
    startAudioThread();
    if (hasVideoDecoder())
        startVideoThread();
    return 1;
}

bool DecodePipeline::startAudioThread()
{
    // Set before the thread starts, since its loop ends at once if it finds the flag false.
    m_audioRunning = true;
    return m_audioThread.start(&DecodePipeline::audioMain, this, 0, "NetStreamAudioDecoder",
        m_platform ? m_platform->threadRegistry() : nullptr);
}

bool DecodePipeline::startVideoThread()
{
    m_videoRunning = true;
    return m_videoThread.start(&DecodePipeline::videoMain, this, 0, "NetStreamVideoDecoder",
        m_platform ? m_platform->threadRegistry() : nullptr);
}

// The flags go down first and then both threads are woken, so they find the flags down when they
// look. Without the signals the video thread could sleep on for up to a second.
void DecodePipeline::stopThreads()
{
    m_audioRunning = false;
    m_videoRunning = false;
    m_videoWake.signal();
    m_audioWake.signal();
    m_audioThread.stop(kThreadStopWaitMs);
    m_videoThread.stop(kThreadStopWaitMs);
}

// Takes everything down except, on request, the video decoder and its queued pictures. The threads
// stop first because they work on the objects that are removed here. Afterwards readAudio returns
// 0, as there is no PCM queue.
void DecodePipeline::stopAll(bool keepVideoDecoder)
{
    stopThreads();
    m_pcmQueue.reset();
    if (m_audioDecoder) {
        m_audioDecoder->release();
        m_audioDecoder = nullptr;
    }
    if (!keepVideoDecoder && m_frameQueue)
        m_frameQueue->flush();
    StreamLock held(m_decoderLock);
    if (!keepVideoDecoder && m_videoDecoder) {
        m_videoDecoder->release();
        m_videoDecoder = nullptr;
    }
    releasePipelineSample(m_heldVideoConfig);
}

// 1 means the sample's reference was taken over, 0 that the queue is full and the caller keeps the
// sample to offer it again. A limit of 0 means no limit.
int32_t DecodePipeline::pushMessage(MediaSample* sample, bool)
{
    if (!sample)
        return 0;
    const int32_t limit = m_messageLimit.load();
    switch (sample->kind) {
    case MediaSample::kAudioData:
    case MediaSample::kMarker:
    case MediaSample::kAudioFormat:
        if (limit && m_audioMessages.span() >= static_cast<uint32_t>(limit))
            return 0;
        m_audioMessages.push(sample);
        m_audioWake.signal();
        return 1;
    case MediaSample::kVideoData:
    case MediaSample::kVideoFormat:
        // Video that is already due is taken even beyond the limit, so a late stream can catch up:
        // with a limit of 500, a span of 600 and the clock at 4000, a sample at 3990 is taken and
        // one at 4100 refused.
        if (limit && m_videoMessages.span() >= static_cast<uint32_t>(limit)
            && static_cast<int32_t>(sample->timeMs) > m_currentTimeMs.load())
            return 0;
        m_videoMessages.push(sample);
        // The thread is woken when the queue spans no time, as with a lone message. With more
        // queued it carries on after its own wait or when a picture is taken or released.
        if (m_videoMessages.span() == 0)
            m_videoWake.signal();
        return 1;
    default:
        // Kinds with no queue here are dropped but count as taken, otherwise the caller would
        // offer them forever.
        sample->release();
        return 1;
    }
}

int DecodePipeline::audioMain(void* self)
{
    // An exception must not leave the thread function. The flag cleared below shows that the
    // thread is over, which setMessageLimit checks before starting a new one.
    try {
        static_cast<DecodePipeline*>(self)->audioLoop();
    } catch (...) {
    }
    static_cast<DecodePipeline*>(self)->m_audioRunning = false;
    return 0;
}

int DecodePipeline::videoMain(void* self)
{
    try {
        static_cast<DecodePipeline*>(self)->videoLoop();
    } catch (...) {
    }
    static_cast<DecodePipeline*>(self)->m_videoRunning = false;
    return 0;
}

void DecodePipeline::audioLoop()
{
    while (m_audioRunning.load() && m_audioDecoder && !m_audioThread.isStopRequested()) {
        m_audioThread.suspendIfRequested();
        // Passes follow each other without waiting as long as they get something done.
        if (audioPass())
            continue;
        // The decoder learns of the end only once the queue is empty, and just once per
        // endOfInput. Streams without an audio codec are left out.
        if (m_inputEnded.load() && !m_audioEndSignalled.load() && m_audioMessages.totalBytes() == 0
            && format().audioCodecByte != kNoCodec) {
            m_audioDecoder->endOfInput();
            m_audioEndSignalled = true;
        }
        // A wait, not a sleep: under a virtual clock a sleep moves the clock on for every thread, so an
        // idle decoder would run the stream's sound (and the pictures timed by it) ahead of the frames.
        m_audioWake.wait(kAudioIdleSleepMs);
    }
    releasePipelineSample(m_heldAudio);
}

// First moves decoded sound into the free chunks, which makes room in the decoder, then feeds it
// new samples. True means that either step got somewhere.
bool DecodePipeline::audioPass()
{
    bool worked = false;
    PcmChunkQueue& pcm = *m_pcmQueue;
    while (pcm.hasFreeChunk()) {
        uint8_t* data = nullptr;
        const uint32_t room = pcm.reserve(&data);
        if (!room)
            break;
        AudioReadRequest request;
        request.buffer = data;
        request.length = room;
        m_audioDecoder->readAudio(&request);
        // Follows every successful reserve, even if nothing was written, so that no chunk stays
        // reserved.
        pcm.commit(request.timeMs, request.written);
        if (!request.written)
            break;
        worked = true;
    }
    while (m_audioRunning.load()) {
        // A sample that was held back goes before the queue, which keeps the order.
        MediaSample* sample = m_heldAudio ? m_heldAudio : m_audioMessages.popFront();
        m_heldAudio = nullptr;
        if (!sample)
            break;
        if (sample->kind == MediaSample::kAudioData) {
            if (!m_audioDecoder->pushMessage(sample, false)) {
                // The decoder is full. The sample stays ours and is offered again after the next
                // pass has drained some output.
                m_heldAudio = sample;
                break;
            }
            worked = true;
            continue;
        }
        if (sample->kind == MediaSample::kAudioFormat) {
            // The change itself takes up room in the PCM queue. This is tested before any format
            // is touched, so a change that has to wait leaves the old format in force.
            if (!pcm.hasFreeChunk()) {
                m_heldAudio = sample;
                break;
            }
            StreamFormat format;
            {
                StreamLock held(m_formatLock);
                m_format.audioCodecByte = sample->formatCodec;
                // Undoes the packing of checkFormatChange: codecClass is the rate, and extra
                // 0x0202 means 2 channels of 2 bytes.
                m_outputFormat.sampleRate = sample->codecClass;
                const uint32_t layout = static_cast<uint32_t>(sample->extra);
                m_outputFormat.channels = static_cast<uint8_t>(layout & 0xFF);
                m_outputFormat.bytesPerSample = static_cast<uint8_t>((layout >> 8) & 0xFF);
                format = m_format;
            }
            if (format.audioCodecByte != kNoCodec) {
                StreamFormat audioFormat = format;
                audioFormat.videoCodecId = kNoCodec;
                audioFormat.renderPath = 2;
                audioFormat.statusBlock = m_callbacks.get();
                AudioFormat output = outputFormat();
                m_audioDecoder->reconfigure(&audioFormat, &output);
                StreamLock held(m_formatLock);
                m_outputFormat = output;
            }
            const int32_t time = static_cast<int32_t>(sample->timeMs);
            // The decoder uses up one reference when it takes the sample; the other lasts until
            // the change has been written to the PCM queue.
            sample->addRef();
            if (!m_audioDecoder->pushMessage(sample, false)) {
                sample->release();
                m_heldAudio = sample;
                break;
            }
            AudioFormat output = outputFormat();
            PcmFormat pcmFormat;
            pcmFormat.sampleRate = output.sampleRate;
            pcmFormat.channels = output.channels;
            pcmFormat.bytesPerSample = output.bytesPerSample;
            // The new format goes through the same queue as the sound, so the reader changes over
            // after the PCM decoded before it.
            pcm.writeFormat(time, pcmFormat);
            sample->release();
            reportVideoMode();
            worked = true;
            continue;
        }
        if (sample->kind == MediaSample::kMarker) {
            // A marker has no sound of its own: it becomes a gap at its time, and is held back
            // while the queue cannot take one.
            if (!pcm.writeGap(static_cast<int32_t>(sample->timeMs))) {
                m_heldAudio = sample;
                break;
            }
            sample->release();
            worked = true;
            continue;
        }
        sample->release();
        break;
    }
    return worked;
}

void DecodePipeline::videoLoop()
{
    // Called from the decoding thread itself, before its first decode, and not from open, which
    // runs on another thread.
    if (m_platform)
        m_platform->makeDecodeSurfaceCurrent();
    while (m_videoRunning.load() && hasVideoDecoder() && !m_videoThread.isStopRequested()) {
        m_videoThread.suspendIfRequested();
        const bool held = videoPass(m_heldVideo);
        const bool room = m_frameQueue && m_frameQueue->freeCount() > 0;
        // A held sample with room in the frame queue means the decoder is busy and no signal may
        // come, so it is tried again after 5 ms. Otherwise a signal ends the long wait: a new
        // message, or a picture taken or released.
        m_videoWake.wait(held && room ? kVideoHeldWaitMs : kVideoIdleWaitMs);
    }
    releasePipelineSample(m_heldVideo);
}

// Starts again at the top of the table for a new format. The lock is given up before
// selectVideoDecoder, which takes the locks it needs itself. Pictures still in use hold their own
// references to the old decoder.
void DecodePipeline::replaceVideoDecoder()
{
    {
        StreamLock held(m_decoderLock);
        if (m_videoDecoder) {
            m_videoDecoder->endOfInput();
            m_videoDecoder->release();
            m_videoDecoder = nullptr;
        }
        m_decoderIndex = 0;
    }
    selectVideoDecoder(0);
    reportVideoMode();
}

// One pass of the video thread; true when a sample is held back for the next pass.
bool DecodePipeline::videoPass(MediaSample*& held)
{
    const AudioFormat output = outputFormat();
    const StreamFormat format = this->format();
    // Pictures are queued ahead of time only on render path 2 with flag bit 0 clear. getVideoFrame
    // makes the same test, and the two must agree, or pictures would be queued that nobody takes.
    const bool queued = format.renderPath == 2 && !(output.frameFlags & 1);
    while (queued && m_frameQueue->freeCount() > 0) {
        DecodedPicture picture;
        int32_t got = 0;
        {
            StreamLock lock(m_decoderLock);
            if (!m_videoDecoder)
                break;
            got = m_videoDecoder->getVideoFrame(static_cast<uint32_t>(m_currentTimeMs.load()), &picture, true);
            if (got) {
                // Each picture holds a reference to its decoder, so a decoder replaced in the
                // meantime lives on until the picture is given back through releaseVideoFrame.
                picture.codec = m_videoDecoder;
                m_videoDecoder->addRef();
            }
        }
        if (!got)
            break;
        if (!m_frameQueue->insert(picture, static_cast<uint32_t>(m_currentTimeMs.load())))
            releaseVideoFrame(&picture);
        m_awaitFirstFrame = false;
    }
    while (m_videoRunning.load()) {
        MediaSample* sample = held;
        held = nullptr;
        if (!sample) {
            uint32_t skipped = 0;
            // Samples passed over because of the current time are only counted here; getStats adds
            // them to the dropped frames.
            sample = m_videoMessages.popUntil(static_cast<uint32_t>(m_currentTimeMs.load()), &skipped);
            m_skippedMessages += skipped;
        }
        if (!sample)
            break;
        if (sample->kind == MediaSample::kVideoFormat) {
            const uint32_t codec = sample->formatCodec;
            // Without a new codec the sample goes on to the present decoder, unless the case below
            // asks for a replacement.
            bool replace = codec != this->format().videoCodecId;
            if (replace) {
                m_configured = false;
                StreamLock lock(m_formatLock);
                m_format.videoCodecId = codec;
            } else if (outputFormat().pipelineVideoMode == 1 && m_configured.load()) {
                // A re-created decoder gets the sample, or the next pass would re-create it again.
                replace = true;
            }
            if (replace)
                replaceVideoDecoder();
        } else if (sample->kind == MediaSample::kVideoData && isAvcConfigSample(this->format().videoCodecId, sample)) {
            StreamLock lock(m_decoderLock);
            // The reference is added before the old one is released because both may be the same
            // sample: one that the decoder refused comes through here again in the next pass.
            sample->addRef();
            releasePipelineSample(m_heldVideoConfig);
            m_heldVideoConfig = sample;
        }
        int32_t taken = 0;
        {
            StreamLock lock(m_decoderLock);
            // There is nothing to decode with, so the sample is dropped instead of being held for
            // good.
            if (!m_videoDecoder) {
                sample->release();
                break;
            }
            taken = m_videoDecoder->pushMessage(sample, false);
        }
        if (taken)
            continue;
        const int32_t error = m_callbacks->decoderError.load();
        // A refusal without an error means that the decoder is full, so the sample waits for the
        // next pass. With an error the decoder may be replaced below, and the sample is held so
        // that the new one receives it.
        if (sample->kind != MediaSample::kVideoData || error == 0) {
            held = sample;
            break;
        }
        handleDecoderEvent(MediaSample::kVideoData, error);
        held = sample;
        if (!hasVideoDecoder())
            break;
    }
    // As in the audio loop, the end is passed on once, after the last queued video has been taken.
    if (m_inputEnded.load() && !m_videoEndSignalled.load() && m_videoMessages.totalBytes() == 0
        && this->format().videoCodecId != kNoCodec) {
        StreamLock lock(m_decoderLock);
        if (m_videoDecoder)
            m_videoDecoder->endOfInput();
        m_videoEndSignalled = true;
    }
    return held != nullptr;
}

// Code 3 for video moves on to the next decoder in the table. Other codes go to the listener, and
// so does code 3 when no later entry opens; the pipeline is then without a video decoder.
void DecodePipeline::handleDecoderEvent(int32_t kind, int32_t code)
{
    if (kind == MediaSample::kVideoData && code == 3 && hasVideoDecoder()) {
        const int32_t next = m_decoderIndex.load() + 1;
        {
            StreamLock held(m_decoderLock);
            m_videoDecoder->release();
            m_videoDecoder = nullptr;
        }
        if (selectVideoDecoder(next)) {
            StreamLock held(m_decoderLock);
            // The new decoder has seen no configuration, and the stream may not send it again, so
            // the kept one is pushed first. The added reference is the decoder's, and is taken
            // back if it refuses.
            if (m_heldVideoConfig) {
                m_heldVideoConfig->addRef();
                if (!m_videoDecoder->pushMessage(m_heldVideoConfig, false))
                    m_heldVideoConfig->release();
            }
            m_configured = true;
            reportVideoMode();
            if (PipelineStatus* status = listener())
                status->noteBackBufferSeek();
            return;
        }
    }
    if (PipelineStatus* status = listener())
        status->noteDecodeError(kind, code);
}

// Besides fetching a picture this sets the clock by which the video thread decodes and pushMessage
// judges lateness. kLatestFrame asks for a picture without moving that clock.
int32_t DecodePipeline::getVideoFrame(uint32_t timeMs, DecodedPicture* picture, bool blocking)
{
    if (!picture)
        return 0;
    if (timeMs != kLatestFrame)
        m_currentTimeMs = static_cast<int32_t>(timeMs);
    const AudioFormat output = outputFormat();
    const bool queued = format().renderPath == 2 && !(output.frameFlags & 1);
    if (queued) {
        if (!m_frameQueue || !m_frameQueue->take(timeMs, picture, blocking))
            return 0;
        // A record is free again: the video thread may decode the next picture now rather than
        // after its long wait.
        m_videoWake.signal();
        return 1;
    }
    StreamLock held(m_decoderLock);
    if (!m_videoDecoder || !m_videoDecoder->getVideoFrame(timeMs, picture, blocking))
        return 0;
    // The same reference as for queued pictures, so that releaseVideoFrame can treat both alike.
    picture->codec = m_videoDecoder;
    m_videoDecoder->addRef();
    m_awaitFirstFrame = false;
    return 1;
}

// The picture goes back to the decoder that made it, not to the current one, and before the
// reference is dropped, since that may be the last. Clearing codec makes a second call with the
// same picture do no more than wake the thread.
void DecodePipeline::releaseVideoFrame(DecodedPicture* picture)
{
    if (picture && picture->codec) {
        StreamLock held(m_decoderLock);
        MediaCodec* codec = picture->codec;
        codec->releaseVideoFrame(picture);
        codec->release();
        picture->codec = nullptr;
    }
    m_videoWake.signal();
}

// timeMs goes in as the caller's time and comes back as the one the queue reports. 0 means that no
// sound was ready or the pipeline has been stopped.
int32_t DecodePipeline::readAudio(void* request)
{
    auto* read = static_cast<AudioReadRequest*>(request);
    if (!read || !m_pcmQueue)
        return 0;
    int32_t time = read->timeMs;
    read->written = m_pcmQueue->read(read->buffer, read->length, &time);
    read->timeMs = time;
    // A chunk may be free again: the audio thread decodes into it now rather than after its wait.
    if (read->written)
        m_audioWake.signal();
    return read->written ? 1 : 0;
}

// Drops everything queued, moves both decoders to the new time and starts the threads again.
// Configuration is dropped too, so the feeder has to send it again afterwards.
void DecodePipeline::seek(uint32_t timeMs)
{
    StreamLock control(m_controlLock);
    // The held samples are used by the threads without a lock, so the threads have to be stopped
    // before anything is cleared.
    stopThreads();
    m_audioMessages.clear(false);
    m_videoMessages.clear(false);
    releasePipelineSample(m_heldAudio);
    releasePipelineSample(m_heldVideo);
    if (m_pcmQueue)
        m_pcmQueue->flush();
    if (m_frameQueue)
        m_frameQueue->flush();
    {
        StreamLock held(m_decoderLock);
        if (m_videoDecoder)
            m_videoDecoder->seek(timeMs);
        if (m_audioDecoder)
            m_audioDecoder->seek(timeMs);
    }
    // New data may follow the seek, so an earlier end of input no longer counts.
    m_inputEnded = m_audioEndSignalled = m_videoEndSignalled = false;
    m_awaitFirstFrame = true;
    // The start time is also kept for a decoder that is created after this seek.
    m_currentTimeMs = m_startTimeMs = static_cast<int32_t>(timeMs);
    if (m_audioDecoder && m_pcmQueue)
        startAudioThread();
    if (hasVideoDecoder())
        startVideoThread();
}

// With 0 the threads and the audio side go but the video decoder and its pictures stay. The
// decoder is then told as well; without one the answer is 1.
int32_t DecodePipeline::stop(int32_t keep)
{
    if (keep == 0)
        stopAll(true);
    StreamLock held(m_decoderLock);
    return m_videoDecoder ? m_videoDecoder->stop(keep) : 1;
}

// Answers whether a new format can be handled without a rebuild. AAC (160, or 0xA0) is declined.
// With a decoder present, or no video in the new format, there is nothing to do yet, as the change
// itself comes later as a sample. Otherwise video is joining the stream and gets its decoder here.
int32_t DecodePipeline::reconfigure(const StreamFormat* format, void*)
{
    if (!format || format->audioCodecByte == 160)
        return 0;
    if (hasVideoDecoder() || format->videoCodecId == kNoCodec)
        return 1;
    StreamLock control(m_controlLock);
    // Only the video thread is stopped, so the sound plays on while the decoder is made.
    m_videoRunning = false;
    m_videoWake.signal();
    m_videoThread.stop(kThreadStopWaitMs);
    // Asked again under the control lock, as the decoder may have appeared while this call waited
    // for it.
    if (!hasVideoDecoder()) {
        {
            StreamLock held(m_formatLock);
            m_format = *format;
        }
        selectVideoDecoder(0);
    }
    startVideoThread();
    return 1;
}

void DecodePipeline::setMessageLimit(uint32_t ms)
{
    // Setting a first limit also revives an audio thread that has ended. The old thread is stopped
    // before a new one is started in the same object.
    if (m_messageLimit.load() == 0 && ms != 0 && format().audioCodecByte != kNoCodec && !m_audioRunning.load()
        && m_audioDecoder && m_pcmQueue) {
        m_audioThread.stop(kThreadStopWaitMs);
        startAudioThread();
    }
    m_messageLimit = static_cast<int32_t>(ms);
}

// Only leaves a note: each thread tells its decoder when its own queue has run empty. Nobody is
// woken for it, so an idle thread may notice only at the end of its wait, up to 20 ms for audio
// and a second for video.
void DecodePipeline::endOfInput()
{
    StreamLock held(m_decoderLock);
    m_inputEnded = true;
    m_audioEndSignalled = m_videoEndSignalled = false;
}

void DecodePipeline::getStats(void* record)
{
    auto* stats = static_cast<CodecStats*>(record);
    if (!stats)
        return;
    StreamLock held(m_decoderLock);
    // The decoder fills in the record first, because the byte counts are then set over it and the
    // drops of this pipeline are added to its own.
    if (m_videoDecoder)
        m_videoDecoder->getStats(record);
    stats->audioBytes = m_audioMessages.totalBytes();
    stats->videoBytes = m_videoMessages.totalBytes();
    const uint32_t dropped = m_frameQueue ? m_frameQueue->dropped() : 0;
    // Adds only what is new since the last call: 3 skipped messages and a queue count gone from 10
    // to 12 add 5. The exchange resets the skipped count, and m_statsDropped remembers the 12.
    stats->droppedFrames += m_skippedMessages.exchange(0) + (dropped - m_statsDropped);
    m_statsDropped = dropped;
    stats->reserved = 0;
}

int32_t DecodePipeline::setDeblocking(int32_t flags)
{
    // Where both locks are needed the decoder lock is taken first. Decoder callbacks can take the
    // format lock under it too, so the opposite order could deadlock.
    StreamLock held(m_decoderLock);
    {
        StreamLock format(m_formatLock);
        // Kept in the format as well, so that a decoder created later is opened with the same
        // flags.
        m_format.videoObjectFlags = flags;
    }
    if (m_videoDecoder)
        m_videoDecoder->setDeblocking(flags);
    return 1;
}

// Without a decoder, width and height are left as the caller set them.
void DecodePipeline::getVideoSize(int32_t* width, int32_t* height)
{
    StreamLock held(m_decoderLock);
    if (m_videoDecoder)
        m_videoDecoder->getVideoSize(width, height);
}

// Without a decoder the result is 0 and the text is not written, so the caller has to check the
// result before reading it.
int32_t DecodePipeline::getInfo(char* text, uint32_t capacity)
{
    StreamLock held(m_decoderLock);
    return m_videoDecoder ? m_videoDecoder->getInfo(text, capacity) : 0;
}

} // namespace tapestry
