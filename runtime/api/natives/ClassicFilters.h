#pragma once

#include "runtime/classic/ScriptObject.h"

#include <cstdint>

namespace tapestry {

// The older model's filter classes over the raster's filters, one routine per class number:
// 1101 DropShadowFilter, 1102 BlurFilter, 1103 GlowFilter, 1107 BevelFilter, 1108 GradientGlowFilter
// (method 0) and GradientBevelFilter (method 1000), 1109 ConvolutionFilter, 1110 ColorMatrixFilter,
// 1111 DisplacementMapFilter and 1112 BitmapFilter (method 1 clone). Null for any other number.
//
// Every class converts its arguments first (object arguments read as numbers or texts become them;
// arrays become snapshots of numbers), then acts on an object this value only: method 0 (1000)
// with the construct flag makes a plain object a filter object (kind 28 to 36, the filter as
// native data, releaseNativeFilter); odd methods read a property into the result and even ones
// write the first argument, on an object of the class's kind. No call raises a script error.
NativeRoutine filterClassRoutine(uint32_t classNumber);

} // namespace tapestry
