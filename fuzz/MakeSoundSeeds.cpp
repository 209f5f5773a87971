// Writes the seeds of the sound decoder target into a folder: MP3 files of a tone made by ffmpeg
// (when it is installed) at several rates, layers and tags, Nellymoser frames of a tone made with
// the runtime's own encoder, an ADPCM block, a Speex packet and G.711 bytes; each after the two
// control bytes the target reads (decoder, step).
#include "runtime/media/Nellymoser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <speex/speex.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void save(const std::filesystem::path& path, uint8_t mode, uint8_t step, const Bytes& body)
{
    std::ofstream out(path, std::ios::binary);
    const char head[2] = { char(mode), char(step) };
    out.write(head, 2);
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

int16_t tone(int n, double rate) { return int16_t(8000 * std::sin(2 * M_PI * 440 * n / rate)); }

Bytes mp3(const std::filesystem::path& dir, const std::string& options, const std::string& name)
{
    const std::filesystem::path file = dir / (name + ".tmp.mp3");
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "sine=frequency=440:duration=0.2 "
        + options + " " + file.string();
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(file, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    const struct {
        const char* name;
        const char* options;
    } mp3s[] = {
        { "mp3-44k-stereo", "-ar 44100 -ac 2 -c:a libmp3lame -b:a 128k -id3v2_version 3 -metadata title=Seed" },
        { "mp3-22k-mono", "-ar 22050 -ac 1 -c:a libmp3lame -b:a 32k -id3v2_version 4 -metadata artist=Seed" },
        { "mp3-8k-mono", "-ar 8000 -ac 1 -c:a libmp3lame -b:a 16k -id3v2_version 0" },
        { "mp2-48k", "-ar 48000 -ac 2 -c:a mp2 -b:a 128k -f mp2" },
    };
    for (const auto& m : mp3s) {
        const Bytes bytes = mp3(dir, m.options, m.name);
        if (bytes.empty())
            continue;
        save(dir / (std::string(m.name) + "-decoder"), 0, 20, bytes);
        save(dir / (std::string(m.name) + "-record"), 0xF1, 63, bytes);
        save(dir / (std::string(m.name) + "-seek"), 0xB9, 63, bytes);
        save(dir / (std::string(m.name) + "-tags"), 0x07, 0, bytes);
    }

    // Nellymoser: eight frames of a tone from the runtime's encoder.
    tapestry::NellyHandle* encoder = nullptr;
    if (tapestry::nellyCreateEncoder(&encoder) == 0) {
        Bytes frames;
        for (int f = 0; f < 8; ++f) {
            int16_t pcm[256];
            for (int n = 0; n < 256; ++n)
                pcm[n] = tone(f * 256 + n, 8000);
            uint8_t bits[64] = {};
            tapestry::NellyFrameIo io {};
            io.pcm = pcm;
            io.bits = bits;
            io.bitsLength = 64;
            tapestry::nellyEncode(encoder, &io);
            frames.insert(frames.end(), bits, bits + 64);
        }
        tapestry::nellyDestroyEncoder(&encoder);
        save(dir / "nellymoser", 0x23, 16, frames);
    }

    // ADPCM: 4-bit codes, mono, one stored sample and a run of codes (most significant bit first).
    Bytes adpcm = { 0x80 | 0x03, 0xE8, 0x00 };
    for (int i = 0; i < 400; ++i)
        adpcm.push_back(uint8_t(i * 37));
    save(dir / "adpcm-mono", 0x22, 8, adpcm);
    save(dir / "adpcm-stereo", 0x3A, 8, adpcm);

    // Speex: a 40 ms wideband packet.
    if (void* state = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB))) {
        SpeexBits bits;
        speex_bits_init(&bits);
        for (int f = 0; f < 2; ++f) {
            int16_t pcm[320];
            for (int n = 0; n < 320; ++n)
                pcm[n] = tone(f * 320 + n, 16000);
            speex_encode_int(state, pcm, &bits);
        }
        Bytes packet(size_t(speex_bits_nbytes(&bits)));
        speex_bits_write(&bits, reinterpret_cast<char*>(packet.data()), int(packet.size()));
        speex_bits_destroy(&bits);
        speex_encoder_destroy(state);
        save(dir / "speex", 0x04, 20, packet);
    }

    Bytes g711(320);
    for (size_t i = 0; i < g711.size(); ++i)
        g711[i] = uint8_t(i * 13);
    save(dir / "g711", 0x0D, 10, g711);
    return 0;
}
