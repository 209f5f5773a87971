// libFuzzer target: a script FileStream over fuzzed file bytes. The input is a count byte, that many
// operation bytes, then the file's bytes; the file is written to a temporary folder and opened for
// reading by a FileStream of an application-sandbox player, and each operation byte picks a read
// (readUTF, readMultiByte with one of six character sets and a length from the byte, readObject in
// AMF3 or AMF0, readUTFBytes, readInt, readDouble, the byte order, a seek). Reads past the end
// raise EOFError, bad encodings their own errors; nothing may crash, read outside the file or hang.
// One player and VM core serve every input.
#include "fuzz/PlayerFuzzSupport.h"
#include "fuzz/ScratchFolder.h"
#include "generated/api/ApiLibrary/FileStream.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileStream.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/FileStreamScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/DataIOBase.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using mvmplus::Atom;
namespace native = mvmplus::api::native;

struct Started : tapestry::fuzz::StartedPlayer {
    Started()
    {
        folder = tapestry::fuzz::scratchFolder("tapestry-stream-fuzz");
        tapestry::setDataRoot(folder.string());
        origin.kind = tapestry::kSandboxApplication;
        origin.url.set("app:/main.mov");
        context = std::make_unique<tapestry::SecurityContext>(
            &player->securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player->securityContexts().setCurrent(context.get());
    }

    std::filesystem::path folder;
    tapestry::SecurityOrigin origin;
    std::unique_ptr<tapestry::SecurityContext> context;
};

const char* const kCharSets[] = { "utf-8", "iso-8859-1", "unicode", "utf-16be", "shift_jis", "gb2312" };

// One read; a script error it raises ends only that read.
void step(Started& started, tapestry::FileStreamScriptObject* stream, uint8_t op)
{
    tapestry::PlayerMvmCore* core = started.core.get();
    mvmplus::ExceptionFrame frame(core);
    try {
        switch (op & 15) {
        case 0:
            native::FileStream_readUTF(stream);
            break;
        case 1:
        case 2:
            native::FileStream_readMultiByte(
                stream, op >> 4, core->internConstantString(kCharSets[(op >> 4) % std::size(kCharSets)]));
            break;
        case 3:
            native::FileStream_objectEncoding_set(stream, 3);
            native::FileStream_readObject(stream);
            break;
        case 4:
            native::FileStream_objectEncoding_set(stream, 0);
            native::FileStream_readObject(stream);
            break;
        case 5:
            native::FileStream_readUTFBytes(stream, op >> 4);
            break;
        case 6:
            native::FileStream_readInt(stream);
            break;
        case 7:
            native::FileStream_readDouble(stream);
            break;
        case 8:
            native::FileStream_endian_set(
                stream, core->internConstantString((op >> 4) & 1 ? "littleEndian" : "bigEndian"));
            break;
        case 9:
            native::FileStream_position_set(stream, op >> 4);
            break;
        default:
            native::FileStream_readMultiByte(stream, op, core->internConstantString("utf-8"));
            break;
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
}

void run(Started& started, const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    size_t ops = std::min<size_t>(data[0] & 31, size - 1);
    const uint8_t* opBytes = data + 1;
    std::string path = (started.folder / "input.bin").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1 + ops), static_cast<std::streamsize>(size - 1 - ops));
    }
    void* held[2] = {};
    tbgc::GCRoot root(started.gc, held, sizeof(held));
    mvmplus::ExceptionFrame frame(started.core.get());
    try {
        mvmplus::ClassClosure* streams = started.toplevel->apiClass(mvmplus::api::ClassNumber::FileStream);
        Atom argv[1] = { streams->toAtom() };
        auto* stream = tapestry::FileStreamScriptObject::fromAtom(streams->construct(0, argv));
        held[0] = stream;
        tapestry::FileReferenceObject* file = tapestry::FileReferenceObject::newFile(stream, &path);
        held[1] = file;
        native::FileStream_open(stream, file, started.core->internConstantString("read"));
        for (size_t i = 0; i < ops; ++i)
            step(started, stream, opBytes[i]);
        native::FileStream_close(stream);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
    started.player->drainAsyncMessages(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Started* started = new Started();
    run(*started, data, std::min<size_t>(size, 16384));
    return 0;
}
