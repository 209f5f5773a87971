// Writes seed inputs for the movie stream fuzzer: runs of tags made with the movie-file writer.
#include "runtime/media/SoundInfo.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace tapestry;
using namespace tapestry::moviefile;

namespace {

// Builds five tag lists in main, one after another, and saves each as a file of its own. For each
// list the tag bodies are filled first, then added in stream order with tag(), closed with end()
// and written as raw bytes by save(). The lists share only the matrix, used by the placement and
// by the gradients, so the tags of one list can change without touching another file.
void save(const std::string& folder, const std::string& name, const TagList& tags)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(tags.bytes().data()), static_cast<std::streamsize>(tags.bytes().size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: movie_fuzz_seeds <folder>\n");
        return 2;
    }
    // The folder has to exist already: nothing here creates it, and save() only joins the file
    // name on with a slash.
    std::string folder = argv[1];

    MATRIX matrix {};
    // In 16.16 fixed point the scales are 2.0 and 1.5 (0x20000 and 0x18000 over 0x10000) and the
    // skews 1/256 and -1/256, so neither part is the identity.
    matrix._fixed = { 0x20000, 0x100, -0x100, 0x18000 };
    matrix.tx = 400;
    matrix.ty = -30;
    ColorTransform transform = ColorTransform::identity();
    // The flags mark both groups as present, to go with one changed value in each: red halved (128
    // of 256) and alpha lowered by 20.
    transform.flags = ColorTransform::kHasMultipliers | ColorTransform::kHasOffsets;
    transform.redMultiplier = 128;
    transform.alphaOffset = -20;

    TagList records;
    TagBody rect;
    // Movie coordinates are twentieths of a pixel: 11000 by 8000 is 550 by 400 pixels.
    rect.rect(SRECT { 0, 11000, 0, 8000 });
    records.tag(0, rect);
    TagBody place;
    // The flags 0x0e (2 + 4 + 8) announce a character, a matrix and a colour transform, so exactly
    // these follow the depth 1, in this order. A changed flag needs its field added or removed
    // too.
    place.u8(0x0e).u16(1).u16(3).matrix(matrix).colorTransform(transform, true);
    records.tag(kPlaceObject2, place);
    SoundInfo info {};
    info.flags = SoundInfo::kHasEnvelope | SoundInfo::kHasLoops;
    info.loopCount = 2;
    info.envelopeCount = 2;
    records.tag(kStartSound, startSoundBody(4, info)).showFrame().end();
    save(folder, "records.bin", records);

    TagList shapes;
    TagBody shape;
    shape.u16(1).rect(SRECT { 0, 200, 0, 200 });
    // The writer puts its records into the body given here, so the body may be added as a tag only
    // after end().
    ShapeRecords writer(shape, 4);
    LineStyle line;
    line.flags = 0x20;
    writer.styles({ FillStyle::solid(0x80ff0000),
                      FillStyle::gradient(0x12, matrix, { { 0, 0xff000000 }, { 255, 0xffffffff } }, 0x4) },
        { line });
    // Style indices count from 1, as 0 means no style; fill 1 is the solid one.
    writer.styleChange({ .moveTo = std::make_pair(10, 10), .fill0 = 1u, .line = 1u });
    writer.straightEdge(100, 0);
    writer.straightEdge(0, 100);
    // Closes the outline: from (110, 110) the control point is (60, 130) and the end (10, 10),
    // where the pen started.
    writer.curvedEdge(-50, 20, -50, -120);
    writer.end();
    shapes.tag(kDefineShape4, shape, HeaderForm::Long).showFrame().end();
    save(folder, "shape.bin", shapes);

    // Morph shapes of both versions: a square growing into a curved outline, with a line.
    auto squareEdges = [](int32_t side) {
        // The side is captured by value because the returned function runs after this call has
        // ended.
        return [side](ShapeRecords& w) {
            w.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u, .line = 1u });
            w.straightEdge(side, 0);
            // For side 200 the curve goes from (200, 0) by the control point (300, 100) to (200,
            // 200). Start and end shapes differ only in side, so their edges match one to one, as
            // a morph needs.
            w.curvedEdge(side / 2, side / 2, -side / 2, side / 2);
            w.straightEdge(-side, 0);
            w.straightEdge(0, -side);
            w.end();
        };
    };
    MorphLineStyle morphLine;
    morphLine.endWidth = 60;
    // Each entry pairs a start fill with an end fill of the same kind.
    std::vector<MorphFillStyle> morphFills { { FillStyle::solid(0xffff0000), FillStyle::solid(0x800000ff) },
        { FillStyle::gradient(0x12, matrix, { { 0, 0xff000000 } }, 0x4),
            FillStyle::gradient(0x12, matrix, { { 255, 0xffffffff } }, 0x4) } };
    TagList morphs;
    morphs
        .tag(kDefineMorphShape,
            morphShapeBody(2, SRECT { 0, 200, 0, 200 }, SRECT { 0, 400, 0, 400 }, 1, morphFills, { morphLine },
                squareEdges(200), squareEdges(400)),
            HeaderForm::Long)
        .tag(kDefineMorphShape2,
            morphShapeBody(3, SRECT { 0, 200, 0, 200 }, SRECT { 0, 400, 0, 400 }, 2, morphFills, { morphLine },
                squareEdges(200), squareEdges(400)),
            HeaderForm::Long)
        .showFrame()
        .end();
    save(folder, "morph.bin", morphs);

    TagList imports;
    // Exported names are bound to characters 1 and 2; the imports below bind the same names to 10,
    // 11 and 12, so no id is used twice.
    imports.tag(kExportAssets, exportAssetsBody({ { 1, "art" }, { 2, "button" } }))
        .tag(kDoInitAction, doInitActionBody(1, std::vector<uint8_t> { 0x96, 0x02, 0x00 }))
        .tag(kImportAssets, importAssetsBody("lib.mov", { { 10, "art" }, { 11, "button" } }, false))
        .tag(kImportAssets2, importAssetsBody("lib.mov", { { 12, "art" } }, true))
        .tag(kFrameLabel, frameLabelBody("start", true))
        .end();
    save(folder, "imports.bin", imports);

    // Fonts of each kind with layout, kerning and zones, and sounds.
    FontDefinition font;
    font.id = 20;
    // Layout (0x80), wide codes (0x04) and bold (0x01). The layout flag goes with the advances,
    // bounds and kerning below.
    font.flags = 0x80 | 0x04 | 0x01;
    font.name = "Arial";
    font.glyphShapes = { { 0x10, 0x00 }, { 0x10, 0x00 } };
    // Codes, shapes, advances and bounds are parallel lists by glyph, so a new glyph needs an
    // entry in each.
    font.codes = { 'a', 'b' };
    font.advances = { 100, 120 };
    font.bounds = { SRECT { 0, 100, -200, 0 }, SRECT { 0, 120, -200, 0 } };
    font.kerning = { { 'a', 'b', -10 } };
    // One code, for the one glyph of font 21: its first offset is 2, and offsets take two bytes
    // each.
    std::vector<uint16_t> codes { 'a' };
    std::vector<uint8_t> fontFile { 'O', 'T', 'T', 'O' };
    // Shared by both sounds. The format is in the high four bits: 0x2A is MP3 and passes the extra
    // value 576, 0x3F is uncompressed and passes none.
    std::vector<uint8_t> samples(32, 0x40);
    TagList media;
    media.tag(kDefineFont2, defineFont2Body(font))
        .tag(kDefineFontAlignZones, defineFontAlignZonesBody(20, 0x40, { { 2, { 1, 2 }, 3 }, { 1, { 5 }, 1 } }))
        .tag(kDefineFont, std::vector<uint8_t> { 21, 0, 2, 0 })
        .tag(kDefineFontInfo2, defineFontInfoBody(21, "Arial", 0x26, codes, 1))
        .tag(kDefineFont4, defineFont4Body(22, 0x05, "Arial", fontFile))
        .tag(kDefineSound, defineSoundBody(23, 0x2A, 1152, samples, 576))
        .tag(kGeneratedSound, defineSoundBody(24, 0x3F, 16, samples))
        .showFrame()
        .end();
    save(folder, "media.bin", media);
    return 0;
}
