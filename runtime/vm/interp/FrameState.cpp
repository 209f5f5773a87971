/*
 * Turns a frame state into the one-line text of the verbose trace. FrameState::format walks the
 * registers, the scope entries in use and the operand stack in that order and hands their values
 * to frameValueText, which gets the name from frameTypeName and asks neverNull whether a "!" would
 * tell the reader anything. The state is read and not changed.
 */
#include "runtime/vm/interp/FrameState.h"

#include "runtime/vm/core/Traits.h"

namespace mvmplus {

namespace {

bool neverNull(const Traits* traits)
{
    switch (traits->builtinType()) {
    case BuiltinType::Int:
    case BuiltinType::Uint:
    case BuiltinType::Number:
    case BuiltinType::Boolean:
    case BuiltinType::Null:
    case BuiltinType::Void:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string frameTypeName(const Traits* traits)
{
    if (!traits)
        return "*";
    return traits->printName();
}

std::string frameValueText(const FrameValue& value)
{
    std::string text = frameTypeName(value.traits);
    if (value.notNull && value.traits && !neverNull(value.traits))
        text += "!";
    return text;
}

std::string FrameState::format() const
{
    std::string text = "[";
    for (int32_t i = 0; i < registerCount(); ++i) {
        if (i)
            text += " ";
        text += frameValueText(value(i));
    }
    text += "] {";
    for (int32_t i = 0; i < scopeDepth; ++i) {
        if (i)
            text += " ";
        text += frameValueText(scope(i));
    }
    text += "} (";
    int32_t first = 0;
    // With 23 values on the stack, first is 3: the text starts with "...3: " and entries 3 to 22
    // follow.
    if (stackDepth > 20) {
        first = stackDepth - 20;
        text += "..." + std::to_string(first) + ": ";
    }
    for (int32_t i = first; i < stackDepth; ++i) {
        if (i > first)
            text += " ";
        text += frameValueText(stack(i));
    }
    text += ")";
    if (branchTarget)
        text += " B";
    if (catchTarget)
        text += " E";
    return text;
}

} // namespace mvmplus
