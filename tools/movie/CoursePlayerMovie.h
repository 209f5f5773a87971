#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tapestry::moviefile {

// The course player's main movie: a 1024 x 768 stage at 30 frames a second that carries the
// reference stub of the course player library (DoABC) and a SymbolClass table naming the root
// "com.brightlane.qx.v3_0.qxPlayer" as document class and the application's two icons:
// "icon_preloader_ios" (the preloader's spinner: eight bars around the origin) and
// "icon_slide_loader_ios" (the wait cursor: a ring of four bars), both sprites centred on their
// origin. One frame.
namespace courseplayer {
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr uint8_t kVersion = 13;
constexpr uint32_t kBackground = 0xFFFFFF;
} // namespace courseplayer

std::vector<uint8_t> coursePlayerMovie(std::span<const uint8_t> libraryStub);

} // namespace tapestry::moviefile
