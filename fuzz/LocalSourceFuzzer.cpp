// libFuzzer target: the FLV path of a stream's local and progressive source (container detection,
// the tag reader, the tag index, seeks through the index and forward scans, configuration records
// sent again, the end of sequence) on downloaded bytes kept in a memory store. The input is a
// control byte (low four bits: the download's piece size as a power of two; bit 4: announce the
// length; bits 5-7: after how many eighths of the download a seek happens, none for 0) and a 32-bit big-endian seek
// target in ms, then the file. The source thread's passes run on the calling thread, with script-thread ticks between
// them that move the messages into the stream's buffer. Nothing may crash, read outside the input or hang.
#include "runtime/netstream/LocalMediaSource.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace tapestry;

class FuzzPlayer final : public StreamPlayer {
public:
    uint32_t timerMillis() override { return 0; }
    int32_t contentVersion() override { return 11; }
    PlatformCriticalSection* mediaLock() override { return &m_lock; }

private:
    TMutex m_lock;
};

struct Recorder final : NetStreamApiPeer {
    void deliverStatus(const char*, const char*, const char*, const std::vector<StatusExtra>&) override { ++statuses; }
    void onSeekPoint(double, double) override { }
    void onMetaData(double, int32_t, int32_t) override { }
    int32_t statuses = 0;
};

void drainBuffer(NetStreamCore& stream)
{
    for (int32_t q = 0; q < 4; ++q)
        while (MediaMessage* m = stream.bufferManager.popHead(q))
            m->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t control = data[0];
    const uint32_t seekTarget
        = (uint32_t(data[1]) << 24) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 8) | data[4];
    const uint8_t* file = data + 5;
    const size_t length = size - 5;
    const size_t piece = size_t(1) << (control & 0x0F);

    FuzzPlayer player;
    StreamConnection connection(true, "null");
    NetStreamApiCore stream(&player, nullptr, &connection, nullptr);
    Recorder recorder;
    stream.setPeer(&recorder);
    stream.setBufferTime(1000);
    LocalMediaSource* source = new LocalMediaSource(stream, 11, false, false);
    stream.mediaSource = source;
    source->play("http://example.test/fuzz.flv");

    const uint32_t announced = (control & 0x10) ? uint32_t(length) : 0;
    if (length == 0) {
        source->onDownloadEnd();
        source->serviceTick();
        return 0;
    }
    // Passes run while the source has work, at most 2000; the seek comes after seekEighths eighths
    // of the download.
    const size_t seekAt = ((control >> 5) & 7) * length / 8;
    bool seekDone = seekAt == 0;
    size_t at = 0;
    int32_t idle = 0;
    for (int32_t pass = 0; pass < 2000 && idle < 3; ++pass) {
        bool fed = false;
        if (at < length) {
            size_t n = std::min(piece, length - at);
            source->onDownloadData(file + at, uint32_t(n), announced, 0);
            at += n;
            fed = true;
            if (at == length)
                source->onDownloadEnd();
        }
        if (!seekDone && at >= seekAt) {
            seekDone = true;
            fed = true;
            source->clearRing();
            source->setSeekTarget(seekTarget);
            source->addRequestFlags(LocalMediaSource::kSeek);
        }
        bool more = source->runPass();
        source->serviceTick();
        drainBuffer(stream);
        idle = (more || fed) ? 0 : idle + 1;
    }
    return 0;
}
