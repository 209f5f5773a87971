#pragma once

#include <cstdint>

namespace mvmplus {

// Typed references to the classes and members of a compiled-in library, written by libgen beside
// the library's ids (namespaces `Type` and `Member` of its id headers). `Library` is the tag type
// of the library's namespace (declared there, never defined), so that a reference carries its
// library in its type and code that uses it finds the library's pool. What the references are
// used with lives above the VM (the course player's kit, courseplayer/kit).

// The argument count of a method with a rest parameter or an arguments object: any number.
inline constexpr uint32_t kAnyArgumentCount = UINT32_MAX;
// The entry of an accessor half a class does not declare.
inline constexpr uint32_t kNoDispatchEntry = UINT32_MAX;

// Where a member is bound: the instance side's method table, the class object's (a static
// member), or an interface (no entry: the receiver's type resolves it).
enum class MemberSide : uint8_t { Instance, Static, Interface };

// A class or interface: its number in the library's class table.
template <class Library> struct ClassRef {
    uint32_t number;
    bool isInterface;
};

// A method: its class, its entry in that side's method table (an override shares it), its method
// id, its name and whether the name is public. `MinArguments` to `MaxArguments` are the argument
// counts it takes (optional parameters make the difference; kAnyArgumentCount for a rest
// parameter or an arguments object).
template <class Library, uint32_t MinArguments, uint32_t MaxArguments> struct MethodRef {
    static constexpr uint32_t kMinArguments = MinArguments;
    static constexpr uint32_t kMaxArguments = MaxArguments;

    uint32_t classNumber;
    uint32_t dispatchId;
    uint32_t methodId;
    const char* name;
    MemberSide side;
    bool isPublic;
};

// A property of accessors: the getter's and the setter's entries and method ids (kNoDispatchEntry
// and 0 for a half the class does not declare, which `Readable` and `Writable` tell the compiler).
template <class Library, bool Readable, bool Writable> struct PropertyRef {
    static constexpr bool kReadable = Readable;
    static constexpr bool kWritable = Writable;

    uint32_t classNumber;
    uint32_t getterDispatchId;
    uint32_t setterDispatchId;
    uint32_t getterId;
    uint32_t setterId;
    const char* name;
    MemberSide side;
    bool isPublic;
};

} // namespace mvmplus
