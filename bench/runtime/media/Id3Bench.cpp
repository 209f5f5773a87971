// Reading the ID3 version 2 tags of 10,000 generated MP3 file heads (version 3 and 4 tags of six text,
// URL and comment frames in ISO-8859-1 and UTF-16, then an MPEG frame header): the older model's
// frame-by-frame reader beside runtime/media's own reader, which the platform API's sounds use, over
// the same bytes.
#include "runtime/media/Id3Reader.h"
#include "runtime/media/Id3Tags.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes n as four bytes, most significant first. The synchsafe form puts seven bits in each byte
// and leaves the top bit clear, so it holds values below 2^28: 200 becomes 00 00 01 48, where the
// plain form gives 00 00 00 C8.
void appendSize(Bytes& out, uint32_t n, bool synchsafe)
{
    if (synchsafe)
        out.insert(out.end(),
            { uint8_t((n >> 21) & 0x7F), uint8_t((n >> 14) & 0x7F), uint8_t((n >> 7) & 0x7F), uint8_t(n & 0x7F) });
    else
        out.insert(out.end(), { uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n) });
}

void appendFrame(Bytes& out, int major, const char* id, const Bytes& body)
{
    // Exactly four characters are copied and the string's terminator is left out, so id must hold
    // at least four.
    out.insert(out.end(), id, id + 4);
    // The size counts the body alone, not the ten bytes of frame header. Version 4 frames store it
    // synchsafe and version 3 frames as a plain integer; for bodies of 128 bytes or more the two
    // forms differ.
    appendSize(out, uint32_t(body.size()), major == 4);
    out.insert(out.end(), { 0, 0 });
    out.insert(out.end(), body.begin(), body.end());
}

Bytes latin1(const std::string& text)
{
    Bytes out { 0 };
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes utf16(const std::string& text)
{
    // The encoding byte 1 announces UTF-16 with a byte order mark, and FF FE marks little-endian.
    // That is why each character below is written low byte first, 'L' as 4C 00.
    Bytes out { 1, 0xFF, 0xFE };
    for (char c : text)
        out.insert(out.end(), { uint8_t(c), 0 });
    return out;
}

Bytes head(int index)
{
    // Even indexes give version 3 tags and odd ones version 4, so both size forms make up half of
    // the input.
    const int major = 3 + index % 2;
    const std::string n = std::to_string(index);
    Bytes frames;
    appendFrame(frames, major, "TIT2", utf16("Lesson narration " + n));
    appendFrame(frames, major, "TPE1", latin1("Course speaker"));
    appendFrame(frames, major, "TALB", latin1("Module " + std::to_string(index % 40)));
    appendFrame(frames, major, "TRCK", latin1(std::to_string(index % 99 + 1)));
    // A comment body has an encoding byte, a three-letter language and a zero-terminated
    // description, empty here, before the text itself.
    Bytes comment { 0, 'e', 'n', 'g', 0 };
    const std::string text = "Recorded for slide " + n;
    comment.insert(comment.end(), text.begin(), text.end());
    appendFrame(frames, major, "COMM", comment);
    const std::string url = "https://example.invalid/audio/" + n;
    // URL frames carry no encoding byte, so the body is the bare characters rather than the result
    // of latin1().
    appendFrame(frames, major, "WOAF", Bytes(url.begin(), url.end()));
    // Zero padding after the last frame. It is added before the size is written below, so the
    // tag's size includes it.
    frames.resize(frames.size() + 64, 0);
    Bytes out { 'I', 'D', '3', uint8_t(major), 0, 0 };
    // The tag header's own size is synchsafe in both versions, whatever form the frames use, and
    // leaves out the ten header bytes.
    appendSize(out, uint32_t(frames.size()), true);
    out.insert(out.end(), frames.begin(), frames.end());
    out.insert(out.end(), { 0xFF, 0xFB, 0x90, 0x64 });
    out.resize(out.size() + 413, 0);
    return out;
}

const std::vector<Bytes>& heads()
{
    // Built once, at the first call, and then shared, so both readers see identical bytes.
    static const std::vector<Bytes> all = [] {
        std::vector<Bytes> made;
        for (int i = 0; i < 10000; ++i)
            made.push_back(head(i));
        return made;
    }();
    return all;
}

void BM_OlderModelId3Reader(benchmark::State& state)
{
    int64_t frames = 0;
    for (auto _ : state) {
        // Cleared in each iteration, so the counter reports the frames of one pass over the files
        // and the two benchmarks' counts can be compared.
        frames = 0;
        for (const Bytes& file : heads()) {
            Id3Reader reader;
            // A result of zero or less skips the file, which then adds nothing to the frame count.
            if (reader.beginTag(file.data(), int32_t(file.size())) <= 0)
                continue;
            const char* id = nullptr;
            const char* text = nullptr;
            while (reader.nextFrame(&id, &text)) {
                benchmark::DoNotOptimize(text);
                ++frames;
            }
        }
    }
    state.counters["frames"] = double(frames);
    // Items are files, not frames: one iteration counts as 10,000.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(heads().size()));
}

void BM_MediaId3Frames(benchmark::State& state)
{
    int64_t frames = 0;
    for (auto _ : state) {
        frames = 0;
        for (const Bytes& file : heads()) {
            std::vector<Id3Frame> read = readId3v2Frames(file.data(), int32_t(file.size()));
            benchmark::DoNotOptimize(read.data());
            frames += int64_t(read.size());
        }
    }
    state.counters["frames"] = double(frames);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(heads().size()));
}

BENCHMARK(BM_OlderModelId3Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaId3Frames)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
