#pragma once

#include "runtime/net/UrlResolution.h"

#include <string>
#include <unordered_map>

namespace tapestry {

// The VM core's table of URLs that stand for local files: a local load of a mapped URL reads the
// file of its path instead. URLs match by their exact text; paths are UTF-8.
class UrlPathTable {
public:
    void map(const std::string& url, const std::string& path) { m_paths[url] = path; }
    void unmap(const std::string& url) { m_paths.erase(url); }
    bool empty() const { return m_paths.empty(); }
    // The record of the mapped path (a file URL); false, and out untouched, for an unmapped URL.
    bool lookup(const char* url, UrlResolution& out) const
    {
        auto found = url ? m_paths.find(url) : m_paths.end();
        if (found == m_paths.end())
            return false;
        out.setFromPath(found->second.c_str(), true, false);
        return true;
    }

private:
    std::unordered_map<std::string, std::string> m_paths;
};

} // namespace tapestry
