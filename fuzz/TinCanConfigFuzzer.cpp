// libFuzzer target: the xAPI launch configuration read back from a damaged stored item. The input is
// the item's bytes as the encrypted local store answers them (the 16-bit length and UTF-8 text of a
// good item, or anything). RetrieveConfig must apply what it can read and leave the rest; the
// configuration then answers its version's questions (the actor decoded, headers, activity ids,
// content URLs) without a script error. A script error, a crash or a hang is a finding.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/ScratchFolder.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanConfig.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/services/EncryptedLocalStore.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace mvmplus;
namespace N = courseplayer::ClassNumber;

tapestry::fuzz::StartedCoursePlayer* started = nullptr;
tapestry::ElsBytes storedItem;

// A store holding one item under every name: the fuzzed bytes.
class FuzzedStore final : public tapestry::ElsBackEnd {
public:
    uint32_t set(
        const std::string&, const tapestry::ElsBytes&, const std::string&, const tapestry::ElsBytes&, bool) override
    {
        return tapestry::kElsSuccess;
    }
    uint32_t get(const std::string&, const std::string&, tapestry::ElsItem& out) override
    {
        out = tapestry::ElsItem { true, storedItem, {} };
        return tapestry::kElsSuccess;
    }
    uint32_t remove(const std::string&, const std::string&) override { return tapestry::kElsSuccess; }
    uint32_t reset(const std::string&) override { return tapestry::kElsSuccess; }
};

// Who the application is to the store.
std::shared_ptr<tapestry::ElsApplicationIdentity> fuzzedIdentity()
{
    auto identity = std::make_shared<tapestry::ElsApplicationIdentity>();
    identity->applicationId = "com.example.fuzz";
    identity->applicationHash = tapestry::ElsBytes(32, 1);
    return identity;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tapestry::setDataRoot(tapestry::fuzz::scratchFolder("tapestry-tincan-config-fuzz"));
    tapestry::PlayerPlatformServices services;
    services.encryptedStore = [] { return std::make_unique<FuzzedStore>(); };
    services.encryptedStoreIdentity = fuzzedIdentity();
    started = new tapestry::fuzz::StartedCoursePlayer("app:/main.mov", services);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    storedItem.assign(bytes, bytes + size);
    MvmCore* core = started->core.get();
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    tapestry::fuzz::expectNoScriptError(core, [&] {
        Toplevel* toplevel = started->toplevel;
        Atom config = started->construct(
            N::qxTinCanConfig, { tapestry::fuzz::text(core, "c1"), tapestry::fuzz::text(core, "1") });
        tapestry::fuzz::call(toplevel, config, "RetrieveConfig", { tapestry::fuzz::text(core, "c1") });
        toplevel->setPublicProperty(config, "Version", numberAtom(core, 1));
        tapestry::fuzz::call(toplevel, config, "GetHeaders", { falseAtom });
        tapestry::fuzz::call(toplevel, config, "GetCustomQueryString", {});
        tapestry::fuzz::call(toplevel, config, "FormatUri", { tapestry::fuzz::text(core, "s1") });
        tapestry::fuzz::call(toplevel, config, "GetEndPointURL",
            { tapestry::fuzz::text(core, "data.xml"), tapestry::fuzz::text(core, "file:///c/") });
        toplevel->setPublicProperty(config, "Version", numberAtom(core, 0.9));
        tapestry::fuzz::call(toplevel, config, "FormatUri", {});
    });
    return 0;
}
