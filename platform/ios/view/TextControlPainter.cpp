// The pixels of the native text controls: a control's look laid out and drawn with the device
// fonts through the host's drawing context.

#include "platform/ios/view/TextControlPainter.h"

#include "platform/host/graphics/DrawingContext.h"
#include "platform/host/window/HostTextEditor.h"
#include "platform/ios/text/DeviceFonts.h"
#include "runtime/fonts/raster/GlyphRecords.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// A text view's padding around its text container (points), before its content inset.
constexpr double kTextViewPadding = 8;
// The caret's width in points; the system tint of the caret and (at a fifth) of the selection.
constexpr double kCaretWidth = 2;
constexpr host::DrawingColor kControlTint { 0, 122 / 255.0, 1, 1 };
constexpr host::DrawingColor kSelectionTint { 0, 122 / 255.0, 1, 0.2 };
constexpr host::DrawingColor kClearButtonGrey { 0.55, 0.55, 0.57, 1 };
constexpr host::DrawingColor kClearButtonCross { 1, 1, 1, 1 };
constexpr char16_t kSecureBullet = 0x2022;

// Splits 0xAARRGGBB into components from 0 to 1 without multiplying the colour by its alpha.
host::DrawingColor controlColor(uint32_t argb)
{
    return { ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0,
        ((argb >> 24) & 0xff) / 255.0 };
}

// One laid-out glyph: the UTF-16 unit it starts at, its pen position and advance (points).
struct LaidGlyph {
    uint32_t glyph = 0;
    // A surrogate pair makes one glyph that carries the unit of its first half, so unit numbers
    // can skip by two from one glyph to the next.
    int32_t unit = 0;
    double x = 0;
    double advance = 0;
};

// A line: units [start, end), its glyphs from x 0, its width and baseline (points from the top of
// the text area).
struct LaidLine {
    int32_t start = 0;
    int32_t end = 0;
    std::vector<LaidGlyph> glyphs;
    double width = 0;
    double baseline = 0;
    // The sideways shift of the whole line within the text area, from alignment or, when negative,
    // from scrolling a long field. The layout leaves this and the baseline at 0; paintTextControl
    // fills them in.
    double offset = 0;
};

// Lays text out with one glyph per code point and the plain sum of advances, without kerning or
// ligatures. It keeps references to the font and the string, so both must outlive it.
class ControlTextLayout {
public:
    ControlTextLayout(DeviceFont& font, double points, const std::u16string& shown)
        : m_font(font)
        , m_points(points)
        , m_text(shown)
    {
    }

    // The glyphs of units [start, end) from x 0.
    std::vector<LaidGlyph> shape(int32_t start, int32_t end) const
    {
        std::vector<LaidGlyph> glyphs;
        double pen = 0;
        // Turns font units into points: at 12 points and 1000 units per em, an advance of 500
        // becomes 6 points. The lower bound of 1 prevents a division by zero.
        const double perUnit = m_points / std::max<uint32_t>(1, m_font.unitsPerEm());
        for (int32_t i = start; i < end; ++i) {
            uint32_t codePoint = m_text[static_cast<size_t>(i)];
            // The second half must also lie before end, so a pair cut by the range is not joined.
            // A lone surrogate is looked up under its own value.
            const bool pair = codePoint >= 0xd800 && codePoint < 0xdc00 && i + 1 < end
                && m_text[static_cast<size_t>(i) + 1] >= 0xdc00 && m_text[static_cast<size_t>(i) + 1] < 0xe000;
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            if (pair)
                codePoint = 0x10000 + ((codePoint - 0xd800) << 10) + (m_text[static_cast<size_t>(i) + 1] - 0xdc00);
            LaidGlyph glyph;
            glyph.unit = i;
            glyph.glyph = m_font.glyphFor(codePoint);
            glyph.x = pen;
            glyph.advance = m_font.glyphAdvance(glyph.glyph) * perUnit;
            pen += glyph.advance;
            glyphs.push_back(glyph);
            if (pair)
                ++i;
        }
        return glyphs;
    }

    static double widthOf(const std::vector<LaidGlyph>& glyphs)
    {
        // This is the right edge of the last glyph, so trailing spaces count towards the width and
        // therefore towards alignment.
        return glyphs.empty() ? 0 : glyphs.back().x + glyphs.back().advance;
    }

    // The lines of a text view: paragraphs at line ends, each wrapped at spaces to the width (a
    // word wider than the width is broken where it reaches it).
    std::vector<LaidLine> wrap(double width) const
    {
        std::vector<LaidLine> lines;
        const auto length = static_cast<int32_t>(m_text.size());
        int32_t paragraph = 0;
        // The test includes length itself, so empty text still gives one line and text ending in a
        // line feed gets an empty last line. The caret needs such a line to stand on.
        while (paragraph <= length) {
            int32_t end = paragraph;
            while (end < length && m_text[static_cast<size_t>(end)] != u'\n')
                ++end;
            wrapParagraph(paragraph, end, width, lines);
            paragraph = end + 1;
        }
        return lines;
    }

private:
    void wrapParagraph(int32_t start, int32_t end, double width, std::vector<LaidLine>& lines) const
    {
        // The paragraph is shaped once and its lines are slices of that result. The do loop runs
        // at least once, so an empty paragraph also gives a line.
        std::vector<LaidGlyph> glyphs = shape(start, end);
        size_t first = 0;
        do {
            size_t last = first;
            // The glyph count serves as "no space seen yet", since it is not a valid index.
            size_t lastSpace = glyphs.size();
            const double origin = first < glyphs.size() ? glyphs[first].x : 0;
            while (last < glyphs.size()) {
                if (m_text[static_cast<size_t>(glyphs[last].unit)] == u' ')
                    lastSpace = last;
                else if (glyphs[last].x + glyphs[last].advance - origin > width && last > first)
                    break;
                ++last;
            }
            // Break after the last space of the line when a word crosses the width.
            if (last < glyphs.size() && lastSpace < glyphs.size() && lastSpace >= first && lastSpace < last)
                last = lastSpace + 1;
            // With glyphs 10 wide and a width of 50, "ab cdefg" overflows at "e"; the break moves
            // back to just after the space, giving "ab " and "cdefg" as units [0, 3) and [3, 8).
            LaidLine line;
            line.start = first < glyphs.size() ? glyphs[first].unit : end;
            // A wrapped line ends at the unit where the next one starts, while a paragraph's last
            // line ends at its line feed, which belongs to no line. The caret test in
            // paintTextControl relies on this difference.
            line.end = last < glyphs.size() ? glyphs[last].unit : end;
            for (size_t i = first; i < last; ++i) {
                LaidGlyph glyph = glyphs[i];
                // Moves the slice back to x 0, as the glyphs carry positions measured from the
                // start of the paragraph.
                glyph.x -= origin;
                line.glyphs.push_back(glyph);
            }
            line.width = widthOf(line.glyphs);
            lines.push_back(std::move(line));
            first = last;
        } while (first < glyphs.size());
    }

    DeviceFont& m_font;
    double m_points;
    const std::u16string& m_text;
};

// The x of a unit's edge in a line (the line's end for units past it).
double unitX(const LaidLine& line, int32_t unit)
{
    for (const LaidGlyph& glyph : line.glyphs) {
        // A unit in the middle of a surrogate pair gets the right edge of that pair, because the
        // next glyph is the first one at or past it.
        if (glyph.unit >= unit)
            return glyph.x;
    }
    return line.width;
}

// Places glyphs directly in the target's pixels from the placement, not through the context's
// transform, so they are rendered at their final size and position. Here y is the baseline in
// points.
void drawGlyphs(host::DrawingContext& context, DeviceFont& font, const LaidLine& line, double x, double y,
    const TextControlPlacement& at, double pixelSize)
{
    fonts::GlyphBitmap bitmap;
    for (const LaidGlyph& glyph : line.glyphs) {
        const double left = at.left + (x + glyph.x) * at.scale;
        const double baseline = at.top + y * at.scale;
        // Glyph 0, the font's missing glyph, is not drawn, but its advance still leaves a gap.
        // Glyphs without a bitmap, such as spaces, are skipped too.
        if (glyph.glyph && font.renderGlyph(glyph.glyph, pixelSize, left, baseline, bitmap) && bitmap.buffer)
            context.drawCoverage(bitmap.buffer, bitmap.width, bitmap.height, bitmap.rowBytes, bitmap.left, bitmap.top);
    }
}

// The clear button: a grey disc with a white cross, drawn as coverage in the target's pixels.
void drawClearButton(host::DrawingContext& context, const host::EditorRect& rect, const TextControlPlacement& at)
{
    const double centreX = at.left + (rect.x + rect.width / 2) * at.scale;
    const double centreY = at.top + (rect.y + rect.height / 2) * at.scale;
    // The disc fills three quarters of the shorter side: a 20 by 20 point rectangle at scale 2
    // gives a radius of 15 pixels and a bitmap 33 pixels wide, which leaves room for the soft
    // edge.
    const double radius = std::min(rect.width, rect.height) / 2 * at.scale * 0.75;
    const auto left = static_cast<int32_t>(std::floor(centreX - radius - 1));
    const auto top = static_cast<int32_t>(std::floor(centreY - radius - 1));
    const auto side = static_cast<int32_t>(std::ceil(radius * 2 + 3));
    if (side <= 0)
        return;
    std::vector<uint8_t> disc(static_cast<size_t>(side) * side);
    std::vector<uint8_t> cross(disc.size());
    const double arm = radius * 0.4;
    const double half = std::max(0.5, radius * 0.1);
    for (int32_t row = 0; row < side; ++row) {
        for (int32_t column = 0; column < side; ++column) {
            const double dx = left + column + 0.5 - centreX;
            const double dy = top + row + 0.5 - centreY;
            // Coverage falls from 1 to 0 across one pixel at the edge: with radius 15 it is 1 at
            // distance 14.5, a half at 15 and 0 at 15.5.
            const double inDisc = std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            const double along = std::max(std::abs(dx), std::abs(dy));
            // The distance to the nearer of the two diagonals, which are the strokes of the cross.
            // At radius 15 each stroke is 3 pixels thick and stops 6 pixels from the centre along
            // either axis.
            const double across = std::min(std::abs(dx - dy), std::abs(dx + dy)) / std::sqrt(2.0);
            const double inCross = along <= arm ? std::clamp(half - across + 0.5, 0.0, 1.0) : 0;
            disc[static_cast<size_t>(row) * side + column] = static_cast<uint8_t>(std::lround(inDisc * 255));
            cross[static_cast<size_t>(row) * side + column] = static_cast<uint8_t>(std::lround(inCross * inDisc * 255));
        }
    }
    context.setFillColor(kClearButtonGrey);
    context.drawCoverage(disc.data(), side, side, side, left, top);
    context.setFillColor(kClearButtonCross);
    context.drawCoverage(cross.data(), side, side, side, left, top);
}

// Fills a rectangle in the context's current user space. The fill colour stays set afterwards, so
// whatever is drawn next must set its own.
void fillPoints(
    host::DrawingContext& context, double x, double y, double width, double height, const host::DrawingColor& color)
{
    context.setFillColor(color);
    context.fillRect(x, y, width, height);
}

} // namespace

DeviceFontRef textControlFont(const std::string& name, double points)
{
    // Main thread only, as the controls are.
    static DeviceFontCache cache;
    const auto size = static_cast<float>(points);
    if (DeviceFontRef found = cache.find(name, size, 0))
        return found;
    // A font that could not be made is not cached, so it is tried again on the next call. An empty
    // name is cached under the empty name, though Helvetica is what gets loaded.
    DeviceFontRef font = createUIFont(name.empty() ? std::string("Helvetica") : name, 0, size);
    if (font)
        cache.insert(name, size, 0, font);
    return font;
}

// Paints from back to front: background, selection or caret, text, clear button, border. Fills go
// through the transform in points, while glyphs and the clear button use the placement in pixels,
// so the two must describe the same mapping.
void paintTextControl(
    host::DrawingContext& context, const host::HostTextEditor& control, const TextControlPlacement& at)
{
    const double width = control.frame.width;
    const double height = control.frame.height;
    if (width <= 0 || height <= 0 || at.scale <= 0)
        return;
    // Paired with the last restoreState; a return added in between would leak the clip and
    // transform. The context's y runs up: at scale 2 and top 100 in a target 1000 high, point y 10
    // lands at 1000 - 100 - 20 = 880 from the bottom, which is row 120.
    context.saveState();
    // User space: the control's points, y down from its top-left corner.
    context.concatTransform({ at.scale, 0, 0, -at.scale, at.left, context.height() - at.top });
    context.clipToRect(0, 0, width, height);
    if ((control.backgroundColor >> 24) != 0)
        fillPoints(context, 0, 0, width, height, controlColor(control.backgroundColor));

    DeviceFontRef font = textControlFont(control.fontName, control.fontSize);
    const bool editing = control.isFirstResponder();
    // Without a font only the text, selection and caret are left out; the background, clear button
    // and border are still drawn.
    if (font) {
        std::u16string shown = control.text();
        // One mark replaces each UTF-16 unit, so the length is unchanged and selection positions
        // still fit the shown text. A font without a bullet gets asterisks.
        if (control.secure)
            shown.assign(shown.size(), font->glyphFor(kSecureBullet) ? kSecureBullet : u'*');
        ControlTextLayout layout(*font, control.fontSize, shown);
        const double ascent = font->ascender();
        const double lineHeight = font->lineHeight();
        double areaLeft = 0;
        double areaTop = 0;
        double areaWidth = width;
        std::vector<LaidLine> lines;
        if (control.multiline()) {
            const host::EditorInsets inset = control.contentInset();
            // Scrolling moves the text area but does not change its width, so it does not alter
            // the wrapping. With a top inset of 4 and a scroll of 30, the area starts at 8 + 4 -
            // 30 = -22.
            areaLeft = kTextViewPadding + inset.left - control.contentOffsetX;
            areaTop = kTextViewPadding + inset.top - control.contentOffsetY;
            areaWidth = width - 2 * kTextViewPadding - inset.left - inset.right;
            // The width is kept at 1 point or more, since padding and insets can exceed a narrow
            // control.
            lines = layout.wrap(std::max(1.0, areaWidth));
            for (size_t i = 0; i < lines.size(); ++i)
                lines[i].baseline = ascent + lineHeight * static_cast<double>(i);
        } else {
            // The text area ends at the left edge of the clear button, so long text does not run
            // under it.
            if (control.clearButtonVisible())
                areaWidth = std::max(0.0, control.clearButtonRectForBounds({ 0, 0, width, height }).x);
            LaidLine line;
            line.end = static_cast<int32_t>(shown.size());
            line.glyphs = layout.shape(0, line.end);
            line.width = ControlTextLayout::widthOf(line.glyphs);
            // In a field 30 high with a line height of 20 and an ascent of 15, the baseline is at
            // 5 + 15 = 20.
            line.baseline = (height - lineHeight) / 2 + ascent;
            // A field editing past its width shows its end.
            if (editing && line.width > areaWidth)
                line.offset = areaWidth - line.width;
            lines.push_back(std::move(line));
        }
        for (LaidLine& line : lines) {
            // Alignment applies only to lines narrower than the area that have not been scrolled.
            // In an area of 100, a line of 60 moves by 20 when centred (1) and by 40 when
            // right-aligned (2); other values stay at the left.
            if (line.offset == 0 && line.width < areaWidth) {
                if (control.alignment == 1)
                    line.offset = (areaWidth - line.width) / 2;
                else if (control.alignment == 2)
                    line.offset = areaWidth - line.width;
            }
        }
        const host::EditorRange selection = control.selection();
        if (editing) {
            for (const LaidLine& line : lines) {
                const double x = areaLeft + line.offset;
                const double y = areaTop + line.baseline - ascent;
                // Each line paints its own share of the selection: units 3 to 10 over lines [0, 6)
                // and [6, 12) give 3 to 6 and 6 to 10. Lines outside it end up with from >= to.
                const int32_t from = std::max(selection.location, line.start);
                const int32_t to = std::min(selection.location + selection.length, line.end);
                if (selection.length > 0 && from < to) {
                    const double x0 = unitX(line, from);
                    const double x1 = to >= line.end ? line.width : unitX(line, to);
                    fillPoints(context, x + x0, y, x1 - x0, lineHeight, kSelectionTint);
                }
                // At a wrap the caret belongs to the next line: with [0, 3) and [3, 8), position 3
                // shows on the second. Before a line feed it stays at the line's end: in "a\nb",
                // position 1 shows on the first line as 1 < 2. The last line is tested first, so
                // the next element is read only where one exists.
                const bool caretHere = selection.location >= line.start
                    && (selection.location < line.end || &line == &lines.back()
                        || (selection.location == line.end && line.end < (&line + 1)->start));
                if (selection.length == 0 && caretHere)
                    fillPoints(context, x + unitX(line, selection.location) - kCaretWidth / 2, y, kCaretWidth,
                        lineHeight, kControlTint);
            }
        }
        // This inner state holds the field's narrower text clip, which must be gone again before
        // the clear button and border are drawn.
        context.saveState();
        if (!control.multiline())
            context.clipToRect(0, 0, areaWidth, height);
        context.setFillColor(controlColor(control.color));
        // Glyphs bypass the transform, so their size has to be scaled here: 12 points at scale 3
        // are 36 pixels.
        const double pixelSize = control.fontSize * at.scale;
        for (const LaidLine& line : lines)
            drawGlyphs(context, *font, line, areaLeft + line.offset, areaTop + line.baseline, at, pixelSize);
        context.restoreState();
    }
    if (control.clearButtonVisible())
        drawClearButton(context, control.clearButtonRectForBounds({ 0, 0, width, height }), at);
    if (control.borderWidth > 0) {
        const double w = control.borderWidth;
        const host::DrawingColor border = controlColor(control.borderColor);
        // The sides fill only the height between the top and bottom strips, so a translucent
        // border is not blended twice at the corners.
        fillPoints(context, 0, 0, width, w, border);
        fillPoints(context, 0, height - w, width, w, border);
        fillPoints(context, 0, w, w, height - 2 * w, border);
        fillPoints(context, width - w, w, w, height - 2 * w, border);
    }
    context.restoreState();
}

void paintTextControls(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords,
    host::HostTextEditor* const* controls, int32_t count, double scale)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    host::DrawingContext context(pixels, width, height, rowWords);
    // Controls are painted in array order, so a later one covers an earlier one where they
    // overlap.
    for (int32_t i = 0; i < count; ++i) {
        const host::HostTextEditor* control = controls[i];
        if (!control || control->hidden)
            continue;
        const host::EditorRect frame = control->globalFrame();
        // Saved for each control, so that one control's clipping frame does not carry over to the
        // next.
        context.saveState();
        // In a target 1000 high at scale 2, a clip at y 50 with height 100 starts 1000 - 300 = 700
        // from the bottom and covers rows 100 to 300. Without a clipping frame, only the control's
        // own bounds limit it.
        if (const std::optional<host::EditorRect>& clip = control->clippingFrame) {
            // The clipping view's frame in device space (y up).
            context.clipToRect(
                clip->x * scale, height - (clip->y + clip->height) * scale, clip->width * scale, clip->height * scale);
        }
        TextControlPlacement at;
        at.left = frame.x * scale;
        at.top = frame.y * scale;
        at.scale = scale;
        paintTextControl(context, *control, at);
        context.restoreState();
    }
}

} // namespace tapestry
