#pragma once

#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace tapestry {

class SecurityContext;
class ScriptObject;

// The reference object through which values of the model point at an object (created on first use).
struct ScriptObjectRef : tbgc::GCObject {
    ScriptObject* object;
};

// The auxiliary record of an object: shared by every object until one needs its own.
struct ScriptObjectAux : tbgc::GCObject {
    ScriptObjectRef* selfReference = nullptr;
    void* secondReference = nullptr;
    SecurityContext* securityContext = nullptr;
    void* nativeFunction = nullptr;
    int32_t index = -1;
};

// An object of the older scripting model: reference counted and collected. So far it holds what
// the value operations need: its kind, its auxiliary record (self reference, security context,
// native function), the security context it inherits, and the link that makes a kind-5 value live.
class ScriptObject : public tbgc::RCObject {
public:
    enum Kind : int32_t {
        kPlainObject = 0,
        kArray = 1,
        kClip = 4,
    };

    explicit ScriptObject(int32_t kind);

    // A new plain object or array in the collector.
    static ScriptObject* create(tbgc::GC* gc, int32_t kind);

    int32_t kind() const { return m_kind; }

    // The object's own auxiliary record, allocated when it still shares the default one.
    ScriptObjectAux* ensureAuxData();
    const ScriptObjectAux& auxData() const;
    bool hasOwnAuxData() const { return !(m_aux & 1); }
    // Store when the value differs (allocating the own record only then).
    void setAuxSelfReference(ScriptObjectRef* reference);
    void setAuxSecondReference(void* reference);
    void setNativeFunction(void* function);
    // The reference object pointing at this object, created on first use.
    ScriptObjectRef* getSelfReference();
    // Callable when the auxiliary record holds a native function.
    bool isCallable() const { return auxData().nativeFunction != nullptr; }

    // The object's own security context when set, else the one it inherits.
    SecurityContext* getSecurityContext() const;
    void setOwnSecurityContext(SecurityContext* context);
    void setInheritedSecurityContext(SecurityContext* context) { m_securityContext = context; }
    // The word a kind-5 value's liveness is read from.
    void* kind5Link() const { return m_kind5Link; }
    void setKind5Link(void* link) { m_kind5Link = link; }

private:
    int32_t m_kind;
    // The auxiliary record's address; bit 0 set while it is the shared default.
    uintptr_t m_aux;
    SecurityContext* m_securityContext = nullptr;
    void* m_kind5Link = nullptr;
};

} // namespace tapestry
