/*
 * Reads FLV and MP4 data from a local file or a growing download and turns it into timed media
 * messages for a stream. Downloaded bytes go into a byte store, a source thread reads the store
 * and fills a ring, and the script thread's ticks move messages from the ring to the stream and
 * report status. The two sides speak through request flags under the source lock. Because
 * downloads take the store's writer access while holding that lock, the source thread gives back
 * its store access before it takes the source lock.
 */
#include "runtime/netstream/LocalMediaSource.h"

#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/media/Mp4Parser.h"
#include "runtime/media/Mp4ScriptData.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/netstream/ByteStore.h"
#include "runtime/netstream/LocalStreamController.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tapestry {

namespace {

constexpr int32_t kSourceStopTimeoutMs = 10000;
// These bits are cleared when a tick picks them up, so each is reported once. kOpen, kSeek and
// kEnd are left out because they describe work that lasts until the code handling it clears them.
constexpr uint32_t kSourceOneShotBits = LocalMediaSource::kStart | LocalMediaSource::kNotFound
    | LocalMediaSource::kInvalidSeek | LocalMediaSource::kSeekDone | LocalMediaSource::kStructureInvalid
    | LocalMediaSource::kNoTrack;

bool isSourceDeliveredType(uint8_t type)
{
    return type == 8 || type == 9 || type == 14 || type == 18 || type == 40 || type == 41 || type == 50;
}

std::string sourceSecondsText(int32_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", double(ms) / 1000.0);
    return text;
}

void sourceSleepMs(int32_t ms) { ::usleep(useconds_t(ms) * 1000); }

// The MP4 parser's view of a store; the caller holds the store's reader access.
class StoreMp4Source final : public Mp4ByteSource {
public:
    explicit StoreMp4Source(ByteStore& store)
        : m_store(store)
    {
    }
    // Origin 0 moves relative to the current position here, and every other value counts from the
    // start of the store.
    bool seek(int64_t offset, int32_t origin) override
    {
        return m_store.seekOnly(offset, origin == 0 ? ByteStore::kFromCurrent : ByteStore::kFromStart);
    }
    bool read(void* destination, int64_t length, int64_t* count) override
    {
        return m_store.read(destination, length, count);
    }
    bool tell(int64_t* position) override { return m_store.tell(position); }
    bool available(int64_t* size) override { return m_store.size(size); }

private:
    ByteStore& m_store;
};

} // namespace

LocalMediaSource::LocalMediaSource(NetStreamCore& stream, int32_t contentVersion, bool useAmf3, bool startThread)
    : m_stream(&stream)
    , m_contentVersion(contentVersion)
    , m_useAmf3(useAmf3)
    , m_wake(this)
    , m_thread(kThreadRoleNetStreamLocalSource)
{
    m_flvIndex.reserve(8192);
    if (startThread)
        m_thread.start(&LocalMediaSource::threadEntry, this, 0, "LocalMediaSource", nullptr);
}

LocalMediaSource::~LocalMediaSource()
{
    // The flag is set before the signal, so a thread woken from its endless wait finds it and
    // leaves its loop. The ring and store are cleared after the stop, since the thread works with
    // both.
    m_stopRequested = true;
    m_wake.signal();
    m_thread.stop(kSourceStopTimeoutMs);
    m_pending.clear();
    clearRing();
    m_store.reset();
}

void LocalMediaSource::release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Resets the state of the previous source under one hold of the source lock and asks the thread to
// open the URL. clearRing takes the same lock again, so the lock has to be re-entrant.
void LocalMediaSource::play(const std::string& url)
{
    StreamLock held(m_sourceLock);
    clearRing();
    m_preferFileStore = false;
    UrlResolution resolved;
    StreamPlayer* player = m_stream->player();
    if (player)
        player->resolveUrl(resolved, url.c_str());
    else
        resolved.set(url.c_str());
    m_url = *resolved.url() ? std::string(resolved.url()) : url;
    m_urlKind = resolved.kind();
    m_nativePath = resolved.path();
    // A length of -1 means unknown. A download may announce a total early, but m_lengthKnown
    // becomes true when the whole source is stored, and the checks for truncated data depend on
    // that difference.
    m_totalLength = -1;
    m_lengthKnown = false;
    m_bytesLoaded = 0;
    m_finished = false;
    // Assigned rather than added, so a pending seek, end or status of the previous source is
    // dropped.
    m_requestFlags = kOpen;
    wakeAll();
}

void LocalMediaSource::clearRing()
{
    StreamLock held(m_sourceLock);
    dropRingLocked();
}

void LocalMediaSource::dropRingLocked()
{
    while (m_read != m_write) {
        if (m_ring[m_read])
            m_ring[m_read]->release();
        m_ring[m_read] = nullptr;
        ++m_read;
    }
    m_read = m_write = 0;
}

void LocalMediaSource::setSeekTarget(uint32_t ms)
{
    StreamLock held(m_sourceLock);
    m_seekTargetMs = int32_t(ms);
}

void LocalMediaSource::addRequestFlags(uint32_t flags)
{
    {
        StreamLock held(m_sourceLock);
        m_requestFlags |= flags;
    }
    m_wake.signal();
}

uint32_t LocalMediaSource::requestFlags()
{
    StreamLock held(m_sourceLock);
    return m_requestFlags;
}

uint64_t LocalMediaSource::bytesLoaded()
{
    StreamLock held(m_sourceLock);
    return uint64_t(std::max<int64_t>(m_bytesLoaded, 0));
}

uint64_t LocalMediaSource::bytesTotal()
{
    StreamLock held(m_sourceLock);
    return uint64_t(std::max<int64_t>(m_totalLength, 0));
}

int32_t LocalMediaSource::ringCount()
{
    StreamLock held(m_sourceLock);
    return ringUsed();
}

int64_t LocalMediaSource::pendingBytes()
{
    StreamLock held(m_sourceLock);
    int64_t sum = 0;
    for (const PendingChunk& chunk : m_pending)
        sum += int64_t(chunk.bytes.size());
    return sum;
}

void LocalMediaSource::wakeAll()
{
    m_wake.signal();
    m_stream->dataFeederWake.signal();
}

// Takes ownership in every case: a message that cannot be stored is released here, so the caller
// must not use it afterwards. runPass and postEndOfSequence check for room beforehand, because a
// full ring loses the message.
void LocalMediaSource::pushRing(MediaMessage* message)
{
    StreamLock held(m_sourceLock);
    // A message read before a seek was asked for is stale once the seek has emptied the ring.
    if (ringFull() || (m_requestFlags & kSeek)) {
        message->release();
        return;
    }
    m_ring[m_write++] = message;
}

MediaMessage* LocalMediaSource::popRing()
{
    StreamLock held(m_sourceLock);
    if (m_read == m_write)
        return nullptr;
    MediaMessage* message = m_ring[m_read];
    m_ring[m_read++] = nullptr;
    return message;
}

bool LocalMediaSource::stageVideoAttached()
{
    StreamVideoOutput* video = m_stream->attachedVideo();
    return video && video->hasStageVideo();
}

void LocalMediaSource::closeStreamAfterStoreFailure() { m_stream->close(false); }

// Downloads

void LocalMediaSource::onDownloadData(const uint8_t* bytes, uint32_t length, uint32_t totalLow, uint32_t totalHigh)
{
    int64_t total = int64_t((uint64_t(totalHigh) << 32) | totalLow);
    StreamLock held(m_sourceLock);
    if (total > 0)
        m_totalLength = total;
    if (!m_store) {
        if (total > kFileStoreThreshold || m_preferFileStore) {
            auto store = std::make_unique<TempFileByteStore>();
            if (store->open()) {
                m_store = std::move(store);
                m_usesFileStore = true;
            }
        }
        if (!m_store) {
            m_store = std::make_unique<MemoryByteStore>();
            m_store->open();
            m_usesFileStore = false;
        }
    }
    if (!m_store->isOpen())
        return;
    // File writes are left to the source thread while the backlog is below its limit. The limit is
    // checked before adding, so the backlog can exceed it by up to one chunk.
    if (m_usesFileStore && int64_t(length) <= kMaxPendingChunk) {
        int64_t pending = 0;
        for (const PendingChunk& chunk : m_pending)
            pending += int64_t(chunk.bytes.size());
        if (pending < kMaxPendingBytes) {
            m_pending.push_back(PendingChunk { std::vector<uint8_t>(bytes, bytes + length), false });
            wakeAll();
            return;
        }
    }
    // Written here: drain what is pending first so that the bytes stay in order.
    while (writePending(true)) { }
    bool written;
    int64_t size = 0;
    {
        m_store->lock(ByteStore::kWriter);
        written = m_store->seekOnly(0, ByteStore::kFromEnd) && m_store->write(bytes, length) && m_store->size(&size);
        m_store->unlock(ByteStore::kWriter);
    }
    if (written)
        m_bytesLoaded = size;
    wakeAll();
    if (!written)
        closeStreamAfterStoreFailure();
}

void LocalMediaSource::onDownloadEnd()
{
    StreamLock held(m_sourceLock);
    if (!m_store) {
        sendGuarded("NetStream.Play.StreamNotFound", "error");
        return;
    }
    if (m_usesFileStore) {
        // The end travels through the same queue as the data, so the final length is measured
        // after the last queued chunk is written.
        m_pending.push_back(PendingChunk { {}, true });
        wakeAll();
        return;
    }
    int64_t size = 0;
    bool sized;
    int64_t reader;
    {
        m_store->lock(ByteStore::kWriter);
        sized = m_store->size(&size);
        reader = m_store->readerPosition();
        m_store->unlock(ByteStore::kWriter);
    }
    if (!sized) {
        closeStreamAfterStoreFailure();
        return;
    }
    bool changed = size != m_totalLength;
    m_lengthKnown = true;
    m_totalLength = size;
    // A reader already at the new end found no end there earlier, because the total it compared
    // with was different, so the end is flagged here. With an unchanged total the reader detects
    // it itself.
    if (changed && reader >= size)
        m_requestFlags |= kEnd;
    wakeAll();
}

// Appends queued chunks to the store and returns whether more remain. sourceLockHeld tells whether
// the caller already has the source lock; onDownloadData passes true and repeats until the queue
// is empty.
bool LocalMediaSource::writePending(bool sourceLockHeld)
{
    StreamLock held(m_sourceLock);
    if (!m_store || !m_store->isOpen())
        return !m_pending.empty();
    // One call writes as many chunks as the ring has free places, and at least one, so a long
    // backlog does not keep the thread from reading.
    int32_t budget = std::max(1, kRingSize - 1 - ringUsed());
    for (int32_t i = 0; i < budget && !m_pending.empty(); ++i) {
        // The chunk is moved out and erased before the lock is released, because m_pending may
        // grow meanwhile and references into it would not hold.
        PendingChunk chunk = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        // The writer access is taken with the source lock held only by a caller that already holds
        // it; the thread releases it so that reading and delivering go on meanwhile.
        if (!sourceLockHeld)
            m_sourceLock.unlock();
        bool ok = true;
        int64_t size = 0;
        int64_t reader = -1;
        m_store->lock(ByteStore::kWriter);
        if (!chunk.endMarker) {
            ok = m_store->seekOnly(0, ByteStore::kFromEnd)
                && m_store->write(chunk.bytes.data(), int64_t(chunk.bytes.size())) && m_store->size(&size);
        } else {
            ok = m_store->size(&size);
            reader = m_store->readerPosition();
        }
        m_store->unlock(ByteStore::kWriter);
        if (!sourceLockHeld)
            m_sourceLock.lock();
        if (!ok) {
            // The stream is not closed from here; the next tick on the script thread sees this
            // flag and closes it.
            m_storeFailed = true;
            continue;
        }
        if (chunk.endMarker) {
            m_lengthKnown = true;
            m_totalLength = size;
            if (reader >= size)
                m_requestFlags |= kEnd;
        }
        m_bytesLoaded = size;
    }
    return !m_pending.empty();
}

// The thread

int LocalMediaSource::threadEntry(void* self)
{
    static_cast<LocalMediaSource*>(self)->threadMain();
    return 0;
}

// Runs passes for as long as they report more work and otherwise sleeps until signalled. Requests
// and data therefore have to be followed by a signal, or they wait unnoticed.
void LocalMediaSource::threadMain()
{
    resetContainer();
    while (!m_stopRequested && !m_thread.isStopRequested()) {
        m_thread.suspendIfRequested();
        bool more = runPass();
        if (m_stopRequested)
            break;
        if (!more)
            m_wake.wait(PlatformEvent::kWaitForever);
    }
    StreamLock held(m_sourceLock);
    m_store.reset();
    m_flvIndex.clear();
    m_mp4Samples.clear();
    m_indexed = 0;
    m_mp4.reset();
    m_xmp.reset();
}

// Does one step of work: writes pending data, opens or detects the source, then seeks or reads a
// single tag or sample. The result says whether to run again at once; false lets the thread sleep
// until new data, ring room or a request arrives.
bool LocalMediaSource::runPass()
{
    m_produced = false;
    bool more = writePending(false);
    if (m_stopRequested)
        return false;
    uint32_t flags = requestFlags();
    if (flags & kEnd)
        postEndOfSequence();
    if (flags & kOpen) {
        if (openSource())
            return true;
        flags = requestFlags();
    }
    ByteStore* store;
    {
        StreamLock held(m_sourceLock);
        store = m_store.get();
    }
    if (!store || !store->isOpen())
        return more;
    m_readError = false;
    m_tagRead = false;
    // Detection is repeated on later passes until it recognises the format or gives up, since
    // early passes may see too few bytes.
    if (m_container == 0 && !m_sniffed)
        detectContainer();
    if (m_container == 1) {
        if (flags & kSeek) {
            int32_t target;
            {
                // What was read between the caller emptying the ring and asking for the
                // seek is from before the seek: it goes with the rest.
                StreamLock held(m_sourceLock);
                target = m_seekTargetMs;
                dropRingLocked();
            }
            // An FLV seek may need many passes: each one scans a tag further while kSeek stays
            // set, until the index covers the target.
            seekFlv(target);
        } else if (kRingSize - 1 - ringCount() > (m_emitConfig ? 2 : 0)) {
            // Room for the message, and for the configuration sent again before a key frame.
            readNextFlv();
        }
    } else if (m_container == 2) {
        if (flags & kSeek) {
            int32_t target;
            {
                // What was read between the caller emptying the ring and asking for the
                // seek is from before the seek: it goes with the rest.
                StreamLock held(m_sourceLock);
                target = m_seekTargetMs;
                dropRingLocked();
            }
            seekMp4(target);
        } else if (kRingSize - 1 - ringCount() > (m_emitConfig ? 2 : 0) + int32_t(m_textSamples.size())) {
            // Room also for the text shown again after a seek.
            readNextMp4();
        }
    }
    {
        // Results collected during the pass are published together. An invalid seek clears kSeek,
        // which would otherwise start the same seek again and keep pushRing refusing messages.
        StreamLock held(m_sourceLock);
        if (m_endReached)
            m_requestFlags |= kEnd;
        if (m_seekInvalid) {
            m_requestFlags |= kInvalidSeek;
            m_requestFlags &= ~kSeek;
        }
        if (m_seekDone) {
            m_requestFlags |= kSeekDone;
            m_finished = false;
        }
        m_endReached = m_seekInvalid = m_seekDone = false;
    }
    // Indexed after the read, so resendFlvConfig finds earlier configuration tags and not the one
    // just read.
    if (m_tagRead)
        indexLastTag();
    return more || m_produced;
}

// Returns true when the pass should end and be repeated, false when a store is open. A file is
// tried once, as failure leaves kOpen clear. A download sets kOpen again and is polled every 50 ms
// until the first data has created the store.
bool LocalMediaSource::openSource()
{
    {
        StreamLock held(m_sourceLock);
        m_requestFlags &= ~kOpen;
    }
    resetContainer();
    if (m_urlKind == UrlResolution::kLocalFile || m_urlKind == UrlResolution::kRemoteShare) {
        PlatformFileSystem files(0);
        LumenFileString native;
        std::string path = m_nativePath;
        if (files.urlToPath(LumenFileString(m_url), &native) && files.exists(native))
            path = native.utf8();
        auto store = std::make_unique<FileByteStore>(path);
        int64_t size = 0;
        if (store->open() && store->size(&size)) {
            StreamLock held(m_sourceLock);
            m_store = std::move(store);
            m_usesFileStore = false;
            m_totalLength = m_bytesLoaded = size;
            m_lengthKnown = true;
            return false;
        }
        {
            StreamLock held(m_sourceLock);
            m_requestFlags |= kNotFound;
        }
        sourceSleepMs(50);
        return true;
    }
    {
        StreamLock held(m_sourceLock);
        if (m_store && m_store->isOpen())
            return false;
        m_requestFlags |= kOpen;
    }
    sourceSleepMs(50);
    return true;
}

// Delivery (script thread)

bool LocalMediaSource::sendGuarded(const char* code, const char* level, const char* details)
{
    // A status handler may drop the last outside reference. The extra one keeps the object alive
    // through the call; if it is the sole one left, releasing it deletes the object, and false
    // tells the caller to return without touching any member.
    addRef();
    m_stream->sendStatus(code, level, nullptr, details);
    if (m_refs.load(std::memory_order_acquire) == 1) {
        release();
        return false;
    }
    release();
    return true;
}

// Moves messages from the ring to the stream until the buffer holds enough. With audio expected,
// queue 0 must itself span the buffer time, so late audio behind a lot of video keeps the loop
// going.
void LocalMediaSource::deliver()
{
    BufferManager& buffer = m_stream->bufferManager;
    uint32_t bufferTime = buffer.bufferTime();
    if (!bufferTime)
        return;
    bool posted = false;
    int32_t moved = 0;
    for (; moved < kRingSize; ++moved) {
        bool full = !m_audioExpected || (buffer.queueSpan(0) >= double(bufferTime) && buffer.head(0));
        if (full && buffer.bufferedSpan(0) > std::max(bufferTime, m_stream->minLocalBufferTime) && !buffer.buffering)
            break;
        MediaMessage* message = popRing();
        if (!message)
            break;
        if (isSourceDeliveredType(message->type())) {
            m_stream->postMessage(message, false);
            posted = true;
        } else {
            message->release();
        }
    }
    // Moved messages left room in the ring, so the source thread, which may be asleep for lack of
    // it, is woken.
    if (moved == kRingSize || posted)
        wakeAll();
}

void LocalMediaSource::serviceTick()
{
    if (m_storeFailed.exchange(false)) {
        m_stream->close(false);
        return;
    }
    uint32_t flags;
    {
        StreamLock held(m_sourceLock);
        if (m_read == m_write && m_requestFlags == 0)
            return;
        flags = m_requestFlags;
        // Read and cleared under one hold of the lock, so a bit raised afterwards stays for the
        // next tick. A hand-over to the system player overrides the other bits.
        m_requestFlags &= ~(kSourceOneShotBits | kSystemPlayer);
        if (flags & kSystemPlayer)
            flags = kSystemPlayer;
    }
    // While a seek is running the ring may still hold old messages, so nothing is delivered and
    // just the statuses go out. kEnd is not handled here but stays in the request word.
    if (flags & kSeek) {
        if (((flags & kStart) && !sendGuarded("NetStream.Play.Start", "status"))
            || ((flags & kNotFound) && !sendGuarded("NetStream.Play.StreamNotFound", "error")))
            return;
        if (flags & kInvalidSeek) {
            std::string details = sourceSecondsText(m_seekResultMs);
            if (!sendGuarded("NetStream.Seek.InvalidTime", "error", details.c_str()))
                return;
        }
        if ((flags & kSeekDone) && !sendGuarded("NetStream.Seek.Notify", "status"))
            return;
        wakeAll();
        return;
    }
    BufferManager& buffer = m_stream->bufferManager;
    bool finished = false;
    if (buffer.bufferTime()) {
        deliver();
        if (flags & kEnd) {
            bool ringEmpty = ringCount() == 0;
            if (ringEmpty) {
                buffer.markEndOfStream();
                // The end is reported when the ring is empty and bufferedSpan(1) has run down to
                // 0. Until then kEnd stays set and later ticks check again. m_finished prevents a
                // second report before a completed seek or a new play.
                if (buffer.bufferedSpan(1) == 0 && !m_finished) {
                    StreamLock held(m_sourceLock);
                    m_requestFlags &= ~kEnd;
                    m_finished = finished = true;
                }
            }
            if (!finished)
                buffer.onEnqueued(nullptr);
        }
    }
    if (flags & kSystemPlayer) {
        m_stream->startSystemPlayerFor(m_url, false);
        return;
    }
    if ((flags & kStart) && !sendGuarded("NetStream.Play.Start", "status"))
        return;
    if ((flags & kNotFound) && !sendGuarded("NetStream.Play.StreamNotFound", "error"))
        return;
    if (flags & kInvalidSeek) {
        std::string details = sourceSecondsText(m_seekResultMs);
        if (!sendGuarded("NetStream.Seek.InvalidTime", "error", details.c_str()))
            return;
    }
    if ((flags & kSeekDone) && !sendGuarded("NetStream.Seek.Notify", "status"))
        return;
    if (finished) {
        if (m_contentVersion <= 10 && !sendGuarded("NetStream.Buffer.Flush", "status"))
            return;
        if (!sendGuarded("NetStream.Play.Stop", "status"))
            return;
    }
    if ((flags & kStructureInvalid) && !sendGuarded("NetStream.Play.FileStructureInvalid", "status"))
        return;
    if (flags & kNoTrack)
        sendGuarded("NetStream.Play.NoSupportedTrackFound", "status");
}

// Drains the ring, keeping data messages and releasing the others. The first released message with
// a nonzero time puts an empty type 18 marker into the data queue, and no further marker follows
// until another data message has come. Data followed by audio at 20 and video at 20 gives one
// marker.
void LocalMediaSource::serviceMetadataTick()
{
    BufferManager& buffer = m_stream->bufferManager;
    if (ringCount() == 0 || !buffer.bufferTime())
        return;
    for (int32_t i = 0; i < kRingSize; ++i) {
        MediaMessage* message = popRing();
        if (!message)
            break;
        uint8_t type = message->type();
        if (type == 15 || type == 18 || type == 50) {
            if (!buffer.appendDataMessage(message))
                message->release();
            m_dataMarkerSent = false;
        } else {
            if (message->timestamp() != 0 && !m_dataMarkerSent) {
                MediaMessage* marker = MediaMessage::create(0);
                marker->setType(18);
                if (!buffer.appendDataMessage(marker))
                    marker->release();
                m_dataMarkerSent = true;
            }
            message->release();
        }
        wakeAll();
    }
}

// Container reading (source thread)

void LocalMediaSource::resetContainer()
{
    m_container = 0;
    m_sniffed = false;
    m_readError = m_endReached = m_seekInvalid = m_seekDone = m_emitConfig = m_hasVideo = false;
    m_audioExpected = true;
    m_lastTimeMs = -1;
    m_tagPosition = 0;
    m_tagIsKeyFrame = false;
    m_tagConfigKind = 0;
    m_lastVideoCodec = 0;
    m_endOfSequencePending = false;
    m_endOfSequenceTimeMs = 0;
    m_currentIndex = 0;
    m_indexedEnd = -1;
    m_flvIndex.clear();
    m_mp4Samples.clear();
    m_indexed = 0;
    m_textSamples.clear();
}

// A short read counts as failure and sets m_readError, which runPass clears before the next
// attempt. During a download it can mean that the data has not arrived yet.
bool LocalMediaSource::readExact(void* destination, int64_t length)
{
    int64_t count = 0;
    if (!m_store->read(destination, length, &count) || count != length) {
        m_readError = true;
        return false;
    }
    return true;
}

// The caller holds the reader access. Bytes 00 00 01 2C give 300. A failed read also gives 0, so
// m_readError has to be consulted to tell it from a stored zero.
uint32_t LocalMediaSource::readBigEndian(int32_t n)
{
    uint8_t bytes[4] = {};
    if (n < 1 || n > 4 || !readExact(bytes, n))
        return 0;
    uint32_t value = 0;
    for (int32_t i = 0; i < n; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Looks at the first 8 bytes once they are stored. m_sniffed is set when the answer is final;
// leaving it false makes the next pass try again.
void LocalMediaSource::detectContainer()
{
    int64_t stored = 0;
    bool lengthKnown;
    int64_t total;
    {
        StreamLock held(m_sourceLock);
        lengthKnown = m_lengthKnown;
        total = m_totalLength;
    }
    m_store->lock(ByteStore::kReader);
    m_store->size(&stored);
    if (stored < 8) {
        m_store->unlock(ByteStore::kReader, false);
        // A source that is complete and still too short to name its format is not a media file.
        if (lengthKnown && total >= 0 && total < 8) {
            m_sniffed = true;
            StreamLock held(m_sourceLock);
            m_requestFlags |= kNotFound;
        }
        return;
    }
    uint8_t head[8];
    if (!m_store->seekOnly(0, ByteStore::kFromStart) || !readExact(head, 8)) {
        m_store->unlock(ByteStore::kReader, false);
        return;
    }
    bool flv = head[0] == 'F' && head[1] == 'L' && head[2] == 'V';
    bool mp4 = std::memcmp(head + 4, "wide", 4) == 0 || std::memcmp(head + 4, "moov", 4) == 0
        || std::memcmp(head + 4, "ftyp", 4) == 0;
    bool playlist = std::memcmp(head, "#EXTM3U", 7) == 0;
    if (!flv && !mp4 && !playlist) {
        m_store->unlock(ByteStore::kReader, false);
        m_sniffed = true;
        StreamLock held(m_sourceLock);
        m_requestFlags |= kNotFound;
        return;
    }
    if (playlist || mp4) {
        m_store->unlock(ByteStore::kReader, false);
        if (stageVideoAttached()) {
            m_sniffed = true;
            StreamLock held(m_sourceLock);
            m_requestFlags |= kSystemPlayer;
            // The system player takes over, so this thread ends; serviceTick then sees
            // kSystemPlayer and starts the player.
            m_stopRequested = true;
        } else if (mp4) {
            detectMp4();
        }
        return;
    }
    m_store->seekOnly(0, ByteStore::kFromStart);
    // Skips the signature and version byte; then come the flags and the offset of the data. With
    // an offset of 9, the four bytes of the first previous-tag size are skipped too, and the first
    // tag is read at 13.
    readBigEndian(4);
    uint32_t headerFlags = readBigEndian(1);
    uint32_t dataOffset = readBigEndian(4);
    if (!m_readError && m_store->seekOnly(dataOffset, ByteStore::kFromStart)) {
        int64_t position = 0;
        m_store->tell(&position);
        if (position == int64_t(dataOffset))
            readBigEndian(4);
        else
            m_readError = true;
    }
    if (m_readError) {
        m_store->unlock(ByteStore::kReader, false);
        return;
    }
    // Passing true keeps the current position for the next reader access; the false used on the
    // early returns leaves the saved one unchanged.
    m_store->unlock(ByteStore::kReader, true);
    m_container = 1;
    m_sniffed = true;
    m_audioExpected = (headerFlags & 0x04) != 0;
    StreamLock held(m_sourceLock);
    m_requestFlags |= kStart;
}

// The caller holds the reader access. The payload size is the 24-bit number in header bytes 1 to
// 3, so 00 01 2C means 300 bytes. The four bytes that follow a tag are left to the caller. Null
// means that no whole tag could be read, with m_readError set.
MediaMessage* LocalMediaSource::readFlvTag()
{
    uint8_t header[MediaMessage::kHeaderSize];
    if (!readExact(header, sizeof header))
        return nullptr;
    uint32_t size = (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
    MediaMessage* message = MediaMessage::create(size);
    if (!message) {
        m_readError = true;
        return nullptr;
    }
    message->setHeader(header);
    if (size && !readExact(message->data(), size)) {
        message->release();
        return nullptr;
    }
    return message;
}

// Parses the movie structure and flattens the samples into one list that reading and seeking
// index. An unsuccessful parse that is not marked invalid leaves the container undetected, so a
// later pass parses again with more data.
void LocalMediaSource::detectMp4()
{
    int64_t total;
    {
        StreamLock held(m_sourceLock);
        total = m_lengthKnown ? m_totalLength : -1;
    }
    if (!m_mp4)
        m_mp4 = std::make_unique<Mp4Parser>();
    m_store->lock(ByteStore::kReader);
    StoreMp4Source source(*m_store);
    bool stop = false;
    bool parsed = m_mp4->parse(source, &stop, total);
    m_store->unlock(ByteStore::kReader, false);
    if (!parsed) {
        if (m_mp4->invalid) {
            m_sniffed = true;
            StreamLock held(m_sourceLock);
            m_requestFlags |= kStructureInvalid;
        }
        return; // otherwise wait for more data
    }
    if (!m_xmp)
        m_xmp = std::make_unique<XmpScanner>();
    m_store->lock(ByteStore::kReader);
    m_xmp->scan(source, &stop, total);
    m_store->unlock(ByteStore::kReader, false);
    m_sniffed = true;
    m_container = 2;
    m_currentIndex = 0;
    m_mp4Samples.clear();
    m_indexed = 0;
    m_hasVideo = false;
    for (const Mp4Track& track : m_mp4->tracks)
        m_hasVideo = m_hasVideo || (track.isVideo && track.selected && track.usable());
    m_audioExpected = m_mp4->audioCodec != 0;
    if (m_mp4->totalMessages == 0) {
        StreamLock held(m_sourceLock);
        m_requestFlags |= kNoTrack;
        return;
    }
    m_mp4Samples.reserve(size_t(m_mp4->totalMessages));
    Mp4SampleInfo info;
    while (m_mp4Samples.size() < m_mp4->totalMessages && m_mp4->nextSample(info)) {
        // Class 1 is the kind a seek looks for, while mp4Message treats both 1 and 2 as key
        // frames.
        uint8_t sync = info.syncClass == 1 ? 1 : info.syncClass == 2 ? 2 : 0;
        m_mp4Samples.push_back(
            Mp4SampleEntry { info.time, info.offset, info.size, info.compositionOffset, info.kind, info.track, sync });
    }
    m_indexed = int32_t(m_mp4Samples.size());
    StreamLock held(m_sourceLock);
    m_requestFlags |= m_mp4Samples.empty() ? kNoTrack : kStart;
}

// Builds a message whose body has the FLV tag layout: a short codec prefix followed by the
// sample's bytes. Null with dropped set means the sample is skipped for good; null without it
// means the bytes could not be read yet and the same sample is tried again.
MediaMessage* LocalMediaSource::mp4Message(const Mp4SampleEntry& sample, bool& dropped)
{
    dropped = false;
    uint8_t prefix[5] = {};
    uint32_t prefixLength = 0;
    uint8_t type = 0;
    const bool key = sample.sync != 0;
    switch (sample.type) {
    case kMp4Amf0:
        type = 18;
        break;
    case kMp4Amf3:
        type = 15;
        break;
    case kMp4Vp6:
    case kMp4Vp6Alpha:
        type = 9;
        // The high half is the frame type and the low half the codec: a key frame gives 0x14 for
        // the plain form and 0x15 with alpha.
        prefix[0] = uint8_t(((key ? 1 : 2) << 4) | (sample.type == kMp4Vp6 ? 4 : 5));
        // No size adjustment.
        prefix[1] = uint8_t(~0u);
        prefixLength = 2;
        break;
    case kMp4Avc:
        type = 9;
        prefix[0] = key ? 0x17 : 0x27;
        prefix[1] = 1;
        // The composition offset goes out as 24 bits, high byte first, so 80 becomes 00 00 50.
        prefix[2] = uint8_t(uint32_t(sample.compositionOffsetMs) >> 16);
        prefix[3] = uint8_t(uint32_t(sample.compositionOffsetMs) >> 8);
        prefix[4] = uint8_t(sample.compositionOffsetMs);
        prefixLength = 5;
        break;
    case kMp4AvcConfig:
    case kMp4AvcEnd:
        type = 9;
        prefix[0] = key ? 0x17 : 0x27;
        prefix[1] = sample.type == kMp4AvcConfig ? 0 : 2;
        prefixLength = 5;
        break;
    case kMp4Mp3:
        type = 8;
        prefix[0] = 0x2F;
        prefixLength = 1;
        break;
    case kMp4AacConfig:
    case kMp4Aac:
        type = 8;
        prefix[0] = 0xAF;
        prefix[1] = sample.type == kMp4AacConfig ? 0 : 1;
        prefixLength = 2;
        break;
    case kMp4Text:
    case kMp4Image:
        type = m_useAmf3 ? 15 : 18;
        break;
    default:
        dropped = true;
        return nullptr;
    }
    // An end record carries no sample bytes. Below, the size is compared with what remains after
    // the offset instead of adding the two, so large values cannot overflow: with a total of 1000,
    // offset 900 and size 200, 200 exceeds the remaining 100 and the sample is dropped.
    const uint32_t size = sample.type == kMp4AvcEnd ? 0 : sample.size;
    int64_t total;
    {
        StreamLock held(m_sourceLock);
        total = m_lengthKnown ? m_totalLength : -1;
    }
    // A sample outside the file, or one too large for a message, is never read.
    if (sample.offset < 0 || (total >= 0 && (sample.offset > total || int64_t(size) > total - sample.offset))
        || uint64_t(size) + prefixLength > 0xFFFFFF) {
        dropped = true;
        return nullptr;
    }
    MediaMessage* message = MediaMessage::create(size + prefixLength);
    message->setType(type);
    message->setTimestamp(uint32_t(sample.timeMs));
    message->setStreamId(0);
    std::memcpy(message->data(), prefix, prefixLength);
    if (size) {
        m_store->lock(ByteStore::kReader);
        bool readError = m_readError;
        bool ok = m_store->seekOnly(sample.offset, ByteStore::kFromStart)
            && readExact(message->data() + prefixLength, size);
        m_store->unlock(ByteStore::kReader, false);
        if (!ok) {
            message->release();
            return nullptr;
        }
        m_readError = readError;
    }
    if (sample.type == kMp4Text || sample.type == kMp4Image) {
        // Timed text and images travel as script data built from the sample's bytes.
        std::vector<uint8_t> body = sample.type == kMp4Text
            ? buildOnTextData(*m_mp4, m_useAmf3, sample.track, message->data(), size)
            : buildOnImageData(*m_mp4, m_useAmf3, sample.track, message->data(), size);
        message->release();
        message = dataMessage(body, sample.timeMs);
        if (!message)
            dropped = true;
    }
    return message;
}

MediaMessage* LocalMediaSource::dataMessage(const std::vector<uint8_t>& body, int32_t timeMs)
{
    if (body.empty() || body.size() > 0xFFFFFF)
        return nullptr;
    MediaMessage* message = MediaMessage::create(uint32_t(body.size()));
    message->setType(m_useAmf3 ? 15 : 18);
    message->setTimestamp(uint32_t(timeMs));
    message->setStreamId(0);
    std::memcpy(message->data(), body.data(), body.size());
    return message;
}

// Sends the sample at m_currentIndex and moves on by one. Ahead of it go the file's metadata at
// the first sample, then text remembered by a seek, then the decoder configuration, so that the
// receiver has these when the sample arrives.
void LocalMediaSource::readNextMp4()
{
    if (m_currentIndex >= int32_t(m_mp4Samples.size()))
        return;
    if (m_currentIndex == 0) {
        // At the first message: what the file says about itself.
        if (MediaMessage* meta = dataMessage(buildOnMetaData(*m_mp4, m_useAmf3), 0))
            pushRing(meta);
        if (m_xmp && m_xmp->found)
            if (MediaMessage* xmp = dataMessage(buildOnXmpData(*m_xmp, m_useAmf3), 0))
                pushRing(xmp);
    }
    const Mp4SampleEntry& sample = m_mp4Samples[size_t(m_currentIndex)];
    // After a seek: the text each text track showed at the target, again at the new time.
    for (int32_t index : m_textSamples) {
        Mp4SampleEntry copy = m_mp4Samples[size_t(index)];
        copy.timeMs = sample.timeMs;
        bool dropped = false;
        if (MediaMessage* text = mp4Message(copy, dropped))
            pushRing(text);
    }
    m_textSamples.clear();
    // Relies on the AVC sample kinds having consecutive values. A key sample that is itself a
    // configuration or end record clears the flag without a resend.
    if (sample.type >= kMp4Avc && sample.type <= kMp4AvcEnd && m_emitConfig && sample.sync) {
        if (sample.type == kMp4Avc)
            resendMp4Config(sample.timeMs);
        m_emitConfig = false;
    }
    bool dropped = false;
    MediaMessage* message = mp4Message(sample, dropped);
    if (!message && !dropped)
        return; // a short read: the same sample again when more data is there
    if (m_currentIndex + 1 == int32_t(m_mp4Samples.size()))
        m_endReached = true;
    m_lastTimeMs = sample.timeMs;
    if (message) {
        if (message->type() == 8)
            m_sawAudio = true;
        pushRing(message);
    }
    ++m_currentIndex;
    m_produced = true;
}

// For video and then audio, walks back from the current sample to the newest configuration not
// later than timeMs. The copy carries timeMs, so the message times do not go backwards.
void LocalMediaSource::resendMp4Config(int32_t timeMs)
{
    for (uint8_t wanted : { uint8_t(kMp4AvcConfig), uint8_t(kMp4AacConfig) }) {
        for (int32_t i = std::min<int32_t>(m_currentIndex, int32_t(m_mp4Samples.size()) - 1); i >= 0; --i) {
            const Mp4SampleEntry& entry = m_mp4Samples[size_t(i)];
            if (entry.type != wanted || entry.timeMs > timeMs)
                continue;
            Mp4SampleEntry copy = entry;
            copy.timeMs = timeMs;
            copy.sync = wanted == kMp4AvcConfig ? 1 : copy.sync;
            bool dropped = false;
            if (MediaMessage* message = mp4Message(copy, dropped))
                pushRing(message);
            break;
        }
    }
}

// Moves m_currentIndex back from the target to a sample where decoding can start. A target after
// the last sample is invalid, and that sample's time becomes the reported result; an empty list
// reports 0.
void LocalMediaSource::seekMp4(int32_t target)
{
    const int32_t n = int32_t(m_mp4Samples.size());
    if (n == 0 || m_mp4Samples.back().timeMs < target) {
        m_endReached = true;
        m_seekInvalid = true;
        StreamLock held(m_sourceLock);
        m_seekResultMs = n ? m_mp4Samples.back().timeMs : 0;
        return;
    }
    // Finds the last sample at or before the target, which needs the list in ascending time order.
    // For times 0, 40, 40, 80 and target 50 it ends at index 2, and stepping back over equal times
    // gives index 1, so both samples at 40 are sent.
    int32_t lo = 0;
    int32_t hi = n - 1;
    int32_t i = 0;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (m_mp4Samples[size_t(mid)].timeMs <= target) {
            i = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    auto stepBackOverEqualTimes = [&] {
        while (i > 0 && m_mp4Samples[size_t(i - 1)].timeMs == m_mp4Samples[size_t(i)].timeMs)
            --i;
    };
    stepBackOverEqualTimes();
    if (m_hasVideo) {
        // With video the start has to be a class 1 sync sample; if none is found the walk ends at
        // index 0.
        while (i > 0 && m_mp4Samples[size_t(i)].sync != 1)
            --i;
        stepBackOverEqualTimes();
    }
    m_currentIndex = i;
    m_store->lock(ByteStore::kReader);
    bool moved = m_store->seekOnly(m_mp4Samples[size_t(i)].offset, ByteStore::kFromStart);
    m_store->unlock(ByteStore::kReader, true);
    if (moved)
        m_seekDone = true;
    else
        m_seekInvalid = true;
    m_emitConfig = true;
    m_endOfSequencePending = false;
    m_produced = true;
    rememberTextSamples(i);
    StreamLock held(m_sourceLock);
    // kSeek has to go before reading resumes, since pushRing refuses messages while it is set.
    // kEnd goes too, because it described the old position.
    m_requestFlags &= ~(kSeek | kEnd);
}

// Walks back from index and remembers the latest text or image sample of each track. With track A
// at 0, B at 1 and A at 2, an index of 2 keeps 2 and 1, and the reversal turns them into 1 and 2.
void LocalMediaSource::rememberTextSamples(int32_t index)
{
    m_textSamples.clear();
    if (!m_mp4 || !(m_mp4->hasTextTrack || m_mp4->hasImageTrack))
        return;
    std::vector<uint8_t> seenTracks;
    for (int32_t j = std::min<int32_t>(index, int32_t(m_mp4Samples.size()) - 1); j >= 0; --j) {
        const Mp4SampleEntry& entry = m_mp4Samples[size_t(j)];
        if (entry.type != kMp4Text && entry.type != kMp4Image)
            continue;
        if (std::find(seenTracks.begin(), seenTracks.end(), entry.track) != seenTracks.end())
            continue;
        seenTracks.push_back(entry.track);
        m_textSamples.push_back(j);
    }
    // Sent in the order the tracks' samples came.
    std::reverse(m_textSamples.begin(), m_textSamples.end());
}

// Reads one tag at the saved position. The position moves on when the tag and the four bytes after
// it were read; otherwise the next read starts at the same tag again.
void LocalMediaSource::readNextFlv()
{
    int64_t total;
    bool lengthKnown;
    {
        StreamLock held(m_sourceLock);
        total = m_totalLength;
        lengthKnown = m_lengthKnown;
    }
    m_store->lock(ByteStore::kReader);
    int64_t position = 0;
    m_store->tell(&position);
    m_tagPosition = position;
    MediaMessage* message = readFlvTag();
    if (!message) {
        // At the end of complete data nothing more will come, and a tag cut short there (a
        // truncated file, a download that broke off) never completes.
        if (total >= 0 && (position >= total || (lengthKnown && m_readError)))
            m_endReached = true;
        m_store->unlock(ByteStore::kReader, false);
        return;
    }
    const uint8_t* payload = message->data();
    uint32_t size = message->length();
    uint8_t kind = message->type() & 0x1F;
    m_tagConfigKind = 0;
    m_tagIsKeyFrame = false;
    if (size > 1) {
        // An AAC tag whose second byte is 0 is a configuration, as in AF 00, and so is an AVC tag
        // such as 17 00. The values 9 and 6 are what resendFlvConfig later looks for.
        if (kind == 8 && (payload[0] >> 4) == 0xA && payload[1] == 0)
            m_tagConfigKind = 9;
        else if (kind == 9 && (payload[0] & 0x0F) == 7 && payload[1] == 0)
            m_tagConfigKind = 6;
    }
    if (kind == 9 && size > 0)
        m_lastVideoCodec = payload[0] & 0x0F;
    readBigEndian(4);
    if (m_readError) {
        message->release();
        m_store->unlock(ByteStore::kReader, false);
        if (lengthKnown && total >= 0)
            m_endReached = true;
        return;
    }
    m_store->tell(&position);
    m_store->unlock(ByteStore::kReader, true);
    if (total >= 0 && position >= total) {
        m_endReached = true;
        // If the last video was AVC, an end-of-sequence message is owed; an end record found in
        // this very tag cancels it below.
        if (m_lastVideoCodec == 7)
            m_endOfSequencePending = true;
    }
    uint32_t timestamp = message->timestamp();
    m_lastTimeMs = int32_t(timestamp);
    m_tagRead = true;
    if (kind == 8)
        m_sawAudio = true;
    if (kind == 9 && size > 0) {
        m_hasVideo = true;
        m_tagIsKeyFrame = (payload[0] >> 4) == 1;
        if ((payload[0] & 0x0F) == 7 && size > 1) {
            if (payload[1] == 2)
                m_endOfSequencePending = false;
            else
                m_endOfSequenceTimeMs = int32_t(timestamp + 1);
        }
        // This is the first key frame after a seek. Configuration is sent before it when it holds
        // AVC picture data; a key tag that is itself a configuration just clears the flag.
        if (m_emitConfig && m_tagIsKeyFrame) {
            if ((payload[0] & 0x0F) == 7 && size > 1 && payload[1] == 1)
                resendFlvConfig(int32_t(timestamp));
            m_emitConfig = false;
        }
    }
    // payload points into the message, which pushRing may release, so everything read from it
    // comes before this call.
    pushRing(message);
    m_produced = true;
}

// m_indexedEnd is the start of the last indexed tag, so tags read again after a seek backwards are
// ignored and the index stays in file order without duplicates.
void LocalMediaSource::indexLastTag()
{
    if (m_tagPosition <= m_indexedEnd)
        return;
    m_flvIndex.push_back(
        FlvIndexEntry { m_lastTimeMs, m_tagPosition, uint16_t(m_tagIsKeyFrame ? 1 : 0), uint16_t(m_tagConfigKind) });
    m_indexed = int32_t(m_flvIndex.size());
    m_indexedEnd = m_tagPosition;
}

// Rereads the newest indexed configuration tag of each kind at or before timeMs and sends it with
// that time. m_readError is restored, so a failure here does not count against the tag being read;
// that kind is then left out.
void LocalMediaSource::resendFlvConfig(int32_t timeMs)
{
    for (uint16_t wanted : { uint16_t(6), uint16_t(9) }) {
        const FlvIndexEntry* chosen = nullptr;
        for (auto it = m_flvIndex.rbegin(); it != m_flvIndex.rend(); ++it) {
            if (it->configKind == wanted && it->timeMs <= timeMs) {
                chosen = &*it;
                break;
            }
        }
        if (!chosen)
            continue;
        // Read without moving the reader's saved position.
        m_store->lock(ByteStore::kReader);
        bool readError = m_readError;
        MediaMessage* message = nullptr;
        if (m_store->seekOnly(chosen->offset, ByteStore::kFromStart))
            message = readFlvTag();
        m_readError = readError;
        m_store->unlock(ByteStore::kReader, false);
        if (!message)
            continue;
        message->setTimestamp(uint32_t(timeMs));
        message->setStreamId(0);
        pushRing(message);
    }
}

// Sends the owed AVC end record, stamped one millisecond after the last AVC tag read. With a full
// ring it stays owed for a later pass, because pushRing would drop it. Content versions below 11
// get no message, and the pending state is simply cleared.
void LocalMediaSource::postEndOfSequence()
{
    if (!m_endOfSequencePending)
        return;
    {
        StreamLock held(m_sourceLock);
        if (ringFull())
            return;
    }
    if (m_contentVersion >= 11) {
        const uint8_t bytes[5] = { 0x17, 0x02, 0x00, 0x00, 0x00 };
        MediaMessage* message = MediaMessage::create(5);
        message->setType(9);
        message->setTimestamp(uint32_t(m_endOfSequenceTimeMs));
        std::memcpy(message->data(), bytes, 5);
        pushRing(message);
    }
    m_endOfSequencePending = false;
}

// Moves the reader when the index already reaches the target; otherwise it scans one more tag and
// leaves kSeek set for the next pass. Unlike the MP4 seek it goes forward to a key frame: with key
// frames at 0 and 120, other tags at 40 and 80 and target 50, the search finds 40 and playback
// starts at 120.
void LocalMediaSource::seekFlv(int32_t target)
{
    const bool v8 = m_contentVersion >= 8;
    int32_t n = int32_t(m_flvIndex.size());
    if (n > 0 && m_flvIndex.back().timeMs >= target) {
        int32_t lo = 0;
        int32_t hi = n - 1;
        int32_t found = 0;
        while (lo <= hi) {
            int32_t mid = lo + (hi - lo) / 2;
            if (m_flvIndex[mid].timeMs <= target) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        int32_t i = found;
        if (v8)
            while (i > 0 && m_flvIndex[i - 1].timeMs == m_flvIndex[i].timeMs)
                --i;
        bool usable = true;
        if (m_hasVideo) {
            while (i < n && !m_flvIndex[i].keyFrame)
                ++i;
            usable = i < n;
        }
        if (usable) {
            // Takes in the tags before the key frame that share its time, so audio or data of the
            // same moment is not skipped.
            if (v8)
                while (i > 0 && m_flvIndex[i - 1].timeMs == m_flvIndex[i].timeMs)
                    --i;
            m_currentIndex = i;
            m_store->lock(ByteStore::kReader);
            m_store->seekOnly(m_flvIndex[i].offset, ByteStore::kFromStart);
            m_store->unlock(ByteStore::kReader, true);
            {
                StreamLock held(m_sourceLock);
                m_requestFlags &= ~(kSeek | kEnd);
            }
            if (v8)
                m_seekDone = true;
            m_emitConfig = true;
            m_endOfSequencePending = false;
            m_produced = true;
            return;
        }
    }
    scanFlvTag();
}

// Extends the index without building messages: reads the header and up to two payload bytes, notes
// what they show and jumps to the next tag. runPass adds the entry when m_tagRead is set.
void LocalMediaSource::scanFlvTag()
{
    int64_t total;
    {
        StreamLock held(m_sourceLock);
        total = m_totalLength;
    }
    // Scanning continues from the end of the indexed part.
    m_store->lock(ByteStore::kReader);
    if (!m_flvIndex.empty()) {
        int64_t position = 0;
        m_store->tell(&position);
        // After an earlier seek the reader can stand inside the indexed part. It goes to the start
        // of the last indexed tag and then past it: a tag at 13 with 300 payload bytes leads to 13
        // + 11 + 300 + 4 = 328.
        if (position <= m_indexedEnd)
            m_store->seekOnly(m_indexedEnd, ByteStore::kFromStart);
        if (position <= m_indexedEnd) {
            // Step over the last indexed tag.
            uint8_t header[MediaMessage::kHeaderSize];
            if (readExact(header, sizeof header)) {
                uint32_t size = (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
                m_store->seekOnly(m_indexedEnd + MediaMessage::kHeaderSize + size + 4, ByteStore::kFromStart);
            }
        }
    }
    int64_t position = 0;
    m_store->tell(&position);
    m_tagPosition = position;
    uint8_t header[MediaMessage::kHeaderSize];
    bool ok = !m_readError && readExact(header, sizeof header);
    uint32_t size = 0;
    if (ok) {
        size = (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
        uint8_t kind = header[0] & 0x1F;
        // Byte 7 is the top byte of the time although it follows the lower three: 00 03 E8 00 is
        // 1000 ms and 00 00 00 01 is 16777216 ms.
        uint32_t timestamp
            = (uint32_t(header[4]) << 16) | (uint32_t(header[5]) << 8) | header[6] | (uint32_t(header[7]) << 24);
        m_tagIsKeyFrame = false;
        m_tagConfigKind = 0;
        uint8_t first[2] = {};
        uint32_t peek = (kind == 8 || kind == 9) ? std::min<uint32_t>(size, 2) : 0;
        if (peek && !readExact(first, peek))
            ok = false;
        if (ok) {
            m_lastTimeMs = int32_t(timestamp);
            if (kind == 9 && peek) {
                m_hasVideo = true;
                m_lastVideoCodec = first[0] & 0x0F;
                m_tagIsKeyFrame = (first[0] >> 4) == 1;
                if (peek == 2 && (first[0] & 0x0F) == 7 && first[1] == 0)
                    m_tagConfigKind = 6;
            } else if (kind == 8 && peek == 2 && (first[0] >> 4) == 0xA && first[1] == 0) {
                m_tagConfigKind = 9;
            }
            int64_t next = position + MediaMessage::kHeaderSize + size + 4;
            int64_t reached = 0;
            // The tag counts when the whole of it is stored; a seek that stops short means the
            // data ends inside it.
            ok = m_store->seek(next, ByteStore::kFromStart, &reached) && reached == next;
        }
    }
    if (ok) {
        m_store->unlock(ByteStore::kReader, true);
        m_tagRead = true;
        m_produced = true;
        if (total >= 0 && position + MediaMessage::kHeaderSize + size + 4 >= total)
            m_endReached = true;
        if (m_contentVersion == 8)
            m_seekDone = true;
        return;
    }
    m_store->unlock(ByteStore::kReader, false);
    // The data ends before the target.
    if (total >= 0 && position >= total)
        m_endReached = true;
    // From content version 8 on the seek fails here, and the reported time is that of the last
    // indexed key frame, or of the last tag when there is no video, or 0 if neither exists.
    // Earlier versions keep kSeek set and wait for more data.
    if (m_contentVersion >= 8) {
        int32_t result = 0;
        for (auto it = m_flvIndex.rbegin(); it != m_flvIndex.rend(); ++it) {
            if (it->keyFrame || !m_hasVideo) {
                result = it->timeMs;
                break;
            }
        }
        StreamLock held(m_sourceLock);
        m_seekResultMs = result;
        m_seekInvalid = true;
    }
}

} // namespace tapestry
