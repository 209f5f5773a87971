// libFuzzer target: an HLS playlist's text as the course's HLS reader takes it. The input (UTF-8)
// is read as a media playlist and then as an I-frame playlist of the entries read, and the entries
// are searched by position at several times. No script error may escape; entry i has index i and
// starts where the durations before it end, the total is their sum, and a search of a non-empty
// list always finds an entry. A player core with the course player library is made once per
// process.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "generated/courseplayer/media/Ids/qxHLSIndexData.h"
#include "runtime/vm/core/AtomMakers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;

// One playlist object for the process (its own load ended at once, closed with nothing read, so
// that no request is left behind), held in a root; each input starts it from empty lists.
struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/main.mov")
    {
        index = construct(
            courseplayer::ClassNumber::qxHLSIndexData, { tapestry::fuzz::text(core.get(), "memory://fuzz/none.m3u8") });
        indexRoot = std::make_unique<tbgc::GCRoot>(gc, &index, sizeof(index));
        call(toplevel, index, "OnProgIndexLoaded", { nullObjectAtom });
    }
    Atom index = nullObjectAtom;
    std::unique_ptr<tbgc::GCRoot> indexRoot;
};

Started* started = nullptr;

double numberOf(Toplevel* toplevel, Atom object, const char* name)
{
    return atomToNumber(toplevel->getPublicProperty(object, name));
}

void checkEntries(Toplevel* toplevel, Atom index)
{
    MvmCore* core = toplevel->core();
    int32_t count = atomToInt32(toplevel->getPublicProperty(index, "FileCount"));
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        Atom entry = call(toplevel, index, "GetFileByIndex", { intAtom(core, i) });
        double position = numberOf(toplevel, entry, "Position");
        if (numberOf(toplevel, entry, "Index") != i || !(position == sum || (std::isnan(position) && std::isnan(sum))))
            __builtin_trap();
        sum += numberOf(toplevel, entry, "Duration");
    }
    double total = numberOf(toplevel, index, "Duration");
    if (!(total == sum || (std::isnan(total) && std::isnan(sum))))
        __builtin_trap();
    for (double at : { -1.0, 0.0, 4.5, 9.5, 1e12, std::nan("") }) {
        Atom found = call(toplevel, index, "GetFileByPosition", { numberAtom(core, at) });
        if (count > 0 && atomIsNullOrUndefined(found))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    const std::string input(reinterpret_cast<const char*>(data), size);
    tapestry::fuzz::expectNoScriptError(core, [&] {
        Atom index = started->index;
        ClassClosure* arrays = toplevel->builtinClass(kClassArray);
        for (const char* list : { "m_vectFiles", "m_arrKeyFrames" }) {
            Atom argv[1] = { arrays->toAtom() };
            toplevel->setPublicProperty(index, list, arrays->construct(0, argv));
        }
        toplevel->setPublicProperty(index, "m_nSearchIndex", intAtom(core, 0));
        Atom text = tapestry::fuzz::text(core, input);
        call(toplevel, index, "ParseProgIndexData", { text });
        checkEntries(toplevel, index);
        call(toplevel, index, "ParseIFrameIndexData", { text });
        int32_t frames = atomToInt32(toplevel->getPublicProperty(index, "KeyFrameCount"));
        for (double at : { -1.0, 2.0, 1e12 }) {
            Atom found = call(toplevel, index, "GetKeyFrame", { numberAtom(core, at) });
            if (frames > 0 && atomIsNullOrUndefined(found))
                __builtin_trap();
        }
    });
    return 0;
}
