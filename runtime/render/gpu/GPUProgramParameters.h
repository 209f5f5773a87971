#pragma once

#include <cstdint>

namespace tapestry {

// Three ints of a program parameter record; the setters below read one, two or all three.
struct GPUIntRecord {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// The parameters of a GPU program, set by register: an implementation supplies the float setter
// (groups of four floats from a register on) and the three int setters; everything else is built
// on them.
class GPUProgramParameters {
public:
    virtual ~GPUProgramParameters() = default;

    // count groups of four floats, the first into register.
    virtual void setFloatGroups(int32_t reg, const float* values, int32_t groups) = 0;
    virtual void setInts(int32_t reg, int32_t x) = 0;
    virtual void setInts(int32_t reg, int32_t x, int32_t y) = 0;
    virtual void setInts(int32_t reg, int32_t x, int32_t y, int32_t z) = 0;

    // A packed 32-bit colour: its four bytes in memory order, each times 1/255, as one group.
    virtual void setColour(int32_t reg, uint32_t packed);
    // One, two or three floats in one group, the missing ones 0.
    virtual void setFloat(int32_t reg, float x) { setFloat3(reg, x, 0.0f, 0.0f); }
    virtual void setFloat2(int32_t reg, float x, float y) { setFloat3(reg, x, y, 0.0f); }
    virtual void setFloat3(int32_t reg, float x, float y, float z)
    {
        const float group[4] = { x, y, z, 0.0f };
        setFloatGroups(reg, group, 1);
    }
    // Three groups (twelve floats).
    virtual void setFloats(int32_t reg, const float* values) { setFloatGroups(reg, values, 3); }
    // count blocks of four groups (sixteen floats each).
    virtual void setFloatBlocks(int32_t reg, const float* values, int32_t count)
    {
        setFloatGroups(reg, values, count * 4);
    }
    // One, two or three ints of a record.
    virtual void setIntRecord1(int32_t reg, const GPUIntRecord& r) { setInts(reg, r.x); }
    virtual void setIntRecord2(int32_t reg, const GPUIntRecord& r) { setInts(reg, r.x, r.y); }
    virtual void setIntRecord3(int32_t reg, const GPUIntRecord& r) { setInts(reg, r.x, r.y, r.z); }
};

} // namespace tapestry
