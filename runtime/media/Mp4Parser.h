#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

// The bytes an MP4 parse reads: a random-access source whose size may still grow (a download).
class Mp4ByteSource {
public:
    virtual ~Mp4ByteSource() = default;
    // Origin 0 is the current position, 1 the start; the position is clamped to the bytes available.
    virtual bool seek(int64_t offset, int32_t origin) = 0;
    // Fewer bytes than asked at the end of the available bytes.
    virtual bool read(void* destination, int64_t length, int64_t* count) = 0;
    virtual bool tell(int64_t* position) = 0;
    virtual bool available(int64_t* size) = 0;
};

// What a sample is.
enum Mp4SampleKind : uint8_t {
    kMp4Skip = 0,
    kMp4Amf0 = 1,
    kMp4Amf3 = 2,
    kMp4Vp6 = 3,
    kMp4Vp6Alpha = 4,
    kMp4Avc = 5,
    kMp4AvcConfig = 6,
    kMp4AvcEnd = 7,
    kMp4Mp3 = 8,
    kMp4AacConfig = 9,
    kMp4Aac = 10,
    kMp4Text = 11,
    kMp4Image = 12,
};

// One descriptor of the time-ordered sample sequence.
struct Mp4SampleInfo {
    int64_t offset = 0;
    uint32_t size = 0;
    int32_t time = 0;
    int32_t compositionOffset = 0;
    uint8_t kind = 0;
    uint8_t track = 0;
    // 0 ordinary; 1 video key frame, AVC configuration or end of sequence; 2 AAC configuration, or a
    // sync sample of a track whose samples take no key-frame marks.
    uint8_t syncClass = 0;
};

struct Mp4SampleDescription {
    uint32_t format = 0;
    uint32_t channelCount = 0;
    uint32_t sampleSize = 0;
    double sampleRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t configOffset = 0;
    uint32_t configLength = 0;
    uint32_t displayFlags = 0;
    uint32_t horizontalJustification = 0;
    uint32_t verticalJustification = 0;
    uint32_t backgroundColor = 0;
    uint32_t boxTop = 0, boxLeft = 0, boxBottom = 0, boxRight = 0;
    uint32_t styleStartChar = 0, styleEndChar = 0, styleFontId = 0, styleFaceFlags = 0, styleFontSize = 0;
    uint32_t styleTextColor = 0;
    struct Font {
        uint32_t id = 0;
        std::string name;
    };
    std::vector<Font> fonts;
};

struct Mp4SeekPoint {
    uint32_t sampleNumber = 0; // 1-based
    int64_t decodeTime = 0;
    int64_t offset = 0;
};

struct Mp4Track {
    bool isVideo = false, isAudio = false, isText = false;
    bool selected = false;
    std::array<int32_t, 9> matrix {};
    int32_t tablesSeen = 0;
    std::vector<Mp4SampleDescription> descriptions;
    struct StscEntry {
        uint32_t firstChunk; // 0-based
        uint32_t samplesPerChunk;
        uint32_t descriptionIndex;
    };
    // Ends with {0xFFFFFFFF, 0, 0}.
    std::vector<StscEntry> stsc;
    bool hasStsc = false;
    std::vector<uint32_t> sizes;
    // The samples `stsz` declares: the table's entries, or with one common size its count held to
    // what the file can hold. No chunk table hands out more.
    uint32_t sampleCount = 0;
    bool hasSizes = false;
    std::vector<int64_t> chunkOffsets;
    bool hasChunks = false;
    struct SttsEntry {
        uint32_t count;
        uint32_t delta;
    };
    std::vector<SttsEntry> stts;
    bool hasStts = false;
    struct CttsEntry {
        uint32_t count;
        int32_t offset;
    };
    std::vector<CttsEntry> ctts;
    bool hasCtts = false;
    std::vector<Mp4SeekPoint> seekPoints;
    bool hasStss = false;
    uint32_t timescale = 0;
    int64_t duration = 0;
    uint16_t language = 0;
    int32_t avcProfile = 0, avcLevel = 0;
    int32_t aacObjectType = 0;
    int32_t displayWidth = 0, displayHeight = 0;

    // Iteration.
    int64_t decodeTime = 0;
    int64_t currentOffset = 0;
    uint32_t chunkIndex = 0, sampleInChunk = 0, samplesInChunk = 0, sampleIndex = 0, stscIndex = 0;
    uint32_t sttsIndex = 0, sttsUsed = 0, cttsIndex = 0, cttsUsed = 0, seekIndex = 0;
    int32_t currentDescriptionIndex = -1;
    uint8_t currentKind = 0;
    bool needsSync = false;
    bool firstAvcSeen = false;

    bool usable() const { return tablesSeen == 6; }
};

struct Mp4Tag {
    uint32_t type = 0;
    int32_t kind = 0; // 0 integers, 1 text, 13 JPEG, 14 PNG, 21 signed integers
    std::vector<int32_t> values;
    std::string text;
    std::vector<uint8_t> data;
    uint16_t language = 0;
};

struct Mp4Chapter {
    int64_t time = 0;
    std::string title;
};

struct Mp4Pdin {
    uint32_t rate = 0;
    uint32_t initialDelay = 0;
};

constexpr uint32_t mp4Type(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8)
        | uint32_t(uint8_t(text[3]));
}

// The movie structure of an MP4 file: the sample tables of every track, served as one time-ordered
// descriptor sequence. Media data is never read. Each top-level parse starts again at byte 0 on the
// bytes available so far and succeeds once a whole `moov` is there; a file that breaks a structural
// rule is marked invalid and never parsed again.
class Mp4Parser {
public:
    static constexpr uint32_t kMaxTracks = 64;
    static constexpr uint32_t kMaxTags = 256;
    static constexpr uint64_t kMaxMessages = 16777216;

    Mp4Parser() { reset(); }
    virtual ~Mp4Parser() = default;
    Mp4Parser(const Mp4Parser&) = delete;
    Mp4Parser& operator=(const Mp4Parser&) = delete;

    // Top level with limit -1. stopFlag (may be null) abandons the parse when set; fileSize is the
    // file's total size, negative when unknown.
    virtual bool parse(Mp4ByteSource& source, const volatile bool* stopFlag, int64_t fileSize, int64_t limit = -1);
    // The next descriptor; false when no track has samples left.
    bool nextSample(Mp4SampleInfo& info);
    void reset();

    // The reported size of a sample or configuration record for the file size.
    static uint32_t reportedSize(uint64_t size, int64_t fileSize);
    static int32_t toMs(int64_t time, uint32_t timescale);

    int32_t videoTrack = -1;
    int32_t audioTrack = -1;
    std::vector<Mp4Pdin> pdin;
    bool hasPdin = false;
    std::vector<Mp4Chapter> chapters;
    bool invalid = false;
    bool complete = false;
    int32_t audioCodec = 0;
    bool hasAvcConfig = false;
    bool hasDataTrack = false;
    bool hasTextTrack = false;
    bool hasImageTrack = false;
    std::vector<Mp4Tag> tags;
    std::vector<Mp4Track> tracks;
    uint32_t movieTimescale = 0;
    int64_t moovPosition = 0;
    uint64_t totalMessages = 0;
    int64_t fileSize = -1;

private:
    enum class Step { kOk, kFail, kEndWalk };

    uint64_t readBigEndian(int32_t n);
    bool skip(int64_t n);
    int64_t position();
    bool stopped() const { return m_stop && *m_stop; }
    Step handleBox(uint32_t type, int64_t start, int64_t payload, int64_t end, bool& endsTop);
    Step tableBox(uint32_t type, int64_t payload, int64_t end);
    // The boxes handleBox reads with more than a few fields.
    Step movieBox(int64_t payload, int64_t end, bool& endsTop);
    Step trackHeader();
    Step mediaHeader();
    Step sampleDescriptions(int64_t payloadSize);
    Step chapterList();
    Step textTag(uint32_t type, int64_t payloadSize);
    Step progressiveDownloadInfo(int64_t payloadSize);
    Step sampleEntries(Mp4Track& track, uint32_t count);
    Step scanFor(uint32_t wanted, int64_t end, Mp4Track& track, int32_t descriptionIndex);
    Step esds(Mp4Track& track, int32_t descriptionIndex, int64_t end);
    Step avcC(Mp4Track& track, int32_t descriptionIndex, int64_t payload, int64_t end);
    Step ilst(int64_t payload, int64_t end);
    void finishMovie();
    Mp4Track* openTrack() { return tracks.empty() ? nullptr : &tracks.back(); }
    bool nextFromTrack(Mp4Track& track, uint32_t index, Mp4SampleInfo& info, bool& produced);
    void endTrack(Mp4Track& track);

    Mp4ByteSource* m_source = nullptr;
    const volatile bool* m_stop = nullptr;
    bool m_readFailed = false;
};

} // namespace tapestry
