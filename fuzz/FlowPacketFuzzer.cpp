// libFuzzer target: arbitrary bytes as an arriving datagram, opened twice: under the default key
// (the checksum profile of startup packets) and as a clear packet (the header and chunks read
// directly from the bytes, as they stand after decryption). Every chunk the reader yields lies inside
// the packet; a packet rebuilt from those chunks by the writer reads back to the same chunks.
#include "FlowClearCrypto.h"
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/PacketFraming.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;

struct Chunk {
    uint8_t type;
    std::vector<uint8_t> body;
};

std::vector<Chunk> chunksOf(PacketState& packet)
{
    std::vector<Chunk> chunks;
    uint8_t type = 0;
    uint32_t length = 0;
    while (const uint8_t* body = packet.nextChunk(&type, &length))
        chunks.push_back({ type, std::vector<uint8_t>(body, body + length) });
    return chunks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    static FlowClearCrypto* clear = new FlowClearCrypto(true, false);
    static CryptoAdapter* standard = new CryptoAdapter(true, nullptr, nullptr);
    static PacketState* packet = new PacketState();
    if (size > 8192 + 4)
        return 0;
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    auto length = static_cast<uint32_t>(size);
    (void)readScrambledSessionId(bytes, length);
    if (packet->receive(bytes, length, standard, nullptr) == PacketState::kReady)
        chunksOf(*packet);
    if (packet->receive(bytes, length, clear, nullptr) == PacketState::kReady) {
        uint8_t flags = packet->headerFlags();
        std::vector<Chunk> chunks = chunksOf(*packet);
        size_t total = 0;
        for (const Chunk& chunk : chunks)
            total += 3 + chunk.body.size();
        // Rebuilt by the writer, where the chunks fit its largest packet, and read back alike.
        if (total > PacketState::kPlainSize - PacketState::kHeaderRoom) {
            std::free(bytes);
            return 0;
        }
        if (!packet->beginPacket(PacketState::kPlainSize, false))
            std::abort();
        packet->setHeaderFlags(flags);
        for (const Chunk& chunk : chunks) {
            if (!packet->beginChunk(chunk.type)
                || !packet->appendToChunk(chunk.body.data(), static_cast<uint32_t>(chunk.body.size())))
                std::abort();
        }
        if (!packet->finishPacket(clear, nullptr, 5, 0))
            std::abort();
        std::vector<uint8_t> again(packet->datagram(), packet->datagram() + packet->datagramLength());
        if (packet->receive(again.data(), static_cast<uint32_t>(again.size()), clear, nullptr) != PacketState::kReady)
            std::abort();
        std::vector<Chunk> back = chunksOf(*packet);
        if (back.size() != chunks.size())
            std::abort();
        for (size_t i = 0; i < back.size(); ++i) {
            if (back[i].type != chunks[i].type || back[i].body != chunks[i].body)
                std::abort();
        }
    }
    std::free(bytes);
    return 0;
}
