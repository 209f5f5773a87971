// The scripted halves of BitmapData (its constructor and `rect`) and of the encoder options.

#include "generated/api/ApiLibrary/BitmapData.h"
#include "generated/api/ApiLibrary/JPEGEncoderOptions.h"
#include "generated/api/ApiLibrary/JPEGXREncoderOptions.h"
#include "generated/api/ApiLibrary/PNGEncoderOptions.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/EncoderOptionsObjects.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/player/PlayerToplevel.h"

namespace mvmplus::api::compiled {

using tapestry::BitmapDataObject;

// The whole setup happens in the native constructor. No base constructor is called from here, so
// the MethodEnv goes unused and its parameter has no name.
void BitmapData_constructor(
    BitmapDataObject* self, int32_t width, int32_t height, bool transparent, uint32_t fillColor, MethodEnv*)
{
    native::BitmapData_ctor(self, width, height, transparent, fillColor);
}

void BitmapData_classInit(tapestry::BitmapDataClass*, MethodEnv*) { }

// A new Rectangle on every read; the width is read before the height.
tapestry::RectangleObject* BitmapData_rect_get(BitmapDataObject* self, MethodEnv*)
{
    int32_t width = native::BitmapData_width_get(self);
    int32_t height = native::BitmapData_height_get(self);
    // The origin is fixed at zero, so a bitmap 200 wide and 100 high gives a rectangle of (0, 0,
    // 200, 100). newRectangle answers an Atom, which has to be unwrapped to an object pointer
    // before the cast below.
    Atom rect = tapestry::PlayerToplevel::of(self)->newRectangle(0, 0, width, height);
    return static_cast<tapestry::RectangleObject*>(atomObject(rect));
}

void JPEGEncoderOptions_constructor(tapestry::JPEGEncoderOptionsObject* self, uint32_t quality, MethodEnv*)
{
    // The value is stored exactly as it arrives; no range is applied at this point.
    self->m_slots.quality = quality;
}

void JPEGXREncoderOptions_constructor(tapestry::JPEGXREncoderOptionsObject* self, uint32_t quantization,
    String* colorSpace, uint32_t trimFlexBits, MethodEnv*)
{
    self->m_slots.quantization = quantization;
    // colorSpace is a reference to a String, so it is written through storeRef, while the plain
    // numbers before and after it are assigned directly.
    events::storeRef(self->m_slots.colorSpace, colorSpace);
    self->m_slots.trimFlexBits = trimFlexBits;
}

void JPEGEncoderOptions_classInit(tapestry::JPEGEncoderOptionsClass*, MethodEnv*) { }
void JPEGXREncoderOptions_classInit(tapestry::JPEGXREncoderOptionsClass*, MethodEnv*) { }
void PNGEncoderOptions_classInit(tapestry::PNGEncoderOptionsClass*, MethodEnv*) { }

void PNGEncoderOptions_constructor(tapestry::PNGEncoderOptionsObject* self, bool fastCompression, MethodEnv*)
{
    // A plain flag, so a direct assignment is enough and no reference store is needed.
    self->m_slots.fastCompression = fastCompression;
}

} // namespace mvmplus::api::compiled
