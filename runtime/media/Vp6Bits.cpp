/*
 * Turns compressed bytes into values in three ways: plain bit fields, a boolean range decoder, and
 * Huffman symbols read by walking a tree. Each reader is set up by its init and then consumes bits
 * from the most significant end. Past the end of the data they continue with zero bits, so
 * truncated input still yields values. A tree has to be built before symbols are read with it.
 */
#include "runtime/media/Vp6Bits.h"

namespace tapestry {

void Vp6BitReader::init(const uint8_t* data, uint32_t length)
{
    m_data = data;
    m_length = data ? length : 0;
    m_next = 0;
    m_word = loadWord();
    m_bits = 32;
}

uint32_t Vp6BitReader::loadWord()
{
    uint32_t word = 0;
    for (int32_t i = 0; i < 4; ++i) {
        word <<= 8;
        if (m_next < m_length)
            word |= m_data[m_next];
        ++m_next;
    }
    return word;
}

uint32_t Vp6BitReader::read(int32_t n)
{
    if (n <= 0 || n > 32)
        return 0;
    if (n <= m_bits) {
        // Shifting a 32-bit word by 32 is undefined, so a full-word read is handled apart.
        const uint32_t out = n == 32 ? m_word : m_word >> (32 - n);
        m_word = n == 32 ? 0 : m_word << n;
        m_bits -= n;
        return out;
    }
    const int32_t have = m_bits;
    uint32_t out = have ? m_word >> (32 - have) : 0;
    const int32_t missing = n - have;
    m_word = loadWord();
    m_bits = 32;
    // The field straddles two words: with 4 bits left and n = 10, those 4 move up by 6 and the
    // next word's top 6 fill in below.
    out = (have ? out << missing : 0) | (m_word >> (32 - missing));
    m_word = missing == 32 ? 0 : m_word << missing;
    m_bits -= missing;
    return out;
}

void BoolDecoder::init(const uint8_t* position, const uint8_t* end)
{
    m_range = 255;
    m_value = 0;
    m_bitCount = 8;
    m_end = end;
    for (int32_t i = 0; i < 4; ++i) {
        m_value <<= 8;
        if (position + i < end)
            m_value |= position[i];
    }
    m_next = position + 4;
}

void BoolDecoder::normalise()
{
    int32_t shift = 0;
    // The range must not be 0, since no shift would bring it to 128.
    while ((m_range << shift) < 128)
        ++shift;
    m_range <<= shift;
    m_value <<= shift;
    m_bitCount -= shift;
    if (m_bitCount <= 0) {
        if (m_next < m_end) {
            // The byte lands above the bits already shifted past it: a count of 2 and a shift of 5
            // give -3, so it enters 3 places up and 5 bits remain.
            m_value |= uint32_t(*m_next) << -m_bitCount;
            ++m_next;
        }
        m_bitCount += 8;
    }
}

int32_t BoolDecoder::decideEven()
{
    const uint32_t split = (m_range + 1) >> 1;
    int32_t bit = 0;
    if (m_value >= split << 24) {
        bit = 1;
        m_range -= split;
        m_value -= split << 24;
    } else {
        m_range = split;
    }
    // One doubling is enough here: halving a range of at least 128 leaves at least 64 on either
    // side.
    m_range <<= 1;
    m_value <<= 1;
    if (--m_bitCount == 0) {
        m_bitCount = 8;
        if (m_next < m_end) {
            m_value |= *m_next;
            ++m_next;
        }
    }
    return bit;
}

uint32_t BoolDecoder::literal(int32_t n)
{
    uint32_t out = 0;
    for (int32_t i = 0; i < n; ++i)
        out = out << 1 | uint32_t(decideEven());
    return out;
}

void Vp6HuffmanTree::build(uint32_t* weights, int32_t n)
{
    struct Node {
        uint32_t weight;
        int16_t value;
    };
    Node list[kMaxSymbols];
    int32_t count = 0;
    auto insert = [&](Node node) {
        int32_t at = 0;
        while (at < count && list[at].weight < node.weight)
            ++at;
        for (int32_t i = count; i > at; --i)
            list[i] = list[i - 1];
        list[at] = node;
        ++count;
    };
    if (n < 2 || n > kMaxSymbols)
        return;
    for (int32_t i = 0; i < n; ++i) {
        if (weights[i] == 0)
            weights[i] = 1;
        // Odd values are leaves (symbol 3 is stored as 7); even values index a child pair in
        // entries.
        insert({ weights[i], int16_t(2 * i + 1) });
    }
    // Pairs are filled from the back so that the last merge, the root, lands at 0, where symbol()
    // starts; n = 3 fills 2, then 0.
    for (int32_t k = 2 * n - 4; count >= 2; k -= 2) {
        const Node a = list[0];
        const Node b = list[1];
        for (int32_t i = 2; i < count; ++i)
            list[i - 2] = list[i];
        count -= 2;
        entries[k] = a.value;
        entries[k + 1] = b.value;
        insert({ a.weight + b.weight, int16_t(k) });
    }
}

void Vp6HuffmanReader::init(const uint8_t* position, const uint8_t* end)
{
    m_next = position;
    m_end = end;
    m_cache = 0;
    m_count = 0;
}

void Vp6HuffmanReader::refill()
{
    // Past the partition the cache fills with zero bits.
    m_cache = 0;
    for (int32_t i = 0; i < 4; ++i) {
        m_cache <<= 8;
        if (m_next < m_end)
            m_cache |= *m_next++;
    }
    m_count = 32;
}

uint32_t Vp6HuffmanReader::bit()
{
    if (m_count == 0)
        refill();
    const uint32_t out = m_cache >> 31;
    m_cache <<= 1;
    --m_count;
    return out;
}

uint32_t Vp6HuffmanReader::bits(int32_t n)
{
    uint32_t out = 0;
    for (int32_t i = 0; i < n; ++i)
        out = out << 1 | bit();
    return out;
}

int32_t Vp6HuffmanReader::symbol(const Vp6HuffmanTree& tree)
{
    int32_t position = 0;
    // The step limit ends the walk even if no leaf is met, and the answer is then 0.
    for (int32_t steps = 0; steps < Vp6HuffmanTree::kMaxSymbols; ++steps) {
        const int32_t v = tree.entries[position + int32_t(bit())];
        if (v & 1)
            return (v - 1) / 2;
        position = v;
    }
    return 0;
}

} // namespace tapestry
