// The bidi levels of the analysis against fribidi's, on generated strings without brackets,
// explicit codes or separators. fribidi is given the classes of our own 5.1.0 tables, so the two
// implementations of the algorithm are compared, not two versions of the data.
#include "runtime/fonts/textlayout/TextAnalysis.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"

#include <fribidi.h>
#include <gtest/gtest.h>

#include <random>

namespace tapestry::fonts {
namespace {

using testing::CountingAllocator;
using testing::stringOf;

FriBidiCharType fribidiTypeOf(int32_t bidi)
{
    switch (bidi) {
    case kBidiAL:
        return FRIBIDI_TYPE_AL;
    case kBidiAN:
        return FRIBIDI_TYPE_AN;
    case kBidiCS:
        return FRIBIDI_TYPE_CS;
    case kBidiEN:
        return FRIBIDI_TYPE_EN;
    case kBidiES:
        return FRIBIDI_TYPE_ES;
    case kBidiET:
        return FRIBIDI_TYPE_ET;
    case kBidiL:
        return FRIBIDI_TYPE_LTR;
    case kBidiNSM:
        return FRIBIDI_TYPE_NSM;
    case kBidiON:
        return FRIBIDI_TYPE_ON;
    case kBidiR:
        return FRIBIDI_TYPE_RTL;
    case kBidiWS:
        return FRIBIDI_TYPE_WS;
    default:
        return FRIBIDI_TYPE_ON;
    }
}

TEST(BidiOracleTest, LevelsEqualFribidiOnGeneratedStrings)
{
    // Characters of each class the strings draw from (none of them a bracket).
    const char32_t pool[] = { U'a', U'Z', 0x3B1, 0x5D0, 0x5E9, 0x627, 0x644, U'1', U'9', 0x660, 0x669, U'+', U'-', U'$',
        U'%', U',', U'.', U':', 0x300, 0x64B, U'!', U'"', U'&', U' ', 0x2003, 0x6F1, 0x710 };
    std::mt19937 random(86);
    CountingAllocator memory;
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        std::u32string text;
        size_t length = 1 + random() % 24;
        for (size_t i = 0; i < length; ++i)
            text.push_back(pool[random() % std::size(pool)]);
        int32_t paragraph = static_cast<int32_t>(random() % 3) - 1;
        GlyphString* string = stringOf(memory, text, paragraph);
        resolveBidiLevels(*string, 0, string->count, paragraph);

        std::vector<FriBidiCharType> types;
        std::vector<FriBidiBracketType> brackets(text.size(), FRIBIDI_NO_BRACKET);
        for (char32_t c : text)
            types.push_back(fribidiTypeOf(bidiClass(static_cast<int32_t>(c))));
        std::vector<FriBidiLevel> levels(text.size());
        FriBidiParType direction = paragraph == 0 ? FRIBIDI_PAR_LTR : paragraph == 1 ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_ON;
        ASSERT_NE(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(),
                      static_cast<FriBidiStrIndex>(text.size()), &direction, levels.data()),
            0);
        // Trailing white space is the line walker's: compare everything before it.
        size_t compare = text.size();
        while (compare > 0 && bidiClass(static_cast<int32_t>(text[compare - 1])) == kBidiWS)
            --compare;
        for (size_t i = 0; i < compare; ++i) {
            ASSERT_EQ(string->resolvedLevel(static_cast<int32_t>(i)), levels[i])
                << "round " << round << " index " << i << " paragraph " << paragraph;
            ++compared;
        }
        GlyphString::destroy(string);
    }
    EXPECT_GT(compared, 20000);
}

} // namespace
} // namespace tapestry::fonts
