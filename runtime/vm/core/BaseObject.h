#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/VTable.h"

#include <cstdint>
#include <string>

namespace mvmplus {

class ClassClosure;
class CodeContext;
class DynamicPropertyTable;
class HeapHashtable;
class MethodEnv;
class Multiname;
class MvmCore;
class StackTrace;
class String;
class Toplevel;
class Traits;

// What a memory visitor is told of an object's dynamic properties.
class DynamicTableVisitor {
public:
    virtual ~DynamicTableVisitor() = default;
    virtual void visitDynamicTable(BaseObject* object, DynamicPropertyTable* table) = 0;
    // A native block that the object owns (a byte array's buffer); nothing by default.
    virtual void associateNativeBlock(BaseObject* object, const void* block) { (void)object, (void)block; }
};

// The base of every script object: class instances, class objects, functions, global objects and
// the objects of the builtin and platform classes. Its VTable leads to its traits, which lay out
// the object: this native part, then the fixed slots, then (for a type with a dynamic table) the
// dynamic properties: a DynamicPropertyTable inline, or a pointer to a HeapHashtable made on first
// use when the traits keep their table indirectly. The delegate is the prototype object the
// property search continues with (a counted reference).
//
// The virtual operations are the protocol through which the interpreter, compiled code and the
// toplevel's late binding get, set, delete, test, enumerate, call and convert properties of any
// object; subclasses override what they need. Dynamic property names are interned strings, or
// integer atoms for the indexes below 2^28 (the string "12" and the index 12 are one property,
// "012" another). Errors are raised through the toplevel of the object's VTable.
class BaseObject : public tbgc::RCObject {
public:
    // Memory for an object of `size` bytes (at least the native part): counted, finalized, exactly
    // traced, reading as zero. Construct into it with placement new.
    static void* allocate(tbgc::GC* gc, size_t size);
    // A new plain object of the VTable's traits (its size from them) with the delegate.
    static BaseObject* create(VTable* vtable, BaseObject* delegate);

    BaseObject(VTable* vtable, BaseObject* delegate);
    // With a dynamic traits, the inline table is made at once with room for `dynamicCapacity`.
    BaseObject(VTable* vtable, BaseObject* delegate, uint32_t dynamicCapacity);
    // Clears the slots through the traits, frees the dynamic table and releases the delegate.
    ~BaseObject() override;
    // The VTable, the delegate, the slots through the traits, the dynamic table's array.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    VTable* vtable() const { return m_vtable; }
    // The type of the object (null only for the traits-less objects of tests).
    Traits* traits() const { return m_vtable->traits(); }
    Toplevel* toplevel() const { return m_vtable->toplevel(); }
    MvmCore* core() const;
    BaseObject* delegate() const { return m_delegate; }
    void setDelegate(BaseObject* delegate) { m_delegate = delegate; }

    // ---- the virtual operations ----
    virtual Atom toAtom() const { return objectAtom(this); }
    // The traits' instance size plus the dynamic table's array (or the indirect table's figure).
    virtual uint64_t bytesUsed() const;
    virtual void visitDynamicTable(DynamicTableVisitor* visitor);
    virtual Atom getDescendants(const Multiname* name);
    // argv[0] becomes this object; argv[1 .. argc] are the arguments.
    virtual Atom callProperty(const Multiname* name, int32_t argc, Atom* argv);
    // By an interned string name (or an integer atom key) on the dynamic properties.
    virtual Atom getAtomProperty(Atom name);
    virtual void setAtomProperty(Atom name, Atom value);
    virtual bool deleteAtomProperty(Atom name);
    virtual bool hasAtomProperty(Atom name);
    virtual bool getAtomPropertyIsEnumerable(Atom name);
    virtual void setAtomPropertyIsEnumerable(Atom name, bool enumerable);
    // Public names reach the dynamic properties; any other raises or answers false.
    virtual Atom getMultinameProperty(const Multiname* name);
    virtual void setMultinameProperty(const Multiname* name, Atom value);
    virtual bool deleteMultinameProperty(const Multiname* name);
    virtual bool hasMultinameProperty(const Multiname* name);
    virtual Atom getUintProperty(uint32_t index);
    virtual void setUintProperty(uint32_t index, Atom value);
    virtual bool delUintProperty(uint32_t index);
    virtual bool hasUintProperty(uint32_t index);
    // ToPrimitive with the number hint (valueOf, then toString) and with the string hint
    // (toString, then valueOf, converted to a string).
    virtual Atom defaultValue();
    virtual Atom defaultValueString();
    virtual Atom call(int32_t argc, Atom* argv);
    virtual Atom construct(int32_t argc, Atom* argv);
    // for-in: the names and values of the enumerable dynamic properties, integer keys first.
    virtual Atom nextName(int32_t index);
    virtual Atom nextValue(int32_t index);
    virtual int32_t nextNameIndex(int32_t index);
    virtual Atom applyTypeArgs(int32_t argc, Atom* argv);
    virtual BaseObject* asMethodClosure() { return nullptr; }
    // The stack trace an error object took when it was made; null for other objects.
    virtual StackTrace* errorStackTrace() const { return nullptr; }
    // "[object " + the traits' name + "]".
    virtual String* toString();
    virtual CodeContext* functionCodeContext() const { return nullptr; }
    virtual void* nullQuery() { return nullptr; }
    // The "length" property through the toplevel's late binding (ToUint32 when read).
    virtual uint32_t getLength();
    virtual void setLength(uint32_t length);
    virtual ClassClosure* asClassClosure() { return nullptr; }
    // The traits' name, or "{}" for an unnamed traits, then an at sign and the object's address.
    virtual void format(std::string& out) const;
    virtual MethodEnv* functionMethodEnv() const { return nullptr; }
    // The own dynamic property of the (normalised) key: true and its value when present.
    virtual bool getOwnDynamicProperty(Atom key, Atom& value);

    // ---- the dynamic table ----
    // The object has a dynamic table (its traits are dynamic, or derive from a dynamic class).
    bool hasDynamicTable() const;
    // The table, made with room for 2 on first use; null for an object without one.
    DynamicPropertyTable* getDynamicPropertyTable();
    // Adds `count` key/value pairs (keys as dynamic tables take them: interned string atoms or
    // integer atoms below 2^28) as BaseObject's setAtomProperty in that order would; an inline table
    // not made yet gets its final array at once. The object must have a dynamic table.
    void putDynamicProperties(const Atom* pairs, uint32_t count);

    // ---- slots ----
    Atom getSlotAtom(uint32_t index);
    // An atom slot holding an object, or an object slot; else null.
    BaseObject* getSlotObject(uint32_t index);
    // Stores with the slot type's coercion (TypeError 1034 for a value of the wrong type).
    void coerceAndSetSlot(uint32_t index, Atom value);

protected:
    // The address in upper-case hexadecimal (the object texts of messages).
    static void appendAddress(std::string& out, const void* address);
    // The toplevel that raises this object's errors.
    Toplevel& errorToplevel() const;
    // The key of a property name: the integer atom of a canonical index name below 2^28, else the
    // interned name; atoms that are not strings are taken as they are.
    Atom propertyKey(Atom name) const;
    // The first object along this one and its delegates whose own table holds the key.
    bool findInDelegateChain(const BaseObject* from, Atom key, Atom& value);
    // The holder of a type that keeps its dynamic table indirectly: null until made.
    HeapHashtable* indirectTable() const;
    // Stores the holder of such a type, with the write barrier.
    void setIndirectTable(HeapHashtable* table);

private:
    void initDynamicTable(uint32_t capacity);
    void* tableAddress() const;

    VTable* m_vtable;
    tbgc::GCMember<BaseObject> m_delegate;
};

// Calls `target` with the receiver and the elements of `arguments` as its atom vector, which
// lives in the collector's stack memory (scanned): the callee may empty the array while it
// still uses its arguments. More than 2^28 elements is the too-large-object fatal error.
using ElementsTarget = Atom (*)(void* context, int32_t argc, Atom* argv);
Atom callWithElements(MvmCore* core, Atom receiver, BaseObject* arguments, ElementsTarget target, void* context);

} // namespace mvmplus
