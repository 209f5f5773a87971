#pragma once

#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/Isolate.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace tapestry::test {

// Polls a condition in real time; false when it did not hold within the limit.
inline bool eventually(const std::function<bool()>& condition, int limitMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// An isolate whose thread runs a given body; its thread may be held at a gate before the isolate's
// own run begins (so that the isolate stays in state 2).
class TestIsolate final : public Isolate {
public:
    using Isolate::Isolate;

    void run() override
    {
        started.store(true);
        while (gated.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        Isolate::run();
    }
    void doRun() override
    {
        runs.fetch_add(1);
        if (body)
            body(this);
    }

    static Isolate* create(int32_t id, int32_t parentId, Aggregate* aggregate)
    {
        return new TestIsolate(id, parentId, aggregate);
    }

    std::function<void(TestIsolate*)> body;
    std::atomic<bool> gated { false };
    std::atomic<bool> started { false };
    std::atomic<int> runs { 0 };
};

// An aggregate whose factory makes test isolates. The test keeps a reference to each isolate it
// makes, so that isolates stay readable after they ended.
struct TestAggregate {
    TestAggregate()
        : aggregate(new Aggregate())
    {
        Aggregate::setIsolateFactory(&TestIsolate::create);
    }
    // Ends every isolate (those without a thread of their own end here) and joins their threads:
    // the isolates and the aggregate hold each other until then.
    ~TestAggregate()
    {
        aggregate->terminateAll();
        for (TestIsolate* isolate : kept) {
            if (!isolate->started.load() && !isolate->isDone())
                aggregate->isolateFinished(isolate);
        }
        aggregate->waitForAllAndJoin();
        for (TestIsolate* isolate : kept)
            isolate->release();
        Aggregate::setIsolateFactory(nullptr);
    }

    TestIsolate* newIsolate(Isolate* parent = nullptr)
    {
        auto* isolate = static_cast<TestIsolate*>(aggregate->newIsolate(parent));
        if (isolate) {
            isolate->addRef();
            kept.push_back(isolate);
        }
        return isolate;
    }
    Aggregate* operator->() const { return aggregate.get(); }

    FixedHeapRef<Aggregate> aggregate;
    std::vector<TestIsolate*> kept;
};

} // namespace tapestry::test
