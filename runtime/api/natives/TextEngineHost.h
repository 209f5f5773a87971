#pragma once

#include "runtime/fonts/textlayout/CompositionLock.h"
#include "runtime/movie/EngineFontHold.h"

#include <cstdint>
#include <vector>

namespace mvmplus {
class Toplevel;
} // namespace mvmplus

namespace tapestry {

struct SCharacter;

namespace fonts {
class FontAllocator;
} // namespace fonts

// The memory of the composition engine's objects (the runtime's fixed allocator while a heap exists,
// so that nothing made from it may outlive the heap), whose option query answers 1 (on) for the
// engine's compatibility switches 0 to 3 and 0 for any other.
fonts::FontAllocator& textEngineAllocator();

// The process-wide lock around every use of the composition engine.
using TextEngineLock = fonts::CompositionLock;

// An engine status as a script error: its low byte 0 is success, 1 raises Error 1000, any other
// value Error 2161.
void checkEngineStatus(int32_t status, mvmplus::Toplevel* toplevel);

// Points inside rotated runs and lines turn with rotateOffset (runtime/display/TextLineGlyphs.h).

// The holds on the embedded fonts a paragraph or line uses, which keep each font drawable while the
// paragraph or line exists, also after the font's movie has gone; a font is listed once, and a
// device font (no definition) adds nothing.
using UsedFonts = std::vector<EngineFontHoldRef>;
void noteUsedFont(UsedFonts& fonts, SCharacter* definition);

} // namespace tapestry
