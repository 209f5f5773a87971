#pragma once

#include "runtime/api/natives/PlayerIsolate.h"
#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/vm/workers/Aggregate.h"

#include <vector>

namespace tapestry::test {

// The aggregate of a test's workers, whose factory makes player isolates, with the primordial
// isolate that the test player's core runs in (running). The test lists the isolates it makes in
// `made`; `end` ends every isolate (those never started too) and joins their threads.
class PrimordialAggregate {
public:
    PrimordialAggregate(CorePlayer* player, PlayerMvmCore* core)
        : aggregate(new Aggregate())
    {
        Aggregate::setIsolateFactory(&PlayerIsolate::create);
        primordial = static_cast<PlayerIsolate*>(aggregate->newIsolate(nullptr));
        primordial->addRef();
        primordial->bindPrimordialCore(player, core);
        m_core = core;
    }
    ~PrimordialAggregate() { end(); }
    PrimordialAggregate(const PrimordialAggregate&) = delete;
    PrimordialAggregate& operator=(const PrimordialAggregate&) = delete;

    void end()
    {
        if (!primordial)
            return;
        aggregate->terminateAll();
        primordial->unbindPrimordialCore(m_core);
        for (Isolate* isolate : made) {
            if (isolate->state() == Isolate::kNew)
                aggregate->isolateFinished(isolate);
        }
        aggregate->waitForAllAndJoin();
        primordial->release();
        primordial = nullptr;
    }

    FixedHeapRef<Aggregate> aggregate;
    PlayerIsolate* primordial = nullptr;
    std::vector<Isolate*> made;

private:
    PlayerMvmCore* m_core = nullptr;
};

} // namespace tapestry::test
