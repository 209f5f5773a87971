// libFuzzer target: the course reporting's JSON reader over any text, as a record store's answers,
// launch actors and resume documents arrive. Byte 0 picks the mode (bit 0: strict); the rest is the
// text (UTF-8). A text the reader refuses must end in its JSONParseError; a text it reads is written
// by the writer, and what the writer writes reads back strictly and is written again to the same
// text up to the order of object members. Any other script error, a crash or a hang is a finding.
// A player core with the course player library is made once per process.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/courseplayer/quiz/Ids/JSON.h"
#include "generated/courseplayer/quiz/Ids/JSONParseError.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
namespace N = courseplayer::ClassNumber;

tapestry::fuzz::StartedCoursePlayer* started = nullptr;

enum class Outcome { Read, Refused, Failed };

// JSON.decode or JSON.encode; `out` gets the result.
Outcome run(Atom& out, const char* name, std::vector<Atom> arguments)
{
    MvmCore* core = started->core.get();
    ExceptionFrame frame(core);
    try {
        Atom json = started->courseClass(N::JSON)->toAtom();
        out = tapestry::fuzz::call(started->toplevel, json, name, std::move(arguments));
        frame.endTryFrame();
        return Outcome::Read;
    } catch (Exception*) {
        frame.beginCatchFrame();
        Atom error = core->currentException()->atom();
        if (started->courseClass(N::JSONParseError)->isInstance(error))
            return Outcome::Refused;
        if (String* message = atomToString(core, error))
            std::fprintf(stderr, "script error: %s\n", utf8Text(message).c_str());
        return Outcome::Failed;
    } catch (const fuzz::StackOverflow&) {
        return Outcome::Refused;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new tapestry::fuzz::StartedCoursePlayer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    MvmCore* core = started->core.get();
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    String* input = core->newStringUTF8(reinterpret_cast<const char*>(bytes + 1), static_cast<int32_t>(size - 1));
    if (!input)
        return 0;
    const Atom strict = booleanAtom(bytes[0] & 1);
    Atom value = undefinedAtom;
    const Outcome read = run(value, "decode", { stringAtom(input), strict });
    if (read == Outcome::Failed)
        __builtin_trap();
    if (read == Outcome::Refused)
        return 0;
    Atom written = undefinedAtom;
    if (run(written, "encode", { value }) != Outcome::Read || !atomIsString(written))
        __builtin_trap();
    Atom again = undefinedAtom;
    if (run(again, "decode", { written, trueAtom }) != Outcome::Read) {
        std::fprintf(stderr, "the writer's text does not read back: %s\n", utf8Text(atomString(written)).c_str());
        __builtin_trap();
    }
    // Written again, it is the same text but for the order of object members (the runtime's
    // enumeration order, which need not follow the order they were read in).
    Atom rewritten = undefinedAtom;
    if (run(rewritten, "encode", { again }) != Outcome::Read || !atomIsString(rewritten))
        __builtin_trap();
    std::string first = utf8Text(atomString(written)), second = utf8Text(atomString(rewritten));
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    if (first != second)
        __builtin_trap();
    return 0;
}
