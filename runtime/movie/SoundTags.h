#pragma once

#include <cstdint>

namespace tapestry {

namespace soundmixing {
struct SoundTransform;
}

class SObject;
class ScriptThread;
class TagReader;
struct SCharacter;
struct SoundFormat;

// DefineSound (14) and the sound of a generated movie (1022), read from the reader (standing at the
// body of the tag just read; the refill scanner passes its own) into the thread's movie. False for
// any other code. Formats the mixer cannot play (codec nibbles 9, 10 and 12 to 15) define nothing.
bool handleSoundDefinitionTag(ScriptThread& thread, TagReader& reader, int32_t code);

// The sound tags of phase two: StartSound (15), StartSound2 (89), SoundStreamHead (18),
// SoundStreamHead2 (45) and SoundStreamBlock (19), with the thread's reader at the body. The tag
// loop passes the sound-starting tags (15, 19, 89) only while the thread has no stream channel and
// is not seeking. False for any other code.
bool handleSoundTag(ScriptThread& thread, int32_t code);

// The format record of a sound character, or null for another kind.
SoundFormat* soundData(const SCharacter* character);

// The timeline whose sound-stream record holds a display node's sound transform: a sprite's own, a
// movie root's movie; null for other nodes.
ScriptThread* soundTimelineOf(const SObject* node);

// The mixer's display-transform hook (SoundMix::Hooks): for the display node a
// sound belongs to, the sound transforms of it and of its ancestors of the sound-bearing kinds
// (sprites, movie copies and movie roots) whose timelines keep a sound-stream record, nearest
// first, then that of the node's movie when none of those was it. Answers how many were written.
int32_t displaySoundTransforms(const void* display, soundmixing::SoundTransform* out, int32_t capacity);

} // namespace tapestry
