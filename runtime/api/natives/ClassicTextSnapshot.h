#pragma once

#include <vector>

namespace tapestry {

class ClassicPlayer;
class ScriptObject;
struct NativeCallInfo;
struct StaticGlyphRunInfo;

// The older model's TextSnapshot class (1067): an object of kind 26 whose native data is the text
// search record of one clip's static text (runtime/display's TextSnapshot, its path kept by
// instance name from the stage root), released with the object. Ends given by script are
// exclusive and reach the record as end - 1. Method 0 constructs from exactly one clip reference
// (called as a constructor on a plain object, with a calling movie; anything else leaves a plain
// object); 1 charCount, 2 setSelected(start, end, select), 3 getSelected(start, end), 4
// getText(start, end[, includeLineEndings]), 5 getSelectedText([includeLineEndings]), 6
// hitTestTextNearPos(x, y[, maxDistance]), 7 findText(start, text, caseSensitive), 8
// setSelectColor(color), 9 getTextRunInfo(start, end). A call with another argument count, on an
// object of another kind or any other index leaves the result undefined.
void textSnapshotClassRoutine(NativeCallInfo* info);

// Appends one plain object per glyph to the array, its members in the order "font" (only when the
// font has a name), "color", "indexInRun", "height", "matrix_a" to "matrix_d", "matrix_tx",
// "matrix_ty", "selected", then "corner0x" to "corner3y" when the glyph has a box.
void appendRunInfoObjects(ClassicPlayer& player, ScriptObject* array, const std::vector<StaticGlyphRunInfo>& infos);

} // namespace tapestry
