#pragma once

namespace tapestry::course {

// Registers the interactive controls' element kinds with the slide engine's stage-object factory:
// buttons, scroll areas, drop lists, drag items and drop areas (matching and word bank), sequence
// controls and text inputs.
void registerControlKinds();

} // namespace tapestry::course
