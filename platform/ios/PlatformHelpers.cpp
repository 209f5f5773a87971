/*
 * Searches a space-separated list for a word.
 */
#include "platform/ios/PlatformHelpers.h"

#include <cstring>

namespace tapestry {

int hasWord(const char* list, const char* word)
{
    if (!list || !word || !*list || !*word)
        return 0;
    size_t length = std::strlen(word);
    // A hit that runs on into a longer entry does not end the search: for "foo" in "foobar foo"
    // the second hit counts.
    for (const char* found = std::strstr(list, word); found; found = std::strstr(found + 1, word)) {
        char next = found[length];
        if (next == ' ' || next == '\0')
            return 1;
    }
    return 0;
}

} // namespace tapestry
