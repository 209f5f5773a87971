/*
 * Serves script calls on buttons and videos, with one routine per class that switches on the
 * method number. Each routine converts certain arguments first, then resolves the receiver, and
 * drops calls whose receiver is not of its own kind. Method 0 gives a plain receiver that kind,
 * which the later methods depend on. Button methods mostly forward to the movie clip methods,
 * while a video keeps its stream link as native data on its script object and its picture settings
 * in the node's character.
 */
#include "runtime/api/natives/ClassicButtonVideo.h"

#include "runtime/api/natives/ClassicMovieClip.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/api/natives/VideoNodeOutput.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <memory>

namespace tapestry {

namespace {

constexpr uint8_t kButtonKind = 3;
constexpr uint8_t kVideoKind = 17;
// Scripts see depths shifted down by this amount: a node at 16385 reads as 1, and one at 0 as
// -16384.
constexpr int32_t kDepthOffset = 16384;
// The MovieClip methods a button shares, for its methods 6 to 11 in order.
constexpr int32_t kSharedClipMethods[] = { 417, 418, 401, 402, 500, 501 };

// The constructor's part every display class shares: a plain receiver takes the kind, its
// prototype the class's properties, and the debugger hears of its getters.
void takeOverReceiver(NativeCallInfo* info, ScriptObject* self, uint8_t kind, const char* names, int32_t first)
{
    // Outside a construct call, or for an object that already has another kind, the receiver is
    // left untouched.
    if (!info->isConstruct || !isPlainObject(self))
        return;
    self->setKind(kind);
    installNativeProperties(self, names, info->function ? info->function->auxData().nativeFunction : nullptr, first);
    info->player->reportGetterValues(self);
}

// ---- Button ----

void readScale9Grid(NativeCallInfo* info, SObject* node)
{
    const SRECT& grid = node->scale9Grid();
    if (grid.isEmpty())
        return;
    // The grid is held in twentieths of a pixel: xmin 200 and xmax 1200 give x 10 and width 50.
    makeRectangleObject(
        info, grid.xmin / 20, grid.ymin / 20, (grid.xmax - grid.xmin) / 20, (grid.ymax - grid.ymin) / 20);
}

void runButtonMethod(NativeCallInfo* info, SObject* node)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    switch (method) {
    case 1:
    case 2:
        runClipMethodOn(info, node, method == 1 ? 200 : 201);
        break;
    case 3:
        info->result.assignNumber(player, double(node->depth()) - kDepthOffset);
        break;
    case 4:
        // The node's own version decides, not the caller's; below 8 the result stays as it was.
        if (node->getVersion() >= 8)
            readScale9Grid(info, node);
        break;
    case 5:
        if (node->getVersion() >= 8) {
            setScale9GridFromArgs(node, info);
            info->result.reset();
        }
        break;
    default:
        // The range check keeps the table index within 0 to 5: method 6 runs 417, method 11 runs
        // 501.
        if (method >= 6 && method <= 11)
            runClipMethodOn(info, node, kSharedClipMethods[method - 6]);
        break;
    }
}

} // namespace

void buttonClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    {
        // Arguments are converted while the pin is held, and the receiver is looked up only after
        // it ends, so no node pointer is kept across the conversion.
        CallingMoviePin pin(info);
        if (info->methodIndex == 2 && info->argc >= 1)
            coerceScriptAtomToNumber(player, info->args[0]);
        else if (info->methodIndex == 5 && info->argc >= 1)
            copyRectObject(player, &info->args[0]);
        if (pin.movieGone())
            return;
    }
    ScriptObject* self = scriptAtomToObject(player, info->thisAtom);
    if (info->methodIndex == 0) {
        takeOverReceiver(info, self, kButtonKind, "tabIndex\0", 1);
        return;
    }
    // The kind is tested before the display object is fetched, so a foreign receiver yields null
    // and the call does nothing.
    auto* node = self && self->kind() == kButtonKind ? static_cast<SObject*>(self->getDisplayObject()) : nullptr;
    if (node)
        runButtonMethod(info, node);
}

namespace {

// ---- Video ----

// What a video's peer holds for its node: the output the attached stream's pictures go through.
class ClassicVideoSource final {
public:
    explicit ClassicVideoSource(SObject* node)
        : output(node)
    {
    }
    // The body runs before the member is destroyed, so the output has already dropped its node by
    // then.
    ~ClassicVideoSource() { output.forgetNode(); }
    VideoNodeOutput output;
};

void releaseVideoSource(ScriptObject*, void* nativeData) { delete static_cast<ClassicVideoSource*>(nativeData); }

// The cast is unchecked and relies on the caller having tested for the video kind. Null until the
// first stream is attached.
ClassicVideoSource* videoSourceOf(ScriptObject* video)
{
    return static_cast<ClassicVideoSource*>(video->auxData().nativeData);
}

void attachSource(NativeCallInfo* info, ScriptObject* video, SObject* node)
{
    if (info->argc < 1)
        return;
    ClassicVideoSource* held = videoSourceOf(video);
    NetStreamCore* current = held ? held->output.stream() : nullptr;
    NetStreamCore* stream = netStreamOf(objectOf(info->args[0].unboxed()));
    if (!stream) {
        // Anything but an object detaches; an object that offers no source changes nothing.
        if (!objectOf(info->args[0].unboxed()) && held)
            held->output.detach();
        return;
    }
    // Attaching the stream already in use leaves the running connection alone instead of detaching
    // and restarting it.
    if (stream == current)
        return;
    // Created on the first attach only; the release callback then makes the script object its
    // owner.
    if (!held) {
        held = new ClassicVideoSource(node);
        video->setNativeData(held);
        video->setNativeDataRelease(&releaseVideoSource);
    }
    held->output.detach();
    held->output.attach(stream, stream->alive, info->player->contentVersion() > 7);
}

// The type is tested before the video member is read. The flags belong to the character, so a
// write reaches every node that shares it. Bit 0 is smoothing, bits 1 to 3 the deblocking level.
uint8_t* characterFlags(SObject* node)
{
    SCharacter* character = node->character();
    return character && character->type == SCharacter::kVideo ? &character->kind.video.flags : nullptr;
}

void runVideoMethod(NativeCallInfo* info, ScriptObject* video, SObject* node)
{
    ClassicPlayer& player = *info->player;
    uint8_t* flags = characterFlags(node);
    switch (info->methodIndex) {
    case 1:
        attachSource(info, video, node);
        break;
    case 2:
        if (node->bitmapCore())
            VideoNodeOutput::blankNode(node);
        break;
    case 32:
    case 34: {
        ClassicVideoSource* held = videoSourceOf(video);
        int32_t side = VideoNodeOutput::pictureSide(held ? &held->output : nullptr, node, info->methodIndex == 32);
        // A negative side means there is no size to report, and the result is left unset.
        if (side >= 0)
            info->result.assignNumber(player, side);
        break;
    }
    case 36:
        if (flags)
            info->result.assignBoolean(*flags & 1);
        break;
    case 37:
        if (flags && info->argc >= 1 && !scriptAtomToBoolean(player, info->args[0]))
            *flags &= ~1;
        break;
    case 38:
        if (flags)
            info->result.assignNumber(player, (*flags >> 1) & 7);
        break;
    case 39:
        if (flags && info->argc >= 1) {
            // Clamping keeps the level within its three bits, and the mask preserves smoothing:
            // flags 0x01 with argument 9 become 0x0f.
            const int32_t level = std::clamp(toInt32(player, info->args[0]), 0, 7);
            *flags = static_cast<uint8_t>((*flags & ~0x0e) | (level << 1));
        }
        break;
    default:
        break;
    }
}

} // namespace

void videoClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (info->methodIndex == 39 && info->argc >= 1)
        coerceScriptAtomToNumber(player, info->args[0]);
    auto* node = static_cast<SObject*>(info->thisAtom.toScriptThread());
    ScriptObject* video = node ? clipPeerOf(player, node, true) : nullptr;
    if (!video)
        return;
    if (info->methodIndex == 0) {
        // Each name takes two numbers from 32 up, getter then setter: width 32, height 34,
        // smoothing 36, deblocking 38. Setters 33 and 35 have no case, so assigning a size does
        // nothing.
        takeOverReceiver(info, video, kVideoKind, "width\0height\0smoothing\0deblocking\0", 32);
        return;
    }
    if (video->kind() == kVideoKind)
        runVideoMethod(info, video, node);
}

} // namespace tapestry
