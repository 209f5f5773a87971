#pragma once

#include <cstdint>

namespace tapestry {

// The raw bits at the start of a VP6 frame, most significant first, from a 32-bit word refilled four
// bytes at a time; bytes past the frame read as zero.
class Vp6BitReader {
public:
    void init(const uint8_t* data, uint32_t length);
    // The next n bits (1-32), first bit most significant.
    uint32_t read(int32_t n);

private:
    uint32_t loadWord();

    const uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_word = 0;
    int32_t m_bits = 0;
    uint32_t m_next = 0;
};

// The boolean arithmetic decoder of VP6. The range stays within 128-256 between decisions; past the end
// of its input it shifts in zero bits and never reads at or beyond the end.
class BoolDecoder {
public:
    void init(const uint8_t* position, const uint8_t* end);
    // Probability of a 0 in 256ths (1-255).
    int32_t decide(int32_t probability)
    {
        const uint32_t split = 1 + (((m_range - 1) * uint32_t(probability)) >> 8);
        int32_t bit = 0;
        if (m_value >= split << 24) {
            bit = 1;
            m_range -= split;
            m_value -= split << 24;
        } else {
            m_range = split;
        }
        if (m_range <= 127)
            normalise();
        return bit;
    }
    // The even split, always followed by one shift (a range of 128 becomes 256).
    int32_t decideEven();
    // n calls of decideEven, the first one the most significant bit.
    uint32_t literal(int32_t n);

    uint32_t range() const { return m_range; }
    uint32_t value() const { return m_value; }
    const uint8_t* next() const { return m_next; }

private:
    void normalise();

    uint32_t m_range = 255;
    uint32_t m_value = 0;
    int32_t m_bitCount = 8;
    const uint8_t* m_next = nullptr;
    const uint8_t* m_end = nullptr;
};

// A Huffman code tree over an alphabet of n symbols: 2 x (n - 1) entries read as pairs; an odd entry v is
// the leaf of symbol (v - 1) / 2, an even one the position of a child pair; the root pair is at 0.
struct Vp6HuffmanTree {
    static constexpr int32_t kMaxSymbols = 12;
    int16_t entries[2 * (kMaxSymbols - 1)] = {};

    // Builds the tree from the leaf weights (n of 12 or 9); zero weights are replaced by 1 in `weights`.
    void build(uint32_t* weights, int32_t n);
};

// Most-significant-bit-first reader of a Huffman-coded coefficient partition: a 32-bit cache refilled
// from at most four further bytes; past the partition it supplies zero bits.
class Vp6HuffmanReader {
public:
    void init(const uint8_t* position, const uint8_t* end);
    uint32_t bit();
    uint32_t bits(int32_t n);
    int32_t symbol(const Vp6HuffmanTree& tree);

private:
    void refill();

    const uint8_t* m_next = nullptr;
    const uint8_t* m_end = nullptr;
    uint32_t m_cache = 0;
    int32_t m_count = 0;
};

} // namespace tapestry
