/*
 * Movies are built from the inside out: helpers append big-endian fields to a byte vector, and the
 * box functions wrap finished contents so that the size field comes from the real length. No media
 * data is written, so sample offsets in these movies are only numbers in tables. VectorSource
 * hands bytes to Mp4Parser as if part of them had arrived, and drain collects what the parser
 * returns. Files from ffmpeg share one temporary folder per process and are reused by name.
 */
#pragma once

// MP4 material for the parser's tests: files made by ffmpeg at test time with ffprobe's packet lists
// as the oracle, and small movies put together box by box.

#include "runtime/media/Mp4Parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry::mp4test {

using Bytes = std::vector<uint8_t>;

// Bytes of which only the first `availableBytes` have arrived.
class VectorSource final : public Mp4ByteSource {
public:
    // Only a reference to the bytes is kept, so the vector must outlive the source. A negative
    // count means that everything has arrived, and a count above the vector's size is cut to it.
    explicit VectorSource(const Bytes& bytes, int64_t availableBytes = -1)
        : m_bytes(bytes)
        , m_available(availableBytes < 0 ? int64_t(bytes.size()) : std::min<int64_t>(availableBytes, bytes.size()))
    {
    }
    bool seek(int64_t offset, int32_t origin) override
    {
        // Origin 0 moves from the current position and every other value is absolute: at position
        // 10, an offset of 5 leads to 15 with origin 0 and to 5 otherwise.
        int64_t target = origin == 0 ? m_position + offset : offset;
        if (target < 0)
            return false;
        // A seek past the arrived bytes stops at their end and still succeeds, so a caller learns
        // of the gap from tell or from a short read.
        m_position = std::min(target, m_available);
        return true;
    }
    // A short or empty read also returns true; the count is the only sign that bytes are missing.
    bool read(void* destination, int64_t length, int64_t* count) override
    {
        *count = std::max<int64_t>(0, std::min(length, m_available - m_position));
        if (*count)
            std::memcpy(destination, m_bytes.data() + m_position, size_t(*count));
        m_position += *count;
        return true;
    }
    bool tell(int64_t* position) override
    {
        *position = m_position;
        return true;
    }
    bool available(int64_t* size) override
    {
        *size = m_available;
        return true;
    }

private:
    const Bytes& m_bytes;
    int64_t m_available;
    int64_t m_position = 0;
};

// Writes the low n bytes of the value, highest first, and drops anything above them: 0x55C4 with n
// = 2 gives 55 C4.
inline void put(Bytes& out, uint64_t value, int32_t n)
{
    for (int32_t i = n - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The closing zero of the text is left out, so a box type takes exactly four bytes.
inline void put(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

inline void put(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

inline Bytes box(const char* type, const Bytes& payload)
{
    Bytes out;
    // The size counts its own four bytes and the type, so an empty box has size 8.
    put(out, payload.size() + 8, 4);
    put(out, type);
    put(out, payload);
    return out;
}

// A box with a 64-bit size field.
inline Bytes largeBox(const char* type, const Bytes& payload)
{
    Bytes out;
    // A 32-bit size of 1 says that the real size follows the type in eight bytes, which makes the
    // header 16 bytes long.
    put(out, 1, 4);
    put(out, type);
    put(out, payload.size() + 16, 8);
    put(out, payload);
    return out;
}

inline Bytes fullBox(const char* type, uint8_t version, const Bytes& payload)
{
    // The version and three zero flag bytes belong to the body, so the box is 12 bytes longer than
    // the payload.
    Bytes body { version, 0, 0, 0 };
    put(body, payload);
    return box(type, body);
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        put(out, p);
    return out;
}

inline Bytes mvhd(uint32_t timescale)
{
    Bytes p(8, 0);
    put(p, timescale, 4);
    put(p, 0, 4);
    p.resize(p.size() + 80, 0);
    return fullBox("mvhd", 0, p);
}

// The default language is "und", packed as three five-bit letters counted from 0x60: 21, 14 and 4
// give 0x55C4.
inline Bytes mdhd(uint32_t timescale, uint32_t duration, uint16_t language = 0x55C4)
{
    Bytes p(8, 0);
    put(p, timescale, 4);
    put(p, duration, 4);
    put(p, language, 2);
    put(p, 0, 2);
    return fullBox("mdhd", 0, p);
}

// An AAC sample entry whose AudioSpecificConfig has the object type and frequency index.
inline Bytes mp4aEntry(uint32_t objectType, uint32_t frequencyIndex, uint32_t channels)
{
    // The config packs five bits of object type, four of frequency index and four of channels.
    // Type 2, index 4 and 2 channels give 0x12 0x10; the index straddles the two bytes.
    uint8_t b0 = uint8_t((objectType << 3) | (frequencyIndex >> 1));
    uint8_t b1 = uint8_t(((frequencyIndex & 1) << 7) | (channels << 3));
    Bytes es;
    put(es, 3, 1);
    put(es, 25, 1);
    put(es, 1, 2);
    put(es, 0, 1);
    put(es, 4, 1);
    // This length covers the 13 fixed bytes after it and the four bytes of the nested descriptor
    // with tag 5.
    put(es, 17, 1);
    put(es, 0x40, 1);
    put(es, 0x15, 1);
    put(es, 0, 3);
    put(es, 0, 4);
    put(es, 0, 4);
    put(es, 5, 1);
    put(es, 2, 1);
    put(es, b0, 1);
    put(es, b1, 1);
    Bytes entry(6, 0);
    put(entry, 1, 2); // data reference index
    put(entry, 0, 2); // version
    put(entry, 0, 6);
    put(entry, channels, 2);
    put(entry, 16, 2);
    put(entry, 0, 4);
    // The entry's rate is 16.16 fixed point and stays 44100 whatever the config says, so a test
    // can tell which of the two was used. The cast is needed because the shifted value does not
    // fit a signed int.
    put(entry, uint64_t(44100) << 16, 4);
    put(entry, fullBox("esds", 0, es));
    return box("mp4a", entry);
}

// A track whose sample table holds these boxes as they are.
inline Bytes trackOfTables(const Bytes& stbl, uint32_t duration, uint32_t timescale = 1000)
{
    Bytes tkhd(20 + 16, 0);
    // The identity matrix: 0x10000 is 1.0 in 16.16, and the last element is 1.0 in 2.30.
    const uint32_t matrix[9] = { 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000 };
    for (uint32_t m : matrix)
        put(tkhd, m, 4);
    put(tkhd, 0, 8);
    return box("trak",
        concat({ fullBox("tkhd", 0, tkhd),
            box("mdia", concat({ mdhd(timescale, duration), box("minf", box("stbl", stbl)) })) }));
}

// One track of the given sample entry: samples of the sizes, `perChunk` in each chunk starting at
// `firstOffset`, all `delta` apart.
inline Bytes track(const Bytes& entry, const std::vector<uint32_t>& sizes, uint32_t perChunk, int64_t firstOffset,
    uint32_t delta, uint32_t timescale = 1000, const Bytes& extraTables = {})
{
    Bytes stsd;
    put(stsd, 1, 4);
    put(stsd, entry);
    Bytes stts;
    put(stts, 1, 4);
    put(stts, sizes.size(), 4);
    put(stts, delta, 4);
    Bytes stsc;
    put(stsc, 1, 4);
    put(stsc, 1, 4);
    put(stsc, perChunk, 4);
    put(stsc, 1, 4);
    Bytes stsz;
    // A common size of 0 means that a list of single sizes follows.
    put(stsz, 0, 4);
    put(stsz, sizes.size(), 4);
    for (uint32_t s : sizes)
        put(stsz, s, 4);
    Bytes stco;
    // Rounds up, so five samples at two per chunk make three chunks, the last one short. perChunk
    // must not be 0.
    uint32_t chunks = uint32_t((sizes.size() + perChunk - 1) / perChunk);
    put(stco, chunks, 4);
    int64_t offset = firstOffset;
    // Chunks lie back to back. Sizes 10, 20 and 30 at two per chunk from offset 64 put the chunks
    // at 64 and 94.
    for (uint32_t c = 0; c < chunks; ++c) {
        put(stco, uint64_t(offset), 4);
        for (uint32_t s = c * perChunk; s < std::min<size_t>(sizes.size(), (c + 1) * perChunk); ++s)
            offset += sizes[s];
    }
    Bytes stbl = concat({ fullBox("stsd", 0, stsd), fullBox("stts", 0, stts), fullBox("stsc", 0, stsc),
        fullBox("stsz", 0, stsz), fullBox("stco", 0, stco), extraTables });
    return trackOfTables(stbl, uint32_t(sizes.size() * delta), timescale);
}

inline Bytes ftyp()
{
    return box("ftyp", concat({ Bytes { 'i', 's', 'o', 'm', 0, 0, 2, 0 }, Bytes { 'i', 's', 'o', 'm' } }));
}

// Takes at most one message more than totalMessages, so a parser that never stops cannot hang the
// test and a surplus still shows in the count.
inline std::vector<Mp4SampleInfo> drain(Mp4Parser& parser)
{
    std::vector<Mp4SampleInfo> out;
    Mp4SampleInfo info;
    while (out.size() <= parser.totalMessages && parser.nextSample(info))
        out.push_back(info);
    return out;
}

inline std::string fixtureDirectory()
{
    // The string is never deleted, because the exit handler registered while it is being made runs
    // after the destructor a plain static would have. If mkdtemp fails, /tmp itself is used and no
    // removal is registered.
    static const std::string* dir = new std::string([] {
        char pattern[] = "/tmp/tapestry-mp4-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made)
            std::atexit([] { std::filesystem::remove_all(fixtureDirectory()); });
        return std::string(made ? made : "/tmp");
    }());
    return *dir;
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A file made by ffmpeg with the arguments (empty when ffmpeg is missing or fails).
inline std::string makeMedia(const std::string& name, const std::string& arguments)
{
    // The name alone decides reuse, so different arguments need different names within one
    // process.
    const std::string path = fixtureDirectory() + "/" + name;
    if (std::filesystem::exists(path))
        return path;
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " " + path + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return path;
}

// timeMs is the decode time, not the presentation time, which matters for streams with B-frames.
struct Packet {
    int32_t stream = 0;
    int64_t pos = 0;
    uint32_t size = 0;
    int32_t timeMs = 0;
    bool key = false;
};

// ffprobe's packets of the file, edit lists ignored.
inline std::vector<Packet> probePackets(const std::string& path)
{
    std::vector<Packet> packets;
    const std::string command = "ffprobe -v error -ignore_editlist 1 -show_entries "
                                "packet=stream_index,dts_time,pos,size,flags -of compact=p=0 '"
        + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return packets;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        // A line looks like stream_index=0|dts_time=0.100000|pos=48|size=512|flags=K__. Looking
        // fields up by name makes their order irrelevant, and a missing one reads as 0.
        std::map<std::string, std::string> fields;
        std::stringstream in(line);
        std::string item;
        while (std::getline(in, item, '|')) {
            size_t eq = item.find('=');
            if (eq != std::string::npos)
                fields[item.substr(0, eq)] = item.substr(eq + 1);
        }
        Packet p;
        p.stream = std::atoi(fields["stream_index"].c_str());
        p.pos = std::atoll(fields["pos"].c_str());
        p.size = uint32_t(std::atol(fields["size"].c_str()));
        p.timeMs = int32_t(std::lround(std::atof(fields["dts_time"].c_str()) * 1000.0));
        p.key = fields["flags"].find('K') != std::string::npos;
        packets.push_back(p);
    }
    ::pclose(pipe);
    return packets;
}

} // namespace tapestry::mp4test
