#pragma once

#include "courseplayer/kit/ClassRoles.h"

namespace tapestry::course {

// The player frame's drawing classes a device button is drawn with (bound by courseplayer/app):
// the fill (colours and alphas), the drawing routines (statics) and the utilities ("FontName").
enum class ControlsRole { FrameFill, FrameArt, FrameUtils, Count };

} // namespace tapestry::course
