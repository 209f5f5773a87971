/*
 * Checks how clip actions stored in movie data are found and queued when a clip event fires. A
 * test describes records, which are encoded into a field, wrapped in a movie and located again in
 * the loaded data; ClipActions is told that position and walks the records from there. Firing an
 * event only appends matching records to an action list, so the tests inspect lists and run no
 * actions. Queued records point at the clip's timeline, so they must be removed from the lists
 * before another load replaces it.
 */
#include "runtime/movie/ClipActions.h"
#include "runtime/movie/ActionList.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagReader.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineLists.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

using moviefile::MovieFile;

// Gives any thread a non-null context without building one. The pointer is the host's own address,
// so it serves only for comparison: no SecurityContext lies behind it.
class ContextHost final : public TimelineHost {
public:
    SecurityContext* securityContextOf(ScriptThread&) override { return reinterpret_cast<SecurityContext*>(this); }
};

// One clip-action record as a movie file holds it.
struct ActionRecordBytes {
    uint32_t flags;
    std::vector<uint8_t> actions;
    // From 0 up, the code is written as one byte before the actions and counted in the size; a
    // negative value writes none.
    int32_t keyCode = -1;
    // Replaces the size field when set.
    uint32_t size = 0;
};

// Writes the low bytes of the value, lowest first: 0x207 in two bytes becomes 07 02. Higher bits
// are dropped, so a flag such as 0x20000 needs the four-byte width.
void appendWord(std::vector<uint8_t>& out, uint32_t value, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The clip-actions field of a placement: reserved word, all-events word, records, end flags.
std::vector<uint8_t> clipActionField(int32_t version, const std::vector<ActionRecordBytes>& records)
{
    // Flag words have two bytes below version 6 and four from there on. The same width holds for
    // the all-events word, each record's flags and the end marker.
    const int32_t flagBytes = version < 6 ? 2 : 4;
    uint32_t all = 0;
    for (const ActionRecordBytes& record : records)
        all |= record.flags;
    std::vector<uint8_t> field;
    appendWord(field, 0, 2);
    appendWord(field, all, flagBytes);
    for (const ActionRecordBytes& record : records) {
        appendWord(field, record.flags, flagBytes);
        // The size covers the key byte as well as the actions, so the next record starts right
        // after them.
        uint32_t size = static_cast<uint32_t>(record.actions.size()) + (record.keyCode >= 0 ? 1 : 0);
        appendWord(field, record.size ? record.size : size, 4);
        if (record.keyCode >= 0)
            field.push_back(static_cast<uint8_t>(record.keyCode));
        field.insert(field.end(), record.actions.begin(), record.actions.end());
    }
    // A zero flag word ends the records.
    appendWord(field, 0, flagBytes);
    return field;
}

class ClipActionsTest : public test::MoviePlayerTest {
protected:
    // A movie of the version whose data holds the field (in a tag of its own); the clip's timeline
    // uses the player's lists.
    ClipActions& load(int32_t version, const std::vector<ActionRecordBytes>& records)
    {
        // Encoded with the version later passed to record(): the flag widths have to agree, or the
        // walk would read sizes from the wrong place.
        field = clipActionField(version, records);
        MovieFile source(static_cast<uint8_t>(version), SRECT { 0, 2000, 0, 2000 }, 24);
        source.tags().tag(1000, field).showFrame().end();
        file = source.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->pushData(file.data(), static_cast<int32_t>(file.size()), true);
        movie->stop();
        clip = std::make_unique<ScriptThread>(&player);
        clip->setMovie(movie.get());
        clip->setHost(&host);
        clip->attachToLists(&lists);
        const uint8_t* data = movie->reader().data();
        const uint8_t* end = data + movie->reader().dataLength();
        // The position counts from the start of the reader's data, not of the file bytes, so it is
        // found by searching for the encoded field there.
        position = static_cast<int32_t>(std::search(data, end, field.begin(), field.end()) - data);
        actions = std::make_unique<ClipActions>(movie->reader(), clip.get());
        actions->record(position, static_cast<int32_t>(field.size()), 100, version);
        return *actions;
    }
    // The live records of a list (a test neutralises those of its clip between cases).
    static int32_t queued(const ActionList& list)
    {
        // Counts records that still have action data, since removing a clip's records may leave
        // emptied ones in the list.
        int32_t count = 0;
        for (ActionRecord* record = list.head(); record; record = record->next)
            count += record->hasActionData() ? 1 : 0;
        return count;
    }
    // Null when no live record is left; callers check queued() before they dereference the result.
    static ActionRecord* lastLive(const ActionList& list)
    {
        ActionRecord* last = nullptr;
        for (ActionRecord* record = list.head(); record; record = record->next)
            last = record->hasActionData() ? record : last;
        return last;
    }

    // Members are destroyed in reverse order, so the host and the lists outlive the clip that is
    // attached to them.
    ContextHost host;
    TimelineLists lists;
    std::vector<uint8_t> field;
    std::vector<uint8_t> file;
    std::unique_ptr<ScriptPlayer> movie;
    std::unique_ptr<ScriptThread> clip;
    std::unique_ptr<ClipActions> actions;
    int32_t position = 0;
};

TEST_F(ClipActionsTest, FlagWidthsFollowTheVersionAndEventsPickTheirLists)
{
    for (int32_t version : { 5, 6 }) {
        SCOPED_TRACE(version);
        ClipActions& clipActions
            = load(version, { { 0x1, { 0x96, 0x01, 0x00 } }, { 0x200, { 0x07 } }, { 0x2 | 0x4, { 0x06, 0x00 } } });
        // The union of the three records: 0x1, 0x200 and 0x2 | 0x4 make 0x207.
        EXPECT_EQ(clipActions.events(), 0x207u);
        EXPECT_TRUE(clipActions.fire(0x1, 0, false, nullptr));
        ASSERT_EQ(queued(lists.actionLists[2]), 1);
        ActionRecord* record = lastLive(lists.actionLists[2]);
        EXPECT_EQ(record->length, 3);
        EXPECT_EQ(record->actionData()[0], 0x96) << "the record's actions";
        EXPECT_EQ(record->thread, clip.get());
        EXPECT_TRUE(clipActions.fire(0x200, 0, false, nullptr));
        EXPECT_EQ(queued(lists.actionLists[0]), 1) << "initialize goes to the first list";
        // The third record names two events and is queued for either: here by 0x4, below by 0x2.
        EXPECT_TRUE(clipActions.fire(0x4, 0, true, nullptr));
        EXPECT_EQ(queued(lists.actionLists[3]), 1) << "the second list asked for";
        ActionList given;
        // A list passed in is used instead of the player's own.
        EXPECT_TRUE(clipActions.fire(0x2, 0, false, &given));
        EXPECT_EQ(queued(given), 1);
        // An event without a record is an ordinary false and raises no abort request.
        EXPECT_FALSE(clipActions.fire(0x10, 0, false, nullptr)) << "no block has mouse down";
        EXPECT_FALSE(player.abortRequested());
        // The next round's load destroys this clip, so its records have to leave the lists first.
        for (ActionList& list : lists.actionLists)
            list.removeMovie(clip.get(), false);
        given.removeMovie(clip.get(), false);
    }
}

TEST_F(ClipActionsTest, KeyPressRecordsMatchTheirKey)
{
    ClipActions& clipActions = load(6, { { 0x20000, { 0x07 }, 13 } });
    // The event matches but key 65 is not the recorded 13, so nothing is queued.
    EXPECT_FALSE(clipActions.fire(0x20000, 65, false, nullptr));
    EXPECT_EQ(queued(lists.actionLists[2]), 0);
    EXPECT_TRUE(clipActions.fire(0x20000, 13, false, nullptr));
    ASSERT_EQ(queued(lists.actionLists[2]), 1);
    // The stored size is 2, key byte and action; the queued length leaves out the key.
    EXPECT_EQ(lastLive(lists.actionLists[2])->length, 1) << "the key code byte is not an action";
    EXPECT_EQ(lastLive(lists.actionLists[2])->actionData()[0], 0x07);
    lists.actionLists[2].removeMovie(clip.get(), false);
}

TEST_F(ClipActionsTest, MalformedRecordsEndTheWalkWithAnAbortRequest)
{
    struct Case {
        std::vector<ActionRecordBytes> records;
        // Whether a good record came before the bad one. What was queued before the walk broke off
        // stays queued, and fire() returns true although an abort is requested.
        bool queued;
    } cases[] = {
        { { { 0x1, { 0x07 }, -1, 0x80000001u } }, false },
        { { { 0x1, { 0x07 } }, { 0x1, { 0x07 }, -1, 50 } }, true },
        { { { 0x20000 | 0x1, {}, -1, 0 } }, false },
    };
    for (const Case& c : cases) {
        // The request stays set on the player, so it is cleared to let each case prove its own.
        player.setAbortRequested(false);
        ClipActions& clipActions = load(6, c.records);
        EXPECT_EQ(clipActions.fire(0x1, 0, false, nullptr), c.queued);
        EXPECT_TRUE(player.abortRequested());
        lists.actionLists[2].removeMovie(clip.get(), false);
    }

    // A block recorded shorter than its records: what lies past its end is not read as a record.
    player.setAbortRequested(false);
    load(6, { { 0x1, { 0x07 } } });
    ClipActions truncated(movie->reader(), clip.get());
    // Nine bytes hold the reserved word (2), the events (4) and three more, which is less than the
    // four-byte flags of the first record.
    truncated.record(position, 9, 0, 6);
    EXPECT_FALSE(truncated.fire(0x1, 0, false, nullptr));
    EXPECT_EQ(queued(lists.actionLists[2]), 0);
    EXPECT_TRUE(player.abortRequested());
}

TEST_F(ClipActionsTest, OwnedActionsAndEventMasks)
{
    ClipActions& clipActions = load(6, { { 0x2, { 0x07 } }, { 0x4, { 0x06 } } });
    // The unload record's actions: reserved word, events, then the first record (4 + 4 + 1 bytes)
    // and the second record's flags and size.
    int32_t unloadActions = position + 2 + 4 + 9 + 8;
    EXPECT_TRUE(clipActions.ownsActions(unloadActions, -1));
    // Nine bytes back is position + 14, where the first record's actions start. That record
    // handles 0x2, not unload, so it does not count.
    EXPECT_FALSE(clipActions.ownsActions(unloadActions - 9, -1)) << "the enter-frame record's";
    // The second argument can settle the answer alone: with 0 an unrelated position is accepted,
    // with 5 even the right one is refused.
    EXPECT_TRUE(clipActions.ownsActions(12345, 0));
    EXPECT_FALSE(clipActions.ownsActions(unloadActions, 5));

    // The index is the bit number of a single flag: 0x20000 is 1 << 17. Two bits at once (3) or a
    // bit above 21 (0x400000) give -1.
    EXPECT_EQ(clipEventIndex(0x20000), 17);
    EXPECT_EQ(clipEventIndex(0x1), 0);
    EXPECT_EQ(clipEventIndex(0x200000), 21);
    EXPECT_EQ(clipEventIndex(3), -1);
    EXPECT_EQ(clipEventIndex(0x400000), -1);
    // Holds even with every bit of the mask set.
    EXPECT_FALSE(clipEventEnabled(0xFFFFFFFF, 0x10)) << "mouse down never";
    EXPECT_TRUE(clipEventEnabled(0x40000, 0x40000));
    EXPECT_FALSE(clipEventEnabled(0x1, 0x2));
    uint32_t mask = 0x1;
    addClipEvents(mask, 0x300);
    EXPECT_EQ(mask, 0x301u);
}

TEST_F(ClipActionsTest, APlacedSpriteCarriesTheClipActionsOfItsPlacement)
{
    // The sprite has one frame and no content, so what gets queued below can come only from its
    // placement.
    moviefile::TagList empty;
    empty.showFrame().end();
    std::vector<uint8_t> field = clipActionField(6, { { 0x1, { 0x07 } }, { 0x2, { 0x06, 0x07 } } });
    moviefile::TagBody place;
    // Flags: clip actions (0x80) and a character (0x02); depth 1, sprite 4, then the field.
    place.u8(0x82).u16(1).u16(4);
    std::vector<uint8_t> body = place.take();
    body.insert(body.end(), field.begin(), field.end());
    MovieFile source(6, SRECT { 0, 2000, 0, 2000 }, 24);
    source.tags().tag(kDefineSprite, moviefile::defineSpriteBody(4, empty)).tag(kPlaceObject2, body).showFrame().end();
    const std::vector<uint8_t> bytes = source.serialize();

    // Display nodes live on a collector: a player of one and a root node for the movie.
    tbgc::test::GCFixture f;
    test::TestPlayer nodePlayer { &registry, f.gc };
    ScriptPlayer placing(&nodePlayer);
    // Host, lists and root are in place before the data arrives, because running to frame 0
    // already places the sprite and queues its load record.
    placing.setHost(&host);
    placing.attachToLists(&lists);
    SObject* root = SObject::create(&nodePlayer);
    placing.setRootObject(root);
    placing.pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
    ASSERT_EQ(placing.runToFrame(0), ScriptThread::kTagHandled);
    SObject* placed = root->firstChild();
    ASSERT_TRUE(placed && placed->thread());
    ScriptThread* timeline = placed->thread();
    ASSERT_NE(timeline->clipActionHolder(), nullptr);
    EXPECT_EQ(queued(lists.actionLists[2]), 1) << "its load record ran when it was placed";
    timeline->fireClipEvent(0x2, 0, false, false, nullptr);
    ASSERT_EQ(queued(lists.actionLists[2]), 2);
    ActionRecord* enterFrame = lastLive(lists.actionLists[2]);
    EXPECT_EQ(enterFrame->thread, timeline);
    EXPECT_EQ(enterFrame->length, 2);
    EXPECT_EQ(enterFrame->actionData()[0], 0x06);
    EXPECT_FALSE(nodePlayer.abortRequested());

    // A script copy of the sprite carries the same clip actions, read again from the placing data.
    root->setMovie(&placing);
    placed->setMovie(&placing);
    SObject* copy = ClipProperties::duplicateClip(&nodePlayer, placed, "copy", 16384);
    ASSERT_TRUE(copy && copy->thread());
    ScriptThread* copied = copy->thread();
    ASSERT_NE(copied->clipActionHolder(), nullptr);
    EXPECT_EQ(queued(lists.actionLists[2]), 3) << "the copy's load record ran when it was placed";
    copied->fireClipEvent(0x2, 0, false, false, nullptr);
    ASSERT_EQ(queued(lists.actionLists[2]), 4);
    EXPECT_EQ(lastLive(lists.actionLists[2])->thread, copied);
    // The second byte of { 0x06, 0x07 } shows that the copy's record was read whole.
    EXPECT_EQ(lastLive(lists.actionLists[2])->actionData()[1], 0x07);
    // The lists belong to the fixture and outlive both timelines, so their records are taken out
    // before the nodes are destroyed.
    for (ActionList& list : lists.actionLists) {
        list.removeMovie(timeline, false);
        list.removeMovie(copied, false);
    }
    // The movie lets go of its root before the node is destroyed, so it does not keep a pointer to
    // it.
    placing.setRootObject(nullptr);
    root->destroy();
}

} // namespace
} // namespace tapestry
