#pragma once

namespace tapestry {

class FontEngine;

// The font engine over the engine's own sfnt and raster code: embedded font files become memory
// font sources, fonts their first face, scalers glyph renderers.
FontEngine& sfntFontEngine();
// Installs sfntFontEngine() as the process's font engine (start-up).
void installSfntFontEngine();

} // namespace tapestry
