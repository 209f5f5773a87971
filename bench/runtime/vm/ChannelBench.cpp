// A message channel between two threads beside a std::mutex + std::condition_variable queue carrying
// the same items: 100,000 small messages (a short string, serialized by the sender's toplevel) and
// 1,000 shareable 1 MB ByteArrays (a counted handle to the one storage). The sender thread makes the
// items in its toplevel, as a sending worker does; the receiving thread takes them, so both sides
// measure the same transport: making, queueing, waking and releasing items. The receiver does not
// decode (a second worker's heap is not made here).
#include "bench/runtime/vm/BenchLibrary.h"
#include "generated/builtin/BuiltinLibrary/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/vm/builtins/BuiltinChannelItems.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/workers/Channel.h"
#include "runtime/vm/workers/ChannelItem.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mvmplus {
namespace {

constexpr int kSmallMessages = 100000;
constexpr int kLargeMessages = 1000;
constexpr uint32_t kLargeBytes = 1024 * 1024;

bench::BenchLibrary& library()
{
    static bench::BenchLibrary made;
    return made;
}

Atom smallValue() { return stringAtom(library().core()->newStringUTF8("a small message", -1)); }

Atom largeValue()
{
    static Atom array = [] {
        Toplevel* toplevel = library().toplevel();
        auto* made = static_cast<ByteArrayObject*>(
            atomObject(toplevel->builtinClass(builtin::ClassNumber::ByteArray)->newInstance()));
        made->buffer().setLength(kLargeBytes);
        builtin::native::ByteArray_shareable_set(made, true);
        return made->toAtom();
    }();
    return array;
}

// The baseline: the same items through a queue of one lock and one condition.
class LockedQueue {
public:
    void push(std::unique_ptr<tapestry::ChannelItem> item)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
    }
    std::unique_ptr<tapestry::ChannelItem> pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_items.empty(); });
        std::unique_ptr<tapestry::ChannelItem> item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::unique_ptr<tapestry::ChannelItem>> m_items;
};

void channelRun(benchmark::State& state, Atom (*value)(), int count)
{
    Toplevel* toplevel = library().toplevel();
    Atom sent = value();
    for (auto _ : state) {
        tapestry::FixedHeapRef<tapestry::Channel> channel(new tapestry::Channel(tapestry::Channel::nextSerial(), 0, 0));
        std::thread receiver([&] {
            std::unique_ptr<tapestry::ChannelItem> item;
            for (int i = 0; i < count; ++i)
                channel->receiveItem(nullptr, true, item);
        });
        for (int i = 0; i < count; ++i)
            channel->send(toplevel, sent, -1);
        receiver.join();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void lockedRun(benchmark::State& state, Atom (*value)(), int count)
{
    Toplevel* toplevel = library().toplevel();
    Atom sent = value();
    for (auto _ : state) {
        LockedQueue queue;
        std::thread receiver([&] {
            for (int i = 0; i < count; ++i)
                queue.pop();
        });
        for (int i = 0; i < count; ++i)
            queue.push(std::unique_ptr<tapestry::ChannelItem>(makeBuiltinChannelItem(toplevel, sent)));
        receiver.join();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ChannelSmallMessages(benchmark::State& state) { channelRun(state, smallValue, kSmallMessages); }
void BM_LockedQueueSmallMessages(benchmark::State& state) { lockedRun(state, smallValue, kSmallMessages); }
void BM_ChannelSharedByteArrays(benchmark::State& state) { channelRun(state, largeValue, kLargeMessages); }
void BM_LockedQueueSharedByteArrays(benchmark::State& state) { lockedRun(state, largeValue, kLargeMessages); }

BENCHMARK(BM_ChannelSmallMessages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LockedQueueSmallMessages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChannelSharedByteArrays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LockedQueueSharedByteArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace mvmplus
