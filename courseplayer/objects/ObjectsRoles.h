#pragma once

#include "courseplayer/kit/ClassRoles.h"

namespace tapestry::course {

// The classes above the stage objects that texts use (bound by courseplayer/app): the controls'
// text link (handler, link data, text, vector flag) and the frame's utilities (its "FontName").
enum class ObjectsRole { TextLink, FrameUtils, Count };

} // namespace tapestry::course
