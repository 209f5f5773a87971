#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::moviefile {

class TagList;

// The course player's art symbols as the main movie carries them: the annotation marks and arrow
// heads (each with the named children mcShadow, mcBorder, mcFill, mcShine and, but for the large
// triangle's shadow, mcMask), the masks that reveal the check and the cross (26 frames each) and the
// cross's second stroke (maskLeg, 18 frames), the controls' icons with the children the icon
// sprite colours (mcBg, mcIcon, mcStroke, bg, inner, stroke and the label field tfText), and the
// two video buttons. Defines them with character ids from `nextId` on (advanced past the last)
// and returns (id, class name) for the SymbolClass table.
std::vector<std::pair<uint16_t, std::string>> definePlayerArt(TagList& tags, uint16_t& nextId);

} // namespace tapestry::moviefile
