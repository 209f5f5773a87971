/*
 * Turns the packed definition of an edit field into its starting state. A copy of the bytes is
 * kept and decoded twice: once for flags, limits, paragraph layout, variable name and initial
 * text, and again for the character format, which an HTML import repeats to get back to the
 * defined look. Both passes walk the same record, where a flag word decides which values follow,
 * so a change to the order or width of a value has to be made in both.
 */
#include "runtime/text/richedit/RichEdit.h"

#include <cstring>

namespace tapestry {

namespace {

// Reads little-endian values of a definition; past the end every value reads as 0.
class DefinitionReader {
public:
    DefinitionReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(data ? size : 0)
    {
    }

    // Running past the end sets m_overrun for good, and string() looks at it later.
    uint32_t u8() { return m_pos < m_size ? m_data[m_pos++] : (m_overrun = true, 0); }
    uint32_t u16()
    {
        // The low byte needs its own statement, because C++ does not fix which operand of | is
        // evaluated first.
        uint32_t low = u8();
        return low | (u8() << 8);
    }
    int32_t s16() { return static_cast<int16_t>(u16()); }
    // A NUL-terminated string; a string cut by the end of the data reads as far as it goes.
    std::string string()
    {
        std::string out;
        while (m_pos < m_size && m_data[m_pos])
            out += static_cast<char>(m_data[m_pos++]);
        if (m_pos < m_size)
            ++m_pos;
        else
            m_overrun = true;
        // Once a read has overrun, this and each later string come back empty.
        return m_overrun ? std::string() : out;
    }
    void skip(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            u8();
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_overrun = false;
};

constexpr const char* kDefaultFace = "Times New Roman";
constexpr int32_t kDefaultSize = -240;

} // namespace

void RichEdit::initFromDefinition(const Definition& definition, const SRECT& rect)
{
    m_hasDefinition = definition.data != nullptr;
    m_definition.assign(definition.data, definition.data ? definition.data + definition.size : definition.data);
    m_definitionHasFont = definition.fontName != nullptr;
    m_definitionFont = definition.fontName ? definition.fontName : "";
    m_definitionFontFlags = definition.fontFlags;
    m_definitionNewerModel = definition.newerModel;

    DefinitionReader r(m_definition.data(), m_definition.size());
    uint32_t f = r.u16();
    // kBackground is also set from the bit ten places below it in the definition's flag word.
    flags = f | ((f << 10) & kBackground);
    autoSize = (f & kAutoSize) ? kAutoSizeLeft : kAutoSizeNone;
    // Font and colour are only stepped over here, since initFromEditText decodes them; these 4
    // bytes are its skip(2) plus the 16-bit size.
    if (f & kHasFont)
        r.skip(4);
    else if ((f & kHasFontClass) && m_definitionNewerModel) {
        r.string();
        r.skip(2);
    }
    if (f & kHasTextColor)
        r.skip(4);
    maxChars = (f & kHasMaxLength) ? static_cast<int32_t>(r.u16()) : 0;
    if (f & kHasLayout) {
        // Read even for an HTML field, which does not take it, so that the margins after it stay
        // in step.
        int32_t align = static_cast<int32_t>(r.u8());
        if (!(f & kHtml))
            paraFormat.align = align;
        paraFormat.leftMargin = static_cast<int32_t>(r.u16());
        paraFormat.rightMargin = static_cast<int32_t>(r.u16());
        paraFormat.indent = r.s16();
        paraFormat.leading = r.s16();
    }
    m_variableName = r.string();
    m_hasInitialText = f & kHasText;
    m_initialText = m_hasInitialText ? r.string() : std::string();
    // The null paragraph argument leaves the layout read above untouched.
    initFromEditText(charFormat, nullptr);
    setBounds(rect);
    bindVariable();
}

void RichEdit::initFromEditText(ECharFormat& format, EParaFormat* para)
{
    format.url.clear();
    format.setTarget(nullptr);
    uint32_t color = 0xff000000;
    uint32_t f = 0;
    bool namesFont = false;
    if (m_hasDefinition) {
        DefinitionReader r(m_definition.data(), m_definition.size());
        f = r.u16();
        if (f & kHasFont) {
            r.skip(2);
            // Stored negative: 240 in the record becomes -240, which exportHtml writes as size 12.
            format.size = -static_cast<int32_t>(r.u16());
            namesFont = true;
        } else if ((f & kHasFontClass) && m_definitionNewerModel) {
            r.string();
            format.size = -static_cast<int32_t>(r.u16());
            namesFont = true;
        }
        if (f & kHasTextColor) {
            uint32_t red = r.u8(), green = r.u8(), blue = r.u8(), alpha = r.u8();
            color = alpha << 24 | red << 16 | green << 8 | blue;
        }
        if (m_contentVersion >= 8) {
            if (f & kHasMaxLength)
                r.skip(2);
            if (para && (f & kHasLayout)) {
                para->align = static_cast<int32_t>(r.u8());
                para->leftMargin = static_cast<int32_t>(r.u16());
                para->rightMargin = static_cast<int32_t>(r.u16());
                para->indent = r.s16();
                para->leading = r.s16();
            }
        }
    }
    format.color = color;
    if (!namesFont) {
        format.setFace(kDefaultFace);
        format.size = kDefaultSize;
        format.styleFlags = 0;
        return;
    }
    if (m_definitionHasFont) {
        format.setFace(m_definitionFont.c_str());
        // Only the bits in this mask come from the definition's font, the other style bits of the
        // format stay. An HTML field takes no bold or italic from it.
        uint32_t keep = (f & kHtml) ? ECharFormat::kShiftJis
                                    : (ECharFormat::kBold | ECharFormat::kItalic | ECharFormat::kShiftJis);
        format.styleFlags = (format.styleFlags & ~keep) | (m_definitionFontFlags & keep);
    }
    format.clearMetrics();
}

} // namespace tapestry
