#pragma once

#include "runtime/vm/core/BaseObject.h"

#include <new>

namespace mvmplus {

// The script object that stands for a class at run time: the value of a class name, the receiver
// of static methods, the constructor the new operator calls, the coercion function a call of the
// class performs, and the holder of the prototype its instances delegate to. Its VTable is the
// class VTable, whose instance VTable describes the instances and holds their creation procedure.
// While the class has no prototype, the instance VTable's procedure is the lazy-prototype one
// (which gives the class Object's prototype on its first instance); the real one waits in the
// class object.
class ClassClosure : public BaseObject {
public:
    // The default class factory: the class object (size from the class traits) with the creation
    // procedure of the instance traits' native binding and a fresh plain prototype.
    static ClassClosure* newClassClosure(VTable* classVTable);

    // Saves the instance VTable's creation procedure (as the selection rules choose it) and
    // installs the lazy-prototype procedure.
    explicit ClassClosure(VTable* classVTable);
    // The same with an explicit procedure; a class VTable without instance VTable installs nothing.
    ClassClosure(VTable* classVTable, CreateInstanceProc creator);
    ~ClassClosure() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    VTable* ivtable() const { return vtable()->ivtable(); }
    BaseObject* prototype() const { return m_prototype; }
    // Null installs the lazy-prototype procedure in the instance VTable again.
    void setPrototype(BaseObject* prototype);
    // The prototype's atom, undefined without one (the prototype getters of Class and Function).
    Atom prototypeAtom() const;
    // The prototype setter of Function: null and undefined clear it; anything else must be an
    // object (TypeError 1049).
    void setPrototypeAtom(Atom value);
    // prototype = a new plain object made by the toplevel's Object class.
    void createObjectPrototype();
    // Sets the prototype's "constructor" property to this class object, not enumerable.
    void linkPrototype();

    // An instance constructed without arguments; ArgumentError 2012 when construction does not
    // answer an object.
    Atom newInstance();
    // instance = creator (this); argv[0] = its atom; runs the instance initialiser with (argc, argv).
    Atom constructWith(CreateInstanceProc creator, int32_t argc, Atom* argv);
    // The is and as operators against the instance type.
    bool isInstance(Atom value) const;
    Atom asInstance(Atom value) const;
    // The coercion of a call of the class, without its argument count check.
    Atom coerceToInstanceType(Atom value);
    // ArgumentError 2012 with the class's qualified name.
    [[noreturn]] void throwCannotInstantiate() const;

    // ---- native class objects and instances ----
    // The class-object factory of a native class T: stores the creator into the instance VTable,
    // allocates T with room for the class slots T does not declare, and constructs T on the class
    // VTable (T's constructor keeps the creator through chooseInstanceCreator).
    // Without `exactlyTraced` the collector scans the object's words instead of calling its tracer.
    template <class T>
    static ClassClosure* newNativeClassObject(
        VTable* classVTable, CreateInstanceProc creator, bool exactlyTraced = true)
    {
        void* memory = allocateNativeClassObject(classVTable, sizeof(T), creator, exactlyTraced);
        try {
            return ::new (memory) T(classVTable);
        } catch (...) {
            releaseUnconstructed(memory);
            throw;
        }
    }
    // The instance creator of a native instance type T: T with room for the instance slots it does
    // not declare, on the class's instance VTable with the class's prototype as delegate; scanned
    // word by word instead of traced when kExactlyTraced is false.
    template <class T, bool kExactlyTraced = true> static BaseObject* createNativeInstance(ClassClosure* cls)
    {
        void* memory = allocateNativeInstance(cls, sizeof(T), kExactlyTraced);
        try {
            return ::new (memory) T(cls->ivtable(), cls->prototype());
        } catch (...) {
            releaseUnconstructed(memory);
            throw;
        }
    }

    // A native instance of T constructed with `args` after the class's instance VTable and
    // prototype, with room for the instance slots T does not declare.
    template <class T, class... Args> static T* newNativeInstanceWith(ClassClosure* cls, Args&&... args)
    {
        void* memory = allocateNativeInstance(cls, sizeof(T));
        try {
            return ::new (memory) T(cls->ivtable(), cls->prototype(), static_cast<Args&&>(args)...);
        } catch (...) {
            releaseUnconstructed(memory);
            throw;
        }
    }

    // ---- creation procedures ----
    // A plain object of the instance traits with the class's prototype as delegate.
    static BaseObject* createPlainInstance(ClassClosure* cls);
    // Raises ArgumentError 2012: the procedure of a VTable with no base.
    static BaseObject* cannotInstantiateInstance(ClassClosure* cls);
    // Raises TypeError 1107: for instance types that are only created natively.
    static BaseObject* cannotCreateInstance(ClassClosure* cls);
    // The procedure of a class object made without a native factory: the one its instance VTable
    // inherited from the base class (native instances stay native in subclasses, a refused base
    // refuses its subclasses too), else plain objects.
    static CreateInstanceProc nativeCreationProcedure(VTable* classVTable);
    // The creator a class object keeps for its instance VTable, given the proposed one: the
    // refusing one (ArgumentError 2012) for a class of another library than its base when the
    // base's instances carry the same-library flag.
    static CreateInstanceProc chooseInstanceCreator(VTable* ivtable, CreateInstanceProc proposed);
    // The creator this class's instances are made with (whether or not one was made yet), which a
    // subclass's instances inherit: native instances of a native base stay native in a subclass.
    CreateInstanceProc instanceCreator() const { return m_savedCreateInstance; }

    // ---- the virtual operations it overrides ----
    uint64_t bytesUsed() const override;
    // A class called with one argument converts it to its instance type (ArgumentError 1112 for
    // any other count).
    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;
    // "[class " + the instance traits' name + "]".
    String* toString() override;
    ClassClosure* asClassClosure() override { return this; }
    // The class traits' name, or "CC{}@" and the object's address.
    void format(std::string& out) const override;

private:
    static void* allocateNativeClassObject(
        VTable* classVTable, size_t nativeSize, CreateInstanceProc creator, bool exactlyTraced = true);
    static void* allocateNativeInstance(ClassClosure* cls, size_t nativeSize, bool exactlyTraced = true);
    // Frees the storage of an object whose constructor threw: its bases are destroyed already, so
    // the collector must not finalize it again.
    static void releaseUnconstructed(void* memory);
    // The instance VTable's procedure while the class has no prototype.
    static BaseObject* createInstanceWithLazyPrototype(ClassClosure* cls);

    tbgc::GCMember<BaseObject> m_prototype;
    CreateInstanceProc m_savedCreateInstance = nullptr;
};

} // namespace mvmplus
