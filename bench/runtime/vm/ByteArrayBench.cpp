// Byte buffers: typed writes and reads per item (integers, doubles, UTF-8 texts) beside a plain
// vector with memcpy doing the same work, and compress/uncompress of 1 MiB beside zlib called
// directly on the same data.
#include "bench/runtime/vm/BenchLibrary.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/core/Toplevel.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <vector>

namespace mvmplus {
namespace {

// Values per iteration: 16,384 bytes of integers, 32,768 of doubles, or 86,016 of the 21-byte
// text.
constexpr int kItems = 4096;

// Runs body(toplevel) inside a fresh collector and core.
template <class Body> void withToplevel(Body&& body)
{
    static const bool heapReady = [] {
        tbgc::GCHeap::init(tbgc::GCHeapConfig {});
        return true;
    }();
    (void)heapReady;
    tbgc::GCEnterFrame frame;
    auto* gc = new tbgc::GC(tbgc::GCHeap::instance());
    {
        // The core is made and deleted while the scope is entered. The block closes the scope
        // before the collector itself is deleted.
        tbgc::GCEnterScope scope;
        scope.create(gc);
        auto* core = new bench::BenchCore(gc);
        {
            // Lives in its own block so that it is destroyed before the core it was built on. The
            // pointer passed to the body is valid only during the call.
            Toplevel toplevel(core);
            body(&toplevel);
        }
        delete core;
        scope.unlockWithoutEdgeWork();
    }
    delete gc;
}

// A growing vector written and read with memcpy in big-endian order, the baseline of the buffer.
struct PlainBytes {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    template <class T> static T swap(T value)
    {
        // Takes bytes from the low end and pushes them in from the right: 0x01020304 gives 0x04,
        // 0x0403, 0x040302, then 0x04030201. Swapping twice restores the value, so put and get
        // share it. T should be an unsigned integer, as in the calls below.
        T swapped = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            swapped = T(swapped << 8) | T((value >> (8 * i)) & 0xFF);
        return swapped;
    }
    template <class T> void put(T value)
    {
        T swapped = swap(value);
        // The vector's end is set just past this value, so a put at an earlier position drops
        // whatever followed. The benchmarks therefore write everything before they go back to
        // read.
        bytes.resize(position + sizeof(T));
        std::memcpy(bytes.data() + position, &swapped, sizeof(T));
        position += sizeof(T);
    }
    template <class T> T get()
    {
        // There is no bounds check: the caller must have put at least sizeof(T) bytes from the
        // current position on.
        T value;
        std::memcpy(&value, bytes.data() + position, sizeof(T));
        position += sizeof(T);
        return swap(value);
    }
};

void BM_BufferInt(benchmark::State& state)
{
    // The timed loop runs inside the call, so making and deleting the collector and core isn't
    // measured.
    withToplevel([&](Toplevel* toplevel) {
        for (auto _ : state) {
            // A new buffer in each iteration means that growing from empty is part of the time.
            ByteArrayBuffer buffer(toplevel);
            for (int i = 0; i < kItems; ++i)
                buffer.writeU32(uint32_t(i));
            buffer.setPosition(0);
            // Summing makes the result depend on each value read. The total, 8,386,560, fits in 32
            // bits.
            uint32_t sum = 0;
            for (int i = 0; i < kItems; ++i)
                sum += buffer.readU32();
            benchmark::DoNotOptimize(sum);
        }
    });
    // An item is one write together with its read, so an iteration counts 4,096.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_BufferInt);

void BM_PlainInt(benchmark::State& state)
{
    for (auto _ : state) {
        PlainBytes plain;
        for (int i = 0; i < kItems; ++i)
            plain.put(uint32_t(i));
        plain.position = 0;
        uint32_t sum = 0;
        for (int i = 0; i < kItems; ++i)
            sum += plain.get<uint32_t>();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainInt);

void BM_BufferDouble(benchmark::State& state)
{
    withToplevel([&](Toplevel* toplevel) {
        for (auto _ : state) {
            ByteArrayBuffer buffer(toplevel);
            for (int i = 0; i < kItems; ++i)
                buffer.writeDouble(i * 0.5);
            buffer.setPosition(0);
            double sum = 0;
            for (int i = 0; i < kItems; ++i)
                sum += buffer.readDouble();
            benchmark::DoNotOptimize(sum);
        }
    });
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_BufferDouble);

void BM_PlainDouble(benchmark::State& state)
{
    for (auto _ : state) {
        PlainBytes plain;
        for (int i = 0; i < kItems; ++i)
            plain.put(std::bit_cast<uint64_t>(i * 0.5));
        plain.position = 0;
        double sum = 0;
        for (int i = 0; i < kItems; ++i)
            sum += std::bit_cast<double>(plain.get<uint64_t>());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainDouble);

void BM_BufferUtf(benchmark::State& state)
{
    withToplevel([&](Toplevel* toplevel) {
        // Made once, before timing. The text is ASCII, so its 21 characters are 21 bytes and the
        // reads below fall exactly on the boundaries between copies.
        String* text = toplevel->core()->newStringUTF8("a short text of words", 21);
        for (auto _ : state) {
            ByteArrayBuffer buffer(toplevel);
            for (int i = 0; i < kItems; ++i)
                buffer.writeUTFBytes(text);
            buffer.setPosition(0);
            for (int i = 0; i < kItems; ++i)
                benchmark::DoNotOptimize(buffer.readUTFBytes(21));
        }
    });
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_BufferUtf);

void BM_PlainUtf(benchmark::State& state)
{
    const char text[] = "a short text of words";
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        // Stopping at text + 21 leaves out the array's terminating zero, so the copies lie end to
        // end.
        for (int i = 0; i < kItems; ++i)
            bytes.insert(bytes.end(), text, text + 21);
        for (int i = 0; i < kItems; ++i) {
            // Text i starts at byte i * 21; the third, for example, covers bytes 42 to 62.
            std::string read(reinterpret_cast<const char*>(bytes.data()) + i * 21, 21);
            benchmark::DoNotOptimize(read);
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainUtf);

std::vector<uint8_t> mebibyte()
{
    std::vector<uint8_t> bytes(1 << 20);
    uint32_t seed = 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The fixed seed gives both compression benchmarks identical data. Bits 16 to 18 pick the
        // letter, since the lowest bits of such a generator repeat after a few steps. The first
        // seed becomes 1103527590, whose bits give 6, the letter g. Eight letters carry about 3
        // bits each, so the data packs to roughly three eighths of its size.
        seed = seed * 1103515245 + 12345;
        bytes[i] = uint8_t("abcdefgh"[(seed >> 16) & 7]);
    }
    return bytes;
}

void BM_BufferCompressZlib(benchmark::State& state)
{
    std::vector<uint8_t> input = mebibyte();
    withToplevel([&](Toplevel* toplevel) {
        for (auto _ : state) {
            ByteArrayBuffer buffer(toplevel);
            buffer.write(input.data(), static_cast<uint32_t>(input.size()));
            buffer.compress(ByteArrayBuffer::Algorithm::Zlib);
            buffer.uncompress(ByteArrayBuffer::Algorithm::Zlib);
            benchmark::DoNotOptimize(buffer.length());
        }
    });
    // Counts the input once per iteration, although the time covers both packing and unpacking.
    state.SetBytesProcessed(state.iterations() * int64_t(input.size()));
}
BENCHMARK(BM_BufferCompressZlib)->Unit(benchmark::kMillisecond);

void BM_DirectZlib(benchmark::State& state)
{
    std::vector<uint8_t> input = mebibyte();
    for (auto _ : state) {
        // Stands beside the write into the buffer in the other benchmark, so both sides pay for a
        // copy of the input.
        std::vector<uint8_t> copy(input);
        // compressBound gives the worst-case size, so the output always has room. compress2 then
        // replaces packedSize with the real length, which uncompress must be given instead of the
        // vector's size.
        uLongf packedSize = compressBound(uLong(copy.size()));
        std::vector<uint8_t> packed(packedSize);
        compress2(packed.data(), &packedSize, copy.data(), uLong(copy.size()), 9);
        // A zlib stream doesn't tell its unpacked size in advance, so the known input size serves
        // as the capacity. uncompress overwrites it with the number of bytes produced.
        uLongf outSize = uLongf(input.size());
        std::vector<uint8_t> out(outSize);
        uncompress(out.data(), &outSize, packed.data(), packedSize);
        benchmark::DoNotOptimize(outSize);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(input.size()));
}
BENCHMARK(BM_DirectZlib)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mvmplus
