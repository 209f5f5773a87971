#pragma once

#include <cstdint>

namespace tapestry {

// The base of a GPU program's parts: the GL back end's GLSL program parts derive from it. Each part
// supplies its own two operations; the others answer by default, with the part itself or with 0.
// Parts are owned through this base and deleted through it.
class ProgramPart {
public:
    ProgramPart() = default;
    virtual ~ProgramPart() = default;
    ProgramPart(const ProgramPart&) = delete;
    ProgramPart& operator=(const ProgramPart&) = delete;

    // The two operations every part defines.
    virtual void firstOperation() = 0;
    virtual void secondOperation() = 0;
    // The part itself.
    virtual ProgramPart* self() { return this; }
    // Two queries a part answers 0 unless it says otherwise.
    virtual int32_t firstQuery() const { return 0; }
    virtual int32_t secondQuery() const { return 0; }
};

} // namespace tapestry
