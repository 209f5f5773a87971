#pragma once

#include <string>
#include <string_view>

// The rich text of glossary definitions, transcripts and presenter biographies as the frame's dark
// panels show it.
namespace tapestry::frame {

// Every colour attribute of the font tags (color='#...', the value ending at the first quote on
// the same line) set to `colour` (as "#rrggbb").
std::u16string withTextColour(std::u16string_view text, std::u16string_view colour);
// The dark panels' text: colours "#e3e2df", then every "size='10.9933pt'" as "size='12pt'"; other
// sizes stay.
std::u16string panelRichText(std::u16string_view text);

} // namespace tapestry::frame
