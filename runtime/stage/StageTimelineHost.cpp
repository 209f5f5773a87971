#include "runtime/stage/StageTimelineHost.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/stage/MixerSoundOutput.h"

#include <string>

namespace tapestry {

bool StageTimelineHost::createRootObject(ScriptThread& thread)
{
    SObject* stageRoot = m_displayList.getRoot();
    ScriptPlayer* movie = thread.movie();
    if (!stageRoot || !movie)
        return false;
    // The stage's root node carries the movie, so the objects the timeline places take it from their
    // parent: a button needs it to show the children of its states.
    stageRoot->setMovie(movie);
    SCharacter* character = movie->rootCharacter(SCharacter::kMovieRoot);
    if (!character)
        return false;
    // The timeline's root is a movie root at the timeline's layer under the stage's root node; a
    // movie of the newer script model names it root1, root2, ... and gives its parent (the stage)
    // no property of that name.
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter;
    record.character = character;
    record.thread = &thread;
    record.depth = thread.layerNumber();
    record.matrix.setFixedIdentity();
    std::string name;
    if (movie->isBytecodeContent()) {
        name = "root" + std::to_string(m_player.nextRootNumber());
        record.name = name.c_str();
    }
    SObject* root = DisplayListOperations::placeObject(&m_player, stageRoot, record);
    if (!root)
        return false;
    if (movie->isBytecodeContent())
        root->setFlags(DisplayListOperations::kAutoNamed);
    root->setMovie(movie);
    thread.setRootObject(root);
    return true;
}

void StageTimelineHost::controlFromTag(ScriptThread& thread, int32_t code, bool)
{
    if (code != kSetBackgroundColor || !thread.isMainThread())
        return;
    TagReader& reader = thread.reader();
    // Red, green and blue; a shorter body leaves the colour as it is.
    if (reader.tagEnd() - reader.position() < 3)
        return;
    uint32_t red = reader.readU8();
    uint32_t green = reader.readU8();
    uint32_t blue = reader.readU8();
    m_displayList.setBackgroundColor(static_cast<int32_t>(0xFF000000u | red << 16 | green << 8 | blue), -1);
}

void StageTimelineHost::queueFrameConstruction(ScriptThread& thread)
{
    PlayerScriptHost* scripts = m_player.scriptHost();
    SObject* root = thread.rootObject();
    if (!scripts || !root)
        return;
    // A timeline that entered a frame has its script object made, or its frame script run.
    if (!root->getScriptObject())
        scripts->queueConstruction(root);
    else
        scripts->queueFrameScript(root);
}

void StageTimelineHost::uncompiledScript(ScriptThread&) { m_player.platform().uncompiledScriptNotice(); }

SoundMix* StageTimelineHost::soundMix() { return MixerSoundOutput::mixerOf(m_player.soundOutput()); }

} // namespace tapestry
