/*
 * Chooses which encoded frames of a video character must be decoded and feeds them, in order, to
 * the hardware decoder or to the stream's own decoder. An update handles a requested restart
 * first, then maps the node's wanted frame to the closest earlier one with data, finds a starting
 * point and decodes up to it. The node's last decoded frame carries progress from one update to
 * the next.
 */
#include "runtime/display/VideoFrameDecoding.h"

#include "runtime/media/VideoStream.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"

namespace tapestry {

namespace {

// A position of 0 marks a frame without data. The index is not checked, so callers keep it within
// 0 to frameCount - 1.
bool hasData(const VideoData& video, int32_t frame) { return video.framePositions[frame] != 0; }

// A frame can have a position but no length. It can still be the shown frame, but it is never
// decoded or taken as a keyframe.
bool hasBytes(const VideoData& video, int32_t frame) { return hasData(video, frame) && video.frameLengths[frame] != 0; }

// The first frame with data after frame (-1 when there is none).
int32_t firstWithDataAfter(const VideoData& video, int32_t frame)
{
    for (int32_t i = frame + 1; i < video.frameCount; ++i) {
        if (hasData(video, i))
            return i;
    }
    return -1;
}

bool isKeyFrame(const VideoStream* stream, const uint8_t* data, int32_t length)
{
    if (stream->hardwareDecoder)
        return stream->hardwareDecoder->isKeyFrame(data, length);
    return stream->isKeyFrameData(data, length);
}

bool decodableCodec(const SCharacter* character)
{
    return character->kind.video.codec >= 2 && character->kind.video.codec <= 5;
}

} // namespace

int32_t VideoFrameDecoding::targetFrame(const SObject* node, const VideoData& video)
{
    // With 10 frames, a ratio of 23 gives frame 3.
    int32_t frame = video.fixedFrame == kNoFrame ? node->morphRatio() : video.fixedFrame;
    return frame % video.frameCount;
}

int32_t VideoFrameDecoding::startFrame(const SObject* node, int32_t shown, int32_t lastFrame)
{
    const SCharacter* character = node->character();
    const VideoData& video = character->kind.video;
    const VideoStream* stream = node->videoStream();
    if (lastFrame != kNoFrame && shown == lastFrame + 1)
        return firstWithDataAfter(video, lastFrame);
    // With frame 4 decoded last and frame 9 shown, a keyframe at 7 is met first and decoding
    // starts there. Without one at 6 or above, the scan reaches 5 and continues with the first
    // frame that has data after 4. A step backwards can start only from a keyframe.
    for (int32_t frame = shown; frame >= 0; --frame) {
        // Continuing from the last frame decoded is nearer than any keyframe below it.
        if (lastFrame != kNoFrame && lastFrame < shown && frame == lastFrame + 1)
            return firstWithDataAfter(video, lastFrame);
        if (hasBytes(video, frame)
            && isKeyFrame(stream, character->address(video.framePositions[frame]), video.frameLengths[frame]))
            return frame;
    }
    return -1;
}

void VideoFrameDecoding::update(SObject* node)
{
    BitmapBits* frames = node->bitmapCore();
    VideoStream* stream = node->videoStream();
    if (!frames || !stream)
        return;
    VideoHardwareDecoder* hardware = stream->hardwareDecoder;
    bool busy = hardware && hardware->busy();
    // A busy hardware decoder puts the restart off, and a later update tries again.
    if (stream->restartRequested && frames->getWidth() && frames->getHeight() && !busy) {
        frames->freeBits(0);
        stream->restart(node);
    }

    const SCharacter* character = node->character();
    if (!character || character->type != SCharacter::kVideo || !decodableCodec(character))
        return;
    const VideoData& video = character->kind.video;
    if (video.frameCount > 0 && video.framePositions && video.frameLengths) {
        int32_t target = targetFrame(node, video);
        // Frames without data show the closest earlier frame that has some. When there is none,
        // shown ends at -1 and nothing is decoded.
        int32_t shown = target;
        while (shown >= 0 && !hasData(video, shown))
            --shown;
        int32_t last = node->lastVideoFrame();
        int32_t start = shown >= 0 && shown != last ? startFrame(node, shown, last) : -1;
        if (start >= 0) {
            for (int32_t frame = start; frame <= shown; ++frame) {
                if (!hasBytes(video, frame))
                    continue;
                const uint8_t* data = character->address(video.framePositions[frame]);
                int32_t length = video.frameLengths[frame];
                if (hardware) {
                    hardware->submit(data, length, 3);
                    continue;
                }
                // A frame the gate holds back stays undecoded; the next render continues from there.
                if (!stream->gateOpen())
                    continue;
                if (stream->decodeFrame(node, data, length) == 1)
                    stream->frameTaken();
                // Recorded whatever decodeFrame answered, so a frame that did not give 1 is not
                // tried again on the next forward step.
                node->setLastVideoFrame(static_cast<uint16_t>(frame));
            }
            // VideoRendering::buildRenderObjects returns early while this flag is set, so clearing
            // it lets the same pass go on to draw.
            frames->setFramePending(false);
        }
    }
    // Runs even when no frame was submitted in this update, so earlier submissions can still be
    // completed. Clearing pending removes the other condition that holds back drawing.
    if (hardware) {
        int32_t bytes = 0;
        if (hardware->flush(node, stream, &bytes) == 1) {
            hardware->pending = false;
            stream->decodedBytes += bytes;
        }
    }
}

} // namespace tapestry
