#pragma once

#include "courseplayer/kit/ClassRoles.h"

namespace tapestry::course {

// The classes above the vector graphics that the vector factory tests the drawn children for (bound
// by courseplayer/app): the shape text of the stage objects, and the engine's sprite that a
// destroyed drawing destroys with it.
enum class VectorRole { ShapeText, Sprite, Count };

} // namespace tapestry::course
