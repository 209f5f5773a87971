/*
 * Builds a one-frame movie that places one square shape many times over. The shape is defined
 * first, then each object gets a depth from its index and a position from positionOf(), and a
 * single showFrame() ends the list. Positions depend on the index alone, so the same count gives
 * the same movie.
 */
#include "tools/movie/StackedMovie.h"

#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

namespace tapestry::moviefile {

namespace {

constexpr uint8_t kVersion = 5;
constexpr int32_t kStackedTwips = 20;
constexpr uint16_t kSquare = 1;
constexpr int32_t kLastTimelineDepth = 0x3fff;

} // namespace

namespace stacked {

Position positionOf(int32_t index)
{
    // A fixed pseudo-random walk over the stage (a 32-bit linear congruential sequence).
    uint32_t state = 2654435761u * static_cast<uint32_t>(index + 1);
    state = state * 1664525u + 1013904223u;
    // The low eight bits are dropped because they repeat quickly in such a sequence. The remainder
    // lies in 0 to 375, which keeps the 24-pixel square inside the 400-pixel stage.
    const auto x = static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(kWidth - kSide));
    state = state * 1664525u + 1013904223u;
    const auto y = static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(kHeight - kSide));
    return { x, y };
}

} // namespace stacked

std::vector<uint8_t> stackedMovie(int32_t count)
{
    if (count < 1 || count > stacked::kMaxCount)
        throw MovieWriteError("the object count must be 1 to 65535");
    MovieFile file(kVersion, SRECT { 0, stacked::kWidth * kStackedTwips, 0, stacked::kHeight * kStackedTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(stacked::kBackground));
    const int32_t side = stacked::kSide * kStackedTwips;
    defineRectangle(tags, kSquare, side, side, FillStyle::solid(stacked::kFill));
    for (int32_t i = 0; i < count; ++i) {
        const stacked::Position at = stacked::positionOf(i);
        // Depths wrap after 16383 objects: i = 16382 gets depth 16383 and i = 16383 gets depth 1
        // again.
        tags.tag(kPlaceObject2,
            placeObject2Body({ .depth = static_cast<uint16_t>(1 + i % kLastTimelineDepth),
                .characterId = kSquare,
                .matrix = translation(at.x * kStackedTwips, at.y * kStackedTwips) }));
    }
    tags.showFrame();
    tags.end();
    return file.serialize(Compression::Zlib);
}

} // namespace tapestry::moviefile
