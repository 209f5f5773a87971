// The tags that connect a movie to the two script models: bytecode blocks and symbol classes run at
// the frame's ShowFrame, init actions, exported and imported symbols, and the scene table.

#include "runtime/movie/ScriptTags.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/ActionList.h"
#include "runtime/movie/LoaderNative.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SceneData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace tapestry {

namespace {

// The limit applies to importAssets calls active at the same time on one player: the count lives
// in the player, so it spans its movies.
constexpr int32_t kMaxImportNesting = 32;

// A bytecode body is loaded only in the reference-stub form: empty, or starting with four zero bytes
// (version 0.0), which names a block compiled into the program.
bool isReferenceStub(const uint8_t* body, int32_t length)
{
    if (length == 0)
        return true;
    // The length is tested first, so the four bytes are read only when they exist. A body of one
    // to three bytes is therefore no stub.
    return length >= 4 && body[0] == 0 && body[1] == 0 && body[2] == 0 && body[3] == 0;
}

// Gives the characters of an older-model movie their export names. An id without a character is
// passed over, and a cut tag ends the loop but keeps the names already set.
void exportAssets(ScriptThread& thread)
{
    ScriptPlayer* movie = thread.movie();
    if (movie->isBytecodeContent())
        return;
    TagReader& reader = thread.reader();
    int32_t count = reader.readU16();
    for (int32_t i = 0; i < count && reader.checkInsideTag(); ++i) {
        int32_t id = reader.readU16();
        const char* name = reader.readString();
        // Tested again after the reads, because the id or the name itself may have run past the
        // end of the tag.
        if (!name || !reader.checkInsideTag())
            break;
        if (SCharacter* character = movie->findCharacter(id))
            movie->setExportName(character, name);
    }
}

// Finds or starts loading the movie that the import names, then records the import as pending on
// the importing movie. Both import tags come through here; they differ in the version check and in
// the two bytes that ImportAssets2 has after its URL.
void importAssets(ScriptThread& thread, int32_t code)
{
    ScriptPlayer* movie = thread.movie();
    CorePlayer* player = thread.player();
    TimelineHost* host = thread.host();
    // The older tag counts up to content version 7; from version 8 on it is ignored.
    if (code == kImportAssets && movie->contentVersion() > 7)
        return;
    int32_t& nesting = player->importNesting();
    // The increment takes place whatever the outcome, so this exit has to undo it. Counts 0 to 31
    // pass, and a call that finds 32 is turned away.
    if (nesting++ >= kMaxImportNesting || !host) {
        --nesting;
        return;
    }
    TagReader& reader = thread.reader();
    // Noted before the URL is read, so that the pending copy made below holds the tag from its URL
    // to its end.
    const uint8_t* body = reader.data() + reader.position();
    char* url = reader.readStringCopy();
    if (url && *url && reader.checkInsideTag() && host->checkNavigationUrl(thread, url)) {
        const uint8_t* end = reader.data() + reader.tagEnd();
        ScriptPlayer* loaded = host->findLoadedMovie(thread, url);
        int32_t layer = -1;
        if (loaded) {
            layer = loaded->layerNumber();
        } else if (code == kImportAssets) {
            layer = host->loadMovieForImport(thread, url, nullptr, nullptr);
        } else if (reader.readU8() != 0) {
            // The first byte after the URL has to be nonzero for a load to start; otherwise the
            // layer stays -1 and nothing becomes pending. This second byte is read and dropped.
            reader.readU8();
            ScriptPlayer* target = movie->isBytecodeContent() ? movie : nullptr;
            layer = host->loadMovieForImport(thread, url, movie->url().url(), target);
        }
        // Without a movie to wait for, nothing is pending and the tag loop goes on.
        if (layer >= 0) {
            movie->setPendingImportCopy(body, end, static_cast<uint8_t>(code));
            movie->setPendingImportLayer(layer);
            // A movie that was already loaded, with its own imports resolved, can be bound at
            // once. The pending layer is read again afterwards, so actions are parked only if the
            // import is still open.
            if (loaded && loaded->isLoadComplete() && loaded->importsResolved())
                movie->beginImportBinding(loaded);
            // The timeline's queued actions wait for the import.
            if (movie->pendingImportLayer() >= 0)
                host->parkActions(thread);
        }
    }
    // The URL is this function's own copy. No path returns between reading it and this point, so
    // the copy and the nesting count are both given back here.
    tbgc::sysFree(url);
    --nesting;
}

// The scene and label counts may not exceed the bytes loaded after them; a violation or a cut tag
// aborts the player and leaves what was read.
void sceneAndFrameLabels(ScriptThread& thread)
{
    ScriptPlayer* movie = thread.movie();
    if (movie->bytecodeBlocked())
        return;
    TagReader& reader = thread.reader();
    auto data = std::make_unique<SceneData>();
    // Signed 64-bit arithmetic lets a 32-bit count compare correctly even when the remainder is
    // negative. It is worked out at each call, so the label count is measured against what the
    // scenes left over.
    auto bytesLeft = [&] { return static_cast<int64_t>(reader.dataLength()) - reader.position(); };
    uint32_t sceneCount = reader.readEncodedU32();
    bool bad = reader.overrun() || sceneCount > bytesLeft();
    for (uint32_t i = 0; i < sceneCount && !bad && reader.checkInsideTag(); ++i) {
        uint32_t offset = reader.readEncodedU32();
        const char* name = reader.readString();
        if (!name || reader.overrun()) {
            bad = true;
            break;
        }
        data->scenes.push_back({ offset, name, 0 });
    }
    // A scene lasts until the next one starts, and the last until the end of the timeline: starts
    // 0 and 10 in a timeline of 25 frames give counts of 10 and 15. The scenes read before a bad
    // entry get their counts too.
    for (size_t i = 0; i < data->scenes.size(); ++i) {
        uint32_t next
            = i + 1 < data->scenes.size() ? data->scenes[i + 1].firstFrame : static_cast<uint32_t>(thread.frameCount());
        data->scenes[i].frameCount = next - data->scenes[i].firstFrame;
    }
    if (!bad) {
        uint32_t labelCount = reader.readEncodedU32();
        bad = reader.overrun() || labelCount > bytesLeft();
        for (uint32_t i = 0; i < labelCount && !bad && reader.checkInsideTag(); ++i) {
            uint32_t frame = reader.readEncodedU32();
            const char* name = reader.readString();
            if (!name || reader.overrun()) {
                bad = true;
                break;
            }
            data->labels.push_back({ frame, name });
        }
    }
    // A loop that stopped because the tag ran out has not set the flag, so that case is caught
    // here.
    if (!reader.checkInsideTag())
        bad = true;
    if (bad && thread.player())
        thread.player()->requestAbort();
    // Stored only with at least one scene; labels alone are dropped with the local data.
    if (!data->scenes.empty())
        thread.setSceneData(std::move(data));
}

} // namespace

// The result tells whether the code belongs to this group, not whether the tag took effect: a
// handler that gives up early still yields true. Without a movie or a player it is false for every
// code.
bool handleScriptTag(ScriptThread& thread, int32_t code)
{
    if (!thread.movie() || !thread.player())
        return false;
    switch (code) {
    case kExportAssets:
        exportAssets(thread);
        return true;
    case kImportAssets:
    case kImportAssets2:
        importAssets(thread, code);
        return true;
    case kDefineSceneAndFrameLabelData:
        sceneAndFrameLabels(thread);
        return true;
    default:
        return false;
    }
}

void handleDoInitAction(ScriptThread& thread)
{
    ScriptPlayer* movie = thread.movie();
    TimelineHost* host = thread.host();
    if (!movie || !thread.player() || !host)
        return;
    TagReader& reader = thread.reader();
    int32_t id = reader.readU16();
    SCharacter* sprite = movie->findCharacter(id);
    // Bit 0 marks a sprite whose init actions were already queued, so meeting the tag again does
    // nothing. The type is tested before the sprite fields are read.
    if (!reader.checkInsideTag() || !sprite || sprite->type != SCharacter::kSprite
        || (sprite->kind.sprite.initActionsRun & 1))
        return;
    ActionList* list = host->initializeActionList();
    if (!list)
        return;
    int32_t position = reader.position();
    // The position is now past the id, at the first action. The last argument is what remains of
    // the timeline's data, not of the tag: position 300 in data ending at 1000 passes 700.
    list->queueAction(reader.buffer(), position, thread.dataFileOffset() + position, &thread, -1,
        host->securityContextOf(thread), nullptr, thread.dataLength() - position);
    // Set only after queueing, so the early exits above leave the sprite open for a later try.
    sprite->kind.sprite.initActionsRun |= 1;
}

void ScriptThread::setSceneData(std::unique_ptr<SceneData> data) { m_sceneData = std::move(data); }

// Walks the same tags twice, so that the blocks are loaded before any symbol class is bound,
// whatever their order within the frame. The scripts run last, once the names have their classes.
void ScriptThread::runPendingBytecode()
{
    int32_t first = m_firstPendingBytecodeTag;
    // Cleared before any work, so a call made while the blocks load does not start on the same
    // tags again.
    m_firstPendingBytecodeTag = -1;
    if (first == -1 || !m_movie || !m_movie->isBytecodeContent() || !m_host)
        return;
    // The decoding counts under its own sampler frame and telemetry span.
    std::optional<mvmplus::CallStackNode> decodeFrame;
    if (mvmplus::MvmCore* core = mvmplus::MvmCore::currentCore())
        decodeFrame.emplace(core, mvmplus::pseudoFrameName(core, "[abc-decode]"));
    TelemetrySpan span(m_player ? m_player->telemetry() : nullptr, ".player.abcdecode");
    // Records a tag by its start position and returns false if it was there already. The insertion
    // keeps the vector sorted, as the binary search needs: adding 60 to 40 and 90 gives 40, 60,
    // 90.
    auto markLoaded = [this](int32_t start) {
        auto at = std::lower_bound(m_loadedBytecode.begin(), m_loadedBytecode.end(), start);
        if (at != m_loadedBytecode.end() && *at == start)
            return false;
        m_loadedBytecode.insert(at, start);
        return true;
    };

    // Pass 1: the bytecode blocks of the frame, up to its ShowFrame.
    TagReader walk(m_reader);
    // The walk uses a copy, so the timeline's reader keeps its place; an overrun state carried
    // over from it would make the first block look cut.
    walk.clearOverrun();
    walk.setPosition(first);
    while (true) {
        int32_t code = walk.nextTag(m_dataLength);
        if (code < 0 || code == kEnd || code == kShowFrame)
            break;
        // The code is tested first, so only bytecode tags are recorded. Recording comes before
        // loading, which means a refused block is not tried again on a replay.
        if ((code == kDoAbcDefine || code == kDoAbc) && markLoaded(walk.tagStart())) {
            // Only DoAbc carries flags and a name. The other form keeps 0, so its bit 0 is clear
            // and its scripts are not held back as lazy.
            uint32_t flags = 0;
            if (code == kDoAbc) {
                flags = walk.readU32();
                walk.skipString();
            }
            if (!walk.overrun() && walk.position() <= walk.tagEnd()) {
                const uint8_t* body = walk.data() + walk.position();
                int32_t length = walk.tagEnd() - walk.position();
                if (isReferenceStub(body, length))
                    m_host->loadBytecodeBlock(*this, body, length, !(flags & 1));
                else
                    m_host->uncompiledScript(*this);
            }
            walk.clearOverrun();
        }
        // Continues from the tag's end however much of the body was read, so the next header is
        // found even after a skipped block.
        walk.setPosition(walk.tagEnd());
    }

    // Pass 2: the symbol classes of the frame.
    bool bindingFailed = false;
    bool overrun = false;
    walk.setPosition(first);
    while (!overrun) {
        int32_t code = walk.nextTag(m_dataLength);
        if (code < 0 || code == kEnd || code == kShowFrame)
            break;
        if (code == kSymbolClass && markLoaded(walk.tagStart())) {
            int32_t count = walk.readU16();
            if (!walk.checkInsideTag()) {
                overrun = true;
                if (m_player)
                    m_player->requestAbort();
            }
            for (int32_t i = 0; i < count && !overrun; ++i) {
                int32_t id = walk.readU16();
                const char* name = walk.readString();
                if (!name || !walk.checkInsideTag()) {
                    overrun = true;
                    if (m_player)
                        m_player->requestAbort();
                    break;
                }
                // A failed binding does not end the loop: the remaining classes are still bound,
                // but the queued scripts are not run below.
                if (!m_host->bindSymbolClass(*this, m_movie->findCharacter(id), name))
                    bindingFailed = true;
            }
        }
        walk.setPosition(walk.tagEnd());
    }
    if (!bindingFailed && !overrun)
        m_host->runQueuedScripts(*this);
}

// The frame's bytecode runs before the frame number moves, so during the first frame it still sees
// -1; the increment then makes it 0.
void ScriptThread::showFrame()
{
    runPendingBytecode();
    ++m_currentFrame;
    if (!m_movie)
        return;
    // Frames passed over in a seek queue no construction.
    if (!(m_flags & kSeeking) && m_rootObject && m_movie->isBytecodeContent() && m_host)
        m_host->queueFrameConstruction(*this);
    LoaderNative* loader = m_movie->notifiedLoader();
    if (isMainThread() && !m_movie->isBytecodeContent() && loader && !m_movie->loadInitDelivered()) {
        // Marked before the delivery, so a nested ShowFrame cannot deliver the content a second
        // time.
        m_movie->markLoadInitDelivered();
        loader->deliverContent();
    }
}

} // namespace tapestry
