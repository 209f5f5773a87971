#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// The platform's font handle of a character format: what the device-font layer resolved the format's
// font to, kept with the format so that drawing it again resolves nothing.
class EFontHandle {
public:
    virtual ~EFontHandle() = default;
};

// The font selection of a character format: the face by name (compared for format equality) and the
// platform font handle a device-font layer attaches (none for embedded fonts, which the device finds
// by face). A copy starts without a handle, and a new face drops it.
struct EFont {
    std::string face;
    // Attached by the device that draws the format (the format is handed to it read-only).
    mutable std::unique_ptr<EFontHandle> handle;

    EFont() = default;
    EFont(const EFont& other)
        : face(other.face)
    {
    }
    EFont& operator=(const EFont& other)
    {
        if (this != &other) {
            face = other.face;
            handle.reset();
        }
        return *this;
    }
    EFont(EFont&&) noexcept = default;
    EFont& operator=(EFont&&) noexcept = default;

    bool operator==(const EFont& other) const { return face == other.face; }
};

// A character format of a text field: font, size (twips, stored negated), colour, style bits, link,
// letter spacing and the font metrics the device reported for it.
struct ECharFormat {
    static constexpr uint32_t kBold = 0x1;
    static constexpr uint32_t kItalic = 0x2;
    static constexpr uint32_t kUnderline = 0x8;
    static constexpr uint32_t kShiftJis = 0x40;
    static constexpr uint32_t kKerning = 0x100;
    static constexpr uint32_t kMetricsValid = 0x4000;
    // The link target keeps at most this many characters.
    static constexpr int32_t kTargetLimit = 31;

    EFont font;
    char target[33] = {};
    std::string url;
    std::string imageTag;
    uint32_t styleFlags = 0;
    uint32_t color = 0xff000000;
    int32_t size = -1;
    int32_t letterSpacing = 0;
    int32_t ascent = -1;
    int32_t descent = -1;
    int32_t midHeight = -1;

    // Size -1, no style, opaque black, no spacing, empty target, url and image text, no metrics.
    void reset();
    // Equal in everything but the metrics-valid bit and the cached metrics.
    bool equals(const ECharFormat& other) const;
    void setTarget(const char* text);
    void setFace(const char* name)
    {
        font.face = name ? name : "";
        font.handle.reset();
        clearMetrics();
    }
    void clearMetrics() { styleFlags &= ~kMetricsValid; }
    bool hasMetrics() const { return styleFlags & kMetricsValid; }
    // The font height in twips.
    int32_t twips() const { return size < 0 ? -size : size; }
};

// A paragraph format: alignment, margins and indents (twips), leading, tab stops (pixels), bullet and
// the per-line margins kept clear beside floating images.
struct EParaFormat {
    enum Align : int32_t { kLeft = 0, kRight = 1, kCenter = 2, kJustify = 3 };

    std::vector<int32_t> tabStops;
    int32_t align = kLeft;
    std::vector<uint16_t> leftMarginOverrides = std::vector<uint16_t>(1, 0);
    std::vector<uint16_t> rightMarginOverrides = std::vector<uint16_t>(1, 0);
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    int32_t indent = 0;
    int32_t leading = 0;
    int32_t blockIndent = 0;
    bool bullet = false;

    void reset();
    void copyFrom(const EParaFormat& other) { *this = other; }
    bool equals(const EParaFormat& other) const;
    // No overrides, margins, indents, leading or tab stops (align and bullet are not examined).
    bool isDefault() const;
    int32_t overrideCount() const { return static_cast<int32_t>(leftMarginOverrides.size()); }
    // n zeroed entries in both override arrays.
    void resizeOverrides(int32_t n);
    // Both arrays grow by max(10, index - count + 10) zeroed entries.
    void growOverrides(int32_t index);
    // One value per comma-separated item, only its digits counted (an empty item is 0); an empty
    // text clears the stops.
    void parseTabStops(const char* text);
    // The stops in decimal, separated by ",".
    void writeTabStops(std::string& out) const;
    void clearTabStops() { tabStops.clear(); }
};

} // namespace tapestry
