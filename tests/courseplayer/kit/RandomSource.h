#pragma once

#include <vector>

// The course test kit's random source: the numbers the course's random draws (qxUtils.GetRandom)
// answer, in order, given as a list; an empty list puts the platform's random numbers back.
namespace tapestry::test {

template <class CourseFixture> void drawRandomFrom(CourseFixture& fixture, const std::vector<double>& numbers)
{
    if (numbers.empty()) {
        fixture.setStatic("RandomSource", mvmplus::nullObjectAtom);
        return;
    }
    std::vector<mvmplus::Atom> items;
    for (double n : numbers)
        items.push_back(fixture.num(n));
    fixture.setStatic("RandomSource", fixture.array(items));
}

} // namespace tapestry::test
