/*
 * Joins and cuts paths as plain text at the last "/", without asking the file system about them.
 */
#include "runtime/foundation/containers/LumenFileString.h"

namespace tapestry {

void LumenFileString::appendPath(std::string_view component)
{
    // An empty path gets the "/" too, so appending "a" to it gives "/a".
    if (m_text.empty() || m_text.back() != '/')
        m_text.push_back('/');
    m_text.append(component);
}

bool LumenFileString::splitLastComponent(LumenFileString* name)
{
    size_t slash = m_text.rfind('/');
    if (slash == std::string::npos)
        return false;
    if (name)
        name->m_text = m_text.substr(slash + 1);
    m_text.resize(slash);
    return true;
}

std::string LumenFileString::lastComponent() const
{
    size_t slash = m_text.rfind('/');
    return slash == std::string::npos ? m_text : m_text.substr(slash + 1);
}

} // namespace tapestry
