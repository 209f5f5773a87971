// libFuzzer target: a media stream's reads over a medium the input gives (its bytes after a
// two-byte program length), driven by the program: open, close, handling of the loader's
// notifications, reads of sizes the program picks, and the stream object going. Every read must
// give the medium's own bytes in order or nothing, never more than the loader released, and every
// input must end with the loader's thread stopped.
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/media/InputMediaLoader.h"
#include "tests/support/QueuePlayer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace tapestry;

class FuzzMedium final : public MediaSource {
public:
    FuzzMedium(const uint8_t* data, size_t size, bool fails)
        : m_bytes(data, data + size)
        , m_fails(fails)
    {
    }
    bool load() override
    {
        if (m_fails)
            return false;
        m_loaded = true;
        return true;
    }
    bool isLoaded() override { return m_loaded; }
    uint32_t availableSize() override { return m_loaded ? uint32_t(m_bytes.size()) : 0; }
    bool readAt(uint8_t* destination, uint32_t offset, uint32_t length) override
    {
        if (!m_loaded || offset > m_bytes.size() || m_bytes.size() - offset < length)
            return false;
        if (length)
            std::memcpy(destination, m_bytes.data() + offset, length);
        return true;
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    bool m_fails;
    std::atomic<bool> m_loaded { false };
};

class Events final : public InputMediaEvents {
public:
    void mediaIoError() override { ++errors; }
    void mediaProgress(uint32_t loaded, uint32_t total) override
    {
        if (loaded > total)
            std::abort();
        lastLoaded = loaded;
    }
    void mediaComplete() override { ++completes; }
    void mediaClose() override { ++closes; }
    int errors = 0;
    int completes = 0;
    int closes = 0;
    uint32_t lastLoaded = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t programLength = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const uint8_t* program = data + 2;
    const uint8_t* mediumBytes = program + programLength;
    const size_t mediumSize = size - 2 - programLength;
    ASyncManager registry;
    QueuePlayer player(registry);
    auto medium = std::make_unique<FuzzMedium>(mediumBytes, mediumSize, programLength > 0 && program[0] == 0xFF);
    const FuzzMedium* source = medium.get();
    Events events;
    auto* loader = new InputMediaLoader(&player, &registry, std::move(medium));
    loader->setEvents(&events);
    std::vector<uint8_t> buffer;
    bool gone = false;
    for (size_t pc = 0; pc < programLength && !gone; ++pc) {
        switch (program[pc] & 7) {
        case 0:
            loader->open();
            break;
        case 1:
            loader->close();
            break;
        case 2:
        case 3:
            player.drain();
            break;
        case 4: {
            const uint32_t count = pc + 1 < programLength ? uint32_t(program[++pc]) * 97 : 1;
            // Released bytes only grow while nothing else reads: a read within them succeeds.
            const uint32_t available = loader->bytesAvailable();
            const uint32_t position = loader->readPosition();
            buffer.assign(count, 0);
            const bool read = loader->read(buffer.data(), count);
            if (!read && count > 0 && count <= available)
                std::abort();
            if (read && count > 0
                && (uint64_t(position) + count > source->bytes().size()
                    || std::memcmp(buffer.data(), source->bytes().data() + position, count) != 0))
                std::abort();
            break;
        }
        case 5:
            if (loader->bytesAvailable() > source->bytes().size())
                std::abort();
            break;
        case 6:
            std::this_thread::yield();
            break;
        case 7:
            loader->streamGone();
            gone = true;
            break;
        }
    }
    if (!gone)
        loader->streamGone();
    player.drain();
    // The registry deletes the loader once its thread has ended; a notification its thread posted
    // while the stream went is handled first.
    while (!loader->isFinished())
        std::this_thread::yield();
    player.drain();
    registry.reapFinished(&player);
    return 0;
}
