/*
 * Runs PlayerDebugger against a test client that plays the debugger over a loopback socket, with a
 * host that only answers from fields and records calls. Setting the password starts the
 * connection, the client then accepts it, and the greeting has to be read off before replies can
 * be checked. Commands take effect when a player is polled, so the helpers poll between short
 * reads. Players attached to one PlayerDebuggerAgent share its connection and its stored options,
 * and frame 62 tells the client which of them the following frames belong to.
 */
#include "runtime/telemetry/DebuggerConnection.h"
#include "runtime/telemetry/DebuggerStopReport.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/DebuggerTestClient.h"
#include "tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using test::DebuggerBody;
using test::DebuggerFrame;
using test::DebuggerTestClient;

// Stands in for the application around the player. Tests set the fields that feed the answers
// before they trigger a call, and read the counters and lists afterwards.
struct TestHost final : DebuggerHost {
    bool isPrimordialPlayer() override { return primordial; }
    ConnectionSettings debuggerConnectionSettings() override { return settings; }
    int32_t debuggerContentVersion() override { return 32; }
    std::string debuggerRootMovieUrl() override { return "file:///course/main.swf"; }
    std::optional<std::string> promptForDebuggerHost() override
    {
        // The call that finds no answer left is counted too, so two answers lead to three prompts.
        ++prompts;
        if (answers.empty())
            return std::nullopt;
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    int acceptDebuggerConnection(const std::string& host, int32_t port) override
    {
        acceptedOn = host + ":" + std::to_string(port);
        // Without an accept function the listening wait fails with -1; a test that wants a
        // connection returns a socket descriptor from it.
        return accept ? accept() : -1;
    }
    void onDebuggerPromptRetry() override { ++retries; }
    void toggleHighQuality() override { playback.push_back("quality"); }
    std::string debuggerMessageText(int32_t id) override { return id == 7 ? "Loading %1 of %2 (%3%)" : ""; }
    void resumeFromDebugger() override { ++resumes; }
    void setDebuggerHaltPending() override { ++haltsPending; }
    bool exitApplication(int32_t) override
    {
        ++exits;
        return true;
    }

    bool hasApplicationRuntime() override { return false; }
    void runPlaybackCommand(uint32_t command, const std::string& argument) override
    {
        // The number and the argument are joined by a colon, so command 4 with HIGH is recorded as
        // "4:HIGH" and command 5 without an argument as "5:".
        playback.push_back(std::to_string(command) + ":" + argument);
    }
    bool debuggerMenuInputs(MenuInputs& inputs) override
    {
        inputs = menu;
        // False tells the player that there is no root movie yet; the tests see no menu state
        // frame until this turns true.
        return rootLoaded;
    }
    void debuggerStep(int32_t mode) override { steps.push_back(mode); }
    void setFocusDisplayProperty(
        uint32_t focus, uint16_t index, const std::string& type, const std::string& value) override
    {
        properties.push_back(std::to_string(focus) + " " + std::to_string(index) + " " + type + " " + value);
    }
    BreakPosition debuggerBreakPosition() override { return position; }
    void suspendForFault() override { ++faultSuspends; }
    int32_t scriptTimeLimitMs() override { return timeLimit; }
    void setScriptTimeLimitMs(int32_t ms) override { timeLimit = ms; }
    bool scriptStuckDialogDisabled() override { return stuckDialogDisabled; }
    void setScriptStuckDialogDisabled(bool disabled) override { stuckDialogDisabled = disabled; }

    bool primordial = true;
    ConnectionSettings settings;
    std::vector<std::string> playback;
    std::vector<std::string> properties;
    MenuInputs menu;
    bool rootLoaded = false;
    std::vector<int32_t> steps;
    BreakPosition position;
    int faultSuspends = 0;
    // The script_timeout option reads and writes this through the host, so its first reading gives
    // 15000.
    int32_t timeLimit = 15000;
    bool stuckDialogDisabled = false;
    std::vector<std::string> answers;
    std::function<int()> accept;
    std::string acceptedOn;
    int prompts = 0, retries = 0, resumes = 0, haltsPending = 0, exits = 0;
};

// The two overrides send nothing, so they add no frames to the sequences the tests compare. trace
// is the simplest way to make a chosen player send one frame, which the client sees as id 5.
struct TestDebugger final : PlayerDebugger {
    void sendNotice(int32_t) override { }
    void sendSecurityViolation(int32_t, const char*, const char*) override { }
    void trace(const std::string& text)
    {
        DataRecorder body;
        body.putCString(text);
        sendMessage(DebuggerMessage::Trace, &body);
    }
};

int32_t freePort()
{
    // The listener lives only until the return, so a player that connects to this port afterwards
    // is expected to find nobody there.
    LoopbackListener gone;
    return gone.port;
}

class DebuggerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The agent must exist before the attach, which ties the debugger to both host and agent.
        // Other players in these tests join by attaching to this same agent.
        m_agent = std::make_shared<PlayerDebuggerAgent>(&m_registry);
        m_debugger.attach(&m_host, m_agent);
        // A failed connection would otherwise prompt the host for a machine. Only the test about
        // prompting turns this off.
        m_host.settings.dontShow = true;
    }
    // A debugger that listens for the player: the player connects out to it.
    int listenForThePlayer()
    {
        // This has to run before setPassword, which connects at once with whatever the settings
        // hold. The client must already listen by then, and its port is known only after the call.
        int port = m_client.listen();
        m_host.settings.localhost = false;
        m_host.settings.machine = "127.0.0.1";
        m_host.settings.outgoingPort = port;
        return port;
    }
    // The next frame while the players keep handling their events.
    std::optional<DebuggerFrame> nextFrame(std::vector<PlayerDebugger*> players = {})
    {
        if (players.empty())
            players.push_back(&m_debugger);
        // The number of rounds is bounded, so a frame that does not come makes the caller fail on
        // nullopt instead of hanging the test.
        for (int i = 0; i < 500; ++i) {
            // Replies are produced inside poll, so the players go first and the read after them
            // picks up what they sent. Leaving a player out of the list keeps its queued commands
            // waiting.
            for (PlayerDebugger* player : players)
                player->poll();
            if (auto frame = m_client.readFrame(10))
                return frame;
        }
        return std::nullopt;
    }
    std::vector<uint32_t> frameIds(int count, std::vector<PlayerDebugger*> players = {})
    {
        std::vector<uint32_t> ids;
        for (int i = 0; i < count; ++i) {
            auto frame = nextFrame(players);
            // A missing frame gives a shorter list, and the comparison in the test then shows how
            // far the sequence got.
            if (!frame)
                break;
            ids.push_back(frame->id);
            // Frames are added to those of earlier calls. A test that looks at m_frames by index
            // has to clear the list first, and reading a body moves its position, so the fields
            // must be read in order.
            m_frames.push_back(*frame);
        }
        return ids;
    }

    // Members are destroyed in reverse order, so the debugger goes before the agent reference, the
    // host and the registry, and the heap goes last. Moving this down would let the others outlive
    // it.
    tbgc::test::ScopedHeap m_heap;
    ASyncManager m_registry;
    TestHost m_host;
    std::shared_ptr<PlayerDebuggerAgent> m_agent;
    TestDebugger m_debugger;
    DebuggerTestClient m_client;
    std::vector<DebuggerFrame> m_frames;
};

} // namespace

TEST(DebuggerListenPort, PortZeroListensOn7936)
{
    EXPECT_EQ(debuggerListenPort(0), 7936);
    EXPECT_EQ(debuggerListenPort(5001), 5001);
}

TEST_F(DebuggerConnectionTest, OutgoingAttemptsFollowTheSettings)
{
    m_host.settings.outgoingPort = freePort();
    // The attempts are made inside this call, so the count and the host's fields can be checked
    // right after it without a poll.
    m_debugger.setPassword("digest");
    EXPECT_EQ(m_debugger.connectionAttempts(), 1) << "debuggerLocalhost: one attempt";
    EXPECT_FALSE(m_debugger.isConnected());
    EXPECT_FALSE(m_debugger.hasSession());
    EXPECT_EQ(m_host.prompts, 0) << "debuggerDontShow: no prompt";
    // The host is let go on even though no debugger was reached.
    EXPECT_GE(m_host.resumes, 1);

    TestDebugger toMachine;
    TestHost machineHost;
    // Naming a machine in place of the local host is the one setting that differs here, and it
    // raises the number of attempts from one to PlayerDebugger::kOutgoingAttempts.
    machineHost.settings.localhost = false;
    machineHost.settings.machine = "127.0.0.1";
    machineHost.settings.dontShow = true;
    machineHost.settings.outgoingPort = m_host.settings.outgoingPort;
    auto agent = std::make_shared<PlayerDebuggerAgent>(&m_registry);
    toMachine.attach(&machineHost, agent);
    toMachine.setPassword("digest");
    EXPECT_EQ(toMachine.connectionAttempts(), PlayerDebugger::kOutgoingAttempts) << "a host: four attempts";
    EXPECT_FALSE(toMachine.connect(false)) << "tried once: no new attempt without a prompt";
    EXPECT_EQ(toMachine.connectionAttempts(), PlayerDebugger::kOutgoingAttempts);

    // Without a password nothing is tried.
    TestDebugger unarmed;
    TestHost unarmedHost;
    auto third = std::make_shared<PlayerDebuggerAgent>(&m_registry);
    unarmed.attach(&unarmedHost, third);
    // Even with prompting allowed the call is refused before the first attempt, as no setPassword
    // came before it.
    EXPECT_FALSE(unarmed.connect(true));
    EXPECT_EQ(unarmed.connectionAttempts(), 0);
}

TEST_F(DebuggerConnectionTest, APromptedHostIsTriedUntilTheAnswerIsNone)
{
    m_host.settings.dontShow = false;
    m_host.settings.localhost = false;
    m_host.settings.outgoingPort = freePort();
    // Each answer is good for one attempt, unlike a machine from the settings. Both fail on the
    // free port, and the third prompt finds the list empty and ends the loop.
    m_host.answers = { "127.0.0.1", "127.0.0.1" };
    m_debugger.setPassword("digest");
    EXPECT_EQ(m_host.prompts, 3) << "asked until the empty answer";
    EXPECT_EQ(m_debugger.connectionAttempts(), 2);
    EXPECT_FALSE(m_debugger.isConnected());
    m_debugger.poll();
    EXPECT_EQ(m_host.retries, 1) << "the next poll calls the retry hook";
}

TEST_F(DebuggerConnectionTest, AnOutgoingConnectionSaysHelloAndAnswersOptions)
{
    listenForThePlayer();
    m_debugger.setPassword("digest");
    ASSERT_TRUE(m_debugger.isConnected());
    EXPECT_TRUE(m_debugger.hasSession());
    EXPECT_TRUE(m_agent->isConnected());
    EXPECT_EQ(m_host.haltsPending, 1) << "the first script after the connect stops";
    ASSERT_TRUE(m_client.accept());

    // The greeting is the isolate id in 62, the content version and one byte in 26, two name and
    // value pairs in 12, and an empty 15 that ends it. Tests that look for later frames first read
    // exactly these five.
    EXPECT_EQ(frameIds(5), (std::vector<uint32_t> { 62, 26, 12, 12, 15 }));
    ASSERT_EQ(m_frames.size(), 5u);
    EXPECT_EQ(m_frames[0].body.readU32(), m_debugger.isolateId());
    EXPECT_EQ(m_frames[1].body.readU32(), 32u);
    EXPECT_EQ(m_frames[1].body.readU8(), 4u);
    EXPECT_EQ(m_frames[1].body.remaining(), 0u);
    EXPECT_EQ(m_frames[2].body.readText(), "movie");
    EXPECT_EQ(m_frames[2].body.readText(), "file:///course/main.swf");
    EXPECT_EQ(m_frames[3].body.readText(), "password");
    EXPECT_EQ(m_frames[3].body.readText(), "digest");
    EXPECT_EQ(m_frames[4].body.remaining(), 0u);

    // Command 28 sets an option and 27 asks for it. A null value leaves the second text out of the
    // body altogether, which is not the same as sending an empty one.
    struct OptionCase {
        uint32_t command;
        const char* name;
        const char* value;
        const char* reply;
    };
    // Order matters, since the second row reads back what the first one set. Names match in either
    // case, but the reply repeats the spelling that was sent. Values are brought to one form, "on"
    // to "true" and "0" to "false", and an unknown name answers "undefined" even when it is set.
    const OptionCase options[] = {
        { 28, "WIDE_LINE_DEBUGGER", "on", "true" },
        { 27, "wide_line_debugger", nullptr, "true" },
        { 28, "break_on_fault", "0", "false" },
        { 27, "can_call_functions", nullptr, "true" },
        { 27, "astrace", nullptr, "undefined" },
        { 28, "no_such_option", "1", "undefined" },
    };
    for (const OptionCase& option : options) {
        SCOPED_TRACE(option.name);
        DebuggerBody body;
        body.text(option.name);
        if (option.value)
            body.text(option.value);
        ASSERT_TRUE(m_client.sendCommand(option.command, body));
        auto reply = nextFrame();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->id, 32u);
        EXPECT_EQ(reply->body.readText(), option.name);
        EXPECT_EQ(reply->body.readText(), option.reply);
    }
    EXPECT_TRUE(m_debugger.wideLines());

    // Acknowledgements: asked for once while something was sent, cleared by command 23.
    m_debugger.requestAcknowledge();
    // A second frame 25 from this call would lie in the socket until the last readFrame of the
    // test, which expects to find nothing.
    m_debugger.requestAcknowledge();
    auto ask = nextFrame();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->id, 25u);
    // poll returns true as long as the acknowledgement is outstanding, which is what the wait
    // below relies on.
    EXPECT_TRUE(m_debugger.poll());
    ASSERT_TRUE(m_client.sendCommand(23));
    // The command crosses a socket, so one poll may come too early; polling is repeated until the
    // answer has arrived and been handled.
    ASSERT_TRUE(waitUntil([&] { return !m_debugger.poll(); }));

    // The debugger ends the session and asks the application to exit.
    ASSERT_TRUE(m_client.sendCommand(13, DebuggerBody().u8(1)));
    // Command 13 with the byte 1 leads to one exitApplication call. The EXIT command in the XML
    // form ends the session without one.
    ASSERT_TRUE(waitUntil([&] {
        m_debugger.poll();
        return !m_debugger.hasSession();
    }));
    EXPECT_EQ(m_host.exits, 1);
    EXPECT_FALSE(m_debugger.isConnected());
    EXPECT_FALSE(m_client.readFrame(1000)) << "the player closed the connection";
}

TEST_F(DebuggerConnectionTest, TheAgentAnswersOptionsPlaybackStepsAndTheBreakModel)
{
    listenForThePlayer();
    m_debugger.setPassword("digest");
    ASSERT_TRUE(m_debugger.isConnected());
    ASSERT_TRUE(m_client.accept());
    ASSERT_EQ(frameIds(5).size(), 5u);

    // Sends one option command and returns the value in the reply. The very next frame has to be
    // that reply, so a frame sent out of turn makes this return "no reply"; later steps use it to
    // show that nothing else was sent.
    auto option = [&](uint32_t command, const char* name, const char* value) {
        DebuggerBody body;
        body.text(name);
        if (value)
            body.text(value);
        EXPECT_TRUE(m_client.sendCommand(command, body));
        auto reply = nextFrame();
        if (!reply || reply->id != 32)
            return std::string("no reply");
        EXPECT_EQ(reply->body.readText(), name);
        return reply->body.readText();
    };
    EXPECT_EQ(option(28, "disable_script_stuck", "true"), "false") << "accepted, unchanged";
    EXPECT_EQ(option(27, "script_timeout", nullptr), "15000");
    EXPECT_EQ(option(28, "script_timeout", "2500"), "2500");
    // The host's limit is 2500 by now, so 15000 in the reply is the default being written and not
    // a refused value leaving the old one.
    EXPECT_EQ(option(28, "script_timeout", "0"), "15000") << "below 1: the default";
    EXPECT_EQ(option(28, "disable_script_stuck_dialog", "on"), "true");
    EXPECT_TRUE(m_host.stuckDialogDisabled);
    EXPECT_EQ(option(27, "getter_timeout", nullptr), "0") << "no VM debugger";
    EXPECT_EQ(option(27, "verbose", nullptr), "undefined");
    EXPECT_EQ(option(27, "can_terminate", nullptr), "false");

    // Squelch off: reply 29 with 0.
    EXPECT_TRUE(m_debugger.isSquelched());
    ASSERT_TRUE(m_client.sendCommand(24, DebuggerBody().u32(0)));
    auto squelch = nextFrame();
    ASSERT_TRUE(squelch);
    EXPECT_EQ(squelch->id, 29u);
    EXPECT_EQ(squelch->body.readU32(), 0u);
    EXPECT_FALSE(m_debugger.isSquelched());

    // Halt, then a step and a continue.
    ASSERT_TRUE(m_client.sendCommand(16));
    ASSERT_TRUE(waitUntil([&] {
        m_debugger.poll();
        return m_debugger.isHaltRequested();
    }));
    EXPECT_EQ(m_debugger.breakReason(), PlayerDebugger::kReasonHalt);
    // Command 35 reads the position when it is handled, so it is set first. Frame 40 gives the
    // break reason as 4 in 16 bits, then these values in the same order, the first in 16 bits and
    // the others in 32.
    m_host.position = { 2, 0x30, 0x20, 0x40 };
    ASSERT_TRUE(m_client.sendCommand(35));
    auto reason = nextFrame();
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->id, 40u);
    EXPECT_EQ(reason->body.readU16(), 4u);
    EXPECT_EQ(reason->body.readU16(), 2u);
    EXPECT_EQ(reason->body.readU32(), 0x30u);
    EXPECT_EQ(reason->body.readU32(), 0x20u);
    EXPECT_EQ(reason->body.readU32(), 0x40u);
    ASSERT_TRUE(m_client.sendCommand(20));
    ASSERT_TRUE(m_client.sendCommand(15));
    // Commands 20 and 15 are followed by no frame of their own. Commands are handled in the order
    // sent, so once the reply to this one has arrived both steps are known to be done. The reply
    // starts with the 3 sent here.
    ASSERT_TRUE(m_client.sendCommand(36, DebuggerBody().u16(3).u16(0).u32(0).u32(0)));
    auto actions = nextFrame();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->id, 41u);
    EXPECT_EQ(actions->body.readU16(), 3u);
    EXPECT_EQ(m_host.steps, (std::vector<int32_t> { 2, 3 })) << "step over, then continue";
    EXPECT_FALSE(m_debugger.isHaltRequested()) << "continue clears the halt";
    EXPECT_EQ(m_debugger.breakReason(), PlayerDebugger::kReasonNone);

    ASSERT_TRUE(m_client.sendCommand(4, DebuggerBody().text("HIGH")));
    ASSERT_TRUE(m_client.sendCommand(5));
    ASSERT_TRUE(waitUntil([&] {
        m_debugger.poll();
        // Waiting for both entries is needed because these commands have no reply to wait for.
        return m_host.playback.size() == 2;
    }));
    EXPECT_EQ(m_host.playback, (std::vector<std::string> { "4:HIGH", "5:" }));

    // The menu state: sent when it changes, once for equal states.
    m_host.rootLoaded = true;
    // The fields change between two polls, so the player sees them as one new state and sends a
    // single frame 0.
    m_host.menu.frameCount = 3;
    m_host.menu.qualityMode = 2;
    m_host.menu.playing = true;
    auto menu = nextFrame();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->id, 0u);
    EXPECT_EQ(menu->body.readU32(), 0x15FDu);
    EXPECT_EQ(menu->body.readU32(), 0xC8u);
    // This poll finds the same state again; a repeated frame 0 would get ahead of the option reply
    // on the next line.
    m_debugger.poll();
    EXPECT_EQ(option(27, "break_on_fault", nullptr), "false") << "no second menu state before the reply";

    // Warnings, faults and the console.
    const std::string base = "_level0.menu";
    m_debugger.reportScriptWarning(PlayerDebugger::TargetNotFound, "_root.missing", &base);
    // The console_errors option is still off, so this report is dropped. Had it been sent, its
    // frame 44 would be found in place of the option reply below.
    m_debugger.reportScriptWarning(PlayerDebugger::ConsoleError, "hidden");
    auto warning = nextFrame();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->id, 6u);
    EXPECT_EQ(warning->body.readText(), "Target not found: Target=\"_root.missing\" Base=\"_level0.menu\"");
    EXPECT_EQ(option(28, "console_errors", "1"), "true") << "the console error was not sent";
    // The line ending is cut off before sending, so the client reads "oops" alone.
    m_debugger.reportScriptWarning(PlayerDebugger::ConsoleError, "oops\r\n");
    auto console = nextFrame();
    ASSERT_TRUE(console);
    EXPECT_EQ(console->id, 44u);
    EXPECT_EQ(console->body.readText(), "oops");

    // From here on a warning also stops the player, so the break reason and the halt flag become
    // part of what is checked.
    EXPECT_EQ(option(28, "break_on_fault", "true"), "true");
    const std::vector<uint8_t> value = { 9, 8 };
    // Frame 36 carries a zero word, the text, the byte 1 and then the bytes of the value, of which
    // the first is 9.
    m_debugger.reportScriptWarning(PlayerDebugger::ScriptException, "Error #1009", nullptr, &value);
    auto exception = nextFrame();
    ASSERT_TRUE(exception);
    EXPECT_EQ(exception->id, 36u);
    EXPECT_EQ(exception->body.readU32(), 0u);
    EXPECT_EQ(exception->body.readText(), "Error #1009");
    EXPECT_EQ(exception->body.readU8(), 1u);
    EXPECT_EQ(exception->body.readU8(), 9u);
    EXPECT_EQ(m_debugger.breakReason(), PlayerDebugger::kReasonFault);
    EXPECT_EQ(m_host.faultSuspends, 1);
    m_debugger.reportScriptWarning(PlayerDebugger::UrlNotOpened, "http://example.com/x");
    EXPECT_EQ(m_host.faultSuspends, 1) << "a URL warning halts without a suspension";
    m_debugger.setInDebuggerCall(true);
    // The warnings above left the halt set. It has to be cleared here, or the last check would see
    // the old halt and not the effect of this report.
    m_debugger.setHaltRequested(false);
    m_debugger.reportScriptWarning(PlayerDebugger::CallDepthLimit, "");
    EXPECT_FALSE(m_debugger.isHaltRequested()) << "the agent's own calls do not stop";
}

TEST_F(DebuggerConnectionTest, StopsAreReportedWithTheirFramesInTheLineMode)
{
    listenForThePlayer();
    m_debugger.setPassword("digest");
    ASSERT_TRUE(m_debugger.isConnected());
    ASSERT_TRUE(m_client.accept());
    ASSERT_EQ(frameIds(5).size(), 5u);
    m_frames.clear();

    FrameReport inner;
    // The key keeps 70 above the low 16 bits and 3 within them, 4587523 in all. With wide lines
    // off it goes out as this one word.
    inner.lineKey = int32_t(70u << 16 | 3);
    inner.thisId = 17;
    inner.description = "onEnterFrame()";
    FrameReport outer;
    outer.lineKey = int32_t(12u << 16 | 1);
    // No object is written as -1, which the client reads as 0xffffffff.
    outer.thisId = -1;
    outer.description = "_level0";
    // The list runs from the innermost frame outward through next, with previous leading back. The
    // two reports are locals and the debugger gets a pointer to the first, so they must live
    // through the call below.
    inner.next = &outer;
    outer.previous = &inner;
    DebugLineRecord line { int32_t(70u << 16 | 3), 0x40 };
    // Any address will do as the movie, since the test compares only the pointer.
    const int movie = 0;
    // One stop gives two frames: 16 with the stack as a single text, and 27 with the frame count
    // followed by key, object and description of each frame.
    m_debugger.sendStopReport(&movie, &line, 17, "onEnterFrame()\n_level0", &inner, 2, 0);
    EXPECT_EQ(m_debugger.movieStoppedIn(), &movie);
    ASSERT_EQ(frameIds(2), (std::vector<uint32_t> { 16, 27 }));
    DebuggerBody& stop = m_frames[0].body;
    EXPECT_EQ(stop.readU32(), 70u * 65536 + 3);
    EXPECT_EQ(stop.readU32(), 17u);
    EXPECT_EQ(stop.readText(), "onEnterFrame()\n_level0");
    DebuggerBody& withFrames = m_frames[1].body;
    EXPECT_EQ(withFrames.readU32(), 70u * 65536 + 3);
    EXPECT_EQ(withFrames.readU32(), 2u);
    EXPECT_EQ(withFrames.readU32(), 70u * 65536 + 3);
    EXPECT_EQ(withFrames.readU32(), 17u);
    EXPECT_EQ(withFrames.readText(), "onEnterFrame()");
    EXPECT_EQ(withFrames.readU32(), 12u * 65536 + 1);
    EXPECT_EQ(withFrames.readU32(), 0xffffffffu);
    EXPECT_EQ(withFrames.readText(), "_level0");
    EXPECT_EQ(withFrames.remaining(), 0u);
    m_frames.clear();

    // Wide lines: module and line as two words; no line: zeros.
    ASSERT_TRUE(m_client.sendCommand(28, DebuggerBody().text("wide_line_debugger").text("true")));
    // The reply shows that the option has been applied; a stop reported earlier could still go out
    // in the narrow form.
    ASSERT_EQ(frameIds(1), std::vector<uint32_t> { 32 });
    m_frames.clear();
    m_debugger.sendStopReport(&movie, nullptr, -1, "", nullptr, 0, 0);
    ASSERT_EQ(frameIds(2), (std::vector<uint32_t> { 16, 27 }));
    // A missing line fills both line words with zeros, where the narrow form above has one word.
    // The third word is the object -1.
    EXPECT_EQ(m_frames[0].body.bytes(), DebuggerBody().u32(0).u32(0).u32(0xffffffff).text("").bytes());
    // Two zero words for the line and a zero count, with no frames after them.
    EXPECT_EQ(m_frames[1].body.bytes(), DebuggerBody().u32(0).u32(0).u32(0).bytes());

    ASSERT_TRUE(m_client.sendCommand(15));
    ASSERT_TRUE(waitUntil([&] {
        m_debugger.poll();
        return m_debugger.movieStoppedIn() == nullptr;
    })) << "continue leaves the movie stopped in";
}

TEST_F(DebuggerConnectionTest, AListeningPlayerTakesTheAcceptedConnection)
{
    m_host.settings.listenForConnection = true;
    m_host.settings.port = 0;
    LoopbackListener listener;
    std::thread debuggerSide;
    m_host.accept = [&] {
        // The accept below holds this thread, which is itself inside setPassword, so the client
        // has to connect from another one.
        debuggerSide = std::thread([&] { m_client.connect(listener.port); });
        int descriptor = listener.accept();
        // The thread is joined before the descriptor is returned, because a std::thread that is
        // destroyed while still joinable ends the program.
        debuggerSide.join();
        return descriptor;
    };
    m_debugger.setPassword("digest");
    // The port 0 arrives at the host as it was configured, not as the 7936 that debuggerListenPort
    // makes of it.
    EXPECT_EQ(m_host.acceptedOn, "127.0.0.1:0") << "the listening wait is the host's, on the configured port";
    EXPECT_EQ(m_debugger.connectionAttempts(), 0);
    ASSERT_TRUE(m_debugger.isConnected());
    EXPECT_EQ(frameIds(5), (std::vector<uint32_t> { 62, 26, 12, 12, 15 }));
}

TEST_F(DebuggerConnectionTest, IsolatesShareTheConnectionAndRouteByTheSelectedIsolate)
{
    listenForThePlayer();
    m_debugger.setPassword("digest");
    ASSERT_TRUE(m_debugger.isConnected());
    ASSERT_TRUE(m_client.accept());
    ASSERT_EQ(frameIds(5).size(), 5u);

    // The two workers share this host, which reports that it is not the primordial player.
    TestHost workerHost;
    workerHost.primordial = false;
    TestDebugger quiet;
    quiet.attach(&workerHost, m_agent);
    EXPECT_TRUE(quiet.connect(false)) << "a worker joins the attached debugger";
    quiet.trace("dropped");
    m_debugger.trace("kept");
    // Reading this as the next frame also shows that the worker's connect sent no greeting and no
    // switch frame.
    auto kept = nextFrame();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id, 5u);
    EXPECT_EQ(kept->body.readText(), "kept") << "a worker of a non-concurrent debugger sends nothing";

    // The option has to be on before the next worker connects, as it decides whether a worker
    // announces itself and sends frames.
    ASSERT_TRUE(m_client.sendCommand(28, DebuggerBody().text("concurrent_debugger").text("true")));
    auto reply = nextFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, 32u);
    ASSERT_TRUE(m_agent->isConcurrent());

    TestDebugger worker;
    worker.attach(&workerHost, m_agent);
    // The id is already there after the attach, before the worker connects.
    const uint32_t workerId = worker.isolateId();
    EXPECT_NE(workerId, m_debugger.isolateId());
    ASSERT_TRUE(worker.connect(false));
    std::vector<PlayerDebugger*> players = { &m_debugger, &worker };
    // The worker's greeting differs from the primordial player's: a 58 is added after the version,
    // and only one 12 follows.
    EXPECT_EQ(frameIds(5, players), (std::vector<uint32_t> { 62, 26, 58, 12, 15 })) << "the worker's hello";
    EXPECT_EQ(m_frames.back().id, 15u);
    EXPECT_EQ(worker.optionValue("concurrent_debugger"), "true") << "the stored options apply to the worker";
    m_frames.clear();

    // Two messages of one isolate carry one switch frame.
    worker.trace("a");
    worker.trace("b");
    m_debugger.trace("c");
    // The worker sent last in its greeting, so "a" and "b" need no 62. The text "c" comes from the
    // other player and is preceded by one, which carries that player's id.
    EXPECT_EQ(frameIds(4, players), (std::vector<uint32_t> { 5, 5, 62, 5 }));
    EXPECT_EQ(m_frames[2].body.readU32(), m_debugger.isolateId());
    m_frames.clear();

    // A select and a list in one chunk: both reach the selected worker, none the primordial player.
    std::vector<unsigned char> chunk = test::debuggerFrameBytes(54, DebuggerBody().u32(workerId));
    std::vector<unsigned char> list = test::debuggerFrameBytes(53);
    chunk.insert(chunk.end(), list.begin(), list.end());
    ASSERT_TRUE(m_client.sendBytes(chunk));
    // Nothing polls during this wait, so both commands stay in the worker's queue and can be
    // counted. The select takes effect on routing before any player handles it, or the list behind
    // it would have gone elsewhere.
    ASSERT_TRUE(waitUntil([&] { return worker.eventQueue().size() == 2; }));
    EXPECT_EQ(m_debugger.eventQueue().size(), 0u);
    EXPECT_EQ(m_agent->activeIsolate(), workerId);
    // Only the worker is polled. The primordial player sent last, so a 62 comes first; 61 then
    // answers the select and 60 the list.
    EXPECT_EQ(frameIds(3, { &worker }), (std::vector<uint32_t> { 62, 61, 60 }));
    ASSERT_EQ(m_frames.size(), 3u);
    EXPECT_EQ(m_frames[1].body.readU32(), workerId);
    EXPECT_EQ(m_frames[1].body.readU8(), 1u);
    std::vector<uint32_t> ids;
    while (m_frames[2].body.remaining())
        ids.push_back(m_frames[2].body.readU32());
    // The isolates are listed in the order they were attached, including the quiet worker whose
    // trace was dropped.
    EXPECT_EQ(ids, (std::vector<uint32_t> { m_debugger.isolateId(), quiet.isolateId(), workerId }));
    m_frames.clear();

    // A worker leaves: 59, the activity back to the primordial player, the connection kept.
    worker.close(true);
    // Default polling drives the primordial player alone here, as the worker is closed. Frame 59
    // names the one that left and 61 the one that is active now.
    EXPECT_EQ(frameIds(2), (std::vector<uint32_t> { 59, 61 }));
    EXPECT_EQ(m_frames[0].body.readU32(), workerId);
    EXPECT_EQ(m_frames[1].body.readU32(), m_debugger.isolateId());
    EXPECT_EQ(m_frames[1].body.readU8(), 1u);
    EXPECT_EQ(m_agent->activeIsolate(), m_debugger.isolateId());
    EXPECT_TRUE(m_debugger.isConnected());
    m_frames.clear();

    // The primordial player leaves: 2, and the connection closes.
    m_debugger.close(true);
    // The primordial player has to be named by a 62 again before its 2. Both frames can still be
    // read by the client after the player has closed its end.
    EXPECT_EQ(frameIds(2), (std::vector<uint32_t> { 62, 2 }));
    EXPECT_FALSE(m_debugger.isConnected());
    EXPECT_FALSE(m_client.readFrame(1000));
}

// The inspection answers an engine gives, recorded.
struct RecordingInspector final : DebuggerInspector {
    bool isVm() const override { return false; }
    void getFrame(DataRecorder&, int32_t) override { }
    void getMember(DataRecorder&, uint32_t, const std::string&, uint32_t) override { }
    // The four parts are joined by spaces, so object 12, count, number and 3 are recorded as "12
    // count number 3".
    void setMember(uint32_t id, const std::string& name, const std::string& type, const std::string& value) override
    {
        changes.push_back(std::to_string(id) + " " + name + " " + type + " " + value);
    }
    WatchResult setWatch(uint32_t, const std::string&, uint32_t, uint16_t) override { return {}; }
    std::vector<std::string> changes;
};

TEST_F(DebuggerConnectionTest, CommandsInTheXmlFormActAsTheBinaryCommandsTheyName)
{
    RecordingInspector inspector;
    // No password is set in this test: the commands are handed over directly and act without a
    // connection.
    m_debugger.setInspector(&inspector);
    // Tags, attribute names and the ID of a TOGGLE match in either case. PRINT, an unknown tag and
    // text that is not a complete tag do nothing, which shows as an empty list.
    const struct {
        const char* xml;
        std::vector<std::string> playback;
    } cases[] = {
        { "<ZOOMIN/>", { "0:" } },
        { "<zoom100/>", { "2:" } },
        { "<ZoomOut/>", { "1:" } },
        { "<HOME/>", { "3:" } },
        { "<FORWARD/>", { "8:" } },
        { "<BACK/>", { "9:" } },
        { "<REWIND/>", { "7:" } },
        { "<TOGGLE ID=\"play\"/>", { "5:" } },
        { "<TOGGLE id=\"LOOP\"/>", { "6:" } },
        { "<TOGGLE ID=\"HIGHQUALITY\"/>", { "quality" } },
        { "<SETQUALITY VALUE=\"LOW\"/>", { "4:LOW" } },
        { "<PRINT/>", {} },
        { "<ZOOMIN", {} },
        { "ZOOMIN", {} },
        { "<UNKNOWN/>", {} },
    };
    for (const auto& c : cases) {
        // Clearing before each case keeps the calls of the previous one out of the comparison.
        m_host.playback.clear();
        m_debugger.handleXmlCommand(c.xml);
        EXPECT_EQ(m_host.playback, c.playback) << c.xml;
    }
    m_debugger.handleXmlCommand("<SETVARIABLE OBJECT=\"12\" NAME=\"count\" VALUE=\"3\"/>");
    m_debugger.handleXmlCommand("<SETVARIABLE OBJECT=\"12\" NAME=\"count\" VALUE=\"3\" TYPE=\"number\"/>");
    EXPECT_EQ(inspector.changes, std::vector<std::string> { "12 count number 3" }) << "all three texts are needed";
    m_debugger.handleXmlCommand("<SETFOCUS OBJECT=\"44\"/>");
    EXPECT_EQ(m_debugger.focusObject(), 44u);
    // A display property of the focus object; the value and its type are both needed.
    m_debugger.handleXmlCommand("<SETPROPERTY OBJECT=\"9\" ID=\"6\" VALUE=\"50\"/>");
    m_debugger.handleXmlCommand("<SETPROPERTY OBJECT=\"9\" ID=\"6\" VALUE=\"50\" TYPE=\"number\"/>");
    // The command names object 9, yet the change goes to 44, the focus set by SETFOCUS. The first
    // command has no TYPE and leaves no entry.
    EXPECT_EQ(m_host.properties, std::vector<std::string> { "44 6 number 50" });
    // The count is taken just before the command, so only the resume caused by ending the session
    // is measured.
    const int resumes = m_host.resumes;
    m_debugger.handleXmlCommand("<EXIT/>");
    EXPECT_EQ(m_host.resumes, resumes + 1) << "the session ends";
    EXPECT_EQ(m_host.exits, 0);
}

TEST_F(DebuggerConnectionTest, AFormattedTraceFillsThePlayersMessageText)
{
    listenForThePlayer();
    m_debugger.setPassword("digest");
    ASSERT_TRUE(m_client.accept());
    // Reads past the greeting up to its closing 15, so that the next search starts at the trace.
    ASSERT_TRUE(m_client.readUntil(15));
    m_debugger.traceFormatted(7, { "a.swf", "3" });
    auto trace = m_client.readUntil(5);
    ASSERT_TRUE(trace);
    // The text for id 7 has three places but only two arguments are given. The third place becomes
    // empty, and the percent sign after it is kept as it is.
    EXPECT_EQ(trace->body.readText(), "Loading a.swf of 3 (%)");
}

} // namespace tapestry
