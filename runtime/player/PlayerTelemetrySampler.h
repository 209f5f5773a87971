#pragma once

#include "runtime/telemetry/AllocationTracer.h"
#include "runtime/vm/core/MvmCore.h"

#include <memory>

namespace tapestry {

class PlayerMvmCore;
class PlayerTelemetry;

// A VM core's telemetry sampler: the allocation tracer when the front configures allocation traces,
// else the plain sampler when it configures the sampler, over the core's call stack (script frames
// by method info, pseudo frames by name), its sample request and its objects' types and sizes. The
// core calls sample at its safe points while a sample is requested.
class PlayerTelemetrySampler final : public mvmplus::SafePointSampler, public AllocationTracerVm {
public:
    // Null when the front configures neither.
    static std::unique_ptr<PlayerTelemetrySampler> make(PlayerMvmCore& core, PlayerTelemetry& front);
    PlayerTelemetrySampler(PlayerMvmCore& core, PlayerTelemetry& front, bool traces);
    ~PlayerTelemetrySampler();

    TelemetrySampler& sampler() { return *m_sampler; }
    AllocationTracer* tracer() { return m_tracer; }

    void sample() override;

    uint32_t captureFrames(const void** frames, uint32_t max) override;
    std::string methodName(const void* frame) override;
    void setSampleRequested(bool requested) override;
    bool onWorker() override;
    void servicePeer() override;
    std::string describeType(uintptr_t typeWord) override;
    size_t objectSize(const void* object, uintptr_t typeWord) override;
    size_t blockSize(const void* address) override;
    void visitDynamicTable(const void* object, uintptr_t typeWord) override;
    uintptr_t currentToplevel() override;

private:
    PlayerMvmCore& m_core;
    PlayerTelemetry& m_front;
    std::unique_ptr<TelemetrySampler> m_sampler;
    AllocationTracer* m_tracer = nullptr;
};

} // namespace tapestry
