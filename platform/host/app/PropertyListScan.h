#pragma once

#include "runtime/platform/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tapestry {

// What a property list may ask of the parser. libplist parses nested arrays and dictionaries by
// recursion and copies a binary list's shared objects once for every reference to them, so an
// unchecked list can overflow the stack or expand without bound; a real Info.plist is a few levels
// deep and holds a few hundred values.
struct PropertyListLimits {
    // Levels of arrays and dictionaries (an XML list's outermost plist element is not one).
    int maxDepth = 64;
    // Values a binary list expands to, dictionary keys included, a shared object once per reference.
    uint64_t maxValues = uint64_t(1) << 20;
    // Bytes of strings and data a binary list expands to, counted the same way.
    uint64_t maxTextBytes = uint64_t(16) << 20;
};

// Checks a property list (binary when it starts with "bplist", XML otherwise) without parsing it,
// before it is handed to libplist: it must be well formed enough to tell its nesting, stay within
// the limits, hold no NUL character in a dictionary key (such a key cannot be read back whole) and,
// in XML, no NUL byte outside the text of a string or other value. Fails with what is wrong,
// worded to follow the list's name ("is not a property list", "nests arrays and dictionaries
// deeper than 64 levels", ...).
Status scanPropertyList(std::string_view bytes, const PropertyListLimits& limits);

} // namespace tapestry
