// libFuzzer target: what a container sends the external interface. The first byte chooses the
// mode; the rest is the text as UTF-8:
//   even: the answer to a call out (a script `call` with two arguments), read into a value, with
//         exceptions marshalled when the mode's second bit is set;
//   odd:  a request calling the movie's registered callback (Math.max), answered as XML or as a
//         script expression.
// Every input must end in a value, an answer or a script error (the XML parser's, a marshalled
// exception); never a crash, a hang or an error that is no Error object.
// A player core with the builtin and platform libraries is made once per process, running as
// application content, which may reach its container.
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "platform/host/external/RecordingContainer.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;

struct Started : tapestry::fuzz::StartedPlayer {
    Started()
    {
        origin.kind = tapestry::kSandboxApplication;
        origin.isApplication = true;
        origin.url.set("app:/main.mov");
        context = std::make_unique<tapestry::SecurityContext>(
            &player->securityContexts(), nullptr, "app:/main.mov", 25, 1, false, &origin, &origin);
        player->securityContexts().setCurrent(context.get());
    }
    tapestry::SecurityOrigin origin;
    std::unique_ptr<tapestry::SecurityContext> context;
    tapestry::host::RecordingContainer container;
    bool registered = false;
};

Started* started = nullptr;

Atom callStatic(const char* name, std::vector<Atom> arguments)
{
    Toplevel* toplevel = started->toplevel;
    ClassClosure* cls = static_cast<tapestry::PlayerToplevel*>(toplevel)->apiClass(api::ClassNumber::ExternalInterface);
    arguments.insert(arguments.begin(), cls->toAtom());
    Multiname method(started->core->findPublicNamespace(), started->core->internStringLatin1(name));
    return toplevel->callProperty(
        cls->toAtom(), &method, static_cast<int32_t>(arguments.size() - 1), arguments.data(), cls->vtable());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    MvmCore* core = started->core.get();
    // Room for the sanitizers' larger frames below the limit.
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    uint8_t mode = data[0];
    Toplevel* toplevel = started->toplevel;
    Atom ei = static_cast<tapestry::PlayerToplevel*>(toplevel)->apiClass(api::ClassNumber::ExternalInterface)->toAtom();
    tapestry::fuzz::scriptErrorsOnly(*started, [&] {
        toplevel->setPublicProperty(ei, "marshallExceptions", (mode & 2) ? trueAtom : falseAtom);
        if (!started->registered) {
            Atom max = toplevel->getPublicProperty(toplevel->builtinClass(kClassMath)->toAtom(), "max");
            callStatic("addCallback", { stringAtom(core->newStringLatin1("max")), max });
            started->registered = true;
        }
        if (mode % 2 == 0) {
            started->container.answer = text;
            callStatic("call",
                { stringAtom(core->newStringLatin1("f")), intAtom(core, 1), stringAtom(core->newStringLatin1("a<b")) });
        } else {
            tapestry::callExternalCallback(toplevel, "max", text);
        }
    });
    started->container.requests.clear();
    started->container.expressions.clear();
    return 0;
}
