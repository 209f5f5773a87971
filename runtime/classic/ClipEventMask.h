#pragma once

#include <cstdint>

namespace tapestry {

class ClassicPlayer;
class ScriptObject;

// The clip event mask: which of the 26 clip events (bit n: the event of clipEventIndex n) a clip's
// script object and its prototypes define handlers for. 0 for an object without a display object,
// without a security context, or whose clip's movie is of a version below 6. A clip whose character
// is neither a sprite (6), a loaded movie (97) nor a movie root (98) keeps only the events it can
// take: a button (2) loses bits 0-5, 8, 9 and 18, any other character bits 0-9 and 18. A chain of
// more than 256 prototypes stops the walk with a debugger warning (type 3) and sets the player's
// prototype-overflow flag.
uint32_t clipEventMask(ClassicPlayer& player, ScriptObject* object);
// Stores the clip's mask in its display object for the frame loop.
void updateClipEventMask(ClassicPlayer& player, ScriptObject* clip);

} // namespace tapestry
