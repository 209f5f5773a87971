#pragma once

#include <string>
#include <vector>

namespace tapestry {

// A block of HTTP header lines, each ended by "\r\n", as requests, URL streams and the platform
// hand them on; or no headers at all.
class HttpHeaders {
public:
    // How init reads its text.
    enum Mode : int {
        kLines = 0, // header lines as they are
        kContentTypeValue = 1, // a content type, made the value of a "Content-Type" line
        kResponse = 2, // a response head: its first (status) line is dropped
    };

    HttpHeaders() = default;
    HttpHeaders(const char* text, int mode) { init(text, mode); }

    // Replaces the headers by the text read in the mode; a null or empty text, a response head
    // without a line after its status line, or an unknown mode leave no headers. The kept text
    // always ends with a line break. Answers hasHeaders().
    bool init(const char* text, int mode);
    // Appends the line "name: value".
    void add(const std::string& name, const std::string& value);
    void clear() { m_text.clear(); }
    bool hasHeaders() const { return !m_text.empty(); }
    bool isEmpty() const { return m_text.empty(); }
    const std::string& text() const { return m_text; }

    // The value of every line naming the header (name compared without case, followed by ':'),
    // without the blanks after the colon and up to the line's end, joined with ", " in text order.
    // A value may continue on lines that begin with a blank. True when the joined value is not empty.
    bool getValue(const char* name, std::string& out) const;
    // The header names (the text before ':' of each line) in order, up to the first line without ':'.
    std::vector<std::string> toList() const;

    // Whether these lines are all simple headers (the static form below).
    bool isSimple(bool* multipart = nullptr) const { return isSimple(m_text, multipart); }
    // Whether a request's header lines (each ended by "\r\n") hold only the simple headers a page
    // may send anywhere: "Accept:", "Accept-Language:", "Content-Language:", and "Content-Type:"
    // with one of "application/x-www-form-urlencoded", "multipart/form-data" or "text/plain"
    // (names without case). *multipart is set when the content type is multipart/form-data. An
    // empty text is simple.
    static bool isSimple(const std::string& text, bool* multipart = nullptr);

private:
    std::string m_text;
};

} // namespace tapestry
