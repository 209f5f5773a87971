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

constexpr uint8_t kSurfacesVersion = 11;
constexpr int32_t kSurfacesTwips = 20;

enum : uint16_t { kRed = 1, kMark, kCachedSprite, kBlue, kGreen, kOrange, kStripe, kDot, kViewport };
enum : uint16_t { kCachedDepth = 1, kBackgroundDepth, kShadowDepth, kBlurDepth, kViewportDepth };

// Where an object stands at a step (pixels of its parent).
struct Place {
    uint16_t depth;
    int32_t x;
    int32_t y;
};

MATRIX at(const Place& place) { return translation(place.x * kSurfacesTwips, place.y * kSurfacesTwips); }

std::vector<Place> placesAt(int32_t step)
{
    return {
        { kCachedDepth, 10 + step * 2, 15 },
        { kBackgroundDepth, 95, 65 },
        { kShadowDepth, 100, 15 + step },
        { kBlurDepth, 20 + step * 5, 75 },
        { kViewportDepth, 48 + step * 4, 24 },
    };
}

// The moving children of the two sprites: the mark inside the cached sprite goes right, the dot in
// the viewport's content goes down (the window's right edge cuts it until the window moves on).
Place markAt(int32_t step) { return { 2, 4 + step * 3, 11 }; }
Place dotAt(int32_t step) { return { 6, 74, 26 + step * 5 }; }

// A sprite whose timeline places the still children in its first frame and then the moving one,
// which moves a step each frame, from firstStep to the last step.
void defineSprite(TagList& tags, uint16_t id, const std::vector<std::pair<uint16_t, Place>>& still, uint16_t moving,
    Place (*movingAt)(int32_t), int32_t firstStep)
{
    TagList timeline;
    for (const auto& [character, place] : still)
        timeline.tag(
            kPlaceObject2, placeObject2Body({ .depth = place.depth, .characterId = character, .matrix = at(place) }));
    const Place first = movingAt(firstStep);
    timeline.tag(kPlaceObject2, placeObject2Body({ .depth = first.depth, .characterId = moving, .matrix = at(first) }));
    timeline.showFrame();
    for (int32_t step = firstStep + 1; step <= surfaces::kLastStep; ++step) {
        const Place place = movingAt(step);
        timeline.tag(kPlaceObject2, placeObject2Body({ .depth = place.depth, .move = true, .matrix = at(place) }));
        timeline.showFrame();
    }
    timeline.end();
    tags.tag(kDefineSprite, defineSpriteBody(id, timeline), HeaderForm::Long);
}

} // namespace

std::vector<uint8_t> surfacesMovie(int32_t firstStep, std::span<const uint8_t> scriptStub)
{
    MovieFile file(
        kSurfacesVersion, SRECT { 0, surfaces::kWidth * kSurfacesTwips, 0, surfaces::kHeight * kSurfacesTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kFileAttributes, fileAttributesBody(0x08));
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(0xFFFFFF));
    auto square = [&](uint16_t id, uint32_t argb, int32_t width, int32_t height) {
        defineRectangle(tags, id, width * kSurfacesTwips, height * kSurfacesTwips, FillStyle::solid(argb));
    };
    square(kRed, 0xffd02020, 30, 30);
    square(kMark, 0xff203060, 8, 8);
    defineSprite(tags, kCachedSprite, { { kRed, Place { 1, 0, 0 } } }, kMark, markAt, firstStep);
    square(kBlue, 0xc02040e0, 20, 20);
    square(kGreen, 0xff20a040, 25, 25);
    square(kOrange, 0xfff08000, 20, 20);
    // The viewport's content: five upright stripes, 5 pixels wide with 5-pixel gaps, and the dot.
    square(kStripe, 0xff8040c0, 5, 40);
    square(kDot, 0xff10a0a0, 6, 6);
    std::vector<std::pair<uint16_t, Place>> stripes;
    for (uint16_t i = 0; i < 5; ++i)
        stripes.push_back({ kStripe, Place { static_cast<uint16_t>(i + 1), 45 + i * 10, 20 } });
    defineSprite(tags, kViewport, stripes, kDot, dotAt, firstStep);
    tags.tag(kDoAbc, doAbcBody(0, "sample", scriptStub), HeaderForm::Long);
    tags.tag(kSymbolClass, symbolClassBody({ { kViewport, "sample.Viewport" } }));

    const std::vector<Place> first = placesAt(firstStep);
    // Each placement names its character at its first place, with the surface modes it asks for.
    auto place = [&](uint16_t character, const Place& where) {
        SurfacePlacement placement;
        placement.placement.depth = where.depth;
        placement.placement.characterId = character;
        placement.placement.matrix = at(where);
        return placement;
    };
    SurfacePlacement cached = place(kCachedSprite, first[0]);
    cached.cacheAsBitmap = 1;
    SurfacePlacement background = place(kBlue, first[1]);
    background.cacheAsBitmap = 1;
    background.opaqueBackground = 0xfff0e040;
    SurfacePlacement shadowed = place(kGreen, first[2]);
    shadowed.filters = filterList({ dropShadowFilterRecord(0xb0000000, 4, std::numbers::pi / 4, 4, 256, 1) });
    SurfacePlacement blurred = place(kOrange, first[3]);
    blurred.filters = filterList({ blurFilterRecord(6, 6, 1) });
    SurfacePlacement viewport = place(kViewport, first[4]);
    for (const SurfacePlacement* placement : { &cached, &background, &shadowed, &blurred, &viewport })
        tags.tag(kPlaceObject3, placeObject3Body(*placement));
    tags.showFrame();
    for (int32_t step = firstStep + 1; step <= surfaces::kLastStep; ++step) {
        for (const Place& where : placesAt(step))
            tags.tag(kPlaceObject2, placeObject2Body({ .depth = where.depth, .move = true, .matrix = at(where) }));
        tags.showFrame();
    }
    tags.end();
    return file.serialize();
}

} // namespace tapestry::moviefile
