#pragma once

#include "runtime/platform/Result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tapestry {

// One line of a headless run's script, acted on once frame `frame` has been written. Points are in
// window points here (a script file's pixels are turned into them as the run delivers them, see
// HostAppDelegate::Options::scriptInFramePixels).
//  - Tap: the finger goes down at (x, y) and comes up once the next frame has been written.
//  - Drag: the finger goes down at (x, y), moves towards (toX, toY) after each of the next `steps`
//    frames, reaching it after the last, and comes up after the frame after that.
//  - Type: `text` is typed (UTF-8).
//  - Key: the key `key` (a USB HID usage) is pressed and released.
//  - Alert: the next alert is answered with its button `button`, held open until this frame when it
//    comes earlier.
struct ScriptedInput {
    enum class Kind { Tap, Drag, Type, Key, Alert };

    int32_t frame = 0;
    double x = 0;
    double y = 0;
    Kind kind = Kind::Tap;
    double toX = 0;
    double toY = 0;
    int32_t steps = 0;
    std::string text;
    int32_t key = 0;
    int32_t button = 0;
    // The script's line, for what the run reports.
    int32_t line = 0;

    // The last frame after which this input still acts (the finger's release).
    int32_t lastFrame() const { return kind == Kind::Tap ? frame + 1 : kind == Kind::Drag ? frame + steps + 1 : frame; }
};

// What a script must fit: the frames the run writes.
struct TapScriptBounds {
    int32_t frames = 0;
};

// The key names a "key" line takes, with their USB HID usages.
struct ScriptKeyName {
    const char* name;
    int32_t usage;
};
inline constexpr ScriptKeyName kScriptKeyNames[] = {
    { "Enter", 40 },
    { "Escape", 41 },
    { "Backspace", 42 },
    { "Tab", 43 },
    { "Space", 44 },
    { "Right", 79 },
    { "Left", 80 },
    { "Down", 81 },
    { "Up", 82 },
};

// The names of kScriptKeyNames, ", " between them.
std::string scriptKeyNameList();

// The most frames a drag may move over.
inline constexpr int32_t kMaxDragSteps = 1000;

// A script is text, one command a line:
//
//     # comments and blank lines are skipped
//     tap FRAME X Y
//     drag FRAME X1 Y1 X2 Y2 STEPS
//     type FRAME TEXT
//     key FRAME NAME
//     alert FRAME BUTTON
//
// FRAME is a whole number from 1 to one less than the run's frames, each line's frame after the
// last frame the line before acts on (a tap's release, a drag's release), which must itself be a
// frame the run writes; X and Y are decimal numbers, 0 or more; STEPS a whole number from 1 to
// kMaxDragSteps; TEXT the rest of the line after one blank; NAME one of kScriptKeyNames; BUTTON 0
// or 1. Lines may end in "\r\n". The error says what is wrong and on which line ("line 3: ...").
Result<std::vector<ScriptedInput>> parseTapScript(std::string_view text, const TapScriptBounds& bounds);

// The most bytes a tap script file may hold.
inline constexpr size_t kMaxTapScriptBytes = 1 << 20;

// Reads and parses the script file at path (a regular file of at most kMaxTapScriptBytes); the error
// begins with the path.
Result<std::vector<ScriptedInput>> readTapScript(const std::string& path, const TapScriptBounds& bounds);

} // namespace tapestry
