#pragma once

#include "runtime/media/Mp4Parser.h"

#include <cstdint>
#include <vector>

namespace tapestry {

// The script-data payloads a stream sends about an MP4 file: "onMetaData" from the parsed movie,
// "onTextData" from a timed-text sample, "onImageData" from an image sample and "onXMPData" from the
// file's XMP packet. Each payload is the AMF0 handler name and an associative array (with AMF3 byte
// arrays where images travel); with amf3 it starts with one 0 byte.
std::vector<uint8_t> buildOnMetaData(const Mp4Parser& parser, bool amf3);
// Empty when the track is not one of the parser's.
std::vector<uint8_t> buildOnTextData(
    const Mp4Parser& parser, bool amf3, uint32_t track, const uint8_t* sample, uint32_t length);
std::vector<uint8_t> buildOnImageData(
    const Mp4Parser& parser, bool amf3, uint32_t track, const uint8_t* sample, uint32_t length);

// Finds the XMP packet of an MP4 file: a top-level `uuid` box of the XMP type before the `moov`, or
// among the `uuid` boxes right after it.
class XmpScanner {
public:
    virtual ~XmpScanner() = default;
    // True when a packet was found; false while data is missing, and for good (done) when there is
    // none to find.
    virtual bool scan(Mp4ByteSource& source, const volatile bool* stopFlag, int64_t fileSize, int64_t limit = -1);

    bool done = false;
    bool found = false;
    // The packet's text.
    std::vector<uint8_t> packet;
};

std::vector<uint8_t> buildOnXmpData(const XmpScanner& scanner, bool amf3);

} // namespace tapestry
