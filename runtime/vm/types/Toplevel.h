#pragma once

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/vm/core/Atom.h"
#include "runtime/vm/core/VmError.h"

#include <cstdint>
#include <string>

namespace mvmplus {

class ClassClosure;
class Multiname;
class MvmCore;
class Traits;
class VTable;
using Binding = uintptr_t;

// The global environment of one security domain. So far: its error operations, each raising the
// script error of its builtin class with an id and argument texts as a VmError; the bootstrap
// classes (Object, Class, Function) once they exist; coercion to a type; and the late-bound get,
// set and call through a type's bindings that the object base and class objects need. The ABC
// reader and the traits raise through the Toplevel they are given and stay quiet without one.
class Toplevel {
public:
    explicit Toplevel(MvmCore* core);
    virtual ~Toplevel();
    Toplevel(const Toplevel&) = delete;
    Toplevel& operator=(const Toplevel&) = delete;

    MvmCore* core() const { return m_core; }

    // ---- errors ----
    [[noreturn]] void throwError(int32_t id, std::string first = {}) const;
    [[noreturn]] void throwVerifyError(
        int32_t id, std::string first = {}, std::string second = {}, std::string third = {}) const;
    // The multiname printed in full form; with a traits, its name is the second argument.
    [[noreturn]] void throwReferenceError(int32_t id, const Multiname& name, const Traits* traits = nullptr) const;
    [[noreturn]] void throwTypeError(int32_t id, std::string first = {}, std::string second = {}) const;
    [[noreturn]] void throwArgumentError(int32_t id, std::string first = {}, std::string second = {}) const;

    // ---- the bootstrap classes and Boolean (counted references; null until made) ----
    ClassClosure* objectClass() const { return m_classes[kObjectClass]; }
    ClassClosure* classClass() const { return m_classes[kClassClass]; }
    ClassClosure* functionClass() const { return m_classes[kFunctionClass]; }
    ClassClosure* booleanClass() const { return m_classes[kBooleanClass]; }
    void setObjectClass(ClassClosure* cls) { setClass(kObjectClass, cls); }
    void setClassClass(ClassClosure* cls) { setClass(kClassClass, cls); }
    void setFunctionClass(ClassClosure* cls) { setClass(kFunctionClass, cls); }
    void setBooleanClass(ClassClosure* cls) { setClass(kBooleanClass, cls); }

    // ---- types ----
    // The atom converted to the type: primitives by their conversions, Object keeps everything but
    // undefined (null), other types accept an atom whose type derives from them (TypeError 1034).
    Atom coerce(Atom atom, Traits* type) const;
    // The binding of a name in a type: none for null traits, attribute or run-time names, or a name
    // without name or namespace; TypeError 1008 for an ambiguous namespace set.
    Binding getBinding(Traits* traits, const Multiname* name) const;

    // ---- late-bound access through a VTable's bindings ----
    // argv[0] holds the receiver and argv[1 .. argc] the arguments.
    Atom getProperty(Atom receiver, const Multiname* name, VTable* vtable);
    void setProperty(Atom receiver, const Multiname* name, Atom value, VTable* vtable);
    Atom callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable);

private:
    enum ClassIndex { kObjectClass, kClassClass, kFunctionClass, kBooleanClass, kClassCount };
    [[noreturn]] void raise(ErrorClass errorClass, int32_t id, std::vector<std::string> arguments) const;
    void setClass(ClassIndex index, ClassClosure* cls);

    MvmCore* m_core;
    ClassClosure* m_classes[kClassCount] = {};
    tbgc::GCRoot m_classesRoot;
};

// The toplevel that raises a script error for code that found none: its absence is a broken
// invariant of the VM (every VTable of a running program has its toplevel).
Toplevel& raisingToplevel(Toplevel* toplevel);

} // namespace mvmplus
