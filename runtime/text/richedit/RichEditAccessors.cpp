// The small accessors the scripting natives and the platform input call: the text as UTF-16, its
// runs of one format, the colour of all text and a plain replacement of the text.
#include "runtime/text/richedit/RichEdit.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

// Positions count stored units. Carriage returns (13) are dropped while the position still
// advances, so the result can hold fewer units than end - start. A non-zero lineEnd takes the
// place of each line feed; with 0 the line feed stays.
Utf16Buffer RichEdit::getTextUtf16(int32_t start, int32_t end, uint16_t lineEnd) const
{
    Utf16Buffer out;
    start = std::clamp(start, 0, m_textLength);
    end = std::clamp(end, start, m_textLength);
    if (start == end)
        return out;
    out.units.reserve(static_cast<size_t>(end - start));
    int32_t l, o;
    locateChar(start, l, o);
    for (int32_t pos = start; l < lineCount() && pos < end; ++l, o = 0) {
        const ELine* ln = line(l);
        for (; o < ln->count() && pos < end; ++o, ++pos) {
            uint16_t u = ln->chars[static_cast<size_t>(o)].ch;
            if (u == 13)
                continue;
            out.units.push_back(u == 10 && lineEnd ? lineEnd : u);
        }
    }
    return out;
}

// Unlike getTextUtf16 this keeps carriage returns and replaces nothing, so a unit's index here
// equals its text position. The size test cuts off whatever the lines hold beyond m_textLength.
Utf16Buffer RichEdit::getRawTextUtf16() const
{
    Utf16Buffer out;
    out.units.reserve(static_cast<size_t>(m_textLength));
    for (int32_t l = 0; l < lineCount() && static_cast<int32_t>(out.units.size()) < m_textLength; ++l) {
        const ELine* ln = line(l);
        for (int32_t o = 0; o < ln->count() && static_cast<int32_t>(out.units.size()) < m_textLength; ++o)
            out.units.push_back(ln->chars[static_cast<size_t>(o)].ch);
    }
    return out;
}

void RichEdit::appendTextUtf16(std::vector<uint16_t>& out, int32_t start, int32_t end) const
{
    Utf16Buffer text = getTextUtf16(start, end, 0);
    out.insert(out.end(), text.units.begin(), text.units.end());
}

std::vector<RichEdit::TextRun> RichEdit::getTextRuns(int32_t start, int32_t end) const
{
    std::vector<TextRun> runs;
    start = std::clamp(start, 0, m_textLength);
    end = std::clamp(end, start, m_textLength);
    if (start == end)
        return runs;
    EChar previous {};
    int32_t l, o;
    locateChar(start, l, o);
    for (int32_t pos = start; l < lineCount() && pos < end; ++l, o = 0) {
        const ELine* ln = line(l);
        for (; o < ln->count() && pos < end; ++o, ++pos) {
            const EChar& c = ln->chars[static_cast<size_t>(o)];
            // The empty test goes first, since previous starts zeroed and could equal the first
            // character's formats, which would reach runs.back() with no run. Format indexes are
            // compared, not contents: indexes 1 1 1 2 2 from position 0 give the runs 0 to 3 and 3
            // to 5.
            if (runs.empty() || c.charFormat != previous.charFormat || c.paraFormat != previous.paraFormat)
                runs.push_back({ pos, pos + 1 });
            else
                runs.back().end = pos + 1;
            previous = c;
        }
    }
    return runs;
}

void RichEdit::applyFormatToRange(
    int32_t start, int32_t end, const std::function<void(ECharFormat&, EParaFormat&)>& change)
{
    start = std::clamp(start, 0, m_textLength);
    end = std::clamp(end, start, m_textLength);
    if (start == end || !change)
        return;
    int32_t first, o;
    locateChar(start, first, o);
    int32_t last = first;
    const int32_t linesBefore = lineCount();
    int32_t l = first;
    for (int32_t pos = start; l < lineCount() && pos < end; ++l, o = 0) {
        ELine* ln = line(l);
        ln->invalidateMetrics();
        last = l;
        for (; o < ln->count() && pos < end; ++o, ++pos) {
            EChar& c = ln->chars[static_cast<size_t>(o)];
            const ECharFormat* oldChar = charFormatAt(c.charFormat);
            const EParaFormat* oldPara = paraFormatAt(c.paraFormat);
            // The formats are copied before the change, because one table entry can serve many
            // characters. Interning then gives this character the index of the altered copy. An
            // index with no entry falls back to the field's defaults.
            ECharFormat newChar = oldChar ? *oldChar : charFormat;
            EParaFormat newPara = oldPara ? *oldPara : paraFormat;
            change(newChar, newPara);
            c.charFormat = static_cast<uint16_t>(internCharFormat(newChar));
            c.paraFormat = static_cast<uint16_t>(internParaFormat(newPara));
        }
    }
    markMeasurementsStale();
    if (m_contentVersion >= 8) {
        // The second argument is the number of lines after the last touched one: 7 when last is 2
        // of 10 lines. If the relayout changes the line count, it is run again with 0.
        relayoutFromLine(first - 1, lineCount() - (last + 1));
        if (lineCount() != linesBefore)
            relayoutFromLine(first - 1, 0);
    } else if (m_contentVersion == 7) {
        relayoutFromLine(first - 1, 0);
    } else {
        // From the last touched line up, so that a split does not move the lines still to do.
        for (int32_t i = last; i >= first; --i)
            legacyRewrap(i);
    }
}

// The table entries are recoloured in place, so the characters keep their indexes and nothing is
// laid out again. Entries that differed in colour alone become equal but stay separate.
void RichEdit::setTextColor(uint32_t color)
{
    charFormat.color = color;
    for (ECharFormat& format : m_charFormats)
        format.color = color;
}

void RichEdit::defaultFormatsChanged()
{
    charFormat.clearMetrics();
    markMeasurementsStale();
}

// The old text goes first, so a null pointer leaves the field empty. The new text ends at its
// first zero byte.
void RichEdit::setPlainText(const char* text)
{
    deleteRange(0, m_textLength);
    setSelection(0, 0, true, false, false);
    if (text)
        insertBytes(text, static_cast<int32_t>(std::strlen(text)), false);
}

} // namespace tapestry
