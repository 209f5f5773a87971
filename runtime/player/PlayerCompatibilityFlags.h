#pragma once

#include <cstdint>

namespace tapestry {

// The player's 48 version-compatibility flags of a content version, kept beside the VM's: a 32-bit
// word and a 16-bit word. Code tests them by bit; each level turns on the flags of the levels below
// it and its own.
struct PlayerCompatibilityFlags {
    uint32_t word = 0;
    uint16_t half = 0;

    friend bool operator==(const PlayerCompatibilityFlags&, const PlayerCompatibilityFlags&) = default;
};

// Bit 14 of the word: "allComplete" is broadcast to the targets that asked for it.
constexpr uint32_t kPlayerFlagAllComplete = 1u << 14;

// The text engine's switches of the word. Bit 2: a graphic element without a graphic still takes
// its character's place in the paragraph. Bit 16: characters of symbol fonts are mapped to the
// fonts' symbol characters before the paragraph is analysed. Bit 19: a tab is at least one pixel
// wide. Bit 25: the line compatibility flag (each line keeps whether it is off).
constexpr uint32_t kPlayerFlagEmptyGraphicsTakePlace = 1u << 2;
constexpr uint32_t kPlayerFlagEarlyGlyphMapping = 1u << 16;
constexpr uint32_t kPlayerFlagMinimumTabWidth = 1u << 19;
constexpr uint32_t kPlayerFlagLineCompatibility = 1u << 25;

// Bit 1 of the half word, read by scripts through watson(3109405): Vector3D.angleBetween clamps its
// cosine to [-1, 1].
constexpr uint16_t kPlayerHalfClampAngleCosine = 1u << 1;
constexpr int32_t kWatsonClampAngleCosine = 3109405;

// The answer of the top-level function watson: one switch of the flags by its id, false for any
// other id.
constexpr bool watsonSwitch(const PlayerCompatibilityFlags& flags, int32_t id)
{
    return id == kWatsonClampAngleCosine && (flags.half & kPlayerHalfClampAngleCosine);
}

// The flags of a level (levels 1 and below set nothing; 12, 14, 15 and 16 add nothing to the level
// below them; 17 and above set all 48).
constexpr PlayerCompatibilityFlags playerCompatibilityFlags(int32_t level)
{
    PlayerCompatibilityFlags flags;
    if (level >= 2)
        flags.word = 0x3f;
    if (level >= 3)
        flags.word = 0x7f;
    if (level >= 4)
        flags.word = 0x7ffff;
    if (level >= 5)
        flags.word = 0x7ffffff;
    if (level >= 6) {
        flags.word = 0xffffffffu;
        flags.half = 0x1;
    }
    const struct {
        int32_t level;
        uint16_t half;
    } halves[] = { { 7, 0x1f }, { 8, 0x7f }, { 9, 0xff }, { 10, 0x3ff }, { 11, 0x7ff }, { 13, 0xfff }, { 17, 0x1fff } };
    for (const auto& step : halves) {
        if (level >= step.level)
            flags.half = step.half;
    }
    return flags;
}

} // namespace tapestry
