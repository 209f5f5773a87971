#pragma once

#include <cstdint>

namespace mvmplus {

// Readers of ABC encodings over bytes that the ABC reader has already checked (the reader's own
// reads are bounds-checked). u30 and u32: 1 to 5 bytes, 7 bits each, least significant first.
inline uint32_t readU32(const uint8_t*& position)
{
    const uint8_t* p = position;
    uint32_t result = p[0];
    if (!(result & 0x80)) {
        position = p + 1;
        return result;
    }
    result = (result & 0x7f) | (uint32_t(p[1]) << 7);
    if (!(result & 0x4000)) {
        position = p + 2;
        return result;
    }
    result = (result & 0x3fff) | (uint32_t(p[2]) << 14);
    if (!(result & 0x200000)) {
        position = p + 3;
        return result;
    }
    result = (result & 0x1fffff) | (uint32_t(p[3]) << 21);
    if (!(result & 0x10000000)) {
        position = p + 4;
        return result;
    }
    result = (result & 0xfffffff) | (uint32_t(p[4] & 0x0f) << 28);
    position = p + 5;
    return result;
}

// The kinds of trait records (the low four bits of a trait's kind byte), each with the name the ABC
// reader's verbose dump gives it. Kind 5 is none: the reader refuses it (error 1045).
#define MVMPLUS_FOR_EACH_TRAIT_KIND(V)                                                                                 \
    V(kTraitSlot, 0, "slot")                                                                                           \
    V(kTraitMethod, 1, "method")                                                                                       \
    V(kTraitGetter, 2, "getter")                                                                                       \
    V(kTraitSetter, 3, "setter")                                                                                       \
    V(kTraitClass, 4, "class")                                                                                         \
    V(kTraitConst, 6, "const")

enum TraitKind : uint8_t {
#define MVMPLUS_TRAIT_KIND_ENUMERATOR(kind, code, name) kind = code,
    MVMPLUS_FOR_EACH_TRAIT_KIND(MVMPLUS_TRAIT_KIND_ENUMERATOR)
#undef MVMPLUS_TRAIT_KIND_ENUMERATOR
};
// The attributes of a trait (the high four bits of its kind byte).
constexpr uint8_t kTraitAttrFinal = 0x10;
constexpr uint8_t kTraitAttrOverride = 0x20;
constexpr uint8_t kTraitAttrMetadata = 0x40;

inline uint32_t readU30(const uint8_t*& position) { return readU32(position); }
inline void skipU30(const uint8_t*& position, uint32_t count = 1)
{
    while (count--)
        readU32(position);
}

} // namespace mvmplus
