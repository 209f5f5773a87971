#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {

class String;
class Toplevel;

// The reader of JSON text: a recursive-descent parser over the text's UTF-8 bytes that makes the
// script values (plain objects, arrays, strings, numbers, booleans and null) in the toplevel. Any
// syntax error raises SyntaxError 1132; nesting deeper than the native stack allows ends in the
// VM's stack-overflow error. Strings are substrings of the source while the text met so far is
// ASCII.
class JsonParser {
public:
    // The value of a complete JSON text (any value may be the top level).
    static Atom parse(Toplevel* toplevel, String* text);
};

} // namespace mvmplus
