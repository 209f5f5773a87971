/*
 * Builds a complete gzip member in memory: header, optional fields, raw deflate data and an
 * eight-byte trailer. The caller sets the fields first and then calls make() for bytes or text()
 * for the same bytes in a string. Neither call changes the maker, so one maker can pack several
 * contents. With both deltas left at zero the trailer matches the content.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry::test {

// A gzip member (RFC 1952) written by hand around zlib's raw deflate, so that tests choose its
// optional fields and can spoil its checks.
struct GzipMaker {
    std::string name; // FNAME when not empty
    std::string comment; // FCOMMENT when not empty
    // Its length is written in two bytes, so it can hold at most 65535 bytes.
    std::string extra; // FEXTRA when not empty
    bool headerCrc = false; // FHCRC
    // The sum wraps at 32 bits; any value but zero makes the stored checksum disagree with the
    // content.
    uint32_t crcDelta = 0; // added to the trailer's CRC-32
    uint32_t sizeDelta = 0; // added to the trailer's ISIZE

    std::vector<uint8_t> make(const std::string& content) const
    {
        // Each bit announces a field written below, so the two must agree. A name with a header
        // checksum, for example, gives 0x0a.
        uint8_t flags = (name.empty() ? 0 : 0x08) | (comment.empty() ? 0 : 0x10) | (extra.empty() ? 0 : 0x04)
            | (headerCrc ? 0x02 : 0);
        std::vector<uint8_t> out { 0x1f, 0x8b, 8, flags, 0, 0, 0, 0, 0, 3 };
        // The format fixes the order: extra field, name, comment, header checksum. The length goes
        // low byte first, so 300 bytes are announced as 0x2c 0x01.
        if (!extra.empty()) {
            out.push_back(static_cast<uint8_t>(extra.size() & 0xff));
            out.push_back(static_cast<uint8_t>(extra.size() >> 8));
            out.insert(out.end(), extra.begin(), extra.end());
        }
        for (const std::string* text : { &name, &comment }) {
            if (!text->empty()) {
                out.insert(out.end(), text->begin(), text->end());
                out.push_back(0);
            }
        }
        if (headerCrc) {
            // Covers every header byte so far, so it must follow the optional fields. Only the low
            // 16 bits are kept.
            uLong crc = crc32(0L, out.data(), static_cast<uInt>(out.size()));
            out.push_back(static_cast<uint8_t>(crc & 0xff));
            out.push_back(static_cast<uint8_t>((crc >> 8) & 0xff));
        }
        z_stream stream {};
        // Negative window bits ask for raw deflate, without zlib's own header and trailer, which
        // have no place inside a gzip member.
        deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // The bound depends on the stream's settings, so it is asked for after the initialisation.
        // It leaves room for the single Z_FINISH call to complete.
        std::vector<uint8_t> packed(deflateBound(&stream, content.size()) + 16);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        stream.avail_in = static_cast<uInt>(content.size());
        stream.next_out = packed.data();
        stream.avail_out = static_cast<uInt>(packed.size());
        deflate(&stream, Z_FINISH);
        packed.resize(stream.total_out);
        deflateEnd(&stream);
        out.insert(out.end(), packed.begin(), packed.end());
        // The checksum and size describe the unpacked content, not the deflate data.
        uint32_t crc = static_cast<uint32_t>(
                           crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())))
            + crcDelta;
        uint32_t size = static_cast<uint32_t>(content.size()) + sizeDelta;
        // Both words go out low byte first: a size of 300 becomes 2c 01 00 00.
        for (uint32_t word : { crc, size })
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(static_cast<uint8_t>((word >> shift) & 0xff));
        return out;
    }
    std::string text(const std::string& content) const
    {
        std::vector<uint8_t> bytes = make(content);
        return std::string(bytes.begin(), bytes.end());
    }
};

} // namespace tapestry::test
