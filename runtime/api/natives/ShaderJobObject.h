#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/player/CorePlayer.h"

#include <cstdint>
#include <memory>

namespace mvmplus {
class ByteArrayObject;
class DoubleVectorObject;
} // namespace mvmplus

namespace tapestry {

class BitmapDataObject;
class ShaderJobManager;
class ShaderObject;
struct ShaderKernel;

class ShaderJobClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// What the workers of a started job share with it: the kernel, the output grid it writes (16-byte
// aligned, height x row bytes + 64 bytes) and which workers have done their band. The workers touch
// only this record, never the script objects.
struct ShaderJobWork {
    ShaderJobWork() = default;
    ~ShaderJobWork() { freeOutput(); }
    ShaderJobWork(const ShaderJobWork&) = delete;
    ShaderJobWork& operator=(const ShaderJobWork&) = delete;

    // False when the grid cannot be allocated.
    bool allocateOutput(size_t bytes);
    void freeOutput();

    std::shared_ptr<const ShaderKernel> kernel;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    // The output's pixel kind (0 bytes for a bitmap, 2 floats otherwise) and channel count.
    int32_t kind = 0;
    int32_t channels = 0;
    uint8_t* output = nullptr;
    uint32_t doneMask = 0; // under the manager's lock
};

// A lumen.display::ShaderJob: runs its shader's kernel over a grid of pixels on the player's shader
// job workers and writes the result into its BitmapData, ByteArray or Vector.<Number> target, then
// sends ShaderEvent "complete". A job starts once; its result is written, and its event sent, on the
// player thread in the network phase after every worker has done its band.
class ShaderJobObject final : public EventDispatcherObject {
public:
    // The largest run width or height.
    static constexpr int32_t kMaxSide = 8191;

    using EventDispatcherObject::EventDispatcherObject;
    ~ShaderJobObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The checks of a start, then the job queued on the player's workers; with wait, the player
    // thread waits for every worker and completes every queued job without events.
    void start(bool wait);
    // The result is discarded at completion, without an event.
    void cancel() { m_cancelled = true; }
    // Completed rows over the run height: NaN before the first start, 0 while running, 1 after.
    double progress() const { return double(m_completedRows) / double(m_runHeight); }
    mvmplus::Atom target() const { return m_target; }
    void setTarget(mvmplus::Atom target);
    // The job has left the manager's list: the output goes into the target unless the job was
    // cancelled (or its bitmap lost its pixels), and with withEvent "complete" is sent.
    void complete(bool withEvent);
    const std::shared_ptr<ShaderJobWork>& work() const { return m_work; }

    tbgc::GCMember<ShaderObject> m_shader;
    int32_t m_width = 0;
    int32_t m_height = 0;

private:
    void writeBitmap(const ShaderJobWork& work);
    void writeByteArray(const ShaderJobWork& work);
    void writeVector(const ShaderJobWork& work);

    mvmplus::Atom m_target = mvmplus::nullObjectAtom;
    // The target again by its kind, exactly one set once started.
    tbgc::GCMember<mvmplus::ByteArrayObject> m_byteArray;
    tbgc::GCMember<BitmapDataObject> m_bitmap;
    tbgc::GCMember<mvmplus::DoubleVectorObject> m_vector;
    bool m_cancelled = false;
    bool m_started = false;
    int32_t m_runWidth = 0;
    int32_t m_runHeight = 0;
    int32_t m_rowBytes = 0;
    uint32_t m_completedRows = 0;
    std::shared_ptr<ShaderJobWork> m_work;
};

// The player's shader job manager: up to 16 "ShaderJobManager" worker threads, made when first
// needed and kept between jobs, and the started jobs in start order. Each worker runs band i of
// every job (rows i x H / N up to (i + 1) x H / N of N workers) and marks it done; the network phase
// completes the jobs at the head of the list whose bands are all done.
class ShaderJobManager final : public CorePlayer::ShaderJobHost {
public:
    static constexpr int32_t kMostWorkers = 16;

    ShaderJobManager(CorePlayer* player, tbgc::GC* gc);
    ~ShaderJobManager() override;
    // The player's manager, made on first use.
    static ShaderJobManager& of(CorePlayer* player, tbgc::GC* gc);

    int32_t workerCount() const { return m_count; }
    // Appends the started job and starts the idle workers.
    void add(ShaderJobObject* job);
    // Waits until every worker is idle, then completes every job in the list, in order, without
    // events.
    void completeAllWaiting();
    void poll() override;
    void shutdown() override;

private:
    struct Worker;
    class Keeper;

    void startIdleWorkers();
    // A worker's share: band index of every job that lacks it, until none is left.
    void runShare(int32_t index);
    static int workerMain(void* worker);
    void completeHead(bool withEvent);

    CorePlayer* m_player;
    TMutex m_lock;
    // The started jobs in start order (player thread only) and their work records (under the lock),
    // entry for entry.
    std::vector<tbgc::GCMember<ShaderJobObject>> m_jobs;
    std::vector<std::shared_ptr<ShaderJobWork>> m_queue;
    std::unique_ptr<Worker> m_workers[kMostWorkers];
    int32_t m_count = 1;
    uint32_t m_allMask = 1;
    bool m_shutDown = false;
    std::unique_ptr<Keeper> m_keeper;
};

} // namespace tapestry
