// The older model's XMLSocket (class 400), reached as the model's callers reach it (native function
// objects and the value stack), against real peers on loopback started and stopped by each test:
// socat as echo server, a listener the test writes through, and the test kit's policy server. Covers
// the policy check before any connect, the connect's time-out and its deadline report, send with its
// single zero byte, close, and the framing of received messages by content version.

#include "runtime/player/LegacyXmlSocket.h"

#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/support/PolicyServer.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/TcpEchoPeer.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

using namespace std::string_literals;

// The harness addresses a native method by class number and method number, so these values choose
// which method of the class a call reaches.
constexpr uint32_t kXmlSocketClass = 400;
constexpr int32_t kConnect = 0;
constexpr int32_t kSend = 1;
constexpr int32_t kClose = 2;

const char kOpenPolicy[]
    = "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>";

// Every handler call, as "name" or "name:argument".
struct Heard {
    // Static, because a native routine is handed nothing but the call info and so cannot carry the
    // fixture with it. The fixture's constructor points both at its own members before a handler
    // can run.
    static inline std::vector<std::string>* calls = nullptr;
    static inline test::ClassicTestPlayer* player = nullptr;
    // Each event name gives a function of its own from this one body. The names are constexpr
    // arrays because a string literal cannot be a template argument.
    template <const char* Name> static void routine(NativeCallInfo* info)
    {
        std::string call = Name;
        // Just the first argument is recorded. onConnect with false becomes "onConnect:false",
        // onClose without arguments stays "onClose", and an empty message still shows its colon as
        // "onData:".
        if (info->argc > 0)
            call += ":" + player->textOf(info->args[0]);
        calls->push_back(call);
    }
};
constexpr char kOnConnect[] = "onConnect";
constexpr char kOnData[] = "onData";
constexpr char kOnClose[] = "onClose";

// Two kinds of time run here: pump() spends real time on sockets and policy files, while run()
// moves the virtual clock that the connect deadlines use. A test can therefore let a network event
// happen long before the deadline that reports it.
class LegacyXmlSocketTest : public ::testing::Test {
protected:
    LegacyXmlSocketTest()
    {
        Heard::calls = &heard;
        Heard::player = &classic;
        // Joins the two player objects: a class 400 call on the classic model ends in the same
        // LegacyXmlSockets whose deadlines run() checks.
        classic.xmlSockets = [this](NativeCallInfo* info) { player.legacyXmlSockets().routine(info); };
        useContext(kSandboxApplication, "app:/main.mov", 10);
    }
    ~LegacyXmlSocketTest() override
    {
        // The context member is destroyed before classic and player, as members go in reverse
        // order, so both must let go of it here.
        classic.context = nullptr;
        player.securityContexts().setCurrent(nullptr);
        player.policyFiles().clear();
    }

    void useContext(int32_t kind, const char* url, int32_t version)
    {
        // The origin is rewritten in place and the old context was built with its address, so that
        // context stops being current before the change. It is destroyed by the assignment to the
        // pointer below.
        player.securityContexts().setCurrent(nullptr);
        origin.kind = kind;
        origin.isApplication = kind == kSandboxApplication;
        origin.url.set(url);
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url, version, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        classic.context = context.get();
    }

    // A new socket object with the three handlers.
    ScriptObject* newSocket()
    {
        ScriptObject* socket = classic.object();
        handler(socket, "onConnect", &Heard::routine<kOnConnect>);
        handler(socket, "onData", &Heard::routine<kOnData>);
        handler(socket, "onClose", &Heard::routine<kOnClose>);
        return socket;
    }
    void handler(ScriptObject* socket, const char* name, NativeRoutine routine)
    {
        ScriptObject* function = classic.object();
        function->setNativeFunction(routine);
        SetMemberByName(socket, name, objectAtom(function), 0);
    }
    ScriptAtom text(const char* chars) { return stringAtom(classic, chars); }
    ScriptAtom number(int32_t value) { return classic.integer(value); }
    // Gives the result as text, so the tests compare with "true" and "false", and an undefined
    // result does not pass for a false one as it could after a Boolean conversion.
    std::string connect(ScriptObject* socket, const std::vector<ScriptAtom>& args)
    {
        return classic.textOf(calls.call(kXmlSocketClass, kConnect, socket, args));
    }
    std::string connectTo(ScriptObject* socket, int32_t port)
    {
        return connect(socket, { text("127.0.0.1"), number(port) });
    }

    // The network pass, messages and policy files in real time, until done or about five seconds.
    bool pump(const std::function<bool()>& done)
    {
        // The condition is tested after a full turn, so one turn runs even if it already holds,
        // and once more after the limit. The virtual clock stands still throughout, so real
        // waiting uses up nothing of a connect's time-out.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            player.serviceNetworkObjects();
            player.drainAsyncMessages(10);
            player.policyFiles().service();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Reaching the end time is itself the condition handed to pump(), so its limit of five seconds
    // also caps this wait: a value above 5000 would be cut short.
    void pumpFor(int32_t ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        pump([&] { return std::chrono::steady_clock::now() >= end; });
    }
    // The virtual clock moves on; the deadlines are checked after each millisecond (as each frame
    // tick does).
    void run(int32_t ms)
    {
        // Single steps place a report at an exact millisecond, which one large jump could not
        // show. No network pass runs in between.
        for (int32_t i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            player.legacyXmlSockets().checkDeadlines();
        }
    }
    // The calls heard after the first "from" ones. "from" must not exceed the present count;
    // callers pass an earlier size of heard, or 1 to skip the onConnect entry.
    std::vector<std::string> since(size_t from) const
    {
        return { heard.begin() + static_cast<long>(from), heard.end() };
    }

    // The order of the members matters: the two players are built from the fixture's collector,
    // and the context keeps the address of the origin, so each is declared after what it uses and
    // destroyed before it.
    tbgc::test::GCFixture fixture;
    VirtualClock clock;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    test::ClassicTestPlayer classic { fixture.gc, 10 };
    test::NativeCallHarness calls { classic };
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    std::vector<std::string> heard;
};

TEST_F(LegacyXmlSocketTest, TheTimeOutIsClampedAndArgumentsAreCheckedFirst)
{
    // An unset value gives 20000 ms. Others are held between 250 and 600000, so 100 and -4 both
    // become 250, 10000000 becomes 600000, and 5000 passes unchanged.
    const std::pair<const char*, int32_t> timeouts[] = { { nullptr, 20000 }, { "100", 250 }, { "250", 250 },
        { "5000", 5000 }, { "10000000", 600000 }, { "-4", 250 } };
    for (auto [value, expected] : timeouts) {
        ScriptObject* socket = classic.object();
        if (value)
            SetMemberByName(socket, "timeout", number(std::stoi(value)), 0);
        EXPECT_EQ(LegacyXmlSockets::connectTimeout(classic, socket), expected) << (value ? value : "unset");
    }

    ScriptObject* socket = newSocket();
    // A connect takes exactly two arguments, and 65536 is one above the highest port. Refusals
    // show in the returned value alone: the checks at the end want the socket idle and no handler
    // called.
    EXPECT_EQ(connect(socket, { text("127.0.0.1") }), "false") << "one argument";
    EXPECT_EQ(connect(socket, { text("127.0.0.1"), number(1), number(2) }), "false") << "three arguments";
    EXPECT_EQ(connect(socket, { text("127.0.0.1"), number(65536) }), "false");
    EXPECT_EQ(connect(classic.array(), { text("127.0.0.1"), number(80) }), "false") << "not a plain object";
    // Without a transport, send and close do nothing.
    calls.call(kXmlSocketClass, kSend, socket, { text("x") });
    calls.call(kXmlSocketClass, kClose, socket);
    EXPECT_EQ(socket->kind(), LegacyXmlSockets::kIdle);
    EXPECT_TRUE(heard.empty());
}

// Remote content: nothing connects before the socket policy allows it; a second connect while the
// check is pending is refused.
TEST_F(LegacyXmlSocketTest, NoConnectionOpensBeforeThePolicyAllows)
{
    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 8);
    LoopbackListener target;
    PolicyServer silent("", false);
    player.policyFiles().setSocketMasterPort(silent.port);
    ScriptObject* socket = newSocket();
    EXPECT_EQ(connectTo(socket, target.port), "true");
    EXPECT_EQ(socket->kind(), LegacyXmlSockets::kCheckPending);
    EXPECT_EQ(connectTo(socket, target.port), "false") << "a check is pending";
    // Waits until the check has reached the policy server, so that the 200 ms after it observe a
    // check in progress and not one still to start.
    ASSERT_TRUE(pump([&] { return silent.connections() > 0; }));
    pumpFor(200);
    EXPECT_EQ(target.accept(), -1) << "no connect before the policy answer";
    // The deadline abandons the check and reports the failure.
    run(20000);
    // This socket has no "timeout" member, so the default of 20000 ms ran out. A single entry also
    // shows that the refused second connect called no handler.
    EXPECT_EQ(heard, std::vector<std::string> { "onConnect:false" });
}

TEST_F(LegacyXmlSocketTest, TwoTextsAndOneZeroByteGoThroughAnEchoPeerOnceThePolicyAllows)
{
    if (!test::haveSocat())
        GTEST_SKIP() << "socat is not installed";
    // The host in this URL is what the empty host in the connect below resolves to, so it has to
    // be the address the echo peer listens on.
    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 8);
    test::LoopbackPeer echo = test::startTcpEchoPeer(test::freeLoopbackTcpPort());
    // Connecting before the peer listens would be refused, and a refusal is reported only at the
    // deadline. pump() never moves the virtual clock, so the test would wait in vain.
    ASSERT_TRUE(test::waitForTcpListener(echo.port()));
    PolicyServer open(kOpenPolicy);
    player.policyFiles().setSocketMasterPort(open.port);
    ScriptObject* socket = newSocket();
    // An empty host is the movie's own.
    EXPECT_EQ(connect(socket, { text(""), number(echo.port()) }), "true");
    ASSERT_TRUE(pump([&] { return !heard.empty(); }));
    // The virtual clock has not moved since the connect, so this report cannot come from the
    // deadline.
    EXPECT_EQ(heard, std::vector<std::string> { "onConnect:true" }) << "a success is reported at once";
    EXPECT_EQ(open.requests().size(), 1u);
    EXPECT_EQ(socket->kind(), LegacyXmlSockets::kAttached);

    // The two texts of one send are joined and share one zero byte, so the echo comes back as one
    // message. A zero byte after each text would give one onData call more than the three entries
    // awaited below.
    calls.call(kXmlSocketClass, kSend, socket, { text("<a/>"), text("<b x=\"1\"/>") });
    calls.call(kXmlSocketClass, kSend, socket, { number(42) });
    ASSERT_TRUE(pump([&] { return heard.size() == 3; }));
    EXPECT_EQ(since(1), (std::vector<std::string> { "onData:<a/><b x=\"1\"/>", "onData:42" }));
    EXPECT_EQ(classic.classic().stack.count(), 0) << "each handler's result was popped";

    // The deadline has nothing left to report.
    run(20001);
    EXPECT_EQ(heard.size(), 3u);
    calls.call(kXmlSocketClass, kClose, socket);
    EXPECT_EQ(socket->kind(), LegacyXmlSockets::kIdle);
    // Gives the network pass time to notice the closed connection, since a wrong onClose would
    // come from there and not from the close call itself.
    pumpFor(50);
    EXPECT_EQ(heard.size(), 3u) << "a script's close reports nothing";
}

TEST_F(LegacyXmlSocketTest, MessagesArriveAtTheirZeroByteDecodedByContentVersion)
{
    struct Step {
        const char* name;
        // Each chunk is one send. Literals holding zero bytes carry the s suffix, without which
        // the string would end at the first zero. A literal is split before the letter a where a
        // hex escape would otherwise take it as a digit.
        std::vector<std::string> chunks;
        std::vector<std::string> calls;
    };
    // The steps share one connection and depend on their order: the first leaves "<c" unfinished
    // and the second completes it. Framing goes by bytes and decoding by whole messages, so 2D 4E
    // after the mark FF FE becomes U+4E2D, and an é split into C3 and A9 still arrives whole.
    const Step later[] = {
        { "two and a half", { "<a/>\0<b/>\0<c"s }, { "onData:<a/>", "onData:<b/>" } },
        { "the half completed", { "/>\0"s }, { "onData:<c/>" } },
        { "two zero bytes", { "\0\0"s }, { "onData:", "onData:" } },
        { "byte by byte", { "<", "x", "/", ">", "\0"s }, { "onData:<x/>" } },
        { "UTF-16 little-endian", { "\xFF\xFE\x2D\x4E\0"s }, { "onData:\xE4\xB8\xAD" } },
        { "UTF-16 big-endian", { "\xFE\xFF\x4E\x2D\0"s }, { "onData:\xE4\xB8\xAD" } },
        { "UTF-8", { "h\xC3", "\xA9\0"s }, { "onData:h\xC3\xA9" } },
    };
    // Content of version 5: the bytes as they are (each one character).
    const Step older[] = {
        { "Latin-1 bytes", { "\xE9t\xE9\0"s }, { "onData:\xC3\xA9t\xC3\xA9" } },
        { "no byte-order mark",
            { "\xFF\xFE"
              "a\0"s },
            { "onData:\xC3\xBF\xC3\xBE"
              "a" } },
    };
    for (int32_t version : { 10, 5 }) {
        // The version picks the decoding. At 5 the byte E9 is the character U+00E9, expected here
        // as the UTF-8 bytes C3 A9, and FF FE are two characters rather than a byte-order mark.
        classic.version = version;
        LoopbackListener server;
        ScriptObject* socket = newSocket();
        ASSERT_EQ(connectTo(socket, server.port), "true");
        ASSERT_TRUE(pump([&] { return !heard.empty(); }));
        int peer = server.accept();
        ASSERT_NE(peer, -1);
        heard.clear();
        // The two arrays differ in length and so in type; copying each to a vector gives both
        // branches one type. The loop keeps that temporary alive until it ends.
        for (const Step& step : version == 5 ? std::vector<Step>(std::begin(older), std::end(older))
                                             : std::vector<Step>(std::begin(later), std::end(later))) {
            size_t before = heard.size();
            for (const std::string& chunk : step.chunks) {
                ASSERT_EQ(::send(peer, chunk.data(), chunk.size(), 0), static_cast<ssize_t>(chunk.size()));
                // Lets the player read this chunk before the next is sent; TCP could otherwise
                // deliver several as one and the split would go untested.
                pumpFor(20);
            }
            ASSERT_TRUE(pump([&] { return heard.size() >= before + step.calls.size(); })) << step.name;
            // pump() returns as soon as enough calls are heard, so this extra time lets a surplus
            // one arrive and fail the exact comparison.
            pumpFor(20);
            EXPECT_EQ(since(before), step.calls) << version << " " << step.name;
        }
        // The peer closes: "onClose".
        ::close(peer);
        size_t before = heard.size();
        ASSERT_TRUE(pump([&] { return heard.size() > before; }));
        EXPECT_EQ(since(before), std::vector<std::string> { "onClose" });
        // The next round takes a non-empty list as its sign that the connect succeeded, so the
        // onClose entry must not remain.
        heard.clear();
    }
}

// A connection the server refuses is reported by "onConnect"(false) only when the time-out expires.
TEST_F(LegacyXmlSocketTest, ARefusedConnectionIsReportedOnlyAtTheTimeOut)
{
    int32_t closedPort = PolicyServer::freePort();
    ScriptObject* socket = newSocket();
    SetMemberByName(socket, "timeout", number(100), 0);
    EXPECT_EQ(connectTo(socket, closedPort), "true");
    // Real time well beyond the 250 ms time-out passes here, yet the deadline does not come nearer
    // because the virtual clock is still.
    pumpFor(300);
    EXPECT_TRUE(heard.empty()) << "the refusal waits for the deadline";
    // 249 steps and then one more enclose the deadline: the report must come with the 250th
    // millisecond and not before.
    run(249);
    EXPECT_TRUE(heard.empty()) << "100 ms was raised to 250";
    run(1);
    EXPECT_EQ(heard, std::vector<std::string> { "onConnect:false" });
    EXPECT_EQ(socket->kind(), LegacyXmlSockets::kIdle) << "the transport was let go";
    run(1000);
    EXPECT_EQ(heard.size(), 1u);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// An object collected while connected takes its connection with it; one collected while its policy
// check waits is forgotten at the deadline. Neither hears anything afterwards.
TEST_F(LegacyXmlSocketTest, ACollectedSocketClosesItsConnectionAndIsForgotten)
{
    LoopbackListener server;
    // The pointer to the socket lives in the lambda's own frame, which has ended before the
    // collection, so the test body holds no reference. A failing ASSERT inside leaves just the
    // lambda, not the test.
    [&] {
        ScriptObject* socket = newSocket();
        ASSERT_EQ(connectTo(socket, server.port), "true");
        ASSERT_TRUE(pump([&] { return !heard.empty(); }));
    }();
    int peer = server.accept();
    ASSERT_NE(peer, -1);
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    pollfd wait = { peer, POLLIN, 0 };
    // No pump runs between the collection and this wait, so the collection itself must close the
    // connection. Waiting data would also make the peer readable, hence the recv below, where 0
    // means an orderly close.
    ASSERT_EQ(::poll(&wait, 1, 2000), 1) << "the connection was not closed";
    char byte;
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0) << "the peer sees the close";
    ::send(peer, "late\0", 5, 0);
    ::close(peer);
    pumpFor(50);
    EXPECT_EQ(heard, std::vector<std::string> { "onConnect:true" });

    useContext(kSandboxRemote, "http://127.0.0.1/movie.swf", 8);
    PolicyServer silent("", false);
    player.policyFiles().setSocketMasterPort(silent.port);
    [&] {
        ScriptObject* socket = newSocket();
        ASSERT_EQ(connectTo(socket, server.port), "true");
    }();
    ASSERT_TRUE(pump([&] { return silent.connections() > 0; }));
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    run(20001);
    // The one entry is the first socket's onConnect:true; the second would have added
    // onConnect:false at its deadline of 20000 ms.
    EXPECT_EQ(heard.size(), 1u) << "nothing reported for a collected object";
}

} // namespace
} // namespace tapestry
