// libFuzzer target: the JSON parser, and the serializer over whatever it reads (with and without a
// gap). Every input must end in a value or SyntaxError 1132; deep nesting must end in the stack
// overflow error rather than a crash. The builtin library is started once per process (the parser
// makes objects and arrays of its classes); each input's values become garbage for the collector.
#include "LibraryFuzzSupport.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/JsonParser.h"
#include "runtime/vm/builtins/JsonSerializer.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using namespace mvmplus;

// Input layout: the text as UTF-8 bytes (a byte that starts no valid sequence stands for itself).
void exercise(MvmCore* core, Toplevel* toplevel, const uint8_t* data, size_t size)
{
    String* text = core->newStringUTF8(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    if (!text)
        return;
    Atom value = JsonParser::parse(toplevel, text);
    JsonSerializer(toplevel, nullptr, nullptr, nullptr, nullptr).stringify(value);
    JsonSerializer(toplevel, nullptr, nullptr, nullptr, core->internConstantString("  ")).stringify(value);
}

fuzz::StartedLibrary* started = nullptr;

} // namespace

// The library is started before the first input, so that what start-up allocates does not count
// against an input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new fuzz::StartedLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MvmCore* core = started->core;
    // Room for the sanitizers' larger frames below the limit.
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    ExceptionFrame frame(core);
    try {
        exercise(core, started->toplevel, data, size);
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        Atom error = core->currentException()->atom();
        // The parser raises SyntaxError 1132 and nothing else.
        if (!atomIsObject(error) || atomToInt32(started->toplevel->getPublicProperty(error, "errorID")) != 1132)
            __builtin_trap();
    } catch (const fuzz::StackOverflow&) {
    }
    return 0;
}
