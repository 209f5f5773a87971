/*
 * Opens a JPEG decoder over a sub-range of another reader's data, through a source built once on
 * the reader member that parse() re-aims at that range.
 */
#include "runtime/movie/MovieJpegTables.h"

#include "runtime/movie/ImageDecodeContext.h"

namespace tapestry {

MovieJpegTables::MovieJpegTables()
    : m_source(m_reader)
{
}

MovieJpegTables::~MovieJpegTables() = default;

bool MovieJpegTables::parse(const TagReader& reader, int32_t start, int32_t end, CorePlayer* player)
{
    if (end <= start)
        return false;
    m_reader.share(reader, start, end);
    return m_decoder.open(&m_source, nullptr, ImageDecodeContext::decodeLimits(player));
}

} // namespace tapestry
