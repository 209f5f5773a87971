/*
 * Converts geometry and colour values between script objects and the records that display nodes
 * store. Towards a node, doubles are scaled, cut to integers where the record needs them, and
 * stored, after which the node is invalidated. Towards script, the stored numbers are copied
 * unscaled into a native struct, from which the toplevel makes the object. The coordinate and
 * rectangle helpers stand apart from this and differ in how they round halves.
 */
#include "runtime/api/natives/TransformConversions.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/raster/RRaster.h"

#include <cmath>
#include <limits>

namespace tapestry::TransformConversions {

MATRIX toMATRIX(const mvmplus::api::MatrixInstanceSlots& matrix, bool floatForm)
{
    MATRIX result {};
    // The identity call comes first to put the record in the chosen form, then a to d are
    // overwritten. In fixed form 0.5 becomes 32768. The translation is in whole twips in both
    // forms: 10.27 pixels give 205, and -10.27 give -205.
    if (floatForm) {
        result.setFloatIdentity();
        result._fp = { static_cast<float>(matrix.a), static_cast<float>(matrix.b), static_cast<float>(matrix.c),
            static_cast<float>(matrix.d) };
    } else {
        result.setFixedIdentity();
        result._fixed = { truncateToInt32Saturating(matrix.a * 65536), truncateToInt32Saturating(matrix.b * 65536),
            truncateToInt32Saturating(matrix.c * 65536), truncateToInt32Saturating(matrix.d * 65536) };
    }
    result.tx = truncateToInt32Saturating(matrix.tx * 20);
    result.ty = truncateToInt32Saturating(matrix.ty * 20);
    return result;
}

ColorTransform toColorTransform(const mvmplus::api::ColorTransformInstanceSlots& transform)
{
    // Saturation applies at 32 bits, not at 16, so large values wrap: an offset of 70000 is stored
    // as 4464.
    auto low16
        = [](double value) { return static_cast<int16_t>(static_cast<uint16_t>(truncateToInt32Saturating(value))); };
    ColorTransform result {};
    result.alphaMultiplier = low16(transform.alphaMultiplier * 256);
    result.redMultiplier = low16(transform.redMultiplier * 256);
    result.greenMultiplier = low16(transform.greenMultiplier * 256);
    result.blueMultiplier = low16(transform.blueMultiplier * 256);
    result.alphaOffset = low16(transform.alphaOffset);
    result.redOffset = low16(transform.redOffset);
    result.greenOffset = low16(transform.greenOffset);
    result.blueOffset = low16(transform.blueOffset);
    // The flags are judged on the stored values, not the script's. A multiplier of 1.001 gives
    // 256.256, is cut to 256, and so counts as no multiplier.
    bool multipliers = result.alphaMultiplier != 256 || result.redMultiplier != 256 || result.greenMultiplier != 256
        || result.blueMultiplier != 256;
    bool offsets
        = result.alphaOffset != 0 || result.redOffset != 0 || result.greenOffset != 0 || result.blueOffset != 0;
    result.flags = (multipliers ? uint32_t(ColorTransform::kHasMultipliers) : 0u)
        | (offsets ? uint32_t(ColorTransform::kHasOffsets) : 0u);
    return result;
}

void setNodeMatrix(SObject* node, const mvmplus::api::MatrixInstanceSlots& matrix)
{
    DisplayList* list = node->getDisplayList();
    MATRIX preferred;
    // Only the returned form is used; the identity written to preferred is discarded. A node
    // without a display list or raster asks with a null host.
    bool floatForm = preferred.setIdentity(list && list->raster() ? list->raster()->host : nullptr);
    node->setMatrix(toMATRIX(matrix, floatForm));
    node->invalidate(1);
}

mvmplus::Atom nodeMatrix(PlayerToplevel* toplevel, const SObject* node) { return newMatrix(toplevel, node->matrix()); }

int32_t roundCoordinate(double value)
{
    constexpr double kMaxCoordinate = 1073741823;
    // NaN has to be caught before the clamp, because fmax and fmin return their other operand for
    // it and would turn it into -1073741823.
    if (std::isnan(value))
        return 0;
    value = std::fmin(std::fmax(value, -kMaxCoordinate), kMaxCoordinate);
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    return static_cast<int32_t>(std::floor(value + 0.5));
}

namespace {

// Clamped to +-(2^30 - 1), then rounded to the nearest integer under the default rounding mode (halves
// to even); NaN stays NaN through the clamp and converts as lrint does.
int32_t rectangleEdge(double value)
{
    constexpr double kMaxCoordinate = 1073741823;
    if (value < -kMaxCoordinate)
        value = -kMaxCoordinate;
    else if (value > kMaxCoordinate)
        value = kMaxCoordinate;
    // Unlike roundCoordinate, 2.5 gives 2 here, and 3.5 gives 4.
    return static_cast<int32_t>(std::lrint(value));
}

} // namespace

SRECT rectangleToIntRect(double x, double y, double width, double height)
{
    // The far edges are summed from the unclamped values; nothing is reordered.
    double right = x + width;
    double bottom = y + height;
    // Both x edges come before the y edges. Each edge is rounded by itself, so the size can
    // change: x 0.5 with width 1 gives the edges 0 and 2.
    return SRECT { rectangleEdge(x), rectangleEdge(right), rectangleEdge(y), rectangleEdge(bottom) };
}

mvmplus::Atom newMatrix(PlayerToplevel* toplevel, const MATRIX& matrix)
{
    NativeMatrix native;
    // fixedForm tells the toplevel how to read a to d, since a fixed 1.0 is handed over as 65536
    // and a float one as 1. tx and ty stay in twips.
    native.fixedForm = !matrix.isFloatForm();
    if (native.fixedForm) {
        native.a = matrix._fixed.a;
        native.b = matrix._fixed.b;
        native.c = matrix._fixed.c;
        native.d = matrix._fixed.d;
    } else {
        native.a = matrix._fp.a;
        native.b = matrix._fp.b;
        native.c = matrix._fp.c;
        native.d = matrix._fp.d;
    }
    native.tx = matrix.tx;
    native.ty = matrix.ty;
    return toplevel->newMatrix(native);
}

void setNodeColorTransform(SObject* node, const mvmplus::api::ColorTransformInstanceSlots& transform)
{
    node->setColorTransform(toColorTransform(transform));
    node->invalidate(1);
}

mvmplus::Atom nodeColorTransform(PlayerToplevel* toplevel, const SObject* node)
{
    return newColorTransform(toplevel, node->colorTransform());
}

mvmplus::Atom newColorTransform(PlayerToplevel* toplevel, const ColorTransform& record)
{
    NativeColorTransform native;
    // The multipliers go over in units of 1/256, so an unchanged channel arrives as 256, together
    // with the flags as stored.
    native.flags = static_cast<int32_t>(record.flags);
    native.alphaMultiplier = record.alphaMultiplier;
    native.alphaOffset = record.alphaOffset;
    native.redMultiplier = record.redMultiplier;
    native.redOffset = record.redOffset;
    native.greenMultiplier = record.greenMultiplier;
    native.greenOffset = record.greenOffset;
    native.blueMultiplier = record.blueMultiplier;
    native.blueOffset = record.blueOffset;
    return toplevel->newColorTransform(native);
}

} // namespace tapestry::TransformConversions
