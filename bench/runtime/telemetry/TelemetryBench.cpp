// The telemetry stream's hot paths. A frame's typical records (200 spans, 50 values, 20 regions)
// encoded into the stream's buffer and flushed to a transport that drops them; a stream of 1 MB of
// the peer's requests received in 4 KB pieces and decoded, dispatched and answered; and a frame of
// 200 spans around a little work with the stream running beside the same frame without a stream.
// After the benchmarks the program writes one frame's bytes and the request stream to the working
// folder and runs telemetryNodeBench.js, where @astronautlabs/amf decodes and encodes the same.
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/telemetry/Telemetry.h"
#include "runtime/telemetry/TelemetryRecords.h"
#include "tests/support/RemotingGateway.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace tapestry;

namespace {

class KeepingTransport final : public TelemetryTransport {
public:
    void attachListener(TelemetryTransportListener*) override { }
    bool open() override { return true; }
    int32_t close() override { return 0; }
    bool isConnected() const override { return true; }
    void send(const uint8_t* bytes, size_t length) override
    {
        if (keep)
            kept.insert(kept.end(), bytes, bytes + length);
        sent += length;
    }
    void flush() override { }
    size_t memoryUsed() const override { return 0; }
    uint64_t takeSendTime() override { return 0; }

    bool keep = false;
    std::vector<uint8_t> kept;
    size_t sent = 0;
};

const char* const kSpanNames[] = { ".rend.calc", ".rend.update", ".as.event", ".rend.paintbits", ".swf.parse" };
const char* const kValueNames[] = { ".mem.total", ".mem.used", ".swf.frame", ".player.cpu", ".mem.bitmap" };

void writeFrame(Telemetry& telemetry, int32_t frame)
{
    uint64_t start = telemetry.elapsedMicros();
    for (int i = 0; i < 200; ++i)
        telemetry.writeSpan(kSpanNames[i % 5], start - uint64_t(i), true);
    for (int i = 0; i < 50; ++i)
        telemetry.writeValue(kValueNames[i % 5], uint32_t(frame * 50 + i));
    for (int i = 0; i < 20; ++i) {
        RegionValue region(i, i + 40, i * 2, i * 2 + 20, "box", "Box", (i & 1) != 0);
        telemetry.writeSpanValue(".rend.update.object", start, &region, true);
    }
}

void BM_EncodeFrame(benchmark::State& state)
{
    KeepingTransport transport;
    Telemetry telemetry(&transport);
    telemetry.beginStream();
    int32_t frame = 0;
    for (auto _ : state) {
        writeFrame(telemetry, frame++);
        telemetry.flush();
    }
    state.SetItemsProcessed(state.iterations() * 270);
    state.SetBytesProcessed(static_cast<int64_t>(transport.sent));
}
BENCHMARK(BM_EncodeFrame);

// Requests without ids (nothing to answer) and with them (a reply each), about 1 MB.
std::vector<uint8_t> requestStream()
{
    std::vector<uint8_t> bytes;
    auto context = std::make_shared<AmfContext>();
    AmfByteStream stream(context);
    class Request final : public TelemetryRecord {
    public:
        Request(int32_t n)
            : m_n(n)
        {
        }
        AmfClass* amfClass() override { return &requestRecordClass(); }
        void writeSealedMembers(Amf3Writer& writer) override
        {
            writer.writeString(m_n % 2 ? ".metric.isEnabled" : ".spanThreshold.set");
            AmfArray params(nullptr);
            if (m_n % 2)
                params.dense().writeString(".rend.update.object");
            else
                params.dense().writeUInt(5);
            writer.writeArray(&params);
            if (m_n % 4 == 1)
                writer.writeInt(m_n);
            else
                writer.writeNull();
        }

    private:
        int32_t m_n;
    };
    for (int32_t n = 0; stream.length() < 1048576; ++n) {
        Request request(n);
        stream.writeObject(&request);
        // Object references do not cross from one request to the next.
        context->tables->clearObjects();
    }
    bytes.assign(stream.bytes(), stream.bytes() + stream.length());
    return bytes;
}

void BM_DecodeRequests(benchmark::State& state)
{
    std::vector<uint8_t> bytes = requestStream();
    for (auto _ : state) {
        KeepingTransport transport;
        Telemetry telemetry(&transport);
        telemetry.beginStream();
        for (size_t at = 0; at < bytes.size(); at += 4096) {
            telemetry.receive(bytes.data() + at, std::min<size_t>(4096, bytes.size() - at));
            telemetry.processCommands();
        }
        telemetry.flush();
        benchmark::DoNotOptimize(transport.sent);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeRequests)->Unit(benchmark::kMillisecond);

// A frame's work: 200 spans around a little arithmetic each, reported to the sink.
uint64_t frameWork(TelemetrySink* sink)
{
    uint64_t sum = 0;
    for (int i = 0; i < 200; ++i) {
        TelemetrySpan span(sink, kSpanNames[i % 5]);
        for (int j = 0; j < 50; ++j)
            sum += uint64_t(j) * uint64_t(i) ^ sum >> 3;
    }
    return sum;
}

void BM_FrameWithoutTelemetry(benchmark::State& state)
{
    KeepingTransport transport;
    Telemetry telemetry(&transport);
    for (auto _ : state)
        benchmark::DoNotOptimize(frameWork(&telemetry));
}
BENCHMARK(BM_FrameWithoutTelemetry);

void BM_FrameWithTelemetry(benchmark::State& state)
{
    KeepingTransport transport;
    Telemetry telemetry(&transport);
    telemetry.beginStream();
    for (auto _ : state) {
        benchmark::DoNotOptimize(frameWork(&telemetry));
        telemetry.tick();
    }
}
BENCHMARK(BM_FrameWithTelemetry);

// The node peer's figures on one frame's bytes (several frames, so that references are used) and
// on the request stream.
void runNodePeer()
{
    KeepingTransport transport;
    transport.keep = true;
    Telemetry telemetry(&transport);
    telemetry.beginStream();
    for (int32_t frame = 0; frame < 10; ++frame)
        writeFrame(telemetry, frame);
    telemetry.flush();
    std::ofstream("telemetry_frames.bin", std::ios::binary)
        .write(
            reinterpret_cast<const char*>(transport.kept.data()), static_cast<std::streamsize>(transport.kept.size()));
    std::vector<uint8_t> requests = requestStream();
    std::ofstream("telemetry_requests.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(requests.data()), static_cast<std::streamsize>(requests.size()));
    std::string modules = test::globalNodeModules();
    if (!test::remotingGatewayInstalled()) {
        std::printf("node peer: @astronautlabs/amf is not installed (scripts/setup)\n");
        return;
    }
    std::string command = "NODE_PATH=\"" + modules
        + "\" node '" TAPESTRY_TELEMETRY_NODE_BENCH "' telemetry_frames.bin telemetry_requests.bin 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), pipe))
            std::fputs(line, stdout);
        pclose(pipe);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    runNodePeer();
    return 0;
}
