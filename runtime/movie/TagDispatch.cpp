#include "runtime/movie/TagDispatch.h"

#include "runtime/movie/TagCodes.h"

#include <array>
#include <cstddef>

namespace tapestry {

namespace {

constexpr size_t kTableSize = kLargestTagCode + 1;

constexpr std::array<TagPhase, kTableSize> buildTable()
{
    std::array<TagPhase, kTableSize> table {};
#define TAPESTRY_TAG_PHASE(name, code, phase) table[code] = TagPhase::phase;
    TAPESTRY_MOVIE_TAGS(TAPESTRY_TAG_PHASE)
#undef TAPESTRY_TAG_PHASE
    return table;
}

constexpr std::array<TagPhase, kTableSize> kTable = buildTable();

} // namespace

TagPhase tagPhase(int32_t code)
{
    return code >= 0 && code <= kLargestTagCode ? kTable[static_cast<size_t>(code)] : TagPhase::Skipped;
}

} // namespace tapestry
