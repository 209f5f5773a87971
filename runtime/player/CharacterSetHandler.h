#pragma once

#include "runtime/foundation/containers/HashTable.h"

#include <cstdint>

namespace tapestry {

// The character-set names the runtime accepts (as in HTTP headers and the older scripting model's
// code-page settings) and their Windows code pages: 126 code pages under 458 lower-case names. Made
// once by the runtime globals (CTGlobals::getCharacterSetHandler).
class CharacterSetHandler {
public:
    CharacterSetHandler();
    CharacterSetHandler(const CharacterSetHandler&) = delete;
    CharacterSetHandler& operator=(const CharacterSetHandler&) = delete;

    // The code page of the name (compared byte for byte), -1 for a name not in the table.
    int32_t codePageForName(const char* name);
    // The first name the table gives for the code page, or null.
    static const char* nameForCodePage(int32_t codePage);
    int32_t nameCount() const { return m_names.entryCount(); }

private:
    StringHashTable m_names;
};

} // namespace tapestry
