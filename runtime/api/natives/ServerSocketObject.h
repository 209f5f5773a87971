#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"

namespace mvmplus {
class CodeContext;
}

namespace tapestry {

class ServerSocketAcceptor;

// SecurityError 3205 unless the running code is application or runtime content: the check of the
// server and datagram socket constructors.
void checkSocketSandbox(mvmplus::BaseObject* object);

class ServerSocketClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.net::ServerSocket: a listening TCP socket of application content. Binding makes its
// acceptor, a message target of the player whose thread accepts connections and posts them here;
// stopping lets go of the acceptor, which the player reaps once its thread has ended. Closed is
// final.
class ServerSocketObject final : public EventDispatcherObject {
public:
    // Keeps the stack of its making while a debugger is attached.
    ServerSocketObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~ServerSocketObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // SecurityError 3205 unless the running code is application or runtime content.
    void checkConstruction();
    void bind(int32_t port, mvmplus::String* address);
    bool listen(int32_t backlog);
    void close();
    bool isListening() const { return m_listening; }
    bool isBound() const { return m_bound; }
    mvmplus::String* localAddress();
    int32_t localPort();

    // From the acceptor, on the player's thread.
    void connectionAccepted(int fd);
    // The code that made the server socket: its accepted sockets are made in it.
    mvmplus::CodeContext* codeContext() const { return m_codeContext; }
    void acceptorDestroyed(ServerSocketAcceptor* acceptor);

private:
    // Lets go of the acceptor; the "close" event only when a close is pending and events may run.
    void stop(bool dispatchClose);
    void dispatchCloseIfPending();

    ServerSocketAcceptor* m_acceptor = nullptr;
    bool m_listening = false;
    bool m_bound = false;
    bool m_closed = false;
    bool m_closePending = true;
    tbgc::GCMember<mvmplus::CodeContext> m_codeContext;
};

} // namespace tapestry
