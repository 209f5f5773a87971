// Writes the seeds of the chunk reader's fuzzer into a folder: a control byte, a server's handshake
// (S0, S1, S2), then chunks as the chunk writer lays them out: a command answer and data; audio
// and video with compressed headers, an extended timestamp and a raised chunk size; every
// protocol-control message (chunk size, abort, acknowledgement, user control, window, peer
// bandwidth) between messages in progress; and the handshake alone in small pieces.
#include "runtime/rtmp/ChunkStream.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/RtmpChunkWriter.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tapestry;
using Bytes = std::vector<uint8_t>;

// Turns lists of messages into the bytes a server would send and saves them as four files. A
// Chunker drives the real chunk writer: control messages go straight into the writer, the others
// wait in a queue that the writer empties through a callback, and its output comes back through a
// second callback into a buffer. The seed function then puts a control byte and a handshake in
// front of those chunks. The writer must be past its own handshake before chunks are asked for,
// which the constructor sees to.
struct Message {
    uint8_t type;
    uint32_t streamId;
    uint32_t timestamp;
    Bytes payload;
};

// Has no stream id or timestamp, since chunks() sets only the type and payload of these.
struct Control {
    uint8_t type;
    Bytes payload;
};

// The writer's chunks of the messages (one source) and the control messages queued before them.
class Chunker {
public:
    Chunker()
        : m_writer(nullptr, 0, &Chunker::write, this)
    {
        m_writer.addSource(std::make_unique<ChunkStream>(&Chunker::produce, this), 10, 0);
        int32_t produced = 0;
        m_writer.produce(&produced);
        // Stands in for the peer's first handshake block; the content is arbitrary, but the length
        // must be a full block.
        Bytes s1(RtmpChunkWriter::kHandshakeBlockSize, 0x5A);
        m_writer.onReaderEvent(ChunkEvent::HandshakeBlock1, s1.data(), 0);
        m_writer.produce(&produced);
        // Drops what the writer sent during its handshake, because seed() supplies the handshake
        // of the file.
        m_out.clear();
    }
    // Releases only messages the writer never took; produce() removes a message from the queue as
    // it hands it over.
    ~Chunker()
    {
        for (MediaMessage* message : m_queue)
            message->release();
    }

    // May be called again on the same object: the writer keeps its state, and each call returns
    // only the bytes added since the last one.
    Bytes chunks(const std::vector<Control>& controls, const std::vector<Message>& messages)
    {
        for (const Control& control : controls) {
            MediaMessage* message = MediaMessage::create(uint32_t(control.payload.size()));
            message->setType(control.type);
            std::copy(control.payload.begin(), control.payload.end(), message->data());
            m_writer.queueControl(message);
        }
        for (const Message& m : messages) {
            MediaMessage* message = MediaMessage::create(uint32_t(m.payload.size()));
            message->setType(m.type);
            message->setStreamId(m.streamId);
            message->setTimestamp(m.timestamp);
            std::copy(m.payload.begin(), m.payload.end(), message->data());
            m_queue.push_back(message);
        }
        // Runs the writer until a pass yields no bytes. A message it gives back is released here,
        // as it is no longer in the queue for the destructor to find.
        for (;;) {
            int32_t produced = 0;
            if (MediaMessage* message = m_writer.produce(&produced))
                message->release();
            if (produced == 0)
                break;
        }
        Bytes out;
        // Swapping leaves m_out empty for the next call.
        out.swap(m_out);
        return out;
    }

private:
    // Returning the full count tells the writer that nothing is left over to send again.
    static int32_t write(void* user, const uint8_t* bytes, int32_t count)
    {
        auto* chunker = static_cast<Chunker*>(user);
        chunker->m_out.insert(chunker->m_out.end(), bytes, bytes + count);
        return count;
    }
    // A null result means there is nothing to send at present; messages leave in the order they
    // were queued.
    static MediaMessage* produce(void* user, int32_t, uint32_t* streamId, uint32_t* timestamp)
    {
        auto* chunker = static_cast<Chunker*>(user);
        if (chunker->m_queue.empty())
            return nullptr;
        MediaMessage* message = chunker->m_queue.front();
        chunker->m_queue.pop_front();
        *streamId = message->streamId();
        *timestamp = message->timestamp();
        return message;
    }

    Bytes m_out;
    std::deque<MediaMessage*> m_queue;
    // Declared last so that it is built after, and destroyed before, the buffer and queue its
    // callbacks use.
    RtmpChunkWriter m_writer;
};

// Most significant byte first, then any extra bytes: be32(5000, { 0 }) gives 00 00 13 88 00.
Bytes be32(uint32_t value, Bytes more = {})
{
    Bytes bytes { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The 3 is the RTMP version byte (S0). S1 and S2 are one running pattern cut to a byte, so i = 20
// gives 260 - 256 = 4.
Bytes seed(uint8_t control, const Bytes& chunks)
{
    Bytes out { control, 3 };
    for (int32_t i = 0; i < 2 * RtmpChunkWriter::kHandshakeBlockSize; ++i)
        out.push_back(uint8_t(i * 13));
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

void save(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    // "_result", 1, null, { code: "ok" }.
    Bytes result = { 2, 0, 7, '_', 'r', 'e', 's', 'u', 'l', 't', 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 5, 3, 0, 4, 'c', 'o',
        'd', 'e', 2, 0, 2, 'o', 'k', 0, 0, 9 };
    {
        // Each set of chunks starts with a new Chunker, so its first headers cannot lean on
        // messages of another file.
        Chunker chunker;
        save(folder / "command", seed(0, chunker.chunks({}, { { 20, 0, 0, result }, { 18, 1, 5, text("data") } })));
    }
    {
        Chunker chunker;
        // Three audio messages of equal length, 23 ms apart (1000, 1023, 1046), repeat what a
        // compressed header may leave out.
        Bytes audio(300, 0xAF);
        save(folder / "media",
            seed(3 | 8,
                chunker.chunks({},
                    { { 8, 1, 1000, audio }, { 8, 1, 1023, audio }, { 8, 1, 1046, audio },
                        { 9, 1, 1050, Bytes(900, 0x17) }, { 9, 1, 0x01000000, Bytes(260, 0x27) } })));
    }
    {
        Chunker chunker;
        // Peer bandwidth (type 6) takes a fifth byte, the limit type, hence the extra 0 and 2. The
        // 450-byte message is longer than two chunks of the size 200 set by the first control
        // message.
        Bytes controls
            = chunker.chunks({ { 1, be32(200) }, { 5, be32(2500000) }, { 6, be32(5000, { 0 }) }, { 3, be32(4000) },
                                 { 4, Bytes { 0, 6, 0, 0, 0, 9 } }, { 6, be32(900, { 2 }) } },
                { { 9, 1, 10, Bytes(450, 0x12) } });
        // Made by the same Chunker, so these chunks continue from the writer's state after the
        // first batch and must be appended behind it. The payload 3 names the chunk stream to
        // abort.
        Bytes abort = chunker.chunks({ { 2, be32(3) } }, { { 18, 1, 20, text("after") } });
        controls.insert(controls.end(), abort.begin(), abort.end());
        save(folder / "control", seed(2 | 8, controls));
    }
    // No chunks at all: the input ends right after S2.
    save(folder / "handshake-pieces", seed(1, {}));
    return 0;
}
