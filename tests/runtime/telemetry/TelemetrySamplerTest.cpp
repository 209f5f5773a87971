// The telemetry sampler over a VM the test describes: samples as method ids with their ticks, new
// method names once, flushes by count and by time, the interval statistics, and the timer thread.

#include "runtime/telemetry/TelemetrySampler.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/telemetry/Telemetry.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/telemetry/TelemetryStreamSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using test::DecodedRecord;

// A VM whose script stack is a list of method identities, innermost first.
class SampledVm final : public TelemetrySamplerVm {
public:
    uint32_t captureFrames(const void** frames, uint32_t max) override
    {
        for (uint32_t i = 0; i < max && i < stack.size(); ++i)
            frames[i] = stack[i];
        return stack.size() > max ? max + 1 : static_cast<uint32_t>(stack.size());
    }
    std::string methodName(const void* frame) override { return names[frame]; }
    void setSampleRequested(bool on) override { requested.store(on); }
    bool onWorker() override { return false; }
    void servicePeer() override { }

    std::vector<const void*> stack;
    std::map<const void*, std::string> names;
    std::atomic<bool> requested { false };
};

const void* method(uintptr_t n) { return reinterpret_cast<const void*>(n * 16); }

class TelemetrySamplerTest : public ::testing::Test {
protected:
    TelemetrySamplerTest()
    {
        telemetry.beginStream();
        for (uintptr_t n = 1; n <= 300; ++n)
            vm.names[method(n)] = "m" + std::to_string(n);
    }
    void sampleOnce()
    {
        sampler.tick();
        sampler.sample();
    }
    // The sampler's records since the start, by name.
    std::vector<DecodedRecord> records(const std::string& name)
    {
        telemetry.flush();
        std::vector<DecodedRecord> out;
        for (DecodedRecord& record : test::decodeRecords(transport.sent)) {
            if (record.name() == name)
                out.push_back(std::move(record));
        }
        return out;
    }
    static std::vector<uint32_t> callstack(const DecodedRecord& record)
    {
        auto* object = dynamic_cast<AmfDynamicObject*>(record["value"].asObject());
        if (!object)
            return {};
        auto* vector = dynamic_cast<AmfVector*>(object->sealedValues()[3].asObject());
        return vector ? vector->uints : std::vector<uint32_t> {};
    }
    static std::vector<std::string> names(const DecodedRecord& record)
    {
        auto* bytes = dynamic_cast<AmfByteStream*>(record["value"].asObject());
        std::vector<std::string> out;
        if (!bytes)
            return out;
        const char* text = reinterpret_cast<const char*>(bytes->bytes());
        for (size_t at = 0; at < bytes->length(); at += std::strlen(text + at) + 1)
            out.emplace_back(text + at);
        return out;
    }

    // The method-id table lives in the memory manager's fixed heap.
    tbgc::test::ScopedHeap heap;
    VirtualClock clock { 1000000, 1700000000000.0 };
    test::FakeTransport transport;
    Telemetry telemetry { &transport };
    SampledVm vm;
    TelemetrySampler sampler { vm };
};

// A stack 200 frames deep gives 128 ids, the last -1; a method first seen in the third sample is
// named in the next method-name map only.
TEST_F(TelemetrySamplerTest, StacksBecomeMethodIdsAndNewNamesAreSentOnce)
{
    sampler.start(&telemetry, false);
    for (uintptr_t n = 200; n >= 1; --n)
        vm.stack.push_back(method(n));
    sampleOnce();
    sampler.flush();
    std::vector<DecodedRecord> samples = records(".sampler.sample");
    ASSERT_EQ(samples.size(), 1u);
    std::vector<uint32_t> ids = callstack(samples[0]);
    ASSERT_EQ(ids.size(), 128u);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[126], 127u);
    EXPECT_EQ(ids[127], 4294967295u);
    EXPECT_EQ(samples[0]["value"].asObject()->amfClass()->className(), std::string("Sampler_sample"));
    std::vector<DecodedRecord> maps = records(".sampler.methodNameMap");
    ASSERT_EQ(maps.size(), 1u);
    std::vector<std::string> first = names(maps[0]);
    ASSERT_EQ(first.size(), 128u) << "the 128 frames sampled, the deepest not";
    EXPECT_EQ(first[0], "m200");

    // The deepest frame was left out: its method is new to the next sample.
    vm.stack = { method(1) };
    sampleOnce();
    sampler.flush();
    maps = records(".sampler.methodNameMap");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(names(maps[1]), std::vector<std::string> { "m1" });
    sampleOnce();
    sampleOnce();
    vm.stack = { method(250), method(1) };
    sampleOnce();
    sampler.flush();
    maps = records(".sampler.methodNameMap");
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(names(maps[2]), std::vector<std::string> { "m250" }) << "only the method first seen in the third";
    samples = records(".sampler.sample");
    ASSERT_EQ(samples.size(), 5u);
    EXPECT_EQ(callstack(samples[4]), (std::vector<uint32_t> { 130, 129 }));
}

TEST_F(TelemetrySamplerTest, ThousandSamplesOrASecondFlushAtOnce)
{
    sampler.start(&telemetry, false);
    vm.stack = { method(1) };
    for (int i = 0; i < 999; ++i)
        sampleOnce();
    EXPECT_EQ(sampler.pendingSamples(), 999u);
    sampleOnce();
    EXPECT_EQ(sampler.pendingSamples(), 0u) << "the thousandth sample flushes";
    EXPECT_EQ(records(".sampler.sample").size(), 1000u);

    sampleOnce();
    EXPECT_EQ(sampler.pendingSamples(), 1u);
    clock.advanceMicros(1000001);
    sampleOnce();
    EXPECT_EQ(sampler.pendingSamples(), 0u) << "over a second since the last flush";
}

// Fewer than 101 ticks: the median is 1000, sent once while it stays; ticks while no script runs
// give no sample, and the numticks of the next one counts only its own ticks.
TEST_F(TelemetrySamplerTest, TheMedianAndTicksWithoutAScript)
{
    sampler.start(&telemetry, false);
    sampler.tick();
    sampler.tick();
    EXPECT_TRUE(vm.requested.load());
    sampler.sample();
    EXPECT_FALSE(vm.requested.load());
    EXPECT_EQ(sampler.pendingSamples(), 0u) << "no script runs";
    vm.stack = { method(1) };
    sampleOnce();
    sampler.flush();
    sampleOnce();
    sampler.flush();
    std::vector<DecodedRecord> medians = records(".sampler.medianInterval");
    ASSERT_EQ(medians.size(), 1u);
    EXPECT_EQ(medians[0]["value"].asInt(), 1000);
    std::vector<DecodedRecord> samples = records(".sampler.sample");
    ASSERT_EQ(samples.size(), 2u);
    auto* first = dynamic_cast<AmfDynamicObject*>(samples[0]["value"].asObject());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sealedValues()[1].asInt(), 1);
    EXPECT_EQ(records(".sampler.averageInterval").size(), 2u);
    EXPECT_EQ(records(".sampler.maxInterval").size(), 2u);
}

// The timer thread asks for samples about every millisecond until the stop returns.
TEST_F(TelemetrySamplerTest, TheTimerThreadRequestsSamplesUntilItStops)
{
    vm.stack = { method(1) };
    sampler.start(&telemetry);
    ASSERT_TRUE(sampler.started());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sampler.tickCount() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(sampler.tickCount(), 3u);
    sampler.sample();
    EXPECT_EQ(sampler.pendingSamples(), 1u);
    sampler.stop();
    EXPECT_FALSE(sampler.started());
    EXPECT_FALSE(vm.requested.load());
    uint64_t ticks = sampler.tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sampler.tickCount(), ticks);
}

} // namespace
} // namespace tapestry
