#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {

class String;
class Toplevel;

// The reader of JSON text: a recursive-descent parser over the text's own code units (8-bit or
// 16-bit) that makes the script values (plain objects, arrays, strings, numbers, booleans and null)
// in the toplevel. Any syntax error raises SyntaxError 1132; nesting deeper than the native stack
// allows ends in the VM's stack-overflow error. A string without escapes is a substring of the
// source; inside strings a surrogate that is not half of a pair reads as U+FFFD, as in the text's
// UTF-8 form.
class JsonParser {
public:
    // The value of a complete JSON text (any value may be the top level).
    static Atom parse(Toplevel* toplevel, String* text);
};

} // namespace mvmplus
