#pragma once

#include "runtime/player/CorePlayerDebugger.h"

namespace tapestry {

class ScriptPlayer;

// The debugger's playback commands and menu state on the player's root movie: the quality by name
// and the high-quality toggle, playing and looping toggled, rewind and the next and the previous
// frame (then a repaint unless the player is busy loading). The player has no zoom, so the zoom
// commands do nothing and the menu state shows no zoom rectangle.
class RootMoviePlayback final : public DebuggerPlayback {
public:
    explicit RootMoviePlayback(ScriptPlayer& root)
        : m_root(root)
    {
    }

    void runPlaybackCommand(uint32_t command, const std::string& argument) override;
    void toggleHighQuality() override;
    // False while the root movie's header is not read.
    bool debuggerMenuInputs(DebuggerHost::MenuInputs& inputs) override;
    void setDisplayProperty(void* displayObject, int32_t index, ScriptAtom value) override;

private:
    ScriptPlayer& m_root;
};

} // namespace tapestry
