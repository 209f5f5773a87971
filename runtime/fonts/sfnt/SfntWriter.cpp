/*
 * Builds big-endian table bytes and joins finished tables into one sfnt image. FontBytes appends
 * values and returns itself so that calls chain, and its patch methods only overwrite bytes
 * already written. SfntWriter collects tables in any order; image works on a sorted copy, so it
 * can be called again after more tables are added.
 */
#include "runtime/fonts/sfnt/SfntWriter.h"

#include <algorithm>

namespace tapestry::fonts {

FontBytes& FontBytes::u8(uint32_t value)
{
    m_bytes.push_back(static_cast<uint8_t>(value));
    return *this;
}

FontBytes& FontBytes::u16(uint32_t value) { return u8(value >> 8).u8(value); }

FontBytes& FontBytes::u24(uint32_t value) { return u8(value >> 16).u8(value >> 8).u8(value); }

FontBytes& FontBytes::u32(uint32_t value) { return u16(value >> 16).u16(value); }

FontBytes& FontBytes::tag(std::string_view fourCharacters)
{
    for (size_t i = 0; i < 4; ++i)
        u8(i < fourCharacters.size() ? static_cast<uint8_t>(fourCharacters[i]) : ' ');
    return *this;
}

FontBytes& FontBytes::bytes(const std::vector<uint8_t>& more)
{
    m_bytes.insert(m_bytes.end(), more.begin(), more.end());
    return *this;
}

FontBytes& FontBytes::text(std::string_view characters)
{
    for (char c : characters)
        u8(static_cast<uint8_t>(c));
    return *this;
}

void FontBytes::patchU16(size_t at, uint32_t value)
{
    m_bytes[at] = static_cast<uint8_t>(value >> 8);
    m_bytes[at + 1] = static_cast<uint8_t>(value);
}

void FontBytes::patchU32(size_t at, uint32_t value)
{
    patchU16(at, value >> 16);
    patchU16(at + 2, value);
}

namespace {

uint32_t tagValue(std::string_view text)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | (i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
    return value;
}

uint32_t checksum(const std::vector<uint8_t>& bytes, size_t from, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        // Bytes past the end count as zero, so the sum equals that of the padded table.
        for (size_t j = 0; j < 4; ++j)
            word = (word << 8) | (i + j < length ? bytes[from + i + j] : 0);
        sum += word;
    }
    return sum;
}

} // namespace

void SfntWriter::addTable(std::string_view tag, std::vector<uint8_t> bytes)
{
    m_tables.push_back(Table { tagValue(tag), std::move(bytes) });
}

std::vector<uint8_t> SfntWriter::image() const
{
    std::vector<Table> tables = m_tables;
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    uint32_t count = static_cast<uint32_t>(tables.size());
    uint32_t power = 1;
    uint32_t selector = 0;
    // Finds the largest power of two not above count. Ten tables give power 8 and selector 3, so
    // the header gets 128, 3 and 32.
    while (power * 2 <= count) {
        power *= 2;
        ++selector;
    }
    FontBytes out;
    out.u32(m_version).u16(count).u16(power * 16).u16(selector).u16(count * 16 - power * 16);
    size_t offset = 12 + 16 * static_cast<size_t>(count);
    size_t headOffset = 0;
    for (const Table& table : tables) {
        out.u32(table.tag).u32(checksum(table.bytes, 0, table.bytes.size()));
        out.u32(static_cast<uint32_t>(offset)).u32(static_cast<uint32_t>(table.bytes.size()));
        if (table.tag == tagValue("head"))
            headOffset = offset;
        // Rounds up to four, so 5 bytes take 8. The padding loop below must match this, or the
        // directory offsets would point to the wrong places.
        offset += (table.bytes.size() + 3) & ~size_t(3);
    }
    for (const Table& table : tables) {
        out.bytes(table.bytes);
        while (out.size() % 4)
            out.u8(0);
    }
    // Zero can mean no head table, since table data never starts before byte 12.
    if (headOffset) {
        out.patchU32(headOffset + 8, 0);
        // The field must be zero while the image is summed. The stored difference then makes the
        // whole image sum to 0xB1B0AFBA.
        out.patchU32(headOffset + 8, 0xB1B0AFBAu - checksum(out.data(), 0, out.size()));
    }
    return out.data();
}

} // namespace tapestry::fonts
