// libFuzzer target: a native extension's descriptor (extension.xml) read into its platform entries.
// Every input must end in a descriptor or none; nothing may crash, leak or hang.
#include "FuzzSupport.h"
#include "platform/ios/runtime/CTExtensionDescriptor.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VmError.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvmplus;
    fuzz::withFreshCore([&](MvmCore* core) {
        Toplevel toplevel(core);
        core->setCurrentToplevel(&toplevel);
        try {
            std::string text(reinterpret_cast<const char*>(data), size);
            std::unique_ptr<tapestry::CTExtensionDescriptor> descriptor
                = tapestry::CTExtensionDescriptor::parse(core, text);
            if (descriptor) {
                for (const tapestry::CTExtensionPlatform& platform : descriptor->platformInfoArray())
                    (void)platform.nativeLibrary.size();
            }
        } catch (const VmError&) {
        }
        core->setCurrentToplevel(nullptr);
    });
    return 0;
}
