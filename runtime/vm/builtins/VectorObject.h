#pragma once

#include "runtime/foundation/containers/DataList.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/AtomList.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>

namespace mvmplus {

class TypedVectorClass;

// How a property name addresses a vector: an element index, a number that can never be one (a
// negative or fractional number, or one beyond 32 bits), or an ordinary name.
enum class VectorIndexKind : uint8_t { ValidIndex, BadIndex, NotNumeric };

// Classifies a property name for vector element access; `index` receives a valid index.
VectorIndexKind classifyVectorIndex(Atom name, uint32_t& index);

// An instance of a typed vector, Vector.<T>: a dense list of elements of one kind and a length
// that can be frozen (`fixed`). The four element kinds (int, uint, Number, and atoms of any object
// type) are VectorObjectOf below; this base holds what they share: the class reference that gives
// the element type and makes new vectors of the same type, the fixed flag, the name rules of
// element access with their errors, and the list operations the vector natives perform on
// elements read and written as atoms. Every value stored is first converted to the element type.
class TypedVectorObject : public BaseObject {
public:
    TypedVectorObject(VTable* vtable, BaseObject* delegate);
    ~TypedVectorObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    TypedVectorClass* vectorClass() const { return m_class.get(); }
    void setVectorClass(TypedVectorClass* cls) { m_class = cls; }
    bool isFixed() const { return m_fixed; }
    void setFixed(bool fixed) { m_fixed = fixed; }
    uint32_t length() const { return elementCount(); }

    // ---- checked element access (RangeError 1125 outside the vector) ----
    Atom getAt(uint32_t index);
    // The value is converted first; index = length appends unless the vector is fixed.
    void setAt(uint32_t index, Atom value);
    // An int index compared unsigned (a negative one fails, printed signed).
    Atom getAtIntIndex(int32_t index);
    Atom getAtUintIndex(uint32_t index) { return getAt(index); }
    // A Number index (compiled code): an integral index below 2^31 reads the element; any other
    // number follows the name rules of a property name.
    Atom getAtNumberIndex(double index);
    void setAtNumberIndex(double index, Atom value);

    // ---- the operations behind the natives ----
    // RangeError 1126 for a fixed vector; positions given up are cleared, new ones hold the
    // default element.
    void setLength(uint32_t length) override;
    uint32_t push(const Atom* values, uint32_t count);
    uint32_t unshift(const Atom* values, uint32_t count);
    // The removed element; an empty vector answers the default (0, or undefined for objects).
    Atom pop();
    Atom shift();
    void insertAt(int32_t index, Atom value);
    Atom removeAt(int32_t index);
    void reverse() { reverseElements(); }
    // Replaces deleteCount elements at insertPoint by insertCount elements of `args` from `offset`:
    // copied directly from a vector of this type, read by index and converted from any other
    // object, none from a value that is not an object. Ranges beyond either vector are clamped.
    void spliceHelper(uint32_t insertPoint, uint32_t insertCount, uint32_t deleteCount, Atom args, uint32_t offset);
    // A new vector of this vector's class with the callback's results, or with the elements for
    // which it answered exactly true.
    TypedVectorObject* map(BaseObject* callback, Atom thisObject);
    TypedVectorObject* filter(BaseObject* callback, Atom thisObject);
    // A new empty vector of this vector's class.
    TypedVectorObject* newThisType();

    // ---- the virtual operations of BaseObject ----
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool hasAtomProperty(Atom name) override;
    Atom getUintProperty(uint32_t index) override { return getAt(index); }
    void setUintProperty(uint32_t index, Atom value) override { setAt(index, value); }
    bool hasUintProperty(uint32_t index) override { return index < length(); }
    bool delUintProperty(uint32_t) override { return false; }
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;
    uint32_t getLength() override { return length(); }
    uint64_t bytesUsed() const override;

    // ---- what each element kind provides ----
    virtual uint32_t elementCount() const = 0;
    // Element i < length as an atom.
    virtual Atom elementAtom(uint32_t index) = 0;
    // Converts the value to the element type and stores it at index <= length.
    virtual void storeElement(uint32_t index, Atom value) = 0;
    // The value converted to the element type, as an atom.
    virtual Atom convertedAtom(Atom value) = 0;
    // The list's splice with default elements in the inserted places.
    virtual void spliceDefaults(uint32_t index, uint32_t insertCount, uint32_t deleteCount) = 0;
    // The list's splice with elements of a vector of the same kind.
    virtual void spliceFrom(
        uint32_t index, uint32_t insertCount, uint32_t deleteCount, TypedVectorObject* source, uint32_t offset)
        = 0;
    virtual void resizeElements(uint32_t length) = 0;
    virtual void reverseElements() = 0;
    virtual uint64_t storageBytes() const = 0;
    // The default element as an atom.
    virtual Atom defaultAtom() const = 0;

protected:
    [[noreturn]] void throwFixed() const;
    [[noreturn]] void throwOutOfRange(std::string index) const;
    // The elements read from an object by index from `offset`, converted, into [index, index + count).
    void fillFromObject(BaseObject* source, uint32_t index, uint32_t count, uint32_t offset);

private:
    void checkNotFixed() const;
    // With kCompatibilityVectorIndexRangeErrors in the running code's flags, BadIndex names raise RangeError 1125.
    bool badIndexIsRangeError() const;

    tbgc::GCMember<TypedVectorClass> m_class;
    bool m_fixed = false;
};

// The element kinds: storage item, conversion of a stored value, atom of an element.
struct IntVectorElements {
    using Item = int32_t;
    using List = DataList<int32_t>;
    static Item convert(TypedVectorObject* vector, Atom value);
    static Atom toAtom(MvmCore* core, Item item) { return intAtom(core, item); }
};
struct UIntVectorElements {
    using Item = uint32_t;
    using List = DataList<uint32_t>;
    static Item convert(TypedVectorObject* vector, Atom value);
    static Atom toAtom(MvmCore* core, Item item) { return uintAtom(core, item); }
};
struct DoubleVectorElements {
    using Item = double;
    using List = DataList<double>;
    static Item convert(TypedVectorObject* vector, Atom value);
    static Atom toAtom(MvmCore* core, Item item) { return numberAtom(core, item); }
};
struct ObjectVectorElements {
    using Item = Atom;
    using List = AtomList;
    // Coerced to the class's element type (TypeError 1034); undefined becomes null for Object.
    static Item convert(TypedVectorObject* vector, Atom value);
    // Cleared slots hold either null word: both read as the null object.
    static Atom toAtom(MvmCore*, Item item) { return atomIsNull(item) ? nullObjectAtom : item; }
};

template <class Elements> class VectorObjectOf : public TypedVectorObject {
public:
    using Item = typename Elements::Item;

    VectorObjectOf(VTable* vtable, BaseObject* delegate);
    ~VectorObjectOf() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Element i < length in its machine type.
    Item item(uint32_t index) const { return m_list.get(index); }
    // Stores an element of the machine type: replace below the length, append at it unless fixed,
    // else RangeError 1125.
    void setItem(uint32_t index, Item value);
    void setAtUintIndex(uint32_t index, Item value) { setItem(index, value); }
    // A negative index fails, printed signed.
    void setAtIntIndex(int32_t index, Item value);
    Item convert(Atom value) { return Elements::convert(this, value); }

    uint32_t elementCount() const override { return m_list.length(); }
    Atom elementAtom(uint32_t index) override { return Elements::toAtom(core(), m_list.get(index)); }
    void storeElement(uint32_t index, Atom value) override;
    Atom convertedAtom(Atom value) override;
    void spliceDefaults(uint32_t index, uint32_t insertCount, uint32_t deleteCount) override;
    void spliceFrom(uint32_t index, uint32_t insertCount, uint32_t deleteCount, TypedVectorObject* source,
        uint32_t offset) override;
    void resizeElements(uint32_t length) override;
    void reverseElements() override { m_list.reverse(); }
    uint64_t storageBytes() const override { return uint64_t(m_list.capacity()) * sizeof(Item); }
    Atom defaultAtom() const override;

private:
    typename Elements::List m_list;
};

class IntVectorObject final : public VectorObjectOf<IntVectorElements> {
    using VectorObjectOf::VectorObjectOf;
};
class UIntVectorObject final : public VectorObjectOf<UIntVectorElements> {
    using VectorObjectOf::VectorObjectOf;
};
class DoubleVectorObject final : public VectorObjectOf<DoubleVectorElements> {
    using VectorObjectOf::VectorObjectOf;
};
class ObjectVectorObject final : public VectorObjectOf<ObjectVectorElements> {
    using VectorObjectOf::VectorObjectOf;
};

extern template class VectorObjectOf<IntVectorElements>;
extern template class VectorObjectOf<UIntVectorElements>;
extern template class VectorObjectOf<DoubleVectorElements>;
extern template class VectorObjectOf<ObjectVectorElements>;

} // namespace mvmplus
