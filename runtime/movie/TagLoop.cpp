// The tag loop of a timeline: one tag per call, handled by its phase.

#include "runtime/movie/ActionList.h"
#include "runtime/movie/AttributeTags.h"
#include "runtime/movie/ControlTags.h"
#include "runtime/movie/DefinitionTags.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptTags.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/SoundTags.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagDispatch.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CorePlayer.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace tapestry {

namespace {

bool isImageKind(int32_t kind)
{
    return kind == kContentJpeg || kind == kContentPng || kind == kContentGif || kind == kContentJpegXr
        || kind == kContentVtf;
}

} // namespace

bool ScriptThread::isMainThread() const { return m_movie && static_cast<const ScriptThread*>(m_movie) == this; }

int32_t ScriptThread::parseTags()
{
    if (m_flags & kEndReached)
        return kTimelineEnd;
    ScriptPlayer* movie = m_movie;
    if (!movie || !m_player)
        return kNoMovie;
    if (movie->isStopped())
        return kTagWait;
    bool imports = movie->importsResolved();
    if (m_player->abortRequested())
        return kAborting;
    bool streamedSound = movie->requestFlags() & ScriptPlayer::kRequestStreamingSound;
    if (!imports && !streamedSound) {
        if (!(m_flags & kPlaying))
            m_flags |= kGotoPending;
        return kTagWait;
    }
    int32_t bodyLength = 0;
    int32_t code = m_reader.nextTag(m_dataLength, &bodyLength);
    if (code == -2) {
        m_player->requestAbort();
        return kTagMalformed;
    }
    if (code == -1) {
        if (movie->isBytecodeContent() && isImageKind(movie->contentKind()) && (m_flags & kPlaying)
            && m_frameCount - m_currentFrame < 2)
            return kTimelineEnd;
        if (!(m_flags & kPlaying))
            m_flags |= kGotoPending;
        return kTagWait;
    }
    handleTag(code, bodyLength);
    m_reader.setPosition(m_reader.tagEnd());
    if (m_reader.overrun())
        m_player->requestAbort();
    if (m_player->abortRequested()) {
        m_status = kAborting;
        return kAborting;
    }
    return m_status;
}

void ScriptThread::handleTag(int32_t code, int32_t bodyLength)
{
    ScriptPlayer* movie = m_movie;
    bool seeking = m_flags & kSeeking;
    TagPhase phase = tagPhase(code);
    if (phase == TagPhase::PhaseOne) {
        if (code == kEnd) {
            setEmbeddedVideoPlaying(false);
            m_flags |= kEndReached;
            return;
        }
        // The bitmap placement of generated image movies is dispatched with the definitions.
        if (code == kPlaceImage) {
            handleControlTag(*this, code);
            return;
        }
        if (handleFontTag(*this, m_reader, code) || handleSoundDefinitionTag(*this, m_reader, code)
            || defineCharacterFromTag(*this, code) || handleScriptTag(*this, code) || handleAttributeTag(*this, code))
            return;
        if (m_host)
            m_host->defineFromTag(*this, code);
        return;
    }
    if (phase == TagPhase::Ignored)
        return;
    bool definitionsOnlyMain = isMainThread() && movie->isDefinitionsOnly()
        && !(movie->requestFlags() & ScriptPlayer::kRequestStreamingSound);
    bool bytecodeBlock = code == kDoAbcDefine || code == kSymbolClass || code == kDoAbc;
    if (movie->isDefinitionsOnly() && bytecodeBlock && m_firstPendingBytecodeTag == -1)
        m_firstPendingBytecodeTag = m_reader.tagStart();
    // A definitions-only movie binds its symbol classes as it meets them.
    if (definitionsOnlyMain && code == kSymbolClass && m_firstPendingBytecodeTag != -1)
        runPendingBytecode();
    if (definitionsOnlyMain || phase != TagPhase::PhaseTwo)
        return;
    switch (code) {
    case kShowFrame:
        showFrame();
        break;
    case kDoInitAction:
        handleDoInitAction(*this);
        break;
    case kVideoFrame:
        handleVideoFrame(*this);
        break;
    case kFrameLabel: {
        // The label ends at its terminator or, in a damaged tag, at the end of the body.
        m_frameLabelPosition = m_reader.position();
        const char* text = reinterpret_cast<const char*>(m_reader.data() + m_frameLabelPosition);
        m_frameLabelLength
            = static_cast<int32_t>(strnlen(text, static_cast<size_t>(m_reader.tagEnd() - m_frameLabelPosition)));
        break;
    }
    case kDoAction:
        if (!seeking && !movie->isBytecodeContent() && m_host) {
            m_host->uncompiledScript(*this);
            if (ActionList* list = m_host->actionList()) {
                list->queueAction(m_reader.buffer(), m_reader.position(), m_dataFileOffset + m_reader.position(), this,
                    -1, m_host->securityContextOf(*this), nullptr, bodyLength);
            }
        }
        break;
    case kDoAbcDefine:
    case kSymbolClass:
    case kDoAbc:
        if (m_firstPendingBytecodeTag == -1 && !movie->bytecodeBlocked())
            m_firstPendingBytecodeTag = m_reader.tagStart();
        break;
    case kStartSound:
    case kSoundStreamBlock:
    case kStartSound2:
        // A running stream channel's refill scanner starts these in step with the streamed audio.
        if (!seeking && !(m_streamSound && m_streamSound->channel))
            handleSoundTag(*this, code);
        break;
    case kSoundStreamHead:
    case kSoundStreamHead2:
        handleSoundTag(*this, code);
        break;
    case kPlaceObject:
    case kRemoveObject:
    case kPlaceObject2:
    case kRemoveObject2:
    case kSetTabIndex:
    case kPlaceObject3:
    case kPlaceObject4:
        handleControlTag(*this, code);
        break;
    default:
        if (m_host)
            m_host->controlFromTag(*this, code, seeking);
        break;
    }
}

int32_t ScriptThread::runToFrame(int32_t target)
{
    if (m_player && m_player->abortRequested())
        return kAborting;
    if (m_currentFrame >= target)
        return kTagHandled;
    int32_t result = kTagHandled;
    while (m_currentFrame < target) {
        result = parseTags();
        if (result != kTagHandled)
            break;
    }
    if (result == kTagWait && (m_flags & kGotoPending))
        m_pendingGotoFrame = target;
    return result;
}

} // namespace tapestry

namespace tapestry {

template <typename Visit> bool ScriptThread::walkFrameLabels(Visit visit) const
{
    TagReader walk(m_reader);
    walk.setPosition(m_firstTagPosition);
    int32_t frame = 0;
    while (true) {
        int32_t code = walk.nextTag(m_dataLength);
        if (code == -2) {
            if (m_player)
                m_player->requestAbort();
            return false;
        }
        if (code < 0 || code == kEnd)
            return false;
        if (code == kFrameLabel) {
            // The label ends at its terminator or, in a damaged tag, at the end of the body.
            const char* text = reinterpret_cast<const char*>(walk.data() + walk.position());
            std::string_view label(text, strnlen(text, static_cast<size_t>(walk.tagEnd() - walk.position())));
            if (visit(frame, label))
                return true;
        }
        if (code == kShowFrame)
            ++frame;
        walk.setPosition(walk.tagEnd());
    }
}

int32_t ScriptThread::findFrameLabel(const char* name, int32_t firstFrame, int32_t compareMode) const
{
    int32_t found = -1;
    size_t nameLength = std::strlen(name);
    walkFrameLabels([&](int32_t frame, std::string_view text) {
        if (frame < firstFrame)
            return false;
        bool equal = text.size() == nameLength
            && (compareMode == 1 ? strncasecmp(text.data(), name, nameLength) == 0 : text == name);
        if (equal)
            found = frame;
        return equal;
    });
    return found;
}

std::string_view ScriptThread::frameLabelText(int32_t frame) const
{
    std::string_view found;
    walkFrameLabels([&](int32_t labelFrame, std::string_view text) {
        if (labelFrame == frame)
            found = text;
        return labelFrame >= frame;
    });
    return found;
}

std::vector<std::pair<int32_t, std::string>> ScriptThread::frameLabels() const
{
    std::vector<std::pair<int32_t, std::string>> labels;
    walkFrameLabels([&](int32_t frame, std::string_view text) {
        labels.emplace_back(frame, std::string(text));
        return false;
    });
    return labels;
}

bool ScriptThread::runFrameActions(int32_t frameIndex)
{
    if (frameIndex < 0)
        return false;
    TagReader walk(m_reader);
    walk.setPosition(m_firstTagPosition);
    int32_t frame = 0;
    ActionList* list = m_host ? m_host->actionList() : nullptr;
    while (true) {
        int32_t code = walk.nextTag(m_dataLength);
        if (code == -2 && m_player)
            m_player->requestAbort();
        // The end of the data (or damage) before the frame finds nothing; inside it, it ends the frame.
        if (code < 0 || code == kEnd) {
            if (frame < frameIndex)
                return false;
            break;
        }
        if (frame == frameIndex) {
            if (code == kShowFrame)
                break;
            if (code == kDoAction && list) {
                list->queueAction(walk.buffer(), walk.position(), m_dataFileOffset + walk.position(), this, -1,
                    m_host->securityContextOf(*this), nullptr, walk.tagEnd() - walk.position());
            }
        } else if (code == kShowFrame) {
            ++frame;
        }
        walk.setPosition(walk.tagEnd());
    }
    if (list)
        m_host->runActionsNow(*list);
    return true;
}

int32_t ScriptThread::measureTagBlock(const uint8_t* data, int32_t length) const
{
    TagReader walk;
    walk.attach(data, 0, length);
    int32_t available = length < 0 ? MovieDataBuffer::kUnboundedLength : length;
    while (true) {
        int32_t code = walk.nextTag(available);
        if (code < 0) {
            if (m_player)
                m_player->requestAbort();
            return 0;
        }
        walk.setPosition(walk.tagEnd());
        if (code == kEnd)
            return walk.position();
    }
}

} // namespace tapestry
