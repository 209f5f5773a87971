// The glyph outlines of the vector fonts: the mode character, the short and wide commands, the
// implicit command, the signed numbers, and outlines cut short.

#include "courseplayer/vector/GlyphOutline.h"

#include <gtest/gtest.h>

namespace tapestry::vector {
namespace {

TEST(GlyphOutline, NumbersAreSignedBase64OfTwoOrThreeDigits)
{
    struct Case {
        const char16_t* digits;
        int32_t width;
        int32_t value;
    };
    for (Case c : { Case { u"$$", 2, 2048 }, Case { u"00", 2, -2047 }, Case { u"$v", 2, 0 }, Case { u"$$$", 3, 131072 },
             Case { u"000", 3, -131071 }, Case { u"$$v", 3, 0 }, Case { u"~~", 2, -2047 } }) {
        EXPECT_EQ(outlineNumber(c.digits, 0, c.width), c.value) << std::u16string(c.digits).size();
    }
    EXPECT_EQ(outlineNumber(u"$", 0, 2), 63 - 2047) << "a digit past the end reads as 0";
}

TEST(GlyphOutline, CommandsDecodeToPathCommandsAndFourNumbersEach)
{
    struct Case {
        const char16_t* path;
        std::vector<int32_t> commands;
        std::vector<double> locations;
    };
    const Case cases[] = {
        // The mode character is no command: a move and a line to the origin.
        { u"^^$v$v%$v$v", { 4, 5 }, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        // Curve mode: "$" is no command, so an implicit curve starts with it.
        { u"#$v$v$v$v", { 3 }, { 0, 0, 0, 0 } },
        { u"x0000", { 5 }, { 0, 0, -2047, -2047 } },
        { u"##$v$v$v$$", { 3 }, { 0, 0, 0, 2048 } },
        { u"-($$v$$v!$$v$$v)$$v$$v$$v$$v", { 4, 5, 3 }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { u"", {}, {} },
        { u"^", {}, {} },
        // Cut short: the command still comes, its missing digits read as 0.
        { u"^%$", { 5 }, { 0, 0, 63 - 2047, -2047 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::u16string_view(c.path).size()));
        GlyphOutline outline = decodeGlyphOutline(c.path);
        EXPECT_EQ(outline.commands, c.commands);
        EXPECT_EQ(outline.locations, c.locations);
    }
}

} // namespace
} // namespace tapestry::vector
