// bugCompatibility: which of the version-dependent behaviours the running code asked for, as the
// library's scripts see them.
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::builtin::native {

namespace {

// The compatibility flag behind each behaviour number that scripts may ask about.
struct CompatibilitySwitch {
    int32_t number;
    uint32_t flag;
};
constexpr CompatibilitySwitch kCompatibilitySwitches[] = {
    { 504525, kCompatibilityVectorConcatInOrder },
    { 574600, kCompatibilityVectorMapReturnsResult },
    { 661330, kCompatibilityStrictArrayLength },
};

} // namespace

bool global_bugCompatibility(Atom self, int32_t bugNumber)
{
    MvmCore* core = atomIsObject(self) ? atomObject(self)->core() : MvmCore::currentCore();
    for (const CompatibilitySwitch& entry : kCompatibilitySwitches) {
        if (entry.number == bugNumber)
            return core && (core->currentCompatibilityFlags() & entry.flag) != 0;
    }
    return false;
}

} // namespace mvmplus::builtin::native
