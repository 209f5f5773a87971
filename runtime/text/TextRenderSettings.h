#pragma once

#include <cstdint>

namespace tapestry {

class SObject;

// The text rendering settings of a text node: anti-aliasing type (0 normal, 1 advanced, 3 unset),
// grid fitting (0 none, 1 pixel, 2 subpixel, 7 unset), thickness and sharpness. The readers apply
// their defaults to unset values. Made with the system allocator and owned by the node's auxiliary
// record.
struct TextRenderSettings {
    static constexpr int32_t kAntiAliasUnset = 3;
    static constexpr int32_t kGridFitUnset = 7;

    int32_t antiAliasType;
    int32_t gridFitType;
    float thickness;
    float sharpness;
    // The node the record was made for and the id of its character then.
    SObject* node;
    uint16_t characterId;

    // A record with the unset values; null when memory runs out.
    static TextRenderSettings* create(SObject* node, uint16_t characterId);
    void release();
    // Takes the values from a text-settings body (a flags byte with the anti-aliasing type in bits 6-7
    // and the grid fitting in bits 3-5, then thickness and sharpness as little-endian floats, each 0
    // when the body ends before it). Without a body, or an empty one, the anti-aliasing type is 0 and
    // the grid fitting stays unset; a body whose first byte cannot be read sets both to 0.
    void readSettings(const uint8_t* body, int32_t length);
};

} // namespace tapestry
