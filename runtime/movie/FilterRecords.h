#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

class BitmapFilter;
class TagReader;
struct FilterList;

// The filter records of a placement (ids 0 drop shadow, 1 blur, 2 glow, 3 bevel, 4 gradient glow,
// 5 convolution, 6 colour matrix, 7 gradient bevel) read from the reader's position into a new
// filter; null for any other id, which consumes nothing. A numeric field that would pass the end of
// the tag or of the loaded data sets the reader's overrun flag and reads 0, and so do the numeric
// fields after it; the flag bits and passes are still read from the position reached.
std::unique_ptr<BitmapFilter> readFilterRecord(TagReader& reader, int32_t id);

// Reads a filter list (a count byte, then per filter an id byte and its record) and appends the
// filters to list. Returns the position after the list; 0 when the tag or the data ended inside it
// (the filters read before stay in the list); the unchanged position, with the overrun flag set,
// when the count byte cannot be read. An id outside 0 to 7 is skipped with nothing more read and
// counts as one of the filters.
int32_t ReadFilterList(FilterList& list, TagReader& reader);

} // namespace tapestry
