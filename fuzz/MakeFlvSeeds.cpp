// Writes the seeds of the appended-bytes fuzzer into a folder: small FLV files laid out as its
// records (a control byte, a 16-bit little-endian length, the bytes): a whole file, the same file in
// two records with a "resetSeek" between, an AVC stream followed by "endSequence", an audio-only
// file, a file with a longer header, and leading bytes that are not a header followed by
// "resetBegin" and a good file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out FLV files byte by byte from lists of tags and wraps them in the fuzzer's records. Tags
// go through flv, which adds the header and the size fields, then through record, which puts a
// control byte and a length in front; main gathers the results and saves them at the end. The
// length has 16 bits, so the bytes of one record must stay below 65,536.
struct Tag {
    uint8_t type;
    uint32_t timestamp;
    Bytes payload;
};

// In flags, 4 announces audio and 1 video, so 5 is both. dataOffset must be at least 9, or the
// resize below would cut the header short. Without a header the result is bare tags, fit to follow
// other bytes of a stream.
Bytes flv(uint8_t flags, const std::vector<Tag>& tags, uint32_t dataOffset = 9, bool withHeader = true)
{
    Bytes out;
    if (withHeader) {
        out = { 'F', 'L', 'V', 1, flags, uint8_t(dataOffset >> 24), uint8_t(dataOffset >> 16), uint8_t(dataOffset >> 8),
            uint8_t(dataOffset) };
        // An offset of 17 adds eight zero bytes after the nine fixed ones; an offset of 9 adds
        // nothing.
        out.resize(dataOffset, 0);
        // The size of the previous tag, which is 0 before the first one.
        out.insert(out.end(), { 0, 0, 0, 0 });
    }
    for (const Tag& tag : tags) {
        uint32_t size = uint32_t(tag.payload.size());
        // The timestamp is stored as its low 24 bits, high byte first, and then its top eight
        // bits: 200 gives 0, 0, 200, 0.
        out.insert(out.end(),
            { tag.type, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(tag.timestamp >> 16),
                uint8_t(tag.timestamp >> 8), uint8_t(tag.timestamp), uint8_t(tag.timestamp >> 24), 0, 0, 1 });
        out.insert(out.end(), tag.payload.begin(), tag.payload.end());
        // The size counts the 11 header bytes as well, so a payload of 5 gives 16.
        uint32_t previous = size + 11;
        out.insert(
            out.end(), { uint8_t(previous >> 24), uint8_t(previous >> 16), uint8_t(previous >> 8), uint8_t(previous) });
    }
    return out;
}

void record(Bytes& out, uint8_t control, const Bytes& bytes)
{
    out.push_back(control);
    // Low byte first, the reverse of the FLV fields: a length of 300 is written as 44, 1.
    out.push_back(uint8_t(bytes.size()));
    out.push_back(uint8_t(bytes.size() >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void save(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // A script tag, then video and sound in turn. A video payload starting with 0x12 is a key
    // frame and one with 0x22 an inter frame, so there are key frames at 0 and 200 to seek to.
    const std::vector<Tag> h263
        = { { 18, 0, { 2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 8, 0, 0, 0, 0, 0, 0, 9 } },
              { 9, 0, { 0x12, 0, 0, 0x84, 0 } }, { 8, 0, { 0x2E, 0xFF, 0xFB } }, { 9, 100, { 0x22, 0, 0, 0x84, 1 } },
              { 8, 26, { 0x2E, 0xFF, 0xFB } }, { 9, 200, { 0x12, 0, 0, 0x84, 2 } } };
    // Both streams send their configuration (second byte 0) before the first frame (second byte
    // 1). The frame data carries four-byte lengths: 0, 0, 0, 2 stands before the two bytes 0x65,
    // 0x88.
    const std::vector<Tag> avc = { { 9, 0, { 0x17, 0, 0, 0, 0, 1, 0x42, 0, 0x1E, 0xFF } },
        { 8, 0, { 0xAF, 0, 0x12, 0x10 } }, { 9, 0, { 0x17, 1, 0, 0, 0x21, 0, 0, 0, 2, 0x65, 0x88 } },
        { 8, 23, { 0xAF, 1, 0x21, 0x10 } }, { 9, 40, { 0x27, 1, 0, 0, 0x28, 0, 0, 0, 2, 0x41, 0x9A } } };
    const std::vector<Tag> audio
        = { { 8, 0, { 0x2E, 0xFF, 0xFB } }, { 8, 26, { 0x2E, 0xFF, 0xFB } }, { 8, 52, { 0x2E, 0xFF, 0xFB } } };
    struct Seed {
        const char* name;
        Bytes bytes;
    };
    std::vector<Seed> seeds;
    {
        Bytes b;
        record(b, 0, flv(5, h263));
        seeds.push_back({ "h263-whole", b });
    }
    {
        Bytes b;
        Bytes file = flv(5, h263);
        // The header and first size take 13 bytes and the script tag's header 11, so byte 40 falls
        // inside that tag's 21-byte payload, 16 bytes in.
        Bytes head(file.begin(), file.begin() + 40);
        Bytes tail(file.begin() + 40, file.end());
        record(b, (3 << 2) | 1, head);
        // Bare tags come between the two halves, so the tail that follows begins in the middle of
        // a tag.
        record(b, 0, flv(5, { { 9, 0, { 0x12, 0, 0 } }, { 9, 50, { 0x22, 0, 0 } } }, 9, false));
        record(b, 0, tail);
        seeds.push_back({ "h263-reset-seek", b });
    }
    {
        Bytes b;
        record(b, (1 << 2) | 3, flv(5, avc));
        seeds.push_back({ "avc-end-sequence", b });
    }
    {
        Bytes b;
        record(b, 0, flv(4, audio));
        seeds.push_back({ "audio-only", b });
    }
    {
        Bytes b;
        record(b, 0, flv(1, h263, 17));
        seeds.push_back({ "long-header", b });
    }
    {
        Bytes b;
        record(b, 2, { 'N', 'O', 'T', 'F', 'L', 'V', 0, 0, 0, 9 });
        record(b, 0, flv(5, h263));
        seeds.push_back({ "not-a-header", b });
    }
    for (const Seed& seed : seeds)
        save(folder / seed.name, seed.bytes);
    return 0;
}
