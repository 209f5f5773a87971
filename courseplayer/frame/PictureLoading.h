#pragma once

#include "courseplayer/frame/FrameSupport.h"

// The course pictures of the frame (the logo, the presenters' photos): a course file fetched
// through the load manager's shared loaders and decoded as a picture only.
namespace tapestry::frame {

// The load manager's shared loader of the course file (GetLoader, not compressed); a TypeError
// when no load manager is registered.
Atom courseFileLoader(MethodEnv* env, Atom fileName);
void releaseCourseFileLoader(MethodEnv* env, Atom loader);
// Whether a shared loader's load has ended: "complete" and "ioError" then come no more.
bool courseFileLoaded(MethodEnv* env, Atom loader);
// Waits for the shared loader's end with `listener` (on "ioError" and "complete") and starts the
// load unless another user of the file has started it already.
void awaitCourseFile(MethodEnv* env, Atom loader, Atom listener);
void stopAwaitingCourseFile(MethodEnv* env, Atom loader, Atom listener);
// A new display loader whose "complete" `listener` hears.
Atom newCoursePicture(MethodEnv* env, Atom listener);
// Decodes the shared loader's bytes into the display loader with code import off, so that only
// picture data is taken. A picture may end at once, inside this call: its owner keeps the display
// loader before.
void decodeCoursePicture(MethodEnv* env, Atom picture, Atom fileLoader);

} // namespace tapestry::frame
