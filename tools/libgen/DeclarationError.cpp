/*
 * Formats a source position as "file:line:column" and prefixes it to the message of the exception
 * that carries it.
 */
#include "tools/libgen/DeclarationError.h"

namespace tapestry::libgen {

std::string SourceLocation::text() const { return file + ":" + std::to_string(line) + ":" + std::to_string(column); }

// Bases are constructed before members, so the prefix is built before the location is moved from.
DeclarationError::DeclarationError(SourceLocation location, const std::string& message)
    : std::runtime_error(location.text() + ": " + message)
    , m_location(std::move(location))
    , m_message(message)
{
}

} // namespace tapestry::libgen
