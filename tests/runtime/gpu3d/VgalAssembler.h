/*
 * Builds VGAL byte code in memory for tests. Operand helpers pack a register or sampler into 8
 * bytes, and VgalAsm starts with a 7-byte header and appends one 24-byte token per call, so a
 * program is written as a chain of calls in execution order. Fields wider than a byte are stored
 * low byte first, whatever the host's byte order.
 */
#pragma once

// A small VGAL assembler for tests: it encodes headers and tokens as stored and checks nothing.

#include <cstdint>
#include <cstring>
#include <vector>

namespace tapestry::testing {

// A destination: register type, number and write mask.
struct VDst {
    uint8_t type = 0;
    uint16_t number = 0;
    uint8_t mask = 0xF;
};

// A source operand (or, with `sampler` set, the raw 8 bytes of a sampler operand).
struct VSrc {
    uint8_t bytes[8] = {};
};

// The swizzle holds two bits per lane, lane x lowest: 0xE4 is 0, 1, 2, 3 (unchanged), while 0x55
// repeats y in all four lanes.
inline VSrc src(uint8_t type, uint16_t number, uint8_t swizzle = 0xE4)
{
    VSrc s;
    s.bytes[0] = static_cast<uint8_t>(number);
    s.bytes[1] = static_cast<uint8_t>(number >> 8);
    s.bytes[3] = swizzle;
    s.bytes[4] = type;
    return s;
}

// An indirect constant read: vc[index register.component + offset].
inline VSrc indirect(uint8_t indexType, uint16_t indexNumber, uint8_t component, int8_t offset, uint8_t swizzle = 0xE4)
{
    // Here the number field holds the index register's number, not a constant's; the constant is
    // found from that register's value plus the offset.
    VSrc s = src(1, indexNumber, swizzle);
    s.bytes[2] = static_cast<uint8_t>(offset);
    s.bytes[5] = indexType;
    s.bytes[6] = component;
    // The top bit of the last byte marks the operand as indirect; src leaves it zero.
    s.bytes[7] = 0x80;
    return s;
}

// Tests fill this by position, so the field order matters: { 1, 0, 0, 4 } means sampler 1 with
// special 4.
struct SamplerBits {
    uint16_t number = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;
    uint8_t special = 0;
    uint8_t wrap = 0;
    uint8_t mip = 0;
    uint8_t filter = 1;
    int8_t bias = 0;
};

inline VSrc sampler(const SamplerBits& b)
{
    VSrc s;
    s.bytes[0] = static_cast<uint8_t>(b.number);
    s.bytes[1] = static_cast<uint8_t>(b.number >> 8);
    s.bytes[2] = static_cast<uint8_t>(b.bias);
    // The 5 lands in byte 4, where src puts the register type. Each setting keeps only its low
    // four bits; the defaults give 0x10000005.
    const uint32_t word = 5u | (uint32_t(b.format & 0xF) << 8) | (uint32_t(b.dimension & 0xF) << 12)
        | (uint32_t(b.special & 0xF) << 16) | (uint32_t(b.wrap & 0xF) << 20) | (uint32_t(b.mip & 0xF) << 24)
        | (uint32_t(b.filter & 0xF) << 28);
    for (int i = 0; i < 4; ++i)
        s.bytes[4 + i] = static_cast<uint8_t>(word >> (8 * i));
    return s;
}
inline VSrc sampler(uint16_t number) { return sampler(SamplerBits { number }); }

// Register shorthands.
inline VSrc va(uint16_t n, uint8_t sw = 0xE4) { return src(0, n, sw); }
inline VSrc vc(uint16_t n, uint8_t sw = 0xE4) { return src(1, n, sw); }
inline VSrc vt(uint16_t n, uint8_t sw = 0xE4) { return src(2, n, sw); }
// Type 4 serves both stages: a vertex program writes it through dv and a fragment program reads it
// here.
inline VSrc vv(uint16_t n, uint8_t sw = 0xE4) { return src(4, n, sw); }
inline VDst dt(uint16_t n, uint8_t mask = 0xF) { return VDst { 2, n, mask }; }
inline VDst dop(uint16_t n = 0, uint8_t mask = 0xF) { return VDst { 3, n, mask }; }
inline VDst dv(uint16_t n, uint8_t mask = 0xF) { return VDst { 4, n, mask }; }
inline VDst ddepth(uint8_t mask = 1) { return VDst { 6, 0, mask }; }

// Swizzle from four lane numbers.
constexpr uint8_t swz(int x, int y, int z, int w) { return static_cast<uint8_t>(x | (y << 2) | (z << 4) | (w << 6)); }

class VgalAsm {
public:
    // Shader type 0 vertex, 1 fragment.
    explicit VgalAsm(uint8_t shaderType, uint32_t version = 1)
    {
        // Version 1 of a vertex program gives A0 01 00 00 00 A1 00.
        bytes = { 0xA0, 0, 0, 0, 0, 0xA1, shaderType };
        for (int i = 0; i < 4; ++i)
            bytes[1 + i] = static_cast<uint8_t>(version >> (8 * i));
    }

    // The token is 4 bytes of opcode, 4 of destination and 8 for each source; an omitted source
    // stays zero. A program of n tokens takes 7 + 24n bytes.
    VgalAsm& op(uint32_t opcode, VDst d, VSrc a = {}, VSrc b = {})
    {
        uint8_t t[24] = {};
        for (int i = 0; i < 4; ++i)
            t[i] = static_cast<uint8_t>(opcode >> (8 * i));
        t[4] = static_cast<uint8_t>(d.number);
        t[5] = static_cast<uint8_t>(d.number >> 8);
        t[6] = d.mask;
        t[7] = d.type;
        std::memcpy(t + 8, a.bytes, 8);
        std::memcpy(t + 16, b.bytes, 8);
        bytes.insert(bytes.end(), t, t + 24);
        return *this;
    }
    // An opcode without destination.
    VgalAsm& bare(uint32_t opcode, VSrc a = {}, VSrc b = {}) { return op(opcode, VDst { 0, 0, 0 }, a, b); }

    // The pointer holds only until the next op or bare call, which may move the vector's storage.
    const uint8_t* data() const { return bytes.data(); }
    int32_t size() const { return static_cast<int32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
};

} // namespace tapestry::testing
