#pragma once

#include "runtime/movie/TagReader.h"
#include "runtime/movie/TagReaderJpegSource.h"
#include "runtime/render/codecs/JpegDecoder.h"

#include <cstdint>

namespace tapestry {

class CorePlayer;

// A movie's shared JPEG tables (its first JPEGTables tag): a decode driver that has read the tables
// and decodes the abbreviated images of DefineBits tags with them.
class MovieJpegTables {
public:
    MovieJpegTables();
    ~MovieJpegTables();
    MovieJpegTables(const MovieJpegTables&) = delete;
    MovieJpegTables& operator=(const MovieJpegTables&) = delete;

    // Reads the tables from the body between start and end in the reader's data; false when they
    // cannot be read.
    bool parse(const TagReader& reader, int32_t start, int32_t end, CorePlayer* player);
    JpegDecoder* decoder() { return &m_decoder; }

private:
    TagReader m_reader;
    TagReaderJpegSource m_source;
    JpegDecoder m_decoder;
};

} // namespace tapestry
