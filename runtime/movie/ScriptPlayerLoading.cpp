// Reception, sniffing, the movie-data path (header, decompression, header fields, frame counting)
// and load completion of a movie object.

#include "generated/player/PlayerErrorIds.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/Mp3FrameHeader.h"
#include "runtime/movie/LoaderNative.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/MovieDebugger.h"
#include "runtime/movie/MovieDecompressor.h"
#include "runtime/movie/MovieJpegTables.h"
#include "runtime/movie/MovieSniffing.h"
#include "runtime/movie/RingBuffer.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/MovieLoadObserver.h"
#include "runtime/player/StringUtilities.h"
#include "runtime/render/bitmaps/ImageFormatProbe.h"
#include "runtime/text/antialias/CSMTables.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

// The movie copy starts at most this large and grows as its bytes arrive (or are decompressed), up
// to the declared length: the declared length alone never reserves memory.
constexpr int64_t kInitialMovieCapacity = 64 * 1024;
// The first reservation of a streaming-sound buffer from the transport's announced size is capped
// the same way; the buffer grows by the append rule beyond it.
constexpr int64_t kMaxInitialSoundBuffer = 1 << 20;
// Upper limit on the compressed bytes that runTextCheck examines before it gives its verdict.
constexpr int32_t kTextCheckBytes = 4096;
// The one hold state in which pushData stores incoming movie bytes. Any nonzero state makes
// loadComplete defer a successful completion.
constexpr int32_t kHeldState = 4;

} // namespace

// ---- Reception ----

void ScriptPlayer::pushData(const uint8_t* data, int32_t length, bool start)
{
    // This comes before the length check, so a starting call with no bytes still runs the preload
    // list.
    if (start && m_player)
        m_player->runPreloadList();
    if (length < 1 || !data)
        return;
    m_totalReceived += length;
    if (m_loadError == kLoadErrorAttachment)
        return;

    // Both tests see only this chunk. A signature split over two chunks is missed here and found
    // later by sniff, which looks at the gathered bytes.
    bool movieSignature = checkMovieHeader(data, length);
    bool xmlStart = length >= 3 && data[0] == '<' && data[1] == '?';
    // The kind is set directly only while nothing has been gathered. Once a sniff buffer exists, a
    // chunk lies in the middle of the stream and its first bytes say nothing about the format.
    if (!m_sniffBuffer && (movieSignature || xmlStart || m_target == LoadTarget::Variables))
        m_contentKind = kContentMovie;

    if (movieSignature && isAttachmentResponse(m_headers)) {
        if (LoaderNative* loader = notifiedLoader())
            loader->refuseAttachment(m_url.url());
        m_loadError = kLoadErrorAttachment;
        m_loadFailed = true;
        return;
    }
    if (m_contentKind == kContentMovie && checkCodeImport())
        return;

    if (m_contentKind == kContentMovie || m_debugInfoLoad || m_policyFileLoad) {
        if (m_holdState == kHeldState) {
            // Held chunks are joined into one block, the old one being freed only after its bytes
            // are copied. No progress is reported for them yet: releaseHeldData sends the block
            // through pushData again, and it is reported then.
            auto* grown = static_cast<uint8_t*>(tbgc::sysAlloc(
                static_cast<size_t>(m_heldLength) + static_cast<size_t>(length), tbgc::kSysAllocCanFail));
            if (!grown)
                return;
            if (m_heldData)
                std::memcpy(grown, m_heldData, static_cast<size_t>(m_heldLength));
            std::memcpy(grown + m_heldLength, data, static_cast<size_t>(length));
            tbgc::sysFreeIfSet(m_heldData);
            m_heldData = grown;
            m_heldLength += length;
            return;
        }
        if (isSoundLoad())
            return;
        bool stop = false;
        feedMovieData(data, length, &stop, start);
        if (!stop) {
            afterData();
            reportProgress(length);
        }
        return;
    }

    appendToSniffBuffer(data, length);
    if (m_contentKind == kContentUnknown) {
        bool decided = false;
        sniff(decided);
        // sniff has already fed the gathered bytes and run afterData, so only the progress report
        // is left. Going on would handle the same bytes twice.
        if (m_contentKind == kContentMovie)
            return reportProgress(length);
    }
    // For streamed sound the sniff buffer is only a staging area: each pass hands over what it
    // holds and resets the used count, keeping the allocation for the next chunk.
    if (m_contentKind == kContentMp3Movie && m_sniffUsed > 0) {
        streamSoundData(m_sniffBuffer, m_sniffUsed);
        m_sniffUsed = 0;
        afterData();
    }
    reportProgress(length);
}

void ScriptPlayer::sniff(bool& decided)
{
    const uint8_t* data = m_sniffBuffer;
    int32_t length = m_sniffUsed;
    int32_t version = getVersion();
    // The test runs on everything gathered so far, so it recognises a signature whose bytes came
    // in separate chunks.
    if (checkMovieHeader(data, length) || (length >= 3 && data[0] == '<' && data[1] == '?')) {
        m_contentKind = kContentMovie;
        decided = true;
        if (isSoundLoad() || checkCodeImport())
            return;
        bool stop = false;
        feedMovieData(data, length, &stop, false);
        // The data pointer refers to this buffer, so it can be freed only after feedMovieData has
        // copied the bytes.
        freeSniffBuffer();
        if (!stop)
            afterData();
        return;
    }
    // JPEG is accepted for every version, the other image formats only from version 8. A sound
    // counts as MP3 only in a sound load, without a RIFF start and with a confirmed frame. If
    // nothing matches, the kind stays unknown and the next chunk is tested together with these
    // bytes.
    if (hasJpegSignature(data, length))
        m_contentKind = kContentJpeg;
    else if (version >= 8 && hasPngSignature(data, length))
        m_contentKind = kContentPng;
    else if (version >= 8 && hasGifSignature(data, length))
        m_contentKind = kContentGif;
    else if (version >= 8 && hasJpegXrSignature(data, length))
        m_contentKind = kContentJpegXr;
    else if (version >= 8 && hasVtfSignature(data, length))
        m_contentKind = kContentVtf;
    else if (isSoundLoad() && length >= 4 && std::memcmp(data, "RIFF", 4) != 0
        && findConfirmedMp3Frame(data, length) >= 0)
        m_contentKind = (m_requestFlags & kRequestStreamingSound) ? kContentMp3Movie : kContentMp3;
    decided = m_contentKind != kContentUnknown;
}

bool ScriptPlayer::appendToSniffBuffer(const uint8_t* data, int32_t length)
{
    if (!m_sniffBuffer) {
        int64_t capacity = length;
        // A known total size is reserved at once to avoid regrowth. Streaming sound is left out
        // because pushData empties the buffer after each chunk, so it never needs to hold the
        // whole file.
        if (m_expectedSize != -1 && !(m_requestFlags & kRequestStreamingSound))
            capacity = std::max<int64_t>(length, m_expectedSize);
        m_sniffBuffer = static_cast<uint8_t*>(tbgc::sysAlloc(static_cast<size_t>(capacity), tbgc::kSysAllocCanFail));
        if (!m_sniffBuffer)
            return false;
        m_sniffCapacity = static_cast<int32_t>(capacity);
        m_sniffUsed = 0;
    }
    if (static_cast<int64_t>(m_sniffUsed) + length > m_sniffCapacity) {
        // Growth is by the chunk or by a fifth of the used bytes, whichever is larger. With 100000
        // bytes used and 1000 arriving, the new capacity is 120000. The sum is made in 64 bits so
        // the limit test below sees the true value.
        int64_t capacity = static_cast<int64_t>(m_sniffUsed) + std::max(length, m_sniffUsed / 5);
        if (capacity > INT32_MAX)
            return false;
        auto* grown = static_cast<uint8_t*>(tbgc::sysAlloc(static_cast<size_t>(capacity), tbgc::kSysAllocCanFail));
        if (!grown)
            return false;
        std::memcpy(grown, m_sniffBuffer, static_cast<size_t>(m_sniffUsed));
        tbgc::sysFree(m_sniffBuffer);
        m_sniffBuffer = grown;
        m_sniffCapacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(m_sniffBuffer + m_sniffUsed, data, static_cast<size_t>(length));
    m_sniffUsed += length;
    return true;
}

void ScriptPlayer::freeSniffBuffer()
{
    tbgc::sysFreeIfSet(m_sniffBuffer);
    m_sniffBuffer = nullptr;
    m_sniffUsed = 0;
    m_sniffCapacity = 0;
}

void ScriptPlayer::streamEnd()
{
    switch (m_contentKind) {
    case kContentJpeg:
    case kContentPng:
    case kContentGif:
    case kContentJpegXr:
    case kContentVtf:
    case kContentMp3: {
        // Image kinds map to 1 through 5, and MP3 falls through to 0. These formats are gathered
        // whole, so their wrapper movie can be built only now, at the end of the stream.
        int32_t type = m_contentKind == kContentJpeg ? 1
            : m_contentKind == kContentPng           ? 2
            : m_contentKind == kContentGif           ? 3
            : m_contentKind == kContentJpegXr        ? 4
            : m_contentKind == kContentVtf           ? 5
                                                     : 0;
        buildWrapperMovie(type);
        afterData();
        break;
    }
    case kContentMp3Movie:
        afterData();
        break;
    case kContentUnknown:
    case kContentMovie:
        if (isSoundLoad())
            break;
        // Bytes that no signature matched are still fed. For a movie clip the header test then
        // rejects them as a bad header once eight bytes are there; for other targets they are
        // collected as plain data.
        if (m_sniffBuffer && m_sniffUsed > 0) {
            bool stop = false;
            feedMovieData(m_sniffBuffer, m_sniffUsed, &stop, false);
            afterData();
        }
        break;
    default:
        break;
    }
    freeSniffBuffer();
}

void ScriptPlayer::setBytesTotal(int32_t total)
{
    m_expectedSize = total;
    if (LoaderNative* loader = notifiedLoader())
        loader->setBytesTotal(total);
}

void ScriptPlayer::reportProgress(int32_t length)
{
    if (LoaderNative* loader = notifiedLoader())
        loader->addBytesLoaded(length);
}

void ScriptPlayer::holdData(int32_t state)
{
    // A new hold starts from nothing: bytes held before and a completion still waiting are
    // dropped.
    m_holdState = state;
    tbgc::sysFreeIfSet(m_heldData);
    m_heldData = nullptr;
    m_heldLength = 0;
    m_completionDeferred = false;
}

void ScriptPlayer::releaseHeldData(bool success)
{
    // The state must be cleared first. Otherwise pushData would store the bytes again and
    // loadComplete would defer itself once more.
    m_holdState = 0;
    if (m_completed)
        return;
    int32_t version = getVersion();
    if (!success) {
        loadComplete(false, version);
        return;
    }
    // The block is taken out of the fields before it is replayed, so a new hold begun during
    // pushData cannot free it while it is being read. It is freed here afterwards.
    uint8_t* held = m_heldData;
    int32_t heldLength = m_heldLength;
    m_heldData = nullptr;
    m_heldLength = 0;
    if (held) {
        pushData(held, heldLength, true);
        tbgc::sysFree(held);
    }
    // The transport had already finished while the data was held, so its completion is replayed
    // now, after the bytes it belongs to.
    if (m_completionDeferred) {
        m_completionDeferred = false;
        if (m_contentKind == kContentUnknown)
            streamEnd();
        loadComplete(true, version);
    }
}

// ---- The movie-data path ----

void ScriptPlayer::feedMovieData(const uint8_t* data, int32_t length, bool* stop, bool start)
{
    if (length <= 0 || !data)
        return;
    // Only a movie clip load goes through the header and decompression steps. Generated sound
    // movies and policy files are collected as they come, and that path never sets
    // m_declaredLength.
    if (m_target == LoadTarget::MovieClip && m_contentKind != kContentMp3Movie && !m_policyFileLoad)
        feedMoviePath(data, length, stop, start);
    else
        feedDataPath(data, length);
}

void ScriptPlayer::fail(int16_t error)
{
    // Both fields stay set, so feedMoviePath ignores each later chunk of this movie.
    m_loadError = error;
    m_loadFailed = true;
}

bool ScriptPlayer::ensureMovieCapacity(int64_t needed)
{
    if (needed <= m_movieCapacity)
        return true;
    // One byte beyond the declared length is allowed, so that ownText has room for a terminating
    // zero.
    int64_t limit = static_cast<int64_t>(m_declaredLength) + 1;
    // Capacity at least doubles, starts at 64 KB and stops at the limit. A movie declared as
    // 200000 bytes goes from 65536 to 131072 to 200001. A need beyond the limit fails without
    // allocating.
    int64_t capacity
        = std::min(limit, std::max({ needed, static_cast<int64_t>(m_movieCapacity) * 2, kInitialMovieCapacity }));
    return capacity >= needed && moveMovieStorage(capacity, 8);
}

bool ScriptPlayer::moveMovieStorage(int64_t capacity, int32_t readerStart)
{
    auto* storage = static_cast<uint8_t*>(tbgc::sysAlloc(static_cast<size_t>(capacity), tbgc::kSysAllocCanFail));
    if (!storage)
        return false;
    if (m_movieStorage)
        std::memcpy(storage, m_movieStorage, static_cast<size_t>(m_loadedLength));
    MovieDataBuffer* buffer = m_reader.buffer();
    // When the reader already uses this storage, the block is exchanged inside the existing buffer
    // object, so readers sharing it go on with the new address. Otherwise a first buffer is made
    // and attached. Pointers into the old block must not be used after this call.
    if (buffer && buffer->data() == m_movieStorage) {
        buffer->replaceData(storage);
    } else {
        tbgc::sysFreeIfSet(m_movieStorage);
        MovieDataBuffer* created = MovieDataBuffer::create(storage, m_loadedLength, true);
        m_reader.attachBuffer(created, readerStart, -1);
        m_reader.setEnd(TagReader::kUnboundedEnd);
        // The reader holds the buffer from here on, so the creator's reference is given up.
        created->release();
    }
    m_movieStorage = storage;
    m_movieCapacity = static_cast<int32_t>(capacity);
    return true;
}

bool ScriptPlayer::startHeader(int32_t& consumed, const uint8_t* data, int32_t length)
{
    // The eight header bytes may come in pieces. With chunks of 5 and 10 bytes, the first call
    // takes 5 and returns false, the second takes 3 and leaves 7 for the caller.
    int32_t take = std::min(length, 8 - m_headerCount);
    std::memcpy(m_headerBytes + m_headerCount, data, static_cast<size_t>(take));
    m_headerCount += take;
    consumed = take;
    if (m_headerCount < 8)
        return false;
    m_decompressor.reset();
    const uint8_t* h = m_headerBytes;
    if (h[2] != 'S' || h[1] != 'W' || (h[0] != 'F' && h[0] != 'C' && h[0] != 'Z') || h[3] == 0) {
        fail(kLoadErrorBadHeader);
        return false;
    }
    m_contentVersion = h[3];
    // The length is little-endian: bytes 10 27 00 00 in hex give 10000. A top byte of 80 hex or
    // more makes the value negative, and the test below refuses it along with lengths shorter than
    // the header itself.
    int32_t declared = static_cast<int32_t>(static_cast<uint32_t>(h[4]) | static_cast<uint32_t>(h[5]) << 8
        | static_cast<uint32_t>(h[6]) << 16 | static_cast<uint32_t>(h[7]) << 24);
    if (declared <= 7) {
        fail(kLoadErrorBadHeader);
        return false;
    }
    m_declaredLength = declared;
    if (h[0] == 'C') {
        m_decompressor = std::make_unique<MovieDecompressor>(MovieDecompressor::Mode::Zlib, declared);
        // Only zlib movies are checked for being text. The UTF-8 state starts at 0 and is carried
        // across chunks by runTextCheck.
        m_textChecking = true;
        m_textHeaderChecked = false;
        m_textBytesChecked = 0;
        m_utf8State = 0;
    } else if (h[0] == 'Z') {
        m_decompressor = std::make_unique<MovieDecompressor>(MovieDecompressor::Mode::Lzma, declared);
    }
    if (!ensureMovieCapacity(std::min<int64_t>(static_cast<int64_t>(declared) + 1, kInitialMovieCapacity))) {
        fail(kLoadErrorNoMemory);
        return false;
    }
    // The header is stored uncompressed in front of the body, so m_loadedLength counts from 8 and
    // can be compared directly with the declared length.
    std::memcpy(m_movieStorage, m_headerBytes, 8);
    m_loadedLength = 8;
    m_reader.buffer()->setLength(8);
    m_reader.setPosition(8);
    return true;
}

void ScriptPlayer::feedMoviePath(const uint8_t* data, int32_t length, bool* stop, bool start)
{
    if (m_loadError != kLoadErrorNone || m_loadFailed)
        return;
    // A declared length of -1 means the header is not complete. startHeader also returns false for
    // a bad header, having recorded the error.
    if (m_declaredLength == -1) {
        int32_t consumed = 0;
        if (!startHeader(consumed, data, length))
            return;
        data += consumed;
        length -= consumed;
    }

    if (!m_decompressor) {
        // Bytes past the declared length are ignored: with 90 of 100 loaded, a chunk of 25 adds
        // only 10.
        int32_t n = std::min(length, m_declaredLength - m_loadedLength);
        if (n > 0) {
            if (!ensureMovieCapacity(static_cast<int64_t>(m_loadedLength) + n + 1)) {
                fail(kLoadErrorNoMemory);
                return;
            }
            std::memcpy(m_movieStorage + m_loadedLength, data, static_cast<size_t>(n));
            m_loadedLength += n;
        }
    } else {
        if (m_decompressor->mode() == MovieDecompressor::Mode::Lzma) {
            if (m_contentVersion < 13) {
                fail(kLoadErrorDecompression);
                return;
            }
            // The LZMA stream has its own header, which may also be split over chunks. Nothing is
            // decompressed until it is complete and bytes remain after it.
            int32_t taken = m_decompressor->takeLzmaHeader(data, length);
            data += taken;
            length -= taken;
            if (!m_decompressor->hasLzmaHeader() || length == 0)
                return;
        }
        int32_t consumed = 0;
        // The copy grows only up to the declared length, so a failed growth is a failed allocation:
        // the movie is too large for memory, not damaged.
        bool outOfMemory = false;
        // Growing may move the storage, so the decompressor gets the new address back. The extra
        // byte keeps the spare place at the end free.
        auto grow = [this, &outOfMemory](int64_t needed) -> uint8_t* {
            if (ensureMovieCapacity(needed + 1))
                return m_movieStorage;
            outOfMemory = true;
            return nullptr;
        };
        // One byte of the storage is held back for the terminator, and output may not pass the
        // declared length.
        int32_t capacity = std::min(m_movieCapacity - 1, m_declaredLength);
        if (length > 0
            && !m_decompressor->step(data, length, m_movieStorage, m_loadedLength, capacity, grow, consumed)) {
            fail(outOfMemory ? kLoadErrorNoMemory : kLoadErrorDecompression);
            return;
        }
        // The stored copy is now uncompressed, so its first signature byte is made to say so.
        m_movieStorage[0] = 'F';
        if (m_decompressor->mode() == MovieDecompressor::Mode::Zlib && !runTextCheck(data, consumed)) {
            m_reader.buffer()->setLength(m_loadedLength);
            if (stop)
                *stop = true;
            return;
        }
    }
    // Readers that share the buffer see only the length set here, so this must come before the tag
    // walks below.
    m_reader.buffer()->setLength(m_loadedLength);
    m_dataLength = m_loadedLength;

    if (!m_headerHandled) {
        parseHeaderTags(stop, start);
        if (m_loadFailed)
            return;
    }
    readHeaderFields();
}

bool ScriptPlayer::runTextCheck(const uint8_t* data, int32_t consumed)
{
    if (!m_textChecking || m_textBytesChecked >= kTextCheckBytes)
        return true;
    if (!m_textHeaderChecked) {
        std::string type;
        // A server that names the movie content type ends the check at once. This question is
        // asked only on the first call, as is the test of the eight header bytes.
        if (m_headers.getValue("Content-Type", type)
            && strncasecmp(type.c_str(), kMovieContentType, std::strlen(kMovieContentType)) == 0) {
            m_textChecking = false;
            return true;
        }
        m_textHeaderChecked = true;
        if (!isValidUtf8Prefix(m_headerBytes, 8, m_utf8State)) {
            m_textChecking = false;
            return true;
        }
    }
    // Only the part up to the limit is examined: with 4000 bytes checked and 500 consumed, 96 are
    // looked at. The first byte sequence that is not UTF-8 ends the check for good, since real
    // compressed data soon contains one.
    int32_t n = std::min(kTextCheckBytes - m_textBytesChecked, consumed);
    if (!isValidUtf8Prefix(data, n, m_utf8State)) {
        m_textChecking = false;
        return true;
    }
    m_textBytesChecked += n;
    if (m_textBytesChecked >= kTextCheckBytes) {
        // Every compressed byte so far is text: this is text posing as a compressed movie.
        requestPlayerAbort();
        return false;
    }
    return true;
}

void ScriptPlayer::parseHeaderTags(bool* stop, bool start)
{
    bool complete = m_loadedLength >= m_declaredLength;
    if (m_loadedLength < 35 && !complete)
        return;
    // A separate reader walks the tags, so the position of m_reader does not move and an early
    // return can simply be retried with the next chunk.
    TagReader walk;
    walk.share(m_reader, 8, -1);
    SRECT rect;
    walk.readRect(rect);
    // The 10 bytes are 2 for the frame rate, 2 for the frame count and up to 6 for a tag header in
    // its long form.
    if (walk.overrun() || walk.position() + 10 > m_loadedLength)
        return;
    walk.setPosition(walk.position() + 4);
    int32_t bodyLength = 0;
    int32_t code = walk.nextTag(m_loadedLength, &bodyLength);
    if (code == -2)
        return;
    // The first tag is the attributes tag but its body has not fully arrived. Going on would treat
    // the movie as having no attributes.
    if (code == -1 && walk.tagCode() >> 6 == kFileAttributes)
        return;
    bool hasAttributes = false;
    if (code == kFileAttributes && bodyLength >= 4) {
        m_attributes = walk.readU32();
        hasAttributes = true;
    }
    if (hasAttributes && (m_attributes & kAttributeBytecode)) {
        m_bytecodeContent = true;
        if (m_contentVersion <= 8 && m_contentKind == kContentMovie) {
            m_refusedBytecodeVersion = true;
            requestPlayerAbort();
        }
    } else if (start && m_player && !m_player->isPrimary()) {
        // A worker's player runs bytecode content only.
        requestPlayerAbort();
    }
    LoaderNative* loader = notifiedLoader();
    if ((m_attributes & kAttributeLoaderRefusable) && loader && loader->refusesMarkedContent()) {
        loader->reportIoError(kErrorReloadUnsupported, m_url.url());
        loader->cancelContent();
        m_loadFailed = true;
        if (stop)
            *stop = true;
        return;
    }
    // This test depends on m_bytecodeContent, so the attributes must have been read before it.
    if (!m_bytecodeContent && loader && loader->blocksOlderModelContent()) {
        loader->reportError(kErrorOldMovieLoadBlocked, m_url.url(), "");
        loader->cancelContent();
        m_loadFailed = true;
        if (stop)
            *stop = true;
        return;
    }
    if (loader && !loader->mayLoad(m_url.url())) {
        loader->reportError(kErrorSandboxLocalLoadMix, m_url.url(), "");
        m_loadFailed = true;
        if (stop)
            *stop = true;
        return;
    }
    // Reached only when no check above refused the movie. From here on feedMoviePath no longer
    // calls this method.
    m_attributes |= kAttributeHeaderHandled;
    m_headerHandled = true;
    // A movie of the older model asks the player's debugger for its debug information as it loads.
    if (!m_bytecodeContent && m_contentKind == kContentMovie && !m_debugInfoLoad && m_player) {
        if (MovieLoadObserver* observer = m_player->movieLoadObserver())
            observer->olderModelMovieLoading(*this);
    }
}

void ScriptPlayer::readHeaderFields()
{
    if (!m_headerParsed) {
        if (m_loadedLength <= 20)
            return;
        TagReader walk;
        walk.share(m_reader, 8, -1);
        walk.readRect(m_frameRect);
        // The rate is stored in 1/256 frames: 7680 gives 30 frames a second, and so a period of
        // about 33.3 ms below.
        m_frameRate = walk.readU16() / 256.0;
        m_declaredFrameCount = walk.readU16();
        if (walk.overrun())
            return;
        // A rate of 0 would divide by zero, so it gets a period of 1 ms.
        m_framePeriod = m_frameRate != 0 ? 1000.0 / m_frameRate : 1.0;
        m_frameCount = m_declaredFrameCount;
        // Tag scanning and playback both begin right after the header fields.
        m_firstTagPosition = m_scanPosition = walk.position();
        m_reader.setPosition(m_firstTagPosition);
        m_framesLoaded = 0;
        m_headerParsed = true;
    }
    countFrames();
}

void ScriptPlayer::countFrames()
{
    if (m_declaredLength >= 0 && m_loadedLength >= m_declaredLength) {
        // Once all bytes are there, a marker value replaces the count and no further scan is
        // needed.
        m_framesLoaded = kAllFramesLoaded;
        return;
    }
    TagReader walk;
    // The walk resumes where the last one stopped, so a frame is not counted twice.
    walk.share(m_reader, m_scanPosition, -1);
    while (true) {
        int32_t code = walk.nextTag(m_loadedLength);
        // The next tag is not complete yet. m_scanPosition still points at its start, and the
        // following chunk tries it again.
        if (code == -1)
            break;
        if (code == -2) {
            requestPlayerAbort();
            break;
        }
        walk.setPosition(walk.tagEnd());
        m_scanPosition = walk.position();
        if (code == kShowFrame)
            ++m_framesLoaded;
    }
}

// The data path: variables, XML, policy and debug-information files and generated sound movies are
// collected without header processing.
void ScriptPlayer::feedDataPath(const uint8_t* data, int32_t length)
{
    bool streamingSound = m_contentKind == kContentMp3Movie;
    if (streamingSound && !m_movieStorage && m_expectedSize > 0) {
        // Reserves a fifth more than the announced size: 100000 bytes give 120001. Above about 870
        // KB the cap of 1 MB takes over.
        int64_t size = std::min<int64_t>(static_cast<int64_t>(m_expectedSize * 1.2) + 1, kMaxInitialSoundBuffer);
        if (!moveMovieStorage(size, 0)) {
            fail(kLoadErrorNoMemory);
            return;
        }
    }
    if (!appendOwnData(data, length)) {
        fail(kLoadErrorNoMemory);
        return;
    }
    if (streamingSound)
        readHeaderFields();
}

bool ScriptPlayer::appendOwnData(const uint8_t* data, int32_t length)
{
    // The extra byte is the place where ownText writes its zero.
    int64_t needed = static_cast<int64_t>(m_loadedLength) + length + 1;
    if (needed > INT32_MAX)
        return false;
    if (needed > m_movieCapacity) {
        // The reserve limits how often the storage moves. With 1000 bytes loaded and 500 arriving,
        // 1501 are needed and 3549 are allocated; sound movies get 128 KB extra, or 1 MB for a
        // very large chunk.
        int64_t reserve = m_contentKind == kContentMp3Movie ? (length >= 0x500001 ? 0x100000 : 0x20000) : 2048;
        if (!moveMovieStorage(std::min<int64_t>(needed + reserve, INT32_MAX), 0))
            return false;
    }
    std::memcpy(m_movieStorage + m_loadedLength, data, static_cast<size_t>(length));
    m_loadedLength += length;
    m_reader.buffer()->setLength(m_loadedLength);
    m_dataLength = m_loadedLength;
    return true;
}

const char* ScriptPlayer::ownText()
{
    if (!m_movieStorage)
        return "";
    // The zero goes into the spare byte after the data and is not counted in the length. The
    // returned pointer holds only until the storage moves or is dropped.
    m_movieStorage[m_loadedLength] = 0;
    return reinterpret_cast<const char*>(m_movieStorage);
}

void ScriptPlayer::dropOwnData()
{
    // The bytes belong to the buffer object, so detaching the reader gives them up and the pointer
    // is only cleared, not freed.
    m_reader.detach();
    m_movieStorage = nullptr;
    m_movieCapacity = 0;
    m_loadedLength = 0;
}

void ScriptPlayer::feedGeneratedMovie(const uint8_t* data, int32_t length)
{
    bool stop = false;
    feedMovieData(data, length, &stop, false);
}

// ---- After each chunk ----

void ScriptPlayer::afterData()
{
    if (!m_headerParsed)
        return;
    if ((m_flags & kGotoPending) && !m_stopped) {
        // The request is used up even when the movie is playing, in which case no jump is made.
        m_flags &= static_cast<uint16_t>(~kGotoPending);
        if (!(m_flags & kPlaying))
            gotoAndStop(m_pendingGotoFrame);
    }
    bool complete = m_declaredLength >= 0 && m_loadedLength >= m_declaredLength;
    bool startsAtOnce = m_mainMovie || (m_requestFlags & kRequestStartAtOnce);
    if (startsAtOnce) {
        if (m_started)
            return;
        // It starts once its debug-information file arrived (or its load ended without one).
        if (m_debugger && m_debugger->isWaitingForDebugInfo(*this))
            return;
        if (m_mainMovie && isRefusedByNosniff(m_headers)) {
            requestPlayerAbort();
            return;
        }
        // While the bytes so far could still be text, the movie is not started. A later chunk or
        // loadComplete settles it.
        if (m_textChecking)
            return;
        bool compressed = m_decompressor != nullptr;
        bool firstFrameReady = complete;
        // An uncompressed movie tries frame 0 on each chunk. A compressed one waits for a counted
        // frame or the full length. A complete movie starts even when the seek did not reach the
        // frame.
        if (!compressed || m_framesLoaded >= 1 || complete)
            firstFrameReady = (seekFrame(0, false) == kTagHandled && m_currentFrame >= 0) || complete;
        if (firstFrameReady && m_player && !m_player->needsShutdown()) {
            // Set before playback starts, so that a nested call of this method does not start the
            // movie again.
            m_started = true;
            if (m_mainMovie)
                m_player->startPlaying();
        }
        return;
    }
    // The counter goes from 0 to 1 once, when the first frame or the whole movie is there.
    // loadComplete catches up if this never happened.
    if (m_loadEventsFired == 0 && (m_framesLoaded >= 1 || complete) && !(m_flags & kNoLoadEvent))
        ++m_loadEventsFired;
}

// ---- Completion ----

void ScriptPlayer::loadComplete(bool success, int32_t /*requesterVersion*/)
{
    // Only success waits for the hold to end; a failure is handled at once.
    if (m_holdState != 0 && success) {
        m_completionDeferred = true;
        return;
    }
    if (m_completed)
        return;
    if (m_contentKind == kContentMp3Movie) {
        // The generated sound movie ends with its End tag.
        static constexpr uint8_t kEndTag[2] = { 0, 0 };
        feedMovieData(kEndTag, 2, nullptr, false);
    }
    if (m_textChecking) {
        // Every compressed byte was text: refuse it as a movie.
        requestPlayerAbort();
    }
    // Set before anyone is told, so a second completion, even one caused by the reports below,
    // returns early.
    m_completed = true;
    if (m_target != LoadTarget::MovieClip)
        return;
    if (success && m_headerParsed) {
        if (m_loadEventsFired == 0 && !(m_flags & kNoLoadEvent))
            ++m_loadEventsFired;
        m_loadCompleteFlag = true;
        // A movie loaded for its definitions (an import's library) reads all of them now.
        if (m_definitionsOnly)
            runToFrame(frameCount());
    }
    LoaderNative* loader = notifiedLoader();
    if (!loader) {
        if (m_loadCompleteFlag && host())
            host()->loadCompleted(*this);
        return;
    }
    if (!success) {
        loader->reportIoError(m_unloaded ? kErrorLoadNeverCompleted : kErrorUrlNotFound, m_url.url());
        return;
    }
    loader->reportComplete();
    // Completion is reported first, then the error for content that arrived in full but gave no
    // usable movie.
    if (m_contentKind == kContentUnknown || !m_headerParsed)
        loader->reportIoError(kErrorLoadedContentUnusable, m_url.url());
}

// ---- Queries ----

int32_t ScriptPlayer::getVersion() const
{
    // The movie's own version wins, then the parent's, where anything below 6 counts as 0. With
    // neither known, the answer is 34, which passes the version tests in sniff.
    if (m_contentVersion != 0)
        return m_contentVersion;
    if (m_parentVersion != 0)
        return m_parentVersion < 6 ? 0 : m_parentVersion;
    return 34;
}

int32_t ScriptPlayer::getApiLevel() const
{
    int32_t version = getVersion();
    if (version < 10)
        return 0;
    // Version 10 gives level 1 and version 33 gives 24. From 34 on the level stays at 25.
    return version >= 34 ? 25 : version - 9;
}

bool ScriptPlayer::getStageSize(int32_t& width, int32_t& height) const
{
    if (!m_headerParsed || m_loadError != kLoadErrorNone)
        return false;
    // Rectangle units are twentieths of a pixel, so a width of 11000 becomes 550.
    width = (m_frameRect.xmax - m_frameRect.xmin) / 20;
    height = (m_frameRect.ymax - m_frameRect.ymin) / 20;
    return true;
}

bool ScriptPlayer::checkCodeImport()
{
    LoaderNative* loader = notifiedLoader();
    if (!loader || loader->allowsCodeImport())
        return false;
    // The movie lets go of its loader before cancelling; the local pointer still serves for the
    // report. A true result tells callers to drop the content.
    m_loader = nullptr;
    loader->cancelContent();
    int32_t id = loader->raisesErrors() && loader->apiCompatibility() < 8 ? kErrorLoadBytesExecutableCode
                                                                          : kErrorCodeImportRefused;
    loader->reportError(id, m_url.url(), "");
    return true;
}

std::string ScriptPlayer::getDataAsText() const
{
    const uint8_t* data = m_reader.data();
    int32_t length = m_loadedLength;
    if (!data || length <= 0)
        return {};
    // The byte-order mark picks UTF-16 and its order, and is not part of the text: FE FF 00 41
    // gives "A".
    if (length >= 2 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE))) {
        bool bigEndian = data[0] == 0xFE;
        // An odd trailing byte is not part of a unit.
        int32_t units = (length - 2) / 2;
        std::u16string text(static_cast<size_t>(units), u'\0');
        for (int32_t i = 0; i < units; ++i) {
            const uint8_t* p = data + 2 + 2 * i;
            text[static_cast<size_t>(i)] = static_cast<char16_t>(bigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
        }
        // The first call has no output and only measures; the second fills a string of exactly
        // that size.
        int32_t size = convertUtf16ToUtf8(text.data(), units, nullptr, 0);
        std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
        convertUtf16ToUtf8(text.data(), units, reinterpret_cast<uint8_t*>(out.data()), size);
        return out;
    }
    if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return std::string(reinterpret_cast<const char*>(data) + 3, static_cast<size_t>(length - 3));
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

void ScriptPlayer::markUnloaded()
{
    const bool first = !m_unloaded;
    m_unloaded = true;
    // The loader is told on each call, the player's observers only on the first.
    if (LoaderNative* loader = notifiedLoader())
        loader->markUnloaded();
    // The player tells those who keep what the movie's code made.
    if (first && player())
        player()->movieUnloadObservers().notify(this);
}

int32_t* ScriptPlayer::getPointBuffer(int32_t count)
{
    if (count < 0)
        return nullptr;
    // At least 64 pairs, or 512 bytes, are provided, and the buffer only grows. Each call zeroes
    // the requested part and may move the block, so an earlier result must not be used after the
    // next call.
    int32_t pairs = std::max(count, 64);
    if (pairs > m_pointBufferPairs) {
        tbgc::sysFreeIfSet(m_pointBuffer);
        m_pointBuffer = static_cast<int32_t*>(tbgc::sysAlloc(static_cast<size_t>(pairs) * 2 * sizeof(int32_t)));
        m_pointBufferPairs = pairs;
    }
    std::memset(m_pointBuffer, 0, static_cast<size_t>(pairs) * 2 * sizeof(int32_t));
    return m_pointBuffer;
}

// ---- Reset ----

void ScriptPlayer::disposeLoadState()
{
    freeSniffBuffer();
    tbgc::sysFreeIfSet(m_heldData);
    m_heldData = nullptr;
    m_heldLength = 0;
    m_decompressor.reset();
    m_soundRing.reset();
    tbgc::sysFreeIfSet(m_pointBuffer);
    m_pointBuffer = nullptr;
    m_pointBufferPairs = 0;
    // Detaching drops the reader's hold on the movie bytes, so m_movieStorage is cleared without
    // being freed here.
    m_reader.detach();
    m_movieStorage = nullptr;
    m_movieCapacity = 0;
}

void ScriptPlayer::reset()
{
    // The characters and the JPEG tables refer to the data that goes now.
    freeCharacters();
    m_jpegTables.reset();
    // The TextRenderer settings live and reset with the movie.
    m_textRenderer.reset();
    disposeLoadState();
    resetThread();
    m_headerParsed = false;
    m_headerHandled = false;
    m_attributes = 0;
    m_headerCount = 0;
    // With -1 here and m_headerCount at 0, the next bytes are collected as a fresh file header.
    m_declaredLength = -1;
    m_loadedLength = 0;
    m_framesLoaded = -1;
    m_scanPosition = 0;
    m_frameRect.setEmpty();
    m_frameRate = 0;
    m_framePeriod = 0;
    m_declaredFrameCount = 0;
    m_textChecking = false;
    m_contentKind = kContentUnknown;
    m_bytecodeContent = false;
    m_expectedSize = 0;
    m_totalReceived = 0;
    m_soundStarted = false;
    m_sampleRemainder = 0;
    m_soundDurationMs = 0;
    m_firstFrameDurationMs = 0;
    m_averageFrameDurationMs = 0;
    m_soundFrames = 0;
    m_debugInfo.clear();
}

} // namespace tapestry
