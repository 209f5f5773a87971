#pragma once

#include "runtime/foundation/containers/DataList.h"

#include <cstdint>

namespace tapestry {

// Small helpers that the platform layer and its neighbours share.

// Removes the first occurrence of the pointer from the list (whose guarded length is verified on
// every access) and clears the list once it is empty, which gives back its grown storage; the list
// stays usable. Answers whether the pointer was found.
template <class T> bool removeListener(mvmplus::UnmanagedPointerList<T>& list, T* pointer)
{
    int32_t index = list.indexOf(pointer);
    if (index < 0)
        return false;
    list.removeAt(static_cast<uint32_t>(index));
    if (!list.length())
        list.clear();
    return true;
}

// 1 when the word occurs in the space-separated list and is followed by a space or the list's end
// (so the tail of a longer entry counts too); 0 for a null or empty list or word.
int hasWord(const char* list, const char* word);

} // namespace tapestry
