// The generated movies around loaded images and MP3 sounds: the player shows only movies, so a load
// that turns out to be an image or a sound is wrapped into a small movie written in memory and fed to
// the movie object like any received movie.

#include "runtime/gpu3d/VtfImage.h"
#include "runtime/media/Mp3FrameHeader.h"
#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/movie/LoaderNative.h"
#include "runtime/movie/MovieWriter.h"
#include "runtime/movie/RingBuffer.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/ImageFormatProbe.h"
#include "runtime/render/codecs/JpegXrDecoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tapestry {

namespace {

// The rate is in 8.8 fixed point, so the high byte 0x0C gives 12 frames and the low byte no
// fraction.
constexpr uint16_t kTwelveFramesPerSecond = 0x0C00;
constexpr int32_t kSoundRingSize = 10000;
constexpr int32_t kSoundPiece = 5000;
// 8407 bits are 1050 whole bytes and 7 bits, so a frame passes as long as its whole bytes do not
// exceed the 1050 that kOversizedFrameSkip drops.
constexpr int32_t kLargestSoundFrameBits = 8407;
constexpr int32_t kOversizedFrameSkip = 1050;
// The bitmap-place tag of generated movies and the sound tag of generated MP3 movies.
// Image sizes whose twips would not fit the records are refused.
constexpr int64_t kLargestTwips = 0x3FFFFFFF;

void writeMovieHeader(MovieWriter& writer, uint8_t version, const SRECT& frame, uint16_t frameCount)
{
    writer.writeBytes("FWS", 3);
    writer.writeU8(version);
    // Holds the place of the file length at byte 4, after three signature bytes and the version,
    // until patchFileLength fills it in.
    writer.writeU32(0);
    writer.writeRect(frame);
    writer.writeU16(kTwelveFramesPerSecond);
    writer.writeU16(frameCount);
}

// Must run after the last tag, since it takes the writer's position as the length. The bytes go
// out lowest first: 0x1234 becomes 34 12 00 00. streamSoundData does not call it, so a streamed
// sound's header keeps the zero.
void patchFileLength(MovieWriter& writer)
{
    uint32_t length = static_cast<uint32_t>(writer.position());
    uint8_t bytes[4] = { static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
        static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24) };
    writer.patchBytes(4, bytes, 4);
}

// Type 0, the MP3 sound, is not listed because buildWrapperMovie handles it before asking for a
// format.
ImageFormat formatOfType(int32_t type)
{
    switch (type) {
    case 1:
        return ImageFormat::Jpeg;
    case 2:
        return ImageFormat::Png;
    case 3:
        return ImageFormat::Gif;
    case 4:
        return ImageFormat::JpegXr;
    case 5:
        return ImageFormat::Vtf;
    default:
        return ImageFormat::Unknown;
    }
}

} // namespace

// Wraps the bytes in the sniff buffer, which must hold the whole image or sound. If no frame or
// size can be read, it returns without feeding the movie anything. A movie with m_loader gets a
// bytecode movie that places the image directly; the others get a rectangle shape filled with the
// bitmap.
void ScriptPlayer::buildWrapperMovie(int32_t type)
{
    const uint8_t* data = m_sniffBuffer;
    int32_t length = m_sniffUsed;
    if (!data || length <= 0)
        return;
    int32_t version = getVersion();
    // With a loader the version is at least 9. Without one, anything below 7 becomes 6 and higher
    // versions are kept.
    uint8_t movieVersion = static_cast<uint8_t>(m_loader ? std::max(9, version) : (version < 7 ? 6 : version));
    MovieWriter writer;

    if (type == 0) {
        int32_t first = findConfirmedMp3Frame(data, length);
        if (first < 0)
            return;
        Mp3FrameHeader header;
        header.parse(data + first);
        int32_t rate = header.sampleRate;
        int64_t samples = 0;
        // Counts the samples of whole frames only and ends at the first header that does not parse
        // or a frame cut off by the end of the data. The bytes after that point are still copied
        // into the tag.
        for (int32_t p = first; p + 4 <= length;) {
            Mp3FrameHeader frame;
            if (!frame.parse(data + p) || p + frame.frameBytes > length)
                break;
            samples += frame.samplesPerFrame;
            p += frame.frameBytes;
        }
        writeMovieHeader(writer, movieVersion, SRECT { 0, 20, 0, 20 }, 1);
        writer.beginTag(kGeneratedSound, true);
        writer.writeU16(1);
        // MP3, 44 kHz, 16-bit, stereo.
        writer.writeU8(0x2F);
        // The tag declares 44 kHz, so the count is converted from the first frame's rate and
        // rounded: 100 frames of 576 samples at 22050 Hz are 57600 samples, written as 115200.
        writer.writeU32(static_cast<uint32_t>(static_cast<double>(samples) * (44100.0 / rate) + 0.5));
        writer.writeU16(0);
        writer.writeBytes(data + first, length - first);
        writer.endTag();
        patchFileLength(writer);
        feedGeneratedMovie(writer.output(), writer.position());
        return;
    }

    ImageSize size;
    if (formatOfType(type) == ImageFormat::JpegXr) {
        // The container is read by the helper-backed decoder, never by jxrlib in this process.
        JpegXrDecoder header(data, static_cast<uint32_t>(length), nullptr, {});
        if (!header.readHeader())
            return;
        size.width = header.width();
        size.height = header.height();
    } else if (formatOfType(type) == ImageFormat::Vtf) {
        // A texture container shows as its preview bitmap, whose size the container's parse gives.
        VtfImage preview(data, static_cast<uint32_t>(length), nullptr, {}, ImageDecodeContext::decodeLimits(m_player));
        bool deferrable = false;
        if (!preview.readSize(deferrable))
            return;
        size.width = preview.width();
        size.height = preview.height();
    } else if (!probeImageSize(formatOfType(type), data, length, size)) {
        return;
    }
    // Only JPEG sizes are cut to the player's limit, each side separately: with a limit of 4096,
    // 5000 by 3000 becomes 4096 by 3000.
    if (type == 1 && m_player) {
        int32_t limit = m_player->maxBitmapDimension();
        size.width = std::min(size.width, limit);
        size.height = std::min(size.height, limit);
    }
    // A pixel is 20 twips. The product is formed in 64 bits so that a huge size reaches the check
    // below instead of overflowing.
    int64_t twipsWidth = static_cast<int64_t>(size.width) * 20;
    int64_t twipsHeight = static_cast<int64_t>(size.height) * 20;
    if (twipsWidth > kLargestTwips || twipsHeight > kLargestTwips)
        return;
    int32_t f = static_cast<int32_t>(twipsWidth);
    int32_t e = static_cast<int32_t>(twipsHeight);
    SRECT frame { 0, f, 0, e };
    static constexpr uint8_t kJpegPrefix[4] = { 0xFF, 0xD9, 0xFF, 0xD8 };
    // For the other formats the length is 0, so the writes of the prefix below add nothing.
    int32_t prefixLength = type == 1 ? 4 : 0;

    writeMovieHeader(writer, movieVersion, frame, 1);
    if (m_loader) {
        writer.beginTag(kFileAttributes, true);
        writer.writeU32(ScriptPlayer::kAttributeBytecode);
        writer.endTag();
        writer.beginTag(kDefineBitsJpeg4, true);
        writer.writeU16(1);
        // The count includes the two-byte deblocking value that follows it: a JPEG of 1000 bytes
        // gives 1000 + 4 + 2 = 1006.
        writer.writeU32(static_cast<uint32_t>(length + prefixLength + 2));
        // Deblocking is stored in 8.8 fixed point, so 1.5 becomes 384.
        writer.writeU16(static_cast<uint16_t>(std::lround(m_loader->deblocking() * 256)));
        writer.writeBytes(kJpegPrefix, prefixLength);
        writer.writeBytes(data, length);
        writer.endTag();
        writer.beginTag(kPlaceImage, false);
        writer.writeU16(1);
        writer.writeU16(1);
        writer.writeRect(frame);
        writer.endTag();
    } else {
        writer.beginTag(kDefineBitsJpeg2, true);
        writer.writeU16(1);
        writer.writeBytes(kJpegPrefix, prefixLength);
        writer.writeBytes(data, length);
        writer.endTag();

        uint8_t fillType = version >= 8 ? 0x43 : 0x41;
        writer.beginTag(kDefineShape, true);
        writer.writeU16(2);
        writer.writeRect(frame);
        // Two fill styles follow. The first names bitmap 0xFFFF, the second names character 1, the
        // image defined above, and the outline uses the second.
        writer.writeU8(2);
        writer.writeU8(fillType);
        writer.writeU16(0xFFFF);
        // The scale of 20 turns one bitmap pixel into the 20 twips it covers in the shape.
        writer.writeTwentyScaleMatrix();
        writer.writeU8(fillType);
        writer.writeU16(1);
        writer.writeTwentyScaleMatrix();
        writer.writeU8(0);
        // Two fill bits, no line bits.
        writer.writeU8(0x20);
        writer.beginBits();
        writer.writeBits(0, 1);
        // A style change with a move and fill style 1.
        writer.writeBits(0b00101, 5);
        // One bit is added for the sign: an image of 100 by 50 pixels has f = 2000, which needs 11
        // bits, so 12 are used. The width itself goes into a five-bit field that holds at most 31,
        // and kLargestTwips, a 30-bit number, just fits with its sign.
        int32_t moveBits = significantBits(static_cast<uint32_t>(std::max(f, e))) + 1;
        writer.writeBits(static_cast<uint32_t>(moveBits), 5);
        writer.writeSignedBits(f, moveBits);
        writer.writeSignedBits(e, moveBits);
        // Selects the second fill style, which is why the shape declares two fill bits.
        writer.writeBits(2, 2);
        // The pen starts at the bottom right corner (f, e) and runs through (0, e), (0, 0) and (f,
        // 0) back to its start, which closes the rectangle.
        writer.writeStraightEdge(-f, false);
        writer.writeStraightEdge(-e, true);
        writer.writeStraightEdge(f, false);
        writer.writeStraightEdge(e, true);
        // Six zero bits end the shape's records.
        writer.writeBits(0, 6);
        writer.flushBits();
        writer.endTag();

        // The flags announce only the character: the matrix bytes that follow are not read, so the
        // image shows with its top-left corner at the clip's origin.
        writer.beginTag(kPlaceObject2, false);
        writer.writeU8(0x02);
        writer.writeU16(1);
        writer.writeU16(2);
        writer.beginBits();
        writer.writeBits(0, 1);
        writer.writeBits(0, 1);
        writer.writeBits(16, 5);
        writer.writeSignedBits(-f / 2, 16);
        writer.writeSignedBits(-e / 2, 16);
        writer.flushBits();
        writer.endTag();
    }
    writer.beginTag(kShowFrame, false);
    writer.endTag();
    patchFileLength(writer);
    feedGeneratedMovie(writer.output(), writer.position());
}

// Turns each MP3 frame into one movie frame and feeds the result as the continuation of the same
// movie. The ring, the sample remainder and the counters carry over between calls, so a frame may
// be split across two of them. The writer is new each time and holds just what this call adds.
void ScriptPlayer::streamSoundData(const uint8_t* data, int32_t length)
{
    if (!m_soundRing)
        m_soundRing = std::make_unique<RingBuffer>(kSoundRingSize);
    RingBuffer& ring = *m_soundRing;
    int32_t version = getVersion();
    MovieWriter writer;
    bool headerWritten = false;
    int32_t framesNow = 0;
    double durationNow = 0;
    std::vector<uint8_t> frameBytes;

    for (int32_t offset = 0; offset < length;) {
        // Input enters in pieces of at most half the ring, and frames are taken out before the
        // next piece goes in: 12000 bytes arrive as 5000, 5000 and 2000.
        int32_t piece = std::min(kSoundPiece, length - offset);
        ring.write(data + offset, piece);
        offset += piece;
        bool moreInput = offset < length;
        while (ring.used() >= 4) {
            uint8_t bytes[4];
            ring.peekAt(bytes, 0, 4);
            Mp3FrameHeader header;
            // Without a valid header at the front, the search moves on by a single byte until one
            // lines up.
            if (bytes[0] != 0xFF || !header.parse(bytes)) {
                ring.skip(1);
                continue;
            }
            if (header.frameSizeBits > kLargestSoundFrameBits) {
                ring.skip(kOversizedFrameSkip);
                break;
            }
            int32_t size = header.frameBytes;
            int32_t used = ring.used();
            // A header counts only if another one follows right behind its frame; otherwise the
            // match was chance and the search resumes one byte later.
            if (used >= size + 4) {
                uint8_t next[4];
                Mp3FrameHeader following;
                ring.peekAt(next, size, 4);
                if (!following.parse(next)) {
                    ring.skip(1);
                    continue;
                }
            } else if (!(used == size && !moreInput)) {
                // The frame waits in the ring for more data. The exception is a frame that fills
                // the ring exactly at the end of this call's input, which is accepted without a
                // following header.
                break;
            }
            frameBytes.resize(static_cast<size_t>(size));
            ring.read(frameBytes.data(), size, true);
            int64_t scaled
                = static_cast<int64_t>(m_sampleRemainder) + static_cast<int64_t>(header.samplesPerFrame) * 44100;
            // The division's remainder is carried over so that rounding does not add up: 1152
            // samples at 48000 Hz are 1058.4 at 44100, so successive frames give 1058, 1058 and
            // 1059.
            int32_t samples44k = static_cast<int32_t>(scaled / header.sampleRate);
            m_sampleRemainder = static_cast<int32_t>(scaled % header.sampleRate);

            if (!m_soundStarted) {
                // Versions 7 and 8 are kept; every other version, higher ones included, becomes 6.
                uint8_t movieVersion = static_cast<uint8_t>(version == 8 ? 8 : version == 7 ? 7 : 6);
                writeMovieHeader(writer, movieVersion, SRECT { 0, 200, 0, 200 }, 1000);
                writer.beginTag(kSoundStreamHead, true);
                writer.writeU8(0x2F);
                writer.writeU8(0x2F);
                writer.writeU16(static_cast<uint16_t>(samples44k));
                writer.writeU16(0);
                writer.endTag();
                m_soundStarted = true;
                // Unlike m_soundStarted, this is true only in the call whose writer begins with
                // the header, the one place where the rate can be patched.
                headerWritten = true;
                m_firstFrameDurationMs = header.durationMs;
            }
            writer.beginTag(kShowFrame, false);
            writer.endTag();
            // The first sound frame is preceded by a zero-filled block of the same size; the four
            // extra bytes match the two 16-bit fields that begin a normal block.
            if (m_soundFrames == 0 && size >= 1) {
                writer.beginTag(kSoundStreamBlock, true);
                std::vector<uint8_t> silence(static_cast<size_t>(size) + 4, 0);
                writer.writeBytes(silence.data(), static_cast<int32_t>(silence.size()));
                writer.endTag();
            }
            writer.beginTag(kSoundStreamBlock, true);
            writer.writeU16(static_cast<uint16_t>(samples44k));
            writer.writeU16(static_cast<uint16_t>(samples44k));
            writer.writeBytes(frameBytes.data(), size);
            writer.endTag();
            ++m_soundFrames;
            ++m_frameCount;
            ++framesNow;
            durationNow += header.durationMs;
        }
    }
    m_soundDurationMs += durationNow;
    if (m_soundFrames > 0)
        m_averageFrameDurationMs = m_soundDurationMs / m_soundFrames;
    if (headerWritten && durationNow > 0) {
        // One MP3 frame per movie frame fixes the rate: frames of about 26.12 ms give 38.28 per
        // second, cut to 38 and stored as 38 * 256 = 0x2600.
        uint16_t rate = static_cast<uint16_t>(static_cast<int32_t>(framesNow * 1000 / durationNow) * 256);
        uint8_t bytes[2] = { static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8) };
        // The offset relies on the header's layout: 3 signature bytes, 1 version byte, 4 length
        // bytes and a rectangle of 9 bytes come before the rate.
        writer.patchBytes(17, bytes, 2);
    }
    // A call that completes no frame feeds nothing; its bytes stay in the ring.
    if (writer.position() > 0)
        feedGeneratedMovie(writer.output(), writer.position());
}

} // namespace tapestry
