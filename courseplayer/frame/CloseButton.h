#pragma once

#include "courseplayer/frame/FrameSupport.h"

namespace tapestry::frame {

// The round close button of the frame's pop-ups, drawn around its own origin: a light cross in a
// black disc with a white half-transparent ring, an invisible touch circle of 15 points, turned by
// 45 degrees, with a soft drop shadow, at x = `x`.
Atom newCloseButton(MethodEnv* env, double x);

} // namespace tapestry::frame
