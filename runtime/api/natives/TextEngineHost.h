#pragma once

#include "runtime/fonts/textlayout/CompositionLock.h"

#include <cstdint>
#include <vector>

namespace mvmplus {
class Toplevel;
} // namespace mvmplus

namespace tapestry {

namespace fonts {
class FontAllocator;
} // namespace fonts

// The memory of the composition engine's objects, whose option query answers 1 (on) for the
// engine's compatibility switches 0 to 3 and 0 for any other.
fonts::FontAllocator& textEngineAllocator();

// The process-wide lock around every use of the composition engine.
using TextEngineLock = fonts::CompositionLock;

// An engine status as a script error: its low byte 0 is success, 1 raises Error 1000, any other
// value Error 2161.
void checkEngineStatus(int32_t status, mvmplus::Toplevel* toplevel);

// Points inside rotated runs and lines turn with rotateOffset (runtime/display/TextLineGlyphs.h).

// The owners of the embedded fonts a paragraph or line uses, which it keeps alive; a device font
// (no owner) adds nothing, and an owner is listed once.
void noteUsedFont(std::vector<const void*>& owners, const void* owner);

} // namespace tapestry
