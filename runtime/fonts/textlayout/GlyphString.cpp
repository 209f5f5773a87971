/*
 * Keeps text as an array of glyph records with a boundary entry before each record and one after
 * the last, and edits both in place while shaping splits, joins, moves, groups and restores
 * glyphs. Records share one default extra until a differing value is written, and each owns its
 * private extra, nested string and saved run. Ligatures store the boundaries they swallow in a
 * component map, so caret and word queries can still find them. Once the error word is set, most
 * edits return at once, so callers can run a series and check the error afterwards.
 */
#include "runtime/fonts/textlayout/GlyphString.h"

#include "runtime/fonts/sfnt/FontError.h"

#include <algorithm>
#include <cstring>

namespace tapestry::fonts {

namespace {

constexpr int32_t kModuleGlyphString = 29;
// The flags of an entry made inside a decomposition: no break, all ligatures, kerning on.
constexpr uint16_t kInnerEntryFlags
    = boundary::kLigatureMask | (kBreakNone << boundary::kBreakShift) | (1u << boundary::kKerningShift);

// Shared by all records without settings of their own. It does not come from the allocator, and
// releaseExtra recognises it by its address, so it must never be written to or freed.
const GlyphExtra kDefaultExtra {};

GlyphRecord templateRecord()
{
    GlyphRecord record {};
    record.code = 32;
    record.fontSize = 2048;
    record.properties = 3u | (static_cast<uint32_t>(kScriptNone) << glyphprops::kScriptShift);
    // The cast only fits the type of the field; writers must go through makeExtraPrivate.
    record.extra = const_cast<GlyphExtra*>(&kDefaultExtra);
    return record;
}

} // namespace

const GlyphExtra& GlyphString::defaultExtra() { return kDefaultExtra; }

int32_t decodeUtf16(const uint16_t* text, int32_t& position, int32_t end) { return nextCodePoint(text, position, end); }

// Each caller passes its own site number, 3 to 11, so a code points to the step that failed. Sites
// 1 and 2 are reported by create itself, which then has no string to return.
void GlyphString::setError(int32_t site, int32_t errorClass)
{
    setFontError(error, fontErrorCode(site, kModuleGlyphString, errorClass));
}

GlyphString* GlyphString::create(FontAllocator& client, int32_t& errorOut, int32_t paragraphLevel)
{
    auto* string = fontNew<GlyphString>(client);
    if (string == nullptr) {
        setFontError(errorOut, fontErrorCode(1, kModuleGlyphString, kErrorAllocation));
        return nullptr;
    }
    string->client = &client;
    string->paragraphLevel = paragraphLevel;
    string->glyphs = static_cast<GlyphRecord*>(client.allocate(sizeof(GlyphRecord)));
    // There is one more entry than records, so even an empty string has entry 0, the start of the
    // text.
    string->boundaries = static_cast<BoundaryEntry*>(client.allocate(2 * sizeof(BoundaryEntry)));
    if (string->glyphs == nullptr || string->boundaries == nullptr) {
        client.release(string->glyphs);
        client.release(string->boundaries);
        fontDelete(client, string);
        setFontError(errorOut, fontErrorCode(2, kModuleGlyphString, kErrorAllocation));
        return nullptr;
    }
    string->capacity = 1;
    string->boundaries[0] = { 0, boundary::kNewEntryFlags };
    return string;
}

void GlyphString::releaseExtra(GlyphExtra* extra)
{
    if (extra == nullptr || extra == &kDefaultExtra)
        return;
    // The extra owns its map and its saved run. Destroying the run goes on into any older runs
    // kept by the records inside it.
    client->release(extra->componentMap);
    destroy(extra->savedRun);
    client->release(extra);
}

// Frees what the record owns according to its kind, then clears those pointers and returns to the
// shared default, so that no stale pointer is left behind.
void GlyphString::releaseRecord(GlyphRecord& record)
{
    uint32_t k = record.flags & glyphflags::kKindMask;
    if (k == kGlyphGraphic) {
        client->release(record.graphicMetrics);
        record.graphicMetrics = nullptr;
    } else if (k == kGlyphGroup) {
        destroy(record.nested);
        record.nested = nullptr;
        client->release(record.groupRecord);
        record.groupRecord = nullptr;
    }
    releaseExtra(record.extra);
    record.extra = const_cast<GlyphExtra*>(&kDefaultExtra);
}

void GlyphString::destroy(GlyphString* string)
{
    if (string == nullptr)
        return;
    // Taken out first because the last call frees the string that holds the pointer.
    FontAllocator& client = *string->client;
    for (int32_t i = 0; i < string->count; ++i)
        string->releaseRecord(string->glyphs[i]);
    client.release(string->glyphs);
    client.release(string->boundaries);
    client.release(string->boundaryIndex);
    fontDelete(client, string);
}

// Grows both arrays to hold exactly n records and n + 1 entries. Pointers or references into
// either array may dangle after a call.
bool GlyphString::reserve(int32_t n)
{
    if (capacity >= n)
        return true;
    auto* newGlyphs
        = static_cast<GlyphRecord*>(client->reallocate(glyphs, sizeof(GlyphRecord) * static_cast<size_t>(n)));
    if (newGlyphs == nullptr) {
        setError(3, kErrorAllocation);
        return false;
    }
    // Stored at once, because the old block is gone after a successful reallocation. The capacity
    // rises only when both arrays have grown, so a failure on the second leaves the string usable
    // at its old size.
    glyphs = newGlyphs;
    auto* newBoundaries = static_cast<BoundaryEntry*>(
        client->reallocate(boundaries, sizeof(BoundaryEntry) * (static_cast<size_t>(n) + 1)));
    if (newBoundaries == nullptr) {
        setError(4, kErrorAllocation);
        return false;
    }
    boundaries = newBoundaries;
    capacity = n;
    return true;
}

void GlyphString::appendText(const uint16_t* text, int32_t start, int32_t end, TextDecoder decoder, int32_t textIndex)
{
    if (start >= end || error != 0)
        return;
    int32_t n = 0;
    // A first pass counts and checks the code points, so a malformed sequence appends nothing and
    // the room is reserved in one step.
    for (int32_t position = start; position < end; ++n) {
        if (decoder(text, position, end) < 0) {
            setError(5, kErrorInvalidArgument);
            return;
        }
    }
    if (!reserve(count + n))
        return;
    const GlyphRecord record = templateRecord();
    for (int32_t position = start; position < end;) {
        int32_t before = position;
        int32_t codePoint = decoder(text, position, end);
        // The entry that closed the earlier text becomes the one before the new glyph. Indices
        // advance by the units consumed: from textIndex 10, a letter, a surrogate pair and a
        // letter get 10, 11 and 13, and the closing entry gets 14.
        boundaries[count].word = static_cast<uint32_t>(textIndex) | boundary::kCaret;
        glyphs[count] = record;
        glyphs[count].code = static_cast<uint32_t>(codePoint);
        ++count;
        boundaries[count].flags = boundary::kNewEntryFlags;
        textIndex += position - before;
    }
    boundaries[count].word = static_cast<uint32_t>(textIndex) | boundary::kCaret;
}

// Copy on write: a record that still shows the defaults gets its own copy of them, with no change
// in its values. Returns null with the error set when memory runs out, so callers must check
// before writing.
GlyphExtra* GlyphString::makeExtraPrivate(int32_t i)
{
    if (hasPrivateExtra(i))
        return glyphs[i].extra;
    auto* copy = fontNew<GlyphExtra>(*client, kDefaultExtra);
    if (copy == nullptr) {
        setError(6, kErrorAllocation);
        return nullptr;
    }
    glyphs[i].extra = copy;
    return copy;
}

void GlyphString::setPlacement(int32_t i, int32_t xPlacement, int32_t yPlacement, int32_t yAdvance, int32_t advance)
{
    // The advance lives in the record itself, so changing only the advance needs no private extra.
    // The comparison below likewise avoids an allocation when the values already match.
    glyphs[i].advance = advance;
    const GlyphExtra& e = extra(i);
    if (e.xPlacement == xPlacement && e.yPlacement == yPlacement && e.yAdvance == yAdvance)
        return;
    GlyphExtra* p = makeExtraPrivate(i);
    if (p == nullptr)
        return;
    p->xPlacement = xPlacement;
    p->yPlacement = yPlacement;
    p->yAdvance = yAdvance;
}

void GlyphString::addPlacement(int32_t i, int32_t dx, int32_t dy, int32_t dyAdvance, int32_t dAdvance)
{
    glyphs[i].advance += dAdvance;
    if (dy != 0)
        glyphs[i].properties &= ~glyphprops::kCursivePending;
    if (dx == 0 && dy == 0 && dyAdvance == 0)
        return;
    GlyphExtra* p = makeExtraPrivate(i);
    if (p == nullptr)
        return;
    p->xPlacement += dx;
    p->yPlacement += dy;
    p->yAdvance += dyAdvance;
}

void GlyphString::setTracking(int32_t i, int32_t left, int32_t right)
{
    // Zeros do not clear the flag, so it says that tracking was set at some time, not that some
    // remains.
    if (left != 0 || right != 0)
        hasTracking = true;
    const GlyphExtra& e = extra(i);
    if (e.trackingLeft == left && e.trackingRight == right)
        return;
    GlyphExtra* p = makeExtraPrivate(i);
    if (p == nullptr)
        return;
    p->trackingLeft = left;
    p->trackingRight = right;
}

void GlyphString::setSpaceBefore(int32_t i, int32_t v)
{
    if (extra(i).spaceBefore == v)
        return;
    if (GlyphExtra* p = makeExtraPrivate(i))
        p->spaceBefore = v;
}

void GlyphString::setLigatureComponent(int32_t i, uint16_t component, uint16_t componentCount)
{
    const GlyphExtra& e = extra(i);
    if (e.ligatureComponent == component && e.componentCount == componentCount)
        return;
    if (GlyphExtra* p = makeExtraPrivate(i)) {
        p->ligatureComponent = component;
        p->componentCount = componentCount;
    }
}

// Replaces one glyph by n. The first code stays in the old record and the others go into new
// records after it; an n of zero or less changes nothing.
void GlyphString::substituteMultiple(int32_t index, const uint32_t* codes, int32_t n)
{
    if (error != 0 || n <= 0)
        return;
    if (n == 1) {
        glyphs[index].code = codes[0];
        return;
    }
    if (!reserve(count + n - 1))
        return;
    // The copies' private extras are made first, so that a failure leaves the string unchanged.
    GlyphExtra* copies[8];
    // Splits into at most nine glyphs use the stack array; only longer ones need a temporary
    // allocation.
    GlyphExtra** extras = n - 1 <= 8
        ? copies
        : static_cast<GlyphExtra**>(client->allocate(sizeof(GlyphExtra*) * static_cast<size_t>(n - 1)));
    if (extras == nullptr) {
        setError(7, kErrorAllocation);
        return;
    }
    bool privateExtra = hasPrivateExtra(index);
    for (int32_t k = 0; k < n - 1; ++k) {
        extras[k] = const_cast<GlyphExtra*>(&kDefaultExtra);
        if (!privateExtra)
            continue;
        GlyphExtra copy = *glyphs[index].extra;
        // The map and the saved run have one owner and stay with the first glyph; sharing them
        // would free them twice.
        copy.componentMap = nullptr;
        copy.savedRun = nullptr;
        extras[k] = fontNew<GlyphExtra>(*client, copy);
        if (extras[k] == nullptr) {
            for (int32_t j = 0; j < k; ++j)
                client->release(extras[j]);
            if (extras != copies)
                client->release(extras);
            setError(8, kErrorAllocation);
            return;
        }
    }
    int32_t grow = n - 1;
    // With 5 records, index 1 and n = 3, records 2 to 4 move to 4 to 6 and entries 2 to 5 move to
    // 4 to 7. That opens slots 2 and 3 in both arrays.
    std::memmove(
        &glyphs[index + 1 + grow], &glyphs[index + 1], sizeof(GlyphRecord) * static_cast<size_t>(count - index - 1));
    std::memmove(&boundaries[index + 1 + grow], &boundaries[index + 1],
        sizeof(BoundaryEntry) * static_cast<size_t>(count - index));
    for (int32_t k = 1; k < n; ++k) {
        glyphs[index + k] = glyphs[index];
        glyphs[index + k].code = codes[k];
        glyphs[index + k].extra = extras[k - 1];
        // A zero word has neither the cluster nor the word bit, so the parts of the split remain
        // one cluster.
        boundaries[index + k] = { 0, kInnerEntryFlags };
    }
    if (extras != copies)
        client->release(extras);
    glyphs[index].code = codes[0];
    count += grow;
}

// Saves the boundaries inside a range before they vanish into a ligature. The map holds the number
// of pairs, then the pairs, then one closing flag; each pair is a flag for a non-control component
// since the last boundary, followed by the boundary word. Three letters with cluster entries w1
// and w2 between them give 2, 1, w1, 1, w2, 1.
void GlyphString::buildComponentMap(int32_t first, int32_t end)
{
    if (error != 0)
        return;
    uint32_t needed = 0;
    for (int32_t r = first; r < end; ++r) {
        // The entry before the first record stays in the string, so it is not counted. This test
        // must match the one in the filling loop, or the map would have the wrong size.
        if (r > first && (boundaries[r].word & (boundary::kCluster | boundary::kWord)) != 0)
            ++needed;
        if (const uint32_t* map = extra(r).componentMap)
            needed += map[0];
    }
    if (needed == 0)
        return;
    auto* map = static_cast<uint32_t*>(client->allocate(sizeof(uint32_t) * (2 * needed + 2)));
    if (map == nullptr) {
        setError(9, kErrorAllocation);
        return;
    }
    GlyphExtra* target = makeExtraPrivate(first);
    if (target == nullptr) {
        client->release(map);
        return;
    }
    uint32_t pairs = 0;
    uint32_t gathered = 0;
    auto emit = [&](uint32_t word) {
        map[1 + 2 * pairs] = gathered;
        map[2 + 2 * pairs] = word;
        ++pairs;
        gathered = 0;
    };
    for (int32_t r = first; r < end; ++r) {
        if (r > first && (boundaries[r].word & (boundary::kCluster | boundary::kWord)) != 0)
            emit(boundaries[r].word);
        const uint32_t* own = extra(r).componentMap;
        if (own == nullptr) {
            gathered |= isControl(r) ? 0u : 1u;
            continue;
        }
        // A component that is already a ligature has its pairs spliced in by order, its flags
        // merging with what was gathered before it.
        for (uint32_t p = 0; p < own[0]; ++p) {
            gathered |= own[1 + 2 * p];
            emit(own[2 + 2 * p]);
        }
        gathered |= own[1 + 2 * own[0]];
    }
    map[0] = pairs;
    map[1 + 2 * pairs] = gathered;
    // Freed only now, because the loop above may have read this map as the first component's own.
    client->release(target->componentMap);
    target->componentMap = map;
}

// Keeps the first record and drops the others with the entries before them. Removing 2 to 5 from 6
// records drops records 3 and 4 and moves entry 5 to 3. Nothing is freed, so callers must have
// released the dropped records or handed them on.
void GlyphString::removeRange(int32_t first, int32_t end)
{
    if (error != 0 || end - first <= 1)
        return;
    int32_t removed = end - first - 1;
    std::memmove(&glyphs[first + 1], &glyphs[end], sizeof(GlyphRecord) * static_cast<size_t>(count - end));
    std::memmove(
        &boundaries[first + 1], &boundaries[end], sizeof(BoundaryEntry) * static_cast<size_t>(count - end + 1));
    count -= removed;
}

void GlyphString::ligate(int32_t first, int32_t end, uint32_t code)
{
    if (error != 0)
        return;
    glyphs[first].code = code;
    if (end - first <= 1)
        return;
    bool zero = true;
    // The ligature has zero advance only if all its components have.
    for (int32_t r = first; r < end; ++r)
        zero = zero && zeroAdvance(r);
    setZeroAdvance(first, zero);
    // Must run before the records are released and removed, since it reads their maps and the
    // entries between them.
    buildComponentMap(first, end);
    if (error != 0)
        return;
    for (int32_t r = first + 1; r < end; ++r)
        releaseRecord(glyphs[r]);
    removeRange(first, end);
}

// Joins listed records that need not be adjacent; those between them stay in the string, after the
// ligature. The indices must be in ascending order.
void GlyphString::ligateSparse(const int32_t* indices, int32_t n, uint32_t code)
{
    if (error != 0 || n <= 0)
        return;
    int32_t first = indices[0];
    glyphs[first].code = code;
    if (n == 1)
        return;
    bool zero = true;
    for (int32_t k = 0; k < n; ++k)
        zero = zero && zeroAdvance(indices[k]);
    setZeroAdvance(first, zero);
    buildComponentMap(first, indices[n - 1] + 1);
    if (error != 0)
        return;
    // From the last listed record down, so the earlier indices stay valid.
    for (int32_t k = n - 1; k >= 1; --k) {
        // As removeRange keeps its first record, the range starts one earlier: for indices 2 and 4
        // it is called with 3 and 5, which drops record 4 and keeps 3.
        int32_t at = indices[k];
        releaseRecord(glyphs[at]);
        removeRange(at - 1, at + 1);
    }
}

void GlyphString::removeGlyph(int32_t index)
{
    if (error != 0 || index < 0 || index >= count)
        return;
    releaseRecord(glyphs[index]);
    std::memmove(&glyphs[index], &glyphs[index + 1], sizeof(GlyphRecord) * static_cast<size_t>(count - index - 1));
    // The entry before the record goes with it; for the first record the one after it, so entry 0
    // (the start of the text) always stays.
    int32_t entry = index == 0 ? 1 : index;
    // With 3 records and index 0, entries 2 and 3 slide to 1 and 2, so there is still one more
    // entry than records.
    std::memmove(
        &boundaries[entry], &boundaries[entry + 1], sizeof(BoundaryEntry) * static_cast<size_t>(count - entry));
    --count;
}

// Moves one or two records to just before the record at the target; a target within the range or
// at its end changes nothing. Entries belong to positions, so a single record moves without one,
// while the entry inside a pair travels with it.
void GlyphString::moveGlyphs(int32_t first, int32_t end, int32_t to)
{
    if (error != 0 || end <= first || (to >= first && to <= end))
        return;
    int32_t moved = std::min(end - first, 2);
    GlyphRecord records[2] = { glyphs[first], moved == 2 ? glyphs[first + 1] : glyphs[first] };
    BoundaryEntry inner = boundaries[first + 1];
    if (to > end) {
        // Moving forward: the records between shift back with the entries after them.
        std::memmove(
            &glyphs[first], &glyphs[first + moved], sizeof(GlyphRecord) * static_cast<size_t>(to - first - moved));
        if (moved == 2)
            std::memmove(&boundaries[first + 1], &boundaries[first + 2],
                sizeof(BoundaryEntry) * static_cast<size_t>(to - first - 2));
        // Moving record 1 to 4 shifts records 2 and 3 back to 1 and 2, so the moved one lands at 4
        // - 1 = 3.
        int32_t at = to - moved;
        for (int32_t k = 0; k < moved; ++k)
            glyphs[at + k] = records[k];
        if (moved == 2)
            boundaries[at + 1] = inner;
    } else {
        // Moving back: the records between shift forward with the entries after them.
        std::memmove(&glyphs[to + moved], &glyphs[to], sizeof(GlyphRecord) * static_cast<size_t>(first - to));
        if (moved == 2)
            std::memmove(
                &boundaries[to + 2], &boundaries[to + 1], sizeof(BoundaryEntry) * static_cast<size_t>(first - to));
        for (int32_t k = 0; k < moved; ++k)
            glyphs[to + k] = records[k];
        if (moved == 2)
            boundaries[to + 1] = inner;
    }
}

// Packs a range into a nested string and leaves one group record in its place. All allocations
// come before the first change, so a failure leaves the records as they were.
void GlyphString::makeGroup(int32_t first, int32_t end)
{
    if (error != 0 || end <= first)
        return;
    int32_t n = end - first;
    GlyphString* nested = create(*client, error, paragraphLevel);
    if (nested == nullptr)
        return;
    if (!nested->reserve(n)) {
        setFontError(error, nested->error);
        destroy(nested);
        return;
    }
    GlyphExtra* groupExtra = const_cast<GlyphExtra*>(&kDefaultExtra);
    // The first record's own extra goes into the nested string with it, so the group needs a
    // separate copy without the owned map and saved run.
    if (hasPrivateExtra(first)) {
        GlyphExtra copy = *glyphs[first].extra;
        copy.componentMap = nullptr;
        copy.savedRun = nullptr;
        groupExtra = fontNew<GlyphExtra>(*client, copy);
        if (groupExtra == nullptr) {
            destroy(nested);
            setError(10, kErrorAllocation);
            return;
        }
    }
    // The raw copy hands over ownership of the records. That is why removeRange, which frees
    // nothing, is the right way to close the gap.
    std::memcpy(nested->glyphs, &glyphs[first], sizeof(GlyphRecord) * static_cast<size_t>(n));
    std::memcpy(nested->boundaries, &boundaries[first], sizeof(BoundaryEntry) * static_cast<size_t>(n + 1));
    nested->count = n;
    nested->hasTracking = hasTracking;
    nested->hasEmbeddings = hasEmbeddings;
    removeRange(first, end);
    GlyphRecord& group = glyphs[first];
    group.flags = (group.flags & ~glyphflags::kKindMask) | kGlyphGroup;
    group.nested = nested;
    group.groupRecord = nullptr;
    group.extra = groupExtra;
}

// Replaces a range with records taken out of another string. With save, the removed records come
// back in a new string the caller must destroy; without it they are released and the result is
// null even on success, so callers then have to look at the error word.
GlyphString* GlyphString::replaceRange(
    int32_t first, int32_t end, GlyphString& source, int32_t from, int32_t to, bool save)
{
    if (error != 0 || first > end || from > to)
        return nullptr;
    int32_t removed = end - first;
    int32_t added = to - from;
    GlyphString* saved = nullptr;
    if (save) {
        saved = create(*client, error, paragraphLevel);
        if (saved == nullptr || !saved->reserve(removed)) {
            if (saved != nullptr)
                setFontError(error, saved->error);
            destroy(saved);
            return nullptr;
        }
    }
    if (!reserve(count - removed + added)) {
        destroy(saved);
        return nullptr;
    }
    if (saved != nullptr) {
        std::memcpy(saved->glyphs, &glyphs[first], sizeof(GlyphRecord) * static_cast<size_t>(removed));
        std::memcpy(saved->boundaries, &boundaries[first], sizeof(BoundaryEntry) * static_cast<size_t>(removed + 1));
        saved->count = removed;
        // Finds the last record that itself hides an older run, so that restoreReplaced can carry
        // on from it.
        for (int32_t i = removed - 1; i >= 0; --i) {
            if (saved->extra(i).savedRun != nullptr) {
                saved->lastSavedIndex = i;
                break;
            }
        }
    } else {
        for (int32_t i = first; i < end; ++i)
            releaseRecord(glyphs[i]);
    }
    // Resize the gap, moving the tail with its boundary entries (the entry after the gap included).
    std::memmove(&glyphs[first + added], &glyphs[end], sizeof(GlyphRecord) * static_cast<size_t>(count - end));
    // With 6 records, replacing 2 to 4 by three moves records 4 and 5 to 5 and 6, and entries 4 to
    // 6 to 5 to 7.
    std::memmove(
        &boundaries[first + added], &boundaries[end], sizeof(BoundaryEntry) * static_cast<size_t>(count - end + 1));
    if (added > 0) {
        std::memcpy(&glyphs[first], &source.glyphs[from], sizeof(GlyphRecord) * static_cast<size_t>(added));
        // Starts at 1 because the entry before the inserted run stays the one of this string.
        for (int32_t k = 1; k < added; ++k)
            boundaries[first + k] = source.boundaries[from + k];
        // The source still holds copies of the moved records, so their owned pointers are cleared;
        // otherwise both strings would free them.
        for (int32_t k = from; k < to; ++k) {
            GlyphRecord& moved = source.glyphs[k];
            moved.extra = const_cast<GlyphExtra*>(&kDefaultExtra);
            uint32_t kind = moved.flags & glyphflags::kKindMask;
            if (kind == kGlyphGroup) {
                moved.nested = nullptr;
                moved.groupRecord = nullptr;
            } else if (kind == kGlyphGraphic) {
                moved.graphicMetrics = nullptr;
            }
        }
    }
    count += added - removed;
    return saved;
}

// Hangs the replaced records on the first replacement glyph, to be undone later. Returns the
// change in length, so 2 glyphs replaced by 3 give 1; a result of 0 can also mean failure.
int32_t GlyphString::replaceSaving(int32_t index, int32_t end, GlyphString& source, int32_t from, int32_t to)
{
    GlyphString* saved = replaceRange(index, end, source, from, to, true);
    if (saved == nullptr)
        return 0;
    int32_t change = (to - from) - (end - index);
    GlyphExtra* extra = makeExtraPrivate(index);
    if (extra == nullptr) {
        destroy(saved);
        return change;
    }
    destroy(extra->savedRun);
    extra->savedRun = saved;
    extra->replacementLength = to - from;
    // A saved index at or past the end shifts with the tail: 7 becomes 8 when the change is 1.
    // Otherwise this record is now the last one with a saved run.
    lastSavedIndex = lastSavedIndex >= end ? lastSavedIndex + change : index;
    return change;
}

// Puts the saved records back at the index and returns the total change in length. With chain, it
// goes on while the restored first record hides an older run.
int32_t GlyphString::restoreReplaced(int32_t index, bool chain)
{
    int32_t total = 0;
    while (error == 0 && index >= 0 && index < count && extra(index).savedRun != nullptr) {
        GlyphExtra* link = glyphs[index].extra;
        GlyphString* saved = link->savedRun;
        int32_t length = link->replacementLength;
        // Detached first, because replaceRange releases this record and would otherwise destroy
        // the very run it is putting back.
        link->savedRun = nullptr;
        link->replacementLength = 0;
        if (index + length > count)
            length = count - index;
        int32_t restored = saved->count;
        replaceRange(index, index + length, *saved, 0, restored, false);
        if (error != 0) {
            destroy(saved);
            break;
        }
        total += restored - length;
        if (saved->lastSavedIndex >= 0) {
            lastSavedIndex = index + saved->lastSavedIndex;
        } else {
            lastSavedIndex = -1;
            for (int32_t i = index - 1; i >= 0; --i) {
                if (extra(i).savedRun != nullptr) {
                    lastSavedIndex = i;
                    break;
                }
            }
        }
        // Its records have gone back into this string, so this frees only the emptied container.
        destroy(saved);
        if (!chain)
            break;
    }
    return total;
}

// Undoes replacements from the rightmost towards the index, so a change in length never shifts
// those still to be undone.
int32_t GlyphString::restoreFrom(int32_t index)
{
    int32_t total = 0;
    while (error == 0 && lastSavedIndex >= index && lastSavedIndex >= 0) {
        int32_t at = lastSavedIndex;
        // The index may no longer point to a record with a saved run; a backward scan then finds
        // the nearest earlier one or ends the loop with -1.
        if (at >= count || extra(at).savedRun == nullptr) {
            lastSavedIndex = -1;
            for (int32_t i = std::min(at, count) - 1; i >= 0; --i) {
                if (extra(i).savedRun != nullptr) {
                    lastSavedIndex = i;
                    break;
                }
            }
            continue;
        }
        total += restoreReplaced(at, true);
    }
    return total;
}

// The index itself is not tested, and the end is returned when no cluster starts before it.
int32_t GlyphString::nextCluster(int32_t index, int32_t end) const
{
    for (int32_t i = index + 1; i < end; ++i) {
        if (isClusterBoundary(i))
            return i;
    }
    return end;
}

int32_t GlyphString::clusterStart(int32_t index) const
{
    while (index > 0 && !isClusterBoundary(index))
        --index;
    return index;
}

// Gathers the cluster boundaries of the whole string, including those inside groups and ligature
// maps. With a null output it only counts, so the same walk first sizes the array and then fills
// it.
int32_t GlyphString::collectBoundaries(uint32_t* out)
{
    int32_t n = 0;
    auto add = [&](uint32_t word) {
        if ((word & boundary::kCluster) == 0)
            return;
        if (out != nullptr)
            out[n] = word;
        ++n;
    };
    for (int32_t i = 0; i <= count; ++i) {
        add(boundaries[i].word);
        if (i == count)
            break;
        if (kind(i) == kGlyphGroup && glyphs[i].nested != nullptr) {
            n += glyphs[i].nested->collectBoundaries(out != nullptr ? out + n : nullptr);
            continue;
        }
        if (const uint32_t* map = extra(i).componentMap) {
            for (uint32_t p = 0; p < map[0]; ++p)
                add(map[2 + 2 * p]);
        }
    }
    return n;
}

void GlyphString::buildBoundaryIndex()
{
    // The index is a snapshot from the first query that finds boundaries, so editing should be
    // finished before asking.
    if (boundaryIndexCount != 0 || error != 0)
        return;
    int32_t n = collectBoundaries(nullptr);
    if (n == 0)
        return;
    auto* index = static_cast<uint32_t*>(client->allocate(sizeof(uint32_t) * static_cast<size_t>(n)));
    if (index == nullptr) {
        setError(11, kErrorAllocation);
        return;
    }
    collectBoundaries(index);
    // Glyph order can differ from text order, for instance after moves, and the bisections need
    // ascending indices. The stable sort keeps entries with equal indices in glyph order.
    std::stable_sort(index, index + n, [](uint32_t a, uint32_t b) { return textIndexOf(a) < textIndexOf(b); });
    client->release(boundaryIndex);
    boundaryIndex = index;
    boundaryIndexCount = n;
}

// Looks strictly past the given index: with boundaries at 0, 3 and 5, asking from 3 gives 5, and
// asking from 5 gives -1.
int32_t GlyphString::nextBoundary(int32_t textIndex, bool word)
{
    buildBoundaryIndex();
    uint32_t bit = word ? boundary::kWord : boundary::kCluster;
    // The first entry past the text index, by bisection, then forward to one with the bit.
    const uint32_t* at = std::upper_bound(boundaryIndex, boundaryIndex + boundaryIndexCount, textIndex,
        [](int32_t t, uint32_t w) { return t < textIndexOf(w); });
    for (; at < boundaryIndex + boundaryIndexCount; ++at) {
        if ((*at & bit) != 0)
            return textIndexOf(*at);
    }
    return -1;
}

int32_t GlyphString::previousBoundary(int32_t textIndex, bool word)
{
    buildBoundaryIndex();
    uint32_t bit = word ? boundary::kWord : boundary::kCluster;
    // Finds the first entry not before the index, so the step back lands strictly before it: with
    // 0, 3 and 5, asking from 3 gives 0.
    const uint32_t* at = std::lower_bound(boundaryIndex, boundaryIndex + boundaryIndexCount, textIndex,
        [](uint32_t w, int32_t t) { return textIndexOf(w) < t; });
    while (at > boundaryIndex) {
        --at;
        if ((*at & bit) != 0)
            return textIndexOf(*at);
    }
    return -1;
}

} // namespace tapestry::fonts
