#pragma once

#include <cstdint>

namespace tapestry {

// How the tag loop treats a tag code: defined and handled whenever read (phase one, also while
// seeking), accepted and ignored, handled as a frame tag (phase two), or skipped.
enum class TagPhase : uint8_t { Skipped, PhaseOne, Ignored, PhaseTwo };

TagPhase tagPhase(int32_t code);

} // namespace tapestry
