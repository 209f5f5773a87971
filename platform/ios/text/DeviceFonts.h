#pragma once

#include "runtime/text/richedit/ETextFormats.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

namespace fonts {
class FontFace;
class GlyphRenderer;
struct GlyphBitmap;
} // namespace fonts

struct MATRIX;

// A device font at a size: the stand-in of the phone's UIFont over a face of the system-font
// manager. Style bit 0 italic, bit 1 bold.
class DeviceFont {
public:
    ~DeviceFont();
    DeviceFont(const DeviceFont&) = delete;
    DeviceFont& operator=(const DeviceFont&) = delete;

    // The name the font was asked by (the family's variant name).
    const std::string& fontName() const { return m_name; }
    // The family the face serves (the name asked, or "Helvetica" for the system font).
    const std::string& familyName() const { return m_family; }
    int32_t style() const { return m_style; }
    float pointSize() const { return m_size; }
    // Pixels above the baseline and below it (the descender is negative).
    float ascender() const;
    float descender() const;
    float lineHeight() const;
    fonts::FontFace* face() const { return m_face; }
    uint32_t unitsPerEm() const;
    // The glyph of a character, 0 when the font has none.
    uint32_t glyphFor(uint32_t codePoint) const;
    // The glyph's advance in font units.
    uint32_t glyphAdvance(uint32_t glyph) const;
    // The glyph's coverage at a size in pixels with its origin at (x, y) pixels (y down); false when
    // it cannot be rendered. The bitmap's buffer stays the font's until the next call.
    bool renderGlyph(uint32_t glyph, double pixelSize, double x, double y, fonts::GlyphBitmap& out);

private:
    friend std::shared_ptr<DeviceFont> createUIFont(const std::string& name, int32_t style, float size);
    DeviceFont(std::string name, std::string family, int32_t style, float size, fonts::FontFace* face);

    std::string m_name;
    std::string m_family;
    int32_t m_style;
    float m_size;
    fonts::FontFace* m_face;
    fonts::GlyphRenderer* m_renderer = nullptr;
    std::unique_ptr<fonts::GlyphBitmap> m_bitmap;
};
using DeviceFontRef = std::shared_ptr<DeviceFont>;

// The font of a name (style: bit 0 italic, bit 1 bold) at a size: the family's variant name of the
// font engine's alias table, or the name itself; a name that is not valid UTF-8 gives none; a name no
// installed font serves gives the system font ("Helvetica"), so any valid non-empty name gives a font.
DeviceFontRef createUIFont(const std::string& name, int32_t style, float size);

// The player's four most recently used device fonts by (name, size, style), newest first.
class DeviceFontCache {
public:
    static constexpr size_t kEntries = 4;
    // The cached font (moved to the front), or null. Names compare exactly (letter case counts).
    DeviceFontRef find(const std::string& name, float size, int32_t style);
    // Puts the font at the front with no face (the oldest drops out when full).
    void insert(const std::string& name, float size, int32_t style, DeviceFontRef font);
    size_t size() const { return m_entries.size(); }
    // The names from the newest to the oldest.
    std::vector<std::string> names() const;

    // The font engine's system-font record kept for the very same font object at that size and
    // style (not owned; null when none was stored or the font is not cached). Neither changes the
    // order.
    const void* findFace(const DeviceFont* font, float size, int32_t style) const;
    void setFace(const void* face, const DeviceFont* font, float size, int32_t style);

    // The character format last used for device text (null until set); a copy is kept.
    const ECharFormat* deviceCharFormat() const { return m_charFormat ? &*m_charFormat : nullptr; }
    void setDeviceCharFormat(const ECharFormat& format) { m_charFormat = format; }

private:
    struct Entry {
        std::string name;
        float size;
        int32_t style;
        DeviceFontRef font;
        const void* face = nullptr;
    };
    std::vector<Entry> m_entries;
    std::optional<ECharFormat> m_charFormat;
};

// A font through the cache when one is given (exact name comparison) or made anew (and cached); false
// when none was obtained.
bool findOrCreateUIFont(
    DeviceFontCache* cache, const std::string& name, DeviceFontRef& out, int32_t size, int32_t style);
// The installed face of a movie's font name for the text engine (its generic names mapped as
// mapTextEngineFontName maps them) in a style, or null.
fonts::FontFace* findTextEngineFace(const std::string& name, bool bold, bool italic);
// Yes for any valid UTF-8 name (the system font stands in for an uninstalled one).
bool isDeviceFontAvailable(const std::string& name);
// Whether the bytes form valid UTF-8.
bool isValidUtf8(const std::string& text);

// What a format's pixel size depends on.
struct DevicePixelSizeInputs {
    // The format's height value: zero or above in tenths of pixels, below zero pixels negated.
    int32_t height = 0;
    // Bit 8 of the field's flag word, the field's content version and the supersample factor of the
    // raster the field's node draws into (0 without one).
    bool flagBit8 = false;
    int32_t contentVersion = 0;
    int32_t supersample = 0;
    // The y scale of the field's device matrix (16.16 fixed) and whether the field has a player that
    // follows the version-8 rules.
    int32_t deviceScaleY = 0x10000;
    bool playerVersion8Rules = false;
};
float deviceFontPixelSize(const DevicePixelSizeInputs& in);

// What resolves a format to a device font.
struct DeviceFontRequest {
    // The format's names (the first for content below version 6, the second from 6 on).
    std::string firstName;
    std::string secondName;
    uint32_t formatFlags = 0; // bit 0 bold, bit 1 italic, bit 6 the Shift-JIS flag
    int32_t contentVersion = 0;
    int32_t language = 0; // of the field's defined font
    float pixelSize = 0;

    bool operator==(const DeviceFontRequest&) const = default;
};
// The font of a format: each non-empty item of its comma-separated name list (at most 255 bytes kept
// per item) in turn until one gives a font, else the fallback names of its version and language.
DeviceFontRef resolveUIFont(const DeviceFontRequest& request, DeviceFontCache* cache);

// The platform font handle of a format: the font resolved for it and what it was resolved for.
class DeviceFontHandle final : public EFontHandle {
public:
    DeviceFontRequest request;
    DeviceFontRef font;
};
// The font of the format's font selection through its handle: the handle's font while the format
// asks for it with the same names, style bits, size, version and language; otherwise resolved as
// above and kept in the handle (made on first use).
DeviceFontRef resolveUIFont(const EFont& handleOwner, const DeviceFontRequest& request, DeviceFontCache* cache);

// The installed font families, without those whose names begin with '.'.
std::vector<std::string> listDeviceFontFamilies();

} // namespace tapestry
