#pragma once

#include <cstdint>

namespace tapestry {

class ScriptThread;

// The character definition tags: shapes, morph shapes, buttons with their sound and colour-transform
// tags, sprites, static and edit text, bitmaps and the shared JPEG tables, binary data, video
// streams, scaling grids and FreeCharacter. Each reads the fixed head of its tag through the
// thread's reader and records where the rest of the body lies; a head cut short sets the reader's
// overrun flag (the tag loop then aborts the player) and defines nothing. False when the code is not
// one of these tags.
bool defineCharacterFromTag(ScriptThread& thread, int32_t code);

// VideoFrame (a frame tag): the frame's body goes into its slot of the stream's frame tables.
void handleVideoFrame(ScriptThread& thread);

} // namespace tapestry
