#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

struct VgalErrorReporter;

// A growable buffer of shader tokens in the Direct3D 9 bytecode layout (a version token, then
// instruction tokens each followed by its register tokens). Programs of the baseline profiles are
// measured in this form against that model's limits; no such device exists here, the tokens are
// only counted.
class ShaderTokenBuffer {
public:
    static constexpr int32_t kInitialCapacity = 16;

    ShaderTokenBuffer();
    // Room for `additional` more tokens: the capacity becomes (additional + capacity + 32) rounded
    // down to a multiple of 32 when it does not suffice. Storage past 32-bit byte sizes stops the
    // process.
    void reserve(int32_t additional);
    void append(uint32_t token)
    {
        reserve(1);
        m_tokens[m_count++] = token;
    }

    const uint32_t* tokens() const { return m_tokens.get(); }
    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }

private:
    std::unique_ptr<uint32_t[]> m_tokens;
    int32_t m_count = 0;
    int32_t m_capacity = kInitialCapacity;
};

// What a token stream uses ("used", written by measure) against its profile's limits (the caller's).
struct ShaderTokenStats {
    int32_t slotsUsed = 0;
    int32_t vertexSlotLimit = 0;
    int32_t fragmentSlotLimit = 0;
    int32_t arithmeticSlotsUsed = 0;
    int32_t arithmeticSlotLimit = 0;
    int32_t textureSlotsUsed = 0;
    int32_t textureSlotLimit = 0;
    int32_t constantsUsed = 0;
    int32_t vertexConstantLimit = 0;
    int32_t fragmentConstantLimit = 0;
    int32_t temporariesUsed = 0;
    int32_t temporaryLimit = 0;
    int32_t inputsUsed = 0;
    int32_t inputLimit = 0;
    int32_t dependentReads = 0;
    int32_t dependentReadLimit = 0;
    int32_t reservedUsed = 0;
    int32_t reservedLimit = 0;
};

// Fills the used fields: instruction slots (all, arithmetic, texture), distinct constant,
// temporary and input registers, dependent texture reads.
void measure(const ShaderTokenBuffer& buffer, ShaderTokenStats& stats);
// The first exceeded limit is recorded in the sink as its error (3715-3721) and answers false:
// slots, then (fragment programs only) arithmetic and texture slots, constants, inputs,
// temporaries, dependent reads.
bool checkLimits(const ShaderTokenStats& stats, VgalErrorReporter* sink, bool fragment);

} // namespace tapestry
