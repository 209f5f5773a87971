// libFuzzer target: the older model's ID3 reading over untrusted sound data. The first byte picks the
// chunk size (1 to 256 bytes) of the streamed collection; the rest is the sound's data. It is fed to
// a sound's tag collection in chunks as a streaming sound arrives, as the whole file of a completed
// load and as the tail of a stream, each call evaluated as the sound class does; then every frame of
// the data's tag and of the gathered buffer is read and its text trimmed. Every input ends in frames
// or none: nothing may crash, read outside the input or the reader's buffers, allocate beyond what
// the tag's bytes can hold, or hang.
#include "runtime/media/Id3Reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace tapestry;

void readAll(const uint8_t* data, int32_t length)
{
    Id3Reader reader;
    if (reader.beginTag(data, length) <= 0)
        return;
    const char* id = nullptr;
    const char* text = "";
    for (int frames = 0; reader.nextFrame(&id, &text) && frames < 100000; ++frames) {
        std::string copy(text);
        trimId3Text(copy.data());
        if (id[4] != 0)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    const int32_t chunk = int32_t(data[0]) + 1;
    const uint8_t* sound = data + 1;
    const int32_t length = int32_t(size - 1);

    Id3Collection collection;
    Id3Collection::Before before;
    for (int32_t offset = 0; offset < length; offset += chunk) {
        const int32_t piece = length - offset < chunk ? length - offset : chunk;
        if (collection.collect(sound + offset, piece, Id3Collection::kStageStreamChunk, before))
            collection.notifyDue(before, sound, length);
    }
    if (length >= 128 && collection.collect(sound + length - 128, 128, Id3Collection::kStageStreamTail, before))
        collection.notifyDue(before, nullptr, 0);
    Id3Collection whole;
    if (whole.collect(sound, length, Id3Collection::kStageComplete, before))
        whole.notifyDue(before, sound, length);

    readAll(sound, length);
    if (collection.version2)
        readAll(collection.version2->bytes.data(), collection.version2->received);
    return 0;
}
