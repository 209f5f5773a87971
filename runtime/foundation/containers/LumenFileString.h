#pragma once

#include <string>
#include <string_view>

namespace tapestry {

// A file system path. On this platform the UTF-8, platform and UTF-16 forms of a path are the same
// bytes, so the value keeps one UTF-8 text.
class LumenFileString {
public:
    LumenFileString() = default;
    LumenFileString(const char* utf8)
        : m_text(utf8 ? utf8 : "")
    {
    }
    LumenFileString(std::string text)
        : m_text(std::move(text))
    {
    }

    // Appends "/" when the path does not end with one, then the component.
    void appendPath(std::string_view component);
    // Splits at the last "/": the path keeps the part before it and name (when given) receives the part
    // after it. False, with nothing changed, when the path has no "/".
    bool splitLastComponent(LumenFileString* name);
    // The last component (the text after the last "/"), or the whole path without one.
    std::string lastComponent() const;

    const char* utf8() const { return m_text.c_str(); }
    const std::string& text() const { return m_text; }
    bool isEmpty() const { return m_text.empty(); }
    bool operator==(const LumenFileString& other) const = default;

private:
    std::string m_text;
};

} // namespace tapestry
