// The scripted halves of lumen.display::MovieClip, lumen.display::MorphShape and
// lumen.display::SimpleButton in compiled form: the constructors. A SimpleButton takes the states it
// is given, then shows its up state.

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/MorphShape.h"
#include "generated/api/ApiLibrary/MovieClip.h"
#include "generated/api/ApiLibrary/SimpleButton.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/api/ApiLibrary/StaticText.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SimpleButtonObject.h"
#include "runtime/api/natives/StaticTextObject.h"

namespace mvmplus::api::compiled {

using tapestry::DisplayObject;
using tapestry::SimpleButtonObject;

void MovieClip_classInit(tapestry::MovieClipClass*, MethodEnv*) { }

void MovieClip_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { Sprite_constructor(self, env); }

void MorphShape_classInit(tapestry::MorphShapeClass*, MethodEnv*) { }

void MorphShape_constructor(tapestry::MorphShapeObject* self, MethodEnv* env) { DisplayObject_constructor(self, env); }

void StaticText_classInit(tapestry::StaticTextClass*, MethodEnv*) { }

void StaticText_constructor(tapestry::StaticTextObject* self, MethodEnv* env) { DisplayObject_constructor(self, env); }

void SimpleButton_classInit(tapestry::SimpleButtonClass*, MethodEnv*) { }

void SimpleButton_constructor(SimpleButtonObject* self, DisplayObject* upState, DisplayObject* overState,
    DisplayObject* downState, DisplayObject* hitTestState, MethodEnv* env)
{
    InteractiveObject_constructor(self, env);
    if (upState)
        native::SimpleButton_upState_set(self, upState);
    if (overState)
        native::SimpleButton_overState_set(self, overState);
    if (downState)
        native::SimpleButton_downState_set(self, downState);
    if (hitTestState)
        native::SimpleButton_hitTestState_set(self, hitTestState);
    native::SimpleButton__updateButton(self);
}

} // namespace mvmplus::api::compiled
