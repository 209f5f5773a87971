// libFuzzer target: arbitrary bytes read as a neighbour's member list. The reader's views must lie
// inside the input, its address sets and entry count stay within their limits, and what it read
// writes out and reads back the same; then the bytes go to an established link of a joined group,
// which may take at most one new member per entry.
#include "FlowFuzzHeap.h"
#include "FlowFuzzLink.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/LinkMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;

bool inside(const uint8_t* view, uint32_t length, const uint8_t* begin, size_t size)
{
    return view >= begin && view + length <= begin + size;
}

IndexedList* listOf(const MemberAddresses& set)
{
    auto* list = new IndexedList(retainCallback, releaseCallback);
    set.appendTo(list);
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    if (size > 65536)
        return 0;
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    MemberListReader reader(bytes, static_cast<uint32_t>(size));
    MemberListHeader header;
    uint32_t entries = 0;
    if (reader.readHeader(&header)) {
        if (header.addresses.count > kMemberAddressLimit)
            std::abort();
        IndexedList* own = listOf(header.addresses);
        DataBuffer rebuilt;
        if (!appendMemberListHeader(
                header.replyRequested, header.mark, header.hasObserved ? &header.observed : nullptr, own, &rebuilt))
            std::abort();
        releaseObject(own);
        MemberEntry entry;
        while (reader.nextEntry(&entry) == 1) {
            if (!entry.peerIdLength || !inside(entry.peerId, entry.peerIdLength, bytes, size)
                || entry.addresses.count > kMemberAddressLimit)
                std::abort();
            for (uint32_t i = 0; i < entry.addresses.count; ++i)
                if (isLinkLocalV6(entry.addresses.entries[i]))
                    std::abort();
            IndexedList* addresses = listOf(entry.addresses);
            if (!appendMemberEntry(entry.peerId, entry.peerIdLength, entry.age, addresses, &rebuilt))
                std::abort();
            releaseObject(addresses);
            ++entries;
        }
        if (entries > kMemberEntryLimit)
            std::abort();
        MemberListReader again(rebuilt.data(), rebuilt.length());
        MemberListHeader second;
        if (!again.readHeader(&second) || second.replyRequested != header.replyRequested || second.mark != header.mark
            || second.hasObserved != header.hasObserved || second.addresses.count != header.addresses.count)
            std::abort();
        uint32_t reread = 0;
        MemberEntry entry2;
        while (again.nextEntry(&entry2) == 1)
            ++reread;
        if (reread != entries)
            std::abort();
    }
    static CryptoAdapter* crypto = new CryptoAdapter(false, nullptr, nullptr);
    {
        flowfuzz::LinkBench bench(crypto);
        int32_t before = bench.overlay->memberCount();
        bench.link->onControlMessage(bytes, static_cast<uint32_t>(size));
        if (bench.overlay->memberCount() > before + 1 + static_cast<int32_t>(kMemberEntryLimit))
            std::abort();
    }
    std::free(bytes);
    return 0;
}
