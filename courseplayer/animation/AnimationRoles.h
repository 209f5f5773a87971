#pragma once

#include "courseplayer/kit/ClassRoles.h"

namespace tapestry::course {

// The classes above the animation engine whose objects it animates and treats apart (bound by
// courseplayer/app): the slide (slide tweens and zooms), the stage object (masks placed up to the
// slide), the vector shape (its own colour effects and alpha), its letter and word sprites, and the
// group of stage objects (whose transform a shape's pieces follow).
enum class AnimationRole { Slide, StageObject, VectorShape, TextChildSprite, ObjectGroup, Count };

} // namespace tapestry::course
