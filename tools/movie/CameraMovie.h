#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tapestry::moviefile {

// A movie whose document class, "sample.CameraView" of the sample script library, shows the
// player's default camera in a Video as large as the stage (160 x 120 pixels on a grey stage). The
// movie carries the sample library's reference stub (scriptStub) and binds the class by a
// SymbolClass table.
namespace camera {
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kBackground = 0x808080;
} // namespace camera

std::vector<uint8_t> cameraMovie(std::span<const uint8_t> scriptStub);

} // namespace tapestry::moviefile
