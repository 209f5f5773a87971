#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace tapestry {

// The record of a member name that is watched or has a getter/setter: the watch callback and its
// data, the getter and the setter (counted, undefined when absent), the depth of nested calls of
// its functions (content of version 7 and later) and the busy flag (older content).
class PropertyRecord : public tbgc::RCObject {
public:
    static PropertyRecord* create(tbgc::GC* gc);
    ~PropertyRecord() override;

    // The record may run one of its functions now: not busy, at most 64 calls deep.
    bool mayCall() const { return !busy && depth <= 64; }

    ScriptAtom watchCallback;
    ScriptAtom watchData;
    ScriptAtom getter;
    ScriptAtom setter;
    uint8_t depth = 0;
    uint8_t busy = 0;
};

} // namespace tapestry
