#pragma once

#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"

#include <map>
#include <string>

namespace mvmplus::test {

// Counted references that keep objects of a test alive (the fixture itself lives outside the
// collector's sight).
struct RootedObjects : tbgc::GCObject {
    tbgc::GCMember<BaseObject> objects[32];
};

// An invoker that answers undefined and counts its calls: stands in for the bodies of the
// initialisers and methods a test calls.
struct CountingInvoker {
    static inline int calls = 0;
    static inline int lastArgc = -1;
    static inline Atom lastReceiver = 0;
    static Atom invoke(MethodEnv*, int32_t argc, Atom* argv)
    {
        ++calls;
        lastArgc = argc;
        lastReceiver = argv[0];
        return undefinedAtom;
    }
};

// Classes written with the ABC writer, parsed, and given VTables, scope chains and class objects
// the way class creation makes them: every block starts with a dynamic class Object (the root of
// the types), which becomes the toplevel's Object class with a plain prototype. One domain
// environment, code context and pool environment serve the test.
class ObjectTest : public AbcTest {
protected:
    ObjectTest()
    {
        rooted = new (f.gc) RootedObjects();
        f.rooted[40] = rooted;
        domainEnv = DomainEnv::newDomainEnv(core, domain, nullptr);
        domainEnv->setToplevel(&toplevel);
        f.rooted[41] = domainEnv;
        codeContext = new (f.gc) CodeContext(domainEnv, 0);
        f.rooted[42] = codeContext;
        CountingInvoker::calls = 0;
    }

    // A block whose first class is Object.
    static BlockBuilder newBlock()
    {
        BlockBuilder block;
        block.addClass("Object");
        return block;
    }

    // Parses the block, makes its pool environment and the Object class.
    PoolObject* load(BlockBuilder& block) { return use(parse(block.bytes())); }
    // Makes a parsed pool the test's: its pool environment and its Object class.
    PoolObject* use(PoolObject* parsed)
    {
        pool = parsed;
        poolEnv = PoolEnv::create(pool, codeContext);
        f.rooted[43] = poolEnv;
        makeObjectClass();
        return pool;
    }

    Multiname publicName(const char* name) { return Multiname(pool->publicNamespace(), intern(name)); }
    String* intern(const char* text) { return core->internConstantString(text); }
    Atom name(const char* text) { return stringAtom(intern(text)); }

    // The class traits of a named class of the pool.
    Traits* classTraits(const char* name)
    {
        Traits* instance = instanceTraits(pool, name);
        for (uint32_t i = 0; i < pool->classCount(); ++i) {
            if (pool->getClassTraits(i)->instanceTraits() == instance)
                return pool->getClassTraits(i);
        }
        return nullptr;
    }

    // The class VTable of a named class (its instance VTable attached), both linked in scopes
    // shaped as class creation shapes them: the class scope adds the class traits, the instance
    // scope holds the class object. Made once per class.
    VTable* classVTable(const char* name)
    {
        Traits* ctraits = classTraits(name);
        if (auto found = m_classVTables.find(ctraits); found != m_classVTables.end())
            return found->second;
        Traits* itraits = ctraits->instanceTraits();
        VTable* ivtable = core->newVTable(itraits, instanceVTable(itraits->base()), &toplevel);
        m_instanceVTables[itraits] = ivtable;
        // Class traits that extend Class's instance traits (a library with Class) inherit its VTable.
        VTable* cvtable = core->newVTable(ctraits, instanceVTable(ctraits->base()), &toplevel);
        tbgc::GC* gc = f.gc;
        const ScopeTypeChain* classShape = ScopeTypeChain::build(gc, ctraits, nullptr, nullptr, 0, nullptr, ctraits);
        const ScopeTypeChain* instanceShape
            = ScopeTypeChain::build(gc, itraits, classShape, nullptr, 0, ctraits, itraits);
        ScopeChain* classScope
            = ScopeChain::newChain(gc, cvtable, poolEnv, classShape, nullptr, core->publicNamespace());
        ScopeChain* instanceScope
            = ScopeChain::newChain(gc, ivtable, poolEnv, instanceShape, classScope, core->publicNamespace());
        ivtable->link(instanceScope);
        cvtable->setIvtable(ivtable);
        cvtable->link(classScope);
        keep(cvtable);
        m_classVTables[ctraits] = cvtable;
        return cvtable;
    }

    // The class object of a named class: made by the default class factory, its prototype
    // delegating to the base class's; it fills its instances' scope.
    ClassClosure* classNamed(const char* name)
    {
        Traits* ctraits = classTraits(name);
        if (auto found = m_classes.find(ctraits); found != m_classes.end())
            return found->second;
        VTable* cvtable = classVTable(name);
        ClassClosure* cls = ClassClosure::newClassClosure(cvtable);
        Traits* base = ctraits->instanceTraits()->base();
        if (cls->prototype() && base)
            cls->prototype()->setDelegate(classNamed(baseName(ctraits->instanceTraits()).c_str())->prototype());
        cls->linkPrototype();
        cvtable->ivtable()->init()->scope()->storeValue(0, cls->toAtom());
        keep(cls);
        m_classes[ctraits] = cls;
        return cls;
    }

    // Installs the counting invoker on a method of the pool (by id).
    void countCalls(MethodInfo* method) { method->setInvoker(CountingInvoker::invoke); }

    BaseObject* keep(BaseObject* object)
    {
        rooted->objects[m_kept++ % 32] = object;
        return object;
    }
    void keep(void* collected) { f.rooted[44 + (m_keptPointers++ % 20)] = collected; }
    // Lets go of every kept object but the class objects and `survivor`, then collects twice
    // without looking at the stack: what only the dropped objects and locals held dies.
    void collectKeepingOnly(const BaseObject* survivor)
    {
        for (auto& object : rooted->objects) {
            if (object && object.get() != survivor && !object->asClassClosure())
                object = nullptr;
        }
        f.collectWithoutStack();
        f.collectWithoutStack();
    }
    // A weak reference to the object, held by the fixture's roots: it reads null once the object
    // is collected.
    tbgc::GCWeakRef* watch(const void* object)
    {
        tbgc::GCWeakRef* ref = tbgc::gcGetWeakRef(object);
        keep(ref);
        return ref;
    }

    RootedObjects* rooted;
    DomainEnv* domainEnv;
    CodeContext* codeContext;
    PoolObject* pool = nullptr;
    PoolEnv* poolEnv = nullptr;
    ClassClosure* objectClass = nullptr;

private:
    std::string baseName(Traits* itraits) { return nameOf(itraits->base()); }
    // The instance VTable of a type (null for none), made with its class's VTables unless under way.
    VTable* instanceVTable(Traits* itraits)
    {
        if (!itraits)
            return nullptr;
        if (auto found = m_instanceVTables.find(itraits); found != m_instanceVTables.end())
            return found->second;
        return classVTable(nameOf(itraits).c_str())->ivtable();
    }
    static std::string nameOf(Traits* traits)
    {
        std::string text;
        appendStringText(text, traits->name());
        return text;
    }

    // Object's class object installs the plain creator in its instance VTable; its prototype is
    // made by the bootstrap.
    void makeObjectClass()
    {
        VTable* cvtable = classVTable("Object");
        cvtable->ivtable()->setCreateInstanceProc(ClassClosure::createPlainInstance);
        void* memory = BaseObject::allocate(f.gc, cvtable->traits()->totalSize());
        objectClass = ::new (memory) ClassClosure(cvtable);
        objectClass->setPrototype(BaseObject::create(cvtable->ivtable(), nullptr));
        cvtable->ivtable()->init()->scope()->storeValue(0, objectClass->toAtom());
        keep(objectClass);
        toplevel.setObjectClass(objectClass);
        m_classes[cvtable->traits()] = objectClass;
    }

    std::map<Traits*, VTable*> m_classVTables;
    std::map<Traits*, VTable*> m_instanceVTables;
    std::map<Traits*, ClassClosure*> m_classes;
    uint32_t m_kept = 0;
    uint32_t m_keptPointers = 0;
};

} // namespace mvmplus::test
