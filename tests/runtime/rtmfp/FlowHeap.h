#pragma once

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"

#include <gtest/gtest.h>

namespace tapestry::test {

// The process-wide heap whose allocator serves the flow library's raw storage, for one test.
class FlowHeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
    }
    void TearDown() override
    {
        if (tbgc::GCHeap::instance())
            tbgc::GCHeap::destroy();
    }
};

} // namespace tapestry::test
