/*
 * Makes, frees and fills the anti-aliasing and grid-fitting record of a text node. The memory
 * comes from the system allocator, so a record must go back through release, never through delete.
 */
#include "runtime/text/TextRenderSettings.h"

#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>

namespace tapestry {

TextRenderSettings* TextRenderSettings::create(SObject* node, uint16_t characterId)
{
    auto* settings
        = static_cast<TextRenderSettings*>(tbgc::sysAlloc(sizeof(TextRenderSettings), tbgc::kSysAllocCanFail));
    if (!settings)
        return nullptr;
    *settings = { kAntiAliasUnset, kGridFitUnset, 0, 0, node, characterId };
    return settings;
}

void TextRenderSettings::release() { tbgc::sysFree(this); }

void TextRenderSettings::readSettings(const uint8_t* body, int32_t length)
{
    thickness = 0;
    sharpness = 0;
    if (length <= 0) {
        antiAliasType = 0;
        return;
    }
    if (!body) {
        antiAliasType = 0;
        gridFitType = 0;
        return;
    }
    // A first byte of 0x50 gives anti-aliasing type 1 and grid fitting 2.
    antiAliasType = body[0] >> 6;
    gridFitType = (body[0] >> 3) & 7;
    auto readFloat = [&](int32_t offset) {
        // A body of 7 bytes holds thickness (bytes 1 to 4) but not all of sharpness, which becomes
        // 0.
        if (length < offset + 4)
            return 0.0f;
        // Building the bits byte by byte works on hosts of either byte order and needs no
        // alignment of body.
        uint32_t bits = static_cast<uint32_t>(body[offset]) | static_cast<uint32_t>(body[offset + 1]) << 8
            | static_cast<uint32_t>(body[offset + 2]) << 16 | static_cast<uint32_t>(body[offset + 3]) << 24;
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    };
    thickness = readFloat(1);
    sharpness = readFloat(5);
}

} // namespace tapestry
