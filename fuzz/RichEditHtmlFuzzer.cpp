// libFuzzer target: the classic text field's HTML import at content versions 6, 8 and 10, the export
// of what it imported (imported again, with and without a style sheet), re-layout at another width
// with word wrap, alignment and bullets, scrolling limits, autosize and drawing into a recording
// device, and format changes over a range. Input: one control byte (bits 0-1 pick the version, bit 2 word wrap, bit 3
// multiline, bit 4 condense white, bit 5 a style sheet, bits 6-7 the alignment of the default paragraph), then the HTML
// text. Nothing may crash, read outside the text, leak or hang.
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/TextStyleSheet.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace tapestry;

// Widths vary with the unit and the format so that wrapping takes many paths.
class FuzzDevice : public EDevice {
public:
    FuzzDevice()
        : EDevice(false)
    {
    }
    void selectFormat(const ECharFormat& format) override { m_size = format.twips(); }
    void formatMetrics(const ECharFormat& format, int32_t& ascent, int32_t& descent) override
    {
        ascent = format.twips() * 4 / 5;
        descent = format.twips() / 5;
    }
    double measureChars(const uint16_t* chars, const uint16_t*, int32_t count, double) override
    {
        double width = 0;
        for (int32_t i = 0; i < count; ++i)
            width += (chars[i] % 7 + 3) * (m_size / 40 + 1);
        return width;
    }

private:
    int32_t m_size = 240;
};

TextStyleSheet makeSheet()
{
    TextStyleSheet sheet;
    TextStyle p;
    p.size = 14;
    p.align = EParaFormat::kCenter;
    sheet.styles["p"] = p;
    TextStyle hidden;
    hidden.display = TextStyle::kNone;
    sheet.styles[".hidden"] = hidden;
    TextStyle inlineStyle;
    inlineStyle.bold = true;
    inlineStyle.letterSpacing = 2;
    inlineStyle.display = TextStyle::kInline;
    sheet.styles["em"] = inlineStyle;
    return sheet;
}

void exercise(RichEdit& field)
{
    field.maxScrollV();
    field.maxScrollH();
    field.textWidth();
    field.textHeight();
    field.setScrollV(3);
    field.scrollToCaret();
    field.getBounds();
    field.draw(nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int32_t kVersions[] = { 6, 8, 10, 10 };
    uint8_t control = data[0];
    std::string html(reinterpret_cast<const char*>(data + 1), size - 1);
    static const TextStyleSheet sheet = makeSheet();

    FuzzDevice device;
    RichEdit field(&device, kVersions[control & 3]);
    field.flags |= RichEdit::kHtml | RichEdit::kBorder;
    if (control & 4)
        field.flags |= RichEdit::kWordWrap;
    if (control & 8)
        field.flags |= RichEdit::kMultiline;
    field.condenseWhite = control & 16;
    field.paraFormat.align = control >> 6;
    field.charFormat.size = -240;
    field.setBounds({ 0, 3000, 0, 2000 });
    field.setAutoSize(RichEdit::kAutoSizeLeft);
    if (control & 32)
        field.setStyleSheet(&sheet);
    field.setHtmlText(html.c_str(), true);
    exercise(field);

    std::string exported = field.exportHtml(0, field.textLength());
    field.setBounds({ 0, 700, 0, 500 });
    field.relayoutFromLine(0, 0);
    exercise(field);

    RichEdit copy(&device, kVersions[control & 3]);
    copy.flags = field.flags & ~RichEdit::kAutoSize;
    copy.setBounds({ 0, 1000, 0, 1000 });
    copy.setHtmlText(exported.c_str(), true);
    copy.exportHtml(0, copy.textLength());
    copy.setSelection(1, 5, true);
    copy.deleteSelection(true);
    static const uint16_t kTyped[] = { 'x', 10, 'y', 9, 0x3002 };
    copy.insertText(kTyped, 5, true, true);
    exercise(copy);

    // Formats changed over the middle of the text, then the text read back as runs and UTF-16.
    int32_t length = copy.textLength();
    copy.applyFormatToRange(length / 3, length - length / 3, [control](ECharFormat& c, EParaFormat& p) {
        c.size = -static_cast<int32_t>(40 + (control & 0x3f) * 20);
        c.styleFlags ^= ECharFormat::kBold;
        p.leftMargin += control;
        p.bullet = !p.bullet;
    });
    copy.getTextRuns(0, copy.textLength());
    copy.getTextUtf16(0, copy.textLength(), '\r');
    exercise(copy);
    return 0;
}
