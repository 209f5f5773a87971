#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

class ActionContext;
class ClassicPlayer;
class FrameReport;
class ScriptObject;
class ScriptPlayer;

// Whether the older model's actions stop under an attached debugger, and what a stop reports: the
// movie's breakpoints and its step depth decide, the player's debugger (PlayerDebugger) is told the
// line, the innermost frame's this object, the call-stack text and the frame list.
namespace DebuggerStops {

// Asked before each action at the offset, run at the call depth with the innermost frame (null:
// none): 1 when execution stopped there and the stop was reported, else 0. A breakpoint offset
// stops at any depth (reason 1). Otherwise, with a step depth of 1 or more, no action deeper than it
// stops, and without one only a requested suspend does; then step mode 3 stops at the line of the
// offset (the movie's first line when none lies below), every other mode only at a line's first
// offset (mode 0 with reason 5). A stop makes the depth the step depth, the old one kept as the
// saved step depth.
int32_t shouldStop(ClassicPlayer& classic, ScriptPlayer& movie, int32_t offset, int32_t depth, ActionContext* frame);
// The innermost frame's this id (-1 without frames) and the call-stack text, which native and
// timeline frames leave empty.
void describeCallStack(ScriptPlayer& movie, ActionContext* frame, int32_t* thisId, std::string* text);
// The reports of the frames from the innermost out, in a list the caller frees with
// freeFrameReports: a frame of code below version 6, of a function or the outermost one, each with
// the line of its offset (the innermost without one at currentOffset) and its this id; frames at
// offset 0 after the first are left out. A last report without a this object takes the id of "_root"
// as the outermost frame's scope owner reads it, else 1.
FrameReport* buildFrameReports(ClassicPlayer& classic, ScriptPlayer& movie, ActionContext* frame, int32_t currentOffset,
    int32_t* count, int32_t* totalSize);
void freeFrameReports(FrameReport* list);
// The debugger id of the frame's this object: its scope object's own "this" member, else the
// register the movie's register record at the offset gives "this" (its names buffer holds the
// names, each ending in a zero byte, its registers buffer one register number per name) when the
// registers the frame's code addresses hold it; -1 when neither gives an object or clip.
int32_t frameThisId(ScriptPlayer& movie, ActionContext* frame, int32_t offset);
// A frame of the code running in the movie, as the debugger's frame inquiry lists it: its scope
// object (null when it has none), the registers the movie's register record at its offset (the
// last stop's for an innermost frame without an offset of its own) names, in the record's order,
// that lie in the registers its code addresses (its own window, else the player's four global
// registers), each marked when the function the frame runs keeps a parameter in it, and the number
// of that function's parameters. False without a frame at the depth (0: the innermost action
// context).
struct FrameRegisters {
    struct Named {
        std::string name;
        ScriptAtom* slot = nullptr;
        bool parameter = false;
    };
    ScriptObject* scope = nullptr;
    std::vector<Named> registers;
    int32_t parameterCount = 0;
};
bool frameAt(ScriptPlayer& movie, int32_t depth, FrameRegisters& out);

} // namespace DebuggerStops

} // namespace tapestry
