// The field accessors of the API classes, one row each: a getter is one read of its native object's
// field (or of the inline getter that reads it), a setter one store (a counted reference through
// its member's barrier). The binding layer hands them a live native object of the right class, so
// none checks its receiver. Accessors that do more than a read or a store (a copy, a clamp, a flag
// bit, a state rebuild) stay with their classes' other natives.
//
// Pending, with their classes' native objects (their generated definitions raise Error 1001):
// the text engine's ContentElement, TabStop,
// TextBlock, TextJustifier, TextLineMirrorRegion, GraphicElement, SpaceJustifier,
// EastAsianJustifier and TextLine fields;
// URLStream's diskCacheEnabled; Screen's bounds and colour depth;
// SecureSocket's connection results; and the empty stubs of StageCapture and ActionGenerator.

#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/FrameLabel.h"
#include "generated/api/ApiLibrary/GestureEvent.h"
#include "generated/api/ApiLibrary/KeyboardEvent.h"
#include "generated/api/ApiLibrary/MouseCursorData.h"
#include "generated/api/ApiLibrary/MouseEvent.h"
#include "generated/api/ApiLibrary/NetConnection.h"
#include "generated/api/ApiLibrary/PressAndTapGestureEvent.h"
#include "generated/api/ApiLibrary/Shader.h"
#include "generated/api/ApiLibrary/ShaderInput.h"
#include "generated/api/ApiLibrary/ShaderJob.h"
#include "generated/api/ApiLibrary/ShaderParameter.h"
#include "generated/api/ApiLibrary/SharedObject.h"
#include "generated/api/ApiLibrary/SimpleButton.h"
#include "generated/api/ApiLibrary/Sound.h"
#include "generated/api/ApiLibrary/SoundTransform.h"
#include "generated/api/ApiLibrary/TouchEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/FrameLabelObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/MouseCursorDataObject.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/ShaderJobObject.h"
#include "runtime/api/natives/ShaderObjects.h"
#include "runtime/api/natives/SharedObjectObject.h"
#include "runtime/api/natives/SimpleButtonObject.h"
#include "runtime/api/natives/SoundObject.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/vm/builtins/ArrayObject.h"

// A getter that answers `read` of its receiver, and a setter that stores into `field`.
#define TAPESTRY_GETTER(Native, Self, Type, read)                                                                      \
    Type Native(Self* self) { return self->read; }
#define TAPESTRY_SETTER(Native, Self, Type, field)                                                                     \
    void Native(Self* self, Type value) { self->field = value; }
// Both halves of a property kept in one field.
#define TAPESTRY_FIELD(Class, name, Self, Type, field)                                                                 \
    TAPESTRY_GETTER(Class##_##name##_get, Self, Type, field)                                                           \
    TAPESTRY_SETTER(Class##_##name##_set, Self, Type, field)

namespace mvmplus::api::native {

using tapestry::DisplayObject;
using tapestry::EventObject;
using tapestry::FrameLabelObject;
using tapestry::GestureEventObject;
using tapestry::KeyboardEventObject;
using tapestry::MouseCursorDataObject;
using tapestry::MouseEventObject;
using tapestry::NetConnectionClass;
using tapestry::PressAndTapGestureEventObject;
using tapestry::ShaderDataObject;
using tapestry::ShaderInputObject;
using tapestry::ShaderJobObject;
using tapestry::ShaderObject;
using tapestry::ShaderParameterObject;
using tapestry::SharedObjectClass;
using tapestry::SimpleButtonObject;
using tapestry::SoundTransformObject;
using tapestry::TouchEventObject;

// lumen.events::Event
TAPESTRY_GETTER(Event_bubbles_get, EventObject, bool, bubbles())
TAPESTRY_GETTER(Event_cancelable_get, EventObject, bool, cancelable())
TAPESTRY_GETTER(Event_eventPhase_get, EventObject, uint32_t, eventPhase())
TAPESTRY_GETTER(Event_isDefaultPrevented, EventObject, bool, isDefaultPrevented())

// lumen.display::Shader, ShaderParameter, ShaderInput
TAPESTRY_GETTER(Shader_data_get, ShaderObject, ShaderDataObject*, m_data.get())
TAPESTRY_SETTER(Shader_data_set, ShaderObject, ShaderDataObject*, m_data)
ArrayObject* ShaderParameter_value_get(ShaderParameterObject* self)
{
    return static_cast<ArrayObject*>(self->m_value.get());
}
TAPESTRY_SETTER(ShaderParameter_value_set, ShaderParameterObject, ArrayObject*, m_value)
TAPESTRY_GETTER(ShaderParameter_type_get, ShaderParameterObject, String*, m_type.get())
TAPESTRY_GETTER(ShaderParameter_index_get, ShaderParameterObject, int32_t, m_index)
TAPESTRY_FIELD(ShaderInput, width, ShaderInputObject, int32_t, m_width)
TAPESTRY_FIELD(ShaderInput, height, ShaderInputObject, int32_t, m_height)
TAPESTRY_GETTER(ShaderInput_channels_get, ShaderInputObject, int32_t, m_channels)
TAPESTRY_GETTER(ShaderInput_index_get, ShaderInputObject, int32_t, m_index)

// lumen.display::ShaderJob (its target and progress stay with its other natives)
TAPESTRY_FIELD(ShaderJob, shader, ShaderJobObject, ShaderObject*, m_shader)
TAPESTRY_FIELD(ShaderJob, width, ShaderJobObject, int32_t, m_width)
TAPESTRY_FIELD(ShaderJob, height, ShaderJobObject, int32_t, m_height)

// lumen.ui::MouseCursorData
TAPESTRY_GETTER(MouseCursorData_data_get, MouseCursorDataObject, BaseObject*, m_data.get())
TAPESTRY_SETTER(MouseCursorData_data_set, MouseCursorDataObject, BaseObject*, m_data)
TAPESTRY_GETTER(MouseCursorData_frameRate_get, MouseCursorDataObject, double, m_frameRate)

// lumen.media::Sound's progress counters
TAPESTRY_GETTER(Sound_bytesLoaded_get, tapestry::SoundObject, uint32_t, bytesLoaded)
TAPESTRY_GETTER(Sound_bytesTotal_get, tapestry::SoundObject, uint32_t, bytesTotal)

// lumen.media::SoundTransform
TAPESTRY_FIELD(SoundTransform, volume, SoundTransformObject, double, m_volume)
TAPESTRY_FIELD(SoundTransform, leftToLeft, SoundTransformObject, double, m_leftToLeft)
TAPESTRY_FIELD(SoundTransform, leftToRight, SoundTransformObject, double, m_leftToRight)
TAPESTRY_FIELD(SoundTransform, rightToRight, SoundTransformObject, double, m_rightToRight)
TAPESTRY_FIELD(SoundTransform, rightToLeft, SoundTransformObject, double, m_rightToLeft)

// lumen.events::MouseEvent
TAPESTRY_FIELD(MouseEvent, localX, MouseEventObject, double, localX)
TAPESTRY_FIELD(MouseEvent, localY, MouseEventObject, double, localY)
TAPESTRY_FIELD(MouseEvent, movementX, MouseEventObject, double, movementX)
TAPESTRY_FIELD(MouseEvent, movementY, MouseEventObject, double, movementY)

// lumen.events::KeyboardEvent
TAPESTRY_FIELD(KeyboardEvent, charCode, KeyboardEventObject, uint32_t, charCode)
TAPESTRY_FIELD(KeyboardEvent, ctrlKey, KeyboardEventObject, bool, ctrlKey)
TAPESTRY_FIELD(KeyboardEvent, altKey, KeyboardEventObject, bool, altKey)
TAPESTRY_FIELD(KeyboardEvent, shiftKey, KeyboardEventObject, bool, shiftKey)
TAPESTRY_FIELD(KeyboardEvent, commandKey, KeyboardEventObject, bool, commandKey)

// lumen.events::TouchEvent, lumen.events::GestureEvent and lumen.events::PressAndTapGestureEvent
TAPESTRY_FIELD(TouchEvent, localX, TouchEventObject, double, localX)
TAPESTRY_FIELD(TouchEvent, localY, TouchEventObject, double, localY)
TAPESTRY_FIELD(GestureEvent, localX, GestureEventObject, double, localX)
TAPESTRY_FIELD(GestureEvent, localY, GestureEventObject, double, localY)
TAPESTRY_FIELD(PressAndTapGestureEvent, tapLocalX, PressAndTapGestureEventObject, double, tapLocalX)
TAPESTRY_FIELD(PressAndTapGestureEvent, tapLocalY, PressAndTapGestureEventObject, double, tapLocalY)

// lumen.display::FrameLabel
TAPESTRY_GETTER(FrameLabel_name_get, FrameLabelObject, String*, name())
TAPESTRY_GETTER(FrameLabel_frame_get, FrameLabelObject, int32_t, frame())

// lumen.net::NetConnection, static: a field of the class object (any value is kept).
TAPESTRY_FIELD(NetConnection_static, defaultObjectEncoding, NetConnectionClass, uint32_t, m_defaultObjectEncoding)

// lumen.net::SharedObject, static: the encoding new objects start with (any value is kept; the
// writer takes every value but 3 as AMF0).
TAPESTRY_FIELD(SharedObject_static, defaultObjectEncoding, SharedObjectClass, uint32_t, m_defaultObjectEncoding)

// lumen.display::SimpleButton: the state objects.
TAPESTRY_GETTER(SimpleButton_upState_get, SimpleButtonObject, DisplayObject*, state(SimpleButtonObject::kUp))
TAPESTRY_GETTER(SimpleButton_overState_get, SimpleButtonObject, DisplayObject*, state(SimpleButtonObject::kOver))
TAPESTRY_GETTER(SimpleButton_downState_get, SimpleButtonObject, DisplayObject*, state(SimpleButtonObject::kDown))
TAPESTRY_GETTER(SimpleButton_hitTestState_get, SimpleButtonObject, DisplayObject*, state(SimpleButtonObject::kHitTest))

} // namespace mvmplus::api::native
