#pragma once

#include "runtime/text/richedit/ETextFormats.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tapestry {

// One style of a text field's style sheet: the properties it sets (unset ones leave a format as it
// is) and its display.
struct TextStyle {
    enum Display : int32_t { kBlock = 0, kInline = 1, kNone = 2 };

    std::optional<std::string> face;
    // Pixels.
    std::optional<int32_t> size;
    std::optional<uint32_t> color;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> kerning;
    // Pixels.
    std::optional<double> letterSpacing;
    std::optional<int32_t> align;
    // Pixels.
    std::optional<int32_t> leftMargin;
    std::optional<int32_t> rightMargin;
    std::optional<int32_t> indent;
    std::optional<int32_t> leading;
    Display display = kBlock;

    // Face, size (twips, capped at 2540 up to content version 11, at least 20, stored negated), style
    // bits, kerning, letter spacing and colour (alpha forced opaque).
    void applyCharFormat(ECharFormat& format, int32_t contentVersion) const;
    // Alignment, margins, indent and leading (twips).
    void applyParaFormat(EParaFormat& format) const;
};

// A text field's style sheet: styles by lower-cased name ("p", ".class").
class TextStyleSheet {
public:
    virtual ~TextStyleSheet() = default;
    virtual const TextStyle* find(const std::string& lowerName) const
    {
        auto it = styles.find(lowerName);
        return it == styles.end() ? nullptr : &it->second;
    }

    std::map<std::string, TextStyle> styles;
};

} // namespace tapestry
