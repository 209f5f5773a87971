#pragma once

#include "generated/api/ApiLibraryRecording.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/vm/core/LibraryBinding.h"

#include <memory>

namespace tapestry::test {

// The API library bound to its recording binding (the real natives' records, then the recording
// ones, which bind): the adapters reach handlers that record what they are given.
inline std::unique_ptr<mvmplus::LibraryBinding> bindRecordingApiLibrary(mvmplus::MvmCore* core)
{
    std::unique_ptr<mvmplus::LibraryBinding> binding = useApiLibrary(core);
    binding->fillNativeMethods(mvmplus::api::recordingNativeMethods);
    return binding;
}

} // namespace tapestry::test
