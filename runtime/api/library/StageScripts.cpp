// The scripted halves of lumen.display::Sprite and lumen.display::Stage in compiled form. A Sprite's
// constructor builds the script objects of its timeline children. The Stage refuses the inherited
// members that make no sense for the root of the display list (IllegalOperationError 2071, whatever
// the argument), runs the owner check before the inherited members it allows, and checks the
// arguments of its orientation, aspect-ratio and focus members before handing them to its natives.

#include "generated/api/ApiLibrary/Context3D.h"
#include "generated/api/ApiLibrary/CubeTexture.h"
#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/IndexBuffer3D.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/Program3D.h"
#include "generated/api/ApiLibrary/RectangleTexture.h"
#include "generated/api/ApiLibrary/Screen.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/api/ApiLibrary/Stage.h"
#include "generated/api/ApiLibrary/Stage3D.h"
#include "generated/api/ApiLibrary/Texture.h"
#include "generated/api/ApiLibrary/TextureBase.h"
#include "generated/api/ApiLibrary/VertexBuffer3D.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ScreenClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/TextSnapshotObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <initializer_list>

namespace mvmplus::api::compiled {

using tapestry::SpriteObject;
using tapestry::StageObject;
using tapestry::TransformObject;

// Supplies the bodies that run when scripts construct a sprite or use a member of the stage. Stage
// members follow a few patterns: some end at one raising helper, some call checkOwner and then the
// inherited implementation, and some test a string against a short list before a native takes it.
// In the last two the test comes first, so a call that raises has changed nothing in the natives.
// The constructors run the base class's constructor before any work of their own, down to the
// screen, 3D context and texture classes at the end.
void Sprite_classInit(tapestry::SpriteClass*, MethodEnv*) { }

// Fills the class object's slot when the class is initialised. throwInvalidParameter raises
// kErrorInvalidParameter and does not read this slot, so changing the number here would not change
// the error a bad argument gives.
void Stage_classInit(tapestry::StageClass* self, MethodEnv*) { self->m_slots.kInvalidParamError = 2004; }

void Sprite_constructor(SpriteObject* self, MethodEnv* env)
{
    // The container part has to exist before the next step, which builds the children that belong
    // in it.
    DisplayObjectContainer_constructor(self, env);
    // Constructors that chain to this one, such as those of StageTextImpl and StageWebViewImpl,
    // find the timeline children already built when their own bodies start.
    native::Sprite_constructChildren(self);
}

// Chains straight to the container's constructor. It neither builds timeline children, as a sprite
// does, nor runs the owner check.
void Stage_constructor(StageObject* self, MethodEnv* env) { DisplayObjectContainer_constructor(self, env); }

namespace {

// Must never return: the attribute lets a caller with a result type, such as
// Stage_textSnapshot_get, end without a return statement, and coming back from here would be
// undefined behaviour.
[[noreturn]] void refuse(StageObject* self) { self->throwNotImplemented(); }

// The first of the accepted names that equals the value (code unit for code unit), or null; a null
// value equals none.
bool accepted(StageObject* self, String* value, std::initializer_list<const char*> names)
{
    // The test keeps equals from being called through a null pointer. For the callers below it
    // means that a null argument ends in the same ArgumentError as an unknown name.
    if (!value)
        return false;
    for (const char* name : names) {
        // The comparison is exact, so case counts: "Portrait" is compared with "portrait",
        // "landscape" and "any", matches none of them and falls through to false.
        if (value->equals(self->core()->internConstantString(name)))
            return true;
    }
    return false;
}

// Shared by the three members that take a name from a fixed list. Since it does not return, those
// callers need no else branch, and their native call is reached only with an accepted name.
[[noreturn]] void throwInvalidParameter(StageObject* self)
{
    self->toplevel()->throwArgumentError(kErrorInvalidParameter);
}

} // namespace

// ---- members that always raise ----

void Stage_name_set(StageObject* self, String*, MethodEnv*) { refuse(self); }
// The argument is left unnamed here and in the setters around it because nothing looks at it:
// assigning null raises just as an object does.
void Stage_mask_set(StageObject* self, tapestry::DisplayObject*, MethodEnv*) { refuse(self); }
// Assigning the value the property already has raises too, since no comparison is made first.
void Stage_visible_set(StageObject* self, bool, MethodEnv*) { refuse(self); }
void Stage_x_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_y_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_z_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_scaleX_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_scaleY_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_scaleZ_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_rotation_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_rotationX_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_rotationY_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_rotationZ_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_alpha_set(StageObject* self, double, MethodEnv*) { refuse(self); }
// Only writing is refused for width and height; their getters below answer once the owner check
// has passed.
void Stage_width_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_height_set(StageObject* self, double, MethodEnv*) { refuse(self); }
void Stage_cacheAsBitmap_set(StageObject* self, bool, MethodEnv*) { refuse(self); }
void Stage_opaqueBackground_set(StageObject* self, Atom, MethodEnv*) { refuse(self); }
void Stage_scrollRect_set(StageObject* self, tapestry::RectangleObject*, MethodEnv*) { refuse(self); }
void Stage_filters_set(StageObject* self, ArrayObject*, MethodEnv*) { refuse(self); }
void Stage_blendMode_set(StageObject* self, String*, MethodEnv*) { refuse(self); }
void Stage_transform_set(StageObject* self, TransformObject*, MethodEnv*) { refuse(self); }
void Stage_scale9Grid_set(StageObject* self, tapestry::RectangleObject*, MethodEnv*) { refuse(self); }
void Stage_accessibilityProperties_set(StageObject* self, generated::AccessibilityPropertiesObject*, MethodEnv*)
{
    refuse(self);
}
void Stage_tabEnabled_set(StageObject* self, bool, MethodEnv*) { refuse(self); }
void Stage_tabIndex_set(StageObject* self, int32_t, MethodEnv*) { refuse(self); }
void Stage_focusRect_set(StageObject* self, Atom, MethodEnv*) { refuse(self); }
// This differs from mouseChildren, which may be written after the owner check; the same split
// holds between tabEnabled and tabChildren.
void Stage_mouseEnabled_set(StageObject* self, bool, MethodEnv*) { refuse(self); }
void Stage_accessibilityImplementation_set(StageObject* self, generated::AccessibilityImplementationObject*, MethodEnv*)
{
    refuse(self);
}
void Stage_contextMenu_set(StageObject* self, tapestry::MenuObject*, MethodEnv*) { refuse(self); }
// The one getter in this group. It has a result type but no return statement, which is valid only
// because refuse never comes back.
tapestry::TextSnapshotObject* Stage_textSnapshot_get(StageObject* self, MethodEnv*) { refuse(self); }

// ---- members behind the owner check ----

double Stage_width_get(StageObject* self, MethodEnv*)
{
    // The result of checkOwner is not looked at, here or in the members that follow, so a refusal
    // can stop the call only by raising. It therefore has to stand before the native call, or the
    // value would already have been read.
    self->checkOwner();
    return native::DisplayObject_width_get(self);
}

double Stage_height_get(StageObject* self, MethodEnv*)
{
    self->checkOwner();
    return native::DisplayObject_height_get(self);
}

int32_t Stage_numChildren_get(StageObject* self, MethodEnv*)
{
    self->checkOwner();
    return native::DisplayObjectContainer_numChildren_get(self);
}

bool Stage_mouseChildren_get(StageObject* self, MethodEnv*)
{
    self->checkOwner();
    return native::DisplayObjectContainer_mouseChildren_get(self);
}

void Stage_mouseChildren_set(StageObject* self, bool value, MethodEnv*)
{
    // Checked before the write, so a refused assignment leaves the flag as it was.
    self->checkOwner();
    native::DisplayObjectContainer_mouseChildren_set(self, value);
}

bool Stage_tabChildren_get(StageObject* self, MethodEnv*)
{
    self->checkOwner();
    return native::DisplayObjectContainer_tabChildren_get(self);
}

void Stage_tabChildren_set(StageObject* self, bool value, MethodEnv*)
{
    self->checkOwner();
    native::DisplayObjectContainer_tabChildren_set(self, value);
}

tapestry::DisplayObject* Stage_addChild(StageObject* self, tapestry::DisplayObject* child, MethodEnv*)
{
    // The check runs before the child is looked at, so a caller that fails it gets that error even
    // when the child is null or could not be added.
    self->checkOwner();
    return native::DisplayObjectContainer_addChild(self, child);
}

tapestry::DisplayObject* Stage_addChildAt(StageObject* self, tapestry::DisplayObject* child, int32_t index, MethodEnv*)
{
    self->checkOwner();
    // The index is passed on as given; no range test is made here, and a negative or too large
    // value is the native's to deal with.
    return native::DisplayObjectContainer_addChildAt(self, child, index);
}

void Stage_setChildIndex(StageObject* self, tapestry::DisplayObject* child, int32_t index, MethodEnv*)
{
    self->checkOwner();
    native::DisplayObjectContainer_setChildIndex(self, child, index);
}

void Stage_addEventListener(StageObject* self, String* type, FunctionObject* listener, bool useCapture,
    int32_t priority, bool useWeakReference, MethodEnv*)
{
    // Comes before the registration, so a refused caller leaves no listener behind on the stage.
    self->checkOwner();
    native::EventDispatcher_addEventListener(self, type, listener, useCapture, priority, useWeakReference);
}

bool Stage_dispatchEvent(StageObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    self->checkOwner();
    // Goes through the dispatcher's scripted half, which needs env, while the other listener
    // members here call natives directly.
    return EventDispatcher_dispatchEvent(self, event, env);
}

bool Stage_hasEventListener(StageObject* self, String* type, MethodEnv*)
{
    self->checkOwner();
    return native::EventDispatcher_hasEventListener(self, type);
}

bool Stage_willTrigger(StageObject* self, String* type, MethodEnv*)
{
    self->checkOwner();
    return native::EventDispatcher_willTrigger(self, type);
}

// ---- the stage's own members ----

// The stage hides its class from scripts; assigning the property changes nothing.
Atom Stage_constructor_get(StageObject*, MethodEnv*) { return nullObjectAtom; }
void Stage_constructor_set(StageObject*, Atom, MethodEnv*) { }

tapestry::WindowObject* Stage_nativeWindow_get(StageObject* self, MethodEnv*)
{
    return native::Stage__nativeWindow_get(self);
}

void Stage_assignFocus(StageObject* self, tapestry::InteractiveObject* objectToFocus, String* direction, MethodEnv*)
{
    // Only the direction is tested. A null objectToFocus goes on to the native unchanged, but a
    // null direction raises.
    if (!accepted(self, direction, { "top", "bottom", "none" }))
        throwInvalidParameter(self);
    native::Stage__assignFocus(self, objectToFocus, direction);
}

void Stage_setOrientation(StageObject* self, String* newOrientation, MethodEnv*)
{
    // For example "upsideDown" matches the fourth name and reaches the native, while "upsidedown"
    // matches none and raises with the orientation untouched.
    if (!accepted(self, newOrientation, { "default", "rotatedLeft", "rotatedRight", "upsideDown" }))
        throwInvalidParameter(self);
    native::Stage__orientation_set(self, newOrientation);
}

void Stage_setAspectRatio(StageObject* self, String* newAspectRatio, MethodEnv*)
{
    // "any" is a name like the other two and is handed to the native as it stands; null is not a
    // substitute for it and raises.
    if (!accepted(self, newAspectRatio, { "portrait", "landscape", "any" }))
        throwInvalidParameter(self);
    native::Stage__aspectRatio_set(self, newAspectRatio);
}

// Answers with an empty vector of strings, not null, so a caller can read its length without a
// test.
BaseObject* Stage__supportedOrientations_stubImpl(StageObject* self, MethodEnv*) { return self->newStringVector({}); }

void Stage_autoOrients_set(StageObject* self, bool value, MethodEnv*) { native::Stage_setAutoOrients(self, value); }

// Screens are made by the class object only (script construction is refused before this runs).
void Screen_constructor(tapestry::ScreenObject* self, MethodEnv* env)
{
    // The null is the dispatcher's target argument: no other object is named, so the screen
    // dispatches on its own behalf. The constructors below pass it for the same reason.
    EventDispatcher_constructor(self, nullptr, env);
}
void Screen_classInit(tapestry::ScreenClass*, MethodEnv*) { }

// The stage makes its Stage3D, and a Stage3D its contexts (script construction is refused first).
void Stage3D_constructor(tapestry::Stage3DObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}
void Stage3D_classInit(tapestry::Stage3DClass*, MethodEnv*) { }
void Context3D_constructor(tapestry::Context3DObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}
void Context3D_classInit(tapestry::Context3DClass*, MethodEnv*) { }
// Programs and the two buffer classes have no dispatcher step, unlike contexts and textures, so
// their constructors have nothing to run.
void Program3D_constructor(tapestry::Program3DObject*, MethodEnv*) { }
void Program3D_classInit(tapestry::Program3DClass*, MethodEnv*) { }
void IndexBuffer3D_constructor(tapestry::IndexBuffer3DObject*, MethodEnv*) { }
void IndexBuffer3D_classInit(tapestry::IndexBuffer3DClass*, MethodEnv*) { }
void VertexBuffer3D_constructor(tapestry::VertexBuffer3DObject*, MethodEnv*) { }
void VertexBuffer3D_classInit(tapestry::VertexBuffer3DClass*, MethodEnv*) { }
// The common step of the three texture constructors below. They reach the dispatcher's constructor
// through this one, so set-up that all textures need belongs here.
void TextureBase_constructor(tapestry::TextureBase3DObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}
void TextureBase_classInit(tapestry::TextureBase3DClass*, MethodEnv*) { }
void Texture_constructor(tapestry::Texture3DObject* self, MethodEnv* env) { TextureBase_constructor(self, env); }
void Texture_classInit(tapestry::Texture3DClass*, MethodEnv*) { }
void CubeTexture_constructor(tapestry::TextureCube3DObject* self, MethodEnv* env)
{
    TextureBase_constructor(self, env);
}
void CubeTexture_classInit(tapestry::TextureCube3DClass*, MethodEnv*) { }
void RectangleTexture_constructor(tapestry::TextureRectangle3DObject* self, MethodEnv* env)
{
    TextureBase_constructor(self, env);
}
void RectangleTexture_classInit(tapestry::TextureRectangle3DClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
