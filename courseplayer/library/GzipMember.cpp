// Reading gzip files (RFC 1952) over zlib's raw inflate, with every check the format provides.

#include "courseplayer/library/GzipMember.h"

#include <zlib.h>

#include <algorithm>

namespace tapestry::course {

namespace {

constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagsReserved = 0xE0;

uint32_t little32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kInvalid = static_cast<size_t>(-1);

// The offset in `data` just past the optional fields of a member header whose fixed 10 bytes are
// `fixed` and whose optional fields start at `p`, or kInvalid when the header is not valid.
size_t skipHeader(const uint8_t* fixed, const uint8_t* data, size_t length, size_t p)
{
    if (fixed[0] != 0x1f || fixed[1] != 0x8b || fixed[2] != 8)
        return kInvalid;
    uint8_t flags = fixed[3];
    if (flags & kFlagsReserved)
        return kInvalid;
    size_t start = p;
    if (flags & kFlagExtra) {
        if (length - p < 2)
            return kInvalid;
        size_t extra = static_cast<size_t>(data[p]) | static_cast<size_t>(data[p + 1]) << 8;
        p += 2;
        if (length - p < extra)
            return kInvalid;
        p += extra;
    }
    for (uint8_t text : { kFlagName, kFlagComment }) {
        if (!(flags & text))
            continue;
        while (p < length && data[p] != 0)
            ++p;
        if (p == length)
            return kInvalid;
        ++p;
    }
    if (flags & kFlagHeaderCrc) {
        if (length - p < 2)
            return kInvalid;
        uLong crc = crc32(crc32(0L, fixed, 10), data + start, static_cast<uInt>(p - start));
        uint32_t stored = static_cast<uint32_t>(data[p]) | static_cast<uint32_t>(data[p + 1]) << 8;
        if ((static_cast<uint32_t>(crc) & 0xffff) != stored)
            return kInvalid;
        p += 2;
    }
    return p;
}

// `header` is the first member's fixed header; `data` holds what follows it.
GzipFault inflateMembers(
    const uint8_t* header, const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t limit)
{
    if (length == 0)
        return GzipFault::None;
    // The last member's ISIZE gives the size of a file of one member: room for it at once (bounded,
    // since the trailer is not checked yet).
    // DEFLATE does not expand data by more than 1,032 times, which bounds what a forged size can ask.
    size_t expected = length >= 4 ? little32(data + length - 4) : 0;
    out.reserve(std::min({ expected, limit, length * 1032 }));
    const uint8_t* fixed = header;
    size_t at = 0;
    while (at < length) {
        size_t p = kInvalid;
        const uint8_t* memberHeader = fixed ? fixed : data + at;
        bool first = fixed != nullptr;
        if (fixed) {
            p = skipHeader(fixed, data, length, 0);
            fixed = nullptr;
        } else if (length - at >= 10) {
            p = skipHeader(data + at, data, length, at + 10);
        } else {
            return GzipFault::TrailingBytes;
        }
        if (p == kInvalid) {
            bool magic = memberHeader[0] == 0x1f && memberHeader[1] == 0x8b;
            if (!magic)
                return first ? GzipFault::NotGzip : GzipFault::TrailingBytes;
            return GzipFault::BadHeader;
        }
        z_stream stream {};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return GzipFault::BadData;
        size_t memberStart = out.size();
        uLong crc = crc32(0L, Z_NULL, 0);
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            // Inflates straight into the output, in steps of at least 64 KB of room.
            size_t used = out.size();
            size_t room = std::max<size_t>(out.capacity() - used, 65536);
            if (used + room > limit)
                room = limit - used + 1; // one byte more than the limit allows, to notice it
            out.resize(used + room);
            size_t input = length - p;
            stream.next_in = const_cast<Bytef*>(data + p);
            stream.avail_in = static_cast<uInt>(input > 0x40000000u ? 0x40000000u : input);
            uInt offered = stream.avail_in;
            stream.next_out = out.data() + used;
            stream.avail_out = static_cast<uInt>(room > 0x40000000u ? 0x40000000u : room);
            uInt space = stream.avail_out;
            status = inflate(&stream, Z_NO_FLUSH);
            p += offered - stream.avail_in;
            size_t produced = space - stream.avail_out;
            out.resize(used + produced);
            if ((status != Z_OK && status != Z_STREAM_END) || out.size() > limit
                || (status == Z_OK && produced == 0 && offered == stream.avail_in)) {
                inflateEnd(&stream);
                if (out.size() > limit)
                    return GzipFault::TooLarge;
                return status == Z_OK || status == Z_BUF_ERROR ? GzipFault::CutShort : GzipFault::BadData;
            }
            crc = crc32(crc, out.data() + used, static_cast<uInt>(produced));
        }
        inflateEnd(&stream);
        if (length - p < 8)
            return GzipFault::CutShort;
        uint32_t size = static_cast<uint32_t>((out.size() - memberStart) & 0xffffffffu);
        if (little32(data + p) != static_cast<uint32_t>(crc) || little32(data + p + 4) != size)
            return GzipFault::BadCheck;
        at = p + 8;
    }
    return GzipFault::None;
}

} // namespace

const char* gzipFaultText(GzipFault fault)
{
    switch (fault) {
    case GzipFault::None:
        return "it reads";
    case GzipFault::NotGzip:
        return "it is not a gzip file";
    case GzipFault::BadHeader:
        return "its gzip header is damaged";
    case GzipFault::BadData:
        return "its compressed data is damaged";
    case GzipFault::CutShort:
        return "it is cut short";
    case GzipFault::BadCheck:
        return "its CRC-32 or size does not match what it inflates to";
    case GzipFault::TrailingBytes:
        return "bytes that are no gzip member follow its data";
    case GzipFault::TooLarge:
        return "it inflates to more than the limit";
    }
    return "it does not read";
}

bool inflateGzip(const uint8_t* header, const uint8_t* rest, size_t restLength, std::vector<uint8_t>& out, size_t limit,
    GzipFault* fault)
{
    out.clear();
    GzipFault found = inflateMembers(header, rest, restLength, out, limit);
    if (fault)
        *fault = found;
    if (found == GzipFault::None)
        return true;
    out.clear();
    out.shrink_to_fit();
    return false;
}

bool inflateGzip(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t limit, GzipFault* fault)
{
    if (length <= 10) {
        out.clear();
        if (fault)
            *fault = GzipFault::None;
        return true;
    }
    return inflateGzip(data, data + 10, length - 10, out, limit, fault);
}

} // namespace tapestry::course
