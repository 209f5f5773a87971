#pragma once

#include "courseplayer/frame/FrameSupport.h"

#include <optional>
#include <string>

// The presenter's e-mail address as the frame opens it: the address comes with the course, so a
// mail link is made only from one plain address.
namespace tapestry::frame {

// "mailto:" and the address percent-encoded, when the address is one plain address (one "@" with
// text on both sides; no blank, control character, "?" or "&", which would add fields or
// recipients to the message); nothing otherwise.
std::optional<std::u16string> presenterMailLink(const std::u16string& address);
// Opens the mail link of the address through navigateToURL; an address that gives none is traced
// (without the address, which may hold line breaks) and nothing is opened.
void openPresenterMail(MethodEnv* env, const std::u16string& address);

} // namespace tapestry::frame
