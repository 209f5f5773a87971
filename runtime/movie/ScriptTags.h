#pragma once

#include <cstdint>

namespace tapestry {

class ScriptThread;

// The script-related definition tags: ExportAssets, ImportAssets and ImportAssets2, and
// DefineSceneAndFrameLabelData. False when the code is not one of them.
bool handleScriptTag(ScriptThread& thread, int32_t code);

// DoInitAction (a frame tag): the sprite's init actions are queued once per sprite character.
void handleDoInitAction(ScriptThread& thread);

} // namespace tapestry
