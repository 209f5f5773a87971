#pragma once

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"

#include <cstdint>

namespace tapestry::bench {

// A player of the older model that reaches every object, over its own collector.
class ClassicBenchPlayer final : public ClassicPlayer {
public:
    explicit ClassicBenchPlayer(tbgc::GC* gc)
        : m_gc(gc)
    {
    }
    tbgc::GC* collector() override { return m_gc; }
    bool canScriptAccess(const ScriptObject*) override { return true; }

private:
    tbgc::GC* m_gc;
};

// The heap without limits, one collector entered for the life of the benchmark program.
struct ClassicBenchCollector {
    ClassicBenchCollector()
    {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
        gc = new tbgc::GC(tbgc::GCHeap::instance(), tbgc::GCConfig());
        scope.create(gc);
    }
    tbgc::GCEnterFrame frame;
    tbgc::GC* gc;
    tbgc::GCEnterScope scope;
};

} // namespace tapestry::bench
