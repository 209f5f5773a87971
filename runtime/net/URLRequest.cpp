/*
 * Keeps a URL and its completion, and answers the permission check by calling that completion
 * before checkLoadAllowed returns.
 */
#include "runtime/net/URLRequest.h"

#include <utility>

namespace tapestry {

void URLRequest::init(const char* url, Completion completion)
{
    m_url = url ? url : "";
    m_completion = std::move(completion);
}

void URLRequest::checkLoadAllowed()
{
    if (m_completion)
        m_completion(*this, true);
}

} // namespace tapestry
