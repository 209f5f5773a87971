#pragma once

#include <cstdint>

namespace tapestry {

// The player's constant strings by index (generated from PlayerConstantStrings.tsv): index 0 is the
// empty string; an index whose string is not known yet holds null. The VM core interns them in this
// order (PlayerMvmCore::getConstantString).
constexpr int32_t kPlayerConstantStringCount = 555;
extern const char* const kPlayerConstantStrings[kPlayerConstantStringCount];

// The indexes the player core itself reads.
enum PlayerConstantString : int32_t {
    kStrActivate = 1,
    kStrAdded = 7,
    kStrAddedToStage = 8,
    kStrDeactivate = 20,
    kStrEnterFrame = 22,
    kStrExitFrame = 23,
    kStrFrameConstructed = 27,
    kStrFrameLabel = 28,
    kStrUncaughtError = 34,
    kStrRender = 95,
    kStrResize = 100,
    kStrFullScreen = 144,
    kStrBlendModeFirst = 243, // "opaque"; the sixteen blend-mode names follow in blend-mode order
    kStrAllComplete = 347,
    kStrThrottle = 500,
    kStrPause = 501,
    kStrResume = 502,
};
constexpr int32_t kBlendModeCount = 16;

} // namespace tapestry
