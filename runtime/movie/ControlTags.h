#pragma once

#include <cstdint>

namespace tapestry {

class ScriptThread;
class TagReader;

// The display-list frame tags of a timeline: PlaceObject (4), PlaceObject2 (26), PlaceObject3 (70),
// the fourth PlaceObject form (94), RemoveObject (5), RemoveObject2 (28) and SetTabIndex (66), with
// the reader at the tag's body; they place, change and remove objects under the timeline's root
// object. False for other codes. A field cut short sets the reader's overrun flag (the tag loop then
// aborts the player); a missing character or class places nothing.
bool handleControlTag(ScriptThread& thread, int32_t code);

} // namespace tapestry
