#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class ClassicPlayer;
class ScriptObject;
class SecurityContext;

// What the older model's connection objects share with their streams and shared objects: the
// object's security context (its own, else the current one), one value as the AMF0 bytes of a
// command value, the AMF0 bytes of one value as a value (undefined when they do not read; the
// result's count is the caller's), whether the object has a method of the name, and a call of it with
// the values in the object's context (its result's count the caller's).
SecurityContext* legacyContextOf(ClassicPlayer& classic, ScriptObject* object);
std::vector<uint8_t> legacyEncodeValue(ClassicPlayer& classic, ScriptObject* near, ScriptAtom value);
ScriptAtom legacyDecodeValue(ClassicPlayer& classic, ScriptObject* near, const std::vector<uint8_t>& bytes);
bool legacyHasMethod(ClassicPlayer& classic, ScriptObject* object, const char* name);
ScriptAtom legacyCallWith(
    ClassicPlayer& classic, ScriptObject* object, const char* name, std::vector<ScriptAtom>& values);

} // namespace tapestry
