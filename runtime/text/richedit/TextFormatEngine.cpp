/*
 * Converts text properties between a format record and a field's engine formats, scaling pixels
 * and points to twips and back. Reading walks the characters of a range and merges each format met
 * into the record, or copies the field's defaults outright. Writing goes through one character
 * half and one paragraph half, shared by ranges and defaults, and touches only properties whose
 * bit is set. Reading truncates most lengths to whole units, so a value that is read and written
 * back can lose a fraction.
 */
#include "runtime/text/richedit/TextFormatEngine.h"
#include "runtime/text/richedit/TextStyleSheet.h"

#include "runtime/text/richedit/RichEdit.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tapestry {

namespace {

// Twips to pixels, the quotient truncated toward zero.
int32_t pixels(int32_t twips) { return twips / 20; }

// The 127-point cap of an applied size, as the record's owner rules it (capped without an owner).
bool sizeCapped(const TextFormatData& record)
{
    const TextFormatOwner* owner = record.owner;
    if (!owner)
        return true;
    // While a core runs, its own setting decides and the content version is not consulted;
    // otherwise versions up to 11 are capped.
    if (owner->hasRunningCore())
        return !owner->textSizeCapLifted();
    return owner->contentVersion() <= 11;
}

// Values are compared after conversion, so runs whose engine values differ slightly can still
// agree: heights -240 and -250 both read as 12 points.
void mergeCharFormat(TextFormatData& record, const ECharFormat& format)
{
    record.merge(TextFormatData::kFont, record.font, format.font.face);
    record.merge(TextFormatData::kUrl, record.url, format.url);
    record.merge(TextFormatData::kTarget, record.target, std::string(format.target));
    auto styleBit = [&](uint32_t bit, uint8_t& field, uint32_t flag) {
        uint8_t value = (format.styleFlags & flag) ? 1 : 0;
        record.merge(bit, field, value);
    };
    styleBit(TextFormatData::kBold, record.bold, ECharFormat::kBold);
    styleBit(TextFormatData::kItalic, record.italic, ECharFormat::kItalic);
    styleBit(TextFormatData::kUnderline, record.underline, ECharFormat::kUnderline);
    styleBit(TextFormatData::kKerning, record.kerning, ECharFormat::kKerning);
    // Dividing by 20.0 keeps fractions, so 30 twips read as 1.5, whereas the paragraph lengths go
    // through pixels() and 30 twips read as 1.
    record.merge(TextFormatData::kLetterSpacing, record.letterSpacing, format.letterSpacing / 20.0);
    record.merge(TextFormatData::kSize, record.size, pointSizeOfHeight(format.size));
    record.merge(TextFormatData::kColor, record.color, format.color & 0xFFFFFFu);
}

// The paragraph counterpart of mergeCharFormat, called when the walk meets a different paragraph
// format index.
void mergeParaFormat(TextFormatData& record, const EParaFormat& format)
{
    record.merge(TextFormatData::kAlign, record.align, format.align);
    record.merge(TextFormatData::kLeftMargin, record.leftMargin, pixels(format.leftMargin));
    record.merge(TextFormatData::kRightMargin, record.rightMargin, pixels(format.rightMargin));
    record.merge(TextFormatData::kIndent, record.indent, pixels(format.indent));
    record.merge(TextFormatData::kLeading, record.leading, pixels(format.leading));
    record.merge(TextFormatData::kBlockIndent, record.blockIndent, pixels(format.blockIndent));
    uint8_t bullet = format.bullet ? 1 : 0;
    record.merge(TextFormatData::kBullet, record.bullet, bullet);
    record.merge(TextFormatData::kTabStops, record.tabStops, format.tabStops);
}

} // namespace

// A height of -240 gives 12 and a height of 240 gives 24; fractions are cut off, so -250 also
// gives 12.
int32_t pointSizeOfHeight(int32_t height) { return height < 0 ? -height / 20 : height / 10; }

void readTextFormatRange(TextFormatData& record, const RichEdit& field, int32_t start, int32_t end)
{
    // Only the mixed bits are reset here. Bits already in setMask would take part in the merge,
    // which is why the record has to arrive empty.
    record.mixedMask = 0;
    const int32_t length = field.textLength();
    end = std::max(std::min(end, length), 0);
    start = std::max(std::min(start, length), 0);
    // An empty or reversed range, or one wholly past the text, leaves the properties untouched.
    if (start >= end)
        return;
    int32_t l, o;
    field.locateChar(start, l, o);
    // No index has been merged yet, so the first character brings in both of its formats.
    int32_t lastChar = -1;
    int32_t lastPara = -1;
    for (int32_t pos = start; l < field.lineCount() && pos < end; ++l, o = 0) {
        const ELine* ln = field.line(l);
        for (; o < ln->count() && pos < end; ++o, ++pos) {
            const EChar& c = ln->chars[static_cast<size_t>(o)];
            // Neighbouring characters share a format index, so a run is merged once instead of
            // once per character.
            if (c.charFormat != lastChar) {
                const ECharFormat* format = field.charFormatAt(c.charFormat);
                // An index without a format ends the walk, and the record keeps what was merged up
                // to there.
                if (!format)
                    return;
                mergeCharFormat(record, *format);
                lastChar = c.charFormat;
            }
            if (c.paraFormat != lastPara) {
                const EParaFormat* format = field.paraFormatAt(c.paraFormat);
                if (!format)
                    return;
                mergeParaFormat(record, *format);
                lastPara = c.paraFormat;
            }
        }
    }
}

// Values are assigned rather than merged, since there is a single source and nothing to disagree
// with; earlier contents of these properties are overwritten.
void readTextFormatDefaults(TextFormatData& record, const RichEdit& field)
{
    const ECharFormat& c = field.charFormat;
    record.setMask |= TextFormatData::kCharacterBits;
    record.font = c.font.face;
    record.size = pointSizeOfHeight(c.size);
    record.color = c.color & 0xFFFFFFu;
    record.bold = (c.styleFlags & ECharFormat::kBold) ? 1 : 0;
    record.italic = (c.styleFlags & ECharFormat::kItalic) ? 1 : 0;
    record.underline = (c.styleFlags & ECharFormat::kUnderline) ? 1 : 0;
    record.kerning = (c.styleFlags & ECharFormat::kKerning) ? 1 : 0;
    record.letterSpacing = c.letterSpacing / 20.0;
    record.url = c.url;
    record.target = c.target;
    const EParaFormat& p = field.paraFormat;
    record.setMask |= TextFormatData::kParagraphBits;
    record.align = p.align;
    record.leftMargin = pixels(p.leftMargin);
    record.rightMargin = pixels(p.rightMargin);
    record.indent = pixels(p.indent);
    record.leading = pixels(p.leading);
    record.blockIndent = pixels(p.blockIndent);
    record.bullet = p.bullet ? 1 : 0;
    record.tabStops = p.tabStops;
}

// Writes character properties only, leaving those whose bit is unset as they are. The version
// decides how empty and long link strings are treated.
void applyTextFormatToCharFormat(const TextFormatData& record, ECharFormat& format, int32_t contentVersion)
{
    bool metricsChanged = false;
    // An empty font name is ignored even when its bit is set, so the format keeps its face.
    if (record.isSet(TextFormatData::kFont) && !record.font.empty()) {
        format.setFace(record.font.c_str());
        metricsChanged = true;
    }
    if (record.isSet(TextFormatData::kSize)) {
        // Computed in 64 bits so that a large size cannot overflow before it is limited. A size of
        // 200 gives 4000 twips, capped to 2540, and a size of 0 is raised to 20. The result is
        // stored negated, the form pointSizeOfHeight reads back as points.
        int64_t twips = int64_t(record.size) * 20;
        if (sizeCapped(record))
            twips = std::min<int64_t>(twips, 2540);
        twips = std::clamp<int64_t>(twips, 20, INT32_MAX);
        format.size = -static_cast<int32_t>(twips);
        metricsChanged = true;
    }
    auto style = [&](uint32_t bit, uint8_t value, uint32_t flag) {
        if (!record.isSet(bit))
            return;
        format.styleFlags = value ? (format.styleFlags | flag) : (format.styleFlags & ~flag);
    };
    style(TextFormatData::kBold, record.bold, ECharFormat::kBold);
    style(TextFormatData::kItalic, record.italic, ECharFormat::kItalic);
    style(TextFormatData::kUnderline, record.underline, ECharFormat::kUnderline);
    style(TextFormatData::kKerning, record.kerning, ECharFormat::kKerning);
    if (record.isSet(TextFormatData::kLetterSpacing)) {
        // NaN becomes 0 and other values are clamped before the cast, because converting an
        // out-of-range double to an integer is undefined. A spacing of 1.5 is stored as 30.
        double twips = std::nearbyint(record.letterSpacing * 20);
        format.letterSpacing
            = std::isnan(twips) ? 0 : static_cast<int32_t>(std::clamp(twips, -2147483648.0, 2147483647.0));
        metricsChanged = true;
    }
    // The record holds no alpha, so the colour is written fully opaque.
    if (record.isSet(TextFormatData::kColor))
        format.color = 0xFF000000u | record.color;
    // Up to version 6 an empty address is ignored and cannot remove a link; from version 7 it
    // clears it. Addresses are cut to 128 bytes up to version 7 and kept whole from version 8.
    if (record.isSet(TextFormatData::kUrl) && (!record.url.empty() || contentVersion > 6)) {
        format.url = contentVersion <= 7 ? record.url.substr(0, 128) : record.url;
        metricsChanged = true;
    }
    if (record.isSet(TextFormatData::kTarget) && (!record.target.empty() || contentVersion > 6)) {
        format.setTarget(record.target.c_str());
        metricsChanged = true;
    }
    // Measurements taken with the old values no longer hold, so they are dropped once, after all
    // properties are written.
    if (metricsChanged) {
        format.clearMetrics();
        format.ascent = format.descent = format.midHeight = -1;
    }
}

void applyTextFormatToParaFormat(const TextFormatData& record, EParaFormat& format)
{
    if (record.isSet(TextFormatData::kAlign))
        format.align = record.align;
    auto length = [&](uint32_t bit, int32_t value, int32_t& field) {
        // The product is formed in 64 bits and clamped: 15 pixels become 300 twips, while
        // 200000000 pixels would pass the 32-bit range and stop at INT32_MAX.
        if (record.isSet(bit))
            field = static_cast<int32_t>(std::clamp<int64_t>(int64_t(value) * 20, INT32_MIN, INT32_MAX));
    };
    length(TextFormatData::kLeftMargin, record.leftMargin, format.leftMargin);
    length(TextFormatData::kRightMargin, record.rightMargin, format.rightMargin);
    length(TextFormatData::kIndent, record.indent, format.indent);
    length(TextFormatData::kLeading, record.leading, format.leading);
    length(TextFormatData::kBlockIndent, record.blockIndent, format.blockIndent);
    if (record.isSet(TextFormatData::kTabStops))
        format.tabStops = record.tabStops;
    if (record.isSet(TextFormatData::kBullet))
        format.bullet = record.bullet;
}

void applyTextFormatToRange(const TextFormatData& record, RichEdit& field, int32_t start, int32_t end)
{
    const int32_t version = field.contentVersion();
    // The callback edits the formats it is handed in place, so characters that differed in a
    // property the record leaves unset go on differing.
    field.applyFormatToRange(start, end, [&](ECharFormat& c, EParaFormat& p) {
        applyTextFormatToCharFormat(record, c, version);
        applyTextFormatToParaFormat(record, p);
    });
}

void applyTextFormatToDefaults(const TextFormatData& record, RichEdit& field)
{
    applyTextFormatToCharFormat(record, field.charFormat, field.contentVersion());
    applyTextFormatToParaFormat(record, field.paraFormat);
    // Called after both halves are written, so the field learns of the change once, with both
    // formats complete.
    field.defaultFormatsChanged();
}

// Address, target, tab stops, bullet and block indent are not carried over, even when set in the
// record.
TextStyle textStyleOfRecord(const TextFormatData& record)
{
    TextStyle style;
    // An unset property keeps the value a new TextStyle starts with.
    auto take = [&](uint32_t bit, auto& field, auto value) {
        if (record.isSet(bit))
            field = value;
    };
    take(TextFormatData::kFont, style.face, record.font);
    take(TextFormatData::kSize, style.size, record.size);
    take(TextFormatData::kColor, style.color, record.color);
    take(TextFormatData::kBold, style.bold, record.bold != 0);
    take(TextFormatData::kItalic, style.italic, record.italic != 0);
    take(TextFormatData::kUnderline, style.underline, record.underline != 0);
    take(TextFormatData::kKerning, style.kerning, record.kerning != 0);
    take(TextFormatData::kLetterSpacing, style.letterSpacing, record.letterSpacing);
    take(TextFormatData::kAlign, style.align, record.align);
    take(TextFormatData::kLeftMargin, style.leftMargin, record.leftMargin);
    take(TextFormatData::kRightMargin, style.rightMargin, record.rightMargin);
    take(TextFormatData::kIndent, style.indent, record.indent);
    take(TextFormatData::kLeading, style.leading, record.leading);
    // The display is written without a bit test, and any value other than inline or none becomes
    // block.
    style.display = record.display == TextFormatData::kInline ? TextStyle::kInline
        : record.display == TextFormatData::kNone             ? TextStyle::kNone
                                                              : TextStyle::kBlock;
    return style;
}

} // namespace tapestry
