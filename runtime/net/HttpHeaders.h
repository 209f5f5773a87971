#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tapestry {

// The headers of one HTTP response, in the order they arrived.
class HttpHeaders {
public:
    void add(std::string name, std::string value) { m_headers.emplace_back(std::move(name), std::move(value)); }
    void clear() { m_headers.clear(); }
    bool isEmpty() const { return m_headers.empty(); }

    // The value of a header, the name compared without case; repeated headers are joined with ", ".
    // False when the header is absent.
    bool getValue(const char* name, std::string& out) const;

private:
    std::vector<std::pair<std::string, std::string>> m_headers;
};

} // namespace tapestry
