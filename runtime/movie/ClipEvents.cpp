// Clip events of a timeline: once-per-frame and repeating events, clip actions, the button frame
// labels of clips used as buttons and the older model's handler calls.

#include "runtime/movie/ClipEvents.h"

#include "runtime/movie/ActionList.h"
#include "runtime/movie/ClipActions.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TimelineHost.h"

#include <cstdint>

namespace tapestry {

namespace {

constexpr uint32_t kLoad = 0x1;
constexpr uint32_t kEnterFrame = 0x2;
constexpr uint32_t kData = 0x100;
constexpr uint32_t kInitialize = 0x200;
constexpr uint32_t kKeyDown = 0x40;
constexpr uint32_t kKeyUp = 0x80;
constexpr uint32_t kConstruct = 0x40000;
// Delivered at most once a frame: load, enter frame, unload, data, initialize, construct.
constexpr uint32_t kOncePerFrame = 0x40307;
// Events up to bit 21 are delivered.
constexpr uint32_t kKnownEvents = 0x3FFFFF;

} // namespace

// fireClipEvent passes the event's bit index as the transition: flag 0x400 has index 10 and so
// selects "_down".
const char* buttonStateSuffix(int32_t transition, bool up)
{
    switch (transition) {
    case 10:
    case 15:
        return "_down";
    case 11:
    case 13:
        return "_over";
    case 12:
    case 14:
        return "_up";
    case 16:
        return up ? "_up" : "_over";
    default:
        return nullptr;
    }
}

int isKnownEventCode(int32_t code) { return (code >= 0 && code <= 16) || code == 18 ? 1 : 0; }

int32_t ScriptThread::fireClipEvent(uint32_t bit, int32_t argument, bool keyOrButton, bool init, ActionList* list)
{
    ScriptPlayer* movie = m_movie;
    // For bytecode content, events other than load and data stop here, before the state word is
    // touched.
    if (movie && movie->isBytecodeContent() && bit != kLoad && bit != kData)
        return 0;
    // Enter frame opens a new frame: clearing the state before the once-per-frame test lets the
    // other such events fire again, and enter frame itself pass.
    if (bit == kEnterFrame)
        m_clipEventState = 0;
    if (bit & ~kKnownEvents)
        return 0;
    if (bit & kOncePerFrame) {
        if (m_clipEventState & bit)
            return 0;
    }
    m_clipEventState |= bit;

    int32_t result = 0;
    // Clip actions run for content of any version; the label jump and handler call below need
    // version 6, and a timeline without a movie counts as version 0.
    if (m_clipActions)
        result = m_clipActions->runClipActions(bit, argument, init, list);
    int32_t version = movie ? movie->getVersion() : 0;
    if (version <= 5)
        return result;
    int32_t index = clipEventIndex(bit);
    if (index < 0)
        return result;
    if (const char* label = buttonStateSuffix(index, keyOrButton)) {
        int32_t frame = findFrameLabel(label, 0, 0);
        if (frame >= 0)
            gotoAndStop(frame);
    }

    // Load is queued without asking for a handler; other events need a script peer whose handler
    // mask has the bit, and key down and key up also need key focus when there is a host.
    bool runs = bit == kLoad;
    if (m_host && m_host->hasScriptPeer(*this))
        runs = runs || (m_host->eventHandlerMask(*this) & bit);
    if (runs && (bit == kKeyDown || bit == kKeyUp) && m_host && !m_host->hasKeyFocus(*this))
        runs = false;
    if (!runs)
        return result;
    ActionList* target = list;
    if (!target && m_host)
        target = bit == kInitialize ? m_host->initializeActionList() : m_host->actionList();
    if (!target)
        return result;
    // Without a buffer, the entry carries the event index in place of a position in the data.
    target->queueAction(
        nullptr, 0, 0, this, index, m_host ? m_host->securityContextOf(*this) : nullptr, nullptr, INT32_MAX);
    return 1;
}

void ScriptThread::fireConstructEvent()
{
    // The local list keeps construct actions off the host's own lists, so they run here at once
    // instead of waiting behind what is already queued.
    ActionList list;
    fireClipEvent(kConstruct, 0, false, false, &list);
    if (list.head() && m_host)
        m_host->runActionsNow(list);
}

} // namespace tapestry
