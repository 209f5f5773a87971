#pragma once

#include "runtime/media/Id3Reader.h"

#include <cstdint>
#include <string>

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class ScriptObject;
class ScriptPlayer;
class SecurityContext;
struct NativeCallInfo;

// The native data of an older-model Sound object (kind 9): the target clip path it was made for
// (empty: the player's global sound), the library sound attached (-1 none; 1 once a load started),
// the index of the sound loader that plays a loaded sound (-1 none), the ID3 bytes gathered for it,
// and its checkPolicyFile flag. The object's auxiliary sound word is its position in 44.1 kHz samples.
struct SoundNativeData {
    std::string targetPath;
    int32_t soundId = -1;
    int32_t streamIndex = -1;
    Id3Collection id3;
    // The newer runtime's sound object when this record serves one (null for sounds made here).
    void* newerSoundObject = nullptr;
    uint8_t notifyFlag = 1;
    uint8_t checkPolicyFile = 0;
};

// The older model's Sound class (500). Methods: 0 pan, 1 transform, 2 volume, 3/4/5 their setters, 6
// stop (optionally by linkage name), 7 attach a library sound, 8 start (offset in seconds, loops), 9/10
// duration, 11/12 position, 13 load (URL, streaming flag), 14 bytes loaded, 15 bytes total, 16 whether
// a playing sound is out of the calling code's reach, 17 the constructor (optional target), 18/19
// checkPolicyFile, 32 the "id3" getter. A load goes into a new sound loader of the player
// (ClassicSoundLoader.h) under the object's loader index, replacing the one before; the loader is
// unloaded when the object goes.
void soundClassRoutine(NativeCallInfo* info);

// The ID3 collection of a sound object while its data arrives (stage: Id3Collection's; no data for
// stage 0): the bytes are kept, and "onID3" is called with true when the sound's prototype carries
// "id3" and a new tag became readable (a newer-runtime sound gets its ID3 event instead).
void collectSoundId3(ClassicPlayer& player, ScriptObject* sound, const uint8_t* data, int32_t length, int32_t stage);

// What the Sound, Selection and MovieClipLoader routines share: the player behind a native call (the
// calling movie's, else the one the model runs for), the root movie (the player's level-0 movie, else
// that of the level-0 root clip) and the security context of a movie in the player's table.
CorePlayer* corePlayerOf(const NativeCallInfo* info);
ScriptPlayer* rootScriptMovie(ClassicPlayer& player);
SecurityContext* securityContextOfMovie(CorePlayer* core, const ScriptPlayer* movie);

} // namespace tapestry
