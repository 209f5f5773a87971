// libFuzzer target: a progressive video's metadata as its file carries it. The input is FLV script
// data (AMF0 values, as a script data tag holds "onMetaData" and its array), read by the script
// byte array's readObject; every value read is handed to a new stream resource's HandleMetaData,
// then FindClosestKeyFrame is asked for several times. The decoding may end in its own script
// error (short or malformed AMF0); the resource may not raise one: malformed seek points end the
// collection quietly, every key frame found is one of the seek points or 0, and without seek points
// it is one second earlier or 0. A player core with the course player library is made once per
// process.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/media/Ids/qxFlvResource.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;

struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/main.mov")
    {
    }
};

Started* started = nullptr;

// The AMF0 values of the input, read until it is used up or the reader refuses it, in a script
// array (so that the collector sees them).
Atom readValues(Toplevel* toplevel, const uint8_t* data, size_t size)
{
    MvmCore* core = toplevel->core();
    ClassClosure* cls = toplevel->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { cls->toAtom() };
    auto* bytes = static_cast<ByteArrayObject*>(atomObject(cls->construct(0, argv)));
    bytes->buffer().write(data, static_cast<uint32_t>(size));
    bytes->buffer().setPosition(0);
    toplevel->setPublicProperty(bytes->toAtom(), "objectEncoding", intAtom(core, 0));
    ClassClosure* arrays = toplevel->builtinClass(kClassArray);
    Atom arrayArgv[1] = { arrays->toAtom() };
    Atom values = arrays->construct(0, arrayArgv);
    ExceptionFrame frame(core);
    try {
        for (uint32_t read = 0; bytes->buffer().bytesAvailable() && read < 64; ++read)
            call(toplevel, values, "push", { call(toplevel, bytes->toAtom(), "readObject") });
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
    } catch (const fuzz::StackOverflow&) {
    }
    return values;
}

void checkKeyFrames(Toplevel* toplevel, Atom resource)
{
    MvmCore* core = toplevel->core();
    Atom points = toplevel->getPublicProperty(resource, "m_arrKeyFrames");
    uint32_t count = atomObject(points)->getLength();
    for (double wanted : { -1.0, 0.0, 0.4, 2.5, 7.0, 1e9, std::nan("") }) {
        double found = atomToNumber(call(toplevel, resource, "FindClosestKeyFrame", { numberAtom(core, wanted) }));
        bool known = found == 0 || (std::isnan(found) && std::isnan(wanted));
        if (count == 0)
            known = known || found == wanted - 1;
        for (uint32_t i = 0; i < count && !known; ++i) {
            double point = atomToNumber(atomObject(points)->getUintProperty(i));
            known = point == found || (std::isnan(point) && std::isnan(found));
        }
        if (!known)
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
    Atom values = readValues(toplevel, data, size);
    tapestry::fuzz::expectNoScriptError(core, [&] {
        for (uint32_t i = 0; i < atomObject(values)->getLength(); ++i) {
            Atom value = atomObject(values)->getUintProperty(i);
            Atom resource = started->construct(mvmplus::courseplayer::ClassNumber::qxFlvResource,
                { nullObjectAtom, nullObjectAtom, tapestry::fuzz::text(core, "clip.flv") });
            call(toplevel, resource, "HandleMetaData", { value });
            call(toplevel, resource, "HandleMetaData", { value });
            checkKeyFrames(toplevel, resource);
            call(toplevel, resource, "Destroy");
        }
    });
    return 0;
}
