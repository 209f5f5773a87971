// The services around the composition engine: its memory and option query, its process-wide lock,
// the mapping of its status codes to script errors and the used-font lists.

#include "runtime/api/natives/TextEngineHost.h"

#include "runtime/api/natives/FontObject.h"

#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/foundation/memory/FixedMalloc.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/movie/SCharacter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

// The runtime's fixed allocator serves the engine's objects (items of its size classes up to 2032
// bytes, page runs above), so that they count in the heap and its limits; without a heap (tools
// that lay out text outside a player) the C heap does. Each block starts with its size and source,
// which reallocation and release read.
class EngineAllocator final : public fonts::FontAllocator {
public:
    void* allocate(size_t size) override
    {
        if (size > SIZE_MAX - sizeof(Header))
            return nullptr;
        size_t total = size + sizeof(Header);
        tbgc::GCHeap* heap = tbgc::GCHeap::instance();
        // A page run may fail (the engine reports it as out of memory); exhaustion of a size class
        // stops the process as everywhere else in the runtime.
        void* block = heap ? heap->fixedMalloc().alloc(
                          total, total > tbgc::FixedMalloc::kLargestItem ? uint32_t { tbgc::kFixedCanFail } : 0u)
                           : std::malloc(total);
        if (!block)
            return nullptr;
        auto* header = static_cast<Header*>(block);
        header->size = size;
        header->fixed = heap != nullptr;
        return header + 1;
    }
    void* reallocate(void* block, size_t size) override
    {
        // A block that already holds the new size (its size class or its pages) stays where it is.
        if (block && size <= SIZE_MAX - sizeof(Header)) {
            Header* header = headerOf(block);
            tbgc::GCHeap* heap = tbgc::GCHeap::instance();
            if (header->fixed && heap && size + sizeof(Header) <= heap->fixedMalloc().size(header)) {
                header->size = size;
                return block;
            }
        }
        void* made = allocate(size);
        if (made && block)
            std::memcpy(made, block, std::min(size, headerOf(block)->size));
        if (made)
            release(block);
        return made;
    }
    void release(void* block) override
    {
        if (!block)
            return;
        Header* header = headerOf(block);
        if (header->fixed)
            tbgc::GCHeap::instance()->fixedMalloc().free(header);
        else
            std::free(header);
    }
    int32_t queryOption(int32_t id) override { return id >= 0 && id <= 3 ? 1 : 0; }

private:
    // Two words, so that what follows keeps the items' 8-byte alignment.
    struct Header {
        size_t size;
        size_t fixed;
    };
    static_assert(sizeof(Header) == 16);
    static Header* headerOf(void* block) { return static_cast<Header*>(block) - 1; }
};

} // namespace

fonts::FontAllocator& textEngineAllocator()
{
    static EngineAllocator allocator;
    return allocator;
}

void checkEngineStatus(int32_t status, mvmplus::Toplevel* toplevel) { throwFontEngineError(status & 0xFF, toplevel); }

void noteUsedFont(UsedFonts& fonts, SCharacter* definition)
{
    EngineFontHoldRef hold = EngineFontHoldRef::adopt(definition ? definition->holdEngineFont() : nullptr);
    if (hold && std::none_of(fonts.begin(), fonts.end(), [&](const EngineFontHoldRef& held) {
            return held.get() == hold.get();
        }))
        fonts.push_back(std::move(hold));
}

} // namespace tapestry
