#pragma once

#include <cstdint>

namespace tbgc {
class RCObject;
}

namespace tapestry {

class ScriptPlayer;
class SObject;
struct SCharacter;

// The part of a VM core that joins the display list to script code: script blocks, symbol classes
// and the queues of display nodes whose script objects are to be constructed or whose frame scripts
// are to run. Its owner (the display natives, above the player) installs it through
// PlatformApiLibrary::makeScriptHost; the core's default loads nothing and binds nothing. The
// player reaches the host of its core through CorePlayer::scriptHost.
class PlayerScriptHost {
public:
    virtual ~PlayerScriptHost() = default;

    // Loads a script block of the movie (a reference stub naming a block compiled into the program)
    // into the movie's domain; queueEntry queues its entry script for runPendingScripts. False when
    // the block could not be loaded (the error is reported).
    virtual bool loadScriptBlock(
        ScriptPlayer* /*movie*/, const uint8_t* /*bytes*/, int32_t /*length*/, bool /*queueEntry*/)
    {
        return false;
    }
    // Runs the entry scripts queued by loadScriptBlock, once each.
    virtual void runPendingScripts() { }
    // Binds the class of the name in the movie's domain to the character, or to the movie's root
    // when there is none (the document class). False when the binding failed (reported).
    virtual bool bindSymbolClass(ScriptPlayer* /*movie*/, SCharacter* /*character*/, const char* /*className*/)
    {
        return false;
    }
    // The character bound to the class of that name in the movie's domain (a placement by class
    // name), or null when there is no such class (reported) or nothing is bound to it.
    virtual SCharacter* characterOfClass(ScriptPlayer* /*movie*/, const char* /*className*/) { return nullptr; }
    // A font that scripts registered in the movie's toplevel under the key (a font name, a space and
    // the style name), in the classic (selector 0) or embedded-outline (1) registry: false when the
    // key is missing; font is the character behind a present key, or null.
    virtual bool findRegisteredFont(
        ScriptPlayer* /*movie*/, const char* /*key*/, int32_t /*selector*/, SCharacter*& font)
    {
        font = nullptr;
        return false;
    }
    // One AMF3 value read from the bytes (the trailing bytes of a placement) through the movie's
    // toplevel: the object read, or null when it is not an object or reading failed (reported).
    virtual tbgc::RCObject* readPlaceMetadata(ScriptPlayer* /*movie*/, const uint8_t* /*bytes*/, int32_t /*length*/)
    {
        return nullptr;
    }
    // Queues a display node for the construction of its script object.
    virtual void queueConstruction(SObject* /*node*/) { }
    // Queues it only when its parent's script object has constructed its children already (a node
    // placed later under such a parent is not reached by that construction).
    virtual void queueConstructionIfScripted(SObject* /*node*/) { }
    // A node that a timeline takes off its parent (still linked to it): "removed" (bubbling) to its
    // script object, then "removedFromStage" to the object and its descendants when it is on the
    // stage. A handler's error is reported.
    virtual void dispatchTimelineRemoval(SObject* /*node*/) { }
    // Queues a display node whose script object has a frame script to run.
    virtual void queueFrameScript(SObject* /*node*/) { }
    // The frame phase of the tick: the queued constructions, then frameConstructed and frameLabel,
    // the queued frame scripts, then exitFrame.
    virtual void executeQueuedActions() { }
    // A movie that no Loader loaded has all its bytes: its root's LoaderInfo, once it has sent
    // "init", sends "complete" (before that, the frame phase that completes the root sends both).
    virtual void movieLoadCompleted(ScriptPlayer* /*movie*/) { }
    // The movie is going away: what the host keeps of it (its scope, its symbol bindings) goes with
    // it, so that a movie made later at the same address starts with nothing of it.
    virtual void forgetMovie(ScriptPlayer* /*movie*/) { }
};

} // namespace tapestry
