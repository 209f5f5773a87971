#pragma once

namespace tapestry {

// Connects the text's process-wide glyph cache context to the runtime: every player's frame tick
// stamps and purges it (only once some text made it), and the teardown of the runtime globals
// destroys it under the globals' lock. The process calls this once before its first player.
void installGlyphCacheHooks();

} // namespace tapestry
