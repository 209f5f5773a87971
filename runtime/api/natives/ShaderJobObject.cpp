// lumen.display::ShaderJob and the player's shader job manager: the start checks, the worker
// threads that run the kernel over their bands, and the completion that writes the result into the
// target and sends "complete" in start order.

#include "runtime/api/natives/ShaderJobObject.h"

#include "generated/api/ApiLibrary/Ids/ShaderEvent.h"
#include "generated/api/ApiLibrary/ShaderJob.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/ShaderObjects.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/shaders/ShaderInterpreter.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tapestry {

using mvmplus::Atom;

// ---- the work record ----

bool ShaderJobWork::allocateOutput(size_t bytes)
{
    freeOutput();
    const size_t rounded = (bytes + 15) & ~size_t { 15 };
    output = static_cast<uint8_t*>(std::aligned_alloc(16, rounded));
    if (output)
        std::memset(output, 0, rounded);
    return output != nullptr;
}

void ShaderJobWork::freeOutput()
{
    std::free(output);
    output = nullptr;
}

// ---- the job ----

ShaderJobObject::~ShaderJobObject()
{
    mvmplus::atomReleaseSlot(&m_target);
    m_shader = nullptr;
    m_byteArray = nullptr;
    m_bitmap = nullptr;
    m_vector = nullptr;
}

bool ShaderJobObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_shader.get());
        gc->markAtom(m_target);
        gc->markObject(m_byteArray.get());
        gc->markObject(m_bitmap.get());
        gc->markObject(m_vector.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

void ShaderJobObject::setTarget(Atom target)
{
    // An unchanged value is not stored again.
    if (m_target == target)
        return;
    mvmplus::atomStoreBarrier(core()->gc(), this, &m_target, target);
}

void ShaderJobObject::start(bool wait)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    if (m_started)
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorShaderJobBusy, {});
    if (!m_shader)
        top->throwNullArgument("shader");
    if (!m_shader->m_data)
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorShaderNoByteCode, {});
    if (mvmplus::atomIsNullOrUndefined(m_target))
        top->throwNullArgument("target");
    mvmplus::BaseObject* object = mvmplus::atomIsObject(m_target) ? mvmplus::atomObject(m_target) : nullptr;
    auto* bitmap = dynamic_cast<BitmapDataObject*>(object);
    auto* bytes = dynamic_cast<mvmplus::ByteArrayObject*>(object);
    auto* vector = dynamic_cast<mvmplus::DoubleVectorObject*>(object);
    if (!bitmap && !bytes && !vector)
        top->throwArgumentError(mvmplus::kErrorInvalidParameter);

    int32_t runWidth = m_width;
    int32_t runHeight = m_height;
    int64_t rowBytes = 0;
    if (bitmap) {
        BitmapDataSurface* surface = bitmap->surface();
        if (surface && surface->pendingSource())
            surface->realizeFromSource();
        PixelBuffer* pixels = surface ? surface->pixels() : nullptr;
        if (!pixels || pixels->rowBytes() == 0)
            top->throwArgumentError(mvmplus::kErrorInvalidParameter);
        runWidth = pixels->width();
        runHeight = pixels->height();
        rowBytes = pixels->rowBytes();
    } else if (m_width < 1 || m_height < 1) {
        top->throwArgumentError(mvmplus::kErrorInvalidParameter);
    }
    // Shader byte code is not decoded here, so the compiler yields no kernel unless one was
    // installed: such a start fails before anything is queued, rather than complete with nothing
    // written.
    std::shared_ptr<const ShaderKernel> kernel = compileShaderKernel(m_shader->m_data.get(), 1, m_shader->m_precision);
    const int32_t channels = kernel ? kernel->inputs[0].channels() : 0;
    if (!kernel || (!bitmap && (channels < 1 || channels > 4)))
        top->throwArgumentError(mvmplus::kErrorInvalidParameter);
    if (!bitmap)
        rowBytes = (int64_t { channels } * runWidth * 4 + 15) & ~int64_t { 15 };
    if (runWidth < 1 || runWidth > kMaxSide || runHeight < 1 || runHeight > kMaxSide)
        top->throwError(mvmplus::kErrorOutOfMemory);
    auto work = std::make_shared<ShaderJobWork>();
    if (!work->allocateOutput(static_cast<size_t>(int64_t { runHeight } * rowBytes + 64)))
        top->throwError(mvmplus::kErrorOutOfMemory);
    work->kernel = std::move(kernel);
    work->width = runWidth;
    work->height = runHeight;
    work->rowBytes = static_cast<int32_t>(rowBytes);
    work->kind = bitmap ? 0 : 2;
    work->channels = bitmap ? 4 : channels;

    m_runWidth = runWidth;
    m_runHeight = runHeight;
    m_rowBytes = work->rowBytes;
    m_completedRows = 0;
    m_bitmap = bitmap;
    m_byteArray = bytes;
    m_vector = vector;
    m_work = std::move(work);
    m_started = true;
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (!player) {
        // No player runs workers: the whole grid runs here, and the job completes at once.
        runShaderBand(*m_work->kernel, m_work->output, m_work->kind, m_work->channels, m_work->rowBytes, m_work->width,
            0, m_work->height);
        complete(false);
        return;
    }
    ShaderJobManager& manager = ShaderJobManager::of(player, core()->gc());
    manager.add(this);
    if (wait)
        manager.completeAllWaiting();
}

void ShaderJobObject::complete(bool withEvent)
{
    m_completedRows = static_cast<uint32_t>(m_runHeight);
    std::shared_ptr<ShaderJobWork> work = std::move(m_work);
    if (!work || !work->output || m_cancelled)
        return;
    mvmplus::MvmCore* vm = core();
    bool written = true;
    mvmplus::ExceptionFrame frame(vm);
    try {
        // Completion raises nothing: a target that cannot take the result is left as it is.
        if (m_bitmap)
            writeBitmap(*work);
        else if (m_byteArray)
            writeByteArray(*work);
        else if (m_vector)
            writeVector(*work);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        written = false;
    }
    work->freeOutput();
    if (!written || !withEvent || !isDispatchAllowed(vm))
        return;
    if (m_bitmap && !(m_bitmap->surface() && m_bitmap->surface()->pixels()))
        return;
    Atom none = mvmplus::nullObjectAtom;
    Atom type = mvmplus::stringAtom(vm->internConstantString("complete"));
    dispatchConstructedEvent(mvmplus::api::ClassNumber::ShaderEvent,
        { type, mvmplus::falseAtom, mvmplus::falseAtom, m_bitmap ? m_bitmap->toAtom() : none,
            m_byteArray ? m_byteArray->toAtom() : none, m_vector ? m_vector->toAtom() : none });
}

void ShaderJobObject::writeBitmap(const ShaderJobWork& work)
{
    BitmapDataSurface* surface = m_bitmap->surface();
    PixelBuffer* pixels = surface ? surface->pixels() : nullptr;
    if (!pixels || !pixels->lockPixels(nullptr, 0))
        return;
    surface->lock();
    if (uint8_t* base = pixels->baseAddress()) {
        const int32_t rows = std::min(work.height, pixels->height());
        const int32_t target = pixels->rowBytes();
        const size_t count = static_cast<size_t>(std::min(work.rowBytes, target));
        const size_t columns = static_cast<size_t>(std::min(work.width, pixels->width()));
        const bool opaque = !surface->isTransparent();
        for (int32_t y = 0; y < rows; ++y) {
            const int32_t stored = pixels->isBottomUp() ? pixels->height() - 1 - y : y;
            uint8_t* row = base + int64_t { stored } * target;
            std::memcpy(row, work.output + int64_t { y } * work.rowBytes, count);
            // An opaque bitmap keeps every alpha at 255.
            for (size_t x = 0; opaque && x < columns && x * 4 + 3 < count; ++x)
                row[x * 4 + 3] = 0xff;
        }
    }
    pixels->unlockPixels(0);
    surface->unlock(nullptr);
}

void ShaderJobObject::writeByteArray(const ShaderJobWork& work)
{
    mvmplus::ByteArrayBuffer& buffer = m_byteArray->buffer();
    const uint32_t rowFloats = static_cast<uint32_t>(work.channels) * static_cast<uint32_t>(work.width);
    buffer.setLength(rowFloats * 4 * static_cast<uint32_t>(work.height));
    buffer.setPosition(0);
    for (int32_t y = 0; y < work.height; ++y) {
        const uint8_t* row = work.output + int64_t { y } * work.rowBytes;
        if (buffer.isLittleEndian()) {
            buffer.write(row, rowFloats * 4);
            continue;
        }
        for (uint32_t k = 0; k < rowFloats; ++k) {
            uint32_t bits;
            std::memcpy(&bits, row + size_t { k } * 4, 4);
            buffer.writeFloatBits(bits);
        }
    }
}

void ShaderJobObject::writeVector(const ShaderJobWork& work)
{
    const uint32_t rowFloats = static_cast<uint32_t>(work.channels) * static_cast<uint32_t>(work.width);
    m_vector->setLength(rowFloats * static_cast<uint32_t>(work.height));
    uint32_t index = 0;
    for (int32_t y = 0; y < work.height; ++y) {
        const uint8_t* row = work.output + int64_t { y } * work.rowBytes;
        for (uint32_t k = 0; k < rowFloats; ++k) {
            float value;
            std::memcpy(&value, row + size_t { k } * 4, 4);
            m_vector->setItem(index++, value);
        }
    }
}

// ---- the manager ----

struct ShaderJobManager::Worker {
    std::atomic<bool> quit { false };
    bool running = false; // under the manager's lock
    int32_t index = 0;
    ShaderJobManager* manager = nullptr;
    TSafeThread thread { kThreadRoleShaderJob };
    PlatformEvent work;
    PlatformEvent idle;
};

// Keeps the started jobs alive for the collector while they are in the list.
class ShaderJobManager::Keeper final : public tbgc::GCRoot {
public:
    Keeper(tbgc::GC* gc, const std::vector<tbgc::GCMember<ShaderJobObject>>& jobs)
        : GCRoot(gc, Exact {})
        , m_jobs(jobs)
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        for (const auto& job : m_jobs)
            gc->markObject(job.get());
        return true;
    }

private:
    const std::vector<tbgc::GCMember<ShaderJobObject>>& m_jobs;
};

ShaderJobManager::ShaderJobManager(CorePlayer* player, tbgc::GC* gc)
    : m_player(player)
    , m_count(std::clamp(cpuCount(), 1, kMostWorkers))
    , m_allMask(m_count >= 32 ? ~0u : (1u << m_count) - 1)
    , m_keeper(std::make_unique<Keeper>(gc, m_jobs))
{
    for (int32_t i = 0; i < m_count; ++i) {
        m_workers[i] = std::make_unique<Worker>();
        m_workers[i]->index = i;
        m_workers[i]->manager = this;
    }
}

ShaderJobManager::~ShaderJobManager() { shutdown(); }

ShaderJobManager& ShaderJobManager::of(CorePlayer* player, tbgc::GC* gc)
{
    if (!player->shaderJobHost())
        player->setShaderJobHost(std::make_unique<ShaderJobManager>(player, gc));
    return *static_cast<ShaderJobManager*>(player->shaderJobHost());
}

void ShaderJobManager::add(ShaderJobObject* job)
{
    if (m_shutDown)
        return;
    m_jobs.emplace_back(job);
    {
        CriticalSectionGuard guard(&m_lock);
        m_queue.push_back(job->work());
    }
    startIdleWorkers();
}

void ShaderJobManager::startIdleWorkers()
{
    if (m_shutDown)
        return;
    std::vector<int32_t> unstarted;
    {
        CriticalSectionGuard guard(&m_lock);
        for (int32_t i = 0; i < m_count; ++i) {
            Worker& worker = *m_workers[i];
            if (worker.running)
                continue;
            worker.index = i;
            worker.manager = this;
            if (!worker.thread.isRunning()
                && !worker.thread.start(
                    &ShaderJobManager::workerMain, &worker, 0, "ShaderJobManager", &m_player->threads())) {
                unstarted.push_back(i);
            }
            worker.idle.reset();
            worker.running = true;
            worker.work.signal();
        }
    }
    // A worker whose thread could not start does its share here.
    for (int32_t i : unstarted)
        runShare(i);
}

int ShaderJobManager::workerMain(void* argument)
{
    Worker& worker = *static_cast<Worker*>(argument);
    for (;;) {
        worker.thread.suspendIfRequested();
        worker.work.wait(PlatformEvent::kWaitForever);
        if (worker.quit.load()) {
            worker.idle.signal();
            return 0;
        }
        worker.manager->runShare(worker.index);
    }
}

void ShaderJobManager::runShare(int32_t index)
{
    const uint32_t bit = 1u << index;
    for (;;) {
        std::shared_ptr<ShaderJobWork> work;
        {
            CriticalSectionGuard guard(&m_lock);
            for (const auto& queued : m_queue) {
                if (!(queued->doneMask & bit)) {
                    work = queued;
                    break;
                }
            }
            if (!work) {
                m_workers[index]->running = false;
                m_workers[index]->idle.signal();
                return;
            }
        }
        // Each worker writes only the rows of its own band.
        const ShaderBand band = shaderBandOf(index, m_count, work->height);
        if (band.end > band.first && work->kernel)
            runShaderBand(*work->kernel, work->output, work->kind, work->channels, work->rowBytes, work->width,
                band.first, band.end);
        CriticalSectionGuard guard(&m_lock);
        work->doneMask |= bit;
    }
}

void ShaderJobManager::completeHead(bool withEvent)
{
    ShaderJobObject* job = m_jobs.front().get();
    {
        CriticalSectionGuard guard(&m_lock);
        m_queue.erase(m_queue.begin());
    }
    // The job stays reachable from this frame while it completes.
    tbgc::GCMember<ShaderJobObject> held(job);
    m_jobs.erase(m_jobs.begin());
    job->complete(withEvent);
}

void ShaderJobManager::completeAllWaiting()
{
    startIdleWorkers();
    for (int32_t i = 0; i < m_count; ++i)
        m_workers[i]->idle.wait(PlatformEvent::kWaitForever);
    while (!m_shutDown && !m_jobs.empty())
        completeHead(false);
}

void ShaderJobManager::poll()
{
    while (!m_shutDown && !m_jobs.empty()) {
        uint32_t done = 0;
        {
            CriticalSectionGuard guard(&m_lock);
            done = m_queue.front()->doneMask;
        }
        if (done != m_allMask) {
            startIdleWorkers();
            return;
        }
        completeHead(true);
    }
}

void ShaderJobManager::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    {
        CriticalSectionGuard guard(&m_lock);
        m_queue.clear();
    }
    m_jobs.clear();
    for (int32_t i = 0; i < m_count; ++i) {
        Worker& worker = *m_workers[i];
        if (!worker.thread.isRunning())
            continue;
        worker.quit.store(true);
        worker.work.signal();
        worker.thread.stop(INT32_MAX);
    }
    m_keeper.reset();
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ShaderJobObject;

void ShaderJob_start(ShaderJobObject* self, bool waitForCompletion) { self->start(waitForCompletion); }
void ShaderJob_cancel(ShaderJobObject* self) { self->cancel(); }
Atom ShaderJob_target_get(ShaderJobObject* self) { return self->target(); }
void ShaderJob_target_set(ShaderJobObject* self, Atom target) { self->setTarget(target); }
double ShaderJob_progress_get(ShaderJobObject* self) { return self->progress(); }

} // namespace mvmplus::api::native
