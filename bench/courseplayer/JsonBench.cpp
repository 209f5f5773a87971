// The course reporting's JSON reader and writer over about 1 MB of xAPI statements (an array of
// generated statements with actors, verbs, objects, results and contexts): JSON.decode in strict
// mode, and JSON.encode of the decoded value. Beside them, node's JSON.parse and JSON.stringify on
// the same text in the same run (jsonNodeBench.js: the time of one call from node's own clock).

#include "bench/courseplayer/CourseBenchSupport.h"
#include "generated/courseplayer/quiz/Ids/JSON.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace mvmplus;

// Builds the JSON text on the first call and returns the same string from then on, so the decoder,
// the encoder and the node peers work on one input.
const std::string& statements()
{
    static std::string text;
    if (!text.empty())
        return text;
    text = "[";
    // The size is tested before a statement is added, so the text passes 1,000,000 bytes by less
    // than one statement plus the closing bracket.
    for (int i = 0; text.size() < 1000000; ++i) {
        const std::string n = std::to_string(i);
        if (i)
            text += ",";
        // The number is left-padded with zeros to 12 digits: for i = 42, ten zeros and then "42".
        // The min keeps the unsigned subtraction from wrapping if the number ever had more than 12
        // digits.
        text += "{\"id\":\"4c1c9f2e-0b7a-4d3e-9a41-" + std::string(12 - std::min<size_t>(12, n.size()), '0') + n
            + "\",\"actor\":{\"objectType\":\"Agent\",\"name\":\"Learner " + n + "\",\"mbox\":\"mailto:learner" + n
            + "@example.com\"},\"verb\":{\"id\":\"http://adlnet.gov/expapi/verbs/"
            + "answered\",\"display\":{\"en-US\":\"answered\"}},\"object\":{\"id\":\"urn:course/s" + n
            + "/q1\",\"definition\":{\"type\":\"http://adlnet.gov/expapi/activities/cmi.interaction\","
              "\"interactionType\":\"choice\",\"correctResponsesPattern\":[\"c2[,]c4\"]}},"
              "\"result\":{\"score\":{\"scaled\":0."
            + std::to_string(i % 100) + ",\"raw\":" + std::to_string(i % 100)
            + ",\"min\":0,\"max\":100},\"success\":" + (i % 2 ? "true" : "false")
            + ",\"response\":\"c2[,]c4\",\"duration\":\"PT1M2.5S\"},\"context\":{\"registration\":"
              "\"5b0c6a3e-2f1d-4c8b-8e7a-1d2c3b4a5f60\",\"contextActivities\":{\"parent\":[{\"id\":"
              "\"urn:course/quiz1\"}]}},\"timestamp\":\"2026-12-31T10:00:00.000Z\"}";
    }
    text += "]";
    return text;
}

// The statements read once, kept in a root of their own.
Atom decoded()
{
    // Zero means not decoded yet. If decode throws, the slot stays zero and the next call tries
    // again.
    static Atom kept[1] = { 0 };
    tapestry::bench::StartedCourse& s = tapestry::bench::startedCourse();
    if (!kept[0]) {
        // The root is static like the slot it covers, so the collector keeps the decoded tree
        // alive between benchmarks. It is registered before decode stores its result there.
        static tbgc::GCRoot keeper(s.fixture.gc, kept, sizeof kept);
        Atom json = s.courseClass(courseplayer::ClassNumber::JSON)->toAtom();
        kept[0] = s.call(json, "decode", { s.text(statements()), trueAtom });
    }
    return kept[0];
}

// Runs the body inside a script exception frame, so that a thrown script error marks the benchmark
// as skipped instead of leaving it. The frame is ended on success and switched to catching on
// failure.
template <typename Body> void guarded(benchmark::State& state, Body&& body)
{
    tapestry::bench::StartedCourse& s = tapestry::bench::startedCourse();
    ExceptionFrame frame(s.core());
    try {
        body();
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        state.SkipWithError("the JSON reader or writer failed");
    }
    state.counters["bytes"] = static_cast<double>(statements().size());
}

void BM_Decode(benchmark::State& state)
{
    tapestry::bench::StartedCourse& s = tapestry::bench::startedCourse();
    guarded(state, [&] {
        Atom json = s.courseClass(courseplayer::ClassNumber::JSON)->toAtom();
        Atom text = s.text(statements());
        for (auto _ : state)
            benchmark::DoNotOptimize(s.call(json, "decode", { text, trueAtom }));
    });
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Encode(benchmark::State& state)
{
    tapestry::bench::StartedCourse& s = tapestry::bench::startedCourse();
    guarded(state, [&] {
        Atom json = s.courseClass(courseplayer::ClassNumber::JSON)->toAtom();
        // Decoding happens before the timed loop, yet inside the guard, so its cost stays out of
        // the encode time while its errors are still reported.
        Atom value = decoded();
        for (auto _ : state)
            benchmark::DoNotOptimize(s.call(json, "encode", { value }));
    });
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->UseRealTime();

void peer(benchmark::State& state, const char* mode)
{
    const std::string path = (std::filesystem::temp_directory_path() / "json_bench_statements.json").string();
    // The temporary stream closes at the end of this statement, so the file is written out before
    // node opens it.
    std::ofstream(path, std::ios::binary) << statements();
    const std::string command = "node '" TAPESTRY_JSON_PEER "' " + std::string(mode) + " '" + path + "' 9 2>/dev/null";
    for (auto _ : state) {
        std::optional<double> ms = tapestry::bench::peerNumber(command);
        if (!ms) {
            state.SkipWithError("node is not installed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        // Manual time is given in seconds: 12.5 ms becomes 0.0125.
        state.SetIterationTime(*ms / 1000);
    }
}

void BM_PeerParse(benchmark::State& state) { peer(state, "parse"); }
void BM_PeerStringify(benchmark::State& state) { peer(state, "stringify"); }
// The count is fixed because the library would otherwise choose it from the reported time, which
// leaves out the cost of starting a process for each iteration.
BENCHMARK(BM_PeerParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PeerStringify)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
