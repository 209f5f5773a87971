#pragma once

#include <cstdint>

namespace tapestry {

class SObject;
struct VideoData;

// Brings a video node's frame store up to the frame the node shows: restarts the stream when it asked
// to, then decodes from the nearest keyframe at or below the wanted frame, or on from the last frame
// decoded when that is nearer, so that a forward step never decodes a frame twice. Main thread only.
class VideoFrameDecoding {
public:
    static constexpr uint16_t kNoFrame = 0xffff;

    // The character's fixed frame, or the node's ratio when it has none (0xffff), modulo the frame
    // count (which must not be 0).
    static int32_t targetFrame(const SObject* node, const VideoData& video);
    // The frame to decode from for the frame shown (lastFrame kNoFrame: none decoded yet), or -1 when
    // nothing is to be decoded.
    static int32_t startFrame(const SObject* node, int32_t shown, int32_t lastFrame);
    // The restart and decode steps of a video node that has a frame store.
    static void update(SObject* node);
};

} // namespace tapestry
