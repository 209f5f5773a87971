#pragma once

#include "runtime/render/raster/SRECT.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry::moviefile {

// A whole movie file: the 8-byte header (signature by compression, version, uncompressed length),
// the frame rectangle, frame rate and frame count, then the tags. The frame count is the number of
// ShowFrame tags unless set.
class MovieFile {
public:
    MovieFile(uint8_t version, const SRECT& frameSize, double frameRate);

    TagList& tags() { return m_tags; }
    void setFrameCount(uint16_t count) { m_frameCount = count; }
    uint8_t version() const { return m_version; }

    // Everything after the 8-byte header, uncompressed.
    std::vector<uint8_t> body() const;
    // The file: "FWS" with the body; "CWS" with the body as a zlib stream; "ZWS" with the
    // compressed length, the 5 LZMA property bytes and the LZMA data (with its end mark). The
    // length field is the uncompressed file length in every form.
    std::vector<uint8_t> serialize(Compression compression = Compression::None) const;

private:
    uint8_t m_version;
    SRECT m_frameSize;
    double m_frameRate;
    int32_t m_frameCount = -1;
    TagList m_tags;
};

// The compressions on their own, as the header forms use them.
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data);
// The 5 property bytes followed by the raw LZMA data with its end mark.
std::vector<uint8_t> lzmaCompress(const std::vector<uint8_t>& data);

// Writes the bytes of a movie to the file at path (replaced when it exists); MovieWriteError when the
// file cannot be written.
void writeMovieFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace tapestry::moviefile
