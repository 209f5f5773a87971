#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <string>
#include <vector>

namespace tapestry {

namespace {

enum ObjectMethod : int32_t {
    kWatch = 0,
    kUnwatch = 1,
    kAddProperty = 2,
    kValueOf = 3,
    kToString = 4,
    kHasOwnProperty = 5,
    kIsPrototypeOf = 6,
    kPropertyIsEnumerable = 7,
    kRegisterClass = 8,
    kObjectConstructor = 9,
    kCall = 10,
    kApply = 11,
    kBroadcastMessage = 12,
};

bool isNullish(ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    return plain.isUndefined() || plain.bits() == ScriptAtom::kNull;
}

bool isPrimitive(ScriptAtom value)
{
    int32_t kind = value.unboxed().kind();
    return kind != ScriptAtom::kObject && kind != ScriptAtom::kMovieClip;
}

// The object standing for a value: an object itself, a clip's peer, a primitive's wrapper.
ScriptAtom objectOfValue(ClassicPlayer& player, ScriptAtom value)
{
    ScriptObject* object = scriptAtomToObject(player, value);
    return object ? objectAtom(object) : ScriptAtom();
}

// An argument replaced by the object standing for it when it is a primitive other than null and
// undefined (the call holds one reference on each argument).
void primitiveToObject(NativeCallInfo* info, int32_t index)
{
    ScriptAtom& arg = info->args[index];
    if (isPrimitive(arg) && !isNullish(arg))
        arg.assign(objectOfValue(*info->player, arg));
}

// An object argument replaced by its text.
void objectToString(NativeCallInfo* info, int32_t index)
{
    ScriptAtom& arg = info->args[index];
    if (arg.unboxed().kind() != ScriptAtom::kObject)
        return;
    ScriptAtom text;
    text.setStringRep(scriptAtomToStringObject(*info->player, arg));
    arg.assign(text);
}

void valueToString(NativeCallInfo* info, int32_t index)
{
    ScriptAtom text;
    text.setStringRep(scriptAtomToStringObject(*info->player, info->args[index]));
    info->args[index].assign(text);
}

// The interned name of a value's text.
StringRep16* nameOf(ClassicPlayer& player, ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    if (plain.tag() == ScriptAtom::kKind5)
        return static_cast<StringRep16*>(plain.getPointer());
    StringRep16* text = scriptAtomToStringObject(player, plain);
    return text ? player.classic().names.intern(text->chars(), text->length()) : nullptr;
}

// The conversions that come before anything else, because they may run script code.
void prepareArguments(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (isPrimitive(info->thisAtom) && !isNullish(info->thisAtom))
        info->thisAtom = objectOfValue(player, info->thisAtom);
    const int32_t argc = info->argc;
    switch (info->methodIndex) {
    case kWatch:
        if (argc >= 2) {
            objectToString(info, 0);
            primitiveToObject(info, 1);
        }
        break;
    case kUnwatch:
    case kBroadcastMessage:
        if (argc >= 1)
            objectToString(info, 0);
        break;
    case kAddProperty:
        if (argc >= 3) {
            objectToString(info, 0);
            primitiveToObject(info, 1);
            primitiveToObject(info, 2);
        }
        break;
    case kHasOwnProperty:
    case kPropertyIsEnumerable:
        if (argc >= 1)
            valueToString(info, 0);
        break;
    case kIsPrototypeOf:
    case kObjectConstructor:
        if (argc >= 1)
            primitiveToObject(info, 0);
        break;
    case kRegisterClass:
        if (argc >= 2 && (isNullish(info->args[1]) || isCallable(info->args[1].unboxed()))) {
            valueToString(info, 0);
            if (!isNullish(info->args[1]))
                info->args[1].assign(objectOfValue(player, info->args[1]));
        }
        break;
    case kCall:
    case kApply: {
        ScriptObject* self = objectOf(info->thisAtom);
        if (self && self->isFunction() && argc >= 1) {
            primitiveToObject(info, 0);
            if (info->methodIndex == kApply && argc >= 2)
                primitiveToObject(info, 1);
        }
        break;
    }
    default:
        break;
    }
}

// Pushes the arguments from the second on, last first; their count.
int32_t pushRestArguments(NativeCallInfo* info)
{
    MarloweStack& stack = info->player->classic().stack;
    for (int32_t i = info->argc - 1; i >= 1; --i)
        stack.push(info->args[i]);
    return info->argc > 0 ? info->argc - 1 : 0;
}

void callOrApply(NativeCallInfo* info, ScriptObject* function)
{
    ClassicPlayer& player = *info->player;
    ClassicState& state = player.classic();
    ScriptObject* self = info->argc > 0 ? scriptAtomToObject(player, info->args[0]) : nullptr;
    if (!self)
        self = getGlobalObject(player, true);
    if (!self || !player.canScriptAccess(self))
        return;
    int32_t count = 0;
    if (info->methodIndex == kCall) {
        count = pushRestArguments(info);
    } else if (ScriptObject* list = info->argc > 1 ? scriptAtomToObject(player, info->args[1]) : nullptr) {
        int32_t length = list->getLength();
        for (int32_t i = length - 1; i >= 0; --i) {
            ScriptAtom element;
            list->getElement(i, &element);
            state.stack.push(element);
        }
        count = length > 0 ? length : 0;
    }
    callFunctionAndRunActions(player, self, nullptr, nullptr, count, false, function);
    info->result.assign(state.stack.pop());
}

void broadcast(NativeCallInfo* info, ScriptObject* self)
{
    ClassicPlayer& player = *info->player;
    ClassicState& state = player.classic();
    ScriptAtom listenersValue;
    if (!getMemberOf(player, self, state.intern("_listeners"), &listenersValue))
        return;
    ScriptObject* listeners = scriptAtomToObject(player, listenersValue);
    if (!listeners || info->argc < 1)
        return;
    StringRep16* message = nameOf(player, info->args[0]);
    if (!message)
        return;
    auto callListener = [&](ScriptAtom element) {
        ScriptObject* listener = scriptAtomToObject(player, element);
        if (!listener)
            return;
        int32_t count = pushRestArguments(info);
        callFunctionAndRunActions(player, listener, nullptr, message, count, false, nullptr);
        state.stack.pop();
        info->result.setBoolean(true);
    };
    if (player.contentVersion() >= 7) {
        // A private copy: listeners added or removed meanwhile do not move the current one.
        int32_t length = listeners->getLength();
        std::vector<ScriptAtom> copy(static_cast<size_t>(length > 0 ? length : 0));
        for (int32_t i = 0; i < length; ++i) {
            ScriptAtom element;
            listeners->getElement(i, &element);
            copy[static_cast<size_t>(i)].assign(element);
        }
        for (ScriptAtom& element : copy)
            callListener(element);
        for (ScriptAtom& element : copy)
            element.release();
        return;
    }
    for (int32_t i = 0; i < listeners->getLength(); ++i) {
        ScriptAtom element;
        listeners->getElement(i, &element);
        callListener(element);
    }
}

bool ownMemberWithout(NativeCallInfo* info, ScriptObject* self, uint16_t attribute)
{
    if (info->argc < 1)
        return false;
    std::string name = utf8TextOf(info->args[0].unboxed());
    MemberSlot* slot = self->findMemberByName(name.c_str());
    return slot && !(slotAttributes(*slot) & attribute);
}

} // namespace

void objectClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    prepareArguments(info);
    if (info->methodIndex == kObjectConstructor && !info->isConstruct) {
        if (info->argc > 0 && !isNullish(info->args[0]))
            info->result.assign(objectOfValue(player, info->args[0]));
        else
            info->result.setNewObject(player);
        return;
    }
    ScriptObject* self = scriptAtomToObject(player, info->thisAtom);
    if (!self || info->methodIndex < 0 || info->methodIndex > kBroadcastMessage)
        return;
    const int32_t argc = info->argc;
    switch (info->methodIndex) {
    case kWatch: {
        bool watched = false;
        if (argc >= 2) {
            ScriptAtom name = info->args[0].unboxed();
            bool isText = name.kind() == ScriptAtom::kString || name.kind() == ScriptAtom::kKind5;
            watched = isText
                && self->watch(nameOf(player, name), info->args[1].unboxed(), argc >= 3 ? info->args[2] : ScriptAtom());
        }
        info->result.setBoolean(watched);
        return;
    }
    case kUnwatch:
        info->result.setBoolean(argc >= 1 && self->unwatch(nameOf(player, info->args[0])));
        return;
    case kAddProperty:
        info->result.setBoolean(argc >= 3
            && self->addProperty(nameOf(player, info->args[0]), info->args[1].unboxed(), info->args[2].unboxed(), 0));
        return;
    case kValueOf:
        info->result.assign(info->thisAtom);
        return;
    case kToString:
        info->result.setStringFromChars(
            player, self->isFunction() ? "[type Function]" : "[object Object]", player.contentVersion());
        return;
    case kHasOwnProperty:
        info->result.setBoolean(ownMemberWithout(info, self, kHiddenFrom6));
        return;
    case kPropertyIsEnumerable:
        info->result.setBoolean(ownMemberWithout(info, self, kDontEnum));
        return;
    case kIsPrototypeOf: {
        ScriptObject* other = argc >= 1 ? scriptAtomToObject(player, info->args[0]) : nullptr;
        bool found = false;
        for (int32_t steps = 0; other && steps < kMaxPrototypes && !found; ++steps) {
            other = other->getProto();
            found = other == self;
        }
        info->result.setBoolean(found);
        return;
    }
    case kRegisterClass: {
        bool registered = false;
        if (argc >= 2 && (isNullish(info->args[1]) || isCallable(info->args[1].unboxed()))) {
            std::string symbol = utf8TextOf(info->args[0].unboxed());
            ScriptObject* constructor = isNullish(info->args[1]) ? nullptr : objectOf(info->args[1].unboxed());
            registered = registerClass(player, symbol.c_str(), constructor);
        }
        info->result.setBoolean(registered);
        return;
    }
    case kObjectConstructor:
        if (isPlainObject(self) && argc >= 1 && !isNullish(info->args[0]))
            info->thisAtom = objectOfValue(player, info->args[0]);
        return;
    case kCall:
    case kApply:
        if (self->isFunction())
            callOrApply(info, self);
        return;
    case kBroadcastMessage:
        broadcast(info, self);
        return;
    default:
        return;
    }
}

} // namespace tapestry
