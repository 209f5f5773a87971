#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class ArrayObject;
class BaseObject;
class String;
class Toplevel;

// The sort of Array's sort and sortOn, over any object with a length and indexed elements (reached
// only through its virtual operations). The elements are read once into a value list; a permutation
// of their indexes is sorted with an explicit-stack quicksort and one comparator; then the object
// is written back in the sorted order, or the permutation is returned.
class ArraySort {
public:
    // Option bits.
    static constexpr int32_t kCaseInsensitive = 1;
    static constexpr int32_t kDescending = 2;
    static constexpr int32_t kUniqueSort = 4;
    static constexpr int32_t kReturnIndexedArray = 8;
    static constexpr int32_t kNumeric = 16;
    // Longer objects are returned unsorted.
    static constexpr uint32_t kMaxLength = (1u << 28) - 1;

    struct Field {
        String* name; // interned
        int32_t options;
    };

    // sort: `args` as the script passed them; undefined for a receiver that is not an object.
    static Atom sort(Toplevel* toplevel, Atom object, ArrayObject* args);
    // sortOn: names a string or an array of names, options a number or an array of numbers.
    static Atom sortOn(Toplevel* toplevel, Atom object, Atom names, Atom options);

private:
    using Compare = int32_t (ArraySort::*)(Atom a, Atom b);

    ArraySort(Toplevel* toplevel, BaseObject* object, int32_t options, Compare compare, Atom function);
    // The comparator for the options of a sort without a compare function (or of a sortOn field).
    Compare comparatorFor(int32_t options) const;
    bool comparesNumbers() const;
    bool usesTextComparator() const;
    Atom run(const Field* fields, uint32_t fieldCount);
    // The string order on texts that are all strings, compared without going through the atoms.
    bool sortStringsDirectly(int32_t* index, int32_t count, uint32_t n);
    int32_t compareAt(const int32_t* index, int32_t i, int32_t j)
    {
        return (this->*m_compare)(valueOf(index[i]), valueOf(index[j]));
    }
    Atom valueOf(int32_t i) const;
    Atom fieldValue(Atom element, String* name);
    bool hasField(Atom element, String* name);

    int32_t compareStrings(Atom a, Atom b);
    int32_t compareStringsIgnoringCase(Atom a, Atom b);
    int32_t compareNumbers(Atom a, Atom b);
    int32_t compareNumbersLegacy(Atom a, Atom b);
    int32_t compareWithFunction(Atom a, Atom b);
    int32_t compareWithFunctionInteger(Atom a, Atom b);
    int32_t compareDescending(Atom a, Atom b);
    int32_t compareFields(Atom a, Atom b);

    Toplevel* m_toplevel;
    BaseObject* m_object;
    int32_t m_options;
    Compare m_compare;
    Compare m_innerCompare = nullptr;
    Atom m_function;
    const Field* m_fields = nullptr;
    uint32_t m_fieldCount = 0;
    const Atom* m_values = nullptr;
};

} // namespace mvmplus
