// A 2 Mbit/s multicast stream (a 1,000-byte message every 4 ms, 5 s of stream) published by one
// member and relayed through a chain of four in-process members whose neighbours hand messages to
// each other directly, on a set clock: the wall time the engine takes for the whole stream, the
// fragments the last member receives per wall second, and their delay in stream time from publish to
// delivery at the last member (pushes start as members ask for residues, the rest is fetched).
// Beside it the same messages paced in real time on one direct flow between two of our endpoints
// over loopback UDP: the fragments delivered per second and their delay from write to delivery.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/rtmfp/MulticastPublisher.h"
#include "runtime/rtmfp/MulticastSubscriber.h"
#include "tests/runtime/rtmfp/LoopbackHarness.h"
#include "tests/runtime/rtmfp/MulticastHarness.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace tapestry;

constexpr int kMessages = 1250;
constexpr uint32_t kMessage = 1000;
constexpr int32_t kInterval = 4; // 250 messages of 1,000 bytes a second: 2 Mbit/s
constexpr int32_t kDrain = 20000;

void ensureHeap()
{
    if (tbgc::GCHeap::instance())
        return;
    tbgc::GCHeapConfig config;
    config.hardLimitPages = UINT32_MAX;
    config.softLimitPages = 0;
    tbgc::GCHeap::init(config);
}

void multicastChainOfFour(benchmark::State& state)
{
    ensureHeap();
    double delaySum = 0;
    uint64_t delivered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* clock = new test::SetClock();
        bool complete = false;
        {
            test::MulticastNet net;
            std::vector<std::unique_ptr<test::TestHost>> hosts;
            for (int i = 0; i < 4; ++i)
                hosts.push_back(std::make_unique<test::TestHost>(clock, &net));
            auto* publisher = new MulticastPublisher(hosts[0].get());
            const uint8_t name[] = { 'b' };
            publisher->setName(name, 1);
            const DataBuffer* metadata = publisher->buildMetadata();
            std::vector<MulticastStream*> chain = { publisher };
            for (int i = 1; i < 4; ++i) {
                auto* subscriber = new MulticastSubscriber(hosts[static_cast<size_t>(i)].get());
                subscriber->parseMetadata(metadata->data(), metadata->length());
                chain.push_back(subscriber);
            }
            for (size_t i = 0; i + 1 < chain.size(); ++i)
                test::joinStreams(chain[i], hosts[i].get(), chain[i + 1], hosts[i + 1].get());
            static_cast<MulticastSubscriber*>(chain.back())->start(nullptr, MulticastSubscriber::kInOrder);
            std::vector<uint8_t> payload(kMessage, 0x5a);
            std::vector<int32_t> publishedAt;
            state.ResumeTiming();
            for (int i = 0; i < kMessages; ++i) {
                publisher->publish(payload.data(), kMessage);
                publishedAt.push_back(clock->clock);
                clock->advance(kInterval);
                net.pump();
            }
            for (int32_t t = 0; t < kDrain; t += kInterval) {
                clock->advance(kInterval);
                net.pump();
            }
            state.PauseTiming();
            test::TestHost* last = hosts.back().get();
            // The last member starts where the first availability it hears puts it, some messages in,
            // and from there receives every message.
            complete = !last->delivered.empty()
                && last->delivered[0].first - 1 + last->delivered.size() == static_cast<uint64_t>(kMessages);
            for (size_t i = 0; i < last->delivered.size(); ++i) {
                size_t index = static_cast<size_t>(last->delivered[i].first - 1);
                if (index < publishedAt.size())
                    delaySum += last->deliveredAt[i] - publishedAt[index];
            }
            delivered += last->delivered.size();
            for (MulticastStream* stream : chain) {
                stream->close();
                releaseObject(stream);
            }
        }
        releaseObject(clock);
        if (!complete) {
            state.SkipWithError("stream incomplete at the last member");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["fragments_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    state.counters["delay_ms"] = delivered ? delaySum / static_cast<double>(delivered) : 0;
    state.counters["delivered"] = static_cast<double>(delivered) / static_cast<double>(state.iterations());
}

void directFlow(benchmark::State& state)
{
    ensureHeap();
    double delaySum = 0;
    uint64_t delivered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto a = std::make_unique<test::LoopbackNode>();
        auto b = std::make_unique<test::LoopbackNode>();
        b->listener.keepMessages = false;
        SendFlow* flow = test::openLoopbackFlow(*a, *b, 1 << 20, 1);
        if (!flow) {
            state.SkipWithError("no session");
            break;
        }
        test::Bytes payload(kMessage, 0x5a);
        std::vector<int32_t> writtenAt;
        size_t seen = 0;
        state.ResumeTiming();
        int32_t start = test::loopClock();
        int32_t until = start + kMessages * kInterval + kDrain;
        while (seen < static_cast<size_t>(kMessages) && test::loopClock() < until) {
            while (writtenAt.size() < static_cast<size_t>(kMessages)
                && test::loopClock() - start >= static_cast<int32_t>(writtenAt.size()) * kInterval) {
                test::writeMessage(flow, payload);
                writtenAt.push_back(test::loopClock());
            }
            a->turn();
            b->turn();
            test::RecordedFlow* received = b->listener.flow(0);
            size_t now = received ? static_cast<size_t>(received->deliveries) : 0;
            for (; seen < now && seen < writtenAt.size(); ++seen)
                delaySum += test::loopClock() - writtenAt[seen];
        }
        state.PauseTiming();
        delivered += seen;
        releaseObject(flow);
        a.reset();
        b.reset();
        if (seen != static_cast<size_t>(kMessages)) {
            state.SkipWithError("stream incomplete");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["fragments_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    state.counters["delay_ms"] = delivered ? delaySum / static_cast<double>(delivered) : 0;
}

} // namespace

BENCHMARK(multicastChainOfFour)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(directFlow)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
