/*
 * Builds the binding for the generated library, fills in its native method and class tables, and
 * only then registers it with the core by raw pointer, while ownership goes to the caller.
 */
#include "runtime/vm/library/BuiltinLibraryBinding.h"

#include "generated/builtin/BuiltinLibraryCounts.h"
#include "generated/builtin/BuiltinLibraryTables.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::builtin {

std::unique_ptr<LibraryBinding> useBuiltinLibrary(MvmCore* core)
{
    auto binding = std::make_unique<LibraryBinding>(core, nullptr, &aotInfo, kMethodCount, kClassCount);
    binding->fillNativeMethods(nativeMethods);
    binding->fillNativeClasses(nativeClasses);
    core->setBuiltinLibrary(binding->abcBytes(), binding->abcLength(), binding.get());
    return binding;
}

} // namespace mvmplus::builtin
