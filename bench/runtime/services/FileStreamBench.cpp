// FileStream writing and reading 64 MB in 16-byte and 64 KB calls, synchronous and asynchronous,
// beside stdio with a 4 KB buffer over the same file. Bytes per second are the figures to compare.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/services/FileObject.h"
#include "runtime/services/FileStreamObject.h"

#include "tests/support/QueuePlayer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tapestry;

// Drives one data file of kTotal bytes through two FileStreamObject loops and two stdio loops; the
// BM_ wrappers only pick the loop and the synchronous or asynchronous form. They all share the
// static World, whose folder, file object and environment are made on first use. The asynchronous
// paths need the benchmark's own thread to drain the player, because the listener hears of the
// close through it. The stdio reader expects a full file at the path already, which the writers
// and readStream leave there.
constexpr int64_t kTotal = 64 << 20;

// Both a close and an I/O error set done, so the wait in finish ends in either case.
struct Closed final : FileStreamEventListener {
    void onIOError(int32_t) override { done = true; }
    void onProgress(double, double) override { }
    void onOutputProgress(double, double) override { }
    void onComplete() override { complete = true; }
    void onClose() override { done = true; }
    bool done = false;
    bool complete = false;
};

// Members are built in the order declared: player is constructed from registry, and env is given
// the addresses of files, hook, player and registry, so it comes after them. The process id in the
// folder name keeps two runs at once apart.
struct World {
    World()
    {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
        folder = std::filesystem::temp_directory_path() / ("tapestry-filestream-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setDataRoot(folder.string());
        file.setFileInfo((folder / "data.bin").string(), 8, 0);
    }
    ~World() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    ASyncManager registry;
    QueuePlayer player { registry };
    PlatformFileSystem files;
    SandboxPrivilegeHook hook { kFileSandboxApplication };
    FileEnvironment env { &files, &hook, &player, &registry };
    FileObject file;
};

// A step that the benchmark cannot go on without.
template <typename T> T must(FileResult<T> result)
{
    // A failure ends the whole process here, so the callers use the value without a check of their
    // own.
    if (!result) {
        std::fprintf(stderr, "file error %d\n", result.error().id());
        std::abort();
    }
    return result.releaseValue();
}

World& world()
{
    static World instance;
    return instance;
}

// Closes an asynchronous stream and drains the player until the listener has set done. Returning
// earlier would let the caller destroy stream and events while callbacks to them could still come.
void finish(FileStreamObject& stream, Closed& events, World& w)
{
    must(stream.close());
    while (!events.done) {
        w.player.drain();
        std::this_thread::yield();
    }
    w.registry.reapFinished(nullptr);
}

void writeStream(benchmark::State& state, bool async)
{
    World& w = world();
    // The chunk size must divide kTotal for the bytes reported to equal the bytes written: 16
    // gives 4,194,304 calls a pass, 65536 gives 1,024.
    const auto chunk = static_cast<uint32_t>(state.range(0));
    std::vector<char> bytes(chunk, 'w');
    for (auto _ : state) {
        FileStreamObject stream;
        Closed events;
        if (async)
            must(stream.openAsync(w.env, &w.file, "write", &events));
        else
            must(stream.open(w.env, &w.file, "write"));
        for (int64_t done = 0; done < kTotal; done += chunk) {
            must(stream.write(bytes.data(), chunk));
            // The mask is 4 MB less one, so the player is drained when done is a multiple of 4 MB:
            // at 0, 4 MB and on to 60 MB, 16 times a pass with either chunk size.
            if (async && (done & ((1 << 22) - 1)) == 0)
                w.player.drain();
        }
        if (async)
            finish(stream, events, w);
        else
            must(stream.close());
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void readStream(benchmark::State& state, bool async)
{
    World& w = world();
    const auto chunk = static_cast<uint32_t>(state.range(0));
    {
        // The file is filled before the timed loop, in 1,024 blocks of 64 KB, so this benchmark
        // does not depend on a writing one having run.
        FileStreamObject stream;
        must(stream.open(w.env, &w.file, "write"));
        std::vector<char> block(1 << 16, 'r');
        for (int64_t done = 0; done < kTotal; done += block.size())
            must(stream.write(block.data(), static_cast<uint32_t>(block.size())));
        must(stream.close());
    }
    std::vector<char> bytes(chunk);
    for (auto _ : state) {
        FileStreamObject stream;
        Closed events;
        if (async)
            must(stream.openAsync(w.env, &w.file, "read", &events));
        else
            must(stream.open(w.env, &w.file, "read"));
        int64_t done = 0;
        while (done < kTotal) {
            // Reads only once a whole chunk is available; until then it drains the player and asks
            // again. A chunk size that did not divide kTotal would wait forever for the last,
            // shorter piece.
            if (async && must(stream.checkedBytesAvailable()) < chunk) {
                w.player.drain();
                continue;
            }
            must(stream.read(bytes.data(), chunk));
            done += chunk;
        }
        if (async)
            finish(stream, events, w);
        else
            must(stream.close());
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void stdioWrite(benchmark::State& state)
{
    World& w = world();
    const auto chunk = static_cast<size_t>(state.range(0));
    std::vector<char> bytes(chunk, 'w');
    for (auto _ : state) {
        FILE* out = std::fopen(w.file.nativePath().c_str(), "wb");
        // The buffer has to be set before the first read or write on the stream. At 4096 bytes it
        // takes 256 calls of 16 bytes to fill it.
        std::setvbuf(out, nullptr, _IOFBF, 4096);
        for (int64_t done = 0; done < kTotal; done += chunk)
            std::fwrite(bytes.data(), 1, chunk, out);
        // fflush hands the last buffered bytes to the system and fsync then waits for them to
        // reach the device; in the other order those bytes would miss the sync.
        std::fflush(out);
        fsync(fileno(out));
        std::fclose(out);
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void stdioRead(benchmark::State& state)
{
    World& w = world();
    const auto chunk = static_cast<size_t>(state.range(0));
    std::vector<char> bytes(chunk);
    for (auto _ : state) {
        FILE* in = std::fopen(w.file.nativePath().c_str(), "rb");
        std::setvbuf(in, nullptr, _IOFBF, 4096);
        // Ends on the first short count: after the last full chunk of the 64 MB file, fread
        // returns 0.
        while (std::fread(bytes.data(), 1, chunk, in) == chunk) { }
        std::fclose(in);
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_SyncWrite(benchmark::State& state) { writeStream(state, false); }
void BM_AsyncWrite(benchmark::State& state) { writeStream(state, true); }
void BM_StdioWrite(benchmark::State& state) { stdioWrite(state); }
void BM_SyncRead(benchmark::State& state) { readStream(state, false); }
void BM_AsyncRead(benchmark::State& state) { readStream(state, true); }
void BM_StdioRead(benchmark::State& state) { stdioRead(state); }

} // namespace

// The argument arrives as state.range(0), the chunk size. Each benchmark makes a single pass over
// the 64 MB.
BENCHMARK(BM_SyncWrite)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AsyncWrite)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StdioWrite)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SyncRead)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AsyncRead)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StdioRead)->Arg(16)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(1);
