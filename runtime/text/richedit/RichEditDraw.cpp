/*
 * Paints the field to a device: background and border, then the visible lines with their
 * underlines and bullets. The main routine brackets all device work between begin and end, starts
 * at the scrolled line and cuts each line into runs of one format, which go to the device one by
 * one. Before a line is painted, its metrics are asked for and the widths of its runs are stored
 * on the line. The painting takes its x positions from charX and does not read those stored
 * widths.
 */
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"

#include <algorithm>
#include <atomic>

namespace tapestry {

namespace {

// Twips the bullet sits left of the text.
constexpr int32_t kBulletOffset = 360;

} // namespace

// The widths are filled in once and kept for as long as the line's runs pointer is set.
void RichEdit::measureLineRuns(int32_t lineIndex)
{
    if (lineIndex < 0 || lineIndex >= lineCount())
        return;
    ELine* l = line(lineIndex);
    lineMetrics(lineIndex);
    if (l->runs)
        return;
    auto runs = std::make_unique<std::vector<ELine::Run>>();
    int32_t end = l->count() - (l->endsParagraph() ? 1 : 0);
    bool password = flags & kPassword;
    double previous = measureLine(lineIndex, 0, 0, nullptr, false, true, 0);
    for (int32_t i = 0; i < end;) {
        int32_t j = i + 1;
        // A tab forms a run by itself, except in a password field, where it counts as an ordinary
        // hidden character.
        if (password || l->chars[static_cast<size_t>(i)].ch != 9) {
            while (j < end && l->chars[static_cast<size_t>(j)].charFormat == l->chars[static_cast<size_t>(i)].charFormat
                && (password || l->chars[static_cast<size_t>(j)].ch != 9))
                ++j;
        }
        double x = measureLine(lineIndex, 0, j, nullptr, false, true, 0);
        // Each width is the truncated difference of two measurements: at 0, 240.6 and 500.2 the
        // runs get 240 and 259, so their sum can fall short of the line.
        runs->push_back({ j - i, static_cast<int32_t>(x - previous) });
        previous = x;
        i = j;
    }
    l->runs = std::move(runs);
}

void RichEdit::draw(void* target, const SRECT* clip)
{
    caretVisible = false;
    syncNativeEditRect();
    m_device->begin(target, clip);
    // The destructor ends the device on the early return below too.
    struct End {
        EDevice* device;
        ~End() { device->end(); }
    } endDevice { m_device };

    // Device fonts draw only through an axis-aligned positive scale.
    if (!embedded() && !m_deviceMatrix.isNearlyPositiveScale())
        return;
    if (clip)
        m_device->pushClip(*clip);
    if (flags & (kBorder | kBackground)) {
        SRECT rect = m_bounds;
        if (!embedded())
            m_deviceMatrix.transformRect(rect, rect);
        m_device->drawBackgroundAndBorder(rect, borderColor, backgroundColor, flags & kBorder, flags & kBackground);
    }
    bool drawText = !(flags & kNoTextDrawing) && (embedded() || !m_layoutRect.isEmpty());
    // Embedded text is clipped only when it can scroll sideways; device text is clipped whenever
    // it is drawn.
    bool textClip = drawText && (!embedded() || maxScrollH() != 0);
    if (textClip)
        m_device->pushClip(m_layoutRect);
    if (drawText) {
        int32_t y = m_layoutRect.isEmpty() ? 0 : m_layoutRect.ymin;
        int32_t bottom = m_layoutRect.isEmpty() ? 0 : m_layoutRect.ymax;
        int32_t first = std::clamp(m_scrollV, 0, maxScrollV());
        bool password = flags & kPassword;
        for (int32_t i = first; i < lineCount(); ++i) {
            lineMetrics(i);
            ELine* l = line(i);
            // The first line is drawn even when it is too tall for the field. A later line that
            // would cross the bottom is left out whole: y 900, ascent 80 and descent 30 make 1010,
            // past a bottom of 1000.
            if (i != first && y + l->ascent + l->descent > bottom)
                break;
            measureLineRuns(i);
            const EParaFormat& para = lineParaFormat(i);
            bool justify = m_contentVersion >= 8 && para.align == EParaFormat::kJustify;
            int32_t end = l->count() - (l->endsParagraph() ? 1 : 0);
            int32_t previousFormat = -1;
            bool firstRun = true;
            for (int32_t k = 0; k < end;) {
                const EChar& c = l->chars[static_cast<size_t>(k)];
                bool tab = c.ch == 9 && !password;
                int32_t j = k + 1;
                if (!tab) {
                    // In justified text a run also ends after each space, so every word is placed
                    // by its own charX: "a bc d" in one format becomes three runs, the first two
                    // ending in their space.
                    while (j < end && l->chars[static_cast<size_t>(j)].charFormat == c.charFormat
                        && (password || l->chars[static_cast<size_t>(j)].ch != 9)
                        && !(justify && l->chars[static_cast<size_t>(j - 1)].ch == 32))
                        ++j;
                }
                // previousFormat starts at -1 on each line, so the first run forgets the cached
                // glyphs even if the format is unchanged.
                if (c.charFormat != previousFormat)
                    m_device->forgetGlyphCache();
                previousFormat = c.charFormat;
                const ECharFormat* format = charFormatAt(c.charFormat);
                const ECharFormat& fmt = format ? *format : charFormat;
                auto x = static_cast<int32_t>(charX(i, k, nullptr, false));
                if (!tab) {
                    m_device->selectFormat(fmt);
                    std::vector<uint16_t> units;
                    for (int32_t u = k; u < j; ++u)
                        units.push_back(password ? uint16_t('*') : l->chars[static_cast<size_t>(u)].ch);
                    uint16_t next = j < end ? l->chars[static_cast<size_t>(j)].ch : 0;
                    m_device->drawChars(
                        x - m_scrollH, y + l->ascent, units.data(), j < end ? &next : nullptr, j - k, fmt.color);
                }
                // This stands outside the tab test so that underlined tabs get their line too.
                if (fmt.styleFlags & ECharFormat::kUnderline) {
                    int32_t yU = y + l->ascent + l->descent / 2;
                    auto x1 = static_cast<int32_t>(charX(i, j, nullptr, false)) - m_scrollH;
                    m_device->drawLine(x - m_scrollH, yU, std::min(m_layoutRect.xmax, x1), yU, fmt.color);
                }
                // An empty paragraph has no run, so the loop is not entered and no bullet is drawn
                // for it.
                if (firstRun && para.bullet && startsParagraph(i)) {
                    uint32_t color = 0xff000000;
                    if (m_contentVersion >= 8) {
                        color = fmt.color;
                        // From version 8 the bullet takes the first run's colour, or the second
                        // run's if that has another format.
                        if (j < end && l->chars[static_cast<size_t>(j)].charFormat != c.charFormat) {
                            if (const ECharFormat* nextFormat
                                = charFormatAt(l->chars[static_cast<size_t>(j)].charFormat))
                                color = nextFormat->color;
                        }
                    }
                    uint16_t bullet = m_contentVersion < 6 ? 149 : 0x2022;
                    m_device->drawChars(x - m_scrollH - deviceScaleLength(kBulletOffset, false), y + l->ascent, &bullet,
                        nullptr, 1, color);
                }
                firstRun = false;
                k = j;
            }
            y += l->height;
            if (y > bottom)
                break;
        }
    }
    if (textClip)
        m_device->popClip();
    if (clip)
        m_device->popClip();
}

} // namespace tapestry
