// The story window as far as the frame makes it: a sprite of the frame's base that is its own
// display object.

#include "courseplayer/frame/FrameSupport.h"
#include "generated/courseplayer/CoursePlayerLibrary/frame/iosSprite.h"
#include "generated/courseplayer/CoursePlayerLibrary/frame/iosStoryWindow.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

void iosStoryWindow_classInit(ClassClosure*, MethodEnv*) { }

void iosStoryWindow_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    iosSprite_constructor(self, frame, false, false, env);
}

tapestry::DisplayObject* iosStoryWindow_GetDisplayObject(tapestry::SpriteObject* self, MethodEnv*) { return self; }

} // namespace mvmplus::courseplayer::compiled
