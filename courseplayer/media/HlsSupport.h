#pragma once

#include "courseplayer/kit/Slots.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/courseplayer/media/Ids/qxTag.h"
#include "generated/courseplayer/media/Ids/qxTagAV.h"
#include "generated/courseplayer/media/Slots/qxTag.h"
#include "generated/courseplayer/media/Slots/qxTagAV.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/MethodFrame.h"

#include <cstdint>

namespace mvmplus::courseplayer {
struct qxTagInstanceSlots;
struct qxTagAVInstanceSlots;
struct qxTagClassSlots;
} // namespace mvmplus::courseplayer

// What the HLS reader's classes share: new byte arrays, the bytes of a byte-array field, appending
// raw bytes to a byte array, and the packet tags' slots.
namespace tapestry::media::hls {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::ByteArrayBuffer;
using mvmplus::ByteArrayObject;
using mvmplus::MethodEnv;

ByteArrayObject* newBytes(MethodEnv* env);
// A new byte array holding a copy of the n bytes.
ByteArrayObject* copyOfBytes(MethodEnv* env, const uint8_t* bytes, uint32_t n);
// The byte array an atom holds, or null.
inline ByteArrayObject* bytesIn(Atom value) { return kit::objectOf<ByteArrayObject>(value); }
void appendRaw(ByteArrayBuffer& to, const uint8_t* bytes, uint32_t n);
// The string an atom holds, or null.
inline mvmplus::String* stringSlot(Atom value)
{
    return mvmplus::atomIsString(value) ? mvmplus::atomString(value) : nullptr;
}
inline Atom uintValue(MethodEnv* env, uint32_t value) { return mvmplus::uintAtom(env->core(), value); }

// The slots of a packet tag (qxTag), of an audio or video packet tag (qxTagAV), and the tag type
// constants (qxTag's statics: one string for every packet).
mvmplus::courseplayer::qxTagInstanceSlots* tagSlots(MethodEnv* env, BaseObject* tag);
mvmplus::courseplayer::qxTagAVInstanceSlots* avTagSlots(MethodEnv* env, BaseObject* tag);
mvmplus::courseplayer::qxTagClassSlots* tagConstants(MethodEnv* env);

// The packet tags the video manager collects go through here (the raw NAL bytes of the scanner).
void appendToCurrentUnit(MethodEnv* env, BaseObject* manager, const uint8_t* bytes, uint32_t n);

// The HLS player's seek, continued after a segment of the seek was parsed or failed.
void continueSeek(MethodEnv* env, BaseObject* player);
// A frame of a seek whose segments are parsed: a stream that has not acknowledged the seek within
// a few frames (one with no buffer time sends no status) is taken as having done so.
void waitForSeekNotify(MethodEnv* env, BaseObject* player);

} // namespace tapestry::media::hls
