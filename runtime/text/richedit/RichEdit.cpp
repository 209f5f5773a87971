/*
 * Keeps the text as lines of units tagged with format indexes, and carries out insertion, deletion
 * and extraction on them. A character position is first turned into a line and an offset; the edit
 * then works on those lines, and word wrap, images and selection are brought up to date last. The
 * lines share the field's m_textLength: ELine's editing methods and destructor adjust it, so code
 * that changes a line's characters directly has to correct it by hand. The content version given
 * at construction picks between older and newer rules at many of these steps.
 */
#include "runtime/text/richedit/RichEdit.h"

#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RestrictSet.h"
#include "runtime/text/richedit/Utf16Buffer.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// Spare units a character array keeps after growing, so typing does not reallocate per unit.
constexpr int32_t kSpareChars = 64;

// Covers ASCII letters only: 'a' (97) gives 'A' (65) and back. A unit without another case comes
// back unchanged, which callers use as the test for having one.
uint16_t otherCase(uint16_t u)
{
    if (u >= 'A' && u <= 'Z')
        return static_cast<uint16_t>(u + 32);
    if (u >= 'a' && u <= 'z')
        return static_cast<uint16_t>(u - 32);
    return u;
}

} // namespace

// ---- ECharArray ----

void ECharArray::reserve(size_t n)
{
    if (n <= capacity())
        return;
    // With nothing dropped from the front the vector can grow by itself. Otherwise only the live
    // units are copied, so the dropped front is not carried into the new array.
    if (m_head == 0) {
        m_units.reserve(n);
        return;
    }
    std::vector<EChar> fresh;
    fresh.reserve(n);
    fresh.assign(begin(), end());
    m_units.swap(fresh);
    m_head = 0;
}

// The range must not point into this array: compact() may replace the storage before the units are
// read.
void ECharArray::assign(const_iterator first, const_iterator last)
{
    compact();
    m_units.assign(first, last);
}

void ECharArray::insert(const_iterator at, const_iterator first, const_iterator last)
{
    // Callers' pointers count from the first live unit, while the vector still holds the dropped
    // ones, so m_head is added back.
    auto offset = static_cast<std::ptrdiff_t>(m_head) + (at - data());
    m_units.insert(m_units.begin() + offset, first, last);
}

// A front drop only advances m_head. With 10 units, dropping 3 leaves head 3 and size 7 and moves
// nothing; dropping 3 more gives head 6 and size 4, and as 6 > 4 the array is compacted. A drop
// elsewhere is an ordinary vector erase.
void ECharArray::erase(const_iterator first, const_iterator last)
{
    if (first == last)
        return;
    auto from = static_cast<std::ptrdiff_t>(m_head) + (first - data());
    if (first != data()) {
        m_units.erase(m_units.begin() + from, m_units.begin() + from + (last - first));
        return;
    }
    m_head += static_cast<size_t>(last - first);
    // Clearing keeps the allocation, and a head of 0 makes its full capacity usable again.
    if (m_head == m_units.size()) {
        m_units.clear();
        m_head = 0;
    } else if (m_head > size()) {
        // More is dropped than kept: the kept part moves into an array of its own size, each such
        // move at most as long as what was dropped since the last.
        compact();
    }
}

void ECharArray::compact()
{
    if (m_head == 0)
        return;
    std::vector<EChar> fresh;
    fresh.reserve(size() + static_cast<size_t>(kSpareChars));
    fresh.assign(begin(), end());
    m_units.swap(fresh);
    m_head = 0;
}

// ---- ELine ----

ELine::~ELine() { owner->m_textLength -= count(); }

void ELine::invalidateMetrics()
{
    metricsValid = false;
    runs.reset();
}

void ELine::deleteChars(int32_t pos, int32_t n)
{
    int32_t before = count();
    if (pos < 0 || pos >= before || n <= 0)
        return;
    n = std::min(n, before - pos);
    chars.erase(chars.begin() + pos, chars.begin() + pos + n);
    int32_t remaining = before - n;
    // A line that lost most of its text gives the room back.
    if (2 * (remaining + kSpareChars) < before) {
        // Cutting 1000 units to 400 moves them to a smaller array, as 2 * (400 + 64) = 928 is
        // below 1000; cutting to 440 gives 1008 and keeps the old one.
        ECharArray smaller;
        smaller.reserve(static_cast<size_t>(remaining + kSpareChars));
        smaller.assign(chars.begin(), chars.end());
        chars.swap(smaller);
    }
    owner->m_textLength -= n;
    invalidateMetrics();
}

// Copies whichever part is shorter. Of 100 units split at 60, the 40 of the tail are copied; split
// at 10, the arrays are swapped and just the 10 of the head are copied. The next line has to be
// empty, because the swap gives its array to this line.
void ELine::moveTailTo(int32_t pos, ELine& next)
{
    int32_t n = count();
    if (pos < 0 || pos >= n || !next.chars.empty())
        return;
    if (n - pos <= pos) {
        // The insertion adds the tail to the field's text length and the deletion takes it off
        // again, so the total ends unchanged.
        next.insertChars(0, chars.data() + pos, n - pos, false);
        deleteChars(pos, n - pos);
        return;
    }
    // The head is the shorter part: the next line takes the array and drops the head from its front,
    // this line keeps a copy of the head. The field's text length stays.
    next.chars.swap(chars);
    chars.reserve(static_cast<size_t>(pos + kSpareChars));
    chars.assign(next.chars.begin(), next.chars.begin() + pos);
    next.chars.erase(next.chars.begin(), next.chars.begin() + pos);
    invalidateMetrics();
    next.invalidateMetrics();
}

// The input must not point into this line's own characters, since growing can move them before
// they are read.
void ELine::insertChars(int32_t pos, const EChar* in, int32_t n, bool overwrite)
{
    if (n <= 0)
        return;
    int32_t before = count();
    pos = std::clamp(pos, 0, before);
    auto grow = [this](int32_t needed) {
        if (needed > capacity())
            chars.reserve(static_cast<size_t>(needed + kSpareChars));
    };
    // Overwriting at the end of the line or in front of a terminator becomes plain insertion, so
    // typing at the end of a paragraph does not swallow its line end.
    if (!overwrite || pos == before || isTerminator(chars[static_cast<size_t>(pos)].ch)) {
        grow(before + n);
        chars.insert(chars.begin() + pos, in, in + n);
    } else {
        int32_t newPairs = 0;
        for (int32_t i = 0; i + 1 < n; ++i) {
            if (isHighSurrogate(in[i].ch) && isLowSurrogate(in[i + 1].ch))
                ++newPairs, ++i;
        }
        // Walk the old text over as many characters as the new text holds, a pair counting once.
        int32_t oldPairs = 0;
        int32_t walk = pos;
        // The count is in characters, not units. Overwriting a surrogate pair followed by "xy"
        // with "ab" walks over the pair and the "x": 3 units go, 2 come in, and the line gets one
        // unit shorter.
        for (int32_t k = 0; k < n - newPairs && walk < before; ++k) {
            if (walk + 1 < before && isHighSurrogate(chars[static_cast<size_t>(walk)].ch)
                && isLowSurrogate(chars[static_cast<size_t>(walk + 1)].ch)) {
                ++oldPairs;
                walk += 2;
            } else {
                ++walk;
            }
        }
        // The walked span [pos, walk) is replaced by the n new units.
        int32_t replaced = walk - pos;
        grow(before - replaced + n);
        chars.erase(chars.begin() + pos, chars.begin() + walk);
        chars.insert(chars.begin() + pos, in, in + n);
        (void)oldPairs;
    }
    // The difference in count serves both branches and may be negative after an overwrite.
    owner->m_textLength += count() - before;
    invalidateMetrics();
}

// ---- RichEdit: construction ----

RichEdit::RichEdit(EDevice* device, int32_t contentVersion)
    : m_device(device)
    , m_contentVersion(contentVersion)
{
    m_deviceMatrix.setFixedIdentity();
    m_inverseMatrix.setFixedIdentity();
    charFormat.reset();
    paraFormat.reset();
    insertLine(0);
}

RichEdit::~RichEdit()
{
    unbindVariable();
    // Each line's destructor writes to the owner's m_textLength, so the lines are deleted here,
    // while the members of the field still exist.
    for (ELine* l : m_lines)
        delete l;
}

// ---- Lines and positions ----

bool RichEdit::insertLine(int32_t index)
{
    index = std::clamp(index, 0, lineCount());
    if (m_lines.size() == m_lines.capacity()) {
        int32_t cap = lineCapacity();
        // Growth is by the current capacity, but at least 8 and at most 256 lines: 4 becomes 12,
        // 100 becomes 200, 1000 becomes 1256.
        m_lines.reserve(static_cast<size_t>(cap + std::clamp(cap, 8, 256)));
    }
    m_lines.insert(m_lines.begin() + index, new ELine(this));
    return true;
}

// Both ends are included and clamped, and an empty range does nothing; deleteRange relies on that
// when its two lines are neighbours. The deleted lines take their characters off the text length
// themselves.
void RichEdit::removeLines(int32_t first, int32_t last)
{
    first = std::max(first, 0);
    last = std::min(last, lineCount() - 1);
    if (first > last)
        return;
    for (int32_t i = first; i <= last; ++i)
        delete m_lines[static_cast<size_t>(i)];
    m_lines.erase(m_lines.begin() + first, m_lines.begin() + last + 1);
}

// Walks the lines from the top, so the cost grows with the line number. A position on a boundary
// belongs to the later line: with lines of 5 and 3 units, position 5 is (1, 0). Empty lines are
// passed over, and a negative position gives offset 0.
void RichEdit::locateChar(int32_t pos, int32_t& lineOut, int32_t& offset) const
{
    if (m_lines.empty()) {
        lineOut = offset = 0;
        return;
    }
    int32_t start = 0;
    for (int32_t i = 0; i < lineCount(); ++i) {
        int32_t n = line(i)->count();
        if (start + n > pos) {
            lineOut = i;
            offset = std::max(pos - start, 0);
            return;
        }
        start += n;
    }
    int32_t last = lineCount() - 1;
    // Behind a final line end the answer is a line that does not exist yet, with index
    // lineCount(). Callers have to test for it before calling line().
    if (line(last)->endsParagraph()) {
        lineOut = last + 1;
        offset = 0;
    } else {
        lineOut = last;
        offset = line(last)->count();
    }
}

int32_t RichEdit::charIndexOf(int32_t lineIndex, int32_t offset) const
{
    if (lineIndex < 0)
        return 0;
    int32_t pos = 0;
    for (int32_t i = 0; i < lineIndex && i < lineCount(); ++i)
        pos += line(i)->count();
    if (lineIndex < lineCount()) {
        const ELine* l = line(lineIndex);
        // The offset stops in front of the line end, so offset 3 in a line of "ab" and a
        // terminator counts as 2.
        int32_t limit = l->count() - (l->endsParagraph() ? 1 : 0);
        offset = std::min(offset, limit);
    }
    return pos + std::max(offset, 0);
}

bool RichEdit::getChar(int32_t pos, EChar& out) const
{
    if (pos < 0 || pos >= m_textLength)
        return false;
    int32_t l, o;
    locateChar(pos, l, o);
    if (l >= lineCount() || o >= line(l)->count())
        return false;
    out = line(l)->chars[static_cast<size_t>(o)];
    return true;
}

// A linear search gives equal formats one index. New formats are appended, so the indexes already
// stored in characters keep their meaning.
int32_t RichEdit::internCharFormat(const ECharFormat& format)
{
    for (size_t i = 0; i < m_charFormats.size(); ++i) {
        if (m_charFormats[i].equals(format))
            return static_cast<int32_t>(i);
    }
    if (m_charFormats.size() == m_charFormats.capacity())
        m_charFormats.reserve(std::max<size_t>(1, m_charFormats.capacity() * 2));
    m_charFormats.push_back(format);
    return static_cast<int32_t>(m_charFormats.size() - 1);
}

int32_t RichEdit::internParaFormat(const EParaFormat& format)
{
    for (size_t i = 0; i < m_paraFormats.size(); ++i) {
        if (m_paraFormats[i].equals(format))
            return static_cast<int32_t>(i);
    }
    if (m_paraFormats.size() == m_paraFormats.capacity())
        m_paraFormats.reserve(std::max<size_t>(1, m_paraFormats.capacity() * 2));
    m_paraFormats.push_back(format);
    return static_cast<int32_t>(m_paraFormats.size() - 1);
}

// The pointer holds until the next new format is interned, which can move the array.
const ECharFormat* RichEdit::charFormatAt(int32_t i) const
{
    return i >= 0 && i < charFormatCount() ? &m_charFormats[static_cast<size_t>(i)] : nullptr;
}

const EParaFormat* RichEdit::paraFormatAt(int32_t i) const
{
    return i >= 0 && i < paraFormatCount() ? &m_paraFormats[static_cast<size_t>(i)] : nullptr;
}

const EParaFormat& RichEdit::lineParaFormat(int32_t lineIndex) const
{
    // The first character's paragraph format stands for the whole line.
    if (lineIndex >= 0 && lineIndex < lineCount() && line(lineIndex)->count() > 0) {
        if (const EParaFormat* p = paraFormatAt(line(lineIndex)->chars[0].paraFormat))
            return *p;
    }
    return paraFormat;
}

void RichEdit::resetMarginOverrides()
{
    for (EParaFormat& p : m_paraFormats)
        p.resizeOverrides(1);
}

// ---- Editing ----

void RichEdit::markMeasurementsStale()
{
    m_autoSizeValid = false;
    m_textWidthCache = -1;
    m_maxLineHeightCache = -1;
}

void RichEdit::insertText(const uint16_t* chars, int32_t n, bool typed, bool scroll)
{
    DeviceScope scope(m_device);
    RestrictSet restrictSet;
    if (m_hasRestrict)
        restrictSet.build(m_restrict.c_str(), true, m_contentVersion);
    // From version 8 an insertion of no units goes on and still deletes the selection; older
    // content leaves the selection alone.
    if (n < 0 || (n == 0 && m_contentVersion < 8))
        return;
    // The selection goes first so that the caret and the text length used below are those after
    // the deletion. Passing false leaves the current formats as they are for the new text.
    deleteSelection(false);
    int32_t caret = m_selectionEnd;
    int32_t lineIndex, offset;
    locateChar(caret, lineIndex, offset);
    // The caret may stand behind the last line end, where locateChar names a line one past the
    // end; that line is created here.
    while (lineIndex >= lineCount())
        insertLine(lineCount());

    auto charIndex = static_cast<uint16_t>(internCharFormat(charFormat));
    auto paraIndex = static_cast<uint16_t>(internParaFormat(paraFormat));

    // Filter the units.
    std::vector<EChar> kept;
    kept.reserve(static_cast<size_t>(n));
    // From version 9 an active set without a bitmap still filters, and so refuses typed units;
    // before that only a bitmap does.
    bool filter = embedded() || (m_contentVersion < 9 ? restrictSet.allowed() != nullptr : restrictSet.active());
    for (int32_t i = 0; i < n; ++i) {
        uint16_t u = chars[i];
        bool keep = true;
        if (filter) {
            // With an embedded font, a typed unit that has no glyph is tried in its other case:
            // 'a' becomes 'A' in a font of capitals. Failing that it is dropped. Text that was not
            // typed stays from version 6 on, even without a glyph.
            if (embedded() && m_device->glyphIndex(charFormat, u) == TextDrawContext::kNoGlyph) {
                uint16_t other = otherCase(u);
                if (typed && other != u && m_device->glyphIndex(charFormat, other) != TextDrawContext::kNoGlyph)
                    u = other;
                else if (typed || m_contentVersion < 6)
                    keep = false;
            }
            // This tests the unit as the glyph step left it, so an 'a' already turned into 'A'
            // passes a pattern of "A-Z".
            if (keep && typed && restrictSet.active() && !restrictSet.allows(u)) {
                uint16_t other = otherCase(u);
                if (other != u && restrictSet.allows(other))
                    u = other;
                else
                    keep = false;
            }
        }
        // Line ends get through whatever the filters decided.
        if (keep || isTerminator(u))
            kept.push_back({ u, charIndex, paraIndex });
    }
    markMeasurementsStale();
    bool overwrite = typed && (overwriteMode || insertToggled());

    int32_t inserted = 0;
    size_t at = 0;
    int32_t firstLine = lineIndex;
    // Each round places one chunk, the text up to and including a terminator: "ab", a terminator
    // and "cd" make two chunks, the first ending a line.
    while (at < kept.size()) {
        size_t endChunk = at;
        while (endChunk < kept.size() && !isTerminator(kept[endChunk].ch))
            ++endChunk;
        bool endsLine = endChunk < kept.size();
        if (endsLine)
            ++endChunk;
        auto chunk = static_cast<int32_t>(endChunk - at);
        ELine* l = line(lineIndex);
        if (typed && maxChars > 0) {
            int32_t room = std::max(maxChars - m_textLength, 0);
            if (overwrite) {
                // The growth of the line is what counts: measure it by trying.
                int32_t before = l->count();
                // Assigning the saved characters back bypasses ELine, so the trial's growth is
                // taken off the text length by hand. With line "abcd", offset 1, a chunk of 5 and
                // no room left, the trials grow the line by 2, then 1, then 0, and 3 units fit.
                ECharArray saved = l->chars;
                int32_t fit = chunk;
                for (; fit > 0; --fit) {
                    l->insertChars(offset, &kept[at], fit, true);
                    int32_t growth = l->count() - before;
                    l->chars = saved;
                    m_textLength -= growth;
                    if (growth <= room)
                        break;
                }
                chunk = fit;
            } else {
                chunk = std::min(chunk, room);
            }
            // A chunk that was cut short has lost its terminator and must not start a new line.
            if (chunk < static_cast<int32_t>(endChunk - at))
                endsLine = chunk > 0 && isTerminator(kept[at + static_cast<size_t>(chunk) - 1].ch);
            if (chunk == 0)
                break;
        }
        l->insertChars(offset, &kept[at], chunk, overwrite);
        inserted += chunk;
        at += static_cast<size_t>(chunk);
        offset += chunk;
        if (endsLine) {
            // Text behind the new terminator moves to a line of its own. When there is none, an
            // empty line is still added, and the next chunk or the caret goes there.
            if (offset < l->count()) {
                if (!insertLine(lineIndex + 1))
                    break;
                ELine* next = line(lineIndex + 1);
                // The line pointer survives insertLine because m_lines holds pointers. The tail is
                // copied before it is deleted, since the copy reads from the old line.
                next->insertChars(0, l->chars.data() + offset, l->count() - offset, false);
                l->deleteChars(offset, l->count() - offset);
            } else if (!insertLine(lineIndex + 1)) {
                break;
            }
            ++lineIndex;
            offset = 0;
        } else if (at < kept.size()) {
            // Units are left over without a line end only when maxChars cut the chunk, so the rest
            // is discarded.
            break;
        }
    }

    int32_t end = caret + inserted;
    // In a batch, wrapping, image placement and setSelection are skipped. The caret still moves
    // behind the new text, so the next insertion continues there.
    if (batchInsert) {
        m_selectionStart = m_selectionEnd = end;
        m_savedSelectionStart = m_savedSelectionEnd = end;
        return;
    }
    if (wordWrap()) {
        if (m_contentVersion >= 7) {
            // Layout starts one line above the change, because that line may now have room for a
            // word from the changed one.
            relayoutFromLine(std::max(firstLine - 1, 0), 0);
        } else {
            // Older content lays out the changed lines only, then the line before them.
            relayoutFromLine(firstLine, lineCount() - 1 - lineIndex);
            if (firstLine > 0)
                legacyRewrap(firstLine - 1);
        }
    }
    if (!imageTags.empty() && m_contentVersion >= 9)
        replaceImagesAfterEdit(caret, inserted);
    if (end != caret && !importing)
        setSelection(end, end, !scroll, false, false);
}

// An image right at the caret keeps its position: with 3 units inserted at 5, an image at 5 stays
// and one at 6 moves to 9. Overrides and flow states are cleared before the layout, so that it
// does not start from the margins of the old image places.
void RichEdit::replaceImagesAfterEdit(int32_t caret, int32_t inserted)
{
    resetMarginOverrides();
    for (ImageTag& t : imageTags) {
        if (t.position > caret)
            t.position += inserted;
        t.layoutState = 0;
    }
    relayoutFromLine(0, 0);
    positionImages();
    placeTrailingImages();
    if (m_host)
        m_host->redrawOwner();
    if (autoSize != kAutoSizeNone)
        boundsDirty = true;
}

void RichEdit::insertBytes(const char* bytes, int32_t length, bool typed)
{
    if (!bytes)
        return;
    if (length < 0) {
        if (m_contentVersion >= 6)
            return;
        length = static_cast<int32_t>(std::strlen(bytes));
    }
    Utf16Buffer buffer
        = m_contentVersion >= 6 ? Utf16Buffer::fromUtf8(bytes, length) : Utf16Buffer::fromMultiByte(bytes, 0, length);
    insertBuffer(buffer, typed, true);
}

void RichEdit::insertBuffer(const Utf16Buffer& buffer, bool typed, bool scroll)
{
    // An empty buffer is passed on with a valid pointer instead of being skipped, because
    // insertText may still have a selection to delete.
    static const uint16_t kNone = 0;
    insertText(buffer.count() ? buffer.data() : &kNone, buffer.count(), typed, scroll);
}

void RichEdit::insertString(const mvmplus::String* string, bool typed)
{
    insertBuffer(Utf16Buffer::fromString(string), typed, true);
}

// Cuts the tail of the first line and the head of the last, removes the lines between and joins
// what remains. With "ab" and "cd", each with a line end, and then "ef", deleting 1 to 7 leaves
// "a" and "f", which become "af".
void RichEdit::deleteRange(int32_t start, int32_t end)
{
    if (start >= end || m_lines.empty())
        return;
    markMeasurementsStale();
    removeImages(start, end);
    int32_t l0, o0, l1, o1;
    // Both ends are located before anything is removed, since positions shift with the first
    // deletion.
    locateChar(start, l0, o0);
    locateChar(end, l1, o1);
    if (l0 >= lineCount())
        return;
    if (l0 == l1) {
        line(l0)->deleteChars(o0, o1 - o0);
    } else {
        ELine* first = line(l0);
        first->deleteChars(o0, first->count() - o0);
        // An end behind the final line end has no line to trim; the lines up to the last are then
        // removed whole.
        if (l1 < lineCount())
            line(l1)->deleteChars(0, o1);
        removeLines(l0 + 1, l1 - 1);
        // The remainder of the last line joins the first so the paragraph stays whole.
        if (l0 + 1 < lineCount() && !first->endsParagraph())
            joinNextLine(l0);
    }
    if (m_lines.empty())
        insertLine(0);
    if (wordWrap()) {
        if (m_contentVersion >= 7) {
            relayoutFromLine(std::max(l0 - 1, 0), 0);
        } else {
            if (l0 > 0)
                legacyRewrap(l0 - 1);
            legacyRewrap(std::min(l0, lineCount() - 1));
        }
    }
}

void RichEdit::deleteSelection(bool updateFormats)
{
    // The active end may lie before the other one, so the ends are put in order; the caret
    // collapses to the lower, which the deletion does not shift.
    int32_t a = std::min(m_selectionStart, m_selectionEnd);
    int32_t b = std::max(m_selectionStart, m_selectionEnd);
    if (a == b)
        return;
    deleteRange(a, b);
    setSelection(a, a, false, false, updateFormats);
}

std::string RichEdit::getTextRange(int32_t start, int32_t end, const char* separator) const
{
    std::string out;
    if (start >= end)
        return out;
    int32_t l, o;
    locateChar(start, l, o);
    int32_t pos = start;
    for (; l < lineCount() && pos < end; ++l, o = 0) {
        const ELine* ln = line(l);
        for (; o < ln->count() && pos < end; ++o, ++pos) {
            uint16_t u = ln->chars[static_cast<size_t>(o)].ch;
            // A skipped 13 still uses up a position, because pos counts stored units and not the
            // characters written.
            if (u == 13)
                continue;
            if (u == 10) {
                out += separator ? separator : "\r";
            } else if (m_contentVersion >= 6) {
                // Both halves have to lie in this line and inside the range. The units 0xd83d and
                // 0xde00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
                if (isHighSurrogate(u) && o + 1 < ln->count() && pos + 1 < end
                    && isLowSurrogate(ln->chars[static_cast<size_t>(o + 1)].ch)) {
                    uint16_t low = ln->chars[static_cast<size_t>(o + 1)].ch;
                    appendUtf8(out, 0x10000 + ((u - 0xd800u) << 10) + (low - 0xdc00u));
                    ++o, ++pos;
                } else {
                    // Half a pair has no valid UTF-8 form and is written as U+FFFD, also when the
                    // end of the range cuts a pair.
                    appendUtf8(out, u >= 0xd800 && u <= 0xdfff ? 0xfffd : u);
                }
            } else {
                // Older content can hold a double-byte character in one unit: 0x8140 is written as
                // 0x81 and then 0x40, a unit below 256 as one byte.
                if (u >= 256)
                    out += static_cast<char>(u >> 8);
                out += static_cast<char>(u & 0xff);
            }
        }
    }
    return out;
}

void RichEdit::splitLineAfter(int32_t lineIndex, int32_t offset)
{
    ELine* l = line(lineIndex);
    // A split at or behind the end of the line does nothing, so no empty line is left behind.
    if (offset >= l->count() || !insertLine(lineIndex + 1))
        return;
    l->moveTailTo(offset, *line(lineIndex + 1));
}

void RichEdit::joinNextLine(int32_t lineIndex)
{
    if (lineIndex + 1 >= lineCount())
        return;
    ELine* l = line(lineIndex);
    ELine* next = line(lineIndex + 1);
    // The characters are copied before their line is deleted. The copy adds them to the text
    // length and the deleted line subtracts them, which keeps the total.
    l->insertChars(l->count(), next->chars.data(), next->count(), false);
    removeLines(lineIndex + 1, lineIndex + 1);
}

// ---- Restrict ----

void RichEdit::setRestrict(const char* pattern)
{
    if (!pattern) {
        m_hasRestrict = false;
        m_restrict.clear();
        return;
    }
    if (!*pattern) {
        // With the flag set and the string empty, build() makes an active set without a bitmap,
        // and that allows no unit.
        if (m_contentVersion >= 9) {
            m_restrict.clear();
            m_hasRestrict = true;
        } else if (m_hasRestrict) {
            m_restrict.clear();
            m_hasRestrict = false;
        }
        return;
    }
    m_restrict = pattern;
    m_hasRestrict = true;
}

mvmplus::String* RichEdit::restrictString(tbgc::GC* gc) const
{
    if (!m_hasRestrict)
        return nullptr;
    auto length = static_cast<int32_t>(m_restrict.size());
    Utf16Buffer units = m_contentVersion >= 6 ? Utf16Buffer::fromUtf8(m_restrict.data(), length)
                                              : Utf16Buffer::fromMultiByte(m_restrict.data(), 0, length);
    return units.toString(gc);
}

// Answers for the text as a whole: one refused unit fails it. A unit passes when its other case is
// allowed, since insertText would store that one instead. Glyphs and maxChars are not looked at.
bool RichEdit::checkRestrict(const uint16_t* chars, int32_t n, bool typed) const
{
    if (!typed)
        return true;
    RestrictSet set;
    if (m_hasRestrict)
        set.build(m_restrict.c_str(), true, m_contentVersion);
    bool applies = m_contentVersion >= 9 ? set.active() : set.allowed() != nullptr;
    if (!applies)
        return true;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t u = chars[i];
        if (!set.allows(u) && !set.allows(otherCase(u)) && !isTerminator(u))
            return false;
    }
    return true;
}

} // namespace tapestry
