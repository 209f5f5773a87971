// ServerSocket and DatagramSocket in script over real sockets on loopback: binding rules and
// errors, closing, and datagrams through an independent echo peer (socat, skipped when absent).

#include "generated/api/ApiLibrary/Ids/DatagramSocket.h"
#include "generated/api/ApiLibrary/Ids/ServerSocket.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "platform/host/net/BsdDatagramSocket.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/CallStackNode.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/UdpEchoPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// Fixture for script sockets: it installs the real datagram implementation and makes an
// application context current, then offers helpers that record what a socket dispatches. Events
// reach the vectors below while the player drains its messages, so a test has to drain before it
// judges what was or was not heard.
class SocketsInScript : public test::PlayerCoreTest {
protected:
    explicit SocketsInScript(bool debugging = false)
        : test::PlayerCoreTest(debugging)
    {
        // Script datagram sockets get their platform socket from this service, so it has to be in
        // place before a test binds, receives or sends.
        player.platformServices().datagramSocket = [](ASyncPlayer* owner, ASyncManager* targets) -> DatagramReceiver* {
            return BsdDatagramSocket::create(owner, targets);
        };
        // The socket constructors refuse content outside the application sandbox with error 3205,
        // so the default context here is an application one.
        origin.kind = kSandboxApplication;
        origin.url.set("app:/main.mov");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    // The player is a base class member and outlives the context, so the pointer to it is cleared
    // before the context is destroyed.
    ~SocketsInScript() override { player.securityContexts().setCurrent(nullptr); }

    Atom newSocket(uint32_t number) { return hold(construct(number)); }
    Atom port(int32_t value) { return mvmplus::intAtom(core.get(), value); }
    // The error id a call raises (-1: none).
    int32_t raised(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    // The types of the events the object dispatches from now on, in order.
    void listen(Atom target, std::initializer_list<const char*> types)
    {
        // One function serves all the types, so heard keeps the arrival order across types. The
        // event is argv[1], because argv[0] holds the receiver.
        Atom listener = nativeFunction([this](int32_t, Atom* argv) {
            heard.push_back(text(get(argv[1], "type")));
            if (heard.back() == "data") {
                Atom data = get(argv[1], "data");
                auto* bytes = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(data));
                // The length is passed explicitly, so a payload with zero bytes in it is kept
                // whole. Each data event adds one entry here and one to sources, which keeps equal
                // indexes paired.
                datagrams.emplace_back(reinterpret_cast<const char*>(bytes->buffer().data()), bytes->buffer().length());
                sources.push_back(text(get(argv[1], "srcAddress")) + ":" + text(get(argv[1], "srcPort")));
            }
            return mvmplus::undefinedAtom;
        });
        for (const char* type : types)
            EventDispatcherObject::fromAtom(target)->addEventListener(core->internConstantString(type),
                static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(listener)), false, 0, false);
    }
    Atom newByteArray(const std::string& bytes)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        // Slot 0 carries the receiver, here the class itself, and the count of 0 passed to
        // construct leaves it out.
        Atom argv[1] = { cls->toAtom() };
        Atom array = hold(cls->construct(0, argv));
        static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(array))
            ->buffer()
            .write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return array;
    }
    // Runs the player's messages until done answers true or about five seconds have passed.
    bool drainUntil(const std::function<bool()>& done)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The predicate is asked before the first drain, so a condition that already holds costs
        // no wait.
        while (!done() && std::chrono::steady_clock::now() < end) {
            player.drainAsyncMessages(10);
            // The pause lets the accept thread or the echo peer make progress between two drains.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The predicate runs once more after the loop, even when it has just answered true. One
        // with side effects, such as connecting or sending, therefore acts again after its first
        // success and must tolerate that.
        return done();
    }

    // Declared before the context that points to it, so it is destroyed after it.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    std::vector<std::string> heard;
    std::vector<std::string> datagrams;
    std::vector<std::string> sources;
};

// Walks one server socket through unbound, bound, listening and closed. The order of the calls
// matters, since error 2002 reports a call made in the wrong state while 2003, 2004 and 2006
// report a bad argument.
TEST_F(SocketsInScript, ServerSocketsBindWhatTheScriptNamesAndCloseOnce)
{
    Atom server = newSocket(Ids::ServerSocket);
    listen(server, { "close" });
    EXPECT_EQ(raised([&] { callMethod(server, "listen"); }), 2002) << "not bound";
    // 65536 is one past the largest port, 65535.
    EXPECT_EQ(raised([&] { callMethod(server, "bind", { port(65536), stringAtom("127.0.0.1") }); }), 2003);
    // A host name is refused: the address has to be numeric.
    EXPECT_EQ(raised([&] { callMethod(server, "bind", { port(0), stringAtom("localhost") }); }), 2004);
    // This bind succeeds, which also shows that the two refused ones left the socket unbound;
    // otherwise it would raise 2002 like the later bind.
    EXPECT_EQ(raised([&] { callMethod(server, "bind", { port(0), stringAtom("") }); }), -1);
    EXPECT_EQ(text(get(server, "localAddress")), "0.0.0.0");
    EXPECT_GT(number(server, "localPort"), 0) << "the system chose the port";
    EXPECT_TRUE(mvmplus::atomToBoolean(get(server, "bound")));
    EXPECT_EQ(raised([&] { callMethod(server, "bind", { port(0), stringAtom("127.0.0.1") }); }), 2002);
    // A negative backlog is refused without harm to the socket, as the next listen succeeds.
    EXPECT_EQ(raised([&] { callMethod(server, "listen", { port(-1) }); }), 2006);
    EXPECT_EQ(raised([&] { callMethod(server, "listen"); }), -1);
    EXPECT_TRUE(mvmplus::atomToBoolean(get(server, "listening")));
    EXPECT_EQ(raised([&] { callMethod(server, "close"); }), -1);
    EXPECT_EQ(raised([&] { callMethod(server, "close"); }), 2002);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(server, "listening")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(server, "localAddress")));
    EXPECT_EQ(raised([&] {
        callMethod(server, "bind", { port(0), stringAtom("127.0.0.1") });
    }),
        2002)
        << "closed is final";
    // An event queued by close would be delivered here, so the check after it is not merely too
    // early.
    player.drainAsyncMessages(10);
    EXPECT_TRUE(heard.empty()) << "a script's close dispatches nothing";

    if (hasIpv6Loopback()) {
        Atom v6 = newSocket(Ids::ServerSocket);
        callMethod(v6, "bind", { port(0), stringAtom("::1") });
        EXPECT_EQ(text(get(v6, "localAddress")), "::1");
        callMethod(v6, "close");
        // An IPv6 socket is IPv6-only: the IPv4 wildcard of its port stays free.
        Atom any6 = newSocket(Ids::ServerSocket);
        // The system picks the port for the IPv6 wildcard first, and that socket stays open while
        // the IPv4 one binds the same number. If it also covered IPv4, the second bind would find
        // the port in use.
        callMethod(any6, "bind", { port(0), stringAtom("::") });
        Atom any4 = newSocket(Ids::ServerSocket);
        EXPECT_EQ(raised([&] {
            callMethod(any4, "bind", { port(number(any6, "localPort")), stringAtom("0.0.0.0") });
        }),
            -1);
        callMethod(any4, "close");
        callMethod(any6, "close");
    }
}

// The accept thread takes a client's connection and hands it to the player's thread, where a script
// Socket takes it (SocketTest follows its bytes).
TEST_F(SocketsInScript, AListeningServerSocketAcceptsOnItsOwnThreadUntilClosed)
{
    Atom server = newSocket(Ids::ServerSocket);
    callMethod(server, "bind", { port(0), stringAtom("127.0.0.1") });
    // The helper port() just makes an integer; the argument of listen is a backlog, not a port.
    callMethod(server, "listen", { port(0) });
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Readable only after bind, because port 0 left the choice to the system.
    address.sin_port = htons(static_cast<uint16_t>(number(server, "localPort")));
    // The thread starts listening when it runs.
    int client = -1;
    // A connect may be refused until the accept thread listens, so it is retried, each time with a
    // new socket because one whose connect failed is not reliably reusable. Since drainUntil asks
    // once more after success, the client used below comes from that last call.
    ASSERT_TRUE(drainUntil([&] {
        if (client != -1)
            ::close(client);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        return ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }));
    // MSG_NOSIGNAL turns a connection closed by the other end into a failed send; without it
    // SIGPIPE could end the test process.
    ASSERT_EQ(::send(client, "hi", 2, MSG_NOSIGNAL), 2);
    // 20000 microseconds, so recv gives up after 20 ms instead of blocking for good.
    timeval wait { 0, 20000 };
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    player.drainAsyncMessages(10);
    // On an orderly close by the peer recv would return 0; with nothing to read it times out and
    // returns -1.
    EXPECT_EQ(::recv(client, &byte, 1, 0), -1) << "the accepted end stays open";
    ::close(client);

    // Nothing is drained between this close and the connect, so listening has to have ended by the
    // time close returns.
    callMethod(server, "close");
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "nothing listens";
    ::close(client);
}

TEST_F(SocketsInScript, OnlyApplicationContentMakesSockets)
{
    // Replaces the application context of the fixture, so the constructors below throw.
    makeRemoteContext();
    EXPECT_EQ(raised([&] { construct(Ids::ServerSocket); }), 3205);
    EXPECT_EQ(raised([&] { construct(Ids::DatagramSocket); }), 3205);
    // Both are supported from API version 31.
    for (auto [level, supported] : { std::pair { 30, false }, { 31, true } }) {
        // isSupported follows the API level alone: at 31 it is true even though this remote
        // content may not construct either class.
        player.testApiLevel = level;
        for (uint32_t cls : { Ids::ServerSocket, Ids::DatagramSocket })
            EXPECT_EQ(mvmplus::atomToBoolean(get(toplevel->apiClass(cls)->toAtom(), "isSupported")), supported)
                << level;
    }
}

// Argument errors come first and leave the socket untouched, which the unbound state and the
// refused close show. Then an implicit bind by receive takes it through the rest of its life.
TEST_F(SocketsInScript, DatagramSocketsCheckTheirArgumentsBeforeTheNetwork)
{
    Atom socket = newSocket(Ids::DatagramSocket);
    listen(socket, { "close", "data", "ioError" });
    // A wildcard address can be bound but is no destination, in IPv4 or in IPv6.
    EXPECT_EQ(raised([&] { callMethod(socket, "connect", { stringAtom("0.0.0.0"), port(9) }); }), 2004);
    EXPECT_EQ(raised([&] { callMethod(socket, "connect", { stringAtom("::"), port(9) }); }), 2004);
    // Port 0 means a free choice to bind, but connect needs a real port.
    EXPECT_EQ(raised([&] { callMethod(socket, "connect", { stringAtom("127.0.0.1"), port(0) }); }), 2003);
    EXPECT_EQ(raised([&] { callMethod(socket, "send", { mvmplus::nullObjectAtom }); }), 2007);
    Atom bytes = newByteArray("abc");
    // Offset 5 in 3 bytes becomes 3, which leaves 0 bytes, so a length of 1 is out of range.
    EXPECT_EQ(raised([&] {
        callMethod(socket, "send", { bytes, port(5), port(1), stringAtom("127.0.0.1"), port(9) });
    }),
        2006)
        << "an offset past the end is clamped to it";
    // Nothing to send sends nothing, and binds nothing.
    EXPECT_EQ(raised([&] { callMethod(socket, "send", { newByteArray("") }); }), -1);
    // Offset 3 is the end of the 3 bytes, so it is valid and leaves nothing to send.
    EXPECT_EQ(raised([&] { callMethod(socket, "send", { bytes, port(3), port(0) }); }), -1);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(socket, "bound")));
    EXPECT_EQ(raised([&] { callMethod(socket, "send", { bytes }); }), 2004) << "no destination";
    EXPECT_EQ(raised([&] { callMethod(socket, "close"); }), 2002) << "no platform socket yet";

    // Receiving unbound binds a system port on every address.
    EXPECT_EQ(raised([&] { callMethod(socket, "receive"); }), -1);
    EXPECT_TRUE(mvmplus::atomToBoolean(get(socket, "bound")));
    EXPECT_EQ(text(get(socket, "localAddress")), "0.0.0.0");
    EXPECT_GT(number(socket, "localPort"), 0);
    // The implicit bind counts like an explicit one and cannot be repeated.
    EXPECT_EQ(raised([&] { callMethod(socket, "bind", { port(0), stringAtom("127.0.0.1") }); }), 2002);
    if (hasIpv6Loopback()) {
        EXPECT_EQ(raised([&] {
            callMethod(socket, "connect", { stringAtom("::1"), port(9) });
        }),
            2002)
            << "an IPv6 peer of an IPv4 socket";
    }
    EXPECT_EQ(raised([&] { callMethod(socket, "close"); }), -1);
    EXPECT_EQ(raised([&] { callMethod(socket, "close"); }), 2002);
    EXPECT_EQ(raised([&] { callMethod(socket, "receive"); }), 2002) << "closed is final";
    player.drainAsyncMessages(10);
    EXPECT_TRUE(heard.empty());
}

TEST_F(SocketsInScript, DatagramsEchoThroughAnIndependentPeer)
{
    if (!test::haveSocat())
        GTEST_SKIP() << "socat is not installed";
    // The peer gets a port that was found free, and the test needs the number both to send to it
    // and to check the source of the replies.
    int echoPort = test::freeLoopbackUdpPort();
    std::string p = std::to_string(echoPort);
    test::LoopbackPeer echo = test::startUdpEchoPeer(echoPort);
    ASSERT_EQ(echo.port(), echoPort);

    Atom socket = newSocket(Ids::DatagramSocket);
    listen(socket, { "data", "close", "ioError" });
    callMethod(socket, "bind", { port(0), stringAtom("127.0.0.1") });
    callMethod(socket, "receive");
    Atom hello = newByteArray("--hello--");
    // UDP does not report a peer that is not ready yet, so the datagram is sent again until an
    // echo arrives. Several echoes may come back, so later checks look at the last datagram and
    // not at the count.
    ASSERT_TRUE(drainUntil([&] {
        // Offset 2 and length 5 cut the dashes off: bytes 2 to 6 of the nine are "hello".
        callMethod(socket, "send", { hello, port(2), port(5), stringAtom("127.0.0.1"), port(echoPort) });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        player.drainAsyncMessages(10);
        return !datagrams.empty();
    }));
    EXPECT_EQ(datagrams[0], "hello");
    EXPECT_EQ(sources[0], "127.0.0.1:" + p);

    // A zero-length datagram gives no event; the one after it does.
    int plain = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(number(socket, "localPort")));
    ::sendto(plain, "", 0, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::sendto(plain, "after", 5, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(plain);
    // The wait above has put at least one datagram in the vector, so back() is valid.
    ASSERT_TRUE(drainUntil([&] { return datagrams.back() == "after"; }));
    for (const std::string& datagram : datagrams)
        EXPECT_NE(datagram, "");

    // Connected, the socket sends without a destination and refuses one.
    callMethod(socket, "connect", { stringAtom("127.0.0.1"), port(echoPort) });
    EXPECT_TRUE(mvmplus::atomToBoolean(get(socket, "connected")));
    EXPECT_EQ(number(socket, "remotePort"), echoPort);
    // A destination given to a connected socket is an error of its own, 3225, whatever the
    // address.
    EXPECT_EQ(raised([&] {
        callMethod(socket, "send", { hello, port(0), port(0), stringAtom("127.0.0.1"), port(9) });
    }),
        3225);
    callMethod(socket, "send", { newByteArray("again") });
    ASSERT_TRUE(drainUntil([&] { return datagrams.back() == "again"; }));

    callMethod(socket, "close");
    player.drainAsyncMessages(10);
    // The socket listened for close and ioError too, so this shows that a script's close of a
    // datagram socket dispatches nothing.
    for (const std::string& type : heard)
        EXPECT_EQ(type, "data");
}

// The same fixture with the debugging flag passed to the player core.
class DebuggedSocketsInScript : public SocketsInScript {
protected:
    DebuggedSocketsInScript()
        : SocketsInScript(true)
    {
    }
};

// With a debugger attached a server socket keeps the stack of its making, for the reports of its
// unhandled events; a datagram socket keeps none.
TEST_F(DebuggedSocketsInScript, ServerSocketsKeepTheirCreationStack)
{
    // The frame must stay on the call stack while both sockets are made. It gives the server a
    // stack to keep and shows that the datagram socket's null does not come from an empty stack.
    mvmplus::CallStackNode frame(core.get(), mvmplus::pseudoFrameName(core.get(), "[made]"));
    EventDispatcherObject* server = EventDispatcherObject::fromAtom(newSocket(Ids::ServerSocket));
    EXPECT_NE(server->creationStack(), nullptr);
    EXPECT_EQ(EventDispatcherObject::fromAtom(newSocket(Ids::DatagramSocket))->creationStack(), nullptr);
}

} // namespace
} // namespace tapestry
