// libFuzzer target: the sound decoders over untrusted data. The first byte picks the decoder and
// the second its step (feed size or request size); the rest is the data: MP3 through Mp3Decoder fed
// in pieces (with moves of its input), MP3 records through Mp3StreamDecoder (sample count, seek and
// decode), a movie's MP3 stream as blocks of its own storage read by a stream channel's block state
// (each block continuing the bit stream of the one before; silence blocks, the end; raw and ADPCM
// streams the same way, their blocks all marked as after a jump), the header walk of the sample
// estimate, SWF ADPCM, Nellymoser frames through the codec and its record decoder,
// Speex packets, G.711 bytes and ID3 tags. Every input ends in samples, silence or a status: nothing
// may crash, read outside the input or the decoders' buffers, or hang.
#include "runtime/media/Id3Tags.h"
#include "runtime/media/Mp3Decoder.h"
#include "runtime/media/Mp3StreamDecoder.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundDecoders.h"
#include "runtime/media/StreamBlockQueue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tapestry;

void fuzzMp3Decoder(const uint8_t* data, size_t size, size_t step)
{
    Mp3Decoder decoder;
    std::vector<int16_t> out(2304);
    // The input is copied piece by piece into storage that is freed once the decoder no longer
    // uses it, so that a read of released bytes shows.
    std::vector<uint8_t>* block = nullptr;
    size_t position = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t written = 0, rate = 0, channels = 0;
        const int32_t status = decoder.decode(out.data(), int32_t(out.size() * 2), written, rate, channels);
        if (written < 0 || written > int32_t(out.size() * 2))
            abort();
        if (status != Mp3Decoder::kNeedMoreData)
            continue;
        if (position >= size)
            break;
        if (block && decoder.usesInput(block->data(), int32_t(block->size())))
            abort();
        delete block;
        const size_t n = std::min(step, size - position);
        block = new std::vector<uint8_t>(data + position, data + position + n);
        decoder.feed(int32_t(n), block->data());
        position += n;
        if (guard % 7 == 3) {
            auto* moved = new std::vector<uint8_t>(*block);
            decoder.rebaseInput(block->data(), int32_t(block->size()), moved->data());
            delete block;
            block = moved;
        }
    }
    delete block;
}

void fuzzRecord(uint16_t format, const uint8_t* data, size_t size, int32_t step, bool skipFirst)
{
    std::vector<uint8_t> copy(data, data + size);
    SoundFormat record;
    record.format = format;
    record.setDirectData(copy.data(), int32_t(copy.size()));
    record.estimateSamples();
    std::unique_ptr<SoundDecoder> decoder = createBuiltinSoundDecoder(record.codecValue());
    if (!decoder)
        return;
    decoder->setUp(&record, 1, 1);
    std::vector<int16_t> out(size_t(std::max(step, 1)) * 2);
    if (skipFirst)
        decoder->decode(nullptr, step * 3, 0);
    for (int call = 0; call < 200; ++call) {
        const int32_t n = decoder->decode(out.data(), step, 0);
        if (n < 0 || n > step)
            abort();
        if (n == 0 && decoder->conceal(out.data(), step) == 0)
            break;
    }
}

void fuzzStreamBlocks(uint16_t format, const uint8_t* data, size_t size, size_t step)
{
    // Each block in storage of its own, so that a read past a block or of an earlier block shows.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> blocks;
    StreamBlockQueue queue;
    // The channel's block state, with silence blocks for pulls that find nothing now and then.
    StreamBlockState state;
    state.retries = 40;
    const int64_t blockLength = size > 0 && data[0] % 3 == 0 ? 0 : 300;
    const int32_t channels = (format & 1) ? 2 : 1;
    std::vector<int16_t> out(size_t(1024) * 2);
    for (size_t position = 0;;) {
        if (position < size) {
            const size_t n = std::min(step, size - position);
            blocks.push_back(std::make_unique<std::vector<uint8_t>>(data + position, data + position + n));
            SoundFormat block;
            block.format = format;
            block.setDirectData(blocks.back()->data(), int32_t(n));
            block.sampleCount = uint32_t(data[position]) * 16;
            block.samplesPerMovieFrame = 1152;
            // Now and then a jump of the timeline starts the stream again, or a frame without a
            // block plays silence.
            queue.takeBlock(block, data[position] == 0x5A, false);
            if (data[position] == 0xA5)
                queue.takeSilence(blockLength);
            position += n;
        }
        if (position >= size)
            queue.markEnded();
        const int32_t n = queue.fill(state, out.data(), 1024, channels);
        if (n < 0 || n > 1024 || (state.ended && !queue.ended()))
            abort();
        if (position >= size && n == 0)
            break;
    }
}

void fuzzNellymoserFrames(const uint8_t* data, size_t size)
{
    NellyHandle* handle = nullptr;
    if (nellyCreateDecoder(&handle) != 0)
        return;
    int16_t pcm[256];
    for (size_t p = 0; p + 64 <= size; p += 64) {
        uint8_t bits[64];
        std::memcpy(bits, data + p, 64);
        NellyFrameIo io {};
        io.pcm = pcm;
        io.bits = bits;
        io.bitsLength = 64;
        io.readByte = uint16_t(data[p] % 64);
        io.readBit = uint8_t(data[p + 1] % 8);
        if (nellyDecode(handle, &io) != 0 || io.pcmCount != 256)
            abort();
    }
    nellyDestroyDecoder(&handle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 18)
        return 0;
    const uint8_t mode = data[0];
    const size_t step = size_t(data[1]) * 16 + 1;
    data += 2;
    size -= 2;
    switch (mode % 8) {
    case 0:
        fuzzMp3Decoder(data, size, step);
        break;
    case 1:
        // An MP3 record at each declared rate and channel count, decoded and sought.
        fuzzRecord(uint16_t(0x20 | (mode >> 4)), data, size, int32_t(step), mode & 8);
        fuzzStreamBlocks(uint16_t(0x22 | ((mode >> 4) & 0x0D)), data, size, step);
        break;
    case 2:
        fuzzRecord(uint16_t(0x10 | (mode >> 4)), data, size, int32_t(step), mode & 8);
        fuzzStreamBlocks(uint16_t(0x12 | ((mode >> 4) & 0x0D)), data, size, step);
        break;
    case 3:
        fuzzNellymoserFrames(data, size);
        fuzzRecord(uint16_t(0x60 | (mode >> 4)), data, size, int32_t(step), mode & 8);
        break;
    case 4:
        fuzzRecord(0xB2, data, size, int32_t(step), false);
        break;
    case 5:
        fuzzRecord((mode & 8) ? 0x72 : 0x82, data, size, int32_t(step), false);
        break;
    case 6:
        fuzzRecord(uint16_t(0x00 | (mode >> 4)), data, size, int32_t(step), mode & 8);
        fuzzStreamBlocks(uint16_t((mode >> 4) & 0x0F), data, size, step);
        break;
    default: {
        // ID3 tags: the v2 header and frames at the start, the v1 tag at the end.
        Id3v2Header header;
        readId3v2Header(data, int32_t(size), header);
        for (const Id3Frame& frame : readId3v2Frames(data, int32_t(size)))
            if (frame.id.size() != 4)
                abort();
        Id3v1Tag v1;
        readId3v1(data, int32_t(size), v1);
        if (size >= 4) {
            Mp3FrameInfo info;
            parseMp3FrameHeader(data, info);
        }
        break;
    }
    }
    return 0;
}
