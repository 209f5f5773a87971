// Writes the seeds of the stream decode fuzzer into a folder: small FLV files with interleaved audio
// and video (VP6 and MP3), a video codec change, an audio format change, a client-side seek sequence
// of command frames, AVC sequence headers (equal and different), audio starting late after the video,
// and empty audio messages; an ffmpeg-made H.264 and AAC file and block-coded audio packets.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One FLV tag before serialising. The file uses type 8 for audio and 9 for video; the payload
// includes its leading codec byte.
struct Tag {
    uint8_t type;
    // Milliseconds; tags are written in list order, never sorted by this value.
    uint32_t timestamp;
    Bytes payload;
};

Bytes flv(const std::vector<Tag>& tags)
{
    // Flags 5 sets the audio and video bits, 9 is the header's length, and the last four zeros are
    // the size of the tag before the first.
    Bytes out = { 'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0 };
    for (const Tag& tag : tags) {
        const uint32_t size = static_cast<uint32_t>(tag.payload.size());
        // The size has 24 bits, so a payload must stay under 16 MiB. The timestamp's low 24 bits
        // come first and its top byte last: 1000 becomes 00 03 E8 00. The final zeros are the
        // stream id.
        out.insert(out.end(),
            { tag.type, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(tag.timestamp >> 16),
                uint8_t(tag.timestamp >> 8), uint8_t(tag.timestamp), uint8_t(tag.timestamp >> 24), 0, 0, 0 });
        out.insert(out.end(), tag.payload.begin(), tag.payload.end());
        // Counts the 11 header bytes but not this field itself: a 3-byte payload gives 14.
        const uint32_t back = size + 11;
        out.insert(out.end(), { uint8_t(back >> 24), uint8_t(back >> 16), uint8_t(back >> 8), uint8_t(back) });
    }
    return out;
}

void write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    std::ofstream file(folder / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::filesystem::path folder = argv[1];
    // Must precede the writes, as an ofstream does not create directories.
    std::filesystem::create_directories(folder);
    std::vector<Tag> interleaved;
    for (uint32_t t = 0; t < 400; t += 40) {
        // The second byte only varies the payload; it wraps past 255, so t = 280 stores 24.
        interleaved.push_back({ 8, t, { 0x2F, uint8_t(t), 1, 2, 3 } });
        // The high nibble is the frame type, 1 for key and 2 for inter, and the low nibble 4 is
        // VP6. Only the first frame is a key frame.
        interleaved.push_back({ 9, t, { uint8_t(t == 0 ? 0x14 : 0x24), 0, 1, 2 } });
    }
    write(folder, "interleaved.flv", flv(interleaved));
    // The codec nibble goes from 4 to 2 at 80 ms, on a key frame.
    write(folder, "codec-change.flv",
        flv({ { 9, 0, { 0x14, 0, 1 } }, { 8, 0, { 0x2F, 1 } }, { 9, 40, { 0x24, 0, 2 } }, { 9, 80, { 0x12, 0, 3 } },
            { 8, 80, { 0x2F, 2 } }, { 9, 120, { 0x22, 0, 4 } } }));
    // The high nibble goes from 2 (MP3) to 6 (Nellymoser) and back; 0x2F to 0x22 changes only rate
    // and channels. The empty tag has no format byte at all.
    write(folder, "audio-change.flv",
        flv({ { 8, 0, { 0x2F, 1, 2 } }, { 8, 40, { 0x2F, 3 } }, { 8, 80, { 0x22, 4, 5 } }, { 8, 120, { 0x66, 6 } },
            { 8, 160, {} }, { 8, 200, { 0x22, 7 } } }));
    // Frame type 5 marks a command frame; its second byte 0 starts the seek and 1 ends it, around
    // a key frame at 1000 ms.
    write(folder, "seek-sequence.flv",
        flv({ { 9, 0, { 0x14, 0, 1 } }, { 9, 1000, { 0x52, 0x00 } }, { 9, 1000, { 0x14, 0, 2 } },
            { 9, 1000, { 0x52, 0x01 } }, { 9, 1040, { 0x24, 0, 3 } }, { 9, 1080, { 0x52, 0x05 } } }));
    // After 0x17, 0 means sequence header, 1 picture data and 2 end of sequence. The header at 40
    // ms repeats the first; the one at 80 ms differs in profile and level.
    write(folder, "avc-headers.flv",
        flv({ { 9, 0, { 0x17, 0, 0, 0, 0, 1, 0x64, 0, 0x1F } }, { 9, 0, { 0x17, 1, 0, 0, 0, 1 } },
            { 9, 40, { 0x17, 0, 0, 0, 0, 1, 0x64, 0, 0x1F } }, { 9, 80, { 0x17, 0, 0, 0, 0, 1, 0x4D, 0, 0x1E } },
            { 8, 80, { 0xAF, 0, 0x12, 0x10 } }, { 8, 100, { 0xAF, 1, 0x21 } }, { 9, 120, { 0x17, 2, 0, 0, 0 } } }));
    // The audio tag at 200 ms precedes video at 80 ms, so file order is not time order.
    write(folder, "late-audio.flv",
        flv({ { 9, 0, { 0x14, 0, 1 } }, { 9, 40, { 0x24, 0, 2 } }, { 8, 200, { 0x2E, 1 } }, { 9, 80, { 0x24, 0, 3 } },
            { 8, 2400, { 0x2E, 2 } }, { 9, 2400, { 0x24, 0xE3, 4 } } }));
    // Real H.264 with AAC, G.711 and Nellymoser packets, when ffmpeg is there to make them.
    const std::string avc = (folder / "avc-aac.flv").string();
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=10 -f lavfi -i "
                                "sine=sample_rate=22050 -t 0.6 -c:v libx264 -preset ultrafast -g 3 -pix_fmt yuv420p "
                                "-c:a aac -b:a 16k "
        + avc + " >/dev/null 2>&1";
    // A failed run may leave a partial file; removing one that does not exist is harmless.
    if (std::system(command.c_str()) != 0)
        std::filesystem::remove(avc);
    std::vector<Tag> blocks;
    for (uint32_t t = 0; t < 240; t += 80) {
        // One format byte, then 160 one-byte samples.
        Bytes g711(161, 0xD5);
        g711[0] = 0x72;
        blocks.push_back({ 8, t, g711 });
    }
    // Leaves one 64-byte Nellymoser block after the format byte.
    Bytes nelly(65, 0x33);
    nelly[0] = 0x6E;
    blocks.push_back({ 8, 240, nelly });
    write(folder, "block-audio.flv", flv(blocks));
    // An AVC stream whose sequence header the decoder refuses, then replays: the refused header was
    // let go twice.
    static const uint8_t refused[] = { 0x46, 0x4C, 0x56, 0x01, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00,
        0x09, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE4,
        0x00, 0x1F, 0x00, 0x00, 0x00, 0x14, 0x09, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17,
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x11, 0x09, 0x00, 0x00, 0x09, 0x72, 0x65, 0x73, 0x65, 0x74,
        0x42, 0x65, 0x67, 0x69, 0x6E, 0x00, 0x00, 0x01, 0x64, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x14, 0x09, 0x00, 0x00,
        0x09, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0x4D, 0x00, 0x1E, 0x00,
        0x00, 0x00, 0x14, 0x08, 0x00, 0x00, 0x04, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x00, 0x12, 0x10,
        0x00, 0x00, 0x00, 0x0F, 0x08, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x64, 0x00, 0x00, 0xAF, 0x21,
        0x00, 0x00, 0x00, 0x0E, 0x09, 0x00, 0x00, 0x05, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x17, 0x00, 0x02,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x10 };
    // The array already holds the file header and tag framing, so it bypasses flv().
    write(folder, "avc-refused-header.flv", Bytes(std::begin(refused), std::end(refused)));
    return 0;
}
