// The story window and pop-up as far as the frame makes them: sprites of the frame's base that keep
// what they were asked for and are their own display object.

#include "courseplayer/frame/FrameSupport.h"
#include "generated/courseplayer/CoursePlayerLibrary/frame/Slots/iosStoryPopup.h"
#include "generated/courseplayer/CoursePlayerLibrary/frame/iosSprite.h"
#include "generated/courseplayer/CoursePlayerLibrary/frame/iosStoryPopup.h"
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

void iosStoryPopup_classInit(ClassClosure*, MethodEnv*) { }

void iosStoryPopup_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, int32_t width,
    int32_t height, bool controls, MethodEnv* env)
{
    auto* s = tapestry::model::instanceSlots<iosStoryPopupInstanceSlots>(self, env);
    s->m_nPopupWidth = width;
    s->m_nPopupHeight = height;
    s->m_bShowControls = controls;
    iosSprite_constructor(self, frame, false, false, env);
}

tapestry::DisplayObject* iosStoryPopup_GetDisplayObject(tapestry::SpriteObject* self, MethodEnv*) { return self; }

} // namespace mvmplus::courseplayer::compiled
