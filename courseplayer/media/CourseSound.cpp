// The course sound: one course audio file loaded by name, from the local copy, straight from the
// remote course folder, or fetched by the course's file loader into the local store; its end told
// by "load_complete" (after "load_error" when the sound itself failed). The looping sound repeats
// the audible range of its file, served 4096 frames a request.

#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/media/SoundSupport.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/media/Ids/qxLoopingSound.h"
#include "generated/courseplayer/media/Ids/qxSound.h"
#include "generated/courseplayer/media/qxLoopingSound.h"
#include "generated/courseplayer/media/qxSound.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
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

double playerVolume(MethodEnv* env, Atom handler) { return toNumber(getProperty(env, handler, "Volume")); }

bool useRemote(MethodEnv* env, Atom handler) { return mvmplus::atomToBoolean(getProperty(env, handler, "UseRemote")); }

Atom adjustPath(MethodEnv* env, Atom handler, Atom file) { return callMethod(env, handler, "AdjustPath", { file }); }

Atom newFileLoader(MethodEnv* env, Atom file)
{
    Atom utils = courseClass(env, mvmplus::courseplayer::ClassNumber::qxUtils)->toAtom();
    Atom loader
        = construct(env, mvmplus::courseplayer::ClassNumber::qxIOSLoader, { getProperty(env, utils, "LoadManager") });
    setProperty(env, loader, "FileName", file);
    return loader;
}

bool isIOError(MethodEnv* env, Atom event)
{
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
    callMethod(env, target, "addEventListener", { textAtom(env, type), listener });
}
void unlisten(MethodEnv* env, Atom target, const char* type, Atom listener)
{
    callMethod(env, target, "removeEventListener", { textAtom(env, type), listener });
}
void dispatch(MethodEnv* env, Atom target, Atom event) { callMethod(env, target, "dispatchEvent", { event }); }
int32_t positionOf(MethodEnv* env, Atom channel)
{
    return mvmplus::doubleToInt32(toNumber(getProperty(env, channel, "position")));
}

} // namespace tapestry::media

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::media;
using tapestry::EventObject;
using tapestry::SoundObject;

namespace {

Atom loaderContext(MethodEnv* env)
{
    return newOf(env, "lumen.media", "SoundLoaderContext", { num(env, 1000), falseAtom });
}

Atom own(MethodEnv* env, SoundObject* self, const char* name) { return getProperty(env, self->toAtom(), name); }

void listenLoaded(MethodEnv* env, SoundObject* self, bool on)
{
    Atom handler = own(env, self, "OnSoundLoaded");
    for (const char* type : { "ioError", "complete" })
        (on ? listen : unlisten)(env, self->toAtom(), type, handler);
}

void traceLoadError(MethodEnv* env, SoundObject* self, const std::u16string& more = {})
{
    std::u16string line = u"ERROR: Cannot load the sound file " + textField(env, self->toAtom(), "m_strUrl");
    if (!more.empty())
        line += u" " + more;
    trace(env, line);
}

// The left value of a frame of extracted floats (two 32-bit floats a frame, in the array's order).
float leftOf(const mvmplus::ByteArrayBuffer& buffer, uint32_t frame)
{
    const uint8_t* p = buffer.data() + size_t(frame) * 8;
    uint32_t bits = buffer.isLittleEndian()
        ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
        : (uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool audible(double value) { return value > 0.0099 || value < -0.0099; }

constexpr uint32_t kScanBlock = 16384;

// Frames [from, from + count) of the sound into the block, which is cleared first; the frames read.
uint32_t extractBlock(MethodEnv* env, SoundObject* self, mvmplus::ByteArrayObject* block, double from, double count)
{
    callMethod(env, A(block), "clear");
    double got = toNumber(callMethod(env, self->toAtom(), "extract", { A(block), num(env, count), num(env, from) }));
    uint32_t frames = uint32_t(std::max(0.0, got));
    return std::min<uint32_t>(frames, block->buffer().length() / 8);
}

} // namespace

void qxSound_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "LOAD_COMPLETE", textAtom(env, "load_complete"));
    initConstant(env, self, "LOAD_ERROR", textAtom(env, "load_error"));
}

void qxSound_constructor(SoundObject* self, Atom handler, MethodEnv* env)
{
    setField(env, self, "m_oActionHandler", handler);
    setField(env, self, "m_iosLoader", nullObjectAtom);
    setField(env, self, "m_strUrl", textAtom(env, u""));
    constructBase(env, self, {});
}

void qxSound_LoadSound(SoundObject* self, String* file, MethodEnv* env)
{
    Atom me = self->toAtom();
    setField(env, self, "m_strUrl", A(file));
    Atom loader = newFileLoader(env, A(file));
    setField(env, self, "m_iosLoader", loader);
    if (mvmplus::atomToBoolean(callMethod(env, loader, "IsLocal"))) {
        callMethod(env, loader, "Destroy");
        callMethod(env, me, "SoundDataLoaded", { newEvent(env, "complete") });
        return;
    }
    Atom handler = field(env, self, "m_oActionHandler");
    if (isNothing(handler))
        getProperty(env, handler, "UseRemote"); // the null-reference error: the handler is required here
    if (useRemote(env, handler)) {
        listenLoaded(env, self, true);
        callMethod(env, me, "load", { newRequest(env, adjustPath(env, handler, A(file))), loaderContext(env) });
        return;
    }
    Atom dataLoaded = own(env, self, "SoundDataLoaded");
    listen(env, loader, "ioError", dataLoaded);
    listen(env, loader, "complete", dataLoaded);
    callMethod(env, loader, "Load");
}

String* qxSound_url_get(SoundObject* self, MethodEnv* env) { return textOrNull(env, field(env, self, "m_strUrl")); }

void qxSound_SoundDataLoaded(SoundObject* self, EventObject* event, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (isIOError(env, A(event))) {
        traceLoadError(env, self);
        dispatch(env, me, newEvent(env, "load_error"));
        return;
    }
    Atom loader = field(env, self, "m_iosLoader");
    if (isNothing(loader))
        return;
    listenLoaded(env, self, true);
    callMethod(env, me, "load", { newRequest(env, getProperty(env, loader, "IOSUrl")), loaderContext(env) });
    callMethod(env, loader, "Destroy");
    setField(env, self, "m_iosLoader", nullObjectAtom);
}

void qxSound_OnSoundLoaded(SoundObject* self, EventObject* event, MethodEnv* env)
{
    Atom me = self->toAtom();
    listenLoaded(env, self, false);
    if (isIOError(env, A(event))) {
        traceLoadError(env, self, textOf(env, callMethod(env, A(event), "toString")));
        // A sound whose stream already ended has nothing to close; the failure is still reported.
        mvmplus::ExceptionFrame guard(env->core());
        try {
            callMethod(env, me, "close");
            guard.endTryFrame();
        } catch (mvmplus::Exception*) {
            guard.beginCatchFrame();
        }
        dispatch(env, me, newEvent(env, "load_error"));
    }
    dispatch(env, me, newEvent(env, "load_complete"));
}

void qxSound_Destroy(SoundObject* self, MethodEnv* env) { listenLoaded(env, self, false); }

// ---- qxLoopingSound ----

void qxLoopingSound_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "BUFFER_SIZE", Ai(env, 4096));
    initConstant(env, self, "BYTES_PER_SAMPLE", Ai(env, 8));
}

void qxLoopingSound_constructor(SoundObject* self, Atom handler, MethodEnv* env)
{
    setField(env, self, "m_nSamplesPosition", Ai(env, 0));
    setField(env, self, "m_nFirstValidSample", Ai(env, 0));
    setField(env, self, "m_nLastValidSample", Ai(env, 0));
    constructBase(env, self, { handler });
}

void qxLoopingSound_OnSoundLoaded(SoundObject* self, EventObject* event, MethodEnv* env)
{
    if (!isIOError(env, A(event))) {
        callMethod(env, self->toAtom(), "FindStartAndEnd");
        listen(env, self->toAtom(), "sampleData", own(env, self, "onSampleData"));
    }
    qxSound_OnSoundLoaded(self, event, env);
}

// The decoded sound is read in blocks, never as one copy of the whole file: the frames are
// counted, the first audible frame found from the start, the last from the end.
void qxLoopingSound_FindStartAndEnd(SoundObject* self, MethodEnv* env)
{
    double wanted = std::trunc(toNumber(getProperty(env, self->toAtom(), "length")) * 44.1);
    if (!(wanted > 0))
        wanted = 0;
    mvmplus::ByteArrayObject* block = tapestry::course::newByteArray(env);
    Atom held = A(block);
    double total = 0;
    double first = -1;
    while (total < wanted) {
        uint32_t got = extractBlock(env, self, block, total, std::min<double>(kScanBlock, wanted - total));
        if (got == 0)
            break;
        for (uint32_t i = 0; first < 0 && i < got; ++i)
            if (audible(leftOf(block->buffer(), i)))
                first = total + i;
        total += got;
    }
    double last = total;
    // Backward from the last frame; frame 0 is not tested.
    for (double end = total; end > 1 && last == total;) {
        double start = std::max<double>(1, end - kScanBlock);
        uint32_t got = extractBlock(env, self, block, start, end - start);
        for (uint32_t i = got; i-- > 0;) {
            if (audible(leftOf(block->buffer(), i))) {
                last = start + i - 1;
                break;
            }
        }
        if (got == 0)
            break;
        end = start;
    }
    callMethod(env, held, "clear");
    int32_t firstFrame = first < 0 ? 0 : mvmplus::doubleToInt32(first);
    setField(env, self, "m_nFirstValidSample", num(env, uint32_t(firstFrame)));
    setField(env, self, "m_nLastValidSample", num(env, uint32_t(mvmplus::doubleToInt32(last))));
    setField(env, self, "m_nSamplesPosition", Ai(env, firstFrame));
}

bool qxLoopingSound_IsValidSample(SoundObject*, double value, MethodEnv*) { return audible(value); }

void qxLoopingSound_onSampleData(SoundObject* self, generated::SampleDataEventObject* event, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The event arrives as the generated view of its class; it is an ordinary event object.
    Atom data = getProperty(env, A(reinterpret_cast<BaseObject*>(event)), "data");
    double n = 4096;
    double first = toNumber(field(env, self, "m_nFirstValidSample"));
    double last = toNumber(field(env, self, "m_nLastValidSample"));
    double position = toNumber(field(env, self, "m_nSamplesPosition"));
    if (last - first <= 2) {
        // Nothing audible to repeat: the request is filled with silence.
        for (int i = 0; i < 4096 * 2; ++i)
            callMethod(env, data, "writeFloat", { Ai(env, 0) });
        return;
    }
    if (position < first || position > last)
        position = first;
    while (n > 0) {
        if (position + n <= last) {
            callMethod(env, me, "extract", { data, num(env, n), num(env, position) });
            position += n;
            break;
        }
        double available = last - position;
        callMethod(env, me, "extract", { data, num(env, available), num(env, position) });
        n -= available;
        position += available;
        if (position == last)
            position = first;
    }
    setField(env, self, "m_nSamplesPosition", Ai(env, mvmplus::doubleToInt32(position)));
}

void qxLoopingSound_Destroy(SoundObject* self, MethodEnv* env)
{
    qxSound_Destroy(self, env);
    unlisten(env, self->toAtom(), "sampleData", own(env, self, "onSampleData"));
}

} // namespace mvmplus::courseplayer::compiled
