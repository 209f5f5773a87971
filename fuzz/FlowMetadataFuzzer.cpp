// libFuzzer target: arbitrary bytes read as a flow's metadata, by the codec with and without group
// flows. What decodes must encode again to the same signature and value, read back equal, and the
// decode must never read past the input.
#include "FlowFuzzHeap.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/FlowMetadata.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(tapestry::NetFlowMetadataCodec& codec, const uint8_t* bytes, uint32_t size)
{
    using namespace tapestry;
    FlowMetadata* metadata = nullptr;
    if (!codec.decode(bytes, size, &metadata))
        return;
    if (!metadata || size < 2)
        std::abort();
    uint8_t* encoded = nullptr;
    uint32_t length = 0;
    if (!codec.encode(metadata, &encoded, &length) || length < 2 || std::memcmp(encoded, bytes, 2) != 0)
        std::abort();
    FlowMetadata* again = nullptr;
    if (!codec.decode(encoded, length, &again) || again->kind() != metadata->kind()
        || again->flag() != metadata->flag())
        std::abort();
    uint32_t a = 0, b = 0;
    bool hasA = metadata->value(&a);
    bool hasB = again->value(&b);
    if (hasA != hasB || a != b)
        std::abort();
    tbgc::runtimeFree(encoded);
    codec.release(again);
    codec.release(metadata);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    if (size > 64)
        return 0;
    // A private copy, so that reading one byte past the input is caught.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    tapestry::NetFlowMetadataCodec groups(true);
    tapestry::NetFlowMetadataCodec plain(false);
    check(groups, bytes, static_cast<uint32_t>(size));
    check(plain, bytes, static_cast<uint32_t>(size));
    std::free(bytes);
    return 0;
}
