#pragma once

#include <cstdint>

namespace tapestry {

class CTGlobals;

// The text's process-wide glyph cache context as the runtime globals' services reach it: every
// player's frame tick stamps and purges it (only once some text made it), and the teardown of the
// runtime globals destroys it under the globals' lock.
void glyphCacheFrameTick(uint32_t nowMs);
void releaseGlyphCache(CTGlobals& globals);

} // namespace tapestry
