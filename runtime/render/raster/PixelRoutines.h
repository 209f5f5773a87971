#pragma once

#include <array>
#include <cstdint>

namespace tapestry {

// Small pixel and angle utilities shared by the renderers, the filters and the bitmap kernels.
// Pixels are 32-bit ARGB (alpha in bits 24-31).

// 65280 / i for i = 1..255 and 0 for 0: channel * entry >> 8 undoes premultiplication by alpha i.
extern const std::array<uint32_t, 256> UnpremultiplyTable;

// Each channel times alpha / 255, correctly rounded; alpha 0 gives 0 and alpha 255 the pixel itself.
uint32_t multiplyPixelByAlpha(uint32_t pixel, uint32_t alpha);
// Each colour channel c becomes (c * UnpremultiplyTable[alpha] + 127) >> 8, kept to 8 bits; alpha
// unchanged. Pixel 0 and opaque pixels come back unchanged.
uint32_t unpremultiplyPixel(uint32_t pixel);
// The angle reduced modulo 360 (NaN for infinities), times 3.141592653589793 / 180.
double degreesToRadians(double angle);

// One row of a pixel conversion: count pixels from source to destination. The destination row index
// and column only feed the ordered dither of the 16-bit converters.
struct RowConvertRecord {
    void* destination = nullptr;
    const void* source = nullptr;
    int32_t count = 0;
    int32_t row = 0;
    int32_t column = 0;
};
using RowConverter = void (*)(const RowConvertRecord& record);

// Every 32-bit pixel stored as source | 0xff000000; written to run 16 pixels per step once the
// destination is 16-byte aligned.
void copyRowOpaqueSimd(const RowConvertRecord& record);
// Premultiplied source over destination. Runs of source alpha 0 are skipped and runs of alpha 255
// copied; elsewhere, 8 pixels at a time while 8 remain, every channel (alpha included) becomes
// source c + saturate8((destination c * (256 - sa)) >> 8), the sum wrapping in 8 bits.
void blendRowSrcOverSimd(const RowConvertRecord& record);

// The inner step of the transposing box blur. The running sums S of the four channels are 16-bit and
// wrap; sums13 holds channel 1 (low half) and channel 3, sums02 channel 0 and channel 2 (channel k is
// byte k of a pixel). For output pixel i (0 .. count - 2 * radius - 1), with L = source[i] and
// E = source[i + 2 * radius]: out = S + enter * E - leave * L; S += (E << shift) - (L << shift) (a
// negative shift shifts right); each channel written is ((int16 out) * multiplier, 32 bits) >> 24.
// Pixel i goes to destination + i * stride bytes. The final sums are written back.
struct BoxBlurStepRecord {
    const uint32_t* source = nullptr;
    uint8_t* destination = nullptr;
    uint16_t enter = 0;
    uint16_t leave = 0;
    int32_t stride = 0;
    int32_t count = 0;
    int32_t radius = 0;
    uint32_t multiplier = 0;
    int16_t shift = 0;
    uint32_t sums13 = 0;
    uint32_t sums02 = 0;
};
void boxBlurStepSimd(BoxBlurStepRecord& record);

} // namespace tapestry
