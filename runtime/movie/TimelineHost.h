#pragma once

#include <cstdint>

namespace tbgc {
class RCObject;
}

namespace tapestry {

class ActionList;
class AttachedAudioSink;
class ScriptPlayer;
class ScriptThread;
class SecurityContext;
class SoundMix;
struct SCharacter;

// What a timeline's tag loop and frame navigation need of the rest of the player: the handlers of
// definition tags and of the frame tags the timeline does not handle itself, the root display object,
// the queue that receives frame actions, the player's sound output, the VM core's loading of bytecode
// and binding of symbol classes, and the player's side of imports. Each operation does nothing (or
// allows) until its owner supplies it. A host outlives the timelines it serves (a timeline's
// destructor drops its sounds from the host's mixer).
class TimelineHost {
public:
    virtual ~TimelineHost() = default;

    // A definition tag (phase one) with the reader at its body.
    virtual void defineFromTag(ScriptThread&, int32_t /*code*/) { }
    // A display-list, sound or other frame tag (phase two) with the reader at its body; seeking tells
    // whether the frame is being replayed silently.
    virtual void controlFromTag(ScriptThread&, int32_t /*code*/, bool /*seeking*/) { }
    // Creates the timeline's root display object; false when it cannot be made.
    virtual bool createRootObject(ScriptThread&) { return true; }
    // The list that receives DoAction bodies, and the security context they run under.
    virtual ActionList* actionList() { return nullptr; }
    virtual SecurityContext* securityContextOf(ScriptThread&) { return nullptr; }
    // The player's list for initialize events (clip event 0x200).
    virtual ActionList* initializeActionList() { return nullptr; }
    // The timeline's older-model script peer: whether it has one and the events it handles.
    virtual bool hasScriptPeer(ScriptThread&) { return false; }
    virtual uint32_t eventHandlerMask(ScriptThread&) { return 0; }
    // The display list's focus is the timeline's root object (key events need it); true when the
    // timeline has no display list.
    virtual bool hasKeyFocus(ScriptThread&) { return true; }
    // The platform's notice of uncompiled script in a movie.
    virtual void uncompiledScript(ScriptThread&) { }
    // Runs the actions of the list at once (the construct event's); the list is emptied.
    virtual void runActionsNow(ActionList&) { }
    // Sets the video streams of the timeline's root object and its direct children playing or paused.
    virtual void setEmbeddedVideoPlaying(ScriptThread&, bool /*on*/) { }
    // Pauses those streams for the player's pause, remembering their state, or resumes them.
    virtual void suspendEmbeddedVideo(ScriptThread&, bool /*resume*/) { }
    // A sink that plays the samples of the source through the timeline; null when none can be made.
    virtual AttachedAudioSink* createAttachedAudioSink(ScriptThread&, const void* /*source*/) { return nullptr; }
    // The player's sound output; null when it has none.
    virtual SoundMix* soundMix() { return nullptr; }
    // The sound character bound to the class of the name in the movie's application domain
    // (StartSound2); null when the class is missing, not a sound or its resolution threw.
    virtual SCharacter* soundOfClass(ScriptThread&, const char* /*className*/) { return nullptr; }
    // The character bound to the class of that name in the movie's domain (PlaceObject3 by class
    // name), or null when there is no such class or nothing is bound to it.
    virtual SCharacter* characterOfClass(ScriptThread&, const char* /*className*/) { return nullptr; }
    // The older-model Sound object the movie was loaded for, or null.
    virtual void* soundObjectOf(ScriptPlayer&) { return nullptr; }
    // A font scripts registered in the movie's toplevel under the key (a font name, a space and
    // "regular", "bold", "italic" or "boldItalic"), in the classic (selector 0) or embedded-outline
    // (1) registry: false when the key is missing or the player has no script VM core; font is the
    // character behind a present key, or null.
    virtual bool findRegisteredFont(ScriptPlayer&, const char* /*key*/, int32_t /*selector*/, SCharacter*& font)
    {
        font = nullptr;
        return false;
    }

    // ---- The VM core, for bytecode movies ----
    // Loads a bytecode block of the timeline's movie (a reference stub naming a compiled-in block);
    // runNow queues its scripts to run once the frame's symbol classes are bound. False when it
    // cannot be loaded.
    virtual bool loadBytecodeBlock(ScriptThread&, const uint8_t* /*data*/, int32_t /*length*/, bool /*runNow*/)
    {
        return true;
    }
    // Binds the class to the character, or to the movie's main timeline when there is none; false
    // when the binding fails.
    virtual bool bindSymbolClass(ScriptThread&, SCharacter* /*character*/, const char* /*className*/) { return true; }
    // Runs the scripts that the blocks loaded with runNow queued.
    virtual void runQueuedScripts(ScriptThread&) { }
    // A movie that no Loader loaded has all its bytes.
    virtual void loadCompleted(ScriptPlayer&) { }
    // A frame of a bytecode timeline with a root display object was entered: the VM core queues the
    // root's script object for construction (a main timeline's root without one is made first).
    virtual void queueFrameConstruction(ScriptThread&) { }
    // The trailing bytes of a placement read as one AMF3 value through the movie's toplevel: the
    // object read, or null (not an object, or an error, which the VM core reports).
    virtual tbgc::RCObject* readPlaceMetadata(ScriptThread&, const uint8_t* /*data*/, int32_t /*length*/)
    {
        return nullptr;
    }

    // ---- Imports ----
    // The player's URL check of an import (use 2); true when the URL may be used.
    virtual bool checkNavigationUrl(ScriptThread&, const char* /*url*/) { return true; }
    // A movie with the URL already known to the player, or null.
    virtual ScriptPlayer* findLoadedMovie(ScriptThread&, const char* /*url*/) { return nullptr; }
    // The movie loaded into a layer number, or null.
    virtual ScriptPlayer* findMovieByLayer(ScriptThread&, int32_t /*layer*/) { return nullptr; }
    // Starts the load of a movie for an import (base URL and target may be null): its layer number,
    // or -1 when no load was started.
    virtual int32_t loadMovieForImport(
        ScriptThread&, const char* /*url*/, const char* /*baseUrl*/, ScriptPlayer* /*target*/)
    {
        return -1;
    }
    // Moves the timeline's queued actions out of the player's action lists into its parked lists,
    // where they wait for the import.
    virtual void parkActions(ScriptThread&) { }
};

} // namespace tapestry
