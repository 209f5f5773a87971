#pragma once

#include <cstdint>

namespace tapestry {

// Small helpers that the platform layer and its neighbours share.

// 1 when the word occurs in the space-separated list and is followed by a space or the list's end
// (so the tail of a longer entry counts too); 0 for a null or empty list or word.
int hasWord(const char* list, const char* word);

} // namespace tapestry
