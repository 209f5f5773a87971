#pragma once

// MP3 files for the sound tests, made with ffmpeg at test time (a sine tone, optionally tagged),
// and libmad's own decode loop over a whole file as the reference PCM.

#include "runtime/media/Mp3Decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mad.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry::mp3test {

struct Mp3Spec {
    int rate = 44100;
    int channels = 2;
    double seconds = 1.0;
    int kbps = 128;
    // 0 none, 3 or 4: an ID3v2 tag of that version at the start; id3v1: a 128-byte tag at the end.
    int id3v2 = 0;
    bool id3v1 = false;
    int frequency = 440;
    // Seconds of digital silence before and after the tone.
    double padSeconds = 0;
};

inline std::string fixtureDirectory()
{
    // Never destroyed: the exit handler that removes the folder runs after the statics' destructors.
    static const std::string* dir = new std::string([] {
        char pattern[] = "/tmp/tapestry-mp3-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made)
            std::atexit([] { std::filesystem::remove_all(fixtureDirectory()); });
        return std::string(made ? made : "/tmp");
    }());
    return *dir;
}

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Where the file of a spec is made.
inline std::string fixturePath(const Mp3Spec& spec)
{
    return fixtureDirectory() + "/tone-" + std::to_string(spec.rate) + "-" + std::to_string(spec.channels) + "-"
        + std::to_string(int(spec.seconds * 1000)) + "-" + std::to_string(spec.kbps) + "-" + std::to_string(spec.id3v2)
        + (spec.id3v1 ? "-v1" : "") + "-" + std::to_string(spec.frequency) + "-"
        + std::to_string(int(spec.padSeconds * 1000)) + ".mp3";
}

// The bytes of an MP3 file made by ffmpeg (empty when ffmpeg is missing or fails). No Xing frame,
// so every frame carries audio and ffmpeg's packet count is the frame count.
inline std::vector<uint8_t> makeMp3(const Mp3Spec& spec)
{
    const std::string name = fixturePath(spec);
    std::vector<uint8_t> bytes = readFile(name);
    if (!bytes.empty())
        return bytes;
    std::string command
        = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(spec.frequency)
        + ":sample_rate=" + std::to_string(spec.rate) + ":duration=" + std::to_string(spec.seconds) + " -ac "
        + std::to_string(spec.channels) + " -c:a libmp3lame -b:a " + std::to_string(spec.kbps) + "k -write_xing 0";
    if (spec.padSeconds > 0) {
        const std::string pad = std::to_string(spec.padSeconds);
        command += " -af \"adelay=" + std::to_string(int(spec.padSeconds * 1000)) + ":all=1,apad=pad_dur=" + pad + "\"";
    }
    if (spec.id3v2 || spec.id3v1)
        command += " -metadata title=Tone -metadata artist=Tester -metadata album=Fixtures -metadata date=2024";
    command += " -id3v2_version " + std::to_string(spec.id3v2);
    command += " " + name;
    if (std::system(command.c_str()) != 0)
        return {};
    if (spec.id3v1) {
        // The 128-byte tag at the end: "TAG", title, artist, album (30 bytes each), year (4), a
        // comment of 28 bytes, a zero, the track number and the genre.
        std::string tag(128, '\0');
        tag.replace(0, 3, "TAG");
        tag.replace(3, 4, "Tone");
        tag.replace(33, 6, "Tester");
        tag.replace(63, 8, "Fixtures");
        tag.replace(93, 4, "2024");
        tag.replace(97, 7, "Comment");
        tag[126] = 7;
        tag[127] = 12;
        std::ofstream(name, std::ios::binary | std::ios::app).write(tag.data(), 128);
    }
    return readFile(name);
}

// The frame count ffprobe reads from the file.
inline int ffprobeFrames(const Mp3Spec& spec)
{
    if (makeMp3(spec).empty())
        return -1;
    const std::string name = fixturePath(spec);
    const std::string command = "ffprobe -v error -select_streams a -count_packets -show_entries "
                                "stream=nb_read_packets -of csv=p=0 "
        + name;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    int frames = -1;
    if (std::fscanf(pipe, "%d", &frames) != 1)
        frames = -1;
    ::pclose(pipe);
    return frames;
}

struct Decoded {
    std::vector<int16_t> samples;
    int frames = 0;
    int rate = 0;
    int channels = 0;
};

// libmad's own loop over the whole file (with the library's zero guard after it), each sample
// rounded and saturated to 16 bits as the runtime does.
inline Decoded referenceDecode(const std::vector<uint8_t>& file)
{
    Decoded out;
    std::vector<uint8_t> data(file);
    data.resize(file.size() + MAD_BUFFER_GUARD, 0);
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, data.data(), data.size());
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            if (MAD_RECOVERABLE(stream.error))
                continue;
            break;
        }
        mad_synth_frame(&synth, &frame);
        ++out.frames;
        out.rate = int(synth.pcm.samplerate);
        out.channels = synth.pcm.channels;
        for (unsigned i = 0; i < synth.pcm.length; ++i)
            for (unsigned c = 0; c < synth.pcm.channels; ++c)
                out.samples.push_back(Mp3Decoder::toPcm16(synth.pcm.samples[c][i]));
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return out;
}

// Our decoder over the file fed in pieces of `chunk` bytes, each piece kept alive until the
// decoder asks for more (as callers do); 8 bytes of a sync pattern follow the data so that the
// last frame is decoded too.
inline Decoded decodeWithRuntime(const std::vector<uint8_t>& file, size_t chunk, bool closingSync = true)
{
    Decoded out;
    std::vector<uint8_t> data(file);
    if (closingSync)
        data.insert(data.end(), { 0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0 });
    Mp3Decoder decoder;
    std::vector<int16_t> buffer(4608);
    size_t position = 0;
    for (int guard = 0; guard < 10000000; ++guard) {
        int32_t written = 0, rate = 0, channels = 0;
        const int32_t status = decoder.decode(buffer.data(), int32_t(buffer.size() * 2), written, rate, channels);
        if (rate) {
            ++out.frames;
            out.rate = rate;
            out.channels = channels;
        }
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + written / 2);
        if (status == Mp3Decoder::kNeedMoreData) {
            if (position >= data.size())
                break;
            const size_t n = std::min(chunk, data.size() - position);
            decoder.feed(int32_t(n), data.data() + position);
            position += n;
        }
    }
    return out;
}

} // namespace tapestry::mp3test
