// Writes seed inputs for the movie loading fuzzer: three setting bytes, then a response body: movies
// in each compression made with the movie-file writer, image headers, MP3 frames and text, and the
// bodies given to a script Loader. The version byte's bits 0 to 3 are also the target's switches (bit 3
// the Loader), so the seeds loaded into content of version 10 or later without a Loader give 16 to 23.
#include "runtime/media/SoundInfo.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "tools/images/ImageFiles.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/StrokedMovie.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/Tags.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace tapestry;
using namespace tapestry::moviefile;

namespace {

// Builds movies tag by tag, and short image, sound and text bodies by hand, and writes each behind
// its three setting bytes. Every movie goes through the same steps: definitions first, then the
// tags that name them by id, a showFrame for each frame, an end, and serialize. Some objects serve
// several seeds: the first movie is written in three compressions and again for the Loader, and
// the font and the identity matrix are used by the later text movies, so a change to one of them
// reaches all of those.
void save(
    const std::string& folder, const std::string& name, std::vector<uint8_t> settings, const std::vector<uint8_t>& body)
{
    settings.insert(settings.end(), body.begin(), body.end());
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(settings.data()), static_cast<std::streamsize>(settings.size()));
}

// The header bytes describe an MPEG-1 Layer III frame of 128 kbit/s at 48 kHz without padding,
// which is 144 * 128000 / 48000 = 384 bytes long. The length and the header must change together,
// or the next frame wouldn't start where a reader looks for it.
std::vector<uint8_t> mp3Frames(int32_t count)
{
    std::vector<uint8_t> data;
    for (int32_t i = 0; i < count; ++i) {
        // The filler 0x55 has no two set bits side by side, so it can't be taken for the run of
        // ones that starts a frame.
        std::vector<uint8_t> frame(384, 0x55);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x94;
        frame[3] = 0;
        data.insert(data.end(), frame.begin(), frame.end());
    }
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: movie_loading_seeds <folder>\n");
        return 2;
    }
    std::string folder = argv[1];

    // The rectangle is in twips, 20 to a pixel, in the order left, right, top, bottom: 550 by 400
    // pixels.
    MovieFile movie(13, SRECT { 0, 11000, 0, 8000 }, 24);
    // The attributes tag has to be the first in the file; 0x08 is its ActionScript 3 bit.
    movie.tags().tag(kFileAttributes, fileAttributesBody(0x08));
    // Each frame gets its own colour: 0, 0x102030, 0x204060 and 0x306090. No channel carries into
    // the next.
    for (int i = 0; i < 4; ++i)
        movie.tags().tag(kSetBackgroundColor, setBackgroundColorBody(0x102030u * static_cast<uint32_t>(i))).showFrame();
    movie.tags().end();
    save(folder, "movie-fws", { 0x10, 18, 7 }, movie.serialize());
    save(folder, "movie-cws", { 0x11, 18, 3 }, movie.serialize(Compression::Zlib));
    save(folder, "movie-zws", { 0x01, 18, 9 }, movie.serialize(Compression::Lzma));
    // The definition, script and attribute tags.
    const SRECT bounds { 0, 200, 0, 100 };
    std::vector<uint8_t> stub(24, 0);
    stub[4] = 1;
    MovieFile tags(13, SRECT { 0, 11000, 0, 8000 }, 24);
    // A sprite has a timeline of its own, with its own end tag, apart from the movie's.
    TagList sprite;
    sprite.showFrame().end();
    // The definitions take the ids 1 to 10 in order, and later tags refer back to them: the
    // scaling grid and the export to shape 1, the colour transform to button 4, the video frame to
    // stream 9, the class and the init action to sprite 7. Bitmap 8 is freed only in the second
    // frame. The second shape tag takes two rectangles and the morph shape four, for the shape and
    // its edges at the start and at the end.
    tags.tags()
        .tag(kFileAttributes, fileAttributesBody(0x08))
        .tag(kScriptLimits, scriptLimitsBody(256, 90))
        .tag(kDefineShape, TagBody().u16(1).rect(bounds).u8(0))
        .tag(kDefineShape4, TagBody().u16(2).rect(bounds).rect(bounds).u8(1).u8(0))
        .tag(kDefineMorphShape2, TagBody().u16(3).rect(bounds).rect(bounds).rect(bounds).rect(bounds).u8(0))
        .tag(kDefineButton2, TagBody().u16(4).u8(0).u16(0))
        .tag(kDefineButtonCxform, TagBody().u16(4).u8(0))
        .tag(kDefineText, TagBody().u16(5).rect(bounds).u8(0))
        .tag(kDefineEditText, TagBody().u16(6).rect(bounds).u16(0))
        .tag(kDefineSprite, defineSpriteBody(7, sprite))
        .tag(kDefineBitsLossless, TagBody().u16(8).u8(5).u16(1).u16(1).bytes(std::vector<uint8_t>(12, 0)))
        .tag(kDefineVideoStream, defineVideoStreamBody(9, 5, 16, 16, 0x0F, 2))
        .tag(kVideoFrame, videoFrameBody(9, 7, std::vector<uint8_t> { 1, 2, 3 }))
        .tag(kDefineBinaryData, defineBinaryDataBody(10, std::vector<uint8_t> { 1, 2, 3 }))
        .tag(kDefineScalingGrid, TagBody().u16(1).rect(bounds))
        .tag(kExportAssets, exportAssetsBody({ { 1, "shape" } }))
        .tag(kDefineSceneAndFrameLabelData, sceneAndFrameLabelBody({ { 0, "one" } }, { { 0, "start" } }))
        .tag(kDoAbc, doAbcBody(0, "stub", stub))
        .tag(kSymbolClass, symbolClassBody({ { 0, "Main" }, { 7, "Clip" } }))
        .showFrame()
        .tag(kDoInitAction, doInitActionBody(7, std::vector<uint8_t> { 0 }))
        .tag(kFreeCharacter, TagBody().u16(8))
        .tag(kImportAssets2, importAssetsBody("fuzz.swf", { { 20, "shape" } }, true))
        .showFrame()
        .end();
    save(folder, "movie-tags", { 0x10, 18, 7 }, tags.serialize());
    // Shapes with line styles: joins, caps and a fill under an outline.
    save(folder, "movie-strokes", { 0x10, 18, 7 }, strokedMovie());
    // Just the signature and the header fields, for 100 by 50 pixels with 8-bit RGBA; the body
    // stops there, with no image data.
    save(folder, "png", { 0x01, 18, 5 },
        { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 100, 0, 0, 0, 50, 8, 6,
            0, 0, 0 });
    // A screen of 320 by 240, stored low byte first as 0x40, 0x01 and 0xF0, 0x00, and no image.
    save(folder, "gif", { 0x00, 16, 1 }, { 'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00, 0, 0, 0 });
    // The frame header declares 20 rows of 30 pixels in one component, so its length is 8 + 3 * 1
    // = 11.
    save(folder, "jpeg", { 0x00, 6, 11 },
        { 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 20, 0, 30, 1, 1, 0x11, 0, 0xFF, 0xD9 });
    save(folder, "vtf", { 0x01, 18, 2 }, { 'V', 'T', 'F', 0, 7, 0, 0, 0, 2, 0, 0, 0, 64, 0, 0, 0, 0, 1, 128, 0 });
    // A playing movie (bit 2 of the version byte) with an MP3 stream and an event sound.
    MovieFile stream(10, SRECT { 0, 11000, 0, 8000 }, 12);
    std::vector<uint8_t> frames = mp3Frames(1);
    // The event sound and the stream blocks share one MP3 frame, which holds 1152 samples. The
    // sound's id 3 must be defined before the start tag in the loop names it.
    stream.tags().tag(kDefineSound, defineSoundBody(3, 0x2A, 1152, frames, 0));
    stream.tags().tag(kSoundStreamHead, soundStreamHeadBody(0x2A, 0x2A, 1152));
    for (int i = 0; i < 6; ++i) {
        // Only the first block has a seek offset: 576 samples, half a frame.
        stream.tags().tag(kSoundStreamBlock, mp3StreamBlockBody(1152, static_cast<int16_t>(i == 0 ? 576 : 0), frames));
        // The event sound starts in the third frame, while the stream is already playing.
        if (i == 2)
            stream.tags().tag(kStartSound, startSoundBody(3, SoundInfo {}));
        stream.tags().showFrame();
    }
    stream.tags().end();
    save(folder, "movie-stream-sound", { 0x10, 22, 5 }, stream.serialize());
    // Placements, a move, a tab index and removals over four frames (the seek back rebuilds them).
    MovieFile display(10, SRECT { 0, 11000, 0, 8000 }, 24);
    // The first two bytes are the id, low byte first, and the zeros after them describe a shape
    // with nothing to draw.
    display.tags()
        .tag(kDefineShape, std::vector<uint8_t> { 1, 0, 0, 0, 0, 0 })
        .tag(kDefineShape, std::vector<uint8_t> { 2, 0, 0, 0, 0, 0 });
    // The flags 0x26 announce a character, a matrix and a name: shape 1 goes to depth 1 as "a".
    // The older tag below has no flags and puts shape 2 at depth 3.
    display.tags()
        .tag(kPlaceObject2, std::vector<uint8_t> { 0x26, 1, 0, 1, 0, 0, 'a', 0 })
        .tag(kPlaceObject, std::vector<uint8_t> { 2, 0, 3, 0, 0 });
    display.tags().showFrame();
    // The flags 0x05 are move and matrix, so whatever is at depth 1 keeps its character and shifts
    // by 4 twips. The tab index goes to depth 3.
    display.tags()
        .tag(kPlaceObject2, std::vector<uint8_t> { 0x05, 1, 0, 0x08, 0x80 })
        .tag(kSetTabIndex, std::vector<uint8_t> { 3, 0, 1, 0 });
    display.tags().showFrame();
    // With the move and character flags together, shape 2 takes the place of shape 1 at depth 1;
    // the second flag byte adds a blend mode. The older removal tag names both the character and
    // the depth.
    display.tags()
        .tag(kPlaceObject3, std::vector<uint8_t> { 0x07, 0x02, 1, 0, 2, 0, 0, 1 })
        .tag(kRemoveObject, std::vector<uint8_t> { 2, 0, 3, 0 });
    display.tags().showFrame();
    // This removal names just the depth. Depth 3 was emptied one frame before, so the last frame
    // shows nothing.
    display.tags().tag(kRemoveObject2, std::vector<uint8_t> { 1, 0 }).showFrame().end();
    save(folder, "movie-display-list", { 0x10, 18, 7 }, display.serialize());
    // Filter lists: a placement with one record of each kind 0 to 7 and an unknown id, a move to
    // another list, and a button whose records carry lists (the seek back rebuilds them).
    auto filterList = [](TagBody& body) {
        // The count must match the nine records below, the unknown id included, or a reader would
        // take filter bytes for what follows the list.
        body.u8(9);
        // Sizes, angles and distances are 16.16 fixed point and strengths 8.8: 0x40000 is 4,
        // 0xc90f about 0.785, an eighth of a turn, and 256 is 1.
        body.u8(0).rgba(0x80000000).u32(0x40000).u32(0x40000).u32(0xc90f).u32(0x40000).u16(256).u8(0x21);
        body.u8(1).u32(0x48000).u32(0x01000000).u8(0x18);
        body.u8(2).rgba(0xffff0000).u32(0x60000).u32(0x60000).u16(512).u8(0x21);
        body.u8(3).rgba(0xffffffff).rgba(0xff000000).u32(0x40000).u32(0x40000).u32(0).u32(0x40000).u16(256).u8(0x91);
        // A gradient lists all its colours first and then all its ratios: two colours here, then 0
        // and 255.
        body.u8(4).u8(2).rgba(0xff00ff00).rgba(0x00ff0000).u8(0).u8(255);
        body.u32(0x40000).u32(0x40000).u32(0).u32(0x40000).u16(256).u8(0x81);
        // A 3 by 3 matrix needs exactly nine values after its divisor and bias. The divisor is the
        // float 9 and each value is 1, so the result is an average.
        body.u8(5).u8(3).u8(3).u32(0x41100000).u32(0);
        for (int i = 0; i < 9; ++i)
            body.u32(0x3f800000);
        body.rgba(0).u8(3);
        body.u8(6);
        // Four rows of five values; the indices 0, 6, 12 and 18 are the diagonal, so the colours
        // stay as they are.
        for (int i = 0; i < 20; ++i)
            body.u32(i % 6 == 0 ? 0x3f800000u : 0);
        // The unknown id has no fields: the record of kind 7 starts with the very next byte.
        body.u8(8);
        body.u8(7).u8(1).rgba(0xff0000ff).u8(128).u32(0x20000).u32(0x20000).u32(0).u32(0).u16(256).u8(0x01);
    };
    MovieFile filtered(10, SRECT { 0, 11000, 0, 8000 }, 24);
    TagBody button;
    // In the record's flags 0x13, 0x10 announces a filter list and 3 the up and over states. The
    // list has to follow the matrix and colour transform bytes directly.
    button.u16(3).u8(0).u16(0).u8(0x13).u16(1).u16(1).u8(0).u8(0);
    filterList(button);
    // The flags 0x3c add a blend mode to the filter list, for the down and hit states. The list
    // comes first, one blur of 3 by 3, and the blend mode 3 after it.
    button.u8(0x3c).u16(2).u16(2).u8(0).u8(0).u8(1).u8(1).u32(0x30000).u32(0x30000).u8(0x08).u8(3);
    // A zero byte in place of flags ends the button's records.
    button.u8(0);
    TagBody placed;
    placed.u8(0x02).u8(0x01).u16(1).u16(1);
    filterList(placed);
    TagBody moved;
    // A move at depth 1 with a filter list and a blend mode. The list of one colour matrix
    // replaces the nine filters placed before.
    moved.u8(0x01).u8(0x03).u16(1).u8(1).u8(6);
    // Index 18 scales alpha by 0.5 and everything else is 0, so the shape turns black and half
    // transparent.
    for (int i = 0; i < 20; ++i)
        moved.u32(i == 18 ? 0x3f000000u : 0);
    moved.u8(5);
    filtered.tags()
        .tag(kDefineShape, std::vector<uint8_t> { 1, 0, 0, 0, 0, 0 })
        .tag(kDefineShape, std::vector<uint8_t> { 2, 0, 0, 0, 0, 0 })
        .tag(kDefineButton2, button)
        .tag(kPlaceObject3, placed)
        .tag(kPlaceObject2, std::vector<uint8_t> { 0x02, 2, 0, 3, 0 })
        .showFrame()
        .tag(kPlaceObject3, moved)
        .showFrame()
        .tag(kRemoveObject2, std::vector<uint8_t> { 1, 0 })
        .showFrame()
        .end();
    save(folder, "movie-filters", { 0x10, 18, 7 }, filtered.serialize());
    // A DefineFont2 font with layout and a DefineText of two records over it, placed at depth 1.
    MovieFile text(10, SRECT { 0, 11000, 0, 8000 }, 24);
    FontDefinition font;
    font.id = 1;
    // The flag 0x80 says that the font has layout data, the advances and bounds filled in below.
    font.flags = 0x80;
    font.name = "Seed";
    // Each pass adds one entry to all four lists, which must stay equally long. Glyph 0 is H and
    // glyph 1 is i, and the text records use these indices, not the character codes. The shapes
    // hold no edges.
    for (uint16_t code : { 'H', 'i' }) {
        font.glyphShapes.push_back({ 0x10, 0x00 });
        font.codes.push_back(code);
        font.advances.push_back(512);
        font.bounds.push_back(SRECT { 0, 512, -800, 0 });
    }
    text.tags().tag(kDefineFont2, defineFont2Body(font));
    MATRIX identity;
    identity.setFixedIdentity();
    // The second record gives no font and no colour, so it goes on with those of the first: it
    // draws glyph 1 in the same font, 600 twips lower.
    text.tags().tag(kDefineText,
        defineTextBody(2, SRECT { 0, 4000, 0, 4000 }, identity,
            { TextRecord { 1, 240, 0xFF000000, 100, 300, { { 0, 200 }, { 1, 200 } } },
                TextRecord { {}, 0, {}, 100, 900, { { 1, 200 } } } },
            false));
    text.tags().tag(kPlaceObject2, std::vector<uint8_t> { 0x02, 1, 0, 2, 0 }).showFrame().end();
    save(folder, "movie-static-text", { 0x10, 18, 3 }, text.serialize());
    // The text again in advanced anti-aliasing (CSMTextSettings), its glyphs squares: drawn from the
    // glyph cache.
    MovieFile advanced(10, SRECT { 0, 11000, 0, 8000 }, 24);
    // Works on a copy, because the edit-text movie further down still uses the font with empty
    // glyphs.
    FontDefinition squares = font;
    for (std::vector<uint8_t>& glyph : squares.glyphShapes) {
        TagBody body;
        ShapeRecords r(body, 1);
        r.setIndexWidths(1, 0);
        r.edgeBits();
        // The outline starts at the top left and runs right, down, left and up to close where it
        // began. It fills the bounds given to the glyph, 0 to 512 across and -800 to 0 down, with
        // the baseline at 0.
        r.styleChange({ .moveTo = std::make_pair(0, -800), .fill0 = 1u });
        r.straightEdge(512, 0);
        r.straightEdge(0, 800);
        r.straightEdge(-512, 0);
        r.straightEdge(0, -800);
        r.end();
        glyph = body.take();
    }
    advanced.tags().tag(kDefineFont2, defineFont2Body(squares));
    // Here the second record changes the colour to a half-transparent red but still keeps the
    // font.
    advanced.tags().tag(kDefineText,
        defineTextBody(2, SRECT { 0, 4000, 0, 4000 }, identity,
            { TextRecord { 1, 240, 0xFF000000, 100, 300, { { 0, 200 }, { 1, 200 } } },
                TextRecord { {}, 0, 0x80FF0000, 100, 900, { { 1, 200 } } } },
            false));
    // The settings name text 2, so they come after its definition. In the third byte, 1 << 6 turns
    // on the advanced rendering and 1 << 3 chooses a grid fit.
    advanced.tags().tag(74, std::vector<uint8_t> { 2, 0, 1 << 6 | 1 << 3, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    advanced.tags().tag(kPlaceObject2, std::vector<uint8_t> { 0x02, 1, 0, 2, 0 }).showFrame().end();
    save(folder, "movie-static-text-advanced", { 0x10, 18, 3 }, advanced.serialize());
    // The same font as DefineFont3 and an edit-text field in it with HTML text, placed at depth 1.
    MovieFile field(10, SRECT { 0, 11000, 0, 8000 }, 24);
    // Both font tags share one body layout, so the same writer serves and only the tag code
    // differs.
    field.tags().tag(kDefineFont3, defineFont2Body(font));
    EditTextDefinition edit;
    edit.id = 2;
    edit.bounds = SRECT { 0, 3000, 0, 2000 };
    // Multiline, word wrap, border, HTML and embedded outlines, in that order. HTML makes the
    // markup in the initial text count as formatting, and outlines make the field draw with font
    // 1.
    edit.flags = 0x20 | 0x40 | 0x800 | 0x200 | 0x100;
    edit.fontId = 1;
    edit.fontHeight = 240;
    edit.color = 0xFF336699;
    // The visible letters are H and i, the two for which the font has glyphs.
    edit.initialText = "<p align=\"center\"><b>Hi</b> <u>iH</u></p><li>HiHiHiHi HiHi</li>";
    field.tags().tag(kDefineEditText, defineEditTextBody(edit));
    field.tags().tag(kPlaceObject2, std::vector<uint8_t> { 0x02, 1, 0, 2, 0 }).showFrame().end();
    save(folder, "movie-edit-text", { 0x10, 18, 3 }, field.serialize());
    save(folder, "mp3-stream", { 0x02, 16, 13 }, mp3Frames(6));
    save(folder, "mp3-raw", { 0x04, 18, 1 }, mp3Frames(4));
    // Name and value pairs in URL encoding; the last value is an encoded space.
    std::string variables = "a=1&b=two&c=%20";
    save(folder, "variables", { 0x08, 18, 1 }, std::vector<uint8_t>(variables.begin(), variables.end()));
    // Through a script Loader (bit 3 of the version byte): a movie whole by loadBytes, a PNG in a
    // file promise's chunks, a movie through the stream client, completed and failed.
    save(folder, "loader-bytes-movie", { 0x00, 0x08, 7 }, movie.serialize());
    images::PngFile image;
    image.width = 8;
    image.height = 4;
    // Four rows of 1 + 4 * 8 = 33 bytes, 132 in all: eight four-byte pixels and one more byte to a
    // row.
    image.rows.assign(4 * (1 + 4 * 8), 0x40);
    save(folder, "loader-promise-png", { 0x01, 0x08, 3 }, images::writePng(image));
    save(folder, "loader-stream-movie", { 0x0A, 0x08, 5 }, movie.serialize(Compression::Zlib));
    // The same movie as in the seed before, but uncompressed and with other settings around the
    // same middle byte.
    save(folder, "loader-stream-failed", { 0x06, 0x08, 9 }, movie.serialize());
    return 0;
}
