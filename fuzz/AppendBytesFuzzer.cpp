// libFuzzer target: the appendBytes input of a stream (the FLV header probe, the tag reader, rebasing
// and seek points) over bytes appended in pieces with appendBytesAction calls between them. The input
// is a list of records: a control byte (low two bits: the action after the record, 0 none, 1
// "resetSeek", 2 "resetBegin", 3 "endSequence"; the upper six: the piece size minus one for the split
// run, 0 meaning one byte), a 16-bit little-endian length and that many bytes (cut at the input's
// end). Each record is appended once whole and once in pieces into a second stream: both must post
// the same messages, the same seek points and the same verdict on the data. Nothing may crash, read
// outside the input or hang.
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tapestry;

class FuzzPlayer final : public StreamPlayer {
public:
    uint32_t timerMillis() override { return 0; }
    int32_t contentVersion() override { return 10; }
    PlatformCriticalSection* mediaLock() override { return &m_lock; }

private:
    TMutex m_lock;
};

struct Recorder final : NetStreamApiPeer {
    void deliverStatus(const char*, const char*, const char*, const std::vector<StatusExtra>&) override { }
    void onSeekPoint(double seconds, double position) override { seekPoints.emplace_back(seconds, position); }
    void onMetaData(double, int32_t, int32_t) override { }
    std::vector<std::pair<double, double>> seekPoints;
};

// A stream that keeps a digest of every posted message instead of buffering it.
class DigestStream final : public NetStreamApiCore {
public:
    DigestStream(StreamPlayer* player, StreamConnection* connection)
        : NetStreamApiCore(player, nullptr, connection, nullptr)
    {
        setPeer(&recorder);
        appendBytesMode = true;
    }
    void postMessage(MediaMessage* message, bool) override
    {
        std::string record(reinterpret_cast<const char*>(message->header()), MediaMessage::kHeaderSize);
        record.push_back(char(message->flags));
        record.append(reinterpret_cast<const char*>(message->data()), message->length());
        messages.push_back(std::move(record));
        message->release();
    }
    Recorder recorder;
    std::vector<std::string> messages;
};

void act(NetStreamCore& stream, int32_t action)
{
    static const char* const kActions[4] = { nullptr, "resetSeek", "resetBegin", "endSequence" };
    if (kActions[action])
        stream.appendBytesAction(kActions[action]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPlayer player;
    StreamConnection connection(true, "null");
    DigestStream whole(&player, &connection);
    DigestStream split(&player, &connection);
    size_t at = 0;
    while (at + 3 <= size) {
        uint8_t control = data[at];
        size_t length = std::min<size_t>(size_t(data[at + 1]) | (size_t(data[at + 2]) << 8), size - at - 3);
        const uint8_t* bytes = data + at + 3;
        at += 3 + length;
        whole.appendBytes(bytes, uint32_t(length));
        size_t piece = size_t(control >> 2) + 1;
        for (size_t offset = 0; offset < length || offset == 0; offset += piece) {
            size_t n = std::min(piece, length - offset);
            split.appendBytes(bytes + offset, uint32_t(n));
            if (length == 0)
                break;
        }
        // Data that no reader recognises is refused from then on in both runs (the split run may
        // have been refused a few of the record's last bytes that the whole append still held).
        if (whole.appendParser.invalid != split.appendParser.invalid)
            std::abort();
        act(whole, control & 3);
        act(split, control & 3);
    }
    if (whole.messages != split.messages || whole.recorder.seekPoints != split.recorder.seekPoints)
        std::abort();
    return 0;
}
