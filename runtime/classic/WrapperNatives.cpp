/*
 * Runs the native side of the number and boolean wrapper objects, with the method index choosing
 * construction or conversion (2), text (1) or plain value (0). Construction attaches the value to
 * a plain object and changes its kind; the other two methods check that kind before they read the
 * native data, so kind and data must be set together. A number lives in an allocated block with a
 * release callback, a boolean in the data pointer itself. A call that fails its checks leaves the
 * result as it was.
 */
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstdint>

namespace tapestry {

namespace {

// The receiver of a value or text method when it is of the kind.
ScriptObject* receiverOfKind(NativeCallInfo* info, uint8_t kind)
{
    ScriptObject* self = objectOf(info->thisAtom);
    return self && self->kind() == kind ? self : nullptr;
}

void setTextResult(NativeCallInfo* info, char* text)
{
    // Takes over the text and releases it with sysFree, so callers must pass a sysAlloc'd text and
    // not use it afterwards. Null leaves the result alone.
    if (!text)
        return;
    info->result.setStringFromChars(*info->player, text, info->player->contentVersion());
    tbgc::sysFree(text);
}

} // namespace

void releasePlainNativeData(ScriptObject*, void* nativeData)
{
    if (nativeData)
        tbgc::sysFree(nativeData);
}

bool isPlainObject(const ScriptObject* object)
{
    // Demands that no native data or release callback is present, so a constructor cannot
    // overwrite a block that something else still has to free.
    return object && object->kind() == ScriptObject::kPlainObject && !object->isFunction()
        && !object->auxData().nativeData && !object->auxData().releaseCallback;
}

void numberClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    switch (info->methodIndex) {
    case 2: {
        if (info->argc > 0 && objectOf(info->args[0])) {
            double coerced = scriptAtomToNumber(player, info->args[0]);
            // Writes the number back into the argument, so the conversion below sees a number and
            // does not convert the object a second time.
            info->args[0].assignNumber(player, coerced);
        }
        double value = info->argc > 0 ? scriptAtomToNumber(player, info->args[0]) : 0;
        if (!info->isConstruct) {
            info->result.setNumber(player, value);
            return;
        }
        ScriptObject* self = objectOf(info->thisAtom);
        if (!isPlainObject(self))
            return;
        auto* block = static_cast<double*>(tbgc::sysAlloc(sizeof(double), tbgc::kSysAllocZero));
        // Nothing on the object has changed yet, so a failed allocation leaves it plain.
        if (!block)
            return;
        *block = value;
        self->setNativeData(block);
        self->setKind(ScriptObject::kNumber);
        self->setNativeDataRelease(&releasePlainNativeData);
        player.reportGetterValues(self);
        return;
    }
    case 1:
    case 0: {
        ScriptObject* self = receiverOfKind(info, ScriptObject::kNumber);
        auto* block = self ? static_cast<double*>(self->auxData().nativeData) : nullptr;
        if (!block)
            return;
        if (info->methodIndex == 0) {
            info->result.setNumber(player, *block);
            return;
        }
        int32_t radix = info->argc > 0 ? numberToInt32(scriptAtomToNumber(player, info->args[0])) : 10;
        // Any radix other than 2 to 36 falls back to decimal text. Other bases write only the
        // 32-bit integer part: 5.7 with radix 2 becomes 5 and then "101".
        if (radix >= 2 && radix <= 36 && radix != 10)
            setTextResult(info, intToStringRadix(numberToInt32(*block), radix));
        else
            setTextResult(info, numberToString(*block));
        return;
    }
    default:
        return;
    }
}

void booleanClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    switch (info->methodIndex) {
    case 2: {
        if (!info->isConstruct) {
            // A plain call without an argument leaves the result untouched, whereas construction
            // without one stores false.
            if (info->argc > 0)
                info->result.setBoolean(scriptAtomToBoolean(player, info->args[0]));
            return;
        }
        ScriptObject* self = objectOf(info->thisAtom);
        if (!isPlainObject(self))
            return;
        bool value = info->argc > 0 && scriptAtomToBoolean(player, info->args[0]);
        // The pointer is the value itself, 1 for true and null for false. It is not a block, so no
        // release callback may be attached that would free it.
        self->setNativeData(reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
        self->setKind(ScriptObject::kBoolean);
        player.reportGetterValues(self);
        return;
    }
    case 1:
    case 0: {
        ScriptObject* self = receiverOfKind(info, ScriptObject::kBoolean);
        // The kind alone tells a boolean here: null data means false, so it cannot signal a
        // missing value as it does for numbers.
        if (!self)
            return;
        bool value = self->auxData().nativeData != nullptr;
        if (info->methodIndex == 0)
            info->result.setBoolean(value);
        else
            info->result.setStringFromChars(player, value ? "true" : "false", player.contentVersion());
        return;
    }
    default:
        return;
    }
}

} // namespace tapestry
