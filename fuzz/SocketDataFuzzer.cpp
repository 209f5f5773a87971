// libFuzzer target: a script Socket's reads over bytes that arrive from its peer. The input is a
// count byte, that many operation bytes, then the bytes the peer sends: a connected pair of local
// sockets stands for the connection, one end accepted by the Socket as a server socket hands it over,
// the other written with the bytes, and the player's network pass takes them into the Socket's receive
// buffer. Each operation byte picks a read: readObject in AMF3 or AMF0, readUTF, readUTFBytes and
// readMultiByte with a length from the byte, readBytes, the number reads, the byte order. A read of
// more than arrived raises EOFError, bad encodings their own errors; nothing may crash or allocate
// more than the bytes that arrived call for. One player and VM core serve every input.
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Socket.h"
#include "generated/api/ApiLibrary/Socket.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/SocketObject.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/ClassClosure.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using mvmplus::Atom;
namespace native = mvmplus::api::native;

struct Started : tapestry::fuzz::StartedPlayer {
    Started()
    {
        origin.kind = tapestry::kSandboxApplication;
        origin.isApplication = true;
        origin.url.set("app:/main.mov");
        context = std::make_unique<tapestry::SecurityContext>(
            &player->securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player->securityContexts().setCurrent(context.get());
    }

    tapestry::SecurityOrigin origin;
    std::unique_ptr<tapestry::SecurityContext> context;
};

const char* const kCharSets[] = { "utf-8", "iso-8859-1", "unicode", "utf-16be", "shift_jis", "gb2312" };

// One read; a script error ends only that read.
void step(Started& started, tapestry::SocketObject* socket, mvmplus::ByteArrayObject* bytes, uint8_t op)
{
    tapestry::PlayerMvmCore* core = started.core.get();
    tapestry::fuzz::scriptErrorsOnly(started, [&] {
        switch (op & 15) {
        case 0:
        case 1:
            native::Socket_objectEncoding_set(socket, 3);
            native::Socket_readObject(socket);
            break;
        case 2:
            native::Socket_objectEncoding_set(socket, 0);
            native::Socket_readObject(socket);
            break;
        case 3:
            native::Socket_readUTF(socket);
            break;
        case 4:
            native::Socket_readUTFBytes(socket, op >> 4);
            break;
        case 5:
            native::Socket_readMultiByte(
                socket, op >> 4, core->internConstantString(kCharSets[(op >> 4) % std::size(kCharSets)]));
            break;
        case 6:
            native::Socket_readInt(socket);
            break;
        case 7:
            native::Socket_readDouble(socket);
            break;
        case 8:
            native::Socket_readFloat(socket);
            break;
        case 9:
            native::Socket_readBytes(socket, bytes, op >> 4, op >> 5);
            break;
        case 10:
            native::Socket_endian_set(socket, core->internConstantString((op >> 4) & 1 ? "littleEndian" : "bigEndian"));
            break;
        default:
            native::Socket_readMultiByte(socket, op, core->internConstantString("utf-8"));
            break;
        }
    });
}

void run(Started& started, const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    size_t ops = std::min<size_t>(data[0] & 31, size - 1);
    const uint8_t* opBytes = data + 1;
    const uint8_t* sent = data + 1 + ops;
    size_t sentSize = size - 1 - ops;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    void* held[2] = {};
    tbgc::GCRoot root(started.gc, held, sizeof(held));
    tapestry::fuzz::scriptErrorsOnly(started, [&] {
        mvmplus::ClassClosure* sockets = started.toplevel->apiClass(mvmplus::api::ClassNumber::Socket);
        Atom socketArgs[1] = { sockets->toAtom() };
        auto* socket = tapestry::SocketObject::fromAtom(sockets->construct(0, socketArgs));
        held[0] = socket;
        mvmplus::ClassClosure* arrays = started.toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom arrayArgs[1] = { arrays->toAtom() };
        auto* bytes = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(arrays->construct(0, arrayArgs)));
        held[1] = bytes;
        socket->attachAcceptedConnection(ends[0]);
        ends[0] = -1;
        if (sentSize && ::send(ends[1], sent, sentSize, MSG_NOSIGNAL) != static_cast<ssize_t>(sentSize))
            return;
        for (int pass = 0; pass < 8 && native::Socket_bytesAvailable_get(socket) < sentSize; ++pass)
            started.player->serviceNetworkObjects();
        for (size_t i = 0; i < ops; ++i)
            step(started, socket, bytes, opBytes[i]);
        if (socket->native())
            native::Socket_internalClose(socket);
    });
    if (ends[0] != -1)
        ::close(ends[0]);
    ::close(ends[1]);
    started.player->drainAsyncMessages(0);
    started.registry.reapFinished(started.player.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Started* started = new Started();
    run(*started, data, std::min<size_t>(size, 16384));
    return 0;
}
