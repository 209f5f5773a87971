#pragma once

#include <cstdint>

namespace tapestry::fonts {

// The name table's bytes, mapped whole.
struct NameBlock {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
};

// Strings longer than this many UTF-16 units are not delivered.
constexpr int32_t kMaxNameUnits = 512;

// The string of the first record equal in all four keys, or null (a string outside the block sets 7).
const uint8_t* findNameString(const NameBlock& block, int32_t& errorWord, uint32_t platform, uint32_t encoding,
    uint32_t language, uint32_t nameId, uint32_t& outLength);

// callback(platform, encoding, language, nameId, bytes, byteLength, user) answers 0 to stop.
using NameRecordCallback = int32_t (*)(uint32_t platform, uint32_t encoding, uint32_t language, uint32_t nameId,
    const uint8_t* bytes, uint32_t length, void* user);
// Visits the records whose name ID passes the filter (0xFFFF: all); 1 when all were visited, 0 when
// the callback stopped.
int32_t enumerateNameRecords(
    int32_t& errorWord, const NameBlock& block, uint32_t nameIdFilter, NameRecordCallback callback, void* user);

// Decodes UTF-16BE, or Mac OS Roman bytes; returns the units needed and writes them only when they fit.
int32_t decodeNameString(const uint8_t* bytes, uint32_t byteLength, bool macRoman, uint16_t* out, int32_t capacity);

} // namespace tapestry::fonts
