#pragma once

#include <string>

namespace tapestry {

class ClassicPlayer;
class SObject;
struct NativeCallInfo;

// The older model's Selection object (600), on the calling movie's display list (else the player's
// main one). Methods: 0 and 1 the smaller and larger end of the focused text field's selection, 2 its
// caret (each -1 without a focused field), 3 the target path of the focused object (null: none), 4
// focus to a target path (undefined or null clears it; a text field bound to the variable the text
// names when no clip is named), 5 the selection (begin, end) of the focused field.
void selectionClassRoutine(NativeCallInfo* info);

// The first button of a subtree, depth first in child order (the node itself when it is one).
SObject* findFirstButton(SObject* node);
// The node that takes the focus when a script gives it to the timeline's node: from content version
// 6 a button or text field itself, a clip when it wants button events or its "focusEnabled" is true;
// before, a text field itself and anything else its first button. Null when nothing may take it.
SObject* focusTargetFor(ClassicPlayer& player, SObject* timeline);
// The path the Selection reports for a focused node: its own dot path when it has an instance name
// under content of version 6 or later, else for a text field bound to a variable the dot path of the
// variable's clip followed by "." and the name; empty when neither applies.
std::string focusPathOf(ClassicPlayer& player, SObject* focused);

} // namespace tapestry
