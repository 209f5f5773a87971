// The telemetry configuration, the socket transport against loopback listeners, and the player's
// telemetry front.

#include "tests/support/TelemetryPeer.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/net/Sha256.h"
#include "runtime/platform/PlatformClock.h"
#include "runtime/telemetry/AllocationTracer.h"
#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/telemetry/SocketTransport.h"
#include "runtime/telemetry/TelemetryConfig.h"
#include "runtime/telemetry/TelemetrySampler.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/telemetry/TelemetryStreamSupport.h"
#include "tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

namespace tapestry {
namespace {

using test::Bytes;
using test::DecodedRecord;
using test::decodeRecords;
using test::encodeRequest;
using test::FakeTransport;
using test::idOf;

// Starts from a default-constructed config on each call, so a key that the text leaves out or
// gives badly shows its default in the result, such as port 7934 in the table below.
TelemetryConfig configOf(const std::string& text)
{
    TelemetryConfig config;
    config.readText(text.c_str(), text.size());
    return config;
}

TEST(TelemetryConfig, KeysValuesAndAddresses)
{
    struct Case {
        const char* text;
        const char* address;
        int32_t port;
    };
    // The key matches in either case, the equals sign may be a blank, and blanks and a carriage
    // return around the value are dropped. An address is taken whole or not at all: ":7935" has no
    // host, so its port is not used either and 7934 stays. Two colons, port 0 and port 70000 are
    // refused in the same way. In the last row the refused "c:0" leaves the earlier "b:9" in
    // force.
    for (const Case& c : {
             Case { "telemetryaddress = 127.0.0.1:7935\n", "127.0.0.1", 7935 },
             Case { "TelemetryAddress=10.0.0.2", "10.0.0.2", 7934 },
             Case { "  TelemetryAddress 127.0.0.1:80  \r\n", "127.0.0.1", 80 },
             Case { "TelemetryAddress = :7935", "", 7934 },
             Case { "TelemetryAddress = a:1:2", "", 7934 },
             Case { "TelemetryAddress = a:0", "", 7934 },
             Case { "TelemetryAddress = a:70000", "", 7934 },
             Case { "TelemetryAddress = ", "", 7934 },
             Case { "# TelemetryAddress = 127.0.0.1", "", 7934 },
             Case { "TelemetryAddress = b:9\nTelemetryAddress = c:0", "b", 9 },
         }) {
        TelemetryConfig config = configOf(c.text);
        EXPECT_EQ(config.address, c.address) << c.text;
        EXPECT_EQ(config.port, c.port) << c.text;
        // Only a non-empty address enables telemetry; the port has a default and says nothing
        // about it.
        EXPECT_EQ(config.isEnabled(), *c.address != 0) << c.text;
    }

    // Unlike keys, values are compared with their case, so "TRUE" reads as false. "standby" turns
    // on samplerEnabled but reads as false for DisplayObjectCapture here and for CPUCapture
    // further down. The password keeps its inner blank and loses the trailing ones, and the
    // unknown key is passed over without disturbing the rest.
    TelemetryConfig config = configOf("SamplerEnabled = standby\nStage3DCapture = TRUE\nCPUCapture = on   \n"
                                      "DisplayObjectCapture = standby\nScriptObjectAllocationTraces = yes\n"
                                      "AllGCAllocationTraces=1\nGCAllocationTracesThreshold = 64\n"
                                      "TelemetryPassword = secret word  \nUnknownKey = 1\n");
    EXPECT_TRUE(config.samplerEnabled);
    EXPECT_FALSE(config.stage3DCapture);
    EXPECT_TRUE(config.cpuCapture);
    EXPECT_FALSE(config.displayObjectCapture) << "standby switches only the capture switches";
    EXPECT_TRUE(config.scriptObjectAllocationTraces);
    EXPECT_TRUE(config.allGCAllocationTraces);
    EXPECT_EQ(config.gcAllocationTracesThreshold, 1024) << "the file cannot set the threshold";
    EXPECT_EQ(config.password, "secret word");
    // setKey called directly does accept the threshold, which the same key in a text does not
    // change.
    config.setKey("GCAllocationTracesThreshold", "64");
    EXPECT_EQ(config.gcAllocationTracesThreshold, 64);
    // The number ends at the first character that is not a digit, so "-12x" gives -12, and a
    // negative value is kept as it is.
    config.setKey("GCAllocationTracesThreshold", "-12x");
    EXPECT_EQ(config.gcAllocationTracesThreshold, -12);
    // A null key or a null value changes nothing: cpuCapture is still true from the "on" in the
    // text above.
    config.setKey(nullptr, "1");
    config.setKey("CPUCapture", nullptr);
    EXPECT_TRUE(config.cpuCapture);
    // Each text names one of the two switches, but both are checked, so the one left out also
    // shows its default of false.
    for (const char* text : { "SamplerEnabled = TRUE", "CPUCapture = standby" }) {
        TelemetryConfig upper = configOf(text);
        EXPECT_FALSE(upper.samplerEnabled) << text;
        EXPECT_FALSE(upper.cpuCapture) << text;
    }
    for (const char* text : { "1", "true", "yes", "on" })
        EXPECT_TRUE(parseTelemetryBool(text)) << text;
    for (const char* text : { "", "TRUE", "On", "2", "standby" })
        EXPECT_FALSE(parseTelemetryBool(text)) << text;
}

struct TelemetryConfigFiles : ::testing::Test {
    TelemetryConfigFiles()
    {
        // The process id in the name keeps test processes that run side by side out of each
        // other's files.
        directory = std::filesystem::temp_directory_path() / ("telemetry-config-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
    }
    ~TelemetryConfigFiles() override
    {
        std::filesystem::remove_all(directory);
        // The companion's settings are shared by the whole process. Without this release the
        // address and threshold set by a test would reach later tests through the fallback in
        // readFile.
        releaseCompanionTelemetryConfig();
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next read. Writing to a name again replaces the earlier content.
    void write(const char* name, const std::string& text) { std::ofstream(directory / name) << text; }

    std::filesystem::path directory;
    PlatformFileSystem fs;
};

TEST_F(TelemetryConfigFiles, TheDottedFileWinsAndAFileReplacesTheCompanionsSettings)
{
    // This is a reference to the shared settings, not a copy, so the keys set here are what
    // readFile falls back on below.
    TelemetryConfig& companion = companionTelemetryConfig();
    companion.setKey("TelemetryAddress", "companion:1000");
    companion.setKey("GCAllocationTracesThreshold", "64");

    TelemetryConfig none;
    // False means that no file was used, not that the config is unchanged: the companion's
    // address, port and threshold have been taken over.
    EXPECT_FALSE(none.readFile(fs, directory.string()));
    EXPECT_EQ(none.address, "companion");
    EXPECT_EQ(none.port, 1000);
    EXPECT_EQ(none.gcAllocationTracesThreshold, 64);

    // The file names only the address, so the threshold tells where the other settings come from:
    // 1024 is the default, 64 would be the companion's.
    write("telemetry.cfg", "TelemetryAddress = plain:2000\n");
    TelemetryConfig plain;
    EXPECT_TRUE(plain.readFile(fs, directory.string()));
    EXPECT_EQ(plain.address, "plain");
    EXPECT_EQ(plain.gcAllocationTracesThreshold, 1024) << "the companion is not used";

    // An empty file is passed over: the next one applies, or the companion's settings.
    write(".telemetry.cfg", "\xEF\xBB\xBF");
    // The dotted file holds nothing but the three bytes of the UTF-8 byte order mark, and that
    // counts as empty.
    TelemetryConfig passedOver;
    EXPECT_TRUE(passedOver.readFile(fs, directory.string()));
    EXPECT_EQ(passedOver.address, "plain");
    // With the plain file out of the way only the empty dotted one remains, so the read ends at
    // the companion's settings and returns false.
    std::filesystem::rename(directory / "telemetry.cfg", directory / "kept.cfg");
    TelemetryConfig fromCompanion;
    EXPECT_FALSE(fromCompanion.readFile(fs, directory.string()));
    EXPECT_EQ(fromCompanion.address, "companion");
    // The plain file is put back so that both files have content in the last step; otherwise the
    // dotted file would win for want of a rival.
    std::filesystem::rename(directory / "kept.cfg", directory / "telemetry.cfg");

    // The byte order mark in front of the first key has to be skipped, or the key would not match
    // and the address would stay empty.
    write(".telemetry.cfg", "\xEF\xBB\xBFTelemetryAddress = dotted:3000\n");
    TelemetryConfig dotted;
    EXPECT_TRUE(dotted.readFile(fs, directory.string()));
    EXPECT_EQ(dotted.address, "dotted");
    EXPECT_EQ(dotted.port, 3000);
}

// The system's clocks, moved on by a step at every reading while the step is not 0, so that any
// measured stretch of work takes time. It never goes back while installed, and it lives for the
// whole process, as other threads may read it until it is uninstalled.
class TickingClock final : private mvmplus::ClockSource {
public:
    // The static is made once, on the first call, but every call installs it again. The offset
    // gathered so far is kept between installations.
    static TickingClock& installed()
    {
        static TickingClock* s_clock = new TickingClock;
        mvmplus::setClockSource(s_clock);
        return *s_clock;
    }
    static void uninstall() { mvmplus::setClockSource(nullptr); }
    // Atomic because the test changes it while other threads may be reading the clock.
    std::atomic<uint64_t> stepNanos { 0 };

private:
    uint64_t monotonicNanos() override
    {
        // fetch_add returns the offset before this reading, so the step is added once more to
        // include it. With a step of 3000, the first two readings are 3000 and 6000 ns ahead of
        // the system clock. When the step goes back to 0 the offset stays at 6000, so time does
        // not jump back.
        return mvmplus::systemMonotonicNanos() + m_offset.fetch_add(stepNanos.load()) + stepNanos.load();
    }
    int64_t wallClockNanos() override { return mvmplus::systemWallClockNanos(); }
    void sleepNanos(uint64_t nanos) override
    {
        // The nanosecond part of a timespec must stay below one thousand million, hence the split:
        // 1500000000 ns becomes 1 s and 500000000 ns.
        timespec wait { static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000) };
        ::nanosleep(&wait, nullptr);
    }
    bool isVirtual() const override { return false; }

    std::atomic<uint64_t> m_offset { 0 };
};

// A stream over a real socket transport, serviced by the test as the player's network pass does.
struct SocketTransportLoopback : ::testing::Test {
    // The transport was given this registry when it was made, so the pass reaches it from there
    // and the argument is not read.
    void service(SocketTransport& transport)
    {
        serviceNetworkObjects(registry, &player);
        (void)transport;
    }
    // Runs after the test body's transport is gone and before the members are destroyed, so the
    // registry, the player and the heap are still there for the reaping.
    ~SocketTransportLoopback() override { registry.reapFinished(nullptr); }

    // Declared first and therefore destroyed last: the registry and the player go while the heap
    // still exists.
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    SocketTestPlayer player;
};

TEST_F(SocketTransportLoopback, RecordsWrittenBeforeTheConnectionArriveAfterItInOrder)
{
    LoopbackListener listener;
    SocketTransport transport(&player, "127.0.0.1", listener.port, &registry);
    Telemetry telemetry(&transport);
    // The stream takes the transport in its constructor, so the way back can only be set once both
    // exist. It is set before beginStream, because the transport ends the stream through it when
    // the connection is refused.
    transport.setTelemetry(&telemetry);
    telemetry.beginStream();
    // The connection is completed by the network passes, and none has run yet. The record below is
    // therefore written and flushed with nowhere to go and must be held until the connection is
    // there.
    EXPECT_FALSE(transport.isConnected());
    telemetry.writeValue(".early", uint32_t(1));
    telemetry.flush();
    ASSERT_TRUE(waitUntil([&] { return transport.isConnected(); }, [&] { service(transport); }));
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    // The sends of this flush are timed on a clock that moves on at every reading.
    TickingClock& ticking = TickingClock::installed();
    // Each clock reading now moves time on by 3 microseconds, so even a send too quick to measure
    // gives takeSendTime something above 0. The step covers this flush only.
    ticking.stepNanos = 3000;
    telemetry.writeValue(".late", uint32_t(2));
    telemetry.flush();
    ticking.stepNanos = 0;
    Bytes received;
    // TCP keeps no record boundaries, so a read can end in the middle of a record. All bytes so
    // far are decoded again each time, and the wait ends when nothing is left over and five
    // records are in: the three that open a stream and the two written here.
    auto complete = [&] {
        bool whole = false;
        auto records = decodeRecords(received, &whole);
        return whole && records.size() >= 5;
    };
    ASSERT_TRUE(waitUntil(complete, [&] {
        service(transport);
        uint8_t buffer[4096];
        // The read must not block, since the same loop also drives the transport. With no data
        // recv returns -1 and the received bytes stay as they are.
        ssize_t n = ::recv(peer, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0)
            received.insert(received.end(), buffer, buffer + n);
    }));
    std::vector<DecodedRecord> records = decodeRecords(received);
    std::vector<std::string> names;
    for (const DecodedRecord& record : records)
        names.push_back(record.name());
    EXPECT_EQ(names, (std::vector<std::string> { ".tlm.version", ".tlm.meta", ".tlm.date", ".early", ".late" }));
    EXPECT_GT(transport.takeSendTime(), 0u) << "the time the sends took";
    EXPECT_EQ(transport.takeSendTime(), 0u) << "taken once";

    // A request from the peer is answered on the connection.
    Bytes request = encodeRequest(".bufferLength.get", nullptr, idOf(3));
    ASSERT_EQ(::send(peer, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    size_t before = records.size();
    // The first response in the stream decides. If it carried an id other than 3, this would stay
    // false and the wait would fail.
    auto answered = [&] {
        for (const DecodedRecord& record : decodeRecords(received)) {
            if (record.className == ".response")
                return record["id"].asInt() == 3;
        }
        return false;
    };
    // Each round lets the transport take in bytes, gives the stream its turn to act on the
    // request, and flushes the reply, which would otherwise sit in the buffer.
    ASSERT_TRUE(waitUntil(answered, [&] {
        service(transport);
        telemetry.tick();
        telemetry.flush();
        uint8_t buffer[4096];
        ssize_t n = ::recv(peer, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0)
            received.insert(received.end(), buffer, buffer + n);
    }));
    EXPECT_GT(decodeRecords(received).size(), before);

    // close does not tell the listener: the stream stays until it ends itself.
    transport.close();
    EXPECT_TRUE(telemetry.isStreaming());
    // The address counts without its terminating null: 9 characters and the size of the object.
    EXPECT_EQ(transport.memoryUsed(), std::strlen("127.0.0.1") + sizeof(SocketTransport));
    telemetry.endStream();
    ::close(peer);
    TickingClock::uninstall();
}

TEST_F(SocketTransportLoopback, ARefusedConnectionEndsTheStream)
{
    int32_t freePort;
    {
        // The listener lives only in this block. Its port number was free to bind and has no
        // listener once the block ends, so connecting to it is refused.
        LoopbackListener listener;
        freePort = listener.port;
    }
    SocketTransport transport(&player, "127.0.0.1", freePort, &registry);
    Telemetry telemetry(&transport);
    transport.setTelemetry(&telemetry);
    telemetry.beginStream();
    EXPECT_TRUE(telemetry.isStreaming()) << "the connect was started";
    // The refusal is learned in a network pass and not in beginStream, which is why the stream
    // still counts as running just above.
    ASSERT_TRUE(waitUntil([&] { return !telemetry.isStreaming(); }, [&] { service(transport); }));
    // A record written after the end is dropped, not kept for later: the buffer stays at 0 and no
    // send is timed.
    telemetry.writeValue(".after", 1.0);
    EXPECT_EQ(telemetry.bufferLength(), 0u);
    EXPECT_EQ(transport.takeSendTime(), 0u);
}

// A script VM of two frames whose safe points the test runs; the timer thread's requests arrive in
// its flag.
class LoopbackSampledVm final : public TelemetrySamplerVm {
public:
    // Writes at most max entries but returns the full depth: with max 1 only the inner frame is
    // stored and the result is still 2.
    uint32_t captureFrames(const void** frames, uint32_t max) override
    {
        // The addresses of the two members serve as frame identities, innermost first; their
        // values are never read. methodName tells the frames apart by the same addresses.
        const void* stack[] = { &inner, &outer };
        for (uint32_t i = 0; i < max && i < 2; ++i)
            frames[i] = stack[i];
        return 2;
    }
    std::string methodName(const void* frame) override { return frame == &inner ? "Main/inner" : "Main/run"; }
    void setSampleRequested(bool on) override { requested.store(on); }
    bool onWorker() override { return false; }
    void servicePeer() override { }

    // Atomic because the sampler's timer thread sets it while the test's thread polls it.
    std::atomic<bool> requested { false };
    int inner = 0, outer = 0;
};

// The sampler's timer thread asks for samples while a script runs; what the script thread takes at its
// safe points reaches the peer as ".sampler.sample" records with the ticks they stand for, the method
// names once, and the timer's interval statistics.
TEST_F(SocketTransportLoopback, SamplesTakenAtSafePointsReachThePeer)
{
    LoopbackListener listener;
    SocketTransport transport(&player, "127.0.0.1", listener.port, &registry);
    Telemetry telemetry(&transport);
    transport.setTelemetry(&telemetry);
    telemetry.beginStream();
    ASSERT_TRUE(waitUntil([&] { return transport.isConnected(); }, [&] { service(transport); }));
    int peer = listener.accept();
    ASSERT_GE(peer, 0);

    LoopbackSampledVm vm;
    TelemetrySampler sampler(vm);
    sampler.start(&telemetry);
    constexpr uint32_t kSamples = 20;
    uint32_t taken = 0;
    // This loop stands in for a running script: it takes a sample only where the timer has asked
    // for one, and stops at exactly 20 so that the count at the peer can be compared.
    ASSERT_TRUE(waitUntil([&] { return taken == kSamples; },
        [&] {
            while (taken < kSamples && vm.requested.load()) {
                sampler.sample();
                ++taken;
            }
        }));
    uint64_t ticks = sampler.tickCount();
    // The pending samples are flushed before the sampler stops, and the stream is flushed after
    // both, so that everything the sampler wrote goes out.
    sampler.flush();
    sampler.stop();
    telemetry.flush();

    Bytes received;
    // Records arrive in the order they were written, so once this statistic is in, the samples
    // written before it are in too.
    auto hasStatistics = [&] {
        for (const DecodedRecord& record : decodeRecords(received)) {
            if (record.name() == ".sampler.maxInterval")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(hasStatistics, [&] {
        service(transport);
        uint8_t buffer[4096];
        ssize_t n = ::recv(peer, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0)
            received.insert(received.end(), buffer, buffer + n);
    }));
    uint32_t samples = 0, nameMaps = 0, medians = 0;
    for (const DecodedRecord& record : decodeRecords(received)) {
        if (record.name() == ".sampler.sample") {
            ++samples;
            auto* object = dynamic_cast<AmfDynamicObject*>(record["value"].asObject());
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->amfClass()->className(), std::string("Sampler_sample"));
            // The members are read by position: 1 is the number of ticks, 2 the times of those
            // ticks and 3 the stack. The count is checked first because the indexes below depend
            // on it.
            const std::vector<AmfValue>& members = object->sealedValues();
            ASSERT_EQ(members.size(), 4u);
            auto* stack = dynamic_cast<AmfVector*>(members[3].asObject());
            ASSERT_NE(stack, nullptr);
            // The stack holds method numbers instead of names. They start at 1 and follow the
            // order of the name map: 1 is Main/inner, 2 is Main/run.
            EXPECT_EQ(stack->uints, (std::vector<uint32_t> { 1, 2 })) << "innermost first";
            int32_t numticks = members[1].asInt();
            EXPECT_GE(numticks, 1) << "a sample stands for the ticks that asked for it";
            auto* times = dynamic_cast<AmfVector*>(members[2].asObject());
            ASSERT_NE(times, nullptr);
            // There is one time for each tick, in rising order: a sample that came late and stands
            // for 3 ticks carries 3 times.
            EXPECT_EQ(times->doubles.size(), static_cast<size_t>(numticks));
            EXPECT_TRUE(std::is_sorted(times->doubles.begin(), times->doubles.end()));
        } else if (record.name() == ".sampler.methodNameMap") {
            ++nameMaps;
            auto* bytes = dynamic_cast<AmfByteStream*>(record["value"].asObject());
            ASSERT_NE(bytes, nullptr);
            // Each name ends with a null byte: 10 + 1 for Main/inner and 8 + 1 for Main/run make
            // 20. The length is given because the string would otherwise end at the first null.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->bytes()), bytes->length()),
                std::string("Main/inner\0Main/run\0", 20));
        } else if (record.name() == ".sampler.medianInterval") {
            ++medians;
            // Below 101 ticks the median is reported as a fixed 1000. With more ticks it depends
            // on the machine's timing, so it is not checked.
            if (ticks < 101) {
                EXPECT_EQ(record["value"].asInt(), 1000) << "too few ticks for a median";
            }
        }
    }
    EXPECT_EQ(samples, kSamples);
    EXPECT_EQ(nameMaps, 1u) << "each name once";
    EXPECT_GE(medians, 1u);
    telemetry.endStream();
    ::close(peer);
}

// The VM of the peer test's allocation tracer: objects made outside any script frame (the
// independent library reads neither byte arrays, as the method-name map is, nor vectors of Number,
// as the samples' tick times are; it reads the allocation records).
class PeerVm final : public AllocationTracerVm {
public:
    // No frames means no call stack, which is why the peer is expected to see stackid 0 in the
    // allocation records.
    uint32_t captureFrames(const void**, uint32_t) override { return 0; }
    std::string methodName(const void*) override { return "Main/run"; }
    void setSampleRequested(bool) override { }
    bool onWorker() override { return false; }
    void servicePeer() override { }
    std::string describeType(uintptr_t) override { return "[object Box]"; }
    // Differs from the 48 of blockSize, so the size of 40 in the peer's result shows which of the
    // two is reported.
    size_t objectSize(const void*, uintptr_t) override { return 40; }
    size_t blockSize(const void*) override { return 48; }
    void visitDynamicTable(const void*, uintptr_t) override { }
    uintptr_t currentToplevel() override { return 0; }
};

// A peer of the test kit under node records the stream over loopback, sends its requests (split,
// malformed, with and without ids) and checks the replies, while the stream writes a frame's
// records every few milliseconds.
TEST_F(SocketTransportLoopback, AnIndependentPeerReadsTheStreamAndItsReplies)
{
    std::string resultFile
        = (std::filesystem::temp_directory_path() / ("telemetry-peer-" + std::to_string(::getpid()) + ".json"))
              .string();
    test::TelemetryPeerProcess peer(
        TAPESTRY_SOURCE_DIR "/tests/fixtures/telemetry/telemetryPeer.js", resultFile, { "--limit-ms", "20000" });
    // Skipping leaves the test here, before a transport or a stream is made.
    if (!peer.available())
        GTEST_SKIP() << "node or @astronautlabs/amf is not installed (scripts/setup)";
    SocketTransport transport(&player, "127.0.0.1", peer.port(), &registry);
    Telemetry telemetry(&transport);
    transport.setTelemetry(&telemetry);
    telemetry.beginStream();
    // An allocation tracer writes its records too.
    PeerVm vm;
    AllocationTracer tracer(vm);
    tracer.start(&telemetry, false);
    tracer.startTraces(&telemetry);
    // Only the addresses matter, as the identities of four objects; the PeerVm answers for their
    // type and size without looking at them.
    int objects[4] = {};
    int frames = 0;
    // Frames until the peer's malformed request has stopped the input, then a few more.
    auto frame = [&] {
        service(transport);
        // Each of the first four frames reports one new object. The fourth also reports the first
        // object as gone, by which time its allocation has long been flushed.
        if (frames < 4) {
            tracer.recordAllocationType(&objects[frames], 0x100);
            tracer.flushEvents();
            if (frames == 3)
                tracer.recordDeallocation(&objects[0], 40);
        }
        telemetry.writeValue(".enter", "");
        uint64_t start = telemetry.elapsedMicros();
        for (int i = 0; i < 20; ++i)
            telemetry.writeSpan(".rend.calc", start, true);
        telemetry.writeValue(".swf.frame", uint32_t(frames));
        telemetry.writeTime(".exit");
        telemetry.tick();
        ++frames;
    };
    // A malformed request stops only the input side. The stream can still be written, as the five
    // frames after this show.
    ASSERT_TRUE(waitUntil([&] { return !telemetry.inputUsable(); }, frame));
    for (int i = 0; i < 5; ++i) {
        frame();
        telemetry.flush();
    }
    // 100 is less than the smallest buffer the stream accepts, so the size in force is 256.
    EXPECT_EQ(telemetry.bufferLength(), 256u) << "the peer asked for 100 bytes";
    telemetry.endStream();
    std::string result = peer.result();
    std::printf("telemetry peer: %s\n", result.c_str());
    // Removed before the expectations, so no file is left behind when one of them fails; the text
    // was printed and is also in the failure messages.
    std::remove(resultFile.c_str());
    EXPECT_NE(result.find("\"failures\":[]"), std::string::npos) << result;
    EXPECT_NE(result.find("\".rend.calc\":"), std::string::npos) << result;
    EXPECT_NE(result.find("\".memory.newObject\":{\"time\":"), std::string::npos) << result;
    // Matched as plain text, so it depends on the order of the members and on the lack of blanks
    // in the peer's JSON.
    EXPECT_NE(result.find("\"size\":40,\"stackid\":0,\"type\":\"[object Box]\""), std::string::npos) << result;
    EXPECT_NE(result.find("\".memory.deleteObject\":{\"time\":"), std::string::npos) << result;
    tracer.stop();
}

// The front over a player the test describes.
class FakeHost final : public PlayerTelemetryHost {
public:
    bool debuggerMode() override { return true; }
    double globalsDate() override { return 1234.0; }
    const PlayerTelemetry* rootFront() override { return root; }
    // While the movie is not in, it returns false and leaves both outputs untouched, so a front
    // has to go by the result.
    bool rootMovie(int32_t& version, std::string& capabilities) override
    {
        if (!movieIn)
            return false;
        version = 19;
        capabilities = "A=t";
        return true;
    }
    void memoryFigures(TelemetryMemoryFigures& out) override { out = figures; }
    void requestFullCollection() override { ++collections; }
    void setCollectorTelemetry(Telemetry* t) override { collector = t; }

    // Read when a front is made: null gives a front without a ".player.root" record, otherwise the
    // record carries the root's instance number.
    const PlayerTelemetry* root = nullptr;
    bool movieIn = true;
    TelemetryMemoryFigures figures;
    int collections = 0;
    Telemetry* collector = nullptr;
};

class FakeNode final : public TelemetryRenderNode {
public:
    const char* telemetryName() override { return name; }
    const char* telemetrySymbolName() override { return symbol; }
    bool telemetryChanged() override { return changed; }
    void clearTelemetryChanged() override { changed = false; }
    TelemetryRenderNode* telemetrySurfaceOwner() override { return owner; }
    int32_t telemetrySupersampling() override { return factor; }

    const char* name = "box";
    const char* symbol = "Box";
    bool changed = false;
    // When set, the owner's changed flag counts for the region reported for this node, even if the
    // node's own flag is false.
    TelemetryRenderNode* owner = nullptr;
    int32_t factor = 1;
};

struct PlayerTelemetryFront : ::testing::Test {
    std::vector<DecodedRecord> records()
    {
        // Records wait in the stream's buffer until a flush. The transport keeps all it was sent,
        // so every call decodes the stream from its beginning, and tests remember a starting index
        // to look at new records only.
        telemetry.flush();
        return decodeRecords(transport.sent);
    }
    std::vector<std::string> names(size_t from = 0)
    {
        std::vector<std::string> out;
        std::vector<DecodedRecord> all = records();
        // A response is known by its class, not by a record name, so it gets a name of its own
        // here. Passing the number of records seen so far as from gives just the later ones.
        for (size_t i = from; i < all.size(); ++i)
            out.push_back(all[i].className == ".response" ? ".response" : all[i].name());
        return out;
    }
    std::vector<std::string> textValues(const char* name)
    {
        std::vector<std::string> out;
        for (const DecodedRecord& record : records()) {
            // A record with the right name whose value is not text is left out, since a string
            // cannot be made from a null pointer.
            if (record.name() == name && record["value"].asText())
                out.push_back(record["value"].asText());
        }
        return out;
    }

    // Declared before the stream, so it is in place when the stream is made and is still there
    // when the stream is destroyed.
    VirtualClock clock;
    FakeTransport transport;
    Telemetry telemetry { &transport };
    FakeHost host;
    TelemetryConfig settings;
};

TEST_F(PlayerTelemetryFront, TheHeaderDescribesThePlayerAndTheCategories)
{
    telemetry.beginStream();
    settings.cpuCapture = true;
    settings.displayObjectCapture = true;
    settings.samplerEnabled = true;
    host.figures.managedBlocks = 3;
    PlayerTelemetry first(host, telemetry, settings);
    EXPECT_EQ(host.collector, &telemetry);
    // The first three records, the stream's own version, meta and date, are skipped; the front's
    // description starts after them.
    std::vector<std::string> header = names(3);
    std::vector<std::string> expected
        = { ".player.version", ".player.orbversion", ".player.type", ".player.debugger", ".player.global.date",
              ".player.instance", ".player.scriptplayerversion", ".platform.capabilities", ".platform.cpucount" };
    // The range taken on the next line would run past the end if fewer records had come.
    ASSERT_GE(header.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(std::count(header.begin(), header.end(), ".mem.managed"), 1) << "the non-zero memory figure";
    EXPECT_EQ(std::count(header.begin(), header.end(), ".mem.bitmap"), 0) << "zero figures are not sent at first";
    EXPECT_EQ(textValues(".tlm.category.unavailable"), std::vector<std::string> { "sampler" });
    // A configured cpu category starts at once, while display objects are only enabled and wait
    // for detailed metrics to start. The categories that are off or unavailable are reported as
    // disabled.
    EXPECT_EQ(textValues(".tlm.category.start"), std::vector<std::string> { "cpu" });
    EXPECT_EQ(textValues(".tlm.category.enable"), std::vector<std::string> { "displayobjects" });
    EXPECT_EQ(textValues(".tlm.category.disable"),
        (std::vector<std::string> { "3D", "sampler", "alloctraces", "allalloctraces" }));
    // The sampler is reported unavailable, then disabled.
    std::vector<std::string> categoryRecords;
    for (const DecodedRecord& record : records()) {
        if (record.name().rfind(".tlm.category.", 0) == 0 && record["value"].asText()
            && std::string(record["value"].asText()) == "sampler")
            categoryRecords.push_back(record.name());
    }
    EXPECT_EQ(categoryRecords, (std::vector<std::string> { ".tlm.category.unavailable", ".tlm.category.disable" }));

    host.root = &first;
    PlayerTelemetry second(host, telemetry, settings);
    // Instance numbers are counted for the whole process and earlier tests may have made fronts,
    // so the number is compared with the first front's and not with a constant.
    EXPECT_EQ(second.instance(), first.instance() + 1);
    std::vector<DecodedRecord> all = records();
    std::vector<uint32_t> roots;
    for (const DecodedRecord& record : all) {
        if (record.name() == ".player.root")
            roots.push_back(static_cast<uint32_t>(record["value"].asInt()));
    }
    // There is one root record although there are two fronts: host.root was still null when the
    // first was made.
    EXPECT_EQ(roots, std::vector<uint32_t> { first.instance() });
    std::vector<uint32_t> instances;
    for (const DecodedRecord& record : all) {
        if (record.name() == ".player.instance")
            instances.push_back(static_cast<uint32_t>(record["value"].asInt()));
    }
    EXPECT_EQ(instances, (std::vector<uint32_t> { first.instance(), second.instance() }));
}

// The fronts of a process are numbered from 0. The death test's child runs this test alone in a
// fresh process, where no front was made before.
TEST_F(PlayerTelemetryFront, TheFirstFrontsOfAProcessAreNumberedFromZero)
{
    // In this style the child starts the test program afresh. A plain fork would inherit the
    // instance counter as earlier tests had left it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can hand its finding back only through the exit code: 0 when the two numbers are 0
    // and 1, otherwise 1.
    auto numbers = [&] {
        telemetry.beginStream();
        PlayerTelemetry first(host, telemetry, settings);
        PlayerTelemetry second(host, telemetry, settings);
        std::vector<int32_t> instances;
        for (const DecodedRecord& record : records()) {
            if (record.name() == ".player.instance")
                instances.push_back(record["value"].asInt());
        }
        return instances == std::vector<int32_t> { 0, 1 } ? 0 : 1;
    };
    // The lambda runs in the child alone, and _exit ends it without running destructors or exit
    // handlers.
    EXPECT_EXIT(::_exit(numbers()), ::testing::ExitedWithCode(0), "");
}

// A root movie whose header comes after the stream started is described once, when it is in.
TEST_F(PlayerTelemetryFront, TheRootMovieIsDescribedOnceWhenItComesIn)
{
    telemetry.beginStream();
    host.movieIn = false;
    PlayerTelemetry front(host, telemetry, settings);
    std::vector<std::string> header = names();
    EXPECT_EQ(std::count(header.begin(), header.end(), ".player.scriptplayerversion"), 0);
    size_t start = header.size();
    front.describeRootMovie();
    EXPECT_EQ(names(start).size(), 0u) << "not in yet";
    host.movieIn = true;
    front.describeRootMovie();
    // The repeated call must add nothing; the comparison below would show four records if it did.
    front.describeRootMovie();
    EXPECT_EQ(names(start), (std::vector<std::string> { ".player.scriptplayerversion", ".platform.capabilities" }));
    std::vector<DecodedRecord> all = records();
    EXPECT_EQ(all[start]["value"].asInt(), 19);
    EXPECT_EQ(textValues(".platform.capabilities"), std::vector<std::string> { "A=t" });
}

TEST_F(PlayerTelemetryFront, MemoryAndCpuAreSentOnChangeAndCpuAtMostEveryTenthOfASecond)
{
    telemetry.beginStream();
    settings.cpuCapture = true;
    PlayerTelemetry front(host, telemetry, settings);
    size_t start = records().size();
    // The last argument is the value compared with the one sent before: the first 5 is sent, the
    // second is no change, and the fall to 0 is a change and is sent.
    front.sendIfChanged(5, ".mem.bitmap", 5);
    front.sendIfChanged(5, ".mem.bitmap", 5);
    front.sendIfChanged(5, ".mem.bitmap", 0);
    EXPECT_EQ(names(start), (std::vector<std::string> { ".mem.bitmap", ".mem.bitmap" }));

    host.figures.bitmapBytesTotal = 3 * 1024;
    host.figures.bitmapBytesByKind[3] = 2 * 1024;
    host.figures.bitmapBytesByKind[15] = 1024;
    // Taken again so that the two records sent above are not counted among those of the update.
    start = records().size();
    front.update();
    std::vector<std::string> sent = names(start);
    for (const char* name : { ".mem.bitmap", ".mem.bitmap.data", ".mem.script", ".mem.total", ".mem.used" })
        EXPECT_EQ(std::count(sent.begin(), sent.end(), name), 1) << name;
    EXPECT_EQ(std::count(sent.begin(), sent.end(), ".player.cpu"), 0) << "not 0.1 s yet";
    EXPECT_EQ(PlayerTelemetry::bitmapKindMetricName(3), std::string(".mem.bitmap.data"));
    // A kind without a metric gives an empty string and not null, so the result can be compared or
    // tested without a null check.
    EXPECT_EQ(PlayerTelemetry::bitmapKindMetricName(7), std::string(""));
    EXPECT_EQ(PlayerTelemetry::bitmapKindMetricName(18), std::string(""));
}

TEST_F(PlayerTelemetryFront, DetailedMetricsNeedTheRightPasswordDigest)
{
    telemetry.beginStream();
    settings.password = "letmein";
    settings.stage3DCapture = true;
    settings.displayObjectCapture = true;
    PlayerTelemetry front(host, telemetry, settings);
    Sha256 wrong;
    wrong.update("nope", 4);
    Sha256Digest wrongDigest;
    wrong.finish(wrongDigest);
    // The front compares SHA-256 digests, not the password itself. A digest that does not match
    // writes the error record and starts no category.
    front.startDetailedMetrics(wrongDigest.data());
    EXPECT_EQ(textValues(".tlm.detailedMetrics.error"), std::vector<std::string> { "Wrong password" });
    EXPECT_FALSE(front.displayObjects().started);
    std::vector<std::string> sent = names();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), ".tlm.detailedMetrics.start"), 0);

    Sha256 right;
    right.update("letmein", 7);
    Sha256Digest rightDigest;
    right.finish(rightDigest);
    TelemetryFront::Digest digest;
    // This entry takes a pointer to a whole Digest, while startDetailedMetrics above takes the raw
    // bytes, so the digest is copied into the other type.
    std::copy(rightDigest.begin(), rightDigest.end(), digest.begin());
    front.enableDetailedMetrics(&digest);
    EXPECT_TRUE(front.displayObjects().started);
    EXPECT_TRUE(front.stage3D().started);
    EXPECT_FALSE(front.samplerCategory().started);
    // customMetrics starts without a switch of its own being set here; 3D and displayobjects
    // follow from the settings. The record that announces the start comes after all of them.
    EXPECT_EQ(
        textValues(".tlm.category.start"), (std::vector<std::string> { "customMetrics", "3D", "displayobjects" }));
    EXPECT_EQ(names().back(), ".tlm.detailedMetrics.start");

    // A tag without a digest needs no password.
    PlayerTelemetry unchecked(host, telemetry, settings);
    unchecked.enableDetailedMetrics(nullptr);
    EXPECT_TRUE(unchecked.displayObjects().started);
    // The stream is shared by both fronts, so the one error left is that of the wrong digest
    // above.
    EXPECT_EQ(textValues(".tlm.detailedMetrics.error").size(), 1u);
}

TEST_F(PlayerTelemetryFront, RenderRegionsAreInStageCoordinatesWithTheirChangedFlags)
{
    telemetry.beginStream();
    settings.displayObjectCapture = true;
    PlayerTelemetry front(host, telemetry, settings);
    size_t start = records().size();
    FakeNode owner;
    // Only the owner is marked as changed, so the modified flag of the first region must come from
    // the owner and not from the node.
    owner.changed = true;
    FakeNode node;
    node.factor = 4;
    node.owner = &owner;
    // The order is xmin, xmax, ymin, ymax, in the pixels of the supersampled surface.
    const int32_t bounds[4] = { 0, 40, 0, 20 };
    front.beginPaint();
    front.pushSurfaceOrigin(8, 4);
    // The surface's origin is added before dividing by the factor of 4: x becomes (0 + 8) / 4 = 2
    // and (40 + 8) / 4 = 12, y becomes (0 + 4) / 4 = 1 and (20 + 4) / 4 = 6.
    front.recordRenderObjectMetric(".rend.update.object", node, bounds, 10);
    front.popSurfaceOrigin();
    node.owner = nullptr;
    front.recordRenderObjectMetric(".rend.update.object", node, bounds, 18); // outside any surface
    node.factor = 1;
    // With factor 1 and no surface origin the bounds go out unchanged, where the call before
    // divided them by 4 to 10 and 5.
    front.recordRenderObjectMetric(".rend.update.object", node, bounds, 20);
    FakeNode empty;
    // A left edge beyond the right one marks empty bounds; they are reported as four zeros and the
    // large number never reaches the peer.
    const int32_t none[4] = { 0x7ffffff, 0, 0, 0 };
    front.recordRenderObjectMetric(".rend.update.surface", empty, none, 15); // its child came later
    front.recordRenderObjectMetric(".rend.update.surface", empty, none, 30); // nothing inside it after
    front.endPaint();
    EXPECT_FALSE(owner.changed) << "cleared at the end of the paint";
    std::vector<DecodedRecord> all = records();
    // Five regions were recorded but four are sent, as one of the two empty surfaces is dropped.
    // The count is asserted because the loop below indexes the records.
    ASSERT_EQ(all.size(), start + 4);
    struct Expected {
        int32_t xmin, xmax, ymin, ymax;
        bool modified;
    };
    const Expected expected[]
        = { { 2, 12, 1, 6, true }, { 0, 10, 0, 5, false }, { 0, 40, 0, 20, false }, { 0, 0, 0, 0, false } };
    for (size_t i = 0; i < 4; ++i) {
        auto region = all[start + i].inner("value");
        EXPECT_EQ(region["xmin"].asInt(), expected[i].xmin) << i;
        EXPECT_EQ(region["xmax"].asInt(), expected[i].xmax) << i;
        EXPECT_EQ(region["ymin"].asInt(), expected[i].ymin) << i;
        EXPECT_EQ(region["ymax"].asInt(), expected[i].ymax) << i;
        EXPECT_EQ(region["modified"].asBool(), expected[i].modified) << i;
    }
    EXPECT_STREQ(all[start].inner("value")["name"].asText(), "box");
    EXPECT_STREQ(all[start].inner("value")["symbolname"].asText(), "Box");
    // The ids of a new front start at 1 and rise by one with each call.
    EXPECT_EQ(front.nextBitmapDataId(), 1u);
    EXPECT_EQ(front.nextBitmapDataId(), 2u);
}

TEST_F(PlayerTelemetryFront, ThePlayersCommandsCollectOrAreLeftToTheStream)
{
    telemetry.beginStream();
    PlayerTelemetry front(host, telemetry, settings);
    size_t start = records().size();
    for (const Bytes& request : { encodeRequest(".player.gc", nullptr, idOf(1)),
             encodeRequest(".snapshot.get", nullptr, idOf(2)), encodeRequest("scriptCommand", nullptr, idOf(3)) }) {
        // receive only takes the bytes in; the command is carried out by processCommands, so each
        // request is finished before the next arrives.
        telemetry.receive(request.data(), request.size());
        telemetry.processCommands();
    }
    EXPECT_EQ(host.collections, 1);
    std::vector<DecodedRecord> all = records();
    std::vector<int32_t> errors;
    for (size_t i = start; i < all.size(); ++i) {
        if (all[i].className == ".response")
            errors.push_back(all[i].inner("error")["code"].asInt() * 10 + all[i]["id"].asInt());
    }
    EXPECT_EQ(errors, (std::vector<int32_t> { -18, -17 })) << ".player.gc has no reply";
}

} // namespace
} // namespace tapestry
