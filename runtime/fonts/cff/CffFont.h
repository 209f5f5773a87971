#pragma once

#include "runtime/fonts/sfnt/FontAllocator.h"

#include <cstdint>

namespace tapestry::fonts {

class FontTable;

// The modules of the CFF code in error words.
constexpr int32_t kModuleType2 = 44;
constexpr int32_t kModuleCffFont = 45;
constexpr int32_t kModuleCharstringReader = 50;
constexpr int32_t kModuleOperandStack = 51;

// The operand stack of DICTs and charstrings: 48 typed 32-bit entries. Failures (overflow, underflow,
// an integer wanted where another type stands) are module 51 class 2 in the error word.
class OperandStack {
public:
    enum Type : uint8_t { kFixed = 0, kFraction = 1, kInteger = 2 };
    static constexpr int32_t kCapacity = 48;

    explicit OperandStack(int32_t& errorWord)
        : m_errorWord(errorWord)
    {
    }
    void pushInteger(int32_t v) { push(v, kInteger); }
    void pushFixed(int32_t v) { push(v, kFixed); }
    void pushFraction(int32_t v) { push(v, kFraction); }
    int32_t popInteger();
    int32_t popFixed();
    int32_t popFraction();
    // Entry i from the bottom as 16.16.
    int32_t fixedAt(int32_t i);
    void drop(int32_t n);
    void clear() { m_count = 0; }
    int32_t count() const { return m_count; }
    Type typeAt(int32_t i) const { return m_types[i]; }

private:
    void push(int32_t v, Type type);
    static int32_t toFixed(int32_t v, Type type);
    void fail(int32_t site);

    int32_t& m_errorWord;
    int32_t m_count = 0;
    int32_t m_values[kCapacity] = {};
    Type m_types[kCapacity] = {};
};

// An INDEX: entry i spans [dataBase + offset[i], dataBase + offset[i + 1]) (offsets count from 1).
struct CffIndex {
    uint32_t count = 0;
    uint32_t offSize = 1;
    uint32_t offsetsStart = 0;
    uint32_t dataBase = 0;
    uint32_t end = 0; // the first byte after the INDEX
};

// The values of a Private DICT that rendering reads. Blue arrays hold absolute 16.16 values.
struct CffPrivate {
    int32_t blueValues[14];
    int32_t blueCount;
    int32_t otherBlues[10];
    int32_t otherCount;
    int32_t familyBlues[14];
    int32_t familyCount;
    int32_t familyOtherBlues[10];
    int32_t familyOtherCount;
    int32_t stemSnapH[12];
    int32_t stemSnapHCount;
    int32_t stemSnapV[12];
    int32_t stemSnapVCount;
    int32_t blueScale; // 16.16, 0.039625 by default
    int32_t blueShift; // 16.16, 7 by default
    int32_t blueFuzz; // 16.16, 1 by default
    int32_t stdHW; // 16.16; -1 when absent
    int32_t stdVW;
    int32_t defaultWidthX;
    int32_t nominalWidthX;
    int32_t languageGroup;
    uint32_t subrsOffset; // relative to the Private DICT; 0 when absent
};

// A font matrix in 2.30: (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct CffMatrix {
    int32_t a, b, c, d, tx, ty;
};

// The CFF font program of a face: its INDEXes, the Top DICT values rendering needs, and the current
// Private DICT (for CID-keyed fonts the one of the font dictionary last selected). Charset, Encoding
// and strings are never decoded. Failures go to the font's error word with module 45.
class CffFont {
public:
    // Parses the program at the start of the table; null with the error word set when refused.
    static CffFont* open(FontAllocator& memory, int32_t& errorWord, FontTable* table);
    static void close(CffFont* font);

    struct Range {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    // Entry i of the index; i not below the count fails with class 7 and gives (0, 0).
    Range indexEntry(const CffIndex& index, uint32_t i);
    // For CID-keyed fonts, loads the font dictionary of the glyph; 1 when another one was loaded.
    int32_t selectFontDict(uint32_t glyph);
    // The font dictionary of the glyph (0 without FDSelect); class 7 for a glyph no range holds.
    int32_t fdForGlyph(uint32_t glyph);

    uint32_t glyphCount() const { return m_charStrings.count; }
    const CffMatrix& fontMatrix() const { return m_fontMatrix; }
    int32_t stdVW() const { return m_private.stdVW; }
    bool hasThinHorizontalStems() const { return m_private.stdHW > 0 && m_private.stdVW > 2 * m_private.stdHW; }
    bool isCidKeyed() const { return m_cidKeyed; }
    int32_t currentFd() const { return m_currentFd; }
    const CffPrivate& privateDict() const { return m_private; }
    const CffIndex& charStrings() const { return m_charStrings; }
    const CffIndex& globalSubrs() const { return m_globalSubrs; }
    const CffIndex& localSubrs() const { return m_localSubrs; }
    FontTable* table() const { return m_table; }
    int32_t& errorWord() { return m_error; }

    // The Top DICT values read for their own sake (FontBBox and the 16.16 values as 16.16).
    struct TopValues {
        int32_t fontBBox[4];
        int32_t italicAngle, underlinePosition, underlineThickness, strokeWidth;
        int32_t version, notice, fullName, familyName, weight, copyright, isFixedPitch, paintType, uniqueId;
        int32_t postScript, baseFontName, fontName;
        int32_t registry, ordering, supplement;
        int32_t cidFontVersion, cidFontRevision, cidCount, uidBase;
    };
    const TopValues& topValues() const { return m_top; }

    // A DICT or Type 2 real number (the nibbles after byte 30) pushed as an integer, 16.16 or 2.30
    // operand; class 7 for malformed numbers. Reads from the table at position, which it advances.
    static void parseReal(int32_t& errorWord, FontTable* table, uint32_t& position, OperandStack& stack);

private:
    CffFont(FontAllocator& memory, FontTable* table);
    ~CffFont() = default;
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    void fail(int32_t site);
    CffIndex readIndex(uint32_t offset);
    uint32_t readOffset(uint32_t position, uint32_t size);
    void parseDict(uint32_t offset, uint32_t length);
    // parseDict's steps: an operand, and the operators of one byte and the escaped ones.
    bool readDictOperand(uint32_t b, uint32_t& position, OperandStack& stack);
    void applyDictOperator(uint32_t op, OperandStack& stack);
    void applyEscapedDictOperator(uint32_t op, OperandStack& stack);
    void parsePrivate();
    void resetPrivate();

    FontAllocator& m_memory;
    int32_t m_error = 0;
    FontTable* m_table;
    uint32_t m_base = 0;
    uint8_t m_header[4] = {};
    CffIndex m_names;
    CffIndex m_topDicts;
    CffIndex m_strings;
    CffIndex m_globalSubrs;
    CffIndex m_charStrings;
    CffIndex m_fdArray;
    CffIndex m_localSubrs;
    TopValues m_top {};
    CffMatrix m_fontMatrix {};
    CffMatrix m_topFontMatrix {};
    bool m_cidKeyed = false;
    bool m_fontMatrixSeen = false;
    uint32_t m_charStringsOffset = 0;
    uint32_t m_privateOffset = 0;
    uint32_t m_privateSize = 0;
    uint32_t m_fdArrayOffset = 0;
    uint32_t m_fdSelectOffset = 0;
    CffPrivate m_private {};
    int32_t m_currentFd = -1;
};

} // namespace tapestry::fonts
