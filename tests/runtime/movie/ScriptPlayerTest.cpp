/*
 * Tests a player's character dictionary, the import of characters from one player into another,
 * and the order of fallback font styles. An import test names a character in one player, hands an
 * import body to a second with setPendingImport, then calls resolveImports with the first. The
 * importer keeps placeholders under its own ids, and findCharacter follows them to the exporter's
 * character. Callbacks made on the way are caught by a recording client, and actions parked during
 * a pending import are checked through shared lists.
 */
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/text/FontStyleFallback.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

using namespace moviefile;

// Keeps what the player reports during an import, so that a test can check how often a callback
// came as well as that it came.
class RecordingImportClient final : public ImportClient {
public:
    void importKindMismatch(ScriptPlayer&, ScriptPlayer*) override { ++mismatches; }
    void queueInitAction(ScriptPlayer&, int32_t position, int32_t length) override
    {
        initActions.push_back({ position, length });
    }
    void requestAbort() override { ++aborts; }

    int mismatches = 0;
    int aborts = 0;
    std::vector<std::pair<int32_t, int32_t>> initActions;
};

TEST(CharacterDictionary, IdsShareChainsByTheirLowSevenBits)
{
    ScriptPlayer movie(8, true);
    SCharacter* five = movie.defineCharacter(5);
    SCharacter* other = movie.defineCharacter(133);
    ASSERT_TRUE(five && other);
    EXPECT_EQ(other->nextInBucket, five); // new entries go first in chain 5
    EXPECT_EQ(movie.findCharacter(5), five);
    EXPECT_EQ(movie.findCharacter(133), other);
    // 5, 133 (128 + 5) and 261 (256 + 5) all have 5 in their low seven bits, so this lookup walks
    // a chain with two entries and must compare whole ids to miss.
    EXPECT_EQ(movie.findCharacter(261), nullptr);
    EXPECT_TRUE(five->bounds.isEmpty() && five->edgeBounds.isEmpty());
    EXPECT_EQ(five->owner, &movie);
    // A second definition of an id changes nothing.
    EXPECT_EQ(movie.defineCharacter(133), nullptr);
    SCharacter* root = movie.defineCharacter(SCharacter::kRootId);
    EXPECT_EQ(movie.findCharacter(0xfffe), root);
    movie.freeCharacters();
    EXPECT_EQ(movie.findCharacter(5), nullptr);
}

TEST(CharacterDictionary, PlaceholdersAreFollowedToTheEnd)
{
    ScriptPlayer exporter(8, true);
    ScriptPlayer middle(8, true);
    ScriptPlayer importer(8, true);
    SCharacter* shape = exporter.defineCharacter(1);
    SCharacter* link = middle.defineCharacter(2);
    link->type = SCharacter::kImportPlaceholder;
    link->nextVersion = shape;
    SCharacter* first = importer.defineCharacter(3);
    first->type = SCharacter::kImportPlaceholder;
    first->nextVersion = link;
    // The lookup passes through two placeholders in two players, 3 to 2 to 1, and returns the
    // exporter's own object rather than a copy.
    EXPECT_EQ(importer.findCharacter(3), shape);
    // An unresolved placeholder gives nothing.
    SCharacter* dangling = importer.defineCharacter(4);
    dangling->type = SCharacter::kImportPlaceholder;
    EXPECT_EQ(importer.findCharacter(4), nullptr);
}

// A movie whose data holds the given tags from position 0.
struct LoadedMovie {
    LoadedMovie(int32_t version, bool bytecode, const TagList& tags)
        : bytes(tags.bytes())
        , movie(version, bytecode)
    {
        MovieDataBuffer* buffer = MovieDataBuffer::create(bytes.data(), static_cast<int32_t>(bytes.size()));
        movie.reader().attachBuffer(buffer, 0, -1);
        // The local reference is given up only after the reader has been attached to the buffer.
        buffer->release();
    }
    // Declared before movie, so the bytes are built first and destroyed last; the buffer is
    // created from their address.
    std::vector<uint8_t> bytes;
    ScriptPlayer movie;
};

TEST(CharacterDictionary, ImportsResolveToPlaceholdersAndQueueInitActionsOnce)
{
    TagList exporterTags;
    exporterTags.tag(kDoInitAction, doInitActionBody(7, std::vector<uint8_t> { 0x96, 0x00 })).showFrame().end();
    LoadedMovie exporter(6, false, exporterTags);
    SCharacter* button = exporter.movie.defineCharacter(7);
    exporter.movie.setExportName(button, "okButton");

    RecordingImportClient client;
    ScriptPlayer importer(6, false);
    importer.setImportClient(&client);
    SCharacter* firstPlaceholder = nullptr;
    // Both rounds import the same name, first as id 40 and then as 41, so a second resolve against
    // the same exporter can be seen to queue no second init action. Id 50 asks for a name the
    // exporter lacks.
    for (int round = 0; round < 2; ++round) {
        std::vector<uint8_t> body = importAssetsBody(
            "lib.mov", { { static_cast<uint16_t>(40 + round), "okButton" }, { 50, "missing" } }, false);
        // Only pointers are handed over, so body stays in scope until resolveImports has run.
        importer.setPendingImport(body.data(), body.data() + body.size(), kImportAssets);
        importer.resolveImports(&exporter.movie, true);
        EXPECT_FALSE(importer.hasPendingImport());
        if (!round)
            firstPlaceholder = importer.findExport("okButton");
    }
    EXPECT_EQ(importer.findCharacter(40), button);
    EXPECT_EQ(importer.findCharacter(41), button);
    EXPECT_EQ(importer.findCharacter(50), nullptr);
    EXPECT_TRUE(importer.importsFrom(&exporter.movie));
    ASSERT_EQ(client.initActions.size(), 1u);
    // The position skips the 2-byte tag header and the 2-byte character id that opens the body;
    // the length covers the two action bytes left.
    EXPECT_EQ(client.initActions[0], std::make_pair(2 + 2, 2));
    // The name now belongs to the last placeholder that took it.
    ASSERT_TRUE(firstPlaceholder && firstPlaceholder->isPlaceholder());
    EXPECT_EQ(firstPlaceholder->id, 40);
    EXPECT_EQ(firstPlaceholder->tagCode, kImportAssets);
    // The older placeholder loses the name but keeps its id, which is why 40 still resolves above.
    EXPECT_EQ(firstPlaceholder->exportName, nullptr);
    EXPECT_EQ(importer.findExport("okButton")->id, 41);
}

// What an older-model movie queued while its import was pending waits in its own lists, and joins
// the tails of the player's lists, in order, when the import resolves; other timelines' actions stay.
TEST(CharacterDictionary, ActionsQueuedWhileAnImportIsPendingRunAfterIt)
{
    LoadedMovie exporter(6, false, TagList().end());
    exporter.movie.setExportName(exporter.movie.defineCharacter(7), "okButton");
    TimelineLists lists;
    ScriptPlayer importer(6, false);
    ScriptPlayer other(6, false);
    importer.attachToLists(&lists);
    other.attachToLists(&lists);
    SecurityContext* context = reinterpret_cast<SecurityContext*>(&lists);
    // Returns nothing because gtest's fatal assertions can only be used in a function returning
    // void.
    auto queue = [&](int32_t list, ScriptPlayer& thread, int32_t offset) {
        ASSERT_EQ(lists.actionLists[list].queueAction(nullptr, 0, offset, &thread, -1, context, nullptr, 0), 1);
    };
    auto offsets = [](const ActionList& list) {
        std::vector<std::pair<const ScriptThread*, int32_t>> out;
        for (const ActionRecord* r = list.head(); r; r = r->next)
            out.push_back({ r->thread, r->fileOffset });
        return out;
    };
    queue(0, importer, 1);
    queue(0, other, 2);
    queue(0, importer, 3);
    queue(1, importer, 4);
    // Takes offsets 1 and 3 out of list 0 and 4 out of list 1, and leaves the other player's 2
    // where it was.
    importer.parkActions();
    EXPECT_EQ(offsets(lists.actionLists[0]), (decltype(offsets(lists.actionLists[0])) { { &other, 2 } }));
    EXPECT_EQ(lists.actionLists[1].head(), nullptr);
    ASSERT_NE(importer.parkedActions(0), nullptr);
    EXPECT_EQ(offsets(*importer.parkedActions(0)).size(), 2u);
    // Queued while the importer's actions are parked, so it must end up ahead of them: list 0
    // becomes 2, 5, 1, 3.
    queue(0, other, 5);

    std::vector<uint8_t> body = importAssetsBody("lib.mov", { { 40, "okButton" } }, false);
    importer.setPendingImport(body.data(), body.data() + body.size(), kImportAssets);
    importer.resolveImports(&exporter.movie, true);
    EXPECT_EQ(offsets(lists.actionLists[0]),
        (decltype(offsets(lists.actionLists[0])) { { &other, 2 }, { &other, 5 }, { &importer, 1 }, { &importer, 3 } }));
    EXPECT_EQ(offsets(lists.actionLists[1]), (decltype(offsets(lists.actionLists[1])) { { &importer, 4 } }));
    // The parked list still exists after the import but is empty, so its actions have moved and
    // are not held twice.
    EXPECT_EQ(importer.parkedActions(0)->head(), nullptr);
}

TEST(CharacterDictionary, ReservedBytesOfTheSecondImportFormFollowTheVersion)
{
    LoadedMovie exporter(8, true, TagList().end());
    SCharacter* art = exporter.movie.defineCharacter(9);
    exporter.movie.setExportName(art, "art");

    struct Case {
        int32_t version;
        // Sets both the body's form and the tag code below: version 7 is paired with kImportAssets
        // and no reserved bytes, version 8 with kImportAssets2 and the reserved bytes. Id 12 is
        // found only if the asset list is read from the right offset in each form.
        bool reserved;
    } cases[] = { { 7, false }, { 8, true } };
    for (const Case& c : cases) {
        ScriptPlayer importer(c.version, true);
        std::vector<uint8_t> body = importAssetsBody("a.mov", { { 12, "art" } }, c.reserved);
        importer.setPendingImport(body.data(), body.data() + body.size(), c.reserved ? kImportAssets2 : kImportAssets);
        importer.resolveImports(&exporter.movie, true);
        ASSERT_EQ(importer.findCharacter(12), art) << c.version;
        EXPECT_STREQ(importer.findExport("art")->exportName, "art");
    }
}

TEST(CharacterDictionary, MismatchedKindsAndMalformedListsImportNothing)
{
    LoadedMovie exporter(8, true, TagList().end());
    exporter.movie.setExportName(exporter.movie.defineCharacter(1), "x");
    RecordingImportClient client;

    // The second constructor argument differs from the exporter's, which makes the kinds mismatch.
    // The import is reported once, defines nothing and is still cleared, so it does not stay
    // pending.
    ScriptPlayer older(8, false);
    older.setImportClient(&client);
    std::vector<uint8_t> body = importAssetsBody("a.mov", { { 2, "x" } }, true);
    older.setPendingImport(body.data(), body.data() + body.size(), kImportAssets2);
    older.resolveImports(&exporter.movie, true);
    EXPECT_EQ(client.mismatches, 1);
    EXPECT_EQ(older.findCharacter(2), nullptr);
    EXPECT_FALSE(older.hasPendingImport());

    ScriptPlayer cut(8, true);
    cut.setImportClient(&client);
    // The end pointer is one byte short, which cuts off the last entry. Here the kinds agree, so
    // the failure shows up as an abort request instead of a mismatch.
    cut.setPendingImport(body.data(), body.data() + body.size() - 1, kImportAssets2);
    cut.resolveImports(&exporter.movie, true);
    EXPECT_EQ(client.aborts, 1);
    EXPECT_EQ(cut.findCharacter(2), nullptr);
}

TEST(CharacterDictionary, ExportLookupsSurviveLoopsBetweenMovies)
{
    ScriptPlayer a(8, true);
    ScriptPlayer b(8, true);
    a.setNextLayer(&b);
    b.setNextLayer(&a);
    // The two players name each other as next layer, so a search for an absent name must notice
    // the loop to finish at all.
    EXPECT_EQ(a.findExport("nowhere"), nullptr);
    SCharacter* c = b.defineCharacter(3);
    b.setExportName(c, "found");
    EXPECT_EQ(a.findExport("found"), c);
}

TEST(FontStyleFallback, OrderOfStylesTried)
{
    // Rows are the wanted style and columns the attempt. Each row holds the three other styles and
    // never its own: style 2 tries 0, then 3, then 1.
    const int32_t expected[4][3] = { { 1, 2, 3 }, { 0, 3, 2 }, { 0, 3, 1 }, { 0, 1, 2 } };
    for (int32_t style = 0; style < 4; ++style) {
        for (int32_t attempt = 0; attempt < 3; ++attempt)
            EXPECT_EQ(fontStyleFallback(style, attempt), expected[style][attempt]);
        // Attempts outside 0 to 2, on either side, give back the wanted style itself.
        EXPECT_EQ(fontStyleFallback(style, 3), style);
        EXPECT_EQ(fontStyleFallback(style, -1), style);
    }
}

} // namespace
} // namespace tapestry
