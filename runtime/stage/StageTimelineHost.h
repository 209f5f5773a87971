#pragma once

#include "runtime/movie/ScriptingTimelineHost.h"

namespace tapestry {

class CorePlayer;
class DisplayList;

// The timeline host of the movie that plays on a stage: its main timeline's root object is a movie
// root at the timeline's layer under the stage's root node, its background colour tag colours the
// stage and its sounds play in the mixer of the player's sound output; its scripts go to the
// player's script host. Everything else is left to the timeline host's defaults. The display list
// and the player outlive the host.
class StageTimelineHost final : public ScriptingTimelineHost {
public:
    StageTimelineHost(DisplayList& displayList, CorePlayer& player)
        : m_displayList(displayList)
        , m_player(player)
    {
    }

    bool createRootObject(ScriptThread& thread) override;
    void controlFromTag(ScriptThread& thread, int32_t code, bool seeking) override;
    // The mixer of the player's sound output; null while the player has none.
    SoundMix* soundMix() override;
    // The construction of the root's script object goes to the script host of the player's VM core.
    void queueFrameConstruction(ScriptThread& thread) override;
    // Script bytecode without a compiled form: the platform player's notice.
    void uncompiledScript(ScriptThread& thread) override;

private:
    DisplayList& m_displayList;
    CorePlayer& m_player;
};

} // namespace tapestry
