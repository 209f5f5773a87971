#include "runtime/api/bindings/ApiLibraryBinding.h"

#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/InvalidSWFError.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/ScriptTimeoutError.h"
#include "generated/api/ApiLibrary/Ids/StackOverflowError.h"
#include "generated/api/ApiLibraryCounts.h"
#include "generated/api/ApiLibraryTables.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/core/LibraryBinding.h"

namespace tapestry {

std::unique_ptr<mvmplus::LibraryBinding> useApiLibrary(mvmplus::MvmCore* core)
{
    auto binding = std::make_unique<mvmplus::LibraryBinding>(
        core, nullptr, &mvmplus::api::aotInfo, mvmplus::api::kMethodCount, mvmplus::api::kClassCount);
    binding->fillNativeMethods(mvmplus::api::nativeMethods);
    binding->fillNativeClasses(mvmplus::api::nativeClasses);
    return binding;
}

void installApiLibrary()
{
    PlatformApiLibrary library;
    library.bind = useApiLibrary;
    library.stackOverflowError = mvmplus::api::ClassNumber::StackOverflowError;
    library.scriptTimeoutError = mvmplus::api::ClassNumber::ScriptTimeoutError;
    library.invalidSwfError = mvmplus::api::ClassNumber::InvalidSWFError;
    library.point = mvmplus::api::ClassNumber::Point;
    library.rectangle = mvmplus::api::ClassNumber::Rectangle;
    library.matrix = mvmplus::api::ClassNumber::Matrix;
    library.colorTransform = mvmplus::api::ClassNumber::ColorTransform;
    library.makeEventDispatch = ApiEventDispatch::make;
    library.makeScriptHost = ScriptHost::make;
    PlayerMvmCore::setPlatformApiLibrary(library);
}

} // namespace tapestry
