#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

// What a text format record asks of the player that owns it: the content version and whether the
// 127-point cap on applied sizes is lifted for the code that applies it.
class TextFormatOwner {
public:
    virtual ~TextFormatOwner() = default;
    virtual int32_t contentVersion() const = 0;
    // A VM core runs: the cap then follows the running code (textSizeCapLifted), else the content
    // version (capped through version 11).
    virtual bool hasRunningCore() const = 0;
    virtual bool textSizeCapLifted() const = 0;
};

// The property bag of a text format, shared by both scripting models: character properties (font,
// size, colour, styles, link, kerning, letter spacing) and paragraph properties (alignment, margins,
// indents, leading, tab stops, bullet, display). Every property but display is set or unset, by its
// bit in setMask; an unset property reads as null and is left alone when the record is applied.
// Lengths are pixels, the size points.
struct TextFormatData {
    enum Bit : uint32_t {
        kFont = 0x1,
        kSize = 0x2,
        kColor = 0x4,
        kBold = 0x8,
        kItalic = 0x10,
        kUnderline = 0x20,
        kUrl = 0x40,
        kTarget = 0x80,
        kAlign = 0x100,
        kLeftMargin = 0x200,
        kRightMargin = 0x400,
        kIndent = 0x800,
        kLeading = 0x1000,
        kBlockIndent = 0x2000,
        kTabStops = 0x4000,
        kBullet = 0x8000,
        kKerning = 0x20000,
        kLetterSpacing = 0x40000,
    };
    static constexpr uint32_t kCharacterBits = 0xFF | kKerning | kLetterSpacing;
    static constexpr uint32_t kParagraphBits = 0xFF00;
    enum Align : int32_t { kLeft = 0, kRight = 1, kCenter = 2, kJustify = 3 };
    enum Display : int32_t { kBlock = 0, kInline = 1, kNone = 2, kOtherDisplay = 3 };
    // A font name keeps at most this many UTF-16 code units.
    static constexpr size_t kFontNameLimit = 64;

    explicit TextFormatData(const TextFormatOwner* owner = nullptr)
        : owner(owner)
    {
    }

    bool isSet(uint32_t bit) const { return setMask & bit; }
    // The name up to its first control character, '"', '<', '>', '\\' or DEL, and at most 64 code
    // units; sets the font bit.
    void setFontName(const std::u16string& name);
    // "left", "center", "right", "justify" in any case of A to Z; any other name changes nothing.
    void setAlignByName(const char* name);
    // "left", "right", "center", "justify" by code (null for an unknown one).
    static const char* alignName(int32_t align);
    // A copy of the stops (none for a null array or a count below 1); sets the tab-stop bit.
    void setTabStops(const int32_t* stops, int32_t count);

    // The merge step of reading several runs: the first value sets a property, a different later
    // one unsets it for good (its bit moves to mixedMask), equal ones keep it set.
    template <typename T> void merge(uint32_t bit, T& field, const T& value)
    {
        if (mixedMask & bit)
            return;
        if (setMask & bit) {
            if (!(field == value)) {
                setMask &= ~bit;
                mixedMask |= bit;
            }
            return;
        }
        field = value;
        setMask |= bit;
    }

    std::vector<int32_t> tabStops;
    const TextFormatOwner* owner;
    // UTF-8.
    std::string font;
    int32_t size = 0;
    uint32_t color = 0;
    std::string url;
    std::string target;
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    int32_t align = kLeft;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    int32_t indent = 0;
    int32_t blockIndent = 0;
    int32_t leading = 0;
    uint8_t bullet = 0;
    uint32_t setMask = 0;
    int32_t display = kBlock;
    uint8_t kerning = 0;
    double letterSpacing = 0;
    // The properties on which the runs of the range read last disagreed (same bits as setMask).
    uint32_t mixedMask = 0;
};

} // namespace tapestry
