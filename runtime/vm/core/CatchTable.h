#pragma once

#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace mvmplus {

class Traits;

// One exception handler of a method body.
struct CatchTableHandler {
    Traits* type; // null catches every value
    Traits* catchScopeTraits; // the traits of the scope object made while the handler runs
    int32_t target; // offset of the handler's first instruction
    int32_t from; // the protected range: from (inclusive) ...
    int32_t to; // ... to (exclusive)
};

// The decoded exception handlers of one method body, in the order of its exception entries. The
// verifier makes and fills it once; the exception dispatcher takes the first handler whose range
// holds the faulting offset (from <= offset < to) and whose type accepts the thrown value (a null
// type accepts every value). Traced in pieces of 500 handlers.
class CatchTable final : public tbgc::GCVirtualObject {
public:
    static constexpr int32_t kTraceSlice = 500;

    using Handler = CatchTableHandler;

    // A zero-filled table of `count` handlers (at least 1).
    static CatchTable* create(tbgc::GC* gc, int32_t count);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    int32_t count() const { return m_count; }
    const Handler& handler(int32_t i) const { return m_handlers[i]; }
    void setHandler(int32_t i, Traits* type, Traits* catchScopeTraits, int32_t target, int32_t from, int32_t to);

private:
    explicit CatchTable(int32_t count)
        : m_count(count)
    {
    }

    int32_t m_count;
    Handler m_handlers[1];
};

} // namespace mvmplus
