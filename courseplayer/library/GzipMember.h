#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry::course {

// Why a gzip file does not read.
enum class GzipFault { None, NotGzip, BadHeader, BadData, CutShort, BadCheck, TrailingBytes, TooLarge };
// The fault in words, for a trace ("its CRC-32 or size does not match what it inflates to").
const char* gzipFaultText(GzipFault fault);

// What a gzip file may inflate to unless the caller says: the course data limit (CourseFileLimits.h).
constexpr size_t kGzipDefaultLimit = 16u << 20;

// The content of a gzip file (RFC 1952): each member's header is read with its optional fields
// (FEXTRA, FNAME, FCOMMENT, FHCRC, whose header CRC is checked), its DEFLATE data inflated and its
// trailer's CRC-32 and ISIZE compared with what was inflated. Members that follow one another are
// joined. False for anything else: a wrong magic, method or reserved flag, a field or stream cut
// short, a CRC or size that does not match, bytes after the last member, or more than `limit` bytes
// of output (the output is then empty). A file of at most 10 bytes (no more than a bare header)
// gives no bytes and true. When it is false, `fault` (if given) says why.
bool inflateGzip(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t limit = kGzipDefaultLimit,
    GzipFault* fault = nullptr);

// The same for a file held in two pieces: `header`, the first member's fixed 10 bytes, and `rest`,
// everything after them (the optional fields, the data, the trailer and any further members). An
// empty rest gives no bytes and true.
bool inflateGzip(const uint8_t* header, const uint8_t* rest, size_t restLength, std::vector<uint8_t>& out,
    size_t limit = kGzipDefaultLimit, GzipFault* fault = nullptr);

} // namespace tapestry::course
