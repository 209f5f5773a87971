// The easing equations against npm's "eases" (tests/fixtures/easing/easingTable.tsv, made by the
// script beside it), the course data's names of families and directions, and the degree constant.

#include "courseplayer/animation/tweens/Easing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tapestry::animation {
namespace {

std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(Easing, EveryFamilyAndDirectionMatchesTheOracle)
{
    std::ifstream in(TAPESTRY_EASING_TABLE);
    ASSERT_TRUE(in) << TAPESTRY_EASING_TABLE;
    std::string line;
    int compared = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string family, direction;
        double fraction = 0, expected = 0;
        fields >> family >> direction >> fraction >> expected;
        auto f = easingFamilyNamed(wide(family));
        auto d = easingDirectionNamed(wide(direction));
        ASSERT_TRUE(f && d) << line;
        // The oracle's bounce is a different curve between its ends (its own polynomial pieces);
        // only the ends are the same equations there.
        if (*f == EasingFamily::Bounce && fraction != 0 && fraction != 1)
            continue;
        const double duration = 400;
        EXPECT_NEAR(ease(*f, *d, fraction * duration, 0, 1, duration), expected, 1e-12) << line;
        // Start value and change scale the fraction.
        EXPECT_NEAR(ease(*f, *d, fraction * duration, 10, -4, duration), 10 - 4 * expected, 1e-11) << line;
        ++compared;
    }
    EXPECT_GT(compared, 200);
}

TEST(Easing, BounceIsThePublishedPiecewiseCurve)
{
    // easeOut: 7.5625 t^2 in the first arc, then arcs topping at 0.75, 0.9375 and 0.984375.
    const struct {
        EasingDirection direction;
        double t, expected;
    } cases[] = {
        { EasingDirection::Out, 0.2, 7.5625 * 0.04 },
        { EasingDirection::Out, 0.5, 7.5625 * (0.5 - 1.5 / 2.75) * (0.5 - 1.5 / 2.75) + 0.75 },
        { EasingDirection::Out, 0.85, 7.5625 * (0.85 - 2.25 / 2.75) * (0.85 - 2.25 / 2.75) + 0.9375 },
        { EasingDirection::Out, 0.95, 7.5625 * (0.95 - 2.625 / 2.75) * (0.95 - 2.625 / 2.75) + 0.984375 },
        { EasingDirection::In, 0.5, 1 - (7.5625 * (0.5 - 1.5 / 2.75) * (0.5 - 1.5 / 2.75) + 0.75) },
        { EasingDirection::InOut, 0.25, 0.5 * (1 - (7.5625 * (0.5 - 1.5 / 2.75) * (0.5 - 1.5 / 2.75) + 0.75)) },
        { EasingDirection::InOut, 0.5, 0.5 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ease(EasingFamily::Bounce, c.direction, c.t * 1000, 0, 1, 1000), c.expected, 1e-12) << c.t;
}

TEST(Easing, NamesAreTheCourseDataKeysLetterForLetter)
{
    EXPECT_EQ(easingFamilyNamed(u"exponetial"), EasingFamily::Exponential);
    EXPECT_EQ(easingFamilyNamed(u"quadradic"), EasingFamily::Quadratic);
    for (const char16_t* other : { u"exponential", u"quadratic", u"Cubic", u"", u"elastic" })
        EXPECT_FALSE(easingFamilyNamed(other).has_value());
    EXPECT_EQ(easingDirectionNamed(u"easeinout"), EasingDirection::InOut);
    EXPECT_FALSE(easingDirectionNamed(u"easeIn").has_value());
    EXPECT_EQ(DEGREE_MULTIPLIER, 0.01745329);
}

} // namespace
} // namespace tapestry::animation
