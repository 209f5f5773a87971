#pragma once

#include <optional>
#include <string>

// The addresses the course details card opens outside the application, from the course's author
// fields (outside input).
namespace tapestry::library {

// The author's website as opened: an address beginning "http:" or "https:" unchanged, any other
// with "http://" in front; nothing for an empty address or one with a blank or a control character.
std::optional<std::u16string> websiteAddress(const std::u16string& address);

// "mailto:" and the author's e-mail address, when the address has exactly one "@" with text on
// both sides and no blank, control character, "?" or "&" (which would add fields to the message).
std::optional<std::u16string> mailAddress(const std::u16string& address);

} // namespace tapestry::library
