#include "runtime/fonts/textlayout/OpenTypeLayout.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "tests/runtime/fonts/textlayout/LayoutTableBuilder.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tapestry::fonts {
namespace {

using namespace testing;

constexpr uint32_t kGsub = openTypeTag("GSUB");
constexpr uint32_t kGpos = openTypeTag("GPOS");
constexpr uint32_t kLatn = openTypeTag("latn");
constexpr uint32_t kDflt = openTypeTag("dflt");

// Memory tables over test bytes, released with the fixture.
class Tables {
public:
    Tables(FontAllocator& memory, const Bytes& gsub, const Bytes& gpos = {}, const Bytes& gdef = {})
        : m_gsub(gsub)
        , m_gpos(gpos)
        , m_gdef(gdef)
    {
        int32_t error = 0;
        auto open = [&](const Bytes& bytes) {
            return bytes.empty()
                ? nullptr
                : FontTable::createMemory(memory, error, bytes.data(), static_cast<int32_t>(bytes.size()));
        };
        tables.gsub = open(m_gsub);
        tables.gpos = open(m_gpos);
        tables.gdef = open(m_gdef);
    }
    ~Tables()
    {
        for (FontTable* t : { tables.gsub, tables.gpos, tables.gdef }) {
            if (t != nullptr)
                t->release();
        }
    }
    LayoutTables tables;

private:
    Bytes m_gsub, m_gpos, m_gdef;
};

// A string of glyph records with the given glyph codes, every glyph its own cluster.
GlyphString* glyphString(FontAllocator& memory, const std::vector<uint32_t>& glyphs)
{
    std::u32string text(glyphs.size(), U'x');
    GlyphString* string = stringOf(memory, text);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        string->glyphs[i].code = glyphs[i];
        string->setKind(static_cast<int32_t>(i), kGlyphGlyph);
    }
    for (int32_t i = 0; i <= string->count; ++i)
        string->boundaries[i].word |= boundary::kCluster;
    return string;
}

int32_t apply(const LayoutTables& tables, uint32_t tag, std::vector<uint32_t> features, GlyphString& string,
    uint32_t script = kLatn, uint32_t language = kDflt)
{
    return applyFeatures(tables, tag, script, language, features.data(), static_cast<int32_t>(features.size()), string,
        0, string.count, 0, string.count, nullptr);
}

TEST(OpenTypeLayoutTest, SharedLookupRunsOnceAndLookupsRunInIndexOrder)
{
    CountingAllocator memory;
    // Lookups 0..7: 2 maps 10 -> 20; 5 adds one to glyph 10; 7 maps 10 -> 40 and 20 -> 30.
    std::vector<Lookup> lookups(8, Lookup { 1, 0, { singleSubst1({ 999 }, 0) } });
    lookups[2] = { 1, 0, { singleSubst2({ 10 }, { 20 }) } };
    lookups[5] = { 1, 0, { singleSubst1({ 10, 11 }, 1) } };
    lookups[7] = { 1, 0, { singleSubst2({ 10, 20 }, { 40, 30 }) } };
    {
        Tables t(memory,
            layoutTable({ { "liga", { 5 } }, { "clig", { 5 } }, { "ccmp", { 7 } }, { "rlig", { 2 } } }, lookups));

        GlyphString* string = glyphString(memory, { 10 });
        apply(t.tables, kGsub, { openTypeTag("liga"), openTypeTag("clig") }, *string);
        EXPECT_EQ(string->glyphs[0].code, 11u); // once, not twice
        GlyphString::destroy(string);

        string = glyphString(memory, { 10 });
        apply(t.tables, kGsub, { openTypeTag("ccmp"), openTypeTag("rlig") }, *string);
        EXPECT_EQ(string->glyphs[0].code, 30u); // lookup 2 first, then 7
        EXPECT_EQ(string->error, 0);
        GlyphString::destroy(string);

        int32_t error = 0;
        const uint32_t liga = openTypeTag("liga");
        const uint32_t none = openTypeTag("smcp");
        EXPECT_EQ(hasFeatureLookups(t.tables, memory, error, kGsub, kLatn, kDflt, &liga, 1), 1);
        EXPECT_EQ(hasFeatureLookups(t.tables, memory, error, kGsub, kLatn, kDflt, &none, 1), 0);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(hasScript(error, t.tables, true, kLatn), 1);
        EXPECT_EQ(hasScript(error, t.tables, true, openTypeTag("arab")), 0);
    }
    EXPECT_EQ(memory.live, 0); // feature sets and lookup sequences are released, the table's filters with it
}

TEST(OpenTypeLayoutTest, ScriptAndLanguageFallbacks)
{
    CountingAllocator memory;
    std::vector<Lookup> lookups = { { 1, 0, { singleSubst1({ 10 }, 1) } }, { 1, 0, { singleSubst1({ 10 }, 2) } } };
    std::vector<Feature> features = { { "liga", { 0 } }, { "liga", { 1 } } };
    // DFLT: default system uses feature 0; "cyrl" has only a "SRB " system with feature 1.
    Tables t(
        memory, layoutTable(features, lookups, { { "DFLT", { { "", { 0 } } } }, { "cyrl", { { "SRB ", { 1 } } } } }));
    struct Case {
        const char* script;
        const char* language;
        uint32_t expected;
    };
    const Case cases[] = {
        { "arab", "dflt", 11 }, // no such script: DFLT's systems
        { "cyrl", "SRB ", 12 }, { "cyrl", "URD ", 10 }, // neither the language nor a default system: nothing applies
        { "DFLT", "URD ", 11 }, // the default system of the script
    };
    for (const Case& c : cases) {
        GlyphString* string = glyphString(memory, { 10 });
        char script[5] = {};
        char language[5] = {};
        std::copy(c.script, c.script + 4, script);
        std::copy(c.language, c.language + 4, language);
        apply(t.tables, kGsub, { openTypeTag("liga") }, *string, openTypeTag(script), openTypeTag(language));
        EXPECT_EQ(string->glyphs[0].code, c.expected) << c.script << " " << c.language;
        GlyphString::destroy(string);
    }
}

TEST(OpenTypeLayoutTest, IgnoringMarksLigatesAroundThem)
{
    CountingAllocator memory;
    // f = 1, i = 2, the mark = 3, the ligature = 9.
    Tables t(memory, layoutTable({ { "liga", { 0 } } }, { { 4, 8, { ligatureSubst(1, { 1, 2 }, 9) } } }), {},
        gdefTable({ { 1, 1 }, { 2, 1 }, { 3, 3 } }));
    GlyphString* string = glyphString(memory, { 1, 3, 1, 2 });
    int32_t end = apply(t.tables, kGsub, { openTypeTag("liga") }, *string);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 9, 3 }));
    EXPECT_EQ(end, 2);
    EXPECT_EQ(string->error, 0);
    GlyphString::destroy(string);

    // Without GDEF no glyph is skipped: the mark blocks the ligature.
    Tables plain(memory, layoutTable({ { "liga", { 0 } } }, { { 4, 8, { ligatureSubst(1, { 1, 2 }, 9) } } }));
    string = glyphString(memory, { 1, 3, 1, 2 });
    apply(plain.tables, kGsub, { openTypeTag("liga") }, *string);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 1, 3, 1, 2 }));
    GlyphString::destroy(string);
}

TEST(OpenTypeLayoutTest, LigatureOfClassTwoNumbersTheMarksAfterIt)
{
    CountingAllocator memory;
    // lam = 1, alef = 2, mark = 3, the ligature 9 is GDEF class 2.
    Tables t(memory, layoutTable({ { "rlig", { 0 } } }, { { 4, 8, { ligatureSubst(1, { 2 }, 9) } } }), {},
        gdefTable({ { 1, 1 }, { 2, 1 }, { 3, 3 }, { 9, 2 } }));
    GlyphString* string = glyphString(memory, { 1, 2, 3 });
    apply(t.tables, kGsub, { openTypeTag("rlig") }, *string);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 9, 3 }));
    EXPECT_EQ(string->extra(1).ligatureComponent, 1);
    EXPECT_EQ(string->extra(0).componentCount, 2);
    GlyphString::destroy(string);
}

TEST(OpenTypeLayoutTest, MarkAttachmentTypeSelectsMarks)
{
    CountingAllocator memory;
    // Marks 3 (attachment class 1) and 4 (class 2); the lookup with flag 0x0100 maps every glyph up by 10.
    Tables t(memory, layoutTable({ { "ccmp", { 0 } } }, { { 1, 0x0100, { singleSubst1({ 1, 3, 4 }, 10) } } }), {},
        gdefTable({ { 1, 1 }, { 3, 3 }, { 4, 3 } }, { { 3, 1 }, { 4, 2 } }));
    GlyphString* string = glyphString(memory, { 1, 3, 4 });
    apply(t.tables, kGsub, { openTypeTag("ccmp") }, *string);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 11, 13, 4 }));
    GlyphString::destroy(string);
}

TEST(OpenTypeLayoutTest, MalformedSubtablesReportErrorsAndChangeNothing)
{
    CountingAllocator memory;
    Bytes coverage3 = singleSubst1({ 10 }, 1);
    set16(coverage3, 6, 3); // the coverage table's format
    struct Case {
        const char* what;
        Lookup lookup;
        int32_t errorClass;
    };
    const Case cases[] = {
        { "coverage format 3", { 1, 0, { coverage3 } }, kErrorUnsupported },
        { "empty multiple substitution", { 2, 0, { multipleSubst(10, {}) } }, kErrorMalformed },
        { "lookup type 9 in GSUB", { 9, 0, { singleSubst1({ 10 }, 1) } }, kErrorUnsupported },
    };
    for (const Case& c : cases) {
        Tables t(memory, layoutTable({ { "ccmp", { 0 } } }, { c.lookup }));
        GlyphString* string = glyphString(memory, { 10, 11 });
        int32_t end = apply(t.tables, kGsub, { openTypeTag("ccmp") }, *string);
        EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 10, 11 })) << c.what;
        EXPECT_EQ(end, 2) << c.what;
        EXPECT_EQ(fontErrorClass(string->error), c.errorClass) << c.what;
        EXPECT_EQ(fontErrorModule(string->error), kModuleLayout) << c.what;
        GlyphString::destroy(string);
    }
}

TEST(OpenTypeLayoutTest, MultipleSubstitutionGrowsTheRange)
{
    CountingAllocator memory;
    Tables t(memory,
        layoutTable({ { "ccmp", { 0, 1 } } },
            { { 2, 0, { multipleSubst(10, { 20, 21, 22 }) } }, { 1, 0, { singleSubst1({ 21 }, 100) } } }));
    GlyphString* string = glyphString(memory, { 5, 10, 6 });
    int32_t end = apply(t.tables, kGsub, { openTypeTag("ccmp") }, *string);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 5, 20, 121, 22, 6 }));
    EXPECT_EQ(end, 5);
    GlyphString::destroy(string);
}

TEST(OpenTypeLayoutTest, SelfReferencingContextualLookupEndsWithAnError)
{
    CountingAllocator memory;
    // Lookup 0 is a context rule on glyph 10 whose record applies lookup 0 again.
    for (bool chained : { false, true }) {
        Tables t(memory,
            layoutTable({ { "ccmp", { 0 } } },
                { { static_cast<uint16_t>(chained ? 6 : 5), 0,
                    { coverageRule({}, { { 10 } }, {}, { { 0, 0 } }, chained) } } }));
        GlyphString* string = glyphString(memory, { 10, 10 });
        apply(t.tables, kGsub, { openTypeTag("ccmp") }, *string);
        EXPECT_EQ(fontErrorClass(string->error), kErrorMalformed);
        EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 10, 10 }));
        GlyphString::destroy(string);
    }
}

TEST(OpenTypeLayoutTest, GrowthWithinOneCallIsBounded)
{
    CountingAllocator memory;
    // Twelve lookups each double every glyph 10: 4096 glyphs from one, unbounded.
    std::vector<Lookup> lookups(12, Lookup { 2, 0, { multipleSubst(10, { 10, 10 }) } });
    std::vector<uint16_t> all;
    for (uint16_t i = 0; i < 12; ++i)
        all.push_back(i);
    Tables t(memory, layoutTable({ { "ccmp", all } }, lookups));
    GlyphString* string = glyphString(memory, { 10 });
    int32_t end = apply(t.tables, kGsub, { openTypeTag("ccmp") }, *string);
    EXPECT_LE(string->count, 1 + 15 + 256);
    EXPECT_EQ(end, string->count);
    EXPECT_EQ(fontErrorClass(string->error), kErrorMalformed);
    GlyphString::destroy(string);
}

TEST(OpenTypeLayoutTest, ChainedBacktrackIsComparedNearestFirst)
{
    CountingAllocator memory;
    // Backtrack [a, b]: entry 0 (a) against the glyph just before X, entry 1 (b) before that.
    Lookup change { 1, 0, { singleSubst1({ 50 }, 1) } };
    Tables t(memory,
        layoutTable({ { "calt", { 0 } } },
            { { 6, 0, { coverageRule({ { 1 }, { 2 } }, { { 50 } }, {}, { { 0, 1 } }) } }, change }));
    GlyphString* string = glyphString(memory, { 2, 1, 50, 1, 2, 50 });
    apply(t.tables, kGsub, { openTypeTag("calt") }, *string);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 2, 1, 51, 1, 2, 50 }));
    GlyphString::destroy(string);

    // The font tool's fonts list them the other way round.
    t.tables.typeloomBuilt = true;
    string = glyphString(memory, { 2, 1, 50, 1, 2, 50 });
    apply(t.tables, kGsub, { openTypeTag("calt") }, *string);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 2, 1, 50, 1, 2, 51 }));
    GlyphString::destroy(string);
}

TEST(OpenTypeLayoutTest, ContextRulesCompareEachInputGlyphWithItsOwnEntry)
{
    CountingAllocator memory;
    // Input 10 then 11, the second glyph changed: 10 10 matches neither form of the rule.
    Lookup change { 1, 0, { singleSubst1({ 10, 11 }, 100) } };
    const Bytes rules[]
        = { coverageRule({}, { { 10 }, { 11 } }, {}, { { 1, 1 } }), glyphRule(10, { 11 }, { { 1, 1 } }) };
    for (const Bytes& rule : rules) {
        Tables t(memory, layoutTable({ { "calt", { 0 } } }, { { 6, 0, { rule } }, change }));
        GlyphString* string = glyphString(memory, { 10, 11, 10, 10 });
        apply(t.tables, kGsub, { openTypeTag("calt") }, *string);
        EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 10, 111, 10, 10 }))
            << (&rule == rules ? "format 3" : "format 1");
        GlyphString::destroy(string);
    }
}

// A single substitution adding delta to the glyphs first..last, through a range coverage.
Bytes rangeSubst(uint16_t first, uint16_t last, int16_t delta)
{
    Bytes range;
    put16(range, 2);
    put16(range, 1);
    put16(range, first);
    put16(range, last);
    put16(range, 0);
    Bytes b;
    put16(b, 1);
    put16(b, 0);
    put16(b, static_cast<uint16_t>(delta));
    return withChildren(b, { { 2, range } });
}

// An extension subtable holding a subtable of the given type.
Bytes extension(uint16_t type, const Bytes& subtable)
{
    Bytes b;
    put16(b, 1);
    put16(b, type);
    put32(b, 8);
    b.insert(b.end(), subtable.begin(), subtable.end());
    return b;
}

TEST(OpenTypeLayoutTest, EveryGlyphReachesTheSubtablesThatCoverIt)
{
    CountingAllocator memory;
    {
        // Lookup 0: glyph 5, then the range 100..700; lookup 1 (through extensions): 70 and 9;
        // coverage rules: lookup 2 maps 11 after 72 and before 4 through lookup 3, lookup 4 maps
        // 701 through lookup 5. Glyph 32773 shares glyph 5's low bits at every scale and is
        // covered by nothing.
        Tables t(memory,
            layoutTable({ { "ccmp", { 0, 1, 2, 4 } } },
                { { 1, 0, { singleSubst1({ 5 }, 1), rangeSubst(100, 700, 1000) } },
                    { 7, 0, { extension(1, singleSubst1({ 3 }, 1)), extension(1, singleSubst1({ 9, 70 }, 2)) } },
                    { 6, 0, { coverageRule({ { 72 } }, { { 11 } }, { { 4 } }, { { 0, 3 } }) } },
                    { 1, 0, { singleSubst1({ 11 }, 100) } },
                    { 5, 0, { coverageRule({}, { { 701 } }, {}, { { 0, 5 } }, false) } },
                    { 1, 0, { singleSubst1({ 701 }, 1) } } }));
        for (int round = 0; round < 2; ++round) {
            GlyphString* string = glyphString(memory, { 5, 99, 100, 699, 700, 701, 32773, 70, 9, 4 });
            apply(t.tables, kGsub, { openTypeTag("ccmp") }, *string);
            EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 6, 99, 1100, 1699, 1700, 702, 32773, 72, 111, 4 }))
                << "round " << round;
            EXPECT_EQ(string->error, 0);
            GlyphString::destroy(string);
        }
    }
    EXPECT_EQ(memory.live, 0); // what the table kept goes with it
}

TEST(OpenTypeLayoutTest, SubtablesThatCoverNoGlyphStillSpendTheWorkBudget)
{
    CountingAllocator memory;
    // 4100 subtables that never apply and one mapping 10 -> 11, in a lookup of their own after
    // them or as the same lookup's last subtable. The call's budget is 2^18 subtable applications,
    // or 4096 a glyph: 60 glyphs stay within it; of 70, the second lookup maps none, and the last
    // subtable maps the first 69 (4101 applications each) before the work runs out.
    std::vector<Bytes> idle(4100, singleSubst1({ 7 }, 1));
    std::vector<Bytes> idleThenMapping = idle;
    idleThenMapping.push_back(singleSubst1({ 10 }, 1));
    struct Case {
        const char* what;
        std::vector<Lookup> lookups;
        size_t mappedOf70;
    };
    const Case cases[] = {
        { "two lookups", { { 1, 0, idle }, { 1, 0, { singleSubst1({ 10 }, 1) } } }, 0 },
        { "one lookup", { { 1, 0, idleThenMapping } }, 69 },
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> all;
        for (size_t i = 0; i < c.lookups.size(); ++i)
            all.push_back(static_cast<uint16_t>(i));
        Tables t(memory, layoutTable({ { "ccmp", all } }, c.lookups));
        for (size_t count : { 60, 70 }) {
            GlyphString* string = glyphString(memory, std::vector<uint32_t>(count, 10));
            apply(t.tables, kGsub, { openTypeTag("ccmp") }, *string);
            bool withinBudget = count == 60;
            std::vector<uint32_t> expected(count, 10);
            std::fill_n(expected.begin(), withinBudget ? count : c.mappedOf70, 11);
            EXPECT_EQ(codesOf(*string), expected) << c.what << ", " << count;
            EXPECT_EQ(fontErrorClass(string->error), withinBudget ? 0 : kErrorEngineLimit) << c.what << ", " << count;
            GlyphString::destroy(string);
        }
    }
}

TEST(OpenTypeLayoutTest, PairAdjustment)
{
    CountingAllocator memory;
    // A V: -80 on A; V A: -50 on V, and with value format 2 the second glyph starts no new pair.
    Tables t(
        memory, {}, layoutTable({ { "kern", { 0 } } }, { { 2, 0, { pairPos1(1, 2, -80), pairPos1(2, 1, -50) } } }));
    GlyphString* string = glyphString(memory, { 1, 2, 1 });
    for (int32_t i = 0; i < 3; ++i)
        string->glyphs[i].advance = 500;
    apply(t.tables, kGpos, { openTypeTag("kern") }, *string);
    EXPECT_EQ(string->glyphs[0].advance, 420);
    EXPECT_EQ(string->glyphs[1].advance, 450);
    EXPECT_EQ(string->glyphs[2].advance, 500);
    GlyphString::destroy(string);

    Tables both(memory, {},
        layoutTable({ { "kern", { 0 } } }, { { 2, 0, { pairPos1(1, 2, -80, 4, 7), pairPos1(2, 1, -50) } } }));
    string = glyphString(memory, { 1, 2, 1 });
    apply(both.tables, kGpos, { openTypeTag("kern") }, *string);
    EXPECT_EQ(string->glyphs[0].advance, -80);
    EXPECT_EQ(string->glyphs[1].advance, 7); // adjusted as second glyph, then skipped as a first
    GlyphString::destroy(string);
}

TEST(OpenTypeLayoutTest, MarkToBaseOnlyForMarksInsideClusters)
{
    CountingAllocator memory;
    Tables t(memory, {},
        layoutTable({ { "mark", { 0 } } }, { { 4, 0, { markToBase(3, 1, anchor(0, 0), anchor(250, 700)) } } }),
        gdefTable({ { 1, 1 }, { 3, 3 } }));
    GlyphString* string = glyphString(memory, { 1, 3 });
    string->glyphs[0].advance = 600;
    apply(t.tables, kGpos, { openTypeTag("mark") }, *string);
    EXPECT_EQ(string->extra(1).xPlacement, 0); // every glyph starts a cluster: no attachment
    string->boundaries[1].word &= ~boundary::kCluster;
    apply(t.tables, kGpos, { openTypeTag("mark") }, *string);
    EXPECT_EQ(string->extra(1).xPlacement, 250 - 600);
    EXPECT_EQ(string->extra(1).yPlacement, 700);
    EXPECT_NE(string->boundaries[1].flags & boundary::kCursiveAttached, 0);
    GlyphString::destroy(string);

    // A base anchor offset of 0 leaves the mark where it is.
    Tables none(memory, {}, layoutTable({ { "mark", { 0 } } }, { { 4, 0, { markToBase(3, 1, anchor(0, 0), {}) } } }),
        gdefTable({ { 1, 1 }, { 3, 3 } }));
    string = glyphString(memory, { 1, 3 });
    string->boundaries[1].word &= ~boundary::kCluster;
    apply(none.tables, kGpos, { openTypeTag("mark") }, *string);
    EXPECT_EQ(string->extra(1).xPlacement, 0);
    EXPECT_EQ(string->error, 0);
    GlyphString::destroy(string);
}

} // namespace
} // namespace tapestry::fonts
