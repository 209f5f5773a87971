/*
 * Copies the set properties of a style into character and paragraph formats, turning pixels into
 * twips at 20 per pixel and clamping them, while unset properties leave the format untouched.
 */
#include "runtime/text/richedit/TextStyleSheet.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

void TextStyle::applyCharFormat(ECharFormat& format, int32_t contentVersion) const
{
    if (face)
        format.setFace(face->c_str());
    if (size) {
        int64_t twips = static_cast<int64_t>(*size) * 20;
        // The cap comes before the general clamp: 200 pixels give 4000 twips, stored as -2540 for
        // version 11 and -4000 for version 12, while size 0 is raised to -20.
        if (contentVersion <= 11)
            twips = std::min<int64_t>(twips, 2540);
        twips = std::clamp<int64_t>(twips, 20, INT32_MAX);
        format.size = -static_cast<int32_t>(twips);
    }
    auto bit = [&format](const std::optional<bool>& value, uint32_t mask) {
        if (value)
            format.styleFlags = *value ? format.styleFlags | mask : format.styleFlags & ~mask;
    };
    bit(bold, ECharFormat::kBold);
    bit(italic, ECharFormat::kItalic);
    bit(underline, ECharFormat::kUnderline);
    bit(kerning, ECharFormat::kKerning);
    // NaN and infinity are skipped because lround has no defined result for them; 1.5 pixels
    // become 30.
    if (letterSpacing && std::isfinite(*letterSpacing))
        format.letterSpacing = static_cast<int32_t>(std::clamp(std::lround(*letterSpacing * 20), -100000L, 100000L));
    if (color)
        format.color = *color | 0xff000000;
    format.clearMetrics();
}

void TextStyle::applyParaFormat(EParaFormat& format) const
{
    auto twips = [](int32_t pixels) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t(pixels) * 20, -0x7fffff, 0x7fffff));
    };
    if (align)
        format.align = *align;
    if (leftMargin)
        format.leftMargin = twips(*leftMargin);
    if (rightMargin)
        format.rightMargin = twips(*rightMargin);
    if (indent)
        format.indent = twips(*indent);
    if (leading)
        format.leading = twips(*leading);
}

} // namespace tapestry
