#include "tools/movie/SurfacesMovie.h"

#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <numbers>

namespace tapestry::moviefile {

namespace {

constexpr uint8_t kVersion = 11;
constexpr int32_t kTwips = 20;

enum : uint16_t { kRed = 1, kBlue, kGreen, kOrange };
enum : uint16_t { kCachedDepth = 1, kBackgroundDepth, kShadowDepth, kBlurDepth };

void defineSquare(TagList& tags, uint16_t id, uint32_t argb, int32_t side)
{
    TagBody body;
    body.u16(id).rect(SRECT { 0, side, 0, side });
    ShapeRecords records(body, 3);
    records.styles({ FillStyle::solid(argb) }, {});
    records.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u });
    records.straightEdge(side, 0);
    records.straightEdge(0, side);
    records.straightEdge(-side, 0);
    records.straightEdge(0, -side);
    records.end();
    tags.tag(kDefineShape3, body, HeaderForm::Long);
}

// Where each object stands at a step (twips).
struct Place {
    uint16_t depth;
    int32_t x;
    int32_t y;
};
std::vector<Place> placesAt(int32_t step)
{
    return {
        { kCachedDepth, 200 + step * 2 * kTwips, 300 },
        { kBackgroundDepth, 1900, 1300 },
        { kShadowDepth, 2000, 300 + step * kTwips },
        { kBlurDepth, 400 + step * 5 * kTwips, 1500 },
    };
}

} // namespace

std::vector<uint8_t> surfacesMovie(int32_t firstStep)
{
    MovieFile file(kVersion, SRECT { 0, surfaces::kWidth * kTwips, 0, surfaces::kHeight * kTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(0xFFFFFF));
    defineSquare(tags, kRed, 0xffd02020, 600);
    defineSquare(tags, kBlue, 0xc02040e0, 400);
    defineSquare(tags, kGreen, 0xff20a040, 500);
    defineSquare(tags, kOrange, 0xfff08000, 400);
    const std::vector<Place> first = placesAt(firstStep);
    auto at = [&](uint16_t depth) {
        for (const Place& place : first) {
            if (place.depth == depth)
                return translation(place.x, place.y);
        }
        return translation(0, 0);
    };
    // Each placement names its character at its first place, with the surface modes it asks for.
    auto place = [&](uint16_t depth, uint16_t character) {
        SurfacePlacement placement;
        placement.placement.depth = depth;
        placement.placement.characterId = character;
        placement.placement.matrix = at(depth);
        return placement;
    };
    SurfacePlacement cached = place(kCachedDepth, kRed);
    cached.cacheAsBitmap = 1;
    SurfacePlacement background = place(kBackgroundDepth, kBlue);
    background.cacheAsBitmap = 1;
    background.opaqueBackground = 0xfff0e040;
    SurfacePlacement shadowed = place(kShadowDepth, kGreen);
    shadowed.filters = filterList({ dropShadowFilterRecord(0xb0000000, 4, std::numbers::pi / 4, 4, 256, 1) });
    SurfacePlacement blurred = place(kBlurDepth, kOrange);
    blurred.filters = filterList({ blurFilterRecord(6, 6, 1) });
    for (const SurfacePlacement* placement : { &cached, &background, &shadowed, &blurred })
        tags.tag(kPlaceObject3, placeObject3Body(*placement));
    tags.showFrame();
    for (int32_t step = firstStep + 1; step <= surfaces::kLastStep; ++step) {
        for (const Place& place : placesAt(step))
            tags.tag(kPlaceObject2,
                placeObject2Body({ .depth = place.depth, .move = true, .matrix = translation(place.x, place.y) }));
        tags.showFrame();
    }
    tags.end();
    return file.serialize();
}

} // namespace tapestry::moviefile
