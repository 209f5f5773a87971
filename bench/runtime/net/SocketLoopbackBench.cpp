// 64 MB through a script Socket over loopback TCP in 4 KB writes and 4 KB reads (writeBytes, flush,
// the player's network pass, readBytes), beside a plain POSIX socket doing the same send and recv
// calls. Both talk to the same echo thread on the other end, so bytes per second compare the
// Socket's buffering and passes with the bare system calls.
#include "generated/api/ApiLibrary/Ids/Socket.h"
#include "generated/api/ApiLibrary/Socket.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/SocketObject.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/SocketTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tapestry;
using mvmplus::Atom;
namespace native = mvmplus::api::native;

// Must remain a multiple of kChunk (here 16384 chunks), since the script loop reads whole chunks
// only and would wait forever for a shorter remainder.
constexpr int64_t kTotal = 64 << 20;
constexpr uint32_t kChunk = 4096;
// Writes wait while this much is still unsent or unread, so neither side's buffer grows without end.
constexpr int64_t kInFlight = 256 << 10;

using QuietPlayer = test::QuietTestPlayer;

// Echoes every byte of each connection back on it, one connection at a time, on its own thread.
class EchoPeer {
public:
    // The thread starts running run() during construction. m_thread is therefore declared last,
    // after the listener and the stop flag that run() uses.
    EchoPeer()
        : m_thread([this] { run(); })
    {
    }
    // run() tests the flag only between connections, so the join waits until the connection being
    // served has ended.
    ~EchoPeer()
    {
        m_stop = true;
        m_thread.join();
    }
    int32_t port() const { return m_listener.port; }

private:
    void run()
    {
        std::vector<char> buffer(65536);
        while (!m_stop) {
            int fd = m_listener.accept();
            if (fd == -1)
                continue;
            ssize_t got;
            // A result of 0 means that the other end has closed, and a negative one is an error;
            // either ends this connection and returns to accepting.
            while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
                // send may take only part of the data, so the loop continues from where it
                // stopped: with 4096 received and 1000 sent, the next call offers the remaining
                // 3096. MSG_NOSIGNAL turns a write to a closed connection into an error return
                // instead of a SIGPIPE that would end the process.
                for (ssize_t sent = 0; sent < got;) {
                    ssize_t n = ::send(fd, buffer.data() + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
            }
            ::close(fd);
        }
    }

    LoopbackListener m_listener;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Member order matters here. The registry precedes the player that takes its address, and held
// precedes the root that registers it, so destruction in reverse order removes each user before
// what it uses.
struct World {
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    Atom held[2] = { mvmplus::undefinedAtom, mvmplus::undefinedAtom };
    std::unique_ptr<tbgc::GCRoot> root;
    EchoPeer peer;

    World()
    {
        core = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
        toplevel = core->createPlayerToplevel();
        // The origin is filled in before the context is built, as the context's constructor
        // receives its address.
        origin.kind = kSandboxApplication;
        origin.isApplication = true;
        origin.url.set("app:/bench.mov");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/bench.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        // The size covers both atoms of held, so an object stored in either slot stays reachable
        // for the collector.
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, held, sizeof held);
    }
    // The destructor body runs before the members are destroyed, so the player stops pointing at
    // the context before it goes away.
    ~World() { player.securityContexts().setCurrent(nullptr); }

    // The argument count is 0 although argv has one element: slot 0 carries the class itself as
    // the receiver.
    Atom construct(mvmplus::ClassClosure* cls)
    {
        Atom argv[1] = { cls->toAtom() };
        return cls->construct(0, argv);
    }
};

// Built on first use, shared by both benchmarks and never deleted, so ~World and the join in
// ~EchoPeer do not run at exit.
World& world()
{
    static World* made = new World();
    return *made;
}

void BM_ScriptSocketLoopback(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        auto* socket = SocketObject::fromAtom(w.construct(w.toplevel->apiClass(mvmplus::api::ClassNumber::Socket)));
        // The socket is rooted before the ByteArray is constructed, since that allocation may
        // start a collection. Storing here also drops the previous iteration's socket.
        w.held[0] = socket->toAtom();
        auto* chunk = static_cast<mvmplus::ByteArrayObject*>(
            mvmplus::atomObject(w.construct(w.toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray))));
        w.held[1] = chunk->toAtom();
        std::vector<uint8_t> bytes(kChunk, 0x5a);
        // Gives the array its 4096 bytes before the first writeBytes. Later reads put echoed data
        // back over the same range, and as each byte is 0x5a the contents do not change.
        chunk->buffer().write(bytes.data(), kChunk);
        native::Socket_internalConnect(socket, w.core->newStringUTF8("127.0.0.1", -1), w.peer.port());
        while (!native::Socket_connected_get(socket))
            w.player.serviceNetworkObjects();
        int64_t sent = 0, received = 0;
        while (received < kTotal) {
            // At most 64 chunks are outstanding: with 262144 bytes sent and none received the test
            // fails, and writing resumes once one chunk has been read back.
            if (sent < kTotal && sent - received < kInFlight) {
                native::Socket_writeBytes(socket, chunk, 0, kChunk);
                native::Socket_flush(socket);
                sent += kChunk;
            }
            // The pass runs on every turn, even when nothing was written, because the echoed bytes
            // still have to be brought in.
            w.player.serviceNetworkObjects();
            while (native::Socket_bytesAvailable_get(socket) >= kChunk) {
                native::Socket_readBytes(socket, chunk, 0, kChunk);
                received += kChunk;
            }
        }
        native::Socket_internalClose(socket);
        // Messages left by the close are drained and finished network objects reaped before the
        // next iteration opens another socket. This is inside the timed loop, as connecting is.
        w.player.drainAsyncMessages(0);
        w.registry.reapFinished(&w.player);
    }
    // Each byte counts once although it travels out and back; the POSIX benchmark counts the same
    // way.
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_ScriptSocketLoopback)->Unit(benchmark::kMillisecond);

void BM_PosixSocketLoopback(benchmark::State& state)
{
    World& w = world();
    std::vector<char> chunk(kChunk, 0x5a);
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Disables Nagle's algorithm, so small segments are not held back waiting for
        // acknowledgements.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(w.peer.port()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("no connection");
            break;
        }
        int64_t sent = 0, received = 0;
        while (received < kTotal) {
            if (sent < kTotal && sent - received < kInFlight) {
                // One thread both sends and receives, so a blocking send on full buffers could
                // stop the recv that would empty them. A full buffer gives -1 and a partial send a
                // smaller count; only positive results are added.
                ssize_t n = ::send(fd, chunk.data(), kChunk, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    sent += n;
            }
            // Returns -1 at once when nothing has arrived, and the loop tries again. Any length up
            // to 4096 counts here, not just whole chunks.
            ssize_t n = ::recv(fd, chunk.data(), kChunk, MSG_DONTWAIT);
            if (n > 0)
                received += n;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_PosixSocketLoopback)->Unit(benchmark::kMillisecond);

} // namespace
