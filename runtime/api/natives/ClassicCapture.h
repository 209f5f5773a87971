#pragma once

#include <cstdint>

namespace tapestry {

class CameraInstance;
class ClassicPlayer;
class ScriptObject;
struct NativeCallInfo;

// The older model's Camera class (2102) over the player's camera instances. Methods: 0 setMode
// (width, height, fps[, favorArea]), 1 setQuality (bandwidth, quality), 2 setKeyFrameInterval, 3
// setMotionLevel (level[, timeout]), 4 setLoopback; 100-114 the read-only properties nativeModes,
// keyFrameInterval, bandwidth, motionLevel, motionTimeout, quality, loopback, width, height, fps,
// activityLevel, muted, currentFps, name and index (installed on the "Camera" prototype with the
// first object, setters 1000 that do nothing); 200 get ([name]): a new object bound to the camera
// instance, or null (the newest object's own "onActivity" method hears the instance's activity
// changes); 201 names. Numbers are rounded half away from zero, and a number that is not
// finite counts as 0; a method with fewer arguments than it needs, or called on an object bound to
// no instance of the player, does nothing.
void cameraClassRoutine(NativeCallInfo* info);

// A new older-model Camera object bound to the instance (null: bound to nothing), with the class's
// properties, as a platform-API Camera appears to older-model code; it takes none of the instance's
// events. Null when no object could be made.
ScriptObject* newClassicCameraObject(ClassicPlayer& player, CameraInstance* instance);

// The older model's Microphone class (2104) over the player's microphone instances. Methods: 0
// setSilenceLevel (level[, timeout]), 1 setRate, 2 setGain, 3 setUseEchoSuppression, 4 setCodec (a
// string; an unknown one changes nothing), 5 setFramesPerPacket, 6 setEncodeQuality; 100-111 the
// read-only properties index, activityLevel, name, silenceLevel, silenceTimeout, rate, gain,
// useEchoSuppression, muted, and for a root movie of version 10 or later (or none) codec,
// framesPerPacket and encodeQuality; 200 get ([index]): a new object bound to the microphone
// instance (the default one without an index), or null; 201 names. A lookup reads the player's
// microphone settings and privacy answer as the platform API's does, and while an instance lives its
// object is the one every lookup gives; that object's "onActivity" hears whether sound began.
void microphoneClassRoutine(NativeCallInfo* info);
// An older-model microphone object bound to the instance of the id (its properties as a lookup's
// object has them), that does not take the instance's events.
ScriptObject* newClassicMicrophonePeer(ClassicPlayer& player, uint64_t instanceId);

} // namespace tapestry
