/*
 * Looks up a player error template by id with a binary search, which relies on the table being
 * sorted by id.
 */
#include "runtime/player/PlayerErrorMessages.h"

#include <algorithm>

namespace tapestry {

const char* playerErrorMessageTemplate(int32_t id)
{
    std::span<const mvmplus::ErrorMessageEntry> table = playerErrorMessageTable();
    auto found = std::lower_bound(table.begin(), table.end(), id,
        [](const mvmplus::ErrorMessageEntry& entry, int32_t wanted) { return entry.id < wanted; });
    // An absent id lands on the next larger entry or on the end, so both are tested.
    return found != table.end() && found->id == id ? found->messageTemplate : nullptr;
}

} // namespace tapestry
