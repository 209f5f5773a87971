#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tapestry {

class ClassicPlayer;
class ScriptObject;

// Target paths: texts such as "/a/b", "_root.menu.item", "../x", "_level2" or "a:b" that name clips
// (and, through members, objects). Display nodes are the display layer's objects as the player's
// hooks know them; a node's script object is its clip peer. Every failure gives null.

// Resolution flags.
constexpr uint32_t kPathColonIsName = 1;
constexpr uint32_t kPathNoMembers = 2;

// The object a path designates from a start object (a clip peer starts at its display node), or
// null; the result is refused when the running script may not reach it.
ScriptObject* resolvePath(ClassicPlayer& player, ScriptObject* start, const char* path, uint32_t flags);
// The clip (display node with a timeline) a path designates from a node (null: level 0's root), or
// null; ':' is an ordinary character in code that follows the rules of content version 4.
void* resolveTargetPath(ClassicPlayer& player, void* base, const char* path);
// The same with explicit resolution flags (frame references resolve with ':' as a name character).
void* resolveTargetPathWithFlags(ClassicPlayer& player, void* base, const char* path, uint32_t flags);
// resolveTargetPath, then refused unless the running script may reach the clip's peer.
void* resolveTargetPathChecked(ClassicPlayer& player, void* timeline, const char* path);
// Replaces a target given as a value by a movie-clip reference to the clip it names, or null: a clip
// reference stays, a number n names "_leveln", a string is a path, anything else the empty path.
void resolveTargetAtom(ClassicPlayer& player, void* timeline, ScriptAtom* atom);
// The absolute "_levelN/a/b:name" form of a "path:name" text from a timeline, for text-field
// bindings: from the clip the path part names when it names one, else built from the text alone
// (variablePathText of the timeline's level and names). The atom form takes a string.
std::string variablePathTextFrom(ClassicPlayer& player, void* timeline, const char* text);
std::string variablePathTextOfAtom(ClassicPlayer& player, void* timeline, ScriptAtom text);

// The target text a load request of a clip uses (bit 0x40 of the request flags cleared for level
// targets), or nothing when the target names no clip. Without request flags the text stays.
std::optional<std::string> normalizeLoadTarget(
    ClassicPlayer& player, const char* target, void* timeline, uint32_t* requestFlags);

} // namespace tapestry
