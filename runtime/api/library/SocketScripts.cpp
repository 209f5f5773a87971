// The scripted halves of the server and datagram sockets of lumen.net: thin forwarding to their
// natives.

#include "generated/api/ApiLibrary/DatagramSocket.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/ServerSocket.h"
#include "runtime/api/natives/DatagramSocketObject.h"
#include "runtime/api/natives/ServerSocketObject.h"

namespace mvmplus::api::compiled {

using tapestry::ServerSocketClass;
using tapestry::ServerSocketObject;

void ServerSocket_constructor(ServerSocketObject* self, MethodEnv*)
{
    self->checkConstruction();
    native::EventDispatcher_ctor(self, nullptr);
}

void ServerSocket_classInit(ServerSocketClass*, MethodEnv*) { }

void ServerSocket_bind(ServerSocketObject* self, int32_t localPort, String* localAddress, MethodEnv*)
{
    native::ServerSocket_internalBind(self, localPort, localAddress);
}

void ServerSocket_listen(ServerSocketObject* self, int32_t backlog, MethodEnv*)
{
    native::ServerSocket_internalListen(self, backlog);
}

void ServerSocket_close(ServerSocketObject* self, MethodEnv*) { native::ServerSocket_internalClose(self); }

bool ServerSocket_bound_get(ServerSocketObject* self, MethodEnv*) { return native::ServerSocket_internalBound(self); }

bool ServerSocket_listening_get(ServerSocketObject* self, MethodEnv*)
{
    return native::ServerSocket_internalListening(self);
}

} // namespace mvmplus::api::compiled

namespace mvmplus::api::compiled {

using tapestry::DatagramSocketClass;
using tapestry::DatagramSocketObject;

void DatagramSocket_constructor(DatagramSocketObject* self, MethodEnv*)
{
    self->checkConstruction();
    native::EventDispatcher_ctor(self, nullptr);
}

void DatagramSocket_classInit(DatagramSocketClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
