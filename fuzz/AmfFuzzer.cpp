// libFuzzer target: arbitrary bytes read as AMF3 values and as AMF0 values (the reader of the
// byte streams' readObject, with the player's hooks), each value read then written back in the same
// encoding. Every input must end in values or a script error: short input in EOFError, bad markers
// and references in RangeError or ArgumentError, never a crash, a hang or an allocation that the
// input's length does not pay for; deep nesting ends in the stack overflow error. The builtin
// library is started once per process; each input's values become garbage for the collector.
#include "LibraryFuzzSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/PlayerAmf.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace mvmplus;

// The player's answers: content of version 10, no movie clips, XML documents made as XML.
struct FuzzPlayerServices final : AmfPlayerServices {
    int32_t contentVersion() override { return 10; }
    bool isMovieClip(BaseObject*) override { return false; }
    bool isXmlDocument(BaseObject*) override { return false; }
    Atom newXmlDocument(String* text) override
    {
        ClassClosure* xml = toplevel->builtinClass(builtin::ClassNumber::XML);
        Atom argv[2] = { xml->toAtom(), stringAtom(text) };
        return xml->construct(1, argv);
    }
    Toplevel* toplevel = nullptr;
};

// Reads values of one encoding until the input is used up, writing each back.
void exercise(Toplevel* toplevel, FuzzPlayerServices* services, const uint8_t* data, size_t size, bool amf3)
{
    ByteArrayBuffer input(toplevel);
    input.write(data, static_cast<uint32_t>(size));
    input.setPosition(0);
    ByteArrayBuffer output(toplevel);
    PlayerAmfDeserializer reader(toplevel, &input, services);
    PlayerAmfSerializer writer(toplevel, &output, services, true);
    if (!amf3)
        writer.setPropertyEncoding(0);
    while (input.bytesAvailable()) {
        Atom value = amf3 ? reader.readAmf3Value() : reader.readAmf0Value();
        if (amf3)
            writer.writeAmf3Value(value);
        else
            writer.writeAmf0Value(value);
    }
}

fuzz::StartedLibrary<>* started = nullptr;
FuzzPlayerServices services;

} // namespace

// The library is started before the first input, so that what start-up allocates does not count
// against an input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new fuzz::StartedLibrary<>();
    services.toplevel = started->toplevel;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MvmCore* core = started->core;
    // Room for the sanitizers' larger frames below the limit.
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    for (bool amf3 : { true, false })
        fuzz::runGuarded(core, [&] { exercise(started->toplevel, &services, data, size, amf3); });
    return 0;
}
