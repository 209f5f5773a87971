#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mvmplus {

class Traits;

// What the verifier knows of one register, scope entry or operand stack slot: its type (null: any
// type), whether it is known not to be null, and whether pushwith put it on the scope stack.
struct FrameValue {
    Traits* traits = nullptr;
    bool notNull = false;
    bool isWith = false;

    bool operator==(const FrameValue&) const = default;
};

// The verifier's state at one code position: the registers, then the scope stack (max scope depth
// entries), then the operand stack (max stack entries), with the depths in use and the with base.
class FrameState {
public:
    FrameState(int32_t registerCount, int32_t maxScope, int32_t maxStack)
        : m_values(static_cast<size_t>(registerCount) + maxScope + maxStack)
        , m_scopeBase(registerCount)
        , m_stackBase(registerCount + maxScope)
    {
    }

    int32_t registerCount() const { return m_scopeBase; }
    int32_t valueCount() const { return static_cast<int32_t>(m_values.size()); }
    FrameValue& value(int32_t i) { return m_values[static_cast<size_t>(i)]; }
    const FrameValue& value(int32_t i) const { return m_values[static_cast<size_t>(i)]; }
    FrameValue& reg(int32_t i) { return value(i); }
    FrameValue& scope(int32_t i) { return value(m_scopeBase + i); }
    const FrameValue& scope(int32_t i) const { return value(m_scopeBase + i); }
    // Stack entry i counted from the bottom; peek(0) is the top.
    FrameValue& stack(int32_t i) { return value(m_stackBase + i); }
    const FrameValue& stack(int32_t i) const { return value(m_stackBase + i); }
    FrameValue& peek(int32_t fromTop = 0) { return stack(stackDepth - 1 - fromTop); }

    // Copies the values and depths of another state of the same method (the marks stay).
    void copyFrom(const FrameState& other)
    {
        m_values = other.m_values;
        scopeDepth = other.scopeDepth;
        stackDepth = other.stackDepth;
        withBase = other.withBase;
    }

    // "[" registers "] {" scope entries "} (" stack ")" with " B" and " E" marks, as the verbose
    // trace prints it after its label.
    std::string format() const;

    int32_t position = 0;
    int32_t scopeDepth = 0;
    int32_t stackDepth = 0;
    int32_t withBase = -1;
    bool branchTarget = false;
    bool catchTarget = false;
    bool queued = false;

private:
    std::vector<FrameValue> m_values;
    int32_t m_scopeBase;
    int32_t m_stackBase;
};

// A type name as the verbose traces print it ("*" for any type).
std::string frameTypeName(const Traits* traits);
// A value: its type name, "!" after it when it is known not to be null (never for int, uint,
// Number, Boolean, the null type and void).
std::string frameValueText(const FrameValue& value);

} // namespace mvmplus
