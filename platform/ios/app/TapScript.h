#pragma once

#include "runtime/platform/Result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tapestry {

// One scripted tap of a headless run: the finger goes down at the window's point (x, y), in points
// from its top left corner, once frame `frame` has been written, and comes up once the next frame
// has been written.
struct ScriptedTap {
    int32_t frame = 0;
    double x = 0;
    double y = 0;
};

// What a script's taps must fit: the frames the run writes and the window's size in points.
struct TapScriptBounds {
    int32_t frames = 0;
    double width = 0;
    double height = 0;
};

// A tap script is text, one command a line:
//
//     # comments and blank lines are skipped
//     tap FRAME X Y
//
// FRAME is a whole number from 1 to one less than the run's frames (the finger comes up after the
// next frame), each tap's frame after the one before; X and Y are decimal numbers inside the window.
// Lines may end in "\r\n". The error says what is wrong and on which line ("line 3: ...").
Result<std::vector<ScriptedTap>> parseTapScript(std::string_view text, const TapScriptBounds& bounds);

// The most bytes a tap script file may hold.
inline constexpr size_t kMaxTapScriptBytes = 1 << 20;

// Reads and parses the script file at path (a regular file of at most kMaxTapScriptBytes); the error
// begins with the path.
Result<std::vector<ScriptedTap>> readTapScript(const std::string& path, const TapScriptBounds& bounds);

} // namespace tapestry
