/*
 * Looks up, walks and decodes the strings of a font's name table, and on top of that reports a
 * face's family names and tests its version string for one font tool. Lookups go through a header
 * check first, then read 12-byte records and test that a string lies inside the block before
 * handing out a pointer to it. Those pointers lead into the mapped table, so the face operations
 * unmap only after the last string was decoded or copied. Malformed data is reported through
 * errorWord, while a name that is simply absent gives null without an error.
 */
#include "runtime/fonts/sfnt/FontNames.h"

#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontTable.h"

#include <cstring>
#include <string_view>

namespace tapestry::fonts {

namespace {

// Mac OS Roman 0x80 to 0xFF, with 0xBD as the Ohm sign and 0xF0 in the private use area.
constexpr uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, //
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, //
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, //
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, //
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, //
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, //
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, //
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8, //
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, //
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, //
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, //
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, //
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, //
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, //
    0xE0F0, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, //
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, //
};

uint32_t u16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

// The header check: the block holds its records.
bool readNameHeader(int32_t& errorWord, const NameBlock& block, uint32_t& count, uint32_t& strings)
{
    // The header takes 6 bytes: two not read here, the record count and the offset of the string
    // area, each 16 bits.
    if (block.length <= 5 || !block.bytes) {
        setFontError(errorWord, 1, kModuleName, kErrorMalformed);
        return false;
    }
    count = u16(block.bytes + 2);
    strings = u16(block.bytes + 4);
    // 10 records need 10 * 12 + 6 = 126 bytes. This test is what lets recordAt read without a
    // bounds check of its own.
    if (static_cast<uint64_t>(count) * 12 + 6 > block.length) {
        setFontError(errorWord, 2, kModuleName, kErrorMalformed);
        return false;
    }
    return true;
}

struct NameRecord {
    uint32_t platform;
    uint32_t encoding;
    uint32_t language;
    uint32_t nameId;
    uint32_t length;
    uint32_t offset;
};

// The index must be below the count that readNameHeader accepted. Record 2 starts at byte 6 + 12 *
// 2 = 30.
NameRecord recordAt(const NameBlock& block, uint32_t index)
{
    const uint8_t* p = block.bytes + 6 + 12 * index;
    return NameRecord { u16(p), u16(p + 2), u16(p + 4), u16(p + 6), u16(p + 8), u16(p + 10) };
}

bool stringFits(const NameBlock& block, uint32_t strings, const NameRecord& record)
{
    // The record's offset counts from the string area, not from the block. A string that ends
    // exactly at the block's end still fits: 100 + 20 + 30 fits in a block of 150 bytes but not in
    // one of 149.
    return static_cast<uint64_t>(strings) + record.offset + record.length <= block.length;
}

// The index of the first record equal in all four keys, or -1.
int64_t findNameRecord(const NameBlock& block, int32_t& errorWord, uint32_t platform, uint32_t encoding,
    uint32_t language, uint32_t nameId)
{
    uint32_t count;
    uint32_t strings;
    // An error already pending also gives -1, so a caller that chains lookups finds nothing more
    // after the first failure. The scan is linear and does not rely on sorted records.
    if (errorWord || !readNameHeader(errorWord, block, count, strings))
        return -1;
    for (uint32_t i = 0; i < count; ++i) {
        NameRecord record = recordAt(block, i);
        if (record.platform == platform && record.encoding == encoding && record.language == language
            && record.nameId == nameId)
            return i;
    }
    return -1;
}

} // namespace

const uint8_t* findNameString(const NameBlock& block, int32_t& errorWord, uint32_t platform, uint32_t encoding,
    uint32_t language, uint32_t nameId, uint32_t& outLength)
{
    outLength = 0;
    int64_t index = findNameRecord(block, errorWord, platform, encoding, language, nameId);
    if (index < 0)
        return nullptr;
    // An index of 0 or more means the header passed its check, so the record and the string offset
    // can be read again without another test.
    NameRecord record = recordAt(block, static_cast<uint32_t>(index));
    uint32_t strings = u16(block.bytes + 4);
    if (!stringFits(block, strings, record)) {
        setFontError(errorWord, kErrorMalformed);
        return nullptr;
    }
    // The string is not zero-terminated, so outLength is its only bound. An empty string gives a
    // non-null pointer with length 0, unlike a missing one.
    outLength = record.length;
    return block.bytes + strings + record.offset;
}

int32_t enumerateNameRecords(
    int32_t& errorWord, const NameBlock& block, uint32_t nameIdFilter, NameRecordCallback callback, void* user)
{
    uint32_t count;
    uint32_t strings;
    // A pending error does not stop the walk, unlike in findNameRecord. A malformed header returns
    // 1 just as a complete walk does, so only errorWord tells them apart; 0 is kept for a stop by
    // the callback.
    if (!readNameHeader(errorWord, block, count, strings))
        return 1;
    for (uint32_t i = 0; i < count; ++i) {
        NameRecord record = recordAt(block, i);
        // The filter comes before the bounds test, so a bad string under another name ID does not
        // end the walk. Records before a bad one have already reached the callback.
        if (nameIdFilter != 0xFFFF && record.nameId != nameIdFilter)
            continue;
        if (!stringFits(block, strings, record)) {
            setFontError(errorWord, 3, kModuleName, kErrorMalformed);
            return 1;
        }
        if (callback(record.platform, record.encoding, record.language, record.nameId,
                block.bytes + strings + record.offset, record.length, user)
            == 0)
            return 0;
    }
    return 1;
}

int32_t decodeNameString(const uint8_t* bytes, uint32_t byteLength, bool macRoman, uint16_t* out, int32_t capacity)
{
    // Mac Roman gives one unit per byte and UTF-16BE one per two bytes, where an odd last byte is
    // dropped: 7 bytes make 3 units.
    uint32_t units = macRoman ? byteLength : byteLength / 2;
    // The count is returned as an int32, so a larger one is clipped and nothing is decoded.
    if (units > 0x7FFFFFFFu)
        return 0x7FFFFFFF;
    // The comparison is signed and 64 bits wide, so a negative capacity fits nothing but does not
    // turn into a huge one. The caller must compare the result with its capacity to know whether
    // out was written.
    if (out && static_cast<int64_t>(units) <= capacity) {
        for (uint32_t i = 0; i < units; ++i) {
            if (macRoman)
                out[i] = bytes[i] < 128 ? bytes[i] : kMacRoman[bytes[i] - 128];
            else
                out[i] = static_cast<uint16_t>(u16(bytes + 2 * i));
        }
    }
    return static_cast<int32_t>(units);
}

// ---- Face operations ----

namespace {

// State shared by the direct delivery, the enumeration callback and the Mac fallback of one
// familyNames call. The buffer is reused, so each decoded name overwrites the one before.
struct FamilyDelivery {
    int32_t& errorWord;
    FamilyNameCallback* client;
    int32_t bold;
    int32_t italic;
    // The record delivered first, (3, skipEncoding, 1033), is the first of its keys: it is not delivered again.
    int32_t skipEncoding = -1;
    // Counts only names handed to the client, not those skipped for length; zero is what allows
    // the Mac fallback.
    int32_t delivered = 0;
    // The client's last answer, or 1 when it was never called.
    int32_t result = 1;
    uint16_t buffer[kMaxNameUnits] = {};
};

// Decodes and hands one name to the client; a name too long is skipped. Returns the client's answer.
int32_t deliverName(FamilyDelivery& delivery, const uint8_t* bytes, uint32_t length, bool macRoman)
{
    int32_t units = decodeNameString(bytes, length, macRoman, delivery.buffer, kMaxNameUnits);
    // Answering 1 keeps the enumeration going. A name of 513 units was not written to the buffer,
    // and it does not count as delivered.
    if (units > kMaxNameUnits)
        return 1;
    ++delivery.delivered;
    int32_t answer = delivery.client->deliver(delivery.client, delivery.buffer, units, delivery.bold, delivery.italic);
    // Any answer but 0 or 1 is recorded as an error and then treated as 1, so it does not stop the
    // deliveries.
    if (answer != 0 && answer != 1) {
        setFontError(delivery.errorWord, 6, kModuleFace, kErrorInvalidArgument);
        answer = 1;
    }
    delivery.result = answer;
    return answer;
}

} // namespace

int32_t FontFace::familyNames(int32_t& errorWord, FamilyNameCallback* callback)
{
    FontTable* table = nameTable();
    if (!table || !callback)
        return 1;
    FontBlock mapped;
    // -1 asks for the whole table. Mapping errors stay in mapError, so a face whose name table
    // can't be mapped, or is empty, returns 1 and leaves errorWord alone.
    mapped.length = -1;
    int32_t mapError = 0;
    table->mapBlock(mapError, mapped);
    if (mapError || !mapped.bytes) {
        table->unmapBlock(mapped);
        return 1;
    }
    NameBlock block { mapped.bytes, static_cast<uint32_t>(mapped.length) };
    // Bit 0 of macStyle gives bold and bit 1 italic: a style of 3 sets both, a style of 2 only
    // italic.
    FamilyDelivery delivery { errorWord, callback, static_cast<int32_t>(macStyle() & 1),
        static_cast<int32_t>((macStyle() >> 1) & 1) };
    uint32_t length = 0;
    int32_t firstEncoding = 1;
    // The name under language 1033 goes first, whatever its place in the table, with encoding 1
    // preferred to encoding 0.
    const uint8_t* first = findNameString(block, errorWord, 3, 1, 1033, 1, length);
    if (!first) {
        firstEncoding = 0;
        first = findNameString(block, errorWord, 3, 0, 1033, 1, length);
    }
    if (first) {
        delivery.skipEncoding = firstEncoding;
        if (deliverName(delivery, first, length, false) == 0) {
            table->unmapBlock(mapped);
            return 0;
        }
    }
    // The lambda captures nothing, because it must convert to a plain function pointer; its state
    // travels through user.
    int32_t ran = enumerateNameRecords(
        errorWord, block, 1,
        [](uint32_t platform, uint32_t encoding, uint32_t language, uint32_t, const uint8_t* bytes, uint32_t byteLength,
            void* user) -> int32_t {
            auto& d = *static_cast<FamilyDelivery*>(user);
            if (platform != 3 || (encoding != 0 && encoding != 1))
                return 1;
            // Skips the record already handled above. Clearing skipEncoding limits this to one
            // record, so a later duplicate with the same keys is still delivered.
            if (language == 1033 && static_cast<int32_t>(encoding) == d.skipEncoding) {
                d.skipEncoding = -1;
                return 1;
            }
            return deliverName(d, bytes, byteLength, false);
        },
        &delivery);
    // Only when the client did not stop the walk and no platform 3 name reached it is the Mac
    // Roman name tried.
    if (ran && delivery.delivered == 0) {
        const uint8_t* mac = findNameString(block, errorWord, 1, 0, 0, 1, length);
        if (mac)
            deliverName(delivery, mac, length, true);
    }
    table->unmapBlock(mapped);
    return delivery.result;
}

namespace {

// "OTF" + version + ";PS" + version + ";Core 1.0." + '2' or '3' + a digit.
bool passesToolTestA(std::string_view s)
{
    // Traced with "OTF1;PS2;Core 1.0.25": the semicolons are at 4 and 8, "PS" starts at 5, and the
    // two digits tested are at 18 and 19. Text after them is ignored.
    if (s.substr(0, 3) != "OTF" || s.size() < 4 || s[3] == ';')
        return false;
    size_t semicolon = s.find(';', 3);
    if (semicolon == std::string_view::npos || s.substr(semicolon + 1, 2) != "PS")
        return false;
    size_t afterPs = semicolon + 3;
    if (afterPs >= s.size() || s[afterPs] == ';')
        return false;
    semicolon = s.find(';', afterPs);
    constexpr std::string_view kCore = "Core 1.0.";
    if (semicolon == std::string_view::npos || s.substr(semicolon + 1, kCore.size()) != kCore)
        return false;
    size_t at = semicolon + 1 + kCore.size();
    if (at + 1 >= s.size() || (s[at] != '2' && s[at] != '3'))
        return false;
    return s[at + 1] >= '0' && s[at + 1] <= '9';
}

// "Core" + at least one character, then ";typeloom.lib" + at least one character.
bool passesToolTestB(std::string_view s)
{
    size_t core = s.find("Core");
    if (core == std::string_view::npos || core + 4 >= s.size())
        return false;
    // Only the first semicolon after the first "Core" is looked at, so "Core 1;x;typeloom.lib5"
    // does not pass.
    size_t semicolon = s.find(';', core + 4);
    constexpr std::string_view kTool = "typeloom.lib";
    if (semicolon == std::string_view::npos || s.substr(semicolon + 1, kTool.size()) != kTool)
        return false;
    return semicolon + 1 + kTool.size() < s.size();
}

} // namespace

int32_t FontFace::isTypeloomBuilt()
{
    // 0 and 1 are settled answers; any other value means the test has not run yet.
    if (m_fontToolFlag == 0 || m_fontToolFlag == 1)
        return m_fontToolFlag;
    // Set before the work, so a missing table, a failed mapping or a failed allocation leaves 0 as
    // the lasting answer and is not tried again.
    m_fontToolFlag = 0;
    FontTable* table = nameTable();
    if (!table)
        return 0;
    int32_t privateError = 0;
    FontBlock mapped;
    mapped.length = -1;
    table->mapBlock(privateError, mapped);
    if (!privateError && mapped.bytes) {
        NameBlock block { mapped.bytes, static_cast<uint32_t>(mapped.length) };
        uint32_t length = 0;
        const uint8_t* version = findNameString(block, privateError, 1, 0, 0, 5, length);
        if (version && !privateError && length >= 16) {
            // The string in the table has no terminator, so the copy gets one. strlen then cuts
            // the text at the first zero byte, if the string holds one.
            auto* copy = static_cast<char*>(m_memory.allocate(length + 1));
            if (copy) {
                std::memcpy(copy, version, length);
                copy[length] = 0;
                std::string_view text(copy, std::strlen(copy));
                m_fontToolFlag = passesToolTestA(text) || passesToolTestB(text) ? 1 : 0;
                m_memory.release(copy);
            }
        }
    }
    table->unmapBlock(mapped);
    return m_fontToolFlag;
}

} // namespace tapestry::fonts
