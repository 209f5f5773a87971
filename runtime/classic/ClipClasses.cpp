/*
 * Gives a display object's script peer its class. bindClipClass fetches the peer, chooses a
 * constructor inside the clip's security context, and then either calls it or, when there is none,
 * runs the construct event and applies the init object. Script run on the way can remove the
 * display object, so the steps after a constructor or an event first check that the peer and its
 * display object still exist.
 */
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"

namespace tapestry {

namespace {

constexpr int32_t kButtonCharacter = 2;
constexpr int32_t kSpriteCharacter = 6;
constexpr int32_t kTextFieldCharacter = 9;
constexpr int32_t kVideoCharacter = 10;
constexpr int32_t kExtendedSpriteCharacter = 97;

bool isClipCharacter(int32_t type) { return type == kSpriteCharacter || type == kExtendedSpriteCharacter; }

// The constructor a newly placed display object's peer is given: a clip's registered class (a
// clip without one only takes the MovieClip class), a named button's, text field's or video's
// global class function. Null when none applies.
ScriptObject* constructorOf(ClassicPlayer& player, void* displayObject, int32_t type, ClipScriptObject* peer)
{
    if (isClipCharacter(type)) {
        const char* linkage = player.clipLinkageName(displayObject);
        ScriptObject* registered
            = linkage && *linkage ? registeredClass(player, player.classic().intern(linkage)) : nullptr;
        // The class is set but null is returned, so no constructor runs for such a clip and
        // bindClipClass takes its construct event path.
        if (!registered)
            setObjectClassByName(player, peer, "MovieClip", false);
        return registered;
    }
    const char* className = type == kButtonCharacter ? "Button"
        : type == kTextFieldCharacter                ? "TextField"
        : type == kVideoCharacter                    ? "Video"
                                                     : nullptr;
    // Without an instance name even a button, text field or video gets no class here.
    if (!className || !player.clipHasInstanceName(displayObject))
        return nullptr;
    ScriptObject* global = getGlobalObject(player, false);
    MemberSlot* slot = global ? global->findMemberByName(className) : nullptr;
    return slot ? objectOf(slot->value) : nullptr;
}

} // namespace

void bindClipClass(ClassicPlayer& player, void* displayObject)
{
    ClipScriptObject* peer = clipPeerOf(player, displayObject, true);
    if (!peer)
        return;
    // Balanced by decrementRef at the end, so no path below may return early.
    peer->incrementRef();
    tbgc::GCWeakRef* alive = tbgc::gcGetWeakRef(peer);
    {
        ClassicPlayer::ContextScope scope(player, player.clipSecurityContext(displayObject));
        int32_t type = player.clipCharacterType(displayObject);
        ScriptObject* constructor = type >= 0 ? constructorOf(player, displayObject, type, peer) : nullptr;
        if (constructor) {
            MarloweStack& stack = player.classic().stack;
            int32_t depth = stack.count();
            callFunctionAndRunActions(player, peer, peer, nullptr, 0, true, constructor, 0, true);
            // Drops whatever the constructor call left on the stack; its result is not used.
            stack.truncate(depth);
            bool exists = alive->get() && peer->getDisplayObject();
            // Bit 0 is onLoad, so a load action is queued only for a peer whose mask has that
            // handler and whose content is not loaded yet.
            if (exists && isClipCharacter(type) && !player.clipContentLoaded(displayObject) && (peer->eventMask() & 1)
                && player.clipHasDisplayList(displayObject))
                player.queueLoadAction(displayObject);
        } else if (alive->get() && peer->getDisplayObject()) {
            player.runConstructEvent(displayObject);
            if (alive->get() && peer->getDisplayObject())
                applyInitObject(player, displayObject);
        }
    }
    peer->decrementRef();
}

} // namespace tapestry
