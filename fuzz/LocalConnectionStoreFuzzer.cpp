// The local-connection block as another player could have left it: its header, mailbox and name
// list are the input's, and every store operation runs over it. Input: one control byte (the fill of
// the rest of the block and how far the clock moves), a 16-bit big-endian count M, M bytes laid from
// the block's start (header and mailbox) and the rest laid from the name list's start. Names and
// messages must be read inside the block, names listed as complete strings inside it, and the list
// must stay within the block after every change: never a crash, a read outside the block or a hang.

#include "runtime/net/LocalConnectionStore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tapestry::LocalConnectionStore;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class FuzzStore final : public LocalConnectionStore {
public:
    long lock() override { return ++m_depth; }
    long unlock() override { return m_depth > 0 ? --m_depth : 0; }
    uint32_t lockTime() const override { return now; }
    uint32_t staleLimit() const override { return 300; }
    uint32_t now = 0;

private:
    long m_depth = 0;
};

bool insideBlock(const uint8_t* block, const char* text)
{
    const uint8_t* at = reinterpret_cast<const uint8_t*>(text);
    if (at < block + LocalConnectionStore::kNamesOffset || at >= block + LocalConnectionStore::kBlockSize)
        return false;
    return std::memchr(at, 0, block + LocalConnectionStore::kBlockSize - at) != nullptr;
}

std::vector<std::string> listed(FuzzStore& store, const uint8_t* block)
{
    std::vector<std::string> names;
    for (const char* name : store.listNames(nullptr, nullptr)) {
        check(insideBlock(block, name));
        names.emplace_back(name);
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t control = data[0];
    size_t head = std::min<size_t>((size_t(data[1]) << 8) | data[2], size - 3);
    head = std::min(head, LocalConnectionStore::kNamesOffset);
    size_t names = std::min(size - 3 - head, LocalConnectionStore::kBlockSize - LocalConnectionStore::kNamesOffset);

    // The block is a heap block of its exact size, so that a read past it is seen.
    auto* block = static_cast<uint8_t*>(std::malloc(LocalConnectionStore::kBlockSize));
    std::memset(block, (control & 1) ? 0 : 'q', LocalConnectionStore::kBlockSize);
    std::memcpy(block, data + 3, head);
    std::memcpy(block + LocalConnectionStore::kNamesOffset, data + 3 + head, names);

    FuzzStore store;
    store.now = uint32_t(control >> 1) * 8;
    store.attach(block, false);

    const uint8_t* message;
    size_t length;
    if (store.peekMessage(&message, &length))
        check(message == block + LocalConnectionStore::kMessageOffset
            && length <= LocalConnectionStore::kMessageCapacity);
    char target[1024];
    if (store.readTargetName(target, sizeof target))
        check(std::strlen(target) < sizeof target);

    std::vector<std::string> before = listed(store, block);
    for (const std::string& name : before)
        store.getVersion(name.c_str(), control % 4);
    store.listNames("_", "x");
    store.expireMessage();

    // Changes of the list and the mailbox, each followed by a walk of what is left.
    const uint8_t post[] = { 2, 0, 4, 'c', 'h', 'a', 'n', 2, 0, 1, 'm' };
    store.postMessage(post, sizeof post, 10, 3, control % 3);
    store.addName("chan", control % 4, control % 3, '3');
    listed(store, block);
    store.postMessage(post, sizeof post, 11, 2, 0);
    if (!before.empty())
        store.removeName(before.front().c_str(), LocalConnectionStore::kAnyKind);
    store.removeName("chan", control % 4);
    listed(store, block);
    store.now += 1000;
    store.expireMessage();
    store.clearMessage();
    check(!store.peekMessage(&message, &length));
    listed(store, block);

    std::free(block);
    return 0;
}
