#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

struct JpegXrHelperSettings;
enum class JpegXrHelperMode : uint32_t;

// One run of the JPEG XR helper program, shared by the JPEG XR decoder and writer: the process-wide
// helper setting (where the program is, whether its messages are shown, a fixed time limit), the
// request's framing and the limits every run gets on top of what the caller adds.
namespace JpegXrHelperCall {

// jxrlib's working rows take about 500 bytes per pixel column (a 200000 x 2 decode peaks near
// 100 MB); a run is given a second per million pixels on top of its base (lossless files of noise
// decode at about 3 million a second, and encode about as fast).
constexpr uint64_t kBytesPerColumn = 1024;
constexpr int64_t kPixelsPerMs = 1000;

JpegXrHelperSettings settings();
void setSettings(const JpegXrHelperSettings& settings);

// A request of the mode with its two words, room left after the header for payloadLength bytes.
std::vector<uint8_t> newRequest(JpegXrHelperMode mode, uint32_t first, uint32_t second, uint32_t payloadLength);

// What the caller's request needs beyond the base address space and time of a run.
struct Extent {
    uint64_t addressSpaceBytes = 0;
    uint32_t wallClockMs = 0;
    size_t maxOutputBytes = 0;
};

// Runs the helper on the request: its output when it ended cleanly with a reply header of the
// right magic, else an empty vector. The base address space and time cover the program and its
// copy of the request.
// The helper program itself (no arguments) serves requests one after another from a process kept
// running (ResidentHelper, started with --serve), restarted after a failure or a time limit, while
// no other call holds it; the others, and any request it fails that did not run out of time, run
// in a process of their own.
std::vector<uint8_t> run(const std::vector<uint8_t>& request, const Extent& extent);
// How many times the serving process was started.
uint32_t serverStarts();

} // namespace JpegXrHelperCall

} // namespace tapestry
