/*
 * Gives input events their native state and turns points local to an event's target into stage
 * pixels and back. The getStage natives take the target and local point from the event, find the
 * target's node, join the matrices from that node up to the root and map the point in twips. Touch
 * events also hold samples, which arrive as raw window twips with a matrix and become stage pixels
 * on the first read. Node lookup goes through one function pointer shared by the whole process,
 * which can replace the normal way from object to node.
 */
#include "runtime/api/natives/InputEventObjects.h"

#include "runtime/api/natives/InteractiveObject.h"

#include "generated/api/ApiLibrary/GestureEvent.h"
#include "generated/api/ApiLibrary/MouseEvent.h"
#include "generated/api/ApiLibrary/PressAndTapGestureEvent.h"
#include "generated/api/ApiLibrary/TouchEvent.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/Toplevel.h"

#include <bit>
#include <cmath>

namespace tapestry {

namespace {

// Null means the built-in way through InteractiveObject; setting null again restores it.
InteractiveNodeLookup nodeLookup = nullptr;

// A sample's three words: x, y, pressure.
constexpr size_t kWordsPerSample = 3;

CorePlayer* playerOf(mvmplus::BaseObject* object) { return PlayerMvmCore::corePlayerFromObject(object); }

} // namespace

void setInteractiveNodeLookup(InteractiveNodeLookup lookup) { nodeLookup = lookup; }

SObject* interactiveNodeOf(mvmplus::BaseObject* object)
{
    if (!object)
        return nullptr;
    // An installed lookup has the last word: a null from it is not followed by the
    // InteractiveObject test below.
    if (nodeLookup)
        return nodeLookup(object);
    auto* interactive = dynamic_cast<InteractiveObject*>(object);
    return interactive ? interactive->node() : nullptr;
}

namespace {

// The matrix from the node's coordinates to the stage's: its own and its ancestors' matrices.
MATRIX nodeToStage(SObject* node)
{
    MATRIX toStage;
    toStage.setFixedIdentity();
    // Runs from the node outward, so the node's own matrix is applied first and the outermost
    // ancestor's last. Matrix products depend on order, so the walk cannot be turned round without
    // swapping the operands of concat.
    for (SObject* each = node; each; each = each->parent()) {
        MATRIX own = each->matrix();
        MATRIX::concat(toStage, own, toStage);
    }
    return toStage;
}

SPOINT twipsOf(double x, double y)
{
    // Truncation goes toward zero on both sides: 1.99 pixels are 39.8 twips and give 39, and -1.99
    // gives -39.
    return SPOINT { static_cast<int32_t>(std::trunc(x * 20)), static_cast<int32_t>(std::trunc(y * 20)) };
}

} // namespace

double pointerStageCoordinate(mvmplus::BaseObject* target, double localX, double localY, bool yAxis)
{
    SObject* node = interactiveNodeOf(target);
    if (!node)
        return 0;
    SPOINT stage;
    nodeToStage(node).transformPoint(twipsOf(localX, localY), stage);
    // The divisor is a double so that parts of a pixel survive: 39 twips read as 1.95, where an
    // integer division would give 1.
    return (yAxis ? stage.y : stage.x) / 20.0;
}

void stageToLocalPoint(mvmplus::BaseObject* object, double& x, double& y)
{
    SObject* node = interactiveNodeOf(object);
    MATRIX fromStage;
    // The node is tested before its matrices are walked. Either failure leaves x and y as the
    // caller passed them, so a caller cannot tell it from a mapping that changed nothing.
    if (!node || !MATRIX::invert(nodeToStage(node), fromStage, nullptr))
        return;
    SPOINT local;
    fromStage.transformPoint(twipsOf(x, y), local);
    x = local.x / 20.0;
    y = local.y / 20.0;
}

MouseEventObject::MouseEventObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventObject(vtable, delegate)
{
}

MouseEventObject::~MouseEventObject() { tbgc::gcReleaseSlot(&m_slots.m_relatedObject); }

bool MouseEventObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The slot is a raw pointer, so the collector learns of the related object only through this
    // mark.
    if (cursor == 0)
        gc->markObject(m_slots.m_relatedObject);
    return EventObject::gcTrace(gc, cursor);
}

TouchEventObject::TouchEventObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventObject(vtable, delegate)
{
}

TouchEventObject::~TouchEventObject()
{
    tbgc::gcReleaseSlot(&m_slots.m_relatedObject);
    tbgc::gcReleaseSlot(&m_slots.m_touchIntent);
}

bool TouchEventObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_slots.m_relatedObject);
        gc->markObject(m_slots.m_touchIntent);
    }
    return EventObject::gcTrace(gc, cursor);
}

void TouchEventObject::setRawSamples(std::vector<float> words, const MATRIX* stageMatrix)
{
    m_samples = std::move(words);
    m_raw = true;
    m_hasStageMatrix = stageMatrix != nullptr;
    // The matrix is copied because it is used only when the samples are first read, by which time
    // the caller's pointer may no longer hold.
    if (stageMatrix)
        m_stageMatrix = *stageMatrix;
}

uint32_t TouchEventObject::getSamples(mvmplus::ByteArrayObject* bytes, bool append)
{
    if (!bytes)
        toplevel()->throwTypeError(mvmplus::kErrorNullParameter, "bytes");
    mvmplus::ByteArrayBuffer& buffer = bytes->buffer();
    if (!append)
        buffer.setLength(0);
    // Maps the stored words in place, once. Clearing m_raw afterwards keeps a second read from
    // mapping them again. Without a stage matrix this is skipped and the words go out as they
    // came.
    if (m_raw && m_hasStageMatrix) {
        MATRIX inverse;
        if (MATRIX::invert(m_stageMatrix, inverse, nullptr)) {
            // The bound leaves out a last group of fewer than three words. Pressure, the third
            // word, is not touched. With an identity matrix an x of 250 twips becomes 12.5 pixels.
            for (size_t i = 0; i + kWordsPerSample <= m_samples.size(); i += kWordsPerSample) {
                SPOINT window { static_cast<int32_t>(m_samples[i]), static_cast<int32_t>(m_samples[i + 1]) };
                SPOINT mapped;
                inverse.transformPoint(window, mapped);
                m_samples[i] = static_cast<float>(mapped.x) / 20;
                m_samples[i + 1] = static_cast<float>(mapped.y) / 20;
            }
        }
        m_raw = false;
    }
    for (float word : m_samples)
        buffer.writeFloatBits(std::bit_cast<uint32_t>(word));
    // Counts complete samples, while the loop above writes every word: 7 words are all written but
    // answered as 2.
    return static_cast<uint32_t>(m_samples.size() / kWordsPerSample);
}

void TouchEventObject::setSamples(mvmplus::ByteArrayObject* bytes)
{
    if (!bytes)
        toplevel()->throwTypeError(mvmplus::kErrorNullParameter, "bytes");
    mvmplus::ByteArrayBuffer& buffer = bytes->buffer();
    m_samples.clear();
    // The words set here are already in stage pixels; with the flag left on from earlier raw
    // samples, getSamples would map them through the old matrix.
    m_raw = false;
    // Whole words only: 27 bytes give 6 words, which are 2 samples, and the last 3 bytes are
    // ignored.
    uint32_t count = buffer.length() / 4;
    std::vector<float> words;
    words.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        words.push_back(std::bit_cast<float>(buffer.readFloatBits()));
    m_samples = std::move(words);
}

GestureEventObject::GestureEventObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventObject(vtable, delegate)
{
}

GestureEventObject::~GestureEventObject() { tbgc::gcReleaseSlot(&m_slots.m_phase); }

SoftKeyboardEventObject::~SoftKeyboardEventObject()
{
    tbgc::gcReleaseSlot(&m_slots.m_triggerType);
    tbgc::gcReleaseSlot(&m_slots.m_relatedObject);
}

bool GestureEventObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_slots.m_phase);
    return EventObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::GestureEventObject;
using tapestry::KeyboardEventObject;
using tapestry::MouseEventObject;
using tapestry::PressAndTapGestureEventObject;
using tapestry::TouchEventObject;

namespace {

// Only raises a flag in the player's pointer settings and draws nothing itself. An event with no
// player is ignored.
void requestUpdateAfterEvent(BaseObject* event)
{
    if (tapestry::CorePlayer* player = tapestry::playerOf(event))
        player->pointerSettings().updateAfterEvent = true;
}

} // namespace

void MouseEvent_updateAfterEvent(MouseEventObject* self) { requestUpdateAfterEvent(self); }
// Computed at each read from the target's matrices as they are then, so the value can change if
// the target moves after the event was made.
double MouseEvent_getStageX(MouseEventObject* self)
{
    return tapestry::pointerStageCoordinate(self->target(), self->localX, self->localY, false);
}
double MouseEvent_getStageY(MouseEventObject* self)
{
    return tapestry::pointerStageCoordinate(self->target(), self->localX, self->localY, true);
}

void TouchEvent_updateAfterEvent(TouchEventObject* self) { requestUpdateAfterEvent(self); }
double TouchEvent_getStageX(TouchEventObject* self)
{
    return tapestry::pointerStageCoordinate(self->target(), self->localX, self->localY, false);
}
double TouchEvent_getStageY(TouchEventObject* self)
{
    return tapestry::pointerStageCoordinate(self->target(), self->localX, self->localY, true);
}
// Only the low 8 bits of the index count; bits 8 and above of the byte do not exist.
bool TouchEvent_isToolButtonDown(TouchEventObject* self, int32_t index)
{
    // The mask makes 257 read as button 1 and -1 as 255, which answers false. The test against 8
    // must come before the shift, as a shift by 32 or more is undefined.
    uint32_t bit = static_cast<uint32_t>(index) & 0xff;
    return bit < 8 && (self->toolButtonsDown >> bit) & 1;
}
uint32_t TouchEvent_getSamples(TouchEventObject* self, ByteArrayObject* buffer, bool append)
{
    return self->getSamples(buffer, append);
}
uint32_t TouchEvent_privateGetSamples(TouchEventObject* self, ByteArrayObject* buffer)
{
    // Never appends: what the array held before is dropped.
    return self->getSamples(buffer, false);
}
void TouchEvent_setSamples(TouchEventObject* self, ByteArrayObject* samples) { self->setSamples(samples); }

void GestureEvent_updateAfterEvent(GestureEventObject* self) { requestUpdateAfterEvent(self); }
double GestureEvent_getStageX(GestureEventObject* self)
{
    return tapestry::pointerStageCoordinate(self->target(), self->localX, self->localY, false);
}
double GestureEvent_getStageY(GestureEventObject* self)
{
    return tapestry::pointerStageCoordinate(self->target(), self->localX, self->localY, true);
}

// The tap point is local to the same target as the gesture's own point, so both go through the
// same matrices.
double PressAndTapGestureEvent_getTapStageX(PressAndTapGestureEventObject* self)
{
    return tapestry::pointerStageCoordinate(self->target(), self->tapLocalX, self->tapLocalY, false);
}
double PressAndTapGestureEvent_getTapStageY(PressAndTapGestureEventObject* self)
{
    return tapestry::pointerStageCoordinate(self->target(), self->tapLocalX, self->tapLocalY, true);
}

void KeyboardEvent_updateAfterEvent(KeyboardEventObject* self) { requestUpdateAfterEvent(self); }

} // namespace mvmplus::api::native
