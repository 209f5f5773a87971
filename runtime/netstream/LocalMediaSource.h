#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/netstream/StreamPlayer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class ByteStore;
class MediaMessage;
class Mp4Parser;
class XmpScanner;
class NetStreamCore;

// The media source of a stream that plays a local file or a network URL on a local connection. A
// local file is read in place; downloaded bytes arrive on the script thread (onDownloadData) and are
// kept in a byte store while playback already runs. The source thread reads the container from the
// store into a 256-slot ring of FLV-form messages; every network tick the script thread moves
// messages from the ring into the stream's buffer under flow control and sends the statuses the
// thread asked for.
//
// Reference counted: the creator holds the first reference. A status handler may destroy the stream
// and with it the source: the source holds a reference of its own around every status it sends and
// stops when that was the last one.
//
// The source holds nothing the collector manages (the stream core, its byte store, the ring's
// messages, the MP4 reader and its indexes are all plain objects), so it is no collector root: the
// stream core releases it when it cancels its loads, and its destructor stops the thread before the
// core goes away.
class LocalMediaSource final : public StreamMediaSource {
public:
    // Request bits.
    static constexpr uint32_t kOpen = 0x01;
    static constexpr uint32_t kSeek = 0x04;
    static constexpr uint32_t kStart = 0x08;
    static constexpr uint32_t kEnd = 0x10;
    static constexpr uint32_t kNotFound = 0x20;
    static constexpr uint32_t kInvalidSeek = 0x40;
    static constexpr uint32_t kSeekDone = 0x80;
    static constexpr uint32_t kStructureInvalid = 0x100;
    static constexpr uint32_t kNoTrack = 0x200;
    static constexpr uint32_t kSystemPlayer = 0x400;

    static constexpr int32_t kRingSize = 256;
    // Announced downloads above this size go to a temporary file.
    static constexpr int64_t kFileStoreThreshold = 1073741824;
    // A file store takes blocks up to this size as pending chunks for the thread to write ...
    static constexpr int64_t kMaxPendingChunk = 67108863;
    // ... while the pending chunks hold less than this.
    static constexpr int64_t kMaxPendingBytes = 67108864;

    // Starts the source thread at once (unless startThread is false: then the owner runs the passes
    // with runPass, as the fuzz target does).
    LocalMediaSource(NetStreamCore& stream, int32_t contentVersion, bool useAmf3 = false, bool startThread = true);

    // One pass of the source thread; true when another pass should follow at once.
    bool runPass();

    void addRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() override;
    PlatformCriticalSection& sourceLock() override { return m_sourceLock; }
    void play(const std::string& url) override;
    void clearRing() override;
    void setSeekTarget(uint32_t ms) override;
    void addRequestFlags(uint32_t flags) override;
    void setLocalSandboxVerdict(int32_t verdict) override { m_sandboxVerdict = verdict; }
    uint64_t bytesLoaded() override;
    uint64_t bytesTotal() override;
    uint64_t queuedBytes() override { return static_cast<uint64_t>(pendingBytes()); }
    void onDownloadData(const uint8_t* bytes, uint32_t length, uint32_t totalLow, uint32_t totalHigh) override;
    void onDownloadEnd() override;
    void serviceTick() override;
    void serviceMetadataTick() override;

    void wakeAll();
    int64_t pendingBytes();
    // The messages waiting in the ring.
    int32_t ringCount();
    uint32_t requestFlags();
    bool usesFileStore() const { return m_usesFileStore; }
    bool hasStore() const { return m_store != nullptr; }
    void setPreferFileStore(bool prefer) { m_preferFileStore = prefer; }
    // The container and the size of its index as the source thread last published them: any thread.
    int32_t container() const { return m_container; }
    int32_t indexCount() const { return m_indexed; }

private:
    struct PendingChunk {
        std::vector<uint8_t> bytes;
        bool endMarker = false;
    };
    struct Mp4SampleEntry {
        int32_t timeMs;
        int64_t offset;
        uint32_t size;
        int32_t compositionOffsetMs;
        uint8_t type;
        uint8_t track;
        uint8_t sync; // 1 key frame, 2 another sync kind, 0 none
    };
    struct FlvIndexEntry {
        int32_t timeMs;
        int64_t offset;
        uint16_t keyFrame;
        uint16_t configKind;
    };

    ~LocalMediaSource() override;

    static int threadEntry(void* self);
    void threadMain();
    bool openSource();
    void closeStreamAfterStoreFailure();
    bool writePending(bool sourceLockHeld);
    void deliver();
    // False when the status handler destroyed the source.
    bool sendGuarded(const char* code, const char* level, const char* details = nullptr);

    // Container reading, on the source thread.
    void resetContainer();
    void detectContainer();
    void readNextFlv();
    void seekFlv(int32_t target);
    void scanFlvTag();
    void indexLastTag();
    void resendFlvConfig(int32_t timeMs);
    void postEndOfSequence();
    void detectMp4();
    void readNextMp4();
    void seekMp4(int32_t target);
    void resendMp4Config(int32_t timeMs);
    // For each text or image track, the last of its samples at or before the index: shown again
    // after a seek there.
    void rememberTextSamples(int32_t index);
    // The message of an MP4 sample (null on a short read, which sets readError, or for a sample
    // that delivers nothing or does not lie inside the file).
    MediaMessage* mp4Message(const Mp4SampleEntry& sample, bool& dropped);
    // A script-data message (type 15 with AMF3, else 18) of the body; null for an empty body.
    MediaMessage* dataMessage(const std::vector<uint8_t>& body, int32_t timeMs);
    // Reads the 11-byte header and the payload at the reader's position into a message (null on a
    // short read, which sets readError).
    MediaMessage* readFlvTag();
    bool readExact(void* destination, int64_t length);
    uint32_t readBigEndian(int32_t n);
    bool ringFull() const { return uint8_t(m_write + 1) == m_read; }
    int32_t ringUsed() const { return uint8_t(m_write - m_read); }
    // Puts the message into the ring (under the source lock); releases it when the ring is full.
    void pushRing(MediaMessage* message);
    void dropRingLocked();

public:
    // Takes the oldest message of the ring (null when it is empty); the caller owns it.
    MediaMessage* popRing();

private:
    bool stageVideoAttached();

    NetStreamCore* m_stream;
    int32_t m_contentVersion;
    bool m_useAmf3;
    std::atomic<int32_t> m_refs { 1 };

    TMutex m_sourceLock;
    PlatformEvent m_wake;
    TSafeThread m_thread;
    std::atomic<bool> m_stopRequested { false };

    std::string m_url;
    std::string m_nativePath;
    // A write of a pending chunk failed; the next tick closes the stream.
    std::atomic<bool> m_storeFailed { false };
    int32_t m_urlKind = 0;
    int32_t m_sandboxVerdict = 0;
    std::unique_ptr<ByteStore> m_store;
    std::atomic<bool> m_usesFileStore { false };
    bool m_preferFileStore = false;
    std::vector<PendingChunk> m_pending;

    MediaMessage* m_ring[kRingSize] {};
    uint8_t m_write = 0;
    uint8_t m_read = 0;

    uint32_t m_requestFlags = 0;
    int32_t m_seekTargetMs = 0;
    int32_t m_seekResultMs = 0;
    int64_t m_totalLength = -1;
    int64_t m_bytesLoaded = 0;
    bool m_lengthKnown = false;
    bool m_dataMarkerSent = false;
    bool m_finished = false;
    bool m_sawAudio = false;
    // Whether the container carries sound: set while reading on the source thread, read by the
    // delivery on the stream's thread.
    std::atomic<bool> m_audioExpected { true };

    // Container state (source thread); the container and the index's size are also read elsewhere.
    std::atomic<int32_t> m_container { 0 };
    std::atomic<int32_t> m_indexed { 0 };
    bool m_sniffed = false;
    bool m_readError = false;
    bool m_endReached = false;
    bool m_seekInvalid = false;
    bool m_seekDone = false;
    bool m_emitConfig = false;
    bool m_hasVideo = false;
    bool m_produced = false;
    int32_t m_lastTimeMs = -1;
    int64_t m_tagPosition = 0;
    bool m_tagIsKeyFrame = false;
    uint8_t m_tagConfigKind = 0;
    bool m_tagRead = false;
    uint8_t m_lastVideoCodec = 0;
    bool m_endOfSequencePending = false;
    int32_t m_endOfSequenceTimeMs = 0;
    int32_t m_currentIndex = 0;
    int64_t m_indexedEnd = -1;
    std::vector<FlvIndexEntry> m_flvIndex;
    std::unique_ptr<Mp4Parser> m_mp4;
    std::unique_ptr<XmpScanner> m_xmp;
    std::vector<Mp4SampleEntry> m_mp4Samples;
    // The samples rememberTextSamples chose, sent before the next sample.
    std::vector<int32_t> m_textSamples;
};

} // namespace tapestry
