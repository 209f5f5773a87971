/*
 * Converts UTF-8 to single-byte text in one pass, choosing by lead byte between copying, computing
 * the result from two bytes, and searching a 32-entry table whose index plus 0x80 is the result.
 * The buffer starts zero-filled, which supplies the terminator. Input that breaks off inside a
 * sequence ends the conversion there, and the text converted so far is returned.
 */
#include "runtime/foundation/platform/CodePages.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstdint>
#include <cstring>

namespace tapestry {

namespace {

// The UTF-8 sequences of Windows-1252 bytes 0x80-0x9F; the five bytes the code page leaves undefined
// stand for the C1 control characters of the same value.
constexpr const char* kWindows1252High[32] = {
    "\xE2\x82\xAC",
    "\xC2\x81",
    "\xE2\x80\x9A",
    "\xC6\x92",
    "\xE2\x80\x9E",
    "\xE2\x80\xA6",
    "\xE2\x80\xA0",
    "\xE2\x80\xA1",
    "\xCB\x86",
    "\xE2\x80\xB0",
    "\xC5\xA0",
    "\xE2\x80\xB9",
    "\xC5\x92",
    "\xC2\x8D",
    "\xC5\xBD",
    "\xC2\x8F",
    "\xC2\x90",
    "\xE2\x80\x98",
    "\xE2\x80\x99",
    "\xE2\x80\x9C",
    "\xE2\x80\x9D",
    "\xE2\x80\xA2",
    "\xE2\x80\x93",
    "\xE2\x80\x94",
    "\xCB\x9C",
    "\xE2\x84\xA2",
    "\xC5\xA1",
    "\xE2\x80\xBA",
    "\xC5\x93",
    "\xC2\x9D",
    "\xC5\xBE",
    "\xC5\xB8",
};

} // namespace

char* utf8ToWindows1252(const char* text)
{
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    // Never longer than the input.
    char* result = static_cast<char*>(tbgc::sysAlloc(length + 1, tbgc::kSysAllocZero));
    size_t out = 0;
    for (size_t i = 0; i < length;) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead < 0xC1) {
            result[out++] = static_cast<char>(lead);
            ++i;
            continue;
        }
        if (lead <= 0xC3) {
            if (i + 1 >= length)
                break;
            // For C3 A9, 0xC3 << 6 is 0x30C0, or-ing in 0x29 gives 0x30E9, and the cast keeps
            // 0xE9.
            result[out++] = static_cast<char>(static_cast<uint8_t>((lead << 6) | (text[i + 1] & 0x3F)));
            i += 2;
            continue;
        }
        size_t sequence = static_cast<size_t>(utf8SequenceLength(lead));
        if (i + sequence > length)
            break;
        char mapped = '?';
        for (int index = 0; index < 32; ++index) {
            const char* candidate = kWindows1252High[index];
            // Comparing lengths first keeps memcmp within the input, since the check above covers
            // only this sequence's bytes.
            if (std::strlen(candidate) == sequence && std::memcmp(candidate, text + i, sequence) == 0) {
                // E2 82 AC matches entry 0 and gives 0x80; E2 80 93 matches entry 22 and gives
                // 0x96.
                mapped = static_cast<char>(0x80 + index);
                break;
            }
        }
        result[out++] = mapped;
        i += sequence;
    }
    return result;
}

} // namespace tapestry
