/*
 * Writes big-endian OpenType layout data bottom-up: small pieces such as coverages and anchors
 * become subtables, and layoutTable nests the subtables in lookup, feature and script lists. A
 * parent is first written with zeros in its offset fields; link then appends each finished child
 * and patches its field. A parent's fixed fields must therefore all be in place before its first
 * child is appended. Offsets count from the start of the structure that holds them, so a finished
 * buffer can be copied into a larger one unchanged. Glyph, feature and lookup numbers are written
 * as given, so callers keep them consistent.
 */
#pragma once

// Writes small GSUB, GPOS and GDEF tables for the layout tests.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::fonts::testing {

using Bytes = std::vector<uint8_t>;

// High byte first. Only the low 16 bits survive, so 0x12345 is written as 23 45, and a negative
// value cast to uint16_t keeps its two's complement form.
inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// Writes the characters without padding or cutting, so a tag needs four of them to fill its field;
// any other length would shift the fields behind it.
inline void putTag(Bytes& b, const std::string& tag)
{
    for (char c : tag)
        b.push_back(static_cast<uint8_t>(c));
}

// Overwrites two bytes that must already exist. The size does not change, so positions noted
// earlier stay valid.
inline void set16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// Appends a child and writes its offset (from base) at the given place.
inline void link(Bytes& b, size_t base, size_t at, const Bytes& child)
{
    // The offset is taken before the insert, while the size still marks where the child will
    // start.
    set16(b, at, static_cast<uint32_t>(b.size() - base));
    b.insert(b.end(), child.begin(), child.end());
}

// Format 1, a plain glyph list. The format wants ascending glyph ids, and the order given is kept;
// a glyph's place in the list is its coverage index, which selects the matching entry in the
// subtable.
inline Bytes coverage(const std::vector<uint16_t>& glyphs)
{
    Bytes b;
    put16(b, 1);
    put16(b, static_cast<uint32_t>(glyphs.size()));
    for (uint16_t g : glyphs)
        put16(b, g);
    return b;
}

// A table whose first 16-bit field is the format, followed by fields; the offsets listed as
// (field byte position, child) are filled in as the children are appended.
inline Bytes withChildren(Bytes head, const std::vector<std::pair<size_t, Bytes>>& children)
{
    for (const auto& [at, child] : children)
        link(head, 0, at, child);
    return head;
}

// The delta is added to the glyph id modulo 65536. Glyph 10 with delta -3 gives 00 01 00 06 FF FD,
// with the coverage following at offset 6.
inline Bytes singleSubst1(const std::vector<uint16_t>& glyphs, int16_t delta)
{
    Bytes b;
    put16(b, 1);
    put16(b, 0);
    put16(b, static_cast<uint16_t>(delta));
    return withChildren(b, { { 2, coverage(glyphs) } });
}

// The lists run in parallel: from[i] becomes to[i]. The count comes from the second list, so both
// need the same length.
inline Bytes singleSubst2(const std::vector<uint16_t>& from, const std::vector<uint16_t>& to)
{
    Bytes b;
    put16(b, 2);
    put16(b, 0);
    put16(b, static_cast<uint32_t>(to.size()));
    for (uint16_t g : to)
        put16(b, g);
    return withChildren(b, { { 2, coverage(from) } });
}

// One covered glyph, hence one sequence. The head is 8 bytes and the coverage 6, so the sequence
// lands at offset 14.
inline Bytes multipleSubst(uint16_t glyph, const std::vector<uint16_t>& sequence)
{
    Bytes b;
    put16(b, 1);
    put16(b, 0);
    put16(b, 1);
    put16(b, 0);
    Bytes seq;
    put16(seq, static_cast<uint32_t>(sequence.size()));
    for (uint16_t g : sequence)
        put16(seq, g);
    return withChildren(b, { { 2, coverage({ glyph }) }, { 6, seq } });
}

inline Bytes ligatureSubst(uint16_t first, const std::vector<uint16_t>& rest, uint16_t ligature)
{
    Bytes b;
    put16(b, 1);
    put16(b, 0);
    put16(b, 1);
    put16(b, 0);
    Bytes set;
    put16(set, 1);
    // The set's count and this offset take four bytes, so the ligature record starts right behind
    // them.
    put16(set, 4);
    put16(set, ligature);
    // The component count includes the first glyph, which only the coverage names: two glyphs in
    // rest give 3.
    put16(set, static_cast<uint32_t>(rest.size() + 1));
    for (uint16_t g : rest)
        put16(set, g);
    return withChildren(b, { { 2, coverage({ first }) }, { 6, set } });
}

// A chained context rule of format 3 (a plain context rule of format 3 when chained is false).
inline Bytes coverageRule(const std::vector<std::vector<uint16_t>>& backtrack,
    const std::vector<std::vector<uint16_t>>& input, const std::vector<std::vector<uint16_t>>& lookahead,
    const std::vector<std::pair<uint16_t, uint16_t>>& records, bool chained = true)
{
    Bytes b;
    put16(b, 3);
    std::vector<std::pair<size_t, Bytes>> children;
    // Notes where each offset field lies and leaves it zero. The coverages must wait in children
    // because more counts and the records still have to follow in the head.
    auto list = [&](const std::vector<std::vector<uint16_t>>& coverages) {
        put16(b, static_cast<uint32_t>(coverages.size()));
        for (const auto& c : coverages) {
            children.emplace_back(b.size(), coverage(c));
            put16(b, 0);
        }
    };
    if (chained) {
        // Written in the order given; the format reads backtrack starting from the glyph nearest
        // the input.
        list(backtrack);
        list(input);
        list(lookahead);
        put16(b, static_cast<uint32_t>(records.size()));
    } else {
        // The plain format puts both counts ahead of the coverage offsets, so the list helper does
        // not fit here. Backtrack and lookahead are ignored.
        put16(b, static_cast<uint32_t>(input.size()));
        put16(b, static_cast<uint32_t>(records.size()));
        for (const auto& c : input) {
            children.emplace_back(b.size(), coverage(c));
            put16(b, 0);
        }
    }
    // Each record pairs a position in the input sequence with the index of the lookup to apply
    // there.
    for (auto [sequence, lookup] : records) {
        put16(b, sequence);
        put16(b, lookup);
    }
    return withChildren(b, children);
}

// A chained context subtable of format 1 with one rule: the first glyph, the rest of the input, the
// records (no backtrack, no lookahead).
inline Bytes glyphRule(
    uint16_t first, const std::vector<uint16_t>& rest, const std::vector<std::pair<uint16_t, uint16_t>>& records)
{
    Bytes rule;
    put16(rule, 0);
    // Counts the first glyph too, although the rule itself lists only the rest.
    put16(rule, static_cast<uint32_t>(rest.size() + 1));
    for (uint16_t g : rest)
        put16(rule, g);
    put16(rule, 0);
    put16(rule, static_cast<uint32_t>(records.size()));
    for (auto [sequence, lookup] : records) {
        put16(rule, sequence);
        put16(rule, lookup);
    }
    Bytes set;
    put16(set, 1);
    put16(set, 4);
    set.insert(set.end(), rule.begin(), rule.end());
    Bytes b;
    put16(b, 1);
    put16(b, 0);
    put16(b, 1);
    put16(b, 0);
    return withChildren(b, { { 2, coverage({ first }) }, { 6, set } });
}

// Positions one pair of glyphs. The first value record holds only an advance; the second exists
// only when format2 is not zero, and then holds one 16-bit value, so format2 must have exactly one
// bit set.
inline Bytes pairPos1(uint16_t first, uint16_t second, int16_t advance1, uint16_t format2 = 0, int16_t value2 = 0)
{
    Bytes b;
    put16(b, 1);
    put16(b, 0);
    put16(b, 4); // x advance
    put16(b, format2);
    put16(b, 1);
    put16(b, 0);
    Bytes set;
    put16(set, 1);
    put16(set, second);
    put16(set, static_cast<uint16_t>(advance1));
    // Readers size the pair record from the two value formats, so a zero format must leave no
    // field behind.
    if (format2 != 0)
        put16(set, static_cast<uint16_t>(value2));
    return withChildren(b, { { 2, coverage({ first }) }, { 10, set } });
}

inline Bytes anchor(int16_t x, int16_t y)
{
    Bytes b;
    put16(b, 1);
    put16(b, static_cast<uint16_t>(x));
    put16(b, static_cast<uint16_t>(y));
    return b;
}

inline Bytes markToBase(uint16_t mark, uint16_t base, Bytes markAnchor, Bytes baseAnchor)
{
    Bytes b;
    put16(b, 1);
    put16(b, 0); // mark coverage
    put16(b, 0); // base coverage
    put16(b, 1); // class count
    put16(b, 0); // mark array
    put16(b, 0); // base array
    Bytes markArray;
    put16(markArray, 1);
    put16(markArray, 0);
    // Count, class and this offset take six bytes, so the mark's anchor follows at once.
    put16(markArray, 6);
    markArray.insert(markArray.end(), markAnchor.begin(), markAnchor.end());
    Bytes baseArray;
    put16(baseArray, 1);
    // An empty base anchor becomes a null offset, which tells readers that the base has no anchor
    // for this mark class.
    put16(baseArray, baseAnchor.empty() ? 0 : 4);
    baseArray.insert(baseArray.end(), baseAnchor.begin(), baseAnchor.end());
    return withChildren(
        b, { { 2, coverage({ mark }) }, { 4, coverage({ base }) }, { 8, markArray }, { 10, baseArray } });
}

// The meaning of the type number depends on whether the table is used as GSUB or GPOS. All
// subtables of a lookup share it.
struct Lookup {
    uint16_t type;
    uint16_t flag;
    std::vector<Bytes> subtables;
};

struct Feature {
    std::string tag;
    std::vector<uint16_t> lookups;
};

struct LanguageSystem {
    std::string tag; // empty for the script's default system
    std::vector<uint16_t> features;
};

// At most one system should have an empty tag, since all such systems would share the single
// default offset field.
struct Script {
    std::string tag;
    std::vector<LanguageSystem> systems;
};

// A GSUB or GPOS table (same layout). Without scripts: one "latn" script whose default system lists
// every feature in order.
inline Bytes layoutTable(
    const std::vector<Feature>& features, const std::vector<Lookup>& lookups, std::vector<Script> scripts = {})
{
    if (scripts.empty()) {
        LanguageSystem all { "", {} };
        for (size_t i = 0; i < features.size(); ++i)
            all.features.push_back(static_cast<uint16_t>(i));
        scripts.push_back({ "latn", { all } });
    }
    Bytes table;
    // The version and three offset fields make a ten-byte header; the fields at 4, 6 and 8 are
    // filled as each list is finished.
    put32(table, 0x00010000);
    put16(table, 0);
    put16(table, 0);
    put16(table, 0);

    Bytes scriptList;
    put16(scriptList, static_cast<uint32_t>(scripts.size()));
    std::vector<size_t> scriptSlots;
    for (const Script& s : scripts) {
        putTag(scriptList, s.tag);
        scriptSlots.push_back(scriptList.size());
        put16(scriptList, 0);
    }
    for (size_t i = 0; i < scripts.size(); ++i) {
        Bytes script;
        put16(script, 0);
        size_t languages = 0;
        // The default system has its own field in the script header and is left out of the count
        // of tagged records.
        for (const LanguageSystem& l : scripts[i].systems)
            languages += l.tag.empty() ? 0 : 1;
        put16(script, static_cast<uint32_t>(languages));
        std::vector<std::pair<size_t, const LanguageSystem*>> slots;
        for (const LanguageSystem& l : scripts[i].systems) {
            if (l.tag.empty()) {
                // Position 0 is the default system's offset field. Without a default system it
                // stays zero, meaning none.
                slots.emplace_back(0, &l);
                continue;
            }
            putTag(script, l.tag);
            slots.emplace_back(script.size(), &l);
            put16(script, 0);
        }
        for (auto [at, l] : slots) {
            Bytes system;
            put16(system, 0);
            // 0xFFFF says that the system has no required feature.
            put16(system, 0xFFFF);
            put16(system, static_cast<uint32_t>(l->features.size()));
            for (uint16_t f : l->features)
                put16(system, f);
            link(script, 0, at, system);
        }
        // The script's inner offsets are relative to its own start, so moving it into the list
        // does not disturb them.
        link(scriptList, 0, scriptSlots[i], script);
    }
    link(table, 0, 4, scriptList);

    Bytes featureList;
    put16(featureList, static_cast<uint32_t>(features.size()));
    std::vector<size_t> featureSlots;
    for (const Feature& f : features) {
        putTag(featureList, f.tag);
        featureSlots.push_back(featureList.size());
        put16(featureList, 0);
    }
    for (size_t i = 0; i < features.size(); ++i) {
        Bytes feature;
        put16(feature, 0);
        put16(feature, static_cast<uint32_t>(features[i].lookups.size()));
        for (uint16_t l : features[i].lookups)
            put16(feature, l);
        link(featureList, 0, featureSlots[i], feature);
    }
    link(table, 0, 6, featureList);

    Bytes lookupList;
    put16(lookupList, static_cast<uint32_t>(lookups.size()));
    std::vector<size_t> lookupSlots;
    for (size_t i = 0; i < lookups.size(); ++i) {
        lookupSlots.push_back(lookupList.size());
        put16(lookupList, 0);
    }
    // Lookups keep the caller's order, because features and context records refer to them by
    // index.
    for (size_t i = 0; i < lookups.size(); ++i) {
        Bytes lookup;
        put16(lookup, lookups[i].type);
        put16(lookup, lookups[i].flag);
        put16(lookup, static_cast<uint32_t>(lookups[i].subtables.size()));
        std::vector<size_t> subtableSlots;
        for (size_t k = 0; k < lookups[i].subtables.size(); ++k) {
            subtableSlots.push_back(lookup.size());
            put16(lookup, 0);
        }
        for (size_t k = 0; k < lookups[i].subtables.size(); ++k)
            link(lookup, 0, subtableSlots[k], lookups[i].subtables[k]);
        // Offsets are 16 bits wide, so every lookup must start less than 65536 bytes into the
        // list.
        link(lookupList, 0, lookupSlots[i], lookup);
    }
    link(table, 0, 8, lookupList);
    return table;
}

// A GDEF table (version 1.0) with a glyph class list and optionally mark attachment classes.
inline Bytes gdefTable(const std::vector<std::pair<uint16_t, uint16_t>>& glyphClasses,
    const std::vector<std::pair<uint16_t, uint16_t>>& markClasses = {})
{
    // Class format 2 stores ranges. Each glyph becomes a range of its own, with equal start and
    // end, so the pairs should come in ascending glyph order.
    auto classDef = [](const std::vector<std::pair<uint16_t, uint16_t>>& classes) {
        Bytes b;
        put16(b, 2);
        put16(b, static_cast<uint32_t>(classes.size()));
        for (auto [glyph, value] : classes) {
            put16(b, glyph);
            put16(b, glyph);
            put16(b, value);
        }
        return b;
    };
    Bytes b;
    put32(b, 0x00010000);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    link(b, 0, 4, classDef(glyphClasses));
    // Without mark classes the field at 10 stays zero, meaning absent. The glyph class list is
    // linked even when it is empty.
    if (!markClasses.empty())
        link(b, 0, 10, classDef(markClasses));
    return b;
}

} // namespace tapestry::fonts::testing
