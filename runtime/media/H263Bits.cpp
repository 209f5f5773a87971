/*
 * Reads and writes H.263 bit fields and variable-length codes, and holds the code and quantiser
 * tables shared by all codec instances. Code strings are turned into flat tables during static
 * initialisation; encoders index those by symbol, while buildVlcTree() expands them into
 * byte-indexed trees that decodeSymbol() walks. The trees, encoder maps and quantiser tables live
 * behind user counts: the first acquire builds them and the last release frees them, so a pointer
 * obtained from acquire is good only until the matching release. The counts are plain integers and
 * these functions take no lock themselves.
 */
#include "runtime/media/H263Bits.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tapestry {

// ---- bit stream ----

H263BitStream::~H263BitStream() { freeOwned(); }

// Owned bytes go back through std::free, so a buffer attached with owner set has to come from
// malloc.
void H263BitStream::freeOwned()
{
    if (ownsData && data)
        std::free(data);
    data = nullptr;
    ownsData = 0;
}

// The error field is not reset here: an error from earlier data stays until takeError() collects
// it.
void H263BitStream::attachReader(const uint8_t* bytes, uint32_t length, uint32_t startBit, bool owner)
{
    // Attaching the same pointer again must not free it, or the record would go on with released
    // memory.
    if (data != bytes)
        freeOwned();
    // The cast only lets reader and writer share one field; the reading methods never write
    // through it.
    data = const_cast<uint8_t*>(bytes);
    ownsData = owner ? 1 : 0;
    byteLength = length;
    lengthOrPosition = length * 8;
    readPosition = startBit;
    room = 0;
}

void H263BitStream::attachWriter(uint8_t* bytes, uint32_t capacity, uint32_t startBit, bool owner)
{
    if (data != bytes)
        freeOwned();
    data = bytes;
    ownsData = owner ? 1 : 0;
    byteLength = capacity;
    lengthOrPosition = startBit;
    readPosition = 0;
    // The last 24 bits of the buffer are held back: 100 bytes from bit 0 give 800 - 24 = 776
    // writable bits. A capacity below 3 bytes gives a negative room, so every non-empty putBits()
    // is refused. The product is formed in 64 bits to keep it from wrapping.
    room = static_cast<int32_t>(int64_t(capacity) * 8 - startBit - 24);
}

// Gathers 40 bits from the byte holding the read position, then drops the bits already consumed.
// At position 11 this starts at byte 1 with shift 3: the window moves right by 5 and the cast to
// 32 bits cuts off the 3 used bits at the top.
uint32_t H263BitStream::peek32() const
{
    uint32_t value = 0;
    const uint32_t byte = readPosition >> 3;
    const uint32_t shift = readPosition & 7;
    // Five bytes cover 32 bits at any bit offset.
    uint64_t window = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        window <<= 8;
        // Bytes beyond the data are never touched; they leave zeros in the window.
        if (byte + i < byteLength)
            window |= data[byte + i];
    }
    value = static_cast<uint32_t>(window >> (8 - shift));
    return value;
}

uint32_t H263BitStream::getBits(int32_t n) { return getBitsLong(n); }

uint32_t H263BitStream::getBitsLong(int32_t n)
{
    if (n <= 0)
        return 0;
    // Checked before the read, so a failing call answers 0 and does not move. Only the first error
    // is kept, because later ones are usually its consequences.
    if (bitsLeft() < static_cast<uint32_t>(n)) {
        if (!error)
            error = kBitsPastEnd;
        return 0;
    }
    const uint32_t value = peek32() >> (32 - n);
    readPosition += static_cast<uint32_t>(n);
    return value;
}

// Looks up one byte per tree level until an entry has no child. The 9-bit code 000000001 takes two
// lookups: byte 0 leads to a child node, whose upper 128 entries all hold the symbol. The position
// moves only on success.
int32_t H263BitStream::decodeSymbol(const VlcTree* tree)
{
    const uint32_t bits = peek32();
    const VlcTree::Entry* entry = &tree->entries[bits >> 24];
    int32_t shift = 16;
    while (entry->child && shift >= 0) {
        entry = &entry->child->entries[(bits >> shift) & 0xFF];
        shift -= 8;
    }
    // An entry without length is a gap in the code table. The position stays put, so a caller that
    // simply retries meets the same bits again.
    if (entry->length == 0) {
        if (!error)
            error = kBitsInvalidCode;
        return kNoSymbol;
    }
    // The lookup may have completed a code with the zeros that peek32() supplies past the end, so
    // the code's full length is compared with the bits that really exist.
    if (bitsLeft() < static_cast<uint32_t>(entry->length)) {
        if (!error)
            error = kBitsPastEnd;
        return kNoSymbol;
    }
    readPosition += static_cast<uint32_t>(entry->length);
    return entry->symbol;
}

// Writes all n bits or none. Each bit is set or cleared explicitly, so the buffer need not be
// zeroed beforehand and bits ahead of the start position are preserved.
void H263BitStream::putBits(uint32_t value, int32_t n)
{
    if (n <= 0)
        return;
    if (room < n) {
        if (!error)
            error = kBitsWriterFull;
        return;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        // Shifting a 32-bit value by 32 or more is undefined, so longer fields get leading zeros
        // instead.
        const uint32_t bit = i < 32 ? (value >> i) & 1 : 0;
        const uint32_t byte = lengthOrPosition >> 3;
        const uint32_t mask = 0x80u >> (lengthOrPosition & 7);
        if (bit)
            data[byte] |= mask;
        else
            data[byte] &= ~mask;
        ++lengthOrPosition;
    }
    room -= n;
}

// Entries are found by offset from the table's first symbol: motion difference -32 is index 0 and
// 0 is index 32. For TCOEF the caller has to add the sign bit after a regular code.
void H263BitStream::putSymbol(const VlcCodeTable& table, int32_t symbol)
{
    const int32_t index = symbol - table.first;
    if (index < 0 || index >= table.count) {
        if (!error)
            error = kBitsNoSuchSymbol;
        return;
    }
    putBits(table.entries[index].code, table.entries[index].length);
}

void H263BitStream::alignWithZeros()
{
    // At bit position 13 the pad is 8 - 5 = 3; the outer mask turns the 8 of an aligned position
    // into 0.
    const int32_t pad = (8 - static_cast<int32_t>(lengthOrPosition & 7)) & 7;
    putBits(0, pad);
}

// ---- code tables ----

namespace {

// Codes written as strings of 0 and 1 (TCOEF without its sign bit).
struct TextCode {
    int16_t symbol;
    const char* bits;
};

// Bits 1 and 0 of a symbol flag coded U and V blocks, and bit 2 announces a quantiser change; 8 is
// stuffing.
const TextCode kMcbpcIntraText[] = {
    { 0, "1" },
    { 1, "001" },
    { 2, "010" },
    { 3, "011" },
    { 4, "0001" },
    { 5, "000001" },
    { 6, "000010" },
    { 7, "000011" },
    { 8, "000000001" },
};

// A symbol is macroblock type x 4 + chroma pattern, so 13 is type 3 with only V coded; 20 is
// stuffing.
const TextCode kMcbpcInterText[] = {
    { 0, "1" },
    { 1, "0011" },
    { 2, "0010" },
    { 3, "000101" },
    { 4, "011" },
    { 5, "0000111" },
    { 6, "0000110" },
    { 7, "000000101" },
    { 8, "010" },
    { 9, "0000101" },
    { 10, "0000100" },
    { 11, "00000101" },
    { 12, "00011" },
    { 13, "00000100" },
    { 14, "00000011" },
    { 15, "0000011" },
    { 16, "000100" },
    { 17, "000000100" },
    { 18, "000000011" },
    { 19, "000000010" },
    { 20, "000000001" },
};

// A symbol is a four-bit luma pattern with bit 3 for the top left block. Intra macroblocks use it
// directly, inter macroblocks inverted.
const TextCode kCbpyText[] = {
    { 0, "0011" },
    { 1, "00101" },
    { 2, "00100" },
    { 3, "1001" },
    { 4, "00011" },
    { 5, "0111" },
    { 6, "000010" },
    { 7, "1011" },
    { 8, "00010" },
    { 9, "000011" },
    { 10, "0101" },
    { 11, "1010" },
    { 12, "0100" },
    { 13, "1000" },
    { 14, "0110" },
    { 15, "11" },
};

// TCOEF codes by symbol, without the sign bit; 102 is ESCAPE.
const char* const kTcoefText[103] = {
    "10",
    "1111",
    "010101",
    "0010111",
    "00011111",
    "000100101",
    "000100100",
    "0000100001",
    "0000100000",
    "00000000111",
    "00000000110",
    "00000100000",
    "110",
    "010100",
    "00011110",
    "0000001111",
    "00000100001",
    "000001010000",
    "1110",
    "00011101",
    "0000001110",
    "000001010001",
    "01101",
    "000100011",
    "0000001101",
    "01100",
    "000100010",
    "000001010010",
    "01011",
    "0000001100",
    "000001010011",
    "010011",
    "0000001011",
    "000001010100",
    "010010",
    "0000001010",
    "010001",
    "0000001001",
    "010000",
    "0000001000",
    "0010110",
    "000001010101",
    "0010101",
    "0010100",
    "00011100",
    "00011011",
    "000100001",
    "000100000",
    "000011111",
    "000011110",
    "000011101",
    "000011100",
    "000011011",
    "000011010",
    "00000100010",
    "00000100011",
    "000001010110",
    "000001010111",
    // LAST = 1
    "0111",
    "000011001",
    "00000000101",
    "001111",
    "00000000100",
    "001110",
    "001101",
    "001100",
    "0010011",
    "0010010",
    "0010001",
    "0010000",
    "00011010",
    "00011001",
    "00011000",
    "00010111",
    "00010110",
    "00010101",
    "00010100",
    "00010011",
    "000011000",
    "000010111",
    "000010110",
    "000010101",
    "000010100",
    "000010011",
    "000010010",
    "000010001",
    "0000000111",
    "0000000110",
    "0000000101",
    "0000000100",
    "00000100100",
    "00000100101",
    "00000100110",
    "00000100111",
    "000001011000",
    "000001011001",
    "000001011010",
    "000001011011",
    "000001011100",
    "000001011101",
    "000001011110",
    "000001011111",
    // ESCAPE
    "0000011",
};

// RUN and |LEVEL| of the regular TCOEF symbols.
struct RunLevel {
    uint8_t run;
    uint8_t level;
};
// Ordered by LAST, then run, then level: symbol 0 is run 0 level 1, symbol 12 is run 1 level 1,
// and symbol 58 starts over with run 0 level 1 for LAST = 1.
RunLevel gTcoefRunLevel[102];

// Magnitude codes of the motion vector differences (half-sample units 0..32); a sign bit
// follows every code but the one of 0 (0 positive).
const struct {
    uint8_t code;
    uint8_t length;
} kMvdMagnitude[33] = {
    { 1, 1 },
    { 1, 2 },
    { 1, 3 },
    { 1, 4 },
    { 3, 6 },
    { 5, 7 },
    { 4, 7 },
    { 3, 7 },
    { 11, 9 },
    { 10, 9 },
    { 9, 9 },
    { 17, 10 },
    { 16, 10 },
    { 15, 10 },
    { 14, 10 },
    { 13, 10 },
    { 12, 10 },
    { 11, 10 },
    { 10, 10 },
    { 9, 10 },
    { 8, 10 },
    { 7, 10 },
    { 6, 10 },
    { 5, 10 },
    { 4, 10 },
    { 7, 11 },
    { 6, 11 },
    { 5, 11 },
    { 4, 11 },
    { 3, 11 },
    { 2, 11 },
    { 3, 12 },
    { 2, 12 },
};

VlcCodeEntry gMcbpcIntra[9];
VlcCodeEntry gMcbpcInter[21];
VlcCodeEntry gCbpy[16];
VlcCodeEntry gMvd[64];
VlcCodeEntry gTcoef[103];
VlcCodeTable gTables[5];

// Leading zeros survive only in the length: "0011" becomes code 3, length 4.
VlcCodeEntry fromText(int16_t symbol, const char* bits)
{
    uint32_t code = 0;
    int16_t length = 0;
    for (const char* p = bits; *p; ++p, ++length)
        code = (code << 1) | (*p == '1' ? 1u : 0u);
    return { symbol, code, length };
}

// Fills the tables while globals are being constructed. The order between source files is not
// fixed, so a global constructor elsewhere cannot count on them being ready.
struct TableInit {
    TableInit()
    {
        for (int i = 0; i < 9; ++i)
            gMcbpcIntra[i] = fromText(kMcbpcIntraText[i].symbol, kMcbpcIntraText[i].bits);
        for (int i = 0; i < 21; ++i)
            gMcbpcInter[i] = fromText(kMcbpcInterText[i].symbol, kMcbpcInterText[i].bits);
        for (int i = 0; i < 16; ++i)
            gCbpy[i] = fromText(kCbpyText[i].symbol, kCbpyText[i].bits);
        for (int i = 0; i < 103; ++i)
            gTcoef[i] = fromText(static_cast<int16_t>(i), kTcoefText[i]);
        // Difference -1 takes magnitude code 01 plus sign 1, giving code 3 with length 3.
        // Magnitude 32 is reached only by -32, since the range stops at 31.
        for (int s = -32; s < 32; ++s) {
            const int magnitude = s < 0 ? -s : s;
            VlcCodeEntry& e = gMvd[s + 32];
            e.symbol = static_cast<int16_t>(s);
            if (s == 0) {
                e.code = 1;
                e.length = 1;
            } else {
                e.code = (uint32_t(kMvdMagnitude[magnitude].code) << 1) | (s < 0 ? 1u : 0u);
                e.length = static_cast<int16_t>(kMvdMagnitude[magnitude].length + 1);
            }
        }
        // The order has to match H263Table, whose values index this array and the decoder trees.
        gTables[0] = { 0, 9, gMcbpcIntra };
        gTables[1] = { 0, 21, gMcbpcInter };
        gTables[2] = { 0, 16, gCbpy };
        gTables[3] = { -32, 64, gMvd };
        gTables[4] = { 0, 103, gTcoef };

        // LAST = 0: runs 0..26 with their level counts; LAST = 1: runs 0..40.
        static const uint8_t kLevels0[27]
            = { 12, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        // The first loop yields 58 symbols and the second 44, exactly the 102 regular codes; 58 is
        // also the boundary tcoefLast() tests.
        int symbol = 0;
        for (int run = 0; run < 27; ++run)
            for (int level = 1; level <= kLevels0[run]; ++level)
                gTcoefRunLevel[symbol++] = { static_cast<uint8_t>(run), static_cast<uint8_t>(level) };
        for (int run = 0; run < 41; ++run) {
            const int levels = run == 0 ? 3 : run == 1 ? 2 : 1;
            for (int level = 1; level <= levels; ++level)
                gTcoefRunLevel[symbol++] = { static_cast<uint8_t>(run), static_cast<uint8_t>(level) };
        }
    }
};
const TableInit gTableInit;

int32_t gDecoderUsers = 0;
VlcTree* gDecoderTrees[5] = {};
int32_t gEncoderUsers = 0;
H263EncoderTables* gEncoderTables = nullptr;

int32_t gDequantUsers = 0;
DequantTable* gDequant = nullptr;
int32_t gQuantUsers = 0;
QuantTable* gQuant = nullptr;

} // namespace

const uint8_t kZigzag[64] = { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34,
    27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38,
    31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

const VlcCodeTable& h263CodeTable(H263Table table) { return gTables[static_cast<int>(table)]; }

int32_t tcoefRun(int32_t symbol) { return symbol >= 0 && symbol < 102 ? gTcoefRunLevel[symbol].run : 0; }
int32_t tcoefLevel(int32_t symbol) { return symbol >= 0 && symbol < 102 ? gTcoefRunLevel[symbol].level : 0; }

// Each node has one parent, so freeing children first releases everything once; null children end
// the recursion.
void freeVlcTree(VlcTree* tree)
{
    if (!tree)
        return;
    for (auto& entry : tree->entries)
        freeVlcTree(entry.child);
    delete tree;
}

// Requires prefix-free codes: decodeSymbol() follows a child before looking at a length, so an
// entry must not hold both.
VlcTree* buildVlcTree(const VlcCodeTable& table)
{
    VlcTree* root = new (std::nothrow) VlcTree;
    if (!root)
        return nullptr;
    for (int i = 0; i < table.count; ++i) {
        const VlcCodeEntry& code = table.entries[i];
        const int32_t length = code.length;
        // Lengths 1 to 8 stay in the root and 9 to 16 need one child node; subtracting 1 keeps an
        // 8-bit code from opening an empty level.
        const int32_t levels = (length - 1) / 8;
        VlcTree* node = root;
        for (int level = 0; level < levels; ++level) {
            const uint32_t index = (code.code >> (length - 8 * (level + 1))) & 0xFF;
            VlcTree::Entry& entry = node->entries[index];
            if (!entry.child) {
                entry.child = new (std::nothrow) VlcTree;
                if (!entry.child) {
                    freeVlcTree(root);
                    return nullptr;
                }
            }
            node = entry.child;
        }
        // The remaining bits are left-aligned in the index and every continuation is filled. Code
        // 000000001 leaves 1 bit, so first is 128 and entries 128..255 get the symbol.
        const int32_t rest = length - 8 * levels;
        const uint32_t prefix = code.code & ((1u << rest) - 1);
        const uint32_t first = prefix << (8 - rest);
        for (uint32_t k = 0; k < (1u << (8 - rest)); ++k) {
            node->entries[first + k].symbol = code.symbol;
            // The whole code length is stored, not just the rest, because the reader advances once
            // for all levels.
            node->entries[first + k].length = length;
        }
    }
    return root;
}

// Built on first use, which the language makes thread-safe; being recursive, it can be taken again
// by a thread already holding it.
std::recursive_mutex& codecTableLock()
{
    static std::recursive_mutex lock;
    return lock;
}

const VlcTree* const* acquireH263DecoderTables()
{
    if (gDecoderUsers == 0) {
        for (int i = 0; i < 5; ++i) {
            gDecoderTrees[i] = buildVlcTree(gTables[i]);
            if (!gDecoderTrees[i]) {
                // A partial set is undone, so the next acquire starts again from empty slots.
                for (int j = 0; j < i; ++j) {
                    freeVlcTree(gDecoderTrees[j]);
                    gDecoderTrees[j] = nullptr;
                }
                return nullptr;
            }
        }
    }
    ++gDecoderUsers;
    return gDecoderTrees;
}

int32_t releaseH263DecoderTables()
{
    if (gDecoderUsers == 0)
        return 0;
    if (--gDecoderUsers == 0) {
        for (auto& tree : gDecoderTrees) {
            freeVlcTree(tree);
            tree = nullptr;
        }
    }
    return gDecoderUsers;
}

int32_t h263DecoderTableUsers() { return gDecoderUsers; }

const H263EncoderTables* acquireH263EncoderTables()
{
    if (gEncoderUsers == 0) {
        gEncoderTables = new (std::nothrow) H263EncoderTables;
        if (!gEncoderTables)
            return nullptr;
        for (int i = 0; i < 5; ++i)
            gEncoderTables->tables[i] = &gTables[i];
    }
    // The run/level maps are rebuilt for every new encoder.
    std::memset(gEncoderTables->runLevelLast0, 0, sizeof gEncoderTables->runLevelLast0);
    std::memset(gEncoderTables->runLevelLast1, 0, sizeof gEncoderTables->runLevelLast1);
    // Run 1 level 1 with LAST = 0 is symbol 12, so runLevelLast0[1][0] becomes 13.
    for (int symbol = 0; symbol < 102; ++symbol) {
        const int run = gTcoefRunLevel[symbol].run;
        const int level = gTcoefRunLevel[symbol].level;
        if (symbol < 58)
            gEncoderTables->runLevelLast0[run][level - 1] = static_cast<uint8_t>(symbol + 1);
        else
            gEncoderTables->runLevelLast1[run][level - 1] = static_cast<uint8_t>(symbol + 1);
    }
    ++gEncoderUsers;
    return gEncoderTables;
}

int32_t releaseH263EncoderTables()
{
    if (gEncoderUsers == 0)
        return 0;
    if (--gEncoderUsers == 0) {
        delete gEncoderTables;
        gEncoderTables = nullptr;
    }
    return gEncoderUsers;
}

const DequantTable* DequantTable::acquire()
{
    if (gDequantUsers == 0) {
        gDequant = new (std::nothrow) DequantTable;
        if (!gDequant)
            return nullptr;
        for (int q = 1; q <= 31; ++q) {
            for (int level = -1024; level < 1024; ++level) {
                int value = 0;
                if (level != 0) {
                    const int magnitude = level < 0 ? -level : level;
                    // Odd q gives q x (2 x |level| + 1), even q one less: q 5 level 3 is 35, q 4
                    // level -3 is -27. Results are then limited to -2048..2047, so q 31 level 100
                    // gives 2047 rather than 6231.
                    value = q * (2 * magnitude + 1) - ((q & 1) == 0 ? 1 : 0);
                    if (level < 0)
                        value = -value;
                    value = value < -2048 ? -2048 : value > 2047 ? 2047 : value;
                }
                gDequant->m_rows[q - 1][level + 1024] = static_cast<int16_t>(value);
            }
        }
    }
    ++gDequantUsers;
    return gDequant;
}

void DequantTable::release()
{
    if (gDequantUsers == 0)
        return;
    if (--gDequantUsers == 0) {
        delete gDequant;
        gDequant = nullptr;
    }
}

const DequantTable* DequantTable::current() { return gDequant; }

const QuantTable* QuantTable::acquire()
{
    if (gQuantUsers == 0) {
        gQuant = new (std::nothrow) QuantTable;
        if (!gQuant)
            return nullptr;
        for (int q = 1; q <= 31; ++q) {
            for (int c = -2048; c < 2048; ++c) {
                const int magnitude = c < 0 ? -c : c;
                // The subtraction widens the zero zone: with q 5, magnitudes up to 11 become 0, 12
                // becomes 1, and 35 becomes 3, which DequantTable turns back into 35.
                int value = (magnitude - q / 2) / (2 * q);
                if (value < 0)
                    value = 0;
                if (c < 0)
                    value = -value;
                value = value < -1024 ? -1024 : value > 1023 ? 1023 : value;
                gQuant->m_rows[q - 1][c + 2048] = static_cast<int16_t>(value);
            }
        }
    }
    ++gQuantUsers;
    return gQuant;
}

void QuantTable::release()
{
    if (gQuantUsers == 0)
        return;
    if (--gQuantUsers == 0) {
        delete gQuant;
        gQuant = nullptr;
    }
}

// Null until someone has acquired the table and again after the last release.
const QuantTable* QuantTable::current() { return gQuant; }

} // namespace tapestry
