/*
 * Moves the intrusive count up and down with plain arithmetic, deleting the object on the step
 * from 1 to 0.
 */
#include "runtime/rtmfp/RefCountedObject.h"

namespace tapestry {

void RefCountedObject::retain(RefCountedObject* obj) { ++obj->m_refCount; }

RefCountedObject* RefCountedObject::release(RefCountedObject* obj)
{
    if (obj->m_refCount <= 0) {
        --obj->m_refCount;
        return obj;
    }
    if (--obj->m_refCount == 0) {
        delete obj;
        return nullptr;
    }
    return obj;
}

} // namespace tapestry
