/*
 * Tracks which run of linked characters the pointer is on and restyles it while it is hovered or
 * pressed. updateLinkHover finds the run, puts back the characters saved for the previous one,
 * saves the new run through copyChars and then applies the style sheet's format. The copy kept in
 * m_hoverLink is what makes the restyling reversible, so restoring has to come before saving.
 */
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/TextStyleSheet.h"

#include <algorithm>

namespace tapestry {

namespace {

// An equal format index settles it at once; a different format still counts when its url is equal,
// so a link with differently formatted words stays one run.
bool sameLink(const RichEdit& field, const EChar& c, uint16_t format, const std::string& url)
{
    if (c.charFormat == format)
        return true;
    const ECharFormat* f = field.charFormatAt(c.charFormat);
    return f && f->url == url;
}

} // namespace

std::vector<EChar> RichEdit::copyChars(int32_t begin, int32_t end) const
{
    std::vector<EChar> out;
    EChar c;
    for (int32_t p = begin; p < end && getChar(p, c); ++p)
        out.push_back(c);
    return out;
}

// Overwrites characters in place from begin, stepping over empty or used-up lines, and stops
// quietly if the text ends before the saved characters do.
void RichEdit::restoreChars(int32_t begin, const std::vector<EChar>& saved)
{
    int32_t l, o;
    locateChar(begin, l, o);
    for (const EChar& c : saved) {
        while (l < lineCount() && o >= line(l)->count()) {
            ++l;
            o = 0;
        }
        if (l >= lineCount())
            break;
        ELine* ln = line(l);
        ln->chars[static_cast<size_t>(o)] = c;
        ln->invalidateMetrics();
        ++o;
    }
    markMeasurementsStale();
}

void RichEdit::updateLinkHover(int32_t x, int32_t y)
{
    if (embedded() && m_inverseValid) {
        SPOINT p { x, y };
        m_inverseMatrix.transformPoint(p, p);
        x = p.x;
        y = p.y;
    }
    int32_t state = 0, begin = -1, end = -1;
    const SRECT& r = m_layoutRect;
    if (!r.isEmpty() && x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax && !imageAtPoint(x, y, false)) {
        int32_t l, o;
        pointToLineChar(x, y, false, false, l, o);
        int32_t p = charIndexOf(l, o);
        EChar c;
        const ECharFormat* f = getChar(p, c) ? charFormatAt(c.charFormat) : nullptr;
        if (f && !f->url.empty()) {
            std::string url = f->url;
            begin = p;
            end = p + 1;
            EChar other;
            while (begin > 0 && getChar(begin - 1, other) && sameLink(*this, other, c.charFormat, url))
                --begin;
            while (end < m_textLength && getChar(end, other) && sameLink(*this, other, c.charFormat, url))
                ++end;
            state = m_pointerDown ? 2 : 1;
        }
    }
    // Moves within the same run and state end here, which spares a restore and restyle on each of
    // them.
    if (state == m_hoverLink.state && begin == m_hoverLink.begin && end == m_hoverLink.end)
        return;
    if (m_host)
        m_host->redrawOwner();
    if (!m_hoverLink.savedChars.empty()) {
        int32_t oldBegin = m_hoverLink.begin;
        restoreChars(oldBegin, m_hoverLink.savedChars);
        if (state == 0) {
            int32_t l, o;
            locateChar(oldBegin, l, o);
            relayoutFromLine(std::max(l - 1, 0), 0);
        }
    }
    m_hoverLink.assign(state, begin, end);
    if (state == 0)
        return;
    // Copied before the style is applied; otherwise the hover format would be saved as the
    // original.
    m_hoverLink.savedChars = copyChars(begin, end);
    const TextStyle* style = m_styleSheet ? m_styleSheet->find(state == 2 ? "a:active" : "a:hover") : nullptr;
    if (style) {
        int32_t version = m_contentVersion;
        applyFormatToRange(begin, end, [style, version](ECharFormat& cf, EParaFormat& pf) {
            style->applyCharFormat(cf, version);
            style->applyParaFormat(pf);
        });
    }
}

} // namespace tapestry
