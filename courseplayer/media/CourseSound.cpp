// The course sound: one course audio file loaded by name, from the local copy, straight from the
// remote course folder, or fetched by the course's file loader into the local store; its end told
// by "load_complete" (after "load_error" when the sound itself failed). The looping sound repeats
// the audible range of its file, served 4096 frames a request.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/media/SoundSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/SampleDataEvent.h"
#include "generated/api/ApiLibrary/Ids/Sound.h"
#include "generated/api/ApiLibrary/Ids/SoundChannel.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/media/Ids/qxLoopingSound.h"
#include "generated/courseplayer/media/Ids/qxSound.h"
#include "generated/courseplayer/media/Slots/qxLoopingSound.h"
#include "generated/courseplayer/media/Slots/qxSound.h"
#include "generated/courseplayer/media/qxLoopingSound.h"
#include "generated/courseplayer/media/qxSound.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SoundObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry::media {

double playerVolume(MethodEnv* env, Atom handler)
{
    // The property read is coerced to a number here, so callers can compute with it whatever type
    // the handler returns.
    return toNumber(kit::get(env, mvmplus::courseplayer::Member::qxActionHandler_Volume, handler));
}

bool useRemote(MethodEnv* env, Atom handler)
{
    return mvmplus::atomToBoolean(kit::get(env, mvmplus::courseplayer::Member::qxActionHandler_UseRemote, handler));
}

Atom adjustPath(MethodEnv* env, Atom handler, Atom file)
{
    return kit::call(env, mvmplus::courseplayer::Member::qxActionHandler_AdjustPath, handler, file);
}

Atom newFileLoader(MethodEnv* env, Atom file)
{
    // The loader is built around the load manager held in the class-wide slot of qxUtils, so every
    // loader made here shares that one manager. The file name is set after construction and must
    // be in place before IsLocal, Load or IOSUrl are used on it.
    Atom loader = construct(env, mvmplus::courseplayer::ClassNumber::qxIOSLoader,
        { kit::statics<mvmplus::courseplayer::qxUtilsClassSlots>(env)->LoadManager });
    kit::set(env, mvmplus::courseplayer::Member::qxIOSLoader_FileName, loader, file);
    return loader;
}

bool isIOError(MethodEnv* env, Atom event)
{
    // The object test comes first because the class check needs an object: null, undefined or a
    // plain value counts as no error. Instances of subclasses of IOErrorEvent count as errors too.
    Atom cls = definition(env, "lumen.events", "IOErrorEvent");
    return mvmplus::atomIsObject(event) && objectOf<mvmplus::ClassClosure>(cls)->isInstance(event);
}

Atom newEvent(MethodEnv* env, const char* type) { return newOf(env, "lumen.events", "Event", { textAtom(env, type) }); }
Atom newRequest(MethodEnv* env, Atom url) { return newOf(env, "lumen.net", "URLRequest", { url }); }
Atom newTransform(MethodEnv* env, double volume, double panning)
{
    return newOf(env, "lumen.media", "SoundTransform", { num(env, volume), num(env, panning) });
}
void listen(MethodEnv* env, Atom target, const char* type, Atom listener)
{
    kit::call(env, mvmplus::api::Member::EventDispatcher_addEventListener, target, textAtom(env, type), listener);
}
void unlisten(MethodEnv* env, Atom target, const char* type, Atom listener)
{
    kit::call(env, mvmplus::api::Member::EventDispatcher_removeEventListener, target, textAtom(env, type), listener);
}
void dispatch(MethodEnv* env, Atom target, Atom event)
{
    kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, target, event);
}
int32_t positionOf(MethodEnv* env, Atom channel)
{
    // The fraction is dropped by the integer conversion, so a position of 1234.7 comes back as
    // 1234, and a value that is not a number becomes 0.
    return mvmplus::doubleToInt32(toNumber(kit::get(env, mvmplus::api::Member::SoundChannel_position, channel)));
}

} // namespace tapestry::media

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::media;
using tapestry::EventObject;
using tapestry::SoundObject;

namespace {

Atom loaderContext(MethodEnv* env)
{
    return newOf(env, "lumen.media", "SoundLoaderContext", { num(env, 1000), falseAtom });
}

// The sound's handler, read as a method of the sound (bound afresh, as a read of it binds it).
Atom own(MethodEnv* env, SoundObject* self, const auto& handler)
{
    // Each call gives a new binding, including the one passed when a listener is removed. Removal
    // therefore relies on the VM treating two bindings of one method on one object as the same
    // listener.
    return kit::boundMethod(env, self, undefinedAtom, handler);
}

void listenLoaded(MethodEnv* env, SoundObject* self, bool on)
{
    // Both event types share one handler, which tells them apart with isIOError. Adding and
    // removing go through this one loop, so the two sets of types cannot drift apart.
    Atom handler = own(env, self, Member::qxSound_OnSoundLoaded);
    for (const char* type : { "ioError", "complete" })
        (on ? listen : unlisten)(env, self->toAtom(), type, handler);
}

void traceLoadError(MethodEnv* env, SoundObject* self, const std::u16string& more = {})
{
    // The file name comes from the slot that LoadSound fills first, so it is the name as
    // requested. The detail, when there is one, follows after a single space.
    std::u16string line = u"ERROR: Cannot load the sound file "
        + kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<qxSoundInstanceSlots>(env, self)->m_strUrl));
    if (!more.empty())
        line += u" " + more;
    trace(env, line);
}

// The left value of a frame of extracted floats (two 32-bit floats a frame, in the array's order).
float leftOf(const mvmplus::ByteArrayBuffer& buffer, uint32_t frame)
{
    // A frame takes 8 bytes, so frame 3 starts at byte 24 and its left value is bytes 24 to 27.
    // The caller must keep the frame below the count returned by extractBlock, since nothing is
    // checked here.
    const uint8_t* p = buffer.data() + size_t(frame) * 8;
    // The bits are put together by hand in the array's own byte order, independent of the
    // machine's. For example 1.0 is 0x3F800000, stored as 3F 80 00 00 in big-endian order and 00
    // 00 80 3F in little-endian order.
    uint32_t bits = buffer.isLittleEndian()
        ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
        : (uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Both limits are exclusive: 0.01 is audible, while exactly 0.0099 counts as silence, and so does
// a value that is not a number.
bool audible(double value) { return value > 0.0099 || value < -0.0099; }

// Counted in frames, so a full block holds 16384 * 8 = 131072 bytes.
constexpr uint32_t kScanBlock = 16384;

// Frames [from, from + count) of the sound into the block, which is cleared first; the frames read.
uint32_t extractBlock(MethodEnv* env, SoundObject* self, mvmplus::ByteArrayObject* block, double from, double count)
{
    // Clearing sets the length and the write position back to 0, so the extracted frames start at
    // byte 0, where leftOf expects frame 0.
    kit::call(env, builtin::Member::ByteArray_clear, A(block));
    double got = toNumber(
        kit::call(env, api::Member::Sound_extract, self->toAtom(), A(block), num(env, count), num(env, from)));
    // A negative result or one that is not a number becomes 0. The cap by the bytes really present
    // then keeps leftOf inside the buffer whatever count extract reported.
    uint32_t frames = uint32_t(std::max(0.0, got));
    return std::min<uint32_t>(frames, block->buffer().length() / 8);
}

} // namespace

void qxSound_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::classSlots<qxSoundClassSlots>(self)->LOAD_COMPLETE, textAtom(env, "load_complete"));
    kit::storeCoerced(self, &kit::classSlots<qxSoundClassSlots>(self)->LOAD_ERROR, textAtom(env, "load_error"));
}

void qxSound_constructor(SoundObject* self, Atom handler, MethodEnv* env)
{
    // The slots are filled before the base constructor runs. The empty url lets the url getter and
    // the error trace work before any LoadSound.
    qxSoundInstanceSlots* fields = kit::slots<qxSoundInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_iosLoader, nullObjectAtom);
    kit::storeCoerced(self, &fields->m_strUrl, textAtom(env, u""));
    constructBase(env, self, {});
}

void qxSound_LoadSound(SoundObject* self, String* file, MethodEnv* env)
{
    qxSoundInstanceSlots* fields = kit::slots<qxSoundInstanceSlots>(env, self);
    Atom me = self->toAtom();
    // Stored before anything can fail, because the error trace reads the name from this slot.
    kit::storeCoerced(self, &fields->m_strUrl, A(file));
    Atom loader = newFileLoader(env, A(file));
    kit::storeCoerced(self, &fields->m_iosLoader, loader);
    // A local file needs no fetch, so the loader's completion is imitated: SoundDataLoaded is
    // called directly with a made-up "complete" event. The loader stays in m_iosLoader after
    // Destroy because SoundDataLoaded still reads its url from there.
    if (mvmplus::atomToBoolean(kit::call(env, Member::qxIOSLoader_IsLocal, loader))) {
        kit::call(env, Member::qxILoader_Destroy, loader);
        kit::call(env, Member::qxSound_SoundDataLoaded, me, newEvent(env, "complete"));
        return;
    }
    // The handler is looked at from here on, so a local file loads even when the handler is null.
    Atom handler = kit::slotValue(self, &fields->m_oActionHandler);
    if (isNothing(handler))
        kit::get(
            env, Member::qxActionHandler_UseRemote, handler); // the null-reference error: the handler is required here
    if (useRemote(env, handler)) {
        // On the remote path the sound streams from the adjusted path itself and SoundDataLoaded
        // is not involved. The listeners go on before the load so that no early event is missed.
        listenLoaded(env, self, true);
        kit::call(
            env, api::Member::Sound_load, me, newRequest(env, adjustPath(env, handler, A(file))), loaderContext(env));
        return;
    }
    // One handler serves both outcomes of the fetch. It is attached before Load, so a loader that
    // finishes at once is still heard.
    Atom dataLoaded = own(env, self, Member::qxSound_SoundDataLoaded);
    listen(env, loader, "ioError", dataLoaded);
    listen(env, loader, "complete", dataLoaded);
    kit::call(env, Member::qxILoader_Load, loader);
}

String* qxSound_url_get(SoundObject* self, MethodEnv* env)
{
    // Gives the name as passed to LoadSound, not the adjusted path or the loader's local url.
    return textOrNull(env, kit::slotValue(self, &kit::slots<qxSoundInstanceSlots>(env, self)->m_strUrl));
}

void qxSound_SoundDataLoaded(SoundObject* self, EventObject* event, MethodEnv* env)
{
    Atom me = self->toAtom();
    // A failed fetch ends here with "load_error" alone: the sound's own load has not started, so
    // OnSoundLoaded does not run and no "load_complete" follows.
    if (isIOError(env, A(event))) {
        traceLoadError(env, self);
        dispatch(env, me, newEvent(env, "load_error"));
        return;
    }
    // The slot is cleared at the end of this method, so a second completion finds nothing and
    // returns without starting the load again.
    Atom loader = kit::slotValue(self, &kit::slots<qxSoundInstanceSlots>(env, self)->m_iosLoader);
    if (isNothing(loader))
        return;
    listenLoaded(env, self, true);
    kit::call(env, api::Member::Sound_load, me, newRequest(env, kit::get(env, Member::qxIOSLoader_IOSUrl, loader)),
        loaderContext(env));
    kit::call(env, Member::qxILoader_Destroy, loader);
    kit::storeCoerced(self, &kit::slots<qxSoundInstanceSlots>(env, self)->m_iosLoader, nullObjectAtom);
}

void qxSound_OnSoundLoaded(SoundObject* self, EventObject* event, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The listeners come off first, so one load is reported once, even if closing the sound or a
    // listener of the events below causes further events.
    listenLoaded(env, self, false);
    if (isIOError(env, A(event))) {
        traceLoadError(env, self, textOf(env, kit::call(env, api::Member::Event_toString, A(event))));
        // A sound whose stream already ended has nothing to close; the failure is still reported.
        mvmplus::ExceptionFrame guard(env->core());
        // The VM's exception frame is opened before the try, then told how it ended: endTryFrame
        // after a normal close, beginCatchFrame after a throw.
        try {
            kit::call(env, api::Member::Sound_close, me);
            guard.endTryFrame();
        } catch (mvmplus::Exception*) {
            guard.beginCatchFrame();
        }
        dispatch(env, me, newEvent(env, "load_error"));
    }
    dispatch(env, me, newEvent(env, "load_complete"));
}

// Removing a listener that is not registered does nothing, so this may run before LoadSound, after
// loading has finished, or twice.
void qxSound_Destroy(SoundObject* self, MethodEnv* env) { listenLoaded(env, self, false); }

// ---- qxLoopingSound ----

void qxLoopingSound_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::classSlots<qxLoopingSoundClassSlots>(self)->BUFFER_SIZE, Ai(env, 4096));
    kit::storeCoerced(self, &kit::classSlots<qxLoopingSoundClassSlots>(self)->BYTES_PER_SAMPLE, Ai(env, 8));
}

void qxLoopingSound_constructor(SoundObject* self, Atom handler, MethodEnv* env)
{
    qxLoopingSoundInstanceSlots* fields = kit::slots<qxLoopingSoundInstanceSlots>(env, self);
    // The range starts as 0 to 0, which onSampleData answers with silence until FindStartAndEnd
    // has set real limits.
    kit::storeCoerced(self, &fields->m_nSamplesPosition, Ai(env, 0));
    kit::storeCoerced(self, &fields->m_nFirstValidSample, Ai(env, 0));
    kit::storeCoerced(self, &fields->m_nLastValidSample, Ai(env, 0));
    constructBase(env, self, { handler });
}

void qxLoopingSound_OnSoundLoaded(SoundObject* self, EventObject* event, MethodEnv* env)
{
    if (!isIOError(env, A(event))) {
        // The range and the sample listener must be ready before the shared handler runs, since
        // that one dispatches "load_complete" and a listener may start playing at once. After an
        // error neither is set up.
        kit::call(env, Member::qxLoopingSound_FindStartAndEnd, self->toAtom());
        listen(env, self->toAtom(), "sampleData", own(env, self, Member::qxLoopingSound_onSampleData));
    }
    qxSound_OnSoundLoaded(self, event, env);
}

// The decoded sound is read in blocks, never as one copy of the whole file: the frames are
// counted, the first audible frame found from the start, the last from the end.
void qxLoopingSound_FindStartAndEnd(SoundObject* self, MethodEnv* env)
{
    qxLoopingSoundInstanceSlots* fields = kit::slots<qxLoopingSoundInstanceSlots>(env, self);
    // The sound's length is in milliseconds, at 44.1 frames each: 15 ms gives 661.5, cut to 661. A
    // length that is not a number or not positive becomes 0, and both scans are skipped.
    double wanted = std::trunc(toNumber(kit::get(env, builtin::Member::Array_length, self->toAtom())) * 44.1);
    if (!(wanted > 0))
        wanted = 0;
    mvmplus::ByteArrayObject* block = tapestry::course::newByteArray(env);
    Atom held = A(block);
    double total = 0;
    double first = -1;
    while (total < wanted) {
        // The last request is cut to what is left. The loop goes on after the first audible frame
        // is found because it also counts the frames really decoded, and the backward scan starts
        // from that total.
        uint32_t got = extractBlock(env, self, block, total, std::min<double>(kScanBlock, wanted - total));
        if (got == 0)
            break;
        for (uint32_t i = 0; first < 0 && i < got; ++i)
            if (audible(leftOf(block->buffer(), i)))
                first = total + i;
        total += got;
    }
    // This value doubles as the mark for "not found": any hit below gives a smaller number, which
    // ends the outer loop. In a silent file it stays, so the range becomes 0 to the total.
    double last = total;
    // Backward from the last frame; frame 0 is not tested.
    for (double end = total; end > 1 && last == total;) {
        // With 20000 frames the first pass reads 3616 to 19999 and the second 1 to 3615. Then end
        // is 1 and the loop stops.
        double start = std::max<double>(1, end - kScanBlock);
        uint32_t got = extractBlock(env, self, block, start, end - start);
        for (uint32_t i = got; i-- > 0;) {
            if (audible(leftOf(block->buffer(), i))) {
                // The stored limit is one below the frame found: a hit at i = 99 in a block
                // starting at 1 is frame 100 and gives 99.
                last = start + i - 1;
                break;
            }
        }
        if (got == 0)
            break;
        end = start;
    }
    kit::call(env, builtin::Member::ByteArray_clear, held);
    int32_t firstFrame = first < 0 ? 0 : mvmplus::doubleToInt32(first);
    kit::storeCoerced(self, &fields->m_nFirstValidSample, num(env, uint32_t(firstFrame)));
    kit::storeCoerced(self, &fields->m_nLastValidSample, num(env, uint32_t(mvmplus::doubleToInt32(last))));
    // Playback starts at the first audible frame, so leading silence is not heard even on the
    // first pass.
    kit::storeCoerced(self, &fields->m_nSamplesPosition, Ai(env, firstFrame));
}

bool qxLoopingSound_IsValidSample(SoundObject*, double value, MethodEnv*) { return audible(value); }

void qxLoopingSound_onSampleData(SoundObject* self, generated::SampleDataEventObject* event, MethodEnv* env)
{
    qxLoopingSoundInstanceSlots* fields = kit::slots<qxLoopingSoundInstanceSlots>(env, self);
    Atom me = self->toAtom();
    // The event arrives as the generated view of its class; it is an ordinary event object.
    Atom data = kit::get(env, api::Member::SampleDataEvent_data, A(reinterpret_cast<BaseObject*>(event)));
    double n = 4096;
    double first = toNumber(kit::slotValue(self, &fields->m_nFirstValidSample));
    double last = toNumber(kit::slotValue(self, &fields->m_nLastValidSample));
    double position = toNumber(kit::slotValue(self, &fields->m_nSamplesPosition));
    // The test also protects the loop below: with first equal to last, no pass would reduce n and
    // it would not end.
    if (last - first <= 2) {
        // Nothing audible to repeat: the request is filled with silence.
        for (int i = 0; i < 4096 * 2; ++i)
            kit::call(env, builtin::Member::ByteArray_writeFloat, data, Ai(env, 0));
        return;
    }
    // Brings a position left from outside the current range back to its start before any frame is
    // read.
    if (position < first || position > last)
        position = first;
    while (n > 0) {
        if (position + n <= last) {
            kit::call(env, api::Member::Sound_extract, me, data, num(env, n), num(env, position));
            position += n;
            break;
        }
        // The request crosses the end of the range, so the tail is written first and the next pass
        // goes on from first. With range 100 to 5100 and position 3000, 2100 frames are written, n
        // drops to 1996 and position returns to 100; the second pass writes 1996 frames and leaves
        // 2096. Ranges shorter than a request go round several times.
        double available = last - position;
        kit::call(env, api::Member::Sound_extract, me, data, num(env, available), num(env, position));
        n -= available;
        position += available;
        // A request that ended exactly on last leaves position there; the next one then has 0
        // frames available and wraps here.
        if (position == last)
            position = first;
    }
    // Kept for the next request, which goes on where this one stopped, so the sound runs without a
    // gap between requests.
    kit::storeCoerced(self, &fields->m_nSamplesPosition, Ai(env, mvmplus::doubleToInt32(position)));
}

void qxLoopingSound_Destroy(SoundObject* self, MethodEnv* env)
{
    // The shared part is called directly and takes off the loading listeners; the sample listener
    // belongs to the looping sound alone and is removed here.
    qxSound_Destroy(self, env);
    unlisten(env, self->toAtom(), "sampleData", own(env, self, Member::qxLoopingSound_onSampleData));
}

} // namespace mvmplus::courseplayer::compiled
