/*
 * Stores the view on construction and clears the live flag on destruction.
 */
#include "runtime/stage/ViewClient.h"

namespace tapestry {

ViewClient::ViewClient(View* view)
    : m_view(view)
{
}

ViewClient::~ViewClient() { m_live = false; }

} // namespace tapestry
