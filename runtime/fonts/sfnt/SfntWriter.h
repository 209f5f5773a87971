#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tapestry::fonts {

// Big-endian bytes of a font table being written.
class FontBytes {
public:
    FontBytes& u8(uint32_t value);
    FontBytes& u16(uint32_t value);
    FontBytes& s16(int32_t value) { return u16(static_cast<uint16_t>(value)); }
    FontBytes& u24(uint32_t value);
    FontBytes& u32(uint32_t value);
    FontBytes& tag(std::string_view fourCharacters);
    FontBytes& bytes(const std::vector<uint8_t>& more);
    FontBytes& text(std::string_view characters);
    // Overwrites two bytes written before.
    void patchU16(size_t at, uint32_t value);
    void patchU32(size_t at, uint32_t value);
    size_t size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Assembles one face's tables into an sfnt image: the table directory sorted by tag, each table
// padded to four bytes, checksums, and head's checksum adjustment.
class SfntWriter {
public:
    explicit SfntWriter(uint32_t version)
        : m_version(version)
    {
    }
    static constexpr uint32_t kTrueTypeVersion = 0x00010000;
    static constexpr uint32_t kCffVersion = 0x4F54544F; // "OTTO"

    void addTable(std::string_view tag, std::vector<uint8_t> bytes);
    std::vector<uint8_t> image() const;

private:
    struct Table {
        uint32_t tag;
        std::vector<uint8_t> bytes;
    };
    uint32_t m_version;
    std::vector<Table> m_tables;
};

} // namespace tapestry::fonts
