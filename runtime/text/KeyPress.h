#pragma once

#include <cstdint>

namespace tapestry {

// A key press handed to a focused field: a character unit, or a non-character key (special) with
// its code (1 left, 2 right, 3 home, 4 end, 5 insert, 6 delete, 7 clear, 8 backspace, 9 cut,
// 10 copy, 11 paste, 12 select all, 13 enter, 14 up, 15 down, 16 page up, 17 page down, 32 space).
struct KeyPress {
    uint16_t ch = 0;
    int32_t key = 0;
    bool special = false;
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
};

} // namespace tapestry
