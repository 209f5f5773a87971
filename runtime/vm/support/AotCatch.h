#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class ExceptionFrame;
class MethodEnv;
class MethodFrame;
class Traits;

// One exception handler of a compiled body (static data emitted with the body): it covers the
// positions from <= p < to. The variable's and the caught type's pool multiname indexes (0: none,
// any type); the type index is stored as the bytes of its u30 encoding, low byte first, so that the
// word can serve as the block position of a catch type.
struct AotHandlerRecord {
    uint32_t from;
    uint32_t to;
    uint32_t nameIndex;
    uint32_t typeWord;
    uint32_t reserved;
};

// The catch point of a compiled body. The body opens an ExceptionFrame around its protected code,
// writes a position label before each call that can throw (-1 before the first) and, when an
// exception arrives, calls this with its handlers and their caught types (null: any type). The
// frame takes the exception; the first handler that covers the position and whose type accepts the
// value is chosen: the frame is armed again for that handler's own protected code, the value
// stored in `value` and the handler's index returned. When none matches the exception goes on to
// the next frame out.
int32_t aotFindExceptionHandler(MethodEnv* env, ExceptionFrame* frame, int32_t position, int32_t count,
    const AotHandlerRecord* handlers, Traits* const* types, Atom* value);

// The type of a catch block's scope object: the plain Object type for a handler without a variable,
// else a type of one slot named by the variable and typed by the caught type (read from the record's
// type word).
Traits* aotCatchTraits(MethodEnv* env, const AotHandlerRecord* handler);
// The catch block's scope object: an empty Object for the plain type, else an instance of the catch
// type; the block stores the caught value in its slot.
Atom aotNewCatchScope(MethodFrame* frame, Traits* catchTraits);

} // namespace mvmplus
