#pragma once

#include <cstdint>

namespace tapestry {

class ActionList;
class AttachedAudioSink;
class ScriptPlayer;
class ScriptThread;
class SecurityContext;
class SoundMix;
struct SCharacter;

// What a timeline's tag loop and frame navigation need of the rest of the player: the handlers of
// definition tags and of the frame tags the timeline does not handle itself, the root display object
// and the queue that receives frame actions. Each operation does
// nothing until its owner supplies it. A host outlives the timelines it serves (a timeline's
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
};

} // namespace tapestry
