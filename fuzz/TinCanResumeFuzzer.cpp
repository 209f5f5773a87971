// libFuzzer target: the record store's answer to the xAPI client's read of the resume state. The input
// is the answer's text, handed to the client as the body of a completed read; the client must take
// the document's "data" member or the whole text without a script error, and the ready event's
// state must follow (ResumeReady set, the queue free).
#include "fuzz/CourseFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/courseplayer/quiz/Ids/qxTinCan.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanRequest.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace mvmplus;
namespace N = courseplayer::ClassNumber;

tapestry::fuzz::StartedCoursePlayer* started = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new tapestry::fuzz::StartedCoursePlayer("app:/main.mov");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    std::string answer(reinterpret_cast<const char*>(bytes), size);
    tapestry::fuzz::expectNoScriptError(core, [&] {
        Atom client = started->construct(N::qxTinCan, { nullObjectAtom, nullObjectAtom });
        Atom read = started->construct(N::qxTinCanRequest, { nullObjectAtom, intAtom(core, 2) });
        ClassClosure* loaderClass
            = static_cast<tapestry::PlayerToplevel*>(toplevel)->apiClass(api::ClassNumber::URLLoader);
        Atom loaderArgs[1] = { loaderClass->toAtom() };
        Atom loader = loaderClass->construct(0, loaderArgs);
        toplevel->setPublicProperty(loader, "data", tapestry::fuzz::text(core, answer));
        toplevel->setPublicProperty(client, "m_urlLoader", loader);
        toplevel->setPublicProperty(client, "m_oCurrentRequest", read);
        toplevel->setPublicProperty(client, "m_bWaitingResponse", trueAtom);
        toplevel->setPublicProperty(client, "m_nStatusCode", intAtom(core, 200));
        ClassClosure* eventClass = static_cast<tapestry::PlayerToplevel*>(toplevel)->apiClass(api::ClassNumber::Event);
        Atom eventArgs[2] = { eventClass->toAtom(), tapestry::fuzz::text(core, "complete") };
        Atom complete = eventClass->construct(1, eventArgs);
        tapestry::fuzz::call(toplevel, client, "HandleLoadComplete", { complete });
        if (!atomToBoolean(toplevel->getPublicProperty(client, "ResumeReady"))
            || atomToBoolean(toplevel->getPublicProperty(client, "m_bWaitingResponse")))
            __builtin_trap();
    });
    return 0;
}
