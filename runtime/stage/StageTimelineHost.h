#pragma once

#include "runtime/movie/TimelineHost.h"

namespace tapestry {

class CorePlayer;
class DisplayList;

// The timeline host of the movie that plays on a stage: its main timeline's root object is a movie
// root at the timeline's layer under the stage's root node, its background colour tag colours the
// stage and its sounds play in the mixer of the player's sound output; its scripts go to the
// player's script host. Everything else is left to the timeline host's defaults. The display list
// and the player outlive the host.
class StageTimelineHost final : public TimelineHost {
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
    // Script blocks, symbol classes and the construction of the root's script object go to the
    // script host of the player's VM core; without one nothing is loaded and no binding succeeds.
    bool loadBytecodeBlock(ScriptThread& thread, const uint8_t* data, int32_t length, bool runNow) override;
    bool bindSymbolClass(ScriptThread& thread, SCharacter* character, const char* className) override;
    SCharacter* characterOfClass(ScriptThread& thread, const char* className) override;
    tbgc::RCObject* readPlaceMetadata(ScriptThread& thread, const uint8_t* data, int32_t length) override;
    void runQueuedScripts(ScriptThread& thread) override;
    void queueFrameConstruction(ScriptThread& thread) override;
    // Script bytecode without a compiled form: the platform player's notice.
    void uncompiledScript(ScriptThread& thread) override;

private:
    DisplayList& m_displayList;
    CorePlayer& m_player;
};

} // namespace tapestry
