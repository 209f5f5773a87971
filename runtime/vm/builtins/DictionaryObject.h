#pragma once

#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

class HeapHashtable;

// An instance of Dictionary: its dynamic properties live in a holder table (strong or weak keys,
// chosen by `init`) and may be keyed by object identity as well as by name. A key that is a
// non-null object goes to the holder's own operations; every other key is an ordinary dynamic
// property named by its text (d[true] and d["true"] are one entry). The base object's tracer marks
// the holder.
class DictionaryObject : public BaseObject {
public:
    DictionaryObject(VTable* vtable, BaseObject* delegate);

    // Makes the holder: a weak-key table when `weakKeys`, else a strong one.
    void init(bool weakKeys);
    // The holder, made strong on first use when `init` has not run yet.
    HeapHashtable* holder();

    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) override;
    // for-in: every key of the holder (object keys as the objects, undefined once collected).
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    // The property name of a key that is not an object.
    Atom nameKey(Atom name);
};

} // namespace mvmplus
