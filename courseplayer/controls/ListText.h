#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {
class BaseObject;
class MethodEnv;
} // namespace mvmplus

// What the list controls share of their text objects: a row's text block copied into the text
// members of a text object (kind, LMS text, link, alignment, size, device flag and variable text),
// as the drop-down's face and its rows, and the sequence items, take them.
namespace tapestry::listtext {

void copyTextMembers(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom textData);
// The text object's listeners for its variable text, and its vector text drawn from the text block
// (its vector factory made first); true when it has vector text.
bool startTextContent(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom textData);
// Whether a display object is in a display list (it has a parent).
bool hasParent(mvmplus::MethodEnv* env, mvmplus::Atom display);
// Whether a display object is a child of the stage's display list (its stage is set).
bool onStage(mvmplus::MethodEnv* env, mvmplus::Atom display);
// Takes a display object off its parent when it has one.
void removeFromParent(mvmplus::MethodEnv* env, mvmplus::Atom display);
// A child the control has just taken in that is not ready yet: the control is not ready either,
// and the control's slide waits for the child.
void awaitChildReady(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom child);

} // namespace tapestry::listtext
