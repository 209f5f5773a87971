/*
 * Uploads a packed colour through the implementation's float setter; on a little-endian machine
 * 0xFF804020 arrives as about 0.125, 0.251, 0.502, 1.0.
 */
#include "runtime/render/gpu/GPUProgramParameters.h"

#include <cstring>

namespace tapestry {

void GPUProgramParameters::setColour(int32_t reg, uint32_t packed)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &packed, sizeof bytes);
    constexpr float kByteScale = 0.003921569f;
    const float group[4]
        = { bytes[0] * kByteScale, bytes[1] * kByteScale, bytes[2] * kByteScale, bytes[3] * kByteScale };
    setFloatGroups(reg, group, 1);
}

} // namespace tapestry
