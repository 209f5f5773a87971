// qxSlide's presentation aids: the presenter video shared by the slides of one group.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxSlide.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

void qxSlide_UpdatePresenterVideo(tapestry::SpriteObject*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
