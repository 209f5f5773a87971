#include "runtime/services/NativeWindowObject.h"

namespace tapestry {

void NativeWindowObject::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_closedCallback)
        m_closedCallback(*this);
}

} // namespace tapestry
