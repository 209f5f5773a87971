#pragma once

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"

#include <cstdint>

// The process-wide heap whose allocator serves the flow library's storage, made on the first input.
inline void ensureFlowHeap()
{
    if (tbgc::GCHeap::instance())
        return;
    tbgc::GCHeapConfig config;
    config.hardLimitPages = UINT32_MAX;
    config.softLimitPages = 0;
    tbgc::GCHeap::init(config);
}
