#pragma once

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/platform/VmPlatform.h"

#include <string>

namespace tbgc::test {

// Collects everything printed through the platform output while it lives.
class OutputCapture {
public:
    OutputCapture()
    {
        text().clear();
        mvmplus::setPlatformOutputHook([](const char* line) { text() += line; });
    }
    ~OutputCapture() { mvmplus::setPlatformOutputHook(nullptr); }
    static std::string& text()
    {
        static std::string captured;
        return captured;
    }
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }
    size_t count(const std::string& needle) const
    {
        size_t found = 0;
        for (size_t at = text().find(needle); at != std::string::npos; at = text().find(needle, at + 1))
            ++found;
        return found;
    }
};

// A configuration that does not depend on the environment.
inline GCHeapConfig testConfig()
{
    GCHeapConfig config;
    config.hardLimitPages = UINT32_MAX;
    config.softLimitPages = 0;
    return config;
}

// Creates the process-wide heap for a test and destroys it at the end (unless an abort already did).
class ScopedHeap {
public:
    explicit ScopedHeap(const GCHeapConfig& config = testConfig()) { GCHeap::init(config); }
    ~ScopedHeap()
    {
        if (GCHeap::instance())
            GCHeap::destroy();
    }
    GCHeap* operator->() const { return GCHeap::instance(); }
    GCHeap& operator*() const { return *GCHeap::instance(); }
};

// Allocates every free page, then one direct run up to the hard limit, so that the next page
// request has to grow the heap beyond it.
// Allocates every free committed page, one at a time, so that nothing has to grow.
inline void takeAllFreePages(GCHeap& heap)
{
    while (heap.freeCommittedPages())
        heap.allocPages(1);
}

inline void fillHeapToLimit(GCHeap& heap)
{
    takeAllFreePages(heap);
    size_t room = heap.config().hardLimitPages - heap.usedPages();
    if (room)
        heap.allocPages(room);
}

} // namespace tbgc::test
