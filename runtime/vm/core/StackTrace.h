#pragma once

#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>
#include <string>

namespace mvmplus {

class MethodInfo;
class MvmCore;
class String;

// The call stack at one moment, innermost frame first, for Error objects and thrown values. Each
// element records the frame's method (or kNoMethod for a frame that runs no script method, or
// null), its current line, the pseudo frame's name and its source file. Immutable but for the text,
// which is made on the first request and kept.
class StackTrace final : public tbgc::GCVirtualObject {
public:
    static constexpr uintptr_t kNoMethod = 1;
    // At most this many elements are printed.
    static constexpr int32_t kPrintedElements = 64;

    struct Element {
        uintptr_t method; // a MethodInfo*, kNoMethod or 0
        int32_t line;
        String* pseudoName;
        String* file;
    };

    // The core's call stack when it has nodes; failing that, with kCompatibilityStackTraces set, one
    // element per method-environment frame of the frame chain; else null.
    static StackTrace* capture(MvmCore* core);
    // A trace of `count` zeroed elements, filled by the caller.
    static StackTrace* create(tbgc::GC* gc, int32_t count);
    ~StackTrace() override = default;

    int32_t count() const { return m_count; }
    const Element& element(int32_t i) const { return m_elements[i]; }
    void setElement(int32_t i, const Element& element) { m_elements[i] = element; }

    // The text: one "\tat name()" line per element with a method (at most 64), each after "\n"
    // but the first element's, with "[file:line]" when the element has a file. Cached.
    String* format(MvmCore* core);
    // The file name as traces print it: semicolons become the separator ('\' when the name has a
    // backslash, else '/'), dropped when they follow a separator.
    static void appendFileName(std::string& out, const String* file);

private:
    explicit StackTrace(int32_t count)
        : m_count(count)
    {
    }

    int32_t m_count;
    tbgc::GCMember<String> m_text;
    Element m_elements[1];
};

} // namespace mvmplus
