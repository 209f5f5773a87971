#pragma once

#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/core/Atom.h"

#include <string>

namespace mvmplus {

class Traits;

// The base of every script object, as far as the atom conversions and messages need it: the
// object's traits, its two conversions to a primitive value and its text. Subclasses answer the
// conversions; they may run script code and throw.
class BaseObject : public tbgc::RCObject {
public:
    explicit BaseObject(Traits* traits)
        : m_traits(traits)
    {
    }

    // The type of the object; null for an object without traits.
    Traits* traits() const { return m_traits; }
    Atom toAtom() const { return objectAtom(this); }

    // ToPrimitive with the number hint (valueOf, then toString).
    virtual Atom defaultValue() = 0;
    // ToPrimitive with the string hint (toString, then valueOf).
    virtual Atom defaultValueString() = 0;

    // Appends the object's text for messages and traces: its type's name, or "{}" for an unnamed
    // type, then an at sign and the object's address in hexadecimal.
    virtual void format(std::string& out) const;

private:
    Traits* m_traits;
};

} // namespace mvmplus
