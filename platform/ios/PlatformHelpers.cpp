#include "platform/ios/PlatformHelpers.h"

#include <cstring>

namespace tapestry {

const char* buttonStateSuffix(int32_t transition, bool up)
{
    switch (transition) {
    case 10:
    case 15:
        return "_down";
    case 11:
    case 13:
        return "_over";
    case 12:
    case 14:
        return "_up";
    case 16:
        return up ? "_up" : "_over";
    default:
        return nullptr;
    }
}

int isKnownEventCode(int32_t code) { return (code >= 0 && code <= 16) || code == 18 ? 1 : 0; }

int hasWord(const char* list, const char* word)
{
    if (!list || !word || !*list || !*word)
        return 0;
    size_t length = std::strlen(word);
    for (const char* found = std::strstr(list, word); found; found = std::strstr(found + 1, word)) {
        char next = found[length];
        if (next == ' ' || next == '\0')
            return 1;
    }
    return 0;
}

} // namespace tapestry
