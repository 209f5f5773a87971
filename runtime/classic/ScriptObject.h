#pragma once

#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace tapestry {

class SecurityContext;

// An object of the older scripting model: reference counted and collected. So far it holds what
// the value operations need: its kind, its security context and the link that makes a kind-5
// value live.
class ScriptObject : public tbgc::RCObject {
public:
    enum Kind : int32_t {
        kPlainObject = 0,
        kArray = 1,
        kClip = 4,
    };

    explicit ScriptObject(int32_t kind)
        : m_kind(kind)
    {
    }

    // A new plain object or array in the collector.
    static ScriptObject* create(tbgc::GC* gc, int32_t kind);

    int32_t kind() const { return m_kind; }
    SecurityContext* securityContext() const { return m_securityContext; }
    void setSecurityContext(SecurityContext* context) { m_securityContext = context; }
    // The word a kind-5 value's liveness is read from.
    void* kind5Link() const { return m_kind5Link; }
    void setKind5Link(void* link) { m_kind5Link = link; }

private:
    int32_t m_kind;
    SecurityContext* m_securityContext = nullptr;
    void* m_kind5Link = nullptr;
};

} // namespace tapestry
