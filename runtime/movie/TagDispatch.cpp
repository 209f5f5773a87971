#include "runtime/movie/TagDispatch.h"

#include <array>
#include <cstddef>

namespace tapestry {

namespace {

// Phase one: End, the definitions, imports and exports, the debugging and limit tags, FileAttributes
// and the generated bitmap placement and sound.
constexpr int16_t kPhaseOne[] = { 0, 2, 3, 6, 7, 8, 10, 11, 13, 14, 17, 20, 21, 22, 23, 32, 33, 34, 35, 36, 37, 39, 46,
    48, 56, 57, 60, 62, 63, 64, 65, 69, 71, 73, 74, 75, 78, 83, 84, 85, 86, 87, 90, 91, 93, 1022 };
// Accepted and ignored in phase one; phase two does not see them.
constexpr int16_t kIgnored[] = { 67, 68, 80, 81, 254 };
// Phase two: frames, placement, actions, sounds, labels, video frames and bytecode blocks.
constexpr int16_t kPhaseTwo[] = { 1, 4, 5, 9, 12, 15, 18, 19, 26, 28, 43, 45, 59, 61, 66, 70, 72, 76, 82, 89, 94 };

constexpr std::array<TagPhase, 1024> buildTable()
{
    std::array<TagPhase, 1024> table {};
    for (int16_t code : kPhaseOne)
        table[static_cast<size_t>(code)] = TagPhase::PhaseOne;
    for (int16_t code : kIgnored)
        table[static_cast<size_t>(code)] = TagPhase::Ignored;
    for (int16_t code : kPhaseTwo)
        table[static_cast<size_t>(code)] = TagPhase::PhaseTwo;
    return table;
}

constexpr std::array<TagPhase, 1024> kTable = buildTable();

} // namespace

TagPhase tagPhase(int32_t code)
{
    return code >= 0 && code < 1024 ? kTable[static_cast<size_t>(code)] : TagPhase::Skipped;
}

} // namespace tapestry
