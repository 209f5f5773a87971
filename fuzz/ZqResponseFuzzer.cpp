// libFuzzer target: the online service's answers as the SOAP client routes them. The input is the
// text of a response; one that is no XML is refused the way the client's response handler refuses
// it, any other is handed to ParseResponseData, which must route or drop it without a script error
// (the calls it would post wait behind a call in flight, and Destroy stops a refresh it started).
#include "fuzz/CourseFuzzSupport.h"
#include "generated/courseplayer/quiz/Ids/qxZQSoapLib.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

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
    Atom cls = started->courseClass(N::qxZQSoapLib)->toAtom();
    MvmCore* core = started->core.get();
    started->toplevel->setPublicProperty(cls, "ServiceOrigin", tapestry::fuzz::text(core, "http://svc.example"));
    started->toplevel->setPublicProperty(
        cls, "ResponseNamespace", tapestry::fuzz::text(core, "http://svc.example/Mindvault/Services/Content/Api"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    Atom envelope = undefinedAtom;
    {
        ExceptionFrame frame(core);
        try {
            mvmplus::ClassClosure* xmlClass = toplevel->builtinClass(mvmplus::kClassXML);
            Atom argv[2] = { xmlClass->toAtom(),
                tapestry::fuzz::text(core, std::string(reinterpret_cast<const char*>(bytes), size)) };
            envelope = xmlClass->construct(1, argv);
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
            return 0;
        }
    }
    tapestry::fuzz::expectNoScriptError(core, [&] {
        Atom client = started->construct(N::qxZQSoapLib,
            { tapestry::fuzz::text(core, "http://lms.example/c/"), tapestry::fuzz::text(core, "http://127.0.0.1:9") });
        toplevel->setPublicProperty(client, "m_bWaitingResponse", trueAtom);
        tapestry::fuzz::call(toplevel, client, "ParseResponseData", { envelope });
        tapestry::fuzz::call(toplevel, client, "Destroy", {});
    });
    return 0;
}
