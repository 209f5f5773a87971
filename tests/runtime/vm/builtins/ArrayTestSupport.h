#pragma once

#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace mvmplus::test {

// An absent element in the element lists below.
constexpr Atom kHole = 0;

// A booted test library with helpers to build arrays and array-like objects and read them back.
class ArrayBlockTest : public BuiltinBlockTest {
protected:
    ArrayBlockTest() { boot(); }

    // An array of the atoms, kHole leaving an index absent.
    ArrayObject* array(std::vector<Atom> atoms)
    {
        ArrayObject* made = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
        keep(made);
        made->setLength(static_cast<uint32_t>(atoms.size()));
        for (uint32_t i = 0; i < atoms.size(); ++i) {
            if (atoms[i] != kHole)
                made->setUintProperty(i, atoms[i]);
        }
        return made;
    }
    // A plain dynamic object with indexed properties and a "length".
    BaseObject* listObject(std::vector<Atom> atoms)
    {
        ClassClosure* objects = toplevel->objectClass();
        BaseObject* object = keep(BaseObject::create(objects->ivtable(), objects->prototype()));
        for (uint32_t i = 0; i < atoms.size(); ++i)
            object->setUintProperty(i, atoms[i]);
        object->setAtomProperty(name("length"), integerAtom(int32_t(atoms.size())));
        return object;
    }
    template <class T> T* keep(T* object)
    {
        f.rooted[m_kept++ % 60] = object;
        return object;
    }
    Atom name(const char* text) { return stringAtom(core->internConstantString(text)); }
    // The elements below the length, kHole for the absent ones.
    std::vector<Atom> elements(BaseObject* object)
    {
        std::vector<Atom> result;
        for (uint32_t i = 0, n = object->getLength(); i < n; ++i)
            result.push_back(object->hasUintProperty(i) ? object->getUintProperty(i) : kHole);
        return result;
    }
    std::vector<Atom> ints(std::initializer_list<int32_t> values)
    {
        std::vector<Atom> atoms;
        for (int32_t v : values)
            atoms.push_back(integerAtom(v));
        return atoms;
    }
    ArrayObject* args(std::vector<Atom> atoms) { return array(std::move(atoms)); }
    int32_t errorIdOfCall(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }

    size_t m_kept = 0;
};

} // namespace mvmplus::test
