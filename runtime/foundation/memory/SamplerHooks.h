#pragma once

#include <cstdint>

namespace tbgc {

// The hooks a collector calls on the VM's sampler, when one is attached (none by default).
class Sampler {
public:
    virtual ~Sampler() = default;
    // On a thread's first entry into the collector: the state to keep, then pause.
    virtual uintptr_t entryState() = 0;
    virtual void pause() = 0;
    // On its last exit, with the kept state.
    virtual void resume(uintptr_t state) = 0;
    // Interns the text as a pseudo-function name and enters it as a pseudo frame for a phase of
    // collector work ("[mark]", "[sweep]", "[reap]"); 0 when the sampler has no sample buffer.
    virtual uint32_t label(const char* text) = 0;
    // Leaves the pseudo frame of a non-zero label.
    virtual void endLabel(uint32_t id) = 0;
    // Takes the samples that are due (one per elapsed millisecond) when a sample is pending.
    virtual void sampleIfDue() = 0;
};

// A labelled phase of collector work, for the length of a scope.
class SamplerLabel {
public:
    SamplerLabel(Sampler* sampler, const char* text)
        : m_sampler(sampler)
        , m_id(sampler ? sampler->label(text) : 0)
    {
    }
    ~SamplerLabel()
    {
        if (m_sampler && m_id)
            m_sampler->endLabel(m_id);
    }
    SamplerLabel(const SamplerLabel&) = delete;
    SamplerLabel& operator=(const SamplerLabel&) = delete;

private:
    Sampler* m_sampler;
    uint32_t m_id;
};

} // namespace tbgc
