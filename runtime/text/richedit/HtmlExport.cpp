/*
 * Writes a range of the field's text as HTML. One pass over the characters opens a paragraph tag
 * at the first character of each paragraph, changes FONT and style tags where the character format
 * index changes, and encodes the character itself by content version. The nesting is fixed:
 * TEXTFORMAT around P or LI, then FONT tags, then link, bold, italic and underline, and the
 * closing steps rely on that order. The export also serves as the present text that a new HTML
 * text is compared with before an import.
 */
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/Utf16Buffer.h"

#include <charconv>
#include <strings.h>

namespace tapestry {

namespace {

constexpr int32_t kFontStackLimit = 256;

const char* entityName(uint16_t ch)
{
    switch (ch) {
    case '&':
        return "amp";
    case '"':
        return "quot";
    case '\'':
        return "apos";
    case '<':
        return "lt";
    case '>':
        return "gt";
    case 0xa0:
        return "nbsp";
    default:
        return nullptr;
    }
}

void attribute(std::string& out, const char* name, const std::string& value)
{
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

// Only the low eight bits count, so a caller can pass a shifted colour unmasked: 0xff1a2b3c >> 16
// is 0xff1a and gives 1A.
void appendHexByte(std::string& out, uint32_t byte)
{
    static const char kDigits[] = "0123456789ABCDEF";
    out += kDigits[(byte >> 4) & 15];
    out += kDigits[byte & 15];
}

std::string shortestNumber(double value)
{
    // to_chars without a format gives the shortest text that reads back as the same double,
    // whatever the locale, and that fits well within 64 characters. A letter spacing of 30 twips
    // arrives as 1.5 and is written as 1.5.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A paragraph format other than the default as a TEXTFORMAT tag with its margins, indents, leading
// and tab stops.
void openTextFormat(std::string& out, const EParaFormat& para)
{
    out += "<TEXTFORMAT";
    // Zero is left out, and the division drops the remainder: 30 twips are written as 1.
    auto put = [&out](const char* name, int32_t twips) {
        if (twips)
            attribute(out, name, std::to_string(twips / 20));
    };
    put("LEFTMARGIN", para.leftMargin);
    put("RIGHTMARGIN", para.rightMargin);
    put("INDENT", para.indent);
    put("LEADING", para.leading);
    put("BLOCKINDENT", para.blockIndent);
    if (!para.tabStops.empty()) {
        std::string stops;
        para.writeTabStops(stops);
        attribute(out, "TABSTOPS", stops);
    }
    out += '>';
}

// A FONT tag with the attributes of the character format that changed.
void openFontTag(
    std::string& out, const ECharFormat& next, bool face, bool size, bool color, bool spacing, bool kerning)
{
    out += "<FONT";
    if (face)
        attribute(out, "FACE", next.font.face);
    // Negative sizes are in twips and positive ones are divided by 10, so -240 and 120 both give
    // 12.
    if (size)
        attribute(out, "SIZE", std::to_string(next.size < 0 ? -next.size / 20 : next.size / 10));
    if (color) {
        std::string hex = "#";
        // The alpha byte is not written: 0xff3366cc gives #3366CC.
        appendHexByte(hex, next.color >> 16);
        appendHexByte(hex, next.color >> 8);
        appendHexByte(hex, next.color);
        attribute(out, "COLOR", hex);
    }
    if (spacing)
        attribute(out, "LETTERSPACING", shortestNumber(next.letterSpacing / 20.0));
    if (kerning)
        attribute(out, "KERNING", next.styleFlags & ECharFormat::kKerning ? "1" : "0");
    out += '>';
}

// The image tag, link, bold, italic and underline tags of a character format (the image inside the
// link from content version 8).
void openStyleTags(std::string& out, const ECharFormat& next, int32_t v)
{
    if (v < 8)
        out += next.imageTag;
    if (!next.url.empty()) {
        out += "<A HREF=\"" + next.url + "\"";
        attribute(out, "TARGET", next.target);
        out += '>';
    }
    if (v >= 8)
        out += next.imageTag;
    if (next.styleFlags & ECharFormat::kBold)
        out += "<B>";
    if (next.styleFlags & ECharFormat::kItalic)
        out += "<I>";
    if (next.styleFlags & ECharFormat::kUnderline)
        out += "<U>";
}

} // namespace

// The closing tags of a format's style.
void closeStyleTags(std::string& out, const ECharFormat& format)
{
    // The reverse of the order in openStyleTags, so that the tags nest. An image tag has no
    // closing tag.
    if (format.styleFlags & ECharFormat::kUnderline)
        out += "</U>";
    if (format.styleFlags & ECharFormat::kItalic)
        out += "</I>";
    if (format.styleFlags & ECharFormat::kBold)
        out += "</B>";
    if (!format.url.empty())
        out += "</A>";
}

std::string RichEdit::exportHtml(int32_t start, int32_t end)
{
    std::string out;
    if (start >= end)
        return out;
    out.reserve(static_cast<size_t>(end - start) + 2);
    // Character format indices of the open FONT tags, innermost last. Going back to a format in
    // the stack closes the tags above it instead of opening another: formats 0, 1, 0 with
    // different font sizes give two opening tags and then one closing tag.
    std::vector<int32_t> fontStack;
    // Below zero means that no format is open, as at the start of each paragraph, so the next FONT
    // tag carries all its attributes.
    int32_t current = -1;
    bool paragraphOpen = false, listItem = false, textFormatOpen = false;
    const int32_t v = m_contentVersion;
    static const ECharFormat kDefaultChar;
    static const EParaFormat kDefaultPara;
    auto charAt = [this](int32_t i) -> const ECharFormat& {
        const ECharFormat* f = charFormatAt(i);
        return f ? *f : kDefaultChar;
    };

    int32_t lineIndex, offset;
    locateChar(start, lineIndex, offset);
    int32_t pos = start;
    // The offset found by locateChar counts for the first line only; pos runs on across the lines
    // and ends both loops.
    for (; lineIndex < lineCount() && pos < end; ++lineIndex, offset = 0) {
        const ELine* l = line(lineIndex);
        for (; offset < l->count() && pos < end; ++offset, ++pos) {
            const EChar& c = l->chars[static_cast<size_t>(offset)];
            // The first character decides for the paragraph. A paragraph that holds just its line
            // break comes through here too, so it gets a tag pair of its own.
            if (!paragraphOpen) {
                const EParaFormat* pp = paraFormatAt(c.paraFormat);
                const EParaFormat& para = pp ? *pp : kDefaultPara;
                if (v >= 6) {
                    if (textFormatOpen) {
                        out += "</TEXTFORMAT>";
                        textFormatOpen = false;
                    }
                    if (!para.isDefault()) {
                        openTextFormat(out, para);
                        textFormatOpen = true;
                    }
                }
                if (v >= 6 && para.bullet) {
                    out += "<LI>";
                    listItem = true;
                } else {
                    static const char* const kAlign[] = { "LEFT", "RIGHT", "CENTER", "JUSTIFY" };
                    out += "<P ALIGN=\"";
                    if (para.align >= 0 && para.align <= 3)
                        out += kAlign[para.align];
                    out += "\">";
                    listItem = false;
                }
            }
            if (c.charFormat != current) {
                const ECharFormat& next = charAt(c.charFormat);
                bool face = true, size = true, color = true, spacing = true, kerning = true;
                if (current >= 0) {
                    const ECharFormat& old = charAt(current);
                    // Style tags sit inside the FONT tags, so they close before a FONT tag changes
                    // and are opened again below even if the new format has the same ones.
                    closeStyleTags(out, old);
                    face = strcasecmp(old.font.face.c_str(), next.font.face.c_str()) != 0;
                    size = old.size != next.size;
                    color = old.color != next.color;
                    spacing = old.letterSpacing != next.letterSpacing;
                    kerning = (old.styleFlags ^ next.styleFlags) & ECharFormat::kKerning;
                }
                if (face || size || color || spacing || kerning) {
                    int32_t found = -1;
                    for (int32_t k = static_cast<int32_t>(fontStack.size()) - 1; k >= 0; --k) {
                        if (fontStack[static_cast<size_t>(k)] == c.charFormat) {
                            found = k;
                            break;
                        }
                    }
                    if (found >= 0) {
                        while (static_cast<int32_t>(fontStack.size()) - 1 > found) {
                            out += "</FONT>";
                            fontStack.pop_back();
                        }
                    } else {
                        if (static_cast<int32_t>(fontStack.size()) < kFontStackLimit)
                            fontStack.push_back(c.charFormat);
                        openFontTag(out, next, face, size, color, spacing, kerning);
                    }
                }
                openStyleTags(out, next, v);
                current = c.charFormat;
            }
            uint16_t ch = c.ch;
            // A line break ends the paragraph with what is open in it, from the inside out; only
            // TEXTFORMAT stays open until the next paragraph or the end.
            if (ch == 10 || ch == 13) {
                closeStyleTags(out, charAt(current));
                for (size_t k = 0; k < fontStack.size(); ++k)
                    out += "</FONT>";
                fontStack.clear();
                out += listItem ? "</LI>" : "</P>";
                current = -1;
                paragraphOpen = false;
                continue;
            }
            if (ch == 32 && !charAt(c.charFormat).imageTag.empty()) {
                // An image's placeholder: its tag already stands for it, and importing the tag makes
                // the placeholder again.
            } else if (const char* name = entityName(ch)) {
                out += '&';
                out += name;
                out += ';';
            } else if (v < 6) {
                // One or two bytes per character, high byte first: 0x8140 goes out as 81 40.
                if (ch > 255)
                    out += static_cast<char>(ch >> 8);
                out += static_cast<char>(ch & 0xff);
            } else if (ch >= 0xd800 && ch <= 0xdfff) {
                // The second half of a surrogate pair has to be on the same line and inside the
                // range, else 0 makes the pair fail. D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                uint16_t low
                    = offset + 1 < l->count() && pos + 1 < end ? l->chars[static_cast<size_t>(offset + 1)].ch : 0;
                if (ch < 0xdc00 && low >= 0xdc00 && low <= 0xdfff) {
                    appendUtf8(out, 0x10000 + ((ch - 0xd800u) << 10) + (low - 0xdc00u));
                    ++offset, ++pos;
                } else {
                    appendUtf8(out, 0xfffd);
                }
            } else {
                appendUtf8(out, ch);
            }
            paragraphOpen = true;
        }
    }
    // A range that ended on a line break has nothing left to close here but TEXTFORMAT.
    if (current >= 0)
        closeStyleTags(out, charAt(current));
    for (size_t k = 0; k < fontStack.size(); ++k)
        out += "</FONT>";
    if (paragraphOpen)
        out += listItem ? "</LI>" : "</P>";
    if (textFormatOpen)
        out += "</TEXTFORMAT>";
    return out;
}

std::string RichEdit::getHtmlText()
{
    // With a style sheet the text is returned as it was set, since an export would hold none of
    // its classes.
    if (m_styleSheet)
        return m_styledSource;
    if (flags & kHtml)
        return exportHtml(0, m_textLength);
    return getTextRange(0, m_textLength, "\r");
}

} // namespace tapestry
