#pragma once

#include "runtime/media/VideoDecoder.h"

#include <memory>
#include <vector>

namespace tapestry {

class SObject;

// What a movie's video decoders reach of the stage videos of a node's view, by the node: the API
// natives' event dispatch answers for its player (PlayerBroadcasts::stageVideos).
class DecoderStageVideos {
public:
    virtual ~DecoderStageVideos() = default;

    // The stage video whose video object is the node.
    virtual DecoderStageVideo* stageVideoOf(SObject* node) = 0;
    // Every stage video of the node's view.
    virtual std::vector<DecoderStageVideo*> viewStageVideos(SObject* node) = 0;
    // A stage plane made by the node's view (null without a view or its display context).
    virtual std::unique_ptr<DecoderVideoPlane> makeStagePlane(SObject* node) = 0;
    // The node's view redraws now.
    virtual void redrawView(SObject* node) = 0;
};

} // namespace tapestry
