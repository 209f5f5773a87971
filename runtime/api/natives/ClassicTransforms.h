#pragma once

namespace tapestry {

struct NativeCallInfo;

// The older model's ColorTransform class (1105): a value object (kind 37) whose native data is eight
// doubles, in the order redMultiplier, redOffset, greenMultiplier, greenOffset, blueMultiplier,
// blueOffset, alphaMultiplier, alphaOffset (identity 1 and 0). Method 0 constructs (eight numbers
// in the order red, green, blue, alpha multipliers then the same offsets, or one ColorTransform to
// copy; any other count keeps the identity), 1 concat(second); 101-116 read (odd) and write (even)
// alphaMultiplier, redMultiplier, greenMultiplier, blueMultiplier, alphaOffset, redOffset,
// greenOffset, blueOffset; 117/118 the combined RGB colour. Any other index does nothing.
void colorTransformClassRoutine(NativeCallInfo* info);

// The older model's Transform class (1106): a live view (kind 38) of one clip's placement, holding the
// weak handle of the clip's script object. Method 0 constructs from one clip reference (any other
// arguments make the construction yield undefined); 101/102 the
// matrix, 103 the matrix concatenated to the stage, 105/106 the colour transform, 107 the
// accumulated colour transform, 109 the pixel bounds. Every access finds the clip again and does
// nothing once it is gone; a write invalidates the node and marks it changed by script (content
// version 9 and later). Any other index does nothing.
void transformClassRoutine(NativeCallInfo* info);

// The colour of a target clip (class 700): this object's "target" member names the clip as a target
// path from the calling movie. 0 set RGB (the colour's channels as offsets, red, green and blue
// multipliers 0), 1 set the transform from an object's "ra"/"rb" ... "aa"/"ab" (percentages and
// offsets; absent ones stay), 2 get RGB (the offsets), 3 get the transform as a new object of the
// same members. Application content's clips are only changed from their own context. A change
// stores the transform, redraws the clip and marks it changed by script.
void clipColorClassRoutine(NativeCallInfo* info);

} // namespace tapestry
