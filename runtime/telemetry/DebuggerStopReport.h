#pragma once

#include <cstdint>
#include <string>

namespace tapestry {

// A source line of a movie's compiled script, as its debug records name it: the line key
// ((line << 16) | module id) and the code offset where the line starts.
struct DebugLineRecord {
    int32_t lineKey = 0;
    int32_t offset = -1;
};

// One frame of the frame list sent with a stop: its source line (key and first offset, as the line
// record gives them), the debugger id of its "this" object (-1: none) and its description, linked
// both ways in a list the caller owns.
class FrameReport {
public:
    virtual ~FrameReport() = default;
    // The record's size in the stop message: the line's two words, the this id and the description
    // with its terminator.
    virtual int32_t messageSize() const { return 16 + static_cast<int32_t>(description.size()) + 1; }

    int32_t lineKey = 0;
    int32_t lineOffset = -1;
    int32_t thisId = -1;
    std::string description;
    FrameReport* next = nullptr;
    FrameReport* previous = nullptr;
};

} // namespace tapestry
