#include "runtime/movie/ActionList.h"
#include "runtime/movie/ClipActions.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagReader.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

namespace {

// The transitions of the button state machine, by type: the state they lead to, the clip event a
// sprite acting as a button receives, and the button-sound entry they play (-1 none).
struct Transition {
    int32_t newState;
    uint32_t clipEvent;
    int32_t soundEntry;
};
constexpr Transition kTransitions[9] = {
    { 2, 0x2000, 1 }, // idle to over-up: roll over
    { 1, 0x4000, 0 }, // over-up to idle: roll out
    { 3, 0x400, 2 }, // over-up to over-down: press
    { 2, 0x800, 3 }, // over-down to over-up: release
    { 4, 0x10000, -1 }, // over-down to out-down: drag out
    { 3, 0x8000, -1 }, // out-down to over-down: drag over
    { 1, 0x1000, 0 }, // out-down to idle: release outside
    { 3, 0x8000, 1 }, // idle to over-down, as a menu: drag over
    { 1, 0x10000, 0 }, // over-down to idle, as a menu: drag out
};

int32_t bitNumber(uint32_t bit)
{
    int32_t n = 0;
    while (bit > 1) {
        bit >>= 1;
        ++n;
    }
    return n;
}

// A reader over part of a character's tag body; false when the movie's bytes are not there.
bool attachCharacterData(TagReader& reader, const SCharacter* character, int32_t position, int32_t length)
{
    const uint8_t* data = character->owner ? character->owner->movieData() : nullptr;
    if (!data || position <= 0 || length <= 0)
        return false;
    reader.attach(data, position, position + length);
    return true;
}

// The frame label a hosted sprite-button goes to for a transition.
const char* frameLabelOf(int32_t type, bool menu)
{
    switch (type) {
    case 2:
    case 5:
    case 7:
        return "_down";
    case 0:
    case 3:
        return "_over";
    case 1:
    case 6:
    case 8:
        return "_up";
    case 4:
        return menu ? "_up" : "_over";
    default:
        return nullptr;
    }
}

// Queues the older-model actions of a button character whose condition word the predicate accepts
// (the actions of a first-form button count as those of a release, type 3); true when any was.
template <class Accept> bool queueButtonActionsWhere(ScriptThread& thread, SCharacter* character, Accept accept)
{
    TimelineHost* host = thread.host();
    ActionList* list = host ? host->actionList() : nullptr;
    if (!list)
        return false;
    TagReader reader;
    if (!attachCharacterData(reader, character, character->dataPosition, character->dataLength))
        return false;
    const int32_t start = character->dataPosition;
    const int32_t end = start + character->dataLength;
    SecurityContext* context = host->securityContextOf(thread);
    // The records keep the movie's buffer and the position of the actions in it (the reader above
    // is a view over the bytes for this call only).
    MovieDataBuffer* movieBuffer = character->owner->reader().buffer();
    bool queued = false;
    auto queue = [&](int32_t position) {
        queued = true;
        if (position < end)
            list->queueAction(movieBuffer, position, character->dataFileOffset + (position - start), &thread, -1,
                context, character, end - position);
    };
    if (character->tagCode == kDefineButton2) {
        // The offset counts from its own field; each condition record holds its size to the next.
        int32_t offset = reader.readU16();
        if (!offset)
            return false;
        int32_t position = start + offset;
        while (position + 4 <= end) {
            reader.setPosition(position);
            int32_t size = reader.readU16();
            uint32_t conditions = reader.readU16();
            if (accept(conditions))
                queue(position + 4);
            if (!size)
                break;
            position += size;
        }
        return queued;
    }
    if (!accept(1u << 3))
        return false;
    // DefineButton: the actions follow the button records.
    while (true) {
        uint8_t flags = reader.readU8();
        if (!flags || reader.overrun())
            break;
        reader.readU16();
        reader.readU16();
        MATRIX matrix;
        reader.readMatrix(matrix);
        if (reader.overrun())
            return false;
    }
    if (!reader.overrun())
        queue(reader.position());
    return queued;
}

// Queues the older-model actions of a button character bound to the transition type.
void queueButtonActions(ScriptThread& thread, SCharacter* character, int32_t type)
{
    queueButtonActionsWhere(
        thread, character, [type](uint32_t conditions) { return (conditions & (1u << type)) != 0; });
}

// Starts the sound of the button-sound entry (0 to 3) of the character.
void playButtonSound(ScriptThread& thread, SCharacter* character, int32_t entry)
{
    const ButtonData& data = character->kind.button;
    TagReader reader;
    if (!attachCharacterData(reader, character, data.soundPosition, data.soundLength))
        return;
    for (int32_t i = 0; i < entry; ++i) {
        if (reader.readU16())
            reader.readSoundInfo(nullptr);
    }
    if (reader.overrun())
        return;
    int32_t position = reader.position();
    int32_t id = reader.readU16();
    ScriptPlayer* movie = thread.movie();
    SCharacter* sound = id && movie ? movie->findCharacter(id) : nullptr;
    if (!sound || sound->type != SCharacter::kSound || reader.overrun())
        return;
    reader.setPosition(position);
    // Every button's sounds take the player's button sound transform.
    CorePlayer* player = thread.player();
    thread.startSound(reader, nullptr, -1, 0, 0, player ? &player->buttonSoundTransform().volume : nullptr);
}

} // namespace

bool SObject::getScriptBoolProperty(const char* name, bool defaultValue) const
{
    NodeScriptObject* object = scriptLink();
    return object ? object->getBoolProperty(name, defaultValue) : defaultValue;
}

bool SObject::isTrackAsMenu() const
{
    if (m_kind == SCharacter::kButton && m_character && m_character->tagCode == kDefineButton2
        && (m_character->kind.button.flags & 1))
        return true;
    return getScriptBoolProperty("trackAsMenu", false);
}

void SObject::runButtonActions(DisplayList* displayList, SObject* node, int32_t type)
{
    if (!node || type < 0 || type > 8)
        return;
    StageHost* host = displayList ? displayList->host() : nullptr;
    const Transition& transition = kTransitions[type];
    bool hosted = host && host->isHosted(*node);
    ScriptThread* timeline = node->thread();

    if (node->kind() == SCharacter::kSprite || node->kind() == SCharacter::kMovieCopy) {
        if (!timeline)
            return;
        if (!hosted) {
            timeline->fireClipEvent(transition.clipEvent, 0, type >= 7, false, nullptr);
        } else if (node->wantsButtonEvents()) {
            const char* label = frameLabelOf(type, node->isTrackAsMenu());
            int32_t frame = label ? timeline->findFrameLabel(label, 0, 0) : -1;
            if (frame >= 0)
                timeline->gotoAndStop(frame);
        }
        return;
    }

    SCharacter* character = node->character();
    ScriptPlayer* movie = node->movie();
    if (node->kind() != SCharacter::kButton || !character || !movie)
        return;
    if (!hosted && character->dataLength > 0)
        queueButtonActions(*movie, character, type);
    if (!hosted && timeline && node->getVersion() >= 6 && timeline->host() && timeline->host()->hasScriptPeer(*timeline)
        && (timeline->host()->eventHandlerMask(*timeline) & transition.clipEvent)) {
        if (ActionList* list = timeline->host()->actionList())
            list->queueAction(nullptr, 0, 0, timeline, bitNumber(transition.clipEvent),
                timeline->host()->securityContextOf(*timeline), nullptr, 0);
    }
    if (transition.soundEntry >= 0 && character->kind.button.soundPosition)
        playButtonSound(*movie, character, transition.soundEntry);
}

// ---- Key actions ----

namespace {

// Queues the key actions of the node for the code; the timeline whose host then runs them.
ScriptThread* queueKeyActions(SObject* node, int32_t keyCode)
{
    ScriptPlayer* movie = node->movie();
    if (!movie || movie->isBytecodeContent())
        return nullptr;
    if (node->kind() == SCharacter::kButton) {
        SCharacter* character = node->character();
        if (!character || character->tagCode != kDefineButton2 || character->dataLength <= 0)
            return nullptr;
        // The second condition byte holds the key code in its upper seven bits.
        auto forKey = [keyCode](uint32_t conditions) {
            uint32_t key = conditions >> 8;
            return key > 1 && static_cast<int32_t>(key >> 1) == keyCode;
        };
        return queueButtonActionsWhere(*movie, character, forKey) ? movie : nullptr;
    }
    ScriptThread* timeline = node->thread();
    if (!timeline || !node->wantsButtonEvents())
        return nullptr;
    return (timeline->fireClipEvent(ClipActions::kKeyPress, keyCode, true, false, nullptr) & 1) ? timeline : nullptr;
}

ScriptThread* firstKeyActions(SObject* node, int32_t keyCode)
{
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (ScriptThread* queued = queueKeyActions(child, keyCode))
            return queued;
        if (ScriptThread* queued = firstKeyActions(child, keyCode))
            return queued;
    }
    return nullptr;
}

} // namespace

bool DisplayList::runButtonKeyActions(int32_t keyCode)
{
    ScriptThread* queued = m_root ? firstKeyActions(m_root, keyCode) : nullptr;
    if (!queued)
        return false;
    if (TimelineHost* host = queued->host(); host && host->actionList())
        host->runActionsNow(*host->actionList());
    return true;
}

// ---- Tracking ----

bool DisplayList::updateButtonTracking(SObject* target, bool pressed, bool secondPointer)
{
    SObject* p = target;
    if (p && p->movie() && p->movie()->isBytecodeContent() && !SObject::isAncestorOf(m_root, p))
        return false;
    int32_t index = secondPointer && m_player && m_player->getContentVersion() > 8 ? 1 : 0;
    ButtonTracker& tracker = m_trackers[index];
    // The tracked button died (its node was destroyed or removed).
    if (!tracker.button && tracker.state != 1) {
        tracker.state = 1;
        tracker.clear();
    }
    bool transitioned = false;
    // A second round lets the pointer leave one button and enter another in one call.
    for (int32_t round = 0; round < 2; ++round) {
        SObject* r = tracker.button;
        bool ran = true;
        switch (tracker.state) {
        case 1:
            if (p && (!pressed || p->isTrackAsMenu()))
                setButtonTransition(p, pressed ? 7 : 0, index);
            else
                ran = false;
            break;
        case 2:
            if (p != r || pressed)
                setButtonTransition(r, p == r ? 2 : 1, index);
            else
                ran = false;
            break;
        case 3:
            if (p == r) {
                if (!pressed)
                    setButtonTransition(r, 3, index);
                else
                    ran = false;
            } else {
                setButtonTransition(r, r->isTrackAsMenu() ? 8 : 4, index);
            }
            break;
        case 4:
            if (p != r) {
                if (!pressed)
                    setButtonTransition(r, 6, index);
                else
                    ran = false;
            } else {
                setButtonTransition(r, 5, index);
            }
            break;
        default:
            ran = false;
        }
        if (!ran)
            break;
        transitioned = true;
        if (tracker.button || !p || !p->getScriptBoolProperty("enabled", true))
            break;
    }
    return transitioned;
}

int32_t DisplayList::adoptTrackedButton(SObject* node)
{
    for (ButtonTracker& tracker : m_trackers) {
        if (tracker.parentKey != ButtonTracker::kNoParent && tracker.parentKey == ButtonTracker::keyOf(node->parent())
            && tracker.depth == static_cast<int16_t>(node->depth()) && tracker.character == node->character()
            && tracker.ratio == node->morphRatio()) {
            tracker.button = node;
            return tracker.state;
        }
    }
    return 1;
}

void DisplayList::setButtonTransition(SObject* button, int32_t type, int32_t trackerIndex)
{
    if (!button || (button->flags() & SObject::kDestroyed) || type < 0 || type > 8 || !m_host->hasViewClient())
        return;
    ButtonTracker& tracker = m_trackers[trackerIndex & 1];
    const ButtonTracker& other = m_trackers[(trackerIndex & 1) ^ 1];
    bool enabled = button->getScriptBoolProperty("enabled", true);
    tracker.state = kTransitions[type].newState;
    if (enabled) {
        if (button == tracker.button && button->getVersion() > 8) {
            // While the other pointer holds a button down, this one changes no state.
            bool free = other.state != 3;
            switch (type) {
            case 2:
            case 3:
            case 4:
            case 5:
            // A release outside ends the press: the button shows its up state again, as it would at
            // any other release, or it would keep the over state the pointer left it in.
            case 6:
            case 7:
                if (free) {
                    SObject::setButtonState(m_player, button, tracker.state, 0);
                    SObject::runButtonActions(this, button, type);
                }
                break;
            case 8:
                if (free) {
                    SObject::setButtonState(m_player, button, 2, 0);
                    SObject::runButtonActions(this, button, 3);
                }
                break;
            default:
                break;
            }
        } else {
            SObject::setButtonState(m_player, button, tracker.state, 0);
            SObject::runButtonActions(this, button, type);
        }
    } else {
        tracker.state = 1;
        SObject::setButtonState(m_player, button, 1, 0);
    }
    if (tracker.state == 1) {
        tracker.clear();
        return;
    }
    tracker.button = button;
    tracker.parentKey = ButtonTracker::keyOf(button->parent());
    tracker.character = button->character();
    tracker.depth = static_cast<int16_t>(button->depth());
    tracker.ratio = button->morphRatio();
}

} // namespace tapestry
