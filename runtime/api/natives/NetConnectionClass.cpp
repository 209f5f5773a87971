// The class-level state of lumen.net::NetConnection (its accessors are in ApiFieldAccessors.cpp).

#include "runtime/api/natives/NetConnectionClass.h"

namespace tapestry {

NetConnectionClass::NetConnectionClass(mvmplus::VTable* classVTable)
    : ApiClassObject(classVTable)
{
    m_defaultObjectEncoding = kAmf3;
}

} // namespace tapestry
