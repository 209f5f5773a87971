/*
 * Checks how a MovieDebuggerAgent links ScriptPlayer movies to a PlayerDebugger, by direct calls
 * and over a loopback connection whose other end is a test client. Debug information is built in
 * memory, loaded into a movie, and then looked for in the movie's tables, in the agent's record of
 * the movie and in the frames the client reads. Module ids differ between these: the movie keeps
 * the file's number, while the agent and the wire use the agent's. Replies and unasked reports
 * share one stream, so the tests drain it or read up to a known message before they check what
 * follows.
 */
#include "runtime/moviedebugger/MovieDebuggerAgent.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/movie/ActionContext.h"
#include "runtime/movie/ClassicNodeLayer.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/player/ClassicDebuggerInspector.h"
#include "runtime/telemetry/DebuggerConnection.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/DebuggerTestClient.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using test::DebuggerBody;

// An agent with a host of its own, connected to the test kit's debugger on loopback when asked.
class TestAgent final : public PlayerDebugger, public DebuggerHost {
public:
    // The object is its own host, so the debugger's host calls come back to the overrides below
    // and a test can count them.
    explicit TestAgent(ASyncManager* registry) { attach(this, std::make_shared<PlayerDebuggerAgent>(registry)); }
    void sendNotice(int32_t) override { }
    void sendSecurityViolation(int32_t, const char*, const char*) override { }
    bool isPrimordialPlayer() override { return true; }
    ConnectionSettings debuggerConnectionSettings() override { return {}; }
    int32_t debuggerContentVersion() override { return 9; }
    std::string debuggerRootMovieUrl() override { return "file:///course/main.swf"; }
    void setDebuggerHaltPending() override { ++haltsPending; }

    // Listens first to learn the port, then accepts on a second thread while this one connects, so
    // neither side has to finish before the other starts. The join comes before the result is
    // read, so the client has finished accepting by the time a test uses it.
    bool connectToClient(test::DebuggerTestClient& client)
    {
        const int port = client.listen();
        std::thread accept([&] { client.accept(); });
        setPassword("");
        connectTo("127.0.0.1", port);
        accept.join();
        return isConnected();
    }
    // Serves the agent until the reply arrives.
    std::optional<test::DebuggerFrame> ask(
        test::DebuggerTestClient& client, uint32_t command, const DebuggerBody& body, uint32_t reply)
    {
        // The agent runs on the caller's thread and handles the command only inside this loop, so
        // sending without a later turn of the agent gets no answer. Frames with other ids are read
        // and dropped: a report that a test wants to check must be read before the next ask. A
        // failed send, or 300 turns without the reply, gives an empty optional.
        if (!client.sendCommand(command, body))
            return std::nullopt;
        for (int tries = 0; tries < 300; ++tries) {
            processEvents();
            while (auto frame = client.readFrame(10)) {
                if (frame->id == reply)
                    return frame;
            }
        }
        return std::nullopt;
    }

    // Counts the calls rather than noting one, so a test can tell a single pending halt from a
    // repeated one.
    int haltsPending = 0;
};

// Builds a file from a four-byte header, whose last byte is the version, and the records unchanged
// after it. The version is a parameter so that the same records can be tried under a refused and
// an accepted one.
std::vector<uint8_t> debugInfo(uint8_t version, const DebuggerBody& records)
{
    std::vector<uint8_t> bytes = { 'F', 'W', 'D', version };
    bytes.insert(bytes.end(), records.bytes().begin(), records.bytes().end());
    return bytes;
}

// Module 4 of the file ("Actions for frame 1"): line 7 (written as 65536 + 7) at offset 0x20, line
// 9 at 0x30, a breakpoint on line 9, and the file's debug id 1..16.
DebuggerBody frameScript()
{
    DebuggerBody records;
    records.u32(0).u32(4).u32(0x55).text("Actions for frame 1").text("trace(1);\n");
    records.u32(1).u32(4).u32(65536 + 7).u32(0x20);
    records.u32(1).u32(4).u32(9).u32(0x30);
    records.u32(2).u32((9u << 16) | 4);
    records.u32(3);
    // Sixteen different bytes, so a shifted or shortened copy shows: the byte at index 15 must be
    // 16.
    for (int i = 0; i < 16; ++i)
        records.u8(uint8_t(i + 1));
    // From offset 0x20 on, register 1 carries the name "count". The frame tests below rely on this
    // one record.
    records.u32(5).u32(0x20).u8(1).u8(1).text("count");
    return records;
}

class MovieDebuggerAgentTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: movies, then movie, agent, registry and heap. The
    // agent is built on the registry and movies on the agent, so each must be declared after what
    // it refers to.
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    TestAgent agent { &registry };
    // Movies outlive the agent's side, which lets go of them when it goes.
    ScriptPlayer movie { 8, false };
    MovieDebuggerAgent movies { agent };
};

} // namespace

TEST_F(MovieDebuggerAgentTest, TheDebugInformationFillsTheMoviesTablesUnderTheAgentsModuleNumbers)
{
    // The records are the ones that load successfully below, so the version byte alone accounts
    // for the refusal.
    std::vector<uint8_t> five = debugInfo(5, frameScript());
    EXPECT_FALSE(movies.loadDebugInfo(five.data(), int32_t(five.size()), movie));
    EXPECT_EQ(movies.recordOf(movie), nullptr) << "a bad header changes nothing";

    std::vector<uint8_t> six = debugInfo(6, frameScript());
    ASSERT_TRUE(movies.loadDebugInfo(six.data(), int32_t(six.size()), movie));
    DebuggerMovie* record = movies.recordOf(movie);
    ASSERT_NE(record, nullptr);
    // Movie indexes start at 0 while module numbers start at 1, so the first movie has index 0 and
    // its module is number 1.
    EXPECT_EQ(movies.movieIndexOf(movie), 0);
    ASSERT_EQ(record->modules().size(), 1u);
    EXPECT_EQ(record->modules()[0].module, 1u) << "the agent numbers modules from 1";
    EXPECT_EQ(record->modules()[0].name, "Actions for frame 1");
    EXPECT_EQ(record->debugInfoBytes(), six);
    // Line 65536 + 7 is line 7; the movie's keys keep the file's module id.
    EXPECT_EQ(movie.findLineForOffset(0x20, 0), (7 << 16) | 4);
    EXPECT_EQ(movie.listBreakpoints(), std::vector<int32_t> { (9 << 16) | 4 });
    EXPECT_EQ(record->breakpoints(), (std::vector<DebuggerLocation> { { 1, 9 } }));
    ASSERT_NE(movie.findRegisterRecord(0x20), nullptr);
    EXPECT_EQ(movie.findRegisterRecord(0x20)->registers, std::vector<uint8_t> { 1 });
    EXPECT_EQ(movie.debugInfo().fileId.bytes[15], 16);
    EXPECT_EQ(agent.haltsPending, 1) << "a movie announced before any connection makes a halt pending";
    EXPECT_EQ(agent.breakReason(), PlayerDebugger::kReasonPendingHalt);

    // A second movie's modules take the next numbers; its removal lets go of it.
    ScriptPlayer other(8, false);
    // The same bytes give module 2 here, so the agent's number depends on what was loaded before
    // and not on the id in the file.
    ASSERT_TRUE(movies.loadDebugInfo(six.data(), int32_t(six.size()), other));
    EXPECT_EQ(movies.recordOf(other)->modules()[0].module, 2u);
    EXPECT_EQ(movies.movieIndexOf(other), 1);
    movies.movieRemoved(other);
    EXPECT_EQ(agent.movieAt(1), nullptr) << "the index stays taken";

    // A movie destroyed while listed leaves the list with it.
    auto going = std::make_unique<ScriptPlayer>(8, false);
    ASSERT_TRUE(movies.loadDebugInfo(six.data(), int32_t(six.size()), *going));
    // The index is taken while the movie still exists, because the lookup needs the movie. The
    // check for an entry before the reset makes the null afterwards a result of the destruction.
    const int32_t index = movies.movieIndexOf(*going);
    ASSERT_NE(agent.movieAt(index), nullptr);
    going.reset();
    EXPECT_EQ(agent.movieAt(index), nullptr);
}

TEST_F(MovieDebuggerAgentTest, TheDebuggerSeesTheMoviesScriptsAndSetsBreakpointsOnTheirLines)
{
    test::DebuggerTestClient client;
    ASSERT_TRUE(agent.connectToClient(client));
    // Message 15 ends the hello. Reading up to it here leaves the load below as the source of the
    // next frames.
    ASSERT_TRUE(client.readUntil(15)) << "the hello";
    movie.setUrl("http://a.example/m.swf");
    // The movie's debug id differs from its file's: the debugger is told once.
    uint8_t movieId[16] = { 9 };
    movie.setDebugId(movieId);
    std::vector<uint8_t> bytes = debugInfo(6, frameScript());
    ASSERT_TRUE(movies.loadDebugInfo(bytes.data(), int32_t(bytes.size()), movie));
    std::vector<uint32_t> ids;
    // The load must send five frames in a fixed order, and a missing one fails at its read. Ids
    // are collected first and compared as a whole after the loop, while the module's fields are
    // checked as its frame passes.
    for (int i = 0; i < 5; ++i) {
        auto frame = client.readFrame(1000);
        ASSERT_TRUE(frame);
        ids.push_back(frame->id);
        if (frame->id == 14) {
            EXPECT_EQ(frame->body.readU32(), 1u);
            EXPECT_EQ(frame->body.readU32(), 0x55u);
            EXPECT_EQ(frame->body.readText(), "Actions for frame 1");
            EXPECT_EQ(frame->body.readText(), "trace(1);\n");
            EXPECT_EQ(frame->body.readU32(), 0u) << "the movie index";
        }
    }
    // Message 19 is also the answer to a breakpoint command further down, but here it arrives
    // without one having been sent.
    EXPECT_EQ(ids, (std::vector<uint32_t> { 20, 14, 19, 15, 23 }));
    movies.debugFileIdSet(movie);
    EXPECT_FALSE(client.readFrame(100)) << "message 23 goes once";

    // A breakpoint on a line with code is set in the movie; a line without code or a module no
    // movie owns is not (and only notify_on_failure answers those).
    auto set = agent.ask(client, 17, DebuggerBody().u32(0).u32((7u << 16) | 1), 19);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->body.readU32(), 1u);
    EXPECT_EQ(set->body.readU32(), (7u << 16) | 1);
    EXPECT_EQ(movie.listBreakpoints(), (std::vector<int32_t> { (7 << 16) | 4, (9 << 16) | 4 }));
    // This option has to be on before the two refused requests. Without it they get no message 19,
    // and ask would use up its turns and return nothing.
    ASSERT_TRUE(agent.ask(client, 28, DebuggerBody().text("notify_on_failure").text("true"), 32));
    auto refused = agent.ask(client, 17, DebuggerBody().u32(0).u32((8u << 16) | 1), 19);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->body.readU32(), 0u);
    refused = agent.ask(client, 17, DebuggerBody().u32(0).u32((7u << 16) | 5), 19);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->body.readU32(), 0u);
    // Command 18 has no reply: an option read after it shows it was served.
    ASSERT_TRUE(client.sendCommand(18, DebuggerBody().u32(0).u32((9u << 16) | 1)));
    ASSERT_TRUE(agent.ask(client, 27, DebuggerBody().text("squelch"), 32));
    EXPECT_EQ(movie.listBreakpoints(), std::vector<int32_t> { (7 << 16) | 4 });

    // The debug-information bytes; an unknown movie index has none.
    auto held = agent.ask(client, 33, DebuggerBody().u16(0), 35);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->body.bytes(), std::vector<unsigned char>(bytes.begin(), bytes.end()));
    auto none = agent.ask(client, 33, DebuggerBody().u16(3), 35);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->body.bytes().empty());

    // The movie information: its record, then every movie's; the constant pool is empty (no action
    // frame runs).
    auto info = agent.ask(client, 38, DebuggerBody().u16(0).u16(0), 42);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->body.readU16(), 1);
    EXPECT_EQ(info->body.readU32(), 0u) << "the index";
    EXPECT_EQ(info->body.readU32(), 1u) << "the movie named by its index plus one";
    EXPECT_EQ(info->body.readU8(), 0) << "debug information held";
    // Fields that are not checked must still be read with their exact width, or each later read
    // would start at the wrong byte. The check for zero remaining bytes at the end confirms that
    // the whole record was consumed.
    info->body.readU8();
    info->body.readU16();
    EXPECT_EQ(info->body.readU32(), 0u) << "no movie file bytes held";
    EXPECT_EQ(info->body.readU32(), uint32_t(bytes.size()));
    for (int i = 0; i < 3; ++i)
        info->body.readU32();
    info->body.readU32();
    info->body.readText();
    EXPECT_EQ(info->body.readText(), "http://a.example/m.swf");
    EXPECT_EQ(info->body.readText(), "a.example");
    EXPECT_EQ(info->body.readU32(), 1u) << "one module";
    EXPECT_EQ(info->body.readU32(), 1u);
    EXPECT_EQ(info->body.readU32(), 1u);
    EXPECT_EQ(info->body.remaining(), 0u);
    auto all = agent.ask(client, 38, DebuggerBody().u16(0xFFFF).u16(0), 42);
    ASSERT_TRUE(all);
    // Index 0xFFFF asks for the movies together instead of one. The count is still 1 because a
    // single movie is loaded.
    EXPECT_EQ(all->body.readU16(), 1);
    auto pool = agent.ask(client, 39, DebuggerBody().u16(0), 43);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->body.readU16(), 0);
    EXPECT_EQ(pool->body.readU32(), 0u);

    // A step command steps the movie stopped in; continue sets every movie back to continue.
    agent.sendStopReport(&movie, nullptr, -1, std::string(), nullptr, 0, 0);
    // The stop report makes this movie the one stopped in, which is what a step command acts on.
    // The option read after it serves as a fence: once its reply is in, the step has been handled
    // and the depth can be checked.
    ASSERT_TRUE(client.sendCommand(20));
    ASSERT_TRUE(agent.ask(client, 27, DebuggerBody().text("squelch"), 32));
    EXPECT_EQ(movie.stepDepth(), 1) << "step over from depth 0";
    // Commands and messages are numbered separately: 15 sent by the client means continue, while
    // 15 received from the agent ends the hello.
    ASSERT_TRUE(client.sendCommand(15));
    ASSERT_TRUE(agent.ask(client, 27, DebuggerBody().text("squelch"), 32));
    EXPECT_EQ(movie.stepDepth(), 0);
    EXPECT_EQ(agent.movieStoppedIn(), nullptr);

    // Its removal reports the module and the breakpoints.
    movies.movieRemoved(movie);
    auto removed = client.readUntil(21, 1000);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->body.readU32(), 1u);
    auto breakpoints = client.readUntil(22, 1000);
    ASSERT_TRUE(breakpoints);
    EXPECT_EQ(breakpoints->body.readU32(), 1u);
    EXPECT_EQ(breakpoints->body.readU32(), (7u << 16) | 1);
    agent.close(true);
}

TEST_F(MovieDebuggerAgentTest, TheFramesOfTheMovieStoppedInAreItsActionContextsWithTheirNamedRegisters)
{
    // The file names register 1 "count" for the code from offset 0x20.
    const std::vector<uint8_t> bytes = debugInfo(6, frameScript());
    ASSERT_TRUE(movies.loadDebugInfo(bytes.data(), int32_t(bytes.size()), movie));
    TimelineLists lists;
    movie.attachToLists(&lists);
    // Three nested contexts with 0, 1 and 2 registers. Frames are counted from the innermost, so
    // frame 0 has two registers, frame 1 has one and frame 2 has none.
    lists.contexts.push(new ActionContext(lists.contexts, 0));
    auto* middle = new ActionContext(lists.contexts, 1);
    middle->setOffset(0x24);
    lists.contexts.push(middle);
    auto* inner = new ActionContext(lists.contexts, 2);
    lists.contexts.push(inner);

    ClassicDebuggerMovies::Frame frame;
    EXPECT_FALSE(movies.frameAt(0, frame)) << "nothing is stopped";
    DebuggerHost::BreakPosition nowhere;
    EXPECT_FALSE(movies.breakPosition(nowhere));
    agent.sendStopReport(&movie, nullptr, -1, std::string(), nullptr, 0, 0);
    // The innermost context gets no offset of its own in this test, so the position for frame 0
    // comes from the stop. Frame 1 uses the 0x24 set on its context.
    movie.debugInfo().stopOffset = 0x20;
    ASSERT_TRUE(movies.frameAt(0, frame)) << "the innermost frame, at the stop's offset";
    ASSERT_EQ(frame.registers.size(), 1u);
    EXPECT_EQ(frame.registers[0].name, "count");
    // The slot is the address of the live register inside the context's window, not a copy of its
    // value. With two registers the window covers 0 and 1, so register 1 fits.
    EXPECT_EQ(frame.registers[0].slot, inner->registers() + 1);
    EXPECT_EQ(frame.activation, nullptr);
    // The same frame object is passed again while it still holds "count" from frame 0, so an empty
    // list also shows that frameAt replaces old contents. Offset 0x24 does find the record from
    // 0x20, but a window of one holds register 0 alone.
    ASSERT_TRUE(movies.frameAt(1, frame));
    EXPECT_TRUE(frame.registers.empty()) << "register 1 lies outside a window of one";
    ASSERT_TRUE(movies.frameAt(2, frame));
    EXPECT_TRUE(frame.registers.empty()) << "a frame without registers names none";
    EXPECT_FALSE(movies.frameAt(3, frame));
    EXPECT_EQ(movies.variableTimeline(), movie.rootObject());

    // Command 35's position: the movie's index, the stop's offset and the line starts around it.
    DebuggerHost::BreakPosition at;
    movie.debugInfo().stopOffset = 0x24;
    ASSERT_TRUE(movies.breakPosition(at));
    EXPECT_EQ(at.movieIndex, uint16_t(movies.movieIndexOf(movie)));
    EXPECT_EQ(at.offset, 0x24);
    EXPECT_EQ(at.lineBefore, 0x20);
    EXPECT_EQ(at.lineAfter, 0x30);

    movie.debugInfo().stopOffset = 0x10;
    ASSERT_TRUE(movies.frameAt(0, frame));
    EXPECT_TRUE(frame.registers.empty()) << "no register record lies at or below the offset";
    // The list is a local while the movie belongs to the fixture. The contexts are popped and the
    // movie detached before the list goes out of scope, so the movie is not left attached to a
    // dead object.
    while (lists.contexts.current)
        lists.contexts.pop();
    movie.attachToLists(nullptr);
}

// A frame's named registers are marked as parameters where its function keeps one; code without
// registers of its own addresses the player's four global registers.
TEST_F(MovieDebuggerAgentTest, AFramesRegistersAreItsParametersOrThePlayersGlobalRegisters)
{
    // The file names register 1 "count" for the code from offset 0x20.
    const std::vector<uint8_t> bytes = debugInfo(6, frameScript());
    ASSERT_TRUE(movies.loadDebugInfo(bytes.data(), int32_t(bytes.size()), movie));
    TimelineLists lists;
    movie.attachToLists(&lists);
    agent.sendStopReport(&movie, nullptr, -1, std::string(), nullptr, 0, 0);
    struct Case {
        const char* what;
        int32_t registers;
        std::vector<uint8_t> parameters;
        bool global;
        bool parameter;
    };
    // The position in the parameter list is the parameter and the value is its register. In { 2, 1
    // } the second parameter sits in register 1, so "count" is marked as a parameter; with
    // kNoRegister nothing maps to register 1 and the mark stays off.
    const Case cases[] = {
        { "timeline code without registers", 0, {}, true, false },
        { "a function keeping its second parameter in register 1", 3, { 2, 1 }, false, true },
        { "a parameter without a register", 3, { ActionContext::kNoRegister }, false, false },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        auto* context = new ActionContext(lists.contexts, each.registers);
        context->setOffset(0x20);
        context->setParameterRegisters(each.parameters);
        lists.contexts.push(context);
        ClassicDebuggerMovies::Frame frame;
        ASSERT_TRUE(movies.frameAt(0, frame));
        ASSERT_EQ(frame.registers.size(), 1u);
        EXPECT_EQ(frame.registers[0].name, "count");
        EXPECT_EQ(frame.registers[0].slot, each.global ? &lists.contexts.globalRegisters[1] : context->registers() + 1);
        EXPECT_EQ(frame.registers[0].parameter, each.parameter);
        // A parameter counts even when it has no register: the third case expects a count of 1
        // although its "count" is no parameter.
        EXPECT_EQ(frame.parameterCount, int32_t(each.parameters.size()));
        // Popping here keeps each case's context the innermost one, so frame 0 is the context just
        // pushed.
        lists.contexts.pop();
    }
    movie.attachToLists(nullptr);
}

namespace {

// A movie of display nodes whose agent is connected to the test kit's debugger.
class DisplayTreeTest : public test::DisplayNodeFixture {
protected:
    SObject* clip(int32_t type, const char* name = nullptr)
    {
        SObject* n = node();
        n->setCharacter(character(type));
        if (name)
            n->setInstanceName(name);
        return n;
    }
    // The registry comes from the base fixture, so it is built before this agent and destroyed
    // after it.
    TestAgent agent { &registry };
    MovieDebuggerAgent movies { agent };
};

} // namespace

// The hello places every clip and movie root of a registered movie's display tree, parents before
// their children, each entering the object table under its script object's id.
TEST_F(DisplayTreeTest, TheHelloPlacesTheClipsOfEachMoviesDisplayTree)
{
    ScriptPlayer movie(&player);
    // The movie's root sits on level 0 of the stage.
    SObject* stage = clip(SCharacter::kMovieRoot);
    SObject* root = clip(SCharacter::kMovieRoot);
    append(stage, root);
    SObject* ball = clip(SCharacter::kSprite, "ball");
    SObject* inner = clip(SCharacter::kSprite, "inner");
    append(root, ball);
    append(root, clip(SCharacter::kShape));
    append(ball, inner);
    movie.setRootObject(root);
    // A null buffer of length 0 still registers the movie, which is enough for its display tree to
    // be reported.
    ASSERT_TRUE(movies.loadDebugInfo(nullptr, 0, movie));
    test::DebuggerTestClient client;
    ASSERT_TRUE(agent.connectToClient(client));
    // Empties the stream of the hello, so that the placements collected below come from the
    // explicit report.
    while (client.readFrame(50)) { }

    ClassicPlayer& classic = *player.classicPlayer();
    ClassicDebuggerInspector inspector(player);
    movies.reportDisplayTrees(agent, inspector);
    std::vector<std::pair<uint32_t, std::string>> placed;
    while (auto frame = client.readFrame(200)) {
        if (frame->id != 13)
            continue;
        const uint32_t id = frame->body.readU32();
        placed.emplace_back(id, frame->body.readText());
    }
    std::vector<std::pair<uint32_t, std::string>> expected;
    // The comparison covers order as well as content, so this list has to name the parents first:
    // root, then ball, then inner.
    for (SObject* each : { root, ball, inner }) {
        ScriptObject* peer = clipPeerOf(classic, each, false);
        ASSERT_NE(peer, nullptr);
        expected.emplace_back(uint32_t(peer->debuggerId()), TargetPath::of(each, '/', nullptr, false));
        EXPECT_EQ(inspector.objectWithId(peer->debuggerId()), peer);
    }
    EXPECT_EQ(placed, expected) << "the shape is no clip";
    EXPECT_EQ(placed.back().second, "/ball/inner");
    // The movie is a local and the agent's side belongs to the fixture, so the movie is taken out
    // and lets go of its root while both still exist.
    movies.movieRemoved(movie);
    movie.setRootObject(nullptr);
}

namespace {

// Every clip's _x (index 0) reads 7.
bool xReader(ClassicPlayer& classic, CorePlayer*, void*, int32_t index, ScriptAtom* out)
{
    // False means the clip has no value at this index, so _x is the one display property the
    // listing can show.
    if (index != 0)
        return false;
    out->setNumber(classic, 7);
    return true;
}

} // namespace

// Listing a clip's members gives its script members, its named children, its display properties and
// its parent.
TEST_F(DisplayTreeTest, AClipsListingHasItsChildrenPropertiesAndParent)
{
    player.setClassicDisplayLayer(&ClassicNodeLayer::shared());
    player.setClassicPropertyReader(&xReader);
    // The clip sits in the movie on level 0 (a level's root has no parent of its own).
    SObject* stage = clip(SCharacter::kMovieRoot);
    SObject* level = clip(SCharacter::kMovieRoot);
    append(stage, level);
    SObject* ball = clip(SCharacter::kSprite, "ball");
    append(level, ball);
    append(ball, clip(SCharacter::kSprite, "inner"));
    append(ball, clip(SCharacter::kShape));
    ClassicPlayer& classic = *player.classicPlayer();
    ClipScriptObject* peer = clipPeerOf(classic, ball, true);
    ASSERT_NE(peer, nullptr);
    setMemberNumber(peer, "speed", 3);
    ClassicDebuggerInspector inspector(player);
    // The command below names the clip by its id, and the inspector can resolve that id because
    // the clip was entered here.
    inspector.addObject(peer);
    agent.setInspector(&inspector);
    test::DebuggerTestClient client;
    ASSERT_TRUE(agent.connectToClient(client));

    const uint32_t id = uint32_t(peer->debuggerId());
    auto reply = agent.ask(client, 25, DebuggerBody().u32(id).text("").u32(2), 30);
    ASSERT_TRUE(reply);
    std::vector<std::string> names;
    // Entries follow one another without a length, so each value must be read in the shape its
    // type gives: text for 0 and 2, one byte for 1, an object for 3 and 4. The overrun test ends
    // the loop if the reads run past the data.
    while (reply->body.remaining() > 0 && !reply->body.overrun) {
        EXPECT_EQ(reply->body.readU32(), id);
        const std::string name = reply->body.readText();
        const uint16_t type = reply->body.readU16();
        reply->body.readU32();
        std::string value;
        if (type == 0 || type == 2) {
            value = reply->body.readText();
        } else if (type == 1) {
            reply->body.readU8();
        } else if (type == 3 || type == 4) {
            value = "clip";
            // An object id of 0xFFFFFFFF stands alone; with another id, two more numbers and a
            // text follow and must be consumed.
            if (reply->body.readU32() != 0xFFFFFFFFu) {
                reply->body.readU32();
                reply->body.readU32();
                reply->body.readText();
            }
        }
        names.push_back(name + "=" + value);
    }
    ASSERT_FALSE(names.empty());
    names.erase(names.begin()); // the clip itself
    // The order is part of the check: script members, children, display properties, parent. The
    // unnamed shape under the ball does not appear.
    EXPECT_EQ(names, (std::vector<std::string> { "speed=3", "inner=clip", "_x=7", "_parent=clip" }));
    // The inspector is a local and the agent outlives it, so the agent must drop its pointer
    // before the test returns.
    agent.setInspector(nullptr);
    player.setClassicPropertyReader(nullptr);
    player.setClassicDisplayLayer(nullptr);
}

// A player without a VM core tells a connected debugger of the older model's clips as the timeline
// places and removes them.
TEST_F(DisplayTreeTest, PlacedAndRemovedClipsAreReportedWhileConnected)
{
    ScriptPlayer movie(&player);
    ASSERT_TRUE(movies.loadDebugInfo(nullptr, 0, movie));
    ClassicDebuggerInspector inspector(player);
    movies.setInspector(&inspector);
    ClassicPlayer& classic = *player.classicPlayer();
    SObject* stage = clip(SCharacter::kMovieRoot);
    SObject* level = clip(SCharacter::kMovieRoot);
    append(stage, level);
    stage->setMovie(&movie);
    level->setMovie(&movie);
    SCharacter* ball = character(SCharacter::kSprite);
    ball->owner = &movie;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter;
    record.character = ball;
    auto place = [&](int32_t depth) {
        // The record is shared between calls and only the depth changes, so the second clip at
        // depth 2 does not replace the first at depth 1.
        record.depth = depth;
        return DisplayListOperations::placeObject(&player, level, record);
    };
    ASSERT_NE(place(1), nullptr) << "not connected: nothing is reported";

    test::DebuggerTestClient client;
    ASSERT_TRUE(agent.connectToClient(client));
    // This round trip reads and drops what the connection sent so far, so the message 13 awaited
    // below belongs to the clip placed at depth 2.
    ASSERT_TRUE(agent.ask(client, 24, DebuggerBody().u32(0), 29));
    SObject* placed = place(2);
    ASSERT_NE(placed, nullptr);
    ScriptObject* peer = clipPeerOf(classic, placed, false);
    ASSERT_NE(peer, nullptr);
    // The id is copied now because it is still needed after the removal, to match message 4 and to
    // show that the table no longer knows it.
    const uint32_t id = uint32_t(peer->debuggerId());
    auto report = client.readUntil(13, 1000);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->body.readU32(), id);
    EXPECT_EQ(report->body.readText(), TargetPath::of(placed, '/', nullptr, false));
    EXPECT_EQ(inspector.objectWithId(int32_t(id)), peer) << "the clip enters the object table";

    EXPECT_EQ(DisplayListOperations::removeObjectAtDepth(&player, level, 2, nullptr), placed);
    auto removed = client.readUntil(4, 1000);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->body.readU32(), id);
    EXPECT_EQ(inspector.objectWithId(int32_t(id)), nullptr);
    movies.movieRemoved(movie);
    movies.setInspector(nullptr);
}

} // namespace tapestry
