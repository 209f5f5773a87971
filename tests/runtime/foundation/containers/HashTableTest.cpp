/*
 * Checks a hash table of word keys and values, and the variant with string keys. RecordingTable
 * notes the pairs handed to onRemove, so the tests can see that replacing, removing and emptying
 * report what they drop. String tables compare keys by a mode given at construction, which can
 * also make the table the owner of its keys.
 */
#include "runtime/foundation/containers/HashTable.h"
#include "runtime/foundation/containers/CStringRoutines.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

// Records every pair the table lets go of.
class RecordingTable final : public HashTable {
public:
    using HashTable::HashTable;
    // The table is emptied here because a virtual call from the base class destructor would no
    // longer reach this onRemove.
    ~RecordingTable() override { removeAll(); }
    std::vector<std::pair<Word, Word>> removed;

protected:
    void onRemove(Word key, Word value) override { removed.emplace_back(key, value); }
};

TEST(HashTable, DoublesWhenHalfFull)
{
    RecordingTable table(15);
    for (HashTable::Word key = 1; key <= 6; ++key)
        ASSERT_TRUE(table.insert(key, key * 10));
    EXPECT_EQ(table.bucketCount(), 15);
    // The seventh entry reaches 15 / 2 = 7 in whole numbers, so the buckets double; the lookups
    // below show that the entries are still found.
    ASSERT_TRUE(table.insert(7, 70));
    EXPECT_EQ(table.bucketCount(), 30);
    EXPECT_EQ(table.entryCount(), 7);
    for (HashTable::Word key = 1; key <= 7; ++key) {
        HashTable::Word value = 0;
        EXPECT_TRUE(table.lookup(key, value));
        EXPECT_EQ(value, key * 10);
    }
}

TEST(HashTable, ReplacingAKeyReportsTheOldPairAndKeepsTheCount)
{
    RecordingTable table(15);
    table.insert(3, 30);
    table.insert(3, 31);
    EXPECT_EQ(table.entryCount(), 1);
    ASSERT_EQ(table.removed.size(), 1u);
    EXPECT_EQ(table.removed[0], std::make_pair(HashTable::Word(3), HashTable::Word(30)));

    EXPECT_TRUE(table.remove(3));
    // A failed remove reports nothing: the two recorded pairs are the replaced 30 and the removed
    // 31.
    EXPECT_FALSE(table.remove(3));
    EXPECT_EQ(table.entryCount(), 0);
    EXPECT_EQ(table.removed.size(), 2u);
}

TEST(HashTable, WalksStopWhenTheCallbackSaysSo)
{
    RecordingTable table(8);
    for (HashTable::Word key = 1; key <= 3; ++key)
        table.insert(key, key);
    int visits = 0;
    table.forEachEntry(
        [](HashTable::Word, HashTable::Word, void* data) {
            ++*static_cast<int*>(data);
            // Zero ends the walk after the first of three entries.
            return 0;
        },
        &visits);
    EXPECT_EQ(visits, 1);
    HashTable::Word sum = 0;
    table.forEachValue([](HashTable::Word value, void* data) { *static_cast<HashTable::Word*>(data) += value; }, &sum);
    EXPECT_EQ(sum, 6u);
    table.removeAll();
    EXPECT_EQ(table.entryCount(), 0);
    EXPECT_EQ(table.removed.size(), 3u);
}

TEST(HashTable, WithoutBucketsEveryOperationFails)
{
    RecordingTable table(0);
    EXPECT_FALSE(table.insert(1, 1));
    HashTable::Word value;
    EXPECT_FALSE(table.lookup(1, value));
    EXPECT_FALSE(table.remove(1));
}

TEST(HashTable, StringKeysCompareByTheTablesMode)
{
    StringHashTable folded(8, 0);
    folded.insert("Title", 1);
    HashTable::Word value = 0;
    EXPECT_TRUE(folded.lookup("TITLE", value));
    EXPECT_EQ(value, 1u);

    StringHashTable exact(8, StringHashTable::kExactKeys);
    exact.insert("Title", 1);
    EXPECT_FALSE(exact.lookup("TITLE", value));
    EXPECT_TRUE(exact.lookup("Title", value));

    // An owning table frees its keys on removal and at destruction.
    StringHashTable owning(8, StringHashTable::kOwnsKeys);
    // The table will free its keys, so they must be heap copies; a literal must not be handed
    // over.
    owning.insert(duplicateCString("a"), 1);
    owning.insert(duplicateCString("A"), 2); // replaces: the old key is freed
    owning.insert(duplicateCString("b"), 3);
    EXPECT_EQ(owning.entryCount(), 2);
    EXPECT_TRUE(owning.remove("B"));

    EXPECT_EQ(hashStringNoCase("abc"), hashStringNoCase("ABC"));
    // Letters are hashed as capitals: (0x41 << 4) ^ 0x42 = 0x452. Keys that compare equal without
    // case need equal hashes to be found.
    EXPECT_EQ(hashStringNoCase("AB"), (uint32_t('A') << 4) ^ 'B');
}

} // namespace
} // namespace tapestry
