#pragma once

#include <cstdint>

namespace tapestry {

// The Nellymoser speech codec: frames of 256 mono 16-bit samples coded in 64 bytes (512 bits),
// whatever the sample rate. Reached only through the six functions below, which work on handles
// and answer a status (0 on success).

struct NellyHandle {
    uint32_t magic;
    // 10 encoder, 11 decoder.
    uint8_t kind;
    // The transform overlap carried from frame to frame (64 floats).
    float* state;
};

// One call's samples and coded buffer. The coded buffer is circular: a position that reaches
// bitsLength wraps to byte 0. Bits are packed least significant first.
struct NellyFrameIo {
    int16_t* pcm;
    uint16_t pcmCount;
    uint8_t* bits;
    uint16_t bitsLength;
    uint16_t readByte;
    uint8_t readBit;
    uint16_t writeByte;
    uint8_t writeBit;
};

namespace nelly {

constexpr uint32_t kMagic = 0xFACE;
constexpr uint8_t kEncoder = 10;
constexpr uint8_t kDecoder = 11;
constexpr int kSamples = 256;
constexpr int kFrameBytes = 64;

enum Status : uint16_t {
    kOk = 0,
    kNoMemory = 6000,
    kBadHandle = 6100,
    kNotEncoder = 6110,
    kNotDecoder = 6115,
    kNoPcm = 6125,
    kNoBits = 6130,
    kBadReadBit = 6135,
    kBadWriteBit = 6140,
    kBadReadByte = 6145,
    kBadWriteByte = 6150,
    kNoRecord = 6170,
};

// The bit allocation both sides derive from the 124 coefficient levels: bits per coefficient
// (0 to 6) and the unused detail bits of 198. Exposed for tests.
int allocateBits(const float* levels, int* bits);

} // namespace nelly

uint16_t nellyCreateEncoder(NellyHandle** slot);
uint16_t nellyCreateDecoder(NellyHandle** slot);
uint16_t nellyDestroyEncoder(NellyHandle** slot);
uint16_t nellyDestroyDecoder(NellyHandle** slot);
uint16_t nellyEncode(NellyHandle* handle, NellyFrameIo* io);
uint16_t nellyDecode(NellyHandle* handle, NellyFrameIo* io);

} // namespace tapestry
