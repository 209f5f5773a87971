#include "runtime/net/HttpHeaders.h"

#include <strings.h>

namespace tapestry {

bool HttpHeaders::getValue(const char* name, std::string& out) const
{
    bool found = false;
    out.clear();
    for (const auto& [headerName, value] : m_headers) {
        if (strcasecmp(headerName.c_str(), name) != 0)
            continue;
        if (found)
            out += ", ";
        out += value;
        found = true;
    }
    return found;
}

} // namespace tapestry
