/*
 * Adapts one VM core to the telemetry sampler: the core calls sample at its safe points, and the
 * sampler reaches back through the overrides here for frames, names, types and sizes. The
 * constructor registers this object with the core and the front, and the destructor undoes that
 * before the sampler goes. Frames travel as opaque words whose bit 0 tells a named frame from a
 * method, so captureFrames and methodName must agree on it. Object types travel as words whose low
 * three bits decide how describeType and objectSize read the object.
 */
#include "runtime/player/PlayerTelemetrySampler.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/telemetry/Telemetry.h"
#include "runtime/telemetry/TelemetryTransport.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

namespace tapestry {

namespace {

// A pseudo frame's identity is its name with bit 0 set; a script frame's its method info.
constexpr uintptr_t kPseudoFrame = 1;

// Tells the tracer of each native block (the dynamic property table) an object owns.
class TableReporter final : public mvmplus::DynamicTableVisitor {
public:
    explicit TableReporter(AllocationTracer& tracer)
        : m_tracer(tracer)
    {
    }
    void visitDynamicTable(mvmplus::BaseObject* object, mvmplus::DynamicPropertyTable* table) override
    {
        m_tracer.associateNativeBlock(object, table);
    }
    void associateNativeBlock(mvmplus::BaseObject* object, const void* block) override
    {
        m_tracer.associateNativeBlock(object, block);
    }

private:
    AllocationTracer& m_tracer;
};

// A script object's type word is its vtable pointer, whose low three bits are clear: 0x1000
// passes, 0x1001 carries a tag and fails. Zero has clear bits too but names no vtable, hence the
// first test.
bool isScriptObjectType(uintptr_t typeWord) { return typeWord && (typeWord & 7) == 0; }

} // namespace

std::unique_ptr<PlayerTelemetrySampler> PlayerTelemetrySampler::make(PlayerMvmCore& core, PlayerTelemetry& front)
{
    bool traces = front.allocTraces().configured || front.allAllocTraces().configured;
    if (!traces && !front.samplerCategory().configured)
        return nullptr;
    return std::make_unique<PlayerTelemetrySampler>(core, front, traces);
}

PlayerTelemetrySampler::PlayerTelemetrySampler(PlayerMvmCore& core, PlayerTelemetry& front, bool traces)
    : m_core(core)
    , m_front(front)
{
    if (traces) {
        auto tracer = std::make_unique<AllocationTracer>(*this, m_core.gc());
        // Taken before the move, which empties the local pointer. m_tracer owns nothing and is
        // valid only as long as m_sampler.
        m_tracer = tracer.get();
        m_sampler = std::move(tracer);
    } else {
        m_sampler = std::make_unique<TelemetrySampler>(*this);
    }
    // From here on the core may call sample, which dereferences m_sampler, so the sampler has to
    // exist by now.
    m_core.setSafePointSampler(this);
    // Samples and allocation records name the script frames of the call stack.
    m_core.setKeepsCallStacks(true);
    m_front.setSampler(m_sampler.get(), m_tracer);
}

PlayerTelemetrySampler::~PlayerTelemetrySampler()
{
    // The front holds raw pointers to the sampler and tracer, so they are withdrawn before the
    // reset below frees both.
    m_front.setSampler(nullptr, nullptr);
    // Another sampler may have registered since; its registration is left alone.
    if (m_core.safePointSampler() == this)
        m_core.setSafePointSampler(nullptr);
    m_core.setKeepsCallStacks(false);
    m_sampler.reset();
}

void PlayerTelemetrySampler::sample() { m_sampler->sample(); }

// Answers the number of frames stored, or max + 1 when there are more than fit: with max 2 and
// three frames it stores two and answers 3. Exactly max frames answer max.
uint32_t PlayerTelemetrySampler::captureFrames(const void** frames, uint32_t max)
{
    uint32_t depth = 0;
    for (mvmplus::CallStackNode* node = m_core.callStack(); node; node = node->next()) {
        const void* identity = node->name()
            ? reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(node->name()) | kPseudoFrame)
            : static_cast<const void*>(node->info());
        // Nodes with neither name nor method info are skipped before the limit is tested, so they
        // never make a full buffer count as overflowing.
        if (!identity)
            continue;
        if (depth == max)
            return max + 1;
        frames[depth++] = identity;
    }
    return depth;
}

std::string PlayerTelemetrySampler::methodName(const void* frame)
{
    auto bits = reinterpret_cast<uintptr_t>(frame);
    if (bits & kPseudoFrame)
        return mvmplus::utf8Text(reinterpret_cast<mvmplus::String*>(bits & ~kPseudoFrame));
    auto* info = static_cast<mvmplus::MethodInfo*>(const_cast<void*>(frame));
    return mvmplus::utf8Text(info->getMethodName());
}

void PlayerTelemetrySampler::setSampleRequested(bool requested)
{
    if (requested)
        m_core.setSampleRequested();
    else
        m_core.clearSampleRequested();
}

bool PlayerTelemetrySampler::onWorker() { return m_core.player() && !m_core.player()->isPrimary(); }

void PlayerTelemetrySampler::servicePeer()
{
    if (TelemetryTransport* transport = m_front.telemetry().transport())
        transport->service();
}

std::string PlayerTelemetrySampler::describeType(uintptr_t typeWord)
{
    switch (typeWord & 7) {
    case 1:
        return "[class String]";
    case 2:
        return "[class Namespace]";
    case 0:
        break;
    default:
        return {};
    }
    // A zero word has the same low bits as a vtable pointer and must be sorted out before the cast
    // below is followed.
    if (!typeWord)
        return {};
    auto* vtable = reinterpret_cast<mvmplus::VTable*>(typeWord);
    mvmplus::Traits* traits = vtable->traits();
    return traits && traits->name() ? "[object " + mvmplus::utf8Text(traits->name()) + "]" : std::string();
}

size_t PlayerTelemetrySampler::objectSize(const void* object, uintptr_t typeWord)
{
    if (isScriptObjectType(typeWord))
        return static_cast<size_t>(static_cast<const mvmplus::BaseObject*>(object)->bytesUsed());
    switch (typeWord & 7) {
    case tbgc::GCAllocationObserver::kStringType:
        return static_cast<size_t>(static_cast<const mvmplus::String*>(object)->bytesUsed());
    case tbgc::GCAllocationObserver::kNamespaceType:
        return static_cast<size_t>(static_cast<const mvmplus::Namespace*>(object)->bytesUsed());
    // Zero and the remaining tags give no class to ask, so the size of the collector's block
    // stands in for the object's own count.
    default:
        return blockSize(object);
    }
}

size_t PlayerTelemetrySampler::blockSize(const void* address) { return tbgc::GC::blockSize(address); }

void PlayerTelemetrySampler::visitDynamicTable(const void* object, uintptr_t typeWord)
{
    // Native blocks matter only to the allocation tracer; with the plain sampler m_tracer is null
    // and nothing is visited.
    if (!m_tracer || !isScriptObjectType(typeWord))
        return;
    TableReporter reporter(*m_tracer);
    const_cast<mvmplus::BaseObject*>(static_cast<const mvmplus::BaseObject*>(object))->visitDynamicTable(&reporter);
}

uintptr_t PlayerTelemetrySampler::currentToplevel()
{
    return reinterpret_cast<uintptr_t>(mvmplus::MvmCore::currentToplevel()) & ~uintptr_t(7);
}

} // namespace tapestry
