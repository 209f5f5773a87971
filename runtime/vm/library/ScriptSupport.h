#pragma once

namespace mvmplus {
class BaseObject;
class MethodFrame;
} // namespace mvmplus

namespace mvmplus::builtin {

// Helpers the compiled bodies of the builtin library share.

// Stores the string `value` as the property `name` of the class's prototype with an ordinary
// property store; a null or undefined prototype raises TypeError 1009 or 1010.
void setPrototypeString(MethodFrame* frame, BaseObject* cls, const char* name, const char* value);

} // namespace mvmplus::builtin
