#pragma once

namespace tapestry {

class FontEngine;

// The font engine over the engine's own sfnt and raster code: embedded font files become memory
// font sources, fonts their first face, scalers glyph renderers. It is the process's font engine
// (fontEngine) unless a test puts its own in its place.
FontEngine& sfntFontEngine();

} // namespace tapestry
