#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry::course {

// The content of a gzip file (RFC 1952): each member's header is read with its optional fields
// (FEXTRA, FNAME, FCOMMENT, FHCRC, whose header CRC is checked), its DEFLATE data inflated and its
// trailer's CRC-32 and ISIZE compared with what was inflated. Members that follow one another are
// joined. False for anything else: a wrong magic, method or reserved flag, a field or stream cut
// short, a CRC or size that does not match, bytes after the last member, or more than `limit` bytes
// of output (the output is then empty). A file of at most 10 bytes (no more than a bare header)
// gives no bytes and true.
bool inflateGzip(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t limit = 0xFFFFE000u);

} // namespace tapestry::course
