#pragma once

#include "runtime/fonts/sfnt/FontTable.h"

#include <cstdint>

namespace tapestry::fonts {

// The values read from the head table.
struct HeadValues {
    uint32_t flags = 0;
    uint32_t unitsPerEm = 0;
    int32_t xMin = 0;
    int32_t yMin = 0;
    int32_t xMax = 0;
    int32_t yMax = 0;
    uint32_t macStyle = 0;
    uint32_t indexToLocFormat = 0;
};

struct LineMetrics {
    int32_t ascender = 0;
    int32_t descender = 0;
    int32_t lineGap = 0;
};

// x size, y size, x offset, y offset.
struct ScriptMetrics {
    int32_t xSize = 0;
    int32_t ySize = 0;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
};

// A major version other than 1 is a class 7 error and reads nothing.
void readHeadTable(int32_t& errorWord, FontTable* head, HeadValues& out);
// The long-metric count of hhea or vhea; 0 when the header check fails.
uint32_t readMetricCount(int32_t& errorWord, FontTable* header);
// hhea's ascender, descender and line gap; zeros when the header check fails.
void readHheaLineMetrics(LineMetrics& out, int32_t& errorWord, FontTable* hhea);

// OS/2 and post fields, one small reader each.
int32_t readWeightClass(int32_t& errorWord, FontTable* os2);
int32_t readFsType(int32_t& errorWord, FontTable* os2);
void readSubscriptMetrics(int32_t& errorWord, FontTable* os2, ScriptMetrics& out);
void readSuperscriptMetrics(int32_t& errorWord, FontTable* os2, ScriptMetrics& out);
// Size, then position.
void readStrikeoutMetrics(int32_t& errorWord, FontTable* os2, int32_t& size, int32_t& position);
int32_t readSerifStyle(int32_t& errorWord, FontTable* os2);
int32_t readContrast(int32_t& errorWord, FontTable* os2);
void readTypoMetrics(int32_t& errorWord, FontTable* os2, LineMetrics& out);
// 0 unless the OS/2 version is at least 2 and the table holds 96 bytes.
int32_t readXHeight(int32_t& errorWord, FontTable* os2);
int32_t readCapHeight(int32_t& errorWord, FontTable* os2);
void readUnderlineMetrics(int32_t& errorWord, FontTable* post, int32_t& position, int32_t& thickness);
int32_t readItalicAngle(int32_t& errorWord, FontTable* post);
uint32_t readFixedPitch(int32_t& errorWord, FontTable* post);

// Advances and side bearings from hmtx or vmtx.
class AdvanceReader {
public:
    static AdvanceReader* create(
        FontAllocator& memory, int32_t& errorWord, FontTable* metrics, uint32_t longMetricCount);
    void release();
    uint32_t advance(int32_t& errorWord, uint32_t glyph);
    // Left (hmtx) or top (vmtx) side bearing.
    int32_t sideBearing(int32_t& errorWord, uint32_t glyph);

private:
    AdvanceReader(FontAllocator& memory, FontTable* metrics, uint32_t count)
        : m_memory(memory)
        , m_table(metrics)
        , m_count(count)
    {
    }
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    FontAllocator& m_memory;
    FontTable* m_table;
    uint32_t m_count;
    uint32_t m_lastAdvance = 0;
};

// Where TrueType glyphs lie in glyf, from loca.
class GlyphLocations {
public:
    static GlyphLocations* create(FontAllocator& memory, int32_t& errorWord, FontTable* loca, FontTable* glyf);
    void release();
    void locate(int32_t& errorWord, bool longOffsets, uint32_t glyph, uint32_t& offset, uint32_t& length);
    // The glyph header's bounds (all 0 for an empty glyph); returns yMax.
    int32_t glyphBounds(int32_t& errorWord, bool longOffsets, uint32_t glyph, int32_t& xMin, int32_t& yMin,
        int32_t& xMax, int32_t& yMax);
    FontTable* glyf() const { return m_glyf; }

private:
    GlyphLocations(FontAllocator& memory, FontTable* loca, FontTable* glyf)
        : m_memory(memory)
        , m_loca(loca)
        , m_glyf(glyf)
    {
    }
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    FontAllocator& m_memory;
    FontTable* m_loca;
    FontTable* m_glyf;
};

// Pair kerning from the kern table (formats 0 and 2; OpenType and Apple headers).
class KerningRecord {
public:
    // Null when the table has no usable subtable (and then without error unless the table is malformed).
    static KerningRecord* create(FontAllocator& memory, int32_t& errorWord, FontTable* kern);
    void release();
    // The summed x adjustment of every matching subtable; y is always 0.
    void lookup(int32_t& errorWord, uint32_t left, uint32_t right, int32_t& x, int32_t& y);

private:
    struct Subtable {
        uint32_t format;
        uint32_t subtableOffset;
        uint32_t dataOffset; // 0: ignored
        int32_t lastPair;
    };
    KerningRecord(FontAllocator& memory, FontTable* kern)
        : m_memory(memory)
        , m_table(kern)
    {
    }
    ~KerningRecord();
    template <typename T, typename... Args> friend T* fontNew(FontAllocator&, Args&&...);
    template <typename T> friend void fontDelete(FontAllocator&, T*);

    FontAllocator& m_memory;
    FontTable* m_table;
    uint32_t m_count = 0;
    Subtable* m_subtables = nullptr;
};

// The device width of the glyph at the pixel size, or -1 (hdmx errors stay private).
int32_t hdmxWidth(FontTable* hdmx, uint32_t glyph, uint32_t pixelSize);
// The glyph's vertical origin y from VORG.
int32_t lookupVerticalOrigin(FontTable* vorg, int32_t& errorWord, uint32_t glyph);
// The BASE coordinate of a baseline tag for a script; true when one was found.
bool lookupBaseCoordinate(
    int32_t& errorWord, FontTable* base, uint32_t script, uint32_t baseline, bool vertical, int32_t& coordinate);

} // namespace tapestry::fonts
