#pragma once

namespace mvmplus {

class PoolObject;
class Traits;

// The traits of the builtin classes that the VM tests against, filled from the builtin library's
// pool while it is parsed: the instance traits before the class descriptions are read
// (initFromBuiltinPool), the class-side traits after them (completeFromBuiltinPool). The null
// and void types have no ABC data and are made here.
class BuiltinTraits {
public:
    // Makes null and void, finds the instance traits of the builtin classes by name in the pool's
    // private named traits and gives each its builtin type number; XML and XMLList are not dynamic.
    void initFromBuiltinPool(PoolObject* pool);
    // Finds the class-side traits by their names ("Object$", "Class$" ...).
    void completeFromBuiltinPool(PoolObject* pool);

    // The first class traits of the pool, in class order, whose name is the interned name; null
    // when the pool defines none.
    static Traits* findClassTraitsByName(const char* name, PoolObject* pool);

    Traits* objectTraits = nullptr;
    Traits* classTraits = nullptr;
    Traits* arrayTraits = nullptr;
    Traits* booleanTraits = nullptr;
    Traits* dateTraits = nullptr;
    Traits* errorTraits = nullptr;
    Traits* functionTraits = nullptr;
    Traits* intTraits = nullptr;
    Traits* mathTraits = nullptr;
    Traits* methodClosureTraits = nullptr;
    Traits* namespaceTraits = nullptr;
    Traits* nullTraits = nullptr;
    Traits* numberTraits = nullptr;
    Traits* qNameTraits = nullptr;
    Traits* regExpTraits = nullptr;
    Traits* stringTraits = nullptr;
    Traits* uintTraits = nullptr;
    Traits* vectorTraits = nullptr;
    Traits* vectorDoubleTraits = nullptr;
    Traits* vectorIntTraits = nullptr;
    Traits* vectorObjectTraits = nullptr;
    Traits* vectorUintTraits = nullptr;
    Traits* voidTraits = nullptr;
    Traits* xmlListTraits = nullptr;
    Traits* xmlTraits = nullptr;

    Traits* objectClassTraits = nullptr;
    Traits* classClassTraits = nullptr;
    Traits* mathClassTraits = nullptr;
    Traits* numberClassTraits = nullptr;
    Traits* intClassTraits = nullptr;
    Traits* uintClassTraits = nullptr;
    Traits* booleanClassTraits = nullptr;
    Traits* stringClassTraits = nullptr;
    Traits* vectorClassTraits = nullptr;
};

} // namespace mvmplus
