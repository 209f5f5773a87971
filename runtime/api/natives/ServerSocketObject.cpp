#include "runtime/api/natives/ServerSocketObject.h"

#include "generated/api/ApiLibrary/Ids/Socket.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/SocketObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/platform/ListenSocket.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/VmError.h"

#include <atomic>
#include <netdb.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tapestry {

// The accepting side of a bound server socket: owns the listening descriptor and the thread that
// accepts on it. Its owner lets go of it when the server socket stops; the player reaps it once it is
// cancelled and its thread has ended.
class ServerSocketAcceptor final : public NetworkASync {
public:
    static constexpr int32_t kStopWaitMs = 2000;

    ServerSocketAcceptor(CorePlayer* player, ServerSocketObject* owner)
        : NetworkASync(player, &player->registry())
        , m_owner(owner)
    {
    }
    ~ServerSocketAcceptor() override
    {
        if (ServerSocketObject* owner = m_owner) {
            m_owner = nullptr;
            owner->acceptorDestroyed(this);
        }
        stopAccepting();
    }

    bool isFinished() override { return m_threadEnded.load() && isCancelled(); }
    // The player's shutdown: the blocked accept returns.
    void abort() override { wakeAccept(); }

    ListenSocket& listening() { return m_listen; }
    ServerSocketObject* owner() const { return m_owner.load(); }
    void release() { m_owner = nullptr; }

    bool start(int32_t backlog, ThreadRegistry* threads)
    {
        if (m_thread.isRunning())
            return true;
        m_backlog = backlog;
        m_threadEnded.store(false);
        if (!m_thread.start(&ServerSocketAcceptor::acceptLoop, this, 2, "ServerSocketAcceptor", threads)) {
            m_threadEnded.store(true);
            return false;
        }
        return true;
    }

    // Sets the stop flag, wakes the accept, waits for the thread and closes the descriptor.
    void stopAccepting()
    {
        cancel();
        wakeAccept();
        if (m_thread.stop(kStopWaitMs))
            m_threadEnded.store(true);
        m_listen.close();
    }

    // The connection is taken as the code that made the server socket: its socket is made in that
    // code's security and code contexts.
    void deliver(int fd)
    {
        ServerSocketObject* owner = m_owner.load();
        CorePlayer* player = owner ? PlayerMvmCore::corePlayerFromObject(owner) : nullptr;
        if (!player) {
            ::close(fd);
            return;
        }
        SecurityContextScope scope(player->securityContexts(), owner->securityContext());
        std::optional<mvmplus::MethodFrame> running;
        if (mvmplus::CodeContext* context = owner->codeContext())
            running.emplace(owner->core(), context);
        owner->connectionAccepted(fd);
    }

private:
    class AcceptMessage final : public NetworkASyncMessageImpl {
    public:
        explicit AcceptMessage(int fd)
            : m_fd(fd)
        {
        }
        ~AcceptMessage() override
        {
            if (m_fd != -1)
                ::close(m_fd);
        }
        void run(NetworkASync* target) override
        {
            int fd = m_fd;
            m_fd = -1;
            static_cast<ServerSocketAcceptor*>(target)->deliver(fd);
        }

    private:
        int m_fd;
    };

    void wakeAccept()
    {
        if (m_listen.fd != -1)
            ::shutdown(m_listen.fd, SHUT_RDWR);
    }

    static int acceptLoop(void* argument)
    {
        auto* self = static_cast<ServerSocketAcceptor*>(argument);
        listenSocketListen(self->m_listen, self->m_backlog);
        while (!self->isCancelled() && !self->m_thread.isStopRequested()) {
            int fd = listenSocketAccept(self->m_listen);
            if (fd == -1)
                continue;
            // Posting to a cancelled target disposes the message, which closes the descriptor.
            self->postMessage(new AcceptMessage(fd));
        }
        self->m_threadEnded.store(true);
        return 0;
    }

    ListenSocket m_listen;
    std::atomic<ServerSocketObject*> m_owner;
    int32_t m_backlog = 0;
    TSafeThread m_thread { kThreadRoleGeneric };
    std::atomic<bool> m_threadEnded { true };
};

namespace {

PlayerToplevel* toplevelOf(ServerSocketObject* self) { return PlayerToplevel::of(self); }

} // namespace

ServerSocketObject::ServerSocketObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    m_codeContext = core()->currentCodeContext();
    captureCreationStack();
}

bool ServerSocketObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_codeContext.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

ServerSocketObject::~ServerSocketObject()
{
    // Collected: no event can run while the collector sweeps.
    stop(false);
}

void checkSocketSandbox(mvmplus::BaseObject* object)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(object);
    SecurityContext* context = toplevel->currentSecurityContext();
    int32_t sandbox = context ? context->getSandboxType() : -1;
    if (sandbox != kSandboxApplication && sandbox != kSandboxRuntime)
        toplevel->throwPlayerError(mvmplus::kClassSecurityError, kErrorApplicationSandboxOnly, {});
}

void ServerSocketObject::checkConstruction() { checkSocketSandbox(this); }

void ServerSocketObject::bind(int32_t port, mvmplus::String* address)
{
    PlayerToplevel* toplevel = toplevelOf(this);
    if (m_bound || m_closed || m_acceptor)
        toplevel->throwIOError(kErrorInvalidSocket);
    if (static_cast<uint32_t>(port) >= 65536)
        toplevel->throwPlayerError(mvmplus::kClassRangeError, kErrorInvalidSocketPort, {});
    std::string host = address ? mvmplus::utf8Text(address) : std::string();
    if (host.empty())
        host = "0.0.0.0";
    AddressInfoHolder resolved;
    addrinfo* first = resolveAddress(
        resolved, host.c_str(), port, AI_NUMERICHOST | AI_PASSIVE, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP);
    if (!first)
        toplevel->throwArgumentError(mvmplus::kErrorInvalidParameter);
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!player)
        toplevel->throwIOError(kErrorInvalidSocket);
    auto* acceptor = new ServerSocketAcceptor(player, this);
    m_acceptor = acceptor;
    m_closePending = true;
    // Only the first address is bound; the socket stays blocking and reuses no address.
    if (!listenSocketBind(acceptor->listening(), first)) {
        m_acceptor = nullptr;
        acceptor->release();
        acceptor->stopAccepting();
        toplevel->throwIOError(kErrorInvalidSocket);
    }
    m_bound = true;
}

bool ServerSocketObject::listen(int32_t backlog)
{
    PlayerToplevel* toplevel = toplevelOf(this);
    if (!m_bound || !m_acceptor)
        toplevel->throwIOError(kErrorInvalidSocket);
    if (backlog < 0)
        toplevel->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    if (!m_acceptor->start(backlog, nullptr))
        toplevel->throwIOError(kErrorInvalidSocket);
    m_listening = true;
    return true;
}

void ServerSocketObject::close()
{
    if (!m_acceptor)
        toplevelOf(this)->throwIOError(kErrorInvalidSocket);
    // A close the script asked for reports nothing.
    m_closePending = false;
    stop(true);
}

mvmplus::String* ServerSocketObject::localAddress()
{
    if (!m_acceptor)
        return nullptr;
    std::string text = m_acceptor->listening().localAddressText();
    return core()->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
}

int32_t ServerSocketObject::localPort() { return m_acceptor ? m_acceptor->listening().localPort() : 0; }

void ServerSocketObject::stop(bool dispatchClose)
{
    if (ServerSocketAcceptor* acceptor = m_acceptor) {
        m_acceptor = nullptr;
        acceptor->release();
        acceptor->stopAccepting();
        CorePlayer* player = dispatchClose ? PlayerMvmCore::corePlayerFromObject(this) : nullptr;
        if (player && !player->isClosing())
            dispatchCloseIfPending();
    }
    m_listening = false;
    m_bound = false;
    m_closed = true;
    m_closePending = false;
}

void ServerSocketObject::dispatchCloseIfPending()
{
    if (!m_closePending)
        return;
    m_closePending = false;
    dispatchSimpleEvent(core()->internConstantString("close"), false, false);
}

void ServerSocketObject::acceptorDestroyed(ServerSocketAcceptor* acceptor)
{
    if (m_acceptor != acceptor)
        return;
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (player && !player->isClosing())
        dispatchCloseIfPending();
    m_acceptor = nullptr;
    m_listening = false;
    m_bound = false;
    m_closed = true;
}

void ServerSocketObject::connectionAccepted(int fd)
{
    // The connection goes to a new script Socket, which the "connect" event hands to the listeners.
    PlayerToplevel* toplevel = toplevelOf(this);
    SocketObject* socket = nullptr;
    mvmplus::ExceptionFrame frame(core());
    try {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Socket);
        mvmplus::Atom argv[1] = { cls->toAtom() };
        socket = SocketObject::fromAtom(cls->construct(0, argv));
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        socket = nullptr;
    }
    if (!socket) {
        ::close(fd);
        return;
    }
    socket->attachAcceptedConnection(fd);
    dispatchServerSocketConnectEvent(socket);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ServerSocketClass;
using tapestry::ServerSocketObject;

bool ServerSocket_static_isSupported_get(ServerSocketClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    return player && tapestry::serverSocketSupported(player->apiLevel());
}

void ServerSocket_internalBind(ServerSocketObject* self, int32_t localPort, String* localAddress)
{
    self->bind(localPort, localAddress);
}

void ServerSocket_internalClose(ServerSocketObject* self) { self->close(); }

bool ServerSocket_internalListen(ServerSocketObject* self, int32_t backlog) { return self->listen(backlog); }

String* ServerSocket_localAddress_get(ServerSocketObject* self) { return self->localAddress(); }

int32_t ServerSocket_localPort_get(ServerSocketObject* self) { return self->localPort(); }

bool ServerSocket_internalListening(ServerSocketObject* self) { return self->isListening(); }

bool ServerSocket_internalBound(ServerSocketObject* self) { return self->isBound(); }

} // namespace mvmplus::api::native
