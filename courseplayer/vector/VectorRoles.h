#pragma once

#include "courseplayer/kit/ClassRoles.h"

namespace tapestry::course {

// The class above the vector graphics that the vector factory makes a shape's text field of and
// tests the drawn children for (bound by courseplayer/app): the shape text of the stage objects.
enum class VectorRole { ShapeText, Count };

} // namespace tapestry::course
