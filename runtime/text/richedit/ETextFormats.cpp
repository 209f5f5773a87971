/*
 * Implements resetting, comparing and editing of character and paragraph formats. The two margin
 * override arrays of a paragraph are always resized together here, and overrideCount() reads just
 * the left one, so their lengths must stay equal.
 */
#include "runtime/text/richedit/ETextFormats.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

void ECharFormat::reset()
{
    font = EFont();
    std::memset(target, 0, sizeof target);
    url.clear();
    imageTag.clear();
    styleFlags = 0;
    color = 0xff000000;
    size = -1;
    letterSpacing = 0;
    ascent = -1;
    descent = -1;
    midHeight = -1;
}

bool ECharFormat::equals(const ECharFormat& other) const
{
    // The metrics bit is masked out on both sides, so a measured format still equals an unmeasured
    // one with the same settings.
    return font == other.font && std::strcmp(target, other.target) == 0 && url == other.url
        && imageTag == other.imageTag && size == other.size && color == other.color
        && letterSpacing == other.letterSpacing && (styleFlags & ~kMetricsValid) == (other.styleFlags & ~kMetricsValid);
}

void ECharFormat::setTarget(const char* text)
{
    // Clearing the whole array first guarantees the terminator, since strncpy writes none when the
    // text reaches the limit.
    std::memset(target, 0, sizeof target);
    if (text)
        std::strncpy(target, text, kTargetLimit);
}

void EParaFormat::reset() { *this = EParaFormat(); }

bool EParaFormat::equals(const EParaFormat& other) const
{
    return align == other.align && leftMargin == other.leftMargin && rightMargin == other.rightMargin
        && indent == other.indent && blockIndent == other.blockIndent && leading == other.leading
        && bullet == other.bullet && leftMarginOverrides == other.leftMarginOverrides
        && rightMarginOverrides == other.rightMarginOverrides && tabStops == other.tabStops;
}

bool EParaFormat::isDefault() const
{
    auto zero = [](uint16_t v) { return v == 0; };
    return std::all_of(leftMarginOverrides.begin(), leftMarginOverrides.end(), zero)
        && std::all_of(rightMarginOverrides.begin(), rightMarginOverrides.end(), zero) && leftMargin == 0
        && rightMargin == 0 && indent == 0 && blockIndent == 0 && leading == 0 && tabStops.empty();
}

void EParaFormat::resizeOverrides(int32_t n)
{
    n = std::max(n, 0);
    // assign() also overwrites the existing entries, whereas growOverrides() keeps them.
    leftMarginOverrides.assign(static_cast<size_t>(n), 0);
    rightMarginOverrides.assign(static_cast<size_t>(n), 0);
}

void EParaFormat::growOverrides(int32_t index)
{
    // Index 5 with 1 entry adds 14, making 15; an index already covered still adds 10.
    int32_t grow = std::max(10, index - overrideCount() + 10);
    leftMarginOverrides.resize(leftMarginOverrides.size() + static_cast<size_t>(grow), 0);
    rightMarginOverrides.resize(rightMarginOverrides.size() + static_cast<size_t>(grow), 0);
}

// The text "10,,2x5" gives 10, 0 and 25. The end of the text closes an item just as a comma does,
// so a trailing comma adds a 0.
void EParaFormat::parseTabStops(const char* text)
{
    tabStops.clear();
    if (!text || !*text)
        return;
    int64_t value = 0;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == 0) {
            tabStops.push_back(static_cast<int32_t>(value));
            value = 0;
            if (*p == 0)
                break;
        } else if (*p >= '0' && *p <= '9') {
            // Digits past the 32-bit range keep the value saturated rather than wrapping.
            value = std::min<int64_t>(value * 10 + (*p - '0'), INT32_MAX);
        }
    }
}

// Appends to out without clearing it.
void EParaFormat::writeTabStops(std::string& out) const
{
    for (size_t i = 0; i < tabStops.size(); ++i) {
        if (i)
            out += ',';
        out += std::to_string(tabStops[i]);
    }
}

} // namespace tapestry
