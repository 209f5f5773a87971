#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tapestry::libgen {

// Where a token or declaration starts: file path, 1-based line and column (in bytes).
struct SourceLocation {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;

    std::string text() const;
};

// Raised for anything in the declarations that libgen cannot read or accept. `what()` is the
// message prefixed by "file:line:column: ", as compilers print it.
class DeclarationError : public std::runtime_error {
public:
    DeclarationError(SourceLocation location, const std::string& message);

    const SourceLocation& location() const { return m_location; }
    const std::string& message() const { return m_message; }

private:
    SourceLocation m_location;
    std::string m_message;
};

} // namespace tapestry::libgen
