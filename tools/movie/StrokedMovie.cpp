/*
 * Builds a one-frame movie of three stroked shapes, each a DefineShape4 written by a callback.
 * Every callback writes its styles first, then a style change that moves the pen and selects them,
 * then edges and end(). The shapes hold their stage positions in their own coordinates, in twips.
 */
#include "tools/movie/StrokedMovie.h"

#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

namespace tapestry::moviefile {

namespace {

constexpr uint8_t kStrokedVersion = 10;
constexpr int32_t kStrokedTwips = 20;
// LINESTYLE2 flags: mitered joins; square caps at both ends.
constexpr uint16_t kMiterJoin = 0x20;
// The value 2 stands in both cap fields, bits 7-6 for the start and bits 9-8 for the end.
constexpr uint16_t kSquareCaps = 0x280;

// A DefineShape4 tag of the character: its bounds (also given as its edge bounds) and its records.
template <class Records> void defineShape4(TagList& tags, uint16_t id, const SRECT& bounds, Records records)
{
    TagBody body;
    body.u16(id).rect(bounds).rect(bounds).u8(0);
    ShapeRecords shape(body, 4);
    records(shape);
    tags.tag(kDefineShape4, body, HeaderForm::Long);
}

// The width in twips must fit 16 bits, so 3276 pixels is the most that can be given.
LineStyle line(int32_t pixels, uint32_t argb, uint16_t flags)
{
    LineStyle style;
    style.width = static_cast<uint16_t>(pixels * kStrokedTwips);
    style.argb = argb;
    style.flags = flags;
    return style;
}

} // namespace

std::vector<uint8_t> strokedMovie()
{
    MovieFile file(
        kStrokedVersion, SRECT { 0, stroked::kWidth * kStrokedTwips, 0, stroked::kHeight * kStrokedTwips }, 12);
    TagList& tags = file.tags();
    tags.tag(kSetBackgroundColor, setBackgroundColorBody(stroked::kBackground));

    // Bounds include half the stroke: the path starts at 200 and the line is 80 twips wide, so the
    // left edge is 200 - 40 = 160.
    defineShape4(tags, 1, SRECT { 160, 1240, 160, 1040 }, [](ShapeRecords& w) {
        w.styles({}, { line(4, 0xff202020, kMiterJoin) });
        w.styleChange({ .moveTo = std::make_pair(200, 200), .line = 1u });
        w.straightEdge(1000, 0);
        w.straightEdge(0, 800);
        w.straightEdge(-1000, 0);
        w.straightEdge(0, -800);
        w.end();
    });
    defineShape4(tags, 2, SRECT { 1640, 2760, 140, 1260 }, [](ShapeRecords& w) {
        w.styles({ FillStyle::solid(0xffffe040) }, { line(6, 0xff2040c0, 0) });
        // The pen starts at 2200 + 500 = 2700, the point from which circleEdges() measures its
        // first delta.
        w.styleChange({ .moveTo = std::make_pair(2700, 700), .fill0 = 1u, .line = 1u });
        w.circleEdges(2200, 700, 500);
        w.end();
    });
    defineShape4(tags, 3, SRECT { 140, 2460, 1220, 2060 }, [](ShapeRecords& w) {
        w.styles({}, { line(8, 0xffc02020, kSquareCaps) });
        w.styleChange({ .moveTo = std::make_pair(300, 1900), .line = 1u });
        w.curvedEdge(600, -600, 600, 600);
        w.straightEdge(800, -400);
        w.end();
    });
    // The id serves as the depth too, so later shapes lie in front.
    for (uint16_t id = 1; id <= 3; ++id)
        tags.tag(kPlaceObject2, placeObject2Body({ .depth = id, .characterId = id, .matrix = translation(0, 0) }));
    tags.showFrame();
    tags.end();
    return file.serialize(Compression::None);
}

} // namespace tapestry::moviefile
