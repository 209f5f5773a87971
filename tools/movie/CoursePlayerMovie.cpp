/*
 * Builds the course player's movie as one list of tags and returns it zlib-compressed. Shapes come
 * ahead of the sprites that place them, then follow the script stub and the table that ties
 * character ids to class names. The ids and names collected on the way feed that table, so it is
 * written after the definitions.
 */
#include "tools/movie/CoursePlayerMovie.h"

#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/PlayerArt.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <cmath>

namespace tapestry::moviefile {

namespace {

enum : uint16_t { kPlayerBar = 1, kPlayerSpinner, kPlayerSlideLoader };

constexpr int32_t kPlayerTwips = 20;
constexpr int32_t kPlayerBarWidth = 6 * kPlayerTwips;
constexpr int32_t kPlayerBarLength = 16 * kPlayerTwips;

// An icon: `bars` bars of the bar shape turned around the origin, each a step lighter.
void definePlayerIcon(TagList& tags, uint16_t id, int bars, int32_t radius)
{
    TagList timeline;
    for (int i = 0; i < bars; ++i) {
        // For bar 2 of 8 at radius 280 twips the angle is a quarter turn: cos 0, sin 1, so the
        // offset is (-280, -60), and the middle of the bar's inner edge, (60, 0) before the turn,
        // lands on (-280, 0).
        double angle = 2 * M_PI * i / bars;
        MATRIX m;
        m.setFixedIdentity();
        // The bar stands from the origin outwards: turned by the angle, then moved half a width
        // back so that it stays centred on its spoke.
        m.setFromDoubles(std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle),
            static_cast<int32_t>(std::lround(-std::cos(angle) * kPlayerBarWidth / 2 - std::sin(angle) * radius)),
            static_cast<int32_t>(std::lround(-std::sin(angle) * kPlayerBarWidth / 2 + std::cos(angle) * radius)));
        // A depth holds one character at a time, so the bars take depths 1 to `bars`.
        timeline.tag(kPlaceObject2,
            placeObject2Body({ .depth = static_cast<uint16_t>(i + 1), .characterId = kPlayerBar, .matrix = m }));
    }
    timeline.showFrame();
    timeline.end();
    tags.tag(kDefineSprite, defineSpriteBody(id, timeline), HeaderForm::Long);
}

} // namespace

std::vector<uint8_t> coursePlayerMovie(std::span<const uint8_t> libraryStub)
{
    MovieFile file(courseplayer::kVersion,
        SRECT { 0, courseplayer::kWidth * kPlayerTwips, 0, courseplayer::kHeight * kPlayerTwips }, 30);
    TagList& tags = file.tags();
    tags.tag(kFileAttributes, fileAttributesBody(0x08));
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(courseplayer::kBackground));
    defineRectangle(tags, kPlayerBar, kPlayerBarWidth, kPlayerBarLength, FillStyle::solid(0xFF5A6B7C));
    definePlayerIcon(tags, kPlayerSpinner, 8, 14 * kPlayerTwips);
    definePlayerIcon(tags, kPlayerSlideLoader, 4, 10 * kPlayerTwips);
    // The art's ids start at 4, right after the enum's; definePlayerArt takes nextId by reference
    // and writes its definitions into tags while it returns the id and name pairs.
    uint16_t nextId = kPlayerSlideLoader + 1;
    std::vector<std::pair<uint16_t, std::string>> symbols = { { 0, "com.brightlane.qx.v3_0.qxPlayer" },
        { kPlayerSpinner, "icon_preloader_ios" }, { kPlayerSlideLoader, "icon_slide_loader_ios" } };
    for (auto& art : definePlayerArt(tags, nextId))
        symbols.push_back(std::move(art));
    tags.tag(kDoAbc, doAbcBody(0, "courseplayer", libraryStub), HeaderForm::Long);
    tags.tag(kSymbolClass, symbolClassBody(symbols));
    tags.showFrame();
    tags.end();
    return file.serialize(Compression::Zlib);
}

} // namespace tapestry::moviefile
