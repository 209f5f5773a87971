#pragma once

#include <climits>
#include <cstdint>
#include <mutex>

namespace tapestry {

// Error codes of the bit stream (sticky until taken).
enum H263BitError : int32_t {
    kBitsWriterFull = 2,
    kBitsPastEnd = 4,
    kBitsInvalidCode = 12,
    kBitsNoSuchSymbol = 13,
};

struct VlcTree;
struct VlcCodeTable;

// What decodeSymbol answers for an invalid code or a code past the end of the data.
constexpr int32_t kNoSymbol = INT32_MIN;

// The bit record of the H.263 reader and writer. Bits are numbered from the most significant bit of
// the first byte. A reader reads zeros past its data when it decodes symbols; fixed-length reads past
// the end fail with kBitsPastEnd and leave the position.
struct H263BitStream {
    // Reader: length of the data in bits. Writer: current bit position.
    uint32_t lengthOrPosition = 0;
    // Reader: current bit position. Writer: unused.
    uint32_t readPosition = 0;
    uint8_t* data = nullptr;
    // Set when the record owns the bytes (freed when new data is attached or on destruction).
    uint32_t ownsData = 0;
    // Reader: bytes of data. Writer: capacity in bytes.
    uint32_t byteLength = 0;
    // Writer: room left in bits (capacity x 8 - start - 24).
    int32_t room = 0;
    int32_t error = 0;

    H263BitStream() = default;
    ~H263BitStream();
    H263BitStream(const H263BitStream&) = delete;
    H263BitStream& operator=(const H263BitStream&) = delete;

    // Reader over `length` bytes starting at bit `startBit`.
    void attachReader(const uint8_t* bytes, uint32_t length, uint32_t startBit = 0, bool owner = false);
    // Writer into `capacity` bytes starting at bit `startBit`.
    void attachWriter(uint8_t* bytes, uint32_t capacity, uint32_t startBit = 0, bool owner = false);

    // Up to 9 bits (fixed-length fields).
    uint32_t getBits(int32_t n);
    // Up to 25 bits.
    uint32_t getBitsLong(int32_t n);
    int32_t decodeSymbol(const VlcTree* tree);
    uint32_t bitsLeft() const { return readPosition >= lengthOrPosition ? 0 : lengthOrPosition - readPosition; }

    void putBits(uint32_t value, int32_t n);
    void putSymbol(const VlcCodeTable& table, int32_t symbol);
    void alignWithZeros();
    uint32_t writtenBytes() const { return (lengthOrPosition + 7) / 8; }

    int32_t takeError()
    {
        const int32_t e = error;
        error = 0;
        return e;
    }

private:
    void freeOwned();
    // The next 32 bits from the read position, zeros past the data.
    uint32_t peek32() const;
};

// A byte-indexed lookup node: 256 entries of {symbol, code length (0 = no code), child}.
struct VlcTree {
    struct Entry {
        int32_t symbol = 0;
        int32_t length = 0;
        VlcTree* child = nullptr;
    };
    Entry entries[256];
};

struct VlcCodeEntry {
    int16_t symbol;
    uint32_t code;
    int16_t length;
};

// A flat encoder table indexed by symbol - first.
struct VlcCodeTable {
    int16_t first = 0;
    int16_t count = 0;
    const VlcCodeEntry* entries = nullptr;
};

// The five code tables of H.263 baseline.
enum class H263Table { McbpcIntra, McbpcInter, Cbpy, Mvd, Tcoef };

constexpr int32_t kMcbpcIntraStuffing = 8;
constexpr int32_t kMcbpcInterStuffing = 20;
constexpr int32_t kTcoefEscape = 102;

const VlcCodeTable& h263CodeTable(H263Table table);
// RUN, |LEVEL| and LAST of a regular TCOEF symbol (0..101).
int32_t tcoefRun(int32_t symbol);
int32_t tcoefLevel(int32_t symbol);
inline int32_t tcoefLast(int32_t symbol) { return symbol >= 58 ? 1 : 0; }
// The zigzag scan: raster position of each scan position.
extern const uint8_t kZigzag[64];

// Builds one lookup tree from a code table; null on allocation failure (the nodes built so far are
// freed).
VlcTree* buildVlcTree(const VlcCodeTable& table);
void freeVlcTree(VlcTree* tree);

// The lock that guards the shared decoder and encoder tables' counts. Callers hold it around
// acquire and release.
std::recursive_mutex& codecTableLock();

// The decoder trees, shared by every live decoder: acquire builds them when none is live (null on
// failure, the count unchanged); release lowers the count, frees them at zero and answers the new
// count (a count at zero stays there).
const VlcTree* const* acquireH263DecoderTables();
int32_t releaseH263DecoderTables();
int32_t h263DecoderTableUsers();

// Encoder code tables and run/level maps (symbol + 1, 0 = no regular code).
struct H263EncoderTables {
    const VlcCodeTable* tables[5];
    uint8_t runLevelLast0[27][12];
    uint8_t runLevelLast1[41][3];
};
const H263EncoderTables* acquireH263EncoderTables();
int32_t releaseH263EncoderTables();

// Inverse quantisation: entry (q, level) for q 1..31, level -1024..1023.
class DequantTable {
public:
    static const DequantTable* acquire();
    static void release();
    static const DequantTable* current();
    int16_t at(int32_t q, int32_t level) const { return m_rows[q - 1][level + 1024]; }

private:
    int16_t m_rows[31][2048];
};

// The dead-zone quantiser: entry (q, c) for q 1..31, c -2048..2047.
class QuantTable {
public:
    static const QuantTable* acquire();
    static void release();
    static const QuantTable* current();
    int16_t at(int32_t q, int32_t c) const { return m_rows[q - 1][c + 2048]; }

private:
    int16_t m_rows[31][4096];
};

} // namespace tapestry
