/*
 * Stores a shader as a token stream, counts what the stream consumes and compares the counts with
 * limits. Tokens are appended to the buffer first; measure then walks the finished stream
 * instruction by instruction, using one table for slot costs and another for the operands that
 * name registers. checkLimits reads the same statistics structure, so measure has to run before
 * it, and the limit fields have to be filled in by the caller, since measure leaves them alone.
 */
#include "runtime/gpu3d/ShaderTokens.h"

#include "runtime/gpu3d/VgalProgram.h"

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tapestry {

ShaderTokenBuffer::ShaderTokenBuffer()
    : m_tokens(new uint32_t[kInitialCapacity]())
{
}

void ShaderTokenBuffer::reserve(int32_t additional)
{
    if (additional <= 0 || static_cast<int64_t>(m_capacity) >= static_cast<int64_t>(m_count) + additional)
        return;
    // Rounding down after adding 32 still ends above additional + capacity, so the request fits. A
    // full buffer of 16 that needs 1 more gives 49 / 32 * 32 = 32, and the next growth gives 65 /
    // 32 * 32 = 64, so single appends grow it by 32 tokens at a time.
    const int64_t capacity = (static_cast<int64_t>(additional) + m_capacity + 32) / 32 * 32;
    // The limit is on bytes, not tokens, and is tested before the narrowing to int32_t below.
    if (capacity * static_cast<int64_t>(sizeof(uint32_t)) > INT32_MAX) {
        std::fprintf(stderr, "shader token buffer: %lld tokens do not fit\n", static_cast<long long>(capacity));
        std::abort();
    }
    std::unique_ptr<uint32_t[]> tokens(new uint32_t[static_cast<size_t>(capacity)]());
    // Only the tokens in use are copied; the remainder of the new storage is already zero from its
    // value initialisation.
    if (m_count)
        std::memcpy(tokens.get(), m_tokens.get(), sizeof(uint32_t) * static_cast<size_t>(m_count));
    m_tokens = std::move(tokens);
    m_capacity = static_cast<int32_t>(capacity);
}

namespace {

struct Cost {
    int32_t arithmetic;
    int32_t texture;
};

// Exact opcodes are matched first and the ranges below take what is left: 65 is listed and costs 2
// texture slots, while 66 falls through to the range 66 to 77 and costs 1. An opcode up to 96 that
// matches nothing costs one arithmetic slot; anything above 96 is free.
Cost costOf(uint32_t opcode)
{
    switch (opcode) {
    case 18:
    case 24:
    case 25:
    case 29:
    case 33:
    case 39:
    case 89:
    case 90:
    case 91:
    case 92:
        return { 2, 0 };
    case 21:
    case 23:
    case 26:
    case 27:
    case 32:
    case 36:
    case 38:
    case 40:
    case 41:
    case 45:
        return { 3, 0 };
    case 20:
    case 22:
        return { 4, 0 };
    case 96:
        return { 5, 0 };
    case 37:
        return { 8, 0 };
    case 30:
    case 31:
    case 81:
        return { 0, 0 };
    case 64:
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
        return { 0, 1 };
    case 65:
        return { 0, 2 };
    case 93:
        return { 0, 3 };
    case 95:
        return { 0, 5 };
    default:
        break;
    }
    if (opcode >= 47 && opcode <= 63)
        return { 0, 0 };
    if (opcode >= 66 && opcode <= 77)
        return { 0, 1 };
    if (opcode > 96)
        return { 0, 0 };
    return { 1, 0 };
}

// Which operands an opcode marks: the destination, sources, two more when long enough.
enum Marks { kNone, kDestOne, kDestTwo, kDestOneMaybeTwo, kOneSource, kDestOnly, kTwoSources, kTexKill, kTexRead };

// Independent of the cost table: opcode 81 takes no slot, yet its first operand is still marked,
// and opcode 82 takes a texture slot but marks nothing. An opcode absent from both the list and
// the range 8 to 13 leaves its operands uncounted.
Marks marksOf(uint32_t opcode)
{
    switch (opcode) {
    case 1:
    case 6:
    case 7:
    case 14:
    case 15:
    case 19:
    case 26:
    case 34:
    case 35:
    case 36:
    case 46:
    case 91:
    case 92:
        return kDestOne;
    case 2:
    case 3:
    case 5:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 32:
    case 33:
    case 94:
        return kDestTwo;
    case 4:
    case 18:
    case 37:
    case 88:
    case 90:
        return kDestOneMaybeTwo;
    case 25:
    case 30:
    case 38:
    case 40:
    case 96:
        return kOneSource;
    case 31:
    case 47:
    case 48:
    case 81:
        return kDestOnly;
    case 41:
    case 45:
        return kTwoSources;
    case 65:
        return kTexKill;
    case 66:
    case 95:
        return kTexRead;
    default:
        return opcode >= 8 && opcode <= 13 ? kDestTwo : kNone;
    }
}

// Collects register use during one walk. Each set has 2048 bits because a register number is 11
// bits wide, so no number can fall outside it, and a register named many times still counts once.
class Measure {
public:
    explicit Measure(ShaderTokenStats& stats)
        : m_stats(stats)
    {
    }
    // The register type is split in the token: bits 28 to 30 are its low three bits and bits 11 to
    // 12 its high two. 0xA0E40005 gives type 2, number 5, which marks constant 5; 0x800F0801 gives
    // type 8, number 1, which mark ignores.
    static int32_t type(uint32_t token)
    {
        return static_cast<int32_t>(((token >> 28) & 7) | (((token >> 11) & 3) << 3));
    }
    static int32_t number(uint32_t token) { return static_cast<int32_t>(token & 0x7FF); }
    void mark(uint32_t token)
    {
        switch (type(token)) {
        case 0:
            m_temporaries.set(static_cast<size_t>(number(token)));
            break;
        case 1:
            m_inputs.set(static_cast<size_t>(number(token)));
            break;
        case 2:
            m_constants.set(static_cast<size_t>(number(token)));
            break;
        default:
            break;
        }
    }
    bool textureWrittenTemporary(uint32_t token) const
    {
        return type(token) == 0 && m_textureWritten.test(static_cast<size_t>(number(token)));
    }
    // Turns the sets into counts, so it has to follow the last mark.
    void finish()
    {
        m_stats.constantsUsed = static_cast<int32_t>(m_constants.count());
        m_stats.temporariesUsed = static_cast<int32_t>(m_temporaries.count());
        m_stats.inputsUsed = static_cast<int32_t>(m_inputs.count());
    }

    ShaderTokenStats& m_stats;
    std::bitset<2048> m_constants;
    std::bitset<2048> m_temporaries;
    std::bitset<2048> m_inputs;
    std::bitset<2048> m_textureWritten;
};

} // namespace

void measure(const ShaderTokenBuffer& buffer, ShaderTokenStats& stats)
{
    stats.slotsUsed = stats.arithmeticSlotsUsed = stats.textureSlotsUsed = 0;
    stats.constantsUsed = stats.temporariesUsed = stats.inputsUsed = 0;
    stats.dependentReads = stats.reservedUsed = 0;
    const int32_t count = buffer.count();
    // A stream with nothing after its version token reports zero everywhere, because the used
    // fields were cleared first.
    if (count < 2)
        return;
    const uint32_t* tokens = buffer.tokens();
    Measure m(stats);
    // The walk starts at 1 to step over the version token.
    for (int32_t i = 1; i < count;) {
        const uint32_t instruction = tokens[i];
        const uint32_t opcode = instruction & 0xFFFF;
        const int32_t length = static_cast<int32_t>((instruction >> 24) & 0xF);
        const Cost cost = costOf(opcode);
        stats.slotsUsed += cost.arithmetic + cost.texture;
        stats.arithmeticSlotsUsed += cost.arithmetic;
        stats.textureSlotsUsed += cost.texture;
        // Operand k (0 the first after the instruction) when the stream holds it.
        auto operand = [&](int32_t k, uint32_t& token) {
            // Two bounds apply: the length the instruction declares and the end of the stream. A
            // truncated last instruction therefore marks only the operands that are really there.
            if (k >= length || i + 1 + k >= count)
                return false;
            token = tokens[i + 1 + k];
            return true;
        };
        auto markOperand = [&](int32_t k) {
            uint32_t token;
            if (operand(k, token))
                m.mark(token);
        };
        switch (marksOf(opcode)) {
        case kDestOne:
            markOperand(0);
            markOperand(1);
            break;
        case kDestTwo:
            markOperand(0);
            markOperand(1);
            markOperand(2);
            break;
        case kDestOneMaybeTwo:
            markOperand(0);
            markOperand(1);
            // With a length of exactly 3, operand 3 is refused by the bounds test and only operand
            // 2 is added.
            if (length >= 3) {
                markOperand(2);
                markOperand(3);
            }
            break;
        case kOneSource:
        case kDestOnly:
            markOperand(0);
            break;
        case kTwoSources:
            markOperand(0);
            markOperand(1);
            break;
        case kTexKill: {
            uint32_t token;
            if (operand(0, token)) {
                if (Measure::type(token) == 0)
                    ++stats.dependentReads;
                m.m_textureWritten.set(static_cast<size_t>(Measure::number(token)));
                m.mark(token);
            }
            break;
        }
        case kTexRead: {
            uint32_t destination;
            if (operand(0, destination)) {
                // The test comes before the set, so the first read into a temporary only records
                // it and a second read into the same one counts as dependent.
                if (m.textureWrittenTemporary(destination))
                    ++stats.dependentReads;
                else if (Measure::type(destination) == 0)
                    m.m_textureWritten.set(static_cast<size_t>(Measure::number(destination)));
            }
            uint32_t source;
            // A source in a temporary counts separately, so a single instruction can add 2 to the
            // dependent reads.
            if (operand(1, source) && Measure::type(source) == 0)
                ++stats.dependentReads;
            markOperand(0);
            markOperand(1);
            markOperand(2);
            break;
        }
        case kNone:
            break;
        }
        // The step is at least 1 even for length 0, so the walk ends. An instruction at 1 with
        // length 3 has operands at 2 to 4, and the next instruction is at 5.
        i += 1 + length;
    }
    m.finish();
}

bool checkLimits(const ShaderTokenStats& s, VgalErrorReporter* sink, bool fragment)
{
    // The result is false with or without a sink; a null sink only drops the report.
    auto fail = [&](int32_t id, int32_t limit, int32_t used) {
        if (sink)
            VgalErrorReporter::setNativeLimitError(*sink, id, limit, used, !fragment);
        return false;
    };
    if (s.slotsUsed > (fragment ? s.fragmentSlotLimit : s.vertexSlotLimit))
        return fail(3715, fragment ? s.fragmentSlotLimit : s.vertexSlotLimit, s.slotsUsed);
    // Arithmetic and texture slots are limits of fragment programs only (a vertex program has its
    // slot limit alone).
    if (fragment && s.arithmeticSlotsUsed > s.arithmeticSlotLimit)
        return fail(3716, s.arithmeticSlotLimit, s.arithmeticSlotsUsed);
    if (fragment && s.textureSlotsUsed > s.textureSlotLimit)
        return fail(3717, s.textureSlotLimit, s.textureSlotsUsed);
    if (s.constantsUsed > (fragment ? s.fragmentConstantLimit : s.vertexConstantLimit))
        return fail(3718, fragment ? s.fragmentConstantLimit : s.vertexConstantLimit, s.constantsUsed);
    if (s.inputsUsed > s.inputLimit)
        return fail(3720, s.inputLimit, s.inputsUsed);
    if (s.temporariesUsed > s.temporaryLimit)
        return fail(3719, s.temporaryLimit, s.temporariesUsed);
    // Unlike the other limits, this one is the first count that fails. With a limit of 5, 4 reads
    // pass and 5 fail, reported against 4. The test covers vertex programs too, and a limit of 0
    // refuses even a program with no reads.
    if (s.dependentReads >= s.dependentReadLimit)
        return fail(3721, s.dependentReadLimit - 1, s.dependentReads);
    return true;
}

} // namespace tapestry
