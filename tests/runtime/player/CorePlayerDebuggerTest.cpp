/*
 * Drives the player's debugger over a real loopback connection and checks what it sends. The
 * password makes a player connect to the test's client; from then on the client sends numbered
 * commands and the test calls doNetwork, since the player serves them in that phase, on the test's
 * own thread. Replies and reports come back as frames whose bodies have to be read in field order,
 * with classicRecords decoding the older model's variable records. Players from connectedPlayer
 * start squelched, so tests that want object and member reports first send command 24 with 0.
 */
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/classic/Capabilities.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/player/ClassicDebuggerInspector.h"
#include "runtime/player/ClassicDisplayLayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/URLRequest.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/DebuggerTestClient.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

// A player whose platform takes the debugger's connection on a loopback listener of the test.
class DebuggingPlayer final : public test::TestPlayer {
public:
    using TestPlayer::TestPlayer;
    // Plays both ends of the connection: the client connects from a second thread while this one
    // waits in accept. The host and port asked for are only recorded; the client goes to the
    // listener's own port. The join has to come before the return, because the thread uses locals
    // by reference and a thread object destroyed while joinable ends the process.
    int acceptDebuggerConnection(const std::string& host, int32_t port) override
    {
        accepts.push_back(host + ":" + std::to_string(port));
        LoopbackListener listener;
        std::thread debuggerSide([&] { client.connect(listener.port); });
        int descriptor = listener.accept();
        debuggerSide.join();
        return descriptor;
    }
    // What the host page's sandbox override answers (1, the player's own answer: no host page).
    int32_t getSandboxOverride(std::string& /*url*/) override { return sandboxOverride; }
    // One "host:port" entry for each connection the player asked for; an empty list shows that it
    // asked for none.
    std::vector<std::string> accepts;
    test::DebuggerTestClient client;
    int32_t sandboxOverride = 1;
};

class CorePlayerDebuggerTest : public GlobalsTest {
protected:
    // Saves settings that ask for a debugger's connection but makes none itself: that takes
    // enableWithPassword. Tests that make script objects pass a collector, the others leave it
    // null.
    std::unique_ptr<DebuggingPlayer> listeningPlayer(tbgc::GC* collector = nullptr)
    {
        auto player = std::make_unique<DebuggingPlayer>(*globals, collector);
        CorePlayer::DebuggerSettings settings;
        settings.listenForConnection = true;
        settings.dontShow = true;
        player->saveDebuggerSettings(settings);
        return player;
    }
    // Runs the network phase up to 500 times and returns the ids in order of arrival. It stops as
    // soon as it has count of them, so a further frame stays unread for the next read, and it
    // returns fewer when they do not come, which a comparison of the whole vector then shows.
    std::vector<uint32_t> frameIds(DebuggingPlayer& player, int count)
    {
        std::vector<uint32_t> ids;
        for (int tries = 0; tries < 500 && int(ids.size()) < count; ++tries) {
            player.doNetwork(false);
            if (auto frame = player.client.readFrame(10)) {
                ids.push_back(frame->id);
                frames.push_back(*frame);
            }
        }
        return ids;
    }

    // Sends the command and serves the player's network phase until the reply arrives.
    std::optional<test::DebuggerFrame> ask(
        DebuggingPlayer& player, uint32_t command, const test::DebuggerBody& body, uint32_t reply)
    {
        // A command that could not be sent and a reply that never came both give nullopt, so
        // callers assert on the result before they read its body.
        if (!player.client.sendCommand(command, body))
            return std::nullopt;
        for (int tries = 0; tries < 500; ++tries) {
            player.doNetwork(false);
            // Frames with another id are dropped while waiting for the reply. A test that wants to
            // see an unasked report has to read it before its next ask.
            while (auto frame = player.client.readFrame(10)) {
                if (frame->id == reply)
                    return frame;
            }
        }
        return std::nullopt;
    }
    // A connected player on the collector with the hello read.
    std::unique_ptr<DebuggingPlayer> connectedPlayer(tbgc::GC* collector)
    {
        // Has to be on before the password is given; without it the player takes the password but
        // asks for no connection.
        globals->debugCapable = true;
        std::unique_ptr<DebuggingPlayer> player = listeningPlayer(collector);
        player->playerDebugger()->enableWithPassword("digest");
        // Six frames of the hello and the request for an acknowledgement that the network phase
        // adds. They are taken off here so that a test's first read gets a frame the test itself
        // caused.
        frameIds(*player, 7);
        return player;
    }
    // A failed ASSERT leaves the test body early, so the flag is cleared here for every way out of
    // a test.
    void TearDown() override
    {
        globals->debugCapable = false;
        GlobalsTest::TearDown();
    }

    tbgc::test::ScopedHeap heap;
    // What frameIds read, kept with the bodies. It appends and does not clear, so an index counts
    // from the test's first frame: after a six-frame hello, frames[4] is the fifth message.
    std::vector<test::DebuggerFrame> frames;
};

// A variable record of the older model as the client reads it (numbers and strings as text,
// objects by id).
struct ClassicRecord {
    uint32_t parent = 0;
    std::string name;
    // Decides what else the record carries: text for 0 (number), 1 (Boolean) and 2 (string), an id
    // and usually text for 3 (object). Other types, such as the 6 of a getter that was not called,
    // leave text and id at their defaults.
    uint16_t type = 0;
    uint32_t flags = 0;
    std::string text;
    uint32_t id = 0;
};

// Reads from the body's current position to its end, so leading words of a reply have to be read
// first, and a second call on the same body finds nothing left.
std::vector<ClassicRecord> classicRecords(test::DebuggerBody& body)
{
    std::vector<ClassicRecord> records;
    // The overrun check ends the loop when a record is cut short, instead of going on to build
    // records from fields that are not there.
    while (body.remaining() > 0 && !body.overrun) {
        ClassicRecord record;
        record.parent = body.readU32();
        record.name = body.readText();
        record.type = body.readU16();
        record.flags = body.readU32();
        // Both kinds arrive as text here: a number 42 is the string "42". The member report with
        // id 28 differs, as it carries a double.
        if (record.type == 0 || record.type == 2) {
            record.text = body.readText();
        } else if (record.type == 1) {
            record.text = body.readU8() ? "true" : "false";
        } else if (record.type == 3) {
            record.id = body.readU32();
            // An object record with this id ends here. Reading on would take the next record's
            // parent for part of this one and put every later field out of place.
            if (record.id != 0xFFFFFFFFu) {
                // These three values are not kept, but they have to be read to bring the position
                // to the text behind them.
                body.readU32();
                body.readU16();
                body.readU16();
                record.text = body.readText();
            }
        }
        records.push_back(record);
    }
    return records;
}

} // namespace

// Follows one session from password to exit: the hello, the acknowledgement request, an option
// query and the end of the connection. No collector is needed, as the test makes no script
// objects.
TEST_F(CorePlayerDebuggerTest, AMoviesPasswordConnectsADebugCapablePlayerWhichServesTheDebuggerInItsNetworkPhase)
{
    globals->debugCapable = true;
    std::unique_ptr<DebuggingPlayer> player = listeningPlayer();
    ASSERT_EQ(player->playerDebugger(), player->ownDebugger());
    // What a movie's debugging tag does.
    player->playerDebugger()->enableWithPassword("digest");
    // Exactly one connection was asked for, on the loopback address with port 0; the test's player
    // then led the client to the listener's real port.
    EXPECT_EQ(player->accepts, std::vector<std::string> { "127.0.0.1:0" });
    ASSERT_TRUE(player->playerDebugger()->isConnected());
    // The complete hello, in order. The ids land in frames at 0 to 5, so the message with id 13,
    // whose body is read next, is frames[4].
    EXPECT_EQ(frameIds(*player, 6), (std::vector<uint32_t> { 62, 26, 12, 12, 13, 15 }));
    // Without a VM core the hello names the older model's "_global".
    EXPECT_EQ(frames[4].body.readU32(), uint32_t(-2));
    EXPECT_EQ(frames[4].body.readText(), "_global");

    // The network phase asks for an acknowledgement of what was sent.
    EXPECT_EQ(frameIds(*player, 1), std::vector<uint32_t> { 25 });
    // No frame answers command 23: the next one to arrive is message 32, the reply to the query
    // sent after it.
    ASSERT_TRUE(player->client.sendCommand(23));
    ASSERT_TRUE(player->client.sendCommand(27, test::DebuggerBody().text("script_timeout")));
    ASSERT_EQ(frameIds(*player, 1), std::vector<uint32_t> { 32 });
    EXPECT_EQ(frames.back().body.readText(), "script_timeout");
    // Reads on in the same frame: the first read took the option's name, so the position now
    // stands at its value, which is sent as text.
    EXPECT_EQ(frames.back().body.readText(), std::to_string(player->scriptTimeLimitMs()));

    player->close();
    // Waits for message 2 by its id, since the test does not fix which frames may come before it.
    auto exit = player->client.readUntil(2);
    ASSERT_TRUE(exit) << "the player's exit";
    EXPECT_FALSE(player->client.readFrame(1000)) << "the primordial player's close ends the connection";
    globals->debugCapable = false;
}

// The hello of the older model tells of the global objects' members before "_global" (squelched:
// only "$version").
TEST_F(CorePlayerDebuggerTest, TheHelloTellsOfTheGlobalObjectsMembers)
{
    tbgc::test::GCFixture collector;
    globals->debugCapable = true;
    std::unique_ptr<DebuggingPlayer> player = listeningPlayer(collector.gc);
    ClassicPlayer& classic = *player->classicPlayer();
    ScriptObject* global = ScriptObject::newScriptObject(classic, 0);
    ScriptAtom held;
    // The atom keeps a hold on the object for the test, which otherwise has only a plain pointer
    // to it.
    held.setObjectRetained(global, classic);
    setMemberString(global, "$version", "LNX 10,0");
    setMemberNumber(global, "count", 3);
    const int origin = 0;
    // An entry pairs an origin pointer with a global object. The address of a local is enough as
    // the origin here, since the test only needs an entry that the hello will visit.
    classic.classic().globalObjects.emplace_back(&origin, global);

    player->playerDebugger()->enableWithPassword("digest");
    // One message more than the hello without global objects: id 10, for "$version", between the
    // second 12 and the 13. The member "count" adds none because reports are squelched.
    EXPECT_EQ(frameIds(*player, 7), (std::vector<uint32_t> { 62, 26, 12, 12, 10, 13, 15 }));
    EXPECT_EQ(frames[4].body.readU32(), uint32_t(-2));
    EXPECT_EQ(frames[4].body.readText(), "$version");
    EXPECT_EQ(frames[5].body.readU32(), uint32_t(-2));
    EXPECT_EQ(frames[5].body.readText(), "_global");
    // Taken out before the local whose address the entry holds goes out of scope.
    classic.classic().globalObjects.clear();
    player->close();
}

// A native getter of the size member: 42.
void sizeGetter(NativeCallInfo* info) { info->result.setNumber(*info->player, 42); }

// A member with a getter is read through it only when the inquiry lets getters be called; listed
// otherwise with its accessor flag.
TEST_F(CorePlayerDebuggerTest, TheOlderModelsGettersAreCalledOnlyWhenTheInquiryAllowsIt)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    ClassicPlayer& classic = *player->classicPlayer();
    ScriptObject* object = ScriptObject::newScriptObject(classic, 0);
    ScriptAtom held;
    held.setObjectRetained(object, classic);
    ScriptObject* getter = ScriptObject::newScriptObject(classic, 0);
    getter->setNativeFunction(&sizeGetter);
    // The null atom takes the setter's place, so the property has only a getter.
    ASSERT_TRUE(object->addProperty(
        classic.classic().intern("size"), objectAtom(getter), ScriptAtom::fromBits(ScriptAtom::kNull), 0));
    // An inquiry names an object by its id and finds only objects in the inspector's table, so the
    // object is entered by hand.
    player->ownDebugger()->classicInspector().addObject(object);
    const uint32_t id = uint32_t(object->debuggerId());

    // One inquiry and the record to check in its reply. An inquiry by name answers with the member
    // itself, at index 0; one with an empty name lists the object first, so its member "size" is
    // at index 1.
    struct Case {
        const char* name;
        uint32_t flags;
        size_t record;
        uint16_t type;
        std::string text;
        bool accessorFlag;
    };
    // Bit 1 of the flags lets getters be called and bit 2 lists the members. With flags 2 the
    // member comes back unread, type 6 with the accessor flag; with flags 3 the getter runs and
    // the record is an ordinary number, "42".
    const Case cases[] = {
        { "size", 0, 0, 6, "", false },
        { "size", 1, 0, 0, "42", false },
        { "", 2, 1, 6, "", true },
        { "", 3, 1, 0, "42", false },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.flags);
        auto reply = ask(*player, 25, test::DebuggerBody().u32(id).text(each.name).u32(each.flags), 30);
        ASSERT_TRUE(reply);
        std::vector<ClassicRecord> records = classicRecords(reply->body);
        // Asserted, not only expected, because the next line indexes with it: a short reply must
        // end the test there and not read past the vector.
        ASSERT_GT(records.size(), each.record);
        const ClassicRecord& record = records[each.record];
        if (each.record > 0) {
            EXPECT_EQ(record.name, "size");
        }
        EXPECT_EQ(record.type, each.type);
        EXPECT_EQ(record.text, each.text);
        EXPECT_EQ((record.flags & 0x80000) != 0, each.accessorFlag);
    }
    // Two of the inquiries ran the getter on the debugger's behalf; the mark for such a call has
    // to be down again once they are answered.
    EXPECT_FALSE(player->playerDebugger()->isInDebuggerCall());
    player->close();
}

// Being enabled and being connected are separate states. Here debugCapable stays off, so the
// password is accepted and isEnabled turns true, yet no connection is asked for and no session
// exists.
TEST_F(CorePlayerDebuggerTest, WithoutDebugSupportAPasswordConnectsNothing)
{
    std::unique_ptr<DebuggingPlayer> player = listeningPlayer();
    player->playerDebugger()->enableWithPassword("digest");
    EXPECT_TRUE(player->playerDebugger()->isEnabled());
    EXPECT_TRUE(player->accepts.empty());
    EXPECT_FALSE(player->playerDebugger()->hasSession());
}

// Takes one object through all that a debugger can do with its id: being unknown, being listed,
// having a member set, and being watched. The steps build on each other, so their order matters.
TEST_F(CorePlayerDebuggerTest, TheOlderModelsObjectsAreInspectedChangedAndWatchedByTheirIds)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    ASSERT_TRUE(player->playerDebugger()->isConnected());
    ClassicPlayer& classic = *player->classicPlayer();
    ScriptObject* object = ScriptObject::newScriptObject(classic, 4);
    ScriptObject* inner = ScriptObject::newScriptObject(classic, 0);
    ScriptAtom held;
    held.setObjectRetained(object, classic);
    setMemberNumber(object, "count", 3);
    setMemberString(object, "title", "hello");
    SetMemberByName(object, "inner", objectAtom(inner), 0);
    ClassicDebuggerInspector& inspector = player->ownDebugger()->classicInspector();
    const uint32_t id = uint32_t(object->debuggerId());
    // Only objects reported to the debugger can be named.
    auto unknown = ask(*player, 25, test::DebuggerBody().u32(id).text("count"), 30);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->body.remaining(), 0u);
    // From here on the id is found; the inquiry just before, with the same id, got a reply without
    // records.
    inspector.addObject(object);

    auto listed = ask(*player, 25, test::DebuggerBody().u32(id).text("").u32(2), 30);
    ASSERT_TRUE(listed);
    std::vector<ClassicRecord> records = classicRecords(listed->body);
    // The object itself, then its three members in the order they were stored, each with the
    // object's id as parent.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].type, 3);
    EXPECT_EQ(records[0].id, id);
    EXPECT_EQ(records[1].name, "count");
    EXPECT_EQ(records[1].text, "3");
    EXPECT_EQ(records[1].parent, id);
    EXPECT_EQ(records[2].name, "title");
    EXPECT_EQ(records[2].text, "hello");
    EXPECT_EQ(records[3].name, "inner");
    EXPECT_EQ(records[3].id, uint32_t(inner->debuggerId())) << "a reported object enters the table";
    EXPECT_EQ(inspector.objectWithId(inner->debuggerId()), inner);
    // Sent without the flags word that other inquiries add at the end; the reply comes all the
    // same.
    auto missing = ask(*player, 25, test::DebuggerBody().u32(id).text("nothing"), 30);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->body.remaining(), 0u) << "a member that is not found replies with no records";

    // Set member, then read it back.
    ASSERT_TRUE(player->client.sendCommand(11, test::DebuggerBody().u32(id).text("count").text("number").text("9")));
    // The test waits for no reply to the set command. Commands are served in the order sent, so
    // when this reply arrives the store before it is done.
    auto read = ask(*player, 25, test::DebuggerBody().u32(id).text("count").u32(0), 30);
    ASSERT_TRUE(read);
    records = classicRecords(read->body);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "9");

    // Watches: set, update, clear (flags 0 replies success with the old words), unknown objects fail.
    struct {
        uint32_t object;
        uint16_t flags;
        uint16_t tag;
        std::vector<uint16_t> reply; // success, old flags, old tag, new flags, new tag
    } watches[] = {
        { id, 2, 7, { 1, 0, 0, 2, 7 } },
        { id, 3, 8, { 1, 2, 7, 3, 8 } },
        { id, 0, 0, { 1, 3, 8, 0, 0 } },
        { id + 8, 2, 1, { 0, 0, 0, 2, 1 } },
    };
    // The rows depend on their order, as each one's old words are the new words of the row before:
    // 2 and 7 are set first and come back as the old pair when 3 and 8 replace them. In the last
    // row id + 8 names no known object, so success and the old words are 0 while the requested 2
    // and 1 are still echoed.
    for (const auto& watch : watches) {
        auto reply = ask(
            *player, 49, test::DebuggerBody().u32(watch.object).text("count").u16(watch.flags).u16(watch.tag), 55);
        ASSERT_TRUE(reply);
        std::vector<uint16_t> words;
        for (int i = 0; i < 5; ++i)
            words.push_back(reply->body.readU16());
        EXPECT_EQ(words, watch.reply);
        // The object id and the member name are repeated in the reply even when the watch was
        // refused.
        EXPECT_EQ(reply->body.readU32(), watch.object);
        EXPECT_EQ(reply->body.readText(), "count");
    }
    uint16_t flags = 0;
    uint16_t tag = 0;
    EXPECT_FALSE(inspector.watchFlags(object, "count", flags, tag)) << "flags 0 removed the pair";
    ASSERT_TRUE(ask(*player, 49, test::DebuggerBody().u32(id).text("count").u16(2).u16(5), 55));
    // The watch was set with flags 2, so an access of kind 1 passes and one of kind 2 hits. The
    // hit also sets the break reason and requests a halt.
    EXPECT_FALSE(inspector.checkWatch(object, "count", 1));
    EXPECT_TRUE(inspector.checkWatch(object, "count", 2));
    EXPECT_EQ(player->ownDebugger()->breakReason(), PlayerDebugger::kReasonWatch);
    EXPECT_TRUE(player->ownDebugger()->isHaltRequested());
    // The model's own writes: another member halts nothing, the watched one halts the player.
    player->ownDebugger()->setHaltRequested(false);
    // Reset along with the halt request: the direct check above left kReasonWatch behind, and with
    // it the last expectation on the reason would hold even if the write had set nothing.
    player->ownDebugger()->setBreakReason(0);
    setMemberNumber(object, "other", 1);
    EXPECT_FALSE(player->ownDebugger()->isHaltRequested());
    setMemberNumber(object, "count", 4);
    EXPECT_TRUE(player->ownDebugger()->isHaltRequested()) << "a write of the watched member";
    EXPECT_EQ(player->ownDebugger()->breakReason(), PlayerDebugger::kReasonWatch);

    // Without the movies' room nothing knows the frames of a stopped script: none.
    auto frame = ask(*player, 26, test::DebuggerBody().u32(0), 31);
    ASSERT_TRUE(frame);
    // This value in place of the depth says that there is no such frame.
    EXPECT_EQ(frame->body.readU32(), 0xFFFFFFFFu);
    held.release();
}

// Checks the reports by calling the debugger directly, with made-up object ids such as 5 and 9, so
// no script object is involved.
TEST_F(CorePlayerDebuggerTest, MemberReportsFollowTheSquelchExceptForTheVersion)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    PlayerDebugger& debugger = *player->playerDebugger();
    PlayerDebugger::MemberValue number;
    number.type = DebuggerValueType::Number;
    number.number = 2.5;
    PlayerDebugger::MemberValue text;
    text.type = DebuggerValueType::String;
    text.text = "LNX 10,0";
    // Squelched (the default): only "$version".
    debugger.reportMemberValue(5, "x", number, 0);
    debugger.reportMemberValue(5, "$version", text, 0);
    debugger.reportNewObject(9);
    debugger.reportMemberDeleted(5, "x");
    // The first frame to arrive is the one for "$version", so the number reported before it was
    // dropped. No doNetwork is needed here: reports are written when they are made, while commands
    // wait for the network phase.
    auto version = player->client.readFrame(1000);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->id, 10u);
    EXPECT_EQ(version->body.readU32(), 5u);
    EXPECT_EQ(version->body.readText(), "$version");
    EXPECT_EQ(version->body.readU16(), 2);
    EXPECT_EQ(version->body.readU32(), 0u);
    EXPECT_EQ(version->body.readText(), "LNX 10,0");

    // Zero turns the squelch off, and the reply repeats the new state. The wait also makes sure
    // that the command has taken effect before the next reports are made.
    auto squelch = ask(*player, 24, test::DebuggerBody().u32(0), 29);
    ASSERT_TRUE(squelch);
    EXPECT_EQ(squelch->body.readU32(), 0u);
    debugger.reportMemberValue(5, "x", number, 0);
    // A member hidden from enumeration only with enumerate_override.
    debugger.reportMemberValue(5, "hidden", number, 1);
    debugger.reportNewObject(9);
    auto typed = player->client.readFrame(1000);
    ASSERT_TRUE(typed);
    // A number has a message of its own, id 28, which ends in a double; the string above came in
    // message 10 and ended in text.
    EXPECT_EQ(typed->id, 28u);
    EXPECT_EQ(typed->body.readU32(), 5u);
    EXPECT_EQ(typed->body.readText(), "x");
    EXPECT_EQ(typed->body.readU16(), 0);
    EXPECT_EQ(typed->body.readU32(), 0u);
    EXPECT_EQ(typed->body.readDouble(), 2.5);
    // Follows directly on the report of "x". Had the member with flag 1 been reported, its message
    // would be in this place.
    auto created = player->client.readFrame(1000);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->id, 3u);
    EXPECT_EQ(created->body.readU32(), 9u);
}

namespace {

// The frames of a stopped older-model script as the movies' room gives them: one frame.
class OneFrame final : public ClassicDebuggerMovies {
public:
    // Only depth 0 has a frame. The false given for other depths is what turns into the 0xFFFFFFFF
    // of the reply.
    bool frameAt(int32_t depth, Frame& out) override
    {
        if (depth != 0)
            return false;
        out = frame;
        return true;
    }
    // Four different values, so that two swapped fields would show in the reply to command 35.
    bool breakPosition(DebuggerHost::BreakPosition& out) override
    {
        out = { 2, 0x24, 0x20, 0x30 };
        return true;
    }
    // The test changes this between inquiries, and frameAt hands out a copy of the current state
    // each time. The register entries in it point at atoms that the test owns and has to keep
    // alive.
    Frame frame;
};

} // namespace

// Runs the frame inquiry over several shapes of activation object, then reads and sets a register
// by name and asks for the stop position.
TEST_F(CorePlayerDebuggerTest, TheFrameInquiryListsTheActivationRegistersAndArgumentsInTheirOrder)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    ClassicPlayer& classic = *player->classicPlayer();
    ClassicDebuggerInspector& inspector = player->ownDebugger()->classicInspector();
    // Hides the fixture's member of the same name: in this test it is the movies' room and not the
    // list of frames received.
    OneFrame frames;
    inspector.setMovies(&frames);
    // Register 0 is named "r", register 1 holds the parameter "p".
    ScriptAtom registers[2];
    registers[0].setNumber(classic, 5);
    registers[1].setNumber(classic, 6);
    // The last field marks a register that holds a parameter, here "p" alone, which agrees with
    // the parameterCount of 1.
    frames.frame.registers = { { "r", &registers[0], false }, { "p", &registers[1], true } };
    frames.frame.parameterCount = 1;

    struct Case {
        const char* what;
        std::vector<const char*> members;
        bool global;
        std::vector<std::string> records; // name=value
    };
    // The plain register "r" comes just before "$arguments", but only when the activation has no
    // members, or has "arguments" or a member named like a parameter. Parameters come last. In the
    // third case "a" is listed first, "arguments" then brings "r=5" and "$arguments=2", "b"
    // follows, and "p=6" ends the list. In the fourth, the member "p" and the register "p" are
    // both listed. For the global object no registers appear at all.
    const Case cases[] = {
        { "no members", {}, false, { "r=5", "$arguments=1", "p=6" } },
        { "members without arguments", { "a" }, false, { "a=1", "$arguments=1", "p=6" } },
        { "the arguments member", { "a", "arguments", "b" }, false, { "a=1", "r=5", "$arguments=2", "b=1", "p=6" } },
        { "a parameter-named member", { "a", "p", "b" }, false, { "a=1", "r=5", "$arguments=1", "p=1", "b=1", "p=6" } },
        { "the global object", { "a" }, true, { "a=1", "$arguments=1" } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // A new activation for each case, so it has no members left from the case before and its
        // records carry an id of their own.
        ScriptObject* activation = ScriptObject::newScriptObject(classic, 4);
        ScriptAtom held;
        held.setObjectRetained(activation, classic);
        for (const char* name : each.members) {
            if (std::string(name) == "arguments") {
                ScriptObject* arguments = ScriptObject::newScriptObject(classic, 1);
                // The source of the count: with this object "$arguments" is 2, and without it the
                // frame's parameterCount gives 1.
                setMemberNumber(arguments, "length", 2);
                SetMemberByName(activation, name, objectAtom(arguments), 0);
            } else {
                setMemberNumber(activation, name, 1);
            }
        }
        frames.frame.activation = activation;
        frames.frame.global = each.global;
        auto reply = ask(*player, 26, test::DebuggerBody().u32(0), 31);
        ASSERT_TRUE(reply);
        // The words before the records have to be taken off first, because classicRecords starts
        // reading wherever the body stands.
        EXPECT_EQ(reply->body.readU32(), 0u);
        EXPECT_EQ(reply->body.readU32(), 0u);
        std::vector<ClassicRecord> records = classicRecords(reply->body);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].name, "frame");
        EXPECT_EQ(records[0].id, uint32_t(activation->debuggerId()));
        std::vector<std::string> rest;
        for (size_t i = 1; i < records.size(); ++i) {
            // Registers are listed under the activation's id as well, although they are not
            // members of it.
            EXPECT_EQ(records[i].parent, uint32_t(activation->debuggerId()));
            rest.push_back(records[i].name + "=" + records[i].text);
        }
        EXPECT_EQ(rest, each.records);
        held.release();
    }
    auto none = ask(*player, 26, test::DebuggerBody().u32(1), 31);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->body.readU32(), 0xFFFFFFFFu) << "no frame at that depth";

    // Object id 0 names the registers of the code stopped in; a set stores into the register.
    auto read = ask(*player, 25, test::DebuggerBody().u32(0).text("r").u32(0), 30);
    ASSERT_TRUE(read);
    std::vector<ClassicRecord> records = classicRecords(read->body);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].parent, 0u);
    EXPECT_EQ(records[0].text, "5");
    ASSERT_TRUE(player->client.sendCommand(11, test::DebuggerBody().u32(0).text("r").text("number").text("9")));
    auto again = ask(*player, 25, test::DebuggerBody().u32(0).text("r").u32(0), 30);
    ASSERT_TRUE(again);
    records = classicRecords(again->body);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "9");
    // The test's own atom changed from 5 to 9, so the command stored through the register's
    // pointer and the reply did not come from a copy.
    EXPECT_EQ(registers[0].unboxed().toNumber(), 9);
    auto unknown = ask(*player, 25, test::DebuggerBody().u32(0).text("nowhere").u32(0), 30);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->body.remaining(), 0u) << "a variable that is not found replies with no records";

    // Command 35 gives the position the movies' room knows.
    auto position = ask(*player, 35, test::DebuggerBody(), 40);
    ASSERT_TRUE(position);
    // Skipped without a check; behind it come the four values of breakPosition in the order that
    // OneFrame fills them in.
    position->body.readU16();
    EXPECT_EQ(position->body.readU16(), 2);
    EXPECT_EQ(position->body.readU32(), 0x24u);
    EXPECT_EQ(position->body.readU32(), 0x20u);
    EXPECT_EQ(position->body.readU32(), 0x30u);
    // The inspector has a pointer to the local frames, which is destroyed before the player is.
    inspector.setMovies(nullptr);
}

// Without a VM core the objects the older model makes and the members it stores and deletes are
// told to a debugger that turned object reports on, and the objects it knows are reported removed
// once collected.
TEST_F(CorePlayerDebuggerTest, TheOlderModelsObjectsAreReportedAsTheyAreMadeAndCollected)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    ClassicPlayer& classic = *player->classicPlayer();
    // Makes an object and gives back only its id. Nothing holds the object afterwards, so a later
    // collection may take it.
    auto made = [&] {
        ScriptObject* object = ScriptObject::newScriptObject(classic, 0);
        return uint32_t(object->debuggerId());
    };
    // Squelched (the default): nothing.
    player->doNetwork(false);
    made();
    // A message of known content, sent right after the object was made, gives the test something
    // to wait for instead of having to wait out a silence.
    const uint32_t marker = 0x5eed;
    player->ownDebugger()->reportPlacedClip(marker, "marker");
    auto first = player->client.readUntil(13, 1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body.readU32(), marker) << "no object report came before it";

    ASSERT_TRUE(ask(*player, 24, test::DebuggerBody().u32(0), 29));
    const uint32_t id = made();
    auto created = player->client.readUntil(3, 1000);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->body.readU32(), id);

    // The model's stores and deletions of members are told as they happen.
    {
        ScriptObject* object = ScriptObject::newScriptObject(classic, 0);
        ScriptAtom held;
        held.setObjectRetained(object, classic);
        setMemberNumber(object, "speed", 4);
        auto stored = player->client.readUntil(28, 1000);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->body.readU32(), uint32_t(object->debuggerId()));
        EXPECT_EQ(stored->body.readText(), "speed");
        EXPECT_EQ(stored->body.readU16(), 0);
        // The flags are not checked, but they have to be read to reach the double.
        stored->body.readU32();
        EXPECT_EQ(stored->body.readDouble(), 4);
        ASSERT_TRUE(object->deleteMember(classic.classic().intern("speed")));
        auto deleted = player->client.readUntil(11, 1000);
        ASSERT_TRUE(deleted);
        // A deletion carries just the object's id and the member's name, with no type or value.
        EXPECT_EQ(deleted->body.readU32(), uint32_t(object->debuggerId()));
        EXPECT_EQ(deleted->body.readText(), "speed");
        held.release();
    }

    // An object the debugger knows, collected: message 4 at the next network phase, and it leaves
    // the table.
    ClassicDebuggerInspector& inspector = player->ownDebugger()->classicInspector();
    // Later counts are compared with this one, since the test does not fix how many objects are in
    // the table by now.
    const size_t known = inspector.objectCount();
    uint32_t gone = 0;
    // Run at once and left again, so that no local of the test still points to the object when the
    // collector runs. Only the id gets out.
    [&] {
        ScriptObject* object = ScriptObject::newScriptObject(classic, 0);
        gone = uint32_t(object->debuggerId());
        inspector.addObject(object);
    }();
    ASSERT_EQ(inspector.objectCount(), known + 1);
    collector.gc->collect(false, true);
    std::optional<test::DebuggerFrame> removed;
    // The collection itself sends nothing: the removal is told by a later network phase, so the
    // phases are run until it shows up, at most 50 times.
    for (int tries = 0; tries < 50 && !removed; ++tries) {
        player->doNetwork(false);
        while (auto frame = player->client.readFrame(10)) {
            // Other objects may be reported removed too, so the id is compared. The body is read
            // only after the message id matched.
            if (frame->id == 4 && frame->body.readU32() == gone)
                removed = frame;
        }
    }
    EXPECT_TRUE(removed) << "the collected object was reported removed";
    EXPECT_EQ(inspector.objectWithId(int32_t(gone)), nullptr);
    player->close();
}

// A debug launch keeps the objects the model makes before a debugger connects, weakly and without
// the collected ones piling up; the hello puts the live ones in the object table with their members,
// so the debugger can inquire of them. A launch without debug support keeps nothing.
TEST_F(CorePlayerDebuggerTest, ObjectsMadeBeforeTheConnectionAreToldInTheHello)
{
    tbgc::test::GCFixture collector;
    {
        DebuggingPlayer plain(*globals, collector.gc);
        ClassicPlayer& classic = *plain.classicPlayer();
        plain.doNetwork(false);
        ScriptObject::newScriptObject(classic, 0);
        // Without debug support the player may have no debugger of its own; the check applies only
        // if there is one.
        if (CorePlayerDebugger* debugger = plain.ownDebugger()) {
            EXPECT_EQ(debugger->classicInspector().pendingObjectCount(), 0u);
        }
        plain.close();
    }
    globals->debugCapable = true;
    std::unique_ptr<DebuggingPlayer> player = listeningPlayer(collector.gc);
    ClassicPlayer& classic = *player->classicPlayer();
    ClassicDebuggerInspector& inspector = player->ownDebugger()->classicInspector();
    player->doNetwork(false);
    ScriptObject* kept = ScriptObject::newScriptObject(classic, 0);
    ScriptAtom held;
    held.setObjectRetained(kept, classic);
    // The list of objects waiting for the hello is weak and keeps nothing alive, and this test
    // runs a collection, so the object is rooted in the fixture in addition to the atom's hold.
    collector.rooted[0] = kept;
    setMemberNumber(kept, "speed", 4);
    const uint32_t id = uint32_t(kept->debuggerId());
    EXPECT_GE(inspector.pendingObjectCount(), 1u);
    // Objects nobody holds, collected; the list drops them once it has doubled.
    auto churn = [&](int count) {
        for (int i = 0; i < count; ++i)
            ScriptObject::newScriptObject(classic, 0);
    };
    // With the kept object and both rounds the list would reach at least 2101 entries if nothing
    // left it. Staying below 1200 shows that the 1100 of the first round were dropped while the
    // second round was being added.
    churn(1100);
    collector.gc->collect(false, true);
    churn(1000);
    EXPECT_LT(inspector.pendingObjectCount(), 1200u) << "the collected objects left the list";

    player->playerDebugger()->enableWithPassword("digest");
    frameIds(*player, 7);
    ASSERT_TRUE(player->playerDebugger()->isConnected());
    EXPECT_EQ(inspector.pendingObjectCount(), 0u) << "the hello empties the list";
    // No addObject was called in this test: the hello itself entered the object, under the id it
    // had before the connection.
    EXPECT_EQ(inspector.objectWithId(int32_t(id)), kept);
    auto speed = ask(*player, 25, test::DebuggerBody().u32(id).text("speed").u32(0), 30);
    ASSERT_TRUE(speed);
    std::vector<ClassicRecord> records = classicRecords(speed->body);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "4");
    held.release();
    collector.rooted[0] = nullptr;
    player->close();
}

// While the security-report flag is set a connected debugger is told of refusals, as traces: the
// notice, the connection report with both URLs and the reason's own text; a refused script URL
// navigation gives the notice and its own report with the script-access name and the URL.
TEST_F(CorePlayerDebuggerTest, SecurityRefusalsReachTheDebuggerAsTraces)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    // Returns the text of the next trace, message 5. If none comes, the "(none)" makes the
    // comparison fail with a readable text. Each call takes one trace off the stream, so the
    // expectations have to stand in the order of sending.
    auto nextTrace = [&] {
        auto frame = player->client.readUntil(5, 1000);
        return frame ? frame->body.readText() : std::string("(none)");
    };
    player->reportSecurityViolation(
        "file:///data/a.txt", "http://a.example/a.mov", CorePlayer::kSecurityMessageLocalResource);
    // A trace sent on purpose after the refusal: had the refusal sent one as well, that would be
    // read first in place of "marker".
    player->ownDebugger()->trace("marker");
    EXPECT_EQ(nextTrace(), "marker") << "nothing without the report flag";

    player->securityContexts().securityReportFlag = true;
    player->reportSecurityViolation(
        "file:///data/a.txt", "http://a.example/a.mov", CorePlayer::kSecurityMessageLocalResource);
    EXPECT_EQ(nextTrace(), "*** Security sandbox violation ***");
    EXPECT_EQ(nextTrace(), "Connection to file:///data/a.txt halted: not permitted from http://a.example/a.mov");
    EXPECT_EQ(nextTrace(), "A local resource was refused: file:///data/a.txt (with http://a.example/a.mov)");

    SecurityOrigin origin;
    origin.kind = kSandboxRemote;
    origin.url.set("http://a.example/");
    SecurityContext context(
        &player->securityContexts(), nullptr, "http://a.example/a.mov", 10, 1, false, &origin, &origin);
    // A host page that refuses scripting.
    player->sandboxOverride = 2;
    URLRequest request;
    request.context = &context;
    request.url = "javascript:alert(1)";
    // False is the refusal. It gives two traces, the notice and its own report, where the refused
    // connection above gave three.
    EXPECT_FALSE(player->handleNavigationRequest(request, 0));
    EXPECT_EQ(nextTrace(), "*** Security sandbox violation ***");
    EXPECT_EQ(nextTrace(), "A script URL was refused (allowScriptAccess is \"\"): javascript:alert(1)");
    player->securityContexts().securityReportFlag = false;
    player->close();
}

// The older model's trace output reaches a connected debugger, and global objects made while it is
// connected are told to it as the hello tells them.
TEST_F(CorePlayerDebuggerTest, TheOlderModelsTracesAndLaterGlobalsReachTheDebugger)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    ClassicPlayer& classic = *player->classicPlayer();
    EXPECT_TRUE(classic.debuggerSession());
    traceOutput(classic, "from the timeline");
    auto trace = player->client.readUntil(5, 1000);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->body.readText(), "from the timeline");

    SecurityContext movie(nullptr, nullptr, "http://a.example/main.swf", 8, false, false, nullptr, nullptr);
    {
        // The global object belongs to the current security context, so the movie's context has to
        // be current for the two calls below.
        ClassicPlayer::ContextScope scope(classic, &movie);
        // The second argument decides whether a missing global object is made: with false the
        // answer is null, with true the object is created, and that creation is what sends message
        // 13.
        ASSERT_EQ(getGlobalObject(classic, false), nullptr) << "no global object yet";
        ASSERT_NE(getGlobalObject(classic, true), nullptr);
        auto global = player->client.readUntil(13, 1000);
        ASSERT_TRUE(global);
        EXPECT_EQ(global->body.readU32(), uint32_t(-2));
        EXPECT_EQ(global->body.readText(), "_global");
    }
    player->close();
}

namespace {

// A display layer whose level 0 is one node of the test, in the security context given.
class OneLevelLayer final : public ClassicDisplayLayer {
public:
    // Gives the same context for every clip, so whatever the player asks about belongs to the
    // movie the test chose.
    SecurityContext* clipSecurityContext(const void*) override { return context; }
    int32_t clipContentVersion(void*) override { return 8; }
    int32_t clipCharacterType(void*) override { return -1; }
    void storeClipEventMask(void*, uint32_t) override { }
    bool setMovieSorting(void*, bool) override { return false; }
    const char* clipLinkageName(void*) override { return nullptr; }
    bool clipHasInstanceName(void*) override { return false; }
    // The address of level0 identifies the node; its number has no part in this. Other levels do
    // not exist.
    void* levelRoot(CorePlayer&, int32_t level) override { return level == 0 ? &level0 : nullptr; }
    void* clipParent(void*) override { return nullptr; }
    void* clipRoot(void*) override { return &level0; }
    bool clipLocksRoot(void*) override { return false; }
    void* clipChild(void*, const std::function<bool(const char*)>&) override { return nullptr; }
    bool clipHasTimeline(void*) override { return true; }
    std::string clipTargetPath(const void*, char) override { return "_level0"; }
    // Null until the test sets it, which it does before the player gets the layer.
    SecurityContext* context = nullptr;
    int level0 = 0;
};

} // namespace

// A variable the debugger sets by name goes to level 0's timeline as the root movie's code would set
// it: with that movie's access, even while no code runs.
TEST_F(CorePlayerDebuggerTest, AVariableSetByNameIsWrittenWithTheRootMoviesAccess)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    ClassicPlayer& classic = *player->classicPlayer();
    SecurityContext root(nullptr, nullptr, "http://a.example/main.swf", 8, false, false, nullptr, nullptr);
    OneLevelLayer layer;
    // The layer and the player are given the same context, so level 0 belongs to the root movie.
    layer.context = &root;
    player->setClassicDisplayLayer(&layer);
    player->rootSecurityContext = &root;
    ScriptObject* timeline = clipPeerOf(classic, &layer.level0, true);
    ASSERT_NE(timeline, nullptr);
    ScriptAtom held;
    held.setObjectRetained(timeline, classic);
    timeline->setOwnSecurityContext(&root);
    ASSERT_EQ(classic.currentSecurityContext(), nullptr) << "no code runs";

    // Object id 0 reached a register in the frame test. Here no movies' room supplies a frame, so
    // the name goes on to level 0's timeline.
    ASSERT_TRUE(player->client.sendCommand(11, test::DebuggerBody().u32(0).text("score").text("number").text("12")));
    auto read = ask(*player, 25, test::DebuggerBody().u32(0).text("score").u32(0), 30);
    ASSERT_TRUE(read);
    ScriptAtom stored;
    {
        // Reads the member back with the root movie's access. The block ends the scope early, so
        // that the later check for a null current context sees only what the debugger's commands
        // left.
        ClassicPlayer::ContextScope scope(classic, &root);
        ASSERT_TRUE(GetMemberByName(classic, timeline, "score", &stored)) << "the timeline took the store";
    }
    EXPECT_EQ(stored.unboxed().toNumber(), 12);
    std::vector<ClassicRecord> records = classicRecords(read->body);
    ASSERT_EQ(records.size(), 1u) << "and the lookup by name finds it with the same access";
    EXPECT_EQ(records[0].text, "12");
    EXPECT_EQ(classic.currentSecurityContext(), nullptr) << "the scope was left";
    held.release();
    // Both pointers lead to locals of this test that are destroyed before the player, so they are
    // taken back here.
    player->rootSecurityContext = nullptr;
    player->setClassicDisplayLayer(nullptr);
}

namespace {

// A clip's display properties as the display layer reads them: _x (index 0) and _visible (7).
double focusX = 3;
// The result says whether the clip has the property: true for 0 and 7, false for all others, so a
// focus on the clip sends two values. It is a plain function without state of its own, hence the
// value at namespace scope, which FocusPlayback shares.
bool focusPropertyReader(ClassicPlayer& classic, CorePlayer*, void*, int32_t index, ScriptAtom* out)
{
    if (index == 0)
        out->setNumber(classic, focusX);
    else if (index == 7)
        out->setBoolean(true);
    return index == 0 || index == 7;
}

// The display-property command as the room that sees the clips answers it: _x takes the value.
class FocusPlayback final : public DebuggerPlayback {
public:
    void runPlaybackCommand(uint32_t, const std::string&) override { }
    void toggleHighQuality() override { }
    bool debuggerMenuInputs(DebuggerHost::MenuInputs&) override { return false; }
    // Writes the variable that focusPropertyReader reads, so a value set by the debugger comes
    // back as a changed property at a later turn.
    void setDisplayProperty(void*, int32_t index, ScriptAtom value) override
    {
        if (index == 0)
            focusX = value.unboxed().toNumber();
    }
};

} // namespace

TEST_F(CorePlayerDebuggerTest, TheFocusClipsDisplayPropertiesAreSentWhenTheyChange)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    ClassicPlayer& classic = *player->classicPlayer();
    // Set again here because the variable lives outside the test and keeps its value from an
    // earlier run.
    focusX = 3;
    player->setClassicPropertyReader(&focusPropertyReader);
    FocusPlayback playback;
    player->ownDebugger()->setPlayback(&playback);
    // Its address stands for the clip. Being static, it stays valid while the player is torn down.
    static int node = 0;
    ScriptObject* clip = clipPeerOf(classic, &node, true);
    ASSERT_NE(clip, nullptr);
    ScriptAtom held;
    held.setObjectRetained(clip, classic);
    player->ownDebugger()->classicInspector().addObject(clip);
    const uint32_t id = uint32_t(clip->debuggerId());

    // The properties the clip has, each once; then only a changed one.
    auto properties = [&](int count) {
        std::vector<std::string> sent;
        // Drops what earlier calls and the hello left, so that only messages of these turns are
        // counted.
        frames.clear();
        // A few of the player's turns, each serving the debugger and sending what changed.
        for (int turn = 0; turn < 20; ++turn) {
            // All 20 turns run even when the expected messages are already there. A property sent
            // repeatedly, although it did not change, would therefore be counted too.
            player->doNetwork(false);
            while (auto frame = player->client.readFrame(5))
                frames.push_back(*frame);
        }
        for (test::DebuggerFrame& frame : frames) {
            // Message 1 carries the clip's id, the property's index and its value as text, which
            // makes "0=3" for _x at 3.
            if (frame.id != 1)
                continue;
            EXPECT_EQ(frame.body.readU32(), id);
            const uint16_t index = frame.body.readU16();
            sent.push_back(std::to_string(index) + "=" + frame.body.readText());
        }
        EXPECT_LE(int(sent.size()), count);
        return sent;
    };
    ASSERT_TRUE(player->client.sendCommand(14, test::DebuggerBody().u32(id)));
    EXPECT_EQ(properties(2), (std::vector<std::string> { "0=3", "7=true" }));
    focusX = 4;
    EXPECT_EQ(properties(1), (std::vector<std::string> { "0=4" })) << "the player's turn sends what changed";
    // The display-property command sets it and the change is sent.
    ASSERT_TRUE(player->client.sendCommand(12, test::DebuggerBody().u32(id).u16(0).text("number").text("12")));
    EXPECT_EQ(properties(1), (std::vector<std::string> { "0=12" }));
    // A new focus sends every property again; an object that is no clip sends none.
    ASSERT_TRUE(player->client.sendCommand(14, test::DebuggerBody().u32(id)));
    EXPECT_EQ(properties(2), (std::vector<std::string> { "0=12", "7=true" }));
    // Neither the old clip's properties nor any others may come now, which is why the limit is 0.
    ASSERT_TRUE(player->client.sendCommand(14, test::DebuggerBody().u32(id + 8)));
    EXPECT_TRUE(properties(0).empty());
    player->ownDebugger()->setPlayback(nullptr);
    player->setClassicPropertyReader(nullptr);
    held.release();
}

TEST_F(CorePlayerDebuggerTest, TheModelsGetterValuesAndWarningsReachTheDebugger)
{
    tbgc::test::GCFixture collector;
    std::unique_ptr<DebuggingPlayer> player = connectedPlayer(collector.gc);
    ClassicPlayer& classic = *player->classicPlayer();
    // The getter of "size" lives on the object's prototype; "plain" is an ordinary member.
    ScriptObject* proto = ScriptObject::newScriptObject(classic, 0);
    ScriptObject* object = ScriptObject::newScriptObject(classic, 0);
    ScriptAtom held;
    held.setObjectRetained(object, classic);
    object->setProto(objectAtom(proto), 0);
    ScriptObject* getter = ScriptObject::newScriptObject(classic, 0);
    getter->setNativeFunction(&sizeGetter);
    // The property goes to the prototype and not to the object, so the report has to look beyond
    // the object's own members to find it.
    ASSERT_TRUE(proto->addProperty(
        classic.classic().intern("size"), objectAtom(getter), ScriptAtom::fromBits(ScriptAtom::kNull), 0));
    setMemberNumber(object, "plain", 1);

    classic.reportGetterValues(object);
    // The flag marks the values as already told. Set during the squelch, it would claim a report
    // that the debugger never got.
    EXPECT_FALSE(object->flags() & ScriptObject::kGetterValuesReported) << "squelched: nothing is reported";
    ASSERT_TRUE(ask(*player, 24, test::DebuggerBody().u32(0), 29));
    classic.reportGetterValues(object);
    EXPECT_TRUE(object->flags() & ScriptObject::kGetterValuesReported);
    auto value = player->client.readUntil(28, 1000);
    ASSERT_TRUE(value);
    // The report names the object that was asked about, not the prototype on which the getter is
    // found.
    EXPECT_EQ(value->body.readU32(), uint32_t(object->debuggerId()));
    EXPECT_EQ(value->body.readText(), "size");
    EXPECT_EQ(value->body.readU16(), 0);
    value->body.readU32();
    EXPECT_EQ(value->body.readDouble(), 42) << "read through the prototype's getter";
    // An object a native made (a text format read from a field) reports its own members.
    classic.reportObjectMembers(object);
    auto member = player->client.readUntil(28, 1000);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->body.readU32(), uint32_t(object->debuggerId()));
    EXPECT_EQ(member->body.readText(), "plain");

    // The model's warnings: the call depth limit (7) and the prototype chain's (9).
    classic.scriptWarning(1);
    classic.scriptWarning(3);
    // Warning 1 arrives as message 7 and warning 3 as message 9. readFrame takes whatever comes
    // next, so the two have to follow each other with nothing in between.
    auto depth = player->client.readFrame(1000);
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth->id, 7u);
    auto chain = player->client.readFrame(1000);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->id, 9u);
    held.release();
}

} // namespace tapestry
