#include "runtime/classic/ScriptObject.h"

#include "runtime/foundation/memory/GC.h"

namespace tapestry {

namespace {

// The record every object shares until it needs its own; it is never written.
const ScriptObjectAux s_defaultAux;

} // namespace

ScriptObject::ScriptObject(int32_t kind)
    : m_kind(kind)
    , m_aux(reinterpret_cast<uintptr_t>(&s_defaultAux) | 1)
{
}

ScriptObject* ScriptObject::create(tbgc::GC* gc, int32_t kind)
{
    return new (gc, tbgc::kGCContainsPointers) ScriptObject(kind);
}

const ScriptObjectAux& ScriptObject::auxData() const
{
    return *reinterpret_cast<const ScriptObjectAux*>(m_aux & ~uintptr_t(1));
}

ScriptObjectAux* ScriptObject::ensureAuxData()
{
    if (m_aux & 1) {
        auto* aux = new (gcOf(this)) ScriptObjectAux();
        tbgc::gcStorePointer(gcOf(this), this, &m_aux, aux);
    }
    return reinterpret_cast<ScriptObjectAux*>(m_aux);
}

void ScriptObject::setAuxSelfReference(ScriptObjectRef* reference)
{
    if (auxData().selfReference == reference)
        return;
    ScriptObjectAux* aux = ensureAuxData();
    tbgc::gcStorePointer(gcOf(this), aux, &aux->selfReference, reference);
}

void ScriptObject::setAuxSecondReference(void* reference)
{
    if (auxData().secondReference == reference)
        return;
    ScriptObjectAux* aux = ensureAuxData();
    tbgc::gcStorePointer(gcOf(this), aux, &aux->secondReference, reference);
}

void ScriptObject::setNativeFunction(void* function)
{
    if (auxData().nativeFunction == function)
        return;
    ensureAuxData()->nativeFunction = function;
}

ScriptObjectRef* ScriptObject::getSelfReference()
{
    if (ScriptObjectRef* reference = auxData().selfReference)
        return reference;
    auto* reference = new (gcOf(this)) ScriptObjectRef();
    tbgc::gcStorePointer(gcOf(this), reference, &reference->object, this);
    setAuxSelfReference(reference);
    return reference;
}

SecurityContext* ScriptObject::getSecurityContext() const
{
    if (SecurityContext* own = auxData().securityContext)
        return own;
    return m_securityContext;
}

void ScriptObject::setOwnSecurityContext(SecurityContext* context)
{
    if (auxData().securityContext == context)
        return;
    ensureAuxData()->securityContext = context;
}

} // namespace tapestry
