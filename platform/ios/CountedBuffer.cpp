/*
 * Releases an owned string buffer and keeps the collector's byte count in step; a borrowed buffer
 * is forgotten without being freed.
 */
#include "platform/ios/CountedBuffer.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"

namespace tapestry {

void CountedBuffer::clear()
{
    if (owned && buffer) {
        tbgc::sysFree(buffer);
        if (countedIn && size > 0 && size != INT32_MAX)
            countedIn->subtractAllocatedBytes(static_cast<size_t>(size));
    }
    *this = CountedBuffer();
}

} // namespace tapestry
