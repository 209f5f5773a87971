#pragma once

#include <cstdint>

namespace tapestry {

// Where a display list remembers its focused text field while a timeline is sought, so that the
// focus and the selection can be given back to the equivalent field afterwards. All zero when
// nothing is remembered.
struct FocusedTextMemo {
    // What the focused text field hands over: its bound variable name (may be null), its node's
    // depth, its selection and two further position words and a flag of its own.
    struct Field {
        const char* variableName;
        int32_t depth;
        int32_t selectionBegin;
        int32_t selectionEnd;
        int32_t position1;
        int32_t position2;
        uint8_t flag;
    };

    char* variableName = nullptr; // a copy, owned
    int32_t depth = 0;
    int32_t selectionBegin = 0;
    int32_t selectionEnd = 0;
    int32_t position1 = 0;
    int32_t position2 = 0;
    uint8_t flag = 0;

    FocusedTextMemo() = default;
    ~FocusedTextMemo() { clear(); }
    FocusedTextMemo(const FocusedTextMemo&) = delete;
    FocusedTextMemo& operator=(const FocusedTextMemo&) = delete;

    // Remembers the focused field (a copy of its variable name), or clears the memo without one.
    void capture(const Field* focused);
    // Frees the name and zeroes the record.
    void clear();
};

} // namespace tapestry
