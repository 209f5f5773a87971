#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace tapestry {

// What the model's add-property operation keeps per property name: the getter and setter values
// (stored with the barrier and counted), two further value slots holding undefined, and a flags word.
class PropertyRecord : public tbgc::GCVirtualObject {
public:
    static PropertyRecord* create(tbgc::GC* gc, ScriptAtom getter, ScriptAtom setter);
    ~PropertyRecord() override;

    ScriptAtom getter;
    ScriptAtom setter;
    ScriptAtom spare[2];
    uint32_t flags = 0;
};

} // namespace tapestry
