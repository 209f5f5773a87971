/*
 * Breaks a field's text into lines, measures them, and derives scroll limits and an autosized box
 * from the result. A change of device matrix, bounds or device clears the cached metrics, and
 * relayoutFromLine then breaks the lines again through wrapParagraph (version 8 and up) or
 * wrapLineLegacy. Both wrappers take widths from measureLineText, which also yields caret
 * positions and line ends. Layout works in device units while m_bounds stays in twips, so
 * getBounds goes back through the inverse matrix. Content versions choose between rules in many
 * steps, and text laid out under an old version depends on its own branch.
 */
#include "runtime/text/richedit/BreakRules.h"
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/Utf16Buffer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tapestry {

namespace {

// Twips of the bullet indent and of the bullet's offset left of the text.
constexpr int32_t kBulletIndent = 720;

} // namespace

// ---- Break rules ----

bool RichEdit::canBreakBetween(uint16_t ch, uint16_t next) const
{
    // The break rule is picked by content version: 8 and up, 6 and 7, and older. The wrappers call
    // this method, so changing a branch moves the line breaks of existing content of that version.
    if (m_contentVersion >= 8)
        return tapestry::canBreakBetween(ch, next, languageCode);
    if (m_contentVersion >= 6)
        return canBreakBetweenCompat(ch, next, languageCode, false);
    return canBreakMultibyte(ch, next, false);
}

// Answers for a position in the whole text, not in a line. A position outside the text gives
// false.
bool RichEdit::canBreakAfter(int32_t pos) const
{
    EChar c, n;
    if (pos < 0 || pos >= m_textLength || !getChar(pos, c))
        return false;
    bool hasNext = getChar(pos + 1, n);
    // Below version 6 the last character is still tested, with 0 as its follower; from version 6
    // on, a character without a follower never allows a break.
    if (m_contentVersion < 6)
        return canBreakMultibyte(c.ch, hasNext ? n.ch : 0, false);
    if (!hasNext)
        return false;
    // From version 10 the follower only has to exist: its value is replaced by the fixed unit 97,
    // so the answer depends on c alone.
    return canBreakBetweenCompat(c.ch, m_contentVersion >= 10 ? 97 : n.ch, languageCode, false);
}

bool RichEdit::isWordBoundary(int32_t pos) const
{
    EChar c;
    uint16_t u = getChar(pos, c) ? c.ch : 0;
    // A space (32) or hyphen (45) is a boundary even where the break rules refuse a break after
    // it.
    return isTerminator(u) || canBreakAfter(pos) || (u < 256 && (u == 32 || u == 45));
}

void RichEdit::legacyRewrap(int32_t first)
{
    DeviceScope scope(m_device);
    if (first < 0 || first >= lineCount())
        return;
    // Re-break from the line on until a paragraph end; every pass splits at most once.
    for (int32_t i = first; i < lineCount();) {
        // A split leaves the remainder as line i + 1, which the next pass wraps in turn. The 0 is
        // the mean width, which wrapLineLegacy ignores.
        if (wrapLineLegacy(i, 0)) {
            ++i;
            continue;
        }
        // Not split: the line ends its paragraph or the text.
        break;
    }
}

// ---- Device mapping and scaling ----

int32_t RichEdit::deviceScaleLength(int32_t length, bool vertical)
{
    // Embedded fields lay out in unscaled units, so their lengths pass through unchanged.
    if (length == 0 || embedded())
        return length;
    // The fixed-point path serves only lengths 1 to 65534 of versions below 8. The two paths round
    // differently: 5 at a scale of 1.5 is 7.5, which the float path rounds to 8 and the fixed path
    // cuts to 7.
    bool floatPath = length < 1 || length > 65534 || m_contentVersion >= 8;
    if (floatPath) {
        // The matrix is converted in place, so the form it is left in depends on the last length
        // scaled. Read _fp or _fixed only after a check like this one.
        if (!m_deviceMatrix.isFloatForm())
            m_deviceMatrix.toFloat();
        float k = vertical ? m_deviceMatrix._fp.d : m_deviceMatrix._fp.a;
        return static_cast<int32_t>(std::lrint(static_cast<double>(length) * k));
    }
    if (m_deviceMatrix.isFloatForm())
        m_deviceMatrix.toFixed();
    int64_t k = vertical ? m_deviceMatrix._fixed.d : m_deviceMatrix._fixed.a;
    // The length is unsigned here: 40,000 twips stay positive.
    int64_t product = static_cast<int64_t>(static_cast<uint32_t>(length)) * k;
    // The factor has 16 fraction bits, so 65536 means 1. A length of 720 with k = 98304 gives
    // 1080.
    return static_cast<int32_t>(product / 65536);
}

double RichEdit::lengthToPixels(int32_t length) const
{
    // The length is taken as a horizontal vector through the inverse matrix, so a rotation does
    // not shorten it. The division by 20 turns twips into pixels: 400 twips without a usable
    // inverse are 20 pixels.
    if (!embedded() && m_inverseValid) {
        double dx = m_inverseMatrix.getA() * length;
        double dy = m_inverseMatrix.getB() * length;
        return std::sqrt(dx * dx + dy * dy) / 20;
    }
    return length / 20.0;
}

void RichEdit::setBounds(const SRECT& rect)
{
    m_bounds = rect;
    // The matrix passed below equals the current one, so without this flag setDeviceMatrix would
    // see no change and return before deriving a new layout rectangle.
    boundsDirty = true;
    MATRIX m = m_deviceMatrix;
    setDeviceMatrix(m);
}

// Returns false when nothing changed. A pure translation keeps the metrics and only moves the
// layout rectangle; a change of scale, or dirty bounds, also drops the metrics.
bool RichEdit::setDeviceMatrix(const MATRIX& matrix)
{
    bool translation = matrix.tx != m_deviceMatrix.tx || matrix.ty != m_deviceMatrix.ty;
    bool scale = matrix.getA() != m_deviceMatrix.getA() || matrix.getB() != m_deviceMatrix.getB()
        || matrix.getC() != m_deviceMatrix.getC() || matrix.getD() != m_deviceMatrix.getD() || boundsDirty;
    if (!translation && !scale)
        return false;
    boundsDirty = false;
    if (scale) {
        // The device learns of the new matrix before the metrics are dropped, so what is measured
        // from here on belongs to the new scale.
        m_device->deviceMatrixChanged(matrix);
        invalidateLayout();
    }
    m_deviceMatrix = matrix;
    // Must follow the assignment above, as the inverse is taken from the member. Where it fails,
    // m_inverseValid makes the users of the inverse fall back to unscaled lengths or skip their
    // step.
    m_inverseValid = MATRIX::invert(m_deviceMatrix, m_inverseMatrix, nullptr) != 0;
    SRECT rect = m_bounds;
    // The 40 twips are the gutter between the bounds and the text. getBounds adds the same amount
    // back with outset, so the two values have to stay equal.
    rect.inset(40);
    if (!embedded() && !rect.isEmpty())
        m_deviceMatrix.transformRect(rect, rect);
    setLayoutRect(rect);
    return true;
}

// A null device or the current one changes nothing. Otherwise the new device gets the matrix
// first, because the relayout at the end already measures with it.
void RichEdit::setDevice(EDevice* device)
{
    if (!device || device == m_device)
        return;
    m_device = device;
    m_device->deviceMatrixChanged(m_deviceMatrix);
    invalidateLayout();
    relayoutFromLine(0, 0);
}

// Returns true only when the lines were broken again. m_layoutWordWrap remembers the wrap flag of
// the last layout, so switching word wrap counts as a change even with an equal rectangle.
bool RichEdit::setLayoutRect(const SRECT& rect)
{
    const SRECT& old = m_layoutRect;
    bool same = rect.xmin == old.xmin && rect.xmax == old.xmax && rect.ymin == old.ymin && rect.ymax == old.ymax;
    if (same && m_layoutWordWrap == wordWrap())
        return false;
    bool sizeChanged = rect.xmax - rect.xmin != old.xmax - old.xmin || rect.ymax - rect.ymin != old.ymax - old.ymin
        || m_layoutWordWrap != wordWrap();
    m_layoutRect = rect;
    m_layoutWordWrap = wordWrap();
    bool redone = false;
    // From version 8 a rectangle that merely moved keeps its line breaks. Up to version 7 any move
    // breaks the text again.
    if (sizeChanged || m_contentVersion <= 7) {
        invalidateLayout();
        resetMarginOverrides();
        relayoutFromLine(0, 0);
        redone = true;
    }
    // The scroll limits depend on the new lines, so both positions are clamped after the relayout.
    // Passing m_scrollH to its own setter applies the new horizontal limit.
    m_scrollV = std::clamp(m_scrollV, 0, maxScrollV());
    setScrollH(m_scrollH);
    layoutImages();
    return redone;
}

// Drops the cached metrics of formats and lines but moves no line break. Callers that need new
// breaks call relayoutFromLine afterwards.
void RichEdit::invalidateLayout()
{
    for (ECharFormat& f : m_charFormats)
        f.clearMetrics();
    charFormat.clearMetrics();
    for (ELine* l : m_lines)
        l->invalidateMetrics();
    markMeasurementsStale();
}

void RichEdit::relayoutFromLine(int32_t first, int32_t keep)
{
    first = std::max(first, 0);
    if (first > lineCount() - keep)
        return;
    DeviceScope scope(m_device);
    if (!imageTags.empty())
        measureImageFlow(first);
    // The mean is taken once, from the first line, and serves as a hint for all lines that follow.
    // A value of 0 means no hint.
    int32_t mean = first < lineCount() && line(first)->count() > 0 && wordWrap() ? meanCharWidth(first) : 0;
    for (int32_t i = first; i < lineCount() - keep; ++i) {
        // wrapParagraph handles a whole paragraph and returns its last line, so the loop's
        // increment lands on the next paragraph. wrapLineLegacy splits at most once, and the
        // remainder is the next line of this loop.
        if (m_contentVersion >= 8)
            i = wrapParagraph(i, mean);
        else
            wrapLineLegacy(i, mean);
    }
}

// Average advance of the line's characters, used to guess where a line will end. Version 8 and up
// samples at most 100 characters: a width of 6500 over 100 gives 65. The result is raised from 0
// to 1, since 0 stands for a line without characters.
int32_t RichEdit::meanCharWidth(int32_t lineIndex)
{
    ELine* l = line(lineIndex);
    int32_t n = m_contentVersion >= 8 ? std::min(l->count(), 100) : l->count();
    if (n <= 0)
        return 0;
    auto width = static_cast<int32_t>(measureLine(lineIndex, 0, n, nullptr, true, true, 0));
    int32_t mean = width / n;
    return mean == 0 ? 1 : mean;
}

// ---- Metrics ----

void RichEdit::ensureMetrics(ECharFormat& format)
{
    if (format.hasMetrics())
        return;
    int32_t ascent = 0, descent = 0;
    m_device->formatMetrics(format, ascent, descent);
    format.ascent = ascent;
    format.descent = descent;
    // Half the text height also sets the default tab step and the caret room of an autosized
    // field. Ascent 180 and descent 60 give 120.
    format.midHeight = (ascent + descent) / 2;
    format.styleFlags |= ECharFormat::kMetricsValid;
}

void RichEdit::selectFormat(uint16_t index)
{
    // An index without a format falls back to the field's default format, so a character with a
    // stale index can still be measured.
    if (index < m_charFormats.size())
        m_device->selectFormat(m_charFormats[index]);
    else
        m_device->selectFormat(charFormat);
}

int32_t RichEdit::maxLineHeight()
{
    // A negative cache value means not computed yet. The search starts at the scroll position, so
    // taller lines above it do not count.
    if (m_maxLineHeightCache < 0) {
        int32_t tallest = 0;
        for (int32_t i = std::max(m_scrollV, 0); i < lineCount(); ++i) {
            lineMetrics(i);
            tallest = std::max(tallest, line(i)->height);
        }
        m_maxLineHeightCache = tallest;
    }
    return m_maxLineHeightCache;
}

// Fills a line's ascent, descent, leading and height once and keeps them until metricsValid is
// cleared. Code that reads these fields calls this first.
void RichEdit::lineMetrics(int32_t lineIndex)
{
    ELine* l = line(lineIndex);
    if (l->metricsValid)
        return;
    DeviceScope scope(m_device);
    ensureMetrics(charFormat);
    int32_t leading = deviceScaleLength(lineParaFormat(lineIndex).leading, true);
    int32_t ascent = 0, descent = 0;
    // An empty line has no character to take a height from, so the default format gives it one.
    if (l->chars.empty()) {
        ascent = charFormat.ascent;
        descent = charFormat.descent;
    } else {
        int32_t previous = -1;
        for (const EChar& c : l->chars) {
            // Neighbours of the same format are skipped, so the loop does its work once per run.
            // An index without a format adds nothing to the height.
            if (c.charFormat == previous || c.charFormat >= m_charFormats.size())
                continue;
            previous = c.charFormat;
            ECharFormat& f = m_charFormats[c.charFormat];
            ensureMetrics(f);
            ascent = std::max(ascent, f.ascent);
            descent = std::max(descent, f.descent);
        }
    }
    l->ascent = ascent;
    l->descent = descent;
    l->leading = leading;
    // Ascent and descent are maximized separately, so they can come from different runs: 180/40
    // next to 160/60 gives 180 + 60, plus the leading.
    l->height = ascent + descent + leading;
    // A negative leading can exceed the text height. From version 8 such a line counts as 0 high
    // instead of pulling later lines up.
    if (m_contentVersion >= 8 && l->height < 0)
        l->height = 0;
    l->metricsValid = true;
}

// With one character format and one paragraph format the first line's height stands for all lines,
// which spares textHeight the walk. The result 0 tells the caller to add up the lines itself.
int32_t RichEdit::uniformLineHeight()
{
    if (charFormatCount() != 1 || paraFormatCount() != 1 || m_lines.empty())
        return 0;
    lineMetrics(0);
    return line(0)->height;
}

bool RichEdit::startsParagraph(int32_t lineIndex) const
{
    if (lineIndex == 0)
        return true;
    const ELine* previous = line(lineIndex - 1);
    return previous->chars.empty() || previous->endsParagraph();
}

// Per-line margins apply only while the field has images. A stored 0 means no override for that
// line, and callers use out only when the result is true.
bool RichEdit::nthLineOverride(const EParaFormat& para, int32_t lineIndex, bool right, int32_t& out) const
{
    if (imageTags.empty() || lineIndex >= para.overrideCount())
        return false;
    out = (right ? para.rightMarginOverrides : para.leftMarginOverrides)[static_cast<size_t>(lineIndex)];
    return out != 0;
}

void RichEdit::wrapMargins(int32_t lineIndex, int32_t& left, int32_t& right)
{
    const EParaFormat& para = lineParaFormat(lineIndex);
    int32_t l = para.leftMargin, r = para.rightMargin, o = 0;
    // An override can widen a margin but not narrow it. It is compared before scaling, so
    // overrides are in the same unit as the paragraph's margins.
    if (nthLineOverride(para, lineIndex, false, o))
        l = std::max(l, o);
    if (nthLineOverride(para, lineIndex, true, o))
        r = std::max(r, o);
    left = deviceScaleLength(l, false);
    right = deviceScaleLength(r, false);
}

ELineBox RichEdit::lineBox(int32_t lineIndex)
{
    const EParaFormat& para = lineParaFormat(lineIndex);
    ELineBox box {};
    box.para = &para;
    // The paragraph indent applies to its first line only; block indent and bullet indent apply to
    // each line.
    int32_t indent = startsParagraph(lineIndex) ? deviceScaleLength(para.indent, false) : 0;
    indent += deviceScaleLength(para.blockIndent, false);
    if (para.bullet)
        indent += deviceScaleLength(kBulletIndent, false);
    box.totalIndent = indent;
    wrapMargins(lineIndex, box.left, box.right);
    // An empty layout rectangle lays out from 0 with no room.
    int32_t xmin = m_layoutRect.isEmpty() ? 0 : m_layoutRect.xmin;
    int32_t xmax = m_layoutRect.isEmpty() ? 0 : m_layoutRect.xmax;
    // Below version 8 a negative indent can start the text left of the rectangle. With xmin 0,
    // indent -400 and left margin 100 the line starts at -300; from version 8 it starts at 0.
    if (m_contentVersion < 8)
        box.start = std::min(xmin + indent + box.left, xmax);
    else
        box.start = std::min(xmin + std::max(0, indent + box.left), xmax);
    box.room = std::max(0, xmax - box.start - box.right);
    return box;
}

// Measures count characters with the format of the first one, so the caller must pass a piece that
// has a single format, with from inside the line. A password is measured as asterisks, the
// following character included.
double RichEdit::measureRun(int32_t lineIndex, int32_t from, int32_t count, double x, bool password)
{
    ELine* l = line(lineIndex);
    selectFormat(l->chars[static_cast<size_t>(from)].charFormat);
    std::vector<uint16_t> units(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        units[static_cast<size_t>(i)] = password ? uint16_t('*') : l->chars[static_cast<size_t>(from + i)].ch;
    int32_t end = l->count() - (l->endsParagraph() ? 1 : 0);
    uint16_t next = 0;
    bool hasNext = from + count < end - 1;
    if (hasNext)
        next = password ? uint16_t('*') : l->chars[static_cast<size_t>(from + count)].ch;
    return m_device->measureChars(units.data(), hasNext ? &next : nullptr, count, x);
}

double RichEdit::measureLine(
    int32_t lineIndex, int32_t first, int32_t n, int32_t* rightOut, bool widthOnly, bool unaligned, double startOffset)
{
    DeviceScope scope(m_device);
    // Heights are settled here and not in measureLineText, which wrapLineAtWidth calls directly
    // because breaking needs only horizontal positions.
    lineMetrics(lineIndex);
    return measureLineText(lineIndex, first, n, rightOut, widthOnly, unaligned, startOffset);
}

double RichEdit::measureLineText(
    int32_t lineIndex, int32_t first, int32_t n, int32_t* rightOut, bool widthOnly, bool unaligned, double startOffset)
{
    // Returns the x of the left edge of character n, walking the line in runs and tabs. rightOut
    // asks for the line's right end and forces a walk to it; widthOnly takes off the start of the
    // box; unaligned leaves out the alignment shift. startOffset only moves the x handed to the
    // device and is not part of the result.
    DeviceScope scope(m_device);
    ELine* l = line(lineIndex);
    int32_t end = l->count() - (l->endsParagraph() ? 1 : 0);
    ensureMetrics(charFormat);
    ELineBox box = lineBox(lineIndex);
    const EParaFormat& para = *box.para;
    bool password = flags & kPassword;

    double trailingWidth = 0;
    int32_t trailingCount = 0;
    bool lastOfParagraph = lineIndex == lineCount() - 1;
    // Spaces at the end of a line must not push right-aligned or centred text aside, so their
    // width is gathered from the back until another character appears. The same scan finds the
    // line feed that marks the last line of a paragraph, which is not justified.
    if (m_contentVersion >= 8 && !unaligned && para.align != EParaFormat::kLeft) {
        for (int32_t i = l->count() - 1; i >= 0; --i) {
            uint16_t ch = l->chars[static_cast<size_t>(i)].ch;
            if (ch == 10) {
                lastOfParagraph = true;
                continue;
            }
            if (ch == 13)
                continue;
            if (ch != 32 && ch != 160)
                break;
            trailingWidth += measureRun(lineIndex, i, 1, 0, password);
            ++trailingCount;
        }
    }

    double x = box.start;
    double result = 0;
    bool reached = false;
    int32_t i = std::max(first, 0);
    // Unaligned measuring without the line end stops at n.
    bool wholeLine = rightOut || !unaligned;
    while (i < end && (wholeLine || i < n)) {
        // Position n falls on the start of a run or a tab, so no partial measuring is needed.
        if (i == n) {
            result = x;
            reached = true;
        }
        const EChar& c = l->chars[static_cast<size_t>(i)];
        if (c.ch == 9 && !password) {
            ECharFormat* f = c.charFormat < m_charFormats.size() ? &m_charFormats[c.charFormat] : &charFormat;
            ensureMetrics(*f);
            if (para.tabStops.empty()) {
                // Without tab stops a tab goes to the next multiple of four half heights, counted
                // from 0 and not from the start of the line. With midHeight 120 the step is 480: x
                // = 500 moves to 960, and x = 480 also moves to 960, as a tab never stays in
                // place.
                int32_t step = 4 * f->midHeight;
                if (step > 0)
                    x = (std::floor(x / step) + 1) * step;
            } else {
                int32_t xmin = m_layoutRect.isEmpty() ? 0 : m_layoutRect.xmin;
                // The first stop beyond x wins, so the list is expected in ascending order. Stops
                // are scaled by 20 to twips and count from the left margin. With no stop beyond x
                // the tab has no width.
                for (int32_t stop : para.tabStops) {
                    double s = xmin + box.left
                        + deviceScaleLength(
                            static_cast<int32_t>(std::min<int64_t>(int64_t(stop) * 20, INT32_MAX)), false);
                    if (s > x) {
                        x = s;
                        break;
                    }
                }
            }
            ++i;
            continue;
        }
        // The run, found only past n when the line's end is not wanted.
        int32_t j = i;
        // A run ends at a format change or a tab; in a password field tabs are masked too and do
        // not end it. When the line end is not wanted, j goes at most one past n, just enough for
        // the next test to see that n lies inside the run.
        while (j < end && (wholeLine || j <= n) && l->chars[static_cast<size_t>(j)].charFormat == c.charFormat
            && (password || l->chars[static_cast<size_t>(j)].ch != 9))
            ++j;
        // The prefix up to n is measured by itself. When the line end is wanted, the whole run is
        // measured again below, so x does not inherit the cut.
        if (i < n && n < j) {
            double partial = measureRun(lineIndex, i, n - i, x + startOffset, password);
            result = x + partial;
            reached = true;
            // Without the line's end nothing after n is measured: asking for a prefix of a long
            // run costs the prefix.
            if (!wholeLine)
                break;
        }
        x += measureRun(lineIndex, i, j - i, x + startOffset, password);
        i = j;
    }
    // A position at or beyond the end of the text on this line gets the x after the last
    // character.
    if (!reached)
        result = x;
    double lineEnd = x;

    if (!unaligned) {
        double width = lineEnd - box.start - (m_contentVersion >= 8 ? trailingWidth : 0);
        double extra = box.room - width;
        double shift = 0;
        switch (para.align) {
        case EParaFormat::kRight:
            // Right alignment leaves one unit free at the edge: 101 units of spare room shift the
            // line by 100. Centring the same line shifts it by 50.
            shift = extra - 1;
            break;
        case EParaFormat::kCenter:
            shift = static_cast<int32_t>(extra) >> 1;
            break;
        case EParaFormat::kJustify:
            if (m_contentVersion >= 8) {
                int32_t spaces = 0, before = 0;
                for (int32_t k = 0; k < end; ++k) {
                    if (l->chars[static_cast<size_t>(k)].ch == 32) {
                        ++spaces;
                        // Counts the spaces ahead of position n, as each of them has already taken
                        // its share of the spare room.
                        if (k >= 1 && k <= n - 1)
                            ++before;
                    }
                }
                int32_t inner = spaces - trailingCount;
                // The spare room is spread over the spaces inside the line. With 600 units, 3
                // inner spaces and 2 of them before n, the shift is 400. Past the inner spaces the
                // full amount applies.
                if (!lastOfParagraph && inner >= 1)
                    shift = inner < before
                        ? extra
                        : static_cast<double>(static_cast<int64_t>(before * static_cast<int64_t>(extra) / inner));
            }
            break;
        default:
            break;
        }
        // A line wider than its room has a negative shift, which is ignored: it starts at the
        // box's left and overflows on the right.
        if (shift >= 1) {
            lineEnd += shift;
            result += shift;
        }
    }
    if (rightOut)
        *rightOut = static_cast<int32_t>(lineEnd);
    return widthOnly ? result - box.start : result;
}

double RichEdit::charX(int32_t lineIndex, int32_t position, int32_t* lineEnd, bool unaligned)
{
    // For a line that does not exist, lineEnd is not written, so callers set it beforehand.
    if (lineIndex < 0 || lineIndex >= lineCount())
        return 0;
    return measureLine(lineIndex, 0, position, lineEnd, false, unaligned, 0);
}

// ---- Wrapping ----

// Wraps line i of count characters at the layout rectangle's width less its margins: the break
// before the width (or the characters that fit, without one), the spaces and a terminator after it
// kept on the line; true when the line was split there.
bool RichEdit::wrapLineAtWidth(int32_t i, int32_t count, int32_t meanWidth)
{
    ELine* l = line(i);
    flowLeadingImage(i);
    int32_t xmin = m_layoutRect.xmin, xmax = m_layoutRect.xmax, w = xmax - xmin;
    int32_t left = 0, right = 0;
    wrapMargins(i, left, right);
    // Both limits are held inside the rectangle, and r never falls left of lx. With a rectangle
    // from 0 to 4000 and margins 200 and 300 they are 200 and 3700. Indents are absent here
    // because the measured x values already start after them.
    int32_t lx = std::min(xmin + std::min(w, left), xmax);
    int32_t r = std::max({ xmax - std::min(w, right), xmin, lx });
    // p, the first terminator or the last character, is found only as far as a step asks:
    // pUpTo(cap) is min(p, cap), scanning each character once per line.
    int32_t p = -1;
    int32_t scanned = 0;
    auto pUpTo = [&](int32_t cap) {
        while (p < 0 && scanned <= cap && scanned < count) {
            if (isTerminator(l->chars[static_cast<size_t>(scanned)].ch))
                p = scanned;
            ++scanned;
        }
        if (p < 0 && scanned >= count)
            p = count - 1;
        return p >= 0 ? std::min(p, cap) : cap;
    };
    // Past the end this yields 0, so the break test for the last character can ask for a follower.
    auto ch = [&](int32_t k) { return k < count ? l->chars[static_cast<size_t>(k)].ch : uint16_t(0); };
    auto breakAt = [&](int32_t k) { return canBreakBetween(ch(k), ch(k + 1)); };
    // The width of characters from..to inclusive, unaligned.
    auto x = [&](int32_t n) { return measureLineText(i, 0, n, nullptr, false, true, 0); };
    // A piece's width is the difference of two positions in the line, so a tab in it gets the
    // width it has there. Measured alone it would land on another stop.
    auto width = [&](int32_t from, int32_t to) { return to < from ? 0.0 : x(to + 1) - x(from); };
    int32_t u = count - 1;
    if (meanWidth >= 1) {
        // Guesses the last character that fits, so that a long paragraph is not measured in full.
        // With 3500 units of room and a mean of 70, v is 50 and u is 49. The steps below correct
        // the guess in both directions.
        int32_t v = (r - lx) / meanWidth;
        if (v >= 1) {
            u = v - 1;
            if (u == 0)
                u = v;
        }
        if (u >= count)
            u = count - 1;
    }
    u = pUpTo(u);
    int32_t d = u;
    bool found = false;
    // Goes back from the guess to the nearest allowed break. From here on d is the last character
    // kept on the line; without a break it stays at the guess.
    for (int32_t k = u; k >= 0; --k) {
        if (breakAt(k)) {
            d = k;
            found = true;
            break;
        }
    }
    bool foundFirst = found;
    double e = x(std::min(count, d + 1));
    if (static_cast<int32_t>(e) > r) {
        // Too wide: drop one breakable piece after another from the end. g becomes the first
        // character of the last piece, and when no earlier break exists the next loop takes over.
        while (found && static_cast<int32_t>(e) > r) {
            int32_t g = d;
            while (g >= 1 && !canBreakBetween(ch(g - 1), ch(g)))
                --g;
            if (g < 1) {
                found = false;
                break;
            }
            e -= width(g, d);
            d = g - 1;
        }
        // No break helps, so the line is cut inside a word, character by character. It stops at d
        // = 0: one character stays even in a box too narrow for it, and wrapping still advances.
        while (static_cast<int32_t>(e) > r && d > 0) {
            e -= width(d, d);
            --d;
        }
    } else {
        bool accepted = false;
        while (static_cast<int32_t>(e) < r) {
            // The search for the next break looks ahead no further than one character per unit of
            // room left. With d = 49, e = 3400 and r = 3700 it ends at 350, however long the
            // paragraph is.
            int32_t limit = pUpTo(d + 1 + std::max(0, r - static_cast<int32_t>(e)));
            int32_t t = -1;
            for (int32_t k = d + 1; k <= limit && k < count; ++k) {
                if (breakAt(k)) {
                    t = k;
                    break;
                }
            }
            if (t >= 0) {
                double wd = width(d + 1, t);
                // The next piece is taken only if it fits whole; otherwise the line ends at the
                // break already found.
                if (e + wd <= r) {
                    d = t;
                    e += wd;
                    accepted = true;
                    continue;
                }
                break;
            }
            // p - d < r - e needs p below cap; a p at or past cap fails it.
            int32_t cap = d + 1 + static_cast<int32_t>(std::ceil(std::max(0.0, r - e)));
            // No break lies ahead within reach, so the remaining text up to the terminator or the
            // last character is taken if it fits completely.
            int32_t q = pUpTo(cap);
            if (q < cap && q - d < r - e && d + 1 <= q) {
                double wd = width(d + 1, q);
                if (e + wd < r) {
                    d = q;
                    e += wd;
                    accepted = true;
                }
            }
            break;
        }
        // The guess fell inside a word that has no break. From version 9 the line is filled up
        // character by character; in older versions it ends where the guess put it.
        if (m_contentVersion >= 9 && !foundFirst && !accepted) {
            // The condition holds while d + 1 does not lie beyond the first terminator or the last
            // character.
            while (pUpTo(d + 1) == d + 1) {
                double wd = width(d + 1, d + 1);
                if (e + wd >= r)
                    break;
                ++d;
                e += wd;
            }
        }
    }
    // Spaces after the break stay on this line even beyond the width, so the next line does not
    // begin with them.
    while (d + 1 < count && (ch(d + 1) == 32 || ch(d + 1) == 160))
        ++d;
    if (d + 1 < count && isTerminator(ch(d + 1)))
        ++d;
    // Splits only if text remains and no terminator lies within the part kept. Otherwise the
    // result is false and wrapParagraph makes the split at the terminator.
    if (d + 1 < count && pUpTo(d + 1) == d + 1) {
        splitLineAfter(i, d + 1);
        flowImagesAfterLine(i);
        return true;
    }
    return false;
}

// Breaks one paragraph from the given line on and returns the index of its last line. Lines of an
// earlier layout are joined back one at a time when the current line has room, so text also flows
// up after a widening or a deletion.
int32_t RichEdit::wrapParagraph(int32_t lineIndex, int32_t meanWidth)
{
    DeviceScope scope(m_device);
    int32_t i = lineIndex;
    while (i < lineCount()) {
        ELine* l = line(i);
        int32_t count = l->count();
        // The width comes first here, and only a line that was not split by it is searched for
        // terminators. An empty layout rectangle has no width to wrap at, so such text breaks at
        // terminators alone.
        bool splitHere = count > 0 && wordWrap() && !m_layoutRect.isEmpty() && wrapLineAtWidth(i, count, meanWidth);
        if (splitHere) {
            ++i;
            continue;
        }
        // A terminator before the last character ends the line there.
        for (int32_t k = 0; k + 1 < l->count(); ++k) {
            if (isTerminator(l->chars[static_cast<size_t>(k)].ch)) {
                splitLineAfter(i, k + 1);
                flowImagesAfterLine(i);
                splitHere = true;
                break;
            }
        }
        if (splitHere) {
            ++i;
            continue;
        }
        if (l->endsParagraph()) {
            // Text that ends with a terminator needs an empty line after it, so one is added when
            // this was the last line.
            if (i == lineCount() - 1)
                insertLine(lineCount());
            else if (line(i + 1)->count() > 0)
                flowImagesAfterLine(i);
            return i;
        }
        if (i + 1 >= lineCount())
            return i;
        // The line neither ended its paragraph nor was split, so it takes in the next line and is
        // tried again with the longer text.
        joinNextLine(i);
    }
    return i;
}

// Splits the line at most once and returns true if it did; the caller goes on with the remainder.
// Unlike wrapParagraph it looks for terminators before it looks at the width.
bool RichEdit::wrapLineLegacy(int32_t lineIndex, int32_t meanWidth)
{
    (void)meanWidth;
    DeviceScope scope(m_device);
    int32_t i = lineIndex;
    while (i < lineCount()) {
        ELine* l = line(i);
        int32_t count = l->count();
        // Hard line ends first: each terminator ends a line.
        for (int32_t k = 0; k + 1 < count; ++k) {
            if (isTerminator(l->chars[static_cast<size_t>(k)].ch)) {
                splitLineAfter(i, k + 1);
                flowImagesAfterLine(i);
                return true;
            }
        }
        if (count > 0 && wordWrap() && !m_layoutRect.isEmpty()) {
            flowLeadingImage(i);
            int32_t left = 0, right = 0;
            wrapMargins(i, left, right);
            int32_t r = std::max(m_layoutRect.xmax - right, m_layoutRect.xmin);
            int32_t end = count - (l->endsParagraph() ? 1 : 0);
            // The last character that still fits (x grows with the count: a binary search).
            int32_t low = 0, high = end;
            while (low < high) {
                // The midpoint is rounded up, because low = mid would otherwise repeat forever
                // once low and high are neighbours. The search ends with low as the number of
                // characters that fit: 50 of them give m = 49.
                int32_t mid = low + (high - low + 1) / 2;
                if (measureLine(i, 0, mid, nullptr, false, true, 0) > r)
                    high = mid - 1;
                else
                    low = mid;
            }
            int32_t m = low - 1;
            // Reached only when some text does not fit. Raising m to 0 keeps one character on the
            // line even if none fits.
            if (m < end - 1) {
                m = std::max(m, 0);
                auto ch = [&](int32_t k) { return k < count ? l->chars[static_cast<size_t>(k)].ch : uint16_t(0); };
                int32_t breakAfter = -1;
                // A space or line feed right after the fitting text is kept on this line, although
                // it lies beyond the width.
                if (ch(m + 1) == 10 || ch(m + 1) == 32) {
                    breakAfter = m + 1;
                } else {
                    for (int32_t k = m; k >= 0; --k) {
                        if (canBreakBetween(ch(k), ch(k + 1))) {
                            breakAfter = k;
                            break;
                        }
                    }
                    // Without any break the word is cut after the last character that fits.
                    if (breakAfter < 0)
                        breakAfter = m;
                }
                if (breakAfter + 1 < count) {
                    splitLineAfter(i, breakAfter + 1);
                    flowImagesAfterLine(i);
                    return true;
                }
            }
        }
        if (l->endsParagraph()) {
            if (i == lineCount() - 1)
                insertLine(lineCount());
            else if (line(i + 1)->count() > 0)
                flowImagesAfterLine(i);
            return false;
        }
        if (i + 1 >= lineCount())
            return false;
        joinNextLine(i);
    }
    return false;
}

// ---- Scrolling ----

int32_t RichEdit::textWidth()
{
    if (m_textWidthCache != -1)
        return m_textWidthCache;
    int32_t widest = 0;
    for (int32_t i = 0; i < lineCount(); ++i) {
        int32_t end = 0;
        double x0 = charX(i, 0, &end, false);
        // Before version 7 the width counts from the layout rectangle, so it includes indents and
        // alignment shift. From version 7 it counts from where the line's own text starts.
        int32_t from
            = m_contentVersion < 7 ? (m_layoutRect.isEmpty() ? 0 : m_layoutRect.xmin) : static_cast<int32_t>(x0);
        widest = std::max(widest, end - from);
    }
    m_textWidthCache = widest;
    return widest;
}

int32_t RichEdit::textHeight()
{
    int32_t counted = lineCount();
    // The empty line after a final terminator exists for editing, so a field that cannot be edited
    // does not count it.
    if (notEditable() && counted > 0 && line(counted - 1)->count() == 0)
        --counted;
    if (counted <= 0)
        return 0;
    bool dropLeading = counted > 1 && m_contentVersion >= 8;
    if (int32_t h = uniformLineHeight()) {
        return h * counted - (dropLeading ? line(0)->leading : 0);
    }
    int32_t total = 0;
    for (int32_t i = 0; i < counted; ++i) {
        lineMetrics(i);
        total += line(i)->height;
    }
    return total - (dropLeading ? line(counted - 1)->leading : 0);
}

// Finds the highest line from which the rest of the text still fits in the box, adding up heights
// from the bottom. With 10 lines of 240, leading 40 included, and a box 680 high, three lines fit
// and the result is 7.
int32_t RichEdit::maxScrollV()
{
    if (lineCount() < 2)
        return 0;
    int32_t n = lineCount();
    if (notEditable() && line(n - 1)->count() == 0)
        --n;
    if (n <= 0)
        return 0;
    int32_t boxHeight = m_layoutRect.isEmpty() ? 0 : m_layoutRect.ymax - m_layoutRect.ymin;
    lineMetrics(n - 1);
    int64_t acc = 0;
    // Takes the last line's leading off in advance, since the loop adds it back. The leading below
    // the last line then does not cost a line of scrolling.
    if (m_contentVersion >= 8 && line(n - 1)->leading > 0)
        acc = -line(n - 1)->leading;
    // Starting at the last line keeps it reachable even when it is taller than the box.
    int32_t top = n - 1;
    for (int32_t i = n - 1; i >= 0; --i) {
        lineMetrics(i);
        ELine* l = line(i);
        int64_t need = acc + l->ascent + l->descent;
        if (m_contentVersion >= 8 && l->leading > 0)
            need += l->leading;
        if (need > boxHeight)
            break;
        acc += l->height;
        top = i;
    }
    return std::min(top, lineCount() - 1);
}

void RichEdit::setScrollV(int32_t lineIndex)
{
    // Scrolling to the top needs no limit, which saves measuring the lines.
    m_scrollV = lineIndex == 0 ? 0 : std::max(std::min(lineIndex, maxScrollV()), 0);
}

void RichEdit::notifyScroll()
{
    if (!m_host || contentVersion() < 6)
        return;
    const int32_t now[4] = { m_scrollV, maxScrollV(), m_scrollH, maxScrollH() };
    // The host hears only of changes, in position or in limits.
    if (std::equal(std::begin(now), std::end(now), std::begin(m_reportedScroll)))
        return;
    // Stored before the event goes out, so a nested call during the event finds equal values and
    // returns.
    std::copy(std::begin(now), std::end(now), std::begin(m_reportedScroll));
    if (m_host->hasScriptObject())
        m_host->dispatchScroll();
    // The images follow the text to its new scroll position.
    positionImages();
}

void RichEdit::syncNativeEditRect()
{
    SRECT rect;
    if (m_host && !notEditable() && m_host->nativeEditsField() && m_host->ownerStageRect(rect)) {
        const SRECT& last = m_lastDrawRect;
        if (rect.xmin != last.xmin || rect.xmax != last.xmax || rect.ymin != last.ymin || rect.ymax != last.ymax) {
            m_lastDrawRect = rect;
            m_host->setNativeEditRect(rect);
        }
        return;
    }
    // Forgets the rectangle last sent, so that it is sent again when native editing resumes in the
    // same place.
    m_lastDrawRect = SRECT::empty();
}

// Moves by delta within the limits and returns the maximum, not the new position.
int32_t RichEdit::scrollVBy(int32_t delta)
{
    int32_t max = maxScrollV();
    m_scrollV = std::max(std::min(max, m_scrollV + delta), 0);
    return max;
}

int32_t RichEdit::maxScrollH()
{
    if (wordWrap())
        return 0;
    int32_t xmin = m_layoutRect.isEmpty() ? 0 : m_layoutRect.xmin;
    int32_t xmax = m_layoutRect.isEmpty() ? 0 : m_layoutRect.xmax;
    int32_t w = 0;
    for (int32_t i = 0; i < lineCount(); ++i) {
        int32_t end = 0;
        charX(i, 0, &end, false);
        w = std::max(w, end - xmin);
    }
    // An editable field gets extra room for the caret after the text, a quarter of the box but at
    // least 16. With a box of 4000 and text of 5000 the maximum is 5000 + 1000 - 4000 = 2000.
    if (!notEditable())
        w += std::max((xmax - xmin) / 4, 16);
    return std::max(xmin + w - xmax, 0);
}

void RichEdit::setScrollH(int32_t x)
{
    // Wrapped or non-selectable fields stay at 0 unless kScrollHSet is set. The test for 0 comes
    // first and avoids measuring each line.
    if (x != 0 && (!(flags & (kWordWrap | kNoSelect)) || (flags & kScrollHSet)))
        m_scrollH = std::max(std::min(x, maxScrollH()), 0);
    else
        m_scrollH = 0;
}

int32_t RichEdit::visibleLineCount()
{
    if (m_layoutRect.isEmpty())
        return 1;
    // Summed wide: the metrics of a huge font would overflow.
    int64_t y = m_layoutRect.ymin;
    int32_t counted = 0;
    for (int32_t i = m_scrollV; i < lineCount(); ++i) {
        lineMetrics(i);
        ELine* l = line(i);
        // A line counts when its ascent and descent fit; its leading may hang below the box. The
        // result is at least 1, so callers can treat the top line as visible.
        if (y + l->ascent + l->descent > m_layoutRect.ymax)
            break;
        y += l->height;
        ++counted;
    }
    return std::max(counted, 1);
}

int32_t RichEdit::heightAboveScroll()
{
    int32_t h = 0;
    for (int32_t i = 0; i < m_scrollV && i < lineCount(); ++i) {
        lineMetrics(i);
        h += line(i)->height;
    }
    return h;
}

void RichEdit::scrollToCaret()
{
    int32_t l, o;
    locateChar(m_selectionEnd, l, o);
    if (l >= lineCount())
        return;
    if (l < m_scrollV) {
        m_scrollV = l;
    } else {
        int32_t visible = visibleLineCount();
        if (l >= m_scrollV + visible)
            m_scrollV = std::max(std::min(maxScrollV(), l - visible + 1), 0);
    }
    if (wordWrap() || m_layoutRect.isEmpty())
        return;
    int32_t xmin = m_layoutRect.xmin, xmax = m_layoutRect.xmax, width = xmax - xmin;
    // Text narrower than the box needs no horizontal scrolling, so an old offset is removed.
    if (textWidth() < width) {
        setScrollH(0);
        return;
    }
    bool rightAligned = lineParaFormat(l).align == EParaFormat::kRight;
    auto c = static_cast<int32_t>(charX(l, o, nullptr, false)) - m_scrollH;
    int32_t step = std::max(width / 4, 16);
    int32_t limit = rightAligned ? xmax - 1 : (autoSize != kAutoSizeNone && m_contentVersion >= 9 ? xmax : xmax - 4);
    // Scrolling goes in steps of a quarter of the box, so typing at the edge does not move the
    // text with each character. With a step of 1000 an overshoot of 30 scrolls by 1000.
    auto roundUp = [step](int32_t v) { return (v + step - 1) / step * step; };
    // Here c is the caret's x in the scrolled view. Right-aligned text moves by the exact distance
    // and keeps the caret at the limit; other text moves in whole steps, and only when the caret
    // leaves the view.
    if (c < xmin)
        setScrollH(m_scrollH - (rightAligned ? xmin - c : roundUp(xmin - c)));
    else if (c < limit)
        setScrollH(rightAligned ? m_scrollH + c - limit : m_scrollH);
    else
        setScrollH(m_scrollH + (rightAligned ? c - limit : roundUp(c - limit)));
}

// ---- Autosize ----

void RichEdit::setAutoSize(int32_t kind)
{
    // Only records the kind and drops the metrics; the new box is worked out when getBounds is
    // called.
    autoSize = kind;
    invalidateLayout();
}

void RichEdit::holdTextHeight()
{
    // The text's height went through the inverse device matrix and comes back through the device
    // matrix as the layout rectangle's: each rounds, and a box a device twip short of the text
    // leaves its last line undrawn. The box grows until its layout rectangle holds the text.
    if (embedded() || !m_inverseValid)
        return;
    const int32_t height = textHeight();
    if (height <= 0)
        return;
    // Each step adds one twip to the bottom. Eight at most are tried, enough for rounding but no
    // real growth of the box.
    for (int32_t step = 0; step < 8; ++step) {
        SRECT layout = m_bounds;
        layout.inset(40);
        if (layout.isEmpty())
            return;
        m_deviceMatrix.transformRect(layout, layout);
        if (layout.isEmpty() || layout.ymax - layout.ymin >= height)
            return;
        ++m_bounds.ymax;
    }
}

void RichEdit::holdImages()
{
    if (imageTags.empty())
        return;
    const int32_t unit = deviceScaleLength(2000, true);
    // 2000 twips are 100 pixels, so this factor turns device units into pixels. An image top of
    // 400 at a unit of 2000 becomes 20.
    const double ppu = unit == 0 ? 1 : 100.0 / unit;
    for (const ImageTag& t : imageTags) {
        const auto top = static_cast<int32_t>(t.top * ppu);
        // The image's lower edge in twips, with its vertical space counted above and below: a top
        // of 20, height 50 and space 5 give 1600 below ymin. The sum is 64 bits wide and clamped
        // before it is stored.
        const int64_t bottom = m_bounds.ymin + (int64_t(top) + t.height + 2 * int64_t(t.vspace)) * 20;
        m_bounds.ymax
            = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(m_bounds.ymax, bottom), INT32_MIN, INT32_MAX));
        if (m_contentVersion > 10 && !wordWrap()) {
            const int64_t right = m_bounds.xmin + (int64_t(t.width) + 2 * int64_t(t.hspace)) * 20;
            m_bounds.xmax = static_cast<int32_t>(
                std::clamp<int64_t>(std::max<int64_t>(m_bounds.xmax, right), INT32_MIN, INT32_MAX));
        }
    }
}

// Returns the box, computing it first for an autosized field. The host's matrix is synchronized
// before anything is measured, since both the line breaks and the way back to twips depend on it.
SRECT RichEdit::getBounds()
{
    if (autoSize == kAutoSizeNone)
        return m_bounds;
    if (m_host)
        m_host->syncDeviceMatrix();
    // Bounds that changed since the layout rectangle was derived (an earlier autosize, a new width
    // or height) lay the text out again first: a field made 0 high has no layout rectangle, so its
    // text did not wrap, and its autosized height would stay one line.
    if (boundsDirty)
        setDeviceMatrix(m_deviceMatrix);
    if (m_autoSizeValid)
        return m_bounds;
    DeviceScope scope(m_device);
    int32_t extra = 0;
    // From version 8 textWidth leaves out margins and indents, so the largest sum of them over the
    // lines is added here.
    if (m_contentVersion >= 8) {
        for (int32_t i = 0; i < lineCount(); ++i) {
            ELineBox box = lineBox(i);
            extra = std::max(extra, box.right + std::max(0, box.totalIndent + box.left));
        }
    }
    SRECT text = { 0, extra + textWidth(), 0, textHeight() };
    // Leaves room for the caret after the last character.
    if (!notEditable()) {
        ensureMetrics(charFormat);
        text.xmax += charFormat.midHeight / 2;
    }
    // Text sizes are in device units and the bounds in twips, hence the inverse matrix before the
    // gutter is added.
    if (!embedded() && m_inverseValid)
        m_inverseMatrix.transformRect(text, text);
    text.outset(40);
    SRECT old = m_bounds;
    int32_t w = text.xmax - text.xmin;
    // A wrapped field keeps its width and only grows or shrinks in height. Otherwise the alignment
    // decides what stays fixed: the right edge, the middle or the left edge.
    if (!wordWrap()) {
        if (autoSize == kAutoSizeRight) {
            m_bounds.xmin = m_bounds.xmax - w;
        } else if (autoSize == kAutoSizeCenter) {
            int32_t mid = (m_bounds.xmin + m_bounds.xmax) / 2;
            m_bounds.xmin = mid - w / 2;
            m_bounds.xmax = mid + w / 2;
        } else {
            m_bounds.xmax = m_bounds.xmin + w;
        }
    }
    m_bounds.ymax = m_bounds.ymin + (text.ymax - text.ymin);
    // Both helpers only enlarge the box, so they must run after the bottom edge has been set from
    // the text.
    holdTextHeight();
    holdImages();
    // The layout rectangle still belongs to the old box, so the next call derives it again. The
    // top edge is not compared because autosizing does not move it.
    if (old.xmin != m_bounds.xmin || old.xmax != m_bounds.xmax || old.ymax != m_bounds.ymax)
        boundsDirty = true;
    m_scrollV = m_scrollH = 0;
    m_autoSizeValid = true;
    return m_bounds;
}

} // namespace tapestry
