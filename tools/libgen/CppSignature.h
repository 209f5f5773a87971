#pragma once

#include "tools/libgen/Library.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tapestry::libgen {

// How the generated C++ sees the library: the C++ form of every declared type, the typed
// prototype of every native and compiled method, what a native's adapter passes for a missing
// optional parameter, and the layout of every class's script slots.

// How a value of a declared type travels in native code: int and uint as 32-bit integers,
// Boolean as bool, Number as double, String as a String pointer, `*` and Object as an Atom, every
// other class or interface as a pointer to its native object.
enum class Representation { Void, Int, UInt, Boolean, Number, String, Atom, Pointer };

struct CppType {
    Representation rep = Representation::Atom;
    std::string pointee; // Pointer: the C++ class ("ArrayObject", "Namespace", "BaseObject", "Toplevel")

    std::string text() const; // "int32_t", "ArrayObject*", "Atom" ...
    friend bool operator==(const CppType&, const CppType&) = default;
};

// The representation of a value of the type: parameters, results and slots.
CppType cppType(const TypeInfo& type);
// What the class's values are in native code (the receiver of its instance methods).
CppType instanceCppType(const ClassInfo& cls);
// The C++ class of the class's class object: its `cls` type, its generated type
// ("generated::<Class>Class", in the library's namespace), or ClassClosure.
std::string classObjectType(const ClassInfo& cls);
// The class's instance type as `[native(instance=...)]` names it or libgen generates it
// ("generated::<Class>Object"), inherited from the nearest base that has one; "" when none does or
// the instances are plain values (bool, double, ...).
std::string nativeInstanceClass(const ClassInfo& cls);
// The native type of the instances the class's creator makes: nativeInstanceClass, except that a
// type declared by a class whose native side is pending is not written yet, so that class and the
// classes below it that bring no type of their own make instances of the nearest base's written
// type (the natives they inherit expect it), or plain objects ("") when no base has one.
std::string madeInstanceClass(const ClassInfo& cls);
// The class's instances are of a generated type: a class with a generated class object that names
// no instance type and declares instance slots of its own (held as typed members on its base).
bool hasGeneratedInstanceType(const ClassInfo& cls);
// The class's instances are traced exactly: a generated type, or a declared one whose class says
// gc="exact" (inherited like the made type); classes without a native type are.
bool instancesExactlyTraced(const ClassInfo& cls);

struct CppParameter {
    std::string name;
    CppType type;
};

// A method's typed prototype. Natives: the receiver (or the Toplevel, or nothing), the declared
// parameters, and for rest methods the rest atoms and their count. Compiled bodies: the same,
// with two words for a rest or arguments array, and the MethodEnv last.
struct CppPrototype {
    std::optional<CppParameter> receiver;
    std::vector<CppParameter> parameters;
    bool rest = false; // Atom* rest, uint32_t restCount
    bool env = false; // MethodEnv* env
    CppType result;

    enum class Names { All, None, EnvOnly, ReceiverOnly };
    // "Ret name(T1 a, T2 b, ...)", with the parameter names asked for.
    std::string declaration(const std::string& name, Names names) const;
};

CppPrototype prototypeOf(const MethodInfo& method);

// A native instance method that overrides a method first declared by a class whose values travel
// as atoms (Object): its receiver arrives as an atom whose tag the adapter clears.
bool receiverArrivesAsAtom(const MethodInfo& method);

// The shape of a native's argument-array adapter: its parameters (W a one-word value, T a Boolean,
// D a Number; the optional ones in brackets, "..." a rest argument) and the form of its result
// ("undefined" for void and setters, "object" for a class type, "atom" for `*` and Object):
// "(W[WT]) → undefined", "(W ...) → atom".
std::string adapterShape(const MethodInfo& method);

struct AdapterShapeCount {
    std::string shape;
    uint32_t adapters = 0;
    std::string firstMember; // the display name of its native with the lowest method id
};

// The shapes of the library's natives, most adapters first (ties in the order their first members
// appear).
std::vector<AdapterShapeCount> adapterShapes(const Library& library);

// What an adapter passes for a missing optional parameter: a value in the parameter's native
// representation (the word's bits: 32-bit integers, bool 0 or 1, a double's bit pattern, an atom,
// 0 for a null pointer), or a constant string of the method's pool, as a String pointer or as a
// string atom.
struct AdapterDefault {
    enum class Kind { Value, PoolString, PoolStringAtom };
    Kind kind = Kind::Value;
    uint64_t bits = 0;
    uint32_t stringIndex = 0;

    friend bool operator==(const AdapterDefault&, const AdapterDefault&) = default;
};

// The VM's NaN, which `Number = undefined` and `Number = NaN` defaults pass.
inline constexpr uint64_t kVmNaNBits = 0x7FFFFFFFE0000000ull;

// The default of a native's optional parameter. `strings` gives the pool index of each default
// string of the block; the empty string is entry 0. Raises DeclarationError (at the method) for a
// default that an adapter cannot pass without allocating (a double or namespace as an atom).
AdapterDefault adapterDefault(
    const MethodInfo& method, const ParameterInfo& parameter, const std::map<std::string, uint32_t>& strings);

// One script slot of a class side, where the VM's traits place it: 4-byte slots (int, uint,
// Boolean) first, then the pointer-sized ones (atoms, strings, namespaces, objects) from the next
// 8-byte boundary, then the doubles; each group in slot order.
struct SlotField {
    std::string name; // C++ member name
    std::string declaredName;
    uint32_t slotId = 0;
    CppType type; // a Boolean slot is held as a 32-bit integer
    uint32_t offset = 0; // from the start of the class's own slot area
    uint32_t size = 0;
};

struct SlotLayout {
    std::vector<SlotField> fields; // in layout order
    uint32_t size = 0; // rounded up to 8 bytes
};

// The own slots of a class's instance side or class side (empty when it declares none).
SlotLayout slotLayout(const std::vector<TraitInfo>& traits);

// The C++ classes that the prototypes of the methods name, with those that every prototype header
// names (BaseObject, ClassClosure, MethodEnv, Namespace, String, Toplevel, VTable).
std::set<std::string> namedCppClasses(const std::vector<const MethodInfo*>& methods);
// The C++ classes that the slot structs of the class's two sides name (pointer slots), String and
// Namespace always.
std::set<std::string> slotCppClasses(const ClassInfo& cls);

} // namespace tapestry::libgen
