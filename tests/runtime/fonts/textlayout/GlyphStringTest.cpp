/*
 * Drives GlyphString through its edits: appending decoded text, setting extras, substituting,
 * ligating, removing, moving, grouping, and replacing with undo. A string holds count glyph
 * records and count + 1 boundary entries, entry i lying before glyph i, and after an edit the
 * tests check that codes and the entries' text indices still belong together. Editing calls leave
 * failures in the string's error field, while create, which has no string to return, reports
 * through its argument. Most tests end by destroying the string and expecting no live allocations,
 * which covers the extras, component maps, nested groups and saved records hanging off it.
 */
#include "runtime/fonts/textlayout/GlyphString.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry::fonts {
namespace {

using testing::codesOf;
using testing::CountingAllocator;
using testing::stringOf;

TEST(GlyphStringTest, CreatedEmptyWithOneBoundaryEntry)
{
    CountingAllocator memory;
    int32_t error = 0;
    GlyphString* string = GlyphString::create(memory, error, -1);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(string->count, 0);
    EXPECT_EQ(string->capacity, 1);
    EXPECT_EQ(string->paragraphLevel, -1);
    EXPECT_EQ(string->lastSavedIndex, -1);
    EXPECT_EQ(string->boundaries[0].word, 0u);
    EXPECT_EQ(string->boundaries[0].flags, 0x0103);
    const uint16_t text[] = { 'a' };
    // An empty range adds no glyph and leaves the single entry's flags at their starting value.
    string->appendText(text, 0, 0, decodeUtf16, 0);
    EXPECT_EQ(string->count, 0);
    EXPECT_EQ(string->boundaries[0].flags, 0x0103);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(GlyphStringTest, AppendTextDecodesWithExactGrowth)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"a\U0001F600b");
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'a', 0x1F600, 'b' }));
    EXPECT_EQ(string->capacity, 3);
    // Text indices count UTF-16 units, not glyphs: the emoji is a surrogate pair filling units 1
    // and 2, so b starts at 3 and the end entry holds 4.
    const uint32_t expectedIndex[] = { 0, 1, 3, 4 };
    for (int32_t i = 0; i <= 3; ++i) {
        EXPECT_EQ(string->boundaries[i].word, expectedIndex[i] | boundary::kCaret) << i;
        EXPECT_EQ(string->boundaries[i].flags, 0x0103) << i;
    }
    const GlyphRecord& record = string->glyphs[1];
    EXPECT_EQ(record.fontSize, 2048);
    EXPECT_EQ(string->punctuationClass(1), 3);
    EXPECT_EQ(string->script(1), kScriptNone);
    // Without a private extra, extra() still yields readable default values, so callers need no
    // null check before reading.
    EXPECT_FALSE(string->hasPrivateExtra(1));
    EXPECT_EQ(string->extra(1).alignmentBaseline, 3);
    EXPECT_EQ(string->extra(1).componentCount, 1);

    // A second block of text continues at its own text index.
    const uint16_t more[] = { 'x', 'y' };
    // The last argument is the text index of the block's first unit. Entry 3 ended the first block
    // with index 4 and is rewritten to 10, since it now lies before x; the new end entry holds 10
    // + 2 = 12.
    string->appendText(more, 0, 2, decodeUtf16, 10);
    EXPECT_EQ(string->count, 5);
    EXPECT_EQ(string->capacity, 5);
    EXPECT_EQ(string->boundaries[3].word, 10u | boundary::kCaret);
    EXPECT_EQ(string->boundaries[5].word, 12u | boundary::kCaret);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(GlyphStringTest, DecoderFailureAppendsNothing)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"ab");
    // 0xDC00 is a low surrogate with no high one before it. The valid c ahead of it is dropped
    // too, so an append takes the whole range or nothing.
    const uint16_t bad[] = { 'c', 0xDC00, 'd' };
    string->appendText(bad, 0, 3, decodeUtf16, 2);
    EXPECT_EQ(string->count, 2);
    EXPECT_EQ(fontErrorClass(string->error), kErrorInvalidArgument);
    EXPECT_EQ(fontErrorModule(string->error), 29);
    GlyphString::destroy(string);
}

TEST(GlyphStringTest, AllocationFailuresLeaveTheStringAsItWas)
{
    CountingAllocator memory;
    // failFrom is the number of the first allocation to fail: 0 fails from the start, -1 turns
    // failing off, and the current allocation count fails the next one.
    memory.failFrom = 0;
    int32_t error = 0;
    EXPECT_EQ(GlyphString::create(memory, error, 0), nullptr);
    EXPECT_EQ(fontErrorClass(error), kErrorAllocation);

    memory.failFrom = -1;
    GlyphString* string = stringOf(memory, U"ab");
    // The string is full at capacity 2, so one more glyph forces it to grow, and that allocation
    // fails. The old records and capacity must survive.
    memory.failFrom = memory.allocations;
    const uint16_t more[] = { 'c' };
    string->appendText(more, 0, 1, decodeUtf16, 2);
    EXPECT_EQ(fontErrorClass(string->error), kErrorAllocation);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'a', 'b' }));
    EXPECT_EQ(string->capacity, 2);
    memory.failFrom = -1;
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(GlyphStringTest, ExtrasAreCopiedOnFirstChange)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"ab");
    int before = memory.allocations;
    // Zero equals the default tracking, so the call neither makes a private extra nor marks the
    // string as tracked.
    string->setTracking(0, 0, 0);
    EXPECT_FALSE(string->hasPrivateExtra(0));
    EXPECT_FALSE(string->hasTracking);
    string->setTracking(0, 100, 0);
    EXPECT_TRUE(string->hasPrivateExtra(0));
    EXPECT_EQ(memory.allocations, before + 1);
    // Clearing the flag by hand shows that a repeated call sets it again even though the value is
    // unchanged, and that the existing private extra is reused without another allocation.
    string->hasTracking = false;
    string->setTracking(0, 100, 0);
    EXPECT_EQ(memory.allocations, before + 1);
    EXPECT_TRUE(string->hasTracking);
    EXPECT_EQ(string->extra(0).trackingLeft, 100);
    // The neighbour still reads 0, so the write went to glyph 0's own copy and not to values both
    // glyphs see.
    EXPECT_EQ(string->extra(1).trackingLeft, 0);

    // Placement: the first call sets, later ones add; a y delta clears the cursive-pending bit.
    string->glyphs[1].properties |= glyphprops::kCursivePending;
    // The advance is kept in the glyph record, so setting it with zero offsets needs no private
    // extra. The later call adds 20, giving 500 + 20 = 520.
    string->setPlacement(1, 0, 0, 0, 500);
    EXPECT_FALSE(string->hasPrivateExtra(1));
    string->addPlacement(1, 10, 0, 0, 20);
    EXPECT_NE(string->glyphs[1].properties & glyphprops::kCursivePending, 0u);
    string->addPlacement(1, 0, 30, 0, 0);
    EXPECT_EQ(string->glyphs[1].properties & glyphprops::kCursivePending, 0u);
    EXPECT_EQ(string->extra(1).xPlacement, 10);
    EXPECT_EQ(string->extra(1).yPlacement, 30);
    EXPECT_EQ(string->glyphs[1].advance, 520);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(GlyphStringTest, SubstituteMultipleInsertsInnerEntries)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"x\u00DFy");
    // Tracking on the glyph about to be split makes it visible below that the inserted glyphs
    // inherit its extra.
    string->setTracking(1, 7, 0);
    const uint32_t codes[] = { 'S', 'S', 'T' };
    // One glyph becomes three, so two entries are inserted between them. Those have a zero word,
    // hence no caret stop or text index of their own, and allow no line break: the three glyphs
    // still stand for one character. The entries around them keep text indices 1 and 2, and the
    // end entry moves from slot 3 to slot 5.
    string->substituteMultiple(1, codes, 3);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'x', 'S', 'S', 'T', 'y' }));
    EXPECT_EQ(string->boundaries[1].word, 1u | boundary::kCaret);
    for (int32_t i : { 2, 3 }) {
        EXPECT_EQ(string->boundaries[i].word, 0u);
        EXPECT_EQ(string->breakClass(i), kBreakNone);
        EXPECT_EQ(string->boundaries[i].flags & boundary::kLigatureMask, 0xF);
        EXPECT_EQ(string->kerning(i), 1);
        EXPECT_TRUE(string->hasPrivateExtra(i));
        EXPECT_EQ(string->extra(i).trackingLeft, 7);
    }
    EXPECT_EQ(string->boundaries[4].word, 2u | boundary::kCaret);
    EXPECT_EQ(string->boundaries[5].word, 3u | boundary::kCaret);
    const uint32_t one[] = { 'z' };
    // A single code replaces the glyph in place, so the count and the entries do not shift.
    string->substituteMultiple(4, one, 1);
    EXPECT_EQ(string->glyphs[4].code, 'z');
    EXPECT_EQ(string->count, 5);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(GlyphStringTest, LigatureKeepsInnerClusterBoundaryInItsComponentMap)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"ffi");
    for (int32_t i = 0; i <= 3; ++i)
        string->boundaries[i].word |= boundary::kCluster;
    string->boundaries[2].word &= ~boundary::kCluster; // f f form one cluster, i another
    // Clearing the bit at entry 2 leaves cluster boundaries at text indices 0, 1 and 3. Ligating
    // glyphs 0 to 2 removes entries 1 and 2, so the boundary at 1 would be lost if the component
    // map did not record it, with one component before it.
    string->ligate(0, 3, 900);
    ASSERT_EQ(string->count, 1);
    EXPECT_EQ(string->glyphs[0].code, 900u);
    const uint32_t* map = string->extra(0).componentMap;
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[0], 1u);
    EXPECT_EQ(map[1], 1u); // visible components before the boundary
    EXPECT_EQ(GlyphString::textIndexOf(map[2]), 1);
    EXPECT_EQ(map[3], 1u);
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[1].word), 3);
    // Boundary search works on text indices and also looks inside the ligature: from 0 it finds 1
    // in the component map, from 1 it reaches the end entry at 3, and beyond that it returns -1.
    EXPECT_EQ(string->nextBoundary(0, false), 1);
    EXPECT_EQ(string->nextBoundary(1, false), 3);
    EXPECT_EQ(string->previousBoundary(3, false), 1);
    EXPECT_EQ(string->nextBoundary(3, false), -1);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(GlyphStringTest, SparseLigatureLeavesTheRecordsBetween)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"a\u0301b");
    const int32_t indices[] = { 0, 2 };
    // Glyphs 0 and 2 merge into the first one's slot and the accent between them stays, now
    // following the ligature. The entry before b, with index 2, disappears, leaving 0, 1 and 3.
    string->ligateSparse(indices, 2, 77);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 77, 0x301 }));
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[1].word), 1);
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[2].word), 3);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(GlyphStringTest, RemoveAndMoveKeepEntriesInStep)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"abcd");
    // Removing the first glyph keeps entry 0 and drops the one after it, so the string still
    // starts at text index 0: 0,1,2,3,4 becomes 0,2,3,4. Removing a later glyph drops the entry
    // before it instead, giving 0,3,4 below.
    string->removeGlyph(0);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'b', 'c', 'd' }));
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[0].word), 0);
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[1].word), 2);
    string->removeGlyph(1);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'b', 'd' }));
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[1].word), 3);
    GlyphString::destroy(string);

    string = stringOf(memory, U"abcde");
    string->moveGlyphs(1, 3, 2); // inside the moved range: nothing happens
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'a', 'b', 'c', 'd', 'e' }));
    // The range is half open and the target is a position in the numbering before the move: glyph
    // 3 goes before glyph 0, and the next call puts it back before glyph 4.
    string->moveGlyphs(3, 4, 0);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'd', 'a', 'b', 'c', 'e' }));
    string->moveGlyphs(0, 1, 4);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'a', 'b', 'c', 'd', 'e' }));
    // The target may equal the count, which moves the range to the end. The string's first and
    // last entries stay in place, while the entry inside the moved range travels with it.
    string->moveGlyphs(1, 3, 5);
    EXPECT_EQ(codesOf(*string), (std::vector<uint32_t> { 'a', 'd', 'e', 'b', 'c' }));
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[4].word), 2); // travelled between b and c
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[0].word), 0);
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[5].word), 5);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

TEST(GlyphStringTest, GroupsNestAndAreDestroyedWithTheirString)
{
    CountingAllocator memory;
    GlyphString* string = stringOf(memory, U"abcde");
    string->setTracking(1, 5, 5);
    // Glyphs 1 to 3 move into a nested string and one group record takes their place, leaving 5 -
    // 3 + 1 = 3. The nested entries keep their text indices 1 to 4, so the outer entry after the
    // group repeats the nested end index.
    string->makeGroup(1, 4);
    ASSERT_EQ(string->count, 3);
    EXPECT_EQ(string->kind(1), kGlyphGroup);
    GlyphString* nested = string->glyphs[1].nested;
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(codesOf(*nested), (std::vector<uint32_t> { 'b', 'c', 'd' }));
    EXPECT_EQ(GlyphString::textIndexOf(nested->boundaries[0].word), 1);
    EXPECT_EQ(GlyphString::textIndexOf(nested->boundaries[3].word), 4);
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[2].word), 4);
    EXPECT_TRUE(nested->hasTracking);
    EXPECT_EQ(string->extra(1).trackingLeft, 5);
    for (int32_t i = 0; i < nested->count; ++i)
        nested->boundaries[i].word |= boundary::kCluster;
    string->boundaries[0].word |= boundary::kCluster;
    // The search descends into the group: text index 2 has an entry only in the nested string.
    EXPECT_EQ(string->nextBoundary(1, false), 2);
    // The outer string owns its groups, so destroying it frees the nested one, which must not be
    // destroyed separately.
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

} // namespace
} // namespace tapestry::fonts

namespace tapestry::fonts {
namespace {

TEST(GlyphStringTest, SavedReplacementsAreUndone)
{
    testing::CountingAllocator memory;
    GlyphString* string = testing::stringOf(memory, U"abcd");
    // With nothing saved, restoring changes nothing and returns 0. Both calls return the change in
    // glyph count: replacing two glyphs with three gives 1, and undoing it gives -1.
    EXPECT_EQ(string->restoreFrom(0), 0);
    GlyphString* hyphen = testing::stringOf(memory, U"x-y");
    string->setTracking(1, 9, 0);
    EXPECT_EQ(string->replaceSaving(1, 3, *hyphen, 0, 3), 1);
    EXPECT_EQ(testing::codesOf(*string), (std::vector<uint32_t> { 'a', 'x', '-', 'y', 'd' }));
    // lastSavedIndex points at the start of the replacement and is -1 when none is saved.
    EXPECT_EQ(string->lastSavedIndex, 1);
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[2].word), 1); // inner entries from the source
    EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[4].word), 3);
    // The source can go before the undo, because restoring needs only what the string itself
    // saved.
    GlyphString::destroy(hyphen);

    EXPECT_EQ(string->restoreFrom(0), -1);
    EXPECT_EQ(testing::codesOf(*string), (std::vector<uint32_t> { 'a', 'b', 'c', 'd' }));
    EXPECT_EQ(string->lastSavedIndex, -1);
    EXPECT_EQ(string->extra(1).trackingLeft, 9); // the original record, with its own extra
    for (int32_t i = 0; i <= 4; ++i)
        EXPECT_EQ(GlyphString::textIndexOf(string->boundaries[i].word), i);
    GlyphString::destroy(string);
    EXPECT_EQ(memory.live, 0);
}

} // namespace
} // namespace tapestry::fonts
