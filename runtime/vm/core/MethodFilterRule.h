#pragma once

#include <cstdint>
#include <string>

namespace mvmplus {

class MethodInfo;

// One rule of the verbose-only text, which limits verbose traces to some methods: a method name
// matched exactly, a regular expression found in the UTF-8 name, or a range of method indexes
// (the pool's base index plus the method id; a bound of 0 is open).
class MethodFilterRule {
public:
    virtual ~MethodFilterRule() = default;
    virtual bool match(MethodInfo* method) const = 0;
    // The rule's description for the console.
    virtual std::string print() const = 0;

    // Parses one rule at the cursor up to `separator` (or the end) and advances the cursor past
    // it; null when the text there is empty.
    //   "-N": the range [open, N]; "N-M": [N, M]; "N" then another character: [N, N]; "N" at the
    //   end: [N, open]; "%pattern%" (or to the end): a pattern; anything else an exact name.
    static MethodFilterRule* parse(const char*& cursor, char separator);
};

} // namespace mvmplus
