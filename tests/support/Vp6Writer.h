/*
 * Produces VP6 frames from a seed while keeping the running state a decoder would keep, so each
 * frame depends on those written before it. Vp6StreamWriter::frame writes the header and the model
 * updates, applying each update to its own models, then draws the coefficients of the whole
 * picture and codes them macroblock by macroblock. Symbols go to a boolean encoder or, for Huffman
 * coefficients, to a plain bit writer, and the partitions are joined behind the raw header bytes.
 * A stream has to begin with a key frame, and its frames must be decoded in the order they were
 * made. vp6Flv wraps finished frames into a file.
 */
#pragma once

// A small VP6 stream writer for tests and benchmarks, written from the decoding rules: a boolean
// encoder, the frame headers, model updates, macroblock types and vectors, coefficient tokens (boolean
// or Huffman coded, interleaved or in their own partition) and the FLV layout of codecs 4 and 5. The
// content is pseudo-random, shaped by the options of each frame; what matters is that a decoder reads
// exactly the symbols written.

#include "runtime/media/Vp6Bits.h"
#include "runtime/media/Vp6Models.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tapestry::testing {

// The encoder matching BoolDecoder: `put` for decide(p), `putEven` for decideEven.
class Vp6BoolEncoder {
public:
    void put(int32_t bit, int32_t probability)
    {
        // `probability` is the chance of a 0 in 256ths. For 1 to 255 the split lies between 1 and
        // m_range - 1, so both outcomes keep part of the range. A range of 255 with probability
        // 128 gives 1 + (254 * 128 >> 8) = 128.
        encode(bit, 1 + (((m_range - 1) * uint32_t(probability)) >> 8), false);
    }
    // The split equals that of put(bit, 128), but encode() then shifts by exactly one. The two are
    // not interchangeable: from a range of 255 a 0 leaves 128, which put() does not shift and
    // putEven() turns into 256, so later splits differ.
    void putEven(int32_t bit) { encode(bit, (m_range + 1) >> 1, true); }
    void literal(uint32_t value, int32_t n)
    {
        // The highest of the n bits goes first; bits of `value` above them are dropped.
        for (int32_t i = n - 1; i >= 0; --i)
            putEven(int32_t((value >> i) & 1));
    }
    std::vector<uint8_t> finish()
    {
        // The last symbol's bits can be 24 shifts away from the output. Each of these zeros,
        // except perhaps the first, shifts by one, so 32 of them push everything out. They become
        // part of the stream, so finish() is called once, after the last symbol.
        for (int32_t i = 0; i < 32; ++i)
            put(0, 128);
        return m_out;
    }

private:
    // A 0 keeps the lower part of the range and a 1 the upper, so only a 1 adds to m_low.
    // Renormalising then brings the range back to at least 128. m_count starts at -24 and counts
    // the shifts towards the next whole byte, which is ready when the count reaches 0.
    void encode(int32_t bit, uint32_t split, bool even)
    {
        if (bit) {
            m_low += split;
            m_range -= split;
        } else {
            m_range = split;
        }
        int32_t shift = 0;
        if (even)
            shift = 1;
        else
            while ((m_range << shift) < 128)
                ++shift;
        m_range <<= shift;
        m_count += shift;
        if (m_count >= 0) {
            // `offset` is the part of this shift that completes the byte, and m_count now holds
            // the surplus. With a count of -3 and a shift of 5, three shifts come before the byte
            // is taken and two after it.
            const int32_t offset = shift - m_count;
            // The tested bit is the carry out of the byte about to be written. It belongs to bytes
            // already in m_out: trailing 0xFF bytes turn to 0 and the one before them goes up by
            // one, so 12 FF FF becomes 13 00 00.
            if ((m_low << (offset - 1)) & 0x80000000u) {
                int32_t x = int32_t(m_out.size()) - 1;
                while (x >= 0 && m_out[size_t(x)] == 0xFF) {
                    m_out[size_t(x)] = 0;
                    --x;
                }
                if (x >= 0)
                    ++m_out[size_t(x)];
            }
            m_out.push_back(uint8_t(m_low >> (24 - offset)));
            m_low <<= offset;
            shift = m_count;
            // Removes the byte just written and its carry, which would otherwise be counted again
            // in the next byte.
            m_low &= 0xFFFFFF;
            m_count -= 8;
        }
        m_low <<= shift;
    }

    std::vector<uint8_t> m_out;
    uint32_t m_low = 0;
    uint32_t m_range = 255;
    int32_t m_count = -24;
};

// Most-significant-bit-first bit writer (Huffman partitions and raw header bits).
class Vp6BitWriter {
public:
    void put(uint32_t value, int32_t n)
    {
        for (int32_t i = n - 1; i >= 0; --i) {
            // A zero byte is added at each multiple of 8 bits, so only the ones have to be set
            // afterwards.
            if (m_bits % 8 == 0)
                m_out.push_back(0);
            if ((value >> i) & 1)
                m_out.back() |= uint8_t(0x80 >> (m_bits % 8));
            ++m_bits;
        }
    }
    void code(const Vp6HuffmanTree& tree, int32_t symbol)
    {
        // The tree stores a leaf as 2 * symbol + 1 and a link as the even index of the next pair
        // of entries, so symbol 11 is sought as 23. Searching the same kind of tree a decoder
        // walks makes both agree on the code. A symbol that is not found writes nothing.
        uint32_t bits = 0;
        int32_t length = 0;
        if (find(tree, 0, 2 * symbol + 1, 0, 0, bits, length))
            put(bits, length);
    }
    std::vector<uint8_t> finish()
    {
        // Padding so that a reader's cache never runs dry before the last code.
        for (int32_t i = 0; i < 4; ++i)
            m_out.push_back(0);
        return m_out;
    }

private:
    static bool find(const Vp6HuffmanTree& tree, int32_t position, int32_t leaf, uint32_t prefix, int32_t depth,
        uint32_t& bits, int32_t& length)
    {
        // Depth starts at 0, so codes of up to 13 bits are found.
        if (depth > 12)
            return false;
        for (int32_t b = 0; b < 2; ++b) {
            const int32_t v = tree.entries[position + b];
            const uint32_t code = prefix << 1 | uint32_t(b);
            if (v == leaf) {
                bits = code;
                length = depth + 1;
                return true;
            }
            // An even entry leads to another pair; the path so far goes along as the high bits of
            // the code.
            if (!(v & 1) && find(tree, v, leaf, code, depth + 1, bits, length))
                return true;
        }
        return false;
    }

    std::vector<uint8_t> m_out;
    uint32_t m_bits = 0;
};

// What one frame should contain. Several values go into fixed-width fields that keep just their
// low bits: 6 for the quantiser, 3 for maxVectorExponent and 4 for filterSelect.
struct Vp6FrameOptions {
    bool keyFrame = false;
    int32_t quantiser = 20;
    // Takes effect when the coefficients have a partition of their own (profile 0 or `separated`);
    // otherwise they stay boolean coded.
    bool huffman = false;
    bool goldenRefresh = false;
    // 0 writes a single clear bit. Any other value sets it and adds a second bit, which is 1 for 3
    // alone. Profile 0 does not carry it.
    int32_t loopFilter = 0;
    // Inter frames of version 8: write new filter settings.
    bool setFilter = false;
    // 2 writes the threshold and the exponent below; 0 and 1 are told apart by one more bit
    // instead.
    int32_t filterMode = 0;
    uint32_t varianceThreshold = 0;
    int32_t maxVectorExponent = 0;
    int32_t filterSelect = 0;
    // Model updates: chance in 256ths of updating each node, an order update, a preset row for the
    // macroblock-type statistics and statistic deltas.
    int32_t modelUpdateChance = 0;
    bool orderUpdate = false;
    bool mbTypePreset = false;
    bool mbTypeDeltas = false;
    bool vectorUpdates = false;
    // Macroblock types an inter frame may choose from (weights per type 0-9).
    int32_t typeWeights[10] = { 4, 1, 4, 2, 2, 1, 1, 2, 1, 1 };
    // Largest vector delta magnitude (quarter samples) and the share of coefficients.
    int32_t maxDelta = 40;
    // Chance in 256ths of drawing a value at each AC position up to the block's last one. A block
    // gets AC values at all with three times this chance, 120 in 256 by default, so from 86 on
    // every block does.
    int32_t coefficientChance = 40;
    // DC values are drawn from -dcRange to dcRange. The largest magnitude the tokens can carry is
    // 67 + 2047 = 2114.
    int32_t dcRange = 24;
    // Occasional larger AC values: the coded value times this.
    int32_t acScale = 3;
    // Vectors pushed towards the edges of the reference (into the borders).
    bool edgeVectors = false;
    // The first macroblock of an inter frame takes a vector 50 samples to the left, beyond the limits.
    bool overreach = false;
};

class Vp6StreamWriter {
public:
    // A seed of 0 becomes 1, because the generator in random() would stay at 0 for good.
    Vp6StreamWriter(
        int32_t mbColumns, int32_t mbRows, int32_t version, int32_t profile, bool separated, uint32_t seed = 1)
        : m_columns(mbColumns)
        , m_rows(mbRows)
        , m_version(version)
        , m_profile(profile)
        , m_separated(separated)
        , m_seed(seed ? seed : 1)
    {
        // The border of three macroblocks on each side lets findCandidates look two places away
        // without bounds checks. Type 1 has reference 0, so a border entry is not taken as a
        // candidate.
        m_typeMap.assign(size_t((mbColumns + 6) * (mbRows + 6)), 1);
        m_vectorMap.assign(m_typeMap.size(), Vector {});
    }

    std::vector<uint8_t> frame(const Vp6FrameOptions& o)
    {
        m_options = o;
        // Profile 0 gives the coefficients their own partition even when the separated bit is
        // clear. Huffman codes cannot be mixed into boolean coded data, so without such a
        // partition the option is ignored.
        const bool partition = m_separated || m_profile == 0;
        const bool huffman = o.huffman && partition;
        Vp6BoolEncoder main;
        Vp6BoolEncoder coefficients;
        Vp6BitWriter huffmanBits;
        writeHeader(main, o, huffman);
        writeModels(main, o, huffman);
        m_huffman = huffman;
        // With a single partition the tokens are interleaved with the macroblock headers in
        // `main`. Both pointers refer to locals and are valid only until frame() returns.
        m_tokens = partition ? &coefficients : &main;
        m_huffmanBits = &huffmanBits;
        m_zeroDc[0] = m_zeroDc[1] = m_zeroAc[0] = m_zeroAc[1] = 0;
        // The whole picture is drawn before a block is written, since countFollowing looks ahead
        // across macroblocks.
        generateBlocks(o);
        m_above.assign(size_t(4 * m_columns), 0);
        m_previousType = 0;
        for (int32_t row = 0; row < m_rows; ++row) {
            // The left flags restart on each row, while those in m_above run on from row to row
            // and restart with the frame.
            m_left[0] = m_left[1] = m_left[2] = m_left[3] = 0;
            for (int32_t column = 0; column < m_columns; ++column) {
                if (!o.keyFrame)
                    writeMacroblockHeader(main, row, column);
                for (int32_t b = 0; b < 6; ++b)
                    writeBlock(row, column, b);
            }
        }
        std::vector<uint8_t> body = main.finish();
        std::vector<uint8_t> tail;
        if (partition)
            tail = huffman ? huffmanBits.finish() : coefficients.finish();
        std::vector<uint8_t> out;
        // A key frame with quantiser 20 and the separated bit set starts with 20 << 1 | 1 = 0x29.
        // An inter frame adds 0x80, the bit by which vp6Flv tells them apart.
        out.push_back(uint8_t((o.keyFrame ? 0 : 0x80) | (o.quantiser & 63) << 1 | (m_separated ? 1 : 0)));
        if (o.keyFrame)
            out.push_back(uint8_t(m_version << 3 | m_profile << 1));
        if (partition) {
            // Counted from the start of the frame, these two bytes included: a key frame with a
            // main partition of 100 bytes gives 2 + 2 + 100 = 104. The field has 16 bits, so the
            // second partition has to start at 65535 or before.
            const uint32_t offset = uint32_t(out.size() + 2 + body.size());
            out.push_back(uint8_t(offset >> 8));
            out.push_back(uint8_t(offset));
        }
        out.insert(out.end(), body.begin(), body.end());
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }

private:
    // In quarter samples, so a macroblock is 64 units wide.
    struct Vector {
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const Vector&) const = default;
    };
    // Values in the order they are coded, with the DC value at 0, not by their place in the
    // transform block.
    struct BlockData {
        int32_t coded[64] = {};
    };

    // An xorshift generator. Each call changes m_seed, so adding, removing or moving a call
    // changes the content that follows for a given seed.
    uint32_t random()
    {
        m_seed ^= m_seed << 13;
        m_seed ^= m_seed >> 17;
        m_seed ^= m_seed << 5;
        return m_seed;
    }
    // Both ends are included, and `hi` must not be below `lo`.
    int32_t randomIn(int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); }
    bool chance(int32_t in256) { return int32_t(random() & 255) < in256; }
    size_t mapIndex(int32_t row, int32_t column) const { return size_t((row + 3) * (m_columns + 6) + column + 3); }

    // The stream carries 7 bits and the stored value is twice that, so 50 is stored as 100; 0 is
    // stored as 1. `stored` gets the value a decoder will work with, not the one written.
    static void writeProbability(Vp6BoolEncoder& e, uint32_t v, uint8_t& stored)
    {
        e.literal(v, 7);
        stored = v ? uint8_t(2 * v) : 1;
    }

    void writeFilter(Vp6BoolEncoder& e, const Vp6FrameOptions& o, bool key)
    {
        e.put(o.filterMode == 2, 128);
        if (o.filterMode == 2) {
            // Before version 8 a key frame carries the threshold in steps of 32, so 96 goes out as
            // 3. Elsewhere it is written as it is and has to be below 32 to fit.
            const uint32_t threshold = key && m_version < 8 ? o.varianceThreshold >> 5 : o.varianceThreshold;
            e.literal(threshold & 31, 5);
            e.literal(uint32_t(o.maxVectorExponent), 3);
        } else {
            e.put(o.filterMode, 128);
        }
    }

    void writeHeader(Vp6BoolEncoder& e, const Vp6FrameOptions& o, bool huffman)
    {
        if (o.keyFrame) {
            // Rows come before columns, and the pair is written twice. Each number has 8 bits, so
            // a picture can have at most 255 macroblocks either way.
            e.literal(uint32_t(m_rows), 8);
            e.literal(uint32_t(m_columns), 8);
            e.literal(uint32_t(m_rows), 8);
            e.literal(uint32_t(m_columns), 8);
            e.literal(0, 2);
            if (m_profile != 0) {
                writeFilter(e, o, true);
                if (m_version >= 8)
                    e.literal(uint32_t(o.filterSelect), 4);
            }
        } else {
            e.put(o.goldenRefresh, 128);
            // Profile 0 has no filter fields. In other profiles, before version 8, an inter frame
            // chooses only the loop filter and cannot change the settings made by the key frame.
            if (m_profile != 0) {
                e.put(o.loopFilter != 0, 128);
                if (o.loopFilter)
                    e.put(o.loopFilter == 3, 128);
                if (m_version >= 8) {
                    e.put(o.setFilter, 128);
                    if (o.setFilter) {
                        writeFilter(e, o, false);
                        e.literal(uint32_t(o.filterSelect), 4);
                    }
                }
            }
        }
        e.put(huffman, 128);
    }

    // Writes one optional change to a statistic and applies it. The magnitudes reach each branch
    // of the code: 4 and 8 are short, 12 to 24 go down a chain of questions, and 28 and 44 use the
    // escape, which carries a quarter of the value in 7 bits, so 44 goes out as 11.
    void writeStatisticDelta(Vp6BoolEncoder& e, uint8_t& stat)
    {
        static const int32_t kMagnitudes[] = { 4, 8, 12, 16, 20, 24, 28, 44 };
        if (!chance(80)) {
            e.put(0, 205);
            return;
        }
        const int32_t m = kMagnitudes[random() % 8];
        // Deltas stay within 0-255: the clamp is not exercised against other decoders.
        const bool negative = stat >= m && (stat + m > 255 || chance(128));
        if (!negative && stat + m > 255) {
            e.put(0, 205);
            return;
        }
        e.put(1, 205);
        e.putEven(negative);
        if (m <= 8) {
            e.put(0, 171);
            e.put(m == 4, 83);
        } else if (m == 28 || m == 44) {
            e.put(1, 171);
            e.put(1, 199);
            e.literal(uint32_t(m / 4), 7);
        } else {
            e.put(1, 171);
            e.put(0, 199);
            // The chain asks for 12, 16 and 20 in turn: 20 writes 0, 0, 1, and 24 is what remains
            // after three zeros.
            e.put(m == 12, 140);
            if (m != 12) {
                e.put(m == 16, 125);
                if (m != 16)
                    e.put(m == 20, 104);
            }
        }
        stat = uint8_t(std::clamp(stat + (negative ? -m : m), 0, 255));
    }

    // Applies each update to m_models as it is written, so the models match those of a decoder
    // that has read this far. The order of the sections is part of the stream. Derived tables have
    // to be rebuilt after their inputs change and before the first macroblock is written.
    void writeModels(Vp6BoolEncoder& e, const Vp6FrameOptions& o, bool huffman)
    {
        Vp6Models& m = m_models;
        if (o.keyFrame) {
            m.loadKeyFrameDefaults(m_version);
            // A key frame writes no macroblock headers, which would otherwise fill these maps, so
            // vectors of earlier frames are cleared here.
            std::fill(m_typeMap.begin(), m_typeMap.end(), uint8_t(1));
            std::fill(m_vectorMap.begin(), m_vectorMap.end(), Vector {});
        } else {
            // There is one set of statistics for each of the three contexts findCandidates can
            // return. A preset replaces the set first, and the deltas are then added to the
            // replaced values.
            for (int32_t c = 0; c < 3; ++c) {
                const bool preset = o.mbTypePreset && chance(128);
                e.put(preset, 174);
                if (preset) {
                    const uint32_t row = random() % 16;
                    e.literal(row, 4);
                    std::memcpy(m.mbTypeStats[c], kVp6MbTypePresets[c][row], sizeof m.mbTypeStats[c]);
                }
                e.put(o.mbTypeDeltas, 254);
                if (o.mbTypeDeltas) {
                    for (int32_t t = 0; t < 10; ++t) {
                        writeStatisticDelta(e, m.mbTypeStats[c][t][0]);
                        writeStatisticDelta(e, m.mbTypeStats[c][t][1]);
                    }
                }
            }
            m.deriveMbTypeProbs();
            // kVp6VectorUpdate holds the long and sign entries first, the 7 short-tree entries
            // from 2 and the 8 long-bit entries from 9, in the order the loops write them.
            const int32_t vectorChance = o.vectorUpdates ? 128 : 0;
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t k = 0; k < 2; ++k) {
                    const bool update = chance(vectorChance);
                    e.put(update, kVp6VectorUpdate[c][k]);
                    if (update)
                        writeProbability(e, random() % 128, k == 0 ? m.vectorLongProb[c] : m.vectorSignProb[c]);
                }
            }
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < 7; ++i) {
                    const bool update = chance(vectorChance / 2);
                    e.put(update, kVp6VectorUpdate[c][2 + i]);
                    if (update)
                        writeProbability(e, 16 + random() % 100, m.vectorShortProbs[c][i]);
                }
            }
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < 8; ++i) {
                    const bool update = chance(vectorChance / 2);
                    e.put(update, kVp6VectorUpdate[c][9 + i]);
                    if (update)
                        writeProbability(e, 16 + random() % 100, m.vectorLongBitProbs[c][i]);
                }
            }
        }
        // `def` holds the last value sent for each node, starting at 128, and runs on from the DC
        // tables into the AC tables. On a key frame a node without an update takes it: after node
        // 3 was set to 100, node 3 of the next table becomes 100 too. On an inter frame such a
        // node keeps its earlier value.
        uint8_t def[11];
        std::memset(def, 128, sizeof def);
        const int32_t update = o.modelUpdateChance;
        for (int32_t pt = 0; pt < 2; ++pt) {
            for (int32_t node = 0; node < 11; ++node) {
                const bool u = chance(update);
                e.put(u, kVp6DcUpdate[pt][node]);
                if (u) {
                    writeProbability(e, 8 + random() % 112, def[node]);
                    m.dcProbs[pt][node] = def[node];
                } else if (o.keyFrame) {
                    m.dcProbs[pt][node] = def[node];
                }
            }
        }
        e.put(o.orderUpdate, 128);
        if (o.orderUpdate) {
            // Position 0, the DC value, is not part of the reordering.
            for (int32_t pos = 1; pos < 64; ++pos) {
                const bool u = chance(100);
                e.put(u, kVp6OrderUpdate[pos]);
                if (u) {
                    m.coefficientOrder[pos] = uint8_t(random() % 16);
                    e.literal(m.coefficientOrder[pos], 4);
                }
            }
            // Blocks are drawn in coded order, so a new scan order changes where a decoder puts
            // the values, not which tokens are written here.
            m.rebuildScanOrder(m_version);
        }
        if (o.keyFrame) {
            // Run defaults come with the coefficient update of a key frame.
            static const uint8_t kRunDefaults[2][14]
                = { { 198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249 },
                      { 135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254 } };
            std::memcpy(m.runProbs, kRunDefaults, sizeof m.runProbs);
        }
        for (int32_t set = 0; set < 2; ++set) {
            for (int32_t node = 0; node < 14; ++node) {
                const bool u = chance(update);
                e.put(u, kVp6RunUpdate[set][node]);
                if (u)
                    writeProbability(e, 8 + random() % 112, m.runProbs[set][node]);
            }
        }
        for (int32_t ct = 0; ct < 3; ++ct) {
            for (int32_t pt = 0; pt < 2; ++pt) {
                for (int32_t group = 0; group < 6; ++group) {
                    for (int32_t node = 0; node < 11; ++node) {
                        const bool u = chance(update);
                        e.put(u, kVp6AcUpdate[ct][pt][group][node]);
                        if (u) {
                            writeProbability(e, 8 + random() % 112, def[node]);
                            // The stream runs through `ct` first and `pt` second, while acProbs is
                            // indexed by `pt` first.
                            m.acProbs[pt][ct][group][node] = def[node];
                        } else if (o.keyFrame) {
                            m.acProbs[pt][ct][group][node] = def[node];
                        }
                    }
                }
            }
        }
        // Built from the probabilities updated above, so this and the Huffman trees come last.
        m.deriveDcContextProbs();
        if (huffman)
            m.buildHuffmanTrees();
    }

    void generateBlocks(const Vp6FrameOptions& o)
    {
        m_blocks.assign(size_t(m_rows * m_columns * 6), BlockData {});
        for (auto& block : m_blocks) {
            if (chance(200))
                block.coded[0] = randomIn(-o.dcRange, o.dcRange);
            if (!chance(o.coefficientChance * 3))
                continue;
            // A block's AC values end within 12 positions unless a chance of 30 in 256 lets them
            // run up to 63, where no end token is written.
            const int32_t last = randomIn(1, chance(30) ? 63 : 12);
            for (int32_t i = 1; i <= last; ++i) {
                // The magnitude can reach 12 * acScale, 36 by default, and has to stay within the
                // 2114 that the tokens can carry.
                if (chance(o.coefficientChance))
                    block.coded[i] = randomIn(-12, 12) * (chance(20) ? m_options.acScale : 1);
            }
        }
    }

    // Finds the first two different nonzero vectors with the given reference among 12 neighbours
    // and returns the context: 1 for none, 2 for one, 0 for two. `index` is the first one's place
    // in the list, or 12. The offsets (row, column) point above or to the left, so those entries
    // already belong to the current frame.
    int32_t findCandidates(
        int32_t row, int32_t column, int32_t reference, Vector& first, Vector& second, int32_t& index)
    {
        static const int8_t kOffsets[12][2] = { { -1, 0 }, { 0, -1 }, { -1, -1 }, { -1, 1 }, { -2, 0 }, { 0, -2 },
            { -1, -2 }, { -2, -1 }, { -2, 1 }, { -1, 2 }, { -2, -2 }, { -2, 2 } };
        first = second = {};
        index = 12;
        int32_t i = 0;
        for (; i < 12; ++i) {
            const size_t at = mapIndex(row + kOffsets[i][0], column + kOffsets[i][1]);
            if (vp6TypeReferenceOf(m_typeMap[at]) == reference && !(m_vectorMap[at] == Vector {})) {
                first = m_vectorMap[at];
                index = i;
                break;
            }
        }
        if (i == 12)
            return 1;
        for (++i; i < 12; ++i) {
            const size_t at = mapIndex(row + kOffsets[i][0], column + kOffsets[i][1]);
            const Vector v = m_vectorMap[at];
            if (vp6TypeReferenceOf(m_typeMap[at]) == reference && !(v == Vector {}) && !(v == first)) {
                second = v;
                return 0;
            }
        }
        return 2;
    }

    // 0 for type 1, which uses no earlier picture, 1 for types that predict from the previous
    // frame and 2 for those that use the golden frame.
    static int32_t vp6TypeReferenceOf(int32_t type)
    {
        static const int8_t kReference[10] = { 1, 0, 1, 1, 1, 2, 2, 1, 2, 2 };
        return kReference[type];
    }

    // A block may reach 184 quarter samples, or 46 samples, beyond the picture to the left and the
    // top, and one quarter sample less to the right and the bottom. In column 0 a macroblock may
    // thus move by -184 but not by -185.
    bool withinLimits(int32_t row, int32_t column, int32_t ox, int32_t oy, int32_t size, Vector v) const
    {
        const int32_t left = 64 * column + ox + v.x;
        const int32_t top = 64 * row + oy + v.y;
        return -184 <= left && left + size < 64 * m_columns + 184 && -184 <= top && top + size < 64 * m_rows + 184;
    }

    // Writes one component of a delta, with a magnitude of at most 255. Below 8 a small tree is
    // used; from 8 on come bits 0 to 2, then 7 down to 4, and bit 3 at the end. Zero has no sign
    // bit.
    void writeComponent(Vp6BoolEncoder& e, int32_t c, int32_t value)
    {
        const Vp6Models& m = m_models;
        const int32_t magnitude = std::abs(value);
        e.put(magnitude >= 8, m.vectorLongProb[c]);
        if (magnitude >= 8) {
            const uint8_t* L = m.vectorLongBitProbs[c];
            for (int32_t i = 0; i < 3; ++i)
                e.put((magnitude >> i) & 1, L[i]);
            for (int32_t i = 7; i > 3; --i)
                e.put((magnitude >> i) & 1, L[i]);
            // When bits 4 to 7 are clear, bit 3 must be set, since the magnitude is at least 8, so
            // it is left out. 12 therefore writes no bit 3, while 20 does.
            if (magnitude & 0xF0)
                e.put((magnitude >> 3) & 1, L[3]);
        } else {
            const uint8_t* S = m.vectorShortProbs[c];
            e.put(magnitude >= 4, S[0]);
            if (magnitude < 4) {
                e.put(magnitude >= 2, S[1]);
                e.put(magnitude & 1, magnitude >= 2 ? S[3] : S[2]);
            } else {
                e.put(magnitude >= 6, S[4]);
                e.put(magnitude & 1, magnitude >= 6 ? S[6] : S[5]);
            }
        }
        if (magnitude)
            e.put(value < 0, m.vectorSignProb[c]);
    }

    // A delta within the options' reach (or towards the picture's edges), for the block at (ox, oy) of
    // size `size`, that keeps the vector within the limits.
    Vector chooseVector(int32_t row, int32_t column, int32_t ox, int32_t oy, int32_t size, Vector base)
    {
        // Draws are repeated until one fits; the eight tries bound the search.
        for (int32_t attempt = 0; attempt < 8; ++attempt) {
            Vector delta { randomIn(-m_options.maxDelta, m_options.maxDelta),
                randomIn(-m_options.maxDelta, m_options.maxDelta) };
            if (m_options.edgeVectors && chance(128)) {
                // Aim at the far reach of the border.
                const int32_t left = 64 * column + ox;
                const int32_t top = 64 * row + oy;
                delta.x
                    = (chance(128) ? -184 - left + randomIn(0, 3) : 64 * m_columns + 183 - size - left - randomIn(0, 3))
                    - base.x;
                delta.y = (chance(128) ? -184 - top + randomIn(0, 3) : 64 * m_rows + 183 - size - top - randomIn(0, 3))
                    - base.y;
                // writeComponent has 8 bits for the magnitude. A block far from the edge then gets
                // a vector that points towards it without reaching it.
                delta.x = std::clamp(delta.x, -255, 255);
                delta.y = std::clamp(delta.y, -255, 255);
            }
            const Vector v { base.x + delta.x, base.y + delta.y };
            if (withinLimits(row, column, ox, oy, size, v))
                return delta;
        }
        return {};
    }

    void writeMacroblockHeader(Vp6BoolEncoder& e, int32_t row, int32_t column)
    {
        Vector first[3];
        Vector second[3];
        int32_t index[3] = { 12, 12, 12 };
        // The context comes from the candidates of the previous frame alone, whichever reference
        // the chosen type has.
        const int32_t context = findCandidates(row, column, 1, first[1], second[1], index[1]);
        findCandidates(row, column, 2, first[2], second[2], index[2]);
        int32_t total = 0;
        for (int32_t w : m_options.typeWeights)
            total += w;
        int32_t pick = randomIn(0, total - 1);
        int32_t type = 0;
        // The default weights add up to 19: a pick of 9 passes types 0, 1 and 2 (4 + 1 + 4) and
        // gives type 3. The sum must be above 0, and a type with weight 0 is not chosen.
        while (pick >= m_options.typeWeights[type])
            pick -= m_options.typeWeights[type++];
        // Candidate types keep their vector only when it is within the limits.
        Vector candidate;
        // Types 3 and 8 take the first candidate of their reference, 4 and 9 the second. Where
        // none was found the vector is zero, which is within the limits.
        if (type == 3 || type == 4 || type == 8 || type == 9) {
            const int32_t ref = vp6TypeReferenceOf(type);
            candidate = type == 3 || type == 8 ? first[ref] : second[ref];
            if (!withinLimits(row, column, 0, 0, 64, candidate))
                type = 0;
        }
        int32_t subTypes[4] = {};
        Vector subVectors[4];
        Vector subDeltas[4];
        // The four sub-blocks are settled before anything is written, because the stream has all
        // four types ahead of the deltas. Sub-type 0 is a zero vector, 1 a delta, 2 the first
        // candidate and 3 the second.
        if (type == 7) {
            for (int32_t b = 0; b < 4; ++b) {
                const int32_t ox = (b & 1) * 32;
                const int32_t oy = (b >> 1) * 32;
                subTypes[b] = int32_t(random() % 4);
                // A neighbour is the base of a delta only at places 0 and 1 of the list, directly
                // above or to the left. With a farther one the delta counts from zero.
                const Vector base = index[1] <= 1 ? first[1] : Vector {};
                if (subTypes[b] == 1) {
                    subDeltas[b] = chooseVector(row, column, ox, oy, 32, base);
                    subVectors[b] = { base.x + subDeltas[b].x, base.y + subDeltas[b].y };
                } else if (subTypes[b] >= 2) {
                    subVectors[b] = subTypes[b] == 2 ? first[1] : second[1];
                    if (!withinLimits(row, column, ox, oy, 32, subVectors[b])) {
                        subTypes[b] = 0;
                        subVectors[b] = {};
                    }
                }
            }
        }
        const bool overreach = m_options.overreach && row == 0 && column == 0;
        // Replaces the drawn type. The neighbours of macroblock (0, 0) all lie in the border, so
        // its base is zero and its vector is exactly -200, past the limit of -184.
        if (overreach)
            type = 2;
        writeType(e, context, type);
        Vector v;
        if (type == 2 || type == 6) {
            const int32_t ref = vp6TypeReferenceOf(type);
            const Vector base = index[ref] <= 1 ? first[ref] : Vector {};
            const Vector delta = overreach ? Vector { -200, 0 } : chooseVector(row, column, 0, 0, 64, base);
            writeComponent(e, 0, delta.x);
            writeComponent(e, 1, delta.y);
            v = { base.x + delta.x, base.y + delta.y };
        } else if (type == 3 || type == 4 || type == 8 || type == 9) {
            v = candidate;
        } else if (type == 7) {
            for (int32_t b = 0; b < 4; ++b)
                e.literal(uint32_t(subTypes[b]), 2);
            for (int32_t b = 0; b < 4; ++b) {
                if (subTypes[b] == 1) {
                    writeComponent(e, 0, subDeltas[b].x);
                    writeComponent(e, 1, subDeltas[b].y);
                }
            }
            // To later macroblocks this one has the vector of its last sub-block.
            v = subVectors[3];
        }
        m_previousType = type;
        m_type = type;
        // Later macroblocks of the frame look up these two entries as candidates. Types 0, 1 and 5
        // store a zero vector, which findCandidates passes over.
        m_typeMap[mapIndex(row, column)] = uint8_t(type);
        m_vectorMap[mapIndex(row, column)] = v;
    }

    // One bit tells whether the type repeats that of the macroblock before, taken as 0 at the
    // start of a frame. If not, the type tree follows, with probabilities chosen by the context
    // and the earlier type. Type 9 writes four ones, using P[0], P[2], P[6] and P[8].
    void writeType(Vp6BoolEncoder& e, int32_t context, int32_t type)
    {
        const int32_t p = m_previousType;
        const bool same = type == p;
        e.put(same, m_models.mbTypeSameProb[context][p]);
        if (same)
            return;
        const uint8_t* P = m_models.mbTypeTreeProbs[context][p];
        if (type == 0 || type == 2 || type == 3 || type == 4) {
            e.put(0, P[0]);
            e.put(type >= 3, P[1]);
            if (type < 3)
                e.put(type == 2, P[3]);
            else
                e.put(type == 4, P[4]);
            return;
        }
        e.put(1, P[0]);
        if (type == 1 || type == 7) {
            e.put(0, P[2]);
            e.put(type == 7, P[5]);
            return;
        }
        e.put(1, P[2]);
        e.put(type >= 8, P[6]);
        if (type < 8)
            e.put(type == 6, P[7]);
        else
            e.put(type == 9, P[8]);
    }

    static int32_t boolGroup(int32_t index)
    {
        return index <= 1 ? 0 : index <= 4 ? 1 : index <= 10 ? 2 : index <= 21 ? 3 : index <= 36 ? 4 : 5;
    }

    // For magnitudes from 5 on. Category c ends just below kBase[c + 1], so 18 is in category 2
    // and 19 in category 3.
    static int32_t category(int32_t magnitude)
    {
        static const int32_t kBase[7] = { 5, 7, 11, 19, 35, 67, 2115 };
        for (int32_t c = 0; c < 6; ++c) {
            if (magnitude < kBase[c + 1])
                return c;
        }
        return 5;
    }

    // Writes a magnitude of at least 1. `first` holds the probabilities of the first three
    // decisions, which for DC depend on the neighbours, and P those deeper in the tree. 25 writes
    // "above 1", "above 4", category 3 (from 19) and then 25 - 19 = 6 as the bits 0110.
    void writeBoolMagnitude(Vp6BoolEncoder& e, const uint8_t* first, const uint8_t* P, int32_t magnitude)
    {
        static const int32_t kBase[6] = { 5, 7, 11, 19, 35, 67 };
        static const int32_t kBits[6] = { 1, 2, 3, 4, 5, 11 };
        static const uint8_t kProbs[6][11] = { { 159 }, { 165, 145 }, { 173, 148, 140 }, { 176, 155, 140, 135 },
            { 180, 157, 141, 134, 130 }, { 254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129 } };
        e.put(magnitude > 1, first[2]);
        if (magnitude == 1)
            return;
        e.put(magnitude > 4, first[3]);
        if (magnitude <= 4) {
            e.put(magnitude > 2, first[4]);
            if (magnitude > 2)
                e.put(magnitude == 4, P[5]);
            return;
        }
        const int32_t c = category(magnitude);
        e.put(c >= 2, P[6]);
        if (c < 2) {
            e.put(c == 1, P[7]);
        } else {
            e.put(c >= 4, P[8]);
            e.put(c & 1, c >= 4 ? P[10] : P[9]);
        }
        const int32_t extra = magnitude - kBase[c];
        for (int32_t i = kBits[c] - 1, k = 0; i >= 0; --i, ++k)
            e.put((extra >> i) & 1, kProbs[c][k]);
    }

    // Runs of 1 to 4 and of 5 to 8 have tree codes. From 9 on, run - 9 follows in 6 bits, lowest
    // first, so a run of 20 writes 11 as 1, 1, 0, 1, 0, 0.
    void writeRun(Vp6BoolEncoder& e, const uint8_t* R, int32_t run)
    {
        e.put(run >= 5, R[0]);
        if (run < 5) {
            e.put(run >= 3, R[1]);
            e.put(run == 2 || run == 4, run >= 3 ? R[3] : R[2]);
            return;
        }
        e.put(run >= 9, R[4]);
        if (run < 9) {
            e.put(run >= 7, R[5]);
            e.put(run == 6 || run == 8, run >= 7 ? R[7] : R[6]);
            return;
        }
        for (int32_t i = 0; i < 6; ++i)
            e.put(((run - 9) >> i) & 1, R[8 + i]);
    }

    const BlockData& blockAt(int32_t row, int32_t column, int32_t b) const
    {
        return m_blocks[size_t((row * m_columns + column) * 6 + b)];
    }

    void writeBlock(int32_t row, int32_t column, int32_t b)
    {
        const BlockData& block = blockAt(row, column, b);
        // Stays 0 for a block without AC values, so that both writers skip their token loop.
        int32_t last = 0;
        for (int32_t i = 1; i < 64; ++i) {
            if (block.coded[i])
                last = i;
        }
        if (m_huffman)
            writeHuffmanBlock(row, column, b, block, last);
        else
            writeBoolBlock(column, b, block, last);
    }

    void writeBoolBlock(int32_t column, int32_t b, const BlockData& block, int32_t last)
    {
        Vp6BoolEncoder& e = *m_tokens;
        const Vp6Models& m = m_models;
        const int32_t pt = b < 4 ? 0 : 1;
        // m_above has two luma flags for each macroblock column, then one row of flags for each
        // chroma plane. With 10 columns, the blocks of column 3 use flags 6 and 7, 23 and 33.
        uint8_t& above = m_above[size_t(b < 4 ? 2 * column + (b & 1) : 2 * m_columns + (b - 4) * m_columns + column)];
        uint8_t& left = m_left[b < 4 ? b >> 1 : b - 2];
        // The number of the two neighbours with a nonzero DC value, 0 to 2. It has to be taken
        // before this block overwrites both flags.
        const int32_t c = int32_t(left) + int32_t(above);
        const uint8_t* D = m.dcContextProbs[pt][c];
        // Describes the value coded just before: 0 for zero, 1 for a magnitude of one, 2 for a
        // larger one. It selects the AC probabilities of the next token.
        int32_t ct = 0;
        const int32_t dc = block.coded[0];
        e.put(dc != 0, D[0]);
        above = left = dc != 0 ? 1 : 0;
        if (dc) {
            writeBoolMagnitude(e, D, m.dcProbs[pt], std::abs(dc));
            e.putEven(dc < 0);
            ct = std::abs(dc) == 1 ? 1 : 2;
        }
        int32_t index = 1;
        while (index <= last) {
            const uint8_t* A = m.acProbs[pt][ct][boolGroup(index)];
            const int32_t coefficient = block.coded[index];
            if (coefficient) {
                // After a run the next value is known to be nonzero, so the bit is left out. At
                // index 1 `ct` is 0 just because the DC value was, and there the bit is needed.
                if (!(index >= 2 && ct == 0))
                    e.put(1, A[0]);
                writeBoolMagnitude(e, A, A, std::abs(coefficient));
                e.putEven(coefficient < 0);
                ct = std::abs(coefficient) == 1 ? 1 : 2;
                ++index;
                continue;
            }
            int32_t run = 0;
            // Stops at `last` at the latest, where the value is not zero.
            while (!block.coded[index + run])
                ++run;
            e.put(0, A[0]);
            e.put(1, A[1]);
            writeRun(e, m.runProbs[index >= 6 ? 1 : 0], run);
            index += run;
            ct = 0;
        }
        // Two zeros end the block, where 0 and 1 would begin a run. A block whose last value is at
        // position 63 needs no end.
        if (index < 64) {
            const uint8_t* A = m.acProbs[pt][ct][boolGroup(index)];
            e.put(0, A[0]);
            e.put(0, A[1]);
        }
    }

    // Counts of 0 and 1 take 2 bits, 2 to 5 take 4, 6 to 9 take 5 and 10 to 73 take 9. A count of
    // 7 is written as 11, 0, 01.
    static void writeZeroCount(Vp6BitWriter& w, uint32_t n)
    {
        if (n < 2) {
            w.put(n, 2);
        } else if (n < 6) {
            w.put(2, 2);
            w.put(n - 2, 2);
        } else if (n < 10) {
            w.put(3, 2);
            w.put(0, 1);
            w.put(n - 6, 2);
        } else {
            w.put(3, 2);
            w.put(1, 1);
            w.put(n - 10, 6);
        }
    }

    void writeHuffmanValue(const Vp6HuffmanTree& tree, int32_t value)
    {
        static const int32_t kBase[6] = { 5, 7, 11, 19, 35, 67 };
        static const int32_t kBits[6] = { 1, 2, 3, 4, 5, 11 };
        Vp6BitWriter& w = *m_huffmanBits;
        // Symbols 1 to 4 are the magnitudes themselves and 5 to 10 the categories, which are
        // followed by raw extra bits. 25 is symbol 8, then 6 in 4 bits. The sign comes last.
        const int32_t magnitude = std::abs(value);
        if (magnitude <= 4) {
            w.code(tree, magnitude);
        } else {
            const int32_t c = category(magnitude);
            w.code(tree, 5 + c);
            w.put(uint32_t(magnitude - kBase[c]), kBits[c]);
        }
        w.put(value < 0, 1);
    }

    // Following blocks of the plane type of block b (in decoding order) for which `test` holds, at most 73.
    template <typename Test> uint32_t countFollowing(int32_t row, int32_t column, int32_t b, Test test) const
    {
        uint32_t n = 0;
        int32_t at = (row * m_columns + column) * 6 + b;
        const bool luma = b < 4;
        for (int32_t i = at + 1; i < int32_t(m_blocks.size()) && n < 73; ++i) {
            // Blocks 4 and 5 count as one plane type, so a chroma count runs over both and on into
            // the next macroblock.
            if ((i % 6 < 4) != luma)
                continue;
            if (!test(m_blocks[size_t(i)]))
                break;
            ++n;
        }
        return n;
    }

    void writeHuffmanBlock(int32_t row, int32_t column, int32_t b, const BlockData& block, int32_t last)
    {
        Vp6BitWriter& w = *m_huffmanBits;
        const Vp6Models& m = m_models;
        const int32_t pt = b < 4 ? 0 : 1;
        int32_t ct = 0;
        const int32_t dc = block.coded[0];
        // An earlier block has already announced this zero DC value, so nothing is written for it.
        // The AC part still follows, with `ct` at 0.
        if (m_zeroDc[pt] > 0) {
            --m_zeroDc[pt];
        } else if (dc == 0 && last == 0 && m_zeroAc[pt] == 0 && (random() & 1)) {
            // Symbol 11 in place of the DC value ends the whole block. It must not be used while
            // an AC count is pending, as the return would skip the decrement below. The random bit
            // lets the longer form of an empty block occur as well.
            w.code(m.dcTrees[pt], 11);
            return;
        } else if (dc == 0) {
            w.code(m.dcTrees[pt], 0);
            // The count covers the blocks after this one, each of which then takes one off it
            // instead of writing a DC code.
            m_zeroDc[pt] = countFollowing(row, column, b, [](const BlockData& d) { return d.coded[0] == 0; });
            writeZeroCount(w, m_zeroDc[pt]);
        } else {
            writeHuffmanValue(m.dcTrees[pt], dc);
            ct = std::abs(dc) == 1 ? 1 : 2;
        }
        // This block is covered by a count written earlier, so it has neither AC tokens nor an end
        // symbol.
        if (m_zeroAc[pt] > 0) {
            --m_zeroAc[pt];
            return;
        }
        auto noAc = [](const BlockData& d) {
            for (int32_t i = 1; i < 64; ++i) {
                if (d.coded[i])
                    return false;
            }
            return true;
        };
        int32_t index = 1;
        while (index <= last) {
            // The Huffman trees have a single group for positions from 11 on, where the boolean
            // form has three.
            const int32_t group = index <= 10 ? boolGroup(index) : 3;
            const Vp6HuffmanTree& tree = m.acTrees[pt][ct][group];
            const int32_t coefficient = block.coded[index];
            if (coefficient) {
                // Unlike the boolean form, a value right after a run gets its full code here.
                writeHuffmanValue(tree, coefficient);
                ct = std::abs(coefficient) == 1 ? 1 : 2;
                ++index;
                continue;
            }
            int32_t run = 0;
            while (!block.coded[index + run])
                ++run;
            w.code(tree, 0);
            const Vp6HuffmanTree& runTree = m.runTrees[index >= 6 ? 1 : 0];
            if (run <= 8) {
                w.code(runTree, run - 1);
            } else {
                w.code(runTree, 8);
                // The 6 bits go out highest first here, while writeRun sends the lowest first.
                w.put(uint32_t(run - 9), 6);
            }
            index += run;
            ct = 0;
        }
        if (index < 64) {
            const int32_t group = index <= 10 ? boolGroup(index) : 3;
            w.code(m.acTrees[pt][ct][group], 11);
            // A block that ends before its first AC value also announces how many of the following
            // blocks of its plane type have none.
            if (index == 1) {
                m_zeroAc[pt] = countFollowing(row, column, b, noAc);
                writeZeroCount(w, m_zeroAc[pt]);
            }
        }
    }

    int32_t m_columns;
    int32_t m_rows;
    int32_t m_version;
    int32_t m_profile;
    bool m_separated;
    uint32_t m_seed;
    Vp6FrameOptions m_options;
    // Carried over from frame to frame, so an inter frame builds on the updates of those before
    // it.
    Vp6Models m_models;
    std::vector<uint8_t> m_typeMap;
    std::vector<Vector> m_vectorMap;
    std::vector<BlockData> m_blocks;
    std::vector<uint8_t> m_above;
    uint8_t m_left[4] = {};
    int32_t m_previousType = 0;
    int32_t m_type = 1;
    bool m_huffman = false;
    Vp6BoolEncoder* m_tokens = nullptr;
    Vp6BitWriter* m_huffmanBits = nullptr;
    // How many coming blocks are still covered by an announced count, for luma and for chroma.
    uint32_t m_zeroDc[2] = {};
    uint32_t m_zeroAc[2] = {};
};

// An FLV file of video tags: codec 4 frames (adjustment byte first), or codec 5 pairs with the 24-bit
// offset of the alpha frame. Frame i is at 40 i milliseconds.
inline std::vector<uint8_t> vp6Flv(const std::vector<std::vector<uint8_t>>& colour,
    const std::vector<std::vector<uint8_t>>& alpha = {}, uint8_t adjustment = 0)
{
    // The 9-byte FLV header, flagged as having video only, and the zero that stands for the size
    // of a tag before the first.
    std::vector<uint8_t> out = { 'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0 };
    for (size_t i = 0; i < colour.size(); ++i) {
        // `alpha` may be shorter than `colour`; tags past its end are written as codec 4.
        const bool withAlpha = i < alpha.size();
        std::vector<uint8_t> body;
        // The frame type of the tag follows the colour frame alone, whose first byte has its top
        // bit clear on a key frame.
        const bool key = !colour[i].empty() && !(colour[i][0] & 0x80);
        body.push_back(uint8_t((key ? 0x10 : 0x20) | (withAlpha ? 5 : 4)));
        body.push_back(adjustment);
        if (withAlpha) {
            // The alpha frame begins right behind the colour frame, so its offset is the colour
            // frame's length.
            const uint32_t offset = uint32_t(colour[i].size());
            body.push_back(uint8_t(offset >> 16));
            body.push_back(uint8_t(offset >> 8));
            body.push_back(uint8_t(offset));
        }
        body.insert(body.end(), colour[i].begin(), colour[i].end());
        if (withAlpha)
            body.insert(body.end(), alpha[i].begin(), alpha[i].end());
        const uint32_t size = uint32_t(body.size());
        const uint32_t time = uint32_t(i * 40);
        // The low 24 bits of the time come first, and its top 8 bits follow in a byte of their
        // own. Frame 3 is at 120 ms.
        const uint8_t tag[11] = { 9, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(time >> 16),
            uint8_t(time >> 8), uint8_t(time), uint8_t(time >> 24), 0, 0, 0 };
        out.insert(out.end(), tag, tag + 11);
        out.insert(out.end(), body.begin(), body.end());
        // Each tag is followed by its full size, the body plus the 11 bytes of the tag header.
        const uint32_t previous = size + 11;
        const uint8_t trailer[4]
            = { uint8_t(previous >> 24), uint8_t(previous >> 16), uint8_t(previous >> 8), uint8_t(previous) };
        out.insert(out.end(), trailer, trailer + 4);
    }
    return out;
}

} // namespace tapestry::testing
