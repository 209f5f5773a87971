// libFuzzer target: arbitrary bytes read as a group link hello. Every view the reader hands out must
// lie inside the input; a hello that reads must build again from its parts and read back the same.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/OverlayManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool inside(const uint8_t* view, uint32_t length, const uint8_t* begin, size_t size)
{
    return !view || (view >= begin && view + length <= begin + size);
}

bool same(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength)
{
    return aLength == bLength && (!aLength || std::memcmp(a, b, aLength) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    ensureFlowHeap();
    if (size > 4096)
        return 0;
    // A private copy, so that reading one byte past the input is caught.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    LinkHello hello;
    if (parseLinkHello(bytes, static_cast<uint32_t>(size), &hello)) {
        if (!hello.hasGroupId || !inside(hello.groupId, hello.groupIdLength, bytes, size)
            || !inside(hello.authenticator, hello.authenticatorLength, bytes, size)
            || !inside(hello.peerId, hello.peerIdLength, bytes, size))
            std::abort();
        DataBuffer groupId;
        DataBuffer built;
        if (!groupId.append(hello.groupId, hello.groupIdLength)
            || !NeighborLink::buildHello(&groupId, hello.hasAuthenticator ? hello.authenticator : nullptr,
                hello.authenticatorLength, hello.hasPeerId ? hello.peerId : nullptr, hello.peerIdLength, &built))
            std::abort();
        LinkHello again;
        if (!parseLinkHello(built.data(), built.length(), &again)
            || !same(again.groupId, again.groupIdLength, hello.groupId, hello.groupIdLength)
            || again.hasAuthenticator != hello.hasAuthenticator || again.hasPeerId != hello.hasPeerId
            || !same(again.authenticator, again.authenticatorLength, hello.authenticator, hello.authenticatorLength)
            || !same(again.peerId, again.peerIdLength, hello.peerId, hello.peerIdLength))
            std::abort();
    }
    std::free(bytes);
    return 0;
}
