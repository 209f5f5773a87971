#pragma once

#include <cstdint>

namespace mvmplus {
struct AotInfoRecord;
}

namespace tapestry {

// The sample movie's script library (Sample.mw and its compiled bodies), compiled into the tapestry
// program: its block is named by the reference stub that the sample movie carries.
mvmplus::AotInfoRecord* sampleLibraryRecord();
// Registers the sample library's block as the program's compiled-in blocks that stubs may name.
void installSampleLibrary();

namespace samplelibrary {
// Where the document class keeps its walker (stage pixels): it starts at x 20 on the line y 205
// and steps 30 pixels right every frame, back to the start after eight steps.
constexpr double kWalkerStartX = 20;
constexpr double kWalkerY = 205;
constexpr double kStepPixels = 30;
constexpr int32_t kStepCount = 8;
// The window of a viewport (pixels): its scroll rectangle, at the viewport's x and y (rounded to
// whole pixels) whenever it is made and on every frame.
constexpr int32_t kViewportWidth = 30;
constexpr int32_t kViewportHeight = 30;
// A camera view's Video (pixels), at its origin; the camera is asked for this size.
constexpr int32_t kCameraViewWidth = 160;
constexpr int32_t kCameraViewHeight = 120;
// The peer movies: the stream a publisher publishes to peers and a player plays; a player that
// hears of no publisher asks again after this many frames, at most this many times.
constexpr const char* kPeerStreamName = "live";
constexpr int32_t kPeerLookupFrames = 10;
constexpr int32_t kPeerLookups = 200;
} // namespace samplelibrary

} // namespace tapestry
