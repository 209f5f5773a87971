/*
 * Allocates zeroed collected records whose header size already includes the first word: 5 words
 * add 16 bytes, 0 or 1 none.
 */
#include "runtime/classic/GCArray.h"

namespace tapestry {

void* allocGcRecordWithWords(size_t headerSize, tbgc::GC* gc, uint32_t words)
{
    uint64_t extra = 4 * uint64_t(words ? words - 1 : 0);
    if (headerSize + extra > UINT32_MAX)
        tbgc::abortTooLarge();
    return gc->allocExtra(headerSize, static_cast<size_t>(extra), tbgc::kGCZero | tbgc::kGCContainsPointers);
}

} // namespace tapestry
