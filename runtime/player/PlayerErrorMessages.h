#pragma once

#include "runtime/vm/base/ErrorMessages.h"

#include <span>

namespace tapestry {

// The player's error message table of language 0 ("en"), sorted by id (generated from
// PlayerErrorMessages.tsv): templates whose "%1" to "%8" stand for argument texts. Ids it lacks take
// their text from the VM's table.
std::span<const mvmplus::ErrorMessageEntry> playerErrorMessageTable();

// The template of an id of the player's table (binary search), or null.
const char* playerErrorMessageTemplate(int32_t id);

} // namespace tapestry
