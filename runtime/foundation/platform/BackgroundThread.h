#pragma once

#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tapestry {

// Job types of the background workers. The subsystem that owns a job type registers its work
// function; the job record that jobData points to belongs to the poster.
enum BackgroundJobType : int32_t {
    kJobRasterBand = 1,
    kJobFilterRows = 2,
    kJobColorTransformBand = 3,
    kJobPixelBlit = 4,
    kJobVideoConversion = 6,
    kJobJpegXrTexturePayload = 7,
    kJobCompressedTexturePayload8 = 8,
    kJobCompressedTexturePayload32 = 9,
    kJobTextureBlockCompression = 10,
};

using BackgroundJobFunction = void (*)(void* jobData);
// Registers the work function of a job type (1 to 10); null removes it. A job whose type has no
// function runs nothing, and its worker still reports completion.
void setBackgroundJobFunction(int32_t type, BackgroundJobFunction function);

// One worker of the pool: a "BackgroundThread" that waits for a job, runs it and reports completion.
class BackgroundThread {
public:
    BackgroundThread();
    ~BackgroundThread();
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    // Hands the worker a job (after acquireThreads marked it) and signals its start event.
    void post(int32_t type, void* data);
    // Waits until the posted job is done (or the thread has ended) and gives the worker back to the
    // pool. The wait blocks on the done event.
    void waitIdle();
    // Takes back the posted job if the worker has not started it: true when it is withdrawn (it
    // will not run, and the worker goes back to the pool as waitIdle gives it back; do not wait
    // for it), false when the worker has taken it (waitIdle waits for it as before).
    bool withdraw();

    bool isBusy() const { return m_busy.load(); }
    bool isAvailable() const { return m_available.load(); }
    TSafeThread& thread() { return m_thread; }

private:
    friend class BackgroundThreadManager;
    static int threadMain(void* worker);
    // Blocks on the start event until a job is posted (true) or the worker is to end (false).
    bool waitForPost();

    int32_t m_jobType = 0;
    void* m_jobData = nullptr;
    std::atomic<bool> m_quit { false };
    std::atomic<bool> m_busy { false };
    std::atomic<bool> m_available { true };
    // A job was posted and not yet taken (or withdrawn).
    std::atomic<bool> m_posted { false };
    std::unique_ptr<PlatformEvent> m_start;
    std::unique_ptr<PlatformEvent> m_done;
    // Destroyed first: its destructor waits for the thread, which uses the events.
    TSafeThread m_thread;
};

// The pool: one worker per processor up to 16, none on a single processor. A caller acquires workers,
// splits its work into (acquired + 1) parts, posts one part to each worker, does the last itself and
// then waits for each worker, which gives it back.
class BackgroundThreadManager {
public:
    static constexpr int32_t kMaxThreads = 16;

    explicit BackgroundThreadManager(int32_t processorCount = cpuCount());
    ~BackgroundThreadManager();
    BackgroundThreadManager(const BackgroundThreadManager&) = delete;
    BackgroundThreadManager& operator=(const BackgroundThreadManager&) = delete;

    // Finds up to n free workers; with useAll false one worker stays free for other callers. With out,
    // the workers found are marked taken and stored there; without, they are only counted.
    int32_t acquireThreads(int32_t n, BackgroundThread** out, bool useAll);

    bool isDisabled() const { return m_disabled; }
    // Turns the pool off (the runtime configuration's DisableMulticoreRenderer); set before the pool
    // is first used.
    void disable() { m_disabled = true; }
    int32_t count() const { return m_count; }
    BackgroundThread* thread(int32_t index) const { return m_threads[index]; }

private:
    bool m_disabled = true;
    BackgroundThread* m_threads[kMaxThreads] {};
    int32_t m_count = 0;
    // Guards the choice of workers (their busy and available flags).
    tbgc::SpinLock m_selectionLock;
};

} // namespace tapestry
