/*
 * Backs a script button whose four states are display objects, and puts one of them at a time into
 * the button's node as its child. Construction takes the placed node or makes one, and buildStates
 * turns the character's records into the state objects. From then on a switch goes through
 * SObject::setButtonState, which calls back showButtonState to empty the node and insert the
 * object for the new state. setState stores a replacement first and asks for the switch
 * afterwards, so the callback finds the new object. The natives at the end forward script property
 * access to these methods.
 */
#include "runtime/api/natives/SimpleButtonObject.h"

#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/SimpleButton.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/ButtonStates.h"
#include "runtime/movie/ContainerOperations.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <bit>
#include <cstring>
#include <vector>

namespace tapestry {

using mvmplus::Atom;

namespace {

// A state's objects in depth order: a node and the script object made for it (null when its kind has
// none here).
struct StateEntry {
    // Also serves as the sort key while a state's list is built, through its depth.
    SObject* node;
    // When this is null the node is inserted into the state's holder directly, without going
    // through addChild.
    DisplayObject* object;
};

} // namespace

// There are two ways in: a node is already attached because a movie placed the button, or there is
// none and one is made here. A movie that is being aborted gets no further buttons, so that test
// comes before any other work.
SimpleButtonObject::SimpleButtonObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : InteractiveObject(vtable, delegate)
{
    CorePlayer* owner = player();
    if (owner && owner->abortRequested())
        throwInvalidMovie();
    if (SObject* own = node()) {
        // A placed button becomes the property of its name on its parent's script object.
        SObject* parent = own->parent();
        DisplayObject* parentObject = fromNode(parent);
        // A node flagged kAutoNamed, or one with no name, adds no property to the parent.
        if (parentObject && !(own->flags() & DisplayListOperations::kAutoNamed) && own->instanceName())
            toplevel()->setPublicProperty(parentObject->toAtom(), own->instanceName(), toAtom());
        // A script class for buttons tied to a node of another kind means bad movie data: the
        // player is told to abort before the error is thrown, so later constructions stop at the
        // test above.
        if (own->kind() != SCharacter::kButton) {
            if (owner)
                owner->requestAbort();
            throwInvalidMovie();
        }
        buildStates();
        return;
    }
    // Made by script: a node for the button its class or the nearest base class is linked to, whose
    // records give the states, else for the running movie's shared empty button; without a movie, a
    // node of its own with an empty button character. Each starts up.
    ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
    SCharacter* linked = host ? host->characterBoundTo(vtable->traits(), -1) : nullptr;
    // Without a host this is null, and so is a host's failure to give a node; both fall through to
    // the node with the empty character.
    if (SObject* placed = host ? host->newButtonNode(linked) : nullptr) {
        setSObject(placed);
        // State 1 is up. It is set before buildStates, whose last step shows that state.
        placed->setButtonStateBits(1);
        buildStates();
    } else if (SObject* made = createNodeWithEmptyCharacter(SCharacter::kButton)) {
        // No buildStates here: the four states stay null until script assigns them.
        made->setButtonStateBits(1);
    }
}

SimpleButtonObject::~SimpleButtonObject()
{
    for (auto& state : m_states)
        state = nullptr;
}

bool SimpleButtonObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // Tracing can be resumed with a higher cursor. The states are marked in the first step, while
    // the base class gets every step.
    if (cursor == 0) {
        for (auto& state : m_states)
            gc->markObject(state.get());
    }
    return InteractiveObject::gcTrace(gc, cursor);
}

SimpleButtonObject* SimpleButtonObject::fromAtom(Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<SimpleButtonObject*>(mvmplus::atomObject(atom)) : nullptr;
}

// The error text carries the URL of the current security context, or an empty text when there is
// no context or it has no URL.
void SimpleButtonObject::throwInvalidMovie()
{
    SecurityContext* context = securityContext();
    const char* url = context ? context->url().url() : nullptr;
    PlayerToplevel* top = playerToplevel();
    auto* player = dynamic_cast<PlayerMvmCore*>(core());
    player->throwFormattedError(top->apiClass(player->apiLibrary().invalidSwfError), kErrorMovieInvalidData,
        { player->newStringUTF8(url ? url : "", -1) });
}

DisplayObject* SimpleButtonObject::state(State which) const
{
    return dynamic_cast<DisplayObject*>(m_states[which].get());
}

// The 0 for a missing node matches no case in setState, so on a button without a node setState
// just stores the object.
int32_t SimpleButtonObject::buttonState() const
{
    SObject* own = node();
    return own ? own->buttonState() : 0;
}

// Reads the records twice: first to count the objects that may be made, then to make them and sort
// them into one list per state. The lists then become m_states, and the up state is shown. A
// button without a character, movie or record data returns early with its states as they were.
void SimpleButtonObject::buildStates()
{
    SObject* own = node();
    SCharacter* character = own->character();
    ScriptPlayer* movie = own->movie();
    if (!character || !movie || character->dataLength <= 0)
        return;
    CorePlayer* owner = player();
    PlayerToplevel* top = playerToplevel();
    // A record that places the button itself would make it its own descendant.
    auto placedBy = [&](const ButtonRecord& record) -> SCharacter* {
        SCharacter* placed = movie->findCharacter(record.characterId);
        // Null also stands for an id the movie does not know, so both cases are skipped by the
        // same test in each pass.
        return placed == character ? nullptr : placed;
    };
    // The state objects made so far are kept in the collector's stack memory: the lists below are
    // invisible to it, and each construction may collect.
    size_t entries = 0;
    readButtonRecords(character, own->getVersion(), [&](const ButtonRecord& record) {
        if (placedBy(record))
            entries
                += static_cast<size_t>(std::popcount(static_cast<uint32_t>(record.flags & ((1 << kStateCount) - 1))));
    });
    // Its size is fixed here, which is why the counting pass has to come first. The count is an
    // upper bound, since some nodes get no object.
    tbgc::GCStackArray<DisplayObject*> made(core()->gc(), entries);
    size_t madeCount = 0;
    std::vector<StateEntry> lists[kStateCount];
    bool complete = readButtonRecords(character, own->getVersion(), [&](const ButtonRecord& record) {
        SCharacter* placed = placedBy(record);
        if (!placed)
            return;
        // A record used in several states gets a separate node and object for each, because a node
        // has one parent at a time.
        for (int32_t bit = 0; bit < kStateCount; ++bit) {
            if (!(record.flags & (1 << bit)))
                continue;
            SObject* stateNode = makeButtonStateNode(owner, own, placed, record);
            if (!stateNode)
                continue;
            DisplayObject* object = nullptr;
            // A number of 0 means the kind has no default class; the entry then keeps a null
            // object.
            if (uint32_t number = ScriptHost::defaultClassOfKind(placed->type)) {
                mvmplus::ClassClosure* cls = top->apiClass(number);
                // The slot holds the class itself and is not counted as an argument, hence the
                // count of 0 in the call.
                Atom argv[1] = { cls->toAtom() };
                object = DisplayObject::fromAtom(constructForNode(cls, stateNode, 0, argv));
                // Stored at once, before the next construction can trigger a collection.
                if (madeCount < made.size())
                    made[madeCount++] = object;
            }
            // Before the first object of greater depth: equal depths keep record order.
            std::vector<StateEntry>& list = lists[bit];
            auto at = list.begin();
            // Records with depths 5, 2, 5 end up as 2, 5, 5, with the first record's 5 ahead of
            // the third's.
            while (at != list.end() && at->node->depth() <= record.depth)
                ++at;
            list.insert(at, StateEntry { stateNode, object });
        }
    });
    // Tested before m_states is touched, so damaged records leave no half-built set of states.
    if (!complete)
        top->throwVerifyError(mvmplus::kErrorCorruptAbcData);
    mvmplus::ClassClosure* spriteClass = top->apiClass(mvmplus::api::ClassNumber::Sprite);
    for (int32_t bit = 0; bit < kStateCount; ++bit) {
        std::vector<StateEntry>& list = lists[bit];
        // A lone object is the state itself. Any other list, including an empty one or a single
        // node without an object, is wrapped in a Sprite, so each state is non-null after this
        // loop.
        if (list.size() == 1 && list.front().object) {
            m_states[bit] = list.front().object;
            continue;
        }
        Atom argv[1] = { spriteClass->toAtom() };
        auto* holder = DisplayObjectContainer::fromAtom(spriteClass->construct(0, argv));
        // Stored before it is filled, so gcTrace reaches the holder while children are added and
        // later holders are constructed.
        m_states[bit] = holder;
        for (const StateEntry& entry : list) {
            if (entry.object)
                holder->addChild(entry.object);
            else if (holder->node())
                SObject::insertChild(entry.node, holder->node(), holder->node()->childCount(), false);
        }
    }
    // The last argument forces the switch: the state bits may already say 1, and without it
    // nothing would be shown.
    SObject::setButtonState(owner, own, 1, 1);
}

void SimpleButtonObject::setState(State which, DisplayObject* value)
{
    // Has to precede the switches below, because showButtonState reads the object from m_states.
    m_states[which] = value;
    int32_t current = buttonState();
    switch (which) {
    case kUp:
        if (current == 1)
            SObject::setButtonState(player(), node(), 1, 1);
        break;
    case kOver:
        if (current == 2)
            SObject::setButtonState(player(), node(), 2, 1);
        // Over is shown in state 4 too. The state is read again rather than taken from current,
        // since the switch above may have changed it.
        if (buttonState() == 4)
            SObject::setButtonState(player(), node(), 4, 1);
        break;
    case kDown:
        if (current == 3)
            SObject::setButtonState(player(), node(), 3, 1);
        break;
    // The hit test object is not displayed, so storing it is enough.
    default:
        break;
    }
}

void SimpleButtonObject::updateButton() { SObject::setButtonState(player(), node(), 1, 0); }

void SimpleButtonObject::removeChildFromTop(int32_t index, bool events)
{
    SObject* own = node();
    if (!own)
        return;
    // childCount and childAt read the child array, so a stale one is rebuilt before the index is
    // worked out.
    if (own->flags() & SObject::kChildArrayStale)
        own->rebuildChildArray();
    // Index 0 is the topmost child. With 3 children, index 0 gives 2 and index 2 gives 0; index 3
    // gives -1 and index -1 gives 3, and both raise the RangeError.
    int32_t at = own->childCount() - 1 - index;
    if (at < 0 || at >= own->childCount())
        toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    removeObject(player(), own->childAt(at), events);
}

void SimpleButtonObject::showState(DisplayObject* state)
{
    if (!state)
        toplevel()->throwNullArgument("child");
    if (state == this)
        playerToplevel()->throwPlayerError(mvmplus::kClassArgumentError, kErrorAddChildToItself, {});
    SObject* own = node();
    SObject* stateNode = state->node();
    if (!own || !stateNode)
        return;
    // Starts at the button's own node and climbs to the root: inserting one of the button's
    // ancestors below it would close a loop in the tree.
    for (SObject* up = own; up; up = up->parent()) {
        if (up == stateNode)
            playerToplevel()->throwPlayerError(mvmplus::kClassArgumentError, kErrorAddChildToDescendant, {});
    }
    SObject::insertChild(stateNode, own, 0, true);
}

void SimpleButtonObject::showButtonState(int32_t state)
{
    SObject* own = node();
    if (!own)
        return;
    // States 2 and 4 show over, 3 shows down, and any other number shows up.
    DisplayObject* shown = this->state(state == 2 || state == 4 ? kOver : state == 3 ? kDown : kUp);
    mvmplus::ExceptionFrame guard(core());
    try {
        if (own->flags() & SObject::kChildArrayStale)
            own->rebuildChildArray();
        // The count is taken once, so children added by removal handlers cannot prolong the loop.
        for (int32_t count = own->childCount(); count > 0; --count)
            removeChildFromTop(0, true);
        // A null state leaves the button empty once its children are removed.
        if (shown) {
            showState(shown);
            if (auto* container = dynamic_cast<DisplayObjectContainer*>(shown))
                container->restartMovieClips();
        }
        guard.endTryFrame();
    } catch (mvmplus::Exception*) {
        // Handlers and the checks in showState can throw. The exception is reported against this
        // button and does not reach the display list code that asked for the switch.
        guard.beginCatchFrame();
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core()))
            player->handleUncaughtExceptionForObject(core()->currentException(), this);
    }
}

SObject* SimpleButtonObject::stateNode(int32_t state) const
{
    // Numbers 1 to 3 map to kUp, kOver and kDown, so 3 gives index 2. State 4 gets null here,
    // although showButtonState draws it with the over object.
    if (state < 1 || state > 3)
        return nullptr;
    DisplayObject* object = this->state(static_cast<State>(state - 1));
    return object ? object->node() : nullptr;
}

SObject* SimpleButtonObject::hitTestStateNode() const
{
    DisplayObject* object = state(kHitTest);
    return object ? object->node() : nullptr;
}

bool SimpleButtonObject::getBoolProperty(const char* name, bool defaultValue) const
{
    // A button takes "tabEnabled", "useHandCursor" and "enabled" as set unless script cleared them.
    if (std::strcmp(name, "tabEnabled") == 0 || std::strcmp(name, "useHandCursor") == 0
        || std::strcmp(name, "enabled") == 0)
        return InteractiveObject::getBoolProperty(name, true);
    return InteractiveObject::getBoolProperty(name, defaultValue);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::DisplayObject;
using tapestry::SimpleButtonObject;

void SimpleButton__updateButton(SimpleButtonObject* self) { self->updateButton(); }
bool SimpleButton_useHandCursor_get(SimpleButtonObject* self) { return self->useHandCursor(); }
void SimpleButton_useHandCursor_set(SimpleButtonObject* self, bool value)
{
    self->setLegacyButtonProperty(DisplayObject::kUseHandCursor, value);
}
bool SimpleButton_enabled_get(SimpleButtonObject* self) { return self->enabled(); }
void SimpleButton_enabled_set(SimpleButtonObject* self, bool value) { self->setEnabled(value); }
bool SimpleButton_trackAsMenu_get(SimpleButtonObject* self)
{
    tapestry::SObject* node = self->node();
    // Without a node the answer is false.
    return node && node->isTrackAsMenu();
}
void SimpleButton_trackAsMenu_set(SimpleButtonObject* self, bool value)
{
    self->setLegacyButtonProperty(DisplayObject::kTrackAsMenu, value);
}
void SimpleButton_upState_set(SimpleButtonObject* self, DisplayObject* value)
{
    self->setState(SimpleButtonObject::kUp, value);
}
void SimpleButton_overState_set(SimpleButtonObject* self, DisplayObject* value)
{
    self->setState(SimpleButtonObject::kOver, value);
}
void SimpleButton_downState_set(SimpleButtonObject* self, DisplayObject* value)
{
    self->setState(SimpleButtonObject::kDown, value);
}
void SimpleButton_hitTestState_set(SimpleButtonObject* self, DisplayObject* value)
{
    self->setState(SimpleButtonObject::kHitTest, value);
}
// The transform is the player's, shared by every button of it.
tapestry::SoundTransformObject* SimpleButton_soundTransform_get(SimpleButtonObject* self)
{
    tapestry::CorePlayer* player = self->player();
    return tapestry::SoundTransformObject::create(tapestry::PlayerToplevel::of(self),
        player ? player->buttonSoundTransform() : tapestry::SoundTransformRecord {});
}
void SimpleButton_soundTransform_set(SimpleButtonObject* self, tapestry::SoundTransformObject* sndTransform)
{
    // Checked before the player is looked up, so null is an error even for a button without a
    // player.
    if (!sndTransform)
        self->toplevel()->throwNullArgument("sndTransform");
    // Without a player the value is dropped silently.
    if (tapestry::CorePlayer* player = self->player())
        player->buttonSoundTransform() = sndTransform->toRecord();
}

} // namespace mvmplus::api::native
