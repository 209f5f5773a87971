/*
 * Keeps a copy of a focused text field's state that outlives the field, with the memo owning its
 * name string.
 */
#include "runtime/movie/FocusedTextMemo.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"

namespace tapestry {

void FocusedTextMemo::capture(const Field* focused)
{
    // Frees the name of an earlier capture, and leaves the memo empty when there is no focused
    // field.
    clear();
    if (!focused)
        return;
    variableName = duplicateCString(focused->variableName);
    depth = focused->depth;
    selectionBegin = focused->selectionBegin;
    selectionEnd = focused->selectionEnd;
    position1 = focused->position1;
    position2 = focused->position2;
    flag = focused->flag;
}

void FocusedTextMemo::clear()
{
    tbgc::sysFreeIfSet(variableName);
    variableName = nullptr;
    depth = selectionBegin = selectionEnd = position1 = position2 = 0;
    flag = 0;
}

} // namespace tapestry
