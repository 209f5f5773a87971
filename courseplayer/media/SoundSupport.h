#pragma once

#include "courseplayer/media/CaptionSupport.h"

#include <string>

// What the course's sounds share: the action handler's player volume and file road (its own
// members, late-bound), the course file loader, and the runtime's sound classes.
namespace tapestry::media {

// The player volume, 0 to 100: the handler's `Volume` (0 while the course's audio is disabled).
double playerVolume(MethodEnv* env, Atom handler);
// Whether media load straight from the remote course folder: the handler's `UseRemote`.
bool useRemote(MethodEnv* env, Atom handler);
// The handler's `AdjustPath` of a file name.
Atom adjustPath(MethodEnv* env, Atom handler, Atom file);
// A course file loader on the course's load manager, for this file.
Atom newFileLoader(MethodEnv* env, Atom file);
bool isIOError(MethodEnv* env, Atom event);
Atom newEvent(MethodEnv* env, const char* type);
Atom newRequest(MethodEnv* env, Atom url);
Atom newTransform(MethodEnv* env, double volume, double panning = 0);
void listen(MethodEnv* env, Atom target, const char* type, Atom listener);
void unlisten(MethodEnv* env, Atom target, const char* type, Atom listener);
void dispatch(MethodEnv* env, Atom target, Atom event);
// ToInt32 of a channel's position.
int32_t positionOf(MethodEnv* env, Atom channel);

} // namespace tapestry::media
