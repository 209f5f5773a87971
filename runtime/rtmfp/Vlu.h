#pragma once

#include <cstdint>

namespace tapestry {

class DataBuffer;

// Variable-length unsigned integers of the flow protocol: groups of 7 bits, most significant first,
// bit 0x80 on every byte but the last; 1 to 10 bytes.

// Writes the encoding to out when it is not null; returns its size.
uint32_t encodeVlu(uint64_t value, uint8_t* out);
// Returns the bytes consumed, or 0 when data is null, data is not before end, or the encoding runs
// into end. A null end is unbounded. A value needing more than 64 bits is read to its end and yields
// all ones.
uint32_t decodeVlu(const uint8_t* data, uint64_t* out, const uint8_t* end);
// As decodeVlu; a value of 2^32 or more yields 0xFFFFFFFF.
uint32_t decodeVlu32(const uint8_t* data, uint32_t* out, const uint8_t* end);
// A VLU length that must not exceed the bytes remaining after it; end is required. Returns the size
// of the VLU, or 0.
uint32_t decodeLengthPrefix(const uint8_t* data, uint32_t* outLength, const uint8_t* end);
bool appendVlu(uint64_t value, DataBuffer* buffer);
// An option: VLU (size of the type's VLU + value length), VLU type, value bytes. On failure the
// buffer keeps its previous length.
bool appendOption(uint64_t type, const void* value, uint32_t valueLength, DataBuffer* buffer);

enum OptionRead { kOptionMalformed, kOptionMarker, kOption };
// One option at p, which moves past it: a VLU length L and L bytes that begin with a VLU type; the
// value is the rest. An option of length 0 is a marker; a length or type that cannot be read, or a
// length past end, is malformed.
OptionRead readOption(
    const uint8_t*& p, const uint8_t* end, uint64_t* type, const uint8_t** value, uint32_t* valueLength);

} // namespace tapestry
