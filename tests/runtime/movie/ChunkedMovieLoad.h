#pragma once

#include "runtime/movie/ScriptPlayer.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tapestry::test {

// Enough other definitions (400 binary-data tags of 400 bytes, ids from the first) that a movie's
// copy of its data moves more than once while they arrive.
inline void addGrowthPadding(moviefile::TagList& tags, uint16_t firstId)
{
    std::vector<uint8_t> body(400, 0xEE);
    for (uint16_t id = firstId; id < firstId + 400; ++id)
        tags.tag(moviefile::kDefineBinaryData, moviefile::defineBinaryDataBody(id, body));
}

// Feeds the movie file 16 bytes at a time, as a slow connection delivers it, handling the tags each
// chunk completes; then afterChunk() may look at the movie before the next chunk.
template <typename AfterChunk>
void feedInSmallChunks(ScriptPlayer& movie, const std::vector<uint8_t>& bytes, AfterChunk afterChunk)
{
    for (size_t offset = 0; offset < bytes.size(); offset += 16) {
        size_t take = std::min<size_t>(16, bytes.size() - offset);
        movie.pushData(bytes.data() + offset, static_cast<int32_t>(take), offset == 0);
        while (movie.parseTags() == ScriptThread::kTagHandled) { }
        afterChunk();
    }
}

} // namespace tapestry::test
