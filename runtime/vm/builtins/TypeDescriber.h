#pragma once

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/Traits.h"

#include <cstdint>
#include <vector>

namespace mvmplus {

class ArrayObject;
class BaseObject;
class MvmCore;
class Namespace;
class PoolObject;
class String;
class Toplevel;

// What describeTypeJSON describes, as the builtin library's flag constants name the bits.
enum DescribeTypeFlag : uint32_t {
    kHideNsUriMethods = 0x0001,
    kIncludeBases = 0x0002,
    kIncludeInterfaces = 0x0004,
    kIncludeVariables = 0x0008,
    kIncludeAccessors = 0x0010,
    kIncludeMethods = 0x0020,
    kIncludeMetadata = 0x0040,
    kIncludeConstructor = 0x0080,
    kIncludeTraits = 0x0100,
    kUseInstanceTraits = 0x0200,
    kHideObject = 0x0400,
};

// The type describer behind describeTypeJSON, getQualifiedClassName and getQualifiedSuperclassName
// (and the JSON serializer's choice of an instance's readable members). Made per call; it keeps
// nothing between calls. Descriptions are plain objects and arrays of the toplevel.
class TypeDescriber {
public:
    // One described member: its name, namespace and binding in the described type, and the type
    // along the base chain whose own bindings gave it (whose pool holds its metadata).
    struct Member {
        String* name;
        Namespace* ns;
        Binding binding;
        Traits* declarer;
    };

    explicit TypeDescriber(Toplevel* toplevel);

    // The type of a value: void for undefined, null for null, int for integer atoms, else the
    // value's own (a class object's static side).
    Traits* typeOf(Atom value) const;
    // The description tree of the value's type, or null when there is none to describe.
    Atom describe(Atom value, uint32_t flags);
    // The qualified name of the value's type; null without one.
    Atom qualifiedClassName(Atom value);
    // The qualified name of the base of the value's instance type; null when there is none or it
    // is Class.
    Atom qualifiedSuperclassName(Atom value);

    // The members of the type that the flags describe (variables, accessors, methods by their
    // flags), in the order of the describer's name table.
    std::vector<Member> members(Traits* traits, uint32_t flags);
    // The member's own metadata positions, in the pool of its declarer: one for a slot or method,
    // the getter's and the setter's for an accessor (null where there is none).
    static void metadataPositions(const Member& member, const uint8_t* positions[2]);

    // A type's qualified name: URI, "::" and local name (the name alone for the public namespace),
    // without the class side's trailing "$"; "*" for no type.
    String* typeName(Traits* traits);

private:
    Atom newObject();
    ArrayObject* newArray();
    void set(Atom object, const char* key, Atom value);
    Atom nameAtom(Traits* traits) { return stringAtom(typeName(traits)); }

    Atom describeTraits(Traits* traits, uint32_t flags);
    Atom describeMember(Traits* traits, const Member& member, uint32_t flags);
    Atom describeParameters(MethodInfo* method);
    // The metadata objects at a position (null position: nothing appended).
    void appendMetadata(ArrayObject* list, PoolObject* pool, const uint8_t* position);
    String* poolString(PoolObject* pool, uint32_t index);
    void resolve(Traits* traits);

    Toplevel* m_toplevel;
    MvmCore* m_core;
};

} // namespace mvmplus
