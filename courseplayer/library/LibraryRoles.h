#pragma once

#include "courseplayer/kit/ClassRoles.h"

namespace tapestry::course {

// The player frame's drawing and control classes the library screen is drawn with (bound by
// courseplayer/app): the frame's fill (colour and alphas, or a gradient) and the drawing routines
// (its statics StartFill, DrawRoundFillRect, ...), the text, the picture (file, optional flag), the
// touch scroller (one argument: null), the frame's event (type) and its utilities ("Retina").
enum class LibraryRole { FrameFill, FrameArt, FrameText, FrameImage, TouchScroll, FrameEvent, FrameUtils, Count };

} // namespace tapestry::course
