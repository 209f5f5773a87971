/*
 * Answers position queries on laid-out text: which line or character lies at a point, where lines
 * and paragraphs begin and end, and which rectangle a character fills. Point queries walk down
 * from m_scrollV adding up line heights, then let charAtX search the chosen line. Text positions
 * count from the start of the field, so an offset within a line is added to lineStart. A line's
 * height is read only after lineMetrics has run for it, and measuring happens inside a
 * DeviceScope.
 */
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/Utf16Buffer.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// The start position of a line.
int32_t lineStart(const RichEdit& field, int32_t lineIndex)
{
    int32_t pos = 0;
    for (int32_t i = 0; i < lineIndex && i < field.lineCount(); ++i)
        pos += field.line(i)->count();
    return pos;
}

// A script's pixel coordinate times 20, kept inside the 32-bit range.
int32_t scaledPixels(double v)
{
    double t = v * 20;
    // Only NaN differs from itself. It would pass through the clamp unchanged, and casting it to
    // an integer is undefined.
    if (!(t == t))
        return 0;
    return static_cast<int32_t>(std::clamp(t, -1.0e9, 1.0e9));
}

} // namespace

// Takes layout coordinates. When no line contains the point, strict sets both outputs to -1, while
// otherwise the last line examined is used. A field without lines gives 0 and 0 in either mode.
void RichEdit::pointToLineChar(int32_t x, int32_t y, bool nearest, bool strict, int32_t& lineOut, int32_t& offset)
{
    lineOut = offset = 0;
    if (m_lines.empty())
        return;
    DeviceScope scope(m_device);
    const SRECT& r = m_layoutRect;
    bool hasRect = !r.isEmpty();
    if (hasRect)
        y = std::clamp(y, r.ymin, r.ymax);
    int32_t ymin = hasRect ? r.ymin : 0;
    int32_t ymax = hasRect ? r.ymax : 0;
    int32_t top = ymin;
    int32_t hit = -1;
    for (int32_t i = std::clamp(m_scrollV, 0, lineCount() - 1); i < lineCount(); ++i) {
        lineMetrics(i);
        int32_t bottom = top + line(i)->height;
        if (top <= y && y < bottom) {
            hit = i;
            break;
        }
        bool final = i == lineCount() - 1 || bottom >= ymax;
        if (final) {
            if (strict) {
                lineOut = offset = -1;
                return;
            }
            hit = i;
            break;
        }
        top = bottom;
    }
    if (hit < 0)
        hit = lineCount() - 1;
    if (hasRect)
        x = std::clamp(x, r.xmin, r.xmax);
    // charAtX returns a character edge, so the character left of it is m - 1. With edges at 10 and
    // 20 and no scroll, nearest compares x with 15: 17 keeps the right edge, 14 steps back to the
    // left one. m_scrollH is added for the search and taken off again for the comparison.
    int32_t m = charAtX(hit, x + m_scrollH, false);
    if (m > 0 && m <= line(hit)->count()) {
        if (nearest) {
            double mid = (charX(hit, m - 1, nullptr, false) + charX(hit, m, nullptr, false)) / 2 - m_scrollH;
            if (x < mid)
                --m;
        } else {
            --m;
        }
    }
    lineOut = hit;
    offset = m;
}

int32_t RichEdit::charIndexAtPoint(int32_t x, int32_t y)
{
    int32_t l, o;
    pointToLineChar(x, y, true, false, l, o);
    return charIndexOf(l, o);
}

// Binary search over character edges, relying on charX growing with the index. Returns the edge
// equal to x, or else the first one to its right: with edges 0, 10, 20 and 30, x = 14 tries 10,
// then 20, and returns 2. Left of the line the result is 0. Callers open the DeviceScope.
int32_t RichEdit::charAtX(int32_t lineIndex, int32_t x, bool unaligned)
{
    if (lineIndex < 0 || lineIndex >= lineCount())
        return 0;
    int32_t lo = 0, hi = line(lineIndex)->count();
    for (;;) {
        int32_t mid = (lo + hi) / 2;
        auto c = static_cast<int32_t>(charX(lineIndex, mid, nullptr, unaligned));
        if (c == x)
            return mid;
        if (x < c) {
            hi = mid - 1;
            if (hi < lo)
                return lo;
        } else {
            lo = mid + 1;
            // Past the last character the answer is the line's end, not one beyond it.
            if (mid >= hi)
                return std::min(lo, line(lineIndex)->count());
        }
    }
}

// Shifts the point by a small version-dependent offset before scaling: x = 10 becomes 9 * 20 =
// 180, or 11 * 20 = 220 in the second case.
void RichEdit::pixelPointToLayout(double x, double y, int32_t& outX, int32_t& outY)
{
    double dx = -1, dy = -2;
    if (m_hasDefinition && m_contentVersion >= 9) {
        dx = 1;
        dy = -1;
    }
    int32_t xmin = m_layoutRect.isEmpty() ? 0 : m_layoutRect.xmin;
    int32_t ymin = m_layoutRect.isEmpty() ? 0 : m_layoutRect.ymin;
    outX = deviceScaleLength(scaledPixels(x + dx), false) + xmin;
    outY = deviceScaleLength(scaledPixels(y + dy), true);
    // A negative y collapses to -1 before ymin is added, so getLineIndexAtPoint can still reject
    // it with its y < 0 test.
    outY = outY < 0 ? -1 : outY + ymin;
}

int32_t RichEdit::getLineIndexAtPoint(double px, double py)
{
    if (m_lines.empty() || m_layoutRect.isEmpty())
        return -1;
    DeviceScope scope(m_device);
    int32_t x, y;
    pixelPointToLayout(px, py, x, y);
    const SRECT& r = m_layoutRect;
    if (x < r.xmin || x > r.xmax || y < 0 || y > r.ymax)
        return -1;
    int32_t top = r.ymin;
    for (int32_t i = std::clamp(m_scrollV, 0, lineCount() - 1); i < lineCount(); ++i) {
        lineMetrics(i);
        int32_t bottom = top + line(i)->height;
        // The last line, or the one reaching the rectangle's bottom, also takes a y that lies
        // below its own text.
        if ((top <= y && y < bottom) || bottom >= r.ymax || i == lineCount() - 1)
            return i;
        top = bottom;
    }
    return lineCount() - 1;
}

int32_t RichEdit::getCharIndexAtPoint(double px, double py)
{
    int32_t lineIndex = getLineIndexAtPoint(px, py);
    if (lineIndex < 0)
        return -1;
    DeviceScope scope(m_device);
    int32_t x, y;
    pixelPointToLayout(px, py, x, y);
    int32_t g = charAtX(lineIndex, x, false);
    int32_t count = line(lineIndex)->count();
    // Unlike getCharIndexNearestPoint, a point beside the line's text is a miss.
    if (x > charX(lineIndex, count, nullptr, false) || x < charX(lineIndex, 0, nullptr, false))
        return -1;
    // Turns the edge into the character before it: line start 12 and g = 3 give 14. An edge of 0
    // stays, so the result can't fall into the previous line.
    return lineStart(*this, lineIndex) + g - (g > 0 ? 1 : 0);
}

int32_t RichEdit::getCharIndexNearestPoint(double px, double py)
{
    if (m_lines.empty())
        return 0;
    DeviceScope scope(m_device);
    int32_t x, y;
    pixelPointToLayout(px, py, x, y);
    int32_t ymin = m_layoutRect.isEmpty() ? 0 : m_layoutRect.ymin;
    int32_t ymax = m_layoutRect.isEmpty() ? 0 : m_layoutRect.ymax;
    int32_t top = ymin;
    int32_t chosen = lineCount() - 1;
    int32_t chosenBottom = 0;
    for (int32_t i = std::clamp(m_scrollV, 0, lineCount() - 1); i < lineCount(); ++i) {
        lineMetrics(i);
        int32_t bottom = top + line(i)->height;
        if ((top <= y && y < bottom) || bottom >= ymax || i == lineCount() - 1) {
            chosen = i;
            chosenBottom = bottom;
            break;
        }
        top = bottom;
    }
    int32_t h = charAtX(chosen, x, false);
    // At or below the chosen line's bottom the answer is the position after its last character.
    if (y >= chosenBottom)
        h = line(chosen)->count();
    else if (h > 0)
        --h;
    return lineStart(*this, chosen) + h;
}

int32_t RichEdit::getLineIndexOfChar(int32_t pos) const
{
    if (pos < 0 || pos >= m_textLength)
        return -1;
    int32_t l, o;
    locateChar(pos, l, o);
    return l;
}

// Walks back over wrapped lines until the previous one ends a paragraph or is empty. Unlike
// getLineIndexOfChar, it accepts pos equal to m_textLength.
int32_t RichEdit::getFirstCharInParagraph(int32_t pos) const
{
    if (pos < 0 || pos > m_textLength)
        return -1;
    int32_t l, o;
    locateChar(pos, l, o);
    if (l >= lineCount())
        return -1;
    while (l > 0 && line(l - 1)->count() > 0 && !line(l - 1)->endsParagraph())
        --l;
    return lineStart(*this, l);
}

int32_t RichEdit::getParagraphEnd(int32_t pos) const
{
    int32_t l, o;
    locateChar(std::max(pos, 0), l, o);
    int32_t start = lineStart(*this, l);
    for (; l < lineCount(); ++l) {
        const ELine* ln = line(l);
        // The result is the paragraph's last character: a closing line that starts at 10 with 5
        // characters gives 14. The test for fewer than 2 keeps an empty line from yielding start -
        // 1.
        if (ln->count() == 0 || ln->endsParagraph())
            return ln->count() < 2 ? start : start + ln->count() - 1;
        start += ln->count();
    }
    return m_textLength;
}

int32_t RichEdit::getParagraphLength(int32_t pos) const
{
    int32_t first = getFirstCharInParagraph(pos);
    if (first < 0)
        return -1;
    int32_t end = getParagraphEnd(pos);
    // Steps past the closing character so that it is counted: first 10 and end 14 give a length of
    // 5. At the end of the text there is nothing to step over.
    int32_t next = end >= m_textLength ? m_textLength : std::min(end + 1, m_textLength);
    return next - first;
}

int32_t RichEdit::getLineOffset(int32_t lineIndex) const
{
    if (lineIndex < 0 || lineIndex >= lineCount())
        return -1;
    return lineStart(*this, lineIndex);
}

int32_t RichEdit::getLineLength(int32_t lineIndex) const
{
    if (lineIndex < 0 || lineIndex >= lineCount())
        return 0;
    return line(lineIndex)->count();
}

bool RichEdit::getLineText(int32_t lineIndex, Utf16Buffer& out) const
{
    if (lineIndex < 0 || lineIndex >= lineCount())
        return false;
    const ELine* l = line(lineIndex);
    out.units.clear();
    for (const EChar& c : l->chars)
        out.units.push_back(c.ch);
    // Replaces a run of trailing terminators with a single 13, so two letters and two terminators
    // come out as three units. The first unit is never removed, and a line of one unit is returned
    // as it is.
    if (out.units.size() > 1) {
        size_t end = out.units.size();
        while (end > 1 && isTerminator(out.units[end - 1]))
            --end;
        if (end < out.units.size()) {
            out.units.resize(end);
            out.units.push_back(13);
        }
    }
    return true;
}

bool RichEdit::getLineMetrics(int32_t lineIndex, ELineMetrics& out)
{
    if (lineIndex < 0 || lineIndex >= lineCount())
        return false;
    DeviceScope scope(m_device);
    lineMetrics(lineIndex);
    const ELine* l = line(lineIndex);
    out.ascent = lengthToPixels(l->ascent);
    out.descent = lengthToPixels(l->descent);
    out.height = lengthToPixels(l->height);
    // The magnitude is converted first and the sign put back only from version 10 on; below that,
    // negative leading is reported as positive.
    double leading = lengthToPixels(std::abs(l->leading));
    out.leading = l->leading < 0 && m_contentVersion >= 10 ? -leading : leading;
    int32_t end = 0;
    double x = charX(lineIndex, 0, &end, false);
    out.x = lengthToPixels(static_cast<int32_t>(x));
    out.width = lengthToPixels(end - static_cast<int32_t>(x));
    return true;
}

bool RichEdit::getCharBoundaries(int32_t pos, bool atLineEnd, SRECT& out)
{
    if (pos < 0 || pos > m_textLength || (pos == m_textLength && !atLineEnd) || m_lines.empty())
        return false;
    DeviceScope scope(m_device);
    int32_t y = m_layoutRect.isEmpty() ? 0 : m_layoutRect.ymin;
    int32_t start = 0;
    int32_t lineIndex = -1;
    for (int32_t i = 0; i < lineCount(); ++i) {
        int32_t n = line(i)->count();
        if (pos < start + n || (atLineEnd && pos == start + n)) {
            lineIndex = i;
            break;
        }
        lineMetrics(i);
        // Below version 13, lines scrolled off the top still push y down; from 13 on, y is counted
        // from the first visible line.
        if (m_contentVersion < 13 || i >= m_scrollV)
            y += line(i)->height;
        start += n;
    }
    if (lineIndex < 0 || lineIndex < m_scrollV || lineIndex > m_scrollV + visibleLineCount())
        return false;
    int32_t offset = pos - start;
    double x0 = charX(lineIndex, offset, nullptr, false);
    double x1 = x0;
    if (!atLineEnd) {
        x1 = charX(lineIndex, offset + 1, nullptr, false);
        if (x1 == x0)
            return false;
    }
    // The search loop breaks before measuring the line it finds, so that line's metrics are
    // brought up to date here.
    lineMetrics(lineIndex);
    const ELine* l = line(lineIndex);
    SRECT r { static_cast<int32_t>(x0), static_cast<int32_t>(x1), y, y + l->ascent + l->descent };
    if (!embedded() && m_inverseValid)
        m_inverseMatrix.transformRect(r, r);
    if (m_hasDefinition && m_contentVersion >= 9) {
        r.xmin += 40;
        r.xmax += 40;
        r.ymin += 40;
        r.ymax += 40;
    }
    out = r;
    return true;
}

} // namespace tapestry
