// The art symbols of the course player's movie as the player's classes expect them: every class
// name bound, the marks' named children, the mask timelines' frame counts.

#include "tools/movie/PlayerArt.h"

#include "runtime/movie/TagReader.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagList.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tapestry::moviefile {
namespace {

// What one sprite's timeline shows of itself. Placements without a name leave no trace here, and a
// name placed again overwrites its earlier depth.
struct SpriteSeen {
    uint16_t frames = 0;
    std::set<std::string> names;
    // The named placements that are mask layers (with a clip depth), and the depth they clip to.
    std::map<std::string, uint16_t> clipping;
    std::map<std::string, uint16_t> depths;
};

// Every DefineSprite of the file: its frame count and the names its placements give.
std::map<uint16_t, SpriteSeen> spritesOf(const std::vector<uint8_t>& file)
{
    std::map<uint16_t, SpriteSeen> sprites;
    TagReader reader;
    // The tags are read straight from the bytes after the 8-byte header, so the file has to be
    // uncompressed, as serialize() without an argument writes it.
    reader.attach(file.data(), 8, static_cast<int32_t>(file.size()));
    SRECT frame = SRECT::empty();
    // Frame size, rate and count are read just to move past them to the first tag.
    reader.readRect(frame);
    reader.readFixed8();
    reader.readU16();
    for (;;) {
        int32_t code = reader.nextTag(static_cast<int32_t>(file.size()));
        if (code < 0 || code == kEnd)
            break;
        // Kept in a local because the nested nextTag calls below move the reader's own tagEnd.
        int32_t end = reader.tagEnd();
        if (code == kDefineSprite) {
            uint16_t id = reader.readU16();
            SpriteSeen& seen = sprites[id];
            seen.frames = reader.readU16();
            for (;;) {
                // Bounded by the sprite's end, so the inner walk stays within this sprite; its own
                // End tag stops this loop and not the outer one.
                int32_t inner = reader.nextTag(end);
                if (inner < 0 || inner == kEnd)
                    break;
                int32_t innerEnd = reader.tagEnd();
                if (inner == kPlaceObject2) {
                    // The flags tell which optional fields follow, in fixed order: character id
                    // (0x02), matrix (0x04), name (0x20), clip depth (0x40). Each present field
                    // must be consumed to reach the next. A colour transform (0x08) or ratio
                    // (0x10) would sit before the name and is not read, so named placements are
                    // expected to come without them.
                    uint8_t flags = reader.readU8();
                    uint16_t depth = reader.readU16();
                    if (flags & 0x02)
                        reader.readU16();
                    if (flags & 0x04) {
                        MATRIX m;
                        reader.readMatrix(m);
                    }
                    if (flags & 0x20) {
                        std::string name = reader.readString();
                        seen.names.insert(name);
                        seen.depths[name] = depth;
                        if (flags & 0x40)
                            seen.clipping[name] = reader.readU16();
                    }
                }
                reader.setPosition(innerEnd);
            }
        }
        reader.setPosition(end);
    }
    return sprites;
}

TEST(PlayerArt, EveryClassIsBoundWithTheChildrenAndFramesThePlayerExpects)
{
    MovieFile movie(13, SRECT { 0, 2000, 0, 2000 }, 30);
    uint16_t next = 10;
    std::vector<std::pair<uint16_t, std::string>> symbols = definePlayerArt(movie.tags(), next);
    // The End tag closes the list before serializing; spritesOf stops at it.
    movie.tags().showFrame().end();
    std::map<uint16_t, SpriteSeen> sprites = spritesOf(movie.serialize());
    std::map<std::string, uint16_t> ids;
    // Keyed by name, so a class bound twice counts once in the total below.
    for (auto& [id, name] : symbols)
        ids[name] = id;
    EXPECT_EQ(ids.size(), 41u) << "all classes but the plain sprite and the root's two icons";

    struct Case {
        const char* name;
        uint16_t frames;
        std::set<std::string> children;
    };
    // The full set of children of a mark; anTriangleLg lists its own because it has no shadow.
    const std::set<std::string> mark { "mcBorder", "mcFill", "mcMask", "mcShadow", "mcShine" };
    const Case cases[] = {
        { "anArrowRnd", 1, mark },
        { "anCheck", 1, mark },
        { "anX", 1, mark },
        { "anTriangleLg", 1, { "mcBorder", "mcFill", "mcMask", "mcShine" } },
        { "anCheckMask", 26, {} },
        { "anXMask", 26, { "mcLeg2" } },
        { "maskLeg", 18, { "mcBorder", "mcFill", "mcLeg1", "mcShadow" } },
        { "icon_close", 1, { "mcBg", "mcIcon" } },
        { "icon_match_review", 1, { "bg", "inner", "stroke", "tfText" } },
        { "icon_smooth_correct", 1, { "mcBg", "mcStroke" } },
        { "icon_scroll_up", 1, {} },
        { "icon_smooth_zoom", 1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the test on an unbound name, before the lookup below could add it with id 0.
        ASSERT_TRUE(ids.count(c.name));
        // A class bound to something other than a sprite gets an empty entry here and fails on its
        // 0 frames.
        const SpriteSeen& seen = sprites[ids[c.name]];
        EXPECT_EQ(seen.frames, c.frames);
        // The sets must match exactly, so an extra named child fails as well as a missing one; {}
        // means no named children at all.
        EXPECT_EQ(seen.names, c.children);
        // A mark's "mcMask" is the mask layer of its shine, so it never covers the mark it belongs to.
        if (c.children.count("mcMask")) {
            // Has to hold before the at() calls, which throw on a missing key.
            ASSERT_EQ(seen.clipping.count("mcMask"), 1u) << "a mask layer";
            EXPECT_EQ(seen.clipping.at("mcMask"), seen.depths.at("mcShine"));
            // With the shine directly above the mask and the clip ending at the shine's depth, the
            // mask reaches no other layer: a mask at depth 4 would clip depth 5 alone.
            EXPECT_EQ(seen.depths.at("mcShine"), seen.depths.at("mcMask") + 1);
            EXPECT_EQ(seen.clipping.size(), 1u);
        }
    }
}

} // namespace
} // namespace tapestry::moviefile
