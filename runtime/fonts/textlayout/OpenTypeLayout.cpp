/*
 * Applies the features of a font's GSUB or GPOS table to a range of a GlyphString, and answers
 * smaller questions about such tables (coverage, classes, scripts, ligature carets). applyFeatures
 * resolves script and language into a FeatureSet, flattens the requested features into a
 * LookupSequence in lookup order, and runLookups then carries each lookup across the range. The
 * steps of one call share a LayoutContext: the subtable handlers rely on the coverage index,
 * lookup flag and range ends that their callers have put there. Contextual rules re-enter
 * applySubtable through applyLookupAt, bounded by a nesting depth and a work budget. Glyph classes
 * and coverage digests are cached with the font table, so later calls reuse them.
 */
#include "runtime/fonts/textlayout/OpenTypeLayout.h"

#include "runtime/fonts/sfnt/FontFace.h"

#include <algorithm>
#include <cstring>

namespace tapestry::fonts {

namespace {

constexpr uint32_t kGsubTag = openTypeTag("GSUB");
constexpr uint32_t kGposTag = openTypeTag("GPOS");
constexpr uint32_t kDfltScript = openTypeTag("DFLT");
constexpr uint32_t kDfltLanguage = openTypeTag("dflt");
constexpr uint32_t kVert = openTypeTag("vert");
// The result of coverageIndexOf for a glyph outside the coverage. buildFeatureSet also uses it to
// mean that no extra vertical feature was found.
constexpr uint32_t kNotCovered = 0xFFFF;
// Stored when a lookup's flag has no filtering set bit. skipGlyph reads the set index only behind
// that bit.
constexpr uint32_t kNoMarkSet = 0xFFFF;

// Mark filtering, ignore-base, -ligature and -mark bits and the mark attachment type.
constexpr uint32_t kFlagSkipBits = 0xFF1E;
// Not part of kFlagSkipBits, so a lookup with just this flag skips no glyph. It decides which
// glyph of a cursive pair loses its pending mark in attachGlyphs.
constexpr uint32_t kFlagRightToLeft = 0x0001;
constexpr uint32_t kFlagIgnoreBase = 0x0002;
constexpr uint32_t kFlagIgnoreLigature = 0x0004;
constexpr uint32_t kFlagIgnoreMark = 0x0008;
constexpr uint32_t kFlagMarkFilteringSet = 0x0010;

// Also the limit up to which subtableDigest will digest a coverage rule. Longer rules need an
// allocation that can fail before the first coverage test, so they must not be filtered.
constexpr int32_t kInlineIndices = 64;
// Lookup references a request may collect over its language system's features.
constexpr size_t kMaxFeatureLookups = 1 << 18;

// Packs the place of the failure and its kind into one code for the layout module. The site number
// tells the failing checks apart; both allocation failures of a lookup sequence share site 4.
void layoutError(int32_t& errorWord, int32_t site, int32_t errorClass)
{
    setFontError(errorWord, fontErrorCode(site, kModuleLayout, errorClass));
}

// ---- feature sets and lookup sequences ---------------------------------------------------------

struct FeatureEntry {
    uint32_t tag;
    uint32_t lookupCount;
    // Points into the pool of the owning FeatureSet and is not released on its own.
    uint16_t* lookups;
};

// The features of one language system with their lookup indices. It owns both arrays and frees
// them on every exit path of its user, so it must not be copied: two destructors would release the
// same blocks.
struct FeatureSet {
    FontAllocator* memory = nullptr;
    // Offset of the lookup list from the start of the table; buildLookupSequence turns lookup
    // indices into offsets with it.
    uint32_t lookupList = 0;
    uint32_t count = 0;
    FeatureEntry* entries = nullptr;
    // One block holding the lookup indices of all entries back to back.
    uint16_t* pool = nullptr;

    ~FeatureSet()
    {
        if (memory != nullptr) {
            memory->release(entries);
            memory->release(pool);
        }
    }
};

// The lookups to run, as two parallel arrays. An item is one lookup asked for by one feature, so a
// lookup shared by two requested features appears twice, side by side once sorted.
struct LookupSequence {
    FontAllocator* memory = nullptr;
    uint32_t count = 0;
    // Holds lookup indices while the sequence is built and sorted, then table offsets.
    uint32_t* offsets = nullptr;
    // For each lookup, the index in the caller's feature array of the feature that brought it in.
    // The layout filter receives these.
    uint16_t* positions = nullptr;

    ~LookupSequence()
    {
        if (memory != nullptr) {
            memory->release(offsets);
            memory->release(positions);
        }
    }
};

// The language system's offset within the table, or 0 when there is none.
uint32_t findLanguageSystem(int32_t& errorWord, FontTable& table, uint32_t script, uint32_t language)
{
    // An offset of 0 at byte 4 of the header means the table has no script list, and so no
    // language system.
    uint32_t scriptList = table.readU16(errorWord, 4);
    if (scriptList == 0)
        return 0;
    uint32_t scriptCount = table.readU16(errorWord, scriptList);
    uint32_t scriptTable = 0;
    uint32_t fallback = 0;
    // An exact script match ends the search. The first DFLT script seen on the way is remembered
    // and used only when the exact one is missing.
    for (uint32_t i = 0; i < scriptCount && errorWord == 0; ++i) {
        uint32_t record = scriptList + 2 + 6 * i;
        uint32_t tag = table.readU32(errorWord, record);
        uint32_t offset = scriptList + table.readU16(errorWord, record + 4);
        if (tag == script) {
            scriptTable = offset;
            break;
        }
        if (tag == kDfltScript && fallback == 0)
            fallback = offset;
    }
    if (scriptTable == 0)
        scriptTable = fallback;
    if (scriptTable == 0)
        return 0;
    // A language that the script does not list falls through to the script's default system below,
    // which may itself be absent (offset 0).
    if (language != kDfltLanguage) {
        uint32_t langCount = table.readU16(errorWord, scriptTable + 2);
        for (uint32_t i = 0; i < langCount && errorWord == 0; ++i) {
            uint32_t record = scriptTable + 4 + 6 * i;
            if (table.readU32(errorWord, record) == language)
                return scriptTable + table.readU16(errorWord, record + 4);
        }
    }
    uint32_t defaultSystem = table.readU16(errorWord, scriptTable);
    return defaultSystem != 0 ? scriptTable + defaultSystem : 0;
}

// Collects the features of the chosen language system in two passes over the table: the first adds
// up their lookup counts, the second fills one pool of that size. True with an empty set means
// there is nothing to apply; false means the error word is set.
bool buildFeatureSet(int32_t& errorWord, FontAllocator* memory, FontTable* table, bool gsub, bool trueType,
    uint32_t script, uint32_t language, const uint32_t* features, int32_t requestCount, FeatureSet& set)
{
    if (memory == nullptr || table == nullptr) {
        layoutError(errorWord, 1, kErrorInvalidArgument);
        return false;
    }
    set.memory = memory;
    set.lookupList = table->readU16(errorWord, 8);
    uint32_t system = findLanguageSystem(errorWord, *table, script, language);
    if (errorWord != 0)
        return false;
    uint32_t featureList = table->readU16(errorWord, 6);
    uint32_t featureCount = featureList != 0 ? table->readU16(errorWord, featureList) : 0;
    uint32_t systemCount = system != 0 ? table->readU16(errorWord, system + 4) : 0;

    // Vertical forms that only other language systems list are added for TrueType faces.
    bool wantsVert = false;
    for (int32_t i = 0; i < requestCount; ++i)
        wantsVert = wantsVert || features[i] == kVert;
    bool systemHasVert = false;
    auto featureTag = [&](uint32_t index) { return table->readU32(errorWord, featureList + 2 + 6 * index); };
    for (uint32_t i = 0; i < systemCount; ++i) {
        uint32_t index = table->readU16(errorWord, system + 6 + 2 * i);
        // The index comes from the font and may lie past the feature list, so it is compared with
        // the count before the tag is read.
        if (index < featureCount && featureTag(index) == kVert)
            systemHasVert = true;
    }
    uint32_t extraVert = kNotCovered;
    if (gsub && trueType && wantsVert && !systemHasVert) {
        for (uint32_t i = 0; i < featureCount && errorWord == 0; ++i) {
            if (featureTag(i) == kVert) {
                extraVert = i;
                break;
            }
        }
    }
    if (extraVert != kNotCovered && systemCount >= 0xFFFF) {
        layoutError(errorWord, 2, kErrorMalformed);
        return false;
    }
    uint32_t total = systemCount + (extraVert != kNotCovered ? 1 : 0);
    // No features at all is success with an empty set, unless a read failed on the way.
    if (total == 0 || errorWord != 0)
        return errorWord == 0;

    // Treats the added vertical feature as one more item after the system's own. With 5 system
    // features, n from 0 to 4 reads the table and n = 5 gives extraVert.
    auto featureAt
        = [&](uint32_t n) { return n < systemCount ? table->readU16(errorWord, system + 6 + 2 * n) : extraVert; };
    size_t poolSize = 0;
    for (uint32_t n = 0; n < total; ++n) {
        uint32_t index = featureAt(n);
        if (index < featureCount) {
            // A feature record is 6 bytes, a 4-byte tag and a 2-byte offset, after the 2-byte
            // count. For index 3 the record starts at featureList + 20 and its offset field is at
            // featureList + 24.
            uint32_t feature = featureList + table->readU16(errorWord, featureList + 2 + 6 * index + 4);
            poolSize += table->readU16(errorWord, feature + 2);
        }
    }
    if (errorWord != 0)
        return false;
    // Checked before allocating, since many feature records can point at the same long lookup list
    // and make a small table ask for a huge pool. Up to 262144 references pass.
    if (poolSize > kMaxFeatureLookups) {
        layoutError(errorWord, 5, kErrorMalformed);
        return false;
    }
    set.entries = static_cast<FeatureEntry*>(memory->allocate(sizeof(FeatureEntry) * total));
    // The extra element keeps the request above zero bytes when none of the features has a lookup.
    set.pool = static_cast<uint16_t*>(memory->allocate(sizeof(uint16_t) * (poolSize + 1)));
    if (set.entries == nullptr || set.pool == nullptr) {
        layoutError(errorWord, 3, kErrorAllocation);
        return false;
    }
    uint16_t* next = set.pool;
    for (uint32_t n = 0; n < total; ++n) {
        uint32_t index = featureAt(n);
        FeatureEntry& entry = set.entries[n];
        // A feature index outside the list leaves an entry with tag 0 and no lookups.
        // buildLookupSequence ignores requested tags of 0, so such an entry is never picked.
        entry = { 0, 0, next };
        if (index >= featureCount)
            continue;
        entry.tag = featureTag(index);
        uint32_t feature = featureList + table->readU16(errorWord, featureList + 2 + 6 * index + 4);
        entry.lookupCount = table->readU16(errorWord, feature + 2);
        // The order matters beyond this loop: when a single feature contributes lookups,
        // buildLookupSequence skips its own sort and relies on this list being ascending.
        bool sorted = true;
        for (uint32_t k = 0; k < entry.lookupCount; ++k) {
            next[k] = static_cast<uint16_t>(table->readU16(errorWord, feature + 4 + 2 * k));
            sorted = sorted && (k == 0 || next[k - 1] <= next[k]);
        }
        // Fonts usually store them in order already.
        if (!sorted)
            std::sort(next, next + entry.lookupCount);
        next += entry.lookupCount;
    }
    set.count = total;
    return errorWord == 0;
}

// Orders the lookups by index, stably: features sharing a lookup keep their request order. A merge
// sort, since a font can give one feature thousands of lookups and many features the same ones.
bool sortLookupSequence(int32_t& errorWord, FontAllocator* memory, uint32_t* offsets, uint16_t* positions, uint32_t n)
{
    // The two arrays are merged in step, so each position stays with its lookup. Scratch space of
    // the same size lets the passes go back and forth without further allocations.
    auto* offsetsScratch = static_cast<uint32_t*>(memory->allocate(sizeof(uint32_t) * n));
    auto* positionsScratch = static_cast<uint16_t*>(memory->allocate(sizeof(uint16_t) * n));
    if (offsetsScratch == nullptr || positionsScratch == nullptr) {
        memory->release(offsetsScratch);
        memory->release(positionsScratch);
        layoutError(errorWord, 4, kErrorAllocation);
        return false;
    }
    uint32_t* from = offsets;
    uint16_t* fromPositions = positions;
    uint32_t* to = offsetsScratch;
    uint16_t* toPositions = positionsScratch;
    // Merges sorted runs of width items into runs of twice that width. For n = 5 the widths are 1,
    // 2 and 4, and std::min cuts the last, shorter runs at n.
    for (uint32_t width = 1; width < n; width *= 2) {
        for (uint32_t start = 0; start < n; start += 2 * width) {
            uint32_t middle = std::min(start + width, n);
            uint32_t end = std::min(start + 2 * width, n);
            uint32_t left = start;
            uint32_t right = middle;
            for (uint32_t out = start; out < end; ++out) {
                // On equal lookups the left item goes first, which keeps the sort stable. An
                // exhausted right run also takes from the left.
                bool takeLeft = right >= end || (left < middle && from[left] <= from[right]);
                uint32_t at = takeLeft ? left++ : right++;
                to[out] = from[at];
                toPositions[out] = fromPositions[at];
            }
        }
        std::swap(from, to);
        std::swap(fromPositions, toPositions);
    }
    // After an odd number of passes the result sits in the scratch arrays: n = 5 takes three
    // passes and is copied back, n = 4 takes two and already lies in the caller's arrays.
    if (from != offsets) {
        std::copy(from, from + n, offsets);
        std::copy(fromPositions, fromPositions + n, positions);
    }
    memory->release(offsetsScratch);
    memory->release(positionsScratch);
    return true;
}

// Flattens the requested features into one list of lookups. For each request the first entry with
// its tag counts, and requested tags of 0 or ones the font lacks add nothing. The count is set
// last, so a sequence that failed reports no lookups.
bool buildLookupSequence(int32_t& errorWord, FontTable& table, const FeatureSet& set, const uint32_t* features,
    int32_t requestCount, LookupSequence& sequence)
{
    sequence.memory = set.memory;
    uint32_t total = 0;
    // This pass must pick entries by the same rule as the filling pass below, because its total is
    // the size of the arrays written there.
    for (int32_t p = 0; p < requestCount; ++p) {
        for (uint32_t e = 0; features[p] != 0 && e < set.count; ++e) {
            if (set.entries[e].tag == features[p]) {
                total += set.entries[e].lookupCount;
                break;
            }
        }
    }
    // Nothing to apply is success; the count stays 0 and the callers test for that.
    if (total == 0)
        return true;
    sequence.offsets = static_cast<uint32_t*>(set.memory->allocate(sizeof(uint32_t) * total));
    sequence.positions = static_cast<uint16_t*>(set.memory->allocate(sizeof(uint16_t) * total));
    if (sequence.offsets == nullptr || sequence.positions == nullptr) {
        layoutError(errorWord, 4, kErrorAllocation);
        return false;
    }
    uint32_t n = 0;
    int32_t contributors = 0;
    for (int32_t p = 0; p < requestCount; ++p) {
        for (uint32_t e = 0; features[p] != 0 && e < set.count; ++e) {
            const FeatureEntry& entry = set.entries[e];
            if (entry.tag != features[p])
                continue;
            if (entry.lookupCount > 0)
                ++contributors;
            for (uint32_t k = 0; k < entry.lookupCount; ++k) {
                sequence.offsets[n] = entry.lookups[k];
                sequence.positions[n] = static_cast<uint16_t>(p);
                ++n;
            }
            break;
        }
    }
    // With one contributing feature the list is in order already. With two, such as {2, 9} for
    // request 0 and {4} for request 1, the result is lookups 2, 4, 9 with positions 0, 1, 0.
    if (contributors > 1 && !sortLookupSequence(errorWord, set.memory, sequence.offsets, sequence.positions, n))
        return false;
    // Indices become offsets only after the sort. Lookups must run in index order, and their
    // offsets in the font need not rise with the index.
    for (uint32_t i = 0; i < n; ++i)
        sequence.offsets[i] = set.lookupList + table.readU16(errorWord, set.lookupList + 2 + 2 * sequence.offsets[i]);
    sequence.count = n;
    return errorWord == 0;
}

// ---- applying lookups ---------------------------------------------------------------------------

struct GdefHint {
    // The first range of a format 2 glyph class definition, both ends included. glyphClassOf
    // answers for glyphs inside it without touching the cache or searching the table.
    bool present = false;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t glyphClass = 0;
};

// The state of one applyFeatures call, handed by reference through every step. Nested lookups
// change parts of it, and applyLookupAt and applyNestedLookups put back the flag, mark set, range
// end and depth before the outer rule goes on.
struct LayoutContext {
    GlyphString* string;
    LayoutFilter* filter;
    FontTable* table;
    bool gsub;
    int32_t* errorWord;
    FontTable* gdef;
    GdefHint hint;
    int32_t current;
    // The glyph's coverage index in the subtable being applied, set by applySubtable just before
    // the handler runs. Coverage rules (contextual format 3) leave it unset, and a nested lookup
    // overwrites it.
    uint32_t coverage;
    // Lookback stops at contextStart and lookahead at contextEnd, while glyphs that a rule
    // consumes must lie before rangeEnd. The ends are exclusive.
    int32_t contextStart;
    int32_t contextEnd;
    int32_t rangeEnd;
    // The flag and mark filtering set of the lookup now running; skipGlyph judges glyphs by them.
    uint32_t lookupFlag;
    uint32_t markSet;
    // The slice of LookupSequence::positions that belongs to the current lookup, one item per
    // requested feature sharing it.
    const uint16_t* featurePositions;
    int32_t featureCount;
    FontAllocator* memory;
    bool typeloomBuilt;
    uint32_t lookupList;
    int32_t depth;
    int32_t growthLimit; // the largest glyph count substitutions may reach in this call
    int64_t budget; // subtable applications left in this call
};

// The outcome of one subtable at one glyph. The default value means not applied, and the caller
// then goes on to the next subtable. When applied, next is the glyph index to continue from and
// change is how far the glyph count grew, negative for ligatures.
struct SubtableResult {
    bool applied = false;
    int32_t next = 0;
    int32_t change = 0;
};

int32_t& err(LayoutContext& c) { return *c.errorWord; }

uint32_t glyphOf(const LayoutContext& c, int32_t i) { return c.string->glyphs[i].code; }

// The glyph classes of a definition table read so far, kept with the table: 0xFF for a glyph not
// read yet (or whose class does not fit a byte).
struct GlyphClassCache {
    // One byte for each 16-bit glyph id, 64 KB in one block.
    uint8_t classes[0x10000];

    // Its address also identifies the kind of data held in the table's derived slot, as
    // glyphClassCache compares it before casting.
    static void free(FontAllocator& memory, void* data) { memory.release(data); }
};

// Returns the cache stored with the table, creating it on first use. Null means that memory ran
// out or the slot already holds another kind of data; glyphClassOf then reads the class from the
// table.
GlyphClassCache* glyphClassCache(FontTable& gdef)
{
    FontTable::Derived& derived = gdef.derived();
    if (derived.free != nullptr)
        return derived.free == &GlyphClassCache::free ? static_cast<GlyphClassCache*>(derived.data) : nullptr;
    auto* cache = static_cast<GlyphClassCache*>(gdef.memory().allocate(sizeof(GlyphClassCache)));
    if (cache == nullptr)
        return nullptr;
    // Filled before it is stored in the slot, so no reader finds unset classes.
    std::memset(cache->classes, 0xFF, sizeof(cache->classes));
    derived.data = cache;
    derived.free = &GlyphClassCache::free;
    return cache;
}

// Finds the glyph's class in three steps from cheap to dear: the hint range, the byte cache, then
// the class definition itself. Without a definition table every glyph has class 0.
uint32_t glyphClassOf(LayoutContext& c, uint32_t glyph)
{
    if (c.gdef == nullptr)
        return 0;
    if (c.hint.present && glyph >= c.hint.start && glyph <= c.hint.end)
        return c.hint.glyphClass;
    // Once an error is set, the class reads give 0 (kept on that path).
    GlyphClassCache* cache = err(c) == 0 && glyph <= 0xFFFF ? glyphClassCache(*c.gdef) : nullptr;
    if (cache == nullptr) {
        uint32_t offset = c.gdef->readU16(err(c), 4);
        return offset != 0 ? classOf(err(c), *c.gdef, offset, glyph) : 0;
    }
    if (cache->classes[glyph] != 0xFF)
        return cache->classes[glyph];
    // The read uses its own error word, so a failed read is reported but its 0 is not cached as a
    // real class. A class of 255 or more is returned uncached, because 0xFF marks an unread entry.
    int32_t local = 0;
    uint32_t offset = c.gdef->readU16(local, 4);
    uint32_t glyphClass = offset != 0 ? classOf(local, *c.gdef, offset, glyph) : 0;
    if (local != 0)
        setFontError(err(c), local);
    else if (glyphClass < 0xFF)
        cache->classes[glyph] = static_cast<uint8_t>(glyphClass);
    return glyphClass;
}

// Tells whether the current lookup passes over the glyph as if it were not there. Classes 1, 2 and
// 3 (base, ligature, mark) follow their flag bits; other classes are never skipped.
bool skipGlyph(LayoutContext& c, int32_t index)
{
    uint32_t flag = c.lookupFlag;
    // Flags that ask for no skipping, or a font without classes, end here before any class is
    // read.
    if (c.gdef == nullptr || (flag & kFlagSkipBits) == 0)
        return false;
    uint32_t glyph = glyphOf(c, index);
    uint32_t glyphClass = glyphClassOf(c, glyph);
    if (glyphClass == 1)
        return (flag & kFlagIgnoreBase) != 0;
    if (glyphClass == 2)
        return (flag & kFlagIgnoreLigature) != 0;
    if (glyphClass != 3)
        return false;
    if ((flag & kFlagIgnoreMark) != 0)
        return true;
    // With a filtering set, marks outside the set's coverage are skipped. A mark inside it still
    // has to pass the attachment type test below.
    if ((flag & kFlagMarkFilteringSet) != 0) {
        FontTable& gdef = *c.gdef;
        // The header holds the offset of the mark sets only from minor version 2 on, so older
        // tables are not read at that place.
        uint32_t minor = gdef.readU16(err(c), 2);
        uint32_t sets = minor >= 2 ? gdef.readU16(err(c), 12) : 0;
        if (sets == 0)
            return true;
        if (gdef.readU16(err(c), sets) != 1 || c.markSet >= gdef.readU16(err(c), sets + 2)) {
            layoutError(err(c), 10, kErrorMalformed);
            return true;
        }
        // The offsets of the sets are 32 bits wide, unlike most offsets here, hence the step of 4.
        uint32_t coverage = sets + gdef.readU32(err(c), sets + 4 + 4 * c.markSet);
        if (coverageIndexOf(err(c), gdef, coverage, glyph) == kNotCovered)
            return true;
    }
    // The high byte of the flag names the one mark class to keep. With a flag of 0x0300, marks of
    // class 3 take part and other marks are skipped; 0 keeps them all.
    uint32_t type = flag >> 8;
    if (type != 0) {
        uint32_t classDef = c.gdef->readU16(err(c), 10);
        uint32_t markClass = classDef != 0 ? classOf(err(c), *c.gdef, classDef, glyph) : 0;
        return markClass != type;
    }
    return false;
}

// Searches after from and before limit, both excluded, and gives -1 when the rest is skipped
// glyphs or nothing. Matching steps through this, so marks that a lookup ignores do not break a
// sequence.
int32_t nextUnskipped(LayoutContext& c, int32_t from, int32_t limit)
{
    for (int32_t i = from + 1; i < limit; ++i) {
        if (!skipGlyph(c, i))
            return i;
    }
    return -1;
}

// The mirror of nextUnskipped for lookback; here floor itself may be returned.
int32_t previousUnskipped(LayoutContext& c, int32_t from, int32_t floor)
{
    for (int32_t i = from - 1; i >= floor; --i) {
        if (!skipGlyph(c, i))
            return i;
    }
    return -1;
}

// Asks the caller's filter about the matched glyphs, with the requested features that own the
// lookup. The handlers call it before they change the string, so a refusal leaves the glyphs as
// they were.
bool allow(LayoutContext& c, const int32_t* indices, int32_t count)
{
    if (c.filter == nullptr)
        return true;
    return c.filter->allow(c.filter, *c.string, indices, count, c.featurePositions, c.featureCount) != 0;
}

// A buffer of matched indices: 64 inline, more from the allocator.
struct IndexBuffer {
    LayoutContext& c;
    int32_t inlineIndices[kInlineIndices];
    int32_t* indices = inlineIndices;
    int32_t capacity = kInlineIndices;

    explicit IndexBuffer(LayoutContext& context)
        : c(context)
    {
    }
    ~IndexBuffer()
    {
        if (indices != inlineIndices)
            c.memory->release(indices);
    }
    // The old contents are not carried over when the buffer grows, so callers reserve first and
    // fill afterwards. On failure the old buffer stays in place and the error word is set.
    bool reserve(int32_t n)
    {
        if (n <= capacity)
            return true;
        auto* grown = static_cast<int32_t*>(c.memory->allocate(sizeof(int32_t) * static_cast<size_t>(n)));
        if (grown == nullptr) {
            layoutError(err(c), 11, kErrorAllocation);
            return false;
        }
        if (indices != inlineIndices)
            c.memory->release(indices);
        indices = grown;
        capacity = n;
        return true;
    }
};

// Declared ahead because applyLookupAt calls it for nested lookups, while applySubtable itself
// reaches the contextual rules.
SubtableResult applySubtable(LayoutContext& c, uint32_t type, uint32_t offset, int32_t index);

// ---- substitutions -------------------------------------------------------------------------------

SubtableResult substituteOne(LayoutContext& c, int32_t index, uint32_t glyph)
{
    // A refusal counts as not applied, so the lookup's later subtables may still act on this
    // glyph.
    if (!allow(c, &index, 1))
        return {};
    c.string->glyphs[index].code = glyph;
    // Continuing one past the index keeps the same lookup from substituting its own result again.
    return { true, index + 1, 0 };
}

// Replaces one glyph by the sequence stored for its coverage index. An empty sequence is treated
// as malformed, so a glyph is never deleted here.
SubtableResult multipleSubst(LayoutContext& c, FontTable& t, uint32_t offset, int32_t index)
{
    if (c.coverage >= t.readU16(err(c), offset + 4))
        return {};
    uint32_t sequence = offset + t.readU16(err(c), offset + 6 + 2 * c.coverage);
    uint32_t count = t.readU16(err(c), sequence);
    if (count == 0) {
        layoutError(err(c), 12, kErrorMalformed);
        return {};
    }
    // Tested before anything changes. A 3-glyph sequence in a string of 10 glyphs would give 12,
    // which must not exceed the growth limit; this stops fonts whose lookups keep expanding their
    // own output.
    if (c.string->count + static_cast<int32_t>(count) - 1 > c.growthLimit) {
        layoutError(err(c), 13, kErrorMalformed);
        return {};
    }
    if (!allow(c, &index, 1))
        return {};
    uint32_t inlineGlyphs[kInlineIndices];
    uint32_t* glyphs = inlineGlyphs;
    if (count > kInlineIndices) {
        glyphs = static_cast<uint32_t*>(c.memory->allocate(sizeof(uint32_t) * count));
        if (glyphs == nullptr) {
            layoutError(err(c), 14, kErrorAllocation);
            return {};
        }
    }
    for (uint32_t k = 0; k < count; ++k)
        glyphs[k] = t.readU16(err(c), sequence + 2 + 2 * k);
    c.string->substituteMultiple(index, glyphs, static_cast<int32_t>(count));
    if (glyphs != inlineGlyphs)
        c.memory->release(glyphs);
    if (c.string->error != 0)
        return {};
    // The new glyphs are stepped over, so this lookup does not see them again. A 3-glyph sequence
    // at index 4 continues at 7 with a change of 2.
    return { true, index + static_cast<int32_t>(count), static_cast<int32_t>(count) - 1 };
}

// Tries the ligatures of the set in the font's order, and the first one that matches and passes
// the filter wins. Fonts therefore list longer ligatures before their own beginnings.
SubtableResult ligatureSubst(LayoutContext& c, FontTable& t, uint32_t offset, int32_t index)
{
    if (c.coverage >= t.readU16(err(c), offset + 4))
        return {};
    uint32_t ligatureSet = offset + t.readU16(err(c), offset + 6 + 2 * c.coverage);
    uint32_t ligatureCount = t.readU16(err(c), ligatureSet);
    IndexBuffer buffer(c);
    for (uint32_t l = 0; l < ligatureCount && err(c) == 0; ++l) {
        uint32_t ligature = ligatureSet + t.readU16(err(c), ligatureSet + 2 + 2 * l);
        uint32_t ligatureGlyph = t.readU16(err(c), ligature);
        auto components = static_cast<int32_t>(t.readU16(err(c), ligature + 2));
        // A failed reserve has set the error word, which ends the loop at its next test.
        if (components == 0 || !buffer.reserve(components))
            continue;
        int32_t* at = buffer.indices;
        at[0] = index;
        bool matched = true;
        bool sparse = false;
        // The first component is the covered glyph and is not stored in the table, so component k
        // is compared with stored value k - 1.
        for (int32_t k = 1; k < components && matched; ++k) {
            int32_t next = nextUnskipped(c, at[k - 1], c.rangeEnd);
            matched
                = next >= 0 && glyphOf(c, next) == t.readU16(err(c), ligature + 4 + 2 * static_cast<uint32_t>(k - 1));
            if (matched) {
                // Set when a skipped glyph, such as a mark, lies between two components. The
                // ligature then cannot be formed from one unbroken range.
                sparse = sparse || next != at[k - 1] + 1;
                at[k] = next;
            }
        }
        if (!matched || !allow(c, at, components))
            continue;
        GlyphString& s = *c.string;
        // Marks that follow a component are renumbered with the component of the new ligature they
        // belong to; markAttach later uses the number to choose an anchor. This must come before
        // the ligating call, while the matched indices still fit the string. With two simple
        // letters and a mark after the second, sum is 1 at the second letter, so the mark goes
        // from 0 to 1.
        bool class2 = c.gdef != nullptr && glyphClassOf(c, ligatureGlyph) == 2;
        uint32_t sum = 0;
        for (int32_t k = 0; k < components; ++k) {
            int32_t limit = k + 1 < components ? at[k + 1] : c.rangeEnd;
            for (int32_t m = at[k] + 1; m < limit && glyphClassOf(c, glyphOf(c, m)) == 3; ++m) {
                uint32_t value = class2 ? sum + s.extra(m).ligatureComponent : 0;
                if (value <= 65534)
                    s.setLigatureComponent(m, static_cast<uint16_t>(value), s.extra(m).componentCount);
            }
            sum += s.extra(at[k]).componentCount;
        }
        // Remembered as an index before ligating, for the result below.
        int32_t last = at[components - 1];
        if (sparse)
            s.ligateSparse(at, components, ligatureGlyph);
        else
            s.ligate(index, index + components, ligatureGlyph);
        if (s.error != 0)
            return {};
        // A glyph of the ligature class carries the sum of its parts' counts, so joining a
        // two-part ligature with a single letter gives 3. Other results count as one component.
        uint32_t count = class2 ? sum : 1;
        if (count <= 65534)
            s.setLigatureComponent(index, s.extra(index).ligatureComponent, static_cast<uint16_t>(count));
        // Components after the first vanish, while skipped glyphs between them stay. For matches
        // at 2, 4 and 5 the last is 5, so work continues at 4, just past the surviving glyph at 3,
        // with a change of -2.
        return { true, last + 1 - (components - 1), 1 - components };
    }
    return {};
}

// ---- positioning ---------------------------------------------------------------------------------

uint32_t valueRecordSize(uint32_t format)
{
    // Each of the low 8 format bits stands for one 16-bit field. Format 0x0005 has two bits set
    // and gives 4 bytes.
    uint32_t size = 0;
    for (uint32_t bit = 0; bit < 8; ++bit)
        size += (format >> bit) & 1;
    return 2 * size;
}

// Adds the placement and advance fields of a value record to the glyph. The fields of bits 4 to 7
// are counted in the record's size but not applied.
void applyValueRecord(LayoutContext& c, FontTable& t, uint32_t format, uint32_t record, int32_t index)
{
    int32_t values[4] = {};
    uint32_t at = record;
    for (uint32_t bit = 0; bit < 4; ++bit) {
        if ((format & (1u << bit)) != 0) {
            // Absent fields take no room in the record, so the read position moves only when the
            // bit is set.
            values[bit] = t.readS16(err(c), at);
            at += 2;
        }
    }
    // A record of zeros leaves the glyph untouched. In the call the y advance (bit 3) comes before
    // the x advance (bit 2), the reverse of their order in the table.
    if (values[0] != 0 || values[1] != 0 || values[2] != 0 || values[3] != 0)
        c.string->addPlacement(index, values[0], values[1], values[3], values[2]);
}

// Format 1 holds a single record for all covered glyphs, format 2 one record per coverage index.
// With a value format of one field and coverage index 3, the record is at offset + 14.
SubtableResult singlePos(LayoutContext& c, FontTable& t, uint32_t offset, int32_t index, uint32_t format)
{
    uint32_t valueFormat = t.readU16(err(c), offset + 4);
    uint32_t record = offset + 6;
    if (format == 2) {
        if (c.coverage >= t.readU16(err(c), offset + 6))
            return {};
        record = offset + 8 + c.coverage * valueRecordSize(valueFormat);
    }
    if (!allow(c, &index, 1))
        return {};
    applyValueRecord(c, t, valueFormat, record, index);
    return { true, index + 1, 0 };
}

// Adjusts the glyph together with the next unskipped one. Format 1 looks the second glyph up in a
// list of pairs for the first; the other branch uses a matrix indexed by the classes of both.
SubtableResult pairPos(LayoutContext& c, FontTable& t, uint32_t offset, int32_t index, uint32_t format)
{
    int32_t second = nextUnskipped(c, index, c.rangeEnd);
    if (second < 0)
        return {};
    uint32_t format1 = t.readU16(err(c), offset + 4);
    uint32_t format2 = t.readU16(err(c), offset + 6);
    uint32_t size1 = valueRecordSize(format1);
    uint32_t size2 = valueRecordSize(format2);
    uint32_t record = 0;
    if (format == 1) {
        if (c.coverage >= t.readU16(err(c), offset + 8))
            return {};
        uint32_t pairSet = offset + t.readU16(err(c), offset + 10 + 2 * c.coverage);
        uint32_t count = t.readU16(err(c), pairSet);
        uint32_t glyph = glyphOf(c, second);
        for (uint32_t k = 0; k < count && err(c) == 0; ++k) {
            // An entry is the second glyph's id followed by both value records, so the step
            // depends on both formats.
            uint32_t candidate = pairSet + 2 + k * (2 + size1 + size2);
            if (t.readU16(err(c), candidate) == glyph) {
                record = candidate + 2;
                break;
            }
        }
        // 0 can stand for not found because a real record lies behind the subtable's header.
        if (record == 0)
            return {};
    } else {
        uint32_t class1 = classOf(err(c), t, offset + t.readU16(err(c), offset + 8), glyphOf(c, index));
        uint32_t class2 = classOf(err(c), t, offset + t.readU16(err(c), offset + 10), glyphOf(c, second));
        uint32_t class1Count = t.readU16(err(c), offset + 12);
        uint32_t class2Count = t.readU16(err(c), offset + 14);
        if (class1 >= class1Count || class2 >= class2Count)
            return {};
        // The matrix is stored row by row, one row per first class. With 4 second classes, classes
        // 2 and 3 select cell 11.
        record = offset + 16 + (class1 * class2Count + class2) * (size1 + size2);
    }
    const int32_t pair[2] = { index, second };
    if (err(c) != 0 || !allow(c, pair, 2))
        return {};
    applyValueRecord(c, t, format1, record, index);
    applyValueRecord(c, t, format2, record + size1, second);
    // When the second glyph has no value of its own it may begin the next pair, so in A V A both
    // pairs are kerned. When it has one, it is used up and work continues after it.
    return { true, format2 == 0 ? second : second + 1, 0 };
}

// Formats 1 to 3 all keep x and y at the same place. What formats 2 and 3 add to them is not read.
bool readAnchor(LayoutContext& c, FontTable& t, uint32_t anchor, int32_t& x, int32_t& y)
{
    uint32_t format = t.readU16(err(c), anchor);
    if (format < 1 || format > 3) {
        layoutError(err(c), 15, kErrorMalformed);
        return false;
    }
    x = t.readS16(err(c), anchor + 2);
    y = t.readS16(err(c), anchor + 4);
    return err(c) == 0;
}

// Places g2 so that its anchor meets the anchor of g1, where g1 comes before g2 in the string.
// Marks are only shifted; a cursive pair also has its advances changed so that the join falls at
// the two anchors.
void attachGlyphs(
    LayoutContext& c, int32_t g1, int32_t x1, int32_t y1, int32_t g2, int32_t x2, int32_t y2, bool cursive)
{
    GlyphString& s = *c.string;
    // These are copies, so the second setPlacement still computes from the values before the
    // attachment.
    const GlyphExtra e1 = s.extra(g1);
    const GlyphExtra e2 = s.extra(g2);
    bool odd = (s.resolvedLevel(g1) & 1) != 0;
    if (!cursive) {
        int32_t dx = x1 - x2 + e1.xPlacement - e2.xPlacement;
        int32_t dy = y1 - y2 + e1.yPlacement - e2.yPlacement;
        if (odd) {
            for (int32_t k = g1 + 1; k <= g2; ++k) {
                dx += s.glyphs[k].advance;
                dy += s.extra(k).yAdvance;
            }
        } else {
            // In left-to-right text the pen has moved past g1 and everything up to g2, so these
            // advances are taken back. With anchors at x 300 and 50 and a base advance of 600, dx
            // is 250 - 600 = -350. On odd levels the loop above adds the advances from g1 + 1 to
            // g2 instead.
            for (int32_t k = g1; k < g2; ++k) {
                dx -= s.glyphs[k].advance;
                dy -= s.extra(k).yAdvance;
            }
        }
        s.addPlacement(g2, dx, dy, 0, 0);
        s.glyphs[g2].properties &= ~glyphprops::kCursivePending;
    } else if (!odd) {
        // g1 now ends at its exit anchor and g2 starts at its entry anchor. With exit x 500, entry
        // x 40 and a g2 advance of 600, g1 advances by 500, and g2 is placed at -40 and advances
        // by 560.
        s.setPlacement(g1, e1.xPlacement, e1.yPlacement, y1 - e1.yPlacement, e1.xPlacement + x1);
        s.setPlacement(g2, -x2, -y2, e2.yAdvance - y2 - e2.yPlacement, s.glyphs[g2].advance - x2 - e2.xPlacement);
    } else {
        // On odd levels the roles swap: g1 loses the part before its exit anchor and g2 ends at
        // its entry anchor. With exit x 30 and a g1 advance of 500, g1 is placed at -30 and
        // advances by 470.
        s.setPlacement(g1, -x1, -y1, e1.yAdvance + y1 - e1.yPlacement, s.glyphs[g1].advance - e1.xPlacement - x1);
        s.setPlacement(g2, e2.xPlacement, e2.yPlacement, e2.yPlacement + y2, e2.xPlacement + x2);
    }
    if (cursive) {
        int32_t cleared = (c.lookupFlag & kFlagRightToLeft) != 0 ? g1 : g2;
        s.glyphs[cleared].properties &= ~glyphprops::kCursivePending;
    }
    // Glyphs skipped between the two are included, so the whole stretch from g1 to g2 is marked as
    // joined.
    for (int32_t k = g1 + 1; k <= g2; ++k)
        s.boundaries[k].flags |= boundary::kCursiveAttached;
}

// Joins the exit anchor of this glyph to the entry anchor of the next unskipped one. Both must be
// in the same coverage, since each indexes the one array of entry and exit records.
SubtableResult cursivePos(LayoutContext& c, FontTable& t, uint32_t offset, int32_t index)
{
    int32_t next = nextUnskipped(c, index, c.rangeEnd);
    if (next < 0)
        return {};
    uint32_t coverage = offset + t.readU16(err(c), offset + 2);
    uint32_t nextCoverage = coverageIndexOf(err(c), t, coverage, glyphOf(c, next));
    uint32_t count = t.readU16(err(c), offset + 4);
    if (nextCoverage == kNotCovered || nextCoverage >= count || c.coverage >= count)
        return {};
    // A record is two offsets, entry first and then exit, hence the extra 2 for this glyph's exit.
    // An offset of 0 means the glyph has no such anchor.
    uint32_t exit = t.readU16(err(c), offset + 6 + 4 * c.coverage + 2);
    uint32_t entry = t.readU16(err(c), offset + 6 + 4 * nextCoverage);
    if (exit == 0 || entry == 0)
        return {};
    const int32_t pair[2] = { index, next };
    if (!allow(c, pair, 2))
        return {};
    int32_t x1, y1, x2, y2;
    if (readAnchor(c, t, offset + exit, x1, y1) && readAnchor(c, t, offset + entry, x2, y2))
        attachGlyphs(c, index, x1, y1, next, x2, y2, true);
    // Reported as not applied, so the lookup's later subtables are still tried at this glyph.
    return {};
}

// Attaches the mark at index to an earlier glyph: a base (mode 1), a ligature (2) or another mark
// (3). The three table kinds share their layout up to the target array, so one function serves
// them.
SubtableResult markAttach(LayoutContext& c, FontTable& t, uint32_t offset, int32_t index, int mode)
{
    GlyphString& s = *c.string;
    // A glyph that starts a cluster of its own has nothing before it to attach to.
    if (s.isClusterBoundary(index))
        return {};
    int32_t target = -1;
    // Looks back for the target as far as the context start. Bases and ligatures are found behind
    // other marks, so modes 1 and 2 pass over marks too, while mode 3 takes the nearest unskipped
    // glyph.
    for (int32_t j = index - 1; j >= c.contextStart; --j) {
        if (skipGlyph(c, j) || (mode != 3 && glyphClassOf(c, glyphOf(c, j)) == 3))
            continue;
        target = j;
        break;
    }
    if (target < 0)
        return {};
    uint32_t targetCoverage = coverageIndexOf(err(c), t, offset + t.readU16(err(c), offset + 4), glyphOf(c, target));
    if (targetCoverage == kNotCovered)
        return {};
    const int32_t pair[2] = { target, index };
    if (!allow(c, pair, 2))
        return {};
    // Two marks stack only when they sit on the same component of a ligature.
    if (mode == 3 && s.extra(index).ligatureComponent != s.extra(target).ligatureComponent)
        return {};
    uint32_t classCount = t.readU16(err(c), offset + 6);
    uint32_t markArray = offset + t.readU16(err(c), offset + 8);
    if (c.coverage >= t.readU16(err(c), markArray))
        return {};
    // A mark record is 4 bytes, the mark class and then the anchor offset, counted from the mark
    // array.
    uint32_t markClass = t.readU16(err(c), markArray + 2 + 4 * c.coverage);
    uint32_t markAnchor = t.readU16(err(c), markArray + 2 + 4 * c.coverage + 2);
    if (markClass >= classCount)
        return {};
    uint32_t targetArray = offset + t.readU16(err(c), offset + 10);
    uint32_t anchorBase = targetArray;
    uint32_t targetAnchor = 0;
    if (targetCoverage >= t.readU16(err(c), targetArray))
        return {};
    if (mode == 2) {
        uint32_t attach = targetArray + t.readU16(err(c), targetArray + 2 + 2 * targetCoverage);
        uint32_t components = t.readU16(err(c), attach);
        if (components == 0)
            return {};
        // The component number was set by ligatureSubst. A number beyond the components that this
        // table describes uses the last one.
        uint32_t component = s.extra(index).ligatureComponent;
        if (component >= components)
            component = components - 1;
        // Ligature anchors are counted from the ligature's own table, the others from the target
        // array. The matrix has one row per component and one column per mark class: with 2
        // classes, component 1 and class 0 select entry 2.
        anchorBase = attach;
        targetAnchor = t.readU16(err(c), attach + 2 + 2 * (component * classCount + markClass));
    } else {
        targetAnchor = t.readU16(err(c), targetArray + 2 + 2 * (targetCoverage * classCount + markClass));
    }
    // An offset of 0 means the font gives no anchor for this class, and the mark stays where it
    // is.
    if (markAnchor == 0 || targetAnchor == 0 || err(c) != 0)
        return {};
    int32_t x1, y1, x2, y2;
    if (!readAnchor(c, t, anchorBase + targetAnchor, x1, y1) || !readAnchor(c, t, markArray + markAnchor, x2, y2))
        return {};
    attachGlyphs(c, target, x1, y1, index, x2, y2, false);
    return { true, index + 1, 0 };
}

// ---- contextual rules ----------------------------------------------------------------------------

SubtableResult applyLookupAt(LayoutContext& c, uint32_t lookupIndex, int32_t index)
{
    // Runs one lookup at one glyph on behalf of a contextual rule. As in runLookups, the subtables
    // are tried in order until one applies.
    FontTable& t = *c.table;
    uint32_t lookup = c.lookupList + t.readU16(err(c), c.lookupList + 2 + 2 * lookupIndex);
    uint32_t type = t.readU16(err(c), lookup);
    uint32_t flag = t.readU16(err(c), lookup + 2);
    uint32_t subtables = t.readU16(err(c), lookup + 4);
    // The nested lookup judges skipped glyphs by its own flag. The outer rule still needs its flag
    // afterwards, so both values are put back before returning.
    uint32_t savedFlag = c.lookupFlag;
    uint32_t savedSet = c.markSet;
    c.lookupFlag = flag;
    // The set index is stored right after the array of subtable offsets, so its place depends on
    // their count.
    c.markSet = (flag & kFlagMarkFilteringSet) != 0 ? t.readU16(err(c), lookup + 6 + 2 * subtables) : kNoMarkSet;
    SubtableResult result;
    if (err(c) == 0 && !skipGlyph(c, index)) {
        for (uint32_t k = 0; k < subtables && err(c) == 0; ++k) {
            result = applySubtable(c, type, lookup + t.readU16(err(c), lookup + 6 + 2 * k), index);
            if (result.applied)
                break;
        }
    }
    c.lookupFlag = savedFlag;
    c.markSet = savedSet;
    return result;
}

// Runs the lookup records of a matched rule, where each names a position in the match and a lookup
// to apply there. It reports the rule as applied even when no nested lookup did anything, which
// keeps later rules and subtables from being tried at this glyph.
SubtableResult applyNestedLookups(
    LayoutContext& c, FontTable& t, const int32_t* indices, int32_t count, uint32_t records, uint32_t recordCount)
{
    // Lookups can refer to each other in a circle; the depth limit turns that into an error
    // instead of endless recursion.
    if (c.depth >= kMaxLookupNesting) {
        layoutError(err(c), 20, kErrorMalformed);
        return {};
    }
    ++c.depth;
    int32_t savedRangeEnd = c.rangeEnd;
    int32_t last = indices[count - 1];
    int32_t total = 0;
    for (uint32_t r = 0; r < recordCount; ++r) {
        auto sequenceIndex = static_cast<int32_t>(t.readU16(err(c), records + 4 * r));
        uint32_t lookupIndex = t.readU16(err(c), records + 4 * r + 2);
        if (sequenceIndex >= count) {
            layoutError(err(c), 21, kErrorMalformed);
            break;
        }
        int32_t at = indices[sequenceIndex];
        // An earlier record may have shortened the string so far that this position is gone.
        if (at >= c.string->count)
            break;
        // A nested lookup may consume glyphs only up to the last one matched, moved by the changes
        // so far. With the last match at 6 and one glyph already removed, the range ends at 6.
        c.rangeEnd = last + total + 1;
        int32_t before = c.string->count;
        SubtableResult nested = applyLookupAt(c, lookupIndex, at);
        if (nested.applied && nested.change != 0) {
            total += nested.change;
            c.contextEnd += nested.change;
        }
        if (c.string->count > before && (err(c) != 0 || c.string->error != 0))
            break;
        if (err(c) != 0)
            break;
    }
    // The breaks above leave only the loop, so the range end and depth are restored on failure as
    // well.
    c.rangeEnd = savedRangeEnd;
    --c.depth;
    return { true, last + 1 + total, total };
}

// Compares one glyph with a rule value: a glyph id, a class in the given ClassDef, or a coverage.
enum class MatchBy { Glyph, Class, Coverage };

// For coverage rules the value is the absolute offset of a coverage table, which applyRule has
// already worked out; classDef matters only for class rules.
bool matches(LayoutContext& c, FontTable& t, MatchBy by, uint32_t classDef, uint32_t value, int32_t index)
{
    uint32_t glyph = glyphOf(c, index);
    switch (by) {
    case MatchBy::Glyph:
        return glyph == value;
    case MatchBy::Class:
        return classOf(err(c), t, classDef, glyph) == value;
    case MatchBy::Coverage:
        return coverageIndexOf(err(c), t, value, glyph) != kNotCovered;
    }
    return false;
}

// The parts of one rule, as offsets of 16-bit arrays in the table.
struct RuleShape {
    // The table formats store their rules differently. contextSubtable reduces them to this one
    // shape, so that applyRule needs a single matching routine.
    MatchBy by;
    uint32_t backtrackClassDef, inputClassDef, lookaheadClassDef;
    uint32_t backtrack; // array of backtrackCount values
    uint32_t backtrackCount;
    uint32_t input; // input values (for glyph and class rules without the first)
    uint32_t inputCount;
    bool inputIncludesFirst;
    uint32_t lookahead;
    uint32_t lookaheadCount;
    uint32_t records;
    uint32_t recordCount;
    uint32_t coverageBase; // offsets of coverages are relative to this
    // Set when the lookback values are stored in text order instead of nearest glyph first.
    bool reverseBacktrack;
};

// Matches the input glyphs, then the glyphs before and after them, and runs the nested lookups if
// everything fits. Nothing is changed until the filter has agreed.
SubtableResult applyRule(LayoutContext& c, FontTable& t, const RuleShape& r, int32_t index)
{
    if (r.inputCount == 0) {
        layoutError(err(c), 22, kErrorMalformed);
        return {};
    }
    // Coverage values are offsets from the subtable and become absolute here; glyph ids and
    // classes pass through as they are.
    auto value = [&](uint32_t array, uint32_t k) {
        uint32_t v = t.readU16(err(c), array + 2 * k);
        return r.by == MatchBy::Coverage ? r.coverageBase + v : v;
    };
    IndexBuffer buffer(c);
    if (!buffer.reserve(static_cast<int32_t>(r.inputCount)))
        return {};
    int32_t* at = buffer.indices;
    at[0] = index;
    // The input array holds the first glyph too in coverage rules (format 3), not in the others.
    uint32_t first = r.inputIncludesFirst ? 1 : 0;
    if (r.inputIncludesFirst && !matches(c, t, r.by, r.inputClassDef, value(r.input, 0), index))
        return {};
    for (uint32_t k = 1; k < r.inputCount; ++k) {
        int32_t next = nextUnskipped(c, at[k - 1], c.rangeEnd);
        // For k = 1, glyph and class rules read input value 0, and coverage rules read value 1
        // because value 0 was the first glyph.
        if (next < 0 || !matches(c, t, r.by, r.inputClassDef, value(r.input, k - 1 + first), next))
            return {};
        at[k] = next;
    }
    // Lookback starts before the first input glyph and moves left, so value 0 belongs to the
    // nearest glyph. In a reversed rule with 3 values, step 0 reads value 2.
    int32_t j = index;
    for (uint32_t k = 0; k < r.backtrackCount; ++k) {
        j = previousUnskipped(c, j, c.contextStart);
        uint32_t entry = r.reverseBacktrack ? r.backtrackCount - 1 - k : k;
        if (j < 0 || !matches(c, t, r.by, r.backtrackClassDef, value(r.backtrack, entry), j))
            return {};
    }
    // Lookahead starts after the last matched glyph and is bounded by the context end, so it may
    // see glyphs behind the range that the lookup may not consume.
    j = at[r.inputCount - 1];
    for (uint32_t k = 0; k < r.lookaheadCount; ++k) {
        j = nextUnskipped(c, j, c.contextEnd);
        if (j < 0 || !matches(c, t, r.by, r.lookaheadClassDef, value(r.lookahead, k), j))
            return {};
    }
    if (err(c) != 0 || !allow(c, at, static_cast<int32_t>(r.inputCount)))
        return {};
    return applyNestedLookups(c, t, at, static_cast<int32_t>(r.inputCount), r.records, r.recordCount);
}

// Reads a contextual subtable, plain or chained. Format 3 is a single rule; formats 1 and 2 choose
// a set of rules by the first glyph and try them in order.
SubtableResult contextSubtable(
    LayoutContext& c, FontTable& t, uint32_t offset, int32_t index, uint32_t format, bool chained)
{
    RuleShape r {};
    if (format == 3) {
        r.by = MatchBy::Coverage;
        r.coverageBase = offset;
        r.inputIncludesFirst = true;
        if (!chained) {
            r.inputCount = t.readU16(err(c), offset + 2);
            r.recordCount = t.readU16(err(c), offset + 4);
            r.input = offset + 6;
            r.records = r.input + 2 * r.inputCount;
        } else {
            // The arrays follow one another with their counts in between, so each start is known
            // only after the count before it has been read. This order must be kept.
            r.backtrackCount = t.readU16(err(c), offset + 2);
            r.backtrack = offset + 4;
            uint32_t at = r.backtrack + 2 * r.backtrackCount;
            r.inputCount = t.readU16(err(c), at);
            r.input = at + 2;
            at = r.input + 2 * r.inputCount;
            r.lookaheadCount = t.readU16(err(c), at);
            r.lookahead = at + 2;
            at = r.lookahead + 2 * r.lookaheadCount;
            r.recordCount = t.readU16(err(c), at);
            r.records = at + 2;
            r.reverseBacktrack = c.typeloomBuilt && r.backtrackCount > 1;
        }
        return applyRule(c, t, r, index);
    }
    uint32_t setIndex = c.coverage;
    // Format 1, plain or chained: the rule set count follows the coverage offset.
    uint32_t setsAt = offset + 4;
    if (format == 2) {
        r.by = MatchBy::Class;
        if (chained) {
            r.backtrackClassDef = offset + t.readU16(err(c), offset + 4);
            r.inputClassDef = offset + t.readU16(err(c), offset + 6);
            r.lookaheadClassDef = offset + t.readU16(err(c), offset + 8);
            setsAt = offset + 10;
        } else {
            r.inputClassDef = offset + t.readU16(err(c), offset + 4);
            // A plain rule has no lookback or lookahead arrays, so their class definitions are
            // only filled in for completeness.
            r.backtrackClassDef = r.lookaheadClassDef = r.inputClassDef;
            setsAt = offset + 6;
        }
        // In class rules the glyph's class selects the set. Its coverage index has only served to
        // let the glyph in.
        setIndex = classOf(err(c), t, r.inputClassDef, glyphOf(c, index));
    } else {
        r.by = MatchBy::Glyph;
    }
    if (setIndex >= t.readU16(err(c), setsAt))
        return {};
    uint32_t setOffset = t.readU16(err(c), setsAt + 2 + 2 * setIndex);
    // An offset of 0 means there are no rules for this glyph or class.
    if (setOffset == 0 || err(c) != 0)
        return {};
    uint32_t set = offset + setOffset;
    uint32_t ruleCount = t.readU16(err(c), set);
    for (uint32_t k = 0; k < ruleCount && err(c) == 0; ++k) {
        uint32_t rule = set + t.readU16(err(c), set + 2 + 2 * k);
        // Each rule starts from a fresh copy of the shared fields, so nothing carries over from
        // the rule before.
        RuleShape shape = r;
        if (!chained) {
            shape.inputCount = t.readU16(err(c), rule);
            shape.recordCount = t.readU16(err(c), rule + 2);
            shape.input = rule + 4;
            // The first glyph is not stored, so 3 input glyphs take 2 values and the records begin
            // at rule + 8. The test keeps a count of 0 from wrapping around.
            shape.records = shape.input + 2 * (shape.inputCount > 0 ? shape.inputCount - 1 : 0);
        } else {
            shape.backtrackCount = t.readU16(err(c), rule);
            shape.backtrack = rule + 2;
            uint32_t at = shape.backtrack + 2 * shape.backtrackCount;
            shape.inputCount = t.readU16(err(c), at);
            shape.input = at + 2;
            at = shape.input + 2 * (shape.inputCount > 0 ? shape.inputCount - 1 : 0);
            shape.lookaheadCount = t.readU16(err(c), at);
            shape.lookahead = at + 2;
            at = shape.lookahead + 2 * shape.lookaheadCount;
            shape.recordCount = t.readU16(err(c), at);
            shape.records = at + 2;
        }
        if (shape.inputCount == 0) {
            layoutError(err(c), 23, kErrorMalformed);
            return {};
        }
        SubtableResult result = applyRule(c, t, shape, index);
        // The first rule that applies ends the set, as does an error.
        if (result.applied || err(c) != 0)
            return result;
    }
    return {};
}

// Applies one subtable at one glyph: it charges the budget, unwraps an extension, tests the
// coverage and passes on to the handler for the type. The top-level loop and nested lookups both
// come through here, so they draw on the same budget.
SubtableResult applySubtable(LayoutContext& c, uint32_t type, uint32_t offset, int32_t index)
{
    FontTable& t = *c.table;
    if (--c.budget < 0) {
        layoutError(err(c), 34, kErrorEngineLimit);
        return {};
    }
    uint32_t format = t.readU16(err(c), offset);
    // An extension subtable (GSUB type 7, GPOS type 9) only names the real type and its place by a
    // 32-bit offset. The type is read first, because the next line moves the offset.
    if ((c.gsub && type == 7) || (!c.gsub && type == 9)) {
        if (format != 1) {
            layoutError(err(c), 30, kErrorUnsupported);
            return {};
        }
        type = t.readU16(err(c), offset + 2);
        offset += t.readU32(err(c), offset + 4);
        format = t.readU16(err(c), offset);
        // An extension that points to another extension is refused, so unwrapping takes a single
        // step.
        if ((c.gsub && type == 7) || (!c.gsub && type == 9)) {
            layoutError(err(c), 31, kErrorUnsupported);
            return {};
        }
    }
    if (err(c) != 0)
        return {};
    bool contextual = c.gsub ? (type == 5 || type == 6) : (type == 7 || type == 8);
    bool chained = c.gsub ? type == 6 : type == 8;
    // Contextual format 3 has no coverage offset at this place; its first input coverage is tested
    // in applyRule instead.
    if (!(contextual && format == 3)) {
        c.coverage = coverageIndexOf(err(c), t, offset + t.readU16(err(c), offset + 2), glyphOf(c, index));
        if (c.coverage == kNotCovered || err(c) != 0)
            return {};
    }
    c.current = index;
    if (contextual) {
        if (format < 1 || format > 3) {
            layoutError(err(c), 32, kErrorUnsupported);
            return {};
        }
        return contextSubtable(c, t, offset, index, format, chained);
    }
    if (c.gsub) {
        switch (type) {
        case 1:
            // The stored delta is added modulo 65536, so it can also lower the id: glyph 10 with a
            // delta of 65535 becomes 9.
            if (format == 1)
                return substituteOne(c, index, (glyphOf(c, index) + t.readU16(err(c), offset + 4)) & 0xFFFF);
            if (format == 2) {
                if (c.coverage >= t.readU16(err(c), offset + 4))
                    return {};
                return substituteOne(c, index, t.readU16(err(c), offset + 6 + 2 * c.coverage));
            }
            break;
        case 2:
            if (format == 1)
                return multipleSubst(c, t, offset, index);
            break;
        case 3:
            // Of the alternates listed for the glyph the first is taken; an empty list changes
            // nothing.
            if (format == 1) {
                if (c.coverage >= t.readU16(err(c), offset + 4))
                    return {};
                uint32_t set = offset + t.readU16(err(c), offset + 6 + 2 * c.coverage);
                if (t.readU16(err(c), set) == 0)
                    return {};
                return substituteOne(c, index, t.readU16(err(c), set + 2));
            }
            break;
        case 4:
            if (format == 1)
                return ligatureSubst(c, t, offset, index);
            break;
        default:
            break;
        }
    } else {
        switch (type) {
        case 1:
            if (format == 1 || format == 2)
                return singlePos(c, t, offset, index, format);
            break;
        case 2:
            if (format == 1 || format == 2)
                return pairPos(c, t, offset, index, format);
            break;
        case 3:
            if (format == 1)
                return cursivePos(c, t, offset, index);
            break;
        case 4:
        case 5:
        case 6:
            // Types 4, 5 and 6 become modes 1, 2 and 3 of markAttach.
            if (format == 1)
                return markAttach(c, t, offset, index, static_cast<int>(type) - 3);
            break;
        default:
            break;
        }
    }
    // Reached when the type or the format has no handler above; the handled cases have returned.
    layoutError(err(c), 33, kErrorUnsupported);
    return {};
}

// Gives the type behind an extension by looking at its first subtable, so that runLookups
// recognises mark lookups that are stored as extensions.
uint32_t lookupTypeOf(FontTable& t, int32_t& errorWord, uint32_t lookup, bool gsub)
{
    uint32_t type = t.readU16(errorWord, lookup);
    if ((gsub && type == 7) || (!gsub && type == 9)) {
        if (t.readU16(errorWord, lookup + 4) == 0)
            return type;
        uint32_t first = lookup + t.readU16(errorWord, lookup + 6);
        return t.readU16(errorWord, first + 2);
    }
    return type;
}

// ---- lookup filters --------------------------------------------------------------------------
//
// A lookup's filter is a digest of the glyphs its subtables' first coverage tables hold: three
// 64-bit masks over the glyph id shifted by 0, 4 and 9 bits. A glyph whose bit is clear in any
// mask is in none of the coverages, so every subtable would return at its coverage test (the
// first input glyph's coverage, for coverage rules). A subtable whose headers or coverage do not
// read cleanly or have an unknown format passes every glyph, so it always takes the full path
// with its errors. Filters are built once per lookup and kept with the table.

struct GlyphDigest {
    // For example, glyph 100 sets bit 36 in the first mask, bit 6 in the second (100 >> 4) and bit
    // 0 in the third (100 >> 9).
    uint64_t masks[3] = {};
    bool passAll = false;

    static constexpr uint32_t kShifts[3] = { 0, 4, 9 };

    void addRange(uint32_t first, uint32_t last)
    {
        for (int m = 0; m < 3; ++m) {
            uint32_t a = first >> kShifts[m];
            uint32_t b = last >> kShifts[m];
            // 64 or more successive values touch every bit, so the mask is filled at once and the
            // loop below stays short.
            if (b - a >= 63) {
                masks[m] = ~uint64_t { 0 };
                continue;
            }
            for (uint32_t v = a; v <= b; ++v)
                masks[m] |= uint64_t { 1 } << (v & 63);
        }
    }
    // A true answer may be wrong, a false one is not. After glyph 100 was added, glyph 4196 has
    // the same bits in the first two masks but needs bit 8 in the third, so it is ruled out.
    bool mayHold(uint32_t glyph) const
    {
        return passAll
            || ((masks[0] >> (glyph & 63)) & (masks[1] >> ((glyph >> 4) & 63)) & (masks[2] >> ((glyph >> 9) & 63)) & 1)
            != 0;
    }
};

// Adds the coverage's glyphs; false when it does not read cleanly or has an unknown format.
bool addCoverage(FontTable& t, uint32_t offset, GlyphDigest& digest)
{
    // Building a digest must not raise errors of its own, so the reads use a local word. On
    // failure some glyphs may already have been added, and the caller replaces the digest.
    int32_t local = 0;
    uint32_t format = t.readU16(local, offset);
    uint32_t count = t.readU16(local, offset + 2);
    if (local != 0 || (format != 1 && format != 2))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (format == 1) {
            uint32_t glyph = t.readU16(local, offset + 4 + 2 * i);
            digest.addRange(glyph, glyph);
        } else {
            uint32_t start = t.readU16(local, offset + 4 + 6 * i);
            uint32_t end = t.readU16(local, offset + 4 + 6 * i + 2);
            // The value is not needed, but reading it makes a record that is cut off fail here, as
            // it would in the real lookup.
            t.readU16(local, offset + 4 + 6 * i + 4);
            // A range with its start behind its end can match no glyph in coverageIndexOf either.
            if (start <= end)
                digest.addRange(start, end);
        }
        if (local != 0)
            return false;
    }
    return true;
}

// The digest of one subtable; passAll when the subtable must always take the full path.
GlyphDigest subtableDigest(FontTable& t, bool gsub, uint32_t type, uint32_t offset)
{
    // Finds the coverage that applySubtable would test first, following the same steps through
    // extensions and coverage rules. The two must stay in step, or the filter would drop glyphs
    // that the subtable accepts.
    GlyphDigest digest;
    int32_t local = 0;
    uint32_t format = t.readU16(local, offset);
    if ((gsub && type == 7) || (!gsub && type == 9)) {
        if (format != 1) {
            digest.passAll = true;
            return digest;
        }
        type = t.readU16(local, offset + 2);
        offset += t.readU32(local, offset + 4);
        format = t.readU16(local, offset);
        // Any nonzero value will do: it marks the subtable as one that must take the full path.
        if ((gsub && type == 7) || (!gsub && type == 9))
            local = 1;
    }
    bool contextual = gsub ? (type == 5 || type == 6) : (type == 7 || type == 8);
    uint32_t coverage = 0;
    if (contextual && format == 3) {
        // A coverage rule tests its first input glyph first, once its header reads cleanly and
        // its input indices fit the inline buffer.
        uint32_t input = offset + 6;
        uint32_t inputCount = t.readU16(local, offset + 2);
        if (gsub ? type == 6 : type == 8) {
            // In a chained rule the input count stands after the lookback count and its array.
            uint32_t at = offset + 4 + 2 * t.readU16(local, offset + 2);
            inputCount = t.readU16(local, at);
            input = at + 2;
            at = input + 2 * inputCount;
            // Steps over the lookahead count and array. The record count is read only to check
            // that the header is complete.
            at += 2 + 2 * t.readU16(local, at);
            t.readU16(local, at);
        } else {
            t.readU16(local, offset + 4);
        }
        if (inputCount == 0 || inputCount > static_cast<uint32_t>(kInlineIndices))
            local = 1;
        coverage = offset + t.readU16(local, input);
    } else {
        coverage = offset + t.readU16(local, offset + 2);
    }
    if (local != 0 || !addCoverage(t, coverage, digest))
        digest = GlyphDigest { {}, true };
    return digest;
}

// A lookup's filter: the union of its subtables' digests, and each subtable's own digest (null
// when that array could not be allocated).
struct LookupFilter {
    GlyphDigest any;
    uint32_t subtableCount = 0;
    GlyphDigest* subtables = nullptr;
};

// Works out the digests of all subtables and their union. If the array cannot be allocated, the
// union is still built and whole lookups can be skipped.
void buildLookupFilter(FontTable& t, bool gsub, uint32_t lookup, LookupFilter& filter)
{
    int32_t local = 0;
    uint32_t type = t.readU16(local, lookup);
    uint32_t count = t.readU16(local, lookup + 4);
    // A lookup whose header does not read lets every glyph through, and the normal path then
    // reports the error.
    if (local != 0) {
        filter.any.passAll = true;
        return;
    }
    if (count != 0)
        filter.subtables = static_cast<GlyphDigest*>(t.memory().allocate(sizeof(GlyphDigest) * count));
    filter.subtableCount = filter.subtables != nullptr ? count : 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t offset = lookup + t.readU16(local, lookup + 6 + 2 * k);
        // A failed offset read leaves the local word set, so the remaining subtables are treated
        // as passing every glyph too.
        GlyphDigest digest = local == 0 ? subtableDigest(t, gsub, type, offset) : GlyphDigest { {}, true };
        for (int m = 0; m < 3; ++m)
            filter.any.masks[m] |= digest.masks[m];
        filter.any.passAll = filter.any.passAll || digest.passAll;
        if (filter.subtables != nullptr)
            filter.subtables[k] = digest;
    }
}

// The filters of one table, by lookup offset (open addressing; key 0 marks a free slot).
struct LookupFilters {
    struct Slot {
        uint32_t key;
        LookupFilter filter;
    };
    // Either 0 or a power of two, since slots are found by masking with capacity - 1.
    uint32_t capacity = 0;
    uint32_t used = 0;
    Slot* slots = nullptr;

    // Releases the digests of the used slots before the slots themselves. Its address also marks
    // the derived slot as holding filters.
    static void free(FontAllocator& memory, void* data)
    {
        auto* filters = static_cast<LookupFilters*>(data);
        for (uint32_t i = 0; i < filters->capacity; ++i) {
            if (filters->slots[i].key != 0)
                memory.release(filters->slots[i].filter.subtables);
        }
        memory.release(filters->slots);
        fontDelete(memory, filters);
    }
};

// The filter of the lookup at the offset, built on first use; null when memory runs out (then
// every glyph takes the full path).
const LookupFilter* lookupFilter(FontTable& t, bool gsub, uint32_t lookup)
{
    FontTable::Derived& derived = t.derived();
    if (derived.free != nullptr && derived.free != &LookupFilters::free)
        return nullptr; // the table serves as another kind too
    auto* filters = static_cast<LookupFilters*>(derived.data);
    if (filters == nullptr) {
        filters = fontNew<LookupFilters>(t.memory());
        if (filters == nullptr)
            return nullptr;
        derived.data = filters;
        derived.free = &LookupFilters::free;
    }
    // The key holds the offset and the table kind (a table serves one kind, but the key costs nothing).
    uint32_t key = (lookup << 1 | (gsub ? 1 : 0)) + 1;
    // The added 1 in the key keeps used keys off 0: the GSUB lookup at offset 100 has key 202. The
    // probe ends because at least half of the slots are free.
    if (filters->capacity != 0) {
        for (uint32_t i = (key * 2654435761u) & (filters->capacity - 1);; i = (i + 1) & (filters->capacity - 1)) {
            LookupFilters::Slot& slot = filters->slots[i];
            if (slot.key == key)
                return &slot.filter;
            if (slot.key == 0)
                break;
        }
    }
    // Grows before the table would pass half full, so 64 slots take 32 filters and the 33rd
    // doubles the size. If the allocation fails, the old table remains usable.
    if (2 * (filters->used + 1) > filters->capacity) {
        uint32_t capacity = filters->capacity == 0 ? 64 : 2 * filters->capacity;
        auto* slots = static_cast<LookupFilters::Slot*>(t.memory().allocate(sizeof(LookupFilters::Slot) * capacity));
        if (slots == nullptr)
            return nullptr;
        for (uint32_t i = 0; i < capacity; ++i)
            slots[i].key = 0;
        for (uint32_t j = 0; j < filters->capacity; ++j) {
            if (filters->slots[j].key == 0)
                continue;
            uint32_t i = (filters->slots[j].key * 2654435761u) & (capacity - 1);
            while (slots[i].key != 0)
                i = (i + 1) & (capacity - 1);
            // The copy takes the digest pointer along, so only the old slot array is released
            // afterwards, not the digests.
            slots[i] = filters->slots[j];
        }
        t.memory().release(filters->slots);
        filters->slots = slots;
        filters->capacity = capacity;
    }
    // The search starts anew, since growing may have moved every slot.
    uint32_t i = (key * 2654435761u) & (filters->capacity - 1);
    while (filters->slots[i].key != 0)
        i = (i + 1) & (filters->capacity - 1);
    LookupFilters::Slot& slot = filters->slots[i];
    slot.key = key;
    slot.filter = LookupFilter {};
    buildLookupFilter(t, gsub, lookup, slot.filter);
    ++filters->used;
    // The pointer leads into the slot array, so it holds only until a later call grows the table.
    // runLookups asks again for each lookup and does not keep it.
    return &slot.filter;
}

// Runs the lookups one after another, each over the whole range, so a lookup sees the results of
// those before it. Returns the end of the range after all changes in length.
int32_t runLookups(LayoutContext& c, const LookupSequence& sequence, int32_t rangeStart)
{
    FontTable& t = *c.table;
    bool markTestDone = false;
    bool skipMarks = false;
    for (uint32_t g = 0; g < sequence.count;) {
        uint32_t lookup = sequence.offsets[g];
        // A lookup shared by several requested features runs once; the filter is told of all of
        // them through the slice of positions.
        uint32_t groupEnd = g + 1;
        while (groupEnd < sequence.count && sequence.offsets[groupEnd] == lookup)
            ++groupEnd;
        c.featurePositions = &sequence.positions[g];
        c.featureCount = static_cast<int32_t>(groupEnd - g);
        g = groupEnd;

        uint32_t type = lookupTypeOf(t, err(c), lookup, c.gsub);
        // Mark positioning does nothing at a glyph that starts a cluster, so these lookups are
        // left out when the range consists of such glyphs. The scan is made once, when the first
        // mark lookup comes up.
        if (!c.gsub && type >= 4 && type <= 6) {
            if (!markTestDone) {
                markTestDone = true;
                skipMarks = true;
                for (int32_t i = rangeStart; i < c.rangeEnd && skipMarks; ++i)
                    skipMarks = c.string->isClusterBoundary(i);
            }
            if (skipMarks)
                continue;
        }
        // The stored type is read again, because applySubtable does the unwrapping of extensions
        // itself.
        type = t.readU16(err(c), lookup);
        c.lookupFlag = t.readU16(err(c), lookup + 2);
        uint32_t subtables = t.readU16(err(c), lookup + 4);
        c.markSet
            = (c.lookupFlag & kFlagMarkFilteringSet) != 0 ? t.readU16(err(c), lookup + 6 + 2 * subtables) : kNoMarkSet;
        if (err(c) != 0)
            return c.rangeEnd;
        const LookupFilter* filter = lookupFilter(t, c.gsub, lookup);
        // The digests are used per subtable only when their number agrees with the count just
        // read.
        const GlyphDigest* perSubtable
            = filter != nullptr && filter->subtableCount == subtables ? filter->subtables : nullptr;
        for (int32_t i = rangeStart; i < c.rangeEnd;) {
            if (c.budget < 0)
                return c.rangeEnd;
            if (skipGlyph(c, i)) {
                ++i;
                continue;
            }
            // A glyph outside every subtable's coverage: each subtable would charge one unit of
            // work and stop at its coverage test.
            if (filter != nullptr && c.budget >= subtables && !filter->any.mayHold(glyphOf(c, i))) {
                c.budget -= subtables;
                ++i;
                continue;
            }
            bool applied = false;
            for (uint32_t k = 0; k < subtables; ++k) {
                // Likewise for one subtable.
                if (perSubtable != nullptr && c.budget >= 1 && !perSubtable[k].mayHold(glyphOf(c, i))) {
                    --c.budget;
                    continue;
                }
                int32_t before = c.string->count;
                c.depth = 0;
                SubtableResult result = applySubtable(c, type, lookup + t.readU16(err(c), lookup + 6 + 2 * k), i);
                // The string grew but the step then failed. The added glyphs are counted in the
                // returned end, so the caller's range still covers them.
                if (c.string->count > before && (err(c) != 0 || c.string->error != 0))
                    return c.rangeEnd + (c.string->count - before);
                if (result.applied) {
                    c.contextEnd += result.change;
                    c.rangeEnd += result.change;
                    // Continues where the handler said, but always moves on by at least one glyph
                    // so the loop ends.
                    i = result.next > i ? result.next : i + 1;
                    applied = true;
                    break;
                }
            }
            if (!applied)
                ++i;
        }
    }
    return c.rangeEnd;
}

// Takes the hint from the first record of the class definition. Only the range format with at
// least one range has one; otherwise the hint stays absent and classes are looked up normally.
GdefHint gdefHintOf(int32_t& errorWord, FontTable* gdef)
{
    GdefHint hint;
    if (gdef == nullptr)
        return hint;
    uint32_t classDef = gdef->readU16(errorWord, 4);
    if (classDef == 0 || gdef->readU16(errorWord, classDef) != 2 || gdef->readU16(errorWord, classDef + 2) == 0)
        return hint;
    hint.present = true;
    hint.start = gdef->readU16(errorWord, classDef + 4);
    hint.end = gdef->readU16(errorWord, classDef + 6);
    hint.glyphClass = gdef->readU16(errorWord, classDef + 8);
    return hint;
}

// A tag other than GSUB or GPOS gives null, like a face without that table.
FontTable* tableFor(const LayoutTables& tables, uint32_t tag)
{
    return tag == kGsubTag ? tables.gsub : tag == kGposTag ? tables.gpos : nullptr;
}

} // namespace

LayoutTables LayoutTables::of(FontFace& face)
{
    LayoutTables tables;
    tables.gsub = face.gsubTable();
    tables.gpos = face.gposTable();
    tables.gdef = face.gdefTable();
    // Outlines count as TrueType when the face has no CFF data; buildFeatureSet adds a missing
    // vertical feature only for these.
    tables.trueTypeOutlines = !face.hasCff();
    return tables;
}

// Binary search, so the glyphs or ranges must be stored in ascending order to be found. The index
// it returns selects the glyph's data in the subtable.
uint32_t coverageIndexOf(int32_t& errorWord, FontTable& table, uint32_t offset, uint32_t glyph)
{
    uint32_t format = table.readU16(errorWord, offset);
    uint32_t count = table.readU16(errorWord, offset + 2);
    if (errorWord != 0)
        return kNotCovered;
    if (format == 1) {
        uint32_t lo = 0;
        uint32_t hi = count;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            uint32_t value = table.readU16(errorWord, offset + 4 + 2 * mid);
            if (errorWord != 0)
                return kNotCovered;
            // In a glyph list the position is itself the coverage index.
            if (value == glyph)
                return mid;
            if (value < glyph)
                lo = mid + 1;
            else
                hi = mid;
        }
        return kNotCovered;
    }
    if (format == 2) {
        uint32_t lo = 0;
        uint32_t hi = count;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            uint32_t record = offset + 4 + 6 * mid;
            uint32_t start = table.readU16(errorWord, record);
            uint32_t end = table.readU16(errorWord, record + 2);
            if (errorWord != 0)
                return kNotCovered;
            // In a range the index counts on from the record's start index: for the range 40 to 49
            // with start index 7, glyph 43 gives 10.
            if (glyph < start)
                hi = mid;
            else if (glyph > end)
                lo = mid + 1;
            else
                return (table.readU16(errorWord, record + 4) + glyph - start) & 0xFFFF;
        }
        return kNotCovered;
    }
    layoutError(errorWord, 40, kErrorUnsupported);
    return kNotCovered;
}

// Glyphs that the definition does not list have class 0, and so do failed reads; the error word
// tells the two apart.
uint32_t classOf(int32_t& errorWord, FontTable& table, uint32_t offset, uint32_t glyph)
{
    uint32_t format = table.readU16(errorWord, offset);
    if (errorWord != 0)
        return 0;
    if (format == 1) {
        uint32_t start = table.readU16(errorWord, offset + 2);
        uint32_t count = table.readU16(errorWord, offset + 4);
        // Format 1 is a plain array from a first glyph on: with start 20 and count 5, glyph 22
        // reads entry 2 and glyph 25 is class 0.
        if (glyph < start || glyph - start >= count)
            return 0;
        return table.readU16(errorWord, offset + 6 + 2 * (glyph - start));
    }
    if (format == 2) {
        uint32_t lo = 0;
        uint32_t hi = table.readU16(errorWord, offset + 2);
        while (lo < hi && errorWord == 0) {
            uint32_t mid = (lo + hi) / 2;
            uint32_t record = offset + 4 + 6 * mid;
            uint32_t start = table.readU16(errorWord, record);
            uint32_t end = table.readU16(errorWord, record + 2);
            if (glyph < start)
                hi = mid;
            else if (glyph > end)
                lo = mid + 1;
            else
                return table.readU16(errorWord, record + 4);
        }
        return 0;
    }
    layoutError(errorWord, 41, kErrorUnsupported);
    return 0;
}

// Looks for the exact script only. Unlike findLanguageSystem it does not accept DFLT in its place.
int32_t hasScript(int32_t& errorWord, const LayoutTables& tables, bool gsub, uint32_t script)
{
    FontTable* table = gsub ? tables.gsub : tables.gpos;
    if (table == nullptr)
        return 0;
    uint32_t scriptList = table->readU16(errorWord, 4);
    if (scriptList == 0)
        return 0;
    uint32_t count = table->readU16(errorWord, scriptList);
    for (uint32_t i = 0; i < count && errorWord == 0; ++i) {
        if (table->readU32(errorWord, scriptList + 2 + 6 * i) == script)
            return 1;
    }
    return 0;
}

// Builds the same feature set and lookup sequence as applyFeatures, but applies nothing. A failure
// also returns 0, so the error word must be checked to tell it from a font without such lookups.
int32_t hasFeatureLookups(const LayoutTables& tables, FontAllocator& memory, int32_t& errorWord, uint32_t tableTag,
    uint32_t script, uint32_t language, const uint32_t* features, int32_t count)
{
    if ((tableTag != kGsubTag && tableTag != kGposTag) || count == 0) {
        setFontError(errorWord, fontErrorCode(50, kModuleFace, kErrorInvalidArgument));
        return 0;
    }
    FontTable* table = tableFor(tables, tableTag);
    if (table == nullptr)
        return 0;
    FeatureSet set;
    LookupSequence sequence;
    if (!buildFeatureSet(errorWord, &memory, table, tableTag == kGsubTag, tables.trueTypeOutlines, script, language,
            features, count, set)
        || !buildLookupSequence(errorWord, *table, set, features, count, sequence))
        return 0;
    return sequence.count != 0 ? 1 : 0;
}

// Applies the features in [rangeStart, rangeEnd), while rules may look at the glyphs of the wider
// context around it. It returns the new end of the range, which callers need because substitutions
// change its length. Errors end up in the string, and a string that already has one is left alone.
int32_t applyFeatures(const LayoutTables& tables, uint32_t tableTag, uint32_t script, uint32_t language,
    const uint32_t* features, int32_t count, GlyphString& string, int32_t contextStart, int32_t contextEnd,
    int32_t rangeStart, int32_t rangeEnd, LayoutFilter* filter)
{
    FontTable* table = tableFor(tables, tableTag);
    if (table == nullptr || string.error != 0)
        return rangeEnd;
    int32_t errorWord = 0;
    FeatureSet set;
    LookupSequence sequence;
    bool gsub = tableTag == kGsubTag;
    if (!buildFeatureSet(
            errorWord, string.client, table, gsub, tables.trueTypeOutlines, script, language, features, count, set)
        || !buildLookupSequence(errorWord, *table, set, features, count, sequence)) {
        setFontError(string.error, errorWord);
        return rangeEnd;
    }
    if (sequence.count == 0)
        return rangeEnd;
    // For a range of 10 in a string of 100 glyphs the growth limit below is 100 + 150 + 256 = 506.
    // The work budget is 262144 units up to 64 glyphs, and 4096 per glyph for longer ranges.
    LayoutContext c {};
    c.string = &string;
    c.filter = filter;
    c.table = table;
    c.gsub = gsub;
    c.errorWord = &errorWord;
    c.gdef = tables.gdef;
    c.hint = gdefHintOf(errorWord, tables.gdef);
    c.contextStart = contextStart;
    c.contextEnd = contextEnd;
    c.rangeEnd = rangeEnd;
    c.markSet = kNoMarkSet;
    c.memory = string.client;
    c.typeloomBuilt = tables.typeloomBuilt;
    c.lookupList = set.lookupList;
    // Substitutions may grow the string to 16 times the range (and 256 glyphs more), no further.
    c.growthLimit = string.count + 15 * (rangeEnd - rangeStart) + 256;
    // Bounded work as well: a table whose lookups and subtables repeat stops with an error.
    c.budget = std::max<int64_t>(int64_t { 1 } << 18, int64_t { 4096 } * (rangeEnd - rangeStart));
    int32_t end = runLookups(c, sequence, rangeStart);
    setFontError(string.error, errorWord);
    return end;
}

// Returns the number of carets, 0 when the font has none for the glyph and -1 on an error.
int32_t ligatureCarets(int32_t& errorWord, const LayoutTables& tables, uint32_t glyph, int32_t* out, int32_t capacity)
{
    FontTable* gdef = tables.gdef;
    if (gdef == nullptr)
        return 0;
    int32_t local = 0;
    uint32_t list = gdef->readU16(local, 8);
    if (list == 0 || local != 0) {
        setFontError(errorWord, local);
        return local != 0 ? -1 : 0;
    }
    uint32_t ligatureCount = gdef->readU16(local, list + 2);
    if (ligatureCount == 0)
        return 0;
    uint32_t index = coverageIndexOf(local, *gdef, list + gdef->readU16(local, list), glyph);
    if (index == kNotCovered || index >= ligatureCount) {
        setFontError(errorWord, local);
        return local != 0 ? -1 : 0;
    }
    uint32_t ligature = list + gdef->readU16(local, list + 4 + 2 * index);
    auto count = static_cast<int32_t>(gdef->readU16(local, ligature));
    // When the array is too small nothing is written and the needed count is returned, so a caller
    // can ask again with more room.
    if (capacity < count || local != 0) {
        setFontError(errorWord, local);
        return local != 0 ? -1 : count;
    }
    for (int32_t k = 0; k < count; ++k) {
        uint32_t caret = ligature + gdef->readU16(local, ligature + 2 + 2 * static_cast<uint32_t>(k));
        uint32_t format = gdef->readU16(local, caret);
        // Formats 1 and 3 keep a coordinate at the same place. Other formats set the error, which
        // turns the final result into -1.
        if (format == 1 || format == 3) {
            out[k] = gdef->readS16(local, caret + 2);
        } else {
            layoutError(local, 42, kErrorUnsupported);
            out[k] = 0;
        }
    }
    setFontError(errorWord, local);
    return local != 0 ? -1 : count;
}

} // namespace tapestry::fonts
