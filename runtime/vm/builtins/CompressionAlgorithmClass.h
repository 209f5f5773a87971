#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/CompressionAlgorithm.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of CompressionAlgorithm: its three string constants ZLIB, DEFLATE and LZMA
// (counted references, null until the class initialiser sets them).
class CompressionAlgorithmClass : public ClassClosure {
public:
    explicit CompressionAlgorithmClass(VTable* classVTable);
    // Releases and clears the three constants.
    ~CompressionAlgorithmClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    builtin::CompressionAlgorithmClassSlots m_slots;
};

// A value of CompressionAlgorithm: a plain script object of its own type.
class CompressionAlgorithmObject : public BaseObject {
public:
    using BaseObject::BaseObject;
};

} // namespace mvmplus
