#pragma once

#include "runtime/fonts/textlayout/GlyphString.h"

#include <cstdint>

// Walking a composed line in visual order (glyphs with their positions, graphics, nested groups
// and the caret stops called atoms), and the compact display list that keeps one walk's reports.
namespace tapestry::fonts {

// What a walk reports; every operation does nothing unless overridden.
class LineWalkerClient {
public:
    FontAllocator* allocator = nullptr;
    int32_t error = 0;

    virtual void glyph(
        FontFace* font, uint32_t glyph, int32_t fontSize, const void* format, int32_t x, int32_t y, int32_t rotation);
    // The graphic element is the one a graphic record keeps in its face slot.
    virtual void graphic(const void* element, const void* format, int32_t x, int32_t y, int32_t rotation);
    virtual void groupStart(int32_t third, int32_t x, int32_t y, int32_t rotation, int32_t first, int32_t second);
    virtual void groupEnd();
    // A caret boundary; inner 1 between components of a ligature.
    virtual void atomBoundary(int32_t inner);
    // Reported just before each atom: whether its start and its end (in text order) are caret stops
    // of the text (1), or inner boundaries of a ligature glyph (0).
    virtual void atomCursors(int32_t startCursor, int32_t endCursor);
    virtual void atom(int32_t left, int32_t middle, int32_t right, int32_t startIndex, int32_t endIndex,
        int32_t startWord, int32_t endWord, int32_t level);
    // Whether atoms (and ligature carets) are wanted.
    virtual bool wantsAtoms() const { return true; }

protected:
    ~LineWalkerClient() = default;
};

// Visits the records [lineStart, lineEnd) in visual order; [visibleEnd, lineEnd) trails the line.
void walkLine(GlyphString& string, int32_t lineStart, int32_t visibleEnd, int32_t lineEnd, LineWalkerClient& client);

struct LineDisplayList {
    FontAllocator* allocator = nullptr;
    uint8_t* opcodes = nullptr;
    int32_t opcodeCount = 0;
    int32_t opcodeCapacity = 0;
    uint32_t* operands = nullptr; // a pointer takes two operands, low word first
    int32_t operandCount = 0;
    int32_t operandCapacity = 0;
    size_t formatSize = 0; // bytes of a format copy; 0: formats are kept by pointer, not copied
    int32_t lineValues[2] = { 0, 0 };
};

// Records one walk of the line (null with the string's error set when memory runs out). Formats
// are compared and copied as formatSize bytes. lineValues: the two values kept from the caller's
// line record (or null).
LineDisplayList* recordLineDisplayList(GlyphString& string, int32_t lineStart, int32_t visibleEnd, int32_t lineEnd,
    size_t formatSize, const int32_t* lineValues);
void replayLineDisplayList(const LineDisplayList& list, LineWalkerClient& client);
void releaseLineDisplayList(FontAllocator& allocator, LineDisplayList* list);

} // namespace tapestry::fonts
