#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tapestry::moviefile {

// The peer movies: one frame whose label is the rendezvous URL, and a document class of the sample
// script library (whose reference stub the movie carries): "sample.PeerPublisher" publishes the
// player's default camera to peers, "sample.PeerPlayer" plays that stream into a Video as large as
// the camera view (160 x 120 pixels at the stage's origin, on a grey stage of that size).
namespace peer {
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kBackground = 0x808080;
} // namespace peer

std::vector<uint8_t> peerMovie(
    std::span<const uint8_t> scriptStub, const std::string& documentClass, const std::string& rendezvousUrl);

} // namespace tapestry::moviefile
