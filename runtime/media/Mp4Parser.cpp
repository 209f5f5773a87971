/*
 * Reads the box tree of an MP4 file into tracks, sample tables, tags and chapters, then hands out
 * the samples of the selected tracks one at a time in decode-time order. parse() walks one level
 * of boxes and handleBox() calls it again for containers; the movie box, once read, is completed
 * by finishMovie() and ends the walk. nextSample() then picks a track and nextFromTrack() moves
 * its cursors. Failed reads set m_readFailed, which callers check after a group of reads;
 * `invalid` marks the file as broken for good, while a plain failure may be retried with more
 * data.
 */
#include "runtime/media/Mp4Parser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tapestry {

namespace {

// Limits for numbers read from the file. A count, sum or sample size over its limit makes the file
// invalid, while the text and data of tags are cut to theirs. kMp4FourGiB is only the threshold in
// reportedSize().
constexpr uint32_t kMp4MaxDescriptions = 155344;
constexpr uint32_t kMp4MaxTableEntries = 1398101;
constexpr uint32_t kMp4MaxSamplesPerChunkSum = 16777215;
constexpr uint32_t kMp4MaxSizeEntries = 4194304;
constexpr uint32_t kMp4MaxSampleSize = 16777215;
constexpr uint32_t kMp4MaxPdin = 2097151;
constexpr uint32_t kMp4MaxTagText = 65535;
constexpr uint32_t kMp4MaxTagData = 4194304;
constexpr int64_t kMp4FourGiB = int64_t(1) << 32;

// Indexed by the 4-bit rate index of the AAC configuration, 0 to 11.
constexpr int32_t kMp4AacRates[12]
    = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 };

bool isMp4AvcFormat(uint32_t f) { return f == mp4Type("avc1") || f == mp4Type("H264") || f == mp4Type("h264"); }
// VP6A is not in this group, because its samples get a kind of their own in nextFromTrack().
bool isMp4Vp6Format(uint32_t f)
{
    return f == mp4Type("VP60") || f == mp4Type("VP61") || f == mp4Type("VP62") || f == mp4Type("VP6F");
}
bool isMp4ImageFormat(uint32_t f) { return f == mp4Type("gif ") || f == mp4Type("jpeg") || f == mp4Type("png "); }

// The scale entries are 16.16 fixed point, so 0x10000 is 1.0; the last entry is 2.30, where
// 0x40000000 is 1.0.
void mp4IdentityMatrix(std::array<int32_t, 9>& m)
{
    m.fill(0);
    m[0] = 0x10000;
    m[4] = 0x10000;
    m[8] = 0x40000000;
}

} // namespace

// `invalid` is deliberately outside this list: parse() calls reset() on every top-level run, and a
// file once found broken stays refused.
void Mp4Parser::reset()
{
    videoTrack = audioTrack = -1;
    pdin.clear();
    hasPdin = false;
    chapters.clear();
    complete = false;
    audioCodec = 0;
    hasAvcConfig = hasDataTrack = hasTextTrack = hasImageTrack = false;
    tags.clear();
    tracks.clear();
    movieTimescale = 0;
    moovPosition = 0;
    totalMessages = 0;
}

// Keeps a size claimed by a table within what the file can hold: 5000 bytes claimed in a file of
// 1000 are reported as 1000. When the file size is unknown (0 or negative) a fixed cap applies.
uint32_t Mp4Parser::reportedSize(uint64_t size, int64_t fileSize)
{
    if (fileSize >= kMp4FourGiB)
        return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
    if (fileSize > 0)
        return uint32_t(std::min<uint64_t>(size, uint64_t(fileSize)));
    return uint32_t(std::min<uint64_t>(size, 16777216));
}

// Goes through double so that large times do not overflow in the multiplication, then rounds and
// clamps to 32 bits. 1001 units at a time scale of 30000 are 33.37 ms and give 33. A time scale of
// 0 gives 0.
int32_t Mp4Parser::toMs(int64_t time, uint32_t timescale)
{
    if (!timescale)
        return 0;
    double ms = std::nearbyint(double(time) / double(timescale) * 1000.0);
    return int32_t(std::clamp(ms, double(INT32_MIN), double(INT32_MAX)));
}

// Moves the source on by n bytes, 1 to 8. A short read returns 0 and sets m_readFailed; success
// never clears the flag, so a run of reads can be checked once at its end. The bytes 00 00 01 02
// give 258.
uint64_t Mp4Parser::readBigEndian(int32_t n)
{
    uint8_t bytes[8];
    int64_t count = 0;
    if (n < 1 || n > 8 || !m_source->read(bytes, n, &count) || count != n) {
        m_readFailed = true;
        return 0;
    }
    uint64_t value = 0;
    for (int32_t i = 0; i < n; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// A count of 0 or less succeeds without moving. The source's seek takes 0 as its second argument
// for a relative move, as here, and 1 for an absolute one.
bool Mp4Parser::skip(int64_t n)
{
    if (n <= 0)
        return true;
    int64_t before = position();
    if (!m_source->seek(n, 0)) {
        m_readFailed = true;
        return false;
    }
    // A skip past the available bytes stops at their end: what follows cannot be read.
    if (position() != before + n) {
        m_readFailed = true;
        return false;
    }
    return true;
}

int64_t Mp4Parser::position()
{
    int64_t p = 0;
    if (!m_source->tell(&p)) {
        m_readFailed = true;
        return -1;
    }
    return p;
}

// A limit of -1 marks the top level: the walk starts over from byte 0 with all results cleared,
// bounded by the bytes available now, and the answer is whether the movie is complete. With any
// other limit it is a nested walk up to the end of the parent box, and the answer is only whether
// that walk went through.
bool Mp4Parser::parse(Mp4ByteSource& source, const volatile bool* stopFlag, int64_t size, int64_t limit)
{
    if (invalid)
        return false;
    const bool top = limit == -1;
    m_source = &source;
    m_stop = stopFlag;
    if (top) {
        reset();
        m_readFailed = false;
        if (!source.seek(0, 1) || !source.available(&limit))
            return false;
    }
    fileSize = size;
    if (stopped())
        return false;
    for (;;) {
        int64_t start = 0;
        if (!source.tell(&start))
            return false;
        // With a known file size, reaching the end before any movie box means there will never be
        // one. Without this mark the caller would keep waiting for data.
        if (fileSize >= 0 && start >= fileSize - 1 && moovPosition == 0) {
            invalid = true;
            return false;
        }
        if (start >= limit)
            return top ? complete : true;
        // Each box starts with a clean flag, so that an earlier failure is not taken for one in
        // this header.
        m_readFailed = false;
        uint64_t boxSize = readBigEndian(4);
        uint32_t type = uint32_t(readBigEndian(4));
        if (m_readFailed || stopped())
            return false;
        int64_t header = 8;
        // Size 0 means that the box runs to the end of its surroundings, so nothing can follow it
        // on this level. Its content is not handled.
        if (boxSize == 0) {
            bool ok = source.seek(limit, 1);
            return top ? ok && complete : ok;
        }
        // Size 1 announces a 64-bit size after the type, which makes the header 16 bytes long.
        if (boxSize == 1) {
            boxSize = readBigEndian(8);
            if (m_readFailed)
                return false;
            if (int64_t(boxSize) < 0) {
                invalid = true;
                return false;
            }
            header = 16;
        }
        // The size includes the header, so a smaller one is broken. The second test keeps start +
        // boxSize from overflowing.
        if (boxSize < uint64_t(header == 16 ? 16 : 8)
            || boxSize > uint64_t(std::numeric_limits<int64_t>::max() - start)) {
            invalid = true;
            return false;
        }
        int64_t end = start + int64_t(boxSize);
        bool endsTop = false;
        Step step = handleBox(type, start, start + header, end, endsTop);
        if (step == Step::kFail || invalid)
            return false;
        // The movie box was finished, so boxes behind it are not visited.
        if (endsTop)
            return complete;
        // A read that failed inside a payload ends this level without an error. The flag stays set
        // on return, so the enclosing levels end the same way and the movie is finished from what
        // was read up to there.
        if (step == Step::kEndWalk || m_readFailed)
            return top ? complete : true;
        if (stopped())
            return false;
        // Handlers may stop anywhere in their box and unknown boxes are not read at all; this puts
        // the source on the next header either way.
        if (!source.seek(end, 1))
            return false;
    }
}

// kOk lets the walk go on behind the box, even when its content was ignored. kFail stops all
// levels, and `invalid` tells whether that is final. kEndWalk ends only the current level early.
Mp4Parser::Step Mp4Parser::handleBox(uint32_t type, int64_t start, int64_t payload, int64_t end, bool& endsTop)
{
    (void)start;
    const int64_t payloadSize = end - payload;
    auto nested = [&](int64_t limit) { return parse(*m_source, m_stop, fileSize, limit) ? Step::kOk : Step::kFail; };
    switch (type) {
    case mp4Type("moov"):
        return movieBox(payload, end, endsTop);
    case mp4Type("trak"): {
        if (tracks.size() >= kMaxTracks)
            return Step::kFail;
        tracks.emplace_back();
        Mp4Track& track = tracks.back();
        mp4IdentityMatrix(track.matrix);
        // The movie's time scale stands in until the track's own media header replaces it.
        track.timescale = movieTimescale;
        // No description is current yet, so the first AAC or AVC one in use differs from this and
        // gets its configuration sent before its samples.
        track.currentDescriptionIndex = -1;
        return nested(end);
    }
    case mp4Type("mdia"):
    case mp4Type("minf"):
    case mp4Type("stbl"):
    case mp4Type("udta"):
        return nested(end);
    case mp4Type("meta"):
        // Unlike the plain containers above, this box has 4 bytes of version and flags ahead of
        // its children.
        readBigEndian(4);
        if (m_readFailed)
            return Step::kEndWalk;
        return nested(end);
    case mp4Type("mvhd"): {
        // A second movie header after one with a time scale is refused.
        if (movieTimescale != 0) {
            invalid = true;
            return Step::kFail;
        }
        uint32_t version = uint32_t(readBigEndian(1));
        if (version > 1)
            return Step::kOk;
        // Passes 3 bytes of flags and the two dates: 3 + 4 + 4 = 11 in version 0, 3 + 8 + 8 = 19
        // in version 1.
        skip(version == 1 ? 19 : 11);
        movieTimescale = uint32_t(readBigEndian(4));
        return Step::kOk;
    }
    case mp4Type("tkhd"):
        return trackHeader();
    case mp4Type("mdhd"):
        return mediaHeader();
    case mp4Type("stsd"):
        return sampleDescriptions(payloadSize);
    case mp4Type("stts"):
    case mp4Type("ctts"):
    case mp4Type("stsc"):
    case mp4Type("stss"):
    case mp4Type("stco"):
    case mp4Type("co64"):
    case mp4Type("stsz"):
        return tableBox(type, payload, end);
    case mp4Type("chpl"):
        return chapterList();
    case mp4Type("cprt"):
    case mp4Type("titl"):
    case mp4Type("dscp"):
    case mp4Type("auth"):
        return textTag(type, payloadSize);
    case mp4Type("pdin"):
        return progressiveDownloadInfo(payloadSize);
    case mp4Type("ilst"):
        if (payloadSize < 8 || tags.size() >= kMaxTags)
            return Step::kOk;
        return ilst(payload, end);
    default:
        return Step::kOk;
    }
}

// The movie box, once all of it has arrived: its boxes, then the movie finished from them.
Mp4Parser::Step Mp4Parser::movieBox(int64_t payload, int64_t end, bool& endsTop)
{
    int64_t available = 0;
    if (!m_source->available(&available))
        return Step::kFail;
    // Nothing is parsed until the whole box is there. If it would end beyond the known end of the
    // file it can never arrive, which is an error rather than a reason to wait.
    if (end > available) {
        if (fileSize < 0 || end <= fileSize)
            return Step::kFail; // the rest of the box has not arrived yet
        invalid = true;
        return Step::kFail;
    }
    // Must be set before the nested walk: when the movie box is last in the file, that walk
    // reaches the end of the file too, and parse() would take a position of 0 for a missing movie.
    moovPosition = payload;
    if (!parse(*m_source, m_stop, fileSize, end))
        return Step::kFail;
    finishMovie();
    endsTop = true;
    // A movie with too many messages is walked to its end but never reported as complete.
    complete = totalMessages < kMaxMessages;
    return Step::kOk;
}

// The track header's matrix.
Mp4Parser::Step Mp4Parser::trackHeader()
{
    Mp4Track* track = openTrack();
    if (!track) {
        invalid = true;
        return Step::kFail;
    }
    uint32_t version = uint32_t(readBigEndian(1));
    if (version > 1)
        return Step::kOk;
    // After the flags come dates, track number, a reserved word and duration (20 bytes, or 32 with
    // 64-bit fields), then 16 bytes of layer, volume and reserved fields before the matrix.
    skip(3 + (version == 1 ? 32 : 20) + 16);
    std::array<int32_t, 9> matrix {};
    for (int32_t& value : matrix)
        value = int32_t(uint32_t(readBigEndian(4)));
    // A matrix that was cut short is dropped as a whole, leaving the identity set when the track
    // was made. sampleEntries() scales the picture size by it, so this box has to come before the
    // sample descriptions to count.
    if (!m_readFailed)
        track->matrix = matrix;
    return Step::kOk;
}

// The media header: the track's time scale, duration and language.
Mp4Parser::Step Mp4Parser::mediaHeader()
{
    Mp4Track* track = openTrack();
    // A nonzero duration shows that a media header was already taken for this track.
    if (!track || track->duration != 0) {
        invalid = true;
        return Step::kFail;
    }
    uint32_t version = uint32_t(readBigEndian(1));
    if (version > 1)
        return Step::kOk;
    skip(version == 1 ? 19 : 11);
    uint32_t timescale = uint32_t(readBigEndian(4));
    if (m_readFailed)
        return Step::kOk;
    track->timescale = timescale;
    // A track without a time scale has no usable times, and nextSample() passes it over.
    if (!timescale)
        return Step::kOk;
    int64_t duration = int64_t(readBigEndian(version == 1 ? 8 : 4));
    if (m_readFailed)
        return Step::kOk;
    if (duration < 0) {
        invalid = true;
        return Step::kFail;
    }
    track->duration = duration;
    if (!duration)
        return Step::kOk;
    track->language = uint16_t(readBigEndian(2));
    // tablesSeen counts the boxes read in full that a track needs: this one, the descriptions,
    // sizes, time runs, chunk runs and chunk offsets. The sync sample and composition tables are
    // not counted.
    if (!m_readFailed)
        ++track->tablesSeen;
    return Step::kOk;
}

// The sample descriptions of the open track.
Mp4Parser::Step Mp4Parser::sampleDescriptions(int64_t payloadSize)
{
    Mp4Track* track = openTrack();
    // One description box per track: nextFromTrack() resolves indexes into this list, so it is not
    // replaced or extended.
    if (!track || !track->descriptions.empty()) {
        invalid = true;
        return Step::kFail;
    }
    uint32_t version = uint32_t(readBigEndian(1));
    skip(3);
    if (m_readFailed || version != 0)
        return Step::kOk;
    uint32_t count = uint32_t(readBigEndian(4));
    if (m_readFailed)
        return Step::kOk;
    // Every entry takes at least its 16-byte header.
    if (count < 1 || count > kMp4MaxDescriptions || int64_t(count) * 16 > payloadSize - 8) {
        invalid = true;
        return Step::kFail;
    }
    Step step = sampleEntries(*track, count);
    if (step == Step::kOk && !m_readFailed)
        ++track->tablesSeen;
    return step;
}

// The chapter list: each chapter's time and title.
Mp4Parser::Step Mp4Parser::chapterList()
{
    // The list is accepted only after at least one track has been opened.
    if (tracks.empty()) {
        invalid = true;
        return Step::kFail;
    }
    // The first list with entries wins; a later one is ignored, not treated as an error.
    if (!chapters.empty())
        return Step::kOk;
    uint32_t version = uint32_t(readBigEndian(1));
    skip(3);
    if (m_readFailed || version != 0)
        return Step::kOk;
    uint32_t count = uint32_t(readBigEndian(1));
    for (uint32_t i = 0; i < count && !m_readFailed; ++i) {
        if (stopped())
            return Step::kFail;
        int64_t time = int64_t(readBigEndian(8));
        uint32_t length = uint32_t(readBigEndian(1));
        if (m_readFailed)
            break;
        if (time < 0) {
            invalid = true;
            return Step::kFail;
        }
        std::string title(length, '\0');
        int64_t got = 0;
        if (length && (!m_source->read(title.data(), length, &got) || got != length)) {
            invalid = true;
            return Step::kFail;
        }
        chapters.push_back({ time, std::move(title) });
    }
    return Step::kOk;
}

// A text tag (copyright, title, description, author) with its language.
Mp4Parser::Step Mp4Parser::textTag(uint32_t type, int64_t payloadSize)
{
    if (tags.size() >= kMaxTags)
        return Step::kOk;
    uint32_t version = uint32_t(readBigEndian(1));
    skip(3);
    if (m_readFailed || version != 0)
        return Step::kOk;
    if (payloadSize < 6) {
        invalid = true;
        return Step::kFail;
    }
    Mp4Tag tag;
    tag.type = type;
    tag.kind = 1;
    tag.language = uint16_t(readBigEndian(2));
    // The text is what remains after 4 bytes of version and flags and 2 of language, cut to the
    // limit; an excess is passed over by the walk.
    uint32_t length = uint32_t(std::min<int64_t>(payloadSize - 6, kMp4MaxTagText));
    tag.text.resize(length);
    int64_t got = 0;
    if (m_readFailed || (length && (!m_source->read(tag.text.data(), length, &got) || got != length)))
        return Step::kFail;
    tags.push_back(std::move(tag));
    return Step::kOk;
}

// The progressive download information: pairs of rate and initial delay.
Mp4Parser::Step Mp4Parser::progressiveDownloadInfo(int64_t payloadSize)
{
    if (hasPdin) {
        invalid = true;
        return Step::kFail;
    }
    uint32_t version = uint32_t(readBigEndian(1));
    skip(3);
    if (m_readFailed || version != 0)
        return Step::kOk;
    if (payloadSize < 4) {
        invalid = true;
        return Step::kFail;
    }
    hasPdin = true;
    int64_t rest = payloadSize - 4;
    // Each pair takes 8 bytes, so a payload of 20 gives (20 - 4) / 8 = 2 entries. A remainder that
    // is no multiple of 8 leaves the list empty without an error, though the box still counts as
    // seen.
    if (rest % 8 == 0) {
        int64_t n = rest / 8;
        if (n < 1 || n > kMp4MaxPdin) {
            invalid = true;
            return Step::kFail;
        }
        pdin.reserve(size_t(n));
        for (int64_t i = 0; i < n && !m_readFailed; ++i) {
            if (stopped())
                return Step::kFail;
            Mp4Pdin entry;
            entry.rate = uint32_t(readBigEndian(4));
            entry.initialDelay = uint32_t(readBigEndian(4));
            if (!m_readFailed)
                pdin.push_back(entry);
        }
    }
    return Step::kOk;
}

// Reads one of the per-track sample tables. A version other than 0 is ignored without marking the
// table as present; a repeated table, or a count that the box cannot hold, makes the file invalid.
// The loops look at the stop flag per entry because the tables can be long.
Mp4Parser::Step Mp4Parser::tableBox(uint32_t type, int64_t payload, int64_t end)
{
    Mp4Track* track = openTrack();
    if (!track) {
        invalid = true;
        return Step::kFail;
    }
    const int64_t payloadSize = end - payload;
    uint32_t version = uint32_t(readBigEndian(1));
    skip(3);
    if (m_readFailed || version != 0)
        return Step::kOk;
    auto fail = [this] {
        invalid = true;
        return Step::kFail;
    };
    // Handled apart from the others because a common sample size precedes its count.
    if (type == mp4Type("stsz")) {
        if (track->hasSizes)
            return fail();
        if (payloadSize < 12)
            return fail();
        uint32_t sampleSize = uint32_t(readBigEndian(4));
        uint32_t sampleCount = uint32_t(readBigEndian(4));
        if (m_readFailed)
            return Step::kOk;
        // The count is cut to the entries that fit the box. With a common size there are no
        // entries, so n may be 0 only in that case.
        uint32_t n = uint32_t(std::min<int64_t>(sampleCount, (payloadSize - 12) / 4));
        if (n > kMp4MaxSizeEntries || (sampleSize == 0 && n == 0))
            return fail();
        if (sampleSize > kMp4MaxSampleSize)
            return fail();
        track->hasSizes = true;
        if (sampleSize != 0) {
            // One element stands for the size of all samples; users of the table test for a length
            // of 1. A real table with one sample behaves the same, as that is its only size.
            track->sizes.assign(1, sampleSize);
            // No more samples than the file has bytes for: with 1000-byte samples in a file of
            // 1,000,000 bytes at most 1000 remain. This bounds the counting in finishMovie().
            track->sampleCount
                = fileSize > 0 ? uint32_t(std::min<int64_t>(sampleCount, fileSize / sampleSize)) : sampleCount;
        } else {
            track->sampleCount = n;
            track->sizes.resize(n);
            for (uint32_t i = 0; i < n; ++i) {
                if (stopped())
                    return Step::kFail;
                track->sizes[i] = uint32_t(readBigEndian(4));
                if (m_readFailed)
                    return Step::kOk;
            }
        }
        ++track->tablesSeen;
        return Step::kOk;
    }
    uint32_t count = uint32_t(readBigEndian(4));
    if (m_readFailed)
        return Step::kOk;
    int64_t entrySize = 4;
    bool present = false;
    if (type == mp4Type("stts")) {
        entrySize = 8;
        present = track->hasStts;
    } else if (type == mp4Type("ctts")) {
        entrySize = 8;
        present = track->hasCtts;
    } else if (type == mp4Type("stsc")) {
        entrySize = 12;
        present = track->hasStsc;
    } else if (type == mp4Type("stss")) {
        present = track->hasStss;
    } else if (type == mp4Type("co64")) {
        entrySize = 8;
        present = track->hasChunks;
    } else {
        present = track->hasChunks;
    }
    // The entries must lie inside the box: a count that claims more is a broken file.
    if (count > kMp4MaxTableEntries || (count == 0 && type != mp4Type("stss")) || present
        || int64_t(count) * entrySize > payloadSize - 8)
        return fail();
    if (type == mp4Type("stts")) {
        track->hasStts = true;
        track->stts.resize(count);
        for (auto& e : track->stts) {
            if (stopped())
                return Step::kFail;
            e.count = uint32_t(readBigEndian(4));
            int32_t delta = int32_t(uint32_t(readBigEndian(4)));
            // A negative step counts as 0, so decode times never run backwards, which the merging
            // of tracks by time relies on.
            e.delta = delta < 0 ? 0 : uint32_t(delta);
        }
        if (!m_readFailed)
            ++track->tablesSeen;
    } else if (type == mp4Type("ctts")) {
        track->hasCtts = true;
        track->ctts.resize(count);
        for (auto& e : track->ctts) {
            if (stopped())
                return Step::kFail;
            e.count = uint32_t(readBigEndian(4));
            e.offset = int32_t(uint32_t(readBigEndian(4)));
        }
    } else if (type == mp4Type("stsc")) {
        track->hasStsc = true;
        track->stsc.resize(count);
        uint64_t sum = 0;
        for (auto& e : track->stsc) {
            if (stopped())
                return Step::kFail;
            // Chunk numbers in the file start at 1; they are stored from 0 to compare directly
            // with the chunk index.
            e.firstChunk = uint32_t(readBigEndian(4)) - 1;
            e.samplesPerChunk = uint32_t(readBigEndian(4));
            e.descriptionIndex = uint32_t(readBigEndian(4));
            // The 64-bit sum cannot wrap before the limit is tested.
            sum += e.samplesPerChunk;
            if (sum > kMp4MaxSamplesPerChunkSum)
                return fail();
        }
        // A closing entry that no chunk number reaches. nextFromTrack() steps past each run it
        // enters and still reads the entry it lands on, so after the last real run there has to be
        // one more.
        track->stsc.push_back({ 0xFFFFFFFF, 0, 0 });
        if (!m_readFailed)
            ++track->tablesSeen;
    } else if (type == mp4Type("stss")) {
        track->hasStss = true;
        track->seekPoints.resize(count);
        for (auto& e : track->seekPoints) {
            if (stopped())
                return Step::kFail;
            e.sampleNumber = uint32_t(readBigEndian(4));
        }
    } else {
        track->hasChunks = true;
        track->chunkOffsets.resize(count);
        bool wide = type == mp4Type("co64");
        for (auto& offset : track->chunkOffsets) {
            if (stopped())
                return Step::kFail;
            offset = int64_t(readBigEndian(wide ? 8 : 4));
            // Only a 64-bit offset can come out negative here, as a 32-bit one is read without
            // sign.
            if (offset < 0)
                return fail();
        }
        if (!m_readFailed)
            ++track->tablesSeen;
    }
    return Step::kOk;
}

// Goes through the descriptions of the last track and decides by format what the track is and
// whether its samples are delivered (`selected`). Each branch reads only the fields it needs; the
// seek at the loop's end finds the next entry by its size.
Mp4Parser::Step Mp4Parser::sampleEntries(Mp4Track& track, uint32_t count)
{
    const uint32_t trackIndex = uint32_t(tracks.size() - 1);
    track.descriptions.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (stopped())
            return Step::kFail;
        int64_t entryStart = position();
        uint32_t entrySize = uint32_t(readBigEndian(4));
        uint32_t format = uint32_t(readBigEndian(4));
        skip(8);
        if (m_readFailed)
            return Step::kOk;
        if (entrySize < 16) {
            invalid = true;
            return Step::kFail;
        }
        const int64_t entryEnd = entryStart + entrySize;
        Mp4SampleDescription& d = track.descriptions[i];
        d.format = format;
        if (format == mp4Type("mp4a") || format == mp4Type(".mp3")) {
            track.isAudio = true;
            uint32_t version = uint32_t(readBigEndian(2));
            skip(6);
            d.channelCount = uint32_t(readBigEndian(2));
            d.sampleSize = uint32_t(readBigEndian(2));
            skip(4);
            // The rate is 16.16 fixed point: 0xAC440000 / 65536 = 44100. For AAC, esds() replaces
            // it and the channel count with the values of the configuration when that is usable.
            d.sampleRate = double(readBigEndian(4)) / 65536.0;
            // Version 1 of the sound description, known from QuickTime, carries 16 more bytes.
            if (version == 1)
                skip(16);
            if (m_readFailed)
                return Step::kOk;
            if (format == mp4Type(".mp3")) {
                // audioCodec still being 0 means no audio was chosen yet. The first usable audio
                // track wins, and later ones stay unselected.
                if (audioCodec == 0) {
                    audioCodec = 8;
                    audioTrack = int32_t(trackIndex);
                    track.selected = true;
                }
            } else if (scanFor(mp4Type("esds"), entryEnd, track, int32_t(i)) == Step::kFail) {
                return Step::kFail;
            }
        } else if (isMp4AvcFormat(format) || isMp4Vp6Format(format) || format == mp4Type("VP6A")) {
            skip(16);
            videoTrack = int32_t(trackIndex);
            track.isVideo = true;
            int64_t w = int64_t(readBigEndian(2));
            int64_t h = int64_t(readBigEndian(2));
            const auto& m = track.matrix;
            // The matrix is 16.16 fixed point, and adding 32768 rounds to the nearest pixel. A
            // factor of 0x18000 (1.5) turns a width of 640 into 960; the identity leaves 640. The
            // 64-bit products cannot overflow.
            d.width = int32_t((int64_t(m[0]) * w + int64_t(m[3]) * h + 32768) / 65536);
            d.height = int32_t((int64_t(m[1]) * w + int64_t(m[4]) * h + 32768) / 65536);
            track.displayWidth = d.width;
            track.displayHeight = d.height;
            skip(8);
            uint32_t dataSize = uint32_t(readBigEndian(4));
            uint32_t frameCount = uint32_t(readBigEndian(2));
            skip(34);
            uint32_t depthEnd = uint32_t(readBigEndian(2));
            if (m_readFailed)
                return Step::kOk;
            // These three fields hold fixed values in a regular video entry. An entry where they
            // differ is kept as a description but does not select its track.
            if (dataSize == 0 && frameCount == 1 && depthEnd == 0xFFFF) {
                // An avc1 track is selected only by avcC(), once its configuration has been found;
                // the other formats need none here and are selected at once.
                if (format == mp4Type("avc1")) {
                    if (entryEnd - position() >= 8
                        && scanFor(mp4Type("avcC"), entryEnd, track, int32_t(i)) == Step::kFail)
                        return Step::kFail;
                } else {
                    track.selected = true;
                }
            }
        } else if (format == mp4Type("amf0") || format == mp4Type("amf3")) {
            // Only the first data track is delivered.
            if (!hasDataTrack) {
                hasDataTrack = true;
                track.selected = true;
            }
        } else if (isMp4ImageFormat(format)) {
            track.selected = true;
            hasImageTrack = true;
        } else if (format == mp4Type("tx3g")) {
            track.isText = track.selected = hasTextTrack = true;
            d.displayFlags = uint32_t(readBigEndian(4));
            d.horizontalJustification = uint32_t(readBigEndian(1));
            d.verticalJustification = uint32_t(readBigEndian(1));
            d.backgroundColor = uint32_t(readBigEndian(4));
            d.boxTop = uint32_t(readBigEndian(2));
            d.boxLeft = uint32_t(readBigEndian(2));
            d.boxBottom = uint32_t(readBigEndian(2));
            d.boxRight = uint32_t(readBigEndian(2));
            d.styleStartChar = uint32_t(readBigEndian(2));
            d.styleEndChar = uint32_t(readBigEndian(2));
            d.styleFontId = uint32_t(readBigEndian(2));
            d.styleFaceFlags = uint32_t(readBigEndian(1));
            d.styleFontSize = uint32_t(readBigEndian(1));
            d.styleTextColor = uint32_t(readBigEndian(4));
            readBigEndian(8); // the font table's header
            uint32_t fonts = uint32_t(readBigEndian(2));
            // The count comes from the file, so the end of the entry also bounds the loop.
            for (uint32_t f = 0; f < fonts && !m_readFailed && position() < entryEnd; ++f) {
                Mp4SampleDescription::Font font;
                font.id = uint32_t(readBigEndian(2));
                uint32_t length = uint32_t(readBigEndian(1));
                std::string name(length, '\0');
                int64_t got = 0;
                if (m_readFailed || (length && (!m_source->read(name.data(), length, &got) || got != length))) {
                    m_readFailed = true;
                    break;
                }
                // Going through the C string cuts the name at its first zero byte.
                font.name = name.c_str();
                d.fonts.push_back(std::move(font));
            }
            if (m_readFailed)
                return Step::kOk;
        } else if (format == mp4Type("text")) {
            track.isText = track.selected = hasTextTrack = true;
        }
        if (!m_source->seek(entryEnd, 1))
            return Step::kFail;
        // A configuration that scanFor() could not read to its end may have left the flag set;
        // that must not spoil the entries that follow.
        m_readFailed = false;
    }
    return Step::kOk;
}

// Looks for a box type at every byte offset up to `end`, because the box may sit inside another
// one or behind fields of varying length. Finding nothing is no error: the description then simply
// has no configuration. The source is left wherever the search stopped, and the caller seeks on
// its own.
Mp4Parser::Step Mp4Parser::scanFor(uint32_t wanted, int64_t end, Mp4Track& track, int32_t descriptionIndex)
{
    int64_t at = position();
    if (m_readFailed)
        return Step::kOk;
    for (; at + 4 <= end; ++at) {
        if (stopped())
            return Step::kFail;
        if (!m_source->seek(at, 1))
            return Step::kFail;
        uint32_t type = uint32_t(readBigEndian(4));
        if (m_readFailed)
            return Step::kOk;
        if (type != wanted)
            continue;
        // The size field lies in the 4 bytes before the type. The end computed from it is held to
        // the entry, so a false size cannot reach beyond.
        int64_t boxStart = at - 4;
        if (!m_source->seek(boxStart, 1))
            return Step::kFail;
        uint64_t size = readBigEndian(4);
        readBigEndian(4);
        if (m_readFailed)
            return Step::kOk;
        int64_t boxEnd = std::min<int64_t>(end, boxStart + int64_t(size));
        if (wanted == mp4Type("esds"))
            return esds(track, descriptionIndex, boxEnd);
        return avcC(track, descriptionIndex, boxStart + 8, boxEnd);
    }
    return Step::kOk;
}

// Walks down the nested MPEG-4 descriptors to the AAC configuration: tag 3 is the stream, tag 4
// its decoder configuration, tag 5 the decoder's own bytes. If one is not where it is expected,
// the track just stays unselected and parsing goes on.
Mp4Parser::Step Mp4Parser::esds(Mp4Track& track, int32_t descriptionIndex, int64_t end)
{
    (void)end;
    Mp4SampleDescription& d = track.descriptions[size_t(descriptionIndex)];
    if (readBigEndian(1) != 0 || m_readFailed)
        return Step::kOk;
    skip(3);
    // A descriptor length takes 1 to 4 bytes, and a set high bit means that another follows.
    auto skipSize = [this] {
        for (int32_t i = 0; i < 4 && !m_readFailed; ++i)
            if (!(readBigEndian(1) & 0x80))
                break;
    };
    uint32_t tag = uint32_t(readBigEndian(1));
    if (tag == 3) {
        skipSize();
        skip(3);
    } else {
        skip(2);
    }
    if (readBigEndian(1) != 4 || m_readFailed)
        return Step::kOk;
    skipSize();
    // Passes object type (1), stream type (1), buffer size (3) and the maximum and average bit
    // rates (4 each).
    skip(13);
    if (readBigEndian(1) != 5 || m_readFailed)
        return Step::kOk;
    uint32_t size = 0;
    for (int32_t i = 0; i < 4; ++i) {
        uint32_t byte = uint32_t(readBigEndian(1));
        // Seven bits per byte, highest first: 81 05 gives 1 * 128 + 5 = 133.
        size = (size << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    if (m_readFailed || size >= 1048576)
        return Step::kOk;
    // The range is recorded before its bytes are read, as nextFromTrack() later reports this range
    // as the track's configuration message.
    d.configOffset = position();
    d.configLength = size;
    uint32_t b0 = uint32_t(readBigEndian(1));
    uint32_t b1 = uint32_t(readBigEndian(1));
    if (m_readFailed)
        return Step::kOk;
    // The fields cross byte borders: 5 bits of object type, 4 of rate index, 4 of channels. The
    // bytes 12 10 give type 2, index 4 (44100 Hz) and 2 channels.
    int32_t objectType = int32_t(b0 >> 3);
    track.aacObjectType = objectType;
    // Tracks with other object types keep their recorded configuration but are not selected here.
    if (objectType != 1 && objectType != 2 && objectType != 5)
        return Step::kOk;
    uint32_t index = ((b0 & 7) << 1) | (b1 >> 7);
    double rate = 0;
    uint32_t channels = 0;
    if (index == 15) {
        uint32_t b2 = uint32_t(readBigEndian(1));
        uint32_t b3 = uint32_t(readBigEndian(1));
        uint32_t b4 = uint32_t(readBigEndian(1));
        if (m_readFailed)
            return Step::kOk;
        // Index 15 means that the rate itself follows in 24 bits, gathered as 7 + 8 + 8 + 1 from
        // four bytes. The channels are the next 4 bits.
        rate = double(((b1 & 0x7F) << 17) | (b2 << 9) | (b3 << 1) | (b4 >> 7));
        channels = (b4 >> 3) & 15;
    } else {
        rate = index < 12 ? kMp4AacRates[index] : 0;
        channels = (b1 >> 3) & 15;
    }
    d.sampleRate = rate;
    d.channelCount = channels;
    if (audioCodec == 0) {
        track.selected = true;
        audioTrack = int32_t(&track - tracks.data());
        audioCodec = 10;
    }
    return Step::kOk;
}

// Records where the AVC configuration lies and takes profile and level from its second and fourth
// bytes. The first byte is the configuration version, and any value but 1 makes the file invalid.
Mp4Parser::Step Mp4Parser::avcC(Mp4Track& track, int32_t descriptionIndex, int64_t payload, int64_t end)
{
    Mp4SampleDescription& d = track.descriptions[size_t(descriptionIndex)];
    d.configOffset = payload;
    d.configLength = uint32_t(std::max<int64_t>(0, end - payload));
    uint8_t bytes[4];
    int64_t got = 0;
    if (!m_source->read(bytes, 4, &got) || got != 4) {
        // A short read fails the parse, but only a wrong version byte that did arrive marks the
        // file invalid.
        if (got > 0 && bytes[0] != 1)
            invalid = true;
        return Step::kFail;
    }
    if (bytes[0] != 1) {
        invalid = true;
        return Step::kFail;
    }
    track.avcProfile = bytes[1];
    track.avcLevel = bytes[3];
    // Only the first AVC configuration of the file selects its track; further AVC tracks keep
    // theirs unselected.
    if (!hasAvcConfig) {
        track.selected = true;
        hasAvcConfig = true;
    }
    return Step::kOk;
}

// Reads the metadata list, which has two levels: each item's type names the tag, and the `data`
// boxes inside it hold the values. Each accepted `data` box becomes a tag of its own. A malformed
// size ends its level quietly and keeps the tags found so far.
Mp4Parser::Step Mp4Parser::ilst(int64_t payload, int64_t end)
{
    int64_t at = payload;
    while (end - at >= 8 && tags.size() < kMaxTags) {
        if (stopped())
            return Step::kFail;
        if (!m_source->seek(at, 1))
            return Step::kFail;
        int64_t itemSize = int64_t(readBigEndian(4));
        uint32_t itemType = uint32_t(readBigEndian(4));
        // An item of size 0 would leave the position unchanged and the loop without end.
        if (m_readFailed || itemSize == 0 || itemSize > end - at)
            break;
        int64_t itemEnd = at + itemSize;
        int64_t child = at + 8;
        while (itemEnd - child >= 8 && tags.size() < kMaxTags) {
            if (!m_source->seek(child, 1))
                return Step::kFail;
            int64_t childSize = int64_t(readBigEndian(4));
            uint32_t childType = uint32_t(readBigEndian(4));
            if (m_readFailed || childSize > itemEnd - child)
                break;
            // Guarantees that the position moves on by at least a header.
            if (childSize < 8)
                childSize = 8;
            // The 16 bytes are the box header, the value's kind and a locale, so a larger size
            // means that there is a value.
            if (childType == mp4Type("data") && childSize > 16) {
                Mp4Tag tag;
                tag.type = itemType;
                tag.kind = int32_t(readBigEndian(4));
                // These two items are read as text whatever kind they state.
                if (itemType == mp4Type("purl") || itemType == mp4Type("egid"))
                    tag.kind = 1;
                skip(4);
                int64_t rest = childSize - 16;
                bool keep = true;
                if (tag.kind == 1) {
                    uint32_t n = uint32_t(std::min<int64_t>(rest, kMp4MaxTagText));
                    tag.text.resize(n);
                    int64_t got = 0;
                    keep = m_source->read(tag.text.data(), n, &got) && got == n;
                } else if (tag.kind == 13 || tag.kind == 14) {
                    uint32_t n = uint32_t(std::min<int64_t>(rest, kMp4MaxTagData));
                    tag.data.resize(n);
                    int64_t got = 0;
                    keep = m_source->read(tag.data.data(), n, &got) && got == n;
                } else if (tag.kind == 0 && (itemType == mp4Type("trkn") || itemType == mp4Type("disk")) && rest > 5) {
                    // Track and disc numbers are stored as a pair, the number and the total, after
                    // 2 unused bytes.
                    skip(2);
                    tag.values.push_back(int32_t(readBigEndian(2)));
                    tag.values.push_back(int32_t(readBigEndian(2)));
                } else if (tag.kind == 0 || tag.kind == 21) {
                    // Other values are split into big-endian integers of 4 bytes, the last one
                    // possibly shorter: 6 bytes give one value from 4 bytes and one from 2. At
                    // most 64 are kept.
                    for (int64_t left = rest; left > 0 && tag.values.size() < 64; left -= 4) {
                        int32_t n = int32_t(std::min<int64_t>(left, 4));
                        tag.values.push_back(int32_t(uint32_t(readBigEndian(n))));
                    }
                } else {
                    keep = false;
                }
                if (m_readFailed)
                    return Step::kOk;
                if (keep)
                    tags.push_back(std::move(tag));
            }
            child += childSize;
        }
        at = itemEnd;
    }
    return Step::kOk;
}

// Counts the messages of the selected tracks and fills in the file offset and decode time of each
// seek point. Both come from walking the chunks in the order nextFromTrack() delivers them, but
// with local cursors, so the tracks' own delivery positions stay untouched.
void Mp4Parser::finishMovie()
{
    totalMessages = 0;
    for (Mp4Track& track : tracks) {
        if (!track.usable() || !track.selected)
            continue;
        const auto& stsc = track.stsc;
        size_t run = 0;
        uint32_t perChunk = 0;
        uint32_t sample = 0; // 0-based
        int64_t time = 0;
        size_t stts = 0;
        uint32_t sttsUsed = 0;
        size_t seek = 0;
        const uint32_t lastSeek = track.seekPoints.empty() ? 0 : track.seekPoints.back().sampleNumber;
        uint32_t counted = 0;
        for (uint32_t chunk = 0; chunk < track.chunkOffsets.size(); ++chunk) {
            while (run + 1 < stsc.size() && stsc[run + 1].firstChunk <= chunk)
                ++run;
            if (stsc[run].firstChunk <= chunk)
                perChunk = std::min(stsc[run].samplesPerChunk, track.sampleCount - counted);
            else
                perChunk = 0;
            counted += perChunk;
            totalMessages += perChunk;
            // Without seek points only the count is needed, so the walk over single samples is
            // saved.
            if (track.seekPoints.empty())
                continue;
            int64_t offset = track.chunkOffsets[chunk];
            for (uint32_t s = 0; s < perChunk; ++s, ++sample) {
                // Sample numbers start at 1, `sample` at 0. The cursor moves only on a match, so
                // the list has to ascend; an entry out of order leaves itself and those behind it
                // unfilled.
                if (seek < track.seekPoints.size() && sample + 1 == track.seekPoints[seek].sampleNumber
                    && sample + 1 <= lastSeek) {
                    track.seekPoints[seek].offset = offset;
                    track.seekPoints[seek].decodeTime = time;
                    ++seek;
                }
                if (track.sizes.size() == 1)
                    offset += track.sizes[0];
                else if (sample < track.sizes.size())
                    offset += track.sizes[sample];
                // The step is added after the seek point took its time, so a point holds the start
                // of its sample. Runs of 2 steps of 10 and then steps of 20 start the samples at
                // 0, 10, 20 and 40. Runs with a count of 0 are passed over.
                while (stts < track.stts.size() && sttsUsed >= track.stts[stts].count) {
                    ++stts;
                    sttsUsed = 0;
                }
                if (stts < track.stts.size()) {
                    time += track.stts[stts].delta;
                    ++sttsUsed;
                }
            }
        }
    }
    // Messages that are not samples: AVC adds its configuration and its end of sequence, AAC its
    // configuration.
    if (hasAvcConfig)
        totalMessages += 2;
    if (audioCodec == 10)
        totalMessages += 1;
}

// Puts the track in the state it has after its last chunk. nextSample() then skips it for samples
// but can still send the end of sequence for a video track.
void Mp4Parser::endTrack(Mp4Track& track)
{
    track.chunkIndex = uint32_t(track.chunkOffsets.size());
    track.sampleInChunk = 0;
}

// Each round takes the selected track whose next sample has the earliest decode time; on a tie the
// lower track index wins. A round may yield nothing, for an empty chunk, a skipped kind or an
// exhausted table, but it always moves that track on, so the loop ends.
bool Mp4Parser::nextSample(Mp4SampleInfo& info)
{
    for (;;) {
        int32_t chosen = -1;
        double best = 0;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Mp4Track& t = tracks[i];
            if (!t.usable() || !t.selected || !t.timescale)
                continue;
            if (t.chunkIndex >= t.chunkOffsets.size() && t.sampleInChunk == 0)
                continue;
            // Compared in seconds, because the tracks count in different units: 90000 at a scale
            // of 90000 and 44100 at 44100 are the same moment.
            double at = double(t.decodeTime) / double(t.timescale);
            if (chosen < 0 || at < best) {
                chosen = int32_t(i);
                best = at;
            }
        }
        if (chosen < 0)
            break;
        bool produced = false;
        if (nextFromTrack(tracks[size_t(chosen)], uint32_t(chosen), info, produced))
            return true;
        (void)produced;
    }
    // The end of sequence of the first AVC video track that is done.
    if (!hasAvcConfig)
        return false;
    for (size_t i = 0; i < tracks.size(); ++i) {
        Mp4Track& t = tracks[i];
        if (!t.usable() || !t.selected || !t.isVideo || t.chunkIndex != t.chunkOffsets.size() || t.sampleInChunk)
            continue;
        info = Mp4SampleInfo {};
        info.kind = kMp4AvcEnd;
        info.time = toMs(t.decodeTime, t.timescale);
        info.syncClass = 1;
        info.track = uint8_t(i);
        // One step past the end marks the message as sent: the equality test above no longer
        // holds, while the test for remaining samples still sees a finished track.
        ++t.chunkIndex;
        return true;
    }
    return false;
}

// Fills `info` with the track's next message and moves its cursors for chunk, time, composition
// offset and seek point together. False means that nothing is to be delivered this time, not that
// the movie has ended; `info` may be partly filled then.
bool Mp4Parser::nextFromTrack(Mp4Track& t, uint32_t index, Mp4SampleInfo& info, bool& produced)
{
    produced = false;
    if (t.sampleInChunk == 0) {
        // When several runs start at the same chunk, the last of them counts.
        while (t.stscIndex + 1 < t.stsc.size() && t.stsc[t.stscIndex].firstChunk == t.stsc[t.stscIndex + 1].firstChunk)
            ++t.stscIndex;
        t.currentOffset = t.chunkOffsets[t.chunkIndex];
        const auto& entry = t.stsc[t.stscIndex];
        // A run is entered only at its first chunk. The cursor then waits at the next run, and the
        // values taken here stay in force for the chunks between.
        if (entry.firstChunk == t.chunkIndex) {
            t.samplesInChunk = entry.samplesPerChunk;
            uint32_t d = entry.descriptionIndex;
            if (d < 1 || d > t.descriptions.size()) {
                t.currentDescriptionIndex = int32_t(d);
                ++t.stscIndex;
            } else {
                const Mp4SampleDescription& desc = t.descriptions[d - 1];
                uint32_t f = desc.format;
                t.needsSync = false;
                uint8_t kind = kMp4Skip;
                if (f == mp4Type("tx3g") || f == mp4Type("text"))
                    kind = kMp4Text;
                else if (f == mp4Type("mp4a"))
                    kind = kMp4Aac;
                else if (isMp4ImageFormat(f))
                    kind = kMp4Image, t.needsSync = true;
                else if (isMp4Vp6Format(f))
                    kind = kMp4Vp6, t.needsSync = true;
                else if (f == mp4Type("VP6A"))
                    kind = kMp4Vp6Alpha, t.needsSync = true;
                else if (f == mp4Type(".mp3"))
                    kind = kMp4Mp3;
                else if (f == mp4Type("amf0"))
                    kind = kMp4Amf0;
                else if (f == mp4Type("amf3"))
                    kind = kMp4Amf3;
                else if (isMp4AvcFormat(f))
                    kind = kMp4Avc, t.needsSync = true;
                t.currentKind = kind;
                bool configured = f == mp4Type("mp4a") || isMp4AvcFormat(f);
                // A changed configuration goes out before the samples that need it. No cursor has
                // moved at this point, so the next call comes back to the same chunk, finds the
                // description current and delivers its first sample.
                if (configured && int32_t(d) != t.currentDescriptionIndex) {
                    t.currentDescriptionIndex = int32_t(d);
                    info = Mp4SampleInfo {};
                    info.offset = desc.configOffset;
                    info.size = reportedSize(desc.configLength, fileSize);
                    info.time = toMs(t.decodeTime, t.timescale);
                    info.kind = f == mp4Type("mp4a") ? kMp4AacConfig : kMp4AvcConfig;
                    info.syncClass = f == mp4Type("mp4a") ? 2 : 1;
                    info.track = uint8_t(index);
                    produced = true;
                    return true;
                }
                t.currentDescriptionIndex = int32_t(d);
                ++t.stscIndex;
            }
        }
        if (t.samplesInChunk == 0) {
            // A chunk without samples.
            ++t.chunkIndex;
            return false;
        }
    }
    uint32_t delta;
    // A single run applies to all samples and its count is not looked at.
    if (t.stts.size() == 1) {
        delta = t.stts[0].delta;
    } else {
        while (t.sttsIndex < t.stts.size() && t.sttsUsed >= t.stts[t.sttsIndex].count) {
            ++t.sttsIndex;
            t.sttsUsed = 0;
        }
        // The time table ended before the samples did; without a duration the track stops here.
        if (t.sttsIndex >= t.stts.size()) {
            endTrack(t);
            return false;
        }
        delta = t.stts[t.sttsIndex].delta;
        ++t.sttsUsed;
    }
    info = Mp4SampleInfo {};
    info.kind = t.currentKind;
    info.offset = t.currentOffset;
    info.time = toMs(t.decodeTime, t.timescale);
    // Tested before the size table is indexed, whose length equals sampleCount unless one size
    // serves all.
    if (t.sampleIndex >= t.sampleCount) {
        endTrack(t);
        return false;
    }
    uint32_t size = t.sizes.size() == 1 ? t.sizes[0] : t.sizes[t.sampleIndex];
    info.size = reportedSize(size, fileSize);
    t.currentOffset += size;
    if (!t.ctts.empty()) {
        while (t.cttsIndex < t.ctts.size() && t.cttsUsed >= t.ctts[t.cttsIndex].count) {
            ++t.cttsIndex;
            t.cttsUsed = 0;
        }
        if (t.cttsIndex >= t.ctts.size()) {
            endTrack(t);
            return false;
        }
        // Taken as the difference of two rounded times, so that time plus offset is exactly the
        // rounded presentation time. At a scale of 30000, time 1001 (33 ms) with offset 1001 gives
        // 67 - 33 = 34, where rounding the offset alone would give 33.
        info.compositionOffset = toMs(t.decodeTime + t.ctts[t.cttsIndex].offset, t.timescale) - info.time;
        ++t.cttsUsed;
    }
    info.track = uint8_t(index);
    if (!t.seekPoints.empty()) {
        if (t.seekIndex < t.seekPoints.size() && t.sampleIndex + 1 == t.seekPoints[t.seekIndex].sampleNumber
            && t.sampleIndex < t.seekPoints.back().sampleNumber) {
            // A sample listed in the table gets class 1 in tracks whose kind depends on sync
            // samples, and class 2 in others. Samples not listed keep the default.
            info.syncClass = t.needsSync ? 1 : 2;
            ++t.seekIndex;
        }
    } else if (info.kind == kMp4Avc && !t.firstAvcSeen) {
        // Without a table only the first AVC sample of the track is marked.
        info.syncClass = 1;
        t.firstAvcSeen = true;
    }
    // The message already carries this sample's time; the step belongs to the next one.
    t.decodeTime += delta;
    ++t.sampleInChunk;
    ++t.sampleIndex;
    if (t.sampleInChunk >= t.samplesInChunk) {
        ++t.chunkIndex;
        t.sampleInChunk = 0;
    }
    // Samples of an unknown format use up their place in time and in the chunk but are not
    // delivered, so nextSample() chooses again.
    if (info.kind == kMp4Skip)
        return false;
    produced = true;
    return true;
}

} // namespace tapestry
