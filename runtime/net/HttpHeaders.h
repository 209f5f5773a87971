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

    // Whether a request's header lines (each ended by "\r\n") hold only the simple headers a page
    // may send anywhere: "Accept:", "Accept-Language:", "Content-Language:", and "Content-Type:"
    // with one of "application/x-www-form-urlencoded", "multipart/form-data" or "text/plain"
    // (names without case). *multipart is set when the content type is multipart/form-data. An
    // empty text is simple.
    static bool isSimple(const std::string& text, bool* multipart = nullptr);

private:
    std::vector<std::pair<std::string, std::string>> m_headers;
};

} // namespace tapestry
