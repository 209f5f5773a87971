// The tags that configure the player for a movie rather than define or place anything.

#include "runtime/movie/AttributeTags.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "runtime/telemetry/TelemetryFront.h"

namespace tapestry {

namespace {

constexpr uint32_t kAttributesAskingToStop = 0xC000;

bool isRootTimeline(ScriptThread& thread) { return thread.isMainThread() && thread.movie()->isMainMovie(); }

int32_t bytesLeft(const TagReader& reader) { return reader.tagEnd() - reader.position(); }

void fileAttributes(ScriptThread& thread)
{
    ScriptPlayer* movie = thread.movie();
    if (movie->fileAttributes() & kAttributesAskingToStop)
        movie->setStopped(thread.player()->platform().stopsParsing(movie, 0));
}

// The recursion limit is stored as read; the time-out in seconds becomes milliseconds for the
// player's setter, which caps it at 60 s. A cut tag stores 0 for what is missing.
void scriptLimits(ScriptThread& thread)
{
    TagReader& reader = thread.reader();
    int32_t left = bytesLeft(reader);
    auto depth = static_cast<int16_t>(left >= 2 ? reader.readU16() : 0);
    int32_t seconds = left >= 4 ? reader.readU16() : 0;
    if (left < 4)
        reader.setOverrun();
    thread.player()->setMaxRecursionDepth(depth);
    thread.player()->setScriptTimeLimitFromMovie(seconds * 1000);
}

// The first movie to carry the tag decides which kind of movie the debugger serves; later tags count
// only in movies of that kind.
void enableDebugger2(ScriptThread& thread)
{
    CorePlayer* player = thread.player();
    int32_t kind = thread.movie()->isBytecodeContent() ? 1 : 0;
    if (player->debuggerMode() == 2)
        player->setDebuggerMode(kind);
    else if (player->debuggerMode() != kind)
        return;
    TagReader& reader = thread.reader();
    reader.readU16();
    if (TelemetryFront* telemetry = player->telemetryFront())
        telemetry->emitMetric(".swf.debug", 1);
    char* digest = reader.readStringCopy();
    PlayerDebugger* debugger = player->playerDebugger();
    if (digest && reader.checkInsideTag() && isRootTimeline(thread) && debugger && !debugger->isEnabled())
        debugger->enableWithPassword(digest);
    tbgc::sysFree(digest);
}

void debugId(ScriptThread& thread)
{
    uint8_t id[16] = {};
    TagReader& reader = thread.reader();
    if (bytesLeft(reader) < static_cast<int32_t>(sizeof(id))) {
        reader.setOverrun();
        return;
    }
    reader.readBytes(id, sizeof(id));
    if (reader.overrun())
        return;
    thread.movie()->setDebugId(id);
    if (PlayerDebugger* debugger = thread.player()->playerDebugger())
        debugger->movieDebugIdChanged();
}

void enableTelemetry(ScriptThread& thread)
{
    TelemetryFront* telemetry = thread.player()->telemetryFront();
    bool root = isRootTimeline(thread);
    if (!root && telemetry)
        telemetry->emitTextMetric(".tlm.detailedMetrics.error", "EnableTelemetry tag on child SWF was ignored");
    TagReader& reader = thread.reader();
    reader.readU16();
    if (!reader.checkInsideTag())
        return;
    TelemetryFront::Digest digest {};
    bool hasDigest = false;
    int32_t left = reader.tagEnd() - reader.position();
    if (left > 0) {
        // A digest of another length than 32 bytes is ignored.
        if (left != static_cast<int32_t>(digest.size()))
            return;
        reader.readBytes(digest.data(), left);
        hasDigest = true;
    }
    if (reader.overrun() || !root || !telemetry || !telemetry->isActive())
        return;
    telemetry->enableDetailedMetrics(hasDigest ? &digest : nullptr);
}

} // namespace

bool handleAttributeTag(ScriptThread& thread, int32_t code)
{
    if (!thread.movie() || !thread.player())
        return false;
    switch (code) {
    case kFileAttributes:
        fileAttributes(thread);
        return true;
    case kScriptLimits:
        scriptLimits(thread);
        return true;
    case kEnableDebugger2:
        enableDebugger2(thread);
        return true;
    case kDebugId:
        debugId(thread);
        return true;
    case kEnableTelemetry:
        enableTelemetry(thread);
        return true;
    default:
        return false;
    }
}

} // namespace tapestry
