/*
 * Turns pointer input on a text field into selections, scrolling and link openings. handlePointer
 * stores the position and passes it to pressAt, moveTo or releaseAt, which map it to a character
 * index and go through selectUnit or directly to setSelection, where the range is stored, the
 * formats are picked up and the caret is reported. The drag state (m_dragSelecting, the anchor,
 * the unit) set by a press is read by later moves, by the release and by autoScrollTick. A host
 * with a native text controller changes the flow: while its editor is inactive, a drag usually
 * scrolls and the caret is placed only at release.
 */
#include "runtime/text/richedit/BreakRules.h"
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/Utf16Buffer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tapestry {

namespace {

// Drag auto-scroll steps at most this often.
constexpr int64_t kAutoScrollIntervalMs = 100;
// A release within this many units of the press (both axes) is a tap.
constexpr int32_t kTapSlop = 4;

} // namespace

// The end argument is the caret side. Both ends are clamped to the text separately and never
// swapped, so start may be greater than end, and readers that need an ordered range take min and
// max themselves.
void RichEdit::setSelection(
    int32_t start, int32_t end, bool notifyOnly, bool rememberZero, bool updateFormats, bool force)
{
    start = std::clamp(start, 0, m_textLength);
    end = std::clamp(end, 0, m_textLength);
    bool unchanged = start == m_selectionStart && end == m_selectionEnd;
    // With force, an unchanged selection still refreshes the saved range, the caret x and the
    // caret report, but the formats are left alone because their step also tests unchanged.
    if (unchanged && !force)
        return;
    m_selectionStart = start;
    m_selectionEnd = end;
    // A selection of (0, 0) leaves the earlier saved range in place unless rememberZero asks for
    // it.
    if (start != 0 || end != 0 || rememberZero) {
        m_savedSelectionStart = start;
        m_savedSelectionEnd = end;
    }
    int32_t caretLine, caretOffset;
    locateChar(end, caretLine, caretOffset);
    // From version 9 a caret takes the format of the character before it, except at a line start,
    // where that character belongs to the previous line. On a line starting at 3, a caret at 5
    // reads character 4, while a caret at 3 reads character 3. Version 8 steps back only during a
    // drag, without the line test, so the result can be -1, which the later formatPos >= 0 check
    // rejects.
    int32_t formatPos = end;
    if (m_contentVersion >= 9) {
        if (caretOffset > 0 && (start == end || m_dragSelecting))
            --formatPos;
    } else if (m_contentVersion == 8 && m_dragSelecting) {
        --formatPos;
    }
    // The keep flag serves one call: it preserves the column for that selection change and is
    // cleared right after.
    if (!m_keepCaretX) {
        DeviceScope scope(m_device);
        m_caretX = charX(caretLine, caretOffset, nullptr, false);
    }
    m_keepCaretX = false;
    EChar c;
    if (updateFormats && !unchanged && formatPos >= 0 && getChar(formatPos, c)) {
        // Only the first pickup saves the formats. Later selections overwrite charFormat and
        // paraFormat but not the saved pair, as long as m_savedFormatsValid stays set.
        if (!m_savedFormatsValid) {
            m_savedCharFormat = charFormat;
            m_savedParaFormat = paraFormat;
        }
        if (const ECharFormat* f = charFormatAt(c.charFormat))
            charFormat = *f;
        if (m_contentVersion >= 9) {
            if (const EParaFormat* p = paraFormatAt(c.paraFormat))
                paraFormat = *p;
        }
        m_savedFormatsValid = true;
    }
    reportCaretRect(notifyOnly);
    if (notifyOnly)
        return;
    scrollToCaret();
}

// True only when a native controller exists and its editor is inactive. Without a host or a
// controller this is false, so callers must not read false as "the editor is active".
bool RichEdit::nativeControllerIdle() const
{
    return m_host && m_host->hasNativeController() && !m_host->nativeEditorActive();
}

// Returns false when there is nothing to report to or no line to measure, otherwise the host's own
// answer.
bool RichEdit::reportCaretRect(bool notifyOnly)
{
    if (!m_host || !m_host->nativeEditsField() || m_lines.empty())
        return false;
    DeviceScope scope(m_device);
    int32_t l, o;
    locateChar(m_selectionEnd, l, o);
    l = std::min(l, lineCount() - 1);
    int32_t y = m_layoutRect.isEmpty() ? 0 : m_layoutRect.ymin;
    // The caret's top is the sum of the heights of the lines above it, with lineMetrics called
    // before each height is read.
    for (int32_t i = 0; i < l; ++i) {
        lineMetrics(i);
        y += line(i)->height;
    }
    lineMetrics(l);
    auto x0 = static_cast<int32_t>(charX(l, o, nullptr, false));
    // The box spans the character after the caret. At the end of a line there is none, so the box
    // has zero width.
    int32_t x1 = o < line(l)->count() ? static_cast<int32_t>(charX(l, o + 1, nullptr, false)) : x0;
    y -= heightAboveScroll();
    SRECT box { x0 - m_scrollH, x1 - m_scrollH, y, y + line(l)->height };
    // A caret scrolled out of view collapses onto the nearest edge: with r.ymax at 200, a box from
    // 300 to 320 becomes 200 to 200.
    if (!m_layoutRect.isEmpty()) {
        const SRECT& r = m_layoutRect;
        box = { std::clamp(box.xmin, r.xmin, r.xmax), std::clamp(box.xmax, r.xmin, r.xmax),
            std::clamp(box.ymin, r.ymin, r.ymax), std::clamp(box.ymax, r.ymin, r.ymax) };
    }
    if (!embedded() && m_inverseValid)
        m_inverseMatrix.transformRect(box, box);
    return m_host->reportCaretRect(box, notifyOnly);
}

// Steps back until the character before the position is a boundary. With a boundary at index 3 and
// none at 4 or 5, position 6 gives 4; position 4 stays where it is.
int32_t RichEdit::wordStartAt(int32_t pos) const
{
    int32_t i = std::clamp(pos, 0, m_textLength);
    while (i > 0 && !isWordBoundary(i - 1))
        --i;
    return i;
}

// The result is an exclusive end. If the first boundary at or after pos is index 7, a space or
// hyphen there is left out (7), while another boundary character is taken into the word (8).
int32_t RichEdit::wordEndAt(int32_t pos) const
{
    int32_t i = std::clamp(pos, 0, m_textLength);
    while (i < m_textLength && !isWordBoundary(i))
        ++i;
    if (i >= m_textLength)
        return m_textLength;
    EChar c;
    getChar(i, c);
    return isSpaceOrHyphen(c.ch) ? i : i + 1;
}

// Unit 0 takes the range as given and passes notifyOnly, so the field does not scroll to the
// caret. Unit 1 widens both ends to words and unit 2 to paragraphs; other values do nothing.
void RichEdit::selectUnit(int32_t unit, int32_t start, int32_t end)
{
    switch (unit) {
    case 0:
        setSelection(start, end, true);
        break;
    case 1:
        setSelection(wordStartAt(start), wordEndAt(end));
        break;
    case 2: {
        int32_t first = getFirstCharInParagraph(start);
        setSelection(first < 0 ? start : first, getParagraphEnd(end));
        break;
    }
    default:
        break;
    }
}

// Keeps a position from splitting a surrogate pair. With a pair at indexes 4 and 5, position 5
// becomes 6 going forward and 4 going backward; other positions come back unchanged.
int32_t RichEdit::stepOverPair(int32_t pos, bool forward) const
{
    EChar before, at;
    if (pos > 0 && getChar(pos - 1, before) && isHighSurrogate(before.ch) && getChar(pos, at) && isLowSurrogate(at.ch))
        return forward ? pos + 1 : pos - 1;
    return pos;
}

int32_t RichEdit::nearestPosition(int32_t x, int32_t y)
{
    int32_t l, o;
    pointToLineChar(x, y, true, false, l, o);
    return charIndexOf(l, o);
}

// Differs from nearestPosition only in the third argument to pointToLineChar. Double and triple
// clicks use this one, while caret placement on a single click and drags use the other.
int32_t RichEdit::characterUnderPoint(int32_t x, int32_t y)
{
    int32_t l, o;
    pointToLineChar(x, y, false, false, l, o);
    return charIndexOf(l, o);
}

// The unit is kept so that dragUpdate goes on extending by whole words or paragraphs after a
// double or triple click.
void RichEdit::startDrag(int32_t unit, int32_t anchor)
{
    m_selectionUnit = unit;
    m_dragAnchor = m_dragFocus = anchor;
    m_dragSelecting = true;
}

// The event counts as handled unless the branch that runs clears the flag. A cancel clears it at
// once and leaves the drag and button state as they were.
void RichEdit::handlePointer(int32_t x, int32_t y, int32_t type, int32_t clickCount)
{
    m_pointerEventHandled = true;
    if (type == kCancel) {
        m_pointerEventHandled = false;
        return;
    }
    // The untransformed point is kept as well, because the tap test in releaseAt and the link
    // hover work in received coordinates.
    m_receivedX = x;
    m_receivedY = y;
    if (embedded() && m_inverseValid) {
        SPOINT p { x, y };
        m_inverseMatrix.transformPoint(p, p);
        x = p.x;
        y = p.y;
    }
    m_pointerX = x;
    m_pointerY = y;
    switch (type) {
    case kPress:
        pressAt(clickCount);
        m_pointerDown = true;
        break;
    case kMove:
        moveTo();
        break;
    case kRelease:
        releaseAt();
        // Cleared only after releaseAt, which still tests m_pointerDown to finish a running drag.
        m_pointerDown = false;
        break;
    default:
        return;
    }
    updateLinkHover(m_receivedX, m_receivedY);
}

void RichEdit::pressAt(int32_t clickCount)
{
    m_pressTime = m_host ? m_host->playerTimeMs() : 0;
    m_downX = m_dragLastX = m_pointerX;
    m_downY = m_dragLastY = m_pointerY;
    m_downStageX = m_receivedX;
    m_downStageY = m_receivedY;
    m_clickInSelection = false;
    m_pressed = true;
    // Selection mode with the native editor inactive selects from the character under the press.
    if (nativeControllerIdle() && selectable() && m_textInteractionMode == 1) {
        if (!m_dragSelecting)
            startDrag(0, charIndexAtPoint(m_pointerX, m_pointerY));
    } else {
        m_dragSelecting = false;
    }
    if (clickCount <= 0)
        return;
    if (clickCount == 1) {
        std::string url, target;
        bool link = getLinkAtPoint(m_pointerX, m_pointerY, url, target, false);
        // A field that is not selectable claims a single press only when it lands on a link.
        if (!selectable()) {
            m_pointerEventHandled = link;
            return;
        }
        int32_t d = stepOverPair(nearestPosition(m_pointerX, m_pointerY), true);
        int32_t a = std::min(m_selectionStart, m_selectionEnd);
        int32_t b = std::max(m_selectionStart, m_selectionEnd);
        // The end is exclusive: with 3 to 8 selected, a press at 3 to 7 is inside and one at 8 is
        // not. The selection survives such a press, and releaseAt collapses it if no drag follows.
        if (a < b && d >= a && d < b) {
            m_clickInSelection = true;
            return;
        }
        bool controller = m_host && m_host->hasNativeController();
        // A press during an unfinished composition range, both ends included, hands the current
        // selection to the host; a press elsewhere ends the composition.
        if (editable() && controller && !m_imeComposing && m_imeStart < m_imeEnd) {
            if (d >= m_imeStart && d <= m_imeEnd)
                m_host->nativeTakeSelection(m_selectionStart, m_selectionEnd);
            else
                m_host->nativeEndComposition();
        }
        // Placing the caret waits for the release, since the press may turn into a scroll, and
        // dragScroll then drops the pending placement.
        if (nativeControllerIdle()) {
            m_pendingCaretPlace = true;
            return;
        }
        startDrag(0, d);
        selectUnit(0, d, d);
        return;
    }
    if (!selectable())
        return;
    int32_t under = characterUnderPoint(m_pointerX, m_pointerY);
    if (clickCount == 2) {
        // With a range already selected, a double click only resumes dragging, keeping the earlier
        // anchor and unit.
        if (m_selectionStart != m_selectionEnd) {
            m_dragSelecting = true;
        } else if (flags & kPassword) {
            // A password field selects its whole text, so no word edge shows.
            setSelection(0, m_textLength);
        } else {
            startDrag(1, under);
            selectUnit(1, under, under);
        }
        return;
    }
    // Selecting comes first so that a paragraph drag starts only if something was selected.
    selectUnit(2, under, under);
    if (m_selectionStart != m_selectionEnd)
        startDrag(2, under);
}

void RichEdit::dragUpdate()
{
    int32_t f = nearestPosition(m_pointerX, m_pointerY);
    f = stepOverPair(f, f > m_dragAnchor);
    m_dragFocus = f;
    // The lower index is passed as start, so dragging from anchor 10 back to 4 selects 4 to 10 and
    // m_selectionEnd stays at 10. The end under the pointer is kept in m_dragFocus.
    selectUnit(m_selectionUnit, std::min(m_dragAnchor, f), std::max(m_dragAnchor, f));
}

void RichEdit::moveTo()
{
    bool controller = m_host && m_host->hasNativeController();
    bool active = controller && m_host->nativeEditorActive();
    // Text that cannot be selected can still be scrolled by dragging when a controller exists and
    // its editor is inactive.
    if (!selectable()) {
        if (controller && !active)
            dragScroll();
        return;
    }
    if (!(m_dragSelecting || m_pressed))
        return;
    // Without a native text-input controller the pointer drags the selection while one runs.
    if (!controller) {
        if (m_dragSelecting && m_pointerDown)
            dragUpdate();
        return;
    }
    if (active || (m_textInteractionMode == 1 && m_pointerDown)) {
        // The anchor comes from the press point, not the current one, so text crossed before this
        // first move is included.
        if (!m_dragSelecting)
            startDrag(0, stepOverPair(nearestPosition(m_downX, m_downY), true));
        dragUpdate();
        // Without this, the release could replace the new selection with a single caret.
        m_pendingCaretPlace = false;
        return;
    }
    dragScroll();
}

void RichEdit::dragScroll()
{
    if (!m_pointerDown)
        return;
    m_pointerEventHandled = false;
    DeviceScope scope(m_device);
    lineMetrics(0);
    const int32_t h = line(0)->height;
    int32_t lines = 0;
    // One event scrolls at most one line, however far the pointer went. The content follows the
    // pointer: with a line height of 240, moving down from 1000 to 1300 gives -1 and shows an
    // earlier line.
    if (m_pointerY - m_dragLastY > h)
        lines = -1;
    else if (m_dragLastY - m_pointerY > h)
        lines = 1;
    // The reference point moves even if the scroll is then clamped to nothing, so the next step
    // needs another full line of travel.
    if (lines != 0)
        m_dragLastY = m_pointerY;
    const int32_t oldV = m_scrollV;
    const int32_t newV = std::clamp(m_scrollV + lines, 0, std::max(maxScrollV(), 0));
    if (newV != oldV) {
        setScrollV(newV);
        m_pointerEventHandled = true;
        if (selectable()) {
            // The caret moves a line with the content, at its offset as far as the line allows.
            int32_t l, o;
            locateChar(m_selectionEnd, l, o);
            int32_t target = std::clamp(l + (newV - oldV), 0, lineCount() - 1);
            // The character that closes a paragraph is not a caret stop here. A caret at offset 7
            // moved onto a six-character line that ends a paragraph lands at offset 5.
            int32_t limit = line(target)->count() - (line(target)->endsParagraph() ? 1 : 0);
            int32_t caret = charIndexOf(target, std::clamp(o, 0, std::max(limit, 0)));
            setSelection(caret, caret);
        }
    } else if (!wordWrap()) {
        const int32_t oldH = m_scrollH;
        int32_t step = 0;
        if (m_pointerX < m_dragLastX - 5)
            step = 16;
        else if (m_pointerX > m_dragLastX + 5)
            step = -16;
        if (step != 0) {
            m_dragLastX = m_pointerX;
            setScrollH(std::clamp(m_scrollH + step, 0, std::max(maxScrollH(), 0)));
        }
        m_pointerEventHandled = m_scrollH != oldH;
    }
    // Reached by a drag even when nothing scrolled, so any move that gets here cancels the caret
    // placement at release.
    m_pendingCaretPlace = false;
}

void RichEdit::releaseAt()
{
    // A controller that keeps releases to itself has handled this one.
    if (m_host && m_host->hasNativeController() && !m_host->nativeLetsFieldHandleRelease())
        return;
    m_pressed = false;
    std::string url, target;
    if (getLinkAtPoint(m_pointerX, m_pointerY, url, target, false)) {
        if (m_host && m_host->linksOpenInNewWindow())
            target = "_blank";
        if (imageAtPoint(m_pointerX, m_pointerY, false)) {
            // A linked image opens at any release; a drag selection then ends as usual.
            openLink(url, target);
            if (!m_dragSelecting)
                return;
        } else {
            // With a slop of 4, a press at (100, 50) released at (104, 47) opens the link, and one
            // released at (105, 50) does not.
            bool tap
                = std::abs(m_receivedX - m_downStageX) <= kTapSlop && std::abs(m_receivedY - m_downStageY) <= kTapSlop;
            if (tap)
                openLink(url, target);
            m_dragSelecting = false;
            return;
        }
    }
    // Completes a press that landed inside the selection and never became a drag: the range
    // collapses to a caret at the release point.
    if (m_clickInSelection && !m_dragSelecting && m_selectionStart != m_selectionEnd) {
        int32_t d = nearestPosition(m_pointerX, m_pointerY);
        setSelection(d, d);
        return;
    }
    if (nativeControllerIdle()) {
        if (!selectable() || !m_dragSelecting) {
            if (m_pendingCaretPlace) {
                m_pendingCaretPlace = false;
                int32_t d = charIndexAtPoint(m_pointerX, m_pointerY);
                setSelection(d, d);
            } else {
                m_pointerEventHandled = false;
            }
        } else if (m_pointerDown) {
            // Takes in the final pointer position and returns early, so m_dragSelecting stays set
            // on this path.
            dragUpdate();
            return;
        }
    }
    m_dragSelecting = false;
}

void RichEdit::autoScrollTick()
{
    // With the pointer up only the native editor's selection mode scrolls.
    bool nativeSelecting
        = m_host && m_host->hasNativeController() && m_host->nativeEditorActive() && m_textInteractionMode == 1;
    // Called repeatedly while selecting. It acts only once the pointer has left the layout
    // rectangle, whose edges count as inside.
    if (!selectable() || (!m_pointerDown && !nativeSelecting) || !m_dragSelecting || m_layoutRect.isEmpty())
        return;
    const SRECT& r = m_layoutRect;
    if (m_pointerX >= r.xmin && m_pointerX <= r.xmax && m_pointerY >= r.ymin && m_pointerY <= r.ymax)
        return;
    int64_t now = m_host ? m_host->playerTimeMs() : 0;
    // The first scroll runs at once; m_autoScrolled marks that a last time exists to compare with.
    if (m_autoScrolled && now - m_lastAutoScrollTime < kAutoScrollIntervalMs)
        return;
    m_autoScrolled = true;
    m_lastAutoScrollTime = now;
    DeviceScope scope(m_device);
    int32_t oldV = m_scrollV, oldH = m_scrollH;
    int32_t caret = m_selectionEnd;
    if (m_pointerY < r.ymin) {
        // One line per step, and none once the caret already stands at the start of the text; the
        // branch below mirrors this at the end.
        if (caret > 0 && m_scrollV > 0)
            --m_scrollV;
    } else if (m_pointerY > r.ymax) {
        if (caret < m_textLength && m_scrollV < maxScrollV())
            ++m_scrollV;
    }
    if (!wordWrap()) {
        int32_t l, o;
        locateChar(caret, l, o);
        if (l < lineCount()) {
            // A step is a quarter of the visible width but at least 16: a width of 2000 moves by
            // 500.
            int32_t step = std::max((r.xmax - r.xmin) / 4, 16);
            int32_t lineEnd = 0;
            int32_t lineBegin = static_cast<int32_t>(charX(l, 0, &lineEnd, false));
            int32_t limit = line(l)->count() - (line(l)->endsParagraph() ? 1 : 0);
            if (m_pointerX > r.xmax && o < limit)
                setScrollH(std::min(m_scrollH + step, std::max(lineEnd - lineBegin - step, 0)));
            else if (m_pointerX < r.xmin && o > 0)
                setScrollH(m_scrollH - step);
        }
    }
    if (m_scrollV != oldV || m_scrollH != oldH)
        m_pointerEventHandled = true;
}

// The two outputs are written only when the result is true. Points on the rectangle's edge do not
// count as inside.
bool RichEdit::getLinkAtPoint(int32_t x, int32_t y, std::string& url, std::string& target, bool stageCoordinates)
{
    if (!(flags & kHtml) || m_layoutRect.isEmpty())
        return false;
    if (stageCoordinates && embedded() && m_inverseValid) {
        SPOINT p { x, y };
        m_inverseMatrix.transformPoint(p, p);
        x = p.x;
        y = p.y;
    }
    const SRECT& r = m_layoutRect;
    if (x <= r.xmin || x >= r.xmax || y <= r.ymin || y >= r.ymax)
        return false;
    // An image answers with its link; only an empty address lets the text under it answer.
    if (const ImageTag* image = imageAtPoint(x, y, false)) {
        // A null address ends the search without a link, unlike an empty one, which falls through
        // to the text.
        if (!image->linkUrl)
            return false;
        if (!image->linkUrl->empty()) {
            url = *image->linkUrl;
            target = image->linkTarget;
            return true;
        }
    }
    int32_t l, o;
    pointToLineChar(x, y, false, true, l, o);
    if (l < 0 || l >= lineCount() || o < 0 || o >= line(l)->count())
        return false;
    const ECharFormat* f = charFormatAt(line(l)->chars[static_cast<size_t>(o)].charFormat);
    if (!f || f->url.empty())
        return false;
    url = f->url;
    target = f->target;
    return true;
}

// The first matching tag in list order wins where images overlap. The returned pointer refers into
// imageTags, so it must not be kept across a change to that list.
const RichEdit::ImageTag* RichEdit::imageAtPoint(int32_t x, int32_t y, bool stageCoordinates)
{
    if (imageTags.empty() || m_layoutRect.isEmpty())
        return nullptr;
    if (stageCoordinates && embedded() && m_inverseValid) {
        SPOINT p { x, y };
        m_inverseMatrix.transformPoint(p, p);
        x = p.x;
        y = p.y;
    }
    DeviceScope scope(m_device);
    int32_t above = heightAboveScroll();
    for (const ImageTag& t : imageTags) {
        // Sizes are pixels turned into twips, with the spacing counted on both sides: width 100
        // and hspace 5 give 2000 + 200 = 2200 twips.
        int32_t w = deviceScaleLength(t.width * 20 + t.hspace * 40, false);
        int32_t h = deviceScaleLength(t.height * 20 + t.vspace * 40, true);
        int32_t left = t.align == 1 ? m_layoutRect.xmax - w : m_layoutRect.xmin;
        int32_t top = m_layoutRect.ymin + t.top - above;
        if (x > left && x < left + w && y > top && y < top + h)
            return &t;
    }
    return nullptr;
}

void RichEdit::openLink(const std::string& address, const std::string& target)
{
    if (!m_host)
        return;
    // Leading white space is skipped only to recognise the prefix; an ordinary request still gets
    // the address unchanged.
    size_t i = 0;
    while (i < address.size() && std::isspace(static_cast<unsigned char>(address[i])))
        ++i;
    static const char kEvent[] = "event:";
    bool isEvent = address.size() - i >= 6;
    for (size_t k = 0; isEvent && k < 6; ++k)
        isEvent = std::tolower(static_cast<unsigned char>(address[i + k])) == kEvent[k];
    // The prefix matches in either letter case, so " Event:go" dispatches "go". Without a script
    // object, the same address goes out as an ordinary link request.
    if (isEvent && m_host->hasScriptObject()) {
        m_host->dispatchLinkEvent(address.substr(i + 6));
        return;
    }
    m_host->submitLinkRequest(address, target.empty() ? std::string("_self") : target);
}

// A field that cannot be edited reports true without inserting. False means that the host's text
// input handler answered true, which stops the insertion from version 6 on.
bool RichEdit::typeChar(uint16_t unit)
{
    if (notEditable())
        return true;
    bool inserted = true;
    if (m_contentVersion >= 6) {
        std::string text;
        appendUtf8(text, unit);
        if (m_host && m_host->hasScriptObject() && m_host->dispatchTextInput(text))
            inserted = false;
        else
            insertText(&unit, 1, true, true);
    } else if (unit != 0) {
        insertText(&unit, 1, true, true);
    }
    scrollToCaret();
    return inserted;
}

void RichEdit::setTextInteractionMode(int32_t mode)
{
    if (!m_host || !m_host->hasScriptObject() || mode == m_textInteractionMode)
        return;
    m_textInteractionMode = mode;
    m_host->dispatchInteractionModeChange();
    // Set after the dispatch, so while the change is being announced the new mode is visible but
    // m_dragSelecting still has its old value.
    m_dragSelecting = mode == 1;
}

} // namespace tapestry
