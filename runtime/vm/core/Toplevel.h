#pragma once

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/SharedObjectTable.h"
#include "runtime/vm/core/VmError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mvmplus {

class BaseObject;
class ClassClosure;
class ClassManifest;
class CodeContext;
class DomainEnv;
class MethodEnv;
class Multiname;
class MvmCore;
class PoolEnv;
class String;
class Traits;
class VTable;
using Binding = uintptr_t;

// The global environment of one security domain: the builtin classes by number, the script
// errors raised by builtin error class and id, the binding of a name in a type, every late-bound
// property access through a binding or an object's dynamic properties, and the type questions of
// the language (prototype, traits and VTable of an atom, coercion, instanceof, in).
//
// Errors: once the builtin library has made its error classes (initToplevel), an error is an
// instance of its class made with the message and the id and thrown as a script exception
// (MvmCore::throwErrorV). Before that, and for a toplevel without a builtin library, it is thrown
// as a VmError.
//
// In the call and construct operations argc counts the arguments alone: argv[0] holds the receiver
// and argv[1 .. argc] the arguments.
class Toplevel {
public:
    explicit Toplevel(MvmCore* core);
    // The toplevel of a library whose pool environment is given (the builtin library's).
    explicit Toplevel(PoolEnv* builtinPoolEnv);
    virtual ~Toplevel();
    Toplevel(const Toplevel&) = delete;
    Toplevel& operator=(const Toplevel&) = delete;

    MvmCore* core() const { return m_core; }
    PoolEnv* builtinPoolEnv() const { return m_roots.builtinPoolEnv; }
    // The domain key: the domain environment of the builtin pool environment.
    virtual DomainEnv* domainEnv() const;

    // ---- what the player's toplevel answers for its platform (plain answers here) ----
    // The Worker and WorkerDomain classes of the platform API: only a toplevel that knows the API
    // library has them (null here).
    virtual ClassClosure* workerClass() { return nullptr; }
    virtual ClassClosure* workerDomainClass() { return nullptr; }
    // Whether the security context of the running code allows what is asked (always here).
    virtual bool securityContextAllows() { return true; }
    // The code page of a character-set name (0 for every name here: the names are the player's).
    virtual uint32_t codePageOfCharSet(String* charSetName);
    // Bytes read as text in a Windows code page (1200 and 1201 are UTF-16 little- and big-endian;
    // numbers the code-page layer does not know read as Mac Roman). The text ends at its first zero
    // character.
    virtual String* readMultiByte(const uint8_t* bytes, uint32_t length, uint32_t codePage);
    // How many of length bytes readMultiByte takes: UTF-16 is read in whole units.
    static uint32_t multiByteReadLength(uint32_t codePage, uint32_t length);
    // A string written as bytes in a code page, up to its first zero character; characters the code
    // page lacks become "?".
    virtual void writeMultiByte(String* text, uint32_t codePage, std::string& out);
    // A NUL-terminated byte string without byte-order mark decoded in the system's legacy code
    // page, or null: the caller then decodes it as UTF-8 (always null here).
    virtual String* decodeLegacyText(const char* bytes);
    // Told of every new ByteArray once its buffer is ready (nothing here); a player's toplevel gives
    // the instances of classes bound to embedded data a copy-on-write view of that data.
    virtual void byteArrayCreated(BaseObject* byteArray) { (void)byteArray; }
    // The toplevel that serves an object (this one here).
    virtual Toplevel* toplevelOf(BaseObject* object);
    // Marks the collected objects the toplevel holds, each once; the toplevel's root calls it in
    // every marking pass. A derived toplevel marks its own members after this one's.
    virtual void gcTrace(tbgc::GC* gc);

    // ---- the builtin classes ----
    ClassManifest* builtinClasses() const { return m_roots.builtinClasses; }
    void setBuiltinClasses(ClassManifest* manifest);
    // The class of a number, found in the library's script and kept in the manifest on first use.
    // A number beyond the library's classes, or a class the script does not define, stops the
    // process.
    ClassClosure* builtinClass(uint32_t number);
    // The class of a number in another library's manifest (a library loaded on top of the builtin
    // one), found and kept the same way.
    ClassClosure* manifestClass(ClassManifest* manifest, uint32_t number);

    // From now on errors are thrown as error objects of the builtin error classes.
    void setErrorClassesReady(bool ready) { m_errorClassesReady = ready; }
    bool errorClassesReady() const { return m_errorClassesReady; }

    // ---- errors ----
    [[noreturn]] void throwError(int32_t id, std::string first = {}) const;
    [[noreturn]] void throwVerifyError(
        int32_t id, std::string first = {}, std::string second = {}, std::string third = {}) const;
    // The multiname printed in full form; with a traits, its name is the second argument.
    [[noreturn]] void throwReferenceError(int32_t id, const Multiname& name, const Traits* traits = nullptr) const;
    // A name printed as a public name.
    [[noreturn]] void throwReferenceError(int32_t id, const String* name, const Traits* traits = nullptr) const;
    [[noreturn]] void throwTypeError(int32_t id, std::string first = {}, std::string second = {}) const;
    [[noreturn]] void throwTypeError(int32_t id, std::string first, std::string second, std::string third) const;
    [[noreturn]] void throwEvalError(int32_t id) const;
    [[noreturn]] void throwSyntaxError(int32_t id) const;
    [[noreturn]] void throwURIError(int32_t id, std::string first = {}) const;
    // A C-string name printed as a public multiname.
    [[noreturn]] void throwTypeErrorNamed(int32_t id, const char* name) const;
    // TypeError 2007 "Parameter %1 must be non-null.".
    [[noreturn]] void throwNullArgument(const char* name) const;
    [[noreturn]] void throwArgumentError(
        int32_t id, std::string first = {}, std::string second = {}, std::string third = {}) const;
    [[noreturn]] void throwArgumentErrorNamed(int32_t id, const char* name) const;
    [[noreturn]] void throwRangeError(
        int32_t id, std::string first = {}, std::string second = {}, std::string third = {}) const;
    [[noreturn]] void throwIOError(int32_t id) const;
    [[noreturn]] void throwMemoryError(int32_t id) const;
    [[noreturn]] void throwEOFError(int32_t id) const;
    [[noreturn]] void throwIllegalOperationError(int32_t id) const;

    // ---- the bootstrap classes, Boolean and Namespace (counted references; null until made) ----
    ClassClosure* objectClass() const { return m_roots.classes[kObjectClass]; }
    ClassClosure* classClass() const { return m_roots.classes[kClassClass]; }
    ClassClosure* functionClass() const { return m_roots.classes[kFunctionClass]; }
    ClassClosure* booleanClass() const { return m_roots.classes[kBooleanClass]; }
    ClassClosure* namespaceClass() const { return m_roots.classes[kNamespaceClass]; }
    void setObjectClass(ClassClosure* cls) { setClass(kObjectClass, cls); }
    void setClassClass(ClassClosure* cls) { setClass(kClassClass, cls); }
    void setFunctionClass(ClassClosure* cls) { setClass(kFunctionClass, cls); }
    void setBooleanClass(ClassClosure* cls) { setClass(kBooleanClass, cls); }
    void setNamespaceClass(ClassClosure* cls) { setClass(kNamespaceClass, cls); }
    // The numeric classes, registered by their class objects.
    ClassClosure* numberClass() const { return m_roots.classes[kNumberClass]; }
    ClassClosure* intClass() const { return m_roots.classes[kIntClass]; }
    ClassClosure* uintClass() const { return m_roots.classes[kUIntClass]; }
    void setNumberClass(ClassClosure* cls) { setClass(kNumberClass, cls); }
    void setIntClass(ClassClosure* cls) { setClass(kIntClass, cls); }
    void setUIntClass(ClassClosure* cls) { setClass(kUIntClass, cls); }

    // ---- types ----
    // The atom converted to the type: primitives by their conversions, Object keeps everything but
    // undefined (null), other types accept an atom whose type derives from them (TypeError 1034).
    Atom coerce(Atom atom, Traits* type) const;
    // The binding of a name in a type: none for null traits, attribute or run-time names, or a name
    // without name or namespace; TypeError 1008 for an ambiguous namespace set.
    Binding getBinding(Traits* traits, const Multiname* name) const;
    Binding getCallBinding(Traits* traits, const Multiname* name) const { return getBinding(traits, name); }
    // The same, with the type that declares the binding (the base-most type that binds the name
    // the same way).
    Binding getBindingAndDeclarer(Traits* traits, const Multiname* name, Traits*& declarer) const;
    // The prototype serving an atom: an object's delegate; the prototypes of String, Boolean,
    // Number and Namespace for primitives; TypeError 1009 for null, 1010 for undefined.
    BaseObject* prototypeOfAtom(Atom atom);
    // The traits serving an atom (the core's builtin types for primitives); 1009/1010 as above.
    Traits* traitsOfAtom(Atom atom);
    // The VTable serving an atom (the instance VTables of the primitive classes); 1009/1010.
    VTable* toVTable(Atom atom);
    // The instance type named by the right side of as and is: 1009/1010 for null and undefined,
    // TypeError 1041 for a value that is not a class.
    Traits* classOperandTraits(Atom atom);
    // The instanceof operator (true or false atom): the type must be a class or a function
    // (TypeError 1040); its prototype is searched along the value's prototype chain.
    Atom instanceOf(Atom value, Atom type);
    // The in operator: whether the object (or its prototype chain) has the named property.
    bool in(Atom name, Atom object);

    // ---- E4X names ----
    // The attribute name of a value, as a QName object atom: TypeError 1010 for null, undefined,
    // booleans and numbers; a QName that is an attribute name already is the answer; anything else
    // makes a new QName marked as an attribute (QName's one-value form).
    Atom attributeName(Atom value);

    // ---- late-bound access through a VTable's bindings ----
    Atom lookupGetProperty(Atom receiver, const Multiname* name, VTable* vtable);
    void lookupSetProperty(Atom receiver, const Multiname* name, Atom value, VTable* vtable);
    void setPropertyWithBinding(Atom receiver, const Multiname* name, Atom value, VTable* vtable, Binding binding);
    // Like set, but a constant slot may be written from the initialiser of the type declaring it.
    void initProperty(MethodEnv* env, Atom receiver, const Multiname* name, Atom value, VTable* vtable);
    Atom callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable);
    Atom callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable, Binding binding);
    Atom constructProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable);
    bool hasProperty(Atom receiver, const Multiname* name, VTable* vtable);
    // The delete operator: false for a bound property; else the object's (or prototype's) own.
    bool deleteProperty(Atom receiver, const Multiname* name, VTable* vtable);
    // Late-bound access by a public name given as 8-bit text. The name may lie in memory of the
    // caller's that changes or goes away after the call (a temporary std::string): a name not
    // interned yet is interned as a copy.
    Atom getPublicProperty(Atom object, const char* name);
    void setPublicProperty(Atom object, const char* name, Atom value);

    // ---- class aliases (the typed objects of the object encodings) ----
    // Registers the class under the alias for the toplevel's domain and for the toplevel itself;
    // the class the nearest domain had under the alias loses it. TypeError 2007 for a null class
    // ("classObject") or alias ("aliasName"), ArgumentError 2085 for an empty alias.
    void registerClassAlias(String* alias, ClassClosure* cls);
    // The class under the alias: the current code's domain first, then (unless nearestOnly) its
    // base domains, then the toplevel's own registration; null when none.
    ClassClosure* lookupClassAlias(String* alias, bool nearestOnly = false);
    // lookupClassAlias, or the Object class when the alias names none (the object readers).
    ClassClosure* getClassByAlias(String* alias);
    // TypeError 2007 for a null alias, ArgumentError 2085 for an empty one, ReferenceError 1014
    // when it names no class.
    ClassClosure* getClassByAliasStrict(String* alias);
    // The alias of an instance type, or the empty string.
    String* aliasNameOfTraits(const Traits* traits);

    // ---- objects the player calls into ----
    bool isFunctionObject(BaseObject* object);
    CodeContext* codeContextOfFunction(BaseObject* object);
    CodeContext* codeContextOfObject(BaseObject* object);
    // An object's call virtual; TypeError 1006 naming "value" for any other atom.
    Atom callObjectAtom(Atom atom, int32_t argc, Atom* argv);
    // The object's call virtual with argv[0] the receiver; TypeError 1006 for a null object.
    Atom callScriptObject(BaseObject* object, int32_t argc, Atom* argv);
    // The same without arguments and with a null receiver.
    Atom callScriptObjectNoArgs(BaseObject* object);

    // ---- objects shared between workers ----
    // Makes the object for a native record unless one is registered already.
    class SharedObjectFactory {
    public:
        virtual BaseObject* createSharedObject(Toplevel* toplevel) = 0;

    protected:
        ~SharedObjectFactory() = default;
    };
    void registerSharedObject(const void* key, SharedObjectFactory* factory);
    BaseObject* lookupSharedObject(const void* key);

    // The u30 at a checked position of a block, the position advanced past it; VerifyError 1107 for a
    // value of 2^30 or more.
    uint32_t readU30(const uint8_t*& position) const;

    // ---- the object encodings ----
    // ArgumentError 1508 naming "objectEncoding" for an encoding below 3; else the AMF3 reader or
    // writer with this toplevel.
    virtual Atom readObject(uint32_t objectEncoding, void* input);
    virtual void writeObject(uint32_t objectEncoding, void* output, Atom value);

private:
    enum ClassIndex {
        kObjectClass,
        kClassClass,
        kFunctionClass,
        kBooleanClass,
        kNamespaceClass,
        kNumberClass,
        kIntClass,
        kUIntClass,
        kClassCount
    };
    [[noreturn]] void raise(ErrorKind errorKind, int32_t id, std::vector<std::string> arguments) const;
    void setClass(ClassIndex index, ClassClosure* cls);
    BaseObject* primitivePrototype(Atom atom);
    [[noreturn]] void throwNullOrUndefined(Atom atom) const;

    // Marks what the toplevel holds.
    class Root final : public tbgc::GCRoot {
    public:
        Root(tbgc::GC* gc, Toplevel* toplevel)
            : GCRoot(gc, Exact {})
            , m_toplevel(toplevel)
        {
        }
        bool gcTrace(tbgc::GC* gc) override;

    private:
        Toplevel* m_toplevel;
    };

    // One registration of an alias: for a domain (held weakly) or, with no domain, the toplevel.
    struct AliasRegistration {
        tbgc::GCWeakRef* domain = nullptr;
        ClassClosure* cls = nullptr; // counted
    };
    using AliasRegistrations = std::vector<std::unique_ptr<AliasRegistration>>;
    AliasRegistration& aliasRegistration(AliasRegistrations& registrations, tbgc::GCWeakRef* domain);
    void releaseAliases();

    MvmCore* m_core;
    struct Roots {
        ClassClosure* classes[kClassCount] = {}; // counted
        PoolEnv* builtinPoolEnv = nullptr;
        ClassManifest* builtinClasses = nullptr;
    } m_roots;
    SharedObjectTable m_sharedObjects;
    // Alias name (interned, counted) -> its registrations; instance traits -> alias (counted).
    std::unordered_map<String*, AliasRegistrations> m_aliases;
    std::unordered_map<const Traits*, String*> m_aliasOfTraits;
    Root m_root;
    bool m_errorClassesReady = false;
};

// The toplevel that raises a script error for code that found none: its absence is a broken
// invariant of the VM (every VTable of a running program has its toplevel).
Toplevel& raisingToplevel(Toplevel* toplevel);

// Toplevel::toVTable with the toplevel of the method environment.
VTable* vtableOfAtom(MethodEnv* env, Atom atom);

} // namespace mvmplus
