// The compiled bodies of the scripted members of DisplayObject, InteractiveObject and
// DisplayObjectContainer: their constructors and the two hit tests that fold into the native
// _hitTest.

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "runtime/api/natives/DisplayObjectContainer.h"

namespace mvmplus::api::compiled {

using tapestry::DisplayObject;
using tapestry::DisplayObjectContainer;
using tapestry::InteractiveObject;

// The class initialisers: the classes have no static members to store.
void DisplayObject_classInit(tapestry::DisplayObjectClass*, MethodEnv*) { }
void InteractiveObject_classInit(tapestry::InteractiveObjectClass*, MethodEnv*) { }
void DisplayObjectContainer_classInit(tapestry::ContainerClass*, MethodEnv*) { }

void DisplayObject_constructor(DisplayObject* self, MethodEnv* env) { EventDispatcher_constructor(self, nullptr, env); }

bool DisplayObject_hitTestObject(DisplayObject* self, DisplayObject* obj, MethodEnv*)
{
    return native::DisplayObject__hitTest(self, false, 0, 0, false, obj);
}

bool DisplayObject_hitTestPoint(DisplayObject* self, double x, double y, bool shapeFlag, MethodEnv*)
{
    return native::DisplayObject__hitTest(self, true, x, y, shapeFlag, nullptr);
}

void InteractiveObject_constructor(InteractiveObject* self, MethodEnv* env) { DisplayObject_constructor(self, env); }

void DisplayObjectContainer_constructor(DisplayObjectContainer* self, MethodEnv* env)
{
    InteractiveObject_constructor(self, env);
}

} // namespace mvmplus::api::compiled
