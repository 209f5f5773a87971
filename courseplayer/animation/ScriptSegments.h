#pragma once

#include "courseplayer/animation/tweens/MotionPath.h"
#include "runtime/vm/base/Atom.h"

#include <functional>
#include <memory>

namespace mvmplus {
class MethodEnv;
}

// The path segments of the animation engine for the rooms above it: a segment record of the course
// (`qdSegment` or `qdPositionSegment`) read into the engine's segment data, the animated object
// seen through its public names, and engine code run with its faults turned into script errors.
namespace tapestry::animation {

SegmentData scriptSegmentData(mvmplus::MethodEnv* env, mvmplus::Atom record);
// The object whose properties, variables and parent rotation a segment reads; valid while `env` is.
std::unique_ptr<AnimatedObject> scriptAnimatedObject(mvmplus::MethodEnv* env, mvmplus::Atom target);
void runScriptAnimation(mvmplus::MethodEnv* env, const std::function<void()>& body);

} // namespace tapestry::animation
