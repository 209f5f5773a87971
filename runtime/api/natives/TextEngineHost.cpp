// The services around the composition engine: its memory and option query, its process-wide lock,
// the mapping of its status codes to script errors and the used-font lists.

#include "runtime/api/natives/TextEngineHost.h"

#include "runtime/api/natives/FontObject.h"

#include "runtime/fonts/sfnt/FontAllocator.h"

#include <algorithm>

namespace tapestry {

namespace {

class EngineAllocator final : public fonts::FontAllocator {
public:
    void* allocate(size_t size) override { return fonts::heapFontAllocator().allocate(size); }
    void* reallocate(void* block, size_t size) override { return fonts::heapFontAllocator().reallocate(block, size); }
    void release(void* block) override { fonts::heapFontAllocator().release(block); }
    int32_t queryOption(int32_t id) override { return id >= 0 && id <= 3 ? 1 : 0; }
};

} // namespace

fonts::FontAllocator& textEngineAllocator()
{
    static EngineAllocator allocator;
    return allocator;
}

void checkEngineStatus(int32_t status, mvmplus::Toplevel* toplevel) { throwFontEngineError(status & 0xFF, toplevel); }

void noteUsedFont(std::vector<const void*>& owners, const void* owner)
{
    if (owner && std::find(owners.begin(), owners.end(), owner) == owners.end())
        owners.push_back(owner);
}

} // namespace tapestry
