#pragma once

#include <cstdint>

namespace tapestry {

class NodeTextField;
class SObject;
class VideoStream;

// What the character renderer (runtime/display) gives the nodes a player's timelines place, each
// none by default: the text field of an edit-text node (none: the node gets its field when it is
// first drawn) and the decoder of a video node's codec (none: the node shows nothing). The stage
// fills its player's when it is made; a primary player's are copied into the players made under it.
struct PlacedNodeMakers {
    NodeTextField* (*textField)(SObject* node) = nullptr;
    VideoStream* (*videoDecoder)(SObject* node, int32_t codec) = nullptr;
};

} // namespace tapestry
