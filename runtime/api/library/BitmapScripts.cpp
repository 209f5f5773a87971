// The scripted constructor of Bitmap.

#include "generated/api/ApiLibrary/Bitmap.h"
#include "generated/api/ApiLibrary/DisplayObject.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/BitmapObject.h"

namespace mvmplus::api::compiled {

void Bitmap_constructor(tapestry::BitmapObject* self, tapestry::BitmapDataObject* bitmapData, String* pixelSnapping,
    bool smoothing, MethodEnv* env)
{
    // The base constructor runs first, so that the DisplayObject part of the object has been set
    // up by the time the native constructor receives the bitmap data, the snapping mode and the
    // smoothing flag.
    DisplayObject_constructor(self, env);
    native::Bitmap_ctor(self, bitmapData, pixelSnapping, smoothing);
}

void Bitmap_classInit(tapestry::BitmapClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
