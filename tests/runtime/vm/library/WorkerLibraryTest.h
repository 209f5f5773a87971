#pragma once

#include "runtime/vm/workers/Aggregate.h"
#include "tests/runtime/vm/library/LibraryScriptTest.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"

#include <string>
#include <utility>

namespace mvmplus::builtin::test {

// A host that reports concurrency support unless told otherwise.
class ConcurrentCore : public mvmplus::test::BootstrapCore {
public:
    using BootstrapCore::BootstrapCore;
    bool isConcurrencySupported() override { return supported; }
    bool supported = true;
};

// The builtin library in a core that runs in a worker isolate of its own.
class WorkerLibraryTest : public LibraryScriptTest {
protected:
    WorkerLibraryTest()
        : LibraryScriptTest(WithCore<ConcurrentCore>())
    {
        useErrorClasses();
        isolate = workers.newIsolate();
        workers->attachCore(core, isolate);
        workers->setIsolateState(isolate, tapestry::Isolate::kRunning);
    }
    ~WorkerLibraryTest() override
    {
        workers->detachCore(isolate);
        core->clearInterrupt();
    }

    ConcurrentCore* host() { return static_cast<ConcurrentCore*>(core); }
    // What a call raises: (error id, the error's class name without its package).
    std::pair<int32_t, std::string> raisedError(const std::function<void()>& call)
    {
        Atom error = thrown(call);
        if (!atomIsObject(error))
            return { -1, "" };
        std::string name = atomObject(error)->traits()->printName();
        size_t separator = name.rfind(':');
        return { atomToInt32(get(error, "errorID")),
            separator == std::string::npos ? name : name.substr(separator + 1) };
    }

    tapestry::test::TestAggregate workers;
    tapestry::test::TestIsolate* isolate;
};

} // namespace mvmplus::builtin::test
