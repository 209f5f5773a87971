#pragma once

#include "generated/api/ApiLibrary/Slots/ColorTransform.h"
#include "generated/api/ApiLibrary/Slots/Matrix.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace tapestry {

class PlayerToplevel;
class SObject;

// The conversions between the script geometry values and a display node's records, for Transform:
// pixels to twips and fractions to fixed point truncate toward zero (saturating, NaN gives 0);
// twips to pixels divide by 20 in double.
namespace TransformConversions {

// A script Matrix in the given form: floats, or a to d times 65536 truncated; tx and ty in twips.
MATRIX toMATRIX(const mvmplus::api::MatrixInstanceSlots& matrix, bool floatForm);
// A new script Matrix of the record.
mvmplus::Atom newMatrix(PlayerToplevel* toplevel, const MATRIX& matrix);

// A coordinate clamped to +-1073741823 and rounded to the nearest integer (halves up; NaN gives 0).
int32_t roundCoordinate(double value);
// A script rectangle in whole units: its edges x, x + width, y and y + height (summed before the
// clamp to +-(2^30 - 1)), each rounded halves to even; a negative size gives reversed edges.
SRECT rectangleToIntRect(double x, double y, double width, double height);
// Multipliers times 256 and offsets truncated, only their low 16 bits kept (a multiplier of 128 is
// stored as -32768); the kind follows from the values.
ColorTransform toColorTransform(const mvmplus::api::ColorTransformInstanceSlots& transform);

// The node's matrix stored from a script Matrix in the player's preferred form (float under the
// display list's version-8 rules, else fixed); the node is invalidated.
void setNodeMatrix(SObject* node, const mvmplus::api::MatrixInstanceSlots& matrix);
// A new script Matrix of the node's matrix.
mvmplus::Atom nodeMatrix(PlayerToplevel* toplevel, const SObject* node);
// The node's colour transform stored (only when it differs) and the node invalidated.
void setNodeColorTransform(SObject* node, const mvmplus::api::ColorTransformInstanceSlots& transform);
// A new script ColorTransform of the record.
mvmplus::Atom newColorTransform(PlayerToplevel* toplevel, const ColorTransform& record);
// A new script ColorTransform of the node's record.
mvmplus::Atom nodeColorTransform(PlayerToplevel* toplevel, const SObject* node);

} // namespace TransformConversions

} // namespace tapestry
