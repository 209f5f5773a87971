#pragma once

#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace mvmplus {

// The builtin type numbers that every type test uses.
enum class BuiltinType : uint8_t {
    Any = 0, // no traits
    Array = 1,
    Boolean = 2,
    Class = 3,
    Date = 4,
    Error = 5,
    Function = 6,
    Int = 7,
    Math = 8,
    MethodClosure = 9,
    Namespace = 10,
    Null = 11,
    Number = 12,
    Object = 13,
    QName = 14,
    RegExp = 15,
    String = 16,
    Uint = 17,
    Vector = 18,
    VectorDouble = 19,
    VectorInt = 20,
    VectorObject = 21,
    VectorUint = 22,
    Void = 23,
    XMLList = 24,
    XML = 25,
    Other = 26,
};

// The type description of a class or interface. This is the part the atom conversions and type
// tests read: the builtin type number, the base type and whether instances keep their dynamic
// table indirectly. Bindings, slots, interfaces and the subtype caches are built on it.
class Traits : public tbgc::GCObject {
public:
    Traits(Traits* base, BuiltinType builtinType, bool indirectDynamicTable = false)
        : m_base(base)
        , m_builtinType(builtinType)
        , m_indirectDynamicTable(indirectDynamicTable)
    {
    }

    Traits* base() const { return m_base; }
    BuiltinType builtinType() const { return m_builtinType; }
    void setBuiltinType(BuiltinType type) { m_builtinType = type; }
    bool usesIndirectTable() const { return m_indirectDynamicTable; }
    // This type is the target or derives from it.
    bool isSubtypeOf(const Traits* target) const
    {
        for (const Traits* traits = this; traits; traits = traits->m_base) {
            if (traits == target)
                return true;
        }
        return false;
    }

private:
    Traits* m_base;
    BuiltinType m_builtinType;
    bool m_indirectDynamicTable;
};

} // namespace mvmplus
