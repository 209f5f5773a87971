#pragma once

#include "generated/api/ApiLibraryRecording.h"
#include "generated/api/ApiLibraryTables.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tapestry::test {

// The number of native records of the API library's table per class that declares them ("Name",
// without the class object's "$"), and "package functions" for those of the scripts.
inline std::map<std::string, int> recordsByClass(mvmplus::PoolObject* pool)
{
    std::map<std::string, int> counts;
    for (const mvmplus::NativeMethodEntry* entry = mvmplus::api::nativeMethods; entry->methodId != -1; ++entry) {
        mvmplus::Traits* traits = pool->getMethodInfo(static_cast<uint32_t>(entry->methodId))->declaringTraits();
        std::string owner = "package functions";
        if (traits && traits->posKind() != mvmplus::TraitsPosKind::Script) {
            owner = traits->printName();
            if (owner.ends_with("$"))
                owner.pop_back();
        }
        ++counts[owner];
    }
    return counts;
}

// The recording binding's record of a native method.
inline const mvmplus::NativeMethodEntry& recordingEntry(uint32_t methodId)
{
    for (const mvmplus::NativeMethodEntry* entry = mvmplus::api::recordingNativeMethods; entry->methodId != -1;
         ++entry) {
        if (entry->methodId == static_cast<int32_t>(methodId))
            return *entry;
    }
    ADD_FAILURE() << "no record for method " << methodId;
    return mvmplus::api::recordingNativeMethods[0];
}

} // namespace tapestry::test
