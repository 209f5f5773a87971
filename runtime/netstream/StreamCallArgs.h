/*
 * Type tests and fetches for the values of a script call. The tests and stringArg look through
 * boxed values first.
 */
#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/netstream/StreamController.h"

#include <cstdlib>
#include <string>

namespace tapestry {

// Reading the values of a controller's call.
inline bool isStringArg(ScriptAtom atom) { return atom.unboxed().kind() == ScriptAtom::kString; }
inline bool isNullArg(ScriptAtom atom) { return atom.unboxed().bits() == ScriptAtom::kNull; }
inline bool isNumberArg(ScriptAtom atom)
{
    int32_t kind = atom.unboxed().kind();
    return kind == ScriptAtom::kInteger || kind == ScriptAtom::kNumber;
}
inline bool isBooleanArg(ScriptAtom atom)
{
    uintptr_t bits = atom.unboxed().bits();
    return bits == ScriptAtom::kTrue || bits == ScriptAtom::kFalse;
}

inline std::string stringArg(ScriptAtom atom)
{
    // The text comes back in memory the caller must free, so it is copied into the string first;
    // no text gives an empty string.
    char* text = toNewUtf8(atom.unboxed());
    std::string value = text ? text : "";
    std::free(text);
    return value;
}

// An argument the caller left out reads as undefined, so optional ones need no count check; i must
// not be negative.
inline ScriptAtom argAt(const StreamCall& call, int32_t i)
{
    return i < call.argc ? call.args[i] : ScriptAtom::fromBits(ScriptAtom::kUndefined);
}

} // namespace tapestry
