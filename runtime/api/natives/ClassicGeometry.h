#pragma once

#include "runtime/classic/ScriptAtom.h"

namespace tapestry {

class ClassicPlayer;
struct ColorTransform;
struct MATRIX;

// The older model's readers of geometry values into the raster's records.

// The matrix of an object's members "a", "b", "c", "d" (through the coefficient setters of the
// identity in the player's form) and "tx", "ty" (pixels, stored as twips truncated toward zero).
// False for a non-object, or at the first missing member (the ones before it stay set).
bool objectToMatrix(ClassicPlayer& player, ScriptAtom value, MATRIX* out);
// Red, green, blue and alpha as (multiplier, offset) pairs of doubles: multipliers x 256 and offsets
// as they are, each truncated to 16 bits, then the transform's kind computed.
void makeColorTransform(ColorTransform* out, const double* values);

} // namespace tapestry
